// Headless: the host's commands that need no display. Each builds its own model from the settings
// it is given (borrowed, never written), writes to the stream it is given and returns the exit
// status: 0, or 1 after one line on standard error when the output could not be written.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>

struct RzModelSettings;

// The printed system writes every shared sub-expression out in full, so its text grows about 1.6
// times per ring: 38 MB at 20 rings, 12 GB at 32. More rings than this are refused.
inline constexpr int maxPrintedRings = 20;

// The model's system of equations, as the model prints it; with more than maxPrintedRings rings,
// one line on standard error and status 1 instead.
int printEquations(RzModelSettings& settings, std::ostream& out);

// Frames 0 .. frames-1 on the virtual clock; CSV with the header
// frame,model_time,elapsed_time,theta_0,...,omega_0,... and one row after every frame that is a
// multiple of sampleEvery (0: none) and after the last frame, once. Every number is %.17g. With a
// seed the start angles are offset by it first (RzStartOffset.h).
int simulate(RzModelSettings& settings, long frames, long sampleEvery, std::ostream& out,
             std::optional<std::uint32_t> seed = {});
