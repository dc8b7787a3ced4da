// GLSurface: config choice, drawable creation and read-back for GLX (see GLSurface.h).
#include "GLSurface.h"

#include "XErrorTrap.h"

#include <GL/gl.h>
#include <GL/glxext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A null `reason` means the caller does not want the text, so callers can pass theirs on
// unchecked.
void setReason(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
}

// The value starts at 0, so a query that stores nothing reads as zero bits or an absent feature
// rather than as garbage.
int attrib(Display* display, GLXFBConfig config, int name) {
    int value = 0;
    glXGetFBConfigAttrib(display, config, name, &value);
    return value;
}

// Takes the config's real properties, which may exceed or fall short of what was asked.
// createForWindow() scores candidates with them, and swaps() and readPixels() later go by the same
// record in info_.
GLPixelFormatInfo describe(Display* display, GLXFBConfig config) {
    GLPixelFormatInfo info;
    info.doubleBuffer = attrib(display, config, GLX_DOUBLEBUFFER) != 0;
    info.redBits      = attrib(display, config, GLX_RED_SIZE);
    info.greenBits    = attrib(display, config, GLX_GREEN_SIZE);
    info.blueBits     = attrib(display, config, GLX_BLUE_SIZE);
    info.alphaBits    = attrib(display, config, GLX_ALPHA_SIZE);
    info.depthBits    = attrib(display, config, GLX_DEPTH_SIZE);
    info.stencilBits  = attrib(display, config, GLX_STENCIL_SIZE);
    // The red channel stands for the whole accumulation buffer.
    info.accumBits    = attrib(display, config, GLX_ACCUM_RED_SIZE);
    info.slow         = attrib(display, config, GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG;
    // GLX_SAMPLES counts only together with a sample buffer, so a single-sampled config is
    // recorded as 0 samples.
    info.samples =
        attrib(display, config, GLX_SAMPLE_BUFFERS) > 0 ? attrib(display, config, GLX_SAMPLES) : 0;
    return info;
}

// The extension has to be confirmed before its version is asked. 1.3 is the floor because
// FBConfigs, pbuffers, glXCreateNewContext and glXMakeContextCurrent, on which everything below
// relies, came with it.
bool hasGlx(Display* display, std::string* reason) {
    if (!display) {
        setReason(reason, "no X display");
        return false;
    }
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) {
        setReason(reason, "the X display has no GLX extension");
        return false;
    }
    int major = 0, minor = 0;
    // The minor number matters only under major 1: 1.2 is refused, 1.3 and 1.4 pass, and so would
    // 2.0.
    if (!glXQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 3)) {
        setReason(reason, "the X display's GLX is older than 1.3");
        return false;
    }
    return true;
}

std::string describeRequest(const GLPixelFormatRequest& request) {
    // parse() admits sizes up to 64, so the longest text, "double buffer, depth 64, alpha 64,
    // accumulation 64", takes 50 characters and is never cut short.
    char text[160];
    std::snprintf(text, sizeof text, "%sdepth %d, alpha %d, accumulation %d",
                  request.doubleBuffer ? "double buffer, " : "", request.depthBits,
                  request.alphaBits, request.accumBits);
    return text;
}

// Returns the config glXChooseFBConfig ranks first among those with 8-bit colour channels (or
// its very first when none has), or null. `drawableBits` is GLX_WINDOW_BIT, GLX_PBUFFER_BIT, ...
// With `samples` above 0 only multisampled configs of at least that many samples count; at 0
// GLX ranks the single-sampled ones first, as it always has here.
GLXFBConfig chooseConfig(Display* display, const GLPixelFormatRequest& request, int drawableBits,
                         int samples = 0) {
    // The sizes are minimums, not exact values. Without a request for double buffering either kind
    // matches, so a surface may be double-buffered unasked; that is why later code looks at
    // info_.doubleBuffer and not at the request.
    const int attributes[] = {
        GLX_X_RENDERABLE,
        drawableBits == GLX_WINDOW_BIT ? True : static_cast<int>(GLX_DONT_CARE),
        GLX_DRAWABLE_TYPE,
        drawableBits,
        GLX_RENDER_TYPE,
        GLX_RGBA_BIT,
        GLX_RED_SIZE,
        1,
        GLX_GREEN_SIZE,
        1,
        GLX_BLUE_SIZE,
        1,
        GLX_DOUBLEBUFFER,
        request.doubleBuffer ? True : static_cast<int>(GLX_DONT_CARE),
        GLX_DEPTH_SIZE,
        request.depthBits,
        GLX_ALPHA_SIZE,
        request.alphaBits,
        GLX_ACCUM_RED_SIZE,
        request.accumBits,
        GLX_ACCUM_GREEN_SIZE,
        request.accumBits,
        GLX_ACCUM_BLUE_SIZE,
        request.accumBits,
        GLX_SAMPLE_BUFFERS,
        samples > 0 ? 1 : 0,
        GLX_SAMPLES,
        samples,
        None,
    };
    // The array belongs to the caller and goes back through XFree; the config handles taken from
    // it stay valid afterwards.
    int          count   = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (!configs) return nullptr;
    // The fallback when no candidate passes the loop. It has not been through the visual test
    // there, so createChildWindow() checks for a visual itself.
    GLXFBConfig chosen = count > 0 ? configs[0] : nullptr;
    // GLX ranks deeper colour first, so the list may open with 10-bit configs: given 10/10/10 and
    // then 8/8/8, the second is taken. Given only 10/10/10 and 5/6/5, the first entry stays
    // chosen.
    for (int i = 0; i < count; ++i) {
        // A window needs a visual; everywhere the 8-bit channels read back exactly as RGBA8.
        if (drawableBits == GLX_WINDOW_BIT) {
            XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[i]);
            if (!visual) continue;
            XFree(visual);
        }
        if (attrib(display, configs[i], GLX_RED_SIZE) == 8 &&
            attrib(display, configs[i], GLX_GREEN_SIZE) == 8 &&
            attrib(display, configs[i], GLX_BLUE_SIZE) == 8) {
            chosen = configs[i];
            break;
        }
    }
    XFree(configs);
    return chosen;
}

// Each factory calls this before hasGlx(), so a malformed list is reported as such even on a
// display without GLX. After a failure `request` may be half filled and must not be used.
bool readRequest(const PixelFormatAttribute* attributes, GLPixelFormatRequest& request,
                 std::string* reason) {
    std::string error;
    if (!GLPixelFormatRequest::parse(attributes, request, &error)) {
        setReason(reason, "bad pixel format: " + error);
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// GLPixelFormatRequest

bool GLPixelFormatRequest::parse(const PixelFormatAttribute* attributes, GLPixelFormatRequest& out,
                                 std::string* error) {
    // The list carries no length, only a terminator, so the scan stops after 64 entries rather
    // than run on through memory when the terminator is absent.
    constexpr int maxEntries = 64;
    constexpr int maxBits    = 64;
    // Starts from the defaults, so nothing of an earlier parse survives and an attribute the list
    // leaves out keeps its default.
    out                      = GLPixelFormatRequest{};
    if (!attributes) {
        if (error) *error = "no attribute list";
        return false;
    }
    for (int i = 0; i < maxEntries; ++i) {
        const PixelFormatAttribute attribute = attributes[i];
        switch (attribute) {
        case OpenGLPFAEnd:
            return true;
        case OpenGLPFADoubleBuffer:
            out.doubleBuffer = true;
            continue;
        case OpenGLPFAMinimumPolicy:
            out.minimumPolicy = true;
            continue;
        case OpenGLPFAAlphaSize:
        case OpenGLPFADepthSize:
        case OpenGLPFAAccumSize: {
            // The value is looked at before it is consumed, so the scan cannot step over the
            // terminator. A size numerically equal to OpenGLPFAEnd cannot be told from it and is
            // refused as missing too.
            if (i + 1 >= maxEntries || attributes[i + 1] == OpenGLPFAEnd) {
                if (error) *error = "attribute " + std::to_string(attribute) + " lacks its value";
                return false;
            }
            // Moves past the value so that the loop does not read it as an attribute. For
            // {DepthSize, 24, DoubleBuffer, End}, 24 is taken at index 1 and the scan goes on at
            // index 2, giving depth 24 with double buffering.
            const PixelFormatAttribute bits = attributes[++i];
            // Tested in the attribute's own type, before the narrowing to int: 64 passes, 65 is
            // refused.
            if (bits > maxBits) {
                if (error)
                    *error = "size " + std::to_string(bits) + " of attribute " +
                             std::to_string(attribute) + " is out of range";
                return false;
            }
            const int value = static_cast<int>(bits);
            // A size given twice takes the later value.
            if (attribute == OpenGLPFAAlphaSize) out.alphaBits = value;
            if (attribute == OpenGLPFADepthSize) out.depthBits = value;
            if (attribute == OpenGLPFAAccumSize) out.accumBits = value;
            continue;
        }
        default:
            // There is no telling whether an unknown attribute is followed by a value, so the scan
            // cannot skip it and stay in step; the whole list is refused.
            if (error) *error = "unknown attribute " + std::to_string(attribute);
            return false;
        }
    }
    // Reached only when 64 entries went by without a terminator.
    if (error) *error = "attribute list has no terminator";
    return false;
}

// ---------------------------------------------------------------------------------------------
// GLSurface

bool GLSurface::rendersInHardware(Display* display) {
    // Answers false only when Mesa's renderer query says outright that rendering is unaccelerated.
    // Where the extension, the function or the answer is lacking, it assumes hardware.
    const int   screen     = DefaultScreen(display);
    const char* extensions = glXQueryExtensionsString(display, screen);
    if (!extensions || !std::strstr(extensions, "GLX_MESA_query_renderer")) return true;
    // glXGetProcAddressARB can return a non-null pointer even for a function that is not
    // supported, so the extension string above has to be checked first.
    const auto query = reinterpret_cast<PFNGLXQUERYRENDERERINTEGERMESAPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererIntegerMESA")));
    unsigned int accelerated = 1;
    if (!query || !query(display, screen, 0, GLX_RENDERER_ACCELERATED_MESA, &accelerated))
        return true;
    return accelerated != 0;
}

// Makes no window or context, so creation can still fail after a true. Multisampling is left out
// of the question because createChildWindow() falls back to this same unsampled choice.
bool GLSurface::canChoose(Display* display, const PixelFormatAttribute* attributes,
                          std::string* reason) {
    GLPixelFormatRequest request;
    if (!readRequest(attributes, request, reason) || !hasGlx(display, reason)) return false;
    if (chooseConfig(display, request, GLX_WINDOW_BIT)) return true;
    setReason(reason, "no OpenGL config with " + describeRequest(request));
    return false;
}

// The common first step of the three factories. The display and kind are set at once, so when a
// factory gives up halfway and drops the pointer, the destructor can release whatever has been
// made by then.
std::unique_ptr<GLSurface> GLSurface::start(Display* display, GLXFBConfig config, Kind kind) {
    std::unique_ptr<GLSurface> surface(new GLSurface);
    surface->display_ = display;
    surface->config_  = config;
    surface->kind_    = kind;
    surface->info_    = describe(display, config);
    return surface;
}

std::unique_ptr<GLSurface> GLSurface::createChildWindow(Display* display, Window parent, int x,
                                                        int y, int width, int height,
                                                        const PixelFormatAttribute* attributes,
                                                        std::string*                reason,
                                                        Multisampling               multisampling) {
    GLPixelFormatRequest request;
    if (!readRequest(attributes, request, reason) || !hasGlx(display, reason)) return nullptr;
    GLXFBConfig config              = nullptr;
    bool        droppedAccumulation = false;
    // rendersInHardware() is asked only for IfAccelerated. When neither condition holds, the
    // multisampled attempts are skipped and the plain request below decides.
    if (multisampling == Multisampling::IfOffered ||
        (multisampling == Multisampling::IfAccelerated && rendersInHardware(display))) {
        // The order of preference is multisampled with the full request, multisampled without
        // accumulation, then the full request unsampled. With depth 24 and accumulation 16 asked
        // of a display whose multisampled configs have no accumulation buffer, the second attempt
        // wins: smooth edges outrank accumulation.
        config = chooseConfig(display, request, GLX_WINDOW_BIT, multisampleCount);
        if (!config && request.accumBits > 0) {
            GLPixelFormatRequest withoutAccumulation = request;
            withoutAccumulation.accumBits            = 0;
            config = chooseConfig(display, withoutAccumulation, GLX_WINDOW_BIT, multisampleCount);
            // Set only when the reduced request found something; otherwise the choice below still
            // includes the accumulation buffer and nothing was dropped.
            droppedAccumulation = config != nullptr;
        }
    }
    if (!config) config = chooseConfig(display, request, GLX_WINDOW_BIT);
    if (!config) {
        setReason(reason, "no OpenGL config with " + describeRequest(request));
        return nullptr;
    }
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, config);
    if (!visual) {
        setReason(reason, "the chosen OpenGL config has no X visual");
        return nullptr;
    }

    auto surface = start(display, config, Kind::ChildWindow);
    if (droppedAccumulation) surface->dropped_ = "accumulation buffer";
    // The recorded size may be 0 although X refuses windows of zero width or height. A request for
    // 0 x 600 records 0 x 600, creates a 1 x 600 window and leaves it unmapped until resize()
    // gives it an area.
    surface->width_  = std::clamp(width, 0, maxOffscreenSize);
    surface->height_ = std::clamp(height, 0, maxOffscreenSize);

    // Xlib's default handler ends the process on an X error; with the trap a refused request
    // becomes a null result with a reason.
    XErrorTrap trap(display);
    // Without a parent the window becomes a top-level one, on the screen the config's visual
    // belongs to.
    if (parent == 0) parent = RootWindow(display, visual->screen);
    surface->colormap_ = XCreateColormap(display, parent, visual->visual, AllocNone);
    XSetWindowAttributes set{};
    set.colormap         = surface->colormap_;
    set.background_pixel = BlackPixel(display, visual->screen);
    // Needed although the border is 0 wide: when the visual's depth differs from the parent's, the
    // default border, copied from the parent, makes XCreateWindow fail with BadMatch. The colormap
    // is set explicitly for a like reason, since it must match the visual.
    set.border_pixel     = 0;
    set.event_mask       = ExposureMask; // for the host to draw or show the picture whole again
    surface->window_     = XCreateWindow(
            display, parent, x, y, static_cast<unsigned>(std::max(surface->width_, 1)),
            static_cast<unsigned>(std::max(surface->height_, 1)), 0, visual->depth, InputOutput,
            visual->visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &set);
    XFree(visual);
    surface->drawable_ = surface->window_;
    // Xlib hands out the window id before the server has judged the request, so a nonzero id
    // proves nothing by itself; the trap tells whether the window exists.
    if (trap.error() != 0 || surface->window_ == 0) {
        setReason(reason, "cannot create an X window for the OpenGL config");
        return nullptr;
    }
    // Shares no objects with other contexts and asks for direct rendering. The context is not made
    // current here; the caller does that with makeCurrent() before any GL call.
    surface->context_ = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    if (trap.error() != 0 || !surface->context_) {
        setReason(reason, "cannot create an OpenGL context");
        return nullptr;
    }
    // Mapping comes last, so a failed context never leaves an empty window flashing on screen.
    if (surface->width_ > 0 && surface->height_ > 0) {
        XMapWindow(display, surface->window_);
        surface->mapped_ = true;
    }
    return surface;
}

std::unique_ptr<GLSurface> GLSurface::createForWindow(Display* display, Window window,
                                                      const PixelFormatAttribute* attributes,
                                                      std::string*                reason) {
    // The window's visual was fixed when it was created, so the request cannot pick it. Shortfalls
    // therefore do not fail the call, as they do in createChildWindow(), but are listed in
    // dropped_.
    GLPixelFormatRequest request;
    if (!readRequest(attributes, request, reason) || !hasGlx(display, reason)) return nullptr;

    XWindowAttributes windowAttributes{};
    {
        // The trap is confined to this block, since a stale window id raises BadWindow here and
        // that gets its own reason.
        XErrorTrap   trap(display);
        const Status ok = XGetWindowAttributes(display, window, &windowAttributes);
        if (trap.error() != 0 || !ok) {
            setReason(reason, "no such X window");
            return nullptr;
        }
    }
    const VisualID visualId = XVisualIDFromVisual(windowAttributes.visual);

    // Among the configs of the window's visual, keep the one that meets most of the request,
    // weighing double buffering over depth over alpha over the accumulation buffer.
    int          count = 0;
    // May return null; count then stays 0, the loop is skipped and the missing config is reported
    // below.
    GLXFBConfig* configs =
        glXGetFBConfigs(display, XScreenNumberOfScreen(windowAttributes.screen), &count);
    GLXFBConfig best      = nullptr;
    int         bestScore = -1;
    for (int i = 0; i < count; ++i) {
        if (static_cast<VisualID>(attrib(display, configs[i], GLX_VISUAL_ID)) != visualId) continue;
        if (!(attrib(display, configs[i], GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT)) continue;
        if (!(attrib(display, configs[i], GLX_RENDER_TYPE) & GLX_RGBA_BIT)) continue;
        const GLPixelFormatInfo info  = describe(display, configs[i]);
        // Each weight exceeds the sum of those after it, so a lesser feature never outvotes a
        // greater one. When all four are asked for, a config with only double buffering scores 8
        // and beats a single-buffered one with all the rest, 4 + 2 + 1 = 7.
        const int               score = (!request.doubleBuffer || info.doubleBuffer) * 8 +
                          (info.depthBits >= request.depthBits) * 4 +
                          (info.alphaBits >= request.alphaBits) * 2 +
                          (info.accumBits >= request.accumBits) * 1;
        // Ties keep the earlier config. Starting from -1 lets even a config that meets nothing,
        // with score 0, be taken.
        if (score > bestScore) {
            best      = configs[i];
            bestScore = score;
        }
    }
    if (configs) XFree(configs);
    if (!best) {
        setReason(reason, "the window's visual has no OpenGL config");
        return nullptr;
    }

    // This kind makes the destructor leave the window alone and makes resize() only record sizes.
    auto surface       = start(display, best, Kind::ForeignWindow);
    surface->window_   = window;
    surface->drawable_ = window;
    surface->width_    = windowAttributes.width;
    surface->height_   = windowAttributes.height;
    surface->mapped_   = windowAttributes.map_state != IsUnmapped;

    const GLPixelFormatInfo& got  = surface->info_;
    // Builds a comma-separated list, such as "double buffer, alpha channel", in the order of the
    // weights above.
    auto                     drop = [&](bool unmet, const char* what) {
        if (!unmet) return;
        if (!surface->dropped_.empty()) surface->dropped_ += ", ";
        surface->dropped_ += what;
    };
    drop(request.doubleBuffer && !got.doubleBuffer, "double buffer");
    drop(got.depthBits < request.depthBits, "depth buffer");
    drop(got.alphaBits < request.alphaBits, "alpha channel");
    drop(got.accumBits < request.accumBits, "accumulation buffer");

    XErrorTrap trap(display);
    surface->context_ = glXCreateNewContext(display, best, GLX_RGBA_TYPE, nullptr, True);
    if (trap.error() != 0 || !surface->context_) {
        setReason(reason, "cannot create an OpenGL context");
        return nullptr;
    }
    return surface;
}

std::unique_ptr<GLSurface> GLSurface::createOffscreen(Display* display, int width, int height,
                                                      const PixelFormatAttribute* attributes,
                                                      std::string*                reason) {
    GLPixelFormatRequest request;
    if (!readRequest(attributes, request, reason) || !hasGlx(display, reason)) return nullptr;

    // A pixmap is tried only when no config supports pbuffers. The kind has to be settled before
    // makeDrawable(), which branches on it, as do resizing and destruction.
    Kind        kind   = Kind::Pbuffer;
    GLXFBConfig config = chooseConfig(display, request, GLX_PBUFFER_BIT);
    if (!config) {
        kind   = Kind::GlxPixmap;
        config = chooseConfig(display, request, GLX_PIXMAP_BIT);
    }
    if (!config) {
        setReason(reason, "no off-screen OpenGL config with " + describeRequest(request));
        return nullptr;
    }
    auto surface = start(display, config, kind);
    // The same routine serves creation and resizing. Here there is no context and no old drawable
    // yet, so its rebinding and its release of the old one do nothing.
    if (!surface->makeDrawable(width, height, reason)) return nullptr;

    XErrorTrap trap(display);
    surface->context_ =
        glXCreateNewContext(display, surface->config_, GLX_RGBA_TYPE, nullptr, True);
    if (trap.error() != 0 || !surface->context_) {
        setReason(reason, "cannot create an OpenGL context");
        return nullptr;
    }
    return surface;
}

// On failure the old drawable, its size and its binding are untouched, so a surface whose resize
// failed can go on drawing as before. The picture is not carried over to the new drawable. Sizes
// below 1 become 1.
bool GLSurface::makeDrawable(int width, int height, std::string* reason) {
    width                = std::clamp(width, 1, maxOffscreenSize);
    height               = std::clamp(height, 1, maxOffscreenSize);
    GLXDrawable drawable = 0;
    Pixmap      pixmap   = 0;
    XErrorTrap  trap(display_);
    if (kind_ == Kind::Pbuffer) {
        // Preserved contents keep the server from discarding the picture when memory runs short.
        // GLX_LARGEST_PBUFFER is left at its default of False, so a pbuffer that does not fit
        // fails instead of coming out smaller than the recorded size.
        const int attributes[] = {GLX_PBUFFER_WIDTH,
                                  width,
                                  GLX_PBUFFER_HEIGHT,
                                  height,
                                  GLX_PRESERVED_CONTENTS,
                                  True,
                                  None};
        drawable               = glXCreatePbuffer(display_, config_, attributes);
    } else {
        XVisualInfo* visual = glXGetVisualFromFBConfig(display_, config_);
        if (visual) {
            // The pixmap's depth must equal that of the config's visual, or glXCreatePixmap is
            // refused. A config without a visual leaves `drawable` at 0 and ends in the failure
            // branch below.
            pixmap = XCreatePixmap(display_, RootWindow(display_, visual->screen),
                                   static_cast<unsigned>(width), static_cast<unsigned>(height),
                                   static_cast<unsigned>(visual->depth));
            XFree(visual);
            if (pixmap) drawable = glXCreatePixmap(display_, config_, pixmap, nullptr);
        }
    }
    // As with windows, an id may come back for a request the server refused, so both the trap and
    // the id are checked, and whatever was made is released, the GLX pixmap before the X pixmap
    // under it.
    if (trap.error() != 0 || drawable == 0) {
        if (drawable && kind_ == Kind::Pbuffer) glXDestroyPbuffer(display_, drawable);
        if (drawable && kind_ == Kind::GlxPixmap) glXDestroyPixmap(display_, drawable);
        if (pixmap) XFreePixmap(display_, pixmap);
        setReason(reason, "cannot create a " + std::to_string(width) + "x" +
                              std::to_string(height) + " off-screen surface");
        return false;
    }
    // Only now, with the new drawable in hand, let go of the old one.
    const bool wasCurrent = context_ && glXGetCurrentContext() == context_;
    // A current context moves to the new drawable before the old one is destroyed, so it is never
    // bound to a dead one. A context that is not current needs nothing: makeCurrent() reads
    // drawable_ afresh.
    if (wasCurrent) glXMakeContextCurrent(display_, drawable, drawable, context_);
    destroyDrawable();
    drawable_ = drawable;
    pixmap_   = pixmap;
    width_    = width;
    height_   = height;
    return true;
}

// Clearing both ids makes a second call harmless and lets makeDrawable() call this before there is
// anything to destroy.
void GLSurface::destroyDrawable() {
    if (drawable_ == 0) return;
    if (kind_ == Kind::Pbuffer) glXDestroyPbuffer(display_, drawable_);
    if (kind_ == Kind::GlxPixmap) glXDestroyPixmap(display_, drawable_);
    if (pixmap_) XFreePixmap(display_, pixmap_);
    drawable_ = 0;
    pixmap_   = 0;
}

GLSurface::~GLSurface() {
    if (!display_) return;
    if (context_) {
        // A context that is still current is only marked for deletion by glXDestroyContext and
        // lives on until released, so it is unbound first. Another surface's current context is
        // left alone.
        if (glXGetCurrentContext() == context_)
            glXMakeContextCurrent(display_, None, None, nullptr);
        glXDestroyContext(display_, context_);
    }
    switch (kind_) {
    case Kind::Pbuffer:
    case Kind::GlxPixmap:
        destroyDrawable();
        break;
    case Kind::ChildWindow:
        // drawable_ holds the same id as window_ for this kind, so destroying the window is
        // enough.
        if (window_) XDestroyWindow(display_, window_);
        break;
    case Kind::ForeignWindow:
        break; // borrowed
    }
    // Only createChildWindow() sets a colormap; it is freed after the window that uses it.
    if (colormap_) XFreeColormap(display_, colormap_);
    // Sends the destruction requests now; otherwise they would wait in Xlib's output buffer until
    // something else flushed it.
    XFlush(display_);
}

bool GLSurface::makeCurrent() {
    if (glXMakeContextCurrent(display_, drawable_, drawable_, context_)) return true;
    // Leaves no context current, so that GL calls made after a failure do not draw into another
    // surface.
    glXMakeContextCurrent(display_, None, None, nullptr);
    return false;
}

bool GLSurface::swaps() const {
    // Nobody sees an off-screen surface, so it never swaps: Mesa's software path fails with
    // BadMatch when it swaps a pbuffer of some configs (alpha with a 32-bit depth buffer).
    return info_.doubleBuffer && (kind_ == Kind::ChildWindow || kind_ == Kind::ForeignWindow);
}

void GLSurface::flush() {
    if (swaps()) {
        glXSwapBuffers(display_, drawable_);
        // A swap leaves the back buffer's contents undefined, so the next frame cannot build on
        // this one. Without a swap, as in the other branch, the drawn picture stays where it is.
        backKept_ = false;
    } else {
        glFlush();
        backKept_ = true;
    }
    wholeNext_ = false;
}

void GLSurface::flushRegion(const SurfaceRect* rects, int count) {
    // The lookup is made once per surface and its outcome kept, including a null where the
    // extension is not offered, in which case each call falls back to flush().
    if (!askedCopySub_ && swaps()) {
        askedCopySub_          = true;
        const char* extensions = glXQueryExtensionsString(display_, DefaultScreen(display_));
        if (extensions && std::strstr(extensions, "GLX_MESA_copy_sub_buffer"))
            copySubBuffer_ = reinterpret_cast<CopySubBuffer>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    }
    // After a resize or an exposure the frame is swapped: it shows all of it, and a swap is what
    // makes the driver take up the window's new size.
    if (!swaps() || !copySubBuffer_ || wholeNext_ || !rects || count <= 0) {
        flush();
        return;
    }
    // A whole frame too goes by copy, which keeps the back buffer for the next frame.
    for (int i = 0; i < count; ++i) {
        // Clips to the surface. With width 800, a rectangle at x -10 of width 50 becomes 0 to 40,
        // one at 790 of width 30 becomes 790 to 800, and one at 900 comes out empty and is
        // skipped. Coordinates go through unflipped, so y counts from the bottom edge, as
        // glXCopySubBufferMESA takes it.
        const int x0 = std::max(rects[i].x, 0), y0 = std::max(rects[i].y, 0);
        const int x1 = std::min(rects[i].x + rects[i].width, width_);
        const int y1 = std::min(rects[i].y + rects[i].height, height_);
        if (x0 < x1 && y0 < y1) copySubBuffer_(display_, drawable_, x0, y0, x1 - x0, y1 - y0);
    }
    backKept_  = true;
    wholeNext_ = false;
}

// The context must be current. Rows come bottom first, as GL stores them, four bytes to a pixel.
bool GLSurface::readPixels(unsigned char* rgba, std::size_t capacity) const {
    // The cast comes first so that the product is formed in size_t, not int; 1920 x 1080 needs
    // 8294400 bytes. A negative size would wrap here, but the sign checks on the next line refuse
    // it.
    const std::size_t needed = static_cast<std::size_t>(width_) * height_ * 4;
    if (!rgba || capacity < needed || width_ <= 0 || height_ <= 0) return false;
    GLint previousBuffer = 0, previousAlignment = 0;
    glGetIntegerv(GL_READ_BUFFER, &previousBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    // With double buffering this reads the frame being drawn, so read it before flush() swaps it
    // away.
    glReadBuffer(info_.doubleBuffer ? GL_BACK : GL_FRONT);
    // Rows have to be packed tightly to fit `needed`. Under an alignment of 8, a row 3 pixels wide
    // would take 16 bytes instead of 12 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glReadBuffer(static_cast<GLenum>(previousBuffer));
    return glGetError() == GL_NO_ERROR;
}

std::vector<unsigned char> GLSurface::readPixels() const {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(std::max(width_, 0)) *
                                    std::max(height_, 0) * 4);
    // An empty vector stands for failure, and also for a surface without area.
    if (!readPixels(rgba.data(), rgba.size())) rgba.clear();
    return rgba;
}

bool GLSurface::resize(int width, int height, std::string* reason) {
    // Compares the sizes as asked, before clamping. The next frame then goes out through flush()
    // even if the host calls flushRegion().
    if (width != width_ || height != height_) showWholeNextFrame();
    switch (kind_) {
    case Kind::Pbuffer:
    case Kind::GlxPixmap:
        // Clamps as makeDrawable() does before comparing, so asking 0 x 0 of a 1 x 1 surface
        // counts as no change and keeps the drawable with its picture.
        if (std::clamp(width, 1, maxOffscreenSize) == width_ &&
            std::clamp(height, 1, maxOffscreenSize) == height_)
            return true;
        return makeDrawable(width, height, reason);
    case Kind::ChildWindow: {
        // A size without area hides the window rather than failing, by the same rule as in
        // createChildWindow(): the X window keeps at least 1 pixel each way and is unmapped.
        width_             = std::clamp(width, 0, maxOffscreenSize);
        height_            = std::clamp(height, 0, maxOffscreenSize);
        const bool visible = width_ > 0 && height_ > 0;
        XResizeWindow(display_, window_, static_cast<unsigned>(std::max(width_, 1)),
                      static_cast<unsigned>(std::max(height_, 1)));
        // Mapping follows the resize request, so the window appears at its new size. mapped_
        // limits both calls to real changes of visibility.
        if (visible && !mapped_) XMapWindow(display_, window_);
        if (!visible && mapped_) XUnmapWindow(display_, window_);
        mapped_ = visible;
        return true;
    }
    case Kind::ForeignWindow:
        // The window belongs to someone else, who resizes it; only the size used for clipping and
        // read-back is updated here.
        width_  = std::max(width, 0);
        height_ = std::max(height, 0);
        return true;
    }
    return false;
}
