// RzStartOffset: the seeded offsets of the start angles (see RzStartOffset.h).
#include "RzStartOffset.h"

#include "RzModel.h"

namespace {

// SplitMix64: a fixed, well-mixed sequence from any seed.
std::uint64_t next(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z               = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z               = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

} // namespace

void offsetStartAngles(RzModel& model, std::uint32_t seed) {
    std::uint64_t state = seed;
    const int     n     = model.getRingCount();
    for (int ring = 0; ring < n; ++ring) {
        const double unit = static_cast<double>(next(state) >> 11) * 0x1.0p-53; // [0, 1)
        model.getContext().setVariableValue(n + ring,
                                            model.getAngle(ring) + (2 * unit - 1) * maxStartOffset);
    }
}
