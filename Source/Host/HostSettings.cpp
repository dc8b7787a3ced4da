#include "HostSettings.h"

#include "Bundle.h"
#include "CommandLine.h"
#include "RzSettingsStore.h"
#include "SaverPlugin.h"
#include "ScreenSaverDefaults.h"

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

ScreenSaverDefaults viewOverrides(const CommandLine& line) {
    ScreenSaverDefaults d = overridesAsDefaults(line.overrides);
    if (!line.storedSettings) d.setInteger(0, SaverStoredSettingsKey);
    if (line.frameRate) d.setInteger(1, SaverFrameRateKey);
    return d;
}
