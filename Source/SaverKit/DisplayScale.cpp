// DisplayScale: GDK_SCALE, else Xft.dpi / 96 (see DisplayScale.h).
#include "DisplayScale.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace DisplayScale {

namespace {

constexpr double referenceDpi = 96;
constexpr long   largestScale = 64; // far beyond any screen; keeps the arithmetic in range

// Xft.dpi as Xft itself finds it in the resource string: by resource matching, so that a line
// such as "*dpi: 192" counts too. 0 when there is none or it is not a number.
double xftDpi(const char* resources) {
    if (!resources || !*resources) return 0;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (!database) return 0;
    char*    type = nullptr;
    XrmValue value{};
    double   dpi = 0;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        char*        end    = nullptr;
        const double parsed = std::strtod(value.addr, &end);
        if (end != value.addr && std::isfinite(parsed) && parsed > 0) dpi = parsed;
    }
    XrmDestroyDatabase(database);
    return dpi;
}

} // namespace

int fromSettings(const char* gdkScale, const char* resources, std::string* warning) {
    if (gdkScale && *gdkScale) {
        char* end        = nullptr;
        errno            = 0;
        const long scale = std::strtol(gdkScale, &end, 10);
        if (errno == 0 && *end == '\0' && scale >= 1 && scale <= largestScale)
            return static_cast<int>(scale);
        if (warning)
            *warning = std::string("GDK_SCALE \"") + gdkScale +
                       "\" is not a whole number from 1 to 64; the screen's resolution decides";
    }
    const double dpi   = xftDpi(resources);
    const double ratio = std::round(dpi / referenceDpi);
    return ratio < 1              ? 1
           : ratio > largestScale ? static_cast<int>(largestScale)
                                  : static_cast<int>(ratio);
}

int of(Display* display, std::string* warning) {
    if (!display) return 1;
    return fromSettings(std::getenv("GDK_SCALE"), XResourceManagerString(display), warning);
}

} // namespace DisplayScale
