// The wall clock the model runs against. getTime() reads gettimeofday unless the host has
// installed another source (a virtual clock for headless runs, or one that leaves out pauses).
#pragma once

using ClockSource = double (*)();

// Seconds, with microseconds, from the installed source.
double getTime();

// Installs source (null: gettimeofday again) and returns the previous one. Not thread-safe: the
// host sets it before it builds a model.
ClockSource setClockSource(ClockSource source);

// gettimeofday as seconds + microseconds x 1e-06.
double getSystemTime();
