// The compiled form of a set of handles against the walk it replaces: the same values to the bit
// and the same divide-by-zero lines, pass by pass, on random graphs and on chosen corner cases;
// and the integrator, which evaluates its derivatives through it.
#include "Probes.h"
#include "RandomGraphs.h"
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
#include <thread>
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
// and a NaN among them), every other node takes its operands from the nodes made before it (so
// nodes are shared) or leaves one absent; quotients often, to meet zeros above and below,
// non-integer exponents as well as variable ones, and twins the program merges. Built twice from
// one seed, it gives two graphs alike node for node.
std::vector<ScalarExpression> randomGraph(unsigned seed, int nodes, int handles) {
    using graphs::Node;
    static const graphs::Recipe wild = {
        .kinds     = {Node::Reference, Node::Constant, Node::Sum, Node::Difference, Node::Product,
                      Node::Quotient, Node::Quotient, Node::Power, Node::Sin, Node::Cos, Node::Twin},
        .constants = {0.0, -0.0, 1.0, 2.0, -1.5, 0.5, 3.0, NaN},
        .exponents = {0.5, 1.7},
        .variableExponents = true,
        .safe              = false,
        .absentOneIn       = 12,
        .absentBelowIn     = 8,
    };
    std::mt19937 random(seed);
    return graphs::handles(random, graphs::nodes(random, wild, nodes), handles, 10);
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

// What is promised for NaNs: numbers to the bit, a NaN where the walk has a NaN. A signalling
// NaN in a variable is stored quiet, so x - 0 folded away by a compiler or not, pow(x - 0, 0) is
// 1 on both sides (pow of a signalling NaN to the power 0 would be NaN, of a quiet one 1).
TEST(ExpressionProgram, AgreesWithTheWalkOnSignallingAndQuietNaNsAsPromised) {
    const double signalling = std::numeric_limits<double>::signaling_NaN();
    const double negative   = -std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        ScalarFunc* (*build)();
        double expected; // NaN: any NaN
    };
    const Case cases[] = {
        {"pow(x - 0, 0)",
         []() -> ScalarFunc* {
             return new Pow(new Difference(new Reference(0), nullptr), new Constant(0.0));
         },
         1.0},
        {"pow(x, 0)", []() -> ScalarFunc* { return new Pow(new Reference(0), new Constant(0.0)); },
         1.0},
        {"x * 1", []() -> ScalarFunc* { return new Product(new Reference(0), new Constant(1.0)); },
         NaN},
        {"sin(x) + y",
         []() -> ScalarFunc* { return new Sum(new Sin(new Reference(0)), new Reference(1)); }, NaN},
        {"x / y", []() -> ScalarFunc* { return new Quotient(new Reference(0), new Reference(1)); },
         NaN},
    };
    for (const double x : {signalling, negative}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << x);
            PoolScope         scope;
            ExpressionContext context(2);
            context.setVariableValue(0, x);
            context.setVariableValue(1, 2.0);
            const std::uint64_t stored = std::bit_cast<std::uint64_t>(context.getVariableValue(0));
            EXPECT_NE(stored & 0x0008000000000000u, 0u) << "stored quiet";
            EXPECT_EQ(stored | 0x0008000000000000u,
                      std::bit_cast<std::uint64_t>(x) | 0x0008000000000000u)
                << "sign and payload kept";
            ScalarExpression  walked(c.build()), compiled(c.build());
            ExpressionProgram program(&compiled, 1);
            double            out = 0.0;
            program.evaluate(context, &out);
            const double walk = walked.getValue(context);
            EXPECT_EQ(bits(out), bits(walk));
            EXPECT_EQ(bits(out), bits(c.expected));
        }
    }
    const double      initial[1] = {signalling};
    ExpressionContext made(1, initial);
    EXPECT_NE(std::bit_cast<std::uint64_t>(made.getVariableValue(0)) & 0x0008000000000000u, 0u);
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

// A random graph over 4 variables whose quotients never divide by zero (each denominator is
// 1 + d * d), so that threads print nothing; every kind of node, shared operands.
std::vector<ScalarExpression> quietGraph(unsigned seed, int nodes, int handles) {
    using graphs::Node;
    static const graphs::Recipe quiet = {
        .kinds     = {Node::Reference, Node::Constant, Node::Sum, Node::Difference, Node::Product,
                      Node::Quotient, Node::Power, Node::Sin, Node::Cos},
        .exponents = {2.0, 0.5},
    };
    std::mt19937 random(seed);
    return graphs::handles(random, graphs::nodes(random, quiet, nodes), handles);
}

// One program, 8 threads at once, each with its own workspace, contexts and outputs: every value
// as one thread alone computes it, to the bit (NaNs included: the same instructions ran).
TEST(ExpressionProgram, EvaluatesFromEightThreadsAtOnceAsFromOne) {
    constexpr int                       threads = 8, passes = 300, handles = 12;
    PoolScope                           scope;
    const std::vector<ScalarExpression> graph = quietGraph(17, 3000, handles);
    const ExpressionProgram             program(graph.data(), handles);
    // Pass p of every thread sees the same variables, so all must match the lone run.
    const auto run = [&program](std::vector<double>& out) {
        ExpressionProgram::Workspace           workspace(program);
        ExpressionContext                      context(4);
        std::mt19937                           random(99);
        std::uniform_real_distribution<double> value(-3.0, 3.0);
        out.assign(static_cast<std::size_t>(passes * handles), 0.0);
        for (int p = 0; p < passes; ++p) {
            context.setVariableValue(static_cast<int>(random() % 4), value(random));
            program.evaluate(context, out.data() + p * handles, workspace);
        }
    };
    std::vector<double> alone;
    run(alone);
    std::vector<std::vector<double>> outs(threads);
    std::vector<std::thread>         workers;
    for (std::vector<double>& out : outs)
        workers.emplace_back(run, std::ref(out));
    for (std::thread& worker : workers)
        worker.join();
    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        ASSERT_EQ(outs[t].size(), alone.size());
        for (std::size_t i = 0; i < alone.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(outs[t][i]),
                      std::bit_cast<std::uint64_t>(alone[i]))
                << "value " << i;
    }
    // And the walk agrees with the last pass.
    ExpressionContext                      context(4);
    std::mt19937                           random(99);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (int p = 0; p < passes; ++p)
        context.setVariableValue(static_cast<int>(random() % 4), value(random));
    for (int i = 0; i < handles; ++i)
        EXPECT_EQ(bits(graph[static_cast<std::size_t>(i)].getValue(context)),
                  bits(alone[static_cast<std::size_t>((passes - 1) * handles + i)]));
}

// Each workspace follows the walk's warnings as a graph of its own would: its first pass over a
// context warns, a pass over the same unchanged context does not, whatever the other one did.
TEST(ExpressionProgram, EachWorkspaceWarnsAsAGraphOfItsOwn) {
    const std::string            line = "WARNING: divide by zero in scalar quotient\n";
    PoolScope                    scope;
    ScalarExpression             handle(new Quotient(new Reference(0), new Reference(1)));
    const ExpressionProgram      program(&handle, 1);
    ExpressionProgram::Workspace first(program), second(program);
    const double                 values[2] = {1.0, 0.0};
    ExpressionContext            context(2, values);
    StdoutCapture                capture;
    double                       out = 1.0;
    program.evaluate(context, &out, first);
    EXPECT_EQ(capture.take(), line);
    program.evaluate(context, &out, first);
    EXPECT_EQ(capture.take(), "");
    program.evaluate(context, &out, second);
    EXPECT_EQ(capture.take(), line);
    context.setVariableValue(0, 2.0);
    program.evaluate(context, &out, first);
    EXPECT_EQ(capture.take(), line);
    EXPECT_EQ(out, 0.0);
}

TEST(ExpressionProgram, RefusesAWorkspaceMadeForAnotherProgram) {
    PoolScope                    scope;
    ScalarExpression             handle(new Sin(new Reference(0)));
    const ExpressionProgram      one(&handle, 1), other(&handle, 1);
    ExpressionProgram::Workspace workspace(other);
    ExpressionContext            context(1);
    double                       out = 0.0;
    EXPECT_THROW(one.evaluate(context, &out, workspace), std::invalid_argument);
    other.evaluate(context, &out, workspace);
    EXPECT_EQ(out, 0.0);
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
    int firstUnlisted = 1;
    while (operandCount(static_cast<NodeKind>(firstUnlisted)) >= 0)
        ++firstUnlisted;
    for (const int tag : {firstUnlisted, 200, 255}) {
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

// Derivatives re-pointed between steps to other nodes of the same graph, some of them shared
// with the old derivatives: the rebuilt program goes on from the cache keys the walk would have
// by then, so the lines stay the walk's step by step.
TEST(ExpressionProgram, IntegratorWarnsAsTheWalkAfterADerivativeIsRePointed) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        PoolScope                     scope;
        std::vector<ScalarExpression> compiledGraph = randomGraph(seed, 60, 8);
        std::vector<ScalarExpression> walkedGraph   = randomGraph(seed, 60, 8);
        const double                  start[4]      = {1.0, 0.0, -0.5, 2.0};
        ExpressionContext             compiledState(4, start), walkedState(4, start);
        RungeKutta                    compiled(4, &compiledState, compiledGraph.data(), 0.125f);
        WalkedRungeKutta              walked(4, &walkedState, walkedGraph.data(), 0.125f);
        std::mt19937                  random(seed * 31u);
        StdoutCapture                 capture;
        for (int step = 0; step < 8; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            if (step % 3 == 2) { // the same re-pointing on both sides
                const std::size_t which = random() % 4, to = 4 + random() % 4;
                compiledGraph[which] = compiledGraph[to];
                walkedGraph[which]   = walkedGraph[to];
            }
            compiled.update();
            const std::string compiledLines = capture.take();
            walked.update();
            ASSERT_EQ(compiledLines, capture.take());
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(bits(compiledState.getVariableValue(k)),
                          bits(walkedState.getVariableValue(k)));
        }
    }
}

// The shape that shows it: x0 moves by less than the final combination can add (its slope is
// absorbed, so the state and its version stand still) but by enough to move the stage values, where
// s = x0 - (1 + 2^-52) is zero. So w = x0 / x1 (x1 = 0) is reached at the state only, and the
// walk finds it cached there step after step, while g = s / w warns each step. A derivative
// re-pointed to a new node over g makes a new program; taking w's own never-written cache for
// the walk's would print w's line again.
TEST(ExpressionProgram, IntegratorKeepsTheWalksCachesAcrossARePointing) {
    PoolScope         scope;
    const double      start[2] = {1.0, 0.0};
    ExpressionContext compiledState(2, start), walkedState(2, start);
    const auto        build = [](ScalarExpression* d) {
        ScalarFunc* const w = new Quotient(new Reference(0), new Reference(1));
        ScalarFunc* const s = new Difference(new Reference(0), new Constant(1.0 + 0x1p-52));
        ScalarFunc* const g = new Quotient(s, w);
        d[0].setNode(new Sum(new Constant(9.6e-16), g));
        return new Product(g, new Reference(1)); // zero: x1 stays where it is
    };
    ScalarExpression  compiledRates[2], walkedRates[2];
    ScalarFunc* const compiledLater = build(compiledRates);
    ScalarFunc* const walkedLater   = build(walkedRates);
    RungeKutta        compiled(2, &compiledState, compiledRates, 0.25f);
    WalkedRungeKutta  walked(2, &walkedState, walkedRates, 0.25f);
    StdoutCapture     capture;
    const std::string line = "WARNING: divide by zero in scalar quotient\n";
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        if (step == 2) {
            compiledRates[1].setNode(compiledLater);
            walkedRates[1].setNode(walkedLater);
        }
        compiled.update();
        const std::string compiledLines = capture.take();
        walked.update();
        const std::string walkedLines = capture.take();
        EXPECT_EQ(walkedLines, step == 0 ? line + line : line); // the shape is still the one meant
        EXPECT_EQ(compiledLines, walkedLines);
        EXPECT_EQ(compiledState.getVariableValue(0), 1.0);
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
