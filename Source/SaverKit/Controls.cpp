// The sheet's controls over GTK widgets or plain in-memory state (see Controls.h). The widgets are
// reached through the toolkit library (Toolkit.h), which alone links GTK: a widget exists only
// once that library made it.
#include "Controls.h"

#include "Diagnostics.h"
#include "LayoutLoader.h"
#include "Toolkit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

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
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    const char*           s = text.c_str();
    while (*s == ' ' || *s == '\t')
        ++s;
    char*        end   = nullptr;
    const double value = c ? strtod_l(s, &end, c) : std::strtod(s, &end);
    return (end == s || !std::isfinite(value)) ? 0.0 : value;
}

// The toolkit library that made a control's widget: loaded, since the widget exists.
const SaverKitToolkit& gtk() {
    return *toolkit::ifLoaded();
}

} // namespace

// --- Control -------------------------------------------------------------------------------

Control::Control(Kind kind, std::string id, GtkWidget* widget)
    : kind_(kind), id_(std::move(id)), widget_(widget) {
    if (widget_)
        gtk().attach(widget_, kind_, this, &Control::onWidgetSignal, &Control::onWindowDelete);
}

Control::~Control() {
    if (widget_) gtk().detach(widget_, this);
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
        gtk().setSensitive(widget_, enabled);
    else
        enabled_ = enabled;
}

bool Control::isEnabled() const {
    return widget_ ? gtk().sensitive(widget_) : enabled_;
}

void Control::setHidden(bool hidden) {
    if (widget_)
        gtk().setVisible(widget_, !hidden);
    else
        hidden_ = hidden;
}

bool Control::isHidden() const {
    return widget_ ? !gtk().visible(widget_) : hidden_;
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
        gtk().setVisible(widget, false);
    return 1; // never let closing destroy the window: the saver view keeps pointers into it
}

// --- Slider --------------------------------------------------------------------------------

Slider::Slider(std::string id, double minValue, double maxValue, double value, int digits)
    : Control(Kind::Slider, std::move(id), nullptr), min_(minValue),
      max_(std::max(minValue, maxValue)), value_(std::clamp(value, min_, max_)), digits_(digits) {}

Slider::Slider(std::string id, GtkWidget* range) : Control(Kind::Slider, std::move(id), range) {
    // A scale that does not draw its value does not round user input to its digits either: the
    // label beside it would show values like 27.83019. Round as a scale that draws them does.
    gtk().prepareSlider(range);
}

double Slider::doubleValue() const {
    return widget() ? gtk().rangeValue(widget()) : value_;
}

int Slider::intValue() const {
    return static_cast<int>(std::lround(doubleValue()));
}

void Slider::setDoubleValue(double value) {
    if (!std::isfinite(value)) value = minValue();
    if (widget()) {
        CodeChange change(*this);
        gtk().setRangeValue(widget(), value); // clamps
    } else {
        value_ = std::clamp(value, min_, max_);
    }
}

double Slider::minValue() const {
    return widget() ? gtk().rangeLower(widget()) : min_;
}

double Slider::maxValue() const {
    return widget() ? gtk().rangeUpper(widget()) : max_;
}

bool Slider::slideTo(double value) {
    if (!isEnabled()) return false;
    if (widget()) {
        // What a drag does: the range's rounding, then a plain set, which emits value-changed
        // when the value changes. (GTK's keyboard path would animate towards the value instead.)
        const int digits = gtk().roundDigits(widget());
        gtk().setRangeValue(widget(), userValue(value, digits, minValue(), maxValue()));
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
    if (widget()) return gtk().toggleActive(widget()) ? 1 : 0;
    return state_ ? 1 : 0;
}

void CheckBox::setIntValue(int state) {
    if (widget()) {
        CodeChange change(*this);
        gtk().setToggleActive(widget(), state != 0);
    } else {
        state_ = state != 0;
    }
}

bool CheckBox::performClick() {
    if (!isEnabled()) return false;
    if (widget()) {
        gtk().click(widget()); // toggles and emits toggled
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
    return widget() ? gtk().text(widget()) : text_;
}

void TextField::setText(std::string_view text) {
    if (!widget()) {
        text_ = text;
        return;
    }
    const std::string copy(text);
    CodeChange        change(*this);
    gtk().setText(widget(), copy.c_str());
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
    // As printf's %.6g in the C locale, whatever the process's locale.
    char       buffer[32];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, written.ptr);
}

double TextField::numberShown(double value) {
    if (!std::isfinite(value)) return value;
    return parseNumber(formatNumber(value));
}

// --- Button --------------------------------------------------------------------------------

Button::Button(std::string id) : Control(Kind::Button, std::move(id), nullptr) {}

Button::Button(std::string id, GtkWidget* button) : Control(Kind::Button, std::move(id), button) {}

bool Button::performClick() {
    if (!isEnabled()) return false;
    if (widget())
        gtk().click(widget());
    else
        sendAction();
    return true;
}

// --- SheetWindow ---------------------------------------------------------------------------

SheetWindow::SheetWindow(std::string id) : Control(Kind::Window, std::move(id), nullptr) {}

SheetWindow::SheetWindow(std::string id, GtkWidget* window)
    : Control(Kind::Window, std::move(id), window) {
    gtk().prepareWindow(window);
}

void SheetWindow::beginSheet(unsigned long parent) {
    if (widget())
        gtk().beginSheet(widget(), parent);
    else
        visible_ = true;
}

void SheetWindow::endSheet() {
    if (widget())
        gtk().setVisible(widget(), false);
    else
        visible_ = false;
}

bool SheetWindow::isVisible() const {
    return widget() ? gtk().visible(widget()) : visible_;
}

void SheetWindow::performClose() {
    if (widget()) {
        if (isVisible()) gtk().performClose(widget());
        return;
    }
    if (!visible_) return;
    if (hasAction())
        sendAction();
    else
        visible_ = false;
}

void SheetWindow::runModal(unsigned long parent) {
    beginSheet(parent);
    if (!widget()) return;
    while (isVisible())
        gtk().iterate(true);
}

unsigned long SheetWindow::xWindow() const {
    return widget() ? gtk().xWindow(widget()) : 0;
}

Control* SheetWindow::controlWithIdentifier(std::string_view id) const {
    return layout() ? layout()->find(id) : nullptr;
}

void SheetWindow::processEvents() {
    if (const SaverKitToolkit* loaded = toolkit::ifLoaded()) loaded->processEvents();
}
