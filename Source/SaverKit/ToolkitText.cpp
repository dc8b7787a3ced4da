// The toolkit library's text: GraphicsContext's lines with cairo and Pango, the overlay's glyphs,
// and GTK's font name (see Toolkit.h).
#include "ToolkitParts.h"

#include <cairo-xlib.h>
#include <cairo.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace {

// A cairo context on the target for one call; null members when the target cannot be drawn on.
struct Canvas {
    cairo_surface_t* surface = nullptr;
    cairo_t*         cairo   = nullptr;

    // A display takes precedence over pixels; with neither, both members stay null. The pixels are
    // drawn on in place, not copied, so they must outlive the canvas.
    explicit Canvas(const TextTarget& t) {
        if (t.display)
            surface = cairo_xlib_surface_create(t.display, t.window, static_cast<Visual*>(t.visual),
                                                t.width, t.height);
        else if (t.pixels)
            surface = cairo_image_surface_create_for_data(
                t.pixels, t.opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, t.width, t.height,
                t.stride);
        if (!surface) return;
        // A failed surface is not null but carries an error status. Leaving cairo null then gives
        // callers one thing to test, while the surface is still released by the destructor.
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) cairo = cairo_create(surface);
    }
    ~Canvas() {
        if (cairo) cairo_destroy(cairo);
        if (surface) {
            // The flush pushes pending drawing out to the window or the caller's pixels before the
            // canvas goes away.
            cairo_surface_flush(surface);
            cairo_surface_destroy(surface);
        }
    }
    // A copy would destroy the same cairo objects twice.
    Canvas(const Canvas&)            = delete;
    Canvas& operator=(const Canvas&) = delete;
};

// Shared by measuring and drawing, so both see the same font setup. The caller owns the layout and
// must unref it.
PangoLayout* makeLayout(cairo_t* cairo, std::string_view text, const TextAttributes& attributes) {
    // A font map of our own, released with the layout: Pango's per-thread default would keep
    // fonts loaded for the life of the process, for a text drawn once in a while.
    PangoFontMap* fonts   = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(fonts);
    // The context holds its own reference to the font map, and the layout below holds one to the
    // context. Dropping ours here lets unref of the layout release all three.
    g_object_unref(fonts);
    // Takes over the target's resolution, transformation and font options, so that text is
    // measured as it will be drawn. Done before the layout exists, so nothing needs laying out
    // again.
    pango_cairo_update_context(cairo, context);
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);
    // The temporary string from systemFontName() lives until the end of this statement, so its
    // c_str() is still valid during the call.
    PangoFontDescription* font = pango_font_description_from_string(
        attributes.font.empty() ? systemFontName().c_str() : attributes.font.c_str());
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // A string_view need not end in a null, hence the explicit length in bytes.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

// What a glyph rendering needs, freed in reverse order whatever the way out.
struct PangoSession {
    PangoFontMap*         fontMap = nullptr;
    PangoContext*         context = nullptr;
    PangoFontDescription* font    = nullptr;
    PangoLayout*          layout  = nullptr;
    cairo_font_options_t* options = nullptr;
    ~PangoSession() {
        if (layout) g_object_unref(layout);
        if (font) pango_font_description_free(font);
        if (context) g_object_unref(context);
        if (fontMap) g_object_unref(fontMap);
        if (options) cairo_font_options_destroy(options);
    }
};

} // namespace

std::string gtkFontName() {
    // GTK's settings exist only once GTK has a display (the configuration sheet opens one).
    if (gdk_display_get_default() == nullptr) return {};
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return {};
    gchar* name = nullptr;
    // g_object_get hands back a copy of the string, which is ours to free.
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

// Measures the logical box, not the ink, so spaces and the full line height count. No width is
// set, so only line breaks in the text itself start a new line.
Size textSize(const TextTarget& target, std::string_view text, const TextAttributes& attributes) {
    Canvas canvas(target);
    if (!canvas.cairo) return Size{};
    PangoLayout*   layout = makeLayout(canvas.cairo, text, attributes);
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return Size{double(logical.width), double(logical.height)};
}

void drawText(const TextTarget& target, std::string_view text, double left, double top,
              double width, const TextAttributes& attributes) {
    Canvas canvas(target);
    if (!canvas.cairo) return;
    cairo_t*     cairo  = canvas.cairo;
    PangoLayout* layout = makeLayout(cairo, text, attributes);
    // Pango counts in 1/1024 pixel: a width of 100.5 becomes 102912. The alignment set below works
    // within this width.
    pango_layout_set_width(layout, static_cast<int>(std::lround(width * PANGO_SCALE)));
    pango_layout_set_alignment(layout,
                               attributes.alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                               : attributes.alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                              : PANGO_ALIGN_LEFT);
    cairo_set_source_rgba(cairo, attributes.color.red, attributes.color.green,
                          attributes.color.blue, attributes.color.alpha);
    // The position is the layout's top left corner, not the baseline of its first line.
    cairo_move_to(cairo, left, top);
    pango_cairo_show_layout(cairo, layout);
    g_object_unref(layout);
}

// Lays the text out at the font's own size first, then shrinks and measures again until it fits or
// reaches the minimum. At the minimum it is drawn even if it overflows.
Rect drawTextFitted(const TextTarget& target, std::string_view text, double rectLeft,
                    double rectTop, double width, double height, const TextAttributes& attributes,
                    double minimumPixels) {
    Canvas canvas(target);
    if (!canvas.cairo) return Rect{};
    cairo_t*     cairo  = canvas.cairo;
    PangoLayout* layout = makeLayout(cairo, text, attributes);
    // Breaks between words where it can, and inside a word only when the word alone is wider than
    // the line.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    // Rounded down so that lines are never allowed more than the rectangle's width.
    pango_layout_set_width(layout, static_cast<int>(std::floor(width * PANGO_SCALE)));

    // The font's size in pixels, whether it was given in points or in pixels.
    PangoFontDescription* font =
        pango_font_description_copy(pango_layout_get_font_description(layout));
    // Pango reports a negative resolution when none was set explicitly.
    double resolution = pango_cairo_context_get_resolution(pango_layout_get_context(layout));
    if (resolution <= 0) resolution = 96.0;
    const double size   = pango_font_description_get_size(font) / double(PANGO_SCALE);
    // A font without a size counts as 13 points. Points become pixels through the resolution: 10
    // points at 96 dpi are 10 * 96 / 72 = 13.3 pixels. An absolute size is in pixels already.
    double       pixels = size <= 0 ? 13.0 * resolution / 72.0
                          : pango_font_description_get_size_is_absolute(font) ? size
                                                                              : size * resolution / 72.0;

    PangoRectangle logical{};
    for (;;) {
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        const bool fits = logical.width <= width && logical.height <= height;
        if (fits || pixels <= minimumPixels) break;
        // A tenth smaller each time: a few steps from any window size to the minimum.
        pixels = std::max(minimumPixels, std::floor(pixels * 0.9));
        pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
        // The layout keeps its own copy of the description, so changing ours has no effect until
        // it is set again.
        pango_layout_set_font_description(layout, font);
    }
    pango_font_description_free(font);

    // Centred both ways; the logical rectangle's offsets are the layout's own.
    const double left = rectLeft + std::floor((width - logical.width) * 0.5);
    const double top  = rectTop + std::floor((height - logical.height) * 0.5);
    cairo_set_source_rgba(cairo, attributes.color.red, attributes.color.green,
                          attributes.color.blue, attributes.color.alpha);
    // Centre alignment already puts an offset into the logical box. A 60 pixel text in a width of
    // 100 has logical.x = 20; without the subtraction it would be moved right twice.
    cairo_move_to(cairo, left - logical.x, top - logical.y);
    pango_cairo_show_layout(cairo, layout);
    g_object_unref(layout);
    return makeRect(left, top, logical.width, logical.height);
}

bool renderGlyphs(const char* families, double pixels, int first, int last, int padding,
                  void (*take)(void* context, int character, const ToolkitGlyph& glyph),
                  void* context, const char** reason) {
    PangoSession s;
    s.fontMap = pango_cairo_font_map_new(); // its own map: the process-wide default stays unmade
    s.context = pango_font_map_create_context(s.fontMap);
    s.options = cairo_font_options_create();
    cairo_font_options_set_antialias(s.options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(s.options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(s.options, CAIRO_HINT_METRICS_ON); // whole-pixel advances
    pango_cairo_context_set_font_options(s.context, s.options);
    s.font = pango_font_description_from_string(families);
    // Replaces any size named in families, and is in pixels, so the resolution plays no part.
    pango_font_description_set_absolute_size(s.font, pixels * PANGO_SCALE);
    s.layout = pango_layout_new(s.context);
    pango_layout_set_font_description(s.layout, s.font);

    // Each glyph rendered on its own into a picture of its ink and logical boxes, with padding.
    for (int c = first; c <= last; ++c) {
        // One byte is a whole UTF-8 character only for codes below 128, so the range has to stay
        // within ASCII.
        const char text = static_cast<char>(c);
        pango_layout_set_text(s.layout, &text, 1);
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(s.layout, &ink, &logical);
        const int    baseline = PANGO_PIXELS(pango_layout_get_baseline(s.layout));
        ToolkitGlyph g;
        g.advance = logical.width;
        // A character without ink, such as the space, still has to move the pen: it is handed over
        // with its advance but no picture.
        if (ink.width <= 0 || ink.height <= 0) {
            take(context, c, g);
            continue;
        }
        // The box covers both ink and advance, since ink may stick out of either side. With ink
        // from -1 to 8, an advance of 8 and padding 2, left is -3, right is 10 and the picture is
        // 13 wide.
        const int left   = std::min(ink.x, 0) - padding;
        const int right  = std::max(ink.x + ink.width, logical.width) + padding;
        const int top    = std::min(ink.y, 0) - padding;
        const int bottom = std::max(ink.y + ink.height, logical.height) + padding;
        g.left           = left;
        // Measured upwards from the baseline, while Pango's y runs down: baseline 15 and bottom 22
        // give -7, seven pixels below the baseline.
        g.bottom         = baseline - bottom;
        g.width          = right - left;
        g.height         = bottom - top;

        // One byte of coverage per pixel, cleared to zero at creation.
        cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_A8, g.width, g.height);
        cairo_t*         cr      = cairo_create(picture);
        // A context made on a failed surface carries that failure, so this one check covers both.
        // Even in error, both objects must be released.
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(cr);
            cairo_surface_destroy(picture);
            *reason = "no memory for the glyphs' pictures";
            return false;
        }
        pango_cairo_update_context(cr, s.context);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        // Moves the box's corner to the picture's origin: with left at -3 the layout starts at x =
        // 3, leaving room for ink to its left.
        cairo_move_to(cr, -left, -top);
        pango_cairo_show_layout(cr, s.layout);
        // Cairo requires a flush before the picture's bytes are read directly.
        cairo_surface_flush(picture);
        g.coverage = cairo_image_surface_get_data(picture);
        // Rows may be padded beyond g.width bytes, so readers must step by the stride.
        g.stride   = cairo_image_surface_get_stride(picture);
        take(context, c, g);
        cairo_destroy(cr);
        cairo_surface_destroy(picture);
    }
    return true;
}
