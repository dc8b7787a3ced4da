// RzModelSettings: what the ring-chain model is built from. It is the head of the saver's settings
// record (RzSaverSettings); the model reads it through a pointer and never owns or writes it.
#pragma once

#include <type_traits>

struct RzModelSettings {
    float  inc;      // integration step in model seconds; read at construction
    int    rings;    // number of rings n; read at construction
    double damping;  // each ring's acceleration loses damping x its velocity; construction
    double step;     // model seconds per wall-clock second while realTime is 0; every update
    int    realTime; // non-zero: the time scale is 1 and step is ignored; every update
};

static_assert(std::is_standard_layout_v<RzModelSettings>);
