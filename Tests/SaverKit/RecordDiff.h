// Compares two settings records field by field and names the fields that differ, so a failing
// expectation says which setting changed ("rings 8 -> 5, useDefaults 1 -> 0").
#pragma once

#include "RzSaverSettings.h"

#include <sstream>
#include <string>

inline std::string recordDiff(const RzSaverSettings& a, const RzSaverSettings& b) {
    std::ostringstream out;
    auto               field = [&](const char* name, auto x, auto y) {
        if (x != y) out << (out.tellp() > 0 ? ", " : "") << name << ' ' << x << " -> " << y;
    };
    field("inc", a.inc, b.inc);
    field("rings", a.rings, b.rings);
    field("damping", a.damping, b.damping);
    field("step", a.step, b.step);
    field("realTime", a.realTime, b.realTime);
    field("X", a.X, b.X);
    field("Y", a.Y, b.Y);
    field("Z", a.Z, b.Z);
    field("tessi", a.tessi, b.tessi);
    field("tesso", a.tesso, b.tesso);
    field("radius", a.radius, b.radius);
    field("filled", a.filled, b.filled);
    field("interior", a.interior, b.interior);
    field("shadow", a.shadow, b.shadow);
    field("antialias", a.antialias, b.antialias);
    field("moveLight", a.moveLight, b.moveLight);
    field("showClock", a.showClock, b.showClock);
    field("useDefaults", a.useDefaults, b.useDefaults);
    return out.str();
}
