// Where the host looks for its saver bundle, and how its command-line overrides reach the saver
// view under the stored keys.
#include "CommandLine.h"
#include "HostSettings.h"
#include "RzSaverSettings.h"
#include "RzSettingsStore.h"
#include "SaverBundle.h"
#include "SaverPlugin.h"
#include "ScreenSaverDefaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <tuple>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Builds a real folder tree and runs findBundle over it. An option settles the search, even when
// it names no bundle; without one, RzSaver.saver beside the program is tried, then the installed
// path. Info.conf is what makes a folder count as a bundle.
TEST(BundleSearch, OptionThenBuiltThenInstalledNeverTheWorkingDirectory) {
    TempDir        tree;
    const fs::path bin       = tree.path() / "bin";
    const fs::path built     = bin / "RzSaver.saver";
    const fs::path installed = tree.path() / "lib/rzsaver/RzSaver.saver";
    const fs::path own       = tree.path() / "work/Mine.saver";
    const fs::path work      = tree.path() / "work";
    for (const fs::path& b : {built, installed, own})
        writeFile(b / "Info.conf", "CFBundleIdentifier = test\n");
    // A complete bundle in the working directory serves as bait: a search that looked there would
    // find it, and the cases that expect nothing would fail.
    writeFile(work / "RzSaver.saver/Info.conf", "CFBundleIdentifier = cwd\n");
    fs::create_directories(tree.path() / "a/empty/RzSaver.saver"); // a folder without Info.conf

    // The working directory and the installed path are the same for all cases. The installed path
    // is relative to the program folder: from bin2 it gives bin2/../lib/rzsaver/RzSaver.saver,
    // which is the installed bundle.
    const auto search = [&](std::optional<std::string> option, const fs::path& exeDir) {
        return findBundle(BundleSearch{option, work, exeDir, "../lib/rzsaver/RzSaver.saver"});
    };
    struct Case {
        const char*                what;
        std::optional<std::string> option;
        fs::path                   exeDir;
        fs::path                   found; // empty: none, with an error
    };
    // The failing cases fail for different reasons. RzSaver.saver/.. is the working directory
    // itself, which has no Info.conf, and the built bundle in bin is not taken instead. From
    // a/empty and a/nowhere the installed path leads into a/lib, which does not exist.
    const Case cases[] = {
        {"--bundle, relative to the working directory", "Mine.saver", bin, own},
        {"--bundle, absolute and not normal", (own / "../Mine.saver/.").string(), bin, own},
        {"--bundle wins over the built bundle", own.string(), bin, own},
        {"--bundle that is no bundle", "RzSaver.saver/..", bin, {}},
        {"the built bundle next to the program", std::nullopt, bin, built},
        {"else the installed one", std::nullopt, tree.path() / "lib/../bin2", installed},
        {"a folder without an information file is no bundle",
         std::nullopt,
         tree.path() / "a/empty",
         {}},
        {"the working directory is never searched", std::nullopt, tree.path() / "a/nowhere", {}},
        {"no program folder", std::nullopt, fs::path{}, {}},
    };
    // The table holds only paths, so this folder can be made after it, but it has to exist before
    // the loop: the file system resolves bin2/.. only when bin2 is there.
    fs::create_directories(tree.path() / "bin2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FoundBundle result = search(c.option, c.exeDir);
        if (c.found.empty()) {
            EXPECT_FALSE(result.ok());
            EXPECT_TRUE(result.folder.empty());
            EXPECT_EQ(result.error.find('\n'), std::string::npos);
        } else {
            EXPECT_TRUE(result.ok()) << result.error;
            // Path equality sees a trailing separator. Mine.saver/. in normal form ends in one, so
            // the folder has to come back without it to equal the expected path.
            EXPECT_EQ(result.folder, c.found.lexically_normal());
            EXPECT_TRUE(result.folder.is_absolute());
        }
    }
}

// Root runs (XScreenSaver's) start from a seed of their own, from the time and the window; --seed
// chooses one in every mode; the other modes keep the fixed start.
TEST(Overrides, OnlyRootRunsChooseTheirOwnStartSeed) {
    const auto line = [](std::vector<std::string_view> args) {
        const ParsedCommandLine parsed = parseCommandLine(args, nullptr);
        // EXPECT and not ASSERT: ASSERT returns without a value, which a lambda that returns the
        // parsed line cannot do.
        EXPECT_TRUE(parsed.ok()) << parsed.error;
        return parsed.line;
    };
    const CommandLine root  = line({"-root", "-window-id", "0x400007"});
    const CommandLine other = line({"-root", "-window-id", "0x400009"});
    // Checked first because two empty results would also compare equal in the next line.
    EXPECT_TRUE(startSeed(root, 1000).has_value());
    EXPECT_EQ(startSeed(root, 1000), startSeed(root, 1000));
    EXPECT_NE(startSeed(root, 1000), startSeed(root, 1001)) << "another time";
    EXPECT_NE(startSeed(root, 1000), startSeed(other, 1000)) << "another window";
    EXPECT_TRUE(startSeed(line({"-root"}), 5).has_value()) << "the root window itself";
    EXPECT_TRUE(startSeed(line({"--background"}), 5).has_value()) << "Wayland's background";
    // -window-id alone belongs here: without -root, drawing in a given window brings no seed.
    for (const auto& args : std::vector<std::vector<std::string_view>>{{},
                                                                       {"--fullscreen"},
                                                                       {"-window-id", "7"},
                                                                       {"--snapshot", "a.png"},
                                                                       {"--simulate", "1"}})
        EXPECT_EQ(startSeed(line(args), 1000), std::nullopt) << args.size();
    EXPECT_EQ(startSeed(line({"-root", "--seed", "42"}), 1000), 42u);
    // Seed 0 is a seed like any other: the result holds a 0 and is not empty.
    EXPECT_EQ(startSeed(line({"--snapshot", "a.png", "--seed", "0"}), 1000), 0u);
}

// The display modes hand the overrides to the saver view under the stored keys; the headless modes
// take the same path. Either way the record holds the numbers given, at the precision of its
// members: 0.1 stays the double 0.1, not the float it would be stored as.
TEST(Overrides, ReachTheRecordExactlyAsGiven) {
    // Lists the members to compare, since == on the tuples goes member by member and exactly. A
    // member added to the record is checked only once it is named here.
    const auto fields = [](const RzSaverSettings& s) {
        return std::make_tuple(s.inc, s.rings, s.damping, s.step, s.realTime, s.X, s.Y, s.Z,
                               s.tessi, s.tesso, s.radius, s.filled, s.interior, s.shadow,
                               s.antialias, s.moveLight, s.showClock, s.useDefaults);
    };
    RzSaverSettings start = builtInSettings();
    // The on/off members start opposite to the third case, which therefore has to change each of
    // them; the second case asks for the values they already have.
    start.realTime = start.filled = start.shadow = start.antialias = start.showClock = 0;
    start.interior                                                                   = 1;
    struct Case {
        std::vector<std::string_view> args;
        RzSaverSettings               expected;
    };
    RzSaverSettings all = start;
    all.rings = 3, all.damping = 0.1, all.inc = 0.01f, all.step = 0.1, all.realTime = 0;
    // The camera is given as -7.9,2.5,30 and is cut toward zero, so X is -7 and not -8.
    // --tessellation writes tesso and leaves tessi alone.
    all.X = -7, all.Y = 2, all.Z = 30, all.tesso = 40, all.filled = 0, all.interior = 1;
    all.shadow = 0, all.antialias = 0, all.showClock = 0;
    RzSaverSettings on = start;
    on.realTime = on.filled = on.shadow = on.antialias = on.showClock = 1, on.interior = 0;
    const Case cases[] = {
        {{}, start},
        {{"--rings", "3", "--damping", "0.1", "--increment", "0.01", "--step", "0.1",
          "--no-real-time", "--camera", "-7.9,2.5,30", "--tessellation", "40", "--wireframe",
          "--interior", "--no-shadow", "--no-antialias", "--no-clock"},
         all},
        {{"--real-time", "--filled", "--exterior", "--shadow", "--antialias", "--clock"}, on},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        const ParsedCommandLine parsed = parseCommandLine(c.args, nullptr);
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        // Both records start equal and take the two routes: applyOverrides works from the
        // overrides themselves, while viewOverrides turns them into keyed values that
        // readRzOverrides reads back. A member one route forgets keeps its starting value, which
        // shows wherever a case changes it.
        RzSaverSettings headless = start, view = start;
        applyOverrides(parsed.line.overrides, headless);
        readRzOverrides(viewOverrides(parsed.line), view);
        EXPECT_EQ(fields(headless), fields(c.expected));
        EXPECT_EQ(fields(view), fields(c.expected));
    }
    // No overrides must give no keys at all, rather than keys with default values.
    EXPECT_TRUE(overridesAsDefaults(SettingOverrides{}).values().empty());
    EXPECT_FALSE(overridesAsDefaults(SettingOverrides{}).isPersistent()) << "never stored";
}

// The view of a display mode hears of the host's own requests under their keys: -fps's frame
// rate drawn and --no-stored-settings; the clock overlay alone asks for neither.
TEST(Overrides, ViewHearsOfTheFrameRateAndTheStoredSettingsRequests) {
    struct Case {
        std::vector<std::string_view> args;
        std::optional<long>           frameRate, storedSettings, showClock;
    };
    // An absent key and a key holding 0 are different answers. No arguments leave the clock key
    // out, while -root writes it as 0; -no-fps after -fps withdraws the frame rate key but leaves
    // the clock at 0.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, std::nullopt},
        {{"-fps"}, 1, std::nullopt, 1},
        {{"-root", "-fps", "--no-stored-settings"}, 1, 0, 1},
        {{"--clock"}, std::nullopt, std::nullopt, 1},
        {{"-root"}, std::nullopt, std::nullopt, 0},
        {{"-fps", "-no-fps"}, std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParsedCommandLine parsed = parseCommandLine(c.args, nullptr);
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        const ScreenSaverDefaults d       = viewOverrides(parsed.line);
        const auto                integer = [&d](const char* key) -> std::optional<long> {
            const auto value = d.objectForKey(key);
            if (!value) return std::nullopt;
            return value->integer;
        };
        EXPECT_EQ(integer(SaverFrameRateKey), c.frameRate);
        EXPECT_EQ(integer(SaverStoredSettingsKey), c.storedSettings);
        EXPECT_EQ(integer(RzSettingsKeys::showClock), c.showClock);
    }
}

} // namespace
