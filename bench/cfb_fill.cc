// The eight-bit framebuffer's rectangle fills on a 1280 x 1024 screen,
// each beside memset of the same rows in the same run: the solid copy fill
// of the whole screen, of 64 x 64 and 8 x 8 boxes at x mod 4 = 0..3; the
// solid fill of each raster-op class (copy, xor, and, or, general) on the
// whole screen and on 500 x 500 boxes beside memset and memcpy of the same
// rows; the 4x4 rotated tile fill, the odd walk (W = 3, 17) and the
// whole-word walk (W = 8) of the whole screen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cfb_bench_screen.h"
#include "cfb/privates.h"
#include "cfb/filled_rectangles.h"
#include "cfb/raster_op_reduction.h"
#include "cfb/pixmaps.h"
#include "cfb/solid_fills.h"
#include "cfb/word_tile_fills.h"
#include "cfb/tile_fills.h"
#include "graphics_context_records.h"
#include "screen_records.h"

namespace {

constexpr int kWidth = 1280, kHeight = 1024;
constexpr std::size_t kScreenBytes = static_cast<std::size_t>(kWidth) * kHeight;

struct Screen {
    ScreenRecord screen{};
    std::vector<unsigned char> framebuffer = std::vector<unsigned char>(kScreenBytes);
    PixmapRecord pixmap{};
    GCRecord gc{};
    PrivateSlot slots[4]{};
    CfbGCPrivate priv{};
    Screen() {
        PixmapWidthPaddingInfo[8] = PixmapPaddingRecord{3, 2, 2};
        screen.CreatePixmap = cfbCreatePixmap;
        screen.DestroyPixmap = cfbDestroyPixmap;
        MakeBenchScreen(screen, pixmap, framebuffer.data(), kWidth, kHeight);
        cfbGCPrivateIndex = 0;
        slots[0].ptr = &priv;
        gc.privates = slots;
        gc.alu = GXcopy;
        gc.planeMask = 0xFF;
        priv.andWord = 0;
        priv.xorWord = 0x5A5A5A5A;
    }
    DrawablePtr drawable() { return &pixmap.header; }
};

Screen& TheScreen() {
    static Screen s;
    return s;
}

PixmapPtr Tile(int w, int h) {
    Screen& s = TheScreen();
    PixmapPtr t = cfbCreatePixmap(&s.screen, w, h, 8);
    std::mt19937 rng(w * 31 + h);
    auto* b = static_cast<unsigned char*>(t->data);
    for (int i = 0; i < t->rowBytes * h; ++i) b[i] = static_cast<unsigned char>(rng());
    return t;
}

// Boxes of side w x h tiling the screen, starting at x mod 4 = align.
std::vector<BoxRecord> Boxes(int w, int h, int align) {
    std::vector<BoxRecord> boxes;
    if (w == kWidth) {
        boxes.push_back(BoxRecord{0, 0, kWidth, kHeight});
        return boxes;
    }
    for (int y = 0; y + h <= kHeight; y += h)
        for (int x = align; x + w <= kWidth; x += w + 4)
            boxes.push_back(BoxRecord{static_cast<short>(x), static_cast<short>(y), static_cast<short>(x + w),
                                      static_cast<short>(y + h)});
    return boxes;
}

std::int64_t Pixels(const std::vector<BoxRecord>& boxes) {
    std::int64_t n = 0;
    for (const BoxRecord& b : boxes) n += static_cast<std::int64_t>(b.x2 - b.x1) * (b.y2 - b.y1);
    return n;
}

void SolidCopy(benchmark::State& state) {
    Screen& s = TheScreen();
    const int side = static_cast<int>(state.range(0));
    std::vector<BoxRecord> boxes = Boxes(side, side == kWidth ? kHeight : side, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        cfbFillRectSolidCopy(s.drawable(), &s.gc, static_cast<int>(boxes.size()), boxes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * Pixels(boxes));
}
BENCHMARK(SolidCopy)
    ->Args({kWidth, 0})
    ->Args({500, 2})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({64, 2})
    ->Args({64, 3})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({8, 2})
    ->Args({8, 3});

// memset of the same rows.
void Memset(benchmark::State& state) {
    Screen& s = TheScreen();
    const int side = static_cast<int>(state.range(0));
    std::vector<BoxRecord> boxes = Boxes(side, side == kWidth ? kHeight : side, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        for (const BoxRecord& b : boxes)
            for (int y = b.y1; y < b.y2; ++y)
                std::memset(s.framebuffer.data() + y * kWidth + b.x1, 0x5A, static_cast<std::size_t>(b.x2 - b.x1));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * Pixels(boxes));
}
BENCHMARK(Memset)->Args({kWidth, 0})->Args({500, 2})->Args({64, 0})->Args({64, 1})->Args({8, 0})->Args({8, 1});

// The solid fill of each raster-op class, its and and xor words reduced
// from a function, pixel and plane mask as GC validation does: copy, xor,
// and, or, and the general form (copy under a partial plane mask).
struct RopClass {
    int alu;
    CARD32 planeMask;
    CfbBoxFillProcPtr fill;
};
constexpr RopClass kRopClasses[] = {{GXcopy, 0xFF, cfbFillRectSolidCopy},
                                    {GXxor, 0xFF, cfbFillRectSolidXor},
                                    {GXand, 0xFF, cfbFillRectSolidGeneral},
                                    {GXor, 0xFF, cfbFillRectSolidGeneral},
                                    {GXcopy, 0x3C, cfbFillRectSolidGeneral}};
constexpr const char* kRopClassNames[] = {"copy", "xor", "and", "or", "general"};

void SolidClass(benchmark::State& state) {
    Screen& s = TheScreen();
    const RopClass& c = kRopClasses[state.range(0)];
    state.SetLabel(kRopClassNames[state.range(0)]);
    const int side = static_cast<int>(state.range(1));
    std::vector<BoxRecord> boxes = Boxes(side, side == kWidth ? kHeight : side, 1);
    const CfbGCPrivate saved = s.priv;
    cfbReduceRasterOp(c.alu, 0x5A, c.planeMask, &s.priv.andWord, &s.priv.xorWord);
    for (auto _ : state) {
        c.fill(s.drawable(), &s.gc, static_cast<int>(boxes.size()), boxes.data());
        benchmark::ClobberMemory();
    }
    s.priv = saved;
    state.SetBytesProcessed(state.iterations() * Pixels(boxes));
}
BENCHMARK(SolidClass)->ArgsProduct({{0, 1, 2, 3, 4}, {kWidth, 500}});

// memcpy of the same rows from a second screen's worth of bytes: the bound
// for a fill that reads each pixel as well as writing it.
void Memcpy(benchmark::State& state) {
    Screen& s = TheScreen();
    const int side = static_cast<int>(state.range(0));
    std::vector<BoxRecord> boxes = Boxes(side, side == kWidth ? kHeight : side, 1);
    std::vector<unsigned char> source(kScreenBytes, 0x33);
    for (auto _ : state) {
        for (const BoxRecord& b : boxes)
            for (int y = b.y1; y < b.y2; ++y)
                std::memcpy(s.framebuffer.data() + y * kWidth + b.x1, source.data() + y * kWidth + b.x1,
                            static_cast<std::size_t>(b.x2 - b.x1));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * Pixels(boxes));
}
BENCHMARK(Memcpy)->Arg(kWidth)->Arg(500);

void Tile32Copy(benchmark::State& state) {
    Screen& s = TheScreen();
    PixmapPtr tile = Tile(4, 4);
    s.priv.mi.rotatedPattern = tile;
    BoxRecord box{0, 0, kWidth, kHeight};
    for (auto _ : state) {
        cfbFillRectTile32Copy(s.drawable(), &s.gc, 1, &box);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
    s.priv.mi.rotatedPattern = nullptr;
    cfbDestroyPixmap(tile);
}
BENCHMARK(Tile32Copy);

void Walk(benchmark::State& state) {
    Screen& s = TheScreen();
    const int w = static_cast<int>(state.range(0));
    PixmapPtr tile = Tile(w, 5);
    BoxRecord box{1, 0, kWidth, kHeight};
    for (auto _ : state) {
        if (w % 4 == 0)
            cfbFillBoxTile32sCopy(s.drawable(), 1, &box, tile, 3, 0, GXcopy, 0xFF);
        else
            cfbFillBoxTileOddCopy(s.drawable(), 1, &box, tile, 3, 0, GXcopy, 0xFF);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (kScreenBytes - kHeight));
    cfbDestroyPixmap(tile);
}
BENCHMARK(Walk)->Arg(3)->Arg(17)->Arg(8);

void WalkAligned(benchmark::State& state) {
    Screen& s = TheScreen();
    const int w = static_cast<int>(state.range(0));
    PixmapPtr tile = Tile(w, 5);
    BoxRecord box{0, 0, kWidth, kHeight};
    for (auto _ : state) {
        cfbFillBoxTile32sCopy(s.drawable(), 1, &box, tile, 0, 0, GXcopy, 0xFF);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
    cfbDestroyPixmap(tile);
}
BENCHMARK(WalkAligned)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
