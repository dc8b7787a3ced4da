// RzSettingsStore: the saver's settings record in a module's stored defaults — the table made from
// the one list of fields (RzSettingsFields.h): keys, stored types, and the bounds that every value
// entering the record passes (a stored file, the command line, every control of the sheet). Free
// functions over a ScreenSaverDefaults and an RzSaverSettings; they own nothing. Used by the saver
// view (readRzDefaults:, writeRzDefaults, the sheet's actions) and by the host (headless runs read
// the same stored settings; the command line refuses what lies outside the same bounds).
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

// The stored keys, by the names the rows give them.
namespace RzSettingsKeys {
#define RZ_KEY_NAME(field, keyName, key, stored, low, high, builtIn, option, control)              \
    inline constexpr const char* keyName = key;
RZ_SETTINGS_FIELDS(RZ_KEY_NAME)
#undef RZ_KEY_NAME
} // namespace RzSettingsKeys

// The stored fields of the record, in the order they are read.
enum class RzField : unsigned {
#define RZ_FIELD(field, keyName, key, stored, low, high, builtIn, option, control) field,
    RZ_SETTINGS_FIELDS(RZ_FIELD)
#undef RZ_FIELD
};
inline constexpr unsigned rzFieldCount = 0
#define RZ_ONE(field, keyName, key, stored, low, high, builtIn, option, control) +1
    RZ_SETTINGS_FIELDS(RZ_ONE)
#undef RZ_ONE
    ;

// A set of fields, one bit each (bit n for the field whose value is n).
using RzFieldSet                        = std::uint32_t;
inline constexpr RzFieldSet rzAllFields = (RzFieldSet{1} << rzFieldCount) - 1;
constexpr RzFieldSet        rzBit(RzField f) {
           return RzFieldSet{1} << static_cast<unsigned>(f);
}

// A field's command-line option. Counts and reals take a value within the field's bounds; a
// switch sets 1 or 0; the eye option sets X, Y and Z from one "X,Y,Z" value.
struct RzFieldOption {
    enum class Kind { none, count, real, onOff, eye };
    Kind        kind  = Kind::none;
    const char* name  = nullptr; // two-dash spelling; a switch's spelling for 1
    const char* off   = nullptr; // a switch's spelling for 0
    const char* value = nullptr; // what --help calls the value
    const char* help  = nullptr; // the --help line (a range is added from the bounds)
};

// A field's control in the settings sheet: its slider (showing scale x the value) and label, or its
// check box; all null for a field the sheet does not show.
struct RzFieldControl {
    const char* slider = nullptr;
    const char* label  = nullptr;
    const char* check  = nullptr;
    double      scale  = 1;
};

// One row of the table: key, how it is stored, the closed range of values the model and the
// scene are built for, the built-in value, the option and the control.
struct RzFieldRow {
    enum class Stored { Integer, Float, WholeFloat }; // WholeFloat: a float read back as integer
    RzField        field;
    const char*    name; // the member's name
    const char*    key;
    Stored         stored;
    double         low, high;
    double         builtIn;
    RzFieldOption  option;
    RzFieldControl control;
};

// The table, in RzField order.
std::span<const RzFieldRow> rzFieldTable();
const RzFieldRow&           rzBounds(RzField field);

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

// Loads only the fields whose keys are present (for overrides), with the same bounds. Overrides
// are never stored, so a real value is taken as the record's member holds it, not rounded to the
// float it would be stored as: the same arguments give the same run in every mode.
void readRzOverrides(const ScreenSaverDefaults& overrides, RzSaverSettings& settings);

// Puts `value` under the field's key the way readRzOverrides takes it back exactly.
void setRzOverride(ScreenSaverDefaults& overrides, RzField field, double value);

// Stores the fields in `fields` (default: every stored field); the caller synchronizes.
void writeRzSettings(ScreenSaverDefaults& defaults, const RzSaverSettings& settings,
                     RzFieldSet fields = rzAllFields);

// What a saver starts with: the stored settings when they exist, else the built-in ones.
RzSaverSettings loadRzSettings(const ScreenSaverDefaults& defaults);
