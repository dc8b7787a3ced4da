// The model's integrator evaluates its derivatives through a compiled program; stepped side by
// side with the same equations walked handle by handle, every state value stays bit for bit the
// same, for every ring count the saver allows.
#include "RzModel.h"
#include "TestClock.h"
#include "WalkedRungeKutta.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

class ModelCompiled : public testing::TestWithParam<int> {};

TEST_P(ModelCompiled, StepsBitForBitAsTheWalkForAThousandSteps) {
    const int        rings    = GetParam();
    RzModelSettings  settings = {0.015f, rings, 0.3, 1.0, 1};
    TestClock        clock;
    RzModel          compiled(&settings);
    RzModel          walked(&settings);
    const int        n = walked.getNumVariables();
    WalkedRungeKutta reference(n, &walked.getContext(), &walked.getDerivative(0), settings.inc);

    clock.set(0.0);
    compiled.update(); // fixes the start time; the clock standing still, no step
    for (int step = 1; step <= 1000; ++step) {
        // Half a step ahead of the model: the update takes exactly one integrator step.
        clock.set(compiled.getModelTime() + settings.inc / 2.0);
        compiled.update();
        reference.update();
        for (int k = 0; k < n; ++k) {
            const double a = compiled.getContext().getVariableValue(k);
            const double b = walked.getContext().getVariableValue(k);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b))
                << "variable " << k << " after step " << step << ": " << a << " vs " << b;
        }
    }
    EXPECT_NEAR(compiled.getModelTime(), 1000.0 * static_cast<double>(settings.inc), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Rings, ModelCompiled, testing::Range(1, RzModel::maxRings + 1));

} // namespace
