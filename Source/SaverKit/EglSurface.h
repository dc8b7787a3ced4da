// EglDisplay and EglSurface: OpenGL through EGL on a Wayland surface, beside GLSurface's GLX.
// Desktop OpenGL with a compatibility profile, so the scene's fixed-function drawing and display
// lists run as they do under GLX; no X display is needed.
//
// EglDisplay is the EGL display of one Wayland connection. The host owns it for as long as the
// connection lives and every EglSurface made on it is gone before it; it borrows the wl_display.
// EGL is started on first use, so a host without EGL only learns it when a view asks.
//
// EglSurface owns its context, its EGL window surface and the wl_egl_window under it; it borrows
// the wl_surface (the host's, which outlives it). Its config is an exact 8-bit one with depth 24
// and stencil 8: Mesa lists 10-bit colour first, which compositors then convert pixel by pixel
// every frame. It has no alpha bits (the buffer is XRGB8888), so the compositor shows it opaque:
// the scene's alpha is not meant as transparency. Only where no such config exists does it take
// the 8-bit RGBA one, and then only where EGL can present it opaque (EGL_EXT_present_opaque).
// Swap interval 0: the host paces frames by the compositor's frame
// callbacks, so a hidden output never blocks the others. Everything runs on the host's thread.
#pragma once

#include "PixelFormat.h"

#include <memory>
#include <string>

struct wl_display;
struct wl_surface;
struct wl_egl_window;

class EglDisplay {
public:
    explicit EglDisplay(wl_display* display) : wayland_(display) {}
    ~EglDisplay(); // terminates EGL on this display if it was started

    EglDisplay(const EglDisplay&)            = delete;
    EglDisplay& operator=(const EglDisplay&) = delete;

    // Starts EGL and desktop OpenGL and chooses the config, once; false with *reason (the same
    // every time) when any of it fails.
    bool ready(std::string* reason);

    void* handle() const { return display_; } // EGLDisplay; null until ready()
    void* config() const { return config_; }  // EGLConfig
    bool  presentsOpaque() const { return presentOpaque_; }

private:
    wl_display* wayland_;
    void*       display_       = nullptr;
    void*       config_        = nullptr;
    bool        tried_         = false;
    bool        initialized_   = false;
    bool        presentOpaque_ = false;
    std::string failure_;
};

class EglSurface {
public:
    // A context and window surface of width x height pixels (each clamped to 1 .. maxSize) on
    // `surface`. Null with *reason when EGL cannot be had or the request asks for more than the
    // config holds (depth above 24, alpha above 8); an accumulation buffer, which EGL does not
    // offer, and alpha, which would be transparency on screen, are dropped (nothing draws with
    // either).
    static std::unique_ptr<EglSurface> create(EglDisplay& display, wl_surface* surface, int width,
                                              int height, const PixelFormatAttribute* attributes,
                                              std::string* reason);
    // Whether `attributes` can be met on `display` (starts EGL; makes nothing).
    static bool canChoose(EglDisplay& display, const PixelFormatAttribute* attributes,
                          std::string* reason);

    ~EglSurface(); // releases the context first if current

    EglSurface(const EglSurface&)            = delete;
    EglSurface& operator=(const EglSurface&) = delete;

    bool makeCurrent(); // false (and nothing current) when EGL refuses
    void flush();       // eglSwapBuffers: attaches the frame to the wl_surface and commits it
    // The next frame's size; the buffer follows at the next flush. Sizes of 0 keep the old one.
    void resize(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    static constexpr int maxSize = 8192;

private:
    EglSurface(EglDisplay& display) : display_(display) {}

    EglDisplay&    display_;
    wl_egl_window* window_         = nullptr;
    void*          surface_        = nullptr; // EGLSurface
    void*          context_        = nullptr; // EGLContext
    int            width_          = 0;
    int            height_         = 0;
    bool           intervalChosen_ = false;
};
