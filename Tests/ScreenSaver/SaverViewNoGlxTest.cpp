// Without OpenGL (run under `scripts/with-display --no-glx`): the module's view has no OpenGL
// surface and no sheet, and drawRect shows the localized error text, white and centred, on
// every kind of host surface.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "HostSurface.h"
#include "SaverPlugin.h"
#include "ScreenSaverView.h"
#include "TestDisplay.h"
#include "TestSupport.h"
#include "XWindowFixture.h"

#include <dlfcn.h>
#include <functional>

using namespace testsupport;

namespace {

constexpr int width = 800, height = 200; // wide enough for the text on one line

class NoOpenGL : public ::testing::Test {
protected:
    // One connection for the process, never closed (as in the GL tests), so that what libraries
    // keep per display stays reachable.
    void SetUp() override {
        display = testsupport::sharedDisplay();
        ASSERT_NE(display, nullptr) << "run under scripts/with-display --no-glx";
        int opcode = 0, event = 0, error = 0;
        ASSERT_FALSE(XQueryExtension(display, "GLX", &opcode, &event, &error))
            << "this display has GLX";
        module = dlopen(RZ_BUNDLE_DIR "/RzSaver.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        plugin = static_cast<const SaverPlugin*>(dlsym(module, SaverPluginEntryName));
        ASSERT_NE(plugin, nullptr);
        ASSERT_EQ(plugin->interfaceVersion, SaverPluginInterfaceVersion);
    }
    void TearDown() override {
        if (module) dlclose(module);
    }

    // Draws the view's background and text once and returns the box around its bright pixels.
    xtest::Box drawnText(HostSurface& surface, std::function<std::vector<xtest::Rgb>()> read) {
        return drawnText(surface, read, width, height);
    }
    xtest::Box drawnText(HostSurface& surface, std::function<std::vector<xtest::Rgb>()> read, int w,
                         int h) {
        StderrCapture    err;
        ScreenSaverView* view =
            plugin->createPrincipalView(surface, makeRect(0, 0, w, h), false, nullptr);
        EXPECT_NE(view, nullptr);
        if (!view) return {};
        EXPECT_FALSE(view->hasConfigureSheet());
        view->setFrameSize(Size{double(w), double(h)});
        view->startAnimation(); // does nothing of its own
        view->animateOneFrame();
        view->drawRect(view->frame());
        const auto pixels = read();
        delete view;
        // Any trace of text on the window's edge is text cut off.
        int lit = 0;
        for (int x = 0; x < w; ++x)
            lit += pixels[std::size_t(x)].r > 40 || pixels[std::size_t(h - 1) * w + x].r > 40;
        for (int y = 0; y < h; ++y)
            lit += pixels[std::size_t(y) * w].r > 40 || pixels[std::size_t(y) * w + w - 1].r > 40;
        EXPECT_EQ(lit, 0) << "text reaches the edge of a " << w << "x" << h << " window";
        const auto at = [&](int x, int y) { return pixels[std::size_t(y) * w + x]; };
        EXPECT_EQ(at(0, 0).r + at(0, 0).g + at(0, 0).b, 0) << "black background";
        EXPECT_EQ(at(w - 1, h - 1).r, 0);
        return xtest::brightBox(w, h, [&](int x, int y) {
            const auto p = at(x, y);
            return std::tuple{p.r, p.g, p.b};
        });
    }

    TempDir            home;
    ScopedEnv          xdg{"XDG_CONFIG_HOME", home.path().string()};
    ScopedEnv          all{"LC_ALL", std::nullopt};
    ScopedEnv          messages{"LC_MESSAGES", std::nullopt};
    Display*           display = nullptr;
    void*              module  = nullptr;
    const SaverPlugin* plugin  = nullptr;
};

} // namespace

TEST_F(NoOpenGL, ErrorTextIsCentredOnEveryKindOfSurface) {
    ScopedEnv    lang("LANG", "en_US.UTF-8");
    const Window window     = xtest::makeMappedWindow(display, width, height);
    const auto   fromWindow = [&] { return xtest::windowPixels(display, window, width, height); };

    auto       hostWindow = HostSurface::window(display, window);
    auto       foreign    = HostSurface::foreignWindow(display, window);
    auto       offScreen  = HostSurface::offScreen(display, width, height);
    const auto fromImage  = [&] {
        std::vector<unsigned char> rgba;
        int                        w = 0, h = 0;
        offScreen->readPixels(rgba, w, h);
        std::vector<xtest::Rgb> pixels(std::size_t(width) * height);
        for (int y = 0; y < h && h == height && w == width; ++y) // bottom-up to top-down
            for (int x = 0; x < w; ++x) {
                const unsigned char* p             = &rgba[(std::size_t(h - 1 - y) * w + x) * 4];
                pixels[std::size_t(y) * width + x] = {p[0], p[1], p[2]};
            }
        return pixels;
    };
    struct Case {
        const char*                              kind;
        HostSurface&                             surface;
        std::function<std::vector<xtest::Rgb>()> read;
    } cases[] = {
        {"host window", *hostWindow, fromWindow},
        {"foreign window", *foreign, fromWindow},
        {"off-screen", *offScreen, fromImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const xtest::Box box = drawnText(c.surface, c.read);
        ASSERT_FALSE(box.empty()) << "no text";
        EXPECT_GT(box.width(), 200) << "a whole line of text";
        EXPECT_LT(box.bottom - box.top, 30) << "one line, not the white window";
        EXPECT_NEAR(box.centerX(), width / 2.0, 4.0);
        EXPECT_NEAR(box.centerY(), height / 2.0, 6.0);
    }
    XDestroyWindow(display, window);
}

TEST_F(NoOpenGL, ErrorTextFollowsTheLanguage) {
    auto       surface = HostSurface::offScreen(display, width, height);
    const auto read    = [&] {
        std::vector<unsigned char> rgba;
        int                        w = 0, h = 0;
        surface->readPixels(rgba, w, h);
        std::vector<xtest::Rgb> pixels;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            pixels.push_back({rgba[i], rgba[i + 1], rgba[i + 2]});
        return pixels;
    };
    int englishWidth = 0;
    {
        ScopedEnv lang("LANG", "C");
        englishWidth = drawnText(*surface, read).width();
    }
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_NE(drawnText(*surface, read).width(), englishWidth) << "the German text is drawn";
}

// In windows too small for the text on one line (previews, small test windows) it is wrapped and,
// where that is not enough, set smaller: drawn whole, within the window, centred.
TEST_F(NoOpenGL, ErrorTextIsWholeInSmallWindows) {
    for (const char* language : {"en_US.UTF-8", "de_DE.UTF-8"}) {
        ScopedEnv lang("LANG", language);
        for (const auto& [w, h] : {std::pair{240, 150}, {160, 100}, {96, 64}}) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(w) + "x" + std::to_string(h));
            const Window     window  = xtest::makeMappedWindow(display, w, h);
            auto             surface = HostSurface::window(display, window);
            const auto       read    = [&] { return xtest::windowPixels(display, window, w, h); };
            const xtest::Box box     = drawnText(*surface, read, w, h);
            ASSERT_FALSE(box.empty()) << "no text";
            EXPECT_GT(box.bottom - box.top, 20) << "wrapped over several lines";
            EXPECT_NEAR(box.centerX(), w / 2.0, 4.0);
            EXPECT_NEAR(box.centerY(), h / 2.0, 6.0);
            XDestroyWindow(display, window);
        }
    }
}
