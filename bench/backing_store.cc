// Backing store's copy inside one window: a 1280 x 1024 window whose right
// half is obscured and saved scrolls by one row up and by one row down
// through a full-mode GC (miBSDoCopy: the visible half moves on the
// screen, the saved half inside the backing pixmap), beside memmove of
// the same 1280 x 1023 bytes in one buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench_generation.h"
#include "cfb/privates.h"
#include "cfb/graphics_contexts.h"
#include "cfb/screen_init.h"
#include "cfb/windows.h"
#include "core_services.h"
#include "dix/graphics_contexts.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resources.h"
#include "mi/backing_store.h"
#include "region/regions.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

// Times CopyArea from a window to itself through a GC that carries backing store's private record,
// with a plain memmove as the yardstick. Both scroll benches share one Setup, built on first use:
// it starts a server generation, adds the screen, hooks GC creation, fills in a window by hand and
// validates a GC against it. Its ok flag turns true only at the last step, and Scroll refuses to
// run without it.
constexpr int kWidth = 1280, kHeight = 1024;
constexpr std::size_t kMovedBytes = static_cast<std::size_t>(kWidth) * (kHeight - 1);

// The screen is given this vector's raw data pointer, so the vector must not be resized once Setup
// has run.
std::vector<unsigned char> framebuffer(static_cast<std::size_t>(kWidth) * kHeight);

Bool InitScreen(int, ScreenPtr screen, int, char**) {
    return cfb32ScreenInit(screen, framebuffer.data(), kWidth, kHeight, 100, 100, kWidth);
}

// One generation with the eight-bit screen, the device's CreateGC below
// backing store, and the half-obscured window with its saved half.
struct Setup {
    ScreenPtr screen = nullptr;
    WindowRecord win{};
    // win.privates points at this array and one slot points at priv, so a Setup must stay where it
    // was built.
    PrivateSlot slots[16]{};
    CfbWindowPrivate priv{};
    GCPtr gc = nullptr;
    bool ok = false;

    Setup() {
        if (!benchgen::BeginGeneration()) return;
        const int index = AddScreen(InitScreen, 0, nullptr);
        if (index < 0) return;
        screen = screenInfo.screens[index];
        if (!screen->CreateScreenResources(screen)) return;
        // Has to come before CreateScratchGC below, so that the GC is made with the device
        // procedure already registered.
        miBSSetDeviceCreateGC(screen, cfbCreateGC);

        std::mt19937 rng(3);
        for (auto& b : framebuffer) b = static_cast<unsigned char>(rng());
        win.header.kind = DRAWABLE_WINDOW;
        win.header.windowClass = InputOutput;
        win.header.depth = 8;
        win.header.bitsPerPixel = 8;
        win.header.width = kWidth;
        win.header.height = kHeight;
        win.header.screen = screen;
        win.header.serialNumber = NEXT_SERIAL_NUMBER();
        win.mapped = win.realized = win.viewable = 1;
        win.privates = slots;
        slots[cfbWindowPrivateIndex].ptr = &priv;
        BoxRecord whole{0, 0, kWidth, kHeight};
        // The clip list holds x 0 to 639 while the inside region spans 0 to 1279; the difference,
        // 640 x 1024 pixels, is the obscured half.
        BoxRecord left{0, 0, kWidth / 2, kHeight};
        miRegionInit(&win.clipList, &left, 1);
        miRegionInit(&win.borderClip, &left, 1);
        miRegionInit(&win.insideRegion, &whole, 1);
        miRegionInit(&win.borderRegion, &whole, 1);
        if (!cfbCreateWindow(&win)) return;
        win.backgroundKind = BackgroundPixel;
        win.background.pixel = 7;
        win.backingStore = Always;
        miBSAllocate(&win);
        miCreateBSPixmap(&win, nullptr);
        auto* bs = miBSWindowRecord(&win);
        if (!bs || !bs->backingPixmap) return;
        gc = CreateScratchGC(screen, 8);
        if (!gc) return;
        gc->graphicsExposures = FALSE;
        // Scroll calls the GC's ops directly and never validates again, so the window's clip and
        // backing pixmap must be final by here.
        ValidateGC(&win.header, gc);
        // Without this private record the loop would not be timing backing store's copy.
        ok = miBSGetGCPrivate(gc) != nullptr;
    }
};

Setup& TheSetup() {
    static Setup s;
    return s;
}

void Scroll(benchmark::State& state, int srcy, int dsty) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("backing store set-up failed");
        return;
    }
    for (auto _ : state) {
        // Source and destination overlap in 1022 rows. Scrolling up takes rows 1..1023 to 0..1022;
        // scrolling down takes rows 0..1022 to 1..1023.
        RegionPtr r = s.gc->ops->CopyArea(&s.win.header, &s.win.header, s.gc, 0, srcy, kWidth, kHeight - 1, 0, dsty);
        if (r) miRegionDestroy(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMovedBytes));
}

void BM_DoCopyScrollUp(benchmark::State& state) {
    Scroll(state, 1, 0);
}
BENCHMARK(BM_DoCopyScrollUp);

void BM_DoCopyScrollDown(benchmark::State& state) {
    Scroll(state, 0, 1);
}
BENCHMARK(BM_DoCopyScrollDown);

void BM_MemmoveSameBytes(benchmark::State& state) {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(kWidth) * kHeight, 1);
    for (auto _ : state) {
        // Only the upward move is measured here; the ranges overlap, which rules out memcpy.
        std::memmove(buffer.data(), buffer.data() + kWidth, kMovedBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMovedBytes));
}
BENCHMARK(BM_MemmoveSameBytes);

}  // namespace

BENCHMARK_MAIN();
