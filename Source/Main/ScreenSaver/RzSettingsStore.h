// RzSettingsStore: the saver's settings record in a module's stored defaults — the seventeen keys,
// their stored types, the order they are read and written in, and the bounds a read value is
// brought into. Free functions over a ScreenSaverDefaults and an RzSaverSettings; they own
// nothing. Used by the saver view (readRzDefaults:, writeRzDefaults) and by the host (headless
// runs read the same stored settings; command-line overrides use the same keys).
//
// Reading uses every value as stored except those that would crash, hang or exhaust memory;
// those are brought into bounds, with one line on stderr naming the key and the value (an absent
// key reads as 0 and is bounded the same way, silently: there is no stored value to name):
//   Rings                            1 .. RzModel::maxRings
//   Inner / Outer tesselations       RzViewBounds::minTessi .. maxTessi, minTesso .. maxTesso
//   Size                             not a positive finite number -> 0.125; else minRadius ..
//   maxRadius Increment, Step value, Damping   NaN or infinite -> the built-in value Camera X, Y, Z
//   NaN or infinite -> the built-in value; X = Z = 0 (the eye on
//                                    the vertical axis) -> Z = 1
//   integer switches                 beyond int's range -> int's limits
#pragma once

#include "RzSaverSettings.h"

class ScreenSaverDefaults;

namespace RzSettingsKeys {
inline constexpr const char* increment          = "Increment";
inline constexpr const char* rings              = "Rings";
inline constexpr const char* damping            = "Damping coefficient";
inline constexpr const char* step               = "Step value";
inline constexpr const char* realTime           = "Real time";
inline constexpr const char* cameraX            = "Camera X";
inline constexpr const char* cameraY            = "Camera Y";
inline constexpr const char* cameraZ            = "Camera Z";
inline constexpr const char* innerTessellations = "Inner tesselations";
inline constexpr const char* outerTessellations = "Outer tesselations";
inline constexpr const char* size               = "Size";
inline constexpr const char* fillMode           = "Fill mode";
inline constexpr const char* interiorCamera     = "Interior camera";
inline constexpr const char* shadow             = "Shadow";
inline constexpr const char* antialias          = "Antialias";
inline constexpr const char* showClock          = "Show clock";
inline constexpr const char* useDefaults        = "Use defaults";
} // namespace RzSettingsKeys

// Whether stored settings exist: the "Use defaults" key is present.
bool hasStoredRzSettings(const ScreenSaverDefaults& defaults);

// Loads every stored field (all but moveLight) in the stored order; absent keys read as 0.
void readRzSettings(const ScreenSaverDefaults& defaults, RzSaverSettings& settings);

// Loads only the fields whose keys are present (for overrides), with the same rules.
void readRzOverrides(const ScreenSaverDefaults& overrides, RzSaverSettings& settings);

// Stores every stored field in the stored order; the caller synchronizes.
void writeRzSettings(ScreenSaverDefaults& defaults, const RzSaverSettings& settings);

// What a saver starts with: the stored settings when they exist, else the built-in ones.
RzSaverSettings loadRzSettings(const ScreenSaverDefaults& defaults);
