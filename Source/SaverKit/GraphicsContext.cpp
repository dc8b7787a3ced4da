// GraphicsContext: rectangles with Xlib or into the image, text through the toolkit library (see
// GraphicsContext.h).
#include "GraphicsContext.h"

// The controls' Kind::Window before Xlib's Window type.
#include "Toolkit.h"

#include "Diagnostics.h"
#include "HostSurface.h"
#include "XErrorTrap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// A colour channel 0..1 as 0..`maximum`.
unsigned long channel(double value, unsigned long maximum) {
    // Clamping first keeps the result within 0 to maximum, so a channel cannot spill into its
    // neighbour's bits once shifted. Halves round away from zero: 0.5 of 255 is 127.5 and gives
    // 128.
    return static_cast<unsigned long>(std::lround(std::clamp(value, 0.0, 1.0) * double(maximum)));
}

// A mask's lowest set bit and its width.
void maskBits(unsigned long mask, int& shift, unsigned long& maximum) {
    shift = 0;
    // The mask's bits must be contiguous: 0xF800 gives shift 11 and maximum 31. An empty mask
    // stops the loop at once and gives maximum 0, so that channel adds nothing to a pixel.
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    maximum = mask;
}

// The toolkit for text; when it cannot be had, the text is not drawn and that is said once.
const SaverKitToolkit* textToolkit() {
    const SaverKitToolkit* loaded   = toolkit::load();
    static bool            reported = false;
    if (!loaded && !reported) {
        reported = true;
        diagnostics::reportf("text is not drawn: %s", toolkit::error().c_str());
    }
    return loaded;
}

} // namespace

std::string systemFontName() {
    if (const SaverKitToolkit* loaded = toolkit::ifLoaded()) {
        std::string name = loaded->systemFontName();
        if (!name.empty()) return name;
    }
    return "Sans 13";
}

// Ends either with valid_ set and exactly one of pixels_ and gc_ to draw through, or with valid_
// false. The drawing and text methods test valid_ first and then let gc_ decide between Xlib and
// memory.
GraphicsContext::GraphicsContext(HostSurface& surface) : host_(surface) {
    if (surface.kind() == HostSurface::Kind::OffScreen ||
        surface.kind() == HostSurface::Kind::Wayland) {
        // Wayland's is null while OpenGL owns the surface's buffers: then there is nothing to
        // draw here.
        const HostSurface::Image image = surface.kind() == HostSurface::Kind::OffScreen
                                             ? surface.offscreenImage()
                                             : surface.waylandImage();
        if (!image.pixels) return;
        pixels_ = image.pixels;
        stride_ = image.stride;
        opaque_ = image.opaque;
        size_   = Size{double(image.width), double(image.height)};
        // Set as soon as a context is made, whether or not anything is then drawn; until then
        // HostSurface::readPixels does not hand out the image.
        if (surface.kind() == HostSurface::Kind::OffScreen) surface.imageDrawn_ = true;
        valid_ = true;
        return;
    }
    Display* const display = surface.display();
    if (!display || surface.window() == None) return;
    XErrorTrap        trap(display); // the window may have vanished
    XWindowAttributes attributes{};
    const Status      ok = XGetWindowAttributes(display, surface.window(), &attributes);
    if (ok && attributes.width > 0 && attributes.height > 0)
        gc_ = XCreateGC(display, surface.window(), 0, nullptr);
    // XCreateGC only queues its request, so a window that vanished after the attributes were read
    // shows up in the trap and not in the returned pointer. The GC's client-side memory exists
    // even then and has to be freed.
    if (!gc_ || trap.error() != 0) {
        if (gc_) XFreeGC(display, gc_);
        gc_ = nullptr;
        return;
    }
    visual_ = attributes.visual;
    depth_  = attributes.depth;
    size_   = Size{double(attributes.width), double(attributes.height)};
    valid_  = true;
}

GraphicsContext::~GraphicsContext() {
    if (gc_) XFreeGC(host_.display(), gc_);
    // Presenting waits for the end of the context's life so that the compositor gets the finished
    // picture in one commit. The XFlush below sends queued X requests; a Wayland surface has no X
    // display and skips it.
    if (host_.kind() == HostSurface::Kind::Wayland && valid_) host_.presentImage();
    if (host_.kind() != HostSurface::Kind::OffScreen && host_.display()) XFlush(host_.display());
}

void GraphicsContext::setColor(const Color& color) {
    color_ = color;
}

unsigned long GraphicsContext::windowPixel(const Color& c) const {
    // visual_ is set only together with gc_ and is used here without a check, so this may be
    // called on the X window path alone.
    const auto* visual = static_cast<const Visual*>(visual_);
    // Premultiplied, as a composited source replaces what is under it.
    const double a = std::clamp(c.alpha, 0.0, 1.0);
    // On these visuals a pixel value is no direct mix of channel bits, so the colour falls to
    // black or white by its weighted brightness: full green (0.59) turns white, full red (0.3)
    // black.
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
        const double light  = (0.3 * c.red + 0.59 * c.green + 0.11 * c.blue) * a;
        const int    screen = DefaultScreen(host_.display());
        return light >= 0.5 ? WhitePixel(host_.display(), screen)
                            : BlackPixel(host_.display(), screen);
    }
    unsigned long       pixel     = 0;
    const unsigned long masks[3]  = {visual->red_mask, visual->green_mask, visual->blue_mask};
    const double        values[3] = {c.red * a, c.green * a, c.blue * a};
    for (int i = 0; i < 3; ++i) {
        int           shift   = 0;
        unsigned long maximum = 0;
        maskBits(masks[i], shift, maximum);
        // With a 5-bit red mask of 0xF800, full red becomes 31 << 11, which is 0xF800 again.
        pixel |= channel(values[i], maximum) << shift;
    }
    // The alpha mask is cut to 32 bits because unsigned long may have 64, and the extra ones would
    // inflate the maximum. With 8-bit colours in the low 24 bits it is 0xFF000000, so alpha 0.5
    // adds 128 << 24.
    if (depth_ == 32) {
        // The bits no colour takes are the window's alpha.
        const unsigned long alphaMask =
            0xFFFFFFFFul & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
        int           shift   = 0;
        unsigned long maximum = 0;
        maskBits(alphaMask, shift, maximum);
        pixel |= channel(a, maximum) << shift;
    }
    return pixel;
}

void GraphicsContext::fillRect(const Rect& rect) {
    if (!valid_) return;
    // Flip y: the view's origin is bottom-left, the surface's top-left. Whole pixels: those the
    // rectangle covers at least half of.
    const double top    = size_.height - (rect.origin.y + rect.size.height);
    // On a surface 100 high, a rectangle at y 10 with height 20 has top 70 and fills rows 70 to
    // 89. Each edge is rounded on its own, not the width, so rectangles that share an edge value
    // meet without a gap or an overlap.
    const long   left   = std::lround(std::max(0.0, rect.origin.x));
    const long   right  = std::lround(std::min(size_.width, rect.origin.x + rect.size.width));
    const long   upper  = std::lround(std::max(0.0, top));
    const long   bottom = std::lround(std::min(size_.height, top + rect.size.height));
    // Catches rectangles outside the surface or rounded to nothing, such as 0 to 0.4. A negative
    // extent would otherwise turn into a huge unsigned size for XFillRectangle.
    if (right <= left || bottom <= upper) return;
    if (gc_) {
        XSetForeground(host_.display(), gc_, windowPixel(color_));
        XFillRectangle(host_.display(), host_.window(), gc_, static_cast<int>(left),
                       static_cast<int>(upper), static_cast<unsigned>(right - left),
                       static_cast<unsigned>(bottom - upper));
        return;
    }
    const double   a     = std::clamp(color_.alpha, 0.0, 1.0);
    // The fill replaces what is there and does not blend. Red at alpha 0.5 is stored as
    // 0x80800000, or as 0xFF800000 in an opaque image, where it looks like half red on black.
    const uint32_t pixel = static_cast<uint32_t>(
        (opaque_ ? 0xFFul : channel(a, 255)) << 24 | channel(color_.red * a, 255) << 16 |
        channel(color_.green * a, 255) << 8 | channel(color_.blue * a, 255));
    for (long y = upper; y < bottom; ++y) {
        // stride_ counts bytes, so it is applied to the byte pointer before the cast; left and
        // right then count whole pixels.
        auto* row = reinterpret_cast<uint32_t*>(pixels_ + y * stride_);
        std::fill(row + left, row + right, pixel);
    }
}

TextTarget GraphicsContext::textTarget() const {
    TextTarget target;
    target.width  = static_cast<int>(size_.width);
    target.height = static_cast<int>(size_.height);
    // Only one group of fields is filled in; the other keeps its defaults.
    if (gc_) {
        target.display = host_.display();
        target.window  = host_.window();
        target.visual  = visual_;
    } else {
        target.pixels = pixels_;
        target.stride = stride_;
        target.opaque = opaque_;
    }
    return target;
}

Size GraphicsContext::sizeOfText(std::string_view text, const TextAttributes& attributes) {
    // Testing valid_ first means that a surface that cannot be drawn on does not cause the toolkit
    // to be loaded.
    const SaverKitToolkit* loaded = valid_ ? textToolkit() : nullptr;
    return loaded ? loaded->textSize(textTarget(), text, attributes) : Size{};
}

void GraphicsContext::drawText(std::string_view text, const Rect& rect,
                               const TextAttributes& attributes) {
    const SaverKitToolkit* loaded = valid_ ? textToolkit() : nullptr;
    if (!loaded) return;
    // The same flip as in fillRect, but without clamping. The rectangle's height serves only to
    // find its top and is not passed on, so it does not limit the text.
    const double top = size_.height - (rect.origin.y + rect.size.height);
    loaded->drawText(textTarget(), text, rect.origin.x, top, rect.size.width, attributes);
}

Rect GraphicsContext::drawTextFitted(std::string_view text, const Rect& rect,
                                     const TextAttributes& attributes, double minimumPixels) {
    if (!valid_ || rect.size.width <= 0 || rect.size.height <= 0) return Rect{};
    const SaverKitToolkit* loaded = textToolkit();
    if (!loaded) return Rect{};
    const double top = size_.height - (rect.origin.y + rect.size.height);
    const Rect   lines =
        loaded->drawTextFitted(textTarget(), text, rect.origin.x, top, rect.size.width,
                               rect.size.height, attributes, minimumPixels);
    // Flips the result back to the view's origin: on a surface 100 high, lines starting 30 below
    // the top and 20 high come back with y 50.
    return makeRect(lines.origin.x, size_.height - lines.origin.y - lines.size.height,
                    lines.size.width, lines.size.height);
}
