// XConnection: the host's one connection to the X display and what it does about X errors. It
// owns the Display and closes it last. While it lives, an X error on its display outside every
// trap (SaverKit's XErrorTrap) is recorded (the first one, as one line) for the host loop to stop
// on, and a lost connection prints one line and ends the process with status 1 at once: Xlib does
// not let a program go on after it; so does an error that finds the window it draws into gone
// (endWhenGone). Errors on other connections (the settings sheet's GTK display)
// go to the handler GTK put in place.
#pragma once

#include "XErrorTrap.h"

#include <X11/Xlib.h>

#include <optional>
#include <string>

class XConnection {
public:
    // The display `name` (-display), else $DISPLAY. Null display() with *error ("cannot open
    // display ...") when it cannot be opened.
    XConnection(const std::optional<std::string>& name, std::string* error);
    ~XConnection();

    XConnection(const XConnection&)            = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return display_; }

    // The window the saver shows in (its own, -window-id's, a virtual root): from now on an X
    // error outside every trap that finds it, or the drawable the GL driver draws into, missing
    // ends the process at once, from within the error, with "window 0x... has gone away" and
    // status 1. Nothing of the saver may run after such an error: Mesa's software path reads the
    // size of a failed XGetGeometry without checking it, draws on with whatever its stack held
    // and corrupts the heap, also while the view is torn down.
    void endWhenGone(Window window);
    // Says that the window has gone away (once, whether this or the error says it first).
    void reportGone();

    // The first X error seen since the connection opened, as one line; empty when there was none.
    const char* firstError() const;

    // Runs `body` with X errors on this display ignored (a window that may vanish meanwhile);
    // true when no error happened.
    template <typename Body> bool ignoringErrors(Body body) {
        XErrorTrap trap(display_);
        body();
        return trap.error() == 0;
    }

private:
    Display* display_ = nullptr;
};
