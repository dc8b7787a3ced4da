// The sheet's controls over GTK widgets or plain in-memory state (see Controls.h).
#include "Controls.h"

#include "Diagnostics.h"
#include "LayoutLoader.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The value a range takes for user input, by GtkRange's own rule: clamp, then round to the digits.
double userValue(double value, int digits, double lo, double hi) {
    if (!std::isfinite(value)) value = lo;
    value = std::clamp(value, lo, hi);
    if (digits >= 0) {
        const double power = std::pow(10.0, digits);
        value              = std::floor(value * power + 0.5) / power;
    }
    return value;
}

// Parses a number in the C locale, whatever the process's locale, so labels read back what
// formatNumber wrote.
double parseNumber(const std::string& text) {
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t')
        ++s;
    char*        end   = nullptr;
    const double value = g_ascii_strtod(s, &end);
    return (end == s || !std::isfinite(value)) ? 0.0 : value;
}

} // namespace

// --- Control -------------------------------------------------------------------------------

Control::Control(Kind kind, std::string id, GtkWidget* widget)
    : kind_(kind), id_(std::move(id)), widget_(widget) {
    if (!widget_) return;
    g_object_ref(widget_);
    const std::string_view signal = actionSignal(kind_);
    if (kind_ == Kind::Window)
        g_signal_connect(widget_, "delete-event", G_CALLBACK(&Control::onWindowDelete), this);
    else if (!signal.empty())
        g_signal_connect(widget_, std::string(signal).c_str(), G_CALLBACK(&Control::onWidgetSignal),
                         this);
}

Control::~Control() {
    if (!widget_) return;
    g_signal_handlers_disconnect_by_data(widget_, this);
    g_object_unref(widget_);
}

std::string_view Control::actionSignal(Kind kind) {
    switch (kind) {
    case Kind::Slider:
        return "value-changed";
    case Kind::CheckBox:
        return "toggled";
    case Kind::Button:
        return "clicked";
    case Kind::Window:
        return "delete-event";
    case Kind::TextField:
        return {};
    }
    return {};
}

void Control::setEnabled(bool enabled) {
    if (widget_)
        gtk_widget_set_sensitive(widget_, enabled);
    else
        enabled_ = enabled;
}

bool Control::isEnabled() const {
    return widget_ ? gtk_widget_get_sensitive(widget_) != FALSE : enabled_;
}

void Control::setHidden(bool hidden) {
    if (widget_)
        gtk_widget_set_visible(widget_, !hidden);
    else
        hidden_ = hidden;
}

bool Control::isHidden() const {
    return widget_ ? gtk_widget_get_visible(widget_) == FALSE : hidden_;
}

void Control::sendAction() {
    if (action_) action_(this);
}

void Control::onWidgetSignal(GtkWidget*, void* self) {
    auto* control = static_cast<Control*>(self);
    if (!control->codeChange_) control->sendAction();
}

int Control::onWindowDelete(GtkWidget* widget, void*, void* self) {
    auto* control = static_cast<Control*>(self);
    if (control->hasAction())
        control->sendAction();
    else
        gtk_widget_hide(widget);
    return TRUE; // never let closing destroy the window: the saver view keeps pointers into it
}

// --- Slider --------------------------------------------------------------------------------

Slider::Slider(std::string id, double minValue, double maxValue, double value, int digits)
    : Control(Kind::Slider, std::move(id), nullptr), min_(minValue),
      max_(std::max(minValue, maxValue)), value_(std::clamp(value, min_, max_)), digits_(digits) {}

Slider::Slider(std::string id, GtkWidget* range) : Control(Kind::Slider, std::move(id), range) {
    // A scale that does not draw its value does not round user input to its digits either: the
    // label beside it would show values like 27.83019. Round as a scale that draws them does.
    if (GTK_IS_SCALE(range))
        gtk_range_set_round_digits(GTK_RANGE(range), gtk_scale_get_digits(GTK_SCALE(range)));
}

double Slider::doubleValue() const {
    return widget() ? gtk_range_get_value(GTK_RANGE(widget())) : value_;
}

int Slider::intValue() const {
    return static_cast<int>(std::lround(doubleValue()));
}

void Slider::setDoubleValue(double value) {
    if (!std::isfinite(value)) value = minValue();
    if (widget()) {
        CodeChange change(*this);
        gtk_range_set_value(GTK_RANGE(widget()), value); // clamps
    } else {
        value_ = std::clamp(value, min_, max_);
    }
}

double Slider::minValue() const {
    return widget() ? gtk_adjustment_get_lower(gtk_range_get_adjustment(GTK_RANGE(widget())))
                    : min_;
}

double Slider::maxValue() const {
    if (!widget()) return max_;
    GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(widget()));
    return gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a);
}

bool Slider::slideTo(double value) {
    if (!isEnabled()) return false;
    if (widget()) {
        // What a drag does: the range's rounding, then a plain set, which emits value-changed
        // when the value changes. (GTK's keyboard path would animate towards the value instead.)
        const int digits = gtk_range_get_round_digits(GTK_RANGE(widget()));
        gtk_range_set_value(GTK_RANGE(widget()), userValue(value, digits, minValue(), maxValue()));
        return true;
    }
    const double next = userValue(value, digits_, min_, max_);
    if (next == value_) return true;
    value_ = next;
    sendAction();
    return true;
}

// --- CheckBox ------------------------------------------------------------------------------

CheckBox::CheckBox(std::string id, bool state)
    : Control(Kind::CheckBox, std::move(id), nullptr), state_(state) {}

CheckBox::CheckBox(std::string id, GtkWidget* toggle)
    : Control(Kind::CheckBox, std::move(id), toggle) {}

int CheckBox::intValue() const {
    if (widget()) return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget())) ? 1 : 0;
    return state_ ? 1 : 0;
}

void CheckBox::setIntValue(int state) {
    if (widget()) {
        CodeChange change(*this);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget()), state != 0);
    } else {
        state_ = state != 0;
    }
}

bool CheckBox::performClick() {
    if (!isEnabled()) return false;
    if (widget()) {
        gtk_button_clicked(GTK_BUTTON(widget())); // toggles and emits toggled
        return true;
    }
    state_ = !state_;
    sendAction();
    return true;
}

// --- TextField -----------------------------------------------------------------------------

TextField::TextField(std::string id, std::string text)
    : Control(Kind::TextField, std::move(id), nullptr), text_(std::move(text)) {}

TextField::TextField(std::string id, GtkWidget* labelOrEntry)
    : Control(Kind::TextField, std::move(id), labelOrEntry) {}

std::string TextField::text() const {
    if (!widget()) return text_;
    const char* t = GTK_IS_ENTRY(widget()) ? gtk_entry_get_text(GTK_ENTRY(widget()))
                                           : gtk_label_get_text(GTK_LABEL(widget()));
    return t ? t : "";
}

void TextField::setText(std::string_view text) {
    if (!widget()) {
        text_ = text;
        return;
    }
    const std::string copy(text);
    CodeChange        change(*this);
    if (GTK_IS_ENTRY(widget()))
        gtk_entry_set_text(GTK_ENTRY(widget()), copy.c_str());
    else
        gtk_label_set_text(GTK_LABEL(widget()), copy.c_str());
}

int TextField::intValue() const {
    const double v = parseNumber(text());
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

double TextField::doubleValue() const {
    return parseNumber(text());
}

void TextField::setIntValue(int value) {
    setText(std::to_string(value));
}

void TextField::setDoubleValue(double value) {
    setText(formatNumber(value));
}

std::string TextField::formatNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0.0) return "0"; // no "-0"
    char buffer[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

double TextField::numberShown(double value) {
    if (!std::isfinite(value)) return value;
    return g_ascii_strtod(formatNumber(value).c_str(), nullptr);
}

// --- Button --------------------------------------------------------------------------------

Button::Button(std::string id) : Control(Kind::Button, std::move(id), nullptr) {}

Button::Button(std::string id, GtkWidget* button) : Control(Kind::Button, std::move(id), button) {}

bool Button::performClick() {
    if (!isEnabled()) return false;
    if (widget())
        gtk_button_clicked(GTK_BUTTON(widget()));
    else
        sendAction();
    return true;
}

// --- SheetWindow ---------------------------------------------------------------------------

SheetWindow::SheetWindow(std::string id) : Control(Kind::Window, std::move(id), nullptr) {}

SheetWindow::SheetWindow(std::string id, GtkWidget* window)
    : Control(Kind::Window, std::move(id), window) {
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    g_signal_connect(window, "map-event", G_CALLBACK(&SheetWindow::onMapped), this);
}

int SheetWindow::onMapped(GtkWidget* widget, void*, void*) {
    // Without a window manager nobody gives the new dialog the keyboard: keys would go on to the
    // saver's window (where q and Escape end the run) and Escape would not cancel the sheet.
    GdkWindow* own = gtk_widget_get_window(widget);
    if (own && !hasWindowManager(gtk_widget_get_screen(widget)))
        gdk_window_focus(own, GDK_CURRENT_TIME);
    return FALSE;
}

bool SheetWindow::hasWindowManager(GdkScreen* screen) {
    const char* name =
        GDK_IS_X11_SCREEN(screen) ? gdk_x11_screen_get_window_manager_name(screen) : nullptr;
    return name && g_strcmp0(name, "unknown") != 0;
}

void SheetWindow::beginSheet(unsigned long parent) {
    if (!widget()) {
        visible_ = true;
        return;
    }
    GtkWidget* w = widget();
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

void SheetWindow::endSheet() {
    if (widget())
        gtk_widget_hide(widget());
    else
        visible_ = false;
}

bool SheetWindow::isVisible() const {
    return widget() ? gtk_widget_get_visible(widget()) != FALSE : visible_;
}

void SheetWindow::performClose() {
    if (!widget()) {
        if (!visible_) return;
        if (hasAction())
            sendAction();
        else
            visible_ = false;
        return;
    }
    // What the window manager's close button delivers, handled at once rather than from the
    // event queue.
    GdkWindow* own = gtk_widget_get_window(widget());
    if (!own || !isVisible()) return;
    GdkEvent* event       = gdk_event_new(GDK_DELETE);
    event->any.window     = GDK_WINDOW(g_object_ref(own));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void SheetWindow::runModal(unsigned long parent) {
    beginSheet(parent);
    if (!widget()) return;
    while (isVisible())
        g_main_context_iteration(nullptr, TRUE);
}

unsigned long SheetWindow::xWindow() const {
    if (!widget()) return 0;
    GdkWindow* own = gtk_widget_get_window(widget());
    return own ? gdk_x11_window_get_xid(own) : 0;
}

Control* SheetWindow::controlWithIdentifier(std::string_view id) const {
    return layout() ? layout()->find(id) : nullptr;
}

void SheetWindow::processEvents() {
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}
