// rzsaver as a native Wayland client, run as a process against a real compositor of the test's
// own (headless sway; Weston for the fallback): what each output shows, what ends the saver and
// what does not, the idle daemon starting it, and the faults. Skipped when sway and its tools are
// not installed.
#include "ChildProcess.h"
#include "Compositor.h"
#include "WaylandConnection.h"
#include "WaylandProtocols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros (None) after GoogleTest, which uses the name.
#include "DisplayTestSupport.h"

namespace {

using namespace std::chrono_literals;
using hosttest::ChildProcess;
using hosttest::EnvChange;
using hosttest::medianRssKiB;
using hosttest::Picture;
using hosttest::traceLines;
using waylandtest::eventually;
using waylandtest::Sway;

// Lines of the host itself, apart from the trace.
std::vector<std::string> hostMessages(const std::string& err) {
    std::vector<std::string> result;
    for (const std::string& line : hosttest::messages(err))
        if (line.rfind("rzsaver: ", 0) == 0) result.push_back(line);
    return result;
}

// The saver's environment on a compositor: its socket, the trace, and no X display at all.
std::vector<EnvChange> onCompositor(const waylandtest::Compositor& compositor,
                                    std::vector<EnvChange>         more = {}) {
    std::vector<EnvChange> env = {{"RZSAVER_TRACE", "1"}, {"DISPLAY", std::nullopt}};
    for (const auto& [name, value] : compositor.clientVariables())
        env.push_back({name, value});
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// Has the saver drawn frames at this size (buffer pixels), in a trace line from the one numbered
// `from` on?
bool drawingAt(ChildProcess& saver, int width, int height, std::size_t from = 0) {
    return saver.waitUntil([&] {
        const auto t = traceLines(saver.err());
        for (std::size_t i = from; i < t.size(); ++i)
            if (t[i].width == width && t[i].height == height && t[i].frames >= 10) return true;
        return false;
    });
}

bool isBackground(const hosttest::Rgb& p) {
    return std::abs(p.r - Sway::backgroundRed) < 12 && std::abs(p.g - Sway::backgroundGreen) < 12 &&
           std::abs(p.b - Sway::backgroundBlue) < 12;
}

// Tinted by the magenta wallpaper shining through: red and blue both well above green. The scene
// has greys, yellow rings, and red, green and blue weights, but nothing of the kind.
bool isTinted(const hosttest::Rgb& p) {
    return p.r - p.g > 12 && p.b - p.g > 12;
}

// The scene's broad features: where the rings' yellow sits, and the light on the floor as the
// mean brightness of a coarse grid.
struct Features {
    int                 yellow = 0;
    double              x = 0, y = 0; // the yellow's centre, as fractions of the picture
    std::vector<double> grid;         // 8 x 6 cells of mean brightness, 0 .. 255
};

Features features(const Picture& p) {
    Features f;
    f.grid.assign(48, 0.0);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto& c = p.at(x, y);
            if (hosttest::isRingYellow(c)) ++f.yellow, f.x += x, f.y += y;
            f.grid[std::size_t((y * 6 / p.height) * 8 + x * 8 / p.width)] +=
                (c.r + c.g + c.b) / 3.0;
        }
    if (f.yellow > 0) f.x /= f.yellow * double(p.width), f.y /= f.yellow * double(p.height);
    for (double& cell : f.grid)
        cell /= double(p.width) * p.height / 48.0;
    return f;
}

class WaylandHost : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"sway", "swaymsg", "grim", "wtype"})
            if (!waylandtest::onPath(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }

    // A screenshot of `output` that shows the scene: it covers the whole output (none of the
    // compositor's background shows), has the rings in it, and has the broad features of the
    // snapshot of the same size.
    void expectScene(Sway& sway, const std::string& output, int width, int height) {
        Picture shot;
        ASSERT_TRUE(eventually([&] {
            const auto path = sway.screenshot(output);
            shot            = path.empty() ? Picture{} : hosttest::pngPicture(path);
            return shot.width > 0 && hosttest::countPixels(shot, hosttest::isRingYellow) > 300;
        })) << "no rings on "
            << output << "; " << sway.toolLog();
        EXPECT_EQ(shot.width, width);
        EXPECT_EQ(shot.height, height);
        EXPECT_EQ(hosttest::countPixels(shot, isBackground), 0) << output;
        EXPECT_LT(hosttest::countPixels(shot, isTinted), 20)
            << output << ": the saver is not opaque";

        if (!std::getenv("DISPLAY")) return; // the snapshot needs an X display
        const auto   png = sway.folder() / "snapshot.png";
        ChildProcess snapshot({"--snapshot", png.string(), "--size",
                               std::to_string(width) + "x" + std::to_string(height),
                               "--no-stored-settings"});
        ASSERT_EQ(snapshot.wait(120s), 0) << snapshot.err();
        const Features live = features(shot), still = features(hosttest::pngPicture(png));
        // The rings swing on in the live run: their centre stays about the middle of the stand.
        EXPECT_NEAR(live.x, still.x, 0.1) << output;
        EXPECT_NEAR(live.y, still.y, 0.15) << output;
        double difference = 0;
        for (std::size_t i = 0; i < live.grid.size(); ++i)
            difference += std::abs(live.grid[i] - still.grid[i]);
        EXPECT_LT(difference / double(live.grid.size()), 6.0) << output << ": the light differs";
    }
};

// --- Pictures --------------------------------------------------------------------------------

TEST_F(WaylandHost, EveryOutputShowsTheScene) {
    struct Case {
        const char*                what;
        std::function<void(Sway&)> before; // before the saver starts
        std::function<void(Sway&)> during; // once it draws
        const char*                output; // the one looked at
        int                        width, height;
    };
    const Case cases[] = {
        {"one output", [](Sway&) {}, [](Sway&) {}, "HEADLESS-1", 1280, 720},
        // The buffer is of the output's full pixel size, not its logical one blown up.
        {"scale 2",
         [](Sway& s) {
             ASSERT_TRUE(s.message({"output", "HEADLESS-1", "scale", "2"}));
         },
         [](Sway&) {}, "HEADLESS-1", 1280, 720},
        {"scale 2 while running", [](Sway&) {},
         [](Sway& s) {
             ASSERT_TRUE(s.message({"output", "HEADLESS-1", "scale", "2"}));
         },
         "HEADLESS-1", 1280, 720},
        {"a new mode while running", [](Sway&) {},
         [](Sway& s) {
             ASSERT_TRUE(s.message({"output", "HEADLESS-1", "mode", "640x480"}));
         },
         "HEADLESS-1", 640, 480},
        // Headless sway makes it 1920 x 1080: a view of another size, with its own model.
        {"an output added while running", [](Sway&) {},
         [](Sway& s) { ASSERT_TRUE(s.message({"create_output"})); }, "HEADLESS-2", 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sway sway;
        ASSERT_TRUE(sway.ok()) << sway.why();
        c.before(sway);
        ChildProcess saver({"-root", "--no-stored-settings"}, onCompositor(sway));
        ASSERT_TRUE(drawingAt(saver, 1280, 720)) << saver.err();
        // Counted once the change has had a second to arrive: lines from then on tell.
        c.during(sway);
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(drawingAt(saver, c.width, c.height, traceLines(saver.err()).size()))
            << saver.err();
        expectScene(sway, c.output, c.width, c.height);
        EXPECT_TRUE(saver.alive()) << saver.err();
        EXPECT_TRUE(saver.endsBySignal(SIGTERM)) << saver.err();
        EXPECT_TRUE(hostMessages(saver.err()).empty()) << saver.err();
    }
}

// The clock overlay, asked for with --clock, drawn without GLUT (there is no X display) at the
// output's scale: its lines sit in the lower left corner, twice as large on a scale-2 output.
TEST_F(WaylandHost, OverlayTextAtTheOutputsScale) {
    int textHeight[3] = {0, 0, 0};
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        Sway sway;
        ASSERT_TRUE(sway.ok()) << sway.why();
        ASSERT_TRUE(sway.message({"output", "HEADLESS-1", "scale", std::to_string(scale)}));
        ChildProcess saver({"-root", "--no-stored-settings", "--clock"}, onCompositor(sway));
        ASSERT_TRUE(drawingAt(saver, 1280, 720)) << saver.err();
        const auto path = sway.screenshot("HEADLESS-1");
        ASSERT_FALSE(path.empty()) << sway.toolLog();
        const Picture shot = hosttest::pngPicture(path);
        ASSERT_EQ(shot.width, 1280);
        // The corner the three lines take at this scale, and how high they stand in it.
        const int top = 720 - 75 * scale, right = 200 * scale;
        const int corner = hosttest::countPixels(shot, hosttest::isWhite, 0, top, right, 720);
        EXPECT_GT(corner, 300 * scale * scale) << "no overlay";
        int highest = 720;
        for (int y = top; y < 720 && highest == 720; ++y)
            if (hosttest::countPixels(shot, hosttest::isWhite, 0, y, right, y + 1) > 0) highest = y;
        textHeight[scale] = 720 - highest;
        EXPECT_TRUE(saver.endsBySignal(SIGTERM)) << saver.err();
        EXPECT_TRUE(hostMessages(saver.err()).empty()) << saver.err();
    }
    // Glyphs of twice the size at twice their places: the three lines stand twice as high.
    EXPECT_NEAR(textHeight[2], 2 * textHeight[1], 8) << textHeight[1] << " at scale 1";
}

// --- Ending ----------------------------------------------------------------------------------

// The pointer of the test's own: rz-virtual-pointer with these steps.
bool pointer(Sway& sway, std::vector<std::string> steps) {
    steps.insert(steps.begin(), RZ_VIRTUAL_POINTER);
    return waylandtest::runTool(steps, sway.clientEnv(), sway.folder() / "tools.log") == 0;
}

std::vector<std::string> repeated(int times, const std::vector<std::string>& steps) {
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), steps.begin(), steps.end());
    return all;
}

TEST_F(WaylandHost, InputEndsTheSaverJitterDoesNot) {
    struct Case {
        const char*                what;
        std::function<bool(Sway&)> input;
        bool                       ends; // exit status 0; else it draws on
    };
    const Case cases[] = {
        {"a key", [](Sway& s) { return s.type("a"); }, true},
        {"a button",
         [](Sway& s) {
             return pointer(s, {"move", "1", "1", "button"});
         },
         true},
        {"the wheel",
         [](Sway& s) {
             return pointer(s, {"move", "1", "1", "scroll"});
         },
         true},
        {"a hand on the mouse",
         [](Sway& s) {
             return pointer(s, repeated(8, {"move", "15", "9"}));
         },
         true},
        {"jitter of a few pixels",
         [](Sway& s) {
             return pointer(s, repeated(4, {"move", "3", "0", "move", "0", "3", "move", "-3", "0",
                                            "move", "0", "-3"}));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sway sway;
        ASSERT_TRUE(sway.ok()) << sway.why();
        ChildProcess saver({"-root", "--no-stored-settings"}, onCompositor(sway));
        ASSERT_TRUE(drawingAt(saver, 1280, 720)) << saver.err();
        ASSERT_TRUE(c.input(sway)) << sway.toolLog();
        if (c.ends) {
            // The test's devices are new to the compositor, and on a loaded machine the saver may
            // bind the seat's new keyboard or pointer after the tool's pause: what it never saw
            // says nothing about it, so the input comes again, a few times at most.
            const auto ended = [&] { return !saver.alive(); };
            for (int again = 0; again < 3 && !saver.waitUntil(ended, 5s); ++again)
                ASSERT_TRUE(c.input(sway)) << sway.toolLog();
            EXPECT_EQ(saver.wait(20s), 0) << saver.err();
        } else {
            const long before = traceLines(saver.err()).size();
            ASSERT_TRUE(saver.waitUntil([&] {
                return long(traceLines(saver.err()).size()) > before + 1;
            })) << "it stopped drawing; "
                << saver.err();
            EXPECT_TRUE(saver.endsBySignal(SIGTERM)) << saver.err();
        }
        EXPECT_TRUE(hostMessages(saver.err()).empty()) << saver.err();
    }
}

TEST_F(WaylandHost, SignalsEndItByTheSignal) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        Sway sway;
        ASSERT_TRUE(sway.ok()) << sway.why();
        ChildProcess saver({"-root", "--no-stored-settings"}, onCompositor(sway));
        ASSERT_TRUE(drawingAt(saver, 1280, 720)) << saver.err();
        EXPECT_TRUE(saver.endsBySignal(signal)) << saver.err();
        EXPECT_TRUE(hostMessages(saver.err()).empty()) << saver.err();
    }
}

// The background of a lock screen must not end on what is typed into its prompt.
TEST_F(WaylandHost, BackgroundIgnoresInput) {
    Sway sway(false); // the saver is the wallpaper
    ASSERT_TRUE(sway.ok()) << sway.why();
    ChildProcess background({"--background", "--no-stored-settings"}, onCompositor(sway));
    ASSERT_TRUE(drawingAt(background, 1280, 720)) << background.err();
    ASSERT_TRUE(sway.type("a")) << sway.toolLog();
    ASSERT_TRUE(pointer(sway, {"button", "scroll", "move", "200", "100", "move", "200", "100"}))
        << sway.toolLog();
    const long before = traceLines(background.err()).size();
    ASSERT_TRUE(background.waitUntil([&] {
        return long(traceLines(background.err()).size()) > before + 1;
    })) << background.err();
    expectScene(sway, "HEADLESS-1", 1280, 720);
    EXPECT_TRUE(background.endsBySignal(SIGTERM)) << background.err();
    EXPECT_TRUE(hostMessages(background.err()).empty()) << background.err();
}

// An idle daemon starts it after two idle seconds; a key ends it.
TEST_F(WaylandHost, SwayidleStartsItAKeyEndsIt) {
    if (!waylandtest::onPath("swayidle")) GTEST_SKIP() << "swayidle is not installed";
    Sway sway;
    ASSERT_TRUE(sway.ok()) << sway.why();
    const auto status = sway.folder() / "status";
    const auto log    = sway.folder() / "swayidle.log";
    auto       env    = sway.clientEnv();
    env.push_back("RZSAVER_TRACE=1");
    const std::string command = std::string("'") + RZSAVER_PATH + "' -root --no-stored-settings; " +
                                "echo $? > '" + status.string() + "'";
    waylandtest::Spawned idle({"swayidle", "-w", "timeout", "2", command}, env, log);
    ASSERT_TRUE(eventually([&] { return !traceLines(waylandtest::readFile(log)).empty(); }))
        << "the saver did not start: " << waylandtest::readFile(log);
    // Again if the saver bound the new keyboard after wtype's pause (as in the ending test).
    const auto ended = [&] { return waylandtest::readFile(status) == "0\n"; };
    for (int again = 0; again < 4 && !eventually(ended, 5s); ++again)
        ASSERT_TRUE(sway.type("a")) << sway.toolLog();
    ASSERT_TRUE(eventually(ended))
        << "status '" << waylandtest::readFile(status) << "'; " << waylandtest::readFile(log);
}

// --- Without a layer shell -----------------------------------------------------------------------

TEST_F(WaylandHost, FallbackWithoutLayerShellStartsAndEnds) {
    if (!waylandtest::onPath("weston")) GTEST_SKIP() << "weston is not installed";
    waylandtest::Weston weston;
    ASSERT_TRUE(weston.ok()) << weston.why();
    ChildProcess saver({"-root", "--no-stored-settings"}, onCompositor(weston));
    ASSERT_TRUE(saver.waitUntil([&] {
        const auto t = traceLines(saver.err());
        return !t.empty() && t.back().frames >= 10;
    })) << saver.err();
    EXPECT_TRUE(saver.endsBySignal(SIGTERM)) << saver.err();
    EXPECT_EQ(hostMessages(saver.err()),
              std::vector<std::string>{"rzsaver: the Wayland compositor has no layer shell; "
                                       "showing a full-screen window on every output instead"});
}

// --- Faults ------------------------------------------------------------------------------------

TEST_F(WaylandHost, CompositorGoneEndsItWithOneLine) {
    Sway sway;
    ASSERT_TRUE(sway.ok()) << sway.why();
    ChildProcess saver({"-root", "--no-stored-settings"}, onCompositor(sway));
    ASSERT_TRUE(drawingAt(saver, 1280, 720)) << saver.err();
    sway.kill();
    // At once in practice (the socket's end wakes the loop); the limit only keeps a fault from
    // hanging the test.
    EXPECT_EQ(saver.wait(10s), 1) << saver.err();
    EXPECT_EQ(hostMessages(saver.err()),
              std::vector<std::string>{"rzsaver: lost the connection to the Wayland display"});
}

// Without OpenGL each output shows the error text, drawn into shared memory.
TEST_F(WaylandHost, WithoutEglTheErrorTextShows) {
    Sway sway;
    ASSERT_TRUE(sway.ok()) << sway.why();
    ChildProcess saver({"-root", "--no-stored-settings"},
                       onCompositor(sway, {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent.json"},
                                           {"__EGL_VENDOR_LIBRARY_DIRS", "/nonexistent"}}));
    Picture      shot;
    ASSERT_TRUE(eventually([&] {
        const auto path = sway.screenshot("HEADLESS-1");
        shot            = path.empty() ? Picture{} : hosttest::pngPicture(path);
        return shot.width > 0 && hosttest::countPixels(shot, hosttest::isWhite) > 100;
    })) << "no text; "
        << saver.err();
    EXPECT_EQ(hosttest::countPixels(shot, isBackground), 0);
    EXPECT_TRUE(saver.alive()) << saver.err();
    EXPECT_TRUE(saver.endsBySignal(SIGTERM)) << saver.err();
}

// A request the compositor refuses ends the connection with one line that names the interface.
// The saver sends none of its own accord; here an anchor to an edge the protocol does not have.
TEST_F(WaylandHost, ProtocolErrorNamesTheInterface) {
    Sway sway;
    ASSERT_TRUE(sway.ok()) << sway.why();
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> env;
    for (const auto& [name, value] : sway.clientVariables())
        env.push_back(std::make_unique<testsupport::ScopedEnv>(name.c_str(), value));
    struct Outputs : WaylandConnection::Listener {
        void outputAdded(std::uint32_t, wl_output* output) override { wl_output_destroy(output); }
        void seatAdded(std::uint32_t, wl_seat* seat) override { wl_seat_destroy(seat); }
        void globalRemoved(std::uint32_t) override {}
    } listener;
    std::string       error;
    WaylandConnection connection(&error);
    ASSERT_NE(connection.display(), nullptr) << error;
    ASSERT_TRUE(connection.start(listener, &error)) << error;
    ASSERT_NE(connection.layerShell(), nullptr);

    wl_surface*            surface = wl_compositor_create_surface(connection.compositor());
    zwlr_layer_surface_v1* layer   = zwlr_layer_shell_v1_get_layer_surface(
          connection.layerShell(), surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "test");
    zwlr_layer_surface_v1_set_anchor(layer, 0xff);
    wl_surface_commit(surface);
    EXPECT_LT(wl_display_roundtrip(connection.display()), 0);
    EXPECT_TRUE(connection.broken());
    const std::string fault = connection.fault();
    EXPECT_EQ(fault.rfind("Wayland protocol error ", 0), 0u) << fault;
    EXPECT_NE(fault.find(" on zwlr_layer_surface_v1 #"), std::string::npos) << fault;
    zwlr_layer_surface_v1_destroy(layer);
    wl_surface_destroy(surface);
}

// Many frames on a small output as fast as the compositor shows them: resident memory stays flat
// once the renderer has warmed up (the X11 host's test explains the allocator settings: one
// renderer thread, one arena, large blocks returned at once). Medians of an early and a late
// stretch of the trace's one line a second.
TEST_F(WaylandHost, MemoryStaysFlatOverManyFrames) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: resident size says nothing";
#endif
    Sway sway;
    ASSERT_TRUE(sway.ok()) << sway.why();
    ASSERT_TRUE(sway.message({"output", "HEADLESS-1", "mode", "320x240"}));
    ChildProcess saver({"-root", "--no-stored-settings", "-delay", "0"},
                       onCompositor(sway, {{"LP_NUM_THREADS", "0"},
                                           {"MALLOC_ARENA_MAX", "1"},
                                           {"MALLOC_MMAP_THRESHOLD_", "65536"}}));
    ASSERT_TRUE(hosttest::traced(saver, 80, 200s)) << saver.err();
    EXPECT_TRUE(saver.endsBySignal(SIGTERM)) << saver.err();
    const auto t = traceLines(saver.err());
    ASSERT_GE(t.size(), 80u);
    EXPECT_EQ(t.back().width, 320);
    EXPECT_GT(t.back().frames, 80 * 30) << "fewer frames than at the timer's pace";
    const long early = medianRssKiB(t, 15, 35), late = medianRssKiB(t, 60, 80);
    EXPECT_LT(late - early, 256) << "KiB: " << early << " after 15 s, " << late << " after 60 s";
}

} // namespace

// Faults that need no compositor.
TEST(WaylandHostAlone, BadWaylandDisplayGivesOneLine) {
    testsupport::TempDir run;
    ChildProcess saver({"-root", "--no-stored-settings"}, {{"WAYLAND_DISPLAY", "no-such-display"},
                                                           {"XDG_RUNTIME_DIR", run.path().string()},
                                                           {"DISPLAY", std::nullopt}});
    EXPECT_EQ(saver.wait(20s), 1);
    const auto lines = hostMessages(saver.err());
    ASSERT_EQ(lines.size(), 1u) << saver.err();
    EXPECT_EQ(
        lines[0].rfind("rzsaver: cannot connect to the Wayland display \"no-such-display\"", 0), 0u)
        << lines[0];
}
