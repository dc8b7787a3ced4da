// A big shared expression (64 layers of 256 nodes over 16 variables, every node shared by two
// above it) evaluated by the cached walk and by an ExpressionProgram compiled from it, one
// variable changed before each pass: the same values to the bit, and how long each takes. Then
// the one program from four threads at once, each with its own workspace and context.
// Exits 1 if any value differs.
#include <TarvelFramework/TarvelFramework.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// 256 is a multiple of 16, so each variable feeds 16 nodes of the bottom layer. The 200 passes set
// every variable 12 times and the first eight once more.
constexpr int variables = 16, width = 256, depth = 64, passes = 200;

// Allocates with plain new and deletes nothing, so a MemPoolBinding must be in force when it is
// called, and the result is good only while that pool lives.
ScalarExpression& layered() {
    std::vector<ScalarExpression*> layer;
    for (int i = 0; i < width; ++i)
        layer.push_back(new ScalarExpression(new Reference(i % variables)));
    ScalarExpression& half = *new ScalarExpression(new Constant(0.5));
    for (int d = 0; d < depth; ++d) {
        std::vector<ScalarExpression*> next;
        for (int i = 0; i < width; ++i) {
            ScalarExpression& a = *layer[static_cast<std::size_t>(i)];
            // Node i is the left operand of node i above and the right operand of node i - 1; the
            // modulo closes the ring, so node 255 pairs with node 0. Unshared, the paths would
            // double with every layer.
            ScalarExpression& b = *layer[static_cast<std::size_t>((i + 1) % width)];
            // The kinds rotate by column and by layer: at d = 0 nodes 0, 1, 2 are an average, a
            // product and a difference, at d = 1 a product, a difference and an average. No kind
            // can raise the largest magnitude by more than about 1 per layer, so values stay
            // finite.
            switch ((i + d) % 3) {
            case 0:
                next.push_back(&((a + b) * half));
                break;
            case 1:
                next.push_back(&(a * ScalarExpression::cos(b)));
                break;
            default:
                next.push_back(&(a - ScalarExpression::sin(b)));
                break;
            }
        }
        layer.swap(next);
    }
    ScalarExpression& root = *new ScalarExpression;
    for (ScalarExpression* e : layer)
        root.setNode(root.add(*e));
    return root;
}

// The value given to variable k before pass p.
double valueAt(int p) {
    // Runs from -0.3 at p = 0 to 0.66 at p = 96, then starts again at p = 97. Passes 16 apart give
    // different values, so resetting a variable really changes it.
    return 0.01 * (p % 97) - 0.3;
}

// Stricter than ==: 0.0 and -0.0 differ here, while NaNs with equal bits match.
bool same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

int main() {
    using Clock = std::chrono::steady_clock;
    // Declared outside the block so that it outlives the binding and everything built under it.
    MemPool pool;
    int     differences = 0;
    {
        MemPoolBinding    binding(pool);
        ScalarExpression& root = layered();
        std::printf("%d pooled objects\n", pool.size());

        ExpressionContext   walked(variables), compiled(variables);
        std::vector<double> walkValues(passes), programValues(passes);
        auto                begin = Clock::now();
        for (int p = 0; p < passes; ++p) {
            // The other 15 variables keep their values, so a result depends on all earlier passes;
            // each run must replay them from 0 in the same order.
            walked.setVariableValue(p % variables, valueAt(p));
            walkValues[static_cast<std::size_t>(p)] = root.getValue(walked);
        }
        const double walkTime = std::chrono::duration<double>(Clock::now() - begin).count();

        begin = Clock::now();
        // Timed apart from the passes, so the time per pass leaves out the cost of compiling.
        ExpressionProgram program(&root, 1);
        const double      buildTime = std::chrono::duration<double>(Clock::now() - begin).count();
        begin                       = Clock::now();
        for (int p = 0; p < passes; ++p) {
            compiled.setVariableValue(p % variables, valueAt(p));
            program.evaluate(compiled, &programValues[static_cast<std::size_t>(p)]);
        }
        const double programTime = std::chrono::duration<double>(Clock::now() - begin).count();
        for (int p = 0; p < passes; ++p)
            differences += same(walkValues[static_cast<std::size_t>(p)],
                                programValues[static_cast<std::size_t>(p)])
                               ? 0
                               : 1;
        std::printf("program: %d instructions in %d runs, built in %.1f ms\n",
                    program.instructionCount(), program.runCount(), buildTime * 1e3);
        std::printf("walk:    %8.1f us a pass\n", walkTime / passes * 1e6);
        std::printf("program: %8.1f us a pass (%.1f times as fast)\n", programTime / passes * 1e6,
                    walkTime / programTime);

        // Four threads, one program: each its own workspace, context and results.
        std::vector<std::vector<double>> results(4, std::vector<double>(passes));
        std::vector<std::thread>         threads;
        // The capture refers to the vector element itself, not to the loop's variable, and results
        // is never resized while threads run.
        for (std::vector<double>& out : results)
            threads.emplace_back([&program, &out] {
                ExpressionProgram::Workspace workspace(program);
                ExpressionContext            context(variables);
                for (int p = 0; p < passes; ++p) {
                    context.setVariableValue(p % variables, valueAt(p));
                    program.evaluate(context, &out[static_cast<std::size_t>(p)], workspace);
                }
            });
        // Joining must come before the results are read and before program and results go out of
        // scope.
        for (std::thread& t : threads)
            t.join();
        for (const std::vector<double>& out : results)
            for (int p = 0; p < passes; ++p)
                differences +=
                    same(out[static_cast<std::size_t>(p)], walkValues[static_cast<std::size_t>(p)])
                        ? 0
                        : 1;
    }
    if (differences != 0) {
        std::printf("FAIL: %d values differ from the walk's\n", differences);
        return 1;
    }
    std::printf("every value agrees with the walk's, bit for bit, on 1 and on 4 threads\n");
    return 0;
}
