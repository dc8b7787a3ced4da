// Starting the toolkits SaverKit uses (GLUT for the overlay's font, GTK for the settings sheet)
// leaves the process's X handlers as they were: errors outside every trap on the host's display
// still reach its watcher, the host's I/O error handler stays in place, and GTK's own error traps
// still work on GTK's display.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "GlutFont.h"
#include "LayoutLoader.h"
#include "TestDisplay.h"
#include "XErrorTrap.h"

#include "GLSurface.h" // after LayoutLoader.h: its controls' names meet Xlib's macros first

#include <gdk/gdkx.h>

#include <functional>
#include <string>

namespace {

constexpr Window noSuchWindow = 0x1fffff0;

int  watchedCalls = 0;
void watcher(Display*, const XErrorEvent&) {
    ++watchedCalls;
}
int hostIOHandler(Display*) {
    return 0;
}

TEST(ToolkitStart, LeavesTheProcessXHandlersInPlace) {
    const testsupport::TestDisplay connection;
    Display* const                 display = connection;
    ASSERT_NE(display, nullptr) << "run under scripts/with-display";
    XErrorTrap::watch(display, &watcher);
    XSetIOErrorHandler(&hostIOHandler);

    struct Case {
        const char*           toolkit;
        std::function<bool()> start;
    };
    // GLUT loads the GL driver for a connection it closes at exit, which would unload the driver
    // before the leak check can name its frames: load it on a connection that stays open too.
    static Display* const      keptOpen    = XOpenDisplay(nullptr);
    const PixelFormatAttribute anyFormat[] = {OpenGLPFADoubleBuffer, OpenGLPFAEnd};
    std::string                driverReason;
    ASSERT_TRUE(keptOpen && GLSurface::canChoose(keptOpen, anyFormat, &driverReason))
        << driverReason;

    const Case cases[] = {
        {"GLUT", [] { return GlutFont::initialize(nullptr); }},
        {"GTK",
         [] {
             std::string reason;
             return startGtkToolkit(&reason);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toolkit);
        ASSERT_TRUE(c.start());
        const int before = watchedCalls;
        XMapWindow(display, noSuchWindow);
        XSync(display, False);
        EXPECT_EQ(watchedCalls, before + 1) << "the host's watcher no longer gets its errors";
        EXPECT_EQ(XSetIOErrorHandler(&hostIOHandler), &hostIOHandler);
    }

    GdkDisplay* const gtkDisplay = gdk_display_get_default();
    ASSERT_NE(gtkDisplay, nullptr);
    gdk_x11_display_error_trap_push(gtkDisplay);
    XMapWindow(GDK_DISPLAY_XDISPLAY(gtkDisplay), noSuchWindow);
    EXPECT_EQ(gdk_x11_display_error_trap_pop(gtkDisplay), BadWindow);
    XErrorTrap::watch(display, nullptr);
}

} // namespace
