#include "CommandLine.h"

#include "Headless.h"
#include "RzSettingsStore.h"

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace {

// Numbers are read with from_chars: exact, locale-independent, and strict about trailing junk.
// A whole number too long for the type reads as the type's limit, so that the range check names it.
template <typename Int> std::optional<Int> parseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    Int value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size()) return {};
    if (error == std::errc::result_out_of_range)
        return text.front() == '-' ? std::numeric_limits<Int>::min()
                                   : std::numeric_limits<Int>::max();
    if (error != std::errc()) return {};
    return value;
}

// A double as written, or nothing. "nan" and "inf" parse (and are the caller's to refuse); a
// number beyond double's range reads as an infinity, one too close to 0 for it as a signed 0, and
// says which.
struct Real {
    double value     = 0.0;
    bool   overflow  = false;
    bool   underflow = false;
};

std::optional<Real> parseReal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    Real value;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value.value);
    if (text.empty() || end != text.data() + text.size()) return {};
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone: strtod in the C locale tells which end it fell off.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
        const double          v = strtod_l(std::string(text).c_str(), nullptr, c);
        value.overflow          = std::isinf(v);
        value.underflow         = !value.overflow;
        value.value             = value.overflow ? v : std::copysign(0.0, v);
        return value;
    }
    if (error != std::errc()) return {};
    return value;
}

// Window ids come in hex (0x...) from XScreenSaver and in decimal from people.
std::optional<std::uint32_t> parseWindowId(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
    if (value == 0 || value > std::numeric_limits<std::uint32_t>::max()) return {};
    return static_cast<std::uint32_t>(value);
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// The modes an option that belongs to some of them applies to, as a set of bits.
constexpr unsigned modeBit(HostMode mode) {
    return 1u << static_cast<unsigned>(mode);
}
constexpr unsigned displayModes = modeBit(HostMode::window) | modeBit(HostMode::fullscreen) |
                                  modeBit(HostMode::root) | modeBit(HostMode::windowId);
constexpr unsigned xModes = displayModes | modeBit(HostMode::snapshot); // those with a display
// The modes that show the saver on a screen, Wayland's background layer among them.
constexpr unsigned screenModes = displayModes | modeBit(HostMode::background);

class Parser;

// Where --help lists an option.
enum class Section { modes, modeOptions, standard };

// One option of the host. The setting options are not here: they are the field table's rows
// (RzSettingsFields.h). A new option is one row and, unless it only sets a value, its handler.
struct OptionRow {
    const char* name;  // as messages name it; matched with one dash or two
    const char* value; // what --help calls the value; null for a flag
    Section     section;
    // The mode the option selects, or none; a mode row's name is the mode's name in messages.
    std::optional<HostMode> mode;
    unsigned                modes;     // the modes it applies to, when not all (checked at the end)
    long                    low, high; // a whole-number value's range, as --help shows it
    void (Parser::*handle)(const OptionRow&);
    const char* help;  // --help's text: "{low}", "{high}" stand for the range; null: not listed
    const char* shown; // --help's left column, when not the name and value
};

class Parser {
public:
    explicit Parser(const std::vector<std::string_view>& args_) : args(args_) {}

    ParsedCommandLine run(const char* xscreensaverWindow);

    // The handlers of the option table.
    void mode(const OptionRow&) {
        flag();
        if (is("--help"))
            help = true;
        else if (is("--version"))
            version = true;
    }
    void selectMode(const OptionRow& row) {
        flag();
        setMode(*row.mode);
    }
    void windowIdOption(const OptionRow&);
    void simulateOption(const OptionRow& row) {
        countOption(line.frames, row.low, row.high);
        setMode(HostMode::simulate);
    }
    void snapshotOption(const OptionRow&) {
        pathOption(line.snapshotPath);
        setMode(HostMode::snapshot);
    }
    void sampleEveryOption(const OptionRow& row) {
        countOption(sampleEvery.emplace(), row.low, row.high);
    }
    void framesOption(const OptionRow& row) {
        countOption(snapshotFrames.emplace(), row.low, row.high);
    }
    void sizeOption(const OptionRow&);
    void bundleOption(const OptionRow&) { pathOption(line.bundle.emplace()); }
    void previewOption(const OptionRow&) {
        flag();
        line.preview = true;
    }
    void systemOption(const OptionRow&) {
        flag();
        const ForcedSystem asked = is("--wayland") ? ForcedSystem::wayland : ForcedSystem::x11;
        if (line.forcedSystem != ForcedSystem::none && line.forcedSystem != asked)
            fail("--wayland conflicts with --x11");
        line.forcedSystem = asked;
    }
    void configureOption(const OptionRow&) {
        flag();
        line.configure = true;
    }
    void seedOption(const OptionRow& row) {
        long seed = 0;
        countOption(seed, row.low, row.high);
        line.seed = static_cast<std::uint32_t>(seed);
    }
    void noStoredSettingsOption(const OptionRow&) {
        flag();
        line.storedSettings = false;
    }
    void fpsOption(const OptionRow&) {
        flag();
        line.overrides.set(RzField::showClock, is("--fps") ? 1 : 0);
        line.frameRate = is("--fps");
    }
    void delayOption(const OptionRow& row) { countOption(line.delay.emplace(), row.low, row.high); }
    void displayOption(const OptionRow&) {
        const auto text = value();
        if (text && text->empty()) fail(spelt + " needs a display name");
        if (text) line.display = std::string(*text);
    }
    void geometryOption(const OptionRow&);
    void syncOption(const OptionRow&) {
        flag();
        line.sync = true;
    }
    void visualOption(const OptionRow&) {
        const auto text = value(); // the saver chooses its OpenGL visual itself
        if (text && text->empty()) fail(spelt + " needs a visual name");
    }
    void ignoredFlag(const OptionRow&) {
        flag(); // colormaps, monochrome and two-up tests mean nothing to a GL saver
    }

private:
    // "-name", "--name", "--name=value" and "--name value" all work; options are matched by their
    // two-dash name, messages use the spelling given. A flag given a value is an error rather than
    // something silently dropped.
    void parseOne(std::string_view arg);
    bool optionRow();
    bool settingOption();

    bool is(std::string_view option) const { return name == option; }
    // The row's name in its two-dash form, as `name` holds the argument's.
    static std::string twoDash(std::string_view option) {
        return "--" + std::string(option.substr(option.find_first_not_of('-')));
    }

    void fail(std::string message) {
        if (error.empty()) error = std::move(message);
    }

    void flag() {
        if (inlineValue) fail(spelt + " takes no value");
    }

    std::optional<std::string_view> value() {
        if (inlineValue) return inlineValue;
        if (index + 1 >= args.size()) {
            fail(spelt + " needs a value");
            return {};
        }
        return args[++index];
    }

    void                  setMode(HostMode mode);
    void                  countOption(long& out, long low, long high);
    std::optional<double> realOption(RzField field);
    void                  pathOption(std::string& out);
    void                  cameraOption();
    bool                  parseSize(std::string_view text);
    void                  finish(const char* xscreensaverWindow);

    template <typename T> static std::string number(T v) {
        std::ostringstream out;
        out << v;
        return out.str();
    }

    template <typename T> void outOfRange(std::string_view text, T low, T high) {
        fail(spelt + ": " + quoted(text) + " is out of range " + number(low) + ".." + number(high));
    }

    // An option bound to some modes that was given, as spelt, for finish() to check.
    struct Bound {
        std::string spelling;
        unsigned    modes = 0;
    };

    const std::vector<std::string_view>& args;
    std::size_t                          index = 0;
    std::string                          name;  // the option's two-dash form
    std::string                          spelt; // the option as given, without "=value"
    std::optional<std::string_view>      inlineValue;

    CommandLine             line;
    std::string             error;
    std::optional<HostMode> explicitMode;
    std::optional<long>     sampleEvery;
    std::optional<long>     snapshotFrames;
    std::vector<Bound>      bound; // in the order given
    bool                    sizeGiven = false, geometryGiven = false;
    bool                    windowIdGiven = false;
    bool                    help          = false;
    bool                    version       = false;
};

using P             = Parser;
constexpr auto none = std::nullopt;

// Every option of the host but the settings, in --help's order.
const OptionRow options[] = {
    // Modes.
    {"-window", nullptr, Section::modes, HostMode::window, 0, 0, 0, &P::selectMode,
     "that window, said outright", nullptr},
    {"--fullscreen", nullptr, Section::modes, HostMode::fullscreen, 0, 0, 0, &P::selectMode,
     "a full-screen window", nullptr},
    {"--root", nullptr, Section::modes, HostMode::root, 0, 0, 0, &P::selectMode,
     "draw on the root window, or on the window named by -window-id or XSCREENSAVER_WINDOW: how "
     "XScreenSaver runs a hack and its preview; no overlay unless -fps or --clock. With "
     "WAYLAND_DISPLAY set: the screen saver on every Wayland output, ended by a key, a button, "
     "the wheel or moving the pointer (how swayidle runs it)",
     "-root, --root"},
    {"--window-id", "ID", Section::modes, HostMode::windowId, 0, 0, 0, &P::windowIdOption,
     "draw into an existing X window, ID in hex (0x...) or decimal, 1..0xffffffff; "
     "XSCREENSAVER_WINDOW in the environment means the same",
     "-window-id ID, --window-id ID"},
    {"--background", nullptr, Section::modes, HostMode::background, 0, 0, 0, &P::selectMode,
     "every Wayland output's background layer, ended only by a signal: a lock screen's or a "
     "desktop's animated background",
     nullptr},
    {"--print-equations", nullptr, Section::modes, HostMode::printEquations, 0, 0, maxPrintedRings,
     &P::selectMode,
     "print the system of equations for the settings in force (at most {high} rings: the text "
     "grows about 1.6 times a ring)",
     nullptr},
    {"--simulate", "N", Section::modes, HostMode::simulate, 0, 1, CommandLineLimits::maxFrames,
     &P::simulateOption,
     "run N frames ({low}..{high}) on a virtual clock of 30 frames a second, no display; CSV on "
     "standard output",
     nullptr},
    {"--snapshot", "FILE.png", Section::modes, HostMode::snapshot, 0, 0, 0, &P::snapshotOption,
     "render frames off-screen and write the last one as PNG (- for standard output)", nullptr},
    {"--help", nullptr, Section::modes, HostMode::help, 0, 0, 0, &P::mode, "this text", nullptr},
    {"--version", nullptr, Section::modes, HostMode::version, 0, 0, 0, &P::mode, "the version",
     nullptr},
    // Options of some modes.
    {"--sample-every", "K", Section::modeOptions, none, 0, 1, CommandLineLimits::maxFrames,
     &P::sampleEveryOption, "with --simulate: also a row after every K-th frame ({low}..{high})",
     nullptr},
    {"--frames", "N", Section::modeOptions, none, 0, 1, CommandLineLimits::maxSnapshotFrames,
     &P::framesOption, "with --snapshot: frames to render ({low}..{high}, default 90)", nullptr},
    {"--size", "WxH", Section::modeOptions, none,
     modeBit(HostMode::window) | modeBit(HostMode::snapshot), 1, CommandLineLimits::maxSize,
     &P::sizeOption, "size of the window of its own or of the snapshot, each {low}..{high}",
     nullptr},
    {"--bundle", "PATH", Section::modeOptions, none, 0, 0, 0, &P::bundleOption,
     "the saver bundle to load", nullptr},
    {"--preview", nullptr, Section::modeOptions, none, xModes | modeBit(HostMode::background), 0, 0,
     &P::previewOption, "mark the view as a preview", nullptr},
    {"--configure", nullptr, Section::modeOptions, none, displayModes, 0, 0, &P::configureOption,
     "open the settings sheet at start (display modes)", nullptr},
    {"--seed", "N", Section::modeOptions, none, 0, 0, CommandLineLimits::maxSeed, &P::seedOption,
     "start the rings from a state changed by N ({low}..{high}), the same for the same N; without "
     "it the start is fixed, except in root mode and --background, which take a new one each run",
     nullptr},
    // Checked by the mode table (DisplaySystem.h), which knows the environment too.
    {"--wayland", nullptr, Section::modeOptions, none, 0, 0, 0, &P::systemOption,
     "use this display system for -root (Wayland: even without WAYLAND_DISPLAY, on its default "
     "display); the window modes, previews and snapshots are X11's (XWayland's)",
     "--wayland, --x11"},
    {"--x11", nullptr, Section::modeOptions, none, 0, 0, 0, &P::systemOption, nullptr, nullptr},
    {"--no-stored-settings", nullptr, Section::modeOptions, none, 0, 0, 0,
     &P::noStoredSettingsOption,
     "start from the built-in settings and neither read nor write the stored ones: XScreenSaver's "
     "settings are then the whole truth (its description passes this)",
     nullptr},
    // XScreenSaver's standard options, which every hack of the collection takes.
    {"-fps", nullptr, Section::standard, none, 0, 0, 0, &P::fpsOption,
     "show the overlay with the frame rate drawn (frames per second of wall time), or hide it; "
     "--clock's overlay gives frames per second of processor time",
     "-fps, -no-fps"},
    {"-no-fps", nullptr, Section::standard, none, 0, 0, 0, &P::fpsOption, nullptr, nullptr},
    {"-delay", "MICROSECONDS", Section::standard, none, screenModes, 0, CommandLineLimits::maxDelay,
     &P::delayOption,
     "time between frames in the display modes, {low}..{high}; 0: as fast as the display takes "
     "them (default 33333, 30 frames a second)",
     nullptr},
    {"-display", "NAME", Section::standard, none, xModes, 0, 0, &P::displayOption,
     "the X display to use instead of $DISPLAY", nullptr},
    {"-geometry", "WxH[+X+Y]", Section::standard, none, modeBit(HostMode::window), 0,
     CommandLineLimits::maxSize, &P::geometryOption,
     "size and place of the window of its own; offsets {low}..{high} from the top left corner",
     nullptr},
    {"-sync", nullptr, Section::standard, none, xModes, 0, 0, &P::syncOption,
     "make every X call synchronous (for debugging)", nullptr},
    {"-visual", "NAME", Section::standard, none, 0, 0, 0, &P::visualOption,
     "accepted and ignored: the saver picks its OpenGL visual itself (in a given window, that "
     "window's), needs no colormap of its own, draws in colour and runs once",
     "-visual NAME, -install, -noinstall, -mono, -pair"},
    {"-install", nullptr, Section::standard, none, 0, 0, 0, &P::ignoredFlag, nullptr, nullptr},
    {"-noinstall", nullptr, Section::standard, none, 0, 0, 0, &P::ignoredFlag, nullptr, nullptr},
    {"-mono", nullptr, Section::standard, none, 0, 0, 0, &P::ignoredFlag, nullptr, nullptr},
    {"-pair", nullptr, Section::standard, none, 0, 0, 0, &P::ignoredFlag, nullptr, nullptr},
};

// A mode's name in messages: its row's.
const char* modeOption(HostMode mode) {
    for (const OptionRow& row : options)
        if (row.mode == mode) return row.name;
    return "";
}

// What the record holds for `value` in `field`: within the bounds, in the member's type.
double heldAs(RzField field, double value) {
    RzSaverSettings record{};
    rzSetField(record, field, rzBounded(field, value));
    return rzFieldValue(record, field);
}

ParsedCommandLine Parser::run(const char* xscreensaverWindow) {
    for (index = 0; index < args.size() && error.empty(); ++index)
        parseOne(args[index]);
    if (error.empty()) finish(xscreensaverWindow);
    ParsedCommandLine result;
    if (error.empty()) result.line = line;
    result.error = error;
    return result;
}

void Parser::parseOne(std::string_view arg) {
    if (arg.size() < 2 || arg.front() != '-' || arg == "--")
        return fail("unexpected argument " + quoted(arg));
    inlineValue.reset();
    spelt           = arg;
    const auto body = arg.substr(arg[1] == '-' ? 2 : 1);
    if (body.empty() || body.front() == '-') return fail("unknown option " + quoted(arg));
    const auto equals = body.find('=');
    if (equals != std::string_view::npos) {
        spelt       = arg.substr(0, arg.size() - body.size() + equals);
        inlineValue = body.substr(equals + 1);
    }
    name = "--";
    name += body.substr(0, equals);
    if (!optionRow() && !settingOption()) fail("unknown option " + quoted(spelt) + " (see --help)");
}

bool Parser::optionRow() {
    for (const OptionRow& row : options) {
        if (!is(twoDash(row.name))) continue;
        (this->*row.handle)(row);
        if (row.modes != 0) bound.push_back(Bound{spelt, row.modes});
        if (is("--size")) sizeGiven = true;
        if (is("--geometry")) geometryGiven = true;
        return true;
    }
    return false;
}

bool Parser::settingOption() {
    using Kind = RzFieldOption::Kind;
    for (const RzFieldRow& row : rzFieldTable()) {
        const RzFieldOption& o = row.option;
        if (o.kind == Kind::none) continue;
        const bool on = is(o.name);
        if (!on && !(o.off && is(o.off))) continue;
        switch (o.kind) {
        case Kind::count: {
            long count = 0;
            countOption(count, static_cast<long>(row.low), static_cast<long>(row.high));
            line.overrides.set(row.field, heldAs(row.field, static_cast<double>(count)));
            break;
        }
        case Kind::real:
            if (const auto v = realOption(row.field))
                line.overrides.set(row.field, heldAs(row.field, *v));
            break;
        case Kind::onOff:
            flag();
            line.overrides.set(row.field, on ? 1 : 0);
            break;
        case Kind::eye:
            cameraOption();
            break;
        case Kind::none:
            break;
        }
        return true;
    }
    return false;
}

void Parser::setMode(HostMode mode) {
    if (!error.empty()) return;
    if (explicitMode && *explicitMode != mode) {
        // XScreenSaver's preview: -root -window-id ID draws into that window.
        const bool preview = (mode == HostMode::root && *explicitMode == HostMode::windowId) ||
                             (mode == HostMode::windowId && *explicitMode == HostMode::root);
        if (!preview)
            return fail(std::string(modeOption(mode)) + " conflicts with " +
                        modeOption(*explicitMode));
        mode = HostMode::root;
    }
    explicitMode = mode;
}

void Parser::countOption(long& out, long low, long high) {
    const auto text = value();
    if (!text) return;
    const auto parsed = parseInteger<long>(*text);
    if (!parsed) return fail(spelt + ": " + quoted(*text) + " is not a whole number");
    if (*parsed < low || *parsed > high) return outOfRange(*text, low, high);
    out = *parsed;
}

// Every real setting is stored as a float, so beyond the range a value must also be one a
// float holds: not larger than FLT_MAX, and not so close to 0 that it would become 0.
std::optional<double> Parser::realOption(RzField field) {
    const double low = rzBounds(field).low, high = rzBounds(field).high;
    const auto   text = value();
    if (!text) return {};
    const auto parsed = parseReal(*text);
    if (!parsed) {
        fail(spelt + ": " + quoted(*text) + " is not a number");
        return {};
    }
    const double v = parsed->value;
    if (std::isnan(v) || (std::isinf(v) && !parsed->overflow)) {
        fail(spelt + ": " + quoted(*text) + " is not a finite number");
        return {};
    }
    if (v < low || v > high) {
        outOfRange(*text, low, high);
        return {};
    }
    if (parsed->underflow || (v != 0.0 && std::abs(v) < FLT_MIN)) {
        fail(spelt + ": " + quoted(*text) + " is too close to 0 to be stored (give 0, or " +
             number(FLT_MIN) + " or more)");
        return {};
    }
    return v + 0.0; // -0 becomes 0, which prints as such in the equations
}

void Parser::pathOption(std::string& out) {
    const auto text = value();
    if (!text) return;
    // An option where a path belongs is almost always a forgotten path; "-" alone is the
    // standard output, for --snapshot.
    if (text->empty() || (text->front() == '-' && *text != "-"))
        return fail(spelt + " needs a path, not " + quoted(*text));
    if (*text == "-" && !is("--snapshot"))
        return fail(spelt + " needs a path, not " + quoted(*text));
    out = std::string(*text);
}

void Parser::windowIdOption(const OptionRow&) {
    const auto text = value();
    if (!text) return;
    const auto id = parseWindowId(*text);
    if (!id)
        return fail(spelt + ": " + quoted(*text) +
                    " is not a window id (0x... in hex, or decimal)");
    line.windowId = *id;
    windowIdGiven = true;
    setMode(HostMode::windowId);
}

// WIDTHxHEIGHT, each 1..maxSize; false when `text` is not that.
bool Parser::parseSize(std::string_view text) {
    const auto x = text.find('x');
    const auto w =
        x == std::string_view::npos ? std::nullopt : parseInteger<int>(text.substr(0, x));
    const auto h =
        x == std::string_view::npos ? std::nullopt : parseInteger<int>(text.substr(x + 1));
    if (!w || !h) return false;
    const int max = CommandLineLimits::maxSize;
    if (*w < 1 || *w > max || *h < 1 || *h > max) {
        fail(spelt + ": " + quoted(text) + " is out of range 1x1.." + number(max) + "x" +
             number(max));
        return true;
    }
    line.size = std::array<int, 2>{*w, *h};
    return true;
}

void Parser::sizeOption(const OptionRow&) {
    const auto text = value();
    if (!text) return;
    if (!parseSize(*text)) fail(spelt + ": " + quoted(*text) + " is not WIDTHxHEIGHT");
}

// X's geometry, WIDTHxHEIGHT[+X+Y] or +X+Y; offsets from the right or bottom edge (-X-Y)
// are refused rather than misread.
void Parser::geometryOption(const OptionRow&) {
    const auto text = value();
    if (!text) return;
    const auto refuse = [&] {
        fail(spelt + ": " + quoted(*text) + " is not WIDTHxHEIGHT, WIDTHxHEIGHT+X+Y or +X+Y");
    };
    std::string_view rest = *text;
    if (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
    const auto plus = rest.find_first_of("+-");
    if (plus != 0 && !parseSize(rest.substr(0, plus))) return refuse();
    if (plus == std::string_view::npos) return;
    const auto offsets = rest.substr(plus);
    const auto second  = offsets.find_first_of("+-", 1);
    if (offsets.front() != '+' || second == std::string_view::npos || offsets[second] != '+')
        return refuse();
    const auto x = parseInteger<int>(offsets.substr(1, second - 1));
    const auto y = parseInteger<int>(offsets.substr(second + 1));
    if (!x || !y || *x < 0 || *y < 0 || offsets.substr(second + 1, 1) == "+") return refuse();
    // Whole numbers, but too far: a number too long for int reads as its limit and lands here.
    const int max = CommandLineLimits::maxSize;
    if (*x > max || *y > max)
        return fail(spelt + ": " + quoted(*text) + " is out of range: offsets 0.." + number(max));
    line.position = std::array<int, 2>{*x, *y};
}

// X,Y,Z, each a number; the saver's view takes whole numbers, as its stored settings do.
void Parser::cameraOption() {
    const auto text = value();
    if (!text) return;
    const auto refuse = [&](const std::string& why) { fail(spelt + ": " + quoted(*text) + why); };
    std::array<double, 3> eye{};
    std::string_view      rest = *text;
    for (int k = 0; k < 3; ++k) {
        const auto comma = rest.find(',');
        // Two commas exactly: the last coordinate runs to the end.
        if ((k < 2) == (comma == std::string_view::npos)) return refuse(" is not X,Y,Z");
        const auto parsed = parseReal(rest.substr(0, comma));
        if (!parsed) return refuse(" is not X,Y,Z");
        if (!std::isfinite(parsed->value) && !parsed->overflow)
            return refuse(" has a coordinate that is not finite");
        eye[k] = static_cast<double>(static_cast<float>(parsed->value));
        if (k < 2) rest.remove_prefix(comma + 1);
    }
    const double distance = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
    if (!(distance <= RzViewBounds::maxEyeDistance))
        return refuse(" is farther than " + number(RzViewBounds::maxEyeDistance) +
                      " from the centre, where the scene ends");
    const RzField fields[] = {RzField::X, RzField::Y, RzField::Z};
    for (int k = 0; k < 3; ++k)
        eye[k] = heldAs(fields[k], eye[k]);
    if (eye[0] == 0.0 && eye[2] == 0.0)
        return refuse(" puts the eye on the vertical axis; X and Z must not both be 0 (as whole "
                      "numbers)");
    for (int k = 0; k < 3; ++k)
        line.overrides.set(fields[k], eye[k]);
}

void Parser::finish(const char* xscreensaverWindow) {
    if (help) {
        line.mode = HostMode::help;
        return;
    }
    if (version) {
        line.mode = HostMode::version;
        return;
    }
    // XScreenSaver runs a hack as `hack -root` and names its own window in the environment:
    // that window is the root to draw on, unless -window-id names another (its preview).
    // Without a mode the variable means -window-id.
    const bool rootOrNone = !explicitMode || *explicitMode == HostMode::root;
    if (rootOrNone && !windowIdGiven && xscreensaverWindow != nullptr &&
        *xscreensaverWindow != '\0') {
        const auto id = parseWindowId(xscreensaverWindow);
        if (!id)
            return fail("XSCREENSAVER_WINDOW: " + quoted(xscreensaverWindow) +
                        " is not a window id (0x... in hex, or decimal)");
        line.windowId = *id;
        if (!explicitMode) explicitMode = HostMode::windowId;
    }
    line.mode = explicitMode.value_or(HostMode::window);

    // Options of one mode given with another would be silently ignored: say so instead.
    if (sampleEvery) {
        if (line.mode != HostMode::simulate) return fail("--sample-every needs --simulate");
        line.sampleEvery = *sampleEvery;
    }
    if (snapshotFrames && line.mode != HostMode::snapshot) return fail("--frames needs --snapshot");
    for (const Bound& b : bound) {
        if (!(b.modes & modeBit(line.mode)))
            return fail(b.spelling + " does not apply to " +
                        (explicitMode ? modeOption(line.mode) : "a window of its own"));
    }
    if (sizeGiven && geometryGiven) return fail("--size conflicts with -geometry");
    if (line.mode == HostMode::snapshot)
        line.frames = snapshotFrames.value_or(CommandLineLimits::defaultSnapshotFrames);
    // The collection's rule for hacks: no overlay unless -fps asks for one.
    if ((line.mode == HostMode::root || line.mode == HostMode::background) &&
        !line.overrides.has(RzField::showClock))
        line.overrides.set(RzField::showClock, 0);
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& args,
                                   const char*                          xscreensaverWindow) {
    return Parser(args).run(xscreensaverWindow);
}

namespace {

std::string shownNumber(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// One entry of --help: the left column, then the text from column 26, wrapped at 96 characters.
void helpEntry(std::ostringstream& u, const std::string& left, std::string_view text) {
    constexpr std::size_t column = 26, width = 96;
    std::string           row = "  " + left;
    if (row.size() + 1 > column) {
        u << row << '\n';
        row.clear();
    }
    row.resize(column, ' ');
    std::size_t start = column;
    while (!text.empty()) {
        const auto space = text.find(' ');
        const auto word  = text.substr(0, space);
        if (row.size() > start && row.size() + 1 + word.size() > width) {
            u << row << '\n';
            row   = std::string(column, ' ');
            start = column;
        }
        if (row.size() > start) row += ' ';
        row += word;
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    }
    u << row << '\n';
}

std::string withRange(const OptionRow& row) {
    std::string text = row.help;
    for (const auto& [mark, value] : {std::pair{"{low}", row.low}, std::pair{"{high}", row.high}})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, std::string_view(mark).size(), std::to_string(value));
    return text;
}

void helpSection(std::ostringstream& u, Section section) {
    for (const OptionRow& row : options) {
        if (row.section != section || !row.help) continue;
        const std::string left = row.shown ? row.shown
                                           : std::string(row.name) + (row.value ? " " : "") +
                                                 (row.value ? row.value : "");
        helpEntry(u, left, withRange(row));
    }
}

// The setting options, from the field table: a count's or a real's range from the field's bounds.
void helpSettings(std::ostringstream& u) {
    using Kind = RzFieldOption::Kind;
    for (const RzFieldRow& row : rzFieldTable()) {
        const RzFieldOption& o    = row.option;
        std::string          text = o.help ? o.help : "";
        switch (o.kind) {
        case Kind::none:
            continue;
        case Kind::count:
        case Kind::real:
            text += ", " + shownNumber(row.low) + ".." + shownNumber(row.high);
            helpEntry(u, std::string(o.name) + " " + o.value, text);
            break;
        case Kind::onOff:
            helpEntry(u, std::string(o.name) + ", " + o.off, text);
            break;
        case Kind::eye:
            text += ", at most " + shownNumber(row.high) +
                    " from the centre; X and Z not both 0; the saver's view, like its stored "
                    "settings, takes whole numbers (fractions are cut off)";
            helpEntry(u, std::string(o.name) + " " + o.value, text);
            break;
        }
    }
}

} // namespace

std::string usageText() {
    std::ostringstream u;
    u << "Usage: rzsaver [MODE] [OPTION...]\n"
         "Nested rings swinging under gravity, in a window or as a screen saver.\n"
         "Every option works with one dash or two (-rings 5, --rings 5, --rings=5).\n"
         "\n"
         "Modes (at most one; without one, a window on the current display, where Escape or q\n"
         "quits and o opens the settings sheet):\n";
    helpSection(u, Section::modes);
    u << "\nMode options (an option given to a mode it does not apply to is an error):\n";
    helpSection(u, Section::modeOptions);
    u << "\nXScreenSaver's standard options:\n";
    helpSection(u, Section::standard);
    u << "\nSetting overrides, for this run only (never stored):\n";
    helpSettings(u);
    u << "\n"
         "Options that take a value accept --name=VALUE too. A repeated option keeps its last\n"
         "value. Bad arguments exit with status 2.\n"
         "\n"
         "Every mode starts from the settings stored by the settings sheet, unless\n"
         "--no-stored-settings is given. SIGTERM, SIGINT or SIGHUP ends a display mode cleanly,\n"
         "then the process ends by that signal.\n"
         "\n"
         "Under XScreenSaver: add this line to the programs: list in ~/.xscreensaver\n"
         "      GL: \"RzSaver\" rzsaver --root --no-stored-settings \\n\\\n"
         "\n"
         "Environment:\n"
         "  XSCREENSAVER_WINDOW     the window to draw into (see -window-id and -root)\n"
         "  GDK_SCALE               the overlay text's scale on a HiDPI screen (else the X\n"
         "                          resource Xft.dpi over 96, rounded)\n"
         "  WAYLAND_DISPLAY         the Wayland display -root and --background use\n"
         "  RZSAVER_TRACE=1         one line a second of frames on standard error: seconds,\n"
         "                          the model's clock, frames, size and resident memory\n"
         "  RZSAVER_PLAIN_DRAWING=1 draw every frame in full, without the kept floor (for a\n"
         "                          graphics driver on which the copy misbehaves)\n";
    return u.str();
}
