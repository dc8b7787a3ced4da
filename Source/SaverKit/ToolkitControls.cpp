// The toolkit library's widgets, events and its one entry point, the table (see Toolkit.h).
#include "ToolkitParts.h"

#include "Diagnostics.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <poll.h>

namespace {

void attach(GtkWidget* widget, Control::Kind kind, Control* self,
            void (*onSignal)(GtkWidget*, void*), int (*onDelete)(GtkWidget*, void*, void*)) {
    g_object_ref(widget);
    const std::string_view signal = Control::actionSignal(kind);
    if (kind == Control::Kind::Window)
        g_signal_connect(widget, "delete-event", G_CALLBACK(onDelete), self);
    else if (!signal.empty())
        g_signal_connect(widget, std::string(signal).c_str(), G_CALLBACK(onSignal), self);
}

void detach(GtkWidget* widget, Control* self) {
    g_signal_handlers_disconnect_by_data(widget, self);
    g_object_unref(widget);
}

void prepareSlider(GtkWidget* range) {
    // A scale that does not draw its value does not round user input to its digits either: the
    // label beside it would show values like 27.83019. Round as a scale that draws them does.
    if (GTK_IS_SCALE(range))
        gtk_range_set_round_digits(GTK_RANGE(range), gtk_scale_get_digits(GTK_SCALE(range)));
}

double rangeUpper(GtkWidget* range) {
    GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(range));
    return gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a);
}

std::string text(GtkWidget* w) {
    const char* t =
        GTK_IS_ENTRY(w) ? gtk_entry_get_text(GTK_ENTRY(w)) : gtk_label_get_text(GTK_LABEL(w));
    return t ? t : "";
}

void setText(GtkWidget* w, const char* text) {
    if (GTK_IS_ENTRY(w))
        gtk_entry_set_text(GTK_ENTRY(w), text);
    else
        gtk_label_set_text(GTK_LABEL(w), text);
}

bool hasWindowManager(GdkScreen* screen) {
    const char* name =
        GDK_IS_X11_SCREEN(screen) ? gdk_x11_screen_get_window_manager_name(screen) : nullptr;
    return name && g_strcmp0(name, "unknown") != 0;
}

gboolean onMapped(GtkWidget* widget, GdkEvent*, gpointer) {
    // Without a window manager nobody gives the new dialog the keyboard: keys would go on to the
    // saver's window (where q and Escape end the run) and Escape would not cancel the sheet.
    GdkWindow* own = gtk_widget_get_window(widget);
    if (own && !hasWindowManager(gtk_widget_get_screen(widget)))
        gdk_window_focus(own, GDK_CURRENT_TIME);
    return FALSE;
}

void prepareWindow(GtkWidget* window) {
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    g_signal_connect(window, "map-event", G_CALLBACK(&onMapped), nullptr);
}

void beginSheet(GtkWidget* w, unsigned long parent) {
    gtk_widget_realize(w);
    GdkWindow* own = gtk_widget_get_window(w);
    if (parent != 0 && own) {
        // A foreign parent: GTK cannot take it as a GtkWindow, but GDK can mark our window
        // transient for it and ask the window manager to keep the dialog modal for it.
        GdkDisplay* display = gtk_widget_get_display(w);
        gdk_x11_display_error_trap_push(display);
        GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, parent);
        gdk_x11_display_error_trap_pop_ignored(display);
        if (foreign) {
            gdk_window_set_transient_for(own, foreign);
            gdk_window_set_modal_hint(own, TRUE);
            // Centre on the parent, for window managers that leave placement to us.
            int px = 0, py = 0;
            gdk_window_get_origin(foreign, &px, &py);
            const int      pw = gdk_window_get_width(foreign), ph = gdk_window_get_height(foreign);
            GtkRequisition size{};
            gtk_widget_get_preferred_size(w, nullptr, &size);
            gtk_window_move(GTK_WINDOW(w), px + std::max(0, (pw - size.width) / 2),
                            py + std::max(0, (ph - size.height) / 2));
            g_object_unref(foreign);
        } else {
            diagnostics::reportf("settings sheet: window 0x%lx does not exist; shown on its own",
                                 parent);
        }
    }
    gtk_window_present(GTK_WINDOW(w)); // focuses it again when it is shown already
}

void performClose(GtkWidget* w) {
    // What the window manager's close button delivers, handled at once rather than from the
    // event queue.
    GdkWindow* own = gtk_widget_get_window(w);
    if (!own) return;
    GdkEvent* event       = gdk_event_new(GDK_DELETE);
    event->any.window     = GDK_WINDOW(g_object_ref(own));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

unsigned long xWindow(GtkWidget* w) {
    GdkWindow* own = gtk_widget_get_window(w);
    return own ? gdk_x11_window_get_xid(own) : 0;
}

void processEvents() {
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

// One GLib main-context iteration split around another loop's poll: it borrows GLib's default
// main context for each prepare-dispatch pair.
struct Pump {
    static constexpr int capacity = 64;
    GMainContext*        context  = g_main_context_default();
    GPollFD              polls[capacity]{};
    gint                 priority = 0;
    int                  count    = 0;
    bool                 acquired = false;
};

int pumpPrepare(void* state, pollfd* fds, int capacity, int* timeoutMs) {
    Pump& p    = *static_cast<Pump*>(state);
    p.count    = 0;
    p.acquired = g_main_context_acquire(p.context) != FALSE;
    if (!p.acquired) return 0;
    g_main_context_prepare(p.context, &p.priority);
    gint      timeout = -1;
    const int room    = std::min(capacity, Pump::capacity);
    p.count = std::min(g_main_context_query(p.context, p.priority, &timeout, p.polls, room), room);
    for (int i = 0; i < p.count; ++i)
        fds[i] = pollfd{p.polls[i].fd, static_cast<short>(p.polls[i].events), 0};
    if (timeout >= 0 && (*timeoutMs < 0 || timeout < *timeoutMs)) *timeoutMs = timeout;
    return p.count;
}

void pumpDispatch(void* state, const pollfd* fds) {
    Pump& p = *static_cast<Pump*>(state);
    if (!p.acquired) return;
    for (int i = 0; i < p.count; ++i)
        p.polls[i].revents = static_cast<gushort>(fds[i].revents);
    if (g_main_context_check(p.context, p.priority, p.polls, p.count))
        g_main_context_dispatch(p.context);
    g_main_context_release(p.context);
    p.acquired = false;
}

const SaverKitToolkit table{
    toolkitAbi,
    &startGtk,
    &loadLayout,
    &localizeLayout,
    &releaseLayout,
    &attach,
    &detach,
    [](GtkWidget* w, bool sensitive) { gtk_widget_set_sensitive(w, sensitive); },
    [](GtkWidget* w) { return gtk_widget_get_sensitive(w) != FALSE; },
    [](GtkWidget* w, bool visible) { gtk_widget_set_visible(w, visible); },
    [](GtkWidget* w) { return gtk_widget_get_visible(w) != FALSE; },
    &prepareSlider,
    [](GtkWidget* w) { return gtk_range_get_value(GTK_RANGE(w)); },
    [](GtkWidget* w, double value) { gtk_range_set_value(GTK_RANGE(w), value); },
    [](GtkWidget* w) { return gtk_adjustment_get_lower(gtk_range_get_adjustment(GTK_RANGE(w))); },
    &rangeUpper,
    [](GtkWidget* w) { return gtk_range_get_round_digits(GTK_RANGE(w)); },
    [](GtkWidget* w) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) != FALSE; },
    [](GtkWidget* w, bool active) { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), active); },
    [](GtkWidget* w) { gtk_button_clicked(GTK_BUTTON(w)); },
    &text,
    &setText,
    &prepareWindow,
    &beginSheet,
    &performClose,
    &xWindow,
    [](bool mayBlock) { g_main_context_iteration(nullptr, mayBlock); },
    &processEvents,
    &gtkFontName,
    [] { return static_cast<void*>(new Pump); },
    [](void* pump) { delete static_cast<Pump*>(pump); },
    &pumpPrepare,
    &pumpDispatch,
    &textSize,
    &drawText,
    &drawTextFitted,
    &renderGlyphs,
};

} // namespace

extern "C" [[gnu::visibility("default")]] const SaverKitToolkit* saverKitToolkit() {
    return &table;
}
