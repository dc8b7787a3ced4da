#include "XConnection.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Xlib's handlers take no context, so the state they report to lives here; one connection at a
// time.
bool errorSeen = false;
char errorLine[512];

void onXError(Display* display, const XErrorEvent& event) {
    if (errorSeen) return;
    errorSeen      = true;
    char text[256] = "";
    XGetErrorText(display, event.error_code, text, sizeof text);
    std::snprintf(errorLine, sizeof errorLine, "X error: %s (request %d.%d, resource 0x%lx)", text,
                  event.request_code, event.minor_code, event.resourceid);
}

[[noreturn]] int onXIOError(Display*) {
    // Nothing of the saver can be shown or cleaned up without the server; Xlib would exit anyway.
    static const char line[]  = "rzsaver: lost the connection to the X display\n";
    const ssize_t     ignored = write(2, line, sizeof line - 1);
    (void)ignored;
    _exit(1);
}

} // namespace

XConnection::XConnection(const std::optional<std::string>& name, std::string* error) {
    const char* const wanted = name ? name->c_str() : nullptr;
    display_                 = XOpenDisplay(wanted);
    if (!display_) {
        if (error) *error = std::string("cannot open display \"") + XDisplayName(wanted) + "\"";
        return;
    }
    errorSeen = false;
    XErrorTrap::watch(display_, &onXError);
    XSetIOErrorHandler(&onXIOError);
}

XConnection::~XConnection() {
    if (!display_) return;
    XErrorTrap::watch(display_, nullptr);
#ifndef __SANITIZE_ADDRESS__
    // Under AddressSanitizer the connection is left to the process's exit: closing it unloads
    // Mesa's driver, whose known leaks then show up from an unknown module, past the checker's
    // suppressions.
    XCloseDisplay(display_);
#endif
}

const char* XConnection::firstError() const {
    return errorSeen ? errorLine : "";
}
