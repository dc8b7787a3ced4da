// GraphicsContext: cairo and Pango on a host surface (see GraphicsContext.h).
#include "GraphicsContext.h"

#include "HostSurface.h"
#include "XErrorTrap.h"

#include <algorithm>
#include <cairo-xlib.h>
#include <cairo.h>
#include <cmath>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

namespace {

// The caller owns the returned layout and must g_object_unref it, as the three text methods below
// do. Text size and line breaks depend on what the caller sets afterwards.
PangoLayout* makeLayout(cairo_t* cairo, std::string_view text, const TextAttributes& attributes) {
    // A font map of our own, released with the layout: Pango's per-thread default would keep
    // fonts loaded for the life of the process, for a text drawn once in a while.
    PangoFontMap* fonts   = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(fonts);
    // The context keeps its own reference to the font map, and the layout one to the context, so
    // both local references can go here.
    g_object_unref(fonts);
    // Done before the layout exists: a layout made earlier would have to be told that its context
    // changed.
    pango_cairo_update_context(cairo, context);
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);
    // The temporary from systemFontName() lives until this whole call ends, so its c_str() stays
    // valid while the description is parsed.
    PangoFontDescription* font = pango_font_description_from_string(
        attributes.font.empty() ? systemFontName().c_str() : attributes.font.c_str());
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // The byte length is passed, so the view needs no terminating zero.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

} // namespace

std::string systemFontName() {
    // GTK's settings exist only once GTK has a display (the configuration sheet opens one).
    if (gdk_display_get_default() != nullptr) {
        if (GtkSettings* settings = gtk_settings_get_default()) {
            gchar* name = nullptr;
            // g_object_get hands out a copy of the string, which is freed here once it is in
            // `result`. An empty name falls through to the fixed font.
            g_object_get(settings, "gtk-font-name", &name, nullptr);
            std::string result = name ? name : "";
            g_free(name);
            if (!result.empty()) return result;
        }
    }
    return "Sans 13";
}

// Each early return, and a target in an error state, leaves no cairo context; the drawing methods
// test for that and do nothing.
GraphicsContext::GraphicsContext(HostSurface& surface) : host_(surface) {
    if (surface.kind() == HostSurface::Kind::OffScreen) {
        cairo_surface_t* image = surface.offscreenImage();
        if (!image || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return;
        // Takes a reference of its own, since the destructor drops one whichever kind of surface
        // this is.
        target_             = cairo_surface_reference(image);
        size_               = surface.pixelSize();
        surface.imageDrawn_ = true;
    } else if (surface.kind() == HostSurface::Kind::Wayland) {
        // Null while OpenGL owns the surface's buffers: then there is nothing to draw here.
        cairo_surface_t* image = surface.waylandImage();
        if (!image || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return;
        target_ = cairo_surface_reference(image);
        size_   = surface.pixelSize();
    } else {
        Display* const display = surface.display();
        if (!display || surface.window() == None) return;
        XErrorTrap        trap(display); // the window may have vanished
        XWindowAttributes attributes{};
        // The size comes from the X server, because the cairo surface must match the window as it
        // is now. A window that is gone or has no area gets no target.
        const Status      ok = XGetWindowAttributes(display, surface.window(), &attributes);
        if (!ok || trap.error() != 0 || attributes.width <= 0 || attributes.height <= 0) return;
        target_ = cairo_xlib_surface_create(display, surface.window(), attributes.visual,
                                            attributes.width, attributes.height);
        size_   = Size{double(attributes.width), double(attributes.height)};
    }
    // cairo reports a failed creation through the surface's status, not a null pointer, and an
    // error surface must still be destroyed.
    if (cairo_surface_status(target_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(target_);
        target_ = nullptr;
        return;
    }
    cairo_ = cairo_create(target_);
}

// The order matters: the cairo context goes first, then pending drawing is flushed into the
// surface, and only then is a Wayland image presented. By that point target_ is only tested for
// null, never used.
GraphicsContext::~GraphicsContext() {
    if (cairo_) cairo_destroy(cairo_);
    if (target_) {
        cairo_surface_flush(target_);
        cairo_surface_destroy(target_);
    }
    if (host_.kind() == HostSurface::Kind::Wayland && target_) host_.presentImage();
    // Xlib buffers requests, so without this the drawing could sit unsent until some later call.
    if (host_.kind() != HostSurface::Kind::OffScreen && host_.display()) XFlush(host_.display());
}

void GraphicsContext::setColor(const Color& color) {
    if (cairo_) cairo_set_source_rgba(cairo_, color.red, color.green, color.blue, color.alpha);
}

void GraphicsContext::fillRect(const Rect& rect) {
    if (!cairo_) return;
    // Flip y: the view's origin is bottom-left, cairo's top-left.
    const double top = size_.height - (rect.origin.y + rect.size.height);
    cairo_save(cairo_);
    // SOURCE replaces the pixels, alpha included, where the default operator would blend a
    // translucent colour over them. The restore below brings the default back.
    cairo_set_operator(cairo_, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cairo_, rect.origin.x, top, rect.size.width, rect.size.height);
    cairo_fill(cairo_);
    cairo_restore(cairo_);
}

// No width is set, so lines break only where the text itself has breaks. The logical rectangle is
// measured, which counts line height and spacing and not just the inked pixels.
Size GraphicsContext::sizeOfText(std::string_view text, const TextAttributes& attributes) {
    if (!cairo_) return Size{};
    PangoLayout*   layout = makeLayout(cairo_, text, attributes);
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return Size{double(logical.width), double(logical.height)};
}

void GraphicsContext::drawText(std::string_view text, const Rect& rect,
                               const TextAttributes& attributes) {
    if (!cairo_) return;
    PangoLayout* layout = makeLayout(cairo_, text, attributes);
    // Pango measures in 1/PANGO_SCALE of a pixel. The width makes long lines wrap and gives the
    // alignment something to work against; the height limits nothing, so tall text runs on below
    // the rectangle.
    pango_layout_set_width(layout, static_cast<int>(std::lround(rect.size.width * PANGO_SCALE)));
    pango_layout_set_alignment(layout,
                               attributes.alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                               : attributes.alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                              : PANGO_ALIGN_LEFT);
    const double top = size_.height - (rect.origin.y + rect.size.height);
    // Save and restore keep the colour chosen with setColor() for later fills.
    cairo_save(cairo_);
    cairo_set_source_rgba(cairo_, attributes.color.red, attributes.color.green,
                          attributes.color.blue, attributes.color.alpha);
    cairo_move_to(cairo_, rect.origin.x, top);
    pango_cairo_show_layout(cairo_, layout);
    cairo_restore(cairo_);
    g_object_unref(layout);
}

// Shrinks the font until the wrapped text fits, then draws it centred and returns the area it
// covers in the view's bottom-left coordinates. At minimumPixels it is drawn even if it still
// overflows. Without a context or with an empty rectangle it returns an empty Rect.
Rect GraphicsContext::drawTextFitted(std::string_view text, const Rect& rect,
                                     const TextAttributes& attributes, double minimumPixels) {
    if (!cairo_ || rect.size.width <= 0 || rect.size.height <= 0) return Rect{};
    PangoLayout* layout = makeLayout(cairo_, text, attributes);
    // Breaks inside a word when the word alone is wider than the line.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_width(layout, static_cast<int>(std::floor(rect.size.width * PANGO_SCALE)));

    // The font's size in pixels, whether it was given in points or in pixels.
    PangoFontDescription* font =
        pango_font_description_copy(pango_layout_get_font_description(layout));
    double resolution = pango_cairo_context_get_resolution(pango_layout_get_context(layout));
    // Pango returns a negative resolution when none was set on the context.
    if (resolution <= 0) resolution = 96.0;
    const double size   = pango_font_description_get_size(font) / double(PANGO_SCALE);
    // A size in points is converted: 13 points at 96 dpi give 13 * 96 / 72, about 17.3 pixels. An
    // absolute size is already in pixels.
    double       pixels = size <= 0 ? 13.0 * resolution / 72.0
                          : pango_font_description_get_size_is_absolute(font) ? size
                                                                              : size * resolution / 72.0;

    PangoRectangle logical{};
    // The first pass measures the font as given. With a minimum of 12, a 20 pixel font then tries
    // 18, 16, 14 and 12. Rounding down makes each step smaller than the last.
    for (;;) {
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        const bool fits = logical.width <= rect.size.width && logical.height <= rect.size.height;
        if (fits || pixels <= minimumPixels) break;
        // A tenth smaller each time: a few steps from any window size to the minimum.
        pixels = std::max(minimumPixels, std::floor(pixels * 0.9));
        pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
        // The layout holds its own copy of the description, so the new size counts only once it is
        // set again.
        pango_layout_set_font_description(layout, font);
    }
    pango_font_description_free(font);

    // Centred both ways; the logical rectangle's offsets are the layout's own.
    const double left = rect.origin.x + std::floor((rect.size.width - logical.width) * 0.5);
    const double top  = size_.height - (rect.origin.y + rect.size.height) +
                       std::floor((rect.size.height - logical.height) * 0.5);
    cairo_save(cairo_);
    cairo_set_source_rgba(cairo_, attributes.color.red, attributes.color.green,
                          attributes.color.blue, attributes.color.alpha);
    // Centring already puts an offset inside the layout. For a rectangle at x 10, 200 wide, and
    // text 150 wide, left is 35 and logical.x is 25, so the layout starts at 10 and the text at
    // 35.
    cairo_move_to(cairo_, left - logical.x, top - logical.y);
    pango_cairo_show_layout(cairo_, layout);
    cairo_restore(cairo_);
    g_object_unref(layout);
    // Flips back: with a surface 600 high, top 450 and text 40 high, the returned y is 110.
    return makeRect(left, size_.height - top - logical.height, logical.width, logical.height);
}
