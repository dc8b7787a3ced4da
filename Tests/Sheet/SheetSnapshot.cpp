// sheet-snapshot FILE.png: opens the saver view's settings sheet with its built-in values on the
// current X display and writes a picture of the dialog. Fails (status 1) when the sheet cannot
// be had or the picture is blank, so the test run also checks that the sheet draws something.
#include "Controls.h"
#include "HostSurface.h"
#include "LayoutLoader.h"
#include "RzSaverView.h"
#include "TestSupport.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace {

// Text, sliders and check marks make many distinct colours; a blank window has one.
std::size_t distinctColours(GdkPixbuf* picture) {
    std::set<unsigned> colours;
    const int          width  = gdk_pixbuf_get_width(picture);
    const int          height = gdk_pixbuf_get_height(picture);
    const int          stride = gdk_pixbuf_get_rowstride(picture);
    const int          bpp    = gdk_pixbuf_get_n_channels(picture);
    const guchar*      pixels = gdk_pixbuf_read_pixels(picture);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * bpp;
            colours.insert(unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]);
        }
    return colours.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sheet-snapshot FILE.png\n");
        return 2;
    }
    testsupport::TempDir   home; // the built-in values, never the user's
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", home.path().string());
    setControlToolkit(ControlToolkit::Gtk);

    auto        surface = HostSurface::offScreen(nullptr, 64, 64);
    RzSaverView view(*surface);
    view.initWithFrame(makeRect(0, 0, 64, 64), false);
    SheetWindow* sheet = view.configureSheet();
    if (!sheet) return 1;
    sheet->beginSheet(0);

    // Let it map and draw; under a loaded machine (sanitizers, parallel tests) that takes a while,
    // so look again until the picture shows the controls or the deadline passes.
    GdkPixbuf*  picture = nullptr;
    std::size_t count   = 0;
    const auto  end     = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        SheetWindow::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        GdkWindow* window = gtk_widget_get_window(sheet->widget());
        if (!window || !gtk_widget_get_mapped(sheet->widget())) continue;
        if (picture) g_object_unref(picture);
        picture = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                             gdk_window_get_height(window));
        count   = picture ? distinctColours(picture) : 0;
        if (count >= 16) break;
    }
    if (!picture) {
        std::fprintf(stderr,
                     "sheet-snapshot: the sheet was not shown or its pixels cannot be read\n");
        return 1;
    }
    const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);

    GError* error = nullptr;
    if (!gdk_pixbuf_save(picture, argv[1], "png", &error, nullptr)) {
        std::fprintf(stderr, "sheet-snapshot: %s\n", error ? error->message : "cannot write");
        return 1;
    }
    g_object_unref(picture);
    std::printf("%s: %d x %d, %zu colours\n", argv[1], width, height, count);
    return count >= 16 ? 0 : 1;
}
