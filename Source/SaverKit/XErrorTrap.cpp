// XErrorTrap: SaverKit's one X error handler and the traps it serves (see XErrorTrap.h).
#include "XErrorTrap.h"

namespace {

// Xlib's handlers take no context: what the one handler dispatches to lives here.
XErrorTrap*         innermost = nullptr;
XErrorHandler       earlier   = nullptr; // what was in place before ours
Display*            watched   = nullptr;
XErrorTrap::Watcher watcher   = nullptr;

} // namespace

XErrorTrap::XErrorTrap(Display* display)
    : display_(display), first_(NextRequest(display)), outer_(innermost) {
    install();
    innermost = this;
}

XErrorTrap::~XErrorTrap() {
    catchUp();
    innermost = outer_;
}

int XErrorTrap::error() {
    catchUp();
    return code_;
}

void XErrorTrap::catchUp() {
    // Errors arrive with the replies; requests without one are answered only by a round trip.
    // Xlib's request counters miss what drivers send straight on the display's XCB connection, so
    // they can never tell that nothing is outstanding: always the round trip.
    XSync(display_, False);
}

void XErrorTrap::install() {
    const XErrorHandler previous = XSetErrorHandler(&XErrorTrap::dispatch);
    if (previous != &XErrorTrap::dispatch) earlier = previous;
}

void XErrorTrap::watch(Display* display, Watcher onError) {
    install();
    watched = onError ? display : nullptr;
    watcher = onError;
}

XToolkitStart::XToolkitStart() : io_(XSetIOErrorHandler(nullptr)) {
    XSetIOErrorHandler(io_); // Xlib has no way to read it but to replace it
}

XToolkitStart::~XToolkitStart() {
    XErrorTrap::install();
    XSetIOErrorHandler(io_);
}

int XErrorTrap::dispatch(Display* display, XErrorEvent* event) {
    for (XErrorTrap* trap = innermost; trap; trap = trap->outer_) {
        if (trap->display_ == display && event->serial >= trap->first_) {
            if (trap->code_ == 0) trap->code_ = event->error_code;
            return 0;
        }
    }
    if (watcher && display == watched) {
        watcher(display, *event);
        return 0;
    }
    return earlier ? earlier(display, event) : 0;
}
