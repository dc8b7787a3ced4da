// rzsaver: parses the command line, finds the saver bundle and runs one mode. Every mode starts
// from the stored settings (the built-in ones under --no-stored-settings) with the command-line
// overrides on top, for this run only. A display mode ended by a signal ends the process by the
// same signal once everything is cleaned up, as hosts expect of a hack.
#include "Bundle.h"
#include "CommandLine.h"
#include "Diagnostics.h"
#include "Display.h"
#include "DisplaySystem.h"
#include "Headless.h"
#include "HostSettings.h"
#include "RzSaverSettings.h"
#include "SaverBundle.h"
#include "WaylandHost.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <system_error>

#ifndef RZSAVER_INSTALLED_BUNDLE
#define RZSAVER_INSTALLED_BUNDLE "../lib/rzsaver/RzSaver.saver"
#endif

namespace {

// Mesa's software renderer mallocs and frees its vertex and setup buffers on every draw call.
// glibc gives the top of the heap back to the system whenever enough of it is free and lowers the
// threshold as it goes, so on some runs every frame faulted those pages in again (a quarter of a
// frame's CPU at 1280 x 720). A fixed threshold keeps them: the process holds its peak, which
// stays flat, instead of trimming and refaulting it 30 times a second. An allocator tuned by the
// user's environment is left as it is.
void keepFreedMemoryBetweenFrames() {
    for (const char* tuned :
         {"MALLOC_TRIM_THRESHOLD_", "MALLOC_MMAP_THRESHOLD_", "MALLOC_TOP_PAD_", "GLIBC_TUNABLES"})
        if (std::getenv(tuned)) return;
    constexpr int kept = 32 << 20;
    mallopt(M_TRIM_THRESHOLD, kept);
    mallopt(M_MMAP_THRESHOLD, kept);
}

// The headless modes need no module, only the bundle's identifier for the stored settings; without
// a bundle they still run, on the built-in settings.
RzSaverSettings headlessSettings(const CommandLine& line, const FoundBundle& found) {
    if (!line.storedSettings) return builtInSettings();
    if (!found.ok()) {
        diagnostics::report(found.error + "; using the built-in settings");
        return builtInSettings();
    }
    std::string  error;
    const Bundle bundle(found.folder, &error);
    if (!error.empty()) {
        diagnostics::report(error + "; using the built-in settings");
        return builtInSettings();
    }
    return storedSettings(bundle);
}

// Ends the process by `signal`, with its default action, as if it had never been caught.
[[noreturn]] void endBy(int signal) {
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    raise(signal); // pending while blocked; delivered on unblocking
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::_Exit(128 + signal); // not reached for the signals a display mode ends by
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedCommandLine parsed = parseCommandLine(args, std::getenv("XSCREENSAVER_WINDOW"));
    if (!parsed.ok()) {
        diagnostics::report(parsed.error);
        return 2;
    }
    const CommandLine&  line   = parsed.line;
    const DisplayChoice choice = chooseDisplaySystem(line, std::getenv("WAYLAND_DISPLAY"));
    if (!choice.ok()) {
        diagnostics::report(choice.error);
        return 2;
    }
    // A closed output (a pipe, the X connection) gives an error to report, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    keepFreedMemoryBetweenFrames();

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

        std::error_code   ignored;
        const FoundBundle found =
            findBundle(BundleSearch{line.bundle, std::filesystem::current_path(ignored),
                                    executableDirectory(), RZSAVER_INSTALLED_BUNDLE});

        switch (line.mode) {
        case HostMode::printEquations:
        case HostMode::simulate: {
            RzSaverSettings settings = headlessSettings(line, found);
            applyOverrides(line.overrides, settings);
            if (line.mode == HostMode::printEquations) return printEquations(settings, std::cout);
            return simulate(settings, line.frames, line.sampleEvery, std::cout, line.seed);
        }
        default:
            break;
        }

        if (!found.ok()) {
            diagnostics::report(found.error);
            return 1;
        }
        if (line.mode == HostMode::snapshot) return runSnapshot(line, found.folder);
        int       endedBy = 0;
        const int status  = choice.run == DisplayRun::x11
                                ? runDisplay(line, found.folder, endedBy)
                                : runWayland(line, choice.run == DisplayRun::waylandBackground,
                                             found.folder, endedBy);
        if (endedBy != 0) endBy(endedBy);
        return status;
    } catch (const std::bad_alloc&) {
        diagnostics::report("out of memory");
        return 1;
    }
}
