// The host against a whole X server of its own (scripts/with-display starts a private Xvfb for
// this program): the RandR monitors and the pointer's place for a full screen, with and without
// a window manager (this test stands in for one).
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "ChildProcess.h"
#include "DisplayTestSupport.h"
#include "Monitors.h"
#include "TestSupport.h"

#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace hosttest;
using namespace std::chrono_literals;

namespace {

class HostScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // Held for the whole program: a server whose last client leaves starts afresh, and
        // refuses connections while it does.
        static Display* const keeper = XOpenDisplay(nullptr);
        ASSERT_NE(keeper, nullptr) << "run under scripts/with-display";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "run under scripts/with-display";
        screen = DefaultScreen(display);
        root   = RootWindow(display, screen);
        width  = DisplayWidth(display, screen);
        height = DisplayHeight(display, screen);
        toleratePassingWindows();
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

namespace {

// A run of its own: empty settings, the trace on, no XScreenSaver window.
class HostOnItsServer : public HostScreen {
protected:
    std::vector<EnvChange> env() const {
        return {{"XDG_CONFIG_HOME", config.path().string()},
                {"RZSAVER_TRACE", "1"},
                {"XSCREENSAVER_WINDOW", std::nullopt},
                {"NO_AT_BRIDGE", "1"}};
    }

    ScreenArea geometry(Window w) {
        XWindowAttributes a{};
        XSync(display, False);
        if (!XGetWindowAttributes(display, w, &a)) return {};
        return {a.x, a.y, a.width, a.height};
    }

    // An override-redirect window over `area`, mapped on top.
    Window cover(const ScreenArea& area) {
        XSetWindowAttributes set{};
        set.override_redirect = True;
        set.background_pixel  = WhitePixel(display, screen);
        const Window w        = XCreateWindow(display, root, area.x, area.y, unsigned(area.width),
                                              unsigned(area.height), 0, CopyFromParent, InputOutput,
                                              CopyFromParent, CWOverrideRedirect | CWBackPixel, &set);
        XMapRaised(display, w);
        XSync(display, False);
        return w;
    }

    testsupport::TempDir config;
};

bool lit(const Rgb& p) {
    return p.r + p.g + p.b > 30;
}

} // namespace

// Without a window manager, full screen is the monitor the pointer is on, not the screen that
// spans both; with one, the window asks it for full screen at the screen's size, as before.
TEST_F(HostOnItsServer, FullScreenCoversThePointersMonitorWithoutAWindowManager) {
    splitIntoTwoMonitors();
    const int half = width / 2;
    struct Case {
        const char* where;
        int         px, py;
        ScreenArea  expected;
    };
    const Case cases[] = {
        {"pointer on the right monitor", half + 100, 100, {half, 0, half, height}},
        {"pointer on the left monitor", 100, height - 10, {0, 0, half, height}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        movePointer(c.px, c.py);
        ChildProcess child({"--fullscreen"}, env());
        const Window w = ownWindow(display, child);
        ASSERT_NE(w, 0u) << child.err();
        ASSERT_TRUE(traced(child, 1)) << child.err();
        EXPECT_EQ(geometry(w), c.expected);
        const TraceLine t = traceLines(child.err()).back();
        EXPECT_EQ(t.width, c.expected.width);
        EXPECT_EQ(t.height, c.expected.height);
        EXPECT_TRUE(child.endsBySignal(SIGTERM)) << child.err();
    }

    // This connection stands in for the window manager: the window comes to it to be mapped.
    movePointer(half + 100, 100);
    XSelectInput(display, root, SubstructureRedirectMask);
    XSync(display, False);
    ChildProcess child({"--fullscreen"}, env());
    Window       asked = 0;
    EXPECT_TRUE(child.waitUntil([&] {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == MapRequest) asked = e.xmaprequest.window;
        }
        return asked != 0;
    })) << child.err();
    ASSERT_NE(asked, 0u);
    EXPECT_EQ(geometry(asked), (ScreenArea{0, 0, width, height}));
    EXPECT_EQ(cardinalProperty(display, asked, "_NET_WM_STATE", 0),
              long(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False)));
    XMapWindow(display, asked);
    XSync(display, False);
    EXPECT_EQ(ownWindow(display, child), asked) << "mapped as the window manager would";
    EXPECT_TRUE(traced(child, 1)) << child.err();
    EXPECT_TRUE(child.endsBySignal(SIGTERM)) << child.err();
    XSelectInput(display, root, NoEventMask);
}

// Covered whole or unmapped, the window draws nothing and the model's clock stands still; shown
// again, it draws at once and the model goes on where it stopped. The same for a window given
// with -window-id that its owner unmaps (a settings tool's preview).
TEST_F(HostOnItsServer, NoFramesWhileNobodySeesTheWindow) {
    const ScreenArea area{0, 0, 320, 240};
    Window           given = 0;
    Window           shade = 0;
    struct Case {
        const char*                 what;
        bool                        foreign;
        std::function<void(Window)> hide, show;
    };
    const Case cases[] = {
        {"covered whole", false,
         [&](Window) {
             shade = cover({0, 0, 400, 300});
         },
         [&](Window) { XDestroyWindow(display, shade); }},
        {"unmapped", false, [&](Window w) { XUnmapWindow(display, w); },
         [&](Window w) { XMapWindow(display, w); }},
        {"-window-id, unmapped by its owner", true, [&](Window w) { XUnmapWindow(display, w); },
         [&](Window w) { XMapWindow(display, w); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"-geometry", "320x240+0+0"};
        if (c.foreign) {
            given = XCreateSimpleWindow(display, root, area.x, area.y, unsigned(area.width),
                                        unsigned(area.height), 0, 0, 0);
            XMapWindow(display, given);
            XSync(display, False);
            char id[32];
            std::snprintf(id, sizeof id, "0x%lx", given);
            args = {"-window-id", id};
        }
        ChildProcess child(args, env());
        const Window w = c.foreign ? given : ownWindow(display, child);
        ASSERT_NE(w, 0u) << child.err();
        ASSERT_TRUE(traced(child, 2)) << child.err();

        c.hide(w);
        XSync(display, False);
        const std::size_t atHide = traceLines(child.err()).size();
        ASSERT_TRUE(traced(child, atHide + 4)) << "a trace line a second goes on; " << child.err();
        const auto hidden = traceLines(child.err());
        for (std::size_t k = atHide + 2; k < atHide + 4; ++k) {
            SCOPED_TRACE("trace line " + std::to_string(k));
            EXPECT_EQ(hidden[k].frames, hidden[atHide + 1].frames) << "nothing is drawn";
            EXPECT_EQ(hidden[k].modelClock, hidden[atHide + 1].modelClock)
                << "the model's clock stands still";
        }

        c.show(w);
        XSync(display, False);
        const std::size_t atShow = hidden.size();
        ASSERT_TRUE(traced(child, atShow + 2)) << child.err();
        const auto shown = traceLines(child.err());
        EXPECT_GT(shown[atShow].frames, hidden.back().frames) << "drawn again within a second";
        // 30 a second when the machine is idle; a loaded machine (parallel tests) draws fewer, but
        // a host still stalled or drawing one frame per event would draw at most one or two.
        EXPECT_GT(shown[atShow + 1].frames - shown[atShow].frames, 3) << "frames go on";
        EXPECT_LT(shown[atShow + 1].modelClock - hidden.back().modelClock, 2.5)
            << "the model goes on where it stopped";
        EXPECT_TRUE(child.endsBySignal(SIGTERM)) << child.err();
        if (given) XDestroyWindow(display, given);
        given = 0;
    }
}

// --configure: the sheet opens over the saver's picture, and while it is open an exposure of
// the saver's window draws that picture again instead of leaving it black.
TEST_F(HostOnItsServer, ConfigureSheetStandsOverTheSaversPicture) {
    ChildProcess child({"-geometry", "1000x800+0+0", "--configure"}, env());
    const Window w = ownWindow(display, child);
    ASSERT_NE(w, 0u) << child.err();
    Window sheet = 0;
    ASSERT_TRUE(child.waitUntil([&] { return (sheet = transientFor(display, w)) != 0; }))
        << child.err();
    const ScreenArea s = geometry(sheet);

    // The saver's pixels beside and below the sheet.
    const auto litBesideTheSheet = [&] {
        const hosttest::Picture picture = windowPicture(display, w);
        int                     n = 0, all = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                if (x >= s.x && x < s.x + s.width && y >= s.y && y < s.y + s.height) continue;
                ++all;
                n += lit(picture.at(x, y)) ? 1 : 0;
            }
        return all > 0 ? double(n) / all : 0.0;
    };
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(litBesideTheSheet(), 0.05) << "a frame was drawn before the sheet opened";

    const Window shade = cover({0, 0, 1000, 800});
    XDestroyWindow(display, shade);
    XSync(display, False);
    double share = 0;
    EXPECT_TRUE(child.waitUntil([&] { return (share = litBesideTheSheet()) > 0.05; }, 10s))
        << "the exposed window shows the picture again; lit share " << share;
    EXPECT_TRUE(transientFor(display, w) != 0) << "the sheet is still open";
    EXPECT_TRUE(child.endsBySignal(SIGTERM)) << child.err();
}
