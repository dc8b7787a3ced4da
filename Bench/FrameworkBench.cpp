// Benchmarks of the symbolic math framework: cached evaluation of a large shared expression graph,
// one integrator step over a few hundred variables, building chains of symbolic rotations, and
// building and evaluating sums far deeper than a stack.
#include "TarvelFramework.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

ScalarExpression& handle(ScalarFunc* node) {
    return *new ScalarExpression(node);
}
ScalarExpression& constant(double value) {
    return handle(new Constant(value));
}
ScalarExpression& reference(int index) {
    return handle(new Reference(index));
}

// Owns a pool and binds it for its lifetime.
struct BoundPool {
    MemPool        pool;
    MemPoolBinding binding{pool};
};

constexpr int graphVariables = 16;

// A layered graph: each layer has `width` nodes, each built from two nodes of the layer below, so
// every node is shared by two parents. The root sums the top layer.
ScalarExpression& layeredGraph(int width, int depth) {
    std::vector<ScalarExpression*> layer;
    for (int i = 0; i < width; ++i)
        layer.push_back(&reference(i % graphVariables));
    ScalarExpression& half = constant(0.5);
    for (int d = 0; d < depth; ++d) {
        std::vector<ScalarExpression*> next;
        for (int i = 0; i < width; ++i) {
            ScalarExpression& a = *layer[i];
            ScalarExpression& b = *layer[(i + 1) % width];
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

void setGraphVariables(ExpressionContext& context) {
    for (int i = 0; i < graphVariables; ++i)
        context.setVariableValue(i, 0.01 * (i + 1));
}

void BM_EvaluateSharedGraph_CacheHit(benchmark::State& state) {
    BoundPool         bound;
    ScalarExpression& root = layeredGraph(static_cast<int>(state.range(0)), 64);
    ExpressionContext context(graphVariables);
    setGraphVariables(context);
    benchmark::DoNotOptimize(root.getValue(context));
    for (auto _ : state)
        benchmark::DoNotOptimize(root.getValue(context));
    state.counters["pooled"] = bound.pool.allocation() / 24.0;
}

void BM_EvaluateSharedGraph_CacheMiss(benchmark::State& state) {
    BoundPool         bound;
    ScalarExpression& root = layeredGraph(static_cast<int>(state.range(0)), 64);
    ExpressionContext context(graphVariables);
    setGraphVariables(context);
    double x = 0.0;
    for (auto _ : state) {
        x = x == 0.0 ? 0.5 : 0.0; // one changed value invalidates every cache
        context.setVariableValue(0, x);
        benchmark::DoNotOptimize(root.getValue(context));
    }
    state.counters["pooled"] = bound.pool.allocation() / 24.0;
}

// A chain of n damped, weakly nonlinear oscillators: variables 0..n-1 are positions, n..2n-1
// velocities. Every velocity derivative shares its neighbours' position nodes.
void BM_RungeKuttaUpdate(benchmark::State& state) {
    const int         n = static_cast<int>(state.range(0));
    BoundPool         bound;
    ExpressionContext context(2 * n);
    for (int i = 0; i < n; ++i)
        context.setVariableValue(i, 0.001 * (i % 7));
    std::vector<ScalarExpression*> position(n);
    for (int i = 0; i < n; ++i)
        position[i] = &reference(i);
    ScalarExpression&             k       = constant(40.0);
    ScalarExpression&             damping = constant(-0.05);
    ScalarExpression&             two     = constant(2.0);
    ScalarExpression&             empty   = *new ScalarExpression;
    std::vector<ScalarExpression> derivatives(2 * n);
    for (int i = 0; i < n; ++i) {
        ScalarExpression& left   = i > 0 ? *position[i - 1] : empty;
        ScalarExpression& right  = i + 1 < n ? *position[i + 1] : empty;
        ScalarExpression& spring = ((left + right) - (two * *position[i])) * k;
        ScalarExpression& drag   = reference(n + i) * damping;
        derivatives[i]           = reference(n + i);
        derivatives[n + i]       = (ScalarExpression::sin(spring) + drag);
    }
    RungeKutta integrator(2 * n, &context, derivatives.data(), 0.01f);
    for (auto _ : state)
        integrator.update();
    state.SetItemsProcessed(state.iterations() * 2 * n);
    state.counters["variables"] = 2.0 * n;
}

// Ring i turns about x (even i) or y (odd i) by variable i; zero entries stay empty.
Matrix& rotation(int i) {
    Matrix&           r = *new Matrix(3, 3);
    ScalarExpression& a = reference(i);
    ScalarExpression& c = ScalarExpression::cos(a);
    ScalarExpression& s = ScalarExpression::sin(a);
    ScalarExpression& m = s * constant(-1.0);
    if (i % 2 == 0) {
        r(0, 0) = constant(1.0);
        r(1, 1) = c;
        r(1, 2) = m;
        r(2, 1) = s;
        r(2, 2) = c;
    } else {
        r(0, 0) = c;
        r(0, 2) = s;
        r(1, 1) = constant(1.0);
        r(2, 0) = m;
        r(2, 2) = c;
    }
    return r;
}

// k products: R_0 * R_1 * ... * R_k, built from scratch in a fresh pool each time.
void BM_BuildRotationChain(benchmark::State& state) {
    const int k       = static_cast<int>(state.range(0));
    double    objects = 0.0;
    for (auto _ : state) {
        BoundPool bound;
        Matrix*   product = &rotation(0);
        for (int i = 1; i <= k; ++i)
            product = &(*product * rotation(i));
        benchmark::DoNotOptimize(product);
        objects = bound.pool.allocation() / 24.0;
        state.PauseTiming(); // clearing the pool is not part of building
        bound.pool.clear();
        state.ResumeTiming();
    }
    state.counters["pooled"] = objects;
}

// x_0 + x_1 + ... accumulated in place by add(), left-deep: each step asks whether both operands
// are constant, which the nodes answer without walking.
ScalarExpression& leftDeepSum(int terms) {
    std::vector<ScalarExpression*> variables;
    for (int k = 0; k < graphVariables; ++k)
        variables.push_back(&reference(k));
    ScalarExpression& sum = *new ScalarExpression;
    for (int i = 0; i < terms; ++i)
        sum.setNode(sum.add(*variables[i % graphVariables]));
    return sum;
}

void BM_BuildLeftDeepSum(benchmark::State& state) {
    const int terms = static_cast<int>(state.range(0));
    for (auto _ : state) {
        BoundPool bound;
        benchmark::DoNotOptimize(leftDeepSum(terms).getNode());
        state.PauseTiming();
        bound.pool.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * terms);
}

// Every node missing its cache: the walk goes iteratively down the whole left spine.
void BM_EvaluateLeftDeepSum(benchmark::State& state) {
    BoundPool         bound;
    ScalarExpression& sum = leftDeepSum(static_cast<int>(state.range(0)));
    ExpressionContext context(graphVariables);
    setGraphVariables(context);
    double x = 0.0;
    for (auto _ : state) {
        x = x == 0.0 ? 0.5 : 0.0;
        context.setVariableValue(0, x);
        benchmark::DoNotOptimize(sum.getValue(context));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_BuildLeftDeepSum)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateLeftDeepSum)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateSharedGraph_CacheHit)->Arg(256);
BENCHMARK(BM_EvaluateSharedGraph_CacheMiss)->Arg(64)->Arg(256);
BENCHMARK(BM_RungeKuttaUpdate)->Arg(50)->Arg(150)->Arg(300);
BENCHMARK(BM_BuildRotationChain)->RangeMultiplier(2)->Range(1, 32);

BENCHMARK_MAIN();
