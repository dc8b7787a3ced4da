// CommandLine: the host's whole command line, parsed into one value before anything runs. The
// parser owns nothing and touches nothing; main() owns the result. Setting overrides stay
// optional until applyOverrides() lays them over a settings record for this run only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RzSaverSettings;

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

// One field per override option; empty when the option was not given.
struct SettingOverrides {
    std::optional<int>                  rings;        // --rings N
    std::optional<double>               damping;      // --damping C
    std::optional<float>                increment;    // --increment H
    std::optional<double>               step;         // --step S
    std::optional<bool>                 realTime;     // --real-time / --no-real-time
    std::optional<std::array<float, 3>> camera;       // --camera X,Y,Z
    std::optional<unsigned>             tessellation; // --tessellation N (facets along a ring)
    std::optional<bool>                 filled;       // --filled / --wireframe
    std::optional<bool>                 interior;     // --interior / --exterior
    std::optional<bool>                 shadow;       // --shadow / --no-shadow
    std::optional<bool>                 antialias;    // --antialias / --no-antialias
    std::optional<bool>                 showClock;    // --clock / --no-clock, -fps / -no-fps

    bool operator==(const SettingOverrides&) const = default;
};

// --x11 or --wayland: the display system asked for (DisplaySystem.h decides which one a run uses).
enum class ForcedSystem { none, x11, wayland };

struct CommandLine {
    HostMode     mode         = HostMode::window;
    ForcedSystem forcedSystem = ForcedSystem::none;
    bool         preview      = false; // --preview
    bool         configure    = false; // --configure

    bool storedSettings = true; // false: --no-stored-settings (built-in values, no file)

    std::optional<std::array<int, 2>> size;     // --size WxH, or -geometry's: width, height
    std::optional<std::array<int, 2>> position; // -geometry's +X+Y (negative: from the far edge)
    std::optional<std::string>        bundle;   // --bundle PATH
    std::optional<std::string>        display;  // -display NAME
    std::optional<long>               delay;    // -delay MICROSECONDS between frames
    bool                              sync = false; // -sync: every X call synchronous

    // windowId mode; root mode: -window-id, else XSCREENSAVER_WINDOW, 0 when neither is given.
    std::uint32_t windowId = 0;
    long          frames   = 0; // simulate: --simulate N; snapshot: --frames N, else defaultFrames
    long          sampleEvery = 0; // simulate: --sample-every K; 0 when not given (last row only)
    std::string   snapshotPath;    // snapshot mode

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

// Lays every given override over settings; fields without an override keep their value.
void applyOverrides(const SettingOverrides& overrides, RzSaverSettings& settings);

// The --help text: every option with its range.
std::string usageText();
