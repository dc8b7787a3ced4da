/*
 * Formats the trace lines and hands them to diagnostics::reportf. Neither line() nor firstFrame()
 * tests enabled(), so that is left to the caller.
 */
#include "Trace.h"

#include "Diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

bool trace::enabled() {
    static const bool on = [] { return diagnostics::environmentSwitch("RZSAVER_TRACE"); }();
    return on;
}

long trace::residentKiB() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char          text[128];
    // One byte is held back so that the terminator at text[n] fits even when the read fills the
    // rest.
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n]   = '\0';
    long size = 0, resident = 0;
    if (std::sscanf(text, "%ld %ld", &size, &resident) != 2) return -1;
    // statm counts pages: with 4096-byte pages, 500 resident give 500 * 4 = 2000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void trace::line(double seconds, double modelClock, long frames, int width, int height) {
    diagnostics::reportf("trace seconds=%.3f model_clock=%.6f frames=%ld size=%dx%d rss_kib=%ld",
                         seconds, modelClock, frames, width, height, residentKiB());
}

void trace::firstFrame() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The zero padding keeps the fraction right: 5000000 ns prints as .005000.
    diagnostics::reportf("trace first_frame unix_time=%lld.%06ld",
                         static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
}
