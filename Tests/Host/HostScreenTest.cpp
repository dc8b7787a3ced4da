// The host against a whole X server of its own (scripts/with-display starts a private Xvfb for
// this program): the RandR monitors and the pointer's place for a full screen, with and without
// a window manager (this test stands in for one).
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "ChildProcess.h"
#include "DisplayTestSupport.h"
#include "Monitors.h"
#include "TestSupport.h"

#include <X11/extensions/Xrandr.h>

#include <string>
#include <vector>

using namespace hosttest;
using namespace std::chrono_literals;

namespace {

class HostScreen : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "run under scripts/with-display";
        screen = DefaultScreen(display);
        root   = RootWindow(display, screen);
        width  = DisplayWidth(display, screen);
        height = DisplayHeight(display, screen);
    }
    void TearDown() override {
        if (!display) return;
        for (const Atom name : monitors)
            XRRDeleteMonitor(display, root, name);
        XCloseDisplay(display);
    }

    // Splits the screen into a left and a right RandR monitor, the left one the screen's
    // output (its own monitor goes), the right one without an output, as a second screen of a
    // virtual machine's would be. They last as long as this test's connection.
    void splitIntoTwoMonitors() {
        XRRScreenResources* resources = XRRGetScreenResources(display, root);
        ASSERT_TRUE(resources && resources->noutput > 0);
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 1);
        const int       half    = width / 2;
        const struct {
            const char* name;
            int         x;
            bool        withOutput;
        } halves[] = {{"LEFT", 0, true}, {"RIGHT", half, false}};
        for (const auto& h : halves) {
            monitor->name       = XInternAtom(display, h.name, False);
            monitor->primary    = h.withOutput;
            monitor->automatic  = False;
            monitor->x          = h.x;
            monitor->y          = 0;
            monitor->width      = half;
            monitor->height     = height;
            monitor->mwidth     = 300;
            monitor->mheight    = 300;
            monitor->noutput    = h.withOutput ? 1 : 0;
            monitor->outputs[0] = resources->outputs[0];
            XRRSetMonitor(display, root, monitor);
            monitors.push_back(monitor->name);
        }
        XFree(monitor);
        XRRFreeScreenResources(resources);
        XSync(display, False);
    }

    void movePointer(int x, int y) {
        XWarpPointer(display, 0, root, 0, 0, 0, 0, x, y);
        XSync(display, False);
    }

    Display*          display = nullptr;
    int               screen = 0, width = 0, height = 0;
    Window            root = 0;
    std::vector<Atom> monitors;
};

} // namespace

TEST_F(HostScreen, MonitorsAndWindowManagerAsTheServerHasThem) {
    EXPECT_EQ(pointerMonitor(display, screen), (ScreenArea{0, 0, width, height}))
        << "one monitor: the whole screen";
    splitIntoTwoMonitors();
    const int half = width / 2;
    ASSERT_EQ(randrMonitors(display, screen).size(), 2u);
    movePointer(half + 10, 20);
    EXPECT_EQ(pointerMonitor(display, screen), (ScreenArea{half, 0, half, height}));
    movePointer(10, height - 1);
    EXPECT_EQ(pointerMonitor(display, screen), (ScreenArea{0, 0, half, height}));

    EXPECT_FALSE(windowManagerRuns(display, screen));
    Display* manager = XOpenDisplay(nullptr);
    ASSERT_NE(manager, nullptr);
    XSelectInput(manager, DefaultRootWindow(manager), SubstructureRedirectMask);
    XSync(manager, False);
    EXPECT_TRUE(windowManagerRuns(display, screen));
    XCloseDisplay(manager);
    XSync(display, False);
    EXPECT_FALSE(windowManagerRuns(display, screen)) << "the window manager has gone";
}
