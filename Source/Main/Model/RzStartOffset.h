// RzStartOffset: a small, repeatable change of a model's start: every ring's angle moves by less
// than maxStartOffset radians, drawn from a seed. Screen savers started side by side (one per
// monitor, one a night) then swing apart instead of in lock step, and a seed repeats one such
// start exactly. A free function over the model's state; it owns nothing.
#pragma once

#include <cstdint>

class RzModel;

// Radians; small enough that the start looks like the built-in one.
inline constexpr double maxStartOffset = 0.05;

// Offsets the angles of `model`, which must not have been updated yet. The same seed gives the
// same offsets on every machine (its own generator, no library distribution).
void offsetStartAngles(RzModel& model, std::uint32_t seed);
