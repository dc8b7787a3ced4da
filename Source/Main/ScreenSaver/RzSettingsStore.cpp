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
using Stored   = RzFieldRow::Stored;
using Kind     = RzFieldOption::Kind;

// The words of the rows (RzSettingsFields.h).
constexpr double anyIntLow  = -static_cast<double>(INT_MAX) - 1;
constexpr double anyIntHigh = INT_MAX;
constexpr double maxEye     = RzViewBounds::maxEyeDistance;

constexpr RzFieldOption none() {
    return {};
}
constexpr RzFieldOption count(const char* name, const char* value, const char* help) {
    return {Kind::count, name, nullptr, value, help};
}
constexpr RzFieldOption real(const char* name, const char* value, const char* help) {
    return {Kind::real, name, nullptr, value, help};
}
constexpr RzFieldOption onOff(const char* on, const char* off, const char* help) {
    return {Kind::onOff, on, off, nullptr, help};
}
constexpr RzFieldOption eye(const char* name, const char* value, const char* help) {
    return {Kind::eye, name, nullptr, value, help};
}
constexpr RzFieldControl noControl() {
    return {};
}
constexpr RzFieldControl slider(const char* slider, const char* label, double scale) {
    return {slider, label, nullptr, scale};
}
constexpr RzFieldControl check(const char* box) {
    return {nullptr, nullptr, box, 1};
}

// Increment: below 1e-6 a float step rounds towards nothing, above 0.1 the swing is visibly wrong;
// damping above 10 leaves RK4's stability at the steps above; a step (time scale) must be a
// float to be stored.
#define RZ_ROW(field, keyName, key, stored, low, high, builtIn, option, control)                   \
    RzFieldRow{RzField::field, #field,          key,    Stored::stored, double(low),               \
               double(high),   double(builtIn), option, control},
constexpr std::array<RzFieldRow, rzFieldCount> table = {{RZ_SETTINGS_FIELDS(RZ_ROW)}};
#undef RZ_ROW

constexpr bool tableInFieldOrder() {
    for (unsigned i = 0; i < table.size(); ++i)
        if (static_cast<unsigned>(table[i].field) != i) return false;
    return true;
}
static_assert(tableInFieldOrder(), "the table is indexed by RzField");

bool isWhole(const RzFieldRow& b) {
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
double asStored(const RzFieldRow& b, double value) {
    return b.stored == Stored::Float ? static_cast<double>(static_cast<float>(value)) : value;
}

// Overrides (onlyPresent) are read as given; stored reals are the floats they were stored as.
void read(const ScreenSaverDefaults& defaults, RzSaverSettings& s, bool onlyPresent) {
    for (const RzFieldRow& b : table) {
        const auto value = defaults.objectForKey(b.key);
        if (!value) {
            if (!onlyPresent) rzSetField(s, b.field, b.builtIn);
            continue;
        }
        const double stored = raw(*value);
        const double kept   = rzBounded(b.field, stored);
        rzSetField(s, b.field, onlyPresent ? kept : asStored(b, kept));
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

std::span<const RzFieldRow> rzFieldTable() {
    return table;
}

const RzFieldRow& rzBounds(RzField field) {
    return table[static_cast<unsigned>(field)];
}

double rzBounded(RzField field, double value) {
    const RzFieldRow& b = rzBounds(field);
    if (!std::isfinite(value)) return b.builtIn;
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
#define RZ_MEMBER(name, keyName, key, stored, low, high, builtIn, option, control)                 \
    case RzField::name:                                                                            \
        return visit(s.name);
        RZ_SETTINGS_FIELDS(RZ_MEMBER)
#undef RZ_MEMBER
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
    for (const RzFieldRow& b : table) {
        if (!(fields & rzBit(b.field))) continue;
        const double value = rzFieldValue(s, b.field);
        if (b.stored == Stored::Integer)
            d.setInteger(static_cast<long>(value), b.key);
        else
            d.setFloat(static_cast<float>(value), b.key);
    }
}

void setRzOverride(ScreenSaverDefaults& overrides, RzField field, double value) {
    const RzFieldRow& b = rzBounds(field);
    if (b.stored == Stored::Integer)
        overrides.setInteger(static_cast<long>(value), b.key);
    else
        overrides.setDouble(value, b.key);
}

RzSaverSettings loadRzSettings(const ScreenSaverDefaults& defaults) {
    RzSaverSettings settings = builtInSettings();
    if (hasStoredRzSettings(defaults)) readRzSettings(defaults, settings);
    return settings;
}
