// The choice of monitor for a full screen without a window manager, from the monitors RandR
// lists and the pointer's place (no display needed; the server's side is HostScreenTest).
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "Monitors.h"

#include <vector>

TEST(MonitorChoice, ThePointersMonitorElseThePrimaryElseTheFirstElseTheScreen) {
    const ScreenArea screen{0, 0, 2560, 720};
    const Monitor    left{{0, 0, 1280, 720}, false};
    const Monitor    right{{1280, 0, 1280, 720}, true};
    const Monitor    below{{0, 720, 1024, 768}, false}; // a taller screen's second row
    const Monitor    empty{{100, 100, 0, 0}, true};
    struct Case {
        const char*          what;
        std::vector<Monitor> monitors;
        int                  px, py;
        ScreenArea           expected;
    };
    const Case cases[] = {
        {"on the left one", {left, right}, 10, 10, left.area},
        {"on the right one", {left, right}, 1300, 700, right.area},
        {"the last column is the left one's", {left, right}, 1279, 719, left.area},
        {"the first column is the right one's", {left, right}, 1280, 0, right.area},
        {"in a gap: the primary one", {left, right, below}, 2000, 1000, right.area},
        {"in a gap, no primary: the first", {below, left}, 2000, 1000, below.area},
        {"off every screen (-1, -1): the primary one", {left, right}, -1, -1, right.area},
        {"a monitor without a size is passed over", {empty, left}, 150, 150, left.area},
        {"no monitors: the whole screen", {}, 10, 10, screen},
        {"only empty monitors: the whole screen", {empty}, 100, 100, screen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(monitorAt(c.monitors, c.px, c.py, screen), c.expected);
    }
}
