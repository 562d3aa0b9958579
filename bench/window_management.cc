// Window moves through the window-management procedures: a 1-pixel move of
// the top window of a 200-window cascade, and of a 1000x800 window over
// 1,000 small ones. Each move runs MarkOverlappedWindows, ValidateTree and
// HandleValidateExposures (CopyWindow and painting stubbed out); beside it
// runs the region arithmetic alone on the same clip lists (one intersection
// and one subtraction per window the moved window overlaps), the floor the
// validation cannot go below. Target: under 100 us per move, so a 60 Hz
// drag costs under 1% of a core.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/unit/window_tree_model.h"

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// A harness whose painting and copying cost nothing, so the figures are
// the window-management work alone.
struct Desk {
    wintree::Harness h{kScreenWidth, kScreenHeight};
    WindowPtr top = nullptr;
    std::vector<WindowPtr> below;

    Desk() {
        h.screen.WindowExposures = miWindowExposures;
        h.screen.PaintWindowBackground = [](WindowPtr, RegionPtr, int) {};
        h.screen.PaintWindowBorder = [](WindowPtr, RegionPtr, int) {};
        h.screen.CopyWindow = [](WindowPtr, PointRecord, RegionPtr) {};
    }
    WindowPtr Add(int x, int y, int w, int hh) {
        WindowPtr win = h.Create(&h.root, x, y, w, hh, 1, ExposureMask | VisibilityChangeMask);
        MapWindow(win, &h.client);
        return win;
    }
};

void Cascade(Desk& d) {
    for (int i = 0; i < 200; i++) {
        WindowPtr w = d.Add(5 * (i % 150), 4 * (i % 150) + i / 150 * 20, 400, 300);
        d.below.push_back(w);
    }
    d.top = d.below.back();
    d.below.pop_back();
}

void BigOverSmall(Desk& d) {
    for (int i = 0; i < 1000; i++) d.below.push_back(d.Add((i % 40) * 32, (i / 40) * 36, 28, 30));
    d.top = d.Add(100, 60, 1000, 800);
}

// Time per iteration is time per move: right one pixel, then back.
void MoveTop(benchmark::State& state, void (*build)(Desk&)) {
    Desk d;
    build(d);
    int dx = 1;
    for (auto _ : state) {
        const int x = d.top->originX - d.top->borderWidth + dx;
        const int y = d.top->originY - d.top->borderWidth;
        d.h.screen.MoveWindow(d.top, x, y, d.top->nextSibling, VTMove);
        dx = -dx;
    }
}

// The same windows' clip lists against the moved window's border region.
void RegionOpsOnly(benchmark::State& state, void (*build)(Desk&)) {
    Desk d;
    build(d);
    std::vector<WindowPtr> hit;
    for (WindowPtr w : d.below)
        if (miRectIn(&w->borderRegion, &d.top->borderRegion.extents) != RectOutside) hit.push_back(w);
    RegionRecord scratch;
    miRegionInit(&scratch, nullptr, 1);
    for (auto _ : state) {
        for (WindowPtr w : hit) {
            (void)miIntersect(&scratch, &w->borderClip, &w->borderRegion);
            (void)miSubtract(&scratch, &scratch, &d.top->borderRegion);
            benchmark::DoNotOptimize(scratch.data);
        }
    }
    miRegionUninit(&scratch);
    state.counters["windows"] = double(hit.size());
}

BENCHMARK_CAPTURE(MoveTop, cascade_200, Cascade)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RegionOpsOnly, cascade_200, Cascade)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(MoveTop, big_over_1000, BigOverSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RegionOpsOnly, big_over_1000, BigOverSmall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
