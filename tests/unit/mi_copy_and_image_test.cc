// The generic copies and images on the eight-bit test screen with real
// framebuffer GCs, depth-8 pixmaps and windows and depth-1 pixmaps, each
// judged by a pixel model: plane extraction, plane copies between every
// pair of depths under all sixteen functions, the opaque stipple's GC
// bookkeeping, self-overlapping area copies, masked image reads, per-plane
// image puts, refused sizes and allocation failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "cfb_fixture.h"

#include "mi/copy_and_image.h"

namespace {

using namespace cfbtest;
using pixelmodel::Rop;

// ---- Pixels of both depths as one model ------------------------------------------------

// A depth-1 or depth-8 pixmap's pixels as values (0 or 1 for bitmaps).
PixelModel Read(TestPixmap& p) {
    if (p.pixmap->header.depth == 8) return p.Model();
    const BitModel bits = p.Bits();
    PixelModel m(bits.width, bits.height);
    for (int y = 0; y < bits.height; ++y)
        for (int x = 0; x < bits.width; ++x) m.Set(x, y, bits.Get(x, y) ? 1 : 0);
    return m;
}
// The reverse of Read. A bitmap keeps only bit 0 of each value, so a model for depth 1 must
// already hold just 0 and 1, or a later comparison with Read would differ.
void Write(TestPixmap& p, const PixelModel& m) {
    if (p.pixmap->header.depth == 8) {
        p.Load(m);
        return;
    }
    BitModel bits(m.width, m.height);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) bits.Set(x, y, m.Get(x, y) & 1);
    p.LoadBits(bits);
}
// Depth 1 values are cut to bit 0 here, so that the same model can be written to a bitmap and go
// on serving as the expected result.
PixelModel RandomPixels(int w, int h, int depth, std::mt19937& rng) {
    PixelModel m = PixelModel::Random(w, h, rng);
    if (depth == 1)
        for (auto& v : m.px) v &= 1;
    return m;
}

// The result of function alu with source s on destination d at a depth.
std::uint8_t Apply(int depth, int alu, std::uint32_t s, std::uint8_t d, std::uint32_t planeMask) {
    // At depth 1 only bit 0 of the source, destination and plane mask counts. A foreground of 0x21
    // would act as 1, and a mask with bit 0 clear leaves the destination as it was.
    if (depth == 1) return (planeMask & 1) ? bitmodel::Rop(alu, s & 1, d & 1) : d;
    return Rop(alu, static_cast<std::uint8_t>(s), d, static_cast<std::uint8_t>(planeMask));
}

// A plane bitmap of w x h from a model's bits (rows of whole 32-bit units).
std::vector<CARD32> PlaneBits(const PixelModel& m, int plane) {
    // Rounds the row up to whole units: 37 pixels need (37 + 31) / 32 = 2. Pixel x goes to bit x %
    // 32 of unit x / 32, lowest bit first, so pixel 33 is bit 1 of the second unit. The unused
    // bits stay zero from the initial fill.
    const size_t units = (static_cast<size_t>(m.width) + 31) / 32;
    std::vector<CARD32> out(units * m.height, 0);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if ((m.Get(x, y) >> plane) & 1) out[y * units + x / 32] |= CARD32{1} << (x % 32);
    return out;
}

// gtest builds a new fixture for each test, so the screen and the generator start afresh and a
// test's random pixels do not depend on which tests ran before it.
class MiBitblt : public testing::Test {
protected:
    // An ASSERT that fails returns from the test at once, possibly with an allocation failure
    // still armed; disarming here keeps it out of the next test.
    void TearDown() override { allocfault::FailNth(0); }
    EightBitScreen s{96, 64};
    std::mt19937 rng{1601};
};

// ---- miGetPlane ----------------------------------------------------------------------------

TEST_F(MiBitblt, GetPlaneTakesEveryPlaneAndClearsThePadding) {
    struct Case {
        const char* name;
        int depth;
        bool window;  // a depth-8 window at (10, 5) instead of a pixmap
        int sx, sy, w, h;
    };
    const std::vector<Case> cases = {
        {"depth-8 pixmap, rows over a unit boundary", 8, false, 3, 2, 37, 5},
        {"depth-8 window at its screen position", 8, true, 1, 4, 33, 3},
        {"depth-1 pixmap, odd start", 1, false, 5, 1, 61, 4},
        {"depth-1 pixmap, one whole unit", 1, false, 0, 0, 32, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPixmap pixmap(s.screen, 80, 12, c.depth);
        TestWindow window(s.screen, 10, 5, 60, 30);
        PixelModel model;
        DrawablePtr drawable;
        int ox = 0, oy = 0;
        if (c.window) {
            const PixelModel screen = PixelModel::Random(96, 64, rng);
            s.Load(screen);
            // A window's pixels live in the screen, so the model is the whole screen, and ox and
            // oy carry the window's position. Window pixel (1, 4) is then looked up at (11, 9).
            model = screen;
            drawable = window.drawable();
            ox = 10;
            oy = 5;
        } else {
            model = RandomPixels(80, 12, c.depth, rng);
            Write(pixmap, model);
            drawable = pixmap.drawable();
        }
        for (int plane = 0; plane < c.depth; ++plane) {
            SCOPED_TRACE("plane " + std::to_string(plane));
            const size_t units = (static_cast<size_t>(c.w) + 31) / 32;
            // A given buffer is filled in place, garbage and all.
            std::vector<CARD32> given(units * c.h, 0xA5A5A5A5u);
            CARD32* bits = miGetPlane(drawable, plane, c.sx, c.sy, c.w, c.h, given.data());
            ASSERT_EQ(bits, given.data());
            // With no buffer given, the function allocates one that the caller must release with
            // Xfree. Both results are held to the same expected units below.
            CARD32* fresh = miGetPlane(drawable, plane, c.sx, c.sy, c.w, c.h, nullptr);
            ASSERT_NE(fresh, nullptr);
            for (int y = 0; y < c.h; ++y)
                for (size_t u = 0; u < units; ++u) {
                    // Starts at zero so that padding is judged too. For a width of 37 the second
                    // unit holds pixels 32 to 36 in bits 0 to 4, and bits 5 to 31 must be zero
                    // even in the buffer that began as garbage.
                    CARD32 want = 0;
                    for (int b = 0; b < 32; ++b) {
                        const int x = static_cast<int>(u * 32) + b;
                        // The width test comes first and short-circuits, so padding columns are
                        // not looked up in the model.
                        if (x < c.w && (model.Get(ox + c.sx + x, oy + c.sy + y) >> plane) & 1) want |= CARD32{1} << b;
                    }
                    EXPECT_EQ(given[y * units + u], want) << "row " << y << " unit " << u;
                    EXPECT_EQ(fresh[y * units + u], want) << "row " << y << " unit " << u;
                }
            Xfree(fresh);
        }
    }
}

// ---- miCopyPlane -----------------------------------------------------------------------------

TEST_F(MiBitblt, CopyPlanePaintsForegroundAndBackgroundUnderEveryFunction) {
    struct Case {
        const char* name;
        int srcDepth, dstDepth;
        CARD32 bitPlane;
        XID fg, bg, planeMask;
        int srcx, srcy, w, h, dstx, dsty;
    };
    // The source is 40 x 20 and the target 48 x 24. Rectangles reaching past the source are
    // deliberate: srcx 20 with width 33 leaves columns 20 to 39, and srcy 10 with height 15 leaves
    // rows 10 to 19, so 20 x 10 pixels are copied.
    const std::vector<Case> cases = {
        {"depth 8 onto depth 8", 8, 8, 0x10, 0x5A, 0xC3, 0xFF, 3, 2, 33, 15, 5, 4},
        {"depth 8 onto depth 8 under a plane mask", 8, 8, 0x01, 0x0F, 0xF0, 0x3C, 0, 0, 40, 20, 1, 1},
        {"depth 8 cut by the source's right and bottom edges", 8, 8, 0x80, 0x77, 0x11, 0xFF, 20, 10, 33, 15, 2, 3},
        {"depth 8 cut by the source's left edge", 8, 8, 0x04, 0x66, 0x99, 0xFF, -5, -2, 20, 10, 10, 6},
        {"depth 8 onto depth 1", 8, 1, 0x02, 1, 0, 1, 1, 1, 37, 9, 3, 2},
        {"depth 8 onto depth 1, foreground 0 and background 1", 8, 1, 0x40, 0, 1, 1, 1, 1, 37, 9, 3, 2},
        {"depth 1 onto depth 8", 1, 8, 0x01, 0x21, 0xDE, 0xFF, 7, 0, 29, 12, 0, 5},
        {"depth 1 onto depth 1, equal bits", 1, 1, 0x01, 1, 1, 1, 2, 3, 35, 11, 6, 1},
        {"depth 1 onto depth 1, plane mask bit 0 clear draws nothing", 1, 1, 0x01, 1, 0, 0, 0, 0, 20, 10, 0, 0},
    };
    for (const Case& c : cases) {
        for (int alu = 0; alu < 16; ++alu) {
            SCOPED_TRACE(std::string(c.name) + ", function " + std::to_string(alu));
            TestPixmap source(s.screen, 40, 20, c.srcDepth);
            TestPixmap target(s.screen, 48, 24, c.dstDepth);
            const PixelModel src = RandomPixels(40, 20, c.srcDepth, rng);
            PixelModel want = RandomPixels(48, 24, c.dstDepth, rng);
            Write(source, src);
            Write(target, want);
            Gc g(s.screen, c.dstDepth);
            // Graphics exposures are turned off because some cases read past the source, which
            // would otherwise produce a region; the null check on the result depends on this.
            g.Change(GCFunction | GCPlaneMask | GCForeground | GCBackground | GCGraphicsExposures,
                     {static_cast<XID>(alu), c.planeMask, c.fg, c.bg, 0});
            // Validation follows the last change and names the drawable about to be drawn on,
            // since the GC's drawing functions and clip are prepared for that pair.
            g.Validate(target.drawable());
            RegionPtr exposed = miCopyPlane(source.drawable(), target.drawable(), g.gc, c.srcx, c.srcy, c.w, c.h,
                                            c.dstx, c.dsty, c.bitPlane);
            EXPECT_EQ(exposed, nullptr);
            // bitPlane is a mask with one bit set, while the model shifts by a plane number: 0x10
            // becomes 4.
            const int plane = __builtin_ctz(c.bitPlane);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const int sx = c.srcx + x, sy = c.srcy + y, dx = c.dstx + x, dy = c.dsty + y;
                    // A destination pixel with no source pixel behind it keeps its old value; it
                    // is not painted with the background.
                    if (!src.Inside(sx, sy) || !want.Inside(dx, dy)) continue;
                    const bool bit = (src.Get(sx, sy) >> plane) & 1;
                    // The chosen bit selects a whole colour, which then goes through the function
                    // and the plane mask. Under a plain copy with foreground 0x0F and mask 0x3C, a
                    // set bit changes bits 2 to 5 only, giving (old & 0xC3) | 0x0C.
                    want.Set(dx, dy, Apply(c.dstDepth, alu, bit ? c.fg : c.bg, want.Get(dx, dy), c.planeMask));
                }
            EXPECT_EQ(Read(target).FirstDifference(want), "equal");
        }
    }
}

// A window source gives only its visible pixels; the hidden ones leave the
// destination alone.
TEST_F(MiBitblt, CopyPlaneFromAWindowTakesOnlyItsClipList) {
    TestWindow window(s.screen, 8, 6, 40, 20);
    // Clip boxes are in screen coordinates. The window covers columns 8 to 47 and rows 6 to 25,
    // and the second box stops at column 30, so window columns 22 to 39 are hidden from window row
    // 10 down.
    window.SetClip({Box(8, 6, 48, 16), Box(8, 16, 30, 26)});
    const PixelModel screen = PixelModel::Random(96, 64, rng);
    s.Load(screen);
    TestPixmap target(s.screen, 48, 24);
    PixelModel want = PixelModel::Random(48, 24, rng);
    target.Load(want);
    Gc g(s.screen);
    g.Change(GCForeground | GCBackground | GCGraphicsExposures, {0x3C, 0xA1, 0});
    g.Validate(target.drawable());
    RegionPtr exposed = miCopyPlane(window.drawable(), target.drawable(), g.gc, 0, 0, 40, 20, 2, 2, 0x08);
    EXPECT_EQ(exposed, nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const int ax = 8 + x, ay = 6 + y;
            // Skips the hidden corner, so want keeps its random pixels there and any copy of a
            // hidden source pixel shows up as a difference.
            if (ay >= 16 && ax >= 30) continue;
            want.Set(2 + x, 2 + y, (screen.Get(ax, ay) >> 3) & 1 ? 0x3C : 0xA1);
        }
    EXPECT_EQ(target.Model().FirstDifference(want), "equal");
}

TEST_F(MiBitblt, CopyPlaneWhollyOutsideTheSourceDrawsNothingAndReportsTheExposure) {
    TestPixmap source(s.screen, 16, 16);
    source.Load(PixelModel(16, 16, 0xFF));
    TestPixmap target(s.screen, 48, 24);
    const PixelModel before = PixelModel::Random(48, 24, rng);
    target.Load(before);
    Gc g(s.screen);  // graphics exposures on
    g.Change(GCForeground | GCBackground, {1, 2});
    g.Validate(target.drawable());
    // The source is 16 wide and the copy starts at column 20, so no pixel is available. The
    // exposure is the full destination rectangle, from (3, 4) to (3 + 10, 4 + 8) = (13, 12), and
    // the returned region is the caller's to destroy.
    RegionPtr exposed = miCopyPlane(source.drawable(), target.drawable(), g.gc, 20, 0, 10, 8, 3, 4, 0x01);
    ASSERT_NE(exposed, nullptr);
    ASSERT_EQ(RegionNumRects(exposed), 1);
    const BoxRecord e = exposed->extents;
    EXPECT_EQ(std::vector<int>({e.x1, e.y1, e.x2, e.y2}), std::vector<int>({3, 4, 13, 12}));
    miRegionDestroy(exposed);
    EXPECT_EQ(target.Model().FirstDifference(before), "equal");
}

// ---- miOpqStipDrawable -------------------------------------------------------------------------

TEST_F(MiBitblt, OpaqueStippleDrawsInsideTheRegionAndLeavesTheGcAsItWas) {
    struct Case {
        const char* name;
        bool withStipple;  // the GC holds a stipple of its own (else none, as scratch GCs)
        unsigned fillStyle;
        int srcx;  // left offset inside the bitmap rows
        int alu;
    };
    // The fill styles differ on purpose: whichever one the GC holds, the call has to paint set
    // bits in the foreground and clear bits in the background, then put that style back.
    const std::vector<Case> cases = {
        {"GC with its own opaque stipple", true, FillOpaqueStippled, 0, GXcopy},
        {"GC without a stipple", false, FillSolid, 0, GXcopy},
        {"left offset and xor", true, FillTiled, 5, GXxor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 37, h = 9, dstx = 4, dsty = 3;
        // The rows include the pixels skipped on the left. With an offset of 5 they are 42 pixels
        // long, and output column 0 comes from bit 5.
        const int rowPixels = w + c.srcx;
        PixelModel bitmap = RandomPixels(rowPixels, h, 1, rng);
        std::vector<CARD32> bits = PlaneBits(bitmap, 0);
        // The region is relative to the bitmap without its offset.
        RegionHolder region = MakeRegion({Box(0, 0, 20, 4), Box(3, 4, 37, 9)});

        TestPixmap target(s.screen, 48, 16);
        PixelModel want = PixelModel::Random(48, 16, rng);
        target.Load(want);
        Gc g(s.screen);
        // The GC holds the only reference to its stipple (40 wide, so
        // validation keeps it rather than widening a copy): the extra
        // reference taken while it is replaced must never be the last.
        PixmapPtr stipple = nullptr;
        if (c.withStipple) {
            stipple = s.screen->CreatePixmap(s.screen, 40, 8, 1);
            ASSERT_NE(stipple, nullptr);
            g.SetPixmap(GCStipple, stipple);
            s.screen->DestroyPixmap(stipple);
        }
        ASSERT_EQ(g.gc->stipple, stipple);
        // The pattern origin (3, 4) differs from the destination (4, 3), so an origin left over
        // from the call would be caught by the checks at the end.
        g.Change(GCFunction | GCForeground | GCBackground | GCFillStyle | GCTileStipXOrigin | GCTileStipYOrigin,
                 {static_cast<XID>(c.alu), 0x5A, 0xC3, c.fillStyle, 3, 4});
        g.Validate(target.drawable());
        ASSERT_EQ(g.gc->stipple, stipple);
        // Taken after validation, so the later comparison covers only the references that the call
        // itself takes and drops.
        const int refs = stipple ? stipple->refCount : 0;

        miOpqStipDrawable(target.drawable(), g.gc, region.get(), bits.data(), c.srcx, w, h, dstx, dsty);

        // The region is tested at x while the bitmap is read at srcx + x, because the offset moves
        // the bits only. Pixels outside the region keep their old value even where the bitmap has
        // a set bit.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (InRegion(region.get(), x, y))
                    want.Set(dstx + x, dsty + y,
                             Rop(c.alu, bitmap.Get(c.srcx + x, y) ? 0x5A : 0xC3, want.Get(dstx + x, dsty + y)));
        EXPECT_EQ(target.Model().FirstDifference(want), "equal");
        EXPECT_EQ(g.gc->foreground, 0x5Au);
        EXPECT_EQ(g.gc->background, 0xC3u);
        EXPECT_EQ(g.gc->fillStyle, c.fillStyle);
        EXPECT_EQ(g.gc->stipple, stipple);
        if (stipple) {
            EXPECT_EQ(stipple->refCount, refs);
        }
        EXPECT_EQ(g.gc->patternOrigin.x, 3);
        EXPECT_EQ(g.gc->patternOrigin.y, 4);
        EXPECT_EQ(g.gc->alu, c.alu);
    }
}

// ---- miCopyArea ----------------------------------------------------------------------------------

// A window copied onto itself must read every pixel before the copy writes
// it: its clip list of four boxes (2 x 2, with gaps so the boxes stay
// apart) only comes out right when the boxes are taken from the side the
// copy moves away from.
TEST_F(MiBitblt, CopyAreaWithinAWindowTakesTheBoxesInASafeOrder) {
    struct Case {
        const char* name;
        int dx, dy;
        std::vector<int> order;  // indices of the clip boxes, in list order, as SetSpans meets them
    };
    // Boxes 0 and 1 form the upper band, 2 and 3 the lower one. A copy moving down has to start
    // with the lower band, and one moving right with the right box. A shift of 3 takes box 0's
    // right edge from 30 just to 33, where box 1 begins, so the order is checked from recorded
    // calls as well as from pixels.
    const std::vector<Case> cases = {
        {"one pixel down and right: fully reversed", 1, 1, {3, 2, 1, 0}},
        {"down and right: fully reversed", 3, 3, {3, 2, 1, 0}},
        {"down and left: bands reversed", -3, 3, {2, 3, 0, 1}},
        {"up and right: boxes in each band reversed", 3, -3, {1, 0, 3, 2}},
        {"up and left: list order", -3, -3, {0, 1, 2, 3}},
        {"right only", 3, 0, {1, 0, 3, 2}},
        {"down only", 0, 3, {3, 2, 1, 0}},
    };
    // A lambda stored in the GC's function table must be a plain function pointer and so cannot
    // capture. It reaches the current case through these statics, which are set again for each
    // case before the copy runs.
    static std::vector<int>* seen;
    static const std::vector<BoxRecord>* clipBoxes;
    static decltype(GCOps::SetSpans) inner;
    static PointRecord shift;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(s.screen, 4, 4, 60, 44);
        const std::vector<BoxRecord> boxes = {Box(4, 4, 30, 24), Box(33, 4, 64, 24), Box(4, 27, 30, 48),
                                              Box(33, 27, 64, 48)};
        window.SetClip(boxes);
        // Without a background, destination pixels whose source is hidden are not painted over,
        // which is what the model below assumes when it leaves them unchanged.
        window.win.backgroundKind = BackgroundNone;
        const PixelModel before = PixelModel::Random(96, 64, rng);
        s.Load(before);
        Gc g(s.screen);
        g.Change(GCGraphicsExposures, {0});
        g.Validate(window.drawable());
        // Records which clip box each SetSpans call reads from.
        GCOps ops = *g.gc->ops;
        inner = ops.SetSpans;
        std::vector<int> order;
        seen = &order;
        clipBoxes = &boxes;
        shift = PointRecord{static_cast<short>(c.dx), static_cast<short>(c.dy)};
        ops.SetSpans = [](DrawablePtr d, GCPtr gc, char* src, DDXPointPtr pts, int* w, int n, int sorted) {
            // The first span's source point, moved back from its destination.
            const int sx = pts[0].x - shift.x, sy = pts[0].y - shift.y;
            // The boxes do not overlap, so one call adds at most one index. Under the shift (3,
            // 3), a span written at (36, 30) came from (33, 27), which lies in box 3.
            for (size_t i = 0; i < clipBoxes->size(); ++i) {
                const BoxRecord& b = (*clipBoxes)[i];
                if (sx >= b.x1 && sx < b.x2 && sy >= b.y1 && sy < b.y2) seen->push_back(static_cast<int>(i));
            }
            inner(d, gc, src, pts, w, n, sorted);
        };
        const GCOps* shared = g.gc->ops;
        g.gc->ops = &ops;
        RegionPtr exposed = miCopyArea(window.drawable(), window.drawable(), g.gc, 2, 2, 56, 40, 2 + c.dx, 2 + c.dy);
        // The shared table must return before the scope ends: ops was declared after g and is
        // destroyed first, so g would otherwise be torn down with a dangling table pointer.
        g.gc->ops = shared;
        EXPECT_EQ(exposed, nullptr);
        EXPECT_EQ(order, c.order);

        PixelModel want = before;
        RegionHolder clip = MakeRegion(boxes);
        // The copied rectangle in screen coordinates: window origin 4 plus source offset 2 gives
        // 6, and adding the size 56 x 40 gives the ends 62 and 46.
        for (int y = 6; y < 46; ++y)
            for (int x = 6; x < 62; ++x) {
                const int tx = x + c.dx, ty = y + c.dy;
                // Both ends of the move must be visible. Values are taken from the untouched
                // before model, so the expected result does not depend on the order of these loops
                // even where source and destination overlap.
                if (InRegion(clip.get(), x, y) && InRegion(clip.get(), tx, ty)) want.Set(tx, ty, before.Get(x, y));
            }
        EXPECT_EQ(s.Model().FirstDifference(want), "equal");
    }
}

TEST_F(MiBitblt, CopyAreaBetweenDrawablesOfEachDepth) {
    struct Case {
        const char* name;
        int depth;
        int alu;
        int srcx, srcy, w, h, dstx, dsty;
    };
    const std::vector<Case> cases = {
        {"depth-8 pixmaps", 8, GXcopy, 3, 2, 33, 15, 5, 4},
        {"depth-8 pixmaps, xor, cut by the source edge", 8, GXxor, 20, 10, 33, 15, 1, 2},
        {"depth-1 pixmaps at odd bit offsets", 1, GXcopy, 7, 1, 41, 9, 3, 5},
        {"depth-1 pixmaps, and-inverted", 1, GXandInverted, 0, 0, 40, 20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPixmap source(s.screen, 40, 20, c.depth);
        TestPixmap target(s.screen, 48, 24, c.depth);
        const PixelModel src = RandomPixels(40, 20, c.depth, rng);
        PixelModel want = RandomPixels(48, 24, c.depth, rng);
        Write(source, src);
        Write(target, want);
        Gc g(s.screen, c.depth);
        g.Change(GCFunction | GCGraphicsExposures, {static_cast<XID>(c.alu), 0});
        g.Validate(target.drawable());
        RegionPtr exposed =
            miCopyArea(source.drawable(), target.drawable(), g.gc, c.srcx, c.srcy, c.w, c.h, c.dstx, c.dsty);
        EXPECT_EQ(exposed, nullptr);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const int sx = c.srcx + x, sy = c.srcy + y, dx = c.dstx + x, dy = c.dsty + y;
                // The GC's plane mask was left at its default, so all planes take part. At depth 1
                // Apply looks only at bit 0 of the mask.
                if (src.Inside(sx, sy) && want.Inside(dx, dy))
                    want.Set(dx, dy, Apply(c.depth, c.alu, src.Get(sx, sy), want.Get(dx, dy), 0xFF));
            }
        EXPECT_EQ(Read(target).FirstDifference(want), "equal");
    }
}

// A window that is not realized takes no copy.
TEST_F(MiBitblt, CopyAreaOntoAnUnrealizedWindowDoesNothing) {
    TestPixmap source(s.screen, 16, 16);
    source.Load(PixelModel(16, 16, 0xEE));
    TestWindow window(s.screen, 0, 0, 32, 32);
    window.win.realized = 0;
    const PixelModel before = PixelModel::Random(96, 64, rng);
    s.Load(before);
    Gc g(s.screen);
    g.Validate(window.drawable());
    // This GC was not told to turn graphics exposures off, so the null result shows that an
    // unrealized target reports no exposure either.
    EXPECT_EQ(miCopyArea(source.drawable(), window.drawable(), g.gc, 0, 0, 16, 16, 0, 0), nullptr);
    EXPECT_EQ(s.Model().FirstDifference(before), "equal");
}

// ---- miGetImage ----------------------------------------------------------------------------------

TEST_F(MiBitblt, GetImageMasksPlanesAndReadsSinglePlanes) {
    struct Case {
        const char* name;
        int depth;
        bool window;
        unsigned format;
        CARD32 planeMask;
        int sx, sy, w, h;
    };
    const std::vector<Case> cases = {
        {"Z format, all planes", 8, false, ZPixmap, 0xFF, 2, 3, 29, 6},
        {"Z format, plane mask 0x0F", 8, false, ZPixmap, 0x0F, 2, 3, 29, 6},
        {"Z format, plane mask 0x0F, window", 8, true, ZPixmap, 0x0F, 1, 1, 30, 7},
        {"Z format, depth 1, no plane", 1, false, ZPixmap, 0x00, 3, 0, 40, 5},
        {"Z format, depth 1, plane 0", 1, false, ZPixmap, 0x01, 3, 0, 40, 5},
        {"XY format, the lowest plane of the mask", 8, false, XYPixmap, 0x30, 0, 0, 35, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPixmap pixmap(s.screen, 64, 16, c.depth);
        TestWindow window(s.screen, 12, 9, 50, 30);
        PixelModel model;
        DrawablePtr drawable = pixmap.drawable();
        int ox = 0, oy = 0;
        if (c.window) {
            model = PixelModel::Random(96, 64, rng);
            s.Load(model);
            drawable = window.drawable();
            ox = 12;
            oy = 9;
        } else {
            model = RandomPixels(64, 16, c.depth, rng);
            Write(pixmap, model);
        }
        const bool zFormat = c.format == ZPixmap;
        // XY rows are whole 32-bit units, so 35 pixels take 8 bytes. Z rows follow the server's
        // own padding rule for the depth.
        const size_t rowBytes =
            zFormat ? static_cast<size_t>(PixmapBytePad(c.w, c.depth)) : (static_cast<size_t>(c.w) + 31) / 32 * 4;
        // Filled with garbage so that pixels masked to zero must really be written. The depth 1
        // case with an empty plane mask would fail if the call simply returned.
        std::vector<CARD32> buffer((rowBytes * c.h + 3) / 4, 0xA5A5A5A5u);
        auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
        miGetImage(drawable, c.sx, c.sy, c.w, c.h, c.format, c.planeMask, reinterpret_cast<char*>(buffer.data()));
        // Counting trailing zeros of 0 is undefined, so bit 8 is added as a stop. Mask 0x30 still
        // gives plane 4, while mask 0 gives 8, a value used only by the XY branch, where the mask
        // is not empty.
        const int plane = __builtin_ctz(c.planeMask | 0x100);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const std::uint8_t pixel = model.Get(ox + c.sx + x, oy + c.sy + y);
                if (zFormat && c.depth == 8) {
                    ASSERT_EQ(bytes[y * rowBytes + x], pixel & c.planeMask) << x << "," << y;
                } else {
                    // Bitmaps are read lowest bit first within each byte: pixel 10 is bit 2 of
                    // byte 1. In XY format only the lowest plane of the mask is expected, so 0x30
                    // yields plane 4 and nothing of plane 5.
                    const int want = zFormat ? pixel & c.planeMask & 1 : (pixel >> plane) & 1;
                    ASSERT_EQ((bytes[y * rowBytes + x / 8] >> (x % 8)) & 1, want) << x << "," << y;
                }
            }
    }
}

// ---- miPutImage ----------------------------------------------------------------------------------

TEST_F(MiBitblt, PutImageDrawsEachFormat) {
    struct Case {
        const char* name;
        unsigned format;
        CARD32 planeMask;
        int leftPad;
        bool window;
    };
    const std::vector<Case> cases = {
        {"XYPixmap, plane mask 0x81: planes 7 and 0 only", XYPixmap, 0x81, 0, false},
        {"XYPixmap, all planes, left pad", XYPixmap, 0xFF, 3, false},
        {"XYPixmap onto a window", XYPixmap, 0x5A, 0, true},
        {"XYBitmap, left pad", XYBitmap, 0xFF, 5, false},
        {"XYBitmap under a plane mask", XYBitmap, 0x0F, 0, false},
        {"ZPixmap", ZPixmap, 0xFF, 0, false},
        {"ZPixmap onto a window", ZPixmap, 0xF0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 29, h = 6, x = 4, y = 3;
        TestPixmap pixmap(s.screen, 48, 16);
        TestWindow window(s.screen, 20, 10, 48, 16);
        PixelModel before;
        DrawablePtr drawable;
        int ox = 0, oy = 0;
        if (c.window) {
            before = PixelModel::Random(96, 64, rng);
            s.Load(before);
            drawable = window.drawable();
            ox = 20;
            oy = 10;
        } else {
            before = PixelModel::Random(48, 16, rng);
            pixmap.Load(before);
            drawable = pixmap.drawable();
        }
        // The image's pixels, as a model of (w + leftPad) x h.
        const PixelModel picture = PixelModel::Random(w + c.leftPad, h, rng);
        std::vector<CARD32> image;
        if (c.format == XYPixmap) {
            // Planes are laid out from the most significant down, as the XYPixmap format requires.
            // All eight are supplied even under mask 0x81, so the call has to step over the six it
            // does not draw to find plane 0.
            for (int plane = 7; plane >= 0; --plane) {
                const std::vector<CARD32> bits = PlaneBits(picture, plane);
                image.insert(image.end(), bits.begin(), bits.end());
            }
        } else if (c.format == XYBitmap) {
            image = PlaneBits(picture, 0);
        } else {
            const size_t rowBytes = static_cast<size_t>(PixmapBytePad(w, 8));
            image.assign((rowBytes * h + 3) / 4, 0);
            auto* bytes = reinterpret_cast<unsigned char*>(image.data());
            for (int r = 0; r < h; ++r)
                for (int col = 0; col < w; ++col) bytes[r * rowBytes + col] = picture.Get(col, r);
        }
        Gc g(s.screen);
        g.Change(GCPlaneMask | GCForeground | GCBackground, {c.planeMask, 0x6B, 0x94});
        g.Validate(drawable);
        // The depth argument describes the image, not the drawable: a bitmap is 1 deep, and the
        // other two formats must match the depth 8 target.
        miPutImage(drawable, g.gc, c.format == XYBitmap ? 1 : 8, x, y, w, h, c.leftPad, static_cast<int>(c.format),
                   reinterpret_cast<char*>(image.data()));

        PixelModel want = before;
        for (int r = 0; r < h; ++r)
            for (int col = 0; col < w; ++col) {
                const std::uint8_t v = picture.Get(col + c.leftPad, r);
                // A bitmap only chooses between the GC's two colours, while the other formats
                // carry the pixel itself. With mask 0x0F, a set bit over an old value of 0x50
                // gives 0x5B: the low half of 0x6B and the high half of the old pixel.
                const std::uint8_t source = c.format == XYBitmap ? ((v & 1) ? 0x6B : 0x94) : v;
                const int px = ox + x + col, py = oy + y + r;
                want.Set(px, py, Rop(GXcopy, source, want.Get(px, py), static_cast<std::uint8_t>(c.planeMask)));
            }
        EXPECT_EQ((c.window ? s.Model() : pixmap.Model()).FirstDifference(want), "equal");
        // The GC's own colours and plane mask come back.
        EXPECT_EQ(g.gc->planeMask, c.planeMask);
        EXPECT_EQ(g.gc->foreground, 0x6Bu);
        EXPECT_EQ(g.gc->background, 0x94u);
    }
}

// ---- Sizes and allocation failures ------------------------------------------------------------

TEST_F(MiBitblt, SizesThatCannotBeHeldAreRefused) {
    TestPixmap pixmap(s.screen, 48, 16);
    const PixelModel before = PixelModel::Random(48, 16, rng);
    pixmap.Load(before);
    Gc g(s.screen);
    g.Change(GCForeground | GCBackground, {1, 2});
    g.Validate(pixmap.drawable());
    // Only 16 bytes, far less than the sizes passed below describe, so a refusal has to come
    // before any image data is read.
    std::vector<CARD32> small(4, 0x12345678u);

    // A plane bitmap wider or taller than a request can name is not made,
    // and a given buffer is left alone.
    EXPECT_EQ(miGetPlane(pixmap.drawable(), 0, 0, 0, 65536, 1, nullptr), nullptr);
    // One unit per row times 2^30 rows is 2^32 bytes, which no longer fits a 32-bit size.
    EXPECT_EQ(miGetPlane(pixmap.drawable(), 0, 0, 0, 1, 1 << 30, small.data()), nullptr);
    EXPECT_EQ(miGetPlane(pixmap.drawable(), 0, 0, 0, -1, 1, nullptr), nullptr);
    EXPECT_EQ(small[0], 0x12345678u);

    // A stipple pixmap whose width with the offset leaves 16 bits.
    RegionHolder region = MakeRegion({Box(0, 0, 32767, 4)});
    // 40000 + 30000 = 70000 does not fit 16 bits. In the next call the sum of the two values
    // overflows int itself, so the limit cannot be checked by simply adding them.
    miOpqStipDrawable(pixmap.drawable(), g.gc, region.get(), small.data(), 40000, 30000, 4, 0, 0);
    miOpqStipDrawable(pixmap.drawable(), g.gc, region.get(), small.data(), 0x7FFFFFFF, 0x7FFFFFFF, 4, 0, 0);
    // An XYPixmap image whose depth is not the GC's holds another number of
    // planes; a ZPixmap image whose depth is not the drawable's has rows of
    // another length.
    miPutImage(pixmap.drawable(), g.gc, 1, 0, 0, 4, 1, 0, XYPixmap, reinterpret_cast<char*>(small.data()));
    miPutImage(pixmap.drawable(), g.gc, 1, 0, 0, 4, 1, 0, ZPixmap, reinterpret_cast<char*>(small.data()));
    // Rows placed beyond 16-bit coordinates are never read or drawn.
    miPutImage(pixmap.drawable(), g.gc, 8, 0, 32767, 4, 3, 0, ZPixmap, reinterpret_cast<char*>(small.data()));
    EXPECT_EQ(pixmap.Model().FirstDifference(before), "equal");
    EXPECT_EQ(g.gc->foreground, 1u);
    EXPECT_EQ(g.gc->fillStyle, static_cast<unsigned>(FillSolid));
    // This GC began without a stipple, so a temporary one left attached by a refused call would
    // show here.
    EXPECT_EQ(g.gc->stipple, nullptr);
}

// Every allocation of every operation fails in turn: the operation ends
// quietly and the GC keeps its own state.
TEST_F(MiBitblt, AllocationFailuresEndTheOperationQuietly) {
    struct Op {
        const char* name;
        void (*run)(DrawablePtr source, DrawablePtr target, GCPtr gc);
    };
    const std::vector<Op> ops = {
        {"plane copy",
         [](DrawablePtr source, DrawablePtr target, GCPtr gc) {
             // Columns 30 to 49 are asked of a source 40 wide and graphics exposures are on, so
             // the exposure path allocates as well. The result may be null or a region, and a
             // region belongs to the caller.
             if (RegionPtr r = miCopyPlane(source, target, gc, 30, 0, 20, 10, 1, 1, 0x04)) miRegionDestroy(r);
         }},
        {"area copy",
         [](DrawablePtr source, DrawablePtr target, GCPtr gc) {
             if (RegionPtr r = miCopyArea(source, target, gc, 30, 0, 20, 10, 1, 1)) miRegionDestroy(r);
         }},
        {"masked image read",
         [](DrawablePtr source, DrawablePtr, GCPtr) {
             std::vector<CARD32> out(64);
             miGetImage(source, 0, 0, 20, 10, ZPixmap, 0x0F, reinterpret_cast<char*>(out.data()));
         }},
        {"bitmap put",
         [](DrawablePtr, DrawablePtr target, GCPtr gc) {
             std::vector<CARD32> bits(10, 0x0F0F0F0Fu);
             miPutImage(target, gc, 1, 2, 2, 20, 10, 0, XYBitmap, reinterpret_cast<char*>(bits.data()));
         }},
        {"plane-by-plane put",
         [](DrawablePtr, DrawablePtr target, GCPtr gc) {
             // Eight planes of ten rows, with one 32-bit unit for each row of 20 pixels, make 80
             // units.
             std::vector<CARD32> bits(80, 0x33333333u);
             miPutImage(target, gc, 8, 2, 2, 20, 10, 0, XYPixmap, reinterpret_cast<char*>(bits.data()));
         }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        TestPixmap source(s.screen, 40, 20);
        TestPixmap target(s.screen, 48, 24);
        source.Load(PixelModel::Random(40, 20, rng));
        Gc g(s.screen);
        TestPixmap own(s.screen, 40, 8, 1);  // not widened by validation
        g.SetPixmap(GCStipple, own.pixmap);
        // Values go by the bit order of the GC mask constants, not by the order written here:
        // plane mask, foreground, background, fill style. That makes 0xF7 the plane mask and 0x11
        // the foreground.
        g.Change(GCForeground | GCBackground | GCFillStyle | GCPlaneMask, {0xF7, 0x11, 0x22, FillTiled});
        g.Validate(target.drawable());
        PixmapPtr stipple = own.pixmap;
        ASSERT_EQ(g.gc->stipple, stipple);
        const int refs = stipple->refCount;
        // Round n fails the nth allocation of a complete run, so successive rounds move the
        // failure one step deeper. The loop ends at the first round whose run needs fewer than n
        // allocations; 200 is only an upper bound. Target pixels are not compared, just the GC's
        // state.
        for (long n = 1; n < 200; ++n) {
            allocfault::FailNth(n);
            op.run(source.drawable(), target.drawable(), g.gc);
            // The countdown has to be read before the next line disarms it. Zero means the chosen
            // allocation was reached, so a later one may still exist.
            const bool reached = allocfault::countdown == 0;
            allocfault::FailNth(0);
            EXPECT_EQ(g.gc->foreground, 0x11u) << "allocation " << n;
            EXPECT_EQ(g.gc->background, 0x22u) << "allocation " << n;
            EXPECT_EQ(g.gc->fillStyle, static_cast<unsigned>(FillTiled)) << "allocation " << n;
            EXPECT_EQ(g.gc->planeMask, 0xF7u) << "allocation " << n;
            EXPECT_EQ(g.gc->stipple, stipple) << "allocation " << n;
            EXPECT_EQ(stipple->refCount, refs) << "allocation " << n;
            if (!reached) break;
            // A run cut short may have changed GC fields and put them back, so the GC is validated
            // again before the next round draws with it.
            g.Validate(target.drawable());
        }
    }
}

}  // namespace
