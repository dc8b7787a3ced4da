// GLSurface: an OpenGL (GLX) context together with the drawable it renders to — a child X window
// it creates, a foreign X window it is handed (the host's -window-id / -root), or an off-screen
// pbuffer (or pixmap) for snapshots, tests and benchmarks. It owns the context and every X/GLX
// resource it created (window, colormap, pbuffer, pixmap); it borrows the Display and a foreign
// window, which must outlive it. Everything runs on the thread that owns the Display.
//
// The pixel format is a zero-terminated PixelFormatAttribute list (PixelFormat.h) turned into a
// glXChooseFBConfig request with at-least semantics. When no config can be had, creation returns
// null and says why in *reason; the caller then shows its error text instead of a GL scene.
#pragma once

#include "PixelFormat.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// What an attribute list asks for. Sizes are in bits; 0 means "don't care".
struct GLPixelFormatRequest {
    bool doubleBuffer  = false;
    bool minimumPolicy = false; // sizes are minimums (GLX's own rule for these sizes anyway)
    int  depthBits     = 0;
    int  alphaBits     = 0;
    int  accumBits     = 0; // per channel

    // Parses a zero-terminated list. False with *error set for an unknown attribute, a missing
    // value, a negative or absurd size (> 64), or a list without terminator within 64 entries.
    static bool parse(const PixelFormatAttribute* attributes, GLPixelFormatRequest& out,
                      std::string* error);
};

// What a chosen config actually has.
struct GLPixelFormatInfo {
    bool doubleBuffer = false;
    int  redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0;
    int depthBits = 0, stencilBits = 0, accumBits = 0; // accumBits: red channel of the accum buffer
    bool slow    = false;                              // GLX_SLOW_CONFIG caveat
    int  samples = 0; // samples a pixel of a multisampled config; 0 when single-sampled
};

// A rectangle of a surface's pixels, from the lower left.
struct SurfaceRect {
    int x = 0, y = 0, width = 0, height = 0;
};

class GLSurface {
public:
    enum class Kind { ChildWindow, ForeignWindow, Pbuffer, GlxPixmap };

    // A new child window of `parent` (a top-level window when parent is the root), positioned at
    // (x, y) with the given size. A size of 0 in either direction leaves the window unmapped
    // until resize() gives it a positive size (X windows cannot be 0 x 0). The window selects
    // exposure only, so keys and pointer events propagate to the parent, and the host, which
    // reads the display's events, learns when the picture must be drawn again.
    //
    // When multisampling applies (IfOffered; IfAccelerated on a display that renders in
    // hardware), a config of at least multisampleCount samples is taken when one meets the
    // request; failing that, one that meets it but for the accumulation buffer (which nothing
    // draws with, and which multisampled configs seldom have), listed in droppedAttributes();
    // failing that, the single-sampled config as without it.
    static std::unique_ptr<GLSurface>
    createChildWindow(Display* display, Window parent, int x, int y, int width, int height,
                      const PixelFormatAttribute* attributes, std::string* reason,
                      Multisampling multisampling = Multisampling::Off);

    // Renders into an existing window. Its visual decides: the config matching that visual is
    // chosen and requests it cannot meet are dropped (listed in droppedAttributes()), e.g. the
    // accumulation buffer of a default visual. Fails only when no GL config matches the visual.
    static std::unique_ptr<GLSurface> createForWindow(Display* display, Window window,
                                                      const PixelFormatAttribute* attributes,
                                                      std::string*                reason);

    // An off-screen surface of width x height (each clamped to 1 .. maxOffscreenSize): a pbuffer,
    // or a GLX pixmap when no pbuffer config meets the request.
    static std::unique_ptr<GLSurface> createOffscreen(Display* display, int width, int height,
                                                      const PixelFormatAttribute* attributes,
                                                      std::string*                reason);

    // False when the display's default screen renders OpenGL in software, as far as the driver
    // says (Mesa does; a driver that does not say is taken to render in hardware).
    static bool rendersInHardware(Display* display);

    // True when `attributes` can be met on the display's default screen at all (no surface made).
    static bool canChoose(Display* display, const PixelFormatAttribute* attributes,
                          std::string* reason);

    ~GLSurface(); // releases the context first if current, then the drawable and the window

    GLSurface(const GLSurface&)            = delete;
    GLSurface& operator=(const GLSurface&) = delete;

    bool makeCurrent(); // false (and nothing current) if glXMakeCurrent fails
    // A window swaps when double-buffered; otherwise, and always off-screen, glFlush: the
    // off-screen back buffer then holds the last frame for readPixels.
    void flush();
    // Shows only `count` rectangles of the frame, where the window system copies part of the back
    // buffer to a window (GLX_MESA_copy_sub_buffer) and leaves the back buffer as drawn; else, or
    // when the window lost what it showed or changed size (showWholeNextFrame), the whole frame,
    // as flush().
    void flushRegion(const SurfaceRect* rects, int count);
    // Whether the back buffer still holds the frame last shown, as drawn: after flushRegion copied
    // part of it, or where nothing ever swaps (off-screen, single-buffered). Not after a swap (it
    // leaves the back buffer undefined), a resize or showWholeNextFrame().
    bool keepsBackBuffer() const { return backKept_; }
    // The window was exposed or otherwise lost its pixels: the next flushRegion shows them all.
    void showWholeNextFrame() { wholeNext_ = true, backKept_ = false; }

    // Copies the current colour buffer — the back buffer when double-buffered, so call it before
    // flush() — as RGBA bytes, rows bottom-up (GL order), width() * height() * 4 bytes. The
    // context must be current. False if `capacity` is too small.
    bool                       readPixels(unsigned char* rgba, std::size_t capacity) const;
    std::vector<unsigned char> readPixels() const; // convenience: allocates

    // Child window: moves nothing, resizes (and maps or unmaps at 0). Off-screen: a new drawable
    // of the new size, bound to the same context (display lists survive). Foreign window: records
    // the size the host reports. False with *reason when the new drawable cannot be made; the
    // old one then stays in use.
    bool resize(int width, int height, std::string* reason = nullptr);

    Kind                     kind() const { return kind_; }
    int                      width() const { return width_; }
    int                      height() const { return height_; }
    Display*                 display() const { return display_; }
    Window                   window() const { return window_; } // None when off-screen
    GLXContext               context() const { return context_; }
    const GLPixelFormatInfo& info() const { return info_; }
    // Requests dropped to match a foreign window's visual, e.g. "accumulation buffer"; else empty.
    const std::string& droppedAttributes() const { return dropped_; }

    static constexpr int maxOffscreenSize = 8192;
    static constexpr int multisampleCount = 4; // smooth enough for the scene's edges, and cheap

private:
    GLSurface() = default;
    // A surface of `kind` on `config`, its pixel format described; no drawable or context yet.
    static std::unique_ptr<GLSurface> start(Display* display, GLXFBConfig config, Kind kind);
    bool makeDrawable(int width, int height, std::string* reason); // off-screen kinds only
    void destroyDrawable();
    bool swaps() const; // frames are shown by a buffer swap (else a flush)

    Display*    display_  = nullptr;
    GLXFBConfig config_   = nullptr;
    GLXContext  context_  = nullptr;
    GLXDrawable drawable_ = 0;
    Window      window_   = 0;
    Pixmap      pixmap_   = 0; // X pixmap behind a GLX pixmap
    Colormap    colormap_ = 0;
    Kind        kind_     = Kind::Pbuffer;
    int         width_    = 0;
    int         height_   = 0;
    bool        mapped_   = false;
    bool        backKept_ = false, wholeNext_ = true;
    // GLX_MESA_copy_sub_buffer's entry point, once asked for; null where it is not offered.
    using CopySubBuffer              = void (*)(Display*, GLXDrawable, int, int, int, int);
    CopySubBuffer     copySubBuffer_ = nullptr;
    bool              askedCopySub_  = false;
    GLPixelFormatInfo info_;
    std::string       dropped_;
};
