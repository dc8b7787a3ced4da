#include "XConnection.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Xlib's handlers take no context, so the state they report to lives here; one connection at a
// time.
Display* watched   = nullptr;
bool     errorSeen = false;
char     errorLine[512];
int      ignoredCount = 0;

int onXError(Display* display, XErrorEvent* event) {
    if (display != watched || errorSeen) return 0;
    errorSeen      = true;
    char text[256] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::snprintf(errorLine, sizeof errorLine, "X error: %s (request %d.%d, resource 0x%lx)", text,
                  event->request_code, event->minor_code, event->resourceid);
    return 0;
}

[[noreturn]] int onXIOError(Display*) {
    // Nothing of the saver can be shown or cleaned up without the server; Xlib would exit anyway.
    static const char line[]  = "rzsaver: lost the connection to the X display\n";
    const ssize_t     ignored = write(2, line, sizeof line - 1);
    (void)ignored;
    _exit(1);
}

} // namespace

XConnection::XConnection(std::string* error) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        if (error) *error = std::string("cannot open display \"") + XDisplayName(nullptr) + "\"";
        return;
    }
    watched   = display_;
    errorSeen = false;
    installErrorHandlers();
}

XConnection::~XConnection() {
    if (!display_) return;
#ifndef __SANITIZE_ADDRESS__
    // Under AddressSanitizer the connection is left to the process's exit: closing it unloads
    // Mesa's driver, whose known leaks then show up from an unknown module, past the checker's
    // suppressions.
    XCloseDisplay(display_);
#endif
    watched = nullptr;
}

void XConnection::installErrorHandlers() {
    XSetErrorHandler(&onXError);
    XSetIOErrorHandler(&onXIOError);
}

const char* XConnection::firstError() const {
    return errorSeen ? errorLine : "";
}

int XConnection::countIgnored(Display*, XErrorEvent*) {
    ++ignoredCount;
    return 0;
}

int XConnection::ignoredErrors() {
    return ignoredCount;
}
