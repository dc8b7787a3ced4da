// XConnection: the host's one connection to the X display and what it does about X errors. It
// owns the Display and closes it last. While it lives, an X error on its display outside every
// trap (SaverKit's XErrorTrap) is recorded (the first one, as one line) for the host loop to stop
// on, and a lost connection prints one line and ends the process with status 1 at once: Xlib does
// not let a program go on after it. Errors on other connections (the settings sheet's GTK display)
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
