// The saver view without a display: creation from stored or built-in settings, overrides, the
// pixel-format request, the life cycle without an OpenGL surface, and the built bundle.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "Bundle.h"
#include "CommandLine.h"
#include "Headless.h"
#include "HostSettings.h"
#include "HostSurface.h"
#include "RecordDiff.h"
#include "RzSaverView.h"
#include "RzSettingsStore.h"
#include "SaverPlugin.h"
#include "ScreenSaverDefaults.h"
#include "TestSupport.h"

#include <set>
#include <sstream>
#include <vector>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

class SaverView : public ::testing::Test {
protected:
    TempDir   home;
    ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};
    // No display: the view can never have OpenGL here.
    std::unique_ptr<HostSurface> surface = HostSurface::offScreen(nullptr, 64, 48);
    const Rect                   frame   = makeRect(0, 0, 64, 48);

    fs::path settingsFile() const {
        return home.path() / "saverkit" / (RzSaverView::classBundle().bundleIdentifier() + ".conf");
    }
    void store(const RzSaverSettings& settings) const {
        ScreenSaverDefaults defaults = RzSaverView::moduleDefaults();
        writeRzSettings(defaults, settings);
        ASSERT_TRUE(defaults.synchronize());
    }
    // Three rings stored; five rings and no shadow given for this run.
    RzSaverSettings storeThreeRings() const {
        RzSaverSettings settings = builtInSettings();
        settings.rings           = 3;
        settings.useDefaults     = 0;
        store(settings);
        return settings;
    }
    static ScreenSaverDefaults fiveRingsNoShadow() {
        ScreenSaverDefaults overrides = ScreenSaverDefaults::inMemory();
        overrides.setInteger(5, RzSettingsKeys::rings);
        overrides.setInteger(0, RzSettingsKeys::shadow);
        return overrides;
    }
};

} // namespace

TEST_F(SaverView, FirstStartUsesBuiltInDefaultsAndStoresNothing) {
    ASSERT_EQ(RzSaverView::classBundle().bundleIdentifier(), "org.rzsaver.RzSaver");
    StderrCapture err;
    RzSaverView   view(*surface);
    EXPECT_EQ(view.initWithFrame(frame, true), &view);
    EXPECT_EQ(recordDiff(view.settings(), builtInSettings()), "");
    EXPECT_EQ(view.settings().useDefaults, 1);
    EXPECT_TRUE(view.isPreview());
    EXPECT_EQ(view.frame(), frame);
    EXPECT_FALSE(fs::exists(settingsFile()));

    // Without OpenGL: no subview, no sheet, and the life cycle only keeps the base's flag.
    EXPECT_EQ(view.openGLView(), nullptr);
    EXPECT_TRUE(view.subviews().empty());
    EXPECT_FALSE(view.hasConfigureSheet());
    view.startAnimation();
    EXPECT_TRUE(view.isAnimating());
    view.animateOneFrame();
    EXPECT_EQ(view.runningModel(), nullptr);
    view.stopAnimation();
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(lineCount(err.text()), 1) << "one line: no OpenGL surface";
    EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(SaverView, StoredSettingsAreLoadedAtCreation) {
    RzSaverSettings settings = builtInSettings();
    settings.rings           = 3;
    settings.X               = -4.0f;
    settings.useDefaults     = 0;
    store(settings);
    StderrCapture err;
    RzSaverView   view(*surface);
    view.initWithFrame(frame, false);
    EXPECT_EQ(recordDiff(view.settings(), settings), "");
}

TEST_F(SaverView, OverridesApplyForTheRunAndAreNeverStored) {
    storeThreeRings();
    const std::string before = readFile(settingsFile());

    const ScreenSaverDefaults overrides = fiveRingsNoShadow();
    StderrCapture             err;
    RzSaverView               view(*surface, &overrides);
    view.initWithFrame(frame, false);
    EXPECT_EQ(view.settings().rings, 5);
    EXPECT_EQ(view.settings().shadow, 0);
    EXPECT_EQ(view.settings().useDefaults, 0) << "the rest comes from the stored settings";
    EXPECT_EQ(readFile(settingsFile()), before);
}

// The host's request for no stored settings (XScreenSaver's runs): built-in values under the
// overrides, and accepting the sheet writes nothing.
TEST_F(SaverView, WithoutStoredSettingsStartsFromBuiltInAndStoresNothing) {
    RzSaverSettings settings = builtInSettings();
    settings.rings = 3, settings.shadow = 0, settings.showClock = 0, settings.useDefaults = 0;
    store(settings);
    const std::string before = readFile(settingsFile());

    ScreenSaverDefaults overrides = ScreenSaverDefaults::inMemory();
    overrides.setInteger(0, SaverStoredSettingsKey);
    overrides.setInteger(5, RzSettingsKeys::rings);
    StderrCapture err;
    RzSaverView   view(*surface, &overrides);
    view.initWithFrame(frame, false);
    RzSaverSettings expected = builtInSettings();
    expected.rings           = 5;
    EXPECT_EQ(recordDiff(view.settings(), expected), "");
    EXPECT_TRUE(view.writeRzDefaults()); // what OK does
    EXPECT_EQ(readFile(settingsFile()), before);
}

// The same arguments give the same run in every mode: the record the saver view of a display mode
// starts from and the one of --simulate are one record, and a damping of 0.1 (no float holds it)
// ends --simulate 300 at the same angle either way.
TEST_F(SaverView, TheCommandLineGivesTheViewTheRecordTheHeadlessModesRun) {
    storeThreeRings(); // never read: --no-stored-settings
    const std::vector<std::vector<std::string_view>> lines = {
        {"--no-stored-settings", "--rings", "1", "--damping", "0.1"},
        {"--no-stored-settings", "--rings", "2", "--increment", "0.01", "--step", "0.1",
         "--no-real-time", "--camera", "3.7,2,1"},
    };
    std::vector<std::string> runs;
    for (const auto& args : lines) {
        const ParsedCommandLine parsed = parseCommandLine(args, nullptr);
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        RzSaverSettings headless = builtInSettings();
        applyOverrides(parsed.line.overrides, headless);

        const ScreenSaverDefaults overrides = viewOverrides(parsed.line);
        RzSaverView               view(*surface, &overrides);
        view.initWithFrame(frame, false);
        EXPECT_EQ(recordDiff(view.settings(), headless), "");

        RzSaverSettings    a = headless, b = view.settings();
        std::ostringstream headlessRun, viewRun;
        ASSERT_EQ(simulate(a, 300, 0, headlessRun), 0);
        ASSERT_EQ(simulate(b, 300, 0, viewRun), 0);
        EXPECT_EQ(viewRun.str(), headlessRun.str());
        runs.push_back(headlessRun.str());
    }
    // The figure the first run has always ended at; through the stored keys' float it ended at
    // 0.4777167623643962.
    const std::string& first = runs.at(0);
    const std::string  last  = first.substr(first.rfind('\n', first.size() - 2) + 1);
    EXPECT_NE(last.find(",0.47771680187525728,"), std::string::npos) << last;
}

// Overrides are in force for the run, but saving stores the stored record: an override nobody
// edited never reaches the file.
TEST_F(SaverView, SavingStoresTheStoredRecordNotTheOverrides) {
    const RzSaverSettings     settings  = storeThreeRings();
    const ScreenSaverDefaults overrides = fiveRingsNoShadow();
    StderrCapture             err;
    RzSaverView               view(*surface, &overrides);
    view.initWithFrame(frame, false);
    EXPECT_EQ(view.settings().rings, 5);
    EXPECT_EQ(recordDiff(view.storedSettings(), settings), "");

    ASSERT_TRUE(view.writeRzDefaults());
    const ScreenSaverDefaults stored = RzSaverView::moduleDefaults();
    EXPECT_EQ(stored.integerForKey(RzSettingsKeys::rings), 3);
    EXPECT_EQ(stored.integerForKey(RzSettingsKeys::shadow), 1);
    EXPECT_EQ(recordDiff(loadRzSettings(stored), settings), "");
    EXPECT_EQ(view.settings().rings, 5) << "still in force for this run";

    view.restoreDefaults(nullptr);
    RzSaverSettings expected = builtInSettings();
    expected.useDefaults     = 0; // restoring leaves it alone
    EXPECT_EQ(recordDiff(view.settings(), expected), "");
}

TEST(PixelFormat, AttributesFollowInteriorAndAntialias) {
    using List        = std::vector<PixelFormatAttribute>;
    const List always = {OpenGLPFADoubleBuffer, OpenGLPFADepthSize, 8, OpenGLPFAMinimumPolicy};
    struct Case {
        int  interior, antialias;
        List extra;
    } cases[] = {
        {0, 0, {}},
        {1, 0, {OpenGLPFAAlphaSize, 8}},
        {0, 1, {OpenGLPFAAccumSize, 8}},
        {2, -1, {OpenGLPFAAlphaSize, 8, OpenGLPFAAccumSize, 8}}, // any non-zero value asks
    };
    for (const auto& c : cases) {
        RzSaverSettings settings = builtInSettings();
        settings.interior        = c.interior;
        settings.antialias       = c.antialias;
        const auto attributes    = RzSaverView::pixelFormatAttributes(settings);
        List       expected      = always;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        expected.push_back(OpenGLPFAEnd);
        EXPECT_EQ(List(attributes.begin(), attributes.begin() + expected.size()), expected)
            << c.interior << " " << c.antialias;
    }
}

// The bundle the build lays out: its information file and a text for every language it ships.
TEST(BuiltBundle, HasItsInformationAndTheLocalizedErrorText) {
    const Bundle bundle(RZ_BUNDLE_DIR);
    EXPECT_EQ(bundle.bundleIdentifier(), "org.rzsaver.RzSaver");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), RZ_PROJECT_VERSION);
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("NSPrincipalClass"), "RzSaverView");
    EXPECT_TRUE(fs::is_regular_file(
        bundle.bundlePath() / bundle.objectForInfoDictionaryKey("CFBundleExecutable").value()));

    std::set<std::string> texts;
    for (const char* language : {"en_GB.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8"}) {
        ScopedEnv    all("LC_ALL", std::nullopt);
        ScopedEnv    messages("LC_MESSAGES", std::nullopt);
        ScopedEnv    lang("LANG", language);
        const Bundle fresh(RZ_BUNDLE_DIR);
        const auto   text = fresh.localizedStringForKey("openglerror", "");
        EXPECT_NE(text, "") << language;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 4u) << "each language has its own text";
}
