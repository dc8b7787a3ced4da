// Display: the window modes' entry and the off-screen snapshot (see Display.h).
#include "Display.h"

#include "CommandLine.h"
#include "Diagnostics.h"
#include "HostSettings.h"
#include "HostSurface.h"
#include "ModuleClock.h"
#include "PauseSafeClock.h"
#include "PngWriter.h"
#include "SaverPlugin.h"
#include "ScreenSaverDefaults.h"
#include "ScreenSaverView.h"
#include "Session.h"
#include "TerminationSignals.h"
#include "Trace.h"
#include "VirtualClock.h"
#include "WindowHost.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Locals are destroyed in reverse order, and the run depends on it: the host goes first, then the
// module gets its previous clock back, then the session ends, and the signal object goes last.
int runDisplay(const CommandLine& line, const std::filesystem::path& bundleFolder,
               int& endedBySignal) {
    endedBySignal = 0;
    const TerminationSignals signals; // before any thread is started
    Session                  session;
    if (!openSession(line, bundleFolder, session)) return 1;

    PauseSafeClock clock;
    // modelclock::read() dereferences the pointer stored here without a null test, so this comes
    // before the module is given read() as its clock.
    modelclock::use(&clock);
    const ModuleClock installed(session.module->plugin(), &modelclock::read);
    int               status = 0;
    {
        // The inner block ends the host while the clock and the session it refers to still exist.
        // endedBy() has to be read inside it, before the host is gone.
        WindowHost host(line, *session.x, session.module->plugin(), signals, clock);
        status        = host.run();
        endedBySignal = host.endedBy();
    }
    return status;
}

int runSnapshot(const CommandLine& line, const std::filesystem::path& bundleFolder) {
    Session session;
    if (!openSession(line, bundleFolder, session)) return 1;
    const SaverPlugin& plugin = session.module->plugin();
    Display* const     d      = session.x->display();

    const int width  = line.size ? (*line.size)[0] : defaultWidth;
    const int height = line.size ? (*line.size)[1] : defaultHeight;

    // Model time follows the frame number set in the loop, not the wall clock, so a slow machine
    // does not change the moment pictured.
    VirtualClock                     clock;
    const ModuleClock                installed(plugin, &VirtualClock::read);
    auto                             surface   = HostSurface::offScreen(d, width, height);
    // The view is given a pointer to this object. Declared before the view, it also outlives it.
    const auto                       overrides = viewOverrides(line);
    const Rect                       frame     = makeRect(0, 0, width, height);
    std::unique_ptr<ScreenSaverView> view(
        plugin.createPrincipalView(*surface, frame, line.preview, &overrides));
    if (!view) {
        diagnostics::report("the saver's view could not be made");
        return 1;
    }
    view->setFrameSize(frame.size);
    view->drawRect(view->frame());
    view->startAnimation();
    for (long f = 0; f < line.frames; ++f) {
        clock.setFrame(f);
        // The capture is requested before the last frame is drawn: with 90 frames, at f = 89.
        if (f == line.frames - 1) surface->captureNextFrame();
        view->animateOneFrame();
        // At 30 frames a second this traces after frames 30, 60, 90, since f counts from 0.
        if (trace::enabled() && (f + 1) % static_cast<long>(hostFramesPerSecond) == 0)
            trace::line(VirtualClock::read(), VirtualClock::read(), f + 1, width, height);
        // Off-screen frames need no word from the server, so its end would go unseen until the
        // picture is read back: reading what it has sent ends the run at once if it is gone.
        XPending(d);
        if (*session.x->firstError()) break;
    }
    view->stopAnimation();
    // Covers both the early break above and an error that arrives while the animation stops. An
    // empty text means no error.
    if (*session.x->firstError()) {
        diagnostics::report(session.x->firstError());
        return 1;
    }

    std::vector<unsigned char> rgba;
    int                        w = 0, h = 0;
    if (!surface->readPixels(rgba, w, h)) {
        diagnostics::report("the saver drew nothing to take a snapshot of");
        return 1;
    }
    // A picture of a screen: no alpha, which the scene's blending leaves below 1 in places.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    // Pixel i moves from byte 4i to byte 3i: pixel 2 copies bytes 8 to 10 into 6 to 8.
    for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; ++i)
        std::copy_n(&rgba[i * 4], 3, &rgb[i * 3]);
    std::string error;
    const bool  written =
        line.snapshotPath == "-"
             ? writePngToDescriptor(STDOUT_FILENO, "standard output", rgb.data(), w, h, 3,
                                    PngRowOrder::BottomUp, &error)
             : writePng(line.snapshotPath, rgb.data(), w, h, 3, PngRowOrder::BottomUp, &error);
    if (!written) {
        diagnostics::report(error);
        return 1;
    }
    return 0;
}
