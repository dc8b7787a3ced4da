// The built rzsaver program, run as a process: its headless commands and its refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int         status = -1; // exit status; -1 if the program did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    const char* xscreensaverWindow = nullptr; // unset when null
    bool        outputToDevFull    = false;   // standard output that fails every write
};

// Runs rzsaver with args and collects both output streams.
Outcome run(const std::vector<std::string>& args, RunOptions options = {}) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        if (options.outputToDevFull) {
            const int full = open("/dev/full", O_WRONLY);
            dup2(full, 1);
        } else {
            dup2(outPipe[1], 1);
        }
        dup2(errPipe[1], 2);
        close(outPipe[0]), close(outPipe[1]), close(errPipe[0]), close(errPipe[1]);
        if (options.xscreensaverWindow != nullptr)
            setenv("XSCREENSAVER_WINDOW", options.xscreensaverWindow, 1);
        else
            unsetenv("XSCREENSAVER_WINDOW");
        std::vector<char*> argv{const_cast<char*>(RZSAVER_PATH)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(RZSAVER_PATH, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    Outcome      result;
    pollfd       fds[2]   = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int          open     = 2;
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char          chunk[65536];
            const ssize_t n = read(fds[k].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[k]->append(chunk, static_cast<size_t>(n));
            } else {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream       in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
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
        const Outcome r = run(c.args, {c.env, false});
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
        const Outcome r = run(args, {nullptr, true});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rzsaver: cannot write the output\n");
    }
}

} // namespace
