// The saver view's settings sheet: the real layout and binding table, the actions, accepting and
// cancelling, with the stored defaults in a temporary config folder. Built twice: with plain
// controls (no display needed; the view has no OpenGL surface, which the sheet does not depend
// on) and, with SHEET_TOOLKIT_GTK, driving the real GTK widgets under an X server.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) it would trip over

#include "Bundle.h"
#include "Controls.h"
#include "HostSurface.h"
#include "LayoutLoader.h"
#include "RecordDiff.h"
#include "RzModel.h"
#include "RzSaverView.h"
#include "RzSettingsStore.h"
#include "RzViewSettings.h"
#include "ScreenSaverDefaults.h"
#include "TestSupport.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Drives the saver view's settings sheet the way a user would and checks three places: the view's
// record, the controls and labels, and the stored file. Each test starts with an empty config
// folder and an off-screen surface. It makes a view, asks it for the sheet, moves controls found
// by identifier and then presses OK, Cancel or the defaults button. Before OK an edit lives only
// in the view's record, so tests of storing read back through stored() or a second view. Tests
// that need a stored record or overrides must prepare them before the view is made.
class SheetViewTest : public ::testing::Test {
protected:
#ifdef SHEET_TOOLKIT_GTK
    SheetViewTest() {
        setControlToolkit(ControlToolkit::Gtk);
    }
#else
    SheetViewTest() {
        setControlToolkit(ControlToolkit::Plain);
    }
#endif

    // Each call gives a fresh view on the same surface, so a second call stands for a later start
    // that finds what the first one stored. Callers declare the overrides before the view, so they
    // outlive it.
    std::unique_ptr<RzSaverView> makeView(const ScreenSaverDefaults* overrides = nullptr) {
        auto view = std::make_unique<RzSaverView>(*surface_, overrides);
        view->initWithFrame(makeRect(0, 0, 320, 240), false);
        return view;
    }

    // A test that prepares a stored record writes into the returned object and must call
    // synchronize() before it makes the view that is to read it.
    static ScreenSaverDefaults stored() {
        return RzSaverView::moduleDefaults();
    }

    // Gives null both for an unknown identifier and for a control of another type. ADD_FAILURE is
    // used because the ASSERT macros only work in functions returning void; it marks the test
    // failed but lets it run on.
    template <class T> static T* control(SheetWindow* sheet, const char* id) {
        auto* c = dynamic_cast<T*>(sheet->controlWithIdentifier(id));
        if (!c) ADD_FAILURE() << "no " << id << " in the sheet";
        return c;
    }
    // A missing label reads as an empty string, after control() has already recorded the failure.
    static std::string text(SheetWindow* sheet, const char* id) {
        auto* label = control<TextField>(sheet, id);
        return label ? label->text() : "";
    }

    // The order of these members matters. The folder must exist before config_ takes its path, and
    // destruction runs backwards: the surface goes first, then the old variable comes back, then
    // the folder is removed.
    TempDir                      home_;
    ScopedEnv                    config_{"XDG_CONFIG_HOME", home_.path().string()};
    std::unique_ptr<HostSurface> surface_ = HostSurface::offScreen(nullptr, 320, 240);
};

TEST_F(SheetViewTest, TheLayoutLoadsWithEveryOutletAndShowsTheRecord) {
    auto         view  = makeView();
    SheetWindow* sheet = view->configureSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->identifier(), "IBconfigureSheet_");
    // The built-in record, as the sliders (100 x damping, 400 x inc) and labels show it.
    EXPECT_EQ(control<Slider>(sheet, "IBtessSlider_")->intValue(), 23);
    EXPECT_EQ(control<Slider>(sheet, "IBringSlider_")->intValue(), 8);
    // 0.015 x 400 = 6, so this built-in value falls on a whole slider position.
    EXPECT_EQ(control<Slider>(sheet, "IBincSlider_")->intValue(), 6);
    EXPECT_EQ(control<Slider>(sheet, "IBdampingSlider_")->intValue(), 0);
    EXPECT_EQ(control<Slider>(sheet, "IBxSlider_")->intValue(), 15);
    EXPECT_EQ(control<Slider>(sheet, "IBySlider_")->intValue(), 12);
    EXPECT_EQ(control<Slider>(sheet, "IBzSlider_")->intValue(), 15);
    EXPECT_EQ(text(sheet, "IBincLabel_"), "0.015");
    EXPECT_EQ(text(sheet, "IBdampingLabel_"), "0");
    EXPECT_EQ(text(sheet, "IBstepLabel_"), "1");
    EXPECT_EQ(text(sheet, "IBringLabel_"), "8");
    EXPECT_EQ(text(sheet, "IBtessLabel_"), "23");
    EXPECT_EQ(text(sheet, "IByLabel_"), "12");
    EXPECT_EQ(control<CheckBox>(sheet, "IBrealTimeCheck_")->intValue(), 1);
    EXPECT_EQ(control<CheckBox>(sheet, "IBinteriorCheck_")->intValue(), 0);
    EXPECT_EQ(control<CheckBox>(sheet, "IBshowClockCheck_")->intValue(), 1);
    EXPECT_FALSE(control<Slider>(sheet, "IBstepSlider_")->isEnabled()); // real time
    // The label must show the bundle's version, or a question mark when the bundle has no such
    // key.
    EXPECT_EQ(
        text(sheet, "IBversion_"),
        RzSaverView::classBundle().objectForInfoDictionaryKey("CFBundleVersion").value_or("?"));
    // Showing the record sent no action: the record still says "first start".
    EXPECT_EQ(view->settings().useDefaults, 1);
    EXPECT_EQ(view->configureSheet(), sheet) << "loaded once and kept";
}

TEST_F(SheetViewTest, StoredValuesAreShownWithoutBeingChanged) {
    ScreenSaverDefaults d = stored();
    RzSaverSettings     s = builtInSettings();
    // The values fall on whole positions: 0.1 x 100 = 10 and 0.01 x 400 = 4. Real time is off
    // because the step slider is enabled only then.
    s.rings = 5, s.damping = 0.1, s.inc = 0.01f, s.realTime = 0, s.step = 2.5, s.X = -7;
    s.useDefaults = 0;
    writeRzSettings(d, s);
    ASSERT_TRUE(d.synchronize());

    auto                  view   = makeView();
    // A copy taken before the sheet is loaded. If filling the controls ran their actions, the
    // record would pick up slider positions and a cleared useDefaults, and the comparison below
    // would show it.
    const RzSaverSettings before = view->settings();
    SheetWindow*          sheet  = view->configureSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(recordDiff(before, view->settings()), "");
    EXPECT_EQ(control<Slider>(sheet, "IBringSlider_")->intValue(), 5);
    EXPECT_EQ(control<Slider>(sheet, "IBdampingSlider_")->intValue(), 10);
    EXPECT_EQ(control<Slider>(sheet, "IBincSlider_")->intValue(), 4);
    EXPECT_DOUBLE_EQ(control<Slider>(sheet, "IBstepSlider_")->doubleValue(), 2.5);
    EXPECT_TRUE(control<Slider>(sheet, "IBstepSlider_")->isEnabled());
    EXPECT_EQ(text(sheet, "IBdampingLabel_"), "0.1"); // stored as a float, shown readably
    EXPECT_EQ(text(sheet, "IBincLabel_"), "0.01");
    EXPECT_EQ(text(sheet, "IBstepLabel_"), "2.5");
    EXPECT_EQ(text(sheet, "IBxLabel_"), "-7");
    // The field is a double but the file holds a float, so 0.1 comes back as about 0.1000000015.
    // Comparing with plain 0.1 would fail, though the label still reads 0.1.
    EXPECT_EQ(view->settings().damping, static_cast<double>(0.1f));
}

// Each action: the user moves one control; the field and its label follow, useDefaults drops to 0.
TEST_F(SheetViewTest, EveryActionSetsItsFieldAndLabel) {
    using Get = std::function<double(const RzSaverSettings&)>;
    // Slider rows follow the scales: 8 / 400 = 0.02 and 25 / 100 = 0.25. The camera rows also
    // check rounding to the nearest whole number, -7.4 to -7 and 29.6 to 30. Check box rows expect
    // the opposite of the built-in value, so interior goes to 1 and the others to 0. The step
    // slider has no row because the built-in real time setting locks it; it has a test of its own.
    const struct {
        const char* control;
        double      to; // slider position; for a check box: clicked once
        const char* label;
        Get         field;
        double      value;
        const char* shown;
    } cases[] = {
        {"IBincSlider_", 8, "IBincLabel_", [](auto& s) { return s.inc; }, 0.02f, "0.02"},
        {"IBringSlider_", 12, "IBringLabel_", [](auto& s) { return s.rings; }, 12, "12"},
        {"IBdampingSlider_", 25, "IBdampingLabel_", [](auto& s) { return s.damping; }, 0.25,
         "0.25"},
        {"IBxSlider_", -7.4, "IBxLabel_", [](auto& s) { return s.X; }, -7, "-7"},
        {"IBySlider_", 3, "IByLabel_", [](auto& s) { return s.Y; }, 3, "3"},
        {"IBzSlider_", 29.6, "IBzLabel_", [](auto& s) { return s.Z; }, 30, "30"},
        {"IBtessSlider_", 40, "IBtessLabel_", [](auto& s) { return s.tesso; }, 40, "40"},
        {"IBrealTimeCheck_", 0, nullptr, [](auto& s) { return s.realTime; }, 0, nullptr},
        {"IBfilledCheck_", 0, nullptr, [](auto& s) { return s.filled; }, 0, nullptr},
        {"IBinteriorCheck_", 0, nullptr, [](auto& s) { return s.interior; }, 1, nullptr},
        {"IBshadowCheck_", 0, nullptr, [](auto& s) { return s.shadow; }, 0, nullptr},
        {"IBantialiasCheck_", 0, nullptr, [](auto& s) { return s.antialias; }, 0, nullptr},
        {"IBshowClockCheck_", 0, nullptr, [](auto& s) { return s.showClock; }, 0, nullptr},
    };
    // A new view for each row, so that useDefaults starts at 1 again and no earlier edit can hide
    // a missing one. Nothing is stored between rows, as OK is never pressed.
    for (const auto& c : cases) {
        auto         view  = makeView();
        SheetWindow* sheet = view->configureSheet();
        ASSERT_NE(sheet, nullptr);
        Control* target = sheet->controlWithIdentifier(c.control);
        ASSERT_NE(target, nullptr) << c.control;
        // The rows mix two kinds of control, so the type found here decides between a slide and a
        // click.
        if (auto* slider = dynamic_cast<Slider*>(target))
            EXPECT_TRUE(slider->slideTo(c.to)) << c.control;
        else
            EXPECT_TRUE(dynamic_cast<CheckBox*>(target)->performClick()) << c.control;
        EXPECT_EQ(c.field(view->settings()), c.value) << c.control;
        EXPECT_EQ(view->settings().useDefaults, 0) << c.control;
        // Check box rows have a null label, which must not reach text().
        if (c.label) {
            EXPECT_EQ(text(sheet, c.label), c.shown) << c.control;
        }
    }
}

// Every built-in value is a slider position, and no slider reaches past what the model and the
// scene are built for.
TEST_F(SheetViewTest, SliderRangesReachTheBuiltInValuesAndStayInBounds) {
    // The lambdas in the table hold this record by reference, so it has to be declared before them
    // and outlive them.
    const RzSaverSettings d = builtInSettings();
    // lo and hi are outer limits, not the expected ends: a slider may cover less but not more. The
    // position is the built-in value in slider units, for example 6 for an inc of 0.015.
    const struct {
        const char*                                 slider;
        double                                      position, lo, hi;
        std::function<bool(const RzSaverSettings&)> isBuiltIn;
    } cases[] = {
        {"IBringSlider_", 8, 1, RzModel::maxRings, [&](auto& s) { return s.rings == d.rings; }},
        {"IBtessSlider_", 23, RzViewBounds::minTesso, RzViewBounds::maxTesso,
         [&](auto& s) { return s.tesso == d.tesso; }},
        {"IBincSlider_", 6, 1, 400, [&](auto& s) { return s.inc == d.inc; }},
        {"IBdampingSlider_", 0, 0, 100, [&](auto& s) { return s.damping == d.damping; }},
        {"IBxSlider_", 15, -RzViewBounds::maxEyeDistance, RzViewBounds::maxEyeDistance,
         [&](auto& s) { return s.X == d.X; }},
        {"IBySlider_", 12, -RzViewBounds::maxEyeDistance, RzViewBounds::maxEyeDistance,
         [&](auto& s) { return s.Y == d.Y; }},
        {"IBzSlider_", 15, -RzViewBounds::maxEyeDistance, RzViewBounds::maxEyeDistance,
         [&](auto& s) { return s.Z == d.Z; }},
        {"IBstepSlider_", 1.0, 0.01, 100, [&](auto& s) { return s.step == d.step; }},
    };
    auto         view  = makeView();
    SheetWindow* sheet = view->configureSheet();
    ASSERT_NE(sheet, nullptr);
    // A locked slider refuses to move. Without this click the step row would pass on the untouched
    // built-in 1.0 and prove nothing.
    control<CheckBox>(sheet, "IBrealTimeCheck_")->performClick(); // frees the step slider
    for (const auto& c : cases) {
        auto* slider = control<Slider>(sheet, c.slider);
        ASSERT_NE(slider, nullptr);
        EXPECT_GE(slider->minValue(), c.lo) << c.slider;
        EXPECT_LE(slider->maxValue(), c.hi) << c.slider;
        // The view starts out with the built-in values, so sliding straight to the position could
        // pass even if the action did nothing. The comparison after the return is exact, so the
        // scaling must give back the very same number.
        slider->slideTo(slider->maxValue()); // move away, then back to the built-in position
        slider->slideTo(c.position);
        EXPECT_TRUE(c.isBuiltIn(view->settings())) << c.slider;
    }
    // The farthest eye the three camera sliders can place is still one the scene shows whole.
    double farthest = 0;
    // Limits on single axes are not enough, since the eye can sit in a corner of the box. Three
    // reaches of 30, for instance, put it sqrt(2700), about 52, from the centre.
    for (const char* id : {"IBxSlider_", "IBySlider_", "IBzSlider_"}) {
        const auto*  slider = control<Slider>(sheet, id);
        // The longer side counts when a range is not symmetric: -30 to 20 would give a reach of
        // 30.
        const double reach  = std::max(-slider->minValue(), slider->maxValue());
        farthest += reach * reach;
    }
    EXPECT_LE(std::sqrt(farthest), RzViewBounds::maxEyeDistance);
}

TEST_F(SheetViewTest, RealTimeForcesStepOneAndFreesItOnlyWhenTurnedOff) {
    auto         view  = makeView();
    SheetWindow* sheet = view->configureSheet();
    ASSERT_NE(sheet, nullptr);
    auto* realTime = control<CheckBox>(sheet, "IBrealTimeCheck_");
    auto* step     = control<Slider>(sheet, "IBstepSlider_");

    EXPECT_FALSE(step->slideTo(3)) << "locked while real time is on";
    ASSERT_TRUE(realTime->performClick()); // off
    EXPECT_TRUE(step->isEnabled());
    EXPECT_EQ(view->settings().step, 1.0) << "kept until the slider moves";
    // An ASSERT, because the return to 1.0 below means something only if the step has really left
    // it.
    ASSERT_TRUE(step->slideTo(2.5));
    EXPECT_EQ(view->settings().step, 2.5);
    EXPECT_EQ(text(sheet, "IBstepLabel_"), "2.5");

    ASSERT_TRUE(realTime->performClick()); // on again
    EXPECT_EQ(view->settings().realTime, 1);
    EXPECT_EQ(view->settings().step, 1.0);
    EXPECT_EQ(step->doubleValue(), 1.0);
    EXPECT_EQ(text(sheet, "IBstepLabel_"), "1");
    EXPECT_FALSE(step->isEnabled());

    // The earlier 2.5 is not remembered: turning real time on overwrote it, and turning it off
    // again only unlocks the slider.
    ASSERT_TRUE(realTime->performClick()); // off: still 1.0
    EXPECT_EQ(view->settings().step, 1.0);
    EXPECT_TRUE(step->isEnabled());
}

// OK stores what the user changed over what is stored; a key nobody touched stays as the file
// has it, or absent (and an absent key reads back as its built-in value).
TEST_F(SheetViewTest, AcceptingStoresTheEditsOverWhatIsStored) {
    auto         view  = makeView();
    SheetWindow* sheet = view->configureSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->beginSheet(0);
    control<Slider>(sheet, "IBringSlider_")->slideTo(12);
    control<CheckBox>(sheet, "IBshadowCheck_")->performClick();
    control<Button>(sheet, "okButton")->performClick();
    EXPECT_FALSE(sheet->isVisible());

    ScreenSaverDefaults d = stored();
    // Two edits, plus the flag that every edit clears. Writing the whole record here would freeze
    // today's built-in values into the file.
    EXPECT_EQ(d.values().size(), 3u) << "Rings, Shadow and Use defaults";
    EXPECT_EQ(d.integerForKey("Use defaults"), 0);
    EXPECT_EQ(d.integerForKey("Rings"), 12);
    EXPECT_EQ(d.integerForKey("Shadow"), 0);
    // The 14 absent keys must read back as built-in values for the two records to agree.
    EXPECT_EQ(recordDiff(loadRzSettings(d), view->settings()), "");

    // A full file: one more edit changes one key, the others keep their stored values.
    RzSaverSettings s = loadRzSettings(d);
    // Rounded to float first, because that is how damping is stored; a plain 0.3 would differ from
    // the value read back.
    s.damping         = static_cast<double>(0.3f);
    writeRzSettings(d, s);
    ASSERT_TRUE(d.synchronize());
    // From here on sheet points into the second view. It read the full file when it was made, so
    // the synchronize() above has to come first.
    const auto again = makeView();
    sheet            = again->configureSheet();
    control<Slider>(sheet, "IBtessSlider_")->slideTo(40);
    control<Button>(sheet, "okButton")->performClick();
    s.tesso = 40;
    // writeRzSettings filled in every key, so the count is that of a complete record and the edit
    // replaces a value without adding a key.
    EXPECT_EQ(stored().values().size(), 17u);
    EXPECT_EQ(recordDiff(loadRzSettings(stored()), s), "");
}

// Overrides are a layer for this run: the sheet shows them, OK stores only what the user
// changed over the stored record, and the overrides stay in force.
TEST_F(SheetViewTest, OverridesAreShownAndNeverStored) {
    // The stored values differ from the overrides below (8 against 3, 1 against 0, 10 against 20),
    // so an override that leaked into the file would show up.
    RzSaverSettings s = builtInSettings();
    s.rings = 8, s.shadow = 1, s.X = 10, s.useDefaults = 0;
    ScreenSaverDefaults d = stored();
    writeRzSettings(d, s);
    ASSERT_TRUE(d.synchronize());

    ScreenSaverDefaults overrides = ScreenSaverDefaults::inMemory();
    overrides.setInteger(3, RzSettingsKeys::rings);
    overrides.setInteger(0, RzSettingsKeys::shadow);
    overrides.setFloat(20, RzSettingsKeys::cameraX);
    auto         view  = makeView(&overrides);
    SheetWindow* sheet = view->configureSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(text(sheet, "IBringLabel_"), "3") << "the sheet shows what is in force";
    EXPECT_EQ(control<CheckBox>(sheet, "IBshadowCheck_")->intValue(), 0);
    control<Slider>(sheet, "IBdampingSlider_")->slideTo(40);
    control<Slider>(sheet, "IBxSlider_")->slideTo(-5); // an edit of an overridden field
    control<Button>(sheet, "okButton")->performClick();

    // Rings and shadow keep their stored 8 and 1 although the sheet showed 3 and 0. Only the two
    // edited fields change, damping as 40 / 100.
    RzSaverSettings expected = s;
    expected.damping         = 0.4f; // stored as a float
    expected.X               = -5;
    EXPECT_EQ(recordDiff(loadRzSettings(stored()), expected), "");
    EXPECT_EQ(view->settings().rings, 3) << "still in force after OK";
    EXPECT_EQ(view->settings().shadow, 0);
    // An edit wins over the override of its own field: the 20 in force gives way to -5, while
    // rings and shadow stay overridden.
    EXPECT_EQ(view->settings().X, -5);
}

TEST_F(SheetViewTest, CancellingReturnsToWhatWasInForceOverridesIncluded) {
    ScreenSaverDefaults overrides = ScreenSaverDefaults::inMemory();
    overrides.setInteger(1, RzSettingsKeys::rings);
    auto                  view   = makeView(&overrides);
    const RzSaverSettings before = view->settings();
    ASSERT_EQ(before.rings, 1);
    // Both passes use the same view and sheet, so the second also checks that a cancelled sheet
    // can be opened and edited again.
    for (const bool closeWindow : {false, true}) {
        SheetWindow* sheet = view->configureSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->beginSheet(0);
        control<Slider>(sheet, "IBringSlider_")->slideTo(20);
        // Pressed after the slide, so that cancelling has to undo both an edit and a reset.
        control<Button>(sheet, "defaultsButton")->performClick();
        if (closeWindow)
            sheet->performClose();
        else
            control<Button>(sheet, "cancelButton")->performClick();
        EXPECT_EQ(recordDiff(view->settings(), before), "") << closeWindow;
        EXPECT_EQ(text(sheet, "IBringLabel_"), "1");
    }
    EXPECT_FALSE(std::filesystem::exists(stored().file()));
}

// A save that fails leaves the sheet open with the edits and says why in it; OK tries again.
TEST_F(SheetViewTest, AFailedSaveKeepsTheSheetOpenWithTheEdits) {
    // A plain file stands where the config folder should be, so no settings folder can be created
    // beneath it. Unlike removed permissions, this also stops a test run as root.
    const auto blocker = home_.path() / "not-a-folder";
    testsupport::writeFile(blocker, "x");
    // Hides the fixture's variable for this test only and must come before the view. On leaving
    // the scope it puts the fixture's folder back.
    ScopedEnv    config("XDG_CONFIG_HOME", blocker.string()); // the settings folder cannot be made
    auto         view  = makeView();
    SheetWindow* sheet = view->configureSheet();
    ASSERT_NE(sheet, nullptr);
    auto* message = control<TextField>(sheet, "saveMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isHidden());
    sheet->beginSheet(0);
    control<Slider>(sheet, "IBringSlider_")->slideTo(12);
    {
        // The inner scope covers just the failing click, so the line counted can only come from
        // that save.
        testsupport::StderrCapture err;
        control<Button>(sheet, "okButton")->performClick();
        EXPECT_EQ(testsupport::lineCount(err.text()), 1);
    }
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(message->isHidden());
    EXPECT_NE(message->text().find("could not be saved"), std::string::npos) << message->text();
    EXPECT_NE(message->text().find("not-a-folder"), std::string::npos) << message->text();
    EXPECT_EQ(view->settings().rings, 12);
    EXPECT_EQ(text(sheet, "IBringLabel_"), "12");

    // With the file gone its name is free for a folder, so the same OK button now succeeds, and
    // the old message must disappear with the sheet.
    std::filesystem::remove(blocker);
    control<Button>(sheet, "okButton")->performClick();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(message->isHidden());
    EXPECT_EQ(stored().integerForKey("Rings"), 12);
}

// Start, Cancel, OK: a broken file is worth one line in the run, not one each time.
TEST_F(SheetViewTest, ABrokenFileIsReportedOncePerRun) {
    // The path is asked for while no file exists yet, so this call cannot use up the one report
    // the test counts.
    const auto file = stored().file();
    testsupport::writeFile(file, "Rings = ?\n");
    // Started before the view is made, since the view may already report the file when it first
    // reads it.
    testsupport::StderrCapture err;
    auto                       view  = makeView();
    SheetWindow*               sheet = view->configureSheet();
    ASSERT_NE(sheet, nullptr);
    control<Button>(sheet, "cancelButton")->performClick();
    view->configureSheet();
    control<Slider>(sheet, "IBringSlider_")->slideTo(4);
    control<Button>(sheet, "okButton")->performClick();
    const std::string said     = err.text();
    std::size_t       mentions = 0;
    // Counts lines, not occurrences: after each hit the search goes on from the end of that line,
    // so a message naming both the file and its .corrupt copy counts once. If no newline follows,
    // the search starts at npos and the loop ends.
    for (auto at = said.find(file.string()); at != std::string::npos;
         at      = said.find(file.string(), said.find('\n', at)))
        ++mentions;
    EXPECT_EQ(mentions, 1u) << said;
    EXPECT_EQ(stored().integerForKey("Rings"), 4);
    // The unreadable text must survive byte for byte beside the newly written file, so the user
    // can still recover it.
    EXPECT_EQ(testsupport::readFile(file.string() + ".corrupt"), "Rings = ?\n");
}

TEST_F(SheetViewTest, CancellingAtFirstStartKeepsTheBuiltInsAndStoresNothing) {
    for (const bool closeWindow : {false, true}) { // the Cancel button, or the window's close box
        auto         view  = makeView();
        SheetWindow* sheet = view->configureSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->beginSheet(0);
        control<Slider>(sheet, "IBringSlider_")->slideTo(3);
        control<Slider>(sheet, "IBxSlider_")->slideTo(-20);
        // Has to come before the step slider is moved, which stays locked while real time is on.
        control<CheckBox>(sheet, "IBrealTimeCheck_")->performClick();
        control<Slider>(sheet, "IBstepSlider_")->slideTo(3);
        if (closeWindow)
            sheet->performClose();
        else
            control<Button>(sheet, "cancelButton")->performClick();

        EXPECT_FALSE(sheet->isVisible());
        // Compares the whole record, so useDefaults must also be back at 1 and the next start
        // still counts as the first.
        EXPECT_EQ(recordDiff(builtInSettings(), view->settings()), "");
        EXPECT_EQ(control<Slider>(sheet, "IBringSlider_")->intValue(), 8) << "controls follow";
        EXPECT_FALSE(std::filesystem::exists(stored().file())) << stored().file();
    }
}

TEST_F(SheetViewTest, CancellingRestoresWhatWasStored) {
    {
        // This view is gone at the end of the block, so the next one can know the 12 only from the
        // file.
        auto  view  = makeView();
        auto* sheet = view->configureSheet();
        ASSERT_NE(sheet, nullptr);
        control<Slider>(sheet, "IBringSlider_")->slideTo(12);
        control<Button>(sheet, "okButton")->performClick();
    }
    auto view = makeView();
    EXPECT_EQ(view->settings().rings, 12);
    auto* sheet = view->configureSheet();
    control<Slider>(sheet, "IBringSlider_")->slideTo(20);
    control<Slider>(sheet, "IBdampingSlider_")->slideTo(50);
    EXPECT_EQ(view->settings().rings, 20);
    control<Button>(sheet, "cancelButton")->performClick();
    EXPECT_EQ(view->settings().rings, 12);
    EXPECT_EQ(view->settings().damping, 0.0);
    // Stays 0, because the earlier OK stored it; cancelling goes back to the stored record and not
    // to the built-in one.
    EXPECT_EQ(view->settings().useDefaults, 0);
}

TEST_F(SheetViewTest, TheDefaultsButtonRestoresTheBuiltInValues) {
    auto  view  = makeView();
    auto* sheet = view->configureSheet();
    ASSERT_NE(sheet, nullptr);
    control<Slider>(sheet, "IBringSlider_")->slideTo(20);
    control<CheckBox>(sheet, "IBinteriorCheck_")->performClick();
    // Neither OK nor Cancel follows, so the checks below see the effect of this button alone on
    // the record, the slider and the label.
    control<Button>(sheet, "defaultsButton")->performClick();
    EXPECT_EQ(view->settings().rings, 8);
    EXPECT_EQ(view->settings().interior, 0);
    EXPECT_EQ(control<Slider>(sheet, "IBringSlider_")->intValue(), 8);
    EXPECT_EQ(text(sheet, "IBringLabel_"), "8");
}

TEST_F(SheetViewTest, InnerTessellationsAndSizeAreWrittenBackUnchanged) {
    ScreenSaverDefaults d = stored();
    RzSaverSettings     s = builtInSettings();
    // No test here moves a control for these two fields. They stand for stored values that OK must
    // carry along untouched when another field is edited.
    s.tessi = 7, s.radius = 0.2f;
    writeRzSettings(d, s);
    ASSERT_TRUE(d.synchronize());

    auto  view  = makeView();
    auto* sheet = view->configureSheet();
    ASSERT_NE(sheet, nullptr);
    control<Slider>(sheet, "IBtessSlider_")->slideTo(30);
    control<Button>(sheet, "okButton")->performClick();
    const ScreenSaverDefaults after = stored();
    // The key is spelled with a single l in the file, and stored settings are found only under
    // that exact spelling.
    EXPECT_EQ(after.integerForKey("Inner tesselations"), 7);
    EXPECT_EQ(after.floatForKey("Size"), 0.2f);
    EXPECT_EQ(after.integerForKey("Outer tesselations"), 30);
}

TEST_F(SheetViewTest, TheVersionTextIsSetOnceWhenTheSheetIsFirstLoaded) {
    auto  view  = makeView();
    auto* sheet = view->configureSheet();
    ASSERT_NE(sheet, nullptr);
    auto* version = control<TextField>(sheet, "IBversion_");
    EXPECT_FALSE(version->text().empty());
    // A marker: if cancelling or asking for the sheet again set the version text anew, this word
    // would be overwritten.
    version->setText("edited");
    control<Button>(sheet, "cancelButton")->performClick();
    EXPECT_EQ(view->configureSheet(), sheet);
    EXPECT_EQ(version->text(), "edited");
}

} // namespace
