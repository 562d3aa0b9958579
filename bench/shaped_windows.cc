// A window shaped by a one-pixel checkerboard bitmap of side 256, 512 and
// 1024 (32,768, 131,072 and 524,288 rectangles), with a sibling over part
// of it: the bitmap turned into a region alone, ShapeMask's work (that
// region made the bounding shape and the clips validated), and a one-pixel
// move of the shaped window (ValidateTree and HandleValidateExposures,
// painting and copying stubbed out). Targets at 131,072 rectangles: the
// shape under 0.5 s, each move under 0.2 s; at 524,288 the shape under 2 s.
// Each figure beside a copy of the shape's boxes, the least any of them
// can cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../tests/unit/window_tree_model.h"
#include "mfb/bitmap_regions.h"

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// A depth-1 pixmap of the side with every other pixel set, alternating by
// row.
struct Checkerboard {
    PixmapRecord pixmap{};
    std::vector<std::uint32_t> words;
    explicit Checkerboard(int side) {
        const int stride = (side + 31) / 32;
        words.assign(static_cast<size_t>(stride) * side, 0);
        for (int y = 0; y < side; y++)
            for (int i = 0; i < stride; i++)
                words[static_cast<size_t>(y) * stride + i] = y % 2 ? 0xAAAAAAAAu : 0x55555555u;
        pixmap.header.kind = DRAWABLE_PIXMAP;
        pixmap.header.depth = 1;
        pixmap.header.bitsPerPixel = 1;
        pixmap.header.width = static_cast<CARD16>(side);
        pixmap.header.height = static_cast<CARD16>(side);
        pixmap.rowBytes = stride * 4;
        pixmap.data = words.data();
    }
};

// The shaped window and a sibling over its lower right part, on a harness
// whose painting and copying cost nothing.
struct Desk {
    wintree::Harness h{kScreenWidth, kScreenHeight};
    WindowPtr shaped = nullptr;
    Desk(int side) {
        h.screen.WindowExposures = miWindowExposures;
        h.screen.PaintWindowBackground = [](WindowPtr, RegionPtr, int) {};
        h.screen.PaintWindowBorder = [](WindowPtr, RegionPtr, int) {};
        h.screen.CopyWindow = [](WindowPtr, PointRecord, RegionPtr) {};
        shaped = h.Create(&h.root, 10, 10, side, side, 0, ExposureMask | VisibilityChangeMask);
        MapWindow(shaped, &h.client);
        WindowPtr over = h.Create(&h.root, 10 + side / 2, 10 + side / 2, 300, 200, 1, ExposureMask);
        MapWindow(over, &h.client);
        h.SetBoundingShape(shaped, {}, false);
    }
    void Shape(RegionPtr region) {
        miRegionDestroy(shaped->optional->boundingShape);
        shaped->optional->boundingShape = region;
        h.screen.SetShape(shaped);
    }
};

void BitmapToRegion(benchmark::State& state) {
    Checkerboard board(static_cast<int>(state.range(0)));
    long rects = 0;
    for (auto _ : state) {
        RegionPtr region = mfbPixmapToRegion(&board.pixmap);
        rects = RegionNumRects(region);
        miRegionDestroy(region);
    }
    state.counters["rects"] = double(rects);
}

// Time per iteration: the shape set anew from the bitmap.
void ShapeMask(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    Checkerboard board(side);
    Desk d(side);
    for (auto _ : state) d.Shape(mfbPixmapToRegion(&board.pixmap));
    state.counters["rects"] = double(RegionNumRects(d.shaped->optional->boundingShape));
}

// Time per iteration: one move of the shaped window, right one pixel, then
// back.
void MoveShaped(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    Checkerboard board(side);
    Desk d(side);
    d.Shape(mfbPixmapToRegion(&board.pixmap));
    int dx = 1;
    for (auto _ : state) {
        d.h.screen.MoveWindow(d.shaped, d.shaped->originX + dx, d.shaped->originY, d.shaped->nextSibling, VTMove);
        dx = -dx;
    }
    state.counters["rects"] = double(RegionNumRects(d.shaped->optional->boundingShape));
}

// The floor: one copy of the shape's boxes.
void CopyBoxes(benchmark::State& state) {
    Checkerboard board(static_cast<int>(state.range(0)));
    RegionPtr shape = mfbPixmapToRegion(&board.pixmap);
    RegionRecord copy;
    miRegionInit(&copy, nullptr, 1);
    for (auto _ : state) {
        (void)miRegionCopy(&copy, shape);
        benchmark::DoNotOptimize(copy.data);
        miRegionEmpty(&copy);
    }
    miRegionUninit(&copy);
    miRegionDestroy(shape);
}

BENCHMARK(BitmapToRegion)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(ShapeMask)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveShaped)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyBoxes)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
