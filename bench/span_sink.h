// The span sinks the generic-drawing benches draw into: a null sink (the
// geometry alone) and one that memsets the same span bytes into a
// 4096 x 4096 byte framebuffer, with the GC procedure tables that route a
// drawing's FillSpans, PolyFillRect and PolyPoint there, and a scene of one
// 4096 x 4096 depth-8 pixmap header and a GC using them. Included by one
// bench program each.
#ifndef QZ_BENCH_SPAN_SINK_H
#define QZ_BENCH_SPAN_SINK_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics_context_records.h"
#include "mi/gc_procedures.h"
#include "region_records.h"
#include "screen_records.h"

// Stand-ins for the core's GC change and validation and the screen's bias
// index, so a bench program does not pull in the core's GC unit and screen
// set-up; the library's win when they are linked in for another reason.
[[gnu::weak]] int DoChangeGC(GCPtr gc, CARD32 mask, XID* values, int) {
    if (mask & GCForeground) gc->foreground = static_cast<CARD32>(values[0]);
    return Success;
}
[[gnu::weak]] void ValidateGC(DrawablePtr drawable, GCPtr gc) {
    gc->changeMask = 0;
    gc->serialNumber = drawable->serialNumber;
}
[[gnu::weak]] int miZeroLineScreenIndex = -1;

namespace {

constexpr int kSide = 4096;

enum class Sink { Null, Memset };

struct Target {
    std::vector<uint8_t> framebuffer = std::vector<uint8_t>(size_t{kSide} * kSide);
    Sink sink = Sink::Null;
    int64_t spans = 0;
    int64_t pixels = 0;

    void Row(int64_t x, int64_t y, int64_t width, uint8_t value) {
        ++spans;
        pixels += width;
        if (sink == Sink::Null) return;
        if (y < 0 || y >= kSide) return;
        int64_t end = std::min<int64_t>(x + width, kSide);
        if (x < 0) x = 0;
        if (end > x) std::memset(&framebuffer[size_t(y) * kSide + size_t(x)], value, size_t(end - x));
    }
};

Target target;

void SinkFillSpans(DrawablePtr, GCPtr gc, int n, DDXPointPtr points, int* widths, int) {
    auto value = static_cast<uint8_t>(gc->foreground);
    for (int i = 0; i < n; ++i) target.Row(points[i].x, points[i].y, widths[i], value);
}
void SinkPolyFillRect(DrawablePtr, GCPtr gc, int n, xRectangle* rects) {
    auto value = static_cast<uint8_t>(gc->foreground);
    for (int i = 0; i < n; ++i)
        for (int y = 0; y < rects[i].height; ++y) target.Row(rects[i].x, rects[i].y + y, rects[i].width, value);
}
void SinkPolyPoint(DrawablePtr, GCPtr gc, int, int n, DDXPointPtr points) {
    for (int i = 0; i < n; ++i) target.Row(points[i].x, points[i].y, 1, static_cast<uint8_t>(gc->foreground));
}
void NoValidate(GCPtr, CARD32, DrawablePtr) {}
void NoChange(GCPtr, CARD32) {}

const GCFuncs kFuncs = {NoValidate, NoChange, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
GCOps MakeOps() {
    GCOps ops{};
    ops.FillSpans = SinkFillSpans;
    ops.PolyFillRect = SinkPolyFillRect;
    ops.PolyPoint = SinkPolyPoint;
    return ops;
}
const GCOps kOps = MakeOps();

// The drawable and GC every drawing of a bench goes through: GXcopy,
// foreground 1, background 2, butt caps, miter joins, pie-slice arcs,
// dashes {8, 4}.
struct Scene {
    ScreenRecord screen{};
    DrawableHeader drawable{};
    GCRecord gc{};
    unsigned char dashes[2] = {8, 4};

    explicit Scene(int lineWidth = 0) {
        drawable.kind = DRAWABLE_PIXMAP;
        drawable.depth = 8;
        drawable.bitsPerPixel = 8;
        drawable.width = kSide;
        drawable.height = kSide;
        drawable.screen = &screen;
        drawable.serialNumber = 1;
        gc.screen = &screen;
        gc.alu = GXcopy;
        gc.planeMask = ~0u;
        gc.foreground = 1;
        gc.background = 2;
        gc.lineWidth = static_cast<CARD16>(lineWidth);
        gc.capStyle = CapButt;
        gc.joinStyle = JoinMiter;
        gc.arcMode = ArcPieSlice;
        gc.translateToDrawable = 1;
        gc.dashes = dashes;
        gc.dashCount = 2;
        gc.funcs = &kFuncs;
        gc.ops = &kOps;
        gc.serialNumber = 1;
    }
};

// A composite clip of one box for a scene's GC, held as the framebuffer's
// GC private holds it, so the drawing code sees the clip's extents.
struct BoxClip {
    PrivateSlot slots[1] = {};
    MiGCPrivate priv{};
    RegionRecord clip;

    BoxClip(GCRecord& gc, const BoxRecord& box) : clip{box, nullptr} {
        miRegisterGCPrivateIndex(0);
        priv.compositeClip = &clip;
        slots[0].ptr = &priv;
        gc.privates = slots;
    }
    BoxClip(const BoxClip&) = delete;
    BoxClip& operator=(const BoxClip&) = delete;
};

// The physical limit a clipped drawing's figures stand beside: a memset of
// the box's bytes in the framebuffer, per iteration, with the time per row.
inline void MemsetBox(benchmark::State& state, const BoxRecord& box) {
    const int width = box.x2 - box.x1, height = box.y2 - box.y1;
    for (auto _ : state) {
        for (int y = 0; y < height; ++y)
            std::memset(&target.framebuffer[size_t(box.y1 + y) * kSide + box.x1], 1, size_t(width));
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(state.iterations()) * height * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height);
}

}  // namespace

#endif
