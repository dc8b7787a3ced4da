// SwapProbe: preloaded into a GLX program the benchmark cannot see into (XScreenSaver's gears),
// it counts the program's glXSwapBuffers calls, so that its CPU can be given a frame, and marks
// its first frame, so that its start-up can be timed as the saver's is. Lines go to the file
// named by RZ_SWAP_PROBE_FILE:
//   first_swap unix_time=T      once, when the first swap has returned
//   swaps=N unix_time=T         about once a second after that
// Benchmark tooling only; nothing of the project loads it.
#include <GL/glx.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using SwapBuffers = void (*)(Display*, GLXDrawable);

double now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void writeLine(int fd, const char* text, int length) {
    if (fd >= 0 && length > 0) (void)!write(fd, text, static_cast<std::size_t>(length));
}

} // namespace

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(Display*    display,
                                                                      GLXDrawable drawable) {
    static const SwapBuffers next =
        reinterpret_cast<SwapBuffers>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    static const int fd = [] {
        const char* path = std::getenv("RZ_SWAP_PROBE_FILE");
        return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    static long   swaps    = 0;
    static double lastLine = 0;
    if (next) next(display, drawable);
    ++swaps;
    const double t = now();
    char         line[96];
    if (swaps == 1) {
        writeLine(fd, line, std::snprintf(line, sizeof line, "first_swap unix_time=%.6f\n", t));
        lastLine = t;
    } else if (t - lastLine >= 1.0) {
        writeLine(fd, line,
                  std::snprintf(line, sizeof line, "swaps=%ld unix_time=%.6f\n", swaps, t));
        lastLine = t;
    }
}
