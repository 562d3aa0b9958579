// Fixtures of the eight-bit framebuffer tests: a server generation with one
// eight-bit screen set up by the colour framebuffer over a heap
// framebuffer of exactly its size (so the address sanitizer sees any read
// past it), windows laid over the screen by hand with the clip lists a
// test gives them, GCs made and changed through the protocol core's GC
// code, pixmaps of the screen, and conversions to the pixel models.
#ifndef QZ_TESTS_UNIT_CFB_FIXTURE_H
#define QZ_TESTS_UNIT_CFB_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "bit_model.h"
#include "pixel_model.h"
#include "screen_fixture.h"

#include "cfb/privates.h"
#include "cfb/screen_init.h"
#include "dix/graphics_contexts.h"
#include "graphics_context_records.h"
#include "operating_system.h"
#include "region/regions.h"
#include "pixmap_records.h"
#include "region_records.h"
#include "screen_records.h"
#include "window_records.h"

namespace cfbtest {

using bitmodel::BitModel;
using pixelmodel::PixelModel;

inline unsigned char* pendingFramebuffer = nullptr;
inline int pendingWidth = 0, pendingHeight = 0;

inline Bool InitEightBitScreen(int, ScreenPtr screen, int, char**) {
    return cfb32ScreenInit(screen, pendingFramebuffer, pendingWidth, pendingHeight, 100, 100, pendingWidth);
}

// ---- Regions --------------------------------------------------------------------
struct RegionDeleter {
    void operator()(RegionRecord* r) const { miRegionDestroy(r); }
};
using RegionHolder = std::unique_ptr<RegionRecord, RegionDeleter>;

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
inline BoxRecord Box(int x1, int y1, int x2, int y2) {
    return BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
}

// ---- The screen -------------------------------------------------------------------
// One generation with an eight-bit screen of width x height pixels (width
// a multiple of 4) whose screen pixmap lies over framebuffer.
class EightBitScreen {
public:
    EightBitScreen(int w, int h) : width(w), height(h) {
        framebuffer = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(w) * h));
        std::memset(framebuffer, 0, static_cast<std::size_t>(w) * h);
        screen_test::BeginGeneration();
        pendingFramebuffer = framebuffer;
        pendingWidth = w;
        pendingHeight = h;
        const int index = AddScreen(InitEightBitScreen, 0, nullptr);
        EXPECT_GE(index, 0);
        if (index < 0) return;
        screen = screenInfo.screens[index];
        EXPECT_TRUE(screen->CreateScreenResources(screen));
    }
    ~EightBitScreen() {
        screen_test::EndGeneration();
        std::free(framebuffer);
    }
    EightBitScreen(const EightBitScreen&) = delete;
    EightBitScreen& operator=(const EightBitScreen&) = delete;

    PixelModel Model() const { return PixelModel::FromBytes(framebuffer, width, width, height); }
    void Load(const PixelModel& m) { m.ToBytes(framebuffer, width); }
    PixmapPtr ScreenPixmap() const { return static_cast<PixmapPtr>(screen->devPrivate); }

    int width, height;
    unsigned char* framebuffer = nullptr;
    ScreenPtr screen = nullptr;
};

// ---- Windows ----------------------------------------------------------------------
// An InputOutput window of depth 8 at an absolute position, realized, its
// clip list the given boxes (by default its box cut to the screen).
struct TestWindow {
    WindowRecord win{};
    PrivateSlot slots[16]{};
    TestWindow(ScreenPtr screen, int x, int y, int w, int h, WindowPtr parent = nullptr) {
        win.header.kind = DRAWABLE_WINDOW;
        win.header.windowClass = InputOutput;
        win.header.depth = 8;
        win.header.bitsPerPixel = 8;
        win.header.x = static_cast<INT16>(x);
        win.header.y = static_cast<INT16>(y);
        win.header.width = static_cast<CARD16>(w);
        win.header.height = static_cast<CARD16>(h);
        win.header.screen = screen;
        win.header.serialNumber = NEXT_SERIAL_NUMBER();
        win.parent = parent;
        win.mapped = 1;
        win.realized = 1;
        win.viewable = 1;
        win.privates = slots;
        BoxRecord box = Box(x < 0 ? 0 : x, y < 0 ? 0 : y, x + w > screen->width ? screen->width : x + w,
                            y + h > screen->height ? screen->height : y + h);
        miRegionInit(&win.clipList, &box, 1);
        miRegionInit(&win.borderClip, &box, 1);
        miRegionInit(&win.insideRegion, &box, 1);
        miRegionInit(&win.borderRegion, &box, 1);
    }
    ~TestWindow() {
        miRegionUninit(&win.clipList);
        miRegionUninit(&win.borderClip);
        miRegionUninit(&win.insideRegion);
        miRegionUninit(&win.borderRegion);
    }
    // A new clip list; the window gets a new serial number, as the window
    // code gives it whenever its clip changes.
    void SetClip(const std::vector<BoxRecord>& boxes) {
        RegionHolder r = MakeRegion(boxes);
        EXPECT_TRUE(miRegionCopy(&win.clipList, r.get()));
        win.header.serialNumber = NEXT_SERIAL_NUMBER();
    }
    DrawablePtr drawable() { return &win.header; }
    WindowPtr ptr() { return &win; }
};

// ---- Pixmaps ------------------------------------------------------------------------
struct TestPixmap {
    PixmapPtr pixmap = nullptr;
    TestPixmap(ScreenPtr screen, int w, int h, int depth = 8) : pixmap(screen->CreatePixmap(screen, w, h, depth)) {
        EXPECT_NE(pixmap, nullptr);
    }
    ~TestPixmap() {
        if (pixmap) pixmap->header.screen->DestroyPixmap(pixmap);
    }
    TestPixmap(const TestPixmap&) = delete;
    TestPixmap& operator=(const TestPixmap&) = delete;
    DrawablePtr drawable() { return &pixmap->header; }
    unsigned char* bytes() { return static_cast<unsigned char*>(pixmap->data); }
    PixelModel Model() const {
        return PixelModel::FromBytes(static_cast<const unsigned char*>(pixmap->data),
                                     static_cast<std::size_t>(pixmap->rowBytes), pixmap->header.width,
                                     pixmap->header.height);
    }
    void Load(const PixelModel& m) { m.ToBytes(bytes(), static_cast<std::size_t>(pixmap->rowBytes)); }
    BitModel Bits() const {
        return BitModel::FromWords(static_cast<const std::uint32_t*>(pixmap->data),
                                   static_cast<std::size_t>(pixmap->rowBytes / 4), pixmap->header.width,
                                   pixmap->header.height);
    }
    void LoadBits(const BitModel& m) {
        m.ToWords(static_cast<std::uint32_t*>(pixmap->data), static_cast<std::size_t>(pixmap->rowBytes / 4));
    }
};

// ---- GCs ----------------------------------------------------------------------------
// A GC of the screen made by the protocol core (the screen's CreateGC
// chain), changed with DoChangeGC and validated as the dispatcher does.
struct Gc {
    GCPtr gc = nullptr;
    explicit Gc(ScreenPtr screen, int depth = 8) : gc(CreateScratchGC(screen, static_cast<unsigned>(depth))) {
        EXPECT_NE(gc, nullptr);
    }
    ~Gc() {
        if (gc) (void)FreeGC(gc, 0);
    }
    Gc(const Gc&) = delete;
    Gc& operator=(const Gc&) = delete;

    // Values in mask bit order.
    void Change(CARD32 mask, std::initializer_list<XID> values) {
        std::vector<XID> v(values);
        EXPECT_EQ(DoChangeGC(gc, mask, v.data(), 0), Success);
    }
    // One pixmap component (GCTile or GCStipple) by record.
    void SetPixmap(CARD32 bit, PixmapPtr pixmap) {
        XID value = reinterpret_cast<XID>(pixmap);
        EXPECT_EQ(DoChangeGC(gc, bit, &value, 1), Success);
    }
    // A client clip of rectangles at the clip origin.
    void SetClipRects(const std::vector<xRectangle>& rects) {
        auto* copy = static_cast<xRectangle*>(Xalloc(rects.size() * sizeof(xRectangle) + 1));
        std::memcpy(copy, rects.data(), rects.size() * sizeof(xRectangle));
        gc->funcs->ChangeClip(gc, CT_UNSORTED, copy, static_cast<int>(rects.size()));
        gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
    }
    void Validate(DrawablePtr drawable) {
        if (gc->serialNumber != drawable->serialNumber) ValidateGC(drawable, gc);
    }
    CfbGCPrivate* priv() { return cfbGetGCPrivate(gc); }
    GCPtr ptr() { return gc; }
};

}  // namespace cfbtest

#endif
