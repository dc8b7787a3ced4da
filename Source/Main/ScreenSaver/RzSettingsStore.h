// RzSettingsStore: the saver's settings record in a module's stored defaults — the seventeen keys,
// their stored types, and the one table of bounds that every value entering the record passes
// (a stored file, the command line, every control of the sheet). Free functions over a
// ScreenSaverDefaults and an RzSaverSettings; they own nothing. Used by the saver view
// (readRzDefaults:, writeRzDefaults, the sheet's actions) and by the host (headless runs read the
// same stored settings; the command line refuses what lies outside the same bounds).
//
// Reading a stored file: a key that is absent takes its built-in value, silently. A value outside
// its field's bounds is brought to the nearest bound, and a value that is not a finite number
// (NaN, an infinity) takes the built-in value; either way one line on stderr names the key and
// the stored value. X = Z = 0 (the eye on the vertical axis) becomes Z = 1, with one line.
#pragma once

#include "RzSaverSettings.h"

#include <cstdint>
#include <span>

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

// The stored fields of the record (moveLight is not stored), in the order they are read.
enum class RzField : unsigned {
    tessi,
    tesso,
    radius,
    rings,
    realTime,
    inc,
    step,
    filled,
    interior,
    shadow,
    antialias,
    showClock,
    damping,
    useDefaults,
    X,
    Y,
    Z,
};
inline constexpr unsigned rzFieldCount = 17;

// A set of fields, one bit each (bit n for the field whose value is n).
using RzFieldSet                        = std::uint32_t;
inline constexpr RzFieldSet rzAllFields = (RzFieldSet{1} << rzFieldCount) - 1;
constexpr RzFieldSet        rzBit(RzField f) {
           return RzFieldSet{1} << static_cast<unsigned>(f);
}

// One row of the table: key, how it is stored, and the closed range of values the model and the
// scene are built for. Switches and useDefaults take any int (non-zero switches are on).
struct RzFieldBounds {
    enum class Stored { Integer, Float, WholeFloat }; // WholeFloat: a float read back as integer
    RzField     field;
    const char* key;
    Stored      stored;
    double      low, high;
};

// The table, in RzField order.
std::span<const RzFieldBounds> rzFieldTable();
const RzFieldBounds&           rzBounds(RzField field);

// `value` brought into the field's bounds; NaN and infinities give the built-in value. Whole
// fields (counts, switches, eye coordinates) are cut to whole numbers first.
double rzBounded(RzField field, double value);

// A field of the record as a double, and setting it from one (no bounding).
double rzFieldValue(const RzSaverSettings& settings, RzField field);
void   rzSetField(RzSaverSettings& settings, RzField field, double value);

// Whether stored settings exist: the "Use defaults" key is present.
bool hasStoredRzSettings(const ScreenSaverDefaults& defaults);

// Loads every stored field (all but moveLight); absent keys take their built-in values.
void readRzSettings(const ScreenSaverDefaults& defaults, RzSaverSettings& settings);

// Loads only the fields whose keys are present (for overrides), with the same bounds.
void readRzOverrides(const ScreenSaverDefaults& overrides, RzSaverSettings& settings);

// Stores the fields in `fields` (default: every stored field); the caller synchronizes.
void writeRzSettings(ScreenSaverDefaults& defaults, const RzSaverSettings& settings,
                     RzFieldSet fields = rzAllFields);

// What a saver starts with: the stored settings when they exist, else the built-in ones.
RzSaverSettings loadRzSettings(const ScreenSaverDefaults& defaults);
