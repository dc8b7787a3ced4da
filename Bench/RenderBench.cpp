// Cost of the scene on the GL at hand (llvmpipe under Xvfb here): one RzView::draw() at the
// built-in settings per iteration, finished with glFinish, at two surface sizes; and building a
// view (compiling every mesh into display lists). Run under scripts/with-display.
#include "../Tests/Render/OffscreenRender.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <string>

namespace {

void drawFrame(benchmark::State& state) {
    RzSaverSettings settings = builtInSettings();
    std::string     reason;
    auto            render = OffscreenRender::create(settings, static_cast<int>(state.range(0)),
                                                     static_cast<int>(state.range(1)), &reason);
    if (!render) {
        state.SkipWithError(("no off-screen GL surface: " + reason).c_str());
        return;
    }
    render->drawFrames(90); // three seconds in: the chain is swinging, the overlay shows a rate
    for (auto _ : state) {
        render->view().draw();
        glFinish();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(drawFrame)
    ->Args({640, 480})
    ->Args({1280, 720})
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
