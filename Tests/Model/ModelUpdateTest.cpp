// Stepping against the clock. Every update() reads the clock once for its first target and once
// more after every integrator step (plus once to fix the start time on the first call), so the
// number of readings a call makes tells how many steps it took.
#include "RzModel.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class ModelUpdate : public testing::Test {
protected:
    RzModelSettings settings{0.015f, 2, 0.0, 1.0, 1};
    const double    h = settings.inc; // the float step, as the integrator widens it
    TestClock       clock;

    // Runs one update() and returns the number of integrator steps it took.
    int stepsOfUpdate(RzModel& model, bool first) {
        clock.takeReadings();
        model.update();
        return clock.takeReadings() - (first ? 2 : 1);
    }
};

TEST_F(ModelUpdate, FirstCallTakesAtMostOneStep) {
    struct Case {
        double tick; // clock advance per reading
        int    steps;
    };
    const Case cases[] = {{0.0, 0}, {1e-6, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        clock.set(1000.0);
        clock.setTick(c.tick);
        RzModel model(&settings);
        EXPECT_EQ(stepsOfUpdate(model, true), c.steps);
        EXPECT_NEAR(model.getModelTime(), c.steps * h, 1e-12);
    }
}

// Frame f reads f/30 s. After each call the model time has just passed the scaled wall time:
// target <= t < target + inc, since a call steps while t < target.
TEST_F(ModelUpdate, ModelTimeFollowsScaledWallTime) {
    struct Case {
        int    realTime;
        double step;
        double scale;
    };
    const Case cases[] = {
        {1, 2.0, 1.0}, // real time ignores the step value
        {0, 2.0, 2.0},
        {0, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "realTime " << c.realTime << " step " << c.step);
        settings.realTime = c.realTime;
        settings.step     = c.step;
        RzModel model(&settings);
        for (int f = 0; f <= 90; ++f) {
            clock.set(f / 30.0);
            model.update();
            const double target = f / 30.0 * c.scale;
            ASSERT_GE(model.getModelTime(), target - 1e-12) << "frame " << f;
            ASSERT_LT(model.getModelTime(), target + h) << "frame " << f;
        }
        EXPECT_NEAR(model.getElapsedTime(), 3.0, 1e-15);
    }
}

TEST_F(ModelUpdate, StepZeroNeverStepsButRefreshesTheCamera) {
    settings.realTime = 0;
    settings.step     = 0.0;
    RzModel model(&settings);
    for (int f = 0; f < 30; ++f) {
        clock.set(f);
        EXPECT_EQ(stepsOfUpdate(model, f == 0), 0);
    }
    EXPECT_EQ(model.getModelTime(), 0.0);
    EXPECT_EQ(model.getAngle(0), RzModel::startAngle);
    EXPECT_NEAR(model.getCamera().center[1], 0.5, 1e-15); // was never evaluated before update()
}

TEST_F(ModelUpdate, TwentyStepsAtMostPerCall) {
    RzModel model(&settings);
    clock.set(0.0);
    model.update();
    clock.set(100.0); // far behind: every call spends its budget and returns behind the target
    for (int call = 1; call <= 3; ++call) {
        EXPECT_EQ(stepsOfUpdate(model, false), RzModel::maxStepsPerUpdate);
        EXPECT_NEAR(model.getModelTime(), call * 20 * h, 1e-12);
    }
}

TEST_F(ModelUpdate, ZeroIncrementSpendsTheBudgetAndMovesNothing) {
    settings.inc = 0.0f;
    RzModel model(&settings);
    clock.set(0.0);
    model.update();
    clock.set(1.0);
    EXPECT_EQ(stepsOfUpdate(model, false), RzModel::maxStepsPerUpdate);
    EXPECT_EQ(model.getModelTime(), 0.0);
    EXPECT_EQ(model.getAngle(0), RzModel::startAngle);
    EXPECT_EQ(model.getAngle(1), 0.0);
}

// A model time that has become NaN compares false with any target: no step, no endless loop.
TEST_F(ModelUpdate, NaNTimeStopsStepping) {
    RzModel model(&settings);
    clock.set(0.0);
    model.update();
    model.getContext().setVariableValue(model.getNumVariables() - 1,
                                        std::numeric_limits<double>::quiet_NaN());
    clock.set(5.0);
    EXPECT_EQ(stepsOfUpdate(model, false), 0);
}

// Released at 2 pi / 3 without damping, a single ring swings through the bottom to the far side,
// and its energy per unit of mass and radius, omega^2 / 2 - 9.8 cos theta, stays put.
TEST_F(ModelUpdate, SingleRingSwingsWithoutLosingEnergy) {
    settings.rings = 1;
    RzModel model(&settings);
    auto    energy = [&model] {
        const double w = model.getContext().getVariableValue(0);
        return w * w / 2 - 9.8 * std::cos(model.getAngle(0));
    };
    const double start  = energy();
    double       lowest = model.getAngle(0);
    for (int f = 0; f <= 300; ++f) {
        clock.set(f / 30.0);
        model.update();
        lowest = std::min(lowest, model.getAngle(0));
    }
    EXPECT_LT(lowest, -1.5); // swung through 0 to the far side
    EXPECT_NEAR(energy(), start, 1e-6);
}

} // namespace
