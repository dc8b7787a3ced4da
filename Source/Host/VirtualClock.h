// VirtualClock: the clock of runs without a display. Every reading during frame f returns exactly
// f / 30.0 seconds (the double quotient, never a start time plus f / 30), so a run is the same on
// every machine and at any speed. One instance at a time: it installs itself as the model's clock
// source while it lives and puts the previous source back when destroyed. read() is a plain
// ClockSource and can be handed to a loaded module's clock hook as well.
#pragma once

#include "Clock.h"

class VirtualClock {
public:
    static constexpr double framesPerSecond = 30.0;

    VirtualClock(); // at frame 0
    ~VirtualClock();

    VirtualClock(const VirtualClock&)            = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    void setFrame(long frame);

    static double read();

private:
    ClockSource previous;
};
