// ChildProcess: the built rzsaver run as a process for the host tests, with its own environment
// changes, standard output and error collected in temporary files (readable while it runs), and
// a deadline after which it is killed, so a test that goes wrong never hangs. The object owns the
// process: it is killed and reaped when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hosttest {

struct EnvChange {
    std::string                name;
    std::optional<std::string> value; // nullopt: unset
};

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const std::vector<EnvChange>& env = {},
                 bool outputToDevFull = false) {
        char      outName[] = "/tmp/rzsaver-out-XXXXXX", errName[] = "/tmp/rzsaver-err-XXXXXX";
        const int out = mkstemp(outName), err = mkstemp(errName);
        outPath_ = outName, errPath_ = errName;
        pid_ = fork();
        if (pid_ == 0) {
            if (outputToDevFull) {
                dup2(open("/dev/full", O_WRONLY), 1);
            } else {
                dup2(out, 1);
            }
            dup2(err, 2);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            for (const EnvChange& e : env) {
                if (e.value)
                    setenv(e.name.c_str(), e.value->c_str(), 1);
                else
                    unsetenv(e.name.c_str());
            }
            std::vector<char*> argv{const_cast<char*>(RZSAVER_PATH)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(RZSAVER_PATH, argv.data());
            _exit(127);
        }
        close(out);
        close(err);
    }

    ~ChildProcess() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(outPath_.c_str());
        unlink(errPath_.c_str());
    }

    ChildProcess(const ChildProcess&)            = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool  running() const { return pid_ > 0 && !exited_; }

    void signal(int number) const {
        if (running()) kill(pid_, number);
    }

    // Waits for the exit; kills the process after `limit`. The exit status, or -1 when it did
    // not exit normally (a signal, or killed here: see endedBy()).
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running()) {
            int         status = 0;
            const pid_t done   = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                record(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                exited_     = true;
                status_     = -1;
                killedHere_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }

    // Polls `ready` until it holds or `limit` passes (or the process ends); returns its last
    // answer.
    template <typename Ready>
    bool waitUntil(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (ready()) return true;
            if (!alive() || std::chrono::steady_clock::now() > deadline) return ready();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Whether the process still runs (reaps it if it has ended).
    bool alive() {
        if (!running()) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) record(status);
        return running();
    }

    // The signal the process ended by (0: it exited, or it was killed here at the deadline).
    int endedBy() const { return killedHere_ ? 0 : signal_; }

    // Signals `number`, then waits for the end; true when the process ended by that very signal.
    bool endsBySignal(int number, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        signal(number);
        wait(limit);
        return endedBy() == number;
    }

    std::string out() const { return read(outPath_); }
    std::string err() const { return read(errPath_); }

private:
    void record(int status) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    pid_t       pid_        = -1;
    bool        exited_     = false;
    int         status_     = -1;
    int         signal_     = 0;
    bool        killedHere_ = false;
    std::string outPath_, errPath_;
};

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream       in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The trace lines of a run (RZSAVER_TRACE), as numbers.
struct TraceLine {
    double seconds = 0, modelClock = 0;
    long   frames = 0, rssKiB = 0;
    int    width = 0, height = 0;
};

inline std::vector<TraceLine> traceLines(const std::string& err) {
    std::vector<TraceLine> result;
    for (const std::string& line : lines(err)) {
        TraceLine t;
        if (std::sscanf(line.c_str(),
                        "rzsaver: trace seconds=%lf model_clock=%lf frames=%ld size=%dx%d "
                        "rss_kib=%ld",
                        &t.seconds, &t.modelClock, &t.frames, &t.width, &t.height, &t.rssKiB) == 6)
            result.push_back(t);
    }
    return result;
}

// Waits until the run has written `count` trace lines in all.
inline bool traced(ChildProcess& child, std::size_t count,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return child.waitUntil([&] { return traceLines(child.err()).size() >= count; }, limit);
}

// The median resident size over trace lines [from, to): single figures jump with what the
// allocator and the driver do, a median over a stretch does not.
inline long medianRssKiB(const std::vector<TraceLine>& trace, std::size_t from, std::size_t to) {
    std::vector<long> rss;
    for (std::size_t k = from; k < to; ++k)
        rss.push_back(trace[k].rssKiB);
    std::nth_element(rss.begin(), rss.begin() + rss.size() / 2, rss.end());
    return rss[rss.size() / 2];
}

// Output lines that are not trace lines.
inline std::vector<std::string> messages(const std::string& err) {
    std::vector<std::string> result;
    for (const std::string& line : lines(err))
        if (line.rfind("rzsaver: trace ", 0) != 0) result.push_back(line);
    return result;
}

} // namespace hosttest
