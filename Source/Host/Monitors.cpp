// Monitors: the RandR monitor under the pointer, and whether a window manager runs (see
// Monitors.h).
#include "Monitors.h"

#include <X11/extensions/Xrandr.h>

// The monitor holding the point wins, else the first one marked primary, else the first usable
// one, else the whole screen.
ScreenArea monitorAt(const std::vector<Monitor>& monitors, int px, int py,
                     const ScreenArea& screen) {
    const Monitor* primary = nullptr;
    const Monitor* first   = nullptr;
    for (const Monitor& m : monitors) {
        const ScreenArea& a = m.area;
        // A monitor without area is skipped before it can become a fallback.
        if (a.width <= 0 || a.height <= 0) continue;
        // Far edges are excluded, so neighbours never share a pixel: x 1920 with width 1280 covers
        // 1920 to 3199.
        if (px >= a.x && px - a.x < a.width && py >= a.y && py - a.y < a.height) return a;
        if (!first) first = &m;
        if (m.primary && !primary) primary = &m;
    }
    if (primary) return primary->area;
    if (first) return first->area;
    return screen;
}

std::vector<Monitor> randrMonitors(Display* display, int screen) {
    std::vector<Monitor> result;
    int                  eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // XRRGetMonitors needs RandR 1.5. An older server gives an empty list, which monitorAt()
    // answers with the whole screen.
    if (!XRRQueryExtension(display, &eventBase, &errorBase) ||
        !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5))
        return result;
    int             count = 0;
    // True asks for active monitors only. The list is Xlib's allocation, copied out and then
    // freed.
    XRRMonitorInfo* list  = XRRGetMonitors(display, RootWindow(display, screen), True, &count);
    for (int i = 0; list && i < count; ++i)
        result.push_back(
            {{list[i].x, list[i].y, list[i].width, list[i].height}, list[i].primary != 0});
    if (list) XRRFreeMonitors(list);
    return result;
}

ScreenArea pointerMonitor(Display* display, int screen) {
    const ScreenArea whole{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    Window           root = 0, child = 0;
    int              px = -1, py = -1, wx = 0, wy = 0;
    unsigned int     buttons = 0;
    // On another screen the pointer's place says nothing here: (-1, -1) is on no monitor.
    if (!XQueryPointer(display, RootWindow(display, screen), &root, &child, &px, &py, &wx, &wy,
                       &buttons))
        px = py = -1;
    return monitorAt(randrMonitors(display, screen), px, py, whole);
}

bool windowManagerRuns(Display* display, int screen) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, RootWindow(display, screen), &attributes)) return false;
    // X lets just one client at a time select this mask on the root window, and a window manager
    // must hold it, so its presence in all clients' combined masks reveals one.
    return (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}
