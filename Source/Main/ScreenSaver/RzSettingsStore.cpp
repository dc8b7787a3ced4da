// RzSettingsStore: reading, bounding and writing the stored settings (see RzSettingsStore.h).
#include "RzSettingsStore.h"

#include "RzModel.h"
#include "ScreenSaverDefaults.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

namespace Keys = RzSettingsKeys;

std::string describe(const ScreenSaverDefaults::Value& value) {
    if (value.type == ScreenSaverDefaults::Value::Type::Integer)
        return std::to_string(value.integer);
    char text[64];
    std::snprintf(text, sizeof text, "%g", value.real);
    return text;
}

// Reads keys one by one, bounding what must be bounded and saying so once per key.
class Reader {
public:
    Reader(const ScreenSaverDefaults& defaults, bool onlyPresent)
        : defaults_(defaults), onlyPresent_(onlyPresent) {}

    // False when the key is absent and only present keys are read.
    bool wanted(const char* key) const { return !onlyPresent_ || defaults_.objectForKey(key); }

    void integer(const char* key, int& field, long low = INT_MIN, long high = INT_MAX) {
        if (!wanted(key)) return;
        const long value = defaults_.integerForKey(key);
        const long kept  = value < low ? low : value > high ? high : value;
        if (kept != value) warnRange(key, low, high, std::to_string(kept));
        field = static_cast<int>(kept);
    }

    void count(const char* key, unsigned& field, unsigned low, unsigned high) {
        if (!wanted(key)) return;
        const long     value = defaults_.integerForKey(key);
        const unsigned kept  = value < long(low)    ? low
                               : value > long(high) ? high
                                                    : static_cast<unsigned>(value);
        if (long(kept) != value) warnRange(key, low, high, std::to_string(kept));
        field = kept;
    }

    // A float that only has to be finite; doubles are stored as floats and widened back.
    template <typename Real> void real(const char* key, Real& field, Real fallback) {
        if (!wanted(key)) return;
        const float value = defaults_.floatForKey(key);
        if (std::isfinite(value)) {
            field = static_cast<Real>(value);
        } else {
            field = fallback;
            warn(key, "is not a finite number", describeFloat(static_cast<float>(fallback)));
        }
    }

    void size(const char* key, float& field) {
        if (!wanted(key)) return;
        const float value = defaults_.floatForKey(key);
        if (!std::isfinite(value) || value <= 0.0f) {
            field = RzViewBounds::defaultRadius;
            warn(key, "is not a positive number", describeFloat(field));
            return;
        }
        field = RzViewBounds::clampRadius(value);
        if (field != value) {
            const std::string problem = "is out of range " +
                                        describeFloat(RzViewBounds::minRadius) + " .. " +
                                        describeFloat(RzViewBounds::maxRadius);
            warn(key, problem.c_str(), describeFloat(field));
        }
    }

    // A camera coordinate: stored as a float, read back as a whole number.
    void eye(const char* key, float& field, float fallback) {
        if (!wanted(key)) return;
        const auto object = defaults_.objectForKey(key);
        if (object && object->type == ScreenSaverDefaults::Value::Type::Float &&
            !std::isfinite(object->real)) {
            field = fallback;
            warn(key, "is not a finite number", describeFloat(fallback));
            return;
        }
        // Far eyes are fine: the scene view keeps the eye's distance within its own limit.
        field = static_cast<float>(defaults_.integerForKey(key));
    }

    // An absent key reads as 0 and is bounded like any value, but silently: nothing is stored
    // that the user could be told about.
    void warn(const char* key, const char* problem, const std::string& used) const {
        const auto value = defaults_.objectForKey(key);
        if (!value) return;
        std::fprintf(stderr, "RzSaver: setting \"%s\" = %s %s; using %s\n", key,
                     describe(*value).c_str(), problem, used.c_str());
    }

private:
    static std::string describeFloat(float value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    }
    void warnRange(const char* key, long low, long high, const std::string& used) const {
        const std::string problem =
            "is out of range " + std::to_string(low) + " .. " + std::to_string(high);
        warn(key, problem.c_str(), used);
    }

    const ScreenSaverDefaults& defaults_;
    bool                       onlyPresent_;
};

void read(const ScreenSaverDefaults& defaults, RzSaverSettings& s, bool onlyPresent) {
    const RzSaverSettings builtIn = builtInSettings();
    Reader                r(defaults, onlyPresent);
    r.count(Keys::innerTessellations, s.tessi, RzViewBounds::minTessi, RzViewBounds::maxTessi);
    r.count(Keys::outerTessellations, s.tesso, RzViewBounds::minTesso, RzViewBounds::maxTesso);
    r.size(Keys::size, s.radius);
    r.integer(Keys::rings, s.rings, 1, RzModel::maxRings);
    r.integer(Keys::realTime, s.realTime);
    r.real(Keys::increment, s.inc, builtIn.inc);
    r.real(Keys::step, s.step, builtIn.step);
    r.integer(Keys::fillMode, s.filled);
    r.integer(Keys::interiorCamera, s.interior);
    r.integer(Keys::shadow, s.shadow);
    r.integer(Keys::antialias, s.antialias);
    r.integer(Keys::showClock, s.showClock);
    r.real(Keys::damping, s.damping, builtIn.damping);
    r.integer(Keys::useDefaults, s.useDefaults);
    r.eye(Keys::cameraX, s.X, RzViewBounds::defaultX);
    r.eye(Keys::cameraY, s.Y, RzViewBounds::defaultY);
    r.eye(Keys::cameraZ, s.Z, RzViewBounds::defaultZ);
    // An eye straight above or below the centre leaves the camera without a horizontal direction.
    if (s.X == 0.0f && s.Z == 0.0f && (r.wanted(Keys::cameraX) || r.wanted(Keys::cameraZ))) {
        s.Z = 1.0f;
        if (defaults.objectForKey(Keys::cameraX) || defaults.objectForKey(Keys::cameraZ))
            std::fprintf(stderr, "RzSaver: settings \"Camera X\" = 0 and \"Camera Z\" = 0 put the "
                                 "eye on the vertical axis; using \"Camera Z\" = 1\n");
    }
}

} // namespace

bool hasStoredRzSettings(const ScreenSaverDefaults& defaults) {
    return defaults.objectForKey(Keys::useDefaults).has_value();
}

void readRzSettings(const ScreenSaverDefaults& defaults, RzSaverSettings& settings) {
    read(defaults, settings, false);
}

void readRzOverrides(const ScreenSaverDefaults& overrides, RzSaverSettings& settings) {
    read(overrides, settings, true);
}

void writeRzSettings(ScreenSaverDefaults& d, const RzSaverSettings& s) {
    d.setInteger(s.tessi, Keys::innerTessellations);
    d.setInteger(s.tesso, Keys::outerTessellations);
    d.setFloat(s.radius, Keys::size);
    d.setInteger(s.realTime, Keys::realTime);
    d.setInteger(s.rings, Keys::rings);
    d.setFloat(s.inc, Keys::increment);
    d.setFloat(static_cast<float>(s.step), Keys::step);
    d.setInteger(s.filled, Keys::fillMode);
    d.setInteger(s.interior, Keys::interiorCamera);
    d.setInteger(s.shadow, Keys::shadow);
    d.setInteger(s.antialias, Keys::antialias);
    d.setInteger(s.showClock, Keys::showClock);
    d.setFloat(static_cast<float>(s.damping), Keys::damping);
    d.setFloat(s.X, Keys::cameraX);
    d.setFloat(s.Y, Keys::cameraY);
    d.setFloat(s.Z, Keys::cameraZ);
    d.setInteger(s.useDefaults, Keys::useDefaults);
}

RzSaverSettings loadRzSettings(const ScreenSaverDefaults& defaults) {
    if (!hasStoredRzSettings(defaults)) return builtInSettings();
    RzSaverSettings settings = builtInSettings();
    readRzSettings(defaults, settings);
    return settings;
}
