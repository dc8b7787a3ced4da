// rzsaver on a display without OpenGL (run under `scripts/with-display --no-glx`, a server of its
// own): its window shows the localized error text centred, offers no settings sheet, and ends
// cleanly on SIGTERM.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "ChildProcess.h"
#include "DisplayTestSupport.h"
#include "TestDisplay.h"
#include "TestSupport.h"

#include <X11/keysym.h>

using namespace hosttest;
using namespace std::chrono_literals;

namespace {

// Bright pixels of a picture as a box.
struct Box {
    int    left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool   empty() const { return right < left; }
    double centerX() const { return (left + right + 1) * 0.5; }
    double centerY() const { return (top + bottom + 1) * 0.5; }
};

Box whiteBox(const Picture& picture) {
    Box box;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (isWhite(picture.at(x, y))) {
                box.left   = std::min(box.left, x);
                box.right  = std::max(box.right, x);
                box.top    = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

int mappedTopLevels(Display* display) {
    int n = 0;
    for (const Window w : topLevelWindows(display)) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable)
            ++n;
    }
    return n;
}

TEST(HostWithoutOpenGL, WindowShowsTheErrorTextAndHasNoSheet) {
    const testsupport::TestDisplay connection;
    Display* const                 display = connection;
    ASSERT_NE(display, nullptr) << "run under scripts/with-display --no-glx";
    int opcode = 0, event = 0, error = 0;
    ASSERT_FALSE(XQueryExtension(display, "GLX", &opcode, &event, &error))
        << "this display has GLX";

    for (const bool configure : {false, true}) {
        SCOPED_TRACE(configure ? "--configure" : "the o key");
        const testsupport::TempDir config;
        std::vector<std::string>   args = {"--size", "800x200"}; // room for one line
        if (configure) args.push_back("--configure");
        ChildProcess child(args, {{"XDG_CONFIG_HOME", config.path().string()},
                                  {"LANG", "en_US.UTF-8"},
                                  {"LC_ALL", std::nullopt},
                                  {"LC_MESSAGES", std::nullopt},
                                  {"XSCREENSAVER_WINDOW", std::nullopt}});
        const Window w = ownWindow(display, child);
        ASSERT_NE(w, 0u) << child.err();

        Box        text;
        const bool drawn = child.waitUntil([&] {
            text = whiteBox(windowPicture(display, w));
            return !text.empty();
        });
        ASSERT_TRUE(drawn) << "no text; " << child.err();
        EXPECT_GT(text.right - text.left, 200) << "a whole line of text";
        EXPECT_LT(text.bottom - text.top, 30) << "one line";
        EXPECT_NEAR(text.centerX(), 400.0, 4.0);
        EXPECT_NEAR(text.centerY(), 100.0, 6.0);

        const int windows = mappedTopLevels(display);
        if (!configure) sendKey(display, w, XK_o);
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(child.alive());
        EXPECT_EQ(mappedTopLevels(display), windows) << "a sheet appeared";

        EXPECT_TRUE(child.endsBySignal(SIGTERM)) << child.err();
        // The saver's own line says why there is no OpenGL; the host adds one only when asked
        // for the sheet. Both speak under the program's name.
        const auto said = messages(child.err());
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said[0].rfind("rzsaver: no OpenGL surface: ", 0), 0u) << child.err();
        const std::vector<std::string> host(said.begin() + 1, said.end());
        if (configure)
            EXPECT_EQ(host,
                      std::vector<std::string>{"rzsaver: this saver has no settings sheet here"});
        else
            EXPECT_TRUE(host.empty()) << child.err();
    }
}

} // namespace
