// RzViewSettings: what the scene view draws with. It is the tail of the saver's settings record
// (RzSaverSettings) from X on; the view reads it live through a pointer and never owns it.
// RzViewBounds: the values the scene can be built and drawn with safely; the view clamps to them
// and the settings reader warns about stored values outside them.
#pragma once

#include <limits>
#include <type_traits>

struct RzViewSettings {
    float    X, Y, Z; // the fixed camera's eye; every frame
    unsigned tessi;   // facets around every tube; construction
    unsigned tesso;  // facets along a ring per unit of radius, and the stand's slices; construction
    float    radius; // tube radius of the rings; construction
    int      filled; // polygons filled, else outlines; every frame (and construction)
    int      interior;  // camera rides at the centre of the chain; every frame (and construction)
    int      shadow;    // shadow pass on; every frame
    int      antialias; // smoothing at construction; blended shadows every frame
    int      moveLight; // part of the record; nothing reads it
    int      showClock; // overlay on; every frame
};

static_assert(std::is_standard_layout_v<RzViewSettings>);

// Safe ranges for the view's settings. Below the minimums a mesh formula divides by zero or a
// normal has no direction; above the maximums the display lists grow without use (the floor alone
// holds about 50 x tesso^2 vertices). RzView clamps what it builds with to these ranges; X, Y, Z
// are made safe each frame where the camera is set (see the eye distances and fallbacks below).
struct RzViewBounds {
    static constexpr unsigned minTessi = 3; // a tube needs three facets to have a cross-section
    static constexpr unsigned maxTessi = 32;
    static constexpr unsigned minTesso =
        3; // keeps the stand's slice count trunc(n*tesso/(n+1)) >= 1
    static constexpr unsigned maxTesso  = 64; // 8 rings: floor ~150,000 vertices, rings <= 150,000
    static constexpr float    minRadius = 0.01f; // a zero tube radius leaves the normals undefined
    static constexpr float    maxRadius = 0.4f;  // neighbouring rings are one unit apart
    // The fixed eye is kept within this distance of the centre (its direction unchanged): the
    // far plane is at 100 and the floor reaches 30.3 out, so the whole scene stays in view.
    static constexpr float maxEyeDistance = 60.0f;
    // An eye closer to the centre than this has no line of sight; the default eye is used.
    static constexpr float minEyeDistance = 1e-3f;

    // Built-in values used in place of a non-finite (NaN, infinite) setting.
    static constexpr float defaultRadius = 0.125f;
    static constexpr float defaultX = 15.0f, defaultY = 12.0f, defaultZ = 15.0f;

    static constexpr unsigned clampTessi(unsigned v) {
        return v < minTessi ? minTessi : v > maxTessi ? maxTessi : v;
    }
    static constexpr unsigned clampTesso(unsigned v) {
        return v < minTesso ? minTesso : v > maxTesso ? maxTesso : v;
    }
    // The one rule for "infinite": a value is finite when it is a number within the largest
    // float (NaN fails every comparison). Every finite value is clamped, never replaced.
    static constexpr bool isFinite(float v) {
        return v >= -std::numeric_limits<float>::max() && v <= std::numeric_limits<float>::max();
    }
    static constexpr float clampRadius(float v) {
        if (!isFinite(v)) return defaultRadius;
        return v < minRadius ? minRadius : v > maxRadius ? maxRadius : v;
    }
    // One eye coordinate: non-finite -> `fallback`, else unchanged (RzView then limits the
    // eye's distance to maxEyeDistance).
    static constexpr float finiteOr(float v, float fallback) { return isFinite(v) ? v : fallback; }
};
