/*
 * Turns a parsed command line into what a run starts from. Given overrides become an in-memory
 * defaults object, which is either read back over a settings record or passed on to a view with
 * extra keys for the seed, the stored settings and the frame rate. Both routes share that one
 * conversion.
 */
#include "HostSettings.h"

#include "Bundle.h"
#include "CommandLine.h"
#include "Diagnostics.h"
#include "RzSettingsStore.h"
#include "SaverPlugin.h"
#include "ScreenSaverDefaults.h"

#include <chrono>

RzSaverSettings storedSettings(const Bundle& bundle) {
    return loadRzSettings(
        ScreenSaverDefaults::defaultsForModuleWithName(bundle.bundleIdentifier()));
}

ScreenSaverDefaults overridesAsDefaults(const SettingOverrides& overrides) {
    ScreenSaverDefaults d = ScreenSaverDefaults::inMemory();
    for (const RzFieldRow& row : rzFieldTable())
        if (overrides.has(row.field)) setRzOverride(d, row.field, overrides[row.field]);
    return d;
}

void applyOverrides(const SettingOverrides& overrides, RzSaverSettings& settings) {
    readRzOverrides(overridesAsDefaults(overrides), settings);
}

std::optional<std::uint32_t> startSeed(const CommandLine& line, std::uint64_t now) {
    // Presence decides, not value, so --seed 0 is a seed like any other.
    if (line.seed) return line.seed;
    if (line.mode != HostMode::root && line.mode != HostMode::background) return {};
    // The time and the window mixed (SplitMix64's finaliser), so that near times and near ids
    // still give far seeds.
    std::uint64_t z = now ^ (std::uint64_t{line.windowId} << 32 | line.windowId);
    z               = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z               = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return static_cast<std::uint32_t>(z ^ (z >> 31));
}

ScreenSaverDefaults viewOverrides(const CommandLine& line) {
    ScreenSaverDefaults d = overridesAsDefaults(line.overrides);
    // The key is written only to turn stored settings off; otherwise it stays absent.
    if (!line.storedSettings) d.setInteger(0, SaverStoredSettingsKey);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    if (const auto seed = startSeed(
            line, static_cast<std::uint64_t>(
                      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()))) {
        d.setInteger(*seed, SaverStartSeedKey);
        // The way to see, and then repeat with --seed, the start a root run chose.
        if (diagnostics::environmentSwitch("RZSAVER_TRACE"))
            diagnostics::reportf("trace seed=%u", static_cast<unsigned>(*seed));
    }
    if (line.frameRate) d.setInteger(1, SaverFrameRateKey);
    return d;
}
