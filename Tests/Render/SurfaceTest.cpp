// The GL surface (config choice, off-screen, child and foreign windows, read-back, resize), the
// guarded GLUT initialisation and the PNG writer. Needs an X display with GLX.
// gtest first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "GLSurface.h"
#include "GlutFont.h"
#include "OffscreenRender.h"
#include "PngWriter.h"

#include <GL/gl.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The saver's own request with antialias on: double buffer, depth 8, minimum, accumulation 8.
const PixelFormatAttribute saverFormat[] = {
    OpenGLPFADoubleBuffer, OpenGLPFADepthSize, 8, OpenGLPFAMinimumPolicy, OpenGLPFAAccumSize, 8,
    OpenGLPFAEnd};

class Surface : public ::testing::Test {
protected:
    void SetUp() override {
        display = OffscreenRender::sharedDisplay();
        if (!display) GTEST_SKIP() << "no X display";
    }

    // Clears to a colour and returns the pixel at (0, 0).
    static std::vector<int> clearAndRead(GLSurface& s, float r, float g, float b) {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const std::vector<unsigned char> px = s.readPixels();
        if (px.size() < 4) return {};
        return {px[0], px[1], px[2]};
    }

    Display* display = nullptr;
};

TEST(PixelFormatRequest, ParsesTheSaversListsAndRejectsMalformedOnes) {
    GLPixelFormatRequest request;
    std::string          error;
    ASSERT_TRUE(GLPixelFormatRequest::parse(saverFormat, request, &error)) << error;
    EXPECT_TRUE(request.doubleBuffer);
    EXPECT_TRUE(request.minimumPolicy);
    EXPECT_EQ(request.depthBits, 8);
    EXPECT_EQ(request.alphaBits, 0);
    EXPECT_EQ(request.accumBits, 8);

    const PixelFormatAttribute        unknown[]      = {OpenGLPFADoubleBuffer, 99, OpenGLPFAEnd};
    const PixelFormatAttribute        missingValue[] = {OpenGLPFADepthSize, OpenGLPFAEnd};
    const PixelFormatAttribute        absurdSize[]   = {OpenGLPFADepthSize, 4096, OpenGLPFAEnd};
    std::vector<PixelFormatAttribute> unterminated(200, OpenGLPFADoubleBuffer);
    const struct {
        const char*                 name;
        const PixelFormatAttribute* list;
    } bad[] = {{"unknown attribute", unknown},
               {"missing value", missingValue},
               {"absurd size", absurdSize},
               {"no terminator", unterminated.data()},
               {"no list", nullptr}};
    for (const auto& c : bad) {
        error.clear();
        EXPECT_FALSE(GLPixelFormatRequest::parse(c.list, request, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST_F(Surface, OffscreenMeetsTheRequestAtLeastAndReadsBackTheBackBuffer) {
    std::string reason;
    auto        s = GLSurface::createOffscreen(display, 40, 30, saverFormat, &reason);
    ASSERT_TRUE(s) << reason;
    EXPECT_TRUE(s->info().doubleBuffer);
    EXPECT_GE(s->info().depthBits, 8);
    EXPECT_GE(s->info().accumBits, 8);
    EXPECT_EQ(s->width(), 40);
    EXPECT_EQ(s->height(), 30);
    ASSERT_TRUE(s->makeCurrent());
    EXPECT_EQ(clearAndRead(*s, 1, 0, 0), (std::vector<int>{255, 0, 0}));

    // Rows come bottom-up: a scissored clear of the bottom row shows at the start of the buffer.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 40, 1);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const std::vector<unsigned char> px = s->readPixels();
    ASSERT_EQ(px.size(), 40u * 30 * 4);
    EXPECT_EQ(px[2], 255);               // bottom row blue
    EXPECT_EQ(px[40 * 29 * 4 + 0], 255); // top row still red
    unsigned char small[16];
    EXPECT_FALSE(s->readPixels(small, sizeof small)); // too small a buffer is refused
    s->flush();
}

TEST_F(Surface, OffscreenResizeKeepsTheContextAndItsDisplayLists) {
    auto s = GLSurface::createOffscreen(display, 16, 16, saverFormat, nullptr);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->makeCurrent());
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEndList();

    std::string reason;
    ASSERT_TRUE(s->resize(100, 50, &reason)) << reason;
    EXPECT_EQ(s->width(), 100);
    EXPECT_EQ(s->height(), 50);
    glCallList(list);
    const std::vector<unsigned char> px = s->readPixels();
    ASSERT_EQ(px.size(), 100u * 50 * 4);
    EXPECT_EQ(px[(49 * 100 + 99) * 4 + 1], 255); // the far corner of the new size is drawn
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    ASSERT_TRUE(s->resize(0, -5)); // sizes are kept at least 1 x 1
    EXPECT_EQ(s->width(), 1);
    EXPECT_EQ(s->height(), 1);
}

TEST_F(Surface, UnsatisfiableRequestFailsWithAReason) {
    const PixelFormatAttribute tooDeep[] = {OpenGLPFADepthSize, 64, OpenGLPFAAccumSize, 64,
                                            OpenGLPFAEnd};
    const PixelFormatAttribute unknown[] = {42, OpenGLPFAEnd};
    for (const PixelFormatAttribute* list : {tooDeep, unknown}) {
        std::string reason;
        EXPECT_FALSE(GLSurface::createOffscreen(display, 8, 8, list, &reason));
        EXPECT_FALSE(reason.empty());
        reason.clear();
        EXPECT_FALSE(GLSurface::createChildWindow(display, DefaultRootWindow(display), 0, 0, 8, 8,
                                                  list, &reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_FALSE(GLSurface::canChoose(display, list, nullptr));
    }
    EXPECT_TRUE(GLSurface::canChoose(display, saverFormat, nullptr));
    std::string reason;
    EXPECT_FALSE(GLSurface::createOffscreen(nullptr, 8, 8, saverFormat, &reason));
    EXPECT_EQ(reason, "no X display");
}

TEST_F(Surface, ChildWindowMapsOnlyOnceItHasASizeAndSwaps) {
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 150, 0, 0, 0);
    XMapWindow(display, parent);
    std::string reason;
    auto        s = GLSurface::createChildWindow(display, parent, 0, 0, 0, 0, saverFormat, &reason);
    ASSERT_TRUE(s) << reason;
    EXPECT_EQ(s->kind(), GLSurface::Kind::ChildWindow);
    XWindowAttributes a{};
    XGetWindowAttributes(display, s->window(), &a);
    EXPECT_EQ(a.map_state, IsUnmapped);

    ASSERT_TRUE(s->resize(120, 90));
    XSync(display, False);
    XGetWindowAttributes(display, s->window(), &a);
    EXPECT_NE(a.map_state, IsUnmapped);
    EXPECT_EQ(a.width, 120);
    EXPECT_EQ(a.height, 90);
    ASSERT_TRUE(s->makeCurrent());
    glViewport(0, 0, 120, 90);
    EXPECT_EQ(clearAndRead(*s, 0, 1, 0), (std::vector<int>{0, 255, 0}));
    s->flush();
    XSync(display, False);
    s.reset();
    XDestroyWindow(display, parent);
}

// What the window shows at (x, y), counted from its top-left corner: 'r', 'g', 'b' or '?'.
char shownAt(Display* display, Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return '?';
    const unsigned long p = XGetPixel(image, 0, 0);
    const bool          r = (p & image->red_mask) != 0, g = (p & image->green_mask) != 0,
               b = (p & image->blue_mask) != 0;
    XDestroyImage(image);
    return r && !g && !b ? 'r' : g && !r && !b ? 'g' : b && !r && !g ? 'b' : '?';
}

// Showing part of a frame: only the rectangles given reach the window, and the back buffer keeps
// the whole frame for the next one; a surface that was resized or told it lost its pixels shows
// the next frame whole (by a swap, after which the back buffer is no longer the frame's).
TEST_F(Surface, ChildWindowShowsOnlyTheRegionGivenAndKeepsItsBackBuffer) {
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (!extensions || !std::strstr(extensions, "GLX_MESA_copy_sub_buffer"))
        GTEST_SKIP() << "no GLX_MESA_copy_sub_buffer";
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 150, 0, 0, 0);
    // Storage of its own, so that windows of tests running beside it cannot cover it.
    int compositeEvent = 0, compositeError = 0;
    if (!XCompositeQueryExtension(display, &compositeEvent, &compositeError)) {
        XDestroyWindow(display, parent);
        GTEST_SKIP() << "no Composite extension to keep the window's pixels";
    }
    XCompositeRedirectWindow(display, parent, CompositeRedirectAutomatic);
    XMapWindow(display, parent);
    std::string reason;
    auto s = GLSurface::createChildWindow(display, parent, 0, 0, 120, 90, saverFormat, &reason);
    ASSERT_TRUE(s) << reason;
    ASSERT_TRUE(s->makeCurrent());
    glViewport(0, 0, 120, 90);
    const SurfaceRect whole{0, 0, 120, 90}, part{10, 10, 30, 20}; // rows 60..79 from the top
    auto              show = [&](float r, float g, float b, const SurfaceRect& rect) {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        s->flushRegion(&rect, 1);
        glFinish();
        XSync(display, False);
    };

    EXPECT_FALSE(s->keepsBackBuffer());
    show(0, 1, 0, whole); // the first frame is swapped whole
    EXPECT_FALSE(s->keepsBackBuffer());
    show(0, 1, 0, whole); // then copied, even whole
    EXPECT_TRUE(s->keepsBackBuffer());
    EXPECT_EQ(shownAt(display, s->window(), 60, 45), 'g');

    show(0, 0, 1, part);
    EXPECT_TRUE(s->keepsBackBuffer());
    EXPECT_EQ(shownAt(display, s->window(), 15, 65), 'b') << "inside the part";
    EXPECT_EQ(shownAt(display, s->window(), 60, 45), 'g') << "outside it, the last frame";
    EXPECT_EQ(clearAndRead(*s, 0, 0, 1), (std::vector<int>{0, 0, 255})); // the back buffer

    s->showWholeNextFrame();
    EXPECT_FALSE(s->keepsBackBuffer());
    show(0, 0, 1, part);
    EXPECT_EQ(shownAt(display, s->window(), 60, 45), 'b') << "shown whole after a loss";
    EXPECT_FALSE(s->keepsBackBuffer());

    show(1, 0, 0, whole);
    EXPECT_TRUE(s->keepsBackBuffer());
    ASSERT_TRUE(s->resize(100, 80));
    EXPECT_FALSE(s->keepsBackBuffer()) << "a new size";
    s.reset();
    XDestroyWindow(display, parent);
}

// Whether the display offers a multisampled window config of at least `samples` samples.
bool offersMultisampling(Display* display, int samples) {
    const int    attributes[] = {GLX_DRAWABLE_TYPE,
                                 GLX_WINDOW_BIT,
                                 GLX_RENDER_TYPE,
                                 GLX_RGBA_BIT,
                                 GLX_SAMPLE_BUFFERS,
                                 1,
                                 GLX_SAMPLES,
                                 samples,
                                 None};
    int          count        = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (configs) XFree(configs);
    return count > 0;
}

// Smooth edges by more samples a pixel: a white triangle on black leaves grey pixels along its
// slanted edge only on a multisampled surface, and only when multisampling is asked for (asked
// in hardware only, a software renderer stays single-sampled). Asking never costs the surface:
// with the accumulation buffer in the request (which multisampled configs lack on Mesa) that
// buffer is what goes, and without any multisampled config the surface is the single-sampled
// one.
TEST_F(Surface, ChildWindowIsMultisampledWhenAskedAndOffered) {
    const bool                 offered  = offersMultisampling(display, GLSurface::multisampleCount);
    const bool                 hardware = GLSurface::rendersInHardware(display);
    const PixelFormatAttribute plain[]  = {OpenGLPFADoubleBuffer, OpenGLPFADepthSize, 8,
                                           OpenGLPFAEnd};
    struct Case {
        const char*                 what;
        const PixelFormatAttribute* format;
        Multisampling               multisampling;
        bool                        smooth;
    };
    const Case cases[] = {
        {"the saver's format, not asked", saverFormat, Multisampling::Off, false},
        {"the saver's format, asked", saverFormat, Multisampling::IfOffered, offered},
        {"no accumulation buffer, asked", plain, Multisampling::IfOffered, offered},
        {"the saver's format, asked in hardware only", saverFormat, Multisampling::IfAccelerated,
         offered && hardware},
    };
    constexpr int size = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Window parent =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, size, size, 0, 0, 0);
        // Storage of its own, so that windows of tests running beside it cannot cover it.
        int compositeEvent = 0, compositeError = 0;
        if (XCompositeQueryExtension(display, &compositeEvent, &compositeError))
            XCompositeRedirectWindow(display, parent, CompositeRedirectAutomatic);
        XMapWindow(display, parent);
        std::string reason;
        auto s = GLSurface::createChildWindow(display, parent, 0, 0, size, size, c.format, &reason,
                                              c.multisampling);
        ASSERT_TRUE(s) << reason;
        EXPECT_EQ(s->info().samples >= GLSurface::multisampleCount, c.smooth);
        EXPECT_EQ(s->info().samples == 0, !c.smooth);
        const bool accumulationDropped = s->info().accumBits < 8 && c.format == saverFormat;
        EXPECT_EQ(s->droppedAttributes().find("accumulation buffer") != std::string::npos,
                  accumulationDropped);
        ASSERT_TRUE(s->makeCurrent());
        glViewport(0, 0, size, size);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
        glBegin(GL_TRIANGLES);
        glVertex2f(-0.9f, -0.9f);
        glVertex2f(0.9f, -0.7f);
        glVertex2f(-0.5f, 0.9f);
        glEnd();
        // What the window shows: Mesa reads a multisampled back buffer back unresolved.
        s->flush();
        glFinish();
        XSync(display, False);
        XImage* image = XGetImage(display, s->window(), 0, 0, size, size, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        int grey = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const unsigned long red =
                    (XGetPixel(image, x, y) & image->red_mask) * 255 / image->red_mask;
                grey += red > 0 && red < 255 ? 1 : 0;
            }
        XDestroyImage(image);
        if (c.smooth)
            EXPECT_GT(grey, size) << "the slanted edges are smoothed";
        else
            EXPECT_EQ(grey, 0) << "one sample a pixel: every pixel is in or out";
        s.reset();
        XDestroyWindow(display, parent);
    }
    if (!offered) GTEST_SKIP() << "this display offers no multisampled window config";
}

TEST_F(Surface, ForeignWindowUsesItsVisualAndDropsWhatItCannotMeet) {
    // The default visual has no accumulation buffer; a 32-bit ARGB visual must be matched or the
    // first swap fails. Both must give a working surface.
    XVisualInfo argb{};
    const bool  haveArgb = XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &argb);
    std::vector<std::pair<Visual*, int>> visuals = {
        {DefaultVisual(display, DefaultScreen(display)),
         DefaultDepth(display, DefaultScreen(display))}};
    if (haveArgb) visuals.push_back({argb.visual, 32});

    for (const auto& [visual, depth] : visuals) {
        XSetWindowAttributes set{};
        set.colormap     = XCreateColormap(display, DefaultRootWindow(display), visual, AllocNone);
        set.border_pixel = 0;
        const Window window =
            XCreateWindow(display, DefaultRootWindow(display), 0, 0, 64, 48, 0, depth, InputOutput,
                          visual, CWColormap | CWBorderPixel, &set);
        XMapWindow(display, window);
        XSync(display, False);

        std::string reason;
        auto        s = GLSurface::createForWindow(display, window, saverFormat, &reason);
        ASSERT_TRUE(s) << "depth " << depth << ": " << reason;
        EXPECT_EQ(s->kind(), GLSurface::Kind::ForeignWindow);
        EXPECT_EQ(s->window(), window);
        EXPECT_EQ(s->width(), 64);
        EXPECT_EQ(s->height(), 48);
        if (s->info().accumBits < 8) {
            EXPECT_NE(s->droppedAttributes().find("accumulation buffer"), std::string::npos);
        }
        ASSERT_TRUE(s->makeCurrent());
        EXPECT_EQ(clearAndRead(*s, 0, 0, 1), (std::vector<int>{0, 0, 255}));
        s->flush();
        XSync(display, False);
        s.reset();
        // The window is borrowed: it outlives the surface.
        XWindowAttributes a{};
        EXPECT_TRUE(XGetWindowAttributes(display, window, &a));
        XDestroyWindow(display, window);
        XFreeColormap(display, set.colormap);
    }

    std::string reason;
    EXPECT_FALSE(GLSurface::createForWindow(display, 0x7ffffff, saverFormat, &reason));
    EXPECT_EQ(reason, "no such X window");
}

TEST(GlutFontInit, RefusesAMissingDisplayAndInitialisesOnce) {
    std::string reason;
    if (!GlutFont::isInitialized()) {
        EXPECT_FALSE(GlutFont::initialize(":4093", &reason));
        EXPECT_NE(reason.find(":4093"), std::string::npos);
        EXPECT_FALSE(GlutFont::isInitialized());
    }
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // GLUT loads the GL driver for a connection it closes at exit, which would unload the driver
    // before the leak check can name its frames: load it on the connection that stays open too.
    ASSERT_TRUE(GLSurface::canChoose(OffscreenRender::sharedDisplay(), saverFormat, &reason))
        << reason;
    EXPECT_TRUE(GlutFont::initialize(nullptr, &reason)) << reason;
    EXPECT_TRUE(GlutFont::isInitialized());
    EXPECT_TRUE(GlutFont::initialize(nullptr, &reason));
}

// ---------------------------------------------------------------------------------------------
// PNG writing

struct Decoded {
    int                        width = 0, height = 0, channels = 0;
    std::vector<unsigned char> rows;
};

Decoded decode(const std::string& path) {
    Decoded   d;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
    image.format = PNG_FORMAT_RGBA;
    d.rows.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.rows.data(), 0, nullptr)) return {};
    d.width    = static_cast<int>(image.width);
    d.height   = static_cast<int>(image.height);
    d.channels = 4;
    return d;
}

class Png : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("rz-png-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void     TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Png, WritesRowsTopDownFlippingGlOrder) {
    // Two rows: bottom row red, top row blue, as glReadPixels gives them.
    const unsigned char rgba[] = {255, 0, 0,   255, 255, 0, 0,   255, 255, 0, 0,   255,
                                  0,   0, 255, 128, 0,   0, 255, 128, 0,   0, 255, 128};
    const std::string   path   = (dir / "flip.png").string();
    std::string         error;
    ASSERT_TRUE(writePng(path, rgba, 3, 2, 4, PngRowOrder::BottomUp, &error)) << error;
    Decoded d = decode(path);
    ASSERT_EQ(d.width, 3);
    ASSERT_EQ(d.height, 2);
    EXPECT_EQ(d.rows[2], 255);  // first PNG row (top) is blue
    EXPECT_EQ(d.rows[3], 128);  // with its alpha
    EXPECT_EQ(d.rows[12], 255); // second row red

    const unsigned char rgb[] = {10, 20, 30, 40, 50, 60};
    ASSERT_TRUE(writePng(path, rgb, 1, 2, 3, PngRowOrder::TopDown, &error)) << error;
    d = decode(path);
    ASSERT_EQ(d.height, 2);
    EXPECT_EQ(d.rows[0], 10);
    EXPECT_EQ(d.rows[3], 255); // RGB reads back opaque
    EXPECT_EQ(d.rows[4], 40);
    // Only the finished file is left: no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(Png, FailureSaysWhyAndLeavesTheExistingFileAlone) {
    const std::string path = (dir / "keep.png").string();
    std::ofstream(path) << "previous";
    const unsigned char px[4] = {1, 2, 3, 4};
    const struct {
        const char* name;
        std::string path;
        int         width, height, channels;
    } bad[] = {
        {"no such folder", (dir / "missing" / "x.png").string(), 1, 1, 4},
        {"zero size", path, 0, 1, 4},
        {"negative size", path, 1, -3, 4},
        {"two channels", path, 1, 1, 2},
        {"empty name", "", 1, 1, 4},
    };
    for (const auto& c : bad) {
        std::string error;
        EXPECT_FALSE(
            writePng(c.path, px, c.width, c.height, c.channels, PngRowOrder::TopDown, &error))
            << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    EXPECT_FALSE(writePng(path, nullptr, 1, 1, 4, PngRowOrder::TopDown, nullptr));
    std::ifstream in(path);
    std::string   content;
    in >> content;
    EXPECT_EQ(content, "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

} // namespace
