// Arcs: the worst wide dashed arcs on a 1000 x 1000 area beside a memset of
// its bytes; wide circles through the ellipse cache (hit, miss) and past it
// (tall arcs), partial and dashed wide arcs, filled arcs on the integer and
// the double path and filled arcs over the whole screen beside the
// rectangle filler and a memset of the screen's bytes, zero-width circles.
// Each runs against a null FillSpans sink (the geometry alone) and
// a sink that memsets the same span bytes into a 4096 x 4096 byte
// framebuffer. Every figure is spans per second; px_per_span is the mean
// span width.
#include <benchmark/benchmark.h>

#include <X11/Xprotostr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics_context_records.h"
#include "mi/arcs.h"
#include "mi/filled_arcs.h"
#include "mi/fractional_polygons.h"
#include "mi/zero_width_arcs.h"
#include "screen_records.h"
#include "span_sink.h"

namespace {

xArc Arc(int x, int y, int w, int h) {
    return xArc{static_cast<INT16>(x), static_cast<INT16>(y), static_cast<CARD16>(w), static_cast<CARD16>(h), 0, 23040};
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

void PolyArc(DrawablePtr d, GCPtr gc, xArc* arc) {
    miPolyArc(d, gc, 1, arc);
}
void FillArc(DrawablePtr d, GCPtr gc, xArc* arc) {
    miPolyFillArc(d, gc, 1, arc);
}
void ZeroArc(DrawablePtr d, GCPtr gc, xArc* arc) {
    miZeroPolyArc(d, gc, 1, arc);
}

void BM_WideCircle100CacheHit(benchmark::State& state) {
    Run(state, 3, {Arc(100, 100, 100, 100)}, PolyArc);
}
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
// ---- Worst cases bounded by the visible area ---------------------------------------
// A 1000 x 1000 drawable stands for the mapped window: its rectangle is the
// area the drawing can change. Each figure is ns per request, with the
// visible piece-rows (the rows of that area each listed piece's spans
// cover, counted once per piece beforehand) and ns per piece-row; the
// memset of the area's bytes is measured in the same run.
constexpr int kWindow = 1000;

struct WorstArcs {
    std::vector<xArc> arcs;
    int lineWidth, lineStyle, capStyle;
};

std::vector<uint8_t> rowSeen;
int64_t rowsCovered = 0;
void RowFillSpans(DrawablePtr, GCPtr, int n, DDXPointPtr points, int*, int) {
    for (int i = 0; i < n; ++i)
        if (points[i].y >= 0 && points[i].y < kWindow && !rowSeen[size_t(points[i].y)]) {
            rowSeen[size_t(points[i].y)] = 1;
            ++rowsCovered;
        }
}
void RowPolyFillRect(DrawablePtr, GCPtr, int n, xRectangle* rects) {
    for (int i = 0; i < n; ++i)
        for (int y = std::max<int>(rects[i].y, 0); y < std::min<int>(rects[i].y + rects[i].height, kWindow); ++y)
            if (!rowSeen[size_t(y)]) {
                rowSeen[size_t(y)] = 1;
                ++rowsCovered;
            }
}

// The rows of the window each listed piece covers with pixels, summed over
// the pieces; *spanned: the rows of the window inside the pieces' rows,
// which the rasteriser evaluates.
int64_t VisiblePieceRows(Scene& scene, const WorstArcs& w, int64_t* spanned) {
    int64_t swept = miArcRowsSwept();
    GCOps ops = kOps;
    ops.FillSpans = RowFillSpans;
    ops.PolyFillRect = RowPolyFillRect;
    const GCOps* saved = scene.gc.ops;
    scene.gc.ops = &ops;
    ArcClipBox visible{0, 0, kWindow, kWindow};
    PhaseArcList* lists = miComputeVisibleArcs(w.arcs.data(), static_cast<int>(w.arcs.size()), &scene.gc, &visible);
    int64_t total = 0;
    for (int phase = 0; lists && phase < (w.lineStyle == LineDoubleDash ? 2 : 1); ++phase)
        for (int i = 0; i < lists[phase].narcs; ++i) {
            rowSeen.assign(kWindow, 0);
            rowsCovered = 0;
            ArcEnd ends[2];
            miArcSegment(&scene.drawable, &scene.gc, lists[phase].arcs[i].arc, &ends[0], &ends[1]);
            fillSpans(&scene.drawable, &scene.gc);
            total += rowsCovered;
        }
    miFreeArcs(lists, &scene.gc);
    scene.gc.ops = saved;
    *spanned = miArcRowsSwept() - swept;
    return total;
}

void RunWorst(benchmark::State& state, const WorstArcs& w, unsigned char* pattern = nullptr) {
    Scene scene(w.lineWidth);
    scene.drawable.width = scene.drawable.height = kWindow;
    scene.gc.lineStyle = w.lineStyle;
    scene.gc.capStyle = w.capStyle;
    static unsigned char dashes[2] = {4, 4};
    scene.gc.dashes = pattern ? pattern : dashes;
    int64_t spanned = 0;
    int64_t pieceRows = VisiblePieceRows(scene, w, &spanned);
    target.sink = Sink::Memset;
    target.spans = target.pixels = 0;
    std::vector<xArc> arcs = w.arcs;
    const int64_t walked = miSppRowsWalked();
    for (auto _ : state) {
        arcs = w.arcs;
        miPolyArc(&scene.drawable, &scene.gc, static_cast<int>(arcs.size()), arcs.data());
    }
    // Piece-rows: the rows of the window inside each visible piece's rows
    // (drawn_rows: those where it lays pixels), and the rows the caps and
    // joins work out; per_piece_row counts both.
    const double capRows = static_cast<double>(miSppRowsWalked() - walked) / static_cast<double>(state.iterations());
    state.counters["piece_rows"] = static_cast<double>(spanned);
    state.counters["drawn_rows"] = static_cast<double>(pieceRows);
    state.counters["cap_rows"] = capRows;
    if (spanned + capRows > 0)
        state.counters["per_piece_row"] =
            benchmark::Counter(static_cast<double>(spanned) + capRows,
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    Report(state);
    miFreeArcCache(nullptr, 0);
}

const xArc kHuge = {-32768, -32768, 65535, 65535, 0, 23040};

std::vector<xArc> ManyModerateArcs() {
    std::vector<xArc> arcs;
    uint32_t seed = 35;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffffff; };
    for (int i = 0; i < 13000; ++i) {
        int x = int(next() % 20000) - 10000, y = int(next() % 20000) - 10000;
        arcs.push_back(xArc{static_cast<INT16>(x), static_cast<INT16>(y), static_cast<CARD16>(50 + next() % 400),
                            static_cast<CARD16>(50 + next() % 400), static_cast<INT16>(next() % 23040),
                            static_cast<INT16>(23040 - next() % 9000)});
    }
    return arcs;
}

void BM_WorstArc65535Width65535(benchmark::State& state) {
    RunWorst(state, {{kHuge}, 65535, LineOnOffDash, CapButt});
}
// Round caps at every cut end of the widest pen: each cap is a half disc
// over the window, of which only the window's rows are worked out.
void BM_WorstArc65535Width65535RoundCaps(benchmark::State& state) {
    RunWorst(state, {{kHuge}, 65535, LineOnOffDash, CapRound});
}
// The widest pen with the shortest dashes: one-pixel pieces all round.
void BM_WorstArc65535Width65535Ones(benchmark::State& state) {
    static unsigned char ones[2] = {1, 1};
    RunWorst(state, {{kHuge}, 65535, LineOnOffDash, CapButt}, ones);
}
void BM_WorstArc65535Width2000(benchmark::State& state) {
    RunWorst(state, {{kHuge}, 2000, LineOnOffDash, CapButt});
}
void BM_WorstArc65535Width1000(benchmark::State& state) {
    RunWorst(state, {{kHuge}, 1000, LineOnOffDash, CapButt});
}
void BM_WorstArc65535Width2000Double(benchmark::State& state) {
    RunWorst(state, {{kHuge}, 2000, LineDoubleDash, CapButt});
}
// A ring of the same widths through the window.
void BM_Ring33000Width2000(benchmark::State& state) {
    RunWorst(state, {{xArc{500, -16000, 33000, 33000, 0, 23040}}, 2000, LineOnOffDash, CapButt});
}
void BM_Ring33000Width1000RoundCaps(benchmark::State& state) {
    RunWorst(state, {{xArc{500, -16000, 33000, 33000, 0, 23040}}, 1000, LineOnOffDash, CapRound});
}
void BM_ModerateDashedArcs13000(benchmark::State& state) {
    static const std::vector<xArc> arcs = ManyModerateArcs();
    RunWorst(state, {arcs, 30, LineOnOffDash, CapProjecting});
}
// 13,000 arcs of 45 degrees round one circle of radius 30000, each meeting
// the next, dashes {10, 10}: stepped exactly up to the request's budget,
// then by path length where nothing can be seen.
void BM_JoinedDashedArcs13000(benchmark::State& state) {
    static const std::vector<xArc> arcs = [] {
        std::vector<xArc> v;
        for (int i = 0; i < 13000; ++i)
            v.push_back(xArc{-29500, 500, 60000, 60000, static_cast<INT16>((i * 2880) % 23040), 2880});
        return v;
    }();
    static unsigned char dashes[2] = {10, 10};
    RunWorst(state, {arcs, 3, LineOnOffDash, CapRound}, dashes);
}
// The physical limit beside them: one memset of an area's bytes.
void MemsetArea(benchmark::State& state, int width, int height) {
    std::vector<uint8_t> bytes(size_t(width) * size_t(height));
    uint8_t value = 0;
    for (auto _ : state) {
        std::memset(bytes.data(), ++value, bytes.size());
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["per_px"] = benchmark::Counter(static_cast<double>(bytes.size()) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_MemsetWindow(benchmark::State& state) {
    MemsetArea(state, kWindow, kWindow);
}

// ---- Filled arcs covering the screen -------------------------------------------------
// A 1280 x 1024 drawable stands for the root window; each request fills
// one arc over the whole coordinate range (a pie slice of 300 degrees, a
// chord of 300 degrees, a whole circle and an ellipse on the double
// path) into the memset sink. Figures per visible pixel, beside the
// rectangle filler of the same sink over the whole area and a memset of
// the area's bytes in the same run.
constexpr int kScreenW = 1280, kScreenH = 1024;

void RunScreen(benchmark::State& state, const xArc& shape, int mode) {
    Scene scene(0);
    scene.drawable.width = kScreenW;
    scene.drawable.height = kScreenH;
    scene.gc.arcMode = static_cast<unsigned>(mode);
    target.sink = Sink::Memset;
    target.spans = target.pixels = 0;
    for (auto _ : state) {
        xArc arc = shape;
        miPolyFillArc(&scene.drawable, &scene.gc, 1, &arc);
    }
    state.counters["visible_px"] = static_cast<double>(target.pixels) / static_cast<double>(state.iterations());
    state.counters["per_px"] = benchmark::Counter(static_cast<double>(target.pixels),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Report(state);
}
void BM_FillPieSliceScreen(benchmark::State& state) {
    RunScreen(state, xArc{-32768, -32768, 65535, 65535, 260 * 64, 300 * 64}, ArcPieSlice);
}
void BM_FillChordScreen(benchmark::State& state) {
    RunScreen(state, xArc{-32768, -32768, 65535, 65535, 200 * 64, 300 * 64}, ArcChord);
}
void BM_FillCircleScreen(benchmark::State& state) {
    RunScreen(state, xArc{-32768, -32768, 65535, 65535, 0, 23040}, ArcPieSlice);
}
void BM_FillEllipseScreenDouble(benchmark::State& state) {
    RunScreen(state, xArc{-32000, -32768, 65535, 65000, 1000, 20000}, ArcPieSlice);
}
// The rectangle filler of the same sink over the whole area.
void BM_FillRectScreen(benchmark::State& state) {
    Scene scene(0);
    target.sink = Sink::Memset;
    target.spans = target.pixels = 0;
    xRectangle rect{0, 0, kScreenW, kScreenH};
    for (auto _ : state) SinkPolyFillRect(&scene.drawable, &scene.gc, 1, &rect);
    state.counters["per_px"] = benchmark::Counter(static_cast<double>(target.pixels),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_MemsetScreen(benchmark::State& state) {
    MemsetArea(state, kScreenW, kScreenH);
}

void BM_FillArc800Integer(benchmark::State& state) {
    Run(state, 0, {Arc(100, 100, 800, 800)}, FillArc);
}
void BM_FillArc801x800Double(benchmark::State& state) {
    Run(state, 0, {Arc(100, 100, 801, 800)}, FillArc);
}
void BM_FillCircle100(benchmark::State& state) {
    Run(state, 0, {Arc(100, 100, 100, 100)}, FillArc);
}
void BM_ZeroCircle100(benchmark::State& state) {
    Run(state, 0, {Arc(100, 100, 100, 100)}, ZeroArc);
}

}  // namespace

BENCHMARK(BM_WideCircle100CacheHit)->Arg(0)->Arg(1);
BENCHMARK(BM_WideCircle100CacheMiss)->Arg(0)->Arg(1);
BENCHMARK(BM_WideArc1501Bypass)->Arg(0)->Arg(1);
BENCHMARK(BM_WideArc100Partial)->Arg(0)->Arg(1);
BENCHMARK(BM_DashedArc65535)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemsetWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstArc65535Width65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstArc65535Width65535RoundCaps)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WorstArc65535Width65535Ones)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WorstArc65535Width2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstArc65535Width1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstArc65535Width2000Double)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ring33000Width2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ring33000Width1000RoundCaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModerateDashedArcs13000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinedDashedArcs13000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemsetScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillRectScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillPieSliceScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillChordScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillCircleScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillEllipseScreenDouble)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillArc800Integer)->Arg(0)->Arg(1);
BENCHMARK(BM_FillArc801x800Double)->Arg(0)->Arg(1);
BENCHMARK(BM_FillCircle100)->Arg(0)->Arg(1);
BENCHMARK(BM_ZeroCircle100)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
