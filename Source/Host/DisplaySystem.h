// DisplaySystem: the host's mode table, which display system a run uses. XScreenSaver's ways
// (-window-id, XSCREENSAVER_WINDOW, -display) are X11 as ever; -root is the Wayland saver when a
// Wayland display is named in the environment and nothing above asks for X; --background is
// Wayland's alone; every other display mode is X11 (under a Wayland session through XWayland);
// the headless modes use none. --x11 and --wayland force the choice where both could serve, and
// a combination that cannot be met is refused with one line (exit status 2).
#pragma once

#include <string>

struct CommandLine;

enum class DisplayRun {
    none,              // --help, --version, --print-equations, --simulate
    x11,               // the X11 host: windows, root, foreign windows, snapshots
    waylandSaver,      // every output's overlay layer, ended by input
    waylandBackground, // every output's background layer, ended only by a signal
};

struct DisplayChoice {
    DisplayRun  run = DisplayRun::none;
    std::string error; // one line without the program name; run is none then
    bool        ok() const { return error.empty(); }
};

// waylandDisplay is the WAYLAND_DISPLAY environment value (null or empty when unset).
DisplayChoice chooseDisplaySystem(const CommandLine& line, const char* waylandDisplay);
