// RzSaverSettings: the saver's whole settings record. Its head is the model's RzModelSettings and
// its tail from X on is the scene view's RzViewSettings; both are base sub-objects, so handing the
// model and the view their part is a plain conversion, and the field order of the record (inc,
// rings, damping, step, realTime, X, Y, Z, tessi, tesso, radius, filled, interior, shadow,
// antialias, moveLight, showClock, useDefaults) is fixed by the language. The built-in defaults
// live here and nowhere else.
#pragma once

#include "RzModelSettings.h"
#include "RzViewSettings.h"

struct RzSaverSettings : RzModelSettings, RzViewSettings {
    int useDefaults; // 1 from first start until a control changes something; stored, never acted on
};

// Sets every field the configuration sheet can restore: all but useDefaults and moveLight.
inline void applyBuiltInDefaults(RzSaverSettings& s) {
    s.X         = 15;
    s.Y         = 12;
    s.Z         = 15;
    s.inc       = 0.015f;
    s.realTime  = 1;
    s.rings     = 8;
    s.step      = 1.0;
    s.tessi     = 4;
    s.tesso     = 23;
    s.radius    = 0.125f;
    s.damping   = 0.0;
    s.showClock = 1;
    s.filled    = 1;
    s.interior  = 0;
    s.shadow    = 1;
    s.antialias = 1;
}

// The record at first start: built-in defaults, useDefaults 1, moveLight unset (0).
inline RzSaverSettings builtInSettings() {
    RzSaverSettings s{};
    applyBuiltInDefaults(s);
    s.useDefaults = 1;
    return s;
}

// The record's layout is a fact of the type, checked here once.
static_assert(sizeof(RzModelSettings) == 32, "inc, rings, damping, step, realTime");
static_assert(sizeof(RzViewSettings) == 12 * 4, "X .. showClock, twelve 4-byte fields");
static_assert(sizeof(RzSaverSettings) == sizeof(RzModelSettings) + sizeof(RzViewSettings) + 8,
              "useDefaults follows showClock");
