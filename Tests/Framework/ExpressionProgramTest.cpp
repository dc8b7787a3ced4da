// The compiled form of a set of handles against the walk it replaces: the same values to the bit
// and the same divide-by-zero lines, pass by pass, on random graphs and on chosen corner cases;
// and the integrator, which evaluates its derivatives through it.
#include "Probes.h"
#include "WalkedRungeKutta.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Collects what is written to standard output (where the quotient warns) while it lives.
class StdoutCapture {
public:
    StdoutCapture() : previous(std::cout.rdbuf(text.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(previous); }
    StdoutCapture(const StdoutCapture&)            = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string take() {
        std::string s = text.str();
        text.str("");
        return s;
    }

private:
    std::ostringstream text;
    std::streambuf*    previous;
};

// The bits of a value; every NaN alike, since which NaN an operation on two of them returns
// depends on how the compiler ordered the operands of a commutative instruction.
std::uint64_t bits(double value) {
    return std::isnan(value) ? 0x7ff8000000000000u : std::bit_cast<std::uint64_t>(value);
}

// A random graph over 4 variables: leaves are references and constants (zeros of both signs
// among them), every other node takes its operands from the nodes made before it (so nodes are
// shared) or leaves one absent. Built twice from one seed, it gives two graphs alike node for node.
std::vector<ScalarExpression> randomGraph(unsigned seed, int nodes, int handles) {
    std::mt19937             random(seed);
    const double             constants[] = {0.0, -0.0, 1.0, 2.0, -1.5, 0.5, 3.0, NaN};
    std::vector<ScalarFunc*> made;
    const auto               pick = [&](int absentOneIn) -> ScalarFunc* {
        if (random() % absentOneIn == 0) return nullptr;
        return made[random() % made.size()];
    };
    for (int i = 0; i < nodes; ++i) {
        const unsigned kind = i < 6 ? random() % 2 : random() % 11;
        switch (kind) {
        case 0:
            made.push_back(new Reference(static_cast<int>(random() % 4)));
            break;
        case 1:
            made.push_back(new Constant(constants[random() % 8]));
            break;
        case 2:
            made.push_back(new Sum(pick(12), pick(12)));
            break;
        case 3:
            made.push_back(new Difference(pick(12), pick(12)));
            break;
        case 4:
            made.push_back(new Product(pick(12), pick(12)));
            break;
        case 5:
        case 6: // quotients often, to meet zeros above and below
            made.push_back(new Quotient(pick(12), pick(8)));
            break;
        case 7: // non-integer exponents as well as variable ones
            made.push_back(new Pow(pick(12), random() % 2 ? new Constant(random() % 2 ? 0.5 : 1.7)
                                                          : pick(12)));
            break;
        case 8:
            made.push_back(new Sin(pick(12)));
            break;
        case 9:
            made.push_back(new Cos(pick(12)));
            break;
        default: // the same structure again over the same operands: merged by the program
            if (auto* q = dynamic_cast<Quotient*>(made.back()))
                made.push_back(new Quotient(q->getLeft(), q->getRight()));
            else
                made.push_back(new Sin(made.back()));
            break;
        }
    }
    std::vector<ScalarExpression> result(static_cast<std::size_t>(handles));
    for (ScalarExpression& h : result)
        if (random() % 10 != 0) h.setNode(made[made.size() - 1 - random() % (made.size() / 2)]);
    return result;
}

TEST(ExpressionProgram, AgreesWithTheWalkOnRandomGraphsValueByValueAndWarningByWarning) {
    const double values[] = {0.0, -0.0, 1.0, -2.0, 0.5, 3.0, NaN};
    for (unsigned seed = 1; seed <= 500; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        PoolScope                           scope;
        const std::vector<ScalarExpression> walked   = randomGraph(seed, 150, 6);
        const std::vector<ScalarExpression> compiled = randomGraph(seed, 150, 6);
        ExpressionProgram program(compiled.data(), static_cast<int>(compiled.size()));

        ExpressionContext   contexts[2] = {ExpressionContext(4), ExpressionContext(4)};
        std::mt19937        random(seed * 7919u);
        StdoutCapture       capture;
        std::vector<double> out(compiled.size());
        for (int pass = 0; pass < 40; ++pass) {
            SCOPED_TRACE(testing::Message() << "pass " << pass);
            // Often nothing changes, so that caches are hit and contexts return unchanged.
            ExpressionContext& context = contexts[random() % 2];
            if (random() % 3 == 0)
                context.setVariableValue(static_cast<int>(random() % 4), values[random() % 7]);

            program.evaluate(context, out.data());
            const std::string programLines = capture.take();
            for (std::size_t i = 0; i < walked.size(); ++i)
                ASSERT_EQ(bits(out[i]), bits(walked[i].getValue(context)))
                    << "handle " << i << ": " << out[i];
            ASSERT_EQ(programLines, capture.take());
        }
    }
}

TEST(ExpressionProgram, WarnsWhereTheWalkWouldAndNowhereElse) {
    const std::string line = "WARNING: divide by zero in scalar quotient\n";
    PoolScope         scope;
    ExpressionContext context(2);
    context.setVariableValue(0, 1.0);          // numerator
    ScalarFunc* const zero = new Reference(1); // denominator, 0
    // Two quotients alike (merged into one instruction, but two nodes for the walk), one whose
    // numerator is zero, one hidden below the denominator of a quotient over a zero numerator,
    // and a constant one, 4 / 0.
    ScalarFunc* const q1 = new Quotient(new Reference(0), zero);
    ScalarFunc* const q2 = new Quotient(new Reference(0), zero);
    ScalarExpression  handles[5];
    handles[0].setNode(q1);
    handles[1].setNode(new Sum(q2, new Quotient(new Reference(1), new Reference(0))));
    handles[2].setNode(new Quotient(new Reference(1), new Sum(new Reference(0), q1)));
    handles[3].setNode(new Product(new Reference(0), new Quotient(new Constant(4.0), nullptr)));
    ExpressionProgram program(handles, 5);
    EXPECT_LT(program.instructionCount(), 9); // the alike quotients and references merged

    StdoutCapture capture;
    double        out[5];
    program.evaluate(context, out);
    EXPECT_EQ(capture.take(), line + line + line); // q1, q2, 4 / 0; nothing below the zero
    program.evaluate(context, out);
    EXPECT_EQ(capture.take(), ""); // unchanged: the walk would find every root cached
    for (const double value : out)
        EXPECT_EQ(value, 0.0);

    context.setVariableValue(1, 2.0); // no zero denominator left but the constant one
    program.evaluate(context, out);
    EXPECT_EQ(capture.take(), line);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[2], 2.0 / 1.5);

    ExpressionContext other(2); // all zeros: every numerator is zero, the constant one warns
    program.evaluate(other, out);
    EXPECT_EQ(capture.take(), line);
}

TEST(ExpressionProgram, StartsFromTheCachesTheNodesAlreadyHold) {
    PoolScope         scope;
    ExpressionContext context(1);
    context.setVariableValue(0, 3.0);
    ScalarExpression handle(new Quotient(new Reference(0), new Constant(0.0)));
    StdoutCapture    capture;
    handle.getValue(context); // the walk warns once and caches the quotient
    capture.take();

    ExpressionProgram program(&handle, 1);
    double            out = 1.0;
    program.evaluate(context, &out);
    EXPECT_EQ(capture.take(), ""); // the walk would find it cached
    EXPECT_EQ(out, 0.0);
}

TEST(ExpressionProgram, RefusesNodesOfAClientsOwnClass) {
    PoolScope        scope;
    ScalarExpression handles[2];
    handles[0].setNode(new Sum(new Reference(0), new Constant(1.0)));
    handles[1].setNode(new Product(new Reference(0), Probe::variable(0)));
    EXPECT_TRUE(ExpressionProgram::compiles(handles, 1));
    EXPECT_FALSE(ExpressionProgram::compiles(handles, 2));
    EXPECT_THROW(ExpressionProgram(handles, 2), std::invalid_argument);

    ScalarExpression  empty[3]; // empty handles are zero
    ExpressionProgram zeros(empty, 3);
    ExpressionContext context(1);
    double            out[3] = {1.0, 1.0, 1.0};
    zeros.evaluate(context, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[2], 0.0);
}

// A client's class that gives itself a tag no list of kinds names: never compiled as some other
// kind, always refused, and still evaluated and printed through its own virtuals.
class Untagged : public ScalarFunc {
public:
    explicit Untagged(NodeKind tag) : ScalarFunc(tag, 1) {}
    double evaluate(const ExpressionContext&) const override { return 4.0; }
    void   print(std::ostream& out) const override { out << "untagged"; }
};

TEST(ExpressionProgram, RefusesAKindTagThatNoListNames) {
    for (const int tag : {static_cast<int>(NodeKind::Cos) + 1, 200, 255}) {
        SCOPED_TRACE(tag);
        PoolScope        scope;
        ScalarFunc*      node = new Untagged(static_cast<NodeKind>(tag));
        ScalarExpression handles[1];
        handles[0].setNode(new Sum(new Reference(0), node));
        EXPECT_FALSE(ExpressionProgram::compiles(handles, 1));
        EXPECT_THROW(ExpressionProgram(handles, 1), std::invalid_argument);
        EXPECT_EQ(operandCount(node->getKind()), -1);
        EXPECT_EQ(handles[0].getValue(ExpressionContext(1)), 4.0);
        EXPECT_EQ(printed(handles[0]), "(v_0+untagged)");
    }
}

// The integrator through its program against the same equations walked: state and warnings.
TEST(ExpressionProgram, IntegratorStepsAsTheWalkedStepWithTheSameWarnings) {
    struct Case {
        const char*         name;
        std::vector<double> start;
    };
    // y0' = y1 / y2 (y2 has no derivative: once zero, every stage divides by it), y1' = -y0,
    // y2' = 0 (empty); with y2 = 0 the stages repeat the same state, and the walk its caches.
    const Case cases[] = {{"dividing by a zero that stays", {1.0, 0.0, 0.0}},
                          {"dividing by a non-zero", {1.0, 0.5, 2.0}},
                          {"standing still", {0.0, 0.0, 0.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoolScope         scope;
        ExpressionContext compiledState(3, c.start.data());
        ExpressionContext walkedState(3, c.start.data());
        const auto        derive = [](ScalarExpression* d) {
            d[0] = handle(new Quotient(new Reference(1), new Reference(2)));
            d[1] = handle(new Product(new Constant(-1.0), new Reference(0)));
        };
        ScalarExpression compiledRates[3], walkedRates[3];
        derive(compiledRates);
        derive(walkedRates);
        RungeKutta       compiled(3, &compiledState, compiledRates, 0.25f);
        WalkedRungeKutta walked(3, &walkedState, walkedRates, 0.25f);
        StdoutCapture    capture;
        for (int step = 0; step < 6; ++step) {
            compiled.update();
            const std::string compiledLines = capture.take();
            walked.update();
            EXPECT_EQ(compiledLines, capture.take()) << "step " << step;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(bits(compiledState.getVariableValue(k)),
                          bits(walkedState.getVariableValue(k)));
        }
    }
}

TEST(ExpressionProgram, IntegratorSeesAHandleRePointedAfterItWasBuilt) {
    PoolScope         scope;
    ExpressionContext context(1);
    ScalarExpression  rate(new Constant(1.0));
    RungeKutta        integrator(1, &context, &rate, 0.5f);
    integrator.update();
    EXPECT_DOUBLE_EQ(context.getVariableValue(0), 0.5);
    rate.setNode(new Constant(-2.0));
    integrator.update();
    EXPECT_DOUBLE_EQ(context.getVariableValue(0), -0.5);
}

} // namespace
