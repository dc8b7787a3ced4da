// Graphs far deeper than any stack: built in linear time, evaluated and printed without recursion
// and with the same values, order and warnings as a shallow graph gets.
#include "Probes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

// Each add() asks whether its operands are constant; that answer is stored in the node, so the
// sum builds in linear time (the benchmark shows the figure) and its value is exact.
TEST(DeepGraph, LeftDeepSumOfAHundredThousandTermsBuildsEvaluatesAndPrints) {
    PoolScope         scope;
    ExpressionContext context(4);
    for (int k = 0; k < 4; ++k)
        context.setVariableValue(k, k + 1.0);
    ScalarExpression* terms[4];
    for (int k = 0; k < 4; ++k)
        terms[k] = new ScalarExpression(new Reference(k));
    ScalarExpression sum;
    const int        n = 100000;
    for (int i = 0; i < n; ++i)
        sum.setNode(sum.add(*terms[i % 4]));

    EXPECT_EQ(sum.getNode()->getHeight(), n);
    EXPECT_EQ(sum.getValue(context), 250000.0);
    context.setVariableValue(3, 0.0);
    EXPECT_EQ(sum.getValue(context), 150000.0);

    // Compared by parts: a failure should not print a megabyte.
    const std::string text = printed(sum);
    EXPECT_EQ(text.size(), (n - 1) * 6u + 3u);
    EXPECT_TRUE(text.starts_with(std::string(n - 1, '(') + "v_0+v_1)+v_2)+"));
    EXPECT_TRUE(text.ends_with("+v_2)+v_3)"));
}

TEST(DeepGraph, ChainsOfEveryKindEvaluateAsTheirArithmeticSays) {
    const int depth = 300000;
    struct Case {
        const char* name;
        // One more level on top of `below`, and the same step on plain numbers.
        std::function<ScalarFunc*(ScalarFunc* below, int level)> build;
        std::function<double(double below, int level)>           step;
        const char*                                              textStart;
    };
    // v_0 = 0.5, v_1 = 1.25
    const Case cases[] = {
        {"sin nested", [](ScalarFunc* b, int) { return new Sin(b); },
         [](double b, int) { return std::sin(b); }, "sin[sin[sin["},
        {"right-deep sum", [](ScalarFunc* b, int) { return new Sum(new Reference(1), b); },
         [](double b, int) { return 1.25 + b; }, "(v_1+(v_1+"},
        {"every operator in turn",
         [](ScalarFunc* b, int level) -> ScalarFunc* {
             switch (level % 6) {
             case 0:
                 return new Product(b, new Constant(1.5));
             case 1:
                 return new Difference(b, new Reference(1));
             case 2:
                 return new Quotient(b, new Reference(0));
             case 3:
                 return new Pow(new Cos(b), new Constant(2.0));
             case 4:
                 return new Pow(new Reference(1), new Sin(b));
             default:
                 return new Sum(new Reference(0), b);
             }
         },
         [](double b, int level) {
             switch (level % 6) {
             case 0:
                 return b * 1.5;
             case 1:
                 return b - 1.25;
             case 2:
                 return b / 0.5;
             case 3:
                 return std::pow(std::cos(b), 2.0);
             case 4:
                 return std::pow(1.25, std::sin(b));
             default:
                 return 0.5 + b;
             }
         },
         "(v_0+(v_1^sin[(cos["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoolScope         scope;
        ExpressionContext context(2);
        context.setVariableValue(0, 0.5);
        context.setVariableValue(1, 1.25);
        ScalarFunc* node     = new Reference(0);
        double      expected = 0.5;
        for (int level = 1; level < depth; ++level) {
            node     = c.build(node, level);
            expected = c.step(expected, level);
        }
        const ScalarExpression chain(node);
        EXPECT_GT(node->getHeight(), ScalarFunc::maxRecursiveHeight);
        EXPECT_EQ(chain.getValue(context), expected);
        EXPECT_EQ(chain.getValue(context), expected); // now from the cache
        EXPECT_TRUE(printed(chain).starts_with(c.textStart));
    }
}

// The walk over a deep graph keeps the quotient's rules: a zero numerator leaves the denominator
// unevaluated, a zero denominator warns once per evaluation.
TEST(DeepGraph, QuotientsKeepTheirRulesInADeepWalk) {
    PoolScope         scope;
    ExpressionContext context(1);
    context.setVariableValue(0, 0.0);
    Probe* const probe = Probe::variable(0);
    ScalarFunc*  deep  = probe;
    for (int level = 0; level < 2000; ++level)
        deep = new Sum(deep, new Reference(0)); // 0 while v_0 is 0
    const ScalarExpression skipped(new Quotient(new Reference(0), deep));
    const ScalarExpression warned(new Quotient(new Constant(3.0), deep));

    testing::internal::CaptureStdout();
    EXPECT_EQ(skipped.getValue(context), 0.0);
    EXPECT_EQ(probe->evaluations, 0);
    EXPECT_EQ(warned.getValue(context), 0.0);
    EXPECT_EQ(warned.getValue(context), 0.0);
    EXPECT_EQ(probe->evaluations, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: divide by zero in scalar quotient\n");

    context.setVariableValue(0, 2.0);
    EXPECT_EQ(warned.getValue(context), 3.0 / (2.0 * 2001));
}
