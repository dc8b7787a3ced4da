// RzViewSettings: what the scene view draws with. It is the tail of the saver's settings record
// (RzSaverSettings) from X on; the view reads it live through a pointer and never owns it.
#pragma once

#include <type_traits>

struct RzViewSettings {
    float    X, Y, Z;   // the fixed camera's eye; every frame
    unsigned tessi;     // facets around every tube; construction
    unsigned tesso;     // facets along a ring per unit of radius, and the stand's slices; construction
    float    radius;    // tube radius of the rings; construction
    int      filled;    // polygons filled, else outlines; every frame (and construction)
    int      interior;  // camera rides at the centre of the chain; every frame (and construction)
    int      shadow;    // shadow pass on; every frame
    int      antialias; // smoothing at construction; blended shadows every frame
    int      moveLight; // part of the record; nothing reads it
    int      showClock; // overlay on; every frame
};

static_assert(std::is_standard_layout_v<RzViewSettings>);
