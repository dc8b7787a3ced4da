// Display: the host's modes that show the saver (a window, full screen, the root window, a
// foreign window) or render it off-screen (snapshot). Takes the parsed command line and the
// settings record in force, which the saver view then owns a copy of; returns the exit status.
#pragma once

struct CommandLine;
struct RzSaverSettings;

int runDisplay(const CommandLine& line, const RzSaverSettings& settings);
