// X helpers for the display tests: plain windows made and mapped on the test's display, pixels
// read back with XGetImage, and the box around a picture's bright pixels. Tests run in parallel
// on one server, so windows overlap: each test window is redirected to storage of its own
// (Composite), which XGetImage then reads whatever lies on top of it on the screen.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <vector>

namespace xtest {

// Bright pixels (all channels above 160) of a picture as a box; empty when there are none.
struct Box {
    int    left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool   empty() const { return right < left; }
    double centerX() const { return (left + right + 1) * 0.5; }
    double centerY() const { return (top + bottom + 1) * 0.5; }
    int    width() const { return right - left + 1; }
};

// rgb(x, y) -> {r, g, b}, y from the top.
template <typename Pixel> Box brightBox(int width, int height, Pixel rgb) {
    Box box;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto [r, g, b] = rgb(x, y);
            if (r > 160 && g > 160 && b > 160) {
                box.left   = std::min(box.left, x);
                box.right  = std::max(box.right, x);
                box.top    = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    return box;
}

struct Rgb {
    int r, g, b;
};

// The window's pixels, top-down, as 0..255 channels.
inline std::vector<Rgb> windowPixels(Display* display, Window window, int width, int height) {
    XSync(display, False);
    std::vector<Rgb> pixels;
    XImage*          image =
        XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.reserve(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            pixels.push_back({int((p & image->red_mask) * 255 / image->red_mask),
                              int((p & image->green_mask) * 255 / image->green_mask),
                              int((p & image->blue_mask) * 255 / image->blue_mask)});
        }
    XDestroyImage(image);
    return pixels;
}

inline Window makeMappedWindow(Display* display, int width, int height) {
    const int    screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(
        display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height), 0,
        WhitePixel(display, screen), WhitePixel(display, screen));
    int compositeEvent = 0, compositeError = 0;
    if (XCompositeQueryExtension(display, &compositeEvent, &compositeError))
        XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify || event.xmap.window != window);
    return window;
}

} // namespace xtest
