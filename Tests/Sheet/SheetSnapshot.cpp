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

    // Let it map and draw.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    while (std::chrono::steady_clock::now() < end) {
        SheetWindow::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    GdkWindow* window = gtk_widget_get_window(sheet->widget());
    if (!window || !gtk_widget_get_mapped(sheet->widget())) {
        std::fprintf(stderr, "sheet-snapshot: the sheet was not shown\n");
        return 1;
    }
    const int  width = gdk_window_get_width(window), height = gdk_window_get_height(window);
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(window, 0, 0, width, height);
    if (!picture) {
        std::fprintf(stderr, "sheet-snapshot: cannot read the sheet's pixels\n");
        return 1;
    }

    // Text, sliders and check marks make many distinct colours; a blank window has one.
    std::set<unsigned> colours;
    const int          stride = gdk_pixbuf_get_rowstride(picture);
    const int          bpp    = gdk_pixbuf_get_n_channels(picture);
    const guchar*      pixels = gdk_pixbuf_read_pixels(picture);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * bpp;
            colours.insert(unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]);
        }

    GError* error = nullptr;
    if (!gdk_pixbuf_save(picture, argv[1], "png", &error, nullptr)) {
        std::fprintf(stderr, "sheet-snapshot: %s\n", error ? error->message : "cannot write");
        return 1;
    }
    g_object_unref(picture);
    std::printf("%s: %d x %d, %zu colours\n", argv[1], width, height, colours.size());
    return colours.size() >= 16 ? 0 : 1;
}
