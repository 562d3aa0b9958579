// Arcs: wide circles through the ellipse cache (hit, miss) and past it
// (tall arcs), partial and dashed wide arcs, filled arcs on the integer and the double path, zero-width
// circles. Each runs against a null FillSpans sink (the geometry alone) and
// a sink that memsets the same span bytes into a 4096 x 4096 byte
// framebuffer. Every figure is spans per second; px_per_span is the mean
// span width.
#include <benchmark/benchmark.h>

#include <X11/Xprotostr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gcstruct.h"
#include "mi/miarc.h"
#include "mi/mifillarc.h"
#include "mi/mizerarc.h"
#include "scrnintstr.h"
#include "span_sink.h"

namespace {

xArc Arc(int x, int y, int w, int h) {
    return xArc{static_cast<INT16>(x), static_cast<INT16>(y), static_cast<CARD16>(w), static_cast<CARD16>(h), 0,
                23040};
}

void Report(benchmark::State& state) {
    state.counters["spans_per_s"] = benchmark::Counter(static_cast<double>(target.spans), benchmark::Counter::kIsRate);
    state.counters["px_per_span"] = target.spans ? static_cast<double>(target.pixels) / target.spans : 0;
}

// sizes: the arc sizes cycled through; more than 25 distinct ones miss the
// cache on every call.
template <typename Draw>
void Run(benchmark::State& state, int lineWidth, const std::vector<xArc>& arcs, Draw draw) {
    Scene scene(lineWidth);
    target.sink = state.range(0) ? Sink::Memset : Sink::Null;
    target.spans = target.pixels = 0;
    size_t i = 0;
    for (auto _ : state) {
        xArc arc = arcs[i];
        if (++i == arcs.size()) i = 0;
        draw(&scene.drawable, &scene.gc, &arc);
    }
    Report(state);
    miFreeArcCache(nullptr, 0);
}

void PolyArc(DrawablePtr d, GCPtr gc, xArc* arc) { miPolyArc(d, gc, 1, arc); }
void FillArc(DrawablePtr d, GCPtr gc, xArc* arc) { miPolyFillArc(d, gc, 1, arc); }
void ZeroArc(DrawablePtr d, GCPtr gc, xArc* arc) { miZeroPolyArc(d, gc, 1, arc); }

void BM_WideCircle100CacheHit(benchmark::State& state) { Run(state, 3, {Arc(100, 100, 100, 100)}, PolyArc); }
void BM_WideCircle100CacheMiss(benchmark::State& state) {
    std::vector<xArc> arcs;
    for (int i = 0; i < 30; ++i) arcs.push_back(Arc(100, 100, 100 + (i & 1), 100 + i));
    Run(state, 3, arcs, PolyArc);
}
// Two tall sizes in turn, so every call computes its table.
void BM_WideArc1501Bypass(benchmark::State& state) {
    Run(state, 3, {Arc(100, 100, 1000, 1501), Arc(100, 100, 1000, 1502)}, PolyArc);
}
// Partial wide arcs: quadrant sweeps cut at their end faces, through the
// span store.
void BM_WideArc100Partial(benchmark::State& state) {
    Run(state, 5, {xArc{100, 100, 120, 90, 1000, 9000}}, PolyArc);
}
// A dashed arc 65535 high with dashes {1, 1}: thousands of pieces sharing
// one bypassed table. One iteration is the whole request.
void BM_DashedArc65535(benchmark::State& state) {
    static unsigned char dashes[2] = {1, 1};
    Scene scene(3);
    scene.gc.lineStyle = LineOnOffDash;
    scene.gc.dashes = dashes;
    scene.gc.dashCount = 2;
    target.sink = state.range(0) ? Sink::Memset : Sink::Null;
    target.spans = target.pixels = 0;
    for (auto _ : state) {
        xArc arc{0, 0, 400, 65535, 0, 23040};
        miPolyArc(&scene.drawable, &scene.gc, 1, &arc);
    }
    Report(state);
    miFreeArcCache(nullptr, 0);
}
void BM_FillArc800Integer(benchmark::State& state) { Run(state, 0, {Arc(100, 100, 800, 800)}, FillArc); }
void BM_FillArc801x800Double(benchmark::State& state) { Run(state, 0, {Arc(100, 100, 801, 800)}, FillArc); }
void BM_FillCircle100(benchmark::State& state) { Run(state, 0, {Arc(100, 100, 100, 100)}, FillArc); }
void BM_ZeroCircle100(benchmark::State& state) { Run(state, 0, {Arc(100, 100, 100, 100)}, ZeroArc); }

}  // namespace

BENCHMARK(BM_WideCircle100CacheHit)->Arg(0)->Arg(1);
BENCHMARK(BM_WideCircle100CacheMiss)->Arg(0)->Arg(1);
BENCHMARK(BM_WideArc1501Bypass)->Arg(0)->Arg(1);
BENCHMARK(BM_WideArc100Partial)->Arg(0)->Arg(1);
BENCHMARK(BM_DashedArc65535)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillArc800Integer)->Arg(0)->Arg(1);
BENCHMARK(BM_FillArc801x800Double)->Arg(0)->Arg(1);
BENCHMARK(BM_FillCircle100)->Arg(0)->Arg(1);
BENCHMARK(BM_ZeroCircle100)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
