// OpenGLPixelFormat and OpenGLView: a saver's OpenGL surface as a subview. The pixel format is a
// checked attribute list; the view owns a GLSurface (GLSurface.h) made from it on the host
// surface — a child window of the host's window, the host's foreign window itself (whose visual
// decides, so requests it cannot meet are dropped), or an off-screen drawable. The view starts
// with the frame it is given (a zero frame is allowed: nothing shows until setFrameSize gives it
// a size). The host surface is borrowed and must outlive the view.
#pragma once

#include "PixelFormat.h"
#include "View.h"

#include <memory>
#include <string>
#include <vector>

class GLSurface;
class HostSurface;
struct SurfaceRect;

class OpenGLPixelFormat {
public:
    // Null, with *reason, when the attribute list is malformed or nothing on the host's display
    // can meet it (no display, no GLX, no matching config). For a foreign window only the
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

    GLSurface& surface() const { return *surface_; }

private:
    OpenGLView(HostSurface& host, const Rect& frame, std::unique_ptr<GLSurface> surface);

    HostSurface&               host_;
    std::unique_ptr<GLSurface> surface_;
};
