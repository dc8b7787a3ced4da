// The built rzsaver program, run as a process without a display: its headless commands, the
// stored settings every mode starts from, and its refusals.
#include "ChildProcess.h"
#include "TestSupport.h"

#include "SaverPlugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using hosttest::EnvChange;
using hosttest::lines;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    int         status = -1; // exit status; -1 if the program did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    const char*               xscreensaverWindow = nullptr; // unset when null
    bool                      outputToDevFull    = false; // standard output that fails every write
    std::vector<EnvChange>    env                = {};    // applied last
    std::chrono::milliseconds limit              = 60s;   // killed (status -1) after this
};

// Runs rzsaver with args, with settings of its own (an empty configuration folder unless the
// options say otherwise) and no display, and collects both output streams.
Outcome run(const std::vector<std::string>& args, RunOptions options = {}) {
    const testsupport::TempDir config;
    std::vector<EnvChange>     env = {
            {"XDG_CONFIG_HOME", config.path().string()},
            {"DISPLAY", std::nullopt},
            {"XSCREENSAVER_WINDOW", options.xscreensaverWindow
                                        ? std::optional<std::string>(options.xscreensaverWindow)
                                        : std::nullopt},
    };
    env.insert(env.end(), options.env.begin(), options.env.end());
    hosttest::ChildProcess child(args, env, options.outputToDevFull);
    Outcome                result;
    result.status = child.wait(options.limit);
    result.out    = child.out();
    result.err    = child.err();
    return result;
}

std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> result;
    std::istringstream       in(row);
    for (std::string field; std::getline(in, field, ',');)
        result.push_back(field);
    return result;
}

std::string g17(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

TEST(HostProgram, PrintsTheEquationsForTheSettingsInForce) {
    const Outcome oneRing = run({"--print-equations", "--rings", "1", "--damping", "1"});
    EXPECT_EQ(oneRing.status, 0);
    EXPECT_EQ(oneRing.err, "");
    const auto text = lines(oneRing.out);
    ASSERT_EQ(text.size(), 4u);
    EXPECT_EQ(text[0], "System of 1 in 3 variables:");
    EXPECT_EQ(text[1].rfind("\tdv_0/dt = (((((((((sin[v_1]*-1)*-1)*", 0), 0u);
    EXPECT_EQ(text[1].substr(text[1].size() - 5), "-v_0)");
    EXPECT_EQ(text[2], "\tdv_1/dt = v_0");
    EXPECT_EQ(text[3], "\tdv_2/dt = 1");

    const Outcome builtIn = run({"--print-equations"}); // 8 rings
    EXPECT_EQ(builtIn.status, 0);
    EXPECT_EQ(lines(builtIn.out).size(), 18u);
    EXPECT_EQ(builtIn.out.rfind("System of 8 in 17 variables:\n", 0), 0u);

    // Beyond 20 rings the text would run to gigabytes: refused at once, in one line.
    const Outcome tooMany = run({"--print-equations", "--rings", "21"});
    EXPECT_EQ(tooMany.status, 1);
    EXPECT_EQ(tooMany.out, "");
    EXPECT_EQ(lines(tooMany.err).size(), 1u);
    EXPECT_NE(tooMany.err.find("at most 20 rings"), std::string::npos) << tooMany.err;
}

TEST(HostProgram, SimulationIsDeterministic) {
    const Outcome first  = run({"--simulate", "300", "--rings", "3"});
    const Outcome second = run({"--simulate", "300", "--rings", "3"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, second.out);
}

// Rows after every K-th frame and after the last, once; frame f sees exactly f / 30 seconds.
TEST(HostProgram, SimulationRows) {
    struct Case {
        std::vector<std::string> sampling;
        std::vector<int>         frames;
    };
    std::vector<int> every7;
    for (int f = 0; f < 300; f += 7)
        every7.push_back(f);
    every7.push_back(299);
    const Case cases[] = {
        {{}, {299}},
        {{"--sample-every", "7"}, every7},
        {{"--sample-every", "299"}, {0, 299}},
        {{"--sample-every", "1000"}, {0, 299}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--simulate", "300", "--rings", "3"};
        args.insert(args.end(), c.sampling.begin(), c.sampling.end());
        SCOPED_TRACE(c.sampling.empty() ? "last frame only" : c.sampling[1]);
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto text = lines(r.out);
        ASSERT_EQ(text.size(), c.frames.size() + 1);
        EXPECT_EQ(text[0], "frame,model_time,elapsed_time,theta_0,theta_1,theta_2,omega_0,omega_1,"
                           "omega_2");
        for (size_t k = 0; k < c.frames.size(); ++k) {
            const auto row = fields(text[k + 1]);
            ASSERT_EQ(row.size(), 9u) << text[k + 1];
            const int f = c.frames[k];
            EXPECT_EQ(row[0], std::to_string(f));
            EXPECT_EQ(row[2], g17(f / 30.0));
            // Real time: model time has just passed the elapsed time, by less than a step.
            const double model = std::stod(row[1]), elapsed = f / 30.0;
            EXPECT_GE(model, elapsed);
            EXPECT_LT(model, elapsed + 0.015);
        }
        if (c.frames.front() == 0) {
            EXPECT_EQ(text[1], "0,0,0,2.0943951023931953,0,0,0,0,0");
        }
    }
}

// --seed changes the printed start a little, the same way every time; without it the start is the
// fixed one, in every headless run.
TEST(HostProgram, ASeedRepeatsAChangedStart) {
    const auto start = [](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--simulate", "1", "--no-stored-settings", "--rings", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const auto rows = lines(r.out);
        return rows.size() == 2 ? fields(rows[1]) : std::vector<std::string>{};
    };
    const auto fixed = start({}), seven = start({"--seed", "7"});
    ASSERT_EQ(fixed.size(), 7u);
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(fixed[3], g17(2.0943951023931953)) << "the fixed start as it has always been";
    EXPECT_EQ(start({"--seed", "7"}), seven);
    EXPECT_EQ(start({"-seed=7"}), seven);
    EXPECT_NE(start({"--seed", "8"}), seven);
    EXPECT_NE(start({"--seed", "0"}), fixed) << "0 is a seed like any other";
    for (int angle = 3; angle <= 4; ++angle) {
        EXPECT_NE(seven[angle], fixed[angle]);
        EXPECT_LT(std::abs(std::stod(seven[angle]) - std::stod(fixed[angle])), 0.06);
    }
}

TEST(HostProgram, HelpAndVersion) {
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "rzsaver 1.0.0\n");
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--simulate N"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

TEST(HostProgram, BadArgumentsExitWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char*              env;
        const char*              named; // what the message must name
    };
    const Case cases[] = {
        {{"--rings", "0", "--print-equations"}, nullptr, "--rings"},
        {{"--print-equations", "--damping", "nan"}, nullptr, "--damping"},
        {{"--simulate", "10", "--increment"}, nullptr, "--increment"},
        {{"--simulate", "ten"}, nullptr, "--simulate"},
        {{"--print-equations", "--simulate", "3"}, nullptr, "--print-equations"},
        {{"--print-equations", "--wobble"}, nullptr, "--wobble"},
        {{"--camera", "0,5,0", "--print-equations"}, nullptr, "--camera"},
        {{"--size", "9000x10"}, nullptr, "--size"},
        {{}, "not-a-window", "XSCREENSAVER_WINDOW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const Outcome r = run(c.args, {c.env, false, {}});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("rzsaver: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

TEST(HostProgram, OutputThatCannotBeWrittenIsAnError) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--simulate", "30"}, {"--print-equations"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome r = run(args, {nullptr, true, {}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rzsaver: cannot write the output\n");
    }
}

// The settings file of a whole record as the sheet stores it, with `rings`.
std::string storedRecord(const std::string& rings) {
    return "Use defaults = 0\nRings = " + rings +
           "\nReal time = 1\nIncrement = 0.015\nStep value = 1.0\nDamping coefficient = 0.0\n"
           "Camera X = 15.0\nCamera Y = 12.0\nCamera Z = 15.0\nInner tesselations = 4\n"
           "Outer tesselations = 23\nSize = 0.125\nFill mode = 1\nInterior camera = 0\n"
           "Shadow = 1\nAntialias = 1\nShow clock = 1\n";
}

// The rings of a simulation's output, from its header.
long ringsSimulated(const std::string& out) {
    const auto header = lines(out).empty() ? std::string() : lines(out)[0];
    long       n      = 0;
    for (std::size_t at = header.find("theta_"); at != std::string::npos;
         at             = header.find("theta_", at + 1))
        ++n;
    return n;
}

// Every mode starts from the stored settings, with the overrides on top and never stored.
TEST(HostProgram, StartsFromTheStoredSettings) {
    const std::string three = storedRecord("3"), tooMany = storedRecord("500");
    const std::string broken = "Rings = 3\nthis is no setting\n";
    struct Case {
        const char*              what;
        const std::string*       file; // the settings file, or null for none
        std::vector<std::string> extra;
        long                     rings;
        const char*              warning; // what stderr must name, or null for silence
    };
    const Case cases[] = {
        {"nothing stored: built-in", nullptr, {}, 8, nullptr},
        {"stored", &three, {}, 3, nullptr},
        {"an override on top", &three, {"--rings", "2"}, 2, nullptr},
        {"out of bounds: brought in, with a warning", &tooMany, {}, 32, "\"Rings\" = 500"},
        {"no bundle: built-in, with a warning",
         &three,
         {"--bundle", "/nonexistent"},
         8,
         "using the built-in settings"},
        {"a file that does not parse: built-in, with the reader's warning",
         &broken,
         {},
         8,
         "ignoring settings file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::TempDir config;
        const auto                 file = config.path() / "saverkit/org.rzsaver.RzSaver.conf";
        if (c.file) testsupport::writeFile(file, *c.file);
        std::vector<std::string> args = {"--simulate", "1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome r =
            run(args, {nullptr, false, {{"XDG_CONFIG_HOME", config.path().string()}}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ringsSimulated(r.out), c.rings);
        if (c.warning) {
            EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
            // Whichever layer it comes from, the program speaks under its own name.
            EXPECT_EQ(r.err.rfind("rzsaver: ", 0), 0u) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(testsupport::readFile(file), c.file ? *c.file : "") << "never stored";
        EXPECT_EQ(std::filesystem::exists(file), c.file != nullptr);
    }
}

// Under XScreenSaver its settings are the whole truth: with the description's fixed option, a
// stored file full of other values (one of them out of bounds, which reading would warn about)
// changes nothing of what is simulated, and is neither read nor written.
TEST(HostProgram, NoStoredSettingsRunsTheBuiltInSettings) {
    const std::string stored =
        "Use defaults = 0\nRings = 3\nReal time = 0\nIncrement = 0.01\nStep value = 2.5\n"
        "Damping coefficient = 0.5\nCamera X = 5.0\nCamera Y = 2.0\nCamera Z = 9.0\n"
        "Inner tesselations = 6\nOuter tesselations = 40\nSize = 0.2\nFill mode = 0\n"
        "Interior camera = 1\nShadow = 0\nAntialias = 0\nShow clock = 0\nRings = 500\n";
    const std::vector<std::string> simulation = {"--simulate", "40", "--sample-every", "10"};
    const Outcome                  builtIn    = run(simulation);
    ASSERT_EQ(builtIn.status, 0) << builtIn.err;
    ASSERT_EQ(ringsSimulated(builtIn.out), 8);

    const testsupport::TempDir config;
    const auto                 file = config.path() / "saverkit/org.rzsaver.RzSaver.conf";
    testsupport::writeFile(file, stored);
    const RunOptions withStored{nullptr, false, {{"XDG_CONFIG_HOME", config.path().string()}}};
    const Outcome    readsIt = run(simulation, withStored);
    EXPECT_NE(readsIt.out, builtIn.out) << "the stored file makes no difference at all";

    for (const char* spelling : {"--no-stored-settings", "-no-stored-settings"}) {
        SCOPED_TRACE(spelling);
        auto args = simulation;
        args.push_back(spelling);
        const Outcome r = run(args, withStored);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, builtIn.out);
        EXPECT_EQ(r.err, "") << "the stored file was read";
        args.insert(args.end(), {"--rings", "2"});
        EXPECT_EQ(ringsSimulated(run(args, withStored).out), 2) << "overrides still count";
    }
    EXPECT_EQ(testsupport::readFile(file), stored);
}

// A bundle whose module is not one this host can drive is refused before anything of it runs.
TEST(HostProgram, RefusesModulesItCannotDrive) {
    const testsupport::TempDir scratch;
    const auto                 bundle = [&](const char* name, const std::string& info) {
        const auto folder = scratch.path() / name;
        testsupport::writeFile(folder / "Info.conf", info);
        return folder.string();
    };
    // The real module cut short (the loader would fault reading it) and a FIFO in its place (the
    // loader would wait for a writer for good).
    const std::filesystem::path real =
        std::filesystem::path(RZSAVER_PATH).parent_path() / "RzSaver.saver/RzSaver.so";
    const std::string whole = testsupport::readFile(real);
    ASSERT_GT(whole.size(), 20000u);
    const auto module = [&](const char* name, std::size_t bytes) {
        const auto folder = bundle(name, "CFBundleIdentifier = org.rzsaver.test.Short\n");
        testsupport::writeFile(std::filesystem::path(folder) / "RzSaver.so",
                               whole.substr(0, bytes));
        return folder;
    };
    // The real module marked as built for another processor (e_machine, little-endian at 18).
#if defined(__aarch64__)
    const char* const ownMachine     = "AArch64";
    const char* const foreignMachine = "x86-64";
    const char        foreignCode    = 62;
#else
    const char* const ownMachine     = "x86-64";
    const char* const foreignMachine = "AArch64";
    const char        foreignCode    = static_cast<char>(183);
#endif
    const auto foreign = bundle("Foreign.saver", "CFBundleIdentifier = org.rzsaver.test.Foreign\n");
    std::string patched = whole;
    patched[18]         = foreignCode;
    patched[19]         = 0;
    testsupport::writeFile(std::filesystem::path(foreign) / "RzSaver.so", patched);
    const std::string otherMachine =
        std::string("RzSaver.so: built for ") + foreignMachine + ", not " + ownMachine;
    const auto fifo = bundle("Fifo.saver", "CFBundleIdentifier = org.rzsaver.test.Fifo\n");
    ASSERT_EQ(mkfifo((std::filesystem::path(fifo) / "RzSaver.so").c_str(), 0600), 0);

    struct Case {
        std::string bundle;
        const char* named;
    };
    const std::string otherInterface =
        "is built for saver interface " + std::to_string(SaverPluginInterfaceVersion + 1) +
        "; this rzsaver needs interface " + std::to_string(SaverPluginInterfaceVersion);
    const Case cases[] = {
        {OTHER_INTERFACE_BUNDLE, otherInterface.c_str()},
        {NO_ENTRY_BUNDLE, "is not a saver module (no SaverPluginEntry)"},
        {ORIGIN_BUNDLE, "Origin.so: its plug-in entry is incomplete"}, // loaded with its library
        {bundle("NoModule.saver", "CFBundleExecutable = Missing.so\n"), "cannot load"},
        {bundle("Outside.saver", "CFBundleExecutable = ../RzSaver.so\n"), "is not a file name"},
        {scratch.path().string(), "not a saver bundle"},
        {module("Header.saver", 40), "too short for an ELF header"},
        {module("Short1000.saver", 1000), "RzSaver.so: cut short"},
        {module("Short20000.saver", 20000), "RzSaver.so: cut short"},
        {fifo, "RzSaver.so: not a regular file"},
        {foreign, otherMachine.c_str()},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"--window-id=0x200001", "--snapshot=x.png"}) {
            SCOPED_TRACE(c.bundle + " " + mode);
            // Refused at once: the deadline only catches a hang.
            const Outcome r = run({mode, "--bundle", c.bundle}, {.limit = 5s});
            EXPECT_EQ(r.status, 1);
            ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
            EXPECT_EQ(r.err.rfind("rzsaver: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(".so", r.err.find(".so") + 1), std::string::npos)
                << "the module named twice: " << r.err;
        }
    }
}

// A module swapped on disk by rename (as installs and builds replace files) while the host loads
// it is loaded whole or refused, never checked in one version and mapped in the other: a loop of
// starts beside a swapper that flips the module between a whole copy and one cut short.
TEST(HostProgram, AModuleSwappedWhileItLoadsIsLoadedWholeOrRefused) {
    const testsupport::TempDir  scratch;
    const std::filesystem::path folder = scratch.path() / "Swapped.saver";
    testsupport::writeFile(folder / "Info.conf", "CFBundleIdentifier = org.rzsaver.test.Swapped\n");
    const std::string whole = testsupport::readFile(
        std::filesystem::path(RZSAVER_PATH).parent_path() / "RzSaver.saver/RzSaver.so");
    const std::string good   = (scratch.path() / "good.so").string(),
                      cut    = (scratch.path() / "cut.so").string(),
                      next   = (scratch.path() / "next.so").string(),
                      module = (folder / "RzSaver.so").string();
    testsupport::writeFile(good, whole);
    testsupport::writeFile(cut, whole.substr(0, 20000)); // within its segments
    testsupport::writeFile(module, whole);

    std::atomic<bool> stop{false};
    std::thread       swapper([&] {
        for (unsigned i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            if (link(i % 2 ? cut.c_str() : good.c_str(), next.c_str()) == 0)
                rename(next.c_str(), module.c_str());
        }
    });
    int               loaded = 0, refused = 0;
    for (int start = 0; start < 150; ++start) {
        const Outcome r =
            run({"--window-id=0x200001", "--bundle", folder.string()}, {.limit = 20s});
        if (r.status != 1) {
            ADD_FAILURE() << "start " << start << " ended with status " << r.status << ": "
                          << r.err;
            break;
        }
        if (r.err == "rzsaver: cannot open display \"\"\n")
            ++loaded;
        else if (lines(r.err).size() == 1 &&
                 r.err.find("RzSaver.so: cut short") != std::string::npos)
            ++refused;
        else
            ADD_FAILURE() << "start " << start << ": " << r.err;
    }
    stop = true;
    swapper.join();
    std::printf("%d starts loaded the whole module, %d refused the cut one\n", loaded, refused);
}

TEST(HostProgram, DisplayModesNeedADisplay) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"--fullscreen"},
                                                 {"--root"},
                                                 {"--window-id", "0x200001"},
                                                 {"--snapshot", "x.png"},
                                                 {"--configure"}}) {
        SCOPED_TRACE(args.empty() ? "window" : args[0]);
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rzsaver: cannot open display \"\"\n");
    }
}

} // namespace
