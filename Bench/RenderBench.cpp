// Cost of the scene on the GL at hand (llvmpipe under Xvfb here): one RzView::draw() at the
// built-in settings per iteration, finished with glFinish, at two surface sizes, each drawn the
// normal way (a still view starts from the kept floor; spheres from display lists) and the plain
// way; and building a view (compiling every mesh into display lists). `process CPU` counts every
// thread of the process (llvmpipe rasterises on its own), not only the caller's. Run under
// scripts/with-display; --benchmark_enable_random_interleaving=true --benchmark_repetitions=5
// interleaves the variants.
#include "../Tests/Render/OffscreenRender.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <sys/resource.h>

#include <string>

namespace {

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void drawFrame(benchmark::State& state) {
    RzSaverSettings settings = builtInSettings();
    std::string     reason;
    auto            render = OffscreenRender::create(settings, static_cast<int>(state.range(0)),
                                                     static_cast<int>(state.range(1)), &reason);
    if (!render) {
        state.SkipWithError(("no off-screen GL surface: " + reason).c_str());
        return;
    }
    render->view().setPlainDrawing(state.range(2) != 0);
    render->drawFrames(90); // three seconds in: the chain is swinging, the overlay shows a rate
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        render->view().draw();
        glFinish();
    }
    const double cpu = processCpuSeconds() - cpuBefore;
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["process CPU ms"] =
        benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
    state.SetLabel(state.range(2) ? "plain" : "normal");
}
BENCHMARK(drawFrame)
    ->ArgNames({"width", "height", "plain"})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void buildView(benchmark::State& state) {
    RzSaverSettings settings = builtInSettings();
    settings.tesso           = static_cast<unsigned>(state.range(0));
    std::string reason;
    auto        render = OffscreenRender::create(settings, 64, 64, &reason);
    if (!render) {
        state.SkipWithError(("no off-screen GL surface: " + reason).c_str());
        return;
    }
    for (auto _ : state) {
        RzView view(0, 0, 64, 64, &render->model(), &render->settings());
        glFinish();
    }
}
BENCHMARK(buildView)->Arg(23)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
