// Generic drawing: polygons, wide lines, wide dashes and zero-width lines,
// each through a null FillSpans sink (the geometry alone) and a sink that
// memsets the same span bytes into a 4096 x 4096 byte framebuffer (geometry
// plus pixel writes). Every figure is spans per second; px_per_span is the
// mean span width. SpanWrite64 is the cost of writing one 64-pixel span
// alone, the budget the geometry of one span is held to.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "graphics_context_records.h"
#include "mi/fill_polygon.h"
#include "mi/wide_lines.h"
#include "mi/zero_width_lines.h"
#include "screen_records.h"
#include "span_sink.h"

namespace {

// A star of 500 spikes (1000 edges) filling most of the framebuffer.
std::vector<PointRecord> Star() {
    std::vector<PointRecord> points;
    for (int i = 0; i < 1000; ++i) {
        double angle = 2 * M_PI * i / 1000;
        double radius = (i & 1) ? 1000 : 2000;
        points.push_back(
            {static_cast<short>(2048 + radius * std::cos(angle)), static_cast<short>(2048 + radius * std::sin(angle))});
    }
    return points;
}

// 1000 segments of a random walk inside the framebuffer.
std::vector<PointRecord> Walk() {
    std::mt19937 rng(2492);
    std::uniform_int_distribution<int> step(-300, 300);
    std::vector<PointRecord> points;
    int x = 2048, y = 2048;
    for (int i = 0; i <= 1000; ++i) {
        points.push_back({static_cast<short>(x), static_cast<short>(y)});
        x = std::clamp(x + step(rng), 100, kSide - 100);
        y = std::clamp(y + step(rng), 100, kSide - 100);
    }
    return points;
}

void Report(benchmark::State& state, int64_t spans, int64_t pixels) {
    state.counters["spans_per_s"] = benchmark::Counter(static_cast<double>(spans), benchmark::Counter::kIsRate);
    state.counters["px_per_span"] = spans ? static_cast<double>(pixels) / static_cast<double>(spans) : 0.0;
}

template <typename Draw>
void Run(benchmark::State& state, Draw draw) {
    target.sink = state.range(0) == 0 ? Sink::Null : Sink::Memset;
    target.spans = 0;
    target.pixels = 0;
    for (auto _ : state) draw();
    Report(state, target.spans, target.pixels);
    state.SetLabel(target.sink == Sink::Null ? "null sink" : "memset sink");
}

void FillPolygonStar(benchmark::State& state) {
    Scene scene;
    scene.gc.fillRule = state.range(1) == 0 ? EvenOddRule : WindingRule;
    const std::vector<PointRecord> star = Star();
    std::vector<PointRecord> points;
    Run(state, [&] {
        points = star;
        miFillPolygon(&scene.drawable, &scene.gc, Complex, CoordModeOrigin, static_cast<int>(points.size()),
                      points.data());
    });
}
BENCHMARK(FillPolygonStar)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"memset", "winding"});

void WideLine(benchmark::State& state) {
    Scene scene;
    scene.gc.lineWidth = 5;
    scene.gc.alu = state.range(1) == 0 ? GXcopy : GXxor;  // GXxor gathers span groups
    std::vector<PointRecord> walk = Walk();
    Run(state,
        [&] { miWideLine(&scene.drawable, &scene.gc, CoordModeOrigin, static_cast<int>(walk.size()), walk.data()); });
}
BENCHMARK(WideLine)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"memset", "spangroups"});

void WideDash(benchmark::State& state) {
    Scene scene;
    scene.gc.lineWidth = 5;
    scene.gc.lineStyle = LineOnOffDash;
    std::vector<PointRecord> walk = Walk();
    Run(state,
        [&] { miWideDash(&scene.drawable, &scene.gc, CoordModeOrigin, static_cast<int>(walk.size()), walk.data()); });
}
BENCHMARK(WideDash)->Arg(0)->Arg(1)->ArgName("memset");

void ZeroLine(benchmark::State& state) {
    Scene scene;
    std::vector<PointRecord> walk = Walk();
    Run(state,
        [&] { miZeroLine(&scene.drawable, &scene.gc, CoordModeOrigin, static_cast<int>(walk.size()), walk.data()); });
}
BENCHMARK(ZeroLine)->Arg(0)->Arg(1)->ArgName("memset");

// Writing 64-pixel spans alone, on scattered rows: the pixel cost of one span.
void SpanWrite64(benchmark::State& state) {
    std::mt19937 rng(64);
    std::uniform_int_distribution<int> pos(0, kSide - 65);
    std::vector<PointRecord> points(4096);
    for (auto& p : points) p = {static_cast<short>(pos(rng)), static_cast<short>(pos(rng))};
    target.sink = Sink::Memset;
    int64_t spans = 0;
    for (auto _ : state) {
        for (const auto& p : points) target.Row(p.x, p.y, 64, 1);
        spans += static_cast<int64_t>(points.size());
        benchmark::ClobberMemory();
    }
    Report(state, spans, spans * 64);
}
BENCHMARK(SpanWrite64);

}  // namespace

BENCHMARK_MAIN();
