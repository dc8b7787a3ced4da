// The saver view with OpenGL (label gl): the surface on each kind of host surface, the life
// cycle's guards, the scene's frame, and the module as the host loads it.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "Bundle.h"
#include "Clock.h"
#include "GLSurface.h"
#include "HostSurface.h"
#include "OpenGLView.h"
#include "RzModel.h"
#include "RzSaverView.h"
#include "RzSettingsStore.h"
#include "RzStartOffset.h"
#include "RzView.h"
#include "SaverPlugin.h"
#include "ScreenSaverDefaults.h"
#include "TestDisplay.h"
#include "TestSupport.h"
#include "XWindowFixture.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <optional>

using namespace testsupport;

namespace {

class SaverViewGL : public ::testing::Test {
protected:
    // One connection for the whole process, never closed: closing the last one unloads the GL
    // driver, and leak reports from it could no longer name (and suppress) the driver.
    void SetUp() override {
        display = testsupport::sharedDisplay();
        ASSERT_NE(display, nullptr) << "run under scripts/with-display";
    }

    // Children of a window, as the X server knows them.
    std::vector<Window> children(Window window) const {
        Window       root = 0, parent = 0;
        Window*      list = nullptr;
        unsigned int n    = 0;
        XQueryTree(display, window, &root, &parent, &list, &n);
        std::vector<Window> result(list, list + n);
        if (list) XFree(list);
        return result;
    }

    // Share of pixels that are not black.
    static double litShare(const std::vector<xtest::Rgb>& pixels) {
        const auto lit = std::count_if(pixels.begin(), pixels.end(),
                                       [](const xtest::Rgb& p) { return p.r + p.g + p.b > 30; });
        return pixels.empty() ? 0.0 : double(lit) / double(pixels.size());
    }

    TempDir   home;
    ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};
    Display*  display = nullptr;
};

double virtualSeconds = 0.0;
double virtualClock() {
    return virtualSeconds;
}

} // namespace

TEST_F(SaverViewGL, OffScreenLifeCycle) {
    auto        surface = HostSurface::offScreen(display, 800, 601);
    RzSaverView view(*surface);
    view.initWithFrame(makeRect(0, 0, 800, 601), false);
    ASSERT_NE(view.openGLView(), nullptr);
    EXPECT_TRUE(view.hasConfigureSheet());
    EXPECT_EQ(view.subviews().size(), 1u);
    EXPECT_EQ(view.openGLView()->frame(), ZeroRect) << "sized only through setFrameSize";

    view.stopAnimation(); // before any start: nothing to delete
    EXPECT_EQ(view.runningModel(), nullptr);

    view.setFrameSize(Size{799.9, 600.5});
    EXPECT_EQ(view.openGLView()->frame().size, (Size{799.9, 600.5}));
    view.startAnimation();
    const RzModel* model = view.runningModel();
    const RzView*  scene = view.runningSceneView();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(scene, nullptr);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 799, 600}))
        << "the scene's frame is truncated toward zero";

    view.startAnimation(); // a second start changes nothing
    EXPECT_EQ(view.runningModel(), model);
    EXPECT_EQ(view.runningSceneView(), scene);

    surface->captureNextFrame();
    view.animateOneFrame();
    std::vector<unsigned char> rgba;
    int                        width = 0, height = 0;
    ASSERT_TRUE(surface->readPixels(rgba, width, height));
    EXPECT_EQ(width, 799);
    EXPECT_EQ(height, 600);
    std::vector<xtest::Rgb> pixels;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        pixels.push_back({rgba[i], rgba[i + 1], rgba[i + 2]});
    EXPECT_GT(litShare(pixels), 0.05) << "a frame of the scene was drawn";

    view.stopAnimation();
    EXPECT_EQ(view.runningModel(), nullptr);
    EXPECT_EQ(view.runningSceneView(), nullptr);
    EXPECT_FALSE(view.isAnimating());
    view.animateOneFrame(); // no model: skipped
}

// The host's seed moves every ring's start a little, the same way for the same seed; without one
// the start is the fixed one.
TEST_F(SaverViewGL, AStartSeedOffsetsTheStartAngles) {
    const auto startOf = [this](std::optional<long> seed) {
        ScreenSaverDefaults overrides = ScreenSaverDefaults::inMemory();
        overrides.setInteger(3, RzSettingsKeys::rings);
        if (seed) overrides.setInteger(*seed, SaverStartSeedKey);
        auto        surface = HostSurface::offScreen(display, 64, 48);
        RzSaverView view(*surface, &overrides);
        view.initWithFrame(makeRect(0, 0, 64, 48), false);
        view.setFrameSize(Size{64, 48});
        view.startAnimation();
        std::vector<double> angles;
        if (const RzModel* model = view.runningModel())
            for (int ring = 0; ring < model->getRingCount(); ++ring)
                angles.push_back(model->getAngle(ring));
        view.stopAnimation();
        return angles;
    };
    EXPECT_EQ(startOf(std::nullopt), (std::vector<double>{RzModel::startAngle, 0, 0}));
    const auto seven = startOf(7);
    ASSERT_EQ(seven.size(), 3u);
    EXPECT_EQ(startOf(7), seven);
    EXPECT_NE(startOf(8), seven);
    const std::vector<double> fixed = {RzModel::startAngle, 0, 0};
    for (int ring = 0; ring < 3; ++ring) {
        EXPECT_NE(seven[ring], fixed[ring]) << ring;
        EXPECT_LT(std::abs(seven[ring] - fixed[ring]), maxStartOffset) << ring;
    }
    EXPECT_EQ(startOf(-1), fixed) << "not a seed: ignored";
}

TEST_F(SaverViewGL, HostWindowGetsAChildThatShowsTheScene) {
    const Window host    = xtest::makeMappedWindow(display, 320, 240);
    auto         surface = HostSurface::window(display, host);
    {
        RzSaverView view(*surface);
        view.initWithFrame(makeRect(0, 0, 320, 240), false);
        ASSERT_NE(view.openGLView(), nullptr);
        const auto kids = children(host);
        ASSERT_EQ(kids.size(), 1u);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, kids[0], &attributes);
        EXPECT_EQ(attributes.map_state, IsUnmapped) << "a zero frame shows nothing";

        view.setFrameSize(Size{320, 240});
        XSync(display, False);
        XGetWindowAttributes(display, kids[0], &attributes);
        EXPECT_NE(attributes.map_state, IsUnmapped);
        EXPECT_EQ(attributes.width, 320);
        EXPECT_EQ(attributes.height, 240);

        view.drawRect(view.frame());
        view.startAnimation();
        view.animateOneFrame();
        glFinish();
        const auto pixels = xtest::windowPixels(display, host, 320, 240);
        EXPECT_GT(litShare(pixels), 0.05);
        EXPECT_LT(litShare(pixels), 0.95) << "the white host window is covered";
    }
    EXPECT_TRUE(children(host).empty()) << "the child window goes with the view";
    XDestroyWindow(display, host);
}

TEST_F(SaverViewGL, ForeignWindowIsDrawnIntoDirectly) {
    const Window foreign = xtest::makeMappedWindow(display, 320, 240);
    auto         surface = HostSurface::foreignWindow(display, foreign);
    {
        RzSaverView view(*surface);
        view.initWithFrame(makeRect(0, 0, 320, 240), true);
        ASSERT_NE(view.openGLView(), nullptr);
        EXPECT_TRUE(children(foreign).empty());
        view.setFrameSize(Size{320, 240});
        view.drawRect(view.frame());
        view.startAnimation();
        view.animateOneFrame();
        glFinish();
        const auto pixels = xtest::windowPixels(display, foreign, 320, 240);
        EXPECT_GT(litShare(pixels), 0.05);
        EXPECT_LT(litShare(pixels), 0.95);
    }
    XDestroyWindow(display, foreign);
}

// "Smooth edges" on asks the host's window for a multisampled surface where the display offers
// one in hardware, and the scene turns multisampling on; off, the surface has one sample a pixel
// and the scene turns it off. The pixels of a multisampled window are the surface's own test.
TEST_F(SaverViewGL, SmoothEdgesMultisampleTheWindowInHardware) {
    const bool hardware = GLSurface::rendersInHardware(display);
    for (const int antialias : {1, 0}) {
        SCOPED_TRACE(antialias ? "smooth edges" : "sharp edges");
        const Window        host      = xtest::makeMappedWindow(display, 160, 120);
        auto                surface   = HostSurface::window(display, host);
        ScreenSaverDefaults overrides = ScreenSaverDefaults::inMemory();
        overrides.setInteger(antialias, RzSettingsKeys::antialias);
        {
            RzSaverView view(*surface, &overrides);
            view.initWithFrame(makeRect(0, 0, 160, 120), false);
            ASSERT_NE(view.openGLView(), nullptr);
            const GLSurface& gl = view.openGLView()->surface();
            if (antialias && hardware) {
                EXPECT_TRUE(gl.info().samples >= GLSurface::multisampleCount ||
                            gl.info().samples == 0)
                    << "multisampled as far as the display offers";
            } else {
                EXPECT_EQ(gl.info().samples, 0) << "one sample a pixel";
            }
            view.setFrameSize(Size{160, 120});
            view.startAnimation();
            ASSERT_NE(view.runningSceneView(), nullptr);
            EXPECT_EQ(glIsEnabled(GL_MULTISAMPLE), antialias ? GL_TRUE : GL_FALSE);
            view.stopAnimation();
        }
        XDestroyWindow(display, host);
    }
}

// A stored file with every dangerous value at once: read with one line per value, left as it
// is, and the saver still builds and draws (the largest model and meshes the bounds allow).
TEST_F(SaverViewGL, HostileStoredSettingsStillAnimate) {
    const std::string hostile = "Use defaults = 0\nRings = 2147483648\nInner tesselations = -3\n"
                                "Outer tesselations = 99999999999\nSize = nan\nIncrement = inf\n"
                                "Step value = -inf\nDamping coefficient = nan\nCamera X = 0.0\n"
                                "Camera Y = 1e30\nCamera Z = 0\nReal time = 0\n";
    const auto        file    = home.path() / "saverkit" / "org.rzsaver.RzSaver.conf";
    writeFile(file, hostile);
    auto          surface = HostSurface::offScreen(display, 320, 240);
    StderrCapture err;
    RzSaverView   view(*surface);
    view.initWithFrame(makeRect(0, 0, 320, 240), false);
    const std::string text = err.text();
    EXPECT_EQ(lineCount(text), 9) << text; // one a key, and one for the eye on the axis
    EXPECT_EQ(view.settings().rings, RzModel::maxRings);
    ASSERT_NE(view.openGLView(), nullptr);
    view.setFrameSize(Size{320, 240});
    view.startAnimation();
    ASSERT_NE(view.runningSceneView(), nullptr);
    surface->captureNextFrame();
    view.animateOneFrame();
    std::vector<unsigned char> rgba;
    int                        width = 0, height = 0;
    EXPECT_TRUE(surface->readPixels(rgba, width, height));
    view.stopAnimation();
    EXPECT_EQ(readFile(file), hostile) << "reading never rewrites the file";
}

// The module as the host sees it: one entry, a version to check, and a clock that reaches the
// module's own copy of the model (a frozen clock freezes the picture, a moving one moves it).
TEST_F(SaverViewGL, ModuleEntryMakesTheViewAndTakesTheClock) {
    void* module = dlopen(RZ_BUNDLE_DIR "/RzSaver.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto* plugin = static_cast<const SaverPlugin*>(dlsym(module, SaverPluginEntryName));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->interfaceVersion, SaverPluginInterfaceVersion);
    EXPECT_EQ(Bundle(RZ_BUNDLE_DIR).objectForInfoDictionaryKey("NSPrincipalClass"),
              plugin->principalClass);
    // The module's model code, clock included, is its own: nothing of it is exported.
    EXPECT_EQ(dlsym(module, "_Z14setClockSourcePFdvE"), nullptr);
    EXPECT_EQ(dlsym(module, "_ZN11RzSaverView13initWithFrameERK4Rectb"), nullptr);

    const SaverClockSource previous = plugin->setClockSource(&virtualClock);
    virtualSeconds                  = 0.0;
    ScreenSaverDefaults overrides   = ScreenSaverDefaults::inMemory();
    overrides.setInteger(0, RzSettingsKeys::showClock); // the overlay would show CPU time
    auto             surface = HostSurface::offScreen(display, 160, 120);
    ScreenSaverView* view =
        plugin->createPrincipalView(*surface, makeRect(0, 0, 160, 120), false, &overrides);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->hasConfigureSheet());
    view->setFrameSize(Size{160, 120});
    view->startAnimation();

    auto frameAt = [&](double seconds) {
        virtualSeconds = seconds;
        surface->captureNextFrame();
        view->animateOneFrame();
        std::vector<unsigned char> rgba;
        int                        width = 0, height = 0;
        EXPECT_TRUE(surface->readPixels(rgba, width, height));
        return rgba;
    };
    frameAt(0.0); // the first update fixes the start time and may take a step
    const auto first  = frameAt(0.0);
    const auto frozen = frameAt(0.0);
    const auto later  = frameAt(0.5);
    EXPECT_TRUE(first == frozen) << "no time passed, nothing moved";
    EXPECT_FALSE(first == later) << "the module's model ran on the installed clock";

    view->stopAnimation();
    delete view;
    EXPECT_EQ(plugin->setClockSource(previous), &virtualClock);
    dlclose(module);
}

namespace {

// What one frame of a saver view on a 320 x 240 off-screen surface shows at a frozen clock: its
// pixels, its overlay's last line and the scale the overlay took.
struct OverlayFrame {
    std::vector<unsigned char> rgba;
    std::string                rateLine;
    int                        scale = 0;
};

OverlayFrame overlayFrame(Display* display, bool clock, bool frameRate) {
    const ClockSource previous    = setClockSource(&virtualClock);
    virtualSeconds                = 1.0;
    ScreenSaverDefaults overrides = ScreenSaverDefaults::inMemory();
    overrides.setInteger(clock ? 1 : 0, RzSettingsKeys::showClock);
    if (frameRate) overrides.setInteger(1, SaverFrameRateKey);
    auto         surface = HostSurface::offScreen(display, 320, 240);
    RzSaverView  view(*surface, &overrides);
    OverlayFrame f;
    view.initWithFrame(makeRect(0, 0, 320, 240), false);
    view.setFrameSize(Size{320, 240});
    view.startAnimation();
    if (const RzView* scene = view.runningSceneView()) {
        view.animateOneFrame();
        surface->captureNextFrame();
        view.animateOneFrame();
        int width = 0, height = 0;
        surface->readPixels(f.rgba, width, height);
        f.rateLine = scene->overlayLine(2);
        f.scale    = scene->overlayText().scale();
    }
    view.stopAnimation();
    setClockSource(previous);
    return f;
}

// Rows and columns of the 320-pixel-wide pictures where the two differ: the overlay's box.
struct Box {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    int height() const { return maxY - minY + 1; }
};
Box differenceBox(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    Box box;
    for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        if (std::memcmp(&a[i], &b[i], 3) == 0) continue;
        const int x = static_cast<int>(i / 4) % 320, y = static_cast<int>(i / 4) / 320;
        box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
        box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
    }
    return box;
}

} // namespace

// The overlay takes the screen's scale (GDK_SCALE here; Xft.dpi works the same way) and, when the
// host passes XScreenSaver's -fps on, gives the frame rate drawn instead of frames per CPU second.
TEST_F(SaverViewGL, OverlayTakesTheScreensScaleAndTheFrameRateTheHostAsksFor) {
    struct Case {
        std::optional<std::string> gdkScale;
        bool                       frameRate;
        int                        scale;
        const char*                rateLine; // how the overlay's last line begins
    };
    const Case cases[] = {
        {std::nullopt, false, 1, "Frames/CPUs: "},
        {"1", true, 1, "Frames/s: "},
        {"2", false, 2, "Frames/CPUs: "},
        {"2", true, 2, "Frames/s: "},
    };
    int heightAtOne = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("GDK_SCALE " + c.gdkScale.value_or("(unset)") +
                     (c.frameRate ? ", frame rate" : ""));
        const ScopedEnv    scale{"GDK_SCALE", c.gdkScale};
        const OverlayFrame with    = overlayFrame(display, true, c.frameRate);
        const OverlayFrame without = overlayFrame(display, false, c.frameRate);
        ASSERT_FALSE(with.rgba.empty());
        EXPECT_EQ(with.scale, c.scale);
        EXPECT_EQ(with.rateLine.rfind(c.rateLine, 0), 0u) << with.rateLine;
        const Box box = differenceBox(without.rgba, with.rgba);
        ASSERT_GE(box.maxX, 0) << "no overlay";
        // Three lines from (10, 10) up, times the scale.
        EXPECT_NEAR(box.minX, 10 * c.scale, 2 * c.scale);
        EXPECT_NEAR(box.minY, 10 * c.scale, 4 * c.scale);
        if (c.scale == 1) heightAtOne = box.height();
        if (c.scale == 2) {
            EXPECT_NEAR(static_cast<double>(box.height()) / heightAtOne, 2.0, 0.2) << box.height();
        }
    }
}
