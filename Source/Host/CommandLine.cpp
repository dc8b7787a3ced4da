#include "CommandLine.h"

#include "Headless.h"

#include "RzModel.h"
#include "RzSaverSettings.h"
#include "RzSettingsStore.h"

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace {

// The stored settings' bounds are the command line's: one table for both.
long lowOf(RzField f) {
    return static_cast<long>(rzBounds(f).low);
}
long highOf(RzField f) {
    return static_cast<long>(rzBounds(f).high);
}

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

const char* modeOption(HostMode mode) {
    switch (mode) {
    case HostMode::window:
        return "-window";
    case HostMode::fullscreen:
        return "--fullscreen";
    case HostMode::root:
        return "--root";
    case HostMode::windowId:
        return "--window-id";
    case HostMode::background:
        return "--background";
    case HostMode::printEquations:
        return "--print-equations";
    case HostMode::simulate:
        return "--simulate";
    case HostMode::snapshot:
        return "--snapshot";
    case HostMode::help:
        return "--help";
    case HostMode::version:
        return "--version";
    }
    return "";
}

// The modes an option that belongs to some of them applies to, as a set of bits.
constexpr unsigned modeBit(HostMode mode) {
    return 1u << static_cast<unsigned>(mode);
}
constexpr unsigned displayModes = modeBit(HostMode::window) | modeBit(HostMode::fullscreen) |
                                  modeBit(HostMode::root) | modeBit(HostMode::windowId);
constexpr unsigned xModes = displayModes | modeBit(HostMode::snapshot); // those with a display
// What applies under Wayland's background layer too.
constexpr unsigned anyDisplayModes = xModes | modeBit(HostMode::background);

class Parser {
public:
    explicit Parser(const std::vector<std::string_view>& args_) : args(args_) {}

    ParsedCommandLine run(const char* xscreensaverWindow) {
        for (index = 0; index < args.size() && error.empty(); ++index)
            parseOne(args[index]);
        if (error.empty()) finish(xscreensaverWindow);
        ParsedCommandLine result;
        if (error.empty()) result.line = line;
        result.error = error;
        return result;
    }

private:
    // "-name", "--name", "--name=value" and "--name value" all work; options are matched by their
    // two-dash name, messages use the spelling given. A flag given a value is an error rather than
    // something silently dropped.
    void parseOne(std::string_view arg) {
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
        if (!modeOrHostOption() && !standardOption() && !settingOption())
            fail("unknown option " + quoted(spelt) + " (see --help)");
    }

    bool is(const char* option) const { return name == option; }

    bool modeOrHostOption() {
        if (is("--help")) {
            flag();
            help = true;
        } else if (is("--version")) {
            flag();
            version = true;
        } else if (is("--fullscreen")) {
            flag();
            setMode(HostMode::fullscreen);
        } else if (is("--root")) {
            flag();
            setMode(HostMode::root);
        } else if (is("--window")) {
            flag();
            setMode(HostMode::window);
        } else if (is("--window-id")) {
            windowIdOption();
        } else if (is("--background")) {
            flag();
            setMode(HostMode::background);
        } else if (is("--wayland") || is("--x11")) {
            flag();
            const ForcedSystem asked = is("--wayland") ? ForcedSystem::wayland : ForcedSystem::x11;
            if (line.forcedSystem != ForcedSystem::none && line.forcedSystem != asked)
                fail("--wayland conflicts with --x11");
            line.forcedSystem = asked;
        } else if (is("--print-equations")) {
            flag();
            setMode(HostMode::printEquations);
        } else if (is("--simulate")) {
            countOption(line.frames, 1, CommandLineLimits::maxFrames);
            setMode(HostMode::simulate);
        } else if (is("--snapshot")) {
            pathOption(line.snapshotPath);
            setMode(HostMode::snapshot);
        } else if (is("--sample-every")) {
            countOption(sampleEvery.emplace(), 1, CommandLineLimits::maxFrames);
        } else if (is("--frames")) {
            countOption(snapshotFrames.emplace(), 1, CommandLineLimits::maxSnapshotFrames);
        } else if (is("--size")) {
            sizeOption();
            given(sizeGiven, modeBit(HostMode::window) | modeBit(HostMode::snapshot));
        } else if (is("--bundle")) {
            pathOption(line.bundle.emplace());
        } else if (is("--preview")) {
            flag();
            line.preview = true;
            given(previewGiven, anyDisplayModes);
        } else if (is("--configure")) {
            flag();
            line.configure = true;
            given(configureGiven, displayModes);
        } else if (is("--no-stored-settings")) {
            flag();
            line.storedSettings = false;
        } else {
            return false;
        }
        return true;
    }

    // The options every hack of the XScreenSaver collection takes.
    bool standardOption() {
        if (is("--fps") || is("--no-fps")) {
            flag();
            line.overrides.showClock = is("--fps");
        } else if (is("--delay")) {
            countOption(line.delay.emplace(), 0, CommandLineLimits::maxDelay);
            given(delayGiven, displayModes | modeBit(HostMode::background));
        } else if (is("--display")) {
            const auto text = value();
            if (text && text->empty()) fail(spelt + " needs a display name");
            if (text) line.display = std::string(*text);
            given(displayGiven, xModes);
        } else if (is("--geometry")) {
            geometryOption();
            given(geometryGiven, modeBit(HostMode::window));
        } else if (is("--sync")) {
            flag();
            line.sync = true;
            given(syncGiven, xModes);
        } else if (is("--visual")) {
            const auto text = value(); // the saver chooses its OpenGL visual itself
            if (text && text->empty()) fail(spelt + " needs a visual name");
        } else if (is("--install") || is("--noinstall") || is("--mono") || is("--pair")) {
            flag(); // colormaps, monochrome and two-up tests mean nothing to a GL saver
        } else {
            return false;
        }
        return true;
    }

    bool settingOption() {
        SettingOverrides& o = line.overrides;
        if (is("--rings")) {
            long rings = 0;
            countOption(rings, lowOf(RzField::rings), highOf(RzField::rings));
            o.rings = static_cast<int>(rings);
        } else if (is("--damping")) {
            o.damping = realOption(RzField::damping);
        } else if (is("--increment")) {
            o.increment = static_cast<float>(realOption(RzField::inc));
        } else if (is("--step")) {
            o.step = realOption(RzField::step);
        } else if (is("--tessellation")) {
            long facets = 0;
            countOption(facets, lowOf(RzField::tesso), highOf(RzField::tesso));
            o.tessellation = static_cast<unsigned>(facets);
        } else if (is("--camera")) {
            cameraOption();
        } else {
            struct Switch {
                const char*          on;
                const char*          off;
                std::optional<bool>* field;
            };
            const Switch switches[] = {
                {"--real-time", "--no-real-time", &o.realTime},
                {"--filled", "--wireframe", &o.filled},
                {"--interior", "--exterior", &o.interior},
                {"--shadow", "--no-shadow", &o.shadow},
                {"--antialias", "--no-antialias", &o.antialias},
                {"--clock", "--no-clock", &o.showClock},
            };
            for (const Switch& s : switches) {
                if (is(s.on) || is(s.off)) {
                    flag();
                    *s.field = is(s.on);
                    return true;
                }
            }
            return false;
        }
        return true;
    }

    void fail(std::string message) {
        if (error.empty()) error = std::move(message);
    }

    void flag() {
        if (inlineValue) fail(spelt + " takes no value");
    }

    // Remembers that an option bound to some modes was given, as spelt, for finish() to check.
    struct Bound {
        std::string spelling;
        unsigned    modes = 0;
    };
    void given(std::optional<Bound>& option, unsigned modes) { option = Bound{spelt, modes}; }

    std::optional<std::string_view> value() {
        if (inlineValue) return inlineValue;
        if (index + 1 >= args.size()) {
            fail(spelt + " needs a value");
            return {};
        }
        return args[++index];
    }

    void setMode(HostMode mode) {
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

    void countOption(long& out, long low, long high) {
        const auto text = value();
        if (!text) return;
        const auto parsed = parseInteger<long>(*text);
        if (!parsed) return fail(spelt + ": " + quoted(*text) + " is not a whole number");
        if (*parsed < low || *parsed > high) return outOfRange(*text, low, high);
        out = *parsed;
    }

    // Every real setting is stored as a float, so beyond the range a value must also be one a
    // float holds: not larger than FLT_MAX, and not so close to 0 that it would become 0.
    double realOption(RzField field) {
        const double low = rzBounds(field).low, high = rzBounds(field).high;
        const auto   text = value();
        if (!text) return 0.0;
        const auto parsed = parseReal(*text);
        if (!parsed) {
            fail(spelt + ": " + quoted(*text) + " is not a number");
            return 0.0;
        }
        const double v = parsed->value;
        if (std::isnan(v) || (std::isinf(v) && !parsed->overflow)) {
            fail(spelt + ": " + quoted(*text) + " is not a finite number");
            return 0.0;
        }
        if (v < low || v > high) {
            outOfRange(*text, low, high);
            return 0.0;
        }
        if (parsed->underflow || (v != 0.0 && std::abs(v) < FLT_MIN)) {
            fail(spelt + ": " + quoted(*text) + " is too close to 0 to be stored (give 0, or " +
                 number(FLT_MIN) + " or more)");
            return 0.0;
        }
        return v + 0.0; // -0 becomes 0, which prints as such in the equations
    }

    template <typename T> static std::string number(T v) {
        std::ostringstream out;
        out << v;
        return out.str();
    }

    template <typename T> void outOfRange(std::string_view text, T low, T high) {
        fail(spelt + ": " + quoted(text) + " is out of range " + number(low) + ".." + number(high));
    }

    void pathOption(std::string& out) {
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

    void windowIdOption() {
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
    bool parseSize(std::string_view text) {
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

    void sizeOption() {
        const auto text = value();
        if (!text) return;
        if (!parseSize(*text)) fail(spelt + ": " + quoted(*text) + " is not WIDTHxHEIGHT");
    }

    // X's geometry, WIDTHxHEIGHT[+X+Y] or +X+Y; offsets from the right or bottom edge (-X-Y)
    // are refused rather than misread.
    void geometryOption() {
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
        if (!x || !y || *x < 0 || *y < 0 || *x > CommandLineLimits::maxSize ||
            *y > CommandLineLimits::maxSize || offsets.substr(second + 1, 1) == "+")
            return refuse();
        line.position = std::array<int, 2>{*x, *y};
    }

    void cameraOption() {
        const auto text = value();
        if (!text) return;
        const auto refuse = [&](const std::string& why) {
            fail(spelt + ": " + quoted(*text) + why);
        };
        std::array<float, 3> eye{};
        std::string_view     rest = *text;
        for (int k = 0; k < 3; ++k) {
            const auto comma = rest.find(',');
            // Two commas exactly: the last coordinate runs to the end.
            if ((k < 2) == (comma == std::string_view::npos)) return refuse(" is not X,Y,Z");
            const auto parsed = parseReal(rest.substr(0, comma));
            if (!parsed) return refuse(" is not X,Y,Z");
            if (!std::isfinite(parsed->value) && !parsed->overflow)
                return refuse(" has a coordinate that is not finite");
            eye[k] = static_cast<float>(parsed->value);
            if (k < 2) rest.remove_prefix(comma + 1);
        }
        const double distance =
            std::sqrt(double(eye[0]) * eye[0] + double(eye[1]) * eye[1] + double(eye[2]) * eye[2]);
        if (!(distance <= RzViewBounds::maxEyeDistance))
            return refuse(" is farther than " + number(RzViewBounds::maxEyeDistance) +
                          " from the centre, where the scene ends");
        if (eye[0] == 0.0f && eye[2] == 0.0f)
            return refuse(" puts the eye on the vertical axis; X and Z must not both be 0");
        line.overrides.camera = eye;
    }

    void finish(const char* xscreensaverWindow) {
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
        if (snapshotFrames && line.mode != HostMode::snapshot)
            return fail("--frames needs --snapshot");
        for (const auto* bound : {&sizeGiven, &geometryGiven, &previewGiven, &configureGiven,
                                  &delayGiven, &displayGiven, &syncGiven}) {
            if (*bound && !((*bound)->modes & modeBit(line.mode)))
                return fail((*bound)->spelling + " does not apply to " +
                            (explicitMode ? modeOption(line.mode) : "a window of its own"));
        }
        if (sizeGiven && geometryGiven) return fail("--size conflicts with -geometry");
        if (line.mode == HostMode::snapshot)
            line.frames = snapshotFrames.value_or(CommandLineLimits::defaultSnapshotFrames);
        // The collection's rule for hacks: no overlay unless -fps asks for one.
        if ((line.mode == HostMode::root || line.mode == HostMode::background) &&
            !line.overrides.showClock)
            line.overrides.showClock = false;
    }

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
    std::optional<Bound>    sizeGiven, geometryGiven, previewGiven, configureGiven, delayGiven,
        displayGiven, syncGiven;
    bool windowIdGiven = false;
    bool help          = false;
    bool version       = false;
};

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& args,
                                   const char*                          xscreensaverWindow) {
    return Parser(args).run(xscreensaverWindow);
}

void applyOverrides(const SettingOverrides& o, RzSaverSettings& s) {
    if (o.rings) s.rings = *o.rings;
    if (o.damping) s.damping = *o.damping;
    if (o.increment) s.inc = *o.increment;
    if (o.step) s.step = *o.step;
    if (o.realTime) s.realTime = *o.realTime ? 1 : 0;
    if (o.camera) {
        s.X = (*o.camera)[0];
        s.Y = (*o.camera)[1];
        s.Z = (*o.camera)[2];
    }
    if (o.tessellation) s.tesso = *o.tessellation;
    if (o.filled) s.filled = *o.filled ? 1 : 0;
    if (o.interior) s.interior = *o.interior ? 1 : 0;
    if (o.shadow) s.shadow = *o.shadow ? 1 : 0;
    if (o.antialias) s.antialias = *o.antialias ? 1 : 0;
    if (o.showClock) s.showClock = *o.showClock ? 1 : 0;
}

std::string usageText() {
    std::ostringstream u;
    u << "Usage: rzsaver [MODE] [OPTION...]\n"
         "Nested rings swinging under gravity, in a window or as a screen saver.\n"
         "Every option works with one dash or two (-rings 5, --rings 5, --rings=5).\n"
         "\n"
         "Modes (at most one; without one, a window on the current display, where Escape or q\n"
         "quits and o opens the settings sheet):\n"
         "  -window                 that window, said outright\n"
         "  --fullscreen            a full-screen window\n"
         "  -root, --root           draw on the root window, or on the window named by\n"
         "                          -window-id or XSCREENSAVER_WINDOW: how XScreenSaver runs a\n"
         "                          hack and its preview; no overlay unless -fps or --clock.\n"
         "                          With WAYLAND_DISPLAY set: the screen saver on every\n"
         "                          Wayland output, ended by a key, a button, the wheel or\n"
         "                          moving the pointer (how swayidle runs it)\n"
         "  --background            every Wayland output's background layer, ended only by a\n"
         "                          signal: a lock screen's or desktop's animated background\n"
         "  -window-id ID, --window-id ID\n"
         "                          draw into an existing X window, ID in hex (0x...) or decimal,\n"
         "                          1..0xffffffff; XSCREENSAVER_WINDOW in the environment means "
         "the same\n"
         "  --print-equations       print the system of equations for the settings in force\n"
         "                          (at most "
      << maxPrintedRings
      << " rings: the text grows about 1.6 times a ring)\n"
         "  --simulate N            run N frames (1.."
      << CommandLineLimits::maxFrames
      << ") on a virtual clock of 30 frames a second,\n"
         "                          no display; CSV on standard output\n"
         "  --snapshot FILE.png     render frames off-screen and write the last one as PNG\n"
         "                          (- for standard output)\n"
         "  --help                  this text\n"
         "  --version               the version\n"
         "\n"
         "Mode options (an option given to a mode it does not apply to is an error):\n"
         "  --sample-every K        with --simulate: also a row after every K-th frame (1.."
      << CommandLineLimits::maxFrames
      << ")\n"
         "  --frames N              with --snapshot: frames to render (1.."
      << CommandLineLimits::maxSnapshotFrames << ", default "
      << CommandLineLimits::defaultSnapshotFrames
      << ")\n"
         "  --size WxH              size of the window of its own or of the snapshot, each 1.."
      << CommandLineLimits::maxSize
      << "\n"
         "  --bundle PATH           the saver bundle to load\n"
         "  --preview               mark the view as a preview\n"
         "  --configure             open the settings sheet at start (display modes)\n"
         "  --wayland, --x11        use this display system for -root (Wayland: even without\n"
         "                          WAYLAND_DISPLAY, on its default display); the window\n"
         "                          modes, previews and snapshots are X11's (XWayland's)\n"
         "  --no-stored-settings    start from the built-in settings and neither read nor\n"
         "                          write the stored ones: XScreenSaver's settings are then the\n"
         "                          whole truth (its description passes this)\n"
         "\n"
         "XScreenSaver's standard options:\n"
         "  -fps, -no-fps           show or hide the overlay (clocks and frame rate), like\n"
         "                          --clock and --no-clock\n"
         "  -delay MICROSECONDS     time between frames in the display modes, 0.."
      << CommandLineLimits::maxDelay
      << "; 0: as fast as\n"
         "                          the display takes them (default 33333, 30 frames a second)\n"
         "  -display NAME           the X display to use instead of $DISPLAY\n"
         "  -geometry WxH[+X+Y]     size and place of the window of its own\n"
         "  -sync                   make every X call synchronous (for debugging)\n"
         "  -visual NAME, -install, -noinstall, -mono, -pair\n"
         "                          accepted and ignored: the saver picks its OpenGL visual\n"
         "                          itself (in a given window, that window's), needs no\n"
         "                          colormap of its own, draws in colour and runs once\n"
         "\n"
         "Setting overrides, for this run only (never stored):\n"
         "  --rings N               number of rings, 1.."
      << highOf(RzField::rings)
      << "\n"
         "  --damping C             damping, 0.."
      << rzBounds(RzField::damping).high
      << "\n"
         "  --increment H           integration step in model seconds, "
      << rzBounds(RzField::inc).low << ".." << rzBounds(RzField::inc).high
      << "\n"
         "  --step S                time scale: model seconds per second without real time,\n"
         "                          0.."
      << FLT_MAX
      << "\n"
         "  --real-time, --no-real-time\n"
         "                          model time at wall-clock speed, or scaled by --step\n"
         "  --camera X,Y,Z          outside camera position, at most "
      << RzViewBounds::maxEyeDistance
      << " from the centre;\n"
         "                          X and Z not both 0; the saver's view, like its stored\n"
         "                          settings, takes whole numbers (fractions are cut off)\n"
         "  --tessellation N        ring detail: facets along each ring per unit of radius, "
      << lowOf(RzField::tesso) << ".." << highOf(RzField::tesso)
      << "\n"
         "  --wireframe, --filled   filled surfaces, or rings as outlines\n"
         "  --interior, --exterior  ride inside the rings, or watch from outside\n"
         "  --shadow, --no-shadow   shadows on the floor\n"
         "  --antialias, --no-antialias\n"
         "                          smooth edges\n"
         "  --clock, --no-clock     show clock: model time, real time and frame rate overlay\n"
         "\n"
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
         "  WAYLAND_DISPLAY         the Wayland display -root and --background use\n"
         "  RZSAVER_TRACE=1         one line a second of frames on standard error: seconds,\n"
         "                          the model's clock, frames, size and resident memory\n"
         "  RZSAVER_PLAIN_DRAWING=1 draw every frame in full, without the kept floor (for a\n"
         "                          graphics driver on which the copy misbehaves)\n";
    return u.str();
}
