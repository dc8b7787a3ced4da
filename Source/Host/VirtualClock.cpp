#include "VirtualClock.h"

namespace {
long currentFrame = 0; // a ClockSource takes no argument, so the frame lives here
}

VirtualClock::VirtualClock() : previous(setClockSource(&VirtualClock::read)) {
    currentFrame = 0;
}

VirtualClock::~VirtualClock() {
    setClockSource(previous);
}

void VirtualClock::setFrame(long frame) {
    currentFrame = frame;
}

double VirtualClock::read() {
    return static_cast<double>(currentFrame) / framesPerSecond;
}
