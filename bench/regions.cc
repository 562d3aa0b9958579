// Region arithmetic on window-sized operands, validation of large rectangle
// lists and span clipping. Each set operation reports the time per output
// box (s_per_box) beside a memcpy of the same box bytes timed in the same
// run (memcpy_s_per_box), the floor any box-producing operation has.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "region/regions.h"

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

RegionRecord Box(int x1, int y1, int x2, int y2) {
    BoxRecord box = {short(x1), short(y1), short(x2), short(y2)};
    RegionRecord r;
    miRegionInit(&r, &box, 0);
    return r;
}

// The root window's clip list under a cascade of n windows of 400x300,
// each 5 pixels right of and below the one under it, starting at
// (start, start): the root box minus the staircase the windows cover.
RegionRecord CascadeClip(int n, int start) {
    RegionRecord clip = Box(0, 0, kScreenWidth, kScreenHeight);
    for (int i = 0; i < n; ++i) {
        RegionRecord w = Box(start + 5 * i, start + 3 * i, start + 5 * i + 400, start + 3 * i + 300);
        (void)miSubtract(&clip, &clip, &w);
        miRegionUninit(&w);
    }
    return clip;
}

// A tiled desktop: 100 x 100 small windows with gaps, 10,000 boxes.
RegionRecord TiledWindows() {
    RegionRecord all;
    miRegionInit(&all, nullptr, 0);
    std::vector<xRectangle> rects;
    for (int row = 0; row < 100; ++row)
        for (int col = 0; col < 100; ++col) rects.push_back({short(col * 12), short(row * 10), 8, 7});
    RegionPtr r = miRectsToRegion(int(rects.size()), rects.data(), CT_YXBANDED);
    all = *r;
    r->data = &miEmptyData;
    miRegionDestroy(r);
    return all;
}

// The root window's clip list under n windows of 60x40 to 260x240 strewn
// over the screen.
RegionRecord ScatteredClip(int n) {
    std::mt19937 rng(7);
    RegionRecord clip = Box(0, 0, kScreenWidth, kScreenHeight);
    for (int i = 0; i < n; ++i) {
        int w = 60 + int(rng() % 200), h = 40 + int(rng() % 200);
        int x = int(rng() % (kScreenWidth - w)), y = int(rng() % (kScreenHeight - h));
        RegionRecord win = Box(x, y, x + w, y + h);
        (void)miSubtract(&clip, &clip, &win);
        miRegionUninit(&win);
    }
    return clip;
}

// Operands by size class: about 1, 10, 100 and 10,000 boxes, and (200)
// the clip list under a cascade of 200 windows, whose bands hold one or
// two boxes each, the dearest shape per box.
RegionRecord Operand(int sizeClass) {
    switch (sizeClass) {
    case 1: return Box(100, 100, 600, 500);
    case 10: return CascadeClip(3, 40);
    case 100: return ScatteredClip(14);
    case 200: return CascadeClip(200, 20);
    default: return TiledWindows();
    }
}

double MemcpySecondsPerBox(long boxes) {
    if (boxes <= 0) return 0;
    std::vector<BoxRecord> src(boxes), dst(boxes);
    for (long i = 0; i < boxes; ++i) src[i] = {short(i), 1, short(i + 1), 2};
    long reps = std::max<long>(1, 20000000 / boxes);
    auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < reps; ++r) {
        std::memcpy(dst.data(), src.data(), boxes * sizeof(BoxRecord));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / double(reps) / double(boxes);
}

// A window move: the operand against itself moved by (7, 5).
template <Bool (*Op)(RegionPtr, RegionPtr, RegionPtr)>
void BM_SetOperation(benchmark::State& state) {
    RegionRecord a = Operand(int(state.range(0)));
    RegionRecord b;
    miRegionInit(&b, nullptr, 0);
    (void)miRegionCopy(&b, &a);
    miTranslateRegion(&b, 7, 5);
    RegionRecord d;
    miRegionInit(&d, nullptr, 0);
    for (auto _ : state) {
        if (!Op(&d, &a, &b)) state.SkipWithError("out of memory");
        benchmark::DoNotOptimize(d.data);
    }
    long out = RegionNumRects(&d);
    state.counters["in_boxes"] = double(RegionNumRects(&a));
    state.counters["out_boxes"] = double(out);
    state.counters["s_per_box"] = benchmark::Counter(
        double(std::max<long>(out, 1)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["memcpy_s_per_box"] = MemcpySecondsPerBox(out);
    miRegionUninit(&a);
    miRegionUninit(&b);
    miRegionUninit(&d);
}
BENCHMARK_TEMPLATE(BM_SetOperation, miUnion)->Name("miUnion")->Arg(1)->Arg(10)->Arg(100)->Arg(200)->Arg(10000);
BENCHMARK_TEMPLATE(BM_SetOperation, miIntersect)->Name("miIntersect")->Arg(1)->Arg(10)->Arg(100)->Arg(200)->Arg(10000);
BENCHMARK_TEMPLATE(BM_SetOperation, miSubtract)->Name("miSubtract")->Arg(1)->Arg(10)->Arg(100)->Arg(200)->Arg(10000);

// 100,000 rectangles: random ones over the screen; the pattern that makes
// a first-fit scatter quadratic (equal tops, distinct bottoms); and columns
// of distinct heights crossing rows under one box over all, whose partial
// unions grow quadratic while the result is one box.
std::vector<xRectangle> ValidateInput(int kind) {
    std::mt19937 rng(1);
    std::vector<xRectangle> rects;
    if (kind == 2) {
        for (int i = 0; i < 50000; ++i) rects.push_back({short(i % 16000 * 2), 0, 1, CARD16(1000 + i % 31000)});
        for (int i = 0; i < 49999; ++i) rects.push_back({0, short(i % 16000 * 2), 32000, 1});
        rects.push_back({0, 0, 32000, 32100});
        std::shuffle(rects.begin(), rects.end(), rng);
        return rects;
    }
    for (int i = 0; i < 100000; ++i) {
        if (kind == 1) {
            int group = i / 25000;
            rects.push_back({short(rng() % 16), short(group * 40), CARD16(20 + rng() % 16), CARD16(1 + i % 25000)});
        } else {
            rects.push_back({short(rng() % kScreenWidth), short(rng() % kScreenHeight), CARD16(1 + rng() % 64),
                             CARD16(1 + rng() % 64)});
        }
    }
    std::shuffle(rects.begin(), rects.end(), rng);
    return rects;
}

void BM_Validate(benchmark::State& state) {
    std::vector<xRectangle> rects = ValidateInput(int(state.range(0)));
    long out = 0;
    for (auto _ : state) {
        RegionPtr r = miRectsToRegion(int(rects.size()), rects.data(), CT_UNSORTED);
        if (!r) {
            state.SkipWithError("out of memory");
            break;
        }
        out = RegionNumRects(r);
        miRegionDestroy(r);
    }
    state.counters["rects"] = double(rects.size());
    state.counters["out_boxes"] = double(out);
}
BENCHMARK(BM_Validate)->Name("miRegionValidate/random")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate)->Name("miRegionValidate/equal_tops")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate)->Name("miRegionValidate/crossing")->Arg(2)->Unit(benchmark::kMillisecond);

// 1,000 spans of a polygon fill, one per row, against clips of 1, 10 and
// 100 boxes; sorted (as span fillers hand them over) or in reverse order.
RegionRecord SpanClip(int boxes) {
    if (boxes == 1) return Box(0, 0, kScreenWidth, kScreenHeight);
    int bands = boxes == 10 ? 5 : 10;
    int perBand = boxes / bands;
    std::vector<xRectangle> rects;
    for (int b = 0; b < bands; ++b)
        for (int k = 0; k < perBand; ++k)
            rects.push_back(
                {short(k * (kScreenWidth / perBand)), short(b * 100), CARD16(kScreenWidth / perBand / 2), 100});
    RegionPtr r = miRectsToRegion(int(rects.size()), rects.data(), CT_YXBANDED);
    RegionRecord clip = *r;
    r->data = &miEmptyData;
    miRegionDestroy(r);
    return clip;
}

void BM_ClipSpans(benchmark::State& state) {
    RegionRecord clip = SpanClip(int(state.range(0)));
    bool sorted = state.range(1) != 0;
    constexpr int kSpans = 1000;
    std::vector<PointRecord> points(kSpans), work(kSpans);
    std::vector<int> widths(kSpans, 600), workWidths(kSpans);
    for (int i = 0; i < kSpans; ++i) points[i] = {short((i * 37) % 600), short(sorted ? i : kSpans - 1 - i)};
    size_t room = 0;
    if (!miClipSpansRoom(&clip, kSpans, &room)) return;
    std::vector<PointRecord> outPoints(room);
    std::vector<int> outWidths(room);
    int out = 0;
    for (auto _ : state) {
        std::memcpy(work.data(), points.data(), kSpans * sizeof(PointRecord));
        std::memcpy(workWidths.data(), widths.data(), kSpans * sizeof(int));
        out = miClipSpans(&clip, work.data(), workWidths.data(), kSpans, outPoints.data(), outWidths.data(), sorted);
        benchmark::DoNotOptimize(outPoints.data());
    }
    state.counters["out_spans"] = out;
    state.counters["s_per_span"] =
        benchmark::Counter(kSpans, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    miRegionUninit(&clip);
}
BENCHMARK(BM_ClipSpans)
    ->Name("miClipSpans")
    ->ArgNames({"boxes", "sorted"})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Args({100, 1})
    ->Args({10, 0})
    ->Args({100, 0});

}  // namespace

BENCHMARK_MAIN();
