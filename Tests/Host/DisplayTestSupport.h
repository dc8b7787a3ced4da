// Helpers of the host's display tests: the windows rzsaver made (found by its process id), the
// pixels of a window or a PNG file, and what in them counts as the scene or its text.
#pragma once

#include "ChildProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <png.h>

#include <algorithm>
#include <string>
#include <vector>

namespace hosttest {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

struct Picture {
    int              width = 0, height = 0;
    std::vector<Rgb> pixels; // top-down
    const Rgb&       at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// The rings are yellow, dimmed by the light: red and green alike, blue well below both.
inline bool isRingYellow(const Rgb& p) {
    const int low = std::min(p.r, p.g), high = std::max(p.r, p.g);
    return low > 60 && p.b * 10 < low * 6 && (high - low) * 100 < high * 35;
}
inline bool isWhite(const Rgb& p) {
    return p.r > 200 && p.g > 200 && p.b > 200;
}

template <typename Test>
int countPixels(const Picture& picture, Test test, int x0 = 0, int y0 = 0, int x1 = -1,
                int y1 = -1) {
    if (x1 < 0) x1 = picture.width;
    if (y1 < 0) y1 = picture.height;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += test(picture.at(x, y)) ? 1 : 0;
    return n;
}

inline Picture windowPicture(Display* display, Window window) {
    Picture           picture;
    XWindowAttributes attributes{};
    XSync(display, False);
    if (!XGetWindowAttributes(display, window, &attributes)) return picture;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.width  = attributes.width;
    picture.height = attributes.height;
    picture.pixels.reserve(std::size_t(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            picture.pixels.push_back({int((p & image->red_mask) * 255 / image->red_mask),
                                      int((p & image->green_mask) * 255 / image->green_mask),
                                      int((p & image->blue_mask) * 255 / image->blue_mask)});
        }
    XDestroyImage(image);
    return picture;
}

// The PNG at `path` as RGB, or an empty picture when it is no valid PNG.
inline Picture pngPicture(const std::string& path) {
    Picture   picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return picture;
    picture.width  = int(image.width);
    picture.height = int(image.height);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        picture.pixels.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
    return picture;
}

// Windows of other tests come and go while these helpers look at them: an error about one that
// has just gone must not end the test (Xlib's default handler exits).
inline void toleratePassingWindows() {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

inline long cardinalProperty(Display* display, Window window, const char* name, long fallback) {
    Atom           type   = 0;
    int            format = 0;
    unsigned long  items = 0, after = 0;
    unsigned char* data  = nullptr;
    long           value = fallback;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False,
                           AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
        data && items == 1 && format == 32)
        value = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return value;
}

// The top-level windows of the screen.
inline std::vector<Window> topLevelWindows(Display* display) {
    Window              root = 0, parent = 0;
    Window*             children = nullptr;
    unsigned int        count    = 0;
    std::vector<Window> result;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        result.assign(children, children + count);
    if (children) XFree(children);
    return result;
}

// The mapped top-level window that carries _NET_WM_PID = pid, or 0.
inline Window windowOfProcess(Display* display, long pid) {
    for (const Window w : topLevelWindows(display)) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable &&
            cardinalProperty(display, w, "_NET_WM_PID", -1) == pid)
            return w;
    }
    return 0;
}

// The window the run made of its own, once it is mapped; 0 when none came in time.
inline Window ownWindow(Display* display, ChildProcess& child) {
    Window w = 0;
    child.waitUntil([&] { return (w = windowOfProcess(display, child.pid())) != 0; });
    return w;
}

// A mapped top-level window that is transient for `parent`, or 0.
inline Window transientFor(Display* display, Window parent) {
    for (const Window w : topLevelWindows(display)) {
        Window            owner = 0;
        XWindowAttributes attributes{};
        if (XGetTransientForHint(display, w, &owner) && owner == parent &&
            XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable)
            return w;
    }
    return 0;
}

inline std::string windowName(Display* display, Window w) {
    char*       name = nullptr;
    std::string result;
    if (XFetchName(display, w, &name) && name) result = name;
    if (name) XFree(name);
    return result;
}

// What a key press or the window manager's close button sends, as a client would see it.
inline void sendKey(Display* display, Window w, KeySym key) {
    XEvent event{};
    event.xkey.type        = KeyPress;
    event.xkey.display     = display;
    event.xkey.window      = w;
    event.xkey.root        = DefaultRootWindow(display);
    event.xkey.same_screen = True;
    event.xkey.keycode     = XKeysymToKeycode(display, key);
    XSendEvent(display, w, False, KeyPressMask, &event);
    XFlush(display);
}

inline void sendClose(Display* display, Window w) {
    XEvent event{};
    event.xclient.type         = ClientMessage;
    event.xclient.window       = w;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format       = 32;
    event.xclient.data.l[0]    = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1]    = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace hosttest
