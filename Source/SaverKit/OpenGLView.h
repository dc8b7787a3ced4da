// OpenGLPixelFormat and OpenGLView: a saver's OpenGL surface as a subview. The pixel format is a
// checked attribute list; the view owns a GLSurface (GLSurface.h) made from it on the host
// surface — a child window of the host's window, the host's foreign window itself (whose visual
// decides, so requests it cannot meet are dropped), or an off-screen drawable — or, on a Wayland
// host surface, an EglSurface (EglSurface.h) on the host's wl_surface. The view starts
// with the frame it is given (a zero frame is allowed: nothing shows until setFrameSize gives it
// a size). The host surface is borrowed and must outlive the view.
#pragma once

#include "PixelFormat.h"
#include "View.h"

#include <memory>
#include <string>
#include <vector>

class EglSurface;
class GLSurface;
class HostSurface;
struct SurfaceRect;

class OpenGLPixelFormat {
public:
    // Null, with *reason, when the attribute list is malformed or nothing on the host's display
    // can meet it (no display, no GLX or EGL, no matching config). For a foreign window only the
    // window's own visual needs to support OpenGL.
    // Multisampling is a preference for the host's own window (GLSurface::createChildWindow);
    // a foreign window's visual and the off-screen surfaces stay as they are.
    static std::unique_ptr<OpenGLPixelFormat>
    create(HostSurface& host, const PixelFormatAttribute* attributes, std::string* reason,
           Multisampling multisampling = Multisampling::Off);

    const PixelFormatAttribute* attributes() const { return attributes_.data(); }
    Multisampling               multisampling() const { return multisampling_; }

private:
    OpenGLPixelFormat() = default;
    std::vector<PixelFormatAttribute> attributes_; // terminated
    Multisampling                     multisampling_ = Multisampling::Off;
};

class OpenGLView : public View {
public:
    // Null, with *reason, when the surface cannot be made.
    static std::unique_ptr<OpenGLView> create(HostSurface& host, const Rect& frame,
                                              const OpenGLPixelFormat& format, std::string* reason);
    ~OpenGLView() override;

    // Resizes the drawable: sizes truncate to whole pixels; a child window at 0 is unmapped.
    void setFrameSize(const Size& size) override;

    // The context's two operations. makeCurrentContext is false when GLX refuses.
    bool makeCurrentContext();
    // Shows the frame (a swap when double-buffered); first hands it to an off-screen host
    // surface that asked for a copy.
    void flushBuffer();
    // The same, showing only the rectangles given where the surface can (GLSurface::flushRegion).
    void flushBuffer(const SurfaceRect* changed, int count);

    // Whether the back buffer still holds the frame last shown (GLSurface::keepsBackBuffer);
    // never through EGL, whose swap leaves it undefined. showWholeNextFrame: the surface lost
    // what it showed, so the next partial flush shows it all.
    bool keepsBackBuffer() const;
    void showWholeNextFrame();

    GLSurface& surface() const { return *surface_; } // GLX kinds only
    bool       isEgl() const { return egl_ != nullptr; }

private:
    OpenGLView(HostSurface& host, const Rect& frame, std::unique_ptr<GLSurface> surface,
               std::unique_ptr<EglSurface> egl);

    HostSurface&                host_;
    std::unique_ptr<GLSurface>  surface_; // GLX: every host surface kind but Wayland
    std::unique_ptr<EglSurface> egl_;     // EGL: a Wayland host surface
};
