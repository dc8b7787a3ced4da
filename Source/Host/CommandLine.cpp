#include "CommandLine.h"

#include "Headless.h"

#include "RzModel.h"
#include "RzSaverSettings.h"
#include "RzSettingsStore.h"

#include <charconv>
#include <cmath>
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

// A double, or nothing. Non-finite results ("nan", "inf", "1e999") are the caller's to refuse.
std::optional<double> parseReal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size()) return {};
    if (error == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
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
        return "(window)";
    case HostMode::fullscreen:
        return "--fullscreen";
    case HostMode::root:
        return "--root";
    case HostMode::windowId:
        return "--window-id";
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
    // "--name=value" and "--name value" both work for options that take a value; a flag given a
    // value is an error rather than something silently dropped.
    void parseOne(std::string_view arg) {
        name = arg;
        inlineValue.reset();
        if (arg.size() > 2 && arg.substr(0, 2) == "--") {
            const auto equals = arg.find('=');
            if (equals != std::string_view::npos) {
                name        = arg.substr(0, equals);
                inlineValue = arg.substr(equals + 1);
            }
        }
        if (arg.empty() || arg.front() != '-') return fail("unexpected argument " + quoted(arg));
        if (!modeOrHostOption() && !settingOption())
            fail("unknown option " + quoted(name) + " (see --help)");
    }

    bool modeOrHostOption() {
        if (name == "--help") {
            flag();
            help = true;
        } else if (name == "--version") {
            flag();
            version = true;
        } else if (name == "--fullscreen") {
            flag();
            setMode(HostMode::fullscreen);
        } else if (name == "-root" || name == "--root") {
            flag();
            setMode(HostMode::root);
        } else if (name == "-window-id" || name == "--window-id") {
            windowIdOption();
        } else if (name == "--print-equations") {
            flag();
            setMode(HostMode::printEquations);
        } else if (name == "--simulate") {
            countOption(line.frames, 1, CommandLineLimits::maxFrames);
            setMode(HostMode::simulate);
        } else if (name == "--snapshot") {
            pathOption(line.snapshotPath);
            setMode(HostMode::snapshot);
        } else if (name == "--sample-every") {
            countOption(sampleEvery.emplace(), 1, CommandLineLimits::maxFrames);
        } else if (name == "--frames") {
            countOption(snapshotFrames.emplace(), 1, CommandLineLimits::maxSnapshotFrames);
        } else if (name == "--size") {
            sizeOption();
        } else if (name == "--bundle") {
            pathOption(line.bundle.emplace());
        } else if (name == "--preview") {
            flag();
            line.preview = true;
        } else if (name == "--configure") {
            flag();
            line.configure = true;
        } else {
            return false;
        }
        return true;
    }

    bool settingOption() {
        SettingOverrides& o = line.overrides;
        if (name == "--rings") {
            long rings = 0;
            countOption(rings, lowOf(RzField::rings), highOf(RzField::rings));
            o.rings = static_cast<int>(rings);
        } else if (name == "--damping") {
            o.damping = realOption(RzField::damping);
        } else if (name == "--increment") {
            o.increment = static_cast<float>(realOption(RzField::inc));
        } else if (name == "--step") {
            o.step = realOption(RzField::step);
        } else if (name == "--tessellation") {
            long facets = 0;
            countOption(facets, lowOf(RzField::tesso), highOf(RzField::tesso));
            o.tessellation = static_cast<unsigned>(facets);
        } else if (name == "--camera") {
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
                if (name == s.on || name == s.off) {
                    flag();
                    *s.field = name == s.on;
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
        if (inlineValue) fail(std::string(name) + " takes no value");
    }

    std::optional<std::string_view> value() {
        if (inlineValue) return inlineValue;
        if (index + 1 >= args.size()) {
            fail(std::string(name) + " needs a value");
            return {};
        }
        return args[++index];
    }

    void setMode(HostMode mode) {
        if (!error.empty()) return;
        if (explicitMode && *explicitMode != mode)
            return fail(std::string(modeOption(mode)) + " conflicts with " +
                        modeOption(*explicitMode));
        explicitMode = mode;
    }

    void countOption(long& out, long low, long high) {
        const auto text = value();
        if (!text) return;
        const auto parsed = parseInteger<long>(*text);
        if (!parsed)
            return fail(std::string(name) + ": " + quoted(*text) + " is not a whole number");
        if (*parsed < low || *parsed > high) return outOfRange(*text, low, high);
        out = *parsed;
    }

    double realOption(RzField field) {
        const double low = rzBounds(field).low, high = rzBounds(field).high;
        const auto   text = value();
        if (!text) return 0.0;
        const auto parsed = parseReal(*text);
        if (!parsed) {
            fail(std::string(name) + ": " + quoted(*text) + " is not a number");
            return 0.0;
        }
        if (!std::isfinite(*parsed)) {
            fail(std::string(name) + ": " + quoted(*text) + " is not a finite number");
            return 0.0;
        }
        if (*parsed < low || *parsed > high) {
            if (field == RzField::step && *parsed < low) { // above, only a float's range bounds it
                fail(std::string(name) + ": " + quoted(*text) + " is below " + number(low));
            } else {
                outOfRange(*text, low, high);
            }
            return 0.0;
        }
        return *parsed + 0.0; // -0 becomes 0, which prints as such in the equations
    }

    template <typename T> static std::string number(T v) {
        std::ostringstream out;
        out << v;
        return out.str();
    }

    template <typename T> void outOfRange(std::string_view text, T low, T high) {
        fail(std::string(name) + ": " + quoted(text) + " is out of range " + number(low) + ".." +
             number(high));
    }

    void pathOption(std::string& out) {
        const auto text = value();
        if (!text) return;
        // An option where a path belongs is almost always a forgotten path.
        if (text->empty() || text->front() == '-')
            return fail(std::string(name) + " needs a path, not " + quoted(*text));
        out = std::string(*text);
    }

    void windowIdOption() {
        const auto text = value();
        if (!text) return;
        const auto id = parseWindowId(*text);
        if (!id)
            return fail(std::string(name) + ": " + quoted(*text) +
                        " is not a window id (0x... in hex, or decimal)");
        line.windowId = *id;
        setMode(HostMode::windowId);
    }

    void sizeOption() {
        const auto text = value();
        if (!text) return;
        const auto x = text->find('x');
        const auto w =
            x == std::string_view::npos ? std::nullopt : parseInteger<int>(text->substr(0, x));
        const auto h =
            x == std::string_view::npos ? std::nullopt : parseInteger<int>(text->substr(x + 1));
        if (!w || !h)
            return fail(std::string(name) + ": " + quoted(*text) + " is not WIDTHxHEIGHT");
        const int max = CommandLineLimits::maxSize;
        if (*w < 1 || *w > max || *h < 1 || *h > max)
            return fail(std::string(name) + ": " + quoted(*text) + " is out of range 1x1.." +
                        number(max) + "x" + number(max));
        line.size = std::array<int, 2>{*w, *h};
    }

    void cameraOption() {
        const auto text = value();
        if (!text) return;
        const auto refuse = [&](const std::string& why) {
            fail(std::string(name) + ": " + quoted(*text) + why);
        };
        std::array<float, 3> eye{};
        std::string_view     rest = *text;
        for (int k = 0; k < 3; ++k) {
            const auto comma = rest.find(',');
            // Two commas exactly: the last coordinate runs to the end.
            if ((k < 2) == (comma == std::string_view::npos)) return refuse(" is not X,Y,Z");
            const auto parsed = parseReal(rest.substr(0, comma));
            if (!parsed) return refuse(" is not X,Y,Z");
            if (!std::isfinite(*parsed)) return refuse(" has a coordinate that is not finite");
            eye[k] = static_cast<float>(*parsed);
            if (k < 2) rest.remove_prefix(comma + 1);
        }
        const double distance =
            std::sqrt(double(eye[0]) * eye[0] + double(eye[1]) * eye[1] + double(eye[2]) * eye[2]);
        if (distance > RzViewBounds::maxEyeDistance)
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
        // that window is the root to draw on. Without a mode the variable means -window-id.
        const bool rootOrNone = !explicitMode || *explicitMode == HostMode::root;
        if (rootOrNone && xscreensaverWindow != nullptr && *xscreensaverWindow != '\0') {
            const auto id = parseWindowId(xscreensaverWindow);
            if (!id)
                return fail("XSCREENSAVER_WINDOW: " + quoted(xscreensaverWindow) +
                            " is not a window id (0x... in hex, or decimal)");
            line.windowId = *id;
            if (!explicitMode) explicitMode = HostMode::windowId;
        }
        line.mode = explicitMode.value_or(HostMode::window);

        // Options of one mode given without it would be silently ignored: say so instead.
        if (sampleEvery) {
            if (line.mode != HostMode::simulate) return fail("--sample-every needs --simulate");
            line.sampleEvery = *sampleEvery;
        }
        if (snapshotFrames && line.mode != HostMode::snapshot)
            return fail("--frames needs --snapshot");
        if (line.mode == HostMode::snapshot)
            line.frames = snapshotFrames.value_or(CommandLineLimits::defaultSnapshotFrames);
    }

    const std::vector<std::string_view>& args;
    std::size_t                          index = 0;
    std::string_view                     name;
    std::optional<std::string_view>      inlineValue;

    CommandLine             line;
    std::string             error;
    std::optional<HostMode> explicitMode;
    std::optional<long>     sampleEvery;
    std::optional<long>     snapshotFrames;
    bool                    help    = false;
    bool                    version = false;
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
         "\n"
         "Modes (at most one; without one, a window on the current display, where Escape or q\n"
         "quits and o opens the settings sheet):\n"
         "  --fullscreen            a full-screen window\n"
         "  -root, --root           draw on the root window (or on the window named by\n"
         "                          XSCREENSAVER_WINDOW, as XScreenSaver runs it)\n"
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
         "  --help                  this text\n"
         "  --version               the version\n"
         "\n"
         "Mode options:\n"
         "  --sample-every K        with --simulate: also a row after every K-th frame (1.."
      << CommandLineLimits::maxFrames
      << ")\n"
         "  --frames N              with --snapshot: frames to render (1.."
      << CommandLineLimits::maxSnapshotFrames << ", default "
      << CommandLineLimits::defaultSnapshotFrames
      << ")\n"
         "  --size WxH              window or snapshot size, each 1.."
      << CommandLineLimits::maxSize
      << "\n"
         "  --bundle PATH           the saver bundle to load\n"
         "  --preview               mark the view as a preview\n"
         "  --configure             open the settings sheet at start\n"
         "\n"
         "Setting overrides, for this run only (never stored):\n"
         "  --rings N               number of rings, 1.."
      << highOf(RzField::rings)
      << "\n"
         "  --damping C             damping coefficient, 0.."
      << rzBounds(RzField::damping).high
      << "\n"
         "  --increment H           integration step in model seconds, "
      << rzBounds(RzField::inc).low << ".." << rzBounds(RzField::inc).high
      << "\n"
         "  --step S                model seconds per second without real time, finite, >= 0\n"
         "  --real-time, --no-real-time\n"
         "                          model time at wall-clock speed, or scaled by --step\n"
         "  --camera X,Y,Z          outside camera position, at most "
      << RzViewBounds::maxEyeDistance
      << " from the centre;\n"
         "                          X and Z not both 0; the saver's view, like its stored\n"
         "                          settings, takes whole numbers (fractions are cut off)\n"
         "  --tessellation N        facets along each ring per unit of radius, "
      << lowOf(RzField::tesso) << ".." << highOf(RzField::tesso)
      << "\n"
         "  --wireframe, --filled   rings as outlines or filled\n"
         "  --interior, --exterior  camera riding inside the innermost ring, or outside\n"
         "  --shadow, --no-shadow   planar shadows on the floor\n"
         "  --antialias, --no-antialias\n"
         "                          smoothing\n"
         "  --clock, --no-clock     model time, real time and frame rate overlay\n"
         "\n"
         "Options that take a value accept --name=VALUE too. A repeated option keeps its last\n"
         "value. Bad arguments exit with status 2.\n"
         "\n"
         "Every mode starts from the settings stored by the settings sheet; SIGTERM or SIGINT\n"
         "ends a display mode cleanly (status 0).\n"
         "\n"
         "Environment:\n"
         "  XSCREENSAVER_WINDOW     the window to draw into (see -window-id and -root)\n"
         "  RZSAVER_TRACE=1         one line a second of frames on standard error: seconds,\n"
         "                          the model's clock, frames, size and resident memory\n";
    return u.str();
}
