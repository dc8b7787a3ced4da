// SoftwareRasterizer: llvmpipe's threads (see SoftwareRasterizer.h).
#include "SoftwareRasterizer.h"

#include <cstdlib>

// llvmpipe starts a thread a core and spreads each frame over them; for a surface up to full HD a
// frame costs less processor time drawn on the calling thread alone (measured at 1280 x 720 on 15
// cores: 0.89 of the default's CPU a frame, two threads 0.98), and it still takes well under a
// frame's time. Larger surfaces keep two helpers.
void chooseSoftwareRasterizerThreads(int width, int height) {
    if (std::getenv("LP_NUM_THREADS")) return;
    const long long pixels = static_cast<long long>(width) * height;
    setenv("LP_NUM_THREADS", pixels <= 1920LL * 1080 ? "0" : "2", 0);
}
