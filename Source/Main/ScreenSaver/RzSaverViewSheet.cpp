// RzSaverView's configuration sheet: loading and binding the "ConfigureSheet" layout, showing the
// record in the controls, the control actions, and accepting or cancelling. The controls edit
// settings_ at once while the animation is paused; closing the sheet rebuilds the animation.
#include "RzSaverView.h"

#include "Bundle.h"
#include "Controls.h"
#include "Diagnostics.h"
#include "LayoutLoader.h"
#include "ScreenSaverDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The sheet's message area for a failed save; a layout without one tells only stderr.
constexpr const char* saveMessageId = "saveMessage";

// Outlets that were never loaded are skipped.
void show(Slider* slider, double value) {
    if (slider) slider->setDoubleValue(value);
}
void show(CheckBox* check, int state) {
    if (check) check->setIntValue(state);
}
void showInt(TextField* label, int value) {
    if (label) label->setIntValue(value);
}
void showNumber(TextField* label, double value) {
    if (label) label->setDoubleValue(value);
}
// Puts a slider where the record says when the user left it elsewhere (between whole numbers,
// or past the field's bounds), so that slider, label and record agree.
void snap(Slider* slider, double shown) {
    if (slider && std::fabs(slider->doubleValue() - shown) > 1e-9 * std::max(1.0, std::fabs(shown)))
        slider->setDoubleValue(shown);
}

} // namespace

SheetWindow* RzSaverView::configureSheet() {
    if (!isConfiguring_) {
        beforeSheet_ = settings_; // what Cancel returns to, overrides included
        edited_      = 0;
    }
    isConfiguring_ = true;
    if (!IBconfigureSheet_) {
        // The one table that ties the layout's object ids and handler names to this view.
        using Table                               = LayoutTable<RzSaverView>;
        static const Table::OutletEntry outlets[] = {
#define RZ_OUTLET_ENTRY(type, name) {#name, &RzSaverView::name},
            RZ_SHEET_OUTLETS(RZ_OUTLET_ENTRY)
#undef RZ_OUTLET_ENTRY
        };
        static const Table::ActionEntry actions[] = {
            {"setIncrementValue:", &RzSaverView::setIncrementValue},
            {"setRingCount:", &RzSaverView::setRingCount},
            {"setDampingValue:", &RzSaverView::setDampingValue},
            {"setStepValue:", &RzSaverView::setStepValue},
            {"setRealTimeBool:", &RzSaverView::setRealTimeBool},
            {"setXValue:", &RzSaverView::setXValue},
            {"setYValue:", &RzSaverView::setYValue},
            {"setZValue:", &RzSaverView::setZValue},
            {"setTessCount:", &RzSaverView::setTessCount},
            {"setFilledBool:", &RzSaverView::setFilledBool},
            {"setInteriorBool:", &RzSaverView::setInteriorBool},
            {"setShadowBool:", &RzSaverView::setShadowBool},
            {"setAntialiasBool:", &RzSaverView::setAntialiasBool},
            {"setShowClockBool:", &RzSaverView::setShowClockBool},
            {"acceptConfig:", &RzSaverView::acceptConfig},
            {"cancelConfig:", &RzSaverView::cancelConfig},
            {"restoreDefaults:", &RzSaverView::restoreDefaults},
        };
        static const Table table{outlets, actions};

        const Bundle&                bundle = classBundle();
        std::string                  error;
        std::unique_ptr<SheetLayout> layout;
        if (const auto path = bundle.pathForResource("ConfigureSheet", "ui"))
            layout = loadLayout(path->string(), *this, table, &error);
        else
            error = "ConfigureSheet.ui: not found in " + bundle.resourcePath().string();
        if (!layout) {
            // No sheet, and no pause that nothing would ever end.
            diagnostics::reportf("the settings sheet is not available: %s", error.c_str());
            isConfiguring_ = false;
            return nullptr;
        }
        // The sheet speaks the language the error text is chosen in, from the same resources.
        layout->localize(
            [&bundle](std::string_view text) { return bundle.localizedStringForKey(text, text); });
        sheetLayout_ = layout.release();
        IBversion_->setText(bundle.objectForInfoDictionaryKey("CFBundleVersion").value_or(""));
    }
    showSaveError("");
    setDialogValue();
    return IBconfigureSheet_;
}

void RzSaverView::releaseSheet() {
    if (IBconfigureSheet_) IBconfigureSheet_->endSheet();
    delete sheetLayout_;
    sheetLayout_ = nullptr;
#define RZ_OUTLET_RESET(type, name) name = nullptr;
    RZ_SHEET_OUTLETS(RZ_OUTLET_RESET)
#undef RZ_OUTLET_RESET
}

// Every control the field table names shows its field: a slider scale x the value, a label the
// value (whole fields as whole numbers), a check box its state. The step slider stands at 1 and
// cannot be moved while real time is on.
void RzSaverView::setDialogValue() {
    if (!sheetLayout_) return; // nothing loaded: every control is skipped
    const auto control = [this](const char* id) { return id ? sheetLayout_->find(id) : nullptr; };
    for (const RzFieldRow& row : rzFieldTable()) {
        const RzFieldControl& c     = row.control;
        const double          value = rzFieldValue(settings_, row.field);
        show(dynamic_cast<Slider*>(control(c.slider)), c.scale * value);
        auto* label = dynamic_cast<TextField*>(control(c.label));
        if (row.stored == RzFieldRow::Stored::Integer)
            showInt(label, static_cast<int>(value));
        else
            showNumber(label, value);
        show(dynamic_cast<CheckBox*>(control(c.check)), static_cast<int>(value));
    }
    if (settings_.realTime) show(IBstepSlider_, 1.0);
    if (IBstepSlider_) IBstepSlider_->setEnabled(!settings_.realTime);
}

void RzSaverView::endConfig() {
    isConfiguring_ = false;
    if (isAnimating()) {
        // Rebuild the model and the scene view from the edited record.
        stopAnimation();
        startAnimation();
    }
    if (IBconfigureSheet_) IBconfigureSheet_->endSheet();
}

void RzSaverView::acceptConfig(Control*) {
    if (!writeRzDefaults()) {
        // The sheet stays open with the user's edits; OK tries again.
        showSaveError(saveError_);
        return;
    }
    showSaveError("");
    endConfig();
}

void RzSaverView::cancelConfig(Control*) {
    if (isConfiguring_) settings_ = beforeSheet_;
    edited_ = 0;
    showSaveError("");
    setDialogValue();
    endConfig();
}

void RzSaverView::showSaveError(const std::string& error) {
    auto* message =
        dynamic_cast<TextField*>(sheetLayout_ ? sheetLayout_->find(saveMessageId) : nullptr);
    if (!message) return;
    if (error.empty()) {
        message->setHidden(true);
        return;
    }
    const std::string headline = classBundle().localizedStringForKey(
        "savefailed", "The settings could not be saved. Correct the cause and press OK again.");
    message->setText(headline + "\n" + error);
    message->setHidden(false);
}

void RzSaverView::edited(RzField field) {
    settings_.useDefaults = 0;
    edited_ |= rzBit(field);
}

void RzSaverView::bounded(RzField field, double value) {
    edited(field);
    rzSetField(settings_, field, rzBounded(field, value));
}

// --- Control actions: each marks its field as edited, then takes the sender's value within the
// field's bounds. Fractions are taken as the label shows them (six significant digits), so the
// label, the record and the stored value are one number; the slider follows the record. -----

void RzSaverView::setIncrementValue(Control* sender) {
    bounded(RzField::inc,
            TextField::numberShown(rzBounded(RzField::inc, sender->floatValue() / 400.0f)));
    showNumber(IBincLabel_, settings_.inc);
    snap(IBincSlider_, 400 * settings_.inc);
}

void RzSaverView::setRingCount(Control* sender) {
    bounded(RzField::rings, sender->intValue());
    showInt(IBringLabel_, settings_.rings);
    snap(IBringSlider_, settings_.rings);
}

void RzSaverView::setDampingValue(Control* sender) {
    bounded(RzField::damping,
            TextField::numberShown(rzBounded(RzField::damping, sender->floatValue() / 100.0)));
    showNumber(IBdampingLabel_, settings_.damping);
    snap(IBdampingSlider_, 100 * settings_.damping);
}

void RzSaverView::setStepValue(Control* sender) {
    bounded(RzField::step, TextField::numberShown(rzBounded(RzField::step, sender->doubleValue())));
    showNumber(IBstepLabel_, settings_.step);
    snap(IBstepSlider_, settings_.step);
}

void RzSaverView::setRealTimeBool(Control* sender) {
    bounded(RzField::realTime, sender->intValue());
    if (settings_.realTime) {
        // Real time runs at scale 1; the step slider shows that and cannot be moved.
        bounded(RzField::step, 1.0);
        showNumber(IBstepLabel_, 1.0);
        show(IBstepSlider_, 1.0);
        if (IBstepSlider_) IBstepSlider_->setEnabled(false);
    } else if (IBstepSlider_) {
        IBstepSlider_->setEnabled(true);
    }
}

void RzSaverView::setXValue(Control* sender) {
    bounded(RzField::X, sender->intValue());
    showNumber(IBxLabel_, settings_.X);
    snap(IBxSlider_, settings_.X);
}

void RzSaverView::setYValue(Control* sender) {
    bounded(RzField::Y, sender->intValue());
    showNumber(IByLabel_, settings_.Y);
    snap(IBySlider_, settings_.Y);
}

void RzSaverView::setZValue(Control* sender) {
    bounded(RzField::Z, sender->intValue());
    showNumber(IBzLabel_, settings_.Z);
    snap(IBzSlider_, settings_.Z);
}

void RzSaverView::setTessCount(Control* sender) {
    bounded(RzField::tesso, sender->intValue());
    showInt(IBtessLabel_, static_cast<int>(settings_.tesso));
    snap(IBtessSlider_, settings_.tesso);
}

void RzSaverView::setFilledBool(Control* sender) {
    bounded(RzField::filled, sender->intValue());
}

void RzSaverView::setInteriorBool(Control* sender) {
    bounded(RzField::interior, sender->intValue());
}

void RzSaverView::setShadowBool(Control* sender) {
    bounded(RzField::shadow, sender->intValue());
}

void RzSaverView::setAntialiasBool(Control* sender) {
    bounded(RzField::antialias, sender->intValue());
}

void RzSaverView::setShowClockBool(Control* sender) {
    bounded(RzField::showClock, sender->intValue());
}
