// The model as built: its printed system, the state layout, the derivative values and the camera
// at the initial state, before any integrator step.
#include "RzModel.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

RzModelSettings settingsFor(int rings, double damping = 0.0) {
    return RzModelSettings{0.015f, rings, damping, 1.0, 1};
}

std::string printed(const RzModel& model) {
    std::ostringstream out;
    out << model;
    return out.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream       in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Ring 0's acceleration tree of a one-ring chain without damping, exactly as printed.
const std::string oneRingTree =
    "((((((((sin[v_1]*-1)*-1)*((-9.8*((sin[v_1]*-1)*-1))/((((sin[v_1]*-1)*-1)^2)+((cos[v_1]*-1)^2)"
    ")))^2)+(((cos[v_1]*-1)*((-9.8*((sin[v_1]*-1)*-1))/((((sin[v_1]*-1)*-1)^2)+((cos[v_1]*-1)^2))))"
    "^2))^0.5)*(((((sin[v_1]*-1)*-1)*(((sin[v_1]*-1)*-1)*((-9.8*((sin[v_1]*-1)*-1))/((((sin[v_1]*-1"
    ")*-1)^2)+((cos[v_1]*-1)^2)))))+((cos[v_1]*-1)*((cos[v_1]*-1)*((-9.8*((sin[v_1]*-1)*-1))/((((si"
    "n[v_1]*-1)*-1)^2)+((cos[v_1]*-1)^2))))))/((((((sin[v_1]*-1)*-1)*((-9.8*((sin[v_1]*-1)*-1))/"
    "(((("
    "sin[v_1]*-1)*-1)^2)+((cos[v_1]*-1)^2))))^2)+(((cos[v_1]*-1)*((-9.8*((sin[v_1]*-1)*-1))/"
    "((((sin["
    "v_1]*-1)*-1)^2)+((cos[v_1]*-1)^2))))^2))^0.5)))/1)";

TEST(ModelEquations, OneRingSystemPrintsExactly) {
    struct Case {
        double      damping;
        std::string acceleration;
    };
    const Case cases[] = {
        {0.0, oneRingTree},
        {0.5, "(" + oneRingTree + "-(v_0*0.5))"},
        {1.0, "(" + oneRingTree + "-v_0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damping);
        RzModelSettings settings = settingsFor(1, c.damping);
        const RzModel   model(&settings);
        EXPECT_EQ(printed(model), "System of 1 in 3 variables:\n"
                                  "\tdv_0/dt = " +
                                      c.acceleration +
                                      "\n"
                                      "\tdv_1/dt = v_0\n"
                                      "\tdv_2/dt = 1\n");
    }
}

// Velocities first, then angles, then time: the angle of ring i is driven by velocity i and the
// last variable by the constant 1, whatever the ring count.
TEST(ModelEquations, StateLayoutOfThePrintedSystem) {
    for (const int n : {0, 1, 2, 5}) {
        SCOPED_TRACE(n);
        RzModelSettings settings = settingsFor(n);
        const RzModel   model(&settings);
        const auto      text = lines(printed(model));
        ASSERT_EQ(text.size(), static_cast<size_t>(2 * n + 2));
        EXPECT_EQ(text[0], "System of " + std::to_string(n) + " in " + std::to_string(2 * n + 1) +
                               " variables:");
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(text[1 + i].rfind("\tdv_" + std::to_string(i) + "/dt = (", 0), 0u);
            EXPECT_EQ(text[1 + n + i],
                      "\tdv_" + std::to_string(n + i) + "/dt = v_" + std::to_string(i));
        }
        EXPECT_EQ(text.back(), "\tdv_" + std::to_string(2 * n) + "/dt = 1");
    }
}

TEST(ModelEquations, InitialStateAndDerivatives) {
    const double g = 9.8 * std::sin(RzModel::startAngle); // 8.48705...
    struct Case {
        int                 rings;
        std::vector<double> accelerations;
    };
    const Case cases[] = {
        {0, {}},
        {1, {-g}},
        {2, {-g / 2, +g}}, // ring 1's weight moves along the world's z, tilted by ring 0 alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rings);
        RzModelSettings settings = settingsFor(c.rings, 0.7);
        const RzModel   model(&settings);
        const auto&     state = model.getContext();
        const int       n     = c.rings;

        ASSERT_EQ(model.getNumVariables(), 2 * n + 1);
        EXPECT_EQ(model.getModelTime(), 0.0);
        EXPECT_EQ(model.getElapsedTime(), 0.0);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(state.getVariableValue(i), 0.0) << "velocity " << i;
            EXPECT_EQ(model.getAngle(i), i == 0 ? RzModel::startAngle : 0.0) << "angle " << i;
            // Damping adds nothing while every velocity is 0.
            EXPECT_NEAR(model.getDerivative(i).getValue(state), c.accelerations[i], 1e-12);
            EXPECT_EQ(model.getDerivative(n + i).getValue(state), 0.0);
        }
        EXPECT_EQ(model.getDerivative(2 * n).getValue(state), 1.0);
    }
    EXPECT_NEAR(g, 8.48705, 1e-5);
}

TEST(ModelEquations, ZeroRingsIsATimeOnlySystem) {
    RzModelSettings settings = settingsFor(0);
    const RzModel   model(&settings);
    EXPECT_EQ(printed(model), "System of 0 in 1 variables:\n\tdv_0/dt = 1\n");
}

// Camera values come from an update on a clock that has not moved, so no step is taken.
TEST(ModelEquations, CameraRidesWithTheInnermostRing) {
    const double s = std::sqrt(3.0) / 2; // sin(2 pi / 3); its cosine is -1/2
    struct Case {
        int    rings;
        double ring1Angle;
        double center[3];
        double up[3];
    };
    const Case cases[] = {
        {0, 0.0, {0, -1, 0}, {0, 0, 1}},
        {1, 0.0, {0, 0.5, -s}, {0, -s, -0.5}},
        {2, 0.0, {0, 0.5, -s}, {0, -s, -0.5}},
        // Ring 1 turns about y: the view direction (its -y axis) stays, its z axis swings onto x.
        {2, M_PI / 2, {0, 0.5, -s}, {1, 0, 0}},
    };
    TestClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rings << " rings, ring 1 at " << c.ring1Angle);
        RzModelSettings settings = settingsFor(c.rings);
        RzModel         model(&settings);
        if (c.rings > 1) model.getContext().setVariableValue(c.rings + 1, c.ring1Angle);
        model.update();
        ASSERT_EQ(model.getModelTime(), 0.0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(model.getCamera().center[k], c.center[k], 1e-15) << "center " << k;
            EXPECT_NEAR(model.getCamera().up[k], c.up[k], 1e-15) << "up " << k;
        }
    }
}

} // namespace
