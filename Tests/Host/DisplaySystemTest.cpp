// The host's mode table: which display system each command line and environment runs under, and
// the combinations refused with one line (exit status 2); and the pointer travel that tells a
// hand on the mouse from jitter.
#include "DisplaySystem.h"
#include "CommandLine.h"
#include "PointerTravel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row takes the path of a real start: the parser gets the arguments and the XScreenSaver
// window, then its parsed line goes to the chooser with the Wayland display name. Both environment
// values are passed as parameters, so the result does not depend on the session the tests run in.
TEST(DisplaySystem, ModeTable) {
    struct Case {
        std::vector<std::string_view> args;
        const char*                   xscreensaverWindow;
        const char*                   waylandDisplay;
        DisplayRun                    expected;
    };
    constexpr const char* wl      = "wayland-1";
    // Rows that differ in one input show what decides. With the Wayland display named, a lone
    // -root gives waylandSaver, but adding the window 0x2a gives x11. The same window does not
    // move --background off its layer. For -root, an empty display name counts like a null one:
    // both give x11.
    const Case            cases[] = {
                   // XScreenSaver's ways stay X11 whatever the session is.
        {{"-window-id", "0x2a"}, nullptr, wl, DisplayRun::x11},
        {{"-root", "-window-id", "0x2a"}, nullptr, wl, DisplayRun::x11},
        {{"-root"}, "0x2a", wl, DisplayRun::x11},
        {{}, "0x2a", wl, DisplayRun::x11},
        {{"-root", "-display", ":1"}, nullptr, wl, DisplayRun::x11},
        {{"-root", "--configure"}, nullptr, wl, DisplayRun::x11},
        // -root: the Wayland saver where a Wayland display is named, else the X11 root.
        {{"-root"}, nullptr, wl, DisplayRun::waylandSaver},
        {{"--root"}, nullptr, wl, DisplayRun::waylandSaver},
        {{"-root"}, nullptr, nullptr, DisplayRun::x11},
        {{"-root"}, nullptr, "", DisplayRun::x11},
        {{"-root", "--x11"}, nullptr, wl, DisplayRun::x11},
        {{"-root", "--wayland"}, nullptr, nullptr, DisplayRun::waylandSaver},
        // The background layer is Wayland's alone.
        {{"--background"}, nullptr, wl, DisplayRun::waylandBackground},
        {{"--background"}, nullptr, nullptr, DisplayRun::waylandBackground},
        {{"--background", "--wayland"}, nullptr, wl, DisplayRun::waylandBackground},
        {{"--background"}, "0x2a", wl, DisplayRun::waylandBackground},
        // Everything else as it was: X11 (through XWayland in a Wayland session), or no display.
        {{}, nullptr, wl, DisplayRun::x11},
        {{"--fullscreen"}, nullptr, wl, DisplayRun::x11},
        {{"--configure"}, nullptr, wl, DisplayRun::x11},
        {{"--snapshot", "a.png"}, nullptr, wl, DisplayRun::x11},
        {{"--fullscreen", "--x11"}, nullptr, wl, DisplayRun::x11},
        {{"--simulate", "3"}, nullptr, wl, DisplayRun::none},
        {{"--print-equations"}, nullptr, wl, DisplayRun::none},
        {{"--help", "--wayland"}, nullptr, wl, DisplayRun::none},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (auto a : c.args)
            shown += std::string(a) + ' ';
        const ParsedCommandLine parsed = parseCommandLine(c.args, c.xscreensaverWindow);
        // A line that fails to parse ends the whole test here, since there is no usable line to
        // choose from. The checks below only record a failure, so the remaining rows still run.
        ASSERT_TRUE(parsed.ok()) << shown << parsed.error;
        const DisplayChoice choice = chooseDisplaySystem(parsed.line, c.waylandDisplay);
        EXPECT_TRUE(choice.ok()) << shown << choice.error;
        EXPECT_EQ(choice.run, c.expected) << shown;
    }
}

// A refusal may come from either stage, and the table does not say which. A row therefore stays
// valid if a check moves between parser and chooser, as long as the message is unchanged.
TEST(DisplaySystem, RefusedCombinations) {
    struct Case {
        std::vector<std::string_view> args;
        const char*                   xscreensaverWindow;
        std::string                   error; // from the parser or from the table
    };
    // The window conflicts with --wayland whichever way it arrives: "-window-id 7" on the command
    // line and "7" from the environment expect the same message.
    const Case cases[] = {
        {{"--wayland", "--x11"}, nullptr, "--wayland conflicts with --x11"},
        {{"--background", "--x11"},
         nullptr,
         "--background is a Wayland layer; it conflicts with --x11"},
        {{"--background", "-root"}, nullptr, "--root conflicts with --background"},
        {{"--background", "--size", "20x20"}, nullptr, "--size does not apply to --background"},
        {{"--background", "-display", ":1"}, nullptr, "-display does not apply to --background"},
        {{"--background", "--configure"}, nullptr, "--configure does not apply to --background"},
        {{"-root", "--wayland", "-window-id", "7"},
         nullptr,
         "--wayland conflicts with -window-id (an X window)"},
        {{"-root", "--wayland"}, "7", "--wayland conflicts with -window-id (an X window)"},
        {{"-root", "--wayland", "-display", ":1"}, nullptr, "--wayland conflicts with -display"},
        {{"-root", "--wayland", "--configure"}, nullptr, "--wayland conflicts with --configure"},
        {{"--wayland"}, nullptr, "--wayland applies to -root and --background only"},
        {{"--fullscreen", "--wayland"},
         nullptr,
         "--wayland applies to -root and --background only"},
        {{"--snapshot", "a.png", "--wayland"},
         nullptr,
         "--wayland applies to -root and --background only"},
        {{"--simulate", "3", "--x11"},
         nullptr,
         "--x11 needs a display mode (-root, --background, a window)"},
        {{"--wayland=yes", "-root"}, nullptr, "--wayland takes no value"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (auto a : c.args)
            shown += std::string(a) + ' ';
        const ParsedCommandLine parsed = parseCommandLine(c.args, c.xscreensaverWindow);
        // The parser's error stands unless parsing succeeded; only then is the chooser asked and
        // its error taken instead.
        std::string             error  = parsed.error;
        if (parsed.ok()) {
            // A Wayland display is named for every row, so none of these refusals can be put down
            // to a missing one.
            const DisplayChoice choice = chooseDisplaySystem(parsed.line, "wayland-1");
            // A refused choice must also carry DisplayRun::none, so the run value alone never
            // names a display system for it.
            EXPECT_EQ(choice.run, DisplayRun::none) << shown;
            error = choice.error;
        }
        EXPECT_EQ(error, c.error) << shown;
    }
}

// The background, like -root, leaves the overlay off unless asked for.
TEST(DisplaySystem, BackgroundOverlayOffUnlessAsked) {
    // The overrides are copied out because the parse result is a temporary that ends with the
    // statement.
    const SettingOverrides plain = parseCommandLine({"--background"}, nullptr).line.overrides;
    const SettingOverrides fps = parseCommandLine({"--background", "-fps"}, nullptr).line.overrides;
    // has() is asked first to tell an explicit 0 from a setting that was never overridden:
    // --background alone must store the 0, and -fps must turn it into 1.
    EXPECT_TRUE(plain.has(RzField::showClock) && plain[RzField::showClock] == 0);
    EXPECT_TRUE(fps.has(RzField::showClock) && fps[RzField::showClock] == 1);
}

TEST(PointerTravel, JitterStaysAHandMovesOn) {
    struct Step {
        double x, y;
        bool   moved; // farther than the threshold from where the pointer entered
    };
    struct Case {
        const char*       what;
        bool              entered; // an enter at (100, 100) first
        std::vector<Step> steps;
    };
    // The distances pin a straight-line threshold from 10 up to, but not including, 10.5: (110,
    // 100) is 10 away and stays, (110.5, 100) moves. Diagonally, (107, 107) is about 9.9 away and
    // stays, while (108, 108) is about 11.3 and moves. In the slow drift each step is only 4, yet
    // the third is 12 from the entry point, so the anchor must not follow the pointer.
    const Case cases[] = {
        {"jitter of a few pixels", true, {{102, 101, false}, {98, 99, false}, {103, 97, false}}},
        {"just inside", true, {{110, 100, false}, {100, 90, false}, {107, 107, false}}},
        {"just past", true, {{110.5, 100, true}}},
        {"a slow drift adds up", true, {{104, 100, false}, {108, 100, false}, {112, 100, true}}},
        {"diagonal", true, {{108, 108, true}}},
        {"no enter: the first motion anchors",
         false,
         {{500, 500, false}, {505, 503, false}, {520, 500, true}}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh tracker, while its steps share one and run in order, because the
        // anchor set by the enter or by the first motion has to last through them.
        PointerTravel travel;
        if (c.entered) travel.enter(100, 100);
        for (const Step& s : c.steps)
            EXPECT_EQ(travel.moved(s.x, s.y), s.moved) << c.what << " at " << s.x << "," << s.y;
    }
    // Leaving and entering elsewhere (another output's surface) sets a new anchor.
    PointerTravel travel;
    // The second enter must replace the first anchor: (902, 901) is about 2.2 from (900, 900) but
    // more than 1200 from (10, 10), so a kept anchor would report a move.
    travel.enter(10, 10);
    travel.leave();
    travel.enter(900, 900);
    EXPECT_FALSE(travel.moved(902, 901));
}

} // namespace
