// A clock for model tests: reads a settable time, optionally advancing by a fixed tick after each
// reading, and counts the readings (update() reads the clock once more per integrator step, so the
// count tells how many steps a call took). Installed for the lifetime of the object.
#pragma once

#include "Clock.h"

class TestClock {
public:
    TestClock() {
        previous = setClockSource(&TestClock::read);
        now      = 0.0;
        tick     = 0.0;
        readings = 0;
    }
    ~TestClock() { setClockSource(previous); }

    TestClock(const TestClock&)            = delete;
    TestClock& operator=(const TestClock&) = delete;

    void set(double seconds) { now = seconds; }
    void setTick(double seconds) { tick = seconds; }
    int  takeReadings() {
         const int r = readings;
         readings    = 0;
         return r;
    }

private:
    static double read() {
        ++readings;
        const double t = now;
        now += tick;
        return t;
    }

    ClockSource          previous;
    static inline double now      = 0.0;
    static inline double tick     = 0.0;
    static inline int    readings = 0;
};
