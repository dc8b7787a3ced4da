// PauseSafeClock: the clock a saver's model reads in the display modes. It follows a monotonic
// time source but leaves out every gap of more than maxGap between two readings (the process was
// stopped with SIGSTOP, or the machine slept), so after a pause the model goes on where it
// stopped instead of racing to catch up with the lost time. The host also stops it outright
// while nobody can see the saver's window (pause, resume): that time is left out whatever its
// length. The time source is injectable for tests; the clock owns nothing else.
//
// FrameTimer: the host's animation timer on the same monotonic time. It never bursts: a timer
// that has fallen half an interval behind (a pause, a slow frame) starts afresh from now, so a
// frame that took longer than the interval queues no catch-up frame. An interval of 0 makes every
// moment due (-delay 0); the host then paces frames by the X server.
#pragma once

#include <ctime>

namespace hostclock {
// CLOCK_MONOTONIC in seconds.
double monotonicSeconds();
// A wait of `seconds` (not negative) as the timeout of a poll.
timespec pollTimeout(double seconds);
} // namespace hostclock

class PauseSafeClock {
public:
    using TimeSource = double (*)(); // seconds; must not go backwards

    static constexpr double maxGap = 1.0; // seconds between readings that still count as running

    explicit PauseSafeClock(TimeSource source = &hostclock::monotonicSeconds) : source_(source) {}

    // The source's time less every gap left out so far; never decreases.
    double now();

    // Seconds left out so far.
    double leftOut() const { return leftOut_; }

    // From pause() to resume() the clock stands still: readings meanwhile give what it read when
    // paused, and the time in between is left out however short. Repeated calls do nothing.
    void pause();
    void resume();
    bool paused() const { return paused_; }

private:
    TimeSource source_;
    double     last_     = 0.0;
    double     leftOut_  = 0.0;
    double     pausedAt_ = 0.0; // the source's time at pause()
    bool       started_  = false;
    bool       paused_   = false;
};

class FrameTimer {
public:
    explicit FrameTimer(double interval) : interval_(interval) {}

    // Starts the first interval at `now`: the first frame is due at once.
    void start(double now) { next_ = now; }

    // Whether a frame is due at `now`; if so the timer moves on to the next frame's time.
    bool takeFrame(double now) {
        if (now < next_) return false;
        // A little late keeps the rhythm; late by half an interval or more (a slow frame, a
        // pause), the next frame is a whole interval from now: none comes sooner to catch up.
        next_ = now - next_ < interval_ / 2 ? next_ + interval_ : now + interval_;
        return true;
    }

    // Seconds from `now` until the next frame is due; 0 when it is due already.
    double wait(double now) const { return next_ > now ? next_ - now : 0.0; }

    double interval() const { return interval_; }

private:
    double interval_;
    double next_ = 0.0;
};
