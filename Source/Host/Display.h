// Display: the host's modes that show the saver — a window of its own (optionally full screen),
// the root window, a window someone else made (-window-id, XSCREENSAVER_WINDOW) — and the
// off-screen snapshot. Each loads the bundle's module, opens the display, makes the principal view
// through the module's plug-in entry and drives it with the host calls only; the command-line
// overrides go to the view, which reads its stored settings itself. Each returns the exit status.
#pragma once

#include <filesystem>

struct CommandLine;

// A run ended by SIGTERM, SIGINT or SIGHUP returns after cleaning up with that signal in
// endedBySignal (else 0), for the caller to end the process by.
int runDisplay(const CommandLine& line, const std::filesystem::path& bundleFolder,
               int& endedBySignal);
int runSnapshot(const CommandLine& line, const std::filesystem::path& bundleFolder);

// Frames a second of the host's animation timer without -delay, and the size of a window or
// snapshot without --size.
inline constexpr double hostFramesPerSecond = 30.0;
inline constexpr int    defaultWidth        = 1280;
inline constexpr int    defaultHeight       = 720;
