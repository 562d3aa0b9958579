// The one-bit framebuffer's inner loops on 4096 x 4096 bitmaps (2 MiB),
// each beside the memory primitive that bounds it, timed in the same run:
// copies beside memmove of the same bytes, fills beside memset. Also small
// 32 x 32 copies (cursor and glyph pixmaps) and bitmap-to-region
// conversion of a 1280 x 1024 bitmap per word.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "mfb/maskbits.h"
#include "mfb/mfbbitblt.h"
#include "mfb/mfbclip.h"
#include "mfb/mfbfillarea.h"
#include "mi/miregion.h"
#include "os.h"
#include "scrnintstr.h"
#include "windowstr.h"

// Stand-ins for core services not built yet; the library's own win when
// they are linked in. The benchmarks never reach them.
[[gnu::weak]] int serverGeneration = 1;
[[gnu::weak]] ScreenInfoRecord screenInfo;
[[gnu::weak]] int AllocateWindowPrivateIndex() { return 0; }
[[gnu::weak]] int AllocateGCPrivateIndex() { return 0; }
[[gnu::weak]] int AllocateScreenPrivateIndex() { return -1; }
[[gnu::weak]] Bool AllocateWindowPrivate(ScreenPtr, int, unsigned) { return FALSE; }
[[gnu::weak]] Bool AllocateGCPrivate(ScreenPtr, int, unsigned) { return FALSE; }
[[gnu::weak]] XID FakeClientID(int) { return 0; }
[[gnu::weak]] RegionPtr NotClippedByChildren(WindowPtr) { return nullptr; }
[[gnu::weak]] RegionPtr miHandleExposures(DrawablePtr, DrawablePtr, GCPtr, int, int, int, int, int, int,
                                          unsigned long) {
    return nullptr;
}
extern "C" {
[[gnu::weak]] void* Xalloc(unsigned long n) { return std::malloc(n ? n : 1); }
[[gnu::weak]] void* Xrealloc(void* p, unsigned long n) { return std::realloc(p, n ? n : 1); }
[[gnu::weak]] void Xfree(void* p) { std::free(p); }
[[gnu::weak]] void ErrorF(const char*, ...) {}
}

namespace {

constexpr int kSide = 4096;
constexpr std::size_t kBytes = static_cast<std::size_t>(kSide) * kSide / 8;   // 2 MiB

// A depth-1 pixmap over its own word buffer.
struct Bitmap {
    std::vector<std::uint32_t> words;
    PixmapRecord pix{};
    Bitmap(int width, int height) : words(static_cast<std::size_t>((width + 31) / 32) * height) {
        std::mt19937 rng(width * 31 + height);
        for (auto& w : words) w = static_cast<std::uint32_t>(rng());
        pix.header.kind = DRAWABLE_PIXMAP;
        pix.header.depth = 1;
        pix.header.bitsPerPixel = 1;
        pix.header.width = static_cast<CARD16>(width);
        pix.header.height = static_cast<CARD16>(height);
        pix.refCount = 1;
        pix.rowBytes = (width + 31) / 32 * 4;
        pix.data = words.data();
    }
    DrawablePtr drawable() { return &pix.header; }
};

void BM_Memmove(benchmark::State& state) {
    std::vector<unsigned char> a(kBytes, 1), b(kBytes, 2);
    for (auto _ : state) {
        std::memmove(b.data(), a.data(), kBytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_Memmove);

void BM_Memset(benchmark::State& state) {
    std::vector<unsigned char> a(kBytes, 1);
    for (auto _ : state) {
        std::memset(a.data(), 0xFF, kBytes);
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_Memset);

// Arguments: raster function, source bit shift.
void BM_DoBitblt(benchmark::State& state) {
    const int alu = static_cast<int>(state.range(0));
    const int shift = static_cast<int>(state.range(1));
    Bitmap src(kSide, kSide), dst(kSide, kSide);
    // A shifted copy covers one word less so the source stays inside its rows.
    BoxRecord box{0, 0, static_cast<short>(shift ? kSide - 32 : kSide), static_cast<short>(kSide)};
    RegionRecord region;
    miRegionInit(&region, &box, 1);
    PointRecord from{static_cast<short>(shift), 0};
    for (auto _ : state) {
        mfbDoBitblt(src.drawable(), dst.drawable(), alu, &region, &from);
        benchmark::DoNotOptimize(dst.words.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (box.x2 / 8) * kSide);
    miRegionUninit(&region);
}
BENCHMARK(BM_DoBitblt)->ArgNames({"alu", "shift"})->Args({GXcopy, 0})->Args({GXcopy, 13})->Args({GXxor, 0})->Args({GXxor, 13});

void BM_SolidWhiteArea(benchmark::State& state) {
    Bitmap dst(kSide, kSide);
    BoxRecord box{0, 0, kSide, kSide};
    for (auto _ : state) {
        mfbSolidWhiteArea(dst.drawable(), 1, &box, GXcopy, nullptr);
        benchmark::DoNotOptimize(dst.words.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_SolidWhiteArea);

void BM_TileAreaPPWCopy(benchmark::State& state) {
    Bitmap dst(kSide, kSide), tile(32, 8);
    BoxRecord box{0, 0, kSide, kSide};
    for (auto _ : state) {
        mfbTileAreaPPWCopy(dst.drawable(), 1, &box, GXcopy, &tile.pix);
        benchmark::DoNotOptimize(dst.words.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_TileAreaPPWCopy);

// 32 x 32 copies onto a screen-sized bitmap at every bit offset in turn.
void BM_Copy32x32(benchmark::State& state) {
    Bitmap src(32, 32), dst(1280, 1024);
    int i = 0;
    for (auto _ : state) {
        const int x = (i * 37) % (1280 - 32), y = (i * 13) % (1024 - 32);
        BoxRecord box{static_cast<short>(x), static_cast<short>(y), static_cast<short>(x + 32), static_cast<short>(y + 32)};
        RegionRecord region;
        miRegionInit(&region, &box, 1);
        PointRecord from{0, 0};
        mfbDoBitblt(src.drawable(), dst.drawable(), GXcopy, &region, &from);
        benchmark::DoNotOptimize(dst.words.data());
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Copy32x32);

// A shape mask of 1280 x 1024: a few filled discs and bars, so most words
// are uniform and the rows come in short runs of equal bands.
void BM_PixmapToRegion(benchmark::State& state) {
    Bitmap bitmap(1280, 1024);
    std::fill(bitmap.words.begin(), bitmap.words.end(), 0u);
    auto set = [&](int x, int y) { bitmap.words[static_cast<std::size_t>(y) * 40 + (x >> 5)] |= 1u << (x & 31); };
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1280; ++x) {
            const int dx = x - 640, dy = y - 512;
            if (dx * dx + dy * dy < 400 * 400 || (y % 100 < 20 && x > 100 && x < 300)) set(x, y);
        }
    for (auto _ : state) {
        RegionPtr r = mfbPixmapToRegion(&bitmap.pix);
        benchmark::DoNotOptimize(r);
        miRegionDestroy(r);
    }
    // Items are bitmap words: items_per_second inverted is the time per word.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 40 * 1024);
}
BENCHMARK(BM_PixmapToRegion);

}  // namespace

BENCHMARK_MAIN();
