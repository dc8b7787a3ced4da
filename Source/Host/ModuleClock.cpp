// ModuleClock: the window modes' model clock (see ModuleClock.h).
#include "ModuleClock.h"

#include "PauseSafeClock.h"

namespace {

PauseSafeClock* modelClock       = nullptr;
double          lastModelReading = 0.0;

} // namespace

namespace modelclock {

void use(PauseSafeClock* clock) {
    modelClock = clock;
}

double read() {
    lastModelReading = modelClock->now();
    return lastModelReading;
}

double lastReading() {
    return lastModelReading;
}

} // namespace modelclock
