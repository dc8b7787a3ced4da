// WaylandHost: the Wayland modes' set-up and event loop (see WaylandHost.h).
#include "WaylandHost.h"

#include "CommandLine.h"
#include "Diagnostics.h"
#include "Display.h"
#include "HostSettings.h"
#include "ModuleClock.h"
#include "SaverBundle.h"
#include "SaverPlugin.h"
#include "ScreenSaverDefaults.h"
#include "SoftwareRasterizer.h"
#include "TerminationSignals.h"
#include "Trace.h"

#include <poll.h>
#include <wayland-client.h>

#include <ctime>

WaylandHost::WaylandHost(const CommandLine& line, bool background, const SaverPlugin& plugin,
                         const TerminationSignals& signals)
    : line_(line), background_(background), plugin_(plugin), signals_(signals),
      timer_(line.delay ? double(*line.delay) / 1e6 : 1.0 / hostFramesPerSecond) {}

WaylandHost::~WaylandHost() {
    outputs_.clear(); // each stops its view's animation first
    seats_.clear();
    egl_.reset();
    connection_.reset();
}

void WaylandHost::outputAdded(std::uint32_t name, wl_output* output) {
    outputs_.push_back(std::make_unique<WaylandOutput>(name, output));
}

void WaylandHost::seatAdded(std::uint32_t name, wl_seat* seat) {
    // The background takes no input at all: it must not see what is typed into a lock screen.
    if (background_) {
        wl_seat_destroy(seat);
        return;
    }
    seats_.push_back(std::make_unique<WaylandSeat>(name, seat, someoneBack_));
}

void WaylandHost::globalRemoved(std::uint32_t name) {
    // An output that goes takes its view and model with it; the others draw on.
    std::erase_if(outputs_, [&](const auto& output) { return output->name() == name; });
    std::erase_if(seats_, [&](const auto& seat) { return seat->name() == name; });
}

int WaylandHost::run() {
    std::string error;
    connection_ = std::make_unique<WaylandConnection>(&error);
    if (!connection_->display()) {
        diagnostics::report(error);
        return 1;
    }
    egl_ = std::make_unique<EglDisplay>(connection_->display());
    if (!connection_->start(*this, &error)) {
        diagnostics::report(error);
        return 1;
    }
    if (!connection_->layerShell()) {
        if (background_) {
            diagnostics::report("the Wayland compositor has no layer shell, which --background "
                                "needs");
            return 1;
        }
        diagnostics::report("the Wayland compositor has no layer shell; showing a full-screen "
                            "window on every output instead");
        role_ = WaylandOutput::Role::toplevel;
    } else {
        role_ = background_ ? WaylandOutput::Role::background : WaylandOutput::Role::overlay;
    }
    return loop();
}

void WaylandHost::show(WaylandOutput& output) {
    const int  width = output.pixelWidth(), height = output.pixelHeight();
    const Rect frame = makeRect(0, 0, width, height);
    output.applyScale(connection_->compositor());
    if (!output.view) {
        // Before the first view loads the driver; the first output's size decides.
        chooseSoftwareRasterizerThreads(width, height);
        const WaylandTarget target{connection_->display(), output.surface(), connection_->shm(),
                                   egl_.get()};
        output.host = HostSurface::wayland(target, width, height, output.scale());
        // Read anew for every view: each output's rings start from a seed of their own (unless
        // --seed names one), so that they swing apart.
        const ScreenSaverDefaults overrides = viewOverrides(line_);
        output.view.reset(
            plugin_.createPrincipalView(*output.host, frame, line_.preview, &overrides));
        if (!output.view) {
            diagnostics::report("the saver's view could not be made");
            output.host.reset();
            return;
        }
        output.view->setFrameSize(frame.size);
        output.view->drawRect(output.view->frame()); // the error text where there is no OpenGL
        output.requestFrame(); // shown with startAnimation's first, black, frame
        output.view->startAnimation();
        return;
    }
    output.host->setWaylandSize(width, height, output.scale());
    output.view->setFrameSize(frame.size);
    output.view->drawRect(output.view->frame());
}

void WaylandHost::tend() {
    for (auto& output : outputs_) {
        if (output->closed()) {
            // A full-screen window closed by the user is someone back; a closed layer surface
            // is an output turned off, which gets a new one when it is back.
            if (role_ == WaylandOutput::Role::toplevel) someoneBack_ = true;
            output->dropSurface();
        }
        if (output->described() && !output->hasSurface())
            output->createSurface(*connection_, role_);
        if (output->dirty()) {
            output->clean();
            show(*output);
        }
    }
}

bool WaylandHost::drawDue(double now) {
    if (!timer_.takeFrame(now)) return false;
    for (auto& output : outputs_) {
        if (!output->view || !output->host->showsOpenGL() || !output->frameDue()) continue;
        output->requestFrame();
        output->view->animateOneFrame(); // its swap commits the frame and the callback
        ++output->frames;
    }
    return true;
}

int WaylandHost::loop() {
    const double start     = hostclock::monotonicSeconds();
    double       nextTrace = start + 1.0;
    timer_.start(start);
    for (;;) {
        tend();
        if (someoneBack_) return 0;

        // Sleep until the next frame is due, the compositor says something, or a signal comes.
        // With -delay 0 the frame callbacks alone set the pace.
        pollfd fds[2] = {{connection_->fd(), POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
        if (!connection_->before(fds[0].events)) break;
        // Nothing to draw (no output, or -delay 0 with every frame still on screen): sleep until
        // the compositor or a signal says something.
        bool anyView = false, anyDue = false;
        for (const auto& output : outputs_) {
            anyView = anyView || output->view != nullptr;
            anyDue  = anyDue || (output->view && output->frameDue());
        }
        double wait = timer_.wait(hostclock::monotonicSeconds());
        if (!anyView || (timer_.interval() <= 0 && !anyDue)) wait = -1;
        const timespec timeout = hostclock::pollTimeout(wait);
        const int      ready   = ppoll(fds, 2, wait < 0 ? nullptr : &timeout, nullptr);
        if (!connection_->after(ready > 0 ? fds[0].revents : 0)) break;
        if (ready > 0 && (fds[1].revents & POLLIN) && (endedBy_ = signals_.received()) != 0)
            return 0;
        if (someoneBack_) return 0;

        const double now = hostclock::monotonicSeconds();
        if (!drawDue(now)) continue;
        if (connection_->broken()) break;
        if (trace::enabled() && now >= nextTrace) {
            nextTrace += 1.0;
            if (nextTrace <= now) nextTrace = now + 1.0; // after a pause: one line, not many
            for (const auto& output : outputs_)
                if (output->view)
                    trace::line(now - start, modelclock::lastReading(), output->frames,
                                output->pixelWidth(), output->pixelHeight());
        }
    }
    diagnostics::report(connection_->fault());
    return 1;
}

int runWayland(const CommandLine& line, bool background, const std::filesystem::path& bundleFolder,
               int& endedBySignal) {
    endedBySignal = 0;
    const TerminationSignals signals; // before any thread is started
    std::string              error;
    const auto               module = SaverModule::load(bundleFolder, &error);
    if (!module) {
        diagnostics::report(error);
        return 1;
    }
    PauseSafeClock clock;
    modelclock::use(&clock);
    const ModuleClock installed(module->plugin(), &modelclock::read);
    int               status = 0;
    {
        WaylandHost host(line, background, module->plugin(), signals);
        status        = host.run();
        endedBySignal = host.endedBy();
    }
    return status;
}
