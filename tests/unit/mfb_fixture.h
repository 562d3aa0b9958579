// Fixtures of the depth-1 framebuffer tests: word buffers whose unused
// words are poisoned under the address sanitizer, pixmaps and windows over
// them, a depth-1 screen over a heap framebuffer, GCs with their private,
// regions from box lists, and the start of a fresh server generation. The
// core services (private indices, pixmap blocks, scratch headers,
// exposures) are the library's own. Include it in exactly one file of a
// test program.
#ifndef QZ_TESTS_UNIT_MFB_FIXTURE_H
#define QZ_TESTS_UNIT_MFB_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "alloc_fault.h"
#include "bit_model.h"
#include "core_services.h"
#include "dix/privates.h"
#include "dix/pixmaps.h"
#include "graphics_context_records.h"
#include "mfb/bit_masks.h"
#include "mfb/pixmaps.h"
#include "mfb/screen_init.h"
#include "mi/gc_procedures.h"
#include "region/regions.h"
#include "mi/screen_init.h"
#include "basic_types.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "region_records.h"
#include "screen_records.h"
#include "window_records.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MFB_TEST_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define MFB_TEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define MFB_TEST_POISON(p, n) ((void)(p), (void)(n))
#define MFB_TEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace mfbtest {

using bitmodel::BitModel;

// Starts a new server generation the way the server's main loop does:
// the generation number moves on and the screen, window and GC private
// indices are handed out from 0 again.
inline void NewGeneration() {
    serverGeneration++;
    ResetScreenPrivates();
    ResetWindowPrivates();
    ResetGCPrivates();
}

// ---- Word buffers ------------------------------------------------------------------
// Rows of stride words starting 8-byte aligned, so the sanitizer can
// poison exactly the words a procedure must not touch.
struct WordBuffer {
    std::uint32_t* words = nullptr;
    std::size_t stride = 0;
    int rows = 0;
    std::size_t total = 0;

    WordBuffer(std::size_t strideWords, int rowCount) : stride(strideWords), rows(rowCount) {
        total = stride * static_cast<std::size_t>(rows) + 2;  // one spare granule at the end
        words = static_cast<std::uint32_t*>(std::aligned_alloc(16, ((total * 4 + 15) / 16) * 16));
        std::memset(words, 0, total * 4);
    }
    ~WordBuffer() {
        UnpoisonAll();
        std::free(words);
    }
    WordBuffer(const WordBuffer&) = delete;
    WordBuffer& operator=(const WordBuffer&) = delete;

    void PoisonAll() { MFB_TEST_POISON(words, total * 4); }
    void UnpoisonAll() { MFB_TEST_UNPOISON(words, total * 4); }
    // Opens words [first, last] of a row for access.
    void Open(int row, std::size_t first, std::size_t last) {
        MFB_TEST_UNPOISON(words + row * stride + first, (last - first + 1) * 4);
    }
    std::vector<std::uint32_t> Snapshot() {
        return std::vector<std::uint32_t>(words, words + stride * static_cast<std::size_t>(rows));
    }
};

// A depth-1 pixmap over a word buffer (not allocated by the framebuffer).
struct TestPixmap {
    WordBuffer buf;
    PixmapRecord pix{};
    TestPixmap(int width, int height, std::size_t strideWords = 0, ScreenPtr screen = nullptr)
        : buf(strideWords ? strideWords : (static_cast<std::size_t>(width) + 31) / 32, height) {
        pix.header.kind = DRAWABLE_PIXMAP;
        pix.header.depth = 1;
        pix.header.bitsPerPixel = 1;
        pix.header.width = static_cast<CARD16>(width);
        pix.header.height = static_cast<CARD16>(height);
        pix.header.screen = screen;
        pix.refCount = 1;
        pix.rowBytes = static_cast<int>(buf.stride * 4);
        pix.data = buf.words;
    }
    DrawablePtr drawable() { return &pix.header; }
    BitModel Model() const { return BitModel::FromWords(buf.words, buf.stride, pix.header.width, pix.header.height); }
    void Load(const BitModel& m) { m.ToWords(buf.words, buf.stride); }
    bool Get(int x, int y) const { return (buf.words[y * buf.stride + (x >> 5)] >> (x & 31)) & 1; }
};

// ---- Regions -----------------------------------------------------------------------
struct RegionDeleter {
    void operator()(RegionRecord* r) const { miRegionDestroy(r); }
};
using RegionHolder = std::unique_ptr<RegionRecord, RegionDeleter>;

// The canonical region of the boxes' union.
inline RegionHolder MakeRegion(std::initializer_list<BoxRecord> boxes) {
    RegionHolder r(miRegionCreate(nullptr, 1));
    for (const BoxRecord& b : boxes) {
        BoxRecord copy = b;
        RegionHolder one(miRegionCreate(&copy, 1));
        EXPECT_TRUE(miUnion(r.get(), r.get(), one.get()));
    }
    return r;
}
inline RegionHolder MakeRegion(const std::vector<BoxRecord>& boxes) {
    RegionHolder r(miRegionCreate(nullptr, 1));
    for (const BoxRecord& b : boxes) {
        BoxRecord copy = b;
        RegionHolder one(miRegionCreate(&copy, 1));
        EXPECT_TRUE(miUnion(r.get(), r.get(), one.get()));
    }
    return r;
}
inline bool InRegion(const RegionRecord* r, int x, int y) {
    const BoxRecord* b = RegionRects(r);
    for (long i = 0; i < RegionNumRects(r); ++i)
        if (x >= b[i].x1 && x < b[i].x2 && y >= b[i].y1 && y < b[i].y2) return true;
    return false;
}

// ---- Screen, windows and GCs -----------------------------------------------------------
// A depth-1 screen whose screen pixmap lies over a heap framebuffer.
struct TestScreen {
    ScreenRecord screen{};
    std::unique_ptr<TestPixmap> framebuffer;
    PrivateSlot slots[8]{};
    TestScreen(int width, int height) {
        framebuffer = std::make_unique<TestPixmap>(width, height, 0, &screen);
        screen.width = static_cast<short>(width);
        screen.height = static_cast<short>(height);
        screen.rootDepth = 1;
        screen.devPrivate = &framebuffer->pix;
        screen.privates = slots;
        screen.CreatePixmap = mfbCreatePixmap;
        screen.DestroyPixmap = mfbDestroyPixmap;
        screen.ModifyPixmapHeader = miModifyPixmapHeader;
        // Window and GC blocks hold at least their record, as on a screen
        // the core has set up.
        screen.totalWindowSize = sizeof(WindowRecord);
        screen.totalGCSize = sizeof(GCRecord);
    }
    ~TestScreen() {
        if (screen.scratchPixmap) screen.DestroyPixmap(screen.scratchPixmap);
        Xfree(screen.windowPrivateSizes);
        Xfree(screen.gcPrivateSizes);
    }
    TestScreen(const TestScreen&) = delete;
    TestScreen& operator=(const TestScreen&) = delete;
    ScreenPtr ptr() { return &screen; }
    TestPixmap& fb() { return *framebuffer; }
};

// A window at an absolute position whose clip list is a region of the
// caller's; its private (when the test needs one) at slot 0.
struct TestWindow {
    WindowRecord win{};
    MfbWindowPrivate priv{};
    PrivateSlot slots[2]{};
    TestWindow(TestScreen& s, int x, int y, int width, int height, WindowPtr parent = nullptr) {
        win.header.kind = DRAWABLE_WINDOW;
        win.header.depth = 1;
        win.header.bitsPerPixel = 1;
        win.header.x = static_cast<INT16>(x);
        win.header.y = static_cast<INT16>(y);
        win.header.width = static_cast<CARD16>(width);
        win.header.height = static_cast<CARD16>(height);
        win.header.screen = s.ptr();
        win.parent = parent;
        win.realized = 1;
        win.viewable = 1;
        BoxRecord box{static_cast<short>(x), static_cast<short>(y), static_cast<short>(x + width),
                      static_cast<short>(y + height)};
        miRegionInit(&win.clipList, &box, 1);
        miRegionInit(&win.borderClip, &box, 1);
        miRegionInit(&win.insideRegion, &box, 1);
        miRegionInit(&win.borderRegion, &box, 1);
        slots[0].ptr = &priv;
        win.privates = slots;
    }
    ~TestWindow() {
        miRegionUninit(&win.clipList);
        miRegionUninit(&win.borderClip);
        miRegionUninit(&win.insideRegion);
        miRegionUninit(&win.borderRegion);
    }
    void SetClip(RegionPtr r) { EXPECT_TRUE(miRegionCopy(&win.clipList, r)); }
    DrawablePtr drawable() { return &win.header; }
};

// A GC with its depth-1 private at slot 0 and a private copy of an
// operation table the test fills.
struct TestGC {
    GCRecord gc{};
    MfbGCPrivate priv{};
    PrivateSlot slots[2]{};
    GCOps ops{};
    RegionHolder clip;
    explicit TestGC(ScreenPtr screen = nullptr) {
        mfbGCPrivateIndex = 0;
        miGCPrivateIndex = 0;
        gc.screen = screen;
        gc.depth = 1;
        gc.alu = GXcopy;
        gc.planeMask = ~0u;
        gc.foreground = 1;
        gc.background = 0;
        gc.graphicsExposures = 1;
        gc.clientClipType = CT_NONE;
        slots[0].ptr = &priv;
        gc.privates = slots;
        gc.ops = &ops;
        priv.mi.exposeHandling = 1;
    }
    // The composite clip: a region owned by the fixture.
    void SetClip(RegionHolder r) {
        clip = std::move(r);
        priv.mi.compositeClip = clip.get();
    }
    void SetClipBox(int x1, int y1, int x2, int y2) {
        SetClip(MakeRegion({BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2),
                                      static_cast<short>(y2)}}));
    }
    GCPtr ptr() { return &gc; }
};

// A depth-1 pixmap made by the framebuffer, holding a model's pixels;
// released with mfbDestroyPixmap.
struct PixmapDeleter {
    void operator()(PixmapRecord* p) const {
        if (p) mfbDestroyPixmap(p);
    }
};
using PixmapHolder = std::unique_ptr<PixmapRecord, PixmapDeleter>;
inline PixmapHolder MakePixmap(ScreenPtr screen, const BitModel& m) {
    PixmapHolder p(mfbCreatePixmap(screen, m.width, m.height, 1));
    if (p) {
        std::memset(p->data, 0, static_cast<std::size_t>(p->rowBytes) * m.height);
        m.ToWords(static_cast<std::uint32_t*>(p->data), static_cast<std::size_t>(p->rowBytes / 4));
    }
    return p;
}
inline BitModel ModelOf(const PixmapRecord* p) {
    return BitModel::FromWords(static_cast<const std::uint32_t*>(p->data), static_cast<std::size_t>(p->rowBytes / 4),
                               p->header.width, p->header.height);
}
inline BitModel RandomModel(int w, int h, std::mt19937& rng) {
    BitModel m(w, h);
    for (auto& v : m.px) v = rng() & 1;
    return m;
}

}  // namespace mfbtest

#endif
