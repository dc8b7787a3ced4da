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

ScreenSaverDefaults overridesAsDefaults(const SettingOverrides& o) {
    namespace Keys           = RzSettingsKeys;
    ScreenSaverDefaults d    = ScreenSaverDefaults::inMemory();
    const auto          flag = [&d](const std::optional<bool>& value, const char* key) {
        if (value) d.setInteger(*value ? 1 : 0, key);
    };
    if (o.rings) d.setInteger(*o.rings, Keys::rings);
    if (o.damping) d.setFloat(static_cast<float>(*o.damping), Keys::damping);
    if (o.increment) d.setFloat(*o.increment, Keys::increment);
    if (o.step) d.setFloat(static_cast<float>(*o.step), Keys::step);
    flag(o.realTime, Keys::realTime);
    if (o.camera) {
        d.setFloat((*o.camera)[0], Keys::cameraX);
        d.setFloat((*o.camera)[1], Keys::cameraY);
        d.setFloat((*o.camera)[2], Keys::cameraZ);
    }
    if (o.tessellation) d.setInteger(static_cast<long>(*o.tessellation), Keys::outerTessellations);
    flag(o.filled, Keys::fillMode);
    flag(o.interior, Keys::interiorCamera);
    flag(o.shadow, Keys::shadow);
    flag(o.antialias, Keys::antialias);
    flag(o.showClock, Keys::showClock);
    return d;
}

ScreenSaverDefaults viewOverrides(const CommandLine& line) {
    ScreenSaverDefaults d = overridesAsDefaults(line.overrides);
    if (!line.storedSettings) d.setInteger(0, SaverStoredSettingsKey);
    if (line.frameRate) d.setInteger(1, SaverFrameRateKey);
    return d;
}
