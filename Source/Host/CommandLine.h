// CommandLine: the host's whole command line, parsed into one value before anything runs. The
// parser owns nothing and touches nothing; main() owns the result. Every option is one row of the
// parser's option table (CommandLine.cpp), from which the parser and --help both come; the setting
// options are the field table's rows. Setting overrides stay apart until applyOverrides()
// (HostSettings.h) lays them over a settings record for this run only.
#pragma once

#include "RzSettingsStore.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class HostMode {
    window,         // no mode option, or -window: a window on the current display
    fullscreen,     // --fullscreen
    root,           // -root, --root: XScreenSaver's way; its window, or the one -window-id names
    windowId,       // -window-id ID, --window-id ID, or XSCREENSAVER_WINDOW
    background,     // --background: every Wayland output's background layer
    printEquations, // --print-equations
    simulate,       // --simulate N
    snapshot,       // --snapshot FILE.png
    help,           // --help: wins over any other mode
    version,        // --version: wins over any mode but --help
};

// The settings the command line sets for this run, each as the record will hold it (within its
// field's bounds, whole fields cut to whole numbers). Which options set which field is the field
// table's (RzSettingsFields.h).
struct SettingOverrides {
    RzFieldSet                       given = 0;
    std::array<double, rzFieldCount> values{};

    bool   has(RzField field) const { return (given & rzBit(field)) != 0; }
    double operator[](RzField field) const { return values[static_cast<unsigned>(field)]; }
    void   set(RzField field, double value) {
          given |= rzBit(field);
          values[static_cast<unsigned>(field)] = value;
    }
    bool operator==(const SettingOverrides& other) const {
        if (given != other.given) return false;
        for (unsigned i = 0; i < rzFieldCount; ++i)
            if ((given & (RzFieldSet{1} << i)) && values[i] != other.values[i]) return false;
        return true;
    }
};

// --x11 or --wayland: the display system asked for (DisplaySystem.h decides which one a run uses).
enum class ForcedSystem { none, x11, wayland };

struct CommandLine {
    HostMode     mode         = HostMode::window;
    ForcedSystem forcedSystem = ForcedSystem::none;
    bool         preview      = false; // --preview
    bool         configure    = false; // --configure

    bool storedSettings = true; // false: --no-stored-settings (built-in values, no file)

    std::optional<std::array<int, 2>> size; // --size WxH, or -geometry's: width, height
    // -geometry's +X+Y: from the top left corner, each 0..maxSize (offsets from the far edges,
    // -X-Y, are refused rather than misread).
    std::optional<std::array<int, 2>> position;
    std::optional<std::string>        bundle;       // --bundle PATH
    std::optional<std::string>        display;      // -display NAME
    std::optional<long>               delay;        // -delay MICROSECONDS between frames
    bool                              sync = false; // -sync: every X call synchronous
    // -fps: the overlay (turned on) gives the frame rate drawn, in frames per second of wall time,
    // where the clock overlay's figure is per second of processor time; -no-fps turns both off.
    bool frameRate = false;

    // windowId mode; root mode: -window-id, else XSCREENSAVER_WINDOW, 0 when neither is given.
    std::uint32_t windowId = 0;
    long          frames   = 0; // simulate: --simulate N; snapshot: --frames N, else defaultFrames
    long          sampleEvery = 0; // simulate: --sample-every K; 0 when not given (last row only)
    std::string   snapshotPath;    // snapshot mode
    // --seed N: the start of the animation changed by N (every mode); root mode chooses one
    // itself when it is not given (HostSettings.h).
    std::optional<std::uint32_t> seed;

    SettingOverrides overrides;

    bool operator==(const CommandLine&) const = default;
};

// The ranges the parser accepts; --help prints them.
struct CommandLineLimits {
    static constexpr int  maxSize           = 8192;
    static constexpr long maxFrames         = 100'000'000; // --simulate: about five weeks of frames
    static constexpr long maxSnapshotFrames = 100'000;
    static constexpr long defaultSnapshotFrames = 90;
    // The host's clock leaves out gaps of a second between frames as pauses, so a frame interval
    // must stay well below that.
    static constexpr long maxDelay = 500'000;
    static constexpr long maxSeed  = 4'294'967'295; // a seed is 32 bits
};

// Either a command line or the reason there is none: one line naming the offending argument,
// without the program name.
struct ParsedCommandLine {
    CommandLine line;
    std::string error;
    bool        ok() const { return error.empty(); }
};

// args excludes the program name. Every option is spelt with one dash or two, as X programs'
// options are. xscreensaverWindow is the XSCREENSAVER_WINDOW environment value (null or empty
// when unset); it selects windowId mode when no mode option is given, and names the window to
// draw on in root mode when -window-id does not (XScreenSaver's previews give -root -window-id).
// A repeated option takes its last value; two different modes are an error, except -root with
// -window-id, and --help and --version, which win. An option that cannot apply to the mode
// (--size with -root, --configure with --simulate) is an error too. In root mode the overlay is
// off unless -fps or --clock asks for it, as with the collection's hacks.
ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& args,
                                   const char*                          xscreensaverWindow);

// The --help text: every option with its range.
std::string usageText();
