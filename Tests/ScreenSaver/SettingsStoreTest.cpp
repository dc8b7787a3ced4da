// The stored settings: what is written under which key and type, what comes back, and how
// values that would break the model or the scene are brought into bounds when read.
#include "RecordDiff.h"
#include "RzModel.h"
#include "RzSettingsStore.h"
#include "ScreenSaverDefaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

using namespace testsupport;
namespace Keys = RzSettingsKeys;
using Type     = ScreenSaverDefaults::Value::Type;

namespace {

// Infinity and NaN both survive the narrowing to float in the table test, so the reader meets them
// as they are.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// A record in which every stored field differs from its built-in value.
RzSaverSettings unusualSettings() {
    // A field newly added to the store needs a line here as well. Left at its built-in value it
    // would pass the round trip even if writing dropped it, because an absent key also reads as
    // the built-in value.
    RzSaverSettings s = builtInSettings();
    s.inc             = 0.02f;
    s.rings           = 5;
    s.damping         = 0.1;
    s.step            = 0.3;
    s.realTime        = 0;
    // The fraction is there to be lost: 15.7 comes back as 15, cut towards zero and not rounded to
    // 16.
    s.X               = 15.7f;
    s.Y               = -3.0f;
    s.Z               = 7.0f;
    s.tessi           = 6;
    s.tesso           = 30;
    s.radius          = 0.2f;
    s.filled          = 0;
    s.interior        = 1;
    s.shadow          = 0;
    s.antialias       = 0;
    // The one field set here without a key of its own, so the round trip has to return the
    // built-in value and not this 4.
    s.moveLight       = 4;
    s.showClock       = 0;
    s.useDefaults     = 0;
    return s;
}

class StoredSettings : public ::testing::Test {
protected:
    // The order of these two members matters: the initializer of xdg calls home.path(), so home
    // has to be constructed first. Destruction runs the other way round, which ends the variable's
    // override before the directory object goes.
    TempDir   home;
    ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};

    // Returns a new object by value on each call, so a test can write through one and read through
    // another. It depends on xdg being in force, which the fixture sees to before a test body
    // runs.
    static ScreenSaverDefaults stored() {
        return ScreenSaverDefaults::defaultsForModuleWithName("org.rzsaver.RzSaver");
    }
};

} // namespace

TEST_F(StoredSettings, WriteThenReadKeepsEveryStoredField) {
    const RzSaverSettings written = unusualSettings();
    {
        // The block ends the writer's life before anything is read. The load below then works on a
        // second object and has to get its values from what synchronize() stored, not from those
        // still held in this one.
        ScreenSaverDefaults defaults = stored();
        writeRzSettings(defaults, written);
        ASSERT_TRUE(defaults.synchronize());
    }
    StderrCapture   err;
    RzSaverSettings read = loadRzSettings(stored());
    EXPECT_EQ(err.text(), "") << "nothing here is out of bounds";

    RzSaverSettings expected = written;
    expected.X               = 15.0f;                     // written as a float, read as an integer
    // Widening 0.1f gives about 0.10000000149, not the double 0.1 that was written, so the
    // expected record has to take the same detour through float.
    expected.damping         = static_cast<double>(0.1f); // stored at float precision
    expected.step            = static_cast<double>(0.3f);
    expected.moveLight       = builtInSettings().moveLight; // never stored
    EXPECT_EQ(recordDiff(read, expected), "");
}

TEST_F(StoredSettings, SeventeenKeysUnderTheirTypes) {
    ScreenSaverDefaults defaults = ScreenSaverDefaults::inMemory();
    writeRzSettings(defaults, builtInSettings());
    // The keys are spelled out instead of taken from RzSettingsKeys, so that changing the text of
    // a constant fails here. The spelling is part of the file format: settings saved under the old
    // text would no longer be found.
    const std::pair<const char*, Type> keys[] = {
        {"Increment", Type::Float},
        {"Rings", Type::Integer},
        {"Damping coefficient", Type::Float},
        {"Step value", Type::Float},
        {"Real time", Type::Integer},
        {"Camera X", Type::Float},
        {"Camera Y", Type::Float},
        {"Camera Z", Type::Float},
        {"Inner tesselations", Type::Integer},
        {"Outer tesselations", Type::Integer},
        {"Size", Type::Float},
        {"Fill mode", Type::Integer},
        {"Interior camera", Type::Integer},
        {"Shadow", Type::Integer},
        {"Antialias", Type::Integer},
        {"Show clock", Type::Integer},
        {"Use defaults", Type::Integer},
    };
    // Together with the loop this pins the exact set: seventeen distinct keys are each found and
    // the total is seventeen, so an extra key, for instance one for moveLight, would fail here.
    EXPECT_EQ(defaults.values().size(), std::size(keys));
    for (const auto& [key, type] : keys) {
        const auto value = defaults.objectForKey(key);
        ASSERT_TRUE(value) << key;
        EXPECT_EQ(value->type, type) << key;
    }
}

TEST_F(StoredSettings, PresenceOfUseDefaultsDecides) {
    // One capture spans all three loads, so the check at the end covers the first start, the
    // ignored keys and the partly filled record alike.
    StderrCapture err;
    EXPECT_EQ(recordDiff(loadRzSettings(stored()), builtInSettings()), ""); // first start
    EXPECT_FALSE(std::filesystem::exists(home.path() / "saverkit")) << "reading writes nothing";

    ScreenSaverDefaults defaults = ScreenSaverDefaults::inMemory();
    defaults.setInteger(3, Keys::rings); // stored keys without "Use defaults" are not settings
    EXPECT_EQ(recordDiff(loadRzSettings(defaults), builtInSettings()), "");
    // The same object with one more key: the 3 rings ignored a moment ago now count, although the
    // value stored here is 0.
    defaults.setInteger(0, Keys::useDefaults);
    RzSaverSettings expected = builtInSettings();
    expected.rings           = 3;
    expected.useDefaults     = 0;
    EXPECT_EQ(recordDiff(loadRzSettings(defaults), expected), "")
        << "every absent key takes its built-in value";
    EXPECT_EQ(err.text(), "") << "absent keys are not worth a warning";
}

// What the file may hold is what the command line accepts: anything else is brought to the
// nearest bound (or, when it is no finite number, to the built-in value) with one line naming the
// key and the stored value. Values inside the bounds are used as read, silently.
TEST_F(StoredSettings, ValuesOutsideTheBoundsAreBoundedWhenRead) {
    using Field       = std::function<double(const RzSaverSettings&)>;
    // The getters widen int, float and double fields to double so that one table can hold them
    // all.
    const Field rings = [](const RzSaverSettings& s) { return s.rings; };
    const Field tessi = [](const RzSaverSettings& s) { return s.tessi; };
    const Field tesso = [](const RzSaverSettings& s) { return s.tesso; };
    const Field size  = [](const RzSaverSettings& s) { return s.radius; };
    const Field inc   = [](const RzSaverSettings& s) { return s.inc; };
    const Field step  = [](const RzSaverSettings& s) { return s.step; };
    const Field damp  = [](const RzSaverSettings& s) { return s.damping; };
    const Field x     = [](const RzSaverSettings& s) { return s.X; };
    const Field y     = [](const RzSaverSettings& s) { return s.Y; };
    const Field z     = [](const RzSaverSettings& s) { return s.Z; };
    const Field fill  = [](const RzSaverSettings& s) { return s.filled; };
    struct Case {
        const char* key;
        double      stored; // written as an integer when whole and `integer` is set
        bool        integer;
        Field       field;
        // Compared exactly, so a float field needs its expected value at float precision: 0.3
        // stored as the size comes back as 0.3f, which does not equal the double 0.3.
        double      expected;
        const char* shown; // the stored value as the warning shows it; null: no warning
    } cases[] = {
        {Keys::rings, 0, true, rings, 1, "0"},
        {Keys::rings, -5, true, rings, 1, "-5"},
        {Keys::rings, 1000000, true, rings, RzModel::maxRings, "1000000"},
        {Keys::rings, 1e30, false, rings, RzModel::maxRings, "1e+30"},
        {Keys::rings, RzModel::maxRings, true, rings, RzModel::maxRings, nullptr},
        {Keys::innerTessellations, 0, true, tessi, RzViewBounds::minTessi, "0"},
        {Keys::innerTessellations, -1, true, tessi, RzViewBounds::minTessi, "-1"},
        {Keys::innerTessellations, 4294967296.0, true, tessi, RzViewBounds::maxTessi, "4294967296"},
        {Keys::outerTessellations, 1e9, true, tesso, RzViewBounds::maxTesso, "1000000000"},
        {Keys::outerTessellations, 64, true, tesso, 64, nullptr},
        {Keys::size, 0, false, size, RzViewBounds::minRadius, "0"},
        {Keys::size, -1, false, size, RzViewBounds::minRadius, "-1"},
        {Keys::size, NaN, false, size, 0.125f, "nan"},
        {Keys::size, Inf, false, size, 0.125f, "inf"},
        {Keys::size, 1e30, false, size, RzViewBounds::maxRadius, "1e+30"},
        {Keys::size, 0.3, false, size, 0.3f, nullptr},
        {Keys::increment, NaN, false, inc, 0.015f, "nan"},
        {Keys::increment, -0.015, false, inc, 1e-6f, "-0.015"}, // would run the model backwards
        {Keys::increment, 0, false, inc, 1e-6f, "0"},           // would freeze it
        {Keys::increment, 0.1, false, inc, 0.1f, nullptr},
        {Keys::step, Inf, false, step, 1.0, "inf"},
        {Keys::step, -2, false, step, 0.0, "-2"},
        {Keys::step, 0, false, step, 0.0, nullptr},
        {Keys::damping, -Inf, false, damp, 0.0, "-inf"},
        {Keys::damping, 1e30, false, damp, 10.0, "1e+30"}, // NaN angles within seconds
        {Keys::damping, 2.5, false, damp, 2.5, nullptr},
        {Keys::cameraX, NaN, false, x, 15, "nan"},
        {Keys::cameraY, 1e9, false, y, RzViewBounds::maxEyeDistance, "1e+09"},
        {Keys::cameraZ, -Inf, false, z, 15, "-inf"},
        {Keys::cameraX, -40.9, false, x, -40, nullptr},
        {Keys::fillMode, 1e10, true, fill, INT_MAX, "10000000000"},
        {Keys::fillMode, 7, true, fill, 7, nullptr},
    };
    for (const auto& c : cases) {
        ScreenSaverDefaults defaults = ScreenSaverDefaults::inMemory();
        // Fills in a complete record first, so the key under test is the one value that can cause
        // a warning.
        writeRzSettings(defaults, builtInSettings());
        // The cast needs a 64-bit long. The 4294967296 row is 2 to the 32nd, whose low 32 bits are
        // all zero: a reader that narrowed to int before bounding would see 0 and choose the
        // minimum instead of the maximum. A value such as 1e30 fits no long, so that row goes in
        // as a float even though rings is an integer key.
        if (c.integer)
            defaults.setInteger(static_cast<long>(c.stored), c.key);
        else
            defaults.setFloat(static_cast<float>(c.stored), c.key);
        // Starts zeroed, not built-in, so the fallback expected for a NaN size, 0.125, has to come
        // from the read itself.
        RzSaverSettings settings{};
        StderrCapture   err;
        readRzSettings(defaults, settings);
        const std::string text = err.text();
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.stored));
        EXPECT_EQ(c.field(settings), c.expected);
        if (c.shown) {
            EXPECT_EQ(lineCount(text), 1) << text;
            // Matches the key and the value, for example "Rings" = -5, and leaves the rest of the
            // wording open; the test of the hand-edited file checks whole messages.
            EXPECT_NE(text.find(std::string("\"") + c.key + "\" = " + c.shown), std::string::npos)
                << text;
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

// A file edited by hand: a few keys, some of them hostile, the rest absent.
TEST_F(StoredSettings, AFileWithAbsentAndHostileKeysGivesASafeRecord) {
    writeFile(stored().file(), "Use defaults = 0\n"
                               "Rings = 5\n"
                               "Increment = 1e308\n"
                               "Damping coefficient = -1e-400\n"
                               "Step value = -3\n"
                               "Camera Y = nan\n"
                               "Outer tesselations = 99999999999999999999999\n");
    StderrCapture         err;
    const RzSaverSettings read = loadRzSettings(stored());
    const std::string     text = err.text();

    // The absent keys need no line below, and neither does Camera Y, whose nan falls back to the
    // built-in 12.
    RzSaverSettings expected = builtInSettings();
    expected.useDefaults     = 0;
    expected.rings           = 5;
    expected.inc             = 0.1f;
    expected.step            = 0.0;
    // The number in the file, about 1e23, is too large even for a 64-bit integer and still has to
    // end at the upper bound, not wrap round or fall back.
    expected.tesso           = RzViewBounds::maxTesso;
    EXPECT_EQ(recordDiff(read, expected), "") << "damping -1e-400 reads as -0, which is 0";
    // The four are Increment, Step value, Camera Y and Outer tesselations. The damping adds none,
    // since -0 is not below the lower bound of 0.
    EXPECT_EQ(lineCount(text), 4) << text;
    // 1e308 fits a double but would turn into infinity as a float. Judged after narrowing, it
    // would count as not finite and give the built-in 0.015 instead of the bound 0.1.
    EXPECT_NE(text.find("\"Increment\" = 1e+308 is out of range 1e-06 .. 0.1; using 0.1"),
              std::string::npos)
        << "finite, only beyond a float: " << text;
    EXPECT_NE(text.find("\"Camera Y\" = nan is not a finite number; using 12"), std::string::npos)
        << text;
}

TEST_F(StoredSettings, AnEyeOnTheVerticalAxisIsMovedOff) {
    ScreenSaverDefaults defaults = ScreenSaverDefaults::inMemory();
    writeRzSettings(defaults, builtInSettings());
    defaults.setFloat(0.0f, Keys::cameraX);
    defaults.setFloat(0.4f, Keys::cameraZ); // reads back as 0
    RzSaverSettings settings{};
    StderrCapture   err;
    readRzSettings(defaults, settings);
    EXPECT_EQ(settings.X, 0.0f);
    EXPECT_EQ(settings.Y, 12.0f);
    // The test for the axis has to use the values after the fraction is cut: an eye at Z = 0.4 is
    // off the axis, but the 0 it turns into is on it. Z alone is moved, while X and Y keep what
    // was read.
    EXPECT_EQ(settings.Z, 1.0f);
    const std::string text = err.text();
    EXPECT_EQ(lineCount(text), 1);
    EXPECT_NE(text.find("\"Camera Z\""), std::string::npos) << text;
}

TEST_F(StoredSettings, OverridesChangeOnlyTheirKeys) {
    ScreenSaverDefaults overrides = ScreenSaverDefaults::inMemory();
    overrides.setInteger(3, Keys::rings);
    overrides.setFloat(0.0f, Keys::cameraX); // Z stays 7: no correction needed
    // An integer under a key that is otherwise written as a float, so the reader also has to cope
    // with the other type.
    overrides.setInteger(0, Keys::size);     // bounded like a stored value
    // Starting from the unusual record shows that absent keys are left alone. A reader that filled
    // them with built-in values, as loading does, would reset moveLight from 4, and one that
    // passed every field through the store would turn the damping of 0.1 into 0.1f.
    RzSaverSettings settings = unusualSettings();
    StderrCapture   err;
    // The overrides hold no "Use defaults" key and still apply; the presence rule belongs to
    // loadRzSettings.
    readRzOverrides(overrides, settings);
    RzSaverSettings expected = unusualSettings();
    expected.rings           = 3;
    expected.X               = 0.0f;
    expected.radius          = RzViewBounds::minRadius;
    EXPECT_EQ(recordDiff(settings, expected), "");
    // The single line is for the size, raised from 0 to its minimum; the rings and the camera pass
    // silently.
    EXPECT_EQ(lineCount(err.text()), 1);
}
