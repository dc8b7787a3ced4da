// RzSaverSettings: the saver's whole settings record. Its head is the model's RzModelSettings and
// its tail from X on is the scene view's RzViewSettings; both are base sub-objects, so handing the
// model and the view their part is a plain conversion, and the field order of the record (inc,
// rings, damping, step, realTime, X, Y, Z, tessi, tesso, radius, filled, interior, shadow,
// antialias, moveLight, showClock, useDefaults) is fixed by the language. The built-in defaults
// come from the one list of fields, RzSettingsFields.h.
#pragma once

#include "RzModelSettings.h"
#include "RzSettingsFields.h"
#include "RzViewSettings.h"

struct RzSaverSettings : RzModelSettings, RzViewSettings {
    int useDefaults; // 1 from first start until a control changes something; stored, never acted on
};

// The record at first start: every field's built-in value (RzSettingsFields.h), useDefaults 1,
// moveLight unset (0).
inline RzSaverSettings builtInSettings() {
    RzSaverSettings s{};
#define RZ_BUILT_IN(field, keyName, key, stored, low, high, builtIn, option, control)              \
    s.field = builtIn;
    RZ_SETTINGS_FIELDS(RZ_BUILT_IN)
#undef RZ_BUILT_IN
    return s;
}

// Sets every field the configuration sheet can restore: all but useDefaults and moveLight.
inline void applyBuiltInDefaults(RzSaverSettings& s) {
    const int useDefaults = s.useDefaults;
    const int moveLight   = s.moveLight;
    s                     = builtInSettings();
    s.useDefaults         = useDefaults;
    s.moveLight           = moveLight;
}

// The record's layout is a fact of the type, checked here once.
static_assert(sizeof(RzModelSettings) == 32, "inc, rings, damping, step, realTime");
static_assert(sizeof(RzViewSettings) == 12 * 4, "X .. showClock, twelve 4-byte fields");
static_assert(sizeof(RzSaverSettings) == sizeof(RzModelSettings) + sizeof(RzViewSettings) + 8,
              "useDefaults follows showClock");
