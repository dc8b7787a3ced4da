/*
 * Sends time reads through one process-wide function pointer and falls back to gettimeofday while
 * that is null.
 */
#include "Clock.h"

#include <sys/time.h>

namespace {
ClockSource currentSource = nullptr;
}

double getSystemTime() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-06;
}

double getTime() {
    return currentSource != nullptr ? currentSource() : getSystemTime();
}

// Returning the old source lets a caller restore it.
ClockSource setClockSource(ClockSource source) {
    const ClockSource previous = currentSource;
    currentSource              = source;
    return previous;
}
