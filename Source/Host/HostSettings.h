// HostSettings: the settings a run starts from. Every mode begins with the stored settings of the
// bundle's identifier (read and brought into bounds the way the saver reads them), or with the
// built-in ones under --no-stored-settings, and lays the command-line overrides on top for this
// run only; nothing here ever writes the stored file.
// The headless modes build the record here; the display modes hand the overrides to the saver
// view, which reads its stored settings itself; the overrides take the same path in both.
#pragma once

#include "RzSaverSettings.h"

#include <cstdint>
#include <optional>

class Bundle;
class ScreenSaverDefaults;
struct CommandLine;
struct SettingOverrides;

// The stored settings of `bundle`'s identifier, or the built-in ones when nothing is stored.
RzSaverSettings storedSettings(const Bundle& bundle);

// The overrides under the stored keys, in memory only and exactly as the record holds them: what
// the saver view's overrides argument takes.
ScreenSaverDefaults overridesAsDefaults(const SettingOverrides& overrides);

// Lays every given override over settings; fields without an override keep their value. It takes
// the saver view's path (overridesAsDefaults, then readRzOverrides), so that the headless modes
// and the display modes run the same arguments alike.
void applyOverrides(const SettingOverrides& overrides, RzSaverSettings& settings);

// The seed the animation starts from: --seed's, else in root mode (and on Wayland's background
// layer) one of its own from `now`
// (nanoseconds of the wall clock) and the window, so that savers on two monitors, or on two
// nights, swing apart; none otherwise (the fixed start).
std::optional<std::uint32_t> startSeed(const CommandLine& line, std::uint64_t now);

// What the saver view of a display mode is given: the overrides, under --no-stored-settings
// the request to leave its stored settings alone (SaverStoredSettingsKey), the start seed
// (SaverStartSeedKey; startSeed with the clock read now; under RZSAVER_TRACE one line says it),
// and with -fps the request for the frame rate drawn (SaverFrameRateKey).
ScreenSaverDefaults viewOverrides(const CommandLine& line);
