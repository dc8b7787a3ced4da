// The host's clocks: the pause-safe clock leaves out pauses (and a model reading it goes on where
// it stopped), and the frame timer never bursts to catch up.
#include "Clock.h"
#include "PauseSafeClock.h"
#include "RzModel.h"
#include "RzSaverSettings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The time source under the clock: a settable time.
double sourceTime = 0.0;
double readSource() {
    return sourceTime;
}

TEST(PauseSafeClock, LeavesOutGapsLongerThanASecond) {
    struct Case {
        const char*         what;
        std::vector<double> source; // successive source times
        std::vector<double> read;   // what the clock reads at each
    };
    const Case cases[] = {
        {"running at 30 frames a second",
         {100.0, 100.5, 101.0, 101.5},
         {100.0, 100.5, 101.0, 101.5}},
        {"a gap of exactly the limit still counts", {5.0, 6.0, 6.5}, {5.0, 6.0, 6.5}},
        {"a 20 s pause is left out", {10.0, 10.5, 30.5, 31.0}, {10.0, 10.5, 10.5, 11.0}},
        {"two pauses add up", {0.0, 3.0, 3.5, 10.0, 10.25}, {0.0, 0.0, 0.5, 0.5, 0.75}},
        {"a source that goes back never takes the clock back",
         {50.0, 49.0, 49.5},
         {50.0, 50.0, 50.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PauseSafeClock clock(&readSource);
        for (std::size_t k = 0; k < c.source.size(); ++k) {
            sourceTime = c.source[k];
            EXPECT_DOUBLE_EQ(clock.now(), c.read[k]) << "reading " << k;
        }
    }
}

// While nobody can see the window the host pauses the clock: it stands still however short the
// pause, goes on from there after it, and a long pause is not left out twice.
TEST(PauseSafeClock, StandsStillFromPauseToResume) {
    enum Op { read, pause, resume };
    struct Step {
        double source;
        Op     op;
        double expected = 0; // for reads
    };
    struct Case {
        const char*       what;
        std::vector<Step> steps;
        double            leftOut;
    };
    const Case cases[] = {
        {"a short pause is left out too",
         {{10.0, read, 10.0},
          {10.1, pause},
          {10.3, read, 10.0},
          {10.5, resume},
          {10.6, read, 10.2}},
         0.4},
        {"a long pause once, not once as a pause and again as a gap",
         {{0.0, read, 0.0}, {0.5, pause}, {60.5, resume}, {61.0, read, 1.0}, {61.5, read, 1.5}},
         60.0},
        {"paused before the first reading: it starts where the pause began",
         {{5.0, pause}, {6.0, read, 5.0}, {7.0, resume}, {7.5, read, 5.5}},
         2.0},
        {"resumed before any reading: nothing to leave out",
         {{5.0, pause}, {6.0, resume}, {6.5, read, 6.5}},
         0.0},
        {"pausing twice keeps the first pause's start",
         {{1.0, read, 1.0}, {1.2, pause}, {1.7, pause}, {2.2, resume}, {2.3, read, 1.3}},
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PauseSafeClock clock(&readSource);
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            const Step& step = c.steps[k];
            sourceTime       = step.source;
            if (step.op == pause) clock.pause();
            if (step.op == resume) clock.resume();
            if (step.op == read) {
                EXPECT_NEAR(clock.now(), step.expected, 1e-12) << "step " << k;
            }
        }
        EXPECT_NEAR(clock.leftOut(), c.leftOut, 1e-12);
        EXPECT_FALSE(clock.paused());
    }
}

// The fault this clock exists for: a saver stopped for 20 s must not race through 20 s of model
// time at the integrator's full budget afterwards.
TEST(PauseSafeClock, ModelGoesOnWhereItStoppedAfterTwentySeconds) {
    PauseSafeClock         clock(&readSource);
    static PauseSafeClock* installed = nullptr;
    installed                        = &clock;
    const ClockSource previous       = setClockSource([] { return installed->now(); });

    RzSaverSettings settings = builtInSettings(); // real time, 8 rings
    RzModel         model(&settings);
    sourceTime     = 1000.0;
    const auto run = [&](int frames) {
        for (int f = 0; f < frames; ++f) {
            model.update();
            sourceTime += 1.0 / 30.0;
        }
    };
    run(60);
    const double before = model.getModelTime();
    EXPECT_NEAR(before, 2.0, 0.05);

    sourceTime += 20.0; // SIGSTOP ... SIGCONT
    model.update();
    EXPECT_NEAR(model.getModelTime(), before, 0.05) << "no jump at the first frame after the pause";
    sourceTime += 1.0 / 30.0;
    run(30);
    EXPECT_NEAR(model.getModelTime(), before + 1.0, 0.05) << "and then at wall-clock speed";
    EXPECT_NEAR(clock.leftOut(), 20.0 + 1.0 / 30.0, 1e-9) << "the whole gap, its frame included";

    setClockSource(previous);
}

TEST(FrameTimer, KeepsItsRhythmAndNeverBursts) {
    FrameTimer timer(0.1);
    timer.start(10.0);
    EXPECT_TRUE(timer.takeFrame(10.0)) << "the first frame is due at once";
    EXPECT_FALSE(timer.takeFrame(10.05));
    EXPECT_NEAR(timer.wait(10.05), 0.05, 1e-9);

    // A frame a little late keeps the schedule (no drift)...
    EXPECT_TRUE(timer.takeFrame(10.13));
    EXPECT_NEAR(timer.wait(10.13), 0.07, 1e-9);

    // ...a pause of 20 s gives one frame, then the normal interval from there.
    EXPECT_TRUE(timer.takeFrame(30.0));
    EXPECT_FALSE(timer.takeFrame(30.0));
    EXPECT_NEAR(timer.wait(30.0), 0.1, 1e-9);
    EXPECT_EQ(timer.wait(31.0), 0.0);
}

// A frame that takes longer than the interval queues no work: the next frame comes a whole
// interval after the late one, not at once to make up for it, and the rhythm holds from there.
TEST(FrameTimer, ASlowFrameQueuesNoCatchUpFrame) {
    FrameTimer timer(0.1);
    timer.start(10.0);
    ASSERT_TRUE(timer.takeFrame(10.0));
    // That frame took 0.17 s: the one due at 10.1 is taken late, at 10.17 ...
    EXPECT_TRUE(timer.takeFrame(10.17));
    // ... and the next is due at 10.27, not at 10.2 (30 ms after it).
    EXPECT_FALSE(timer.takeFrame(10.2));
    EXPECT_NEAR(timer.wait(10.2), 0.07, 1e-9);
    EXPECT_TRUE(timer.takeFrame(10.27));
    EXPECT_NEAR(timer.wait(10.27), 0.1, 1e-9);

    // An interval of 0 (-delay 0): always due, never a wait.
    FrameTimer fast(0.0);
    fast.start(5.0);
    EXPECT_TRUE(fast.takeFrame(5.0));
    EXPECT_TRUE(fast.takeFrame(5.0));
    EXPECT_EQ(fast.wait(5.0), 0.0);
}

} // namespace
