#include "PauseSafeClock.h"

#include <algorithm>
#include <cmath>

double hostclock::monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

timespec hostclock::pollTimeout(double seconds) {
    return timespec{static_cast<time_t>(std::max(seconds, 0.0)),
                    static_cast<long>((seconds - std::floor(seconds)) * 1e9)};
}

double PauseSafeClock::now() {
    if (paused_) {
        if (!started_) { // first read while paused: it starts where the pause began
            started_ = true;
            last_    = pausedAt_;
        }
        return last_ - leftOut_;
    }
    const double t = source_();
    if (!started_) {
        started_ = true;
    } else {
        const double gap = t - last_;
        // A source that went backwards is left out as well, so the reading never decreases.
        if (gap > maxGap || gap < 0.0) leftOut_ += gap;
    }
    last_ = t;
    return t - leftOut_;
}

void PauseSafeClock::pause() {
    if (paused_) return;
    paused_   = true;
    pausedAt_ = source_();
}

void PauseSafeClock::resume() {
    if (!paused_) return;
    paused_ = false;
    if (!started_) return; // never read: nothing has run yet
    // The stopped time moves the last reading on with it, so the next gap is running time only.
    const double stopped = std::max(source_() - pausedAt_, 0.0);
    last_ += stopped;
    leftOut_ += stopped;
}
