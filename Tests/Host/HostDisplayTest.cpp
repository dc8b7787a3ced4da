// The display modes of the built rzsaver, run as a process on the test's X display (with
// OpenGL): drawing into windows it is given, its own window and how it ends, the settings sheet,
// a pause, snapshots, the end of its window or display, and its memory over many frames.
// Windows the tests make are redirected (Composite), so parallel tests do not paint over them.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "ChildProcess.h"
#include "DisplayTestSupport.h"
#include "TestDisplay.h"
#include "TestSupport.h"
#include "XWindowFixture.h"

#include <X11/extensions/Xcomposite.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace hosttest;
using namespace std::chrono_literals;

namespace {

std::string hex(unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// The mean position of the ring pixels; false when there are none.
bool ringCentre(const Picture& picture, double& x, double& y) {
    double sx = 0, sy = 0;
    long   n = 0;
    for (int py = 0; py < picture.height; ++py)
        for (int px = 0; px < picture.width; ++px)
            if (isRingYellow(picture.at(px, py))) sx += px, sy += py, ++n;
    if (n == 0) return false;
    x = sx / double(n);
    y = sy / double(n);
    return true;
}

// Lines of the host itself, apart from the trace.
std::vector<std::string> hostMessages(const std::string& err) {
    std::vector<std::string> result;
    for (const std::string& line : messages(err))
        if (line.rfind("rzsaver: ", 0) == 0) result.push_back(line);
    return result;
}

class HostDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(display, nullptr) << "run under scripts/with-display";
        toleratePassingWindows();
    }

    // A run of its own: empty settings, the trace on, no XScreenSaver window unless given.
    std::vector<EnvChange> env(std::vector<EnvChange> extra = {}) const {
        std::vector<EnvChange> e = {
            {"XDG_CONFIG_HOME", config.path().string()},
            {"RZSAVER_TRACE", "1"},
            {"XSCREENSAVER_WINDOW", std::nullopt},
            {"NO_AT_BRIDGE", "1"}, // GTK's accessibility bus, absent here, only adds noise
        };
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    }

    testsupport::TempDir           config;
    const testsupport::TestDisplay connection;
    Display* const                 display = connection;
};

TEST_F(HostDisplay, DrawsTheSceneIntoAWindowItIsGivenAndFollowsItsSize) {
    struct Case {
        const char*              how;
        std::vector<std::string> args;
        bool                     viaEnvironment; // the window in XSCREENSAVER_WINDOW
    };
    const Case cases[] = {
        {"-window-id", {"-window-id"}, false},
        {"XSCREENSAVER_WINDOW", {}, true},
        {"-root with XSCREENSAVER_WINDOW, as XScreenSaver runs it", {"-root"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const Window window = xtest::makeMappedWindow(display, 320, 240);
        auto         args   = c.args;
        if (!c.viaEnvironment) args.push_back(hex(window));
        ChildProcess child(args,
                           env({{"XSCREENSAVER_WINDOW",
                                 c.viaEnvironment ? std::optional(hex(window)) : std::nullopt}}));

        Picture    picture;
        const bool drawn = child.waitUntil([&] {
            picture = windowPicture(display, window);
            return countPixels(picture, isRingYellow) > 30;
        });
        EXPECT_TRUE(drawn) << "no rings in the window; " << child.err();
        EXPECT_EQ(picture.width, 320) << "never resized";

        XResizeWindow(display, window, 640, 480);
        XSync(display, False);
        EXPECT_TRUE(child.waitUntil([&] {
            const auto t = traceLines(child.err());
            return !t.empty() && t.back().width == 640 && t.back().height == 480;
        })) << "the new size did not reach the saver";
        // The scene fills the new size: the rings sit about the middle, not where the middle of
        // the old size was (160, 360).
        double     x = 0, y = 0;
        const bool centred = child.waitUntil([&] {
            picture = windowPicture(display, window);
            return ringCentre(picture, x, y) && std::abs(x - 320) < 64 && std::abs(y - 240) < 64;
        });
        EXPECT_TRUE(centred) << "rings about (" << x << ", " << y << ") in 640 x 480";

        EXPECT_TRUE(child.endsBySignal(SIGTERM)) << child.err();
        EXPECT_TRUE(hostMessages(child.err()).empty()) << child.err();
        XDestroyWindow(display, window);
    }
}

// --- The XScreenSaver description's command lines ------------------------------------------------

// What the settings tool reads of packaging/rzsaver.xml: the elements it builds a command line
// from, each as its attributes. A reader of this file only, not of XML at large.
using Attributes = std::map<std::string, std::string>;
struct Element {
    std::string name;
    Attributes  attributes;
};

std::vector<Element> descriptionElements(const std::string& xml) {
    static const std::regex tag(R"(<(command|number|boolean|option)\b([^>]*?)/?>)");
    static const std::regex attribute(R"re(([A-Za-z_][\w-]*)="([^"]*)")re");
    std::vector<Element>    result;
    for (std::sregex_iterator t(xml.begin(), xml.end(), tag), end; t != end; ++t) {
        Element           e{(*t)[1], {}};
        const std::string body = (*t)[2];
        for (std::sregex_iterator a(body.begin(), body.end(), attribute); a != end; ++a)
            e.attributes[(*a)[1]] = (*a)[2];
        result.push_back(std::move(e));
    }
    return result;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream       in(text);
    std::vector<std::string> result;
    for (std::string w; in >> w;)
        result.push_back(w);
    return result;
}

// A number as the tool writes it: whole numbers for a whole range, else three decimals.
std::string toolNumber(const std::string& value, bool whole) {
    if (whole) return value;
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", std::stod(value));
    return text;
}

struct ToolCommandLine {
    std::string              what;
    std::vector<std::string> args; // after the program, before the preview's window
};

// The fixed command, then every command line the tool builds with one control changed: each
// number at its low and high end (at its default it passes nothing), each boolean toggled, each
// option of a select that passes something.
std::vector<ToolCommandLine> toolCommandLines(const std::vector<Element>& elements) {
    std::vector<std::string> fixed;
    for (const Element& e : elements)
        if (e.name == "command") fixed.push_back(e.attributes.at("arg"));
    std::vector<ToolCommandLine> result = {{"every control at its default", fixed}};
    const auto                   with   = [&](const std::string& what, const std::string& arg) {
        ToolCommandLine line{what, fixed};
        for (const std::string& w : words(arg))
            line.args.push_back(w);
        result.push_back(line);
    };
    for (const Element& e : elements) {
        const Attributes& a = e.attributes;
        if (e.name == "number") {
            const bool whole =
                (a.at("low") + a.at("high") + a.at("default")).find('.') == std::string::npos;
            for (const char* end : {"low", "high"}) {
                std::string arg = a.at("arg");
                arg.replace(arg.find('%'), 1, toolNumber(a.at(end), whole));
                with(a.at("id") + " at its " + end + " end", arg);
            }
        } else if (e.name == "boolean") {
            with(a.at("id") + " toggled", a.count("arg-set") ? a.at("arg-set") : a.at("arg-unset"));
        } else if (e.name == "option" && a.count("arg-set")) {
            with(a.at("id"), a.at("arg-set"));
        }
    }
    return result;
}

// Every command line the settings tool can build from the description, run as its preview runs it
// (the fixed command, the control's option, --window-id of a window of the test): rings are drawn
// into that window, the overlay shows only when the line asks for it, and SIGTERM ends the run by
// that signal.
TEST_F(HostDisplay, DescriptionsCommandLinesDrawInThePreviewWindow) {
    const auto lines = toolCommandLines(
        descriptionElements(testsupport::readFile(RZSAVER_SOURCE_DIR "/packaging/rzsaver.xml")));
    ASSERT_GT(lines.size(), 20u) << "the reader found too little in the description";
    ASSERT_EQ(lines[0].args, (std::vector<std::string>{"--root", "--no-stored-settings"}));

    constexpr std::size_t batch = 4; // previews running at once
    for (std::size_t first = 0; first < lines.size(); first += batch) {
        std::vector<Window>                        windows;
        std::vector<std::unique_ptr<ChildProcess>> children;
        const std::size_t                          last = std::min(first + batch, lines.size());
        for (std::size_t k = first; k < last; ++k) {
            windows.push_back(xtest::makeMappedWindow(display, 320, 240));
            auto args = lines[k].args;
            args.insert(args.end(), {"--window-id", hex(windows.back())});
            children.push_back(std::make_unique<ChildProcess>(args, env()));
        }
        for (std::size_t k = first; k < last; ++k) {
            const ToolCommandLine& line   = lines[k];
            ChildProcess&          child  = *children[k - first];
            const Window           window = windows[k - first];
            std::string            joined;
            for (const std::string& a : line.args)
                joined += " " + a;
            SCOPED_TRACE(line.what + ":" + joined);
            const bool overlay = std::find_if(line.args.begin(), line.args.end(), [](auto& a) {
                                     return a == "--fps" || a == "--clock";
                                 }) != line.args.end();
            Picture    picture;
            const bool drawn = child.waitUntil([&] {
                if (traceLines(child.err()).size() < 2) return false; // past the first frames
                picture = windowPicture(display, window);
                return countPixels(picture, isRingYellow) > 30;
            });
            EXPECT_TRUE(drawn) << "no rings in the preview window; " << child.err();
            // The overlay's text makes well over a thousand white pixels there; a close camera's
            // highlights can make a few dozen.
            const int text = countPixels(picture, isWhite, 0, 180, 160, 240);
            if (overlay)
                EXPECT_GT(text, 500) << "no overlay";
            else
                EXPECT_LT(text, 100) << "an overlay nobody asked for";
            EXPECT_TRUE(child.endsBySignal(SIGTERM)) << child.err();
            EXPECT_TRUE(hostMessages(child.err()).empty()) << child.err();
            XDestroyWindow(display, window);
        }
    }
}

TEST_F(HostDisplay, NeverMapsAWindowItIsGiven) {
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 160, 120, 0, 0, 0);
    XSync(display, False);
    ChildProcess child({"--window-id", hex(window)}, env());
    EXPECT_TRUE(traced(child, 2)) << child.err();
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
    EXPECT_EQ(attributes.width, 160);
    EXPECT_TRUE(child.endsBySignal(SIGTERM)) << child.err();
    XDestroyWindow(display, window);
}

// Under XScreenSaver two monitors, or two nights, must not swing in lock step: every root run
// starts from a seed of its own, which the trace names (for --seed to repeat); a window of its own
// keeps the fixed start.
TEST_F(HostDisplay, RootRunsStartFromSeedsOfTheirOwn) {
    const auto seedOf = [](const std::string& err) {
        for (const std::string& line : lines(err))
            if (line.rfind("rzsaver: trace seed=", 0) == 0) return line.substr(20);
        return std::string();
    };
    const Window             window = xtest::makeMappedWindow(display, 160, 120);
    std::vector<std::string> seeds;
    for (int run = 0; run < 2; ++run) {
        ChildProcess child({"-root", "-window-id", hex(window)}, env());
        EXPECT_TRUE(traced(child, 1)) << child.err();
        seeds.push_back(seedOf(child.err()));
        EXPECT_FALSE(seeds.back().empty()) << child.err();
        EXPECT_TRUE(child.endsBySignal(SIGTERM)) << child.err();
    }
    EXPECT_NE(seeds[0], seeds[1]);

    ChildProcess own({"--size", "160x120"}, env());
    EXPECT_TRUE(traced(own, 1)) << own.err();
    EXPECT_EQ(seedOf(own.err()), "") << "a window of its own starts from the fixed state";
    EXPECT_TRUE(own.endsBySignal(SIGTERM)) << own.err();
    XDestroyWindow(display, window);
}

TEST_F(HostDisplay, OwnWindowAndTheWaysItEnds) {
    // Keys and the close button end it with status 0; a signal ends it, after cleaning up, by
    // that same signal, as hosts expect of a hack.
    struct Case {
        const char*                 how;
        std::function<void(Window)> end;
        int                         signal = 0;
    };
    ChildProcess* current = nullptr;
    const Case    cases[] = {
           {"q", [&](Window w) { sendKey(display, w, XK_q); }},
           {"Escape", [&](Window w) { sendKey(display, w, XK_Escape); }},
           {"the window manager's close", [&](Window w) { sendClose(display, w); }},
           {"SIGTERM", [&](Window) { current->signal(SIGTERM); }, SIGTERM},
           {"SIGINT", [&](Window) { current->signal(SIGINT); }, SIGINT},
           {"SIGHUP", [&](Window) { current->signal(SIGHUP); }, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ChildProcess child({"--size", "320x240"}, env());
        current        = &child;
        const Window w = ownWindow(display, child);
        ASSERT_NE(w, 0u) << child.err();
        EXPECT_TRUE(traced(child, 1)) << child.err();
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, w, &attributes);
        EXPECT_EQ(attributes.width, 320);
        EXPECT_EQ(attributes.height, 240);
        EXPECT_EQ(windowName(display, w), "rzsaver");
        c.end(w);
        const int status = child.wait(20s);
        if (c.signal) {
            EXPECT_EQ(child.endedBy(), c.signal) << "status " << status;
        } else {
            EXPECT_EQ(status, 0);
        }
        EXPECT_TRUE(hostMessages(child.err()).empty()) << child.err();
    }
}

TEST_F(HostDisplay, FullScreenAndRootCoverTheScreen) {
    const int screenWidth  = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    for (const char* mode : {"--fullscreen", "--root"}) {
        SCOPED_TRACE(mode);
        ChildProcess child({mode}, env());
        ASSERT_TRUE(traced(child, 1)) << child.err();
        const TraceLine t = traceLines(child.err()).back();
        EXPECT_EQ(t.width, screenWidth);
        EXPECT_EQ(t.height, screenHeight);
        if (std::string(mode) == "--fullscreen") {
            const Window w = ownWindow(display, child);
            ASSERT_NE(w, 0u);
            EXPECT_EQ(cardinalProperty(display, w, "_NET_WM_STATE", 0),
                      long(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False)));
        }
        EXPECT_TRUE(child.endsBySignal(SIGTERM)) << child.err();
        EXPECT_TRUE(hostMessages(child.err()).empty()) << child.err();
    }
}

// Closes the saver's sheet (0: none opened) as a window manager would; the sheet goes, the saver
// draws on, and q then ends it with status 0 and no messages.
void closeSheetAndQuit(Display* display, ChildProcess& child, Window w, Window sheet) {
    if (sheet) {
        sendClose(display, sheet);
        EXPECT_TRUE(child.waitUntil([&] { return transientFor(display, w) == 0; }))
            << "closing did not end the sheet";
    }
    const std::size_t before = traceLines(child.err()).size();
    EXPECT_TRUE(traced(child, before + 1)) << "the saver runs on";
    sendKey(display, w, XK_q);
    EXPECT_EQ(child.wait(20s), 0) << child.err();
    EXPECT_TRUE(hostMessages(child.err()).empty()) << child.err();
}

// The sheet is a GTK dialog for the saver's window; closing it cancels, the saver runs on, and
// nothing is stored. With -display and no DISPLAY, the sheet still finds the saver's server.
TEST_F(HostDisplay, SettingsSheetOpensForTheWindowAndClosingItCancels) {
    enum How { atStartOption, oKey, displayOption };
    for (const How how : {atStartOption, oKey, displayOption}) {
        const bool atStart = how != oKey;
        SCOPED_TRACE(how == atStartOption ? "--configure"
                     : how == oKey        ? "the o key"
                                          : "-display NAME --configure, DISPLAY unset");
        std::vector<std::string> args = {"--size", "320x240"};
        if (atStart) args.push_back("--configure");
        std::vector<EnvChange> extra;
        if (how == displayOption) {
            args.insert(args.end(), {"-display", DisplayString(display)});
            extra.push_back({"DISPLAY", std::nullopt});
        }
        ChildProcess child(args, env(extra));
        const Window w = ownWindow(display, child);
        ASSERT_NE(w, 0u) << child.err();
        if (!atStart) sendKey(display, w, XK_o);

        Window sheet = 0;
        EXPECT_TRUE(child.waitUntil([&] { return (sheet = transientFor(display, w)) != 0; }))
            << "no dialog for the saver's window; " << child.err();
        if (sheet) {
            // Keys that end the run do not while the sheet holds the user's edits.
            sendKey(display, w, XK_q);
            sendKey(display, w, XK_Escape);
            std::this_thread::sleep_for(300ms);
            EXPECT_TRUE(child.alive()) << child.err();
            EXPECT_EQ(transientFor(display, w), sheet);
        }
        closeSheetAndQuit(display, child, w, sheet);
        EXPECT_FALSE(std::filesystem::exists(config.path() / "saverkit/org.rzsaver.RzSaver.conf"))
            << "a cancelled sheet stores nothing";
    }
}

// The libraries a process has mapped (their file names), read from /proc.
std::vector<std::string> mappedLibraries(pid_t pid) {
    std::ifstream            maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> names;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            names.push_back(line.substr(slash + 1));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The mapped libraries whose names start with one of `prefixes`.
std::vector<std::string> mappedOf(pid_t pid, const std::vector<std::string>& prefixes) {
    std::vector<std::string> found;
    for (const std::string& name : mappedLibraries(pid))
        for (const std::string& prefix : prefixes)
            if (name.rfind(prefix, 0) == 0) found.push_back(name);
    return found;
}

// What only the settings sheet and Pango's text need: none of it is loaded by a start that draws
// the scene and the overlay's GLUT glyphs (scale 1), all of it once the sheet opens.
const std::vector<std::string> toolkitLibraries = {
    "libSaverKitToolkit", "libgtk-3",      "libgdk-3", "libgdk_pixbuf", "libpango",     "libcairo",
    "libharfbuzz",        "libfontconfig", "libatk",   "libglib-2",     "libgobject-2", "libgio-2"};

TEST_F(HostDisplay, StartsWithoutTheToolkitAndLoadsItWhenTheSheetOpens) {
    ChildProcess child({"--size", "160x120", "-fps"}, env({{"GDK_SCALE", "1"}}));
    const Window w = ownWindow(display, child);
    ASSERT_NE(w, 0u) << child.err();
    ASSERT_TRUE(traced(child, 1)) << child.err(); // frames drawn, overlay included
    EXPECT_EQ(mappedOf(child.pid(), toolkitLibraries), std::vector<std::string>{});

    sendKey(display, w, XK_o);
    Window sheet = 0;
    ASSERT_TRUE(child.waitUntil([&] { return (sheet = transientFor(display, w)) != 0; }))
        << "no sheet; " << child.err();
    const std::vector<std::string> loaded =
        mappedOf(child.pid(), {"libSaverKitToolkit", "libgtk-3"});
    EXPECT_EQ(loaded.size(), 2u) << ::testing::PrintToString(loaded);
    // GTK's events go through the host's loop: the close is handled and the saver runs on.
    closeSheetAndQuit(display, child, w, sheet);
}

// Without its toolkit library the saver runs on: the sheet does not open, and that is said once.
TEST_F(HostDisplay, WithoutTheToolkitLibraryTheSheetIsRefusedInOneLine) {
    ChildProcess child({"--size", "160x120", "--configure"},
                       env({{"RZSAVER_TOOLKIT", "/nonexistent/libSaverKitToolkit.so.1"}}));
    const Window w = ownWindow(display, child);
    ASSERT_NE(w, 0u) << child.err();
    ASSERT_TRUE(traced(child, 1)) << child.err();
    sendKey(display, w, XK_o); // asked again: refused again, no crash
    const std::size_t before = traceLines(child.err()).size();
    EXPECT_TRUE(traced(child, before + 1)) << "the saver runs on";
    sendKey(display, w, XK_q);
    EXPECT_EQ(child.wait(20s), 0);
    const std::vector<std::string> said = hostMessages(child.err());
    ASSERT_FALSE(said.empty()) << child.err();
    EXPECT_TRUE(std::all_of(said.begin(), said.end(), [&](const std::string& line) {
        return line == said.front();
    })) << child.err();
    EXPECT_NE(said.front().find("the settings sheet is not available"), std::string::npos)
        << said.front();
    EXPECT_NE(said.front().find("/nonexistent/libSaverKitToolkit.so.1"), std::string::npos)
        << said.front();
}

// Stopped for a few seconds (as hosts pause hacks), the model's clock goes on where it stopped.
// The clock's own test shows the same for 20 s.
// Hosts pause a saver with SIGSTOP and SIGCONT: twenty seconds stopped must not reach the model,
// which would otherwise race at its full step budget to catch up.
TEST_F(HostDisplay, PauseDoesNotMakeTheModelRace) {
    ChildProcess child({"--size", "160x120"}, env());
    ASSERT_TRUE(traced(child, 2)) << child.err();
    child.signal(SIGSTOP);
    std::this_thread::sleep_for(20s);
    child.signal(SIGCONT);
    ASSERT_TRUE(traced(child, 5)) << child.err();
    EXPECT_TRUE(child.endsBySignal(SIGTERM)) << child.err();

    // Windows of tests beside this one may cover the saver's whole window for a while, which
    // stops its frames and its model's clock too: wall-clock time is kept only across a second
    // drawn throughout, and is never outrun.
    const auto t      = traceLines(child.err());
    bool       paused = false;
    for (std::size_t k = 1; k < t.size(); ++k) {
        const double wall      = t[k].seconds - t[k - 1].seconds;
        const double model     = t[k].modelClock - t[k - 1].modelClock;
        const long   drawn     = t[k].frames - t[k - 1].frames;
        const bool   hadFrames = t[k - 1].frames > 0; // the model has read its clock
        SCOPED_TRACE("trace line " + std::to_string(k));
        if (wall > 2.5) {
            paused = true;
            EXPECT_LT(model, wall - 2.0) << "the pause reached the model";
        } else if (hadFrames && drawn >= 25) {
            EXPECT_NEAR(model, wall, 0.25) << "the model keeps wall-clock time";
        } else if (hadFrames) {
            EXPECT_LE(model, wall + 0.25) << "the model never outruns the wall clock";
        }
    }
    EXPECT_TRUE(paused) << child.err();
}

// A snapshot shows the scene at the requested size, with the stored settings and the overrides
// in force (here: whether the clock overlay is drawn, in the bottom-left corner).
TEST_F(HostDisplay, SnapshotShowsTheSceneWithTheSettingsInForce) {
    const std::string noClock =
        "Use defaults = 0\nRings = 8\nReal time = 1\nIncrement = 0.015\nStep value = 1.0\n"
        "Damping coefficient = 0.0\nCamera X = 15.0\nCamera Y = 12.0\nCamera Z = 15.0\n"
        "Inner tesselations = 4\nOuter tesselations = 23\nSize = 0.125\nFill mode = 1\n"
        "Interior camera = 0\nShadow = 1\nAntialias = 1\nShow clock = 0\n";
    struct Case {
        const char*              what;
        const char*              stored;
        std::vector<std::string> extra;
        bool                     overlay;
    };
    const Case cases[] = {
        {"built-in", nullptr, {}, true},
        {"stored without the clock", noClock.c_str(), {}, false},
        {"stored without, --clock on top", noClock.c_str(), {"--clock"}, true},
        {"--no-clock", nullptr, {"--no-clock"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::TempDir settings;
        if (c.stored)
            testsupport::writeFile(settings.path() / "saverkit/org.rzsaver.RzSaver.conf", c.stored);
        const std::string        png  = (config.path() / "shot.png").string();
        std::vector<std::string> args = {"--snapshot", png, "--size", "400x300", "--frames", "30"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ChildProcess child(args, env({{"XDG_CONFIG_HOME", settings.path().string()}}));
        ASSERT_EQ(child.wait(), 0) << child.err();
        EXPECT_TRUE(hostMessages(child.err()).empty()) << child.err();

        const Picture picture = pngPicture(png);
        ASSERT_EQ(picture.width, 400) << "not a PNG of the requested size";
        ASSERT_EQ(picture.height, 300);
        EXPECT_GT(countPixels(picture, isRingYellow), 100) << "no rings";
        const int text = countPixels(picture, isWhite, 0, 240, 200, 300);
        if (c.overlay)
            EXPECT_GT(text, 100) << "no clock overlay";
        else
            EXPECT_LT(text, 10) << "a clock overlay";
    }
}

// With --no-stored-settings, a stored file full of other values draws nothing different: the
// picture is the built-in settings' own, pixel for pixel (the virtual clock makes it exact).
TEST_F(HostDisplay, NoStoredSettingsDrawsTheBuiltInSettingsWhateverIsStored) {
    const std::string stored =
        "Use defaults = 0\nRings = 3\nReal time = 0\nIncrement = 0.01\nStep value = 2.5\n"
        "Damping coefficient = 0.5\nCamera X = 5.0\nCamera Y = 2.0\nCamera Z = 9.0\n"
        "Inner tesselations = 6\nOuter tesselations = 40\nSize = 0.2\nFill mode = 0\n"
        "Interior camera = 1\nShadow = 0\nAntialias = 0\nShow clock = 0\n";
    const auto shot = [&](const std::string& name, bool withStored, bool fixedOption) {
        const testsupport::TempDir settings;
        if (withStored)
            testsupport::writeFile(settings.path() / "saverkit/org.rzsaver.RzSaver.conf", stored);
        const std::string        png  = (config.path() / name).string();
        std::vector<std::string> args = {
            "--snapshot", png,  "--size",    "200x150",
            "--frames",   "20", "--no-clock"}; // the overlay would show CPU time
        if (fixedOption) args.push_back("--no-stored-settings");
        ChildProcess child(args, env({{"XDG_CONFIG_HOME", settings.path().string()}}));
        EXPECT_EQ(child.wait(), 0) << child.err();
        EXPECT_TRUE(hostMessages(child.err()).empty()) << child.err();
        return pngPicture(png);
    };
    const Picture builtIn = shot("built-in.png", false, false);
    ASSERT_EQ(builtIn.width, 200);
    const Picture fromStored = shot("stored.png", true, false);
    const Picture fixed      = shot("fixed.png", true, true);
    const auto    same       = [](const Picture& a, const Picture& b) {
        return a.width == b.width && a.height == b.height &&
               std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin(),
                                   [](const Rgb& p, const Rgb& q) {
                              return p.r == q.r && p.g == q.g && p.b == q.b;
                          });
    };
    EXPECT_FALSE(same(fromStored, builtIn)) << "the stored file made no difference at all";
    EXPECT_TRUE(same(fixed, builtIn)) << "the stored file reached the picture";
}

// "-" is standard output; the writer's own tests cover links, devices and FIFOs.
TEST_F(HostDisplay, SnapshotToStandardOutput) {
    ChildProcess child({"--snapshot", "-", "--frames", "2", "--size", "64x48"}, env());
    ASSERT_EQ(child.wait(), 0) << child.err();
    EXPECT_TRUE(hostMessages(child.err()).empty()) << child.err();
    const std::string png = (config.path() / "out.png").string();
    testsupport::writeFile(png, child.out());
    const Picture picture = pngPicture(png);
    EXPECT_EQ(picture.width, 64) << "no PNG on standard output";
    EXPECT_EQ(picture.height, 48);
}

TEST_F(HostDisplay, SnapshotThatCannotBeWrittenIsAnError) {
    ChildProcess child({"--snapshot", (config.path() / "missing/shot.png").string(), "--frames",
                        "2", "--size", "64x48"},
                       env());
    EXPECT_EQ(child.wait(), 1);
    const auto said = hostMessages(child.err());
    ASSERT_EQ(said.size(), 1u) << child.err();
    EXPECT_NE(said[0].find("missing/shot.png"), std::string::npos) << said[0];
}

// The end of the window it draws in, or of the whole display, ends the saver with one line and
// status 1, never a hang.
TEST_F(HostDisplay, EndsWhenItsWindowOrItsDisplayGoesAway) {
    {
        const Window window = xtest::makeMappedWindow(display, 160, 120);
        ChildProcess child({"--window-id", hex(window)}, env());
        ASSERT_TRUE(traced(child, 1)) << child.err();
        XDestroyWindow(display, window);
        XSync(display, False);
        EXPECT_EQ(child.wait(20s), 1);
        EXPECT_EQ(hostMessages(child.err()).size(), 1u) << child.err();
    }

    // A display of its own for each case, so that it can be taken away: a window, and a
    // snapshot of many frames, which needs no word from the server per frame and must still
    // notice at once (-display names the server there).
    for (const bool snapshot : {false, true}) {
        SCOPED_TRACE(snapshot ? "snapshot" : "window");
        const std::string log = (config.path() / "xvfb.log").string();
        int               ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t server = fork();
        if (server == 0) {
            close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            dup2(open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "320x240x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        // The server writes the number and the newline apart; closing early would end it.
        std::string number;
        for (char c = 0; read(ready[0], &c, 1) == 1 && c != '\n';)
            number += c;
        close(ready[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start: " << testsupport::readFile(log);
        const std::string name = ":" + number;
        {
            const testsupport::TestDisplay probe(name.c_str());
            ASSERT_NE(probe.get(), nullptr)
                << "Xvfb on " << name << " takes no clients: " << testsupport::readFile(log);
        }

        const std::string        png  = (config.path() / "never.png").string();
        std::vector<std::string> args = {"--size", "64x48"};
        if (snapshot)
            args.insert(args.end(), {"-display", name, "--snapshot", png, "--frames", "100000"});
        ChildProcess run(args, env({{"DISPLAY", snapshot ? std::nullopt : std::optional(name)}}));
        EXPECT_TRUE(traced(run, 1)) << run.err();
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        EXPECT_EQ(run.wait(20s), 1);
        EXPECT_EQ(hostMessages(run.err()),
                  std::vector<std::string>{"rzsaver: lost the connection to the X display"});
        EXPECT_FALSE(std::filesystem::exists(png));
    }
}

// A window destroyed under a running saver, as XScreenSaver's settings tool destroys its preview
// window on every change (or anyone may destroy the saver's own): it says the window has gone
// away and exits 1, every time. Mesa's software path used to crash in some of these runs, as it
// draws on with the sizes of the geometry request that failed, so many runs go, several at once
// (the load of the others makes each window go at a different moment of a frame), and every
// one must end that way.
TEST_F(HostDisplay, AWindowDestroyedUnderItEndsItTheSameWayEveryTime) {
    constexpr int rounds = 8, atOnce = 6;
    for (int round = 0; round < rounds; ++round) {
        struct Run {
            bool                          own    = false;
            Window                        window = 0;
            std::unique_ptr<ChildProcess> child;
        };
        std::vector<Run> runs;
        for (int k = 0; k < atOnce; ++k) {
            Run run;
            run.own = k % 3 == 2;
            if (run.own) {
                run.child = std::make_unique<ChildProcess>(
                    std::vector<std::string>{"--size", "160x120"}, env());
            } else {
                run.window = xtest::makeMappedWindow(display, 160, 120);
                run.child  = std::make_unique<ChildProcess>(
                    std::vector<std::string>{"--window-id", hex(run.window)}, env());
            }
            runs.push_back(std::move(run));
        }
        for (Run& run : runs) {
            ASSERT_TRUE(traced(*run.child, 1)) << run.child->err();
            if (run.own) run.window = ownWindow(display, *run.child);
            ASSERT_NE(run.window, 0u);
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(7 * ((round + 3 * k) % 11)));
            XDestroyWindow(display, runs[k].window);
            XFlush(display);
        }
        XSync(display, False);
        for (Run& run : runs) {
            SCOPED_TRACE((run.own ? "its own window, round " : "-window-id, round ") +
                         std::to_string(round));
            EXPECT_EQ(run.child->wait(60s), 1) << "signal " << run.child->endedBy();
            EXPECT_EQ(
                hostMessages(run.child->err()),
                std::vector<std::string>{"rzsaver: window " + hex(run.window) + " has gone away"})
                << run.child->err();
        }
    }
}

// A saver whose window nobody sees waits for the window's events alone, with no timer (and here
// no trace line) to wake it: an event that Xlib has already read off the connection, during a
// round trip or the flush before the wait, must still be handled, or the saver sleeps on with
// nothing drawn. Each run starts into a window that is mapped only later and must draw; then
// the window is resized and unmapped and, a moment later, destroyed, so that handling the first
// events reads the last, and the saver must end saying so. Several run at once, with the moments
// staggered, as the load makes them vary anyway.
TEST_F(HostDisplay, AHiddenSaverStillHearsItsWindow) {
    constexpr int rounds = 8, atOnce = 6;
    const auto    lit = [](const Rgb& p) { return std::max({p.r, p.g, p.b}) > 60; };
    for (int round = 0; round < rounds; ++round) {
        struct Run {
            Window                        window = 0;
            std::unique_ptr<ChildProcess> child;
        };
        std::vector<Run> runs;
        for (int k = 0; k < atOnce; ++k) {
            Run       run;
            const int screen = DefaultScreen(display);
            run.window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 160, 120,
                                             0, 0, BlackPixel(display, screen));
            XCompositeRedirectWindow(display, run.window, CompositeRedirectAutomatic);
            XSync(display, False);
            run.child = std::make_unique<ChildProcess>(
                std::vector<std::string>{"--window-id", hex(run.window)},
                env({{"RZSAVER_TRACE", std::nullopt}}));
            runs.push_back(std::move(run));
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40 * ((round + 2 * k) % 7)));
            XMapWindow(display, runs[k].window);
            XFlush(display);
        }
        for (Run& run : runs) {
            SCOPED_TRACE("round " + std::to_string(round));
            EXPECT_TRUE(run.child->waitUntil(
                [&] { return countPixels(windowPicture(display, run.window), lit) > 200; }, 60s))
                << "nothing drawn once the window was mapped; " << run.child->err();
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
            XResizeWindow(display, runs[k].window, 200, 150);
            XUnmapWindow(display, runs[k].window);
            XFlush(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * ((round + 5 * k) % 7)));
            XDestroyWindow(display, runs[k].window);
            XFlush(display);
        }
        for (Run& run : runs) {
            SCOPED_TRACE("round " + std::to_string(round));
            EXPECT_EQ(run.child->wait(30s), 1)
                << (run.child->endedBy() ? "signal " : "killed after 30 s ") << run.child->err();
            EXPECT_EQ(
                hostMessages(run.child->err()),
                std::vector<std::string>{"rzsaver: window " + hex(run.window) + " has gone away"})
                << run.child->err();
        }
    }
}

// Many frames of a running saver at its default settings: resident memory stays flat once the
// renderer has warmed up. Mesa's software renderer allocates and frees megabytes every frame on
// threads of its own, and glibc keeps what a thread's arena once held, which shows as steps in
// the resident size that have nothing to do with us; one renderer thread, one arena and large
// blocks returned at once make the figure steady enough to see a leak of ours. The ten-minute run
// (18,000 frames) is recorded in Bench/README.md; here it is 4,500 frames (2.5 minutes of saver
// time), compared by the medians of an early and a late stretch.
TEST_F(HostDisplay, MemoryStaysFlatOverManyFrames) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: resident size says nothing";
#endif
    const std::string png = (config.path() / "long.png").string();
    ChildProcess      child({"--snapshot", png, "--size", "160x90", "--frames", "4500"},
                            env({{"LP_NUM_THREADS", "0"},
                                 {"MALLOC_ARENA_MAX", "1"},
                                 {"MALLOC_MMAP_THRESHOLD_", "65536"}}));
    ASSERT_EQ(child.wait(240s), 0) << child.err();
    const auto t = traceLines(child.err());
    ASSERT_EQ(t.size(), 150u);
    const long early = medianRssKiB(t, 20, 60), late = medianRssKiB(t, 110, 150);
    EXPECT_LT(late - early, 256) << "KiB: " << early << " after 20 s, " << late << " after 150 s";
}

} // namespace
