// RzSettingsStore: the bounds table, and reading and writing the stored settings (see
// RzSettingsStore.h).
#include "RzSettingsStore.h"

#include "Diagnostics.h"
#include "RzModel.h"
#include "ScreenSaverDefaults.h"

#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>

namespace {

namespace Keys = RzSettingsKeys;
using Stored   = RzFieldBounds::Stored;

constexpr double anyInt = INT_MAX;
constexpr double eye    = RzViewBounds::maxEyeDistance;

// Increment: below 1e-6 a float step rounds towards nothing, above 0.1 the swing is visibly wrong;
// damping above 10 leaves RK4's stability at the steps above; a step (time scale) must be a
// float to be stored.
constexpr std::array<RzFieldBounds, rzFieldCount> table = {{
    {RzField::tessi, Keys::innerTessellations, Stored::Integer, RzViewBounds::minTessi,
     RzViewBounds::maxTessi},
    {RzField::tesso, Keys::outerTessellations, Stored::Integer, RzViewBounds::minTesso,
     RzViewBounds::maxTesso},
    {RzField::radius, Keys::size, Stored::Float, RzViewBounds::minRadius, RzViewBounds::maxRadius},
    {RzField::rings, Keys::rings, Stored::Integer, 1, RzModel::maxRings},
    {RzField::realTime, Keys::realTime, Stored::Integer, -anyInt - 1, anyInt},
    {RzField::inc, Keys::increment, Stored::Float, 1e-6, 0.1},
    {RzField::step, Keys::step, Stored::Float, 0.0, FLT_MAX},
    {RzField::filled, Keys::fillMode, Stored::Integer, -anyInt - 1, anyInt},
    {RzField::interior, Keys::interiorCamera, Stored::Integer, -anyInt - 1, anyInt},
    {RzField::shadow, Keys::shadow, Stored::Integer, -anyInt - 1, anyInt},
    {RzField::antialias, Keys::antialias, Stored::Integer, -anyInt - 1, anyInt},
    {RzField::showClock, Keys::showClock, Stored::Integer, -anyInt - 1, anyInt},
    {RzField::damping, Keys::damping, Stored::Float, 0.0, 10.0},
    {RzField::useDefaults, Keys::useDefaults, Stored::Integer, -anyInt - 1, anyInt},
    {RzField::X, Keys::cameraX, Stored::WholeFloat, -eye, eye},
    {RzField::Y, Keys::cameraY, Stored::WholeFloat, -eye, eye},
    {RzField::Z, Keys::cameraZ, Stored::WholeFloat, -eye, eye},
}};

constexpr bool tableInFieldOrder() {
    for (unsigned i = 0; i < table.size(); ++i)
        if (static_cast<unsigned>(table[i].field) != i) return false;
    return true;
}
static_assert(tableInFieldOrder(), "the table is indexed by RzField");

bool isWhole(const RzFieldBounds& b) {
    return b.stored != Stored::Float;
}

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string describe(const ScreenSaverDefaults::Value& value) {
    if (value.type == ScreenSaverDefaults::Value::Type::Integer)
        return std::to_string(value.integer);
    return number(value.real);
}

double raw(const ScreenSaverDefaults::Value& value) {
    return value.type == ScreenSaverDefaults::Value::Type::Integer
               ? static_cast<double>(value.integer)
               : value.real;
}

// What the record holds after a float was stored and read back.
double asStored(const RzFieldBounds& b, double value) {
    return b.stored == Stored::Float ? static_cast<double>(static_cast<float>(value)) : value;
}

void read(const ScreenSaverDefaults& defaults, RzSaverSettings& s, bool onlyPresent) {
    const RzSaverSettings builtIn = builtInSettings();
    for (const RzFieldBounds& b : table) {
        const auto value = defaults.objectForKey(b.key);
        if (!value) {
            if (!onlyPresent) rzSetField(s, b.field, rzFieldValue(builtIn, b.field));
            continue;
        }
        const double stored = raw(*value);
        const double kept   = rzBounded(b.field, stored);
        rzSetField(s, b.field, asStored(b, kept));
        const double expected = isWhole(b) ? std::trunc(stored) : stored;
        if (kept == expected) continue;
        const std::string problem =
            std::isfinite(stored) ? "is out of range " + number(b.low) + " .. " + number(b.high)
                                  : std::string("is not a finite number");
        diagnostics::reportf("setting \"%s\" = %s %s; using %s", b.key, describe(*value).c_str(),
                             problem.c_str(), number(kept).c_str());
    }
    // An eye straight above or below the centre leaves the camera without a horizontal direction.
    const bool eyeGiven =
        defaults.objectForKey(Keys::cameraX) || defaults.objectForKey(Keys::cameraZ);
    if (s.X == 0.0f && s.Z == 0.0f && (eyeGiven || !onlyPresent)) {
        s.Z = 1.0f;
        diagnostics::report("settings \"Camera X\" = 0 and \"Camera Z\" = 0 put the eye on the "
                            "vertical axis; using \"Camera Z\" = 1");
    }
}

} // namespace

std::span<const RzFieldBounds> rzFieldTable() {
    return table;
}

const RzFieldBounds& rzBounds(RzField field) {
    return table[static_cast<unsigned>(field)];
}

double rzBounded(RzField field, double value) {
    const RzFieldBounds& b = rzBounds(field);
    if (!std::isfinite(value)) return rzFieldValue(builtInSettings(), field);
    if (isWhole(b)) value = std::trunc(value);
    // A float field's bounds are the floats nearest to them: 0.1f lies just above 0.1.
    const bool   single = b.stored == Stored::Float;
    const double low    = single ? static_cast<double>(static_cast<float>(b.low)) : b.low;
    const double high   = single ? static_cast<double>(static_cast<float>(b.high)) : b.high;
    return value < low ? low : value > high ? high : value + 0.0; // no -0
}

// The one place that knows which member holds which field; `visit` gets a reference to it.
template <typename Record, typename Visit>
decltype(auto) withField(Record& s, RzField field, Visit&& visit) {
    switch (field) {
    case RzField::tessi:
        return visit(s.tessi);
    case RzField::tesso:
        return visit(s.tesso);
    case RzField::radius:
        return visit(s.radius);
    case RzField::rings:
        return visit(s.rings);
    case RzField::realTime:
        return visit(s.realTime);
    case RzField::inc:
        return visit(s.inc);
    case RzField::step:
        return visit(s.step);
    case RzField::filled:
        return visit(s.filled);
    case RzField::interior:
        return visit(s.interior);
    case RzField::shadow:
        return visit(s.shadow);
    case RzField::antialias:
        return visit(s.antialias);
    case RzField::showClock:
        return visit(s.showClock);
    case RzField::damping:
        return visit(s.damping);
    case RzField::useDefaults:
        return visit(s.useDefaults);
    case RzField::X:
        return visit(s.X);
    case RzField::Y:
        return visit(s.Y);
    case RzField::Z:
        return visit(s.Z);
    }
    return visit(s.useDefaults); // not reached: every field is listed above
}

double rzFieldValue(const RzSaverSettings& s, RzField field) {
    return withField(s, field, [](const auto& member) { return static_cast<double>(member); });
}

void rzSetField(RzSaverSettings& s, RzField field, double v) {
    // Values arrive bounded (or from the record itself), so every conversion is in range.
    withField(s, field, [v](auto& member) {
        member = static_cast<std::remove_reference_t<decltype(member)>>(v);
    });
}

bool hasStoredRzSettings(const ScreenSaverDefaults& defaults) {
    return defaults.objectForKey(Keys::useDefaults).has_value();
}

void readRzSettings(const ScreenSaverDefaults& defaults, RzSaverSettings& settings) {
    read(defaults, settings, false);
}

void readRzOverrides(const ScreenSaverDefaults& overrides, RzSaverSettings& settings) {
    read(overrides, settings, true);
}

void writeRzSettings(ScreenSaverDefaults& d, const RzSaverSettings& s, RzFieldSet fields) {
    for (const RzFieldBounds& b : table) {
        if (!(fields & rzBit(b.field))) continue;
        const double value = rzFieldValue(s, b.field);
        if (b.stored == Stored::Integer)
            d.setInteger(static_cast<long>(value), b.key);
        else
            d.setFloat(static_cast<float>(value), b.key);
    }
}

RzSaverSettings loadRzSettings(const ScreenSaverDefaults& defaults) {
    RzSaverSettings settings = builtInSettings();
    if (hasStoredRzSettings(defaults)) readRzSettings(defaults, settings);
    return settings;
}
