// The worst wide and dashed lines a client can send (65535 wide, dashed,
// across the whole 16-bit range), drawn through a GC whose composite clip
// is a 1000 x 1000 window, into the memset sink. Each figure is the time
// per request and per visible piece-row (one span handed to FillSpans: a
// row of the clip that a visible piece covers), beside a memset of the
// clip's bytes measured in the same run. The same lines wholly outside the
// clip show what invisible pieces cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics_context_records.h"
#include "mi/gc_procedures.h"
#include "mi/rectangle_outlines.h"
#include "mi/segments.h"
#include "mi/wide_lines.h"
#include "region_records.h"
#include "span_sink.h"

namespace {

constexpr BoxRecord kWindow = {100, 100, 1100, 1100};

// The bench scene with the window as its composite clip and Polylines
// going to the wide dashed line code.
struct ClippedScene : Scene {
    BoxClip clip{gc, kWindow};
    GCOps ops = kOps;

    ClippedScene(int lineWidth, int lineStyle, int capStyle, int joinStyle) : Scene(lineWidth) {
        gc.lineStyle = lineStyle;
        gc.capStyle = capStyle;
        gc.joinStyle = joinStyle;
        ops.Polylines = lineStyle == LineSolid ? miWideLine : miWideDash;
        gc.ops = &ops;
    }
};

enum Kind { kPolyLine, kPolyLineRelative, kPolySegment, kPolyRectangle };

// Visible lines run across the whole range; the invisible ones are the
// same squeezed into the columns left of -24576, where a 30000-wide line
// still misses the window.
void Send(ClippedScene& s, int kind, bool visible) {
    auto at = [visible](int v) { return static_cast<short>(visible ? v : -32768 + (v + 32768) / 8); };
    switch (kind) {
    case kPolyLine: {
        PointRecord points[] = {{at(-32768), -32768}, {at(32767), 32767}, {at(-32768), 32767}, {at(32767), -32768}};
        s.gc.ops->Polylines(&s.drawable, &s.gc, CoordModeOrigin, 4, points);
        break;
    }
    case kPolyLineRelative: {
        short step = visible ? 32767 : 4095;
        PointRecord points[] = {
            {at(-32768), -32768}, {step, 32767}, {step, 32767}, {short(-step - 1), 0}, {short(-step - 1), 0}};
        s.gc.ops->Polylines(&s.drawable, &s.gc, CoordModePrevious, 5, points);
        break;
    }
    case kPolySegment: {
        xSegment segments[] = {{at(-32768), -32768, at(32767), 32767}, {at(32767), -32768, at(-32768), 32767}};
        miPolySegment(&s.drawable, &s.gc, 2, segments);
        break;
    }
    case kPolyRectangle: {
        xRectangle rects[] = {{at(-32768), -32768, static_cast<unsigned short>(visible ? 65535 : 8191), 65535}};
        miPolyRectangle(&s.drawable, &s.gc, 1, rects);
        break;
    }
    }
}

// Args: request kind, cap style, line style, visible (1) or moved wholly
// off the clip (0), memset sink (1) or null sink (0: the geometry alone).
void WorstWideDash(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int cap = static_cast<int>(state.range(1));
    const int style = static_cast<int>(state.range(2));
    const bool visible = state.range(3) != 0;
    ClippedScene scene(65535, style, cap, JoinMiter);
    if (!visible) scene.gc.lineWidth = 30000;
    target.sink = state.range(4) ? Sink::Memset : Sink::Null;
    target.spans = 0;
    target.pixels = 0;
    for (auto _ : state) Send(scene, kind, visible);
    const double requests = static_cast<double>(state.iterations());
    state.counters["piece_rows"] = static_cast<double>(target.spans) / requests;
    state.counters["ns_per_request"] =
        benchmark::Counter(requests * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_piece_row"] = benchmark::Counter(static_cast<double>(target.spans) * 1e-9,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WorstWideDash)
    ->ArgsProduct({{kPolyLine, kPolySegment, kPolyRectangle},
                   {CapButt, CapRound, CapProjecting},
                   {LineOnOffDash},
                   {1, 0},
                   {1, 0}})
    ->ArgsProduct({{kPolyLineRelative}, {CapButt, CapRound}, {LineOnOffDash, LineDoubleDash}, {1, 0}, {1, 0}})
    ->ArgNames({"kind", "cap", "style", "visible", "memset"})
    ->Unit(benchmark::kMillisecond);

// The physical limit beside them: writing the clip's bytes once.
void MemsetClip(benchmark::State& state) {
    MemsetBox(state, kWindow);
}
BENCHMARK(MemsetClip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
