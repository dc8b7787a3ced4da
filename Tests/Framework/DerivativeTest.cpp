// Symbolic derivatives: a table of known ones (values at several points, and the printed form where
// the algebra's simplifications show), random smooth graphs against central finite differences,
// vectors and matrices element by element, shared and deep graphs, and what is refused.
#include "Probes.h"
#include "RandomGraphs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks symbolic differentiation against independent references: formulas written by hand,
// printed forms and numeric differences. Within a PoolScope a test builds f from variable() and
// constant(), asks derivative() or a Differentiator for a new graph, and in most cases evaluates
// that graph in an ExpressionContext that holds the coordinates by variable index. The later tests
// turn to cost and limits: shared nodes, a very deep sum, a zero denominator and a node kind that
// is refused.
ScalarExpression& variable(int index) {
    return handle(new Reference(index));
}

ScalarExpression& constant(double value) {
    return handle(new Constant(value));
}

TEST(Derivative, KnownDerivativesByValueAndByPrintedForm) {
    using Build    = std::function<ScalarExpression&(ScalarExpression & x, ScalarExpression & y)>;
    using Expected = std::function<double(double x, double y)>;
    // Holds the same mathematics twice: f builds a graph to be derived, while df computes the
    // expected derivative in plain doubles, so the two share no code.
    struct Case {
        const char* name;
        Build       f;
        int         by; // the variable: 0 is x, 1 is y
        Expected    df;
        const char* printed; // nullptr: the value is what matters
    };
    using S            = ScalarExpression;
    // The printed forms depend on the algebra dropping zeros and ones as the derivative is built.
    // For x * x the product rule gives 1 * x + x * 1; a factor of 1 hands back the other operand,
    // which leaves (v_0+v_0). For x - y by y, 0 - 1 folds to -1. A change to those simplifications
    // changes these strings even when the values stay right.
    const Case cases[] = {
        {"constant", [](S&, S&) -> S& { return constant(3.0); }, 0,
         [](double, double) { return 0.0; }, "0"},
        {"the variable", [](S& x, S&) -> S& { return x; }, 0, [](double, double) { return 1.0; },
         "1"},
        {"another variable", [](S&, S& y) -> S& { return y; }, 0,
         [](double, double) { return 0.0; }, "0"},
        {"sum", [](S& x, S& y) -> S& { return x + y; }, 0, [](double, double) { return 1.0; }, "1"},
        {"difference by its right", [](S& x, S& y) -> S& { return x - y; }, 1,
         [](double, double) { return -1.0; }, "-1"},
        {"product", [](S& x, S& y) -> S& { return x * y; }, 0, [](double, double y) { return y; },
         "v_1"},
        {"square as a product", [](S& x, S&) -> S& { return x * x; }, 0,
         [](double x, double) { return 2 * x; }, "(v_0+v_0)"},
        {"constant times", [](S& x, S&) -> S& { return constant(5.0) * x; }, 0,
         [](double, double) { return 5.0; }, "5"},
        {"quotient by its left", [](S& x, S& y) -> S& { return x / y; }, 0,
         [](double, double y) { return 1 / y; }, "(1/v_1)"},
        {"quotient by its right", [](S& x, S& y) -> S& { return x / y; }, 1,
         [](double x, double y) { return -x / (y * y); }, nullptr},
        {"cube", [](S& x, S&) -> S& { return x ^ constant(3.0); }, 0,
         [](double x, double) { return 3 * x * x; }, "(3*(v_0^2))"},
        {"square root", [](S& x, S&) -> S& { return x ^ constant(0.5); }, 0,
         [](double x, double) { return 0.5 / std::sqrt(x); }, nullptr},
        {"power by its base", [](S& x, S& y) -> S& { return x ^ y; }, 0,
         [](double x, double y) { return y * std::pow(x, y - 1); }, nullptr},
        {"power by its exponent", [](S& x, S& y) -> S& { return x ^ y; }, 1,
         [](double x, double y) { return std::pow(x, y) * std::log(x); }, nullptr},
        {"exponential of base 2", [](S& x, S&) -> S& { return constant(2.0) ^ x; }, 0,
         [](double x, double) { return std::pow(2.0, x) * std::log(2.0); }, nullptr},
        {"sine", [](S& x, S&) -> S& { return S::sin(x); }, 0,
         [](double x, double) { return std::cos(x); }, "cos[v_0]"},
        {"cosine", [](S& x, S&) -> S& { return S::cos(x); }, 0,
         [](double x, double) { return -std::sin(x); }, "(-1*sin[v_0])"},
        {"logarithm", [](S& x, S&) -> S& { return S::log(x); }, 0,
         [](double x, double) { return 1 / x; }, "(1/v_0)"},
        {"chain", [](S& x, S& y) -> S& { return S::sin(x * y); }, 1,
         [](double x, double y) { return std::cos(x * y) * x; }, "(cos[(v_0*v_1)]*v_0)"},
        {"sine of a constant", [](S&, S&) -> S& { return S::sin(constant(1.0)); }, 0,
         [](double, double) { return 0.0; }, "0"},
        {"product of a constant sine", [](S& x, S&) -> S& { return S::cos(constant(2.0)) * x; }, 0,
         [](double, double) { return std::cos(2.0); }, "-0.416147"}, // folded where it meets 0
    };
    // x is above 0 at each point, so the square root, the logarithm and the powers of x have real
    // values; y turns negative at the second point to exercise signs.
    const double points[][2] = {{0.5, 2.0}, {1.25, -0.75}, {3.0, 0.125}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoolScope         scope;
        ScalarExpression& f  = c.f(variable(0), variable(1));
        ScalarExpression& df = derivative(f, c.by);
        if (c.printed != nullptr) {
            EXPECT_EQ(printed(df), c.printed);
        }
        for (const auto& p : points) {
            ExpressionContext context(2, p);
            const double      expected = c.df(p[0], p[1]);
            if (std::isnan(expected)) continue; // a power of a negative base, say
            // The tolerance is absolute near 0 and relative for large values: an expected 0 allows
            // 1e-12, an expected 5 allows 6e-12.
            EXPECT_NEAR(df.getValue(context), expected, 1e-12 * (1 + std::abs(expected)))
                << "at " << p[0] << ", " << p[1];
        }
    }
}

// Random smooth graphs over 4 variables: denominators and logarithms of 1 + d * d, exponents
// constant or kept within [-1, 1] by a cosine, so every derivative exists everywhere.
ScalarExpression& smoothGraph(std::mt19937& random, int nodes) {
    using graphs::Node;
    static const graphs::Recipe smooth = {
        .kinds     = {Node::Reference, Node::Constant, Node::Sum, Node::Difference, Node::Product,
                      Node::Quotient, Node::Power, Node::PowerOfCosine, Node::Sin, Node::Cos,
                      Node::Log},
        .leaves    = 5,
        .exponents = {2.0, 3.0},
    };
    // The last node made serves as the root of f.
    return handle(graphs::nodes(random, smooth, nodes).back());
}

TEST(Derivative, AgreesWithCentralDifferencesOnRandomGraphs) {
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    int                                    compared = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        PoolScope         scope;
        // One generator supplies the graph first and then the point, so the seed in the trace is
        // enough to repeat a failure. Drawing in another order would give other cases.
        std::mt19937      random(seed);
        ScalarExpression& f = smoothGraph(random, 30);
        double            point[4];
        for (double& x : point)
            x = coordinate(random);
        for (int v = 0; v < 4; ++v) {
            SCOPED_TRACE(testing::Message() << "variable " << v);
            ScalarExpression& df = derivative(f, v);
            ExpressionContext at(4, point);
            const double      exact = df.getValue(at);
            // Compiled, logarithms and all, the derivative gives the walk's value to the bit.
            ExpressionProgram program(&df, 1);
            double            compiled = 0.0;
            program.evaluate(at, &compiled);
            // NaN never equals itself, so a pair of NaN results needs its own test to count as
            // agreement.
            ASSERT_TRUE(compiled == exact || (std::isnan(compiled) && std::isnan(exact)));
            // Central differences at two steps; where they disagree the graph is too curved
            // here for either to be a reference, and the point is passed over.
            const auto central = [&](double h) {
                // Only coordinate v moves, and each shift starts again from point[v]. The
                // truncation error falls with the square of h, so going from 1e-4 to 1e-5 cuts it
                // about a hundredfold, while the rounding error of the subtraction grows as h
                // shrinks.
                double shifted[4] = {point[0], point[1], point[2], point[3]};
                shifted[v]        = point[v] + h;
                ExpressionContext up(4, shifted);
                shifted[v] = point[v] - h;
                ExpressionContext down(4, shifted);
                return (f.getValue(up) - f.getValue(down)) / (2 * h);
            };
            const double coarse = central(1e-4), fine = central(1e-5);
            // The size of f belongs in the scale because subtracting two values close to f leaves
            // a rounding error in proportion to f, however small the derivative is. With exact 2
            // and f 7 the scale is 10: the two differences may lie 1e-4 apart, and exact must then
            // be within 1e-5 of the finer one.
            const double scale = 1 + std::abs(exact) + std::abs(f.getValue(at));
            if (!std::isfinite(exact) || std::abs(coarse - fine) > 1e-5 * scale) continue;
            EXPECT_NEAR(exact, fine, 1e-6 * scale);
            ++compared;
        }
    }
    // 300 seeds times 4 variables give 1200 comparisons at most, so the test fails once 200 or
    // more are passed over.
    EXPECT_GT(compared, 1000); // the comparison is not passed over wholesale
}

TEST(Derivative, VectorsAndMatricesElementByElement) {
    PoolScope         scope;
    ScalarExpression& x = variable(0);
    ScalarExpression& y = variable(1);
    Vector            v(3);
    v(0)             = x * y;
    v(1)             = ScalarExpression::sin(x);
    v(2)             = constant(3.0);
    const Vector& dv = derivative(v, 0);
    EXPECT_EQ(dv.getRows(), 3);
    EXPECT_EQ(printed(dv), "v_1\ncos[v_0]\n0\n");

    Matrix rotation(2, 2); // about an angle x
    rotation(0, 0)   = ScalarExpression::cos(x);
    // Negation is written as a subtraction from 0, which the algebra turns into a product with -1.
    rotation(0, 1)   = constant(0.0) - ScalarExpression::sin(x);
    rotation(1, 0)   = ScalarExpression::sin(x);
    rotation(1, 1)   = ScalarExpression::cos(x);
    const Matrix& dr = derivative(rotation, 0);
    ASSERT_EQ(dr.getRows(), 2);
    ASSERT_EQ(dr.getCols(), 2);
    const double      at[2] = {0.3, 0.0};
    ExpressionContext context(2, at);
    const double      expected[2][2] = {{-std::sin(0.3), -std::cos(0.3)},
                                        {std::cos(0.3), -std::sin(0.3)}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_DOUBLE_EQ(dr(r, c).getValue(context), expected[r][c]) << r << ", " << c;
    // Variable 1 does not occur in the matrix, so all four elements reduce to a plain 0.
    EXPECT_EQ(printed(derivative(rotation, 1)), "0,0\n0,0\n");
}

// Shared sub-expressions are derived once: f_{k+1} = f_k * f_k over 60 levels is a graph of 61
// nodes whose tree would have 2^60 leaves; its derivative grows by a few nodes a level.
TEST(Derivative, SharedSubExpressionsAreDerivedOnce) {
    PoolScope         scope;
    ScalarExpression& x = variable(0);
    // Adding 0 hands back x's own node under another handle, so the chain starts from the single
    // Reference node and each level adds one product.
    ScalarExpression* f = &(x + constant(0.0));
    for (int k = 0; k < 60; ++k)
        f = &(*f * *f);
    // Taken after f is built, so the difference counts only what the derivation adds to the pool.
    const int         before = scope.pool.size();
    // One object serves both calls below, because the reuse checked at the end rests on what it
    // keeps between them.
    Differentiator    d(0);
    ScalarExpression& df    = d(*f);
    const int         built = scope.pool.size() - before;
    EXPECT_LT(built, 60 * 12);
    const double      at[1] = {1.0};
    ExpressionContext one(1, at);
    // At x = 1 each f_k is 1, so the product rule f_k' * f_k + f_k * f_k' doubles the derivative
    // at each level: 1, 2, 4 and so on up to 2^60, a power of two that a double holds exactly.
    EXPECT_DOUBLE_EQ(df.getValue(one), std::ldexp(1.0, 60)); // x^(2^60)' at 1 is 2^60
    // A second expression over the same nodes reuses what the first derived.
    const int again = scope.pool.size();
    d(*f);
    EXPECT_LE(scope.pool.size() - again, 1); // only the new handle
}

TEST(Derivative, DifferentiatesAGraphFarDeeperThanTheStack) {
    PoolScope         scope;
    ScalarExpression& x   = variable(0);
    ScalarExpression& sum = *new ScalarExpression;
    // The factors run 1 to 6 and then 0. A factor of 0 makes the whole term a constant 0, and a
    // factor of 1 leaves x itself, so the sum mixes simplified terms with real products.
    for (int i = 1; i <= 100000; ++i)
        sum.setNode(sum.add(x * constant(static_cast<double>(i % 7))));
    ScalarExpression& d     = derivative(sum, 0);
    const double      at[1] = {2.0};
    ExpressionContext context(1, at);
    double            expected = 0;
    for (int i = 1; i <= 100000; ++i)
        expected += i % 7;
    // The sum is linear, so the point 2.0 has no effect on the result. 14285 full cycles of 21
    // make 299985, and the last five terms add 15, giving 300000. Each partial sum is a whole
    // number that a double holds exactly, which is why exact equality can be asked for.
    EXPECT_EQ(d.getValue(context), expected);
}

TEST(Derivative, FollowsTheQuotientsDivisionByZeroRule) {
    PoolScope         scope;
    ScalarExpression& x     = variable(0);
    ScalarExpression& y     = variable(1);
    ScalarExpression& dx    = derivative(x / y, 0); // 1 / y
    const double      at[2] = {1.0, 0.0};
    ExpressionContext context(2, at);
    testing::internal::CaptureStdout();
    // The numerator is the constant 1, so the denominator does get evaluated; a zero numerator
    // would give 0 without looking at y and without the warning.
    EXPECT_EQ(dx.getValue(context), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: divide by zero in scalar quotient\n");
}

TEST(Derivative, RefusesWhatItCannotDerive) {
    PoolScope         scope;
    // The probe sits below a Sum, so the refusal has to come up from inside the graph and not just
    // from its root.
    ScalarExpression& probe = handle(new Sum(new Reference(0), Probe::variable(0)));
    EXPECT_THROW(derivative(probe, 0), std::invalid_argument);
    EXPECT_THROW(derivative(probe, constant(1.0)), std::invalid_argument);
    ScalarExpression& x = variable(0);
    // The variable may be named by its expression or by its index, and both must give the same
    // graph in print.
    EXPECT_EQ(printed(derivative(x * x * x, x)), printed(derivative(x * x * x, 0)));
    // An empty expression counts as 0, so it is derived to 0 and not refused.
    EXPECT_EQ(printed(derivative(*new ScalarExpression, 0)), "0");
}

} // namespace
