// DisplayScale: the whole-number scale a HiDPI desktop asks of pixel-sized drawing on an X
// display, read as GTK users set it: GDK_SCALE when it is a whole number from 1 up, else the X
// resource Xft.dpi over 96, rounded (192 dpi is 2). Owns nothing; the display is borrowed.
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace DisplayScale {

// From the values themselves: `gdkScale` is GDK_SCALE's value (null when unset), `resources` the
// display's resource string (null when it has none). A GDK_SCALE that is not a scale is passed
// over, with the reason in *warning (one line); 1 when nothing asks for more.
int fromSettings(const char* gdkScale, const char* resources, std::string* warning = nullptr);

// The scale of `display` (null: 1), from $GDK_SCALE and the resources its server holds.
int of(Display* display, std::string* warning = nullptr);

} // namespace DisplayScale
