// EglDisplay and EglSurface (see EglSurface.h).
#define EGL_NO_X11 // the Wayland platform's native types, without Xlib's
#include "EglSurface.h"

#include "GLSurface.h" // GLPixelFormatRequest

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <wayland-egl.h>

#include <algorithm>
#include <cstring>

#ifndef EGL_PRESENT_OPAQUE_EXT
#define EGL_PRESENT_OPAQUE_EXT 0x31DF
#endif

namespace {

void setReason(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
}

bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const std::size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length)
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
    return false;
}

int attribute(EGLDisplay display, EGLConfig config, EGLint name) {
    EGLint value = 0;
    return eglGetConfigAttrib(display, config, name, &value) ? value : -1;
}

// The exact config, not the first one eglChooseConfig sorts up (deepest colour first): 8 bits of
// red, green and blue, depth 24, stencil 8, and `alpha` bits of alpha.
EGLConfig exactConfig(EGLDisplay display, EGLint alpha) {
    const EGLint     wanted[] = {EGL_SURFACE_TYPE,
                                 EGL_WINDOW_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_ALPHA_SIZE,
                                 alpha,
                                 EGL_DEPTH_SIZE,
                                 24,
                                 EGL_STENCIL_SIZE,
                                 8,
                                 EGL_NONE};
    constexpr EGLint capacity = 256;
    EGLConfig        configs[capacity];
    EGLint           count = 0;
    if (!eglChooseConfig(display, wanted, configs, capacity, &count)) return nullptr;
    for (EGLint i = 0; i < count; ++i) {
        const EGLConfig c = configs[i];
        if (attribute(display, c, EGL_RED_SIZE) == 8 &&
            attribute(display, c, EGL_GREEN_SIZE) == 8 &&
            attribute(display, c, EGL_BLUE_SIZE) == 8 &&
            attribute(display, c, EGL_ALPHA_SIZE) == alpha &&
            attribute(display, c, EGL_DEPTH_SIZE) == 24 &&
            attribute(display, c, EGL_STENCIL_SIZE) == 8 && attribute(display, c, EGL_SAMPLES) <= 0)
            return c;
    }
    return nullptr;
}

int clampSize(int size) {
    return std::clamp(size, 1, EglSurface::maxSize);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// EglDisplay

EglDisplay::~EglDisplay() {
    if (!initialized_) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
#ifndef __SANITIZE_ADDRESS__
    // Under AddressSanitizer EGL is left to the process's exit, as the X connection is:
    // terminating it unloads Mesa's driver, whose known leaks then show up from an unknown
    // module, past the checker's suppressions.
    eglTerminate(display_);
    eglReleaseThread();
#endif
}

bool EglDisplay::ready(std::string* reason) {
    if (tried_) {
        if (!initialized_ || !config_) setReason(reason, failure_);
        return initialized_ && config_;
    }
    tried_ = true;
    if (!wayland_) {
        failure_ = "no Wayland display";
        return ready(reason);
    }
    display_ = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, wayland_, nullptr);
    if (display_ == EGL_NO_DISPLAY) {
        failure_ = "no EGL display on the Wayland connection";
        return ready(reason);
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display_, &major, &minor)) {
        failure_ = "EGL cannot be started on the Wayland display";
        return ready(reason);
    }
    initialized_ = true;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        failure_ = "EGL offers no desktop OpenGL";
        return ready(reason);
    }
    // Without alpha bits the buffer is opaque to the compositor (XRGB8888); with them it would
    // blend the frame over what lies below wherever the scene's blending left alpha below 1
    // (the shadows), unless EGL can say the surface is opaque (Mesa 22.3 cannot).
    presentOpaque_ =
        hasExtension(eglQueryString(display_, EGL_EXTENSIONS), "EGL_EXT_present_opaque");
    config_ = exactConfig(display_, 0);
    if (!config_ && presentOpaque_) config_ = exactConfig(display_, 8);
    if (!config_) {
        failure_ = "EGL has no opaque 8-bit window config with depth 24 and stencil 8";
        return ready(reason);
    }
    if (attribute(display_, config_, EGL_ALPHA_SIZE) == 0) presentOpaque_ = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// EglSurface

bool EglSurface::canChoose(EglDisplay& display, const PixelFormatAttribute* attributes,
                           std::string* reason) {
    GLPixelFormatRequest request;
    std::string          error;
    if (!GLPixelFormatRequest::parse(attributes, request, &error)) {
        setReason(reason, "bad pixel format: " + error);
        return false;
    }
    if (!display.ready(reason)) return false;
    // The alpha the saver asks for is dropped, as a foreign window's visual drops it: nothing
    // draws with the destination's alpha, and on screen it would be transparency.
    if (request.depthBits > 24 || request.alphaBits > 8) {
        setReason(reason, "EGL's config has depth 24 and 8-bit colour; the saver asks for more");
        return false;
    }
    return true;
}

std::unique_ptr<EglSurface> EglSurface::create(EglDisplay& display, wl_surface* surface, int width,
                                               int height, const PixelFormatAttribute* attributes,
                                               std::string* reason) {
    if (!canChoose(display, attributes, reason)) return nullptr;
    if (!surface) {
        setReason(reason, "no Wayland surface");
        return nullptr;
    }
    const EGLDisplay egl    = display.handle();
    const EGLConfig  config = display.config();

    std::unique_ptr<EglSurface> made(new EglSurface(display));
    made->width_                     = clampSize(width);
    made->height_                    = clampSize(height);
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    made->context_ = eglCreateContext(egl, config, EGL_NO_CONTEXT, contextAttributes);
    if (made->context_ == EGL_NO_CONTEXT) {
        setReason(reason, "EGL cannot make a compatibility-profile OpenGL context");
        return nullptr;
    }
    made->window_ = wl_egl_window_create(surface, made->width_, made->height_);
    if (!made->window_) {
        setReason(reason, "cannot make an EGL window on the Wayland surface");
        return nullptr;
    }
    const EGLAttrib opaque[] = {EGL_PRESENT_OPAQUE_EXT, EGL_TRUE, EGL_NONE};
    const EGLAttrib none[]   = {EGL_NONE};
    made->surface_           = eglCreatePlatformWindowSurface(egl, config, made->window_,
                                                    display.presentsOpaque() ? opaque : none);
    if (made->surface_ == EGL_NO_SURFACE) {
        setReason(reason, "EGL cannot make a window surface on the Wayland surface");
        return nullptr;
    }
    return made;
}

EglSurface::~EglSurface() {
    const EGLDisplay egl = display_.handle();
    if (egl != EGL_NO_DISPLAY) {
        if (context_ && eglGetCurrentContext() == context_)
            eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface_) eglDestroySurface(egl, surface_);
        if (context_) eglDestroyContext(egl, context_);
    }
    if (window_) wl_egl_window_destroy(window_);
}

bool EglSurface::makeCurrent() {
    const EGLDisplay egl = display_.handle();
    if (!eglMakeCurrent(egl, surface_, surface_, context_)) {
        eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        return false;
    }
    if (!intervalChosen_) {
        // Per surface, and only while it is current; frame callbacks pace the drawing instead.
        eglSwapInterval(egl, 0);
        intervalChosen_ = true;
    }
    return true;
}

void EglSurface::flush() {
    eglSwapBuffers(display_.handle(), surface_);
}

void EglSurface::resize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    width_  = clampSize(width);
    height_ = clampSize(height);
    wl_egl_window_resize(window_, width_, height_, 0, 0);
}
