#include "Display.h"

#include <cstdio>

int runDisplay(const CommandLine&, const RzSaverSettings&) {
    std::fputs("rzsaver: no display mode is built into this version yet\n", stderr);
    return 1;
}
