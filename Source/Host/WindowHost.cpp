// WindowHost: the window modes' set-up and event loop (see WindowHost.h).
// Controls.h first: its enumerators (Window) would clash with Xlib's names, which WindowHost.h
// brings.
#include "Controls.h"

#include "WindowHost.h"

#include "CommandLine.h"
#include "Diagnostics.h"
#include "Display.h"
#include "HostSettings.h"
#include "ModuleClock.h"
#include "Monitors.h"
#include "SaverPlugin.h"
#include "ScreenSaverDefaults.h"
#include "SoftwareRasterizer.h"
#include "TerminationSignals.h"
#include "Trace.h"

// Xlib's macros (None, Bool, Status) last, after every header that might use those names.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Where a hack draws for -root: the window -window-id or XSCREENSAVER_WINDOW names (the parser
// has put it in the command line), else a virtual root a window manager marks with __SWM_VROOT,
// else the root window itself.
Window virtualRoot(XConnection& x, std::uint32_t named) {
    if (named != 0) return named;
    Display* const d     = x.display();
    const Window   root  = DefaultRootWindow(d);
    const Atom     vroot = XInternAtom(d, "__SWM_VROOT", False);
    Window         found = root;
    x.ignoringErrors([&] {
        Window       rootReturn = 0, parent = 0;
        Window*      children = nullptr;
        unsigned int count    = 0;
        if (!XQueryTree(d, root, &rootReturn, &parent, &children, &count)) return;
        for (unsigned int i = 0; i < count && found == root; ++i) {
            Atom           type   = 0;
            int            format = 0;
            unsigned long  items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, children[i], vroot, 0, 1, False, XA_WINDOW, &type, &format,
                                   &items, &after, &data) == Success &&
                type == XA_WINDOW && format == 32 && items == 1 && data)
                found = *reinterpret_cast<const Window*>(data);
            if (data) XFree(data);
        }
        if (children) XFree(children);
    });
    return found;
}

} // namespace

WindowHost::WindowHost(const CommandLine& line, XConnection& x, const SaverPlugin& plugin,
                       const TerminationSignals& signals, PauseSafeClock& modelClock)
    : line_(line), x_(x), d_(x.display()), plugin_(plugin), signals_(signals),
      modelClock_(modelClock),
      timer_(line.delay ? double(*line.delay) / 1e6 : 1.0 / hostFramesPerSecond) {}

WindowHost::~WindowHost() {
    view_.reset(); // before its surface, and before the module goes
    surface_.reset();
    if (target_.own) {
        if (target_.window) XDestroyWindow(d_, target_.window);
    } else if (target_.window) {
        x_.ignoringErrors([&] { XSelectInput(d_, target_.window, NoEventMask); });
    }
    XSync(d_, False);
}

int WindowHost::run() {
    std::string error;
    if (!makeTarget(&error)) return fail(error.c_str());
    chooseSoftwareRasterizerThreads(target_.width, target_.height);

    const ScreenSaverDefaults overrides = viewOverrides(line_);
    const Rect                frame     = makeRect(0, 0, target_.width, target_.height);
    surface_                            = target_.own ? HostSurface::window(d_, target_.window)
                                                      : HostSurface::foreignWindow(d_, target_.window);
    view_.reset(plugin_.createPrincipalView(*surface_, frame, line_.preview, &overrides));
    if (!view_) return fail("the saver's view could not be made");

    view_->setFrameSize(frame.size);
    if (target_.own)
        XMapRaised(d_, target_.window); // drawn on its first Expose
    else
        view_->drawRect(view_->frame());
    view_->startAnimation();
    if (line_.configure) {
        // The sheet stands over the saver's picture, not over the black of a window with no
        // frame yet; while it is open, exposures redraw that picture.
        view_->animateOneFrame();
        XSync(d_, False);
        openSheet(true);
    }

    const int status = loop();
    view_->stopAnimation();
    return status;
}

int WindowHost::fail(const char* why) {
    diagnostics::report(why);
    return 1;
}

bool WindowHost::makeTarget(std::string* error) {
    switch (line_.mode) {
    case HostMode::window:
    case HostMode::fullscreen:
        createOwnWindow(line_.mode == HostMode::fullscreen);
        return true;
    case HostMode::root: // -window-id or XSCREENSAVER_WINDOW, else the (virtual) root
        return adoptForeignWindow(virtualRoot(x_, line_.windowId), error);
    default:
        return adoptForeignWindow(line_.windowId, error);
    }
}

void WindowHost::createOwnWindow(bool fullscreen) {
    const int    screen = DefaultScreen(d_);
    const Window root   = RootWindow(d_, screen);
    int          width  = line_.size ? (*line_.size)[0] : defaultWidth;
    int          height = line_.size ? (*line_.size)[1] : defaultHeight;
    int          x      = line_.position ? (*line_.position)[0] : 0;
    int          y      = line_.position ? (*line_.position)[1] : 0;
    // A window manager's full screen covers the monitor the window is on, so it is asked for
    // with the screen's size; without one, the window covers the pointer's monitor itself
    // rather than the whole screen, which spans every monitor.
    const bool placeOnMonitor = fullscreen && !windowManagerRuns(d_, screen);
    if (fullscreen) {
        width  = DisplayWidth(d_, screen);
        height = DisplayHeight(d_, screen);
    }
    if (placeOnMonitor) {
        const ScreenArea monitor = pointerMonitor(d_, screen);
        x = monitor.x, y = monitor.y, width = monitor.width, height = monitor.height;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(d_, screen);
    attributes.event_mask =
        KeyPressMask | StructureNotifyMask | ExposureMask | VisibilityChangeMask;
    const Window w = XCreateWindow(d_, root, x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel | CWEventMask, &attributes);

    char          title[] = "rzsaver";
    char*         list[]  = {title};
    XTextProperty name{};
    XStringListToTextProperty(list, 1, &name);
    XWMHints hints{};
    hints.flags          = InputHint | StateHint;
    hints.input          = True;
    hints.initial_state  = NormalState;
    char       resName[] = "rzsaver", resClass[] = "Rzsaver";
    XClassHint classHint{resName, resClass};
    XSizeHints sizeHints{};
    // -geometry, or the monitor: as said.
    sizeHints.flags = line_.position || placeOnMonitor ? USPosition | USSize : 0;
    sizeHints.x = x, sizeHints.y = y, sizeHints.width = width, sizeHints.height = height;
    XSetWMProperties(d_, w, &name, &name, nullptr, 0, &sizeHints, &hints, &classHint);
    if (name.value) XFree(name.value);
    const Atom utf8 = XInternAtom(d_, "UTF8_STRING", False);
    XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), sizeof title - 1);
    const long pid = getpid();
    XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);

    wmProtocols_  = XInternAtom(d_, "WM_PROTOCOLS", False);
    wmDelete_     = XInternAtom(d_, "WM_DELETE_WINDOW", False);
    Atom protocol = wmDelete_;
    XSetWMProtocols(d_, w, &protocol, 1);

    if (fullscreen) {
        // Asked for before mapping, as the window manager reads it then.
        const Atom state = XInternAtom(d_, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_STATE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&state), 1);
        hideCursor(w);
    }
    target_ = Target{w, true, width, height, w};
    x_.endWhenGone(w); // anyone may destroy it
}

void WindowHost::hideCursor(Window w) {
    static const char empty[1] = {0};
    const Pixmap      pixmap   = XCreateBitmapFromData(d_, w, empty, 1, 1);
    XColor            black{};
    const Cursor      cursor = XCreatePixmapCursor(d_, pixmap, pixmap, &black, &black, 0, 0);
    XDefineCursor(d_, w, cursor);
    XFreeCursor(d_, cursor);
    XFreePixmap(d_, pixmap);
}

bool WindowHost::adoptForeignWindow(Window w, std::string* error) {
    XWindowAttributes attributes{};
    Status            status = 0;
    const bool        clean  = x_.ignoringErrors([&] {
        status = XGetWindowAttributes(d_, w, &attributes);
        // Size changes, mapping, exposure, visibility and its end; other clients' selections
        // are not disturbed.
        if (status) XSelectInput(d_, w, StructureNotifyMask | ExposureMask | VisibilityChangeMask);
    });
    if (!clean || !status) {
        char text[96];
        std::snprintf(text, sizeof text, "window 0x%lx does not exist", w);
        *error = text;
        return false;
    }
    const bool isRoot = w == DefaultRootWindow(d_);
    target_           = Target{w, false, attributes.width, attributes.height, isRoot ? 0 : w};
    // Unmapped now, it is drawn once mapped. One whose parent is unmapped (unviewable) counts as
    // shown: no event would tell when it shows.
    mapped_ = attributes.map_state != IsUnmapped;
    x_.endWhenGone(w);
    return true;
}

void WindowHost::openSheet(bool asked) {
    if (sheet_ && sheet_->isVisible()) {
        sheet_->beginSheet(target_.sheetParent); // raise it again
        return;
    }
    if (!view_->hasConfigureSheet()) {
        // A saver without OpenGL has no settings to show; the key just does nothing.
        if (asked) diagnostics::report("this saver has no settings sheet here");
        return;
    }
    sheet_ = view_->configureSheet();
    if (sheet_) sheet_->beginSheet(target_.sheetParent);
}

void WindowHost::handle(const XEvent& e) {
    switch (e.type) {
    case KeyPress:
        if (!target_.own || e.xkey.window != target_.window) break;
        if (sheet_ && sheet_->isVisible()) {
            // The open sheet holds edits: a key here must not end the run; bring it back.
            sheet_->beginSheet(target_.sheetParent);
            break;
        }
        switch (XLookupKeysym(const_cast<XKeyEvent*>(&e.xkey), 0)) {
        case XK_Escape:
        case XK_q:
            quit_ = true;
            break;
        case XK_o:
            openSheet(false);
            break;
        default:
            break;
        }
        break;
    case ClientMessage:
        if (target_.own && e.xclient.window == target_.window &&
            e.xclient.message_type == wmProtocols_ && e.xclient.format == 32 &&
            static_cast<Atom>(e.xclient.data.l[0]) == wmDelete_)
            quit_ = true;
        break;
    case ConfigureNotify:
        if (e.xconfigure.window != target_.window) break;
        if (e.xconfigure.width != target_.width || e.xconfigure.height != target_.height) {
            target_.width  = e.xconfigure.width;
            target_.height = e.xconfigure.height;
            resized_       = true;
        }
        break;
    case Expose:
        // The host's window, or the saver's OpenGL window within it: frames may show only what
        // changed, so what the server lost must be drawn again whole (while the sheet is open,
        // the saver draws its last frame again).
        if (e.xexpose.count == 0) exposed_ = true;
        break;
    case MapNotify:
        if (e.xmap.window == target_.window) mapped_ = true;
        break;
    case UnmapNotify:
        if (e.xunmap.window == target_.window) mapped_ = false;
        break;
    case VisibilityNotify:
        if (e.xvisibility.window == target_.window)
            covered_ = e.xvisibility.state == VisibilityFullyObscured;
        break;
    case DestroyNotify:
        if (e.xdestroywindow.window == target_.window) gone_ = true;
        break;
    default:
        break;
    }
}

void WindowHost::followVisibility(double now) {
    const bool showing = mapped_ && !covered_;
    if (showing == showing_) return;
    showing_ = showing;
    if (showing) {
        modelClock_.resume();
        timer_.start(now); // a frame at once
    } else {
        modelClock_.pause();
    }
}

int WindowHost::loop() {
    pollfd       fds[2 + GLibPump::capacity];
    const double start     = hostclock::monotonicSeconds();
    double       nextTrace = start + 1.0;
    long         frames    = 0;
    timer_.start(start);
    const auto takeEvents = [&] {
        while (XPending(d_)) {
            XEvent event;
            XNextEvent(d_, &event);
            handle(event);
        }
    };
    for (;;) {
        takeEvents();
        if (quit_) return 0;
        if (gone_) {
            x_.reportGone();
            target_.window = 0; // nothing left to deselect
            return 1;
        }
        if (*x_.firstError()) return fail(x_.firstError());
        if (resized_) {
            resized_ = false;
            view_->setFrameSize(Size{double(target_.width), double(target_.height)});
        }
        if (exposed_) {
            exposed_ = false;
            view_->drawRect(view_->frame());
        }
        followVisibility(hostclock::monotonicSeconds());

        // Sleep until the next frame is due (while the window shows), the next trace line, the
        // server or GTK has something, or a signal. Hidden and untraced, only an event wakes it.
        int timeoutMs       = -1;
        fds[0]              = pollfd{ConnectionNumber(d_), POLLIN, 0};
        fds[1]              = pollfd{signals_.fd(), POLLIN, 0};
        const int    n      = 2 + glib_.prepare(fds + 2, &timeoutMs);
        const double before = hostclock::monotonicSeconds();
        double       wait   = showing_ ? timer_.wait(before) : -1.0;
        if (trace::enabled() && !showing_) wait = std::max(nextTrace - before, 0.0);
        if (timeoutMs >= 0 && (wait < 0 || timeoutMs / 1000.0 < wait)) wait = timeoutMs / 1000.0;
        // Flushing reads what the server has sent into Xlib's queue, as does every round trip
        // since the events were taken: those would never wake the poll, which watches only the
        // socket, and a hidden window's poll has no end of its own.
        XFlush(d_);
        if (XQLength(d_) > 0) wait = 0.0;
        const timespec timeout = hostclock::pollTimeout(wait);
        const int      ready =
            ppoll(fds, static_cast<nfds_t>(n), wait < 0 ? nullptr : &timeout, nullptr);
        // The server's events before GTK's: a key that came while the sheet was open is judged
        // with the sheet open, even when the sheet's close is dispatched in the same turn.
        takeEvents();
        glib_.dispatch(fds + 2);
        if (ready > 0 && (fds[1].revents & POLLIN) && (endedBy_ = signals_.received()) != 0)
            return 0;

        const double now = hostclock::monotonicSeconds();
        if (showing_ && timer_.takeFrame(now)) {
            view_->animateOneFrame();
            // The server has shown the frame before the next is made: a slow server gets no
            // queue of frames, and -delay 0 runs at the pace it takes them.
            XSync(d_, False);
            if (++frames == 1 && trace::enabled()) trace::firstFrame();
        } else if (showing_ || !trace::enabled()) {
            continue;
        }
        // A line a second, of frames or, while hidden, of none.
        if (trace::enabled() && now >= nextTrace) {
            nextTrace += 1.0;
            if (nextTrace <= now) nextTrace = now + 1.0; // after a pause: one line, not many
            const Size size = view_->frame().size;
            trace::line(now - start, modelclock::lastReading(), frames, int(size.width),
                        int(size.height));
        }
    }
}
