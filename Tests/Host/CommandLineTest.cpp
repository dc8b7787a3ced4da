// The host's command line: what each accepted form parses to, what each bad one is refused with,
// and how the overrides land in the settings record.
#include "CommandLine.h"
#include "HostSettings.h"
#include "RzModel.h"
#include "RzSaverSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The environment's window is passed in, null for not set, so the results do not depend on the
// shell the tests run in. The string views are not copies: the text behind them has to outlive the
// call, as the literals used here do.
ParsedCommandLine parse(std::vector<std::string_view> args,
                        const char*                   xscreensaverWindow = nullptr) {
    return parseCommandLine(args, xscreensaverWindow);
}

// Each case says how the parsed line differs from a default CommandLine. The whole line is
// compared, so an option that also changes something its case does not mention fails the test.
TEST(CommandLine, AcceptedFormsAndWhatTheyMean) {
    struct Case {
        std::vector<std::string_view>     args;
        const char*                       env;    // XSCREENSAVER_WINDOW
        std::function<void(CommandLine&)> expect; // applied to a default CommandLine
    };
    // Window ids are read in decimal or hex, with either case of the prefix: 31457287 and
    // 0x1e00007 are the same id, and 0XFFFFFFFF is the largest accepted. An empty
    // XSCREENSAVER_WINDOW counts as not set, and a junk one is no error in a mode that ignores it.
    // A repeated option takes its last value: --simulate=5 then --simulate +6 gives 6 frames.
    const Case cases[] = {
        {{}, nullptr, [](CommandLine&) {}},
        {{"--fullscreen", "--preview", "--configure"},
         nullptr,
         [](CommandLine& l) {
             // Preview and configure are flags beside the mode, not modes of their own, so the
             // three options can stand together.
             l.mode      = HostMode::fullscreen;
             l.preview   = true;
             l.configure = true;
         }},
        // Under XScreenSaver (-root) the overlay is off unless asked for.
        {{"-root"},
         nullptr,
         [](CommandLine& l) { l.mode = HostMode::root, l.overrides.set(RzField::showClock, 0); }},
        {{"--root", "-root"},
         nullptr,
         [](CommandLine& l) { l.mode = HostMode::root, l.overrides.set(RzField::showClock, 0); }},
        // -fps asks for the frame rate drawn; --clock for the clock overlay as it is.
        {{"-root", "-fps"},
         nullptr,
         [](CommandLine& l) {
             // -fps sets two things, the overlay and the frame rate flag. The overlay's 1 takes
             // the place of the 0 that -root alone would give.
             l.mode = HostMode::root, l.overrides.set(RzField::showClock, 1), l.frameRate = true;
         }},
        {{"--root", "--clock"},
         nullptr,
         [](CommandLine& l) { l.mode = HostMode::root, l.overrides.set(RzField::showClock, 1); }},
        // The settings tool's preview: -root with the window to draw in, which wins over the
        // environment's.
        {{"-root", "--window-id", "0x400BD9"},
         "0x2a",
         [](CommandLine& l) {
             // The mode stays root although a window id is given; the id only says where to draw.
             l.mode = HostMode::root, l.windowId = 0x400bd9, l.overrides.set(RzField::showClock, 0);
         }},
        {{"-window-id", "9", "--root", "--no-stored-settings"},
         nullptr,
         [](CommandLine& l) {
             // The order of -window-id and --root makes no difference: the result is root mode
             // with window 9, as if --root had come first.
             l.mode = HostMode::root, l.windowId = 9, l.overrides.set(RzField::showClock, 0);
             l.storedSettings = false;
         }},
        // Every option with one dash or two; the collection's standard options.
        {{"-rings", "3", "-wireframe", "-no-stored-settings", "-simulate=4"},
         nullptr,
         [](CommandLine& l) {
             // A value may follow an equals sign after one dash as well. -wireframe has no field
             // of its own: it is filled set to 0.
             l.mode = HostMode::simulate, l.frames = 4, l.storedSettings = false;
             l.overrides.set(RzField::rings, 3), l.overrides.set(RzField::filled, 0);
         }},
        {{"-window", "-fps", "-delay", "20000", "-display", ":7", "-geometry", "300x200+10+20",
          "-sync", "-install", "-noinstall", "-visual", "default", "-mono", "-pair"},
         nullptr,
         [](CommandLine& l) {
             // -window leaves the mode at its default. -install, -noinstall, -visual, -mono and
             // -pair are accepted and leave no trace in the line, though -visual still takes the
             // word after it; otherwise "default" would be refused as an unexpected argument.
             l.overrides.set(RzField::showClock, 1), l.delay = 20000, l.display = ":7",
                                                     l.sync = true;
             // One -geometry fills both members: 300x200 becomes the size and +10+20 the position.
             l.size = std::array<int, 2>{300, 200}, l.position = std::array<int, 2>{10, 20};
             l.frameRate = true;
         }},
        {{"--fps", "--no-fps", "--delay=0", "-geometry", "+5+6"},
         nullptr,
         [](CommandLine& l) {
             // The later --no-fps withdraws the frame rate request, but the overlay is then set to
             // 0, not left unset. A geometry of offsets alone leaves the size unset.
             l.overrides.set(RzField::showClock, 0), l.delay = 0,
                                                     l.position = std::array<int, 2>{5, 6};
         }},
        {{"--root", "-delay", "30000", "-display", ":0"},
         "0x2a",
         [](CommandLine& l) {
             // The window comes from the environment: 0x2a is 2 * 16 + 10 = 42. -delay and
             // -display are allowed beside --root, unlike --size.
             l.mode = HostMode::root, l.windowId = 42, l.delay = 30000, l.display = ":0";
             l.overrides.set(RzField::showClock, 0);
         }},
        {{"--snapshot", "-", "--preview", "-sync", "-display", ":1"},
         nullptr,
         [](CommandLine& l) {
             // A lone dash is taken as the snapshot's path, while --bundle refuses it and a dash
             // without an option before it is an unexpected argument. Without --frames a snapshot
             // gets 90 frames.
             l.mode = HostMode::snapshot, l.snapshotPath = "-", l.frames = 90, l.preview = true;
             l.sync = true, l.display = ":1";
         }},
        {{"-window-id", "0x1e00007"},
         nullptr,
         [](CommandLine& l) { l.mode = HostMode::windowId, l.windowId = 0x1e00007; }},
        {{"--window-id=31457287"},
         nullptr,
         [](CommandLine& l) { l.mode = HostMode::windowId, l.windowId = 31457287; }},
        {{"--window-id", "0XFFFFFFFF"},
         nullptr,
         [](CommandLine& l) { l.mode = HostMode::windowId, l.windowId = 0xffffffffu; }},
        // The environment stands in for -window-id when no mode is given, and is the window
        // -root draws on (XScreenSaver's own); other modes ignore it.
        {{"--rings", "3"},
         "0x2a",
         [](CommandLine& l) {
             // With no mode given, the id from the environment selects window mode. The overlay
             // stays unset here, unlike in the root cases.
             l.mode = HostMode::windowId, l.windowId = 42, l.overrides.set(RzField::rings, 3);
         }},
        {{"--root"},
         "0x2a",
         [](CommandLine& l) {
             l.mode = HostMode::root, l.windowId = 42, l.overrides.set(RzField::showClock, 0);
         }},
        {{"--fullscreen"}, "0x2a", [](CommandLine& l) { l.mode = HostMode::fullscreen; }},
        {{"--print-equations"}, "junk", [](CommandLine& l) { l.mode = HostMode::printEquations; }},
        {{}, "", [](CommandLine&) {}},
        {{"--simulate", "300", "--sample-every", "7"},
         nullptr,
         [](CommandLine& l) { l.mode = HostMode::simulate, l.frames = 300, l.sampleEvery = 7; }},
        {{"--simulate=5", "--simulate", "+6"},
         nullptr,
         [](CommandLine& l) { l.mode = HostMode::simulate, l.frames = 6; }},
        {{"--snapshot", "out.png", "--size", "640x480", "--bundle", "/b/RzSaver.saver"},
         nullptr,
         [](CommandLine& l) {
             // The bundle's path is kept as typed, and parsing succeeds although the test creates
             // no such folder.
             l.mode = HostMode::snapshot, l.snapshotPath = "out.png", l.frames = 90;
             l.size = std::array<int, 2>{640, 480}, l.bundle = "/b/RzSaver.saver";
         }},
        {{"--snapshot=a.png", "--frames", "1"},
         nullptr,
         [](CommandLine& l) {
             // An explicit count replaces the 90, down to a single frame.
             l.mode = HostMode::snapshot, l.snapshotPath = "a.png", l.frames = 1;
         }},
        {{"--size", "1x8192"},
         nullptr,
         [](CommandLine& l) {
             // Both ends of the range, 1 and 8192, are accepted; 0 and 8193 are refused in the
             // table of bad arguments.
             l.size = std::array<int, 2>{1, 8192};
         }},
        // --help and --version win over any other mode and over each other in that order.
        {{"--simulate", "3", "--help"},
         nullptr,
         [](CommandLine& l) { l.mode = HostMode::help, l.frames = 3; }},
        {{"--version", "--root"}, nullptr, [](CommandLine& l) { l.mode = HostMode::version; }},
        {{"--version", "--help"}, nullptr, [](CommandLine& l) { l.mode = HostMode::help; }},
        {{"--rings",
          "1",
          "--rings",
          "32",
          "--damping",
          "0",
          "--damping=10",
          "--increment",
          "0.1",
          "--step",
          "0",
          "--no-real-time",
          "--camera",
          "-40,0.5,3e1",
          "--tessellation",
          "64",
          "--wireframe",
          "--interior",
          "--no-shadow",
          "--no-antialias",
          "--no-clock"},
         nullptr,
         [](CommandLine& l) {
             SettingOverrides& o = l.overrides;
             // Rings and damping are given twice, and the last value counts: 32 replaces 1 and 10
             // replaces 0. Both are the top of their ranges. The increment is expected as 0.1f,
             // since the double 0.1 is a different number.
             o.set(RzField::rings, 32), o.set(RzField::damping, 10.0);
             o.set(RzField::inc, 0.1f), o.set(RzField::step, 0.0), o.set(RzField::realTime, 0);
             // The view takes whole numbers for the eye: 0.5 is cut to 0.
             o.set(RzField::X, -40), o.set(RzField::Y, 0), o.set(RzField::Z, 30);
             o.set(RzField::tesso, 64), o.set(RzField::filled, 0), o.set(RzField::interior, 1);
             // Each --no- option writes a 0. That is not the same as leaving the field unset,
             // which would let the record keep its own value.
             o.set(RzField::shadow, 0), o.set(RzField::antialias, 0), o.set(RzField::showClock, 0);
         }},
        {{"--no-real-time", "--real-time", "--wireframe", "--filled", "--exterior", "--shadow",
          "--antialias", "--clock", "--tessellation", "3", "--increment", "1e-6"},
         nullptr,
         [](CommandLine& l) {
             // The later of two opposite switches wins: --no-real-time then --real-time ends at 1,
             // and so does filled after --wireframe then --filled. 3 is the lowest tessellation
             // accepted.
             SettingOverrides& o = l.overrides;
             // These calls follow another order than the arguments, where --exterior comes before
             // --shadow, so two lines must compare equal by field, whatever the order of setting.
             for (const RzField f : {RzField::realTime, RzField::filled, RzField::shadow,
                                     RzField::antialias, RzField::showClock})
                 o.set(f, 1);
             o.set(RzField::interior, 0), o.set(RzField::tesso, 3), o.set(RzField::inc, 1e-6f);
         }},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (auto a : c.args)
            joined += std::string(a) + " ";
        // The environment's part is added only when there is one: building a string from a null
        // pointer is undefined.
        SCOPED_TRACE(joined + (c.env ? std::string("[XSCREENSAVER_WINDOW=") + c.env + "]" : ""));
        const ParsedCommandLine parsed = parse(c.args, c.env);
        // Ends the whole test, not just this case: later cases do not run once a good line is
        // refused.
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        CommandLine expected;
        c.expect(expected);
        EXPECT_TRUE(parsed.line == expected);
    }
}

// An error quotes the refused option as typed, with one dash or two. In the does-not-apply
// messages the mode has its two-dash name: -root with --size is answered by "--size does not apply
// to --root". When two modes conflict, the later one is named first.
TEST(CommandLine, BadArgumentsAreNamedOnOneLine) {
    struct Case {
        std::vector<std::string_view> args;
        const char*                   env;
        // The start of the expected error; a case may leave the tail open, such as the limits that
        // follow "is out of range".
        std::string                   message;
    };
    // Some numbers are refused for how they would be stored. 1e-400 is below what a double holds;
    // 1e-39 fits a double but lies under the smallest normal float, about 1.18e-38. The step's
    // limit of 3.40282e+38 is the largest float. A camera at 40,30,40 is sqrt(4100), about 64,
    // from the origin and so beyond 60; 0,12,0 has X and Z both 0. 0x100000000 is one more than 32
    // bits hold. For --size, 0x480 is width 0 and height 480, not a hex number.
    const Case cases[] = {
        {{"--bogus"}, nullptr, "unknown option '--bogus'"},
        {{"-bogus", "3"}, nullptr, "unknown option '-bogus'"},
        {{"---rings", "3"}, nullptr, "unknown option '---rings'"},
        {{"-"}, nullptr, "unexpected argument '-'"},
        {{"-rings", "0"}, nullptr, "-rings: '0' is out of range 1..32"},
        {{"stray"}, nullptr, "unexpected argument 'stray'"},
        {{"--rings"}, nullptr, "--rings needs a value"},
        {{"--rings", "x"}, nullptr, "--rings: 'x' is not a whole number"},
        {{"--rings", "3x"}, nullptr, "--rings: '3x' is not a whole number"},
        {{"--rings", " 3"}, nullptr, "--rings: ' 3' is not a whole number"},
        {{"--rings", "2.5"}, nullptr, "--rings: '2.5' is not a whole number"},
        {{"--rings", "0"}, nullptr, "--rings: '0' is out of range 1..32"},
        {{"--rings", "33"}, nullptr, "--rings: '33' is out of range 1..32"},
        {{"--rings", "99999999999999999999"},
         nullptr,
         "--rings: '99999999999999999999' is out of range"},
        {{"--rings="}, nullptr, "--rings: '' is not a whole number"},
        {{"--damping", "nan"}, nullptr, "--damping: 'nan' is not a finite number"},
        {{"--damping", "-0.1"}, nullptr, "--damping: '-0.1' is out of range 0..10"},
        {{"--damping", "1e999"}, nullptr, "--damping: '1e999' is out of range 0..10"},
        {{"--damping", "1e-400"}, nullptr, "--damping: '1e-400' is too close to 0 to be stored"},
        {{"--damping", "1e-39"}, nullptr, "--damping: '1e-39' is too close to 0 to be stored"},
        {{"--step", "1e300"}, nullptr, "--step: '1e300' is out of range 0..3.40282e+38"},
        {{"--step", "1e999"}, nullptr, "--step: '1e999' is out of range 0..3.40282e+38"},
        {{"--damping", "0.5s"}, nullptr, "--damping: '0.5s' is not a number"},
        {{"--increment", "0"}, nullptr, "--increment: '0' is out of range"},
        {{"--increment", "0.2"}, nullptr, "--increment: '0.2' is out of range"},
        {{"--increment", "-inf"}, nullptr, "--increment: '-inf' is not a finite number"},
        {{"--step", "-1"}, nullptr, "--step: '-1' is out of range 0.."},
        {{"--step", "INF"}, nullptr, "--step: 'INF' is not a finite number"},
        {{"--tessellation", "2"}, nullptr, "--tessellation: '2' is out of range 3..64"},
        {{"--tessellation", "65"}, nullptr, "--tessellation: '65' is out of range 3..64"},
        {{"--camera", "1,2"}, nullptr, "--camera: '1,2' is not X,Y,Z"},
        {{"--camera", "1,2,3,"}, nullptr, "--camera: '1,2,3,' is not X,Y,Z"},
        {{"--camera", "1,,3"}, nullptr, "--camera: '1,,3' is not X,Y,Z"},
        {{"--camera", "1,nan,3"},
         nullptr,
         "--camera: '1,nan,3' has a coordinate that is not finite"},
        {{"--camera", "1,2,1e40"}, nullptr, "--camera: '1,2,1e40' is farther than 60"},
        {{"--camera", "40,30,40"}, nullptr, "--camera: '40,30,40' is farther than 60"},
        {{"--camera", "0,12,0"}, nullptr, "--camera: '0,12,0' puts the eye on the vertical axis"},
        {{"--size", "640"}, nullptr, "--size: '640' is not WIDTHxHEIGHT"},
        {{"--size", "640x480x2"}, nullptr, "--size: '640x480x2' is not WIDTHxHEIGHT"},
        {{"--size", "0x480"}, nullptr, "--size: '0x480' is out of range"},
        {{"--size", "8193x480"}, nullptr, "--size: '8193x480' is out of range"},
        {{"--window-id", "0"}, nullptr, "--window-id: '0' is not a window id"},
        {{"-window-id", "0x"}, nullptr, "-window-id: '0x' is not a window id"},
        {{"--window-id", "0x100000000"}, nullptr, "--window-id: '0x100000000' is not a window id"},
        {{"--window-id", "-5"}, nullptr, "--window-id: '-5' is not a window id"},
        {{}, "junk", "XSCREENSAVER_WINDOW: 'junk' is not a window id"},
        {{"-root"}, "0", "XSCREENSAVER_WINDOW: '0' is not a window id"},
        {{"--simulate", "0"}, nullptr, "--simulate: '0' is out of range"},
        {{"--simulate", "100000001"}, nullptr, "--simulate: '100000001' is out of range"},
        {{"--simulate", "5", "--sample-every", "0"},
         nullptr,
         "--sample-every: '0' is out of range"},
        {{"--sample-every", "5"}, nullptr, "--sample-every needs --simulate"},
        {{"--frames", "5"}, nullptr, "--frames needs --snapshot"},
        {{"--snapshot", "a.png", "--frames", "100001"},
         nullptr,
         "--frames: '100001' is out of range"},
        {{"--snapshot", "--rings"}, nullptr, "--snapshot needs a path, not '--rings'"},
        {{"--bundle="}, nullptr, "--bundle needs a path, not ''"},
        {{"--simulate", "5", "--print-equations"},
         nullptr,
         "--print-equations conflicts with --simulate"},
        {{"--root", "--fullscreen"}, nullptr, "--fullscreen conflicts with --root"},
        {{"--window-id", "7", "--fullscreen"}, nullptr, "--fullscreen conflicts with --window-id"},
        {{"-window", "--root"}, nullptr, "--root conflicts with -window"},
        // Options that cannot apply to the mode given.
        {{"--simulate", "1", "--configure"}, nullptr, "--configure does not apply to --simulate"},
        {{"--snapshot", "F", "--configure"}, nullptr, "--configure does not apply to --snapshot"},
        {{"-root", "--size", "100x100"}, nullptr, "--size does not apply to --root"},
        {{"--fullscreen", "-size", "1x1"}, nullptr, "-size does not apply to --fullscreen"},
        {{"--window-id", "7", "-geometry", "1x1"},
         nullptr,
         "-geometry does not apply to --window-id"},
        {{"--snapshot", "F", "-delay", "0"}, nullptr, "-delay does not apply to --snapshot"},
        {{"--print-equations", "--preview"},
         nullptr,
         "--preview does not apply to --print-equations"},
        {{"--simulate", "1", "-display", ":0"}, nullptr, "-display does not apply to --simulate"},
        {{"--simulate", "1", "-sync"}, nullptr, "-sync does not apply to --simulate"},
        {{"--size", "10x10", "-geometry", "20x20"}, nullptr, "--size conflicts with -geometry"},
        {{"-delay", "-1"}, nullptr, "-delay: '-1' is out of range 0..500000"},
        {{"-delay", "500001"}, nullptr, "-delay: '500001' is out of range 0..500000"},
        {{"-geometry", "300x200-0-0"}, nullptr, "-geometry: '300x200-0-0' is not WIDTHxHEIGHT"},
        {{"-geometry", "300x200+1"}, nullptr, "-geometry: '300x200+1' is not WIDTHxHEIGHT"},
        {{"-geometry", "0x200"}, nullptr, "-geometry: '0x200' is out of range"},
        {{"-geometry", "10x10+99999999999+0"},
         nullptr,
         "-geometry: '10x10+99999999999+0' is out of range: offsets 0..8192"},
        {{"-geometry", "+0+8193"},
         nullptr,
         "-geometry: '+0+8193' is out of range: offsets 0..8192"},
        {{"-geometry", "10x10+1x+0"}, nullptr, "-geometry: '10x10+1x+0' is not WIDTHxHEIGHT"},
        {{"-display", ""}, nullptr, "-display needs a display name"},
        {{"-visual"}, nullptr, "-visual needs a value"},
        {{"--bundle", "-"}, nullptr, "--bundle needs a path, not '-'"},
        {{"-fps=1"}, nullptr, "-fps takes no value"},
        {{"--shadow=yes"}, nullptr, "--shadow takes no value"},
        {{"--help=me"}, nullptr, "--help takes no value"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (auto a : c.args)
            joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        // A bad window from the environment is refused like one from an option, with the
        // variable's name where the option's would stand.
        const ParsedCommandLine parsed = parse(c.args, c.env);
        ASSERT_FALSE(parsed.ok());
        // rfind from position 0 can match only at the very start, so this tests for a prefix: 0 on
        // a match, npos otherwise.
        EXPECT_EQ(parsed.error.rfind(c.message, 0), 0u) << parsed.error;
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    }
}

// Applies overrides to the built-in record and compares the members no option names as well, so a
// value written to the wrong member shows up.
TEST(CommandLine, OverridesChangeOnlyTheirFields) {
    const RzSaverSettings builtIn = builtInSettings();
    // The order here is the order of the expected tuple at the end of the test; a member added to
    // one has to be added to the other at the same place.
    const auto            fields  = [](const RzSaverSettings& s) {
        return std::make_tuple(s.inc, s.rings, s.damping, s.step, s.realTime, s.X, s.Y, s.Z,
                                           s.tessi, s.tesso, s.radius, s.filled, s.interior, s.shadow,
                                           s.antialias, s.moveLight, s.showClock, s.useDefaults);
    };

    // An empty set of overrides must leave the record as it was, so unset fields are not written
    // as zeros.
    RzSaverSettings untouched = builtIn;
    applyOverrides(SettingOverrides{}, untouched);
    EXPECT_EQ(fields(untouched), fields(builtIn));

    const ParsedCommandLine parsed =
        parse({"--rings", "3", "--damping", "0.25", "--increment", "0.01", "--step", "2",
               "--no-real-time", "--camera", "1,-2,3", "--tessellation", "40", "--wireframe",
               "--interior", "--no-shadow", "--no-antialias", "--no-clock"});
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    RzSaverSettings s = builtIn;
    applyOverrides(parsed.line.overrides, s);
    // tessi, radius, moveLight and useDefaults come from the built-in record because no argument
    // above names them. The camera's three numbers go to X, Y and Z in that order, and step 2
    // arrives as 2.0.
    EXPECT_EQ(fields(s), std::make_tuple(0.01f, 3, 0.25, 2.0, 0, 1.0f, -2.0f, 3.0f, builtIn.tessi,
                                         40u, builtIn.radius, 0, 1, 0, 0, builtIn.moveLight, 0,
                                         builtIn.useDefaults));
}

TEST(CommandLine, UsageNamesEveryOptionAndTheRingLimit) {
    const std::string usage = usageText();
    // The names are kept by hand: an option, variable or signal the help should mention is checked
    // only once it is listed here. Each is added to the failure message, because the compared
    // positions do not tell which one is absent.
    for (const char* option : {"--fullscreen",
                               "-root",
                               "--root",
                               "-window-id",
                               "--window-id",
                               "--background",
                               "--wayland",
                               "--x11",
                               "WAYLAND_DISPLAY",
                               "--preview",
                               "--configure",
                               "--print-equations",
                               "--simulate",
                               "--sample-every",
                               "--snapshot",
                               "--frames",
                               "--size",
                               "--bundle",
                               "--help",
                               "--version",
                               "--rings",
                               "--damping",
                               "--increment",
                               "--step",
                               "--real-time",
                               "--no-real-time",
                               "--camera",
                               "--tessellation",
                               "--wireframe",
                               "--filled",
                               "--interior",
                               "--exterior",
                               "--shadow",
                               "--no-shadow",
                               "--antialias",
                               "--no-antialias",
                               "--clock",
                               "--no-clock",
                               "--no-stored-settings",
                               "-window",
                               "-fps",
                               "-no-fps",
                               "-delay",
                               "-display",
                               "-geometry",
                               "-install",
                               "-noinstall",
                               "-visual",
                               "-mono",
                               "-pair",
                               "-sync",
                               "SIGHUP",
                               "~/.xscreensaver",
                               "XSCREENSAVER_WINDOW",
                               "RZSAVER_TRACE"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // Built from the model's constant, so this check follows a new ring limit. The cases above
    // spell out 32 and 33 and have to be changed with it.
    EXPECT_NE(usage.find("1.." + std::to_string(RzModel::maxRings)), std::string::npos);
}

} // namespace
