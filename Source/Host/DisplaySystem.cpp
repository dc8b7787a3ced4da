// DisplaySystem: the host's mode table (see DisplaySystem.h).
#include "DisplaySystem.h"

#include "CommandLine.h"

namespace {

// Meant for a forced system only: none would come out as "--x11", so callers test for it first.
const char* forcedOption(ForcedSystem forced) {
    return forced == ForcedSystem::wayland ? "--wayland" : "--x11";
}

// The run is none for a refusal and for a headless mode alike; only the non-empty text, through
// ok(), tells them apart.
DisplayChoice refuse(std::string why) {
    return DisplayChoice{DisplayRun::none, std::move(why)};
}

} // namespace

DisplayChoice chooseDisplaySystem(const CommandLine& line, const char* waylandDisplay) {
    const ForcedSystem forced     = line.forcedSystem;
    // A variable that is set but empty counts as no Wayland display.
    const bool         hasWayland = waylandDisplay != nullptr && *waylandDisplay != '\0';
    switch (line.mode) {
    case HostMode::help:
    case HostMode::version:
        return DisplayChoice{DisplayRun::none, {}};
    case HostMode::printEquations:
    case HostMode::simulate:
        if (forced != ForcedSystem::none)
            return refuse(std::string(forcedOption(forced)) + " needs a display mode (-root, " +
                          "--background, a window)");
        return DisplayChoice{DisplayRun::none, {}};
    case HostMode::window:
    case HostMode::fullscreen:
    case HostMode::windowId:
    case HostMode::snapshot:
        if (forced == ForcedSystem::wayland)
            return refuse(line.mode == HostMode::windowId
                              ? "--wayland conflicts with -window-id (an X window)"
                              : "--wayland applies to -root and --background only");
        return DisplayChoice{DisplayRun::x11, {}};
    case HostMode::root: {
        // XScreenSaver's own window, the settings sheet and a named X display are X11's.
        const char* xOnly = line.windowId != 0 ? "-window-id (an X window)"
                            : line.display     ? "-display"
                            : line.configure   ? "--configure"
                                               : nullptr;
        if (xOnly) {
            if (forced == ForcedSystem::wayland)
                return refuse(std::string("--wayland conflicts with ") + xOnly);
            return DisplayChoice{DisplayRun::x11, {}};
        }
        if (forced == ForcedSystem::x11) return DisplayChoice{DisplayRun::x11, {}};
        // Nothing has asked for X by this point. --wayland is enough on its own, even with no
        // display named in the environment; finding one is then left to the run itself.
        if (forced == ForcedSystem::wayland || hasWayland)
            return DisplayChoice{DisplayRun::waylandSaver, {}};
        return DisplayChoice{DisplayRun::x11, {}};
    }
    case HostMode::background:
        if (forced == ForcedSystem::x11)
            return refuse("--background is a Wayland layer; it conflicts with --x11");
        return DisplayChoice{DisplayRun::waylandBackground, {}};
    }
    // Every enumerator returns inside the switch, so this serves only a value outside the enum.
    // With no default label, a compiler can warn when a new mode is left out.
    return DisplayChoice{DisplayRun::none, {}};
}
