// ModuleClock: installs a clock in the module for as long as it lives. modelclock: the window
// modes' one pause-safe clock of a run, reached through a plain function because the module's
// clock hook takes one; the run owns the clock.
#pragma once

#include "SaverPlugin.h"

class PauseSafeClock;

class ModuleClock {
public:
    ModuleClock(const SaverPlugin& plugin, SaverClockSource source)
        : plugin_(plugin), previous_(plugin.setClockSource(source)) {}
    ~ModuleClock() { plugin_.setClockSource(previous_); }
    ModuleClock(const ModuleClock&)            = delete;
    ModuleClock& operator=(const ModuleClock&) = delete;

private:
    const SaverPlugin& plugin_;
    SaverClockSource   previous_;
};

namespace modelclock {

void   use(PauseSafeClock* clock); // the clock read() reads, for as long as the run lasts
double read();
double lastReading(); // what the trace reports as the model's clock

} // namespace modelclock
