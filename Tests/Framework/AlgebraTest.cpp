// The simplifying algebra: which node each operation hands back (an operand's own node, a new
// node of which class, or none), its printed form, and that building prints nothing.
#include "Probes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// x is variable 0, e the empty handle, cN a Constant N, s0 the unfolded sin(c0).
struct Operands {
    PoolScope         scope;
    ScalarExpression& x    = handle(new Reference(0));
    ScalarExpression& e    = *new ScalarExpression;
    ScalarExpression& c0   = handle(new Constant(0.0));
    ScalarExpression& c1   = handle(new Constant(1.0));
    ScalarExpression& c2   = handle(new Constant(2.0));
    ScalarExpression& cm2  = handle(new Constant(-2.0));
    ScalarExpression& cinf = handle(new Constant(std::numeric_limits<double>::infinity()));
    ScalarExpression& cnan = handle(new Constant(std::numeric_limits<double>::quiet_NaN()));
    ScalarExpression& s0   = ScalarExpression::sin(c0);
};

enum class From { Empty, X, C0, S0, Fresh };

template <typename T> bool isA(const ScalarFunc* node) {
    return dynamic_cast<const T*>(node) != nullptr;
}

struct Case {
    const char*                                 name;
    std::function<ScalarExpression&(Operands&)> build;
    From                                        from;
    bool (*freshClass)(const ScalarFunc*); // for From::Fresh
    const char* text;                      // "nan": checked by value instead
};

const ScalarFunc* operandNode(Operands& o, From from) {
    switch (from) {
    case From::X:
        return o.x.getNode();
    case From::C0:
        return o.c0.getNode();
    case From::S0:
        return o.s0.getNode();
    default:
        return nullptr;
    }
}

const auto constant   = isA<Constant>;
const auto sum        = isA<Sum>;
const auto difference = isA<Difference>;
const auto product    = isA<Product>;
const auto quotient   = isA<Quotient>;
const auto power      = isA<Pow>;
const auto sine       = isA<Sin>;
const auto cosine     = isA<Cos>;

#define OP(expr) [](Operands& o) -> ScalarExpression& { return expr; }

const Case cases[] = {
    // sum: the right operand decides first; 0 + b makes a new constant, never b's node
    {"x + e", OP(o.x + o.e), From::X, nullptr, "v_0"},
    {"e + x", OP(o.e + o.x), From::X, nullptr, "v_0"},
    {"e + e", OP(o.e + o.e), From::Empty, nullptr, "0"},
    {"x + c0", OP(o.x + o.c0), From::X, nullptr, "v_0"},
    {"c0 + x", OP(o.c0 + o.x), From::X, nullptr, "v_0"},
    {"c2 + c2", OP(o.c2 + o.c2), From::Fresh, constant, "4"},
    {"e + c2", OP(o.e + o.c2), From::Fresh, constant, "2"},
    {"(x + c1) + c1", OP((o.x + o.c1) + o.c1), From::Fresh, sum, "((v_0+1)+1)"},
    {"c2 + x", OP(o.c2 + o.x), From::Fresh, sum, "(2+v_0)"},
    {"nan + c2", OP(o.cnan + o.c2), From::Fresh, constant, "nan"},
    // product: a zero factor hands back that operand's own node
    {"x * c0", OP(o.x* o.c0), From::C0, nullptr, "0"},
    {"c0 * x", OP(o.c0* o.x), From::C0, nullptr, "0"},
    {"x * e", OP(o.x* o.e), From::Empty, nullptr, "0"},
    {"e * x", OP(o.e* o.x), From::Empty, nullptr, "0"},
    {"x * c1", OP(o.x* o.c1), From::X, nullptr, "v_0"},
    {"c1 * x", OP(o.c1* o.x), From::X, nullptr, "v_0"},
    {"e * c1", OP(o.e* o.c1), From::Empty, nullptr, "0"},
    {"e * -2", OP(o.e* o.cm2), From::Fresh, constant, "-0"},
    {"e * inf", OP(o.e* o.cinf), From::Fresh, constant, "nan"},
    {"c2 * -2", OP(o.c2* o.cm2), From::Fresh, constant, "-4"},
    {"nan * x", OP(o.cnan* o.x), From::Fresh, product, "(nan*v_0)"},
    {"x * -2", OP(o.x* o.cm2), From::Fresh, product, "(v_0*-2)"},
    // difference: subtracting from zero is a product with -1
    {"e - x", OP(o.e - o.x), From::Fresh, product, "(-1*v_0)"},
    {"c0 - x", OP(o.c0 - o.x), From::Fresh, product, "(-1*v_0)"},
    {"c2 - x", OP(o.c2 - o.x), From::Fresh, difference, "(2-v_0)"},
    {"x - x", OP(o.x - o.x), From::Fresh, difference, "(v_0-v_0)"},
    {"x - c0", OP(o.x - o.c0), From::X, nullptr, "v_0"},
    {"x - e", OP(o.x - o.e), From::X, nullptr, "v_0"},
    {"e - c2", OP(o.e - o.c2), From::Fresh, constant, "-2"},
    {"c1 - c2", OP(o.c1 - o.c2), From::Fresh, constant, "-1"},
    // quotient: the left operand decides first; folding gives IEEE results without a warning
    {"x / c1", OP(o.x / o.c1), From::Fresh, quotient, "(v_0/1)"},
    {"x / e", OP(o.x / o.e), From::Fresh, quotient, "(v_0/0)"},
    {"e / x", OP(o.e / o.x), From::Empty, nullptr, "0"},
    {"c0 / x", OP(o.c0 / o.x), From::C0, nullptr, "0"},
    {"c0 / e", OP(o.c0 / o.e), From::C0, nullptr, "0"},
    {"c2 / e", OP(o.c2 / o.e), From::Fresh, constant, "inf"},
    {"c2 / c0", OP(o.c2 / o.c0), From::Fresh, constant, "inf"},
    {"-2 / c0", OP(o.cm2 / o.c0), From::Fresh, constant, "-inf"},
    {"c2 / x", OP(o.c2 / o.x), From::Fresh, quotient, "(2/v_0)"},
    {"nan / e", OP(o.cnan / o.e), From::Fresh, constant, "nan"},
    // power: the exponent decides first; anything to the power 0 (or empty) is 1
    {"x ^ e", OP(o.x ^ o.e), From::Fresh, constant, "1"},
    {"x ^ c0", OP(o.x ^ o.c0), From::Fresh, constant, "1"},
    {"c0 ^ c0", OP(o.c0 ^ o.c0), From::Fresh, constant, "1"},
    {"x ^ c1", OP(o.x ^ o.c1), From::X, nullptr, "v_0"},
    {"e ^ c1", OP(o.e ^ o.c1), From::Empty, nullptr, "0"},
    {"e ^ c2", OP(o.e ^ o.c2), From::Fresh, constant, "0"},
    {"e ^ -2", OP(o.e ^ o.cm2), From::Fresh, constant, "inf"},
    {"c2 ^ c2", OP(o.c2 ^ o.c2), From::Fresh, constant, "4"},
    {"c2 ^ x", OP(o.c2 ^ o.x), From::Fresh, power, "(2^v_0)"},
    {"e ^ x", OP(o.e ^ o.x), From::Fresh, power, "(0^v_0)"},
    {"x ^ c2", OP(o.x ^ o.c2), From::Fresh, power, "(v_0^2)"},
    // sine and cosine are never folded where they are built, only where they meet a constant
    {"sin(c0)", OP(ScalarExpression::sin(o.c0)), From::Fresh, sine, "sin[0]"},
    {"cos(e)", OP(ScalarExpression::cos(o.e)), From::Fresh, cosine, "cos[0]"},
    {"sin(c0) + c1", OP(o.s0 + o.c1), From::Fresh, constant, "1"},
    {"sin(c0) * x", OP(o.s0* o.x), From::S0, nullptr, "sin[0]"},
    {"x + sin(c0)", OP(o.x + o.s0), From::X, nullptr, "v_0"},
    {"sin(x) - c2", OP(ScalarExpression::sin(o.x) - o.c2), From::Fresh, difference, "(sin[v_0]-2)"},
};

#undef OP

} // namespace

TEST(Algebra, HandsBackTheRightNodeForEveryCornerCase) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Operands                o;
        const ScalarFunc* const operands[] = {o.x.getNode(),    o.c0.getNode(),  o.c1.getNode(),
                                              o.c2.getNode(),   o.cm2.getNode(), o.cinf.getNode(),
                                              o.cnan.getNode(), o.s0.getNode()};
        testing::internal::CaptureStdout();
        ScalarExpression& result = c.build(o);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

        const ScalarFunc* const node = result.getNode();
        if (c.from == From::Fresh) {
            ASSERT_NE(node, nullptr);
            EXPECT_TRUE(c.freshClass(node));
            for (const ScalarFunc* operand : operands)
                EXPECT_NE(node, operand);
        } else {
            EXPECT_EQ(node, operandNode(o, c.from));
        }

        if (std::string(c.text) == "nan") {
            EXPECT_TRUE(std::isnan(result.getValue(ExpressionContext::NilContext)));
        } else {
            EXPECT_EQ(printed(result), c.text);
        }
    }
}

TEST(Algebra, LeavesItsOperandsAlone) {
    Operands          o;
    ScalarExpression& r = o.x + o.c0; // shares x's node
    ASSERT_EQ(r.getNode(), o.x.getNode());
    r.setNode(o.c2.getNode()); // re-pointing the result, as accumulation does
    EXPECT_EQ(printed(o.x), "v_0");

    ScalarExpression& d          = o.c2 - o.x;
    const auto*       difference = dynamic_cast<const Binary*>(d.getNode());
    ASSERT_NE(difference, nullptr);
    EXPECT_EQ(difference->getLeft(), o.c2.getNode()); // never swapped or copied
    EXPECT_EQ(difference->getRight(), o.x.getNode());
}

TEST(Algebra, FoldsASharedConstantFromItsCache) {
    Operands          o;
    Probe* const      probe = Probe::constant(3.0);
    ScalarExpression& p     = handle(probe);
    EXPECT_EQ(printed(p + o.c2), "5");
    EXPECT_EQ(printed(p * o.c2), "6");
    EXPECT_EQ(probe->evaluations, 1); // the second fold found the value cached

    ExpressionContext other(1); // evaluated elsewhere in between: the next fold recomputes
    p.getValue(other);
    EXPECT_EQ(printed(o.c2 - p), "-1");
    EXPECT_EQ(probe->evaluations, 3);
}
