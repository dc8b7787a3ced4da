// SaverKit's one X error trap on a real display: an error reaches the trap whose requests caused
// it, errors outside every trap reach the watcher of their display or the handler the process had
// before, and a toolkit's handler put in later still gets the errors that are not ours.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "TestDisplay.h"
#include "XErrorTrap.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xproto.h>

namespace {

// A window id no client has: every request on it fails with BadWindow.
constexpr Window noSuchWindow = 0x1fffff0;

int earlierCalls = 0;
int earlierHandler(Display*, XErrorEvent*) {
    ++earlierCalls;
    return 0;
}

int           watchedCalls = 0;
unsigned char watchedCode  = 0;
void          watcher(Display*, const XErrorEvent& e) {
             ++watchedCalls;
             watchedCode = e.error_code;
}

class XErrorTrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(display, nullptr) << "run under scripts/with-display";
        earlierCalls = watchedCalls = 0;
        XSetErrorHandler(&earlierHandler); // as a toolkit would have
    }
    void TearDown() override { XErrorTrap::watch(display, nullptr); }
    void failOnce() { XMapWindow(display, noSuchWindow); } // a request without a reply
    // Freeing a pixmap that does not exist on the XCB connection, as a driver would: Xlib's
    // request counter does not move.
    void failPastXlib() {
        xcb_free_pixmap(XGetXCBConnection(display), noSuchWindow);
        xcb_flush(XGetXCBConnection(display));
    }
    const testsupport::TestDisplay connection;
    Display* const                 display = connection;
};

TEST_F(XErrorTrapTest, AnErrorReachesTheTrapOfTheRequestThatCausedIt) {
    XErrorTrap outer(display);
    EXPECT_EQ(outer.error(), 0);
    {
        XErrorTrap inner(display);
        failOnce();
        EXPECT_EQ(inner.error(), BadWindow);
    }
    EXPECT_EQ(outer.error(), 0) << "the inner trap's error reached the outer one";
    failOnce();
    EXPECT_EQ(outer.error(), BadWindow);
    XWindowAttributes attributes{};
    {
        XErrorTrap   replied(display); // errors of a request with a reply come with it
        const Status ok = XGetWindowAttributes(display, noSuchWindow, &attributes);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(replied.error(), BadWindow);
    }
    EXPECT_EQ(earlierCalls, 0);
}

TEST_F(XErrorTrapTest, ErrorsOutsideEveryTrapGoToTheWatcherOrTheEarlierHandler) {
    { XErrorTrap installs(display); }
    failOnce();
    XSync(display, False);
    EXPECT_EQ(earlierCalls, 1) << "no watcher: the handler the process had before";

    XErrorTrap::watch(display, &watcher);
    failOnce();
    XSync(display, False);
    EXPECT_EQ(watchedCalls, 1);
    EXPECT_EQ(watchedCode, BadWindow);

    // A trap's requests that are still unanswered when it ends stay its own.
    {
        XErrorTrap trap(display);
        failOnce();
    }
    XSync(display, False);
    EXPECT_EQ(watchedCalls, 1);
    EXPECT_EQ(earlierCalls, 1);
}

TEST_F(XErrorTrapTest, AToolkitsLaterHandlerKeepsTheErrorsThatAreNotOurs) {
    { XErrorTrap installs(display); }
    static int toolkitCalls = 0;
    toolkitCalls            = 0;
    XSetErrorHandler([](Display*, XErrorEvent*) { return ++toolkitCalls, 0; }); // a toolkit starts
    XErrorTrap::install();
    {
        XErrorTrap trap(display);
        failOnce();
        EXPECT_EQ(trap.error(), BadWindow);
    }
    EXPECT_EQ(toolkitCalls, 0);
    failOnce();
    XSync(display, False);
    EXPECT_EQ(toolkitCalls, 1);
    EXPECT_EQ(earlierCalls, 0);
}

// Drivers send some requests straight on the display's XCB connection, which Xlib's request
// counters do not see: their errors still reach the trap, not the watcher, whether they come
// before the trap was first asked, between two askings, or after the last one.
TEST_F(XErrorTrapTest, RequestsSentPastXlibStillReachTheTrap) {
    XErrorTrap::watch(display, &watcher);
    {
        XErrorTrap trap(display);
        failPastXlib();
        EXPECT_EQ(trap.error(), BadPixmap) << "before the first asking";
    }
    {
        XErrorTrap trap(display);
        EXPECT_EQ(trap.error(), 0);
        failPastXlib();
        EXPECT_EQ(trap.error(), BadPixmap) << "after an asking with nothing sent through Xlib";
    }
    {
        XErrorTrap trap(display);
        EXPECT_EQ(trap.error(), 0);
        failPastXlib(); // left for the trap's end
    }
    XSync(display, False);
    EXPECT_EQ(watchedCalls, 0) << "an error of a trap's request escaped it";
}

} // namespace
