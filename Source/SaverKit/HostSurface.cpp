// HostSurface: the host's window, foreign window or off-screen target (see HostSurface.h).
#include "HostSurface.h"

#include "GLSurface.h"
#include "XErrorTrap.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

// Gives a saver's drawing a target, which is an X window, an image in memory or a Wayland
// shared-memory buffer. The factories fix the kind, and methods meant for one kind return nothing
// or do nothing on another. Memory for 2-D drawing is made when first asked for. Off-screen,
// readPixels prefers a captured OpenGL frame to the 2-D image. On Wayland, waylandImage supplies
// the memory, presentImage shows it, and a change of size drops it so that the next waylandImage
// call makes a new one.
HostSurface::HostSurface(Kind kind, Display* display, Window window, int width, int height)
    : kind_(kind), display_(display), window_(window), width_(width), height_(height) {}

HostSurface::~HostSurface() {
    releaseBuffer();
}

std::unique_ptr<HostSurface> HostSurface::window(Display* display, Window window) {
    // Windows keep 0 x 0 here, since pixelSize asks the server each time.
    return std::unique_ptr<HostSurface>(new HostSurface(Kind::OwnWindow, display, window, 0, 0));
}

std::unique_ptr<HostSurface> HostSurface::foreignWindow(Display* display, Window window) {
    return std::unique_ptr<HostSurface>(
        new HostSurface(Kind::ForeignWindow, display, window, 0, 0));
}

std::unique_ptr<HostSurface> HostSurface::offScreen(Display* display, int width, int height) {
    return std::unique_ptr<HostSurface>(new HostSurface(Kind::OffScreen, display, None,
                                                        std::clamp(width, 1, maxOffscreenSize),
                                                        std::clamp(height, 1, maxOffscreenSize)));
}

std::unique_ptr<HostSurface> HostSurface::wayland(const WaylandTarget& target, int width,
                                                  int height, int scale) {
    std::unique_ptr<HostSurface> made(new HostSurface(Kind::Wayland, nullptr, None, 0, 0));
    made->wayland_ = target;
    // The size goes through the setter so that it is clamped before any buffer can be made from
    // it.
    made->setWaylandSize(width, height, scale);
    return made;
}

void HostSurface::setWaylandSize(int width, int height, int scale) {
    if (kind_ != Kind::Wayland) return;
    width  = std::clamp(width, 1, maxOffscreenSize);
    height = std::clamp(height, 1, maxOffscreenSize);
    // The comparison uses clamped sizes, and a change of scale alone keeps the buffer, as its
    // pixels still fit. When the size does change, an Image handed out earlier points at unmapped
    // memory, so no GraphicsContext may be alive across this call.
    if (width != width_ || height != height_) {
        // The old buffer is of the old size.
        releaseBuffer();
    }
    width_  = width;
    height_ = height;
    scale_  = std::max(1, scale);
}

void HostSurface::releaseBuffer() {
    // Destroying the buffer sends a request, so the host's connection must still be open. Clearing
    // the fields makes a repeated call harmless and tells waylandImage to start afresh.
    if (buffer_) wl_buffer_destroy(buffer_);
    if (bufferData_) munmap(bufferData_, bufferBytes_);
    buffer_      = nullptr;
    bufferData_  = nullptr;
    bufferBytes_ = 0;
}

HostSurface::Image HostSurface::waylandImage() {
    if (kind_ != Kind::Wayland || openGLAttached_ || !wayland_.shm || !wayland_.surface) return {};
    const int stride = width_ * 4;
    // Later calls get the same memory, still holding what was drawn before.
    if (bufferData_)
        return Image{static_cast<unsigned char*>(bufferData_), width_, height_, stride, true};
    // At the largest size, 8192 x 8192, this is 268435456 bytes, which still fits the int32_t that
    // the pool takes.
    const std::size_t bytes = static_cast<std::size_t>(stride) * height_;
    const int         fd    = memfd_create("rzsaver-image", MFD_CLOEXEC);
    if (fd < 0) return {};
    void* data = MAP_FAILED;
    // A new memfd is empty, and touching mapped pages past its end would raise SIGBUS, so it is
    // sized first. The added bytes read as zero, so the image starts black. If sizing fails, data
    // stays MAP_FAILED and both failures share one exit.
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return {};
    }
    wl_shm_pool* pool = wl_shm_create_pool(wayland_.shm, fd, static_cast<int32_t>(bytes));
    // RGB24 with the top byte unused is the buffer's XRGB8888: the compositor ignores that byte.
    buffer_ = wl_shm_pool_create_buffer(pool, 0, width_, height_, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, libwayland sends its own duplicate of the
    // descriptor, and the mapping outlasts close, so neither is needed from here on.
    wl_shm_pool_destroy(pool);
    close(fd);
    bufferData_  = data;
    bufferBytes_ = bytes;
    return Image{static_cast<unsigned char*>(data), width_, height_, stride, true};
}

void HostSurface::presentImage() {
    if (kind_ != Kind::Wayland || openGLAttached_ || !buffer_) return;
    // Scale, buffer and damage stay pending until the commit applies them together. The damage is
    // in buffer pixels, so the size is not divided by the scale.
    wl_surface_set_buffer_scale(wayland_.surface, scale_);
    wl_surface_attach(wayland_.surface, buffer_, 0, 0);
    wl_surface_damage_buffer(wayland_.surface, 0, 0, width_, height_);
    wl_surface_commit(wayland_.surface);
    if (wayland_.display) wl_display_flush(wayland_.display);
}

Size HostSurface::pixelSize() const {
    if (kind_ == Kind::OffScreen || kind_ == Kind::Wayland)
        return Size{double(width_), double(height_)};
    if (!display_ || window_ == None) return Size{};
    XErrorTrap        trap(display_); // the window may have vanished
    XWindowAttributes attributes{};
    const Status      ok = XGetWindowAttributes(display_, window_, &attributes);
    if (!ok || trap.error() != 0) return Size{};
    return Size{double(attributes.width), double(attributes.height)};
}

void HostSurface::captureNextFrame() {
    if (kind_ == Kind::OffScreen) captureRequested_ = true;
}

void HostSurface::flushingFrame(const GLSurface& surface) {
    if (!captureRequested_) return;
    // Cleared before the read, so one request gives one attempt; a failed read is not tried again
    // on the next flush.
    captureRequested_       = false;
    const std::size_t bytes = static_cast<std::size_t>(surface.width()) * surface.height() * 4;
    captured_.resize(bytes);
    if (surface.readPixels(captured_.data(), captured_.size())) {
        capturedWidth_  = surface.width();
        capturedHeight_ = surface.height();
    } else {
        captured_.clear();
        // A width of 0 marks that there is no capture, which sends readPixels back to the 2-D
        // image. An earlier capture is lost too.
        capturedWidth_ = capturedHeight_ = 0;
    }
}

HostSurface::Image HostSurface::offscreenImage() {
    if (kind_ != Kind::OffScreen) return {};
    // An off-screen surface does not change size, so the pixels are allocated once and pointers to
    // them hold for its lifetime.
    if (image_.empty()) image_.assign(static_cast<std::size_t>(width_) * height_, 0);
    return Image{reinterpret_cast<unsigned char*>(image_.data()), width_, height_, width_ * 4,
                 false};
}

bool HostSurface::readPixels(std::vector<unsigned char>& rgba, int& width, int& height) const {
    if (kind_ != Kind::OffScreen) return false;
    // A capture keeps winning over the image, even over 2-D drawing done after it.
    if (capturedWidth_ > 0) {
        rgba   = captured_;
        width  = capturedWidth_;
        height = capturedHeight_;
        return true;
    }
    if (image_.empty() || !imageDrawn_) return false;
    width  = width_;
    height = height_;
    rgba.resize(static_cast<std::size_t>(width_) * height_ * 4);
    // The image keeps premultiplied native-endian ARGB top-down; hand out straight RGBA bottom-up.
    for (int y = 0; y < height_; ++y) {
        const uint32_t* row = image_.data() + static_cast<std::size_t>(y) * width_;
        // In an image 720 high, row 0 goes to output row 719.
        unsigned char*  out = rgba.data() + static_cast<std::size_t>(height_ - 1 - y) * width_ * 4;
        for (int x = 0; x < width_; ++x) {
            const uint32_t pixel    = row[x];
            const unsigned a        = pixel >> 24;
            // Undoes the premultiplication with rounding: a stored 64 at alpha 128 gives (16320 +
            // 64) / 128 = 128. Alpha 0 would divide by zero and yields 0, and the cap holds a
            // channel larger than its alpha at 255.
            auto           straight = [a](unsigned c) {
                return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a);
            };
            out[4 * x + 0] = static_cast<unsigned char>(straight((pixel >> 16) & 0xFF));
            out[4 * x + 1] = static_cast<unsigned char>(straight((pixel >> 8) & 0xFF));
            out[4 * x + 2] = static_cast<unsigned char>(straight(pixel & 0xFF));
            out[4 * x + 3] = static_cast<unsigned char>(a);
        }
    }
    return true;
}
