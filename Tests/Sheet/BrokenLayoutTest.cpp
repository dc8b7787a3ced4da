// Sheet layouts other than the shipped one: a missing or broken layout is refused with one clear
// line and the view goes on as if no sheet had been asked for; a layout whose sliders reach past
// the settings' bounds gives the record nothing outside them. This executable's bundle folder is
// its own; the tests write each layout into it in turn.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) it would trip over

#include "Bundle.h"
#include "Controls.h"
#include "HostSurface.h"
#include "LayoutLoader.h"
#include "RzSaverView.h"
#include "RzSettingsStore.h"
#include "ScreenSaverDefaults.h"
#include "TestSupport.h"

#include <filesystem>
#include <regex>
#include <string>

namespace {

using namespace testsupport;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "the layout has no " << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(BrokenSheetLayout, IsRefusedWithOneLineAndNoSheet) {
    setControlToolkit(ControlToolkit::Plain);
    TempDir   home;
    ScopedEnv config("XDG_CONFIG_HOME", home.path().string());
    auto      surface = HostSurface::offScreen(nullptr, 64, 64);

    const std::filesystem::path layout =
        RzSaverView::classBundle().resourcePath() / "ConfigureSheet.ui";
    std::filesystem::remove(layout);
    const std::string good = readFile(SHEET_LAYOUT_SOURCE);
    ASSERT_FALSE(good.empty());

    const struct {
        const char* what;
        std::string text; // empty: no layout file at all
        const char* message;
    } cases[] = {
        {"no layout", "", "ConfigureSheet.ui: not found in"},
        {"missing outlet", replaced(good, "id=\"IBzLabel_\"", "id=\"zLabel\""),
         "ConfigureSheet.ui: outlet IBzLabel_ is missing"},
        {"unknown action", replaced(good, "handler=\"setRingCount:\"", "handler=\"setRings:\""),
         "handler \"setRings:\" of IBringSlider_ names no known action"},
        {"outlet of the wrong kind",
         replaced(good, "class=\"GtkLabel\" id=\"IBversion_\"",
                  "class=\"GtkButton\" id=\"IBversion_\""),
         "outlet IBversion_ is a button, not a text field"},
        {"not a layout", "<interface><object", "ConfigureSheet.ui: "},
    };
    for (const auto& c : cases) {
        if (c.text.empty())
            std::filesystem::remove(layout);
        else
            writeFile(layout, c.text);
        RzSaverView view(*surface);
        view.initWithFrame(makeRect(0, 0, 64, 64), false);

        StderrCapture err;
        EXPECT_EQ(view.configureSheet(), nullptr) << c.what;
        const std::string said = err.text();
        EXPECT_EQ(lineCount(said), 1) << c.what << ": " << said;
        EXPECT_NE(said.find("settings sheet is not available"), std::string::npos) << said;
        EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << said;
        EXPECT_EQ(view.settings().useDefaults, 1) << "nothing was changed";
    }

    // A refused sheet leaves nothing behind: the same view shows it once the layout is sound.
    RzSaverView view(*surface);
    view.initWithFrame(makeRect(0, 0, 64, 64), false);
    {
        StderrCapture quiet;
        EXPECT_EQ(view.configureSheet(), nullptr);
    }
    writeFile(layout, good);
    EXPECT_NE(view.configureSheet(), nullptr);
    std::filesystem::remove(layout);
}

// The layout with one adjustment's range replaced.
std::string withRange(std::string text, const std::string& adjustment, const char* lower,
                      const char* upper) {
    const std::regex range("(id=\"" + adjustment +
                           "\">\\s*<property name=\"lower\">)[^<]*(</property>\\s*"
                           "<property name=\"upper\">)[^<]*");
    std::smatch      found;
    if (!std::regex_search(text, found, range)) {
        ADD_FAILURE() << "no adjustment " << adjustment;
        return text;
    }
    return found.prefix().str() + found[1].str() + lower + found[2].str() + upper +
           found.suffix().str();
}

// A layout whose sliders reach far past the bounds, each driven to both ends and accepted: the
// record, the labels, the sliders and the stored file hold the bounds, never the slider's ends.
TEST(WideSheetLayout, SlidersDrivenToTheirEndsStayInBounds) {
    setControlToolkit(ControlToolkit::Plain);
    TempDir     home;
    ScopedEnv   config("XDG_CONFIG_HOME", home.path().string());
    auto        surface = HostSurface::offScreen(nullptr, 64, 64);
    std::string wide    = readFile(SHEET_LAYOUT_SOURCE);
    wide                = withRange(wide, "ringAdjustment", "-5", "1000");
    wide                = withRange(wide, "dampingAdjustment", "-100", "1e9");
    wide                = withRange(wide, "incAdjustment", "-40", "1e6");
    wide                = withRange(wide, "stepAdjustment", "-4", "1e300");
    wide                = withRange(wide, "xAdjustment", "-1e6", "1e6");
    wide                = withRange(wide, "tessAdjustment", "-64", "1e5");
    const std::filesystem::path layout =
        RzSaverView::classBundle().resourcePath() / "ConfigureSheet.ui";
    writeFile(layout, wide);

    const struct {
        const char* slider;
        const char* label;
        RzField     field;
        double      scale; // slider = scale x field
    } cases[] = {
        {"IBringSlider_", "IBringLabel_", RzField::rings, 1},
        {"IBdampingSlider_", "IBdampingLabel_", RzField::damping, 100},
        {"IBincSlider_", "IBincLabel_", RzField::inc, 400},
        {"IBstepSlider_", "IBstepLabel_", RzField::step, 1},
        {"IBxSlider_", "IBxLabel_", RzField::X, 1},
        {"IBtessSlider_", "IBtessLabel_", RzField::tesso, 1},
    };
    RzSaverView view(*surface);
    view.initWithFrame(makeRect(0, 0, 64, 64), false);
    for (const bool top : {false, true}) {
        SheetWindow* sheet = view.configureSheet();
        ASSERT_NE(sheet, nullptr);
        if (top)
            dynamic_cast<CheckBox*>(sheet->controlWithIdentifier("IBrealTimeCheck_"))
                ->performClick();
        for (const auto& c : cases) {
            auto* slider = dynamic_cast<Slider*>(sheet->controlWithIdentifier(c.slider));
            ASSERT_NE(slider, nullptr);
            slider->slideTo(top ? slider->maxValue() : slider->minValue());
        }
        dynamic_cast<Button*>(sheet->controlWithIdentifier("okButton"))->performClick();
        ASSERT_FALSE(sheet->isVisible());

        const RzSaverSettings stored = loadRzSettings(RzSaverView::moduleDefaults());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.slider) + (top ? " at its top" : " at its bottom"));
            const RzFieldRow& b     = rzBounds(c.field);
            const double      bound = top ? b.high : b.low;
            const double      value = rzFieldValue(view.settings(), c.field);
            if (c.field == RzField::step && !top) {
                EXPECT_EQ(value, 1.0) << "real time holds the time scale at 1";
                continue;
            }
            if (c.field == RzField::inc)
                EXPECT_EQ(value, static_cast<double>(static_cast<float>(bound)));
            else if (c.field == RzField::step)
                EXPECT_EQ(value, TextField::numberShown(bound));
            else
                EXPECT_EQ(value, bound);
            EXPECT_EQ(static_cast<float>(rzFieldValue(stored, c.field)),
                      static_cast<float>(value)); // damping and step are stored as floats
            const auto* label = dynamic_cast<TextField*>(sheet->controlWithIdentifier(c.label));
            EXPECT_EQ(label->text(), TextField::formatNumber(value));
            const auto* slider = dynamic_cast<Slider*>(sheet->controlWithIdentifier(c.slider));
            EXPECT_NEAR(slider->doubleValue(), c.scale * value, 1e-6 * c.scale * std::abs(value));
        }
    }
    std::filesystem::remove(layout);
}

} // namespace
