// The eight-bit framebuffer's thin lines on a 1280 x 1024 pixmap with a
// one-box clip: segments of 8 and 1000 pixels through the one-box fast
// path and through the box-by-box procedure on the same clip, small
// circles through the arc walk, each beside the byte-store rate of the
// same number of pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cfb_bench_screen.h"
#include "cfb/one_box_lines.h"
#include "cfb/privates.h"
#include "cfb/lines.h"
#include "cfb/zero_width_arcs.h"
#include "graphics_context_records.h"
#include "region_records.h"
#include "screen_records.h"

namespace {

// Draws fixed batches of 1000 segments or circles by calling the line and arc procedures directly
// on a heap framebuffer, with a GC filled in by hand instead of validated. The benches share one
// Screen, built on first use. Segments is seeded by length alone, so for a given length the two
// segment benches and ByteStores work from the same list and their rates compare directly. Items
// are whole segments or circles, not pixels.
constexpr int kWidth = 1280, kHeight = 1024;

struct Screen {
    ScreenRecord screen{};
    std::vector<unsigned char> framebuffer = std::vector<unsigned char>(static_cast<std::size_t>(kWidth) * kHeight);
    PixmapRecord pixmap{};
    GCRecord gc{};
    PrivateSlot slots[4]{};
    CfbGCPrivate priv{};
    RegionRecord clip{};
    Screen() {
        MakeBenchScreen(screen, pixmap, framebuffer.data(), kWidth, kHeight);
        // No index is allocated here, so the index is set by hand and must match the slot that
        // holds priv.
        cfbGCPrivateIndex = 0;
        slots[0].ptr = &priv;
        gc.privates = slots;
        gc.screen = &screen;
        gc.alu = GXcopy;
        gc.planeMask = 0xFF;
        // Unlike CapNotLast, this draws the final point, so a segment of length 8 covers 9 pixels,
        // the count ByteStores writes.
        gc.capStyle = CapButt;
        clip.extents = BoxRecord{0, 0, kWidth, kHeight};
        // With no data block the region is the single box in extents, which oneRect below must
        // agree with.
        clip.data = nullptr;
        priv.mi.compositeClip = &clip;
        priv.mi.rop = GXcopy;
        priv.mi.oneRect = 1;
        // A fill computes (dst & and) ^ xor, so a zero and word drops the old pixel and each drawn
        // byte becomes 0x5A.
        priv.andWord = 0;
        priv.xorWord = 0x5A5A5A5A;
    }
    DrawablePtr drawable() { return &pixmap.header; }
};

Screen& TheScreen() {
    static Screen s;
    return s;
}

// Segments of the given length in random directions, inside the pixmap.
std::vector<xSegment> Segments(int length) {
    std::mt19937 rng(static_cast<unsigned>(length));
    std::vector<xSegment> segs;
    for (int i = 0; i < 1000; ++i) {
        // Keeps the far end inside: for length 1000, x1 is at most 277 and x2 at most 1277, y1 at
        // most 21 and y2 at most 1021. Length must stay below 1022, or the modulus for y1 is no
        // longer positive.
        const int x1 = static_cast<int>(rng() % (kWidth - length - 2)),
                  y1 = static_cast<int>(rng() % (kHeight - length - 2));
        // Runs from 0, a horizontal or vertical line, to length, an exact diagonal. Neither offset
        // is negative, so segments go right and down.
        const int minor = static_cast<int>(rng() % (length + 1));
        const bool ymajor = rng() & 1;
        segs.push_back(xSegment{static_cast<INT16>(x1), static_cast<INT16>(y1),
                                static_cast<INT16>(x1 + (ymajor ? minor : length)),
                                static_cast<INT16>(y1 + (ymajor ? length : minor))});
    }
    return segs;
}

void SegmentsOneRect(benchmark::State& state) {
    Screen& s = TheScreen();
    std::vector<xSegment> segs = Segments(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cfb8SegmentSS1Rect(s.drawable(), &s.gc, static_cast<int>(segs.size()), segs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(segs.size()));
}
BENCHMARK(SegmentsOneRect)->Arg(8)->Arg(1000);

void SegmentsBoxByBox(benchmark::State& state) {
    Screen& s = TheScreen();
    std::vector<xSegment> segs = Segments(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Same GC, clip and segments as SegmentsOneRect, so a difference in rate comes from the
        // procedure alone.
        cfbSegmentSS(s.drawable(), &s.gc, static_cast<int>(segs.size()), segs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(segs.size()));
}
BENCHMARK(SegmentsBoxByBox)->Arg(8)->Arg(1000);

// Byte stores of the same number of pixels along the same diagonal-ish
// paths (one store per pixel, no stepping decisions).
void ByteStores(benchmark::State& state) {
    Screen& s = TheScreen();
    const int length = static_cast<int>(state.range(0));
    std::vector<xSegment> segs = Segments(length);
    for (auto _ : state) {
        for (const xSegment& sg : segs) {
            // The stores run along one row from the segment's first point, whatever its slope; x1
            // + length is at most 1277, so they never leave the row.
            unsigned char* p = s.framebuffer.data() + sg.y1 * kWidth + sg.x1;
            for (int i = 0; i <= length; ++i) p[i] = 0x5A;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(segs.size()));
}
BENCHMARK(ByteStores)->Arg(8)->Arg(1000);

void SmallCircles(benchmark::State& state) {
    Screen& s = TheScreen();
    std::mt19937 rng(100);
    std::vector<xArc> arcs;
    const int d = static_cast<int>(state.range(0));
    // Angles count in 64ths of a degree, so 360 * 64 = 23040 is a full circle. For d = 100 the
    // left edge is at most 1177 and the right edge 1277, inside the clip.
    for (int i = 0; i < 1000; ++i)
        arcs.push_back(xArc{static_cast<INT16>(rng() % (kWidth - d - 2)), static_cast<INT16>(rng() % (kHeight - d - 2)),
                            static_cast<CARD16>(d), static_cast<CARD16>(d), 0, 360 * 64});
    for (auto _ : state) {
        cfbZeroPolyArcSS8Copy(s.drawable(), &s.gc, static_cast<int>(arcs.size()), arcs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(arcs.size()));
}
BENCHMARK(SmallCircles)->Arg(10)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
