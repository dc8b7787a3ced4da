// Cost of the scene on the GL at hand (llvmpipe under Xvfb here): one RzView::draw() at the
// built-in settings per iteration, finished with glFinish, at two surface sizes, each drawn the
// normal way (a still view starts from the kept floor; spheres from display lists) and the plain
// way; building a view (compiling every mesh into display lists); and the overlay's three lines
// alone, drawn character by character through GLUT (as before it kept its glyphs) and from the
// kept glyphs at scale 1 (GLUT's, in display lists) and 2 (Pango's, in a texture). `process CPU`
// counts every thread of the process (llvmpipe rasterises on its own), not only the caller's. Run
// under scripts/with-display; --benchmark_enable_random_interleaving=true --benchmark_repetitions=5
// interleaves the variants.
#include "../Tests/Render/CharacterOverlay.h"
#include "../Tests/Render/OffscreenRender.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <sys/resource.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h> // counts instructions of marked loops under callgrind only
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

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
// The overlay alone over the frame the scene left, finished each time. "glyph source": 0 GLUT
// character by character, 1 the kept glyphs at scale 1, 2 the kept glyphs at scale 2.
void drawOverlay(benchmark::State& state) {
    RzSaverSettings settings = builtInSettings();
    std::string     reason;
    auto            render = OffscreenRender::create(settings, 1280, 720, &reason);
    if (!render) {
        state.SkipWithError(("no off-screen GL surface: " + reason).c_str());
        return;
    }
    const int source = static_cast<int>(state.range(0));
    render->view().overlayText().setScale(source == 2 ? 2 : 1);
    render->drawFrames(90); // the lines are formatted, the glyphs made
    auto draw = [&render, source] {
        if (source == 0)
            drawOverlayCharacterByCharacter(render->view());
        else
            render->view().drawTime();
        glFinish();
    };
    for (int i = 0; i < 3; ++i) // the driver compiles what each way needs the first time
        draw();
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        draw();
        CALLGRIND_TOGGLE_COLLECT;
    }
    const double cpu = processCpuSeconds() - cpuBefore;
    state.counters["process CPU us"] =
        benchmark::Counter(cpu * 1e6 / static_cast<double>(state.iterations()));
    state.SetLabel(source == 0   ? "GLUT per character"
                   : source == 1 ? "kept, scale 1"
                                 : "kept, scale 2");
}
BENCHMARK(drawOverlay)
    ->ArgName("glyph source")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(300) // a fixed count, so that callgrind's totals divide into a frame's
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK(buildView)->Arg(23)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
