// The worst polygon a client can send: FillPolygon, Complex, of N random
// points across the whole 16-bit range, drawn through a GC whose composite
// clip is a 1280 x 1024 root window, into the memset sink. Each figure is
// the time per request and per visible edge-row crossing (a side crossing a
// row of the clip: what the scan conversion has to walk), beside a memset
// of the clip's bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "graphics_context_records.h"
#include "mi/fill_polygon.h"
#include "span_sink.h"

namespace {

constexpr BoxRecord kRoot = {0, 0, 1280, 1024};

struct ClippedScene : Scene {
    BoxClip clip{gc, kRoot};

    explicit ClippedScene(int fillRule) { gc.fillRule = fillRule; }
};

std::vector<PointRecord> RandomPoints(int count) {
    std::mt19937 rng(65000);
    std::vector<PointRecord> points(static_cast<size_t>(count));
    for (auto& p : points)
        p = {static_cast<short>(static_cast<int>(rng() % 65536) - 32768),
             static_cast<short>(static_cast<int>(rng() % 65536) - 32768)};
    return points;
}

// The rows of the clip each side crosses, summed over the sides.
int64_t VisibleCrossings(const std::vector<PointRecord>& points) {
    int64_t crossings = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const PointRecord& a = points[i];
        const PointRecord& b = points[(i + 1) % points.size()];
        const int64_t top = std::max<int64_t>(std::min(a.y, b.y), kRoot.y1);
        const int64_t bottom = std::min<int64_t>(std::max(a.y, b.y), kRoot.y2);
        if (bottom > top) crossings += bottom - top;
    }
    return crossings;
}

// Args: number of points, fill rule.
void RandomComplexPolygon(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ClippedScene scene(static_cast<int>(state.range(1)));
    target.sink = Sink::Memset;
    const std::vector<PointRecord> points = RandomPoints(count);
    std::vector<PointRecord> scratch;
    for (auto _ : state) {
        scratch = points;
        miFillPolygon(&scene.drawable, &scene.gc, Complex, CoordModeOrigin, count, scratch.data());
    }
    const double requests = static_cast<double>(state.iterations());
    const double crossings = static_cast<double>(VisibleCrossings(points));
    state.counters["visible_crossings"] = crossings;
    state.counters["ms_per_request"] =
        benchmark::Counter(requests * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_crossing"] =
        benchmark::Counter(requests * crossings * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RandomComplexPolygon)
    ->ArgsProduct({{1000, 16000, 65000, 260000, 1000000}, {EvenOddRule, WindingRule}})
    ->ArgNames({"points", "rule"})
    ->Unit(benchmark::kMillisecond);

// The physical limit beside it: writing the clip's bytes once.
void MemsetClip(benchmark::State& state) {
    MemsetBox(state, kRoot);
}
BENCHMARK(MemsetClip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
