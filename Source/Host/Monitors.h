// Monitors: where the host's full-screen window goes when no window manager places it, and
// whether one runs. A window manager's full screen covers the monitor the window is on; without
// one, the host itself covers the RandR monitor the pointer is on, not the whole screen that
// spans every monitor. Reads the server's state only; owns nothing.
#pragma once

#include <X11/Xlib.h>

#include <vector>

struct ScreenArea {
    int  x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenArea&) const = default;
};

struct Monitor {
    ScreenArea area;
    bool       primary = false;
};

// The monitor that holds the point (px, py), the first of them when several do; a point on
// none (a gap between monitors) takes the primary one, else the first. Monitors without a size
// are passed over; with none left, `screen`.
ScreenArea monitorAt(const std::vector<Monitor>& monitors, int px, int py,
                     const ScreenArea& screen);

// The server's RandR monitors of `screen` (none without RandR 1.5).
std::vector<Monitor> randrMonitors(Display* display, int screen);

// The monitor under the pointer (the primary one when the pointer is on another screen); the
// whole screen when the server knows no monitors.
ScreenArea pointerMonitor(Display* display, int screen);

// Whether a window manager runs on `screen`: some client redirects the root window's structure
// requests, as every window manager does and nothing else may.
bool windowManagerRuns(Display* display, int screen);
