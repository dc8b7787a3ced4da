// XErrorTrap: catches the X errors of the requests a piece of code makes on one display, so that
// an error about a window that has just gone never reaches Xlib's default handler (which ends the
// process). SaverKit has one process-wide handler for it; it is put in place when a trap begins
// (or by install()) and is never swapped out again. It gives an error to the innermost trap of
// that display whose requests it concerns, an error outside every trap on the watched display to
// the watcher (the host's connection), and any other to the handler the process had before
// (another toolkit's, or Xlib's). Asking a trap and ending it cost one round trip each: drivers
// send requests that Xlib's counters do not see, so nothing can tell a trap that none is pending.
// Everything runs on the thread that owns the display.
//
// XToolkitStart: held while a toolkit starts (GLUT, GTK) that may put in X handlers of its own,
// process-wide. When it ends, SaverKit's handler is back in place (passing the toolkit's errors on
// to the toolkit's handler) and so is the I/O error handler the process had (the host's).
#pragma once

#include <X11/Xlib.h>

class XErrorTrap {
public:
    // Traps the requests made on `display` from now on, until destruction. Traps nest.
    explicit XErrorTrap(Display* display);
    // Waits for the trap's unanswered requests first, so that their errors cannot escape it.
    ~XErrorTrap();

    XErrorTrap(const XErrorTrap&)            = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // The first error code of the trap's requests so far (0 for none), after a round trip.
    int error();

    // Puts SaverKit's handler in place again, keeping the one it replaces for errors it does not
    // handle (a toolkit started since may have put in its own).
    static void install();

    // Errors on `display` outside every trap go to `onError` (null: to the earlier handler).
    using Watcher = void (*)(Display*, const XErrorEvent&);
    static void watch(Display* display, Watcher onError);

private:
    static int dispatch(Display* display, XErrorEvent* event);
    void       catchUp();

    Display*      display_;
    unsigned long first_; // serial of the first request of the trap
    int           code_ = 0;
    XErrorTrap*   outer_;
};

class XToolkitStart {
public:
    XToolkitStart();
    ~XToolkitStart();

    XToolkitStart(const XToolkitStart&)            = delete;
    XToolkitStart& operator=(const XToolkitStart&) = delete;

private:
    XIOErrorHandler io_;
};
