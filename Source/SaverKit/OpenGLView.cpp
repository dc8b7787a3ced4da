// OpenGLPixelFormat and OpenGLView (see OpenGLView.h).
#include "OpenGLView.h"

#include "Diagnostics.h"
#include "EglSurface.h"
#include "GLSurface.h"
#include "HostSurface.h"

#include <cmath>
#include <cstdio>

namespace {

// Truncates toward zero, so 799.9 gives 799 and 0.9 gives 0. NaN, either infinity and negative
// lengths also give 0. The upper limit is tested before the cast because converting a double that
// does not fit an int is undefined behaviour.
int pixels(double length) {
    if (!std::isfinite(length) || length <= 0.0) return 0;
    return length >= GLSurface::maxOffscreenSize ? GLSurface::maxOffscreenSize
                                                 : static_cast<int>(length);
}

} // namespace

// Runs every check before building anything, so a format object exists only for a list that
// passed. The parsed request serves as a syntax check alone and is dropped; what the format keeps,
// and later hands to the surface factories, is the raw list.
std::unique_ptr<OpenGLPixelFormat> OpenGLPixelFormat::create(HostSurface&                host,
                                                             const PixelFormatAttribute* attributes,
                                                             std::string*                reason,
                                                             Multisampling multisampling) {
    GLPixelFormatRequest request;
    if (!attributes || !GLPixelFormatRequest::parse(attributes, request, reason)) return nullptr;
    // Wayland is handled first because it needs an EGL display and never consults host.display(),
    // which the other kinds require.
    if (host.kind() == HostSurface::Kind::Wayland) {
        EglDisplay* const egl = host.waylandTarget().egl;
        if (!egl) {
            if (reason) *reason = "no EGL display";
            return nullptr;
        }
        if (!EglSurface::canChoose(*egl, attributes, reason)) return nullptr;
    } else if (!host.display()) {
        if (reason) *reason = "no X display";
        return nullptr;
    }
    // A foreign window's own visual decides later; elsewhere the request must be met as asked.
    else if (host.kind() != HostSurface::Kind::ForeignWindow &&
             !GLSurface::canChoose(host.display(), attributes, reason))
        return nullptr;

    std::unique_ptr<OpenGLPixelFormat> format(new OpenGLPixelFormat);
    // The list is copied, so the caller's array need not outlive this call. The loop stops before
    // the terminator, which is then added back because attributes() hands out a bare pointer with
    // no length: 5, 12, 24, 0 is stored as the same four values.
    for (const PixelFormatAttribute* a = attributes; *a != OpenGLPFAEnd; ++a)
        format->attributes_.push_back(*a);
    format->attributes_.push_back(OpenGLPFAEnd);
    format->multisampling_ = multisampling;
    return format;
}

// create() passes exactly one of the two surfaces and leaves the other null. The other methods
// rely on this: they test one pointer and use the other unchecked.
OpenGLView::OpenGLView(HostSurface& host, const Rect& frame, std::unique_ptr<GLSurface> surface,
                       std::unique_ptr<EglSurface> egl)
    : View(frame), host_(host), surface_(std::move(surface)), egl_(std::move(egl)) {
    if (egl_) host_.setOpenGLAttached(true);
}

OpenGLView::~OpenGLView() {
    // Pairs with the call in the constructor. Members are destroyed after this body, so the host
    // is told while the EGL surface still exists.
    if (egl_) host_.setOpenGLAttached(false);
}

std::unique_ptr<OpenGLView> OpenGLView::create(HostSurface& host, const Rect& frame,
                                               const OpenGLPixelFormat& format,
                                               std::string*             reason) {
    const int                  width  = pixels(frame.size.width);
    const int                  height = pixels(frame.size.height);
    std::unique_ptr<GLSurface> surface;
    switch (host.kind()) {
    case HostSurface::Kind::OwnWindow:
        surface = GLSurface::createChildWindow(host.display(), host.window(),
                                               static_cast<int>(frame.origin.x),
                                               static_cast<int>(frame.origin.y), width, height,
                                               format.attributes(), reason, format.multisampling());
        break;
    case HostSurface::Kind::ForeignWindow:
        surface =
            GLSurface::createForWindow(host.display(), host.window(), format.attributes(), reason);
        // createForWindow takes no size, so the frame's size is applied once the surface exists.
        if (surface) surface->resize(width, height);
        break;
    case HostSurface::Kind::OffScreen:
        surface =
            GLSurface::createOffscreen(host.display(), width, height, format.attributes(), reason);
        break;
    case HostSurface::Kind::Wayland: {
        const WaylandTarget& target = host.waylandTarget();
        auto egl = target.egl ? EglSurface::create(*target.egl, target.surface, width, height,
                                                   format.attributes(), reason)
                              : nullptr;
        if (!egl) return nullptr;
        // Returns from inside the switch because this view holds an EGL surface; the check after
        // the switch covers the GLX kinds alone.
        return std::unique_ptr<OpenGLView>(new OpenGLView(host, frame, nullptr, std::move(egl)));
    }
    }
    if (!surface) return nullptr;
    return std::unique_ptr<OpenGLView>(new OpenGLView(host, frame, std::move(surface), nullptr));
}

void OpenGLView::setFrameSize(const Size& size) {
    // The base class goes first because the new pixel size is read back from frame(), not from the
    // argument.
    View::setFrameSize(size);
    if (egl_) {
        egl_->resize(pixels(frame().size.width), pixels(frame().size.height));
        return;
    }
    std::string reason;
    // With no return value to carry a failure, it is reported as a diagnostic, and the view keeps
    // its new frame.
    if (!surface_->resize(pixels(frame().size.width), pixels(frame().size.height), &reason))
        diagnostics::reportf("cannot resize the OpenGL surface: %s", reason.c_str());
}

bool OpenGLView::makeCurrentContext() {
    return egl_ ? egl_->makeCurrent() : surface_->makeCurrent();
}

void OpenGLView::flushBuffer() {
    if (egl_) {
        egl_->flush();
        return;
    }
    // The host must get the surface before the flush, since a swap can leave the back buffer
    // undefined and a copy taken afterwards could miss this frame.
    host_.flushingFrame(*surface_);
    surface_->flush();
}

void OpenGLView::flushBuffer(const SurfaceRect* changed, int count) {
    if (egl_) {
        egl_->flush(); // the whole frame: the next one is drawn into an undefined buffer
        return;
    }
    // The host is handed the surface without the rectangles; they limit only what the flush shows.
    host_.flushingFrame(*surface_);
    surface_->flushRegion(changed, count);
}

bool OpenGLView::keepsBackBuffer() const {
    // Under EGL surface_ is null, so the answer is false and the caller has to draw the whole
    // frame again.
    return surface_ && surface_->keepsBackBuffer();
}

void OpenGLView::showWholeNextFrame() {
    // Nothing to do under EGL, where both flushes already show the whole frame.
    if (surface_) surface_->showWholeNextFrame();
}
