// The overlay draws GLUT's glyphs without starting GLUT (they are read from its font record), so
// no run starts it, with the overlay on or off (XScreenSaver's way, without -fps). GLUT's state
// belongs to the process, so this is a program of its own. Needs an X display with GLX (label gl).
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "GlutFont.h"
#include "HostSurface.h"
#include "RzSaverView.h"
#include "RzSettingsStore.h"
#include "RzView.h"
#include "ScreenSaverDefaults.h"
#include "TestSupport.h"

#include <X11/Xlib.h>

using namespace testsupport;

namespace {

TEST(SaverViewGlut, TheOverlayShowsGlutsGlyphsWithoutStartingIt) {
    static Display* const display = XOpenDisplay(nullptr); // kept: see SaverViewGLTest.cpp
    ASSERT_NE(display, nullptr) << "run under scripts/with-display";
    TempDir         home;
    const ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};
    const ScopedEnv scale{"GDK_SCALE", std::nullopt};
    ASSERT_FALSE(GlutFont::isInitialized());

    for (const int clock : {0, 1}) {
        SCOPED_TRACE(clock ? "overlay on" : "overlay off");
        ScreenSaverDefaults overrides = ScreenSaverDefaults::inMemory();
        overrides.setInteger(clock, RzSettingsKeys::showClock);
        auto        surface = HostSurface::offScreen(display, 160, 120);
        RzSaverView view(*surface, &overrides);
        view.initWithFrame(makeRect(0, 0, 160, 120), false);
        view.setFrameSize(Size{160, 120});
        view.drawRect(view.frame());
        view.startAnimation();
        ASSERT_NE(view.runningSceneView(), nullptr);
        EXPECT_FALSE(GlutFont::isInitialized()) << "started before any frame";
        for (int i = 0; i < 5; ++i)
            view.animateOneFrame();
        EXPECT_FALSE(GlutFont::isInitialized());
        EXPECT_EQ(view.runningSceneView()->overlayText().glyphs(),
                  clock ? OverlayText::Glyphs::glut : OverlayText::Glyphs::none);
        view.stopAnimation();
    }
}

} // namespace
