// SaverPlugin: the one symbol a saver module exports, and what the host does with it.
//
//   void* module = dlopen("<bundle>/RzSaver.so", RTLD_NOW | RTLD_LOCAL);
//   auto* plugin = static_cast<const SaverPlugin*>(dlsym(module, SaverPluginEntryName));
//   if (!plugin || plugin->interfaceVersion != SaverPluginInterfaceVersion) -> refuse, call nothing
//   plugin->setClockSource(&hostClock);                      // optional, before any view exists
//   ScreenSaverView* view = plugin->createPrincipalView(*surface, frame, isPreview, &overrides);
//   ... drive the view (ScreenSaverView.h, HostSurface.h) ...
//   delete view;  // before the surface goes and before dlclose
//
// interfaceVersion is the first member so that a host can read it from any module, old or new,
// before it touches anything else. The module keeps its own copy of the model code, clock
// included, so a host that wants a virtual or pause-safe clock installs it through the module.
#pragma once

#include "Geometry.h"

#include <cstdint>

class HostSurface;
class ScreenSaverDefaults;
class ScreenSaverView;

// Raised whenever a member of SaverPlugin or the meaning of a host call changes.
inline constexpr uint32_t    SaverPluginInterfaceVersion = 2;
inline constexpr const char* SaverPluginEntryName        = "SaverPluginEntry";

// Under this key in `overrides`, the integer 0 asks the view to start from its built-in values
// and neither read nor write its stored defaults: the host's own settings are the whole truth
// (XScreenSaver's). Any other value, or none, leaves the stored defaults in use.
inline constexpr const char* SaverStoredSettingsKey = "Stored settings";

// Under this key in `overrides`, an integer from 0 to 2^32 - 1 asks the view to start its animation
// from a state changed by that seed (a small offset of the start, the same for the same seed);
// without it the view starts from its fixed state.
inline constexpr const char* SaverStartSeedKey = "Start seed";

// Under this key in `overrides`, the integer 1 asks the view's overlay for the frame rate drawn
// (frames per second of wall time), as XScreenSaver's -fps does, in place of its frames per
// processor second. Hosts that do not know the key leave the overlay's figure as it is.
inline constexpr const char* SaverFrameRateKey = "Frame rate";

// Seconds; what the model's clock reads. Null puts the system clock back.
using SaverClockSource = double (*)();

struct SaverPlugin {
    uint32_t    interfaceVersion; // SaverPluginInterfaceVersion of the module's build
    const char* principalClass;   // the class createPrincipalView makes, as the bundle names it

    // Makes the principal view on `surface` and runs its initWithFrame(frame, isPreview).
    // `overrides` (may be null) holds setting values under the stored keys that take precedence
    // over the stored ones for this view; they are read during the call and never stored by it
    // (SaverStoredSettingsKey may also turn the stored ones off).
    // Null when the view could not be made (the module says why on stderr). The caller owns the
    // view and deletes it; the surface must outlive it.
    ScreenSaverView* (*createPrincipalView)(HostSurface& surface, const Rect& frame, bool isPreview,
                                            const ScreenSaverDefaults* overrides);

    // Installs the clock the module's model reads and returns the previous one.
    SaverClockSource (*setClockSource)(SaverClockSource source);
};

// Defined by each module, with default visibility; the only symbol the module exports.
extern "C" const SaverPlugin SaverPluginEntry;
