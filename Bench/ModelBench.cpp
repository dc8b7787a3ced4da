// Costs of the ring-chain model: building the equations for a range of ring counts (time, pooled
// objects, heap bytes), stepping them next to a hand-written numeric evaluation of the same
// dynamics, and one integrator step walked, compiled and by hand, interleaved.
#include "AllocationProbe.h"
#include "Clock.h"
#include "RzModel.h"
#include "WalkedRungeKutta.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <new>
#include <vector>

namespace {

double benchNow = 0.0;
double readBenchClock() {
    return benchNow;
}

RzModelSettings settingsFor(int rings) {
    return RzModelSettings{0.015f, rings, 0.1, 1.0, 1};
}

void BM_Construct(benchmark::State& state) {
    RzModelSettings settings = settingsFor(static_cast<int>(state.range(0)));
    std::size_t     bytes    = 0;
    int             pooled   = 0;
    for (auto _ : state) {
        const CountAllocations counting; // heap bytes the construction asks for
        RzModel                model(&settings);
        bytes  = counting.bytes();
        pooled = model.getPool().size();
        benchmark::DoNotOptimize(&model);
    }
    state.counters["pooled"]  = pooled;
    state.counters["heap_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Construct)->RangeMultiplier(2)->Range(1, 256)->Unit(benchmark::kMillisecond);

// One update() that takes exactly one step: the frozen clock stands half a step ahead of the
// model time. The camera refresh that follows is included, as in every frame.
void BM_UpdateOneStep(benchmark::State& state) {
    const ClockSource previous = setClockSource(&readBenchClock);
    RzModelSettings   settings = settingsFor(static_cast<int>(state.range(0)));
    RzModel           model(&settings);
    benchNow = 0.0;
    model.update(); // fixes the start time at 0
    for (auto _ : state) {
        benchNow = model.getModelTime() + settings.inc / 2.0;
        model.update();
    }
    benchmark::DoNotOptimize(model.getAngle(0));
    setClockSource(previous);
}
BENCHMARK(BM_UpdateOneStep)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

// A frame that spends the whole budget of 20 steps: the clock is far ahead.
void BM_UpdateTwentySteps(benchmark::State& state) {
    const ClockSource previous = setClockSource(&readBenchClock);
    RzModelSettings   settings = settingsFor(static_cast<int>(state.range(0)));
    RzModel           model(&settings);
    benchNow = 0.0;
    model.update();
    benchNow = 1e9;
    for (auto _ : state)
        model.update();
    benchmark::DoNotOptimize(model.getAngle(0));
    setClockSource(previous);
}
BENCHMARK(BM_UpdateTwentySteps)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

// The same dynamics written out numerically: the cumulative rotation R_0 ... R_i is carried down
// the chain, ring i's weight moves along its third column times the sign of d_i, and its
// acceleration is (g . o_i) / (n - i) - c omega_i. Classic RK4 with the model's step.
class HandModel {
public:
    HandModel(int rings_, double damping_, double h_)
        : n(rings_), damping(damping_), h(h_), y(2 * n + 1, 0.0),
          k(4, std::vector<double>(2 * n + 1)), stage(2 * n + 1) {
        if (n > 0) y[n] = RzModel::startAngle;
    }

    void step() {
        static const double weight[4] = {1.0, 2.0, 2.0, 1.0};
        static const double share[4]  = {0.0, 0.5, 0.5, 1.0};
        derivatives(y, k[0]);
        for (int s = 1; s < 4; ++s) {
            for (std::size_t j = 0; j < y.size(); ++j)
                stage[j] = y[j] + share[s] * h * k[s - 1][j];
            derivatives(stage, k[s]);
        }
        for (std::size_t j = 0; j < y.size(); ++j)
            for (int s = 0; s < 4; ++s)
                y[j] += weight[s] * h * k[s][j] / 6.0;
    }

    double angle(int i) const { return y[n + i]; }

private:
    using Mat3 = std::array<double, 9>;

    void derivatives(const std::vector<double>& x, std::vector<double>& dx) const {
        Mat3 m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int i = 0; i < n; ++i) {
            const double c = std::cos(x[n + i]), s = std::sin(x[n + i]);
            Mat3         r =
                i % 2 == 0 ? Mat3{1, 0, 0, 0, c, -s, 0, s, c} : Mat3{c, 0, s, 0, 1, 0, -s, 0, c};
            Mat3 p{};
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    p[3 * a + b] =
                        m[3 * a] * r[b] + m[3 * a + 1] * r[3 + b] + m[3 * a + 2] * r[6 + b];
            m               = p;
            const double oy = (i % 2 == 0 ? -1.0 : 1.0) * m[5]; // y of R_0..R_i (0, 0, +-1)
            dx[i]           = -9.8 * oy / (n - i) - damping * x[i];
            dx[n + i]       = x[i];
        }
        dx[2 * n] = 1.0;
    }

    int                              n;
    double                           damping, h;
    std::vector<double>              y;
    std::vector<std::vector<double>> k;
    std::vector<double>              stage;
};

void BM_HandStep(benchmark::State& state) {
    HandModel hand(static_cast<int>(state.range(0)), 0.1, 0.015f);
    for (auto _ : state)
        hand.step();
    benchmark::DoNotOptimize(hand.angle(0));
}
BENCHMARK(BM_HandStep)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

// One integrator step three ways, in turn within every iteration so that the machine's noise
// falls on all three alike: the derivatives walked handle by handle, the same derivatives through
// the integrator's compiled program, and the hand-written step. Each runs on its own model state;
// walked and compiled stay bit-identical. Counters: microseconds a step and ratios to the hand.
void BM_StepWalkedCompiledHand(benchmark::State& state) {
    using Clock               = std::chrono::steady_clock;
    const int        rings    = static_cast<int>(state.range(0));
    RzModelSettings  settings = settingsFor(rings);
    RzModel          walkedModel(&settings);
    RzModel          compiledModel(&settings);
    const int        n             = walkedModel.getNumVariables();
    auto*            compiledRates = const_cast<ScalarExpression*>(&compiledModel.getDerivative(0));
    WalkedRungeKutta walked(n, &walkedModel.getContext(), &walkedModel.getDerivative(0),
                            settings.inc);
    RungeKutta       compiled(n, &compiledModel.getContext(), compiledRates, settings.inc);
    HandModel        hand(rings, settings.damping, settings.inc);

    constexpr int   batch = 16;
    Clock::duration walkedTime{}, compiledTime{}, handTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 0; k < batch; ++k)
            walked.update();
        const auto t1 = Clock::now();
        for (int k = 0; k < batch; ++k)
            compiled.update();
        const auto t2 = Clock::now();
        for (int k = 0; k < batch; ++k)
            hand.step();
        const auto t3 = Clock::now();
        walkedTime += t1 - t0;
        compiledTime += t2 - t1;
        handTime += t3 - t2;
    }
    benchmark::DoNotOptimize(hand.angle(0));
    const double steps   = static_cast<double>(state.iterations()) * batch;
    const auto   perStep = [steps](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / steps;
    };
    state.counters["walked_us"]   = perStep(walkedTime);
    state.counters["compiled_us"] = perStep(compiledTime);
    state.counters["hand_us"]     = perStep(handTime);
    state.counters["walked_x"]    = perStep(walkedTime) / perStep(handTime);
    state.counters["compiled_x"]  = perStep(compiledTime) / perStep(handTime);
    state.counters["speedup"]     = perStep(walkedTime) / perStep(compiledTime);
    if (walkedModel.getAngle(0) != compiledModel.getAngle(0))
        state.SkipWithError("walked and compiled steps differ");
}
BENCHMARK(BM_StepWalkedCompiledHand)->Arg(1)->Arg(8)->Arg(32);

} // namespace

BENCHMARK_MAIN();
