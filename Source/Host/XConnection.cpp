#include "XConnection.h"

#include <X11/Xproto.h> // X_GetGeometry

#include <cstdio>
#include <unistd.h>

namespace {

// Xlib's handlers take no context, so the state they report to lives here; one connection at a
// time.
bool   errorSeen = false;
char   errorLine[512];
Window endsWhenGone = 0;
bool   goneSaid     = false;

void sayGone() {
    if (goneSaid) return;
    goneSaid = true;
    char          line[96];
    const int     length = std::snprintf(line, sizeof line, "rzsaver: window 0x%lx has gone away\n",
                                         static_cast<unsigned long>(endsWhenGone));
    const ssize_t ignored = write(2, line, static_cast<size_t>(length));
    (void)ignored;
}

void onXError(Display* display, const XErrorEvent& event) {
    // Our own code asks for geometry only inside traps: outside them it is the GL driver asking
    // about the drawable it draws into, a child of the window in the host's own window.
    const bool missing = event.error_code == BadWindow || event.error_code == BadDrawable;
    if (endsWhenGone != 0 && missing &&
        (event.resourceid == endsWhenGone || event.request_code == X_GetGeometry)) {
        sayGone();
        _exit(1);
    }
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
    errorSeen    = false;
    endsWhenGone = 0;
    goneSaid     = false;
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

void XConnection::endWhenGone(Window window) {
    endsWhenGone = window;
}

void XConnection::reportGone() {
    sayGone();
}

const char* XConnection::firstError() const {
    return errorSeen ? errorLine : "";
}
