// HostSurface: what the host hands a saver view to show on. The host creates it, keeps it alive
// for as long as any view made on it, and destroys it after the views. It borrows the X display
// and any window it is given (the host opens and closes those); it owns only the off-screen
// pixels it keeps. Everything runs on the host's main thread, the one that owns the display.
//
// Three kinds:
//   - window(display, w): a window the host created and manages (maps it, handles its events,
//     resizes it and passes the new size on with setFrameSize). A saver's OpenGL view is a child
//     window of it that selects exposure only, so keys and pointer events still reach the
//     host's window, and the host calls drawRect when either is exposed; 2-D drawing (drawRect)
//     goes to the host's window itself.
//   - foreignWindow(display, w): a window someone else made (-window-id, -root). The saver draws
//     into it directly, with an OpenGL config that matches the window's own visual.
//   - offScreen(display, width, height): no window; for snapshots and tests. OpenGL renders into
//     an off-screen drawable (display required; with a null display there is no OpenGL and the
//     saver shows its error text). 2-D drawing goes to an image kept here.
//   - wayland(target, width, height, scale): a Wayland surface the host made and manages (its
//     role, its size and buffer scale; the host passes the size on with setFrameSize). OpenGL
//     renders through EGL into it; without OpenGL, 2-D drawing goes to a shared-memory buffer
//     kept here and is committed to the surface when drawRect ends. No X display is involved.
//
// Typical host code for a window:
//     auto surface = HostSurface::window(display, window);
//     ScreenSaverView* view = plugin.createPrincipalView(*surface, frame, isPreview, &overrides);
//     view->setFrameSize(frame.size);  view->drawRect(frame);  view->startAnimation();
//     ... every 1/30 s: view->animateOneFrame();  on Expose: view->drawRect(view->frame());
//     view->stopAnimation();  delete view;  surface.reset();
// and for a snapshot:
//     auto surface = HostSurface::offScreen(display, 1280, 720);
//     ... create the view with frame (0, 0, 1280, 720), setFrameSize, drawRect, startAnimation;
//     run frames; surface->captureNextFrame(); view->animateOneFrame();
//     surface->readPixels(rgba, w, h);   // RGBA, rows bottom-up, ready for writePng(BottomUp)
#pragma once

#include "Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

// Xlib's own types, declared as Xlib does, so that hosts need not take in Xlib's macros here.
typedef struct _XDisplay Display;
typedef unsigned long    XID;
typedef XID              Window;

class GLSurface;
class EglDisplay;
struct wl_display;
struct wl_surface;
struct wl_shm;
struct wl_buffer;

// What a Wayland host surface borrows: the host's connection, its surface, the shared-memory
// global for 2-D drawing and the connection's EGL display. All outlive the HostSurface.
struct WaylandTarget {
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
    wl_shm*     shm     = nullptr;
    EglDisplay* egl     = nullptr;
};

class HostSurface {
public:
    enum class Kind { OwnWindow, ForeignWindow, OffScreen, Wayland };

    static std::unique_ptr<HostSurface> window(Display* display, Window window);
    static std::unique_ptr<HostSurface> foreignWindow(Display* display, Window window);
    // Width and height are clamped to 1 .. maxOffscreenSize.
    static std::unique_ptr<HostSurface> offScreen(Display* display, int width, int height);
    // Width and height are buffer pixels (the surface's size times its scale), clamped to
    // 1 .. maxOffscreenSize.
    static std::unique_ptr<HostSurface> wayland(const WaylandTarget& target, int width, int height,
                                                int scale);

    ~HostSurface();
    HostSurface(const HostSurface&)            = delete;
    HostSurface& operator=(const HostSurface&) = delete;

    Kind     kind() const { return kind_; }
    Display* display() const { return display_; } // may be null only off-screen
    Window   window() const { return window_; }   // 0 (None) off-screen

    // Wayland only: what the surface borrows, its buffer scale, and the host's word that the
    // surface now has another size (buffer pixels) or scale.
    const WaylandTarget& waylandTarget() const { return wayland_; }
    int                  scale() const { return scale_; }
    void                 setWaylandSize(int width, int height, int scale);

    // The surface's size in pixels now: the window's geometry as the server reports it, or the
    // off-screen size. A window that has gone away reports 0 x 0.
    Size pixelSize() const;

    // Off-screen only (ignored otherwise). The next OpenGL buffer flush keeps a copy of the frame
    // it shows (read before the swap); readPixels then returns that copy.
    void captureNextFrame();
    // Off-screen only: the frame captured by the last flush after captureNextFrame(), else what
    // 2-D drawing left in the image; RGBA bytes, rows bottom-up (width * height * 4). False when
    // the surface is a window or nothing has been drawn yet.
    bool readPixels(std::vector<unsigned char>& rgba, int& width, int& height) const;

    static constexpr int maxOffscreenSize = 8192;

    // A 2-D image in memory: rows top-down, `stride` bytes apart; premultiplied ARGB32 in native
    // order (cairo's), or with the top byte unused when opaque. Null pixels: none.
    struct Image {
        unsigned char* pixels = nullptr;
        int            width = 0, height = 0, stride = 0;
        bool           opaque = false;
    };

    // For SaverKit's views: the off-screen 2-D image (made on first use, transparent black), and
    // the hook through which an OpenGL view's flush hands over a frame that was asked for.
    Image offscreenImage();
    void  flushingFrame(const GLSurface& surface);
    // Wayland: the 2-D image in a shared-memory buffer of the surface's size (made on first use,
    // anew after a resize); null while an OpenGL view draws on the surface, which owns its
    // buffers then. presentImage attaches the buffer to the surface and commits it.
    Image waylandImage();
    void  presentImage();
    void  setOpenGLAttached(bool attached) { openGLAttached_ = attached; }
    // Wayland: whether an OpenGL view draws on the surface (else its 2-D image shows).
    bool showsOpenGL() const { return openGLAttached_; }

private:
    HostSurface(Kind kind, Display* display, Window window, int width, int height);

    Kind                       kind_;
    Display*                   display_;
    Window                     window_;
    int                        width_  = 0; // off-screen only
    int                        height_ = 0;
    std::vector<uint32_t>      image_; // the off-screen 2-D image, once drawn on
    bool                       captureRequested_ = false;
    std::vector<unsigned char> captured_; // RGBA bottom-up of the captured frame
    int                        capturedWidth_  = 0;
    int                        capturedHeight_ = 0;
    bool                       imageDrawn_     = false;

    WaylandTarget wayland_;
    int           scale_          = 1;
    bool          openGLAttached_ = false;
    wl_buffer*    buffer_         = nullptr; // the 2-D image's buffer, mapped at bufferData_
    void*         bufferData_     = nullptr;
    std::size_t   bufferBytes_    = 0;
    void          releaseBuffer();

    friend class GraphicsContext; // marks the image as drawn
};
