// The one-bit framebuffer's inner loops on 4096 x 4096 bitmaps (2 MiB),
// each beside the memory primitive that bounds it, timed in the same run:
// copies beside memmove of the same bytes, fills beside memset. Also small
// 32 x 32 copies (cursor and glyph pixmaps), bitmap-to-region conversion
// of a 1280 x 1024 bitmap per word, and two fast paths beside the generic
// procedures they replace, on a 1280 x 1024 bitmap drawn by a depth-1 GC
// of the server's own eight-bit screen: zero-width lines (mfbLineSS
// against miZeroLine through the GC's spans) and glyphs
// (mfbPolyGlyphBltWhite against miPolyGlyphBlt through PushPixels).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_generation.h"
#include "../tests/unit/synthetic_font.h"
#include "cfb/screen_init.h"
#include "core_services.h"
#include "dix/graphics_contexts.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resources.h"
#include "graphics_context_records.h"
#include "mfb/bit_masks.h"
#include "mfb/copy_area.h"
#include "mfb/bitmap_regions.h"
#include "mfb/fill_area.h"
#include "mfb/glyphs.h"
#include "mfb/lines.h"
#include "mi/glyph_blit.h"
#include "region/regions.h"
#include "mi/zero_width_lines.h"
#include "operating_system.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

constexpr int kSide = 4096;
constexpr std::size_t kBytes = static_cast<std::size_t>(kSide) * kSide / 8;  // 2 MiB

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
BENCHMARK(BM_DoBitblt)
    ->ArgNames({"alu", "shift"})
    ->Args({GXcopy, 0})
    ->Args({GXcopy, 13})
    ->Args({GXxor, 0})
    ->Args({GXxor, 13});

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
        BoxRecord box{static_cast<short>(x), static_cast<short>(y), static_cast<short>(x + 32),
                      static_cast<short>(y + 32)};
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

// ---- Fast paths beside the generic procedures -------------------------------------
// One server generation with the eight-bit screen over a heap framebuffer,
// set up as the server does it, so the depth-1 GC is the one mfbCreateGC
// and mfbValidateGC give the server: the generic procedures draw through
// its real spans and PushPixels.
constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

unsigned char* benchFramebuffer = nullptr;
Bool InitBenchScreen(int, ScreenPtr screen, int, char**) {
    return cfb32ScreenInit(screen, benchFramebuffer, kScreenWidth, kScreenHeight, 100, 100, kScreenWidth);
}

struct DepthOneScene {
    std::vector<unsigned char> framebuffer = std::vector<unsigned char>(size_t{kScreenWidth} * kScreenHeight);
    ScreenPtr screen = nullptr;
    PixmapPtr bitmap = nullptr;
    GCPtr gc = nullptr;
    bool ready = false;

    DepthOneScene() {
        if (!benchgen::BeginGeneration()) return;
        benchFramebuffer = framebuffer.data();
        const int index = AddScreen(InitBenchScreen, 0, nullptr);
        if (index < 0) return;
        screen = screenInfo.screens[index];
        if (!screen->CreateScreenResources(screen)) return;
        bitmap = screen->CreatePixmap(screen, kScreenWidth, kScreenHeight, 1);
        gc = bitmap ? CreateScratchGC(screen, 1) : nullptr;
        if (!gc) return;
        std::memset(bitmap->data, 0, static_cast<size_t>(bitmap->rowBytes) * kScreenHeight);
        XID values[2] = {GXcopy, 1};
        ready = DoChangeGC(gc, GCFunction | GCForeground, values, 0) == Success;
    }
    // The GC validated for the bitmap after a change (a new font).
    void Validate() {
        gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
        ValidateGC(&bitmap->header, gc);
    }
    DrawablePtr drawable() { return &bitmap->header; }
};

DepthOneScene& Scene() {
    static DepthOneScene scene;
    return scene;
}

// A random walk of 1000 lines inside the bitmap, steps up to the given
// length along each axis.
std::vector<PointRecord> Walk(int step) {
    std::mt19937 rng(static_cast<unsigned>(step));
    std::uniform_int_distribution<int> delta(-step, step);
    std::vector<PointRecord> points;
    int x = kScreenWidth / 2, y = kScreenHeight / 2;
    for (int i = 0; i <= 1000; ++i) {
        points.push_back({static_cast<short>(x), static_cast<short>(y)});
        x = std::clamp(x + delta(rng), 0, kScreenWidth - 1);
        y = std::clamp(y + delta(rng), 0, kScreenHeight - 1);
    }
    return points;
}

// Argument: the longest step of the walk. Items are lines.
template <void (*Draw)(DrawablePtr, GCPtr, int, int, DDXPointPtr)>
void ZeroLines(benchmark::State& state) {
    DepthOneScene& s = Scene();
    if (!s.ready) return state.SkipWithError("no depth-1 GC");
    s.Validate();
    if (s.gc->ops->Polylines != mfbLineSS) return state.SkipWithError("the GC does not hold mfbLineSS");
    const std::vector<PointRecord> walk = Walk(static_cast<int>(state.range(0)));
    std::vector<PointRecord> points;
    for (auto _ : state) {
        points = walk;
        Draw(s.drawable(), s.gc, CoordModeOrigin, static_cast<int>(points.size()), points.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(walk.size() - 1));
}
BENCHMARK_TEMPLATE(ZeroLines, mfbLineSS)->Name("LineSS")->ArgName("step")->Arg(8)->Arg(300);
BENCHMARK_TEMPLATE(ZeroLines, miZeroLine)->Name("GenericZeroLine")->ArgName("step")->Arg(8)->Arg(300);

// A terminal-like font of 95 glyphs in 8 x 13 cells, about a third of the
// ink bits set.
synth::Font& BenchFont() {
    static synth::Font* font = [] {
        std::mt19937 rng(121);
        std::map<unsigned, synth::Glyph> glyphs;
        for (unsigned code = 32; code < 127; ++code) {
            synth::Glyph g{0, 7, 8, 10, 3, {}};
            for (int r = 0; r < 13; ++r) {
                std::string row;
                for (int c = 0; c < 7; ++c) row += rng() % 3 == 0 ? '#' : '.';
                g.rows.push_back(row);
            }
            glyphs[code] = g;
        }
        auto* f = new synth::Font(glyphs, 10, 3);
        f->ptr()->refcnt = 1 << 20;  // the GC never frees it
        return f;
    }();
    return *font;
}

// Lines of 80 glyphs down the bitmap. Items are glyphs.
template <void (*Draw)(DrawablePtr, GCPtr, int, int, unsigned int, CharInfoPtr*, pointer)>
void Glyphs(benchmark::State& state) {
    DepthOneScene& s = Scene();
    if (!s.ready) return state.SkipWithError("no depth-1 GC");
    synth::Font& font = BenchFont();
    XID value = reinterpret_cast<XID>(font.ptr());
    if (DoChangeGC(s.gc, GCFont, &value, 1) != Success) return state.SkipWithError("font not taken");
    s.Validate();
    if (s.gc->ops->PolyGlyphBlt != mfbPolyGlyphBltWhite)
        return state.SkipWithError("the GC does not hold mfbPolyGlyphBltWhite");
    std::vector<CharInfoPtr> line;
    for (int i = 0; i < 80; ++i) {
        unsigned char code = static_cast<unsigned char>(32 + (i * 37) % 95);
        unsigned long found = 0;
        CharInfoPtr glyph = nullptr;
        font.ptr()->get_glyphs(font.ptr(), 1, &code, Linear8Bit, &found, &glyph);
        if (found != 1) return state.SkipWithError("glyph lookup failed");
        line.push_back(glyph);
    }
    int row = 0;
    for (auto _ : state) {
        const int x = 3 + (row * 5) % 17, y = 10 + (row * 13) % (kScreenHeight - 16);
        Draw(s.drawable(), s.gc, x, y, static_cast<unsigned>(line.size()), line.data(), nullptr);
        benchmark::ClobberMemory();
        ++row;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK_TEMPLATE(Glyphs, mfbPolyGlyphBltWhite)->Name("PolyGlyphBltWhite");
BENCHMARK_TEMPLATE(Glyphs, miPolyGlyphBlt)->Name("GenericPolyGlyphBlt");

}  // namespace

BENCHMARK_MAIN();
