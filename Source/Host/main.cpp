// rzsaver: parses the command line, lays its overrides over the settings and runs one mode.
#include "CommandLine.h"
#include "Display.h"
#include "Headless.h"
#include "RzSaverSettings.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedCommandLine parsed = parseCommandLine(args, std::getenv("XSCREENSAVER_WINDOW"));
    if (!parsed.ok()) {
        std::cerr << "rzsaver: " << parsed.error << '\n';
        return 2;
    }
    const CommandLine& line = parsed.line;

    try {
        switch (line.mode) {
        case HostMode::help:
            std::cout << usageText();
            return std::cout.flush() ? 0 : 1;
        case HostMode::version:
            std::cout << "rzsaver " RZSAVER_VERSION "\n";
            return std::cout.flush() ? 0 : 1;
        default:
            break;
        }

        // The built-in record until the host reads stored settings; overrides always go on top.
        RzSaverSettings settings = builtInSettings();
        applyOverrides(line.overrides, settings);

        switch (line.mode) {
        case HostMode::printEquations:
            return printEquations(settings, std::cout);
        case HostMode::simulate:
            return simulate(settings, line.frames, line.sampleEvery, std::cout);
        default:
            return runDisplay(line, settings);
        }
    } catch (const std::bad_alloc&) {
        std::cerr << "rzsaver: out of memory\n";
        return 1;
    }
}
