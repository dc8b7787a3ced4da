// One integrator step to the last bit, and what a step leaves alone.
#include "Probes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

// Three small systems are stepped once and compared with == on doubles, so even a change in the
// order of the additions shows. For y' = y with step 0.5 the four stage terms are 0.5, 0.625,
// 0.65625 and 0.828125; weighted 1, 2, 2, 1 over 6 they add 0.6484375 to the start.
TEST(RungeKutta, OneStepGivesTheExactFigures) {
    struct Case {
        const char*                                         name;
        std::vector<double>                                 start;
        float                                               step;
        std::function<void(std::vector<ScalarExpression>&)> derive;
        std::vector<double>                                 expected;
    };
    // Each term of the combination is added on its own: 1.6484375 would betray a combined sum,
    // 0.1 a step kept in double precision.
    const Case cases[] = {
        {"y' = y",
         {1.0},
         0.5,
         [](auto& d) { d[0] = handle(new Reference(0)); },
         {1.6484374999999998}},
        {"harmonic pair",
         {1.0, 0.0},
         0.5,
         [](auto& d) {
             d[0] = handle(new Reference(1));
             d[1] = handle(new Product(new Constant(-1.0), new Reference(0)));
         },
         {0.8776041666666667, -0.4791666666666667}},
        {"clock",
         {0.0},
         0.1f,
         [](auto& d) { d[0] = handle(new Constant(1.0)); },
         {0.1000000014901161}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the context, the handles and the integrator, so it is destroyed after
        // them; derive makes its nodes while it is alive.
        PoolScope                     scope;
        const int                     n = static_cast<int>(c.start.size());
        ExpressionContext             context(n, c.start.data());
        std::vector<ScalarExpression> derivatives(c.start.size());
        c.derive(derivatives);
        RungeKutta integrator(n, &context, derivatives.data(), c.step);
        integrator.update();
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(context.getVariableValue(i), c.expected[i]);
    }
}

TEST(RungeKutta, LeavesVariablesWithoutDerivativeOrOutsideItsCountAlone) {
    PoolScope         scope;
    const double      start[3] = {2.5, 0.0, 9.0};
    ExpressionContext context(3, start);
    ScalarExpression  derivatives[2]; // variable 0 has none; variable 2 is beyond the count
    derivatives[1] = handle(new Constant(1.0));
    RungeKutta         clock(2, &context, derivatives, 0.5f);
    // Read after the integrator is built, so the difference counts what update() alone does.
    const std::int64_t before = context.getVersion();
    clock.update();
    EXPECT_EQ(context.getVariableValue(0), 2.5);
    EXPECT_DOUBLE_EQ(context.getVariableValue(1), 0.5);
    EXPECT_EQ(context.getVariableValue(2), 9.0);
    EXPECT_EQ(context.getVersion() - before, 4); // one per stage term of variable 1, none for 0

    // With a count of 0 even variable 1, whose derivative is still in the array, must stay put:
    // the version remains 4 past the first reading.
    const double clockValue = context.getVariableValue(1);
    RungeKutta   idle(0, &context, derivatives, 0.5f);
    idle.update();
    EXPECT_EQ(context.getVersion() - before, 4);
    EXPECT_EQ(context.getVariableValue(1), clockValue);
}

// The probe sits under both derivatives, and a step has four stages: 4 evaluations mean one per
// stage, where evaluating each derivative separately would give 8. Fewer than 4 would mean a value
// kept from a stage with other variable values.
TEST(RungeKutta, EvaluatesASharedSubExpressionOncePerStage) {
    PoolScope         scope;
    const double      start[2] = {1.0, 2.0};
    ExpressionContext context(2, start);
    Probe* const      shared = Probe::variable(0);
    ScalarExpression  derivatives[2];
    derivatives[0] = handle(new Product(shared, new Constant(-1.0)));
    derivatives[1] = handle(new Sum(shared, new Reference(1)));
    RungeKutta integrator(2, &context, derivatives, 0.25f);
    integrator.update();
    EXPECT_EQ(shared->evaluations, 4);
    integrator.update();
    EXPECT_EQ(shared->evaluations, 8);
}
