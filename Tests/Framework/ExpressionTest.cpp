// Contexts, cached evaluation, the quotient's rules, absent operands and the printed form of nodes.
#include "Probes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Equality with NaN is false even for NaN itself, so the checks below go through std::isnan
// wherever NaN can be the expected value.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(ExpressionContext, AdvancesItsVersionOnlyForWritesThatChangeAValue) {
    struct Case {
        const char*         name;
        double              stored;
        std::vector<double> writes;
        // Total advance after the whole list of writes, not per write. From 1.5, the writes {2.0,
        // 2.0} give 1: the first differs from the stored value, the second equals it.
        int                 versionAdvance;
    };
    const Case cases[] = {
        {"equal value", 1.5, {1.5}, 0},
        {"new value, then the same again", 1.5, {2.0, 2.0}, 1},
        {"negative zero equals zero", 0.0, {-0.0}, 0},
        {"NaN is never equal, not even to NaN", 1.0, {NaN, NaN, NaN}, 3},
        {"NaN replaced by a number", NaN, {1.0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Single writes and a whole-array assignment must agree on the version and the values.
        ExpressionContext  single(2, std::vector<double>{c.stored, 7.0}.data());
        ExpressionContext  whole(2, std::vector<double>{c.stored, 7.0}.data());
        // Only the difference from this starting version is checked, so the test does not depend
        // on the number a new context begins with.
        const std::int64_t singleStart = single.getVersion();
        const std::int64_t wholeStart  = whole.getVersion();
        for (double w : c.writes) {
            single.setVariableValue(0, w);
            // The second element repeats its stored 7.0, so only the first can count as a change.
            // Otherwise the two ways of writing could not be expected to advance equally.
            const double row[2] = {w, 7.0};
            whole               = row;
        }
        EXPECT_EQ(single.getVersion() - singleStart, c.versionAdvance);
        EXPECT_EQ(whole.getVersion() - wholeStart, c.versionAdvance);
        const double last = c.writes.back();
        // The second half is for the row that ends in NaN, where == fails even when the write
        // arrived.
        EXPECT_TRUE(single.getVariableValue(0) == last ||
                    (std::isnan(last) && std::isnan(single.getVariableValue(0))));
        EXPECT_EQ(whole.getVariableValue(1), 7.0);
    }
}

// Caches are keyed on the context's address and version: a context made where a destroyed one
// lived (the same stack slot, each time round the loop) must not match what the old one left.
TEST(ExpressionContext, ANewContextNeverMeetsAnOldOnesCache) {
    PoolScope           scope;
    ScalarExpression    twoX(new Product(new Constant(2.0), new Reference(0)));
    std::vector<double> values;
    // Each context gets the same single write, so a version counted from a fixed start would
    // repeat along with the address. A stale match would then show as 2.0 again where 4.0 is
    // expected.
    for (const double x : {1.0, 2.0, 3.0}) {
        ExpressionContext context(1);
        context.setVariableValue(0, x);
        values.push_back(twoX.getValue(context));
    }
    EXPECT_EQ(values, (std::vector<double>{2.0, 4.0, 6.0}));
}

TEST(ExpressionContext, NilContextIsEmptyAndNeverChanges) {
    PoolScope scope;
    // Folding constants evaluates against NilContext; it must stay as it was.
    ScalarExpression& a = *new ScalarExpression(new Constant(2.0));
    ScalarExpression& b = *new ScalarExpression(new Constant(3.0));
    // Neither operand reads a variable, so a context without variables is enough. The two checks
    // that follow must come after this evaluation, since they show that it left the shared context
    // untouched.
    EXPECT_EQ((a + b).getValue(ExpressionContext::NilContext), 5.0);
    EXPECT_EQ(ExpressionContext::NilContext.getCount(), 0);
    EXPECT_EQ(ExpressionContext::NilContext.getVersion(), 0);
}

TEST(ScalarExpression, EmptyHandleIsZeroAndHandlesShareNodes) {
    PoolScope         scope;
    ExpressionContext context(1);
    ScalarExpression  empty;
    EXPECT_EQ(empty.getValue(context), 0.0);
    EXPECT_EQ(printed(empty), "0");

    // The raw pointer is kept so that the checks can compare node identity. Equal values alone
    // would not tell a shared node from a duplicated one.
    Reference* const node = new Reference(0);
    context.setVariableValue(0, 4.0);
    ScalarExpression& original = *new ScalarExpression(node);
    {
        // Built empty and then assigned, so that assignment is tested rather than copy
        // construction.
        ScalarExpression copy;
        copy = original;
        EXPECT_EQ(copy.getNode(), node);
    } // destroying a handle leaves its node alone
    ScalarExpression& other = *new ScalarExpression;
    other                   = original;
    // The source handle goes while the pool is still alive. The node is registered in the pool in
    // its own right, so the other handle must still reach it and read 4.0.
    delete &original;
    EXPECT_EQ(other.getNode(), node);
    EXPECT_EQ(other.getValue(context), 4.0);
}

TEST(CachedEvaluation, SharedSubExpressionIsEvaluatedOncePerChange) {
    PoolScope         scope;
    ExpressionContext context(2);
    context.setVariableValue(0, 3.0);
    Probe* const shared = Probe::variable(0);
    // (shared * 2) + (shared * v_1): one root, the probe under both parents.
    ScalarFunc* const root =
        new Sum(new Product(shared, new Constant(2.0)), new Product(shared, new Reference(1)));
    ScalarExpression handle(root);

    // With v_0 = 3 and v_1 = 10 the root is 3*2 + 3*10 = 36. The probe's count stays at 1 although
    // two parents ask for it and the root is read twice.
    context.setVariableValue(1, 10.0);
    EXPECT_EQ(handle.getValue(context), 36.0);
    EXPECT_EQ(handle.getValue(context), 36.0);
    EXPECT_EQ(shared->evaluations, 1);

    context.setVariableValue(1, 10.0); // unchanged: caches survive
    EXPECT_EQ(handle.getValue(context), 36.0);
    EXPECT_EQ(shared->evaluations, 1);

    // The probe reads only v_0, yet a write to v_1 makes it run again, because the version belongs
    // to the whole context and not to a single variable. The new value is 3*2 + 3*1 = 9.
    context.setVariableValue(1, 1.0); // any change invalidates every cache on the context
    EXPECT_EQ(handle.getValue(context), 9.0);
    EXPECT_EQ(shared->evaluations, 2);

    // Assigning an array equal to the stored values is no change either, so the count must stay at
    // 2.
    const double same[2] = {3.0, 1.0};
    context              = same;
    EXPECT_EQ(handle.getValue(context), 9.0);
    EXPECT_EQ(shared->evaluations, 2);

    context.setVariableValue(0, NaN); // a NaN write always counts as a change
    EXPECT_TRUE(std::isnan(handle.getValue(context)));
    // The second NaN write invalidates again although NaN is already stored, which takes the count
    // from 2 through 3 to 4.
    context.setVariableValue(0, NaN);
    EXPECT_TRUE(std::isnan(handle.getValue(context)));
    EXPECT_EQ(shared->evaluations, 4);

    // A node's cache remembers one context at a time. Reading second makes the count 5, and going
    // back to context makes it 6 although context has not changed in between.
    ExpressionContext second(2); // another context recomputes at every switch
    handle.getValue(second);
    handle.getValue(context);
    EXPECT_EQ(shared->evaluations, 6);
}

TEST(Quotient, ShortCircuitsAZeroNumeratorAndAnswersZeroForAZeroDenominator) {
    const char* const warning = "WARNING: divide by zero in scalar quotient\n";
    struct Case {
        double      numerator;
        double      denominator;
        double      expected;
        // Tells whether the denominator is evaluated at all, which the value alone cannot show: 0
        // / 5 is 0 with or without looking at it.
        bool        denominatorEvaluated;
        const char* stdoutText;
    };
    const Case cases[] = {
        {6.0, 3.0, 2.0, true, ""},       // plain division
        {0.0, 5.0, 0.0, false, ""},      // zero numerator: denominator never looked at
        {-0.0, 5.0, 0.0, false, ""},     // ... negative zero too, answering +0
        {0.0, 0.0, 0.0, false, ""},      // 0 / 0 is quietly 0
        {5.0, 0.0, 0.0, true, warning},  // x / 0 warns and answers 0
        {5.0, -0.0, 0.0, true, warning}, // ... also for negative zero
        {NaN, 2.0, NaN, true, ""},       // a NaN numerator is not zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << " / " << c.denominator);
        PoolScope         scope;
        ExpressionContext context(2);
        context.setVariableValue(0, c.numerator);
        context.setVariableValue(1, c.denominator);
        // The probe stands only in the denominator, and each row builds a new one, so its count
        // starts at zero and belongs to this row alone.
        Probe* const     denominator = Probe::variable(1);
        ScalarExpression quotient(new Quotient(new Reference(0), denominator));

        testing::internal::CaptureStdout();
        const double value = quotient.getValue(context);
        quotient.getValue(context); // served from the cache: no second warning
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.stdoutText);

        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(value));
        } else {
            EXPECT_EQ(value, c.expected);
            // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check. It matters
            // for -0.0 / 5, where plain division would give -0.0.
            EXPECT_FALSE(std::signbit(value));
        }
        EXPECT_EQ(denominator->evaluations, c.denominatorEvaluated ? 1 : 0);
    }
}

TEST(Quotient, WarnsOncePerEvaluationThatMissesTheCache) {
    PoolScope         scope;
    ExpressionContext context(2);
    // This write is never evaluated, so it adds no warning. v_1 is not written at all and is
    // expected to read as zero, which makes each fresh evaluation a division by zero.
    context.setVariableValue(0, 1.0);
    ScalarExpression quotient(new Quotient(new Reference(0), new Reference(1)));
    testing::internal::CaptureStdout();
    for (double v : {2.0, 3.0}) { // two changes, each evaluated twice
        context.setVariableValue(0, v);
        quotient.getValue(context);
        quotient.getValue(context);
    }
    // Four reads, two warnings: in each pass the first read misses the cache and the second is
    // served from it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: divide by zero in scalar quotient\n"
              "WARNING: divide by zero in scalar quotient\n");
}

TEST(Nodes, ValueConstnessAndPrintedForm) {
    PoolScope         scope;
    ExpressionContext context(3);
    context.setVariableValue(0, 0.5);
    context.setVariableValue(1, 2.0);
    context.setVariableValue(2, 3.0);
    struct Case {
        ScalarFunc* node;
        const char* text;
        double      value;
        // The expected isConstant() answer. One operand that reads a variable makes it false, even
        // where the other is absent, as in 0^v_1.
        bool        constant;
    };
    // An absent operand counts as the constant 0 and prints "0".
    const Case cases[] = {
        {new Product(new Constant(-1.0), new Reference(2)), "(-1*v_2)", -3.0, false},
        {new Sin(new Reference(0)), "sin[v_0]", std::sin(0.5), false},
        {new Pow(new Constant(2.0), new Constant(0.5)), "(2^0.5)", std::sqrt(2.0), true},
        {new Pow(new Reference(1), new Constant(3.0)), "(v_1^3)", 8.0, false},
        {new Product(new Reference(1), new Product(new Constant(-1.0), new Reference(2))),
         "(v_1*(-1*v_2))", -6.0, false},
        {new Difference(new Reference(2), new Constant(0.5)), "(v_2-0.5)", 2.5, false},
        {new Sum(new Constant(1.0), new Cos(new Constant(0.0))), "(1+cos[0])", 2.0, true},
        {new Cos(nullptr), "cos[0]", 1.0, true},
        {new Pow(nullptr, new Reference(1)), "(0^v_1)", 0.0, false},
        {new Quotient(new Constant(4.0), nullptr), "(4/0)", 0.0, true},
    };
    // The capture spans all rows, so the single warning expected at the end must come from 4/0,
    // and no other row may print anything to stdout.
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(printed(c.node), c.text);
        // Compared within a few units in the last place, since values such as the square root of 2
        // need not agree to the last bit between the two ways of computing them.
        EXPECT_DOUBLE_EQ(c.node->getValue(context), c.value);
        EXPECT_EQ(c.node->isConstant(), c.constant);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: divide by zero in scalar quotient\n");

    // This quotient is printed and queried but not evaluated, so it needs no capture. The absent
    // denominator counts as constant, which leaves v_1 to decide that the whole is not.
    ScalarExpression noDenominator(new Quotient(new Reference(1), nullptr));
    EXPECT_EQ(printed(noDenominator), "(v_1/0)");
    EXPECT_FALSE(noDenominator.getNode()->isConstant());
}
