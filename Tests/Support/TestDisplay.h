// TestDisplay: a test's connection to the X display. Opening is tried again for a few seconds when
// it fails, since a busy server refuses a connection now and then (EAGAIN, ECONNRESET) while many
// clients connect at once; a display that never opens gives null, and nothing closes a null one.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace testsupport {

// `name` (null: $DISPLAY), or null when it cannot be opened within a few seconds.
inline Display* openDisplay(const char* name = nullptr) {
    using namespace std::chrono;
    const auto   giveUp = steady_clock::now() + seconds(3);
    milliseconds pause(20);
    for (;;) {
        if (Display* const display = XOpenDisplay(name)) return display;
        if (steady_clock::now() + pause > giveUp) return nullptr;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, milliseconds(250));
    }
}

// Owns its connection, closed at the end of the scope if it was opened.
class TestDisplay {
public:
    explicit TestDisplay(const char* name = nullptr) : display_(openDisplay(name)) {}
    ~TestDisplay() {
        if (display_) XCloseDisplay(display_);
    }
    TestDisplay(const TestDisplay&)            = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    Display* get() const { return display_; }
             operator Display*() const { return display_; }

private:
    Display* display_;
};

// One connection for the whole process, never closed: closing the last one unloads the GL
// driver, after which leak reports can no longer name (and suppress) the driver's frames. Null
// until it could be opened; each call tries again while it is.
inline Display* sharedDisplay() {
    static Display* display = nullptr;
    if (!display) display = openDisplay();
    return display;
}

} // namespace testsupport
