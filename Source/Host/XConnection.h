// XConnection: the host's one connection to the X display and what it does about X errors. It
// owns the Display and closes it last. While it lives, an X error on its display is recorded
// (the first one, as one line) for the host loop to stop on, and a lost connection prints one
// line and ends the process with status 1 at once: Xlib does not let a program go on after it.
// Errors on other connections (the settings sheet's GTK display) are left alone.
#pragma once

#include <X11/Xlib.h>

#include <string>

class XConnection {
public:
    // Null display() with *error ("cannot open display ...") when the display cannot be opened.
    explicit XConnection(std::string* error);
    ~XConnection();

    XConnection(const XConnection&)            = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return display_; }

    // Puts this connection's handlers back in place; toolkits started later (GTK) install their
    // own process-wide.
    void installErrorHandlers();

    // The first X error seen since the connection opened, as one line; empty when there was none.
    const char* firstError() const;

    // Runs `body` with X errors on this display ignored (a window that may vanish meanwhile);
    // true when no error happened.
    template <typename Body> bool ignoringErrors(Body body) {
        XSync(display_, False);
        const int before = ignoredErrors();
        auto*     saved  = XSetErrorHandler(&countIgnored);
        body();
        XSync(display_, False);
        XSetErrorHandler(saved);
        return ignoredErrors() == before;
    }

private:
    static int countIgnored(Display*, XErrorEvent*);
    static int ignoredErrors();

    Display* display_ = nullptr;
};
