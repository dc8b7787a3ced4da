#include "PauseSafeClock.h"

#include <ctime>

double hostclock::monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double PauseSafeClock::now() {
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
