// Helpers of the Wayland tests: a program run as a process of the test's own (Spawned), and a
// private headless compositor (Sway, Weston) in a folder of its own, with its own runtime folder,
// so that tests never share one. Sway refuses to run as root: as root (CI), it runs as the
// unprivileged uid 65534, which needs no account; the runtime folder is that uid's, mode 0700,
// and every folder above it can be traversed. The saver and the tools (swaymsg, grim, wtype) then
// connect to its socket as the test's own user. Every wait is bounded; each object owns its
// processes and kills what still runs when it goes.
#pragma once

#include "TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace waylandtest {

using namespace std::chrono_literals;

inline bool onPath(const std::string& program) {
    const char* path    = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const auto candidate  = std::filesystem::path(folders.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A process with the test's environment and `env` on top (or only `env` when `clean`), its
// standard output and error in `log`. Killed (SIGKILL) and reaped when the object goes.
class Spawned {
public:
    Spawned(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& log, bool clean = false) {
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(out, 1);
            dup2(out, 2);
            dup2(open("/dev/null", O_RDONLY), 0);
            setpgid(0, 0); // its own group: a test's signal to it reaches nothing else
            if (clean) clearenv();
            for (const std::string& e : env)
                putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Spawned() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Spawned(const Spawned&)            = delete;
    Spawned& operator=(const Spawned&) = delete;

    pid_t pid() const { return pid_; }
    void  signal(int number) const {
         if (pid_ > 0 && !done_) kill(pid_, number);
    }
    // The exit status after at most `limit`, or -1 (a signal, or still running: then killed).
    int wait(std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                done_   = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                done_ = true;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return status_;
    }
    bool running() {
        if (done_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            done_   = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return !done_;
    }

private:
    pid_t pid_    = -1;
    bool  done_   = false;
    int   status_ = -1;
};

// Polls `ready` every 20 ms until it holds or `limit` passes; its last answer.
template <typename Ready> bool eventually(Ready ready, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() > deadline) return ready();
        std::this_thread::sleep_for(20ms);
    }
}

// Runs a tool to its end (at most `limit`) with the compositor's environment; its exit status.
inline int runTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::filesystem::path& log, std::chrono::milliseconds limit = 30s) {
    Spawned tool(argv, env, log);
    return tool.wait(limit);
}

// A compositor of the test's own. What a client needs is in clientEnv().
class Compositor {
public:
    virtual ~Compositor() = default;

    bool                         ok() const { return why_.empty(); }
    const std::string&           why() const { return why_; }
    const std::filesystem::path& folder() const { return dir_.path(); }
    std::string                  log() const { return readFile(dir_.path() / "compositor.log"); }

    // XDG_RUNTIME_DIR and WAYLAND_DISPLAY (and SWAYSOCK for sway), as NAME=VALUE.
    std::vector<std::string> clientEnv() const { return env_; }
    // ChildProcess's form of the same.
    std::vector<std::pair<std::string, std::string>> clientVariables() const {
        std::vector<std::pair<std::string, std::string>> result;
        for (const std::string& e : env_) {
            const auto equals = e.find('=');
            result.emplace_back(e.substr(0, equals), e.substr(equals + 1));
        }
        return result;
    }

    void kill() {
        if (process_) process_->signal(SIGKILL), process_->wait(10s);
    }

protected:
    // The runtime folder, mode 0700, owned by `uid`.
    std::filesystem::path makeRuntime(uid_t uid) {
        chmod(dir_.path().c_str(), 0755);
        const auto run = dir_.path() / "run";
        mkdir(run.c_str(), 0700);
        if (chown(run.c_str(), uid, uid) != 0) why_ = "cannot give the runtime folder away";
        return run;
    }
    bool waitForSocket(const std::filesystem::path& socket) {
        const bool up = eventually(
            [&] { return std::filesystem::exists(socket) || !process_->running(); }, 30s);
        if (!up || !std::filesystem::exists(socket)) {
            why_ = "the compositor did not start: " + log();
            return false;
        }
        return true;
    }

    testsupport::TempDir     dir_;
    std::unique_ptr<Spawned> process_;
    std::vector<std::string> env_;
    std::string              why_;
};

// Headless sway 1.7 with `outputs` outputs (HEADLESS-1, ...) on the pixman renderer, no input
// devices, no XWayland; with a wallpaper (swaybg on the background layer) of a colour the saver's
// scene never shows (magenta: any of it seen through the saver tints what it shows), or with none,
// for a test whose saver is the wallpaper (two would race for the top of the layer).
class Sway : public Compositor {
public:
    static constexpr int backgroundRed = 0xff, backgroundGreen = 0x00, backgroundBlue = 0xff;

    explicit Sway(bool wallpaper = true, int outputs = 1) {
        const uid_t uid    = geteuid() == 0 ? 65534 : geteuid();
        const auto  run    = makeRuntime(uid);
        const auto  config = dir_.path() / "config";
        std::ofstream(config) << "xwayland disable\n"
                              << (wallpaper ? "output * bg #ff00ff solid_color\n" : "");
        chmod(config.c_str(), 0644);
        std::vector<std::string> argv = {"sway", "-c", config.string()};
        if (geteuid() == 0) {
            const std::string id = std::to_string(uid);
            argv.insert(argv.begin(),
                        {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        }
        process_ = std::make_unique<Spawned>(
            argv,
            std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + dir_.path().string(),
                                     "XDG_RUNTIME_DIR=" + run.string(), "WLR_BACKENDS=headless",
                                     "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                                     "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs)},
            dir_.path() / "compositor.log", true);
        if (!ok() || !waitForSocket(run / "wayland-1")) return;
        std::string ipc;
        eventually([&] {
            for (const auto& entry : std::filesystem::directory_iterator(run))
                if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0)
                    ipc = entry.path().string();
            return !ipc.empty();
        });
        if (ipc.empty()) why_ = "sway made no IPC socket: " + log();
        env_ = {"XDG_RUNTIME_DIR=" + run.string(), "WAYLAND_DISPLAY=wayland-1", "SWAYSOCK=" + ipc};
    }

    // swaymsg with `args`; true when it succeeded.
    bool message(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"swaymsg"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runTool(argv, env_, dir_.path() / "tools.log") == 0;
    }
    // A screenshot of `output` (grim), read back; empty when grim failed.
    std::filesystem::path screenshot(const std::string& output) {
        const auto path = dir_.path() / ("shot-" + output + ".png");
        std::filesystem::remove(path);
        if (runTool({"grim", "-o", output, path.string()}, env_, dir_.path() / "tools.log") != 0)
            return {};
        return path;
    }
    // A key typed after half a second, once a new client has bound the new keyboard.
    bool type(const std::string& key) {
        return runTool({"wtype", "-s", "500", key}, env_, dir_.path() / "tools.log") == 0;
    }
    std::string toolLog() const { return readFile(dir_.path() / "tools.log"); }
};

// Headless Weston 10: no layer shell; it runs as root.
class Weston : public Compositor {
public:
    Weston() {
        const auto run = makeRuntime(geteuid());
        process_       = std::make_unique<Spawned>(
            std::vector<std::string>{"weston", "--backend=headless-backend.so",
                                           "--socket=wayland-1", "--idle-time=0", "--no-config"},
            std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + dir_.path().string(),
                                           "XDG_RUNTIME_DIR=" + run.string()},
            dir_.path() / "compositor.log", true);
        if (!ok() || !waitForSocket(run / "wayland-1")) return;
        env_ = {"XDG_RUNTIME_DIR=" + run.string(), "WAYLAND_DISPLAY=wayland-1"};
    }
};

} // namespace waylandtest
