// SoftwareRasterizer: the host's choice of threads for Mesa's software rasterizer (llvmpipe)
// where the user has not made one. The driver reads LP_NUM_THREADS once, when it loads, so the
// choice is made before the first GLX or EGL call, from the first surface's size in pixels.
#pragma once

// Sets LP_NUM_THREADS for a surface of width x height pixels unless it is set already (by the
// user, or by an earlier call: the driver then has its value); other drivers ignore it.
void chooseSoftwareRasterizerThreads(int width, int height);
