// GraphicsContext: 2-D drawing for a saver's drawRect — filled rectangles and lines of text — on
// the host surface's window, or on its off-screen or shared-memory image. It lives for one
// drawRect (like locking focus on a view) and owns its X graphics context; the surface is
// borrowed. Rectangles are filled with Xlib or straight into the image; text is set with cairo
// and Pango, from the toolkit library (Toolkit.h), loaded by the first text drawn. Coordinates
// are the view's: origin bottom-left, y up, in pixels.
#pragma once

#include "Geometry.h"

#include <string>
#include <string_view>

class HostSurface;
struct TextTarget;
typedef struct _XGC* GC;

struct Color {
    double red = 0.0, green = 0.0, blue = 0.0, alpha = 1.0;

    static constexpr Color black() { return {0.0, 0.0, 0.0, 1.0}; }
    static constexpr Color white() { return {1.0, 1.0, 1.0, 1.0}; }
};

enum class TextAlignment { Left, Center, Right };

struct TextAttributes {
    std::string   font; // a Pango font description, e.g. "Sans 13"
    Color         color     = Color::white();
    TextAlignment alignment = TextAlignment::Left; // within the rectangle the text is drawn in
};

// The user-interface font: GTK's default when GTK is running in this process, else "Sans 13".
std::string systemFontName();

class GraphicsContext {
public:
    explicit GraphicsContext(HostSurface& surface);
    ~GraphicsContext(); // flushes what was drawn to the window or image

    GraphicsContext(const GraphicsContext&)            = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // False when the surface cannot be drawn on (a window that has gone away); then every call
    // does nothing and sizeOfText returns 0 x 0.
    bool isValid() const { return valid_; }
    Size surfaceSize() const { return size_; }

    void setColor(const Color& color);
    void fillRect(const Rect& rect);

    // The size the text takes under `attributes`, in whole pixels (its logical extent).
    Size sizeOfText(std::string_view text, const TextAttributes& attributes);
    // Draws the text into `rect` (its top line at the rectangle's top), aligned within its width.
    void drawText(std::string_view text, const Rect& rect, const TextAttributes& attributes);

    // Draws the text centred in `rect`, fitted to it: wrapped at word boundaries (within a word
    // when one word is wider than the rectangle) and, while it is still too large, set in
    // smaller sizes of the font down to `minimumPixels` (a readable size), where it stops
    // shrinking and is centred over the rectangle even if it overflows. Returns the rectangle
    // the text's lines take, in view coordinates.
    Rect drawTextFitted(std::string_view text, const Rect& rect, const TextAttributes& attributes,
                        double minimumPixels = defaultMinimumTextPixels);
    static constexpr double defaultMinimumTextPixels = 8.0;

private:
    HostSurface&   host_;
    bool           valid_  = false;
    GC             gc_     = nullptr; // X windows only
    void*          visual_ = nullptr; // the window's Visual
    int            depth_  = 0;
    unsigned char* pixels_ = nullptr; // images only: premultiplied ARGB32, or RGB24 when opaque_
    int            stride_ = 0;
    bool           opaque_ = false;
    Color          color_  = Color::black();
    Size           size_;

    TextTarget    textTarget() const;
    unsigned long windowPixel(const Color& color) const; // the X pixel value of a colour
};
