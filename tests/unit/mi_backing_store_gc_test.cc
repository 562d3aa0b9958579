// Backing store's GC wrappers on the eight-bit screen: the three modes and
// their changes, each of the twenty drawing operations through a full-mode
// GC landing at the same window pixels in the backing pixmap as on a plain
// pixmap, drawing on a covered window coming back when it is uncovered,
// copies inside a partly obscured window in all four directions against a
// model, and the copy that cannot get its box list leaving the work to the
// ordinary path.
#include <gtest/gtest.h>

#include "alloc_fault.h"
#include "cfb_fixture.h"
#include "synthetic_font.h"

#include <functional>
#include <map>
#include <vector>

#include "cfb/graphics_contexts.h"
#include "cfb/windows.h"
#include "dix/graphics_contexts.h"
#include "mi/backing_store.h"

namespace {

using namespace cfbtest;

// This is the window's background pixel and also the fill of the plain reference pixmap, so both
// surfaces start equal and untouched pixels compare equal too.
constexpr CARD32 kBackground = 7;
// The sibling's pixels differ from the background. An operation that read the covered screen area
// instead of the backing pixmap would bring 250 into the window and fail the comparison.
constexpr std::uint8_t kSibling = 250;

// A window at (10, 10), 40 x 30, whose part (5, 12)-(40, 30) (window
// coordinates) is covered by a sibling and saved in a backing pixmap at
// (pixmapX, pixmapY) = (5, 12).
struct CoveredWindow {
    TestWindow w;
    // The window's private slot points at this member, so the object must stay in place while the
    // window is in use. Window and private data end together with the object.
    CfbWindowPrivate priv{};
    CoveredWindow(EightBitScreen& s, unsigned attribute = Always, WindowPtr parent = nullptr)
        : w(s.screen, 10, 10, 40, 30, parent) {
        // The slot is filled before cfbCreateWindow runs, because that call works on the cfb
        // private data of the window.
        w.slots[cfbWindowPrivateIndex].ptr = &priv;
        EXPECT_TRUE(cfbCreateWindow(w.ptr()));
        w.win.backgroundKind = BackgroundPixel;
        w.win.background.pixel = kBackground;
        w.win.backingStore = attribute;
        // Framebuffer coordinates are used here: the window origin (10, 10) plus 40 x 30 gives
        // columns 10 to 49 and rows 10 to 39.
        for (int y = 10; y < 40; ++y)
            for (int x = 10; x < 50; ++x) s.framebuffer[y * s.width + x] = kBackground;
        // This is the covered part moved by the window origin: (5, 12) becomes (15, 22), and the
        // far corner (40, 30) becomes (50, 40).
        for (int y = 22; y < 40; ++y)
            for (int x = 15; x < 50; ++x) s.framebuffer[y * s.width + x] = kSibling;
        // The clip list is in screen coordinates. Its two boxes are the full-width rows above the
        // sibling and the five-pixel strip to its left, so together with the sibling's box they
        // tile the window exactly. It is set before the backing store is allocated, so the covered
        // part is already known by then.
        w.SetClip({Box(10, 10, 50, 22), Box(10, 22, 15, 40)});
        miBSAllocate(w.ptr());
        miCreateBSPixmap(w.ptr(), nullptr);
    }
    // Teardown runs in reverse: the backing store record goes first, while the window private data
    // still exists. The tests declare their GCs after this object, so those GCs are destroyed
    // before the window they were validated against.
    ~CoveredWindow() {
        miBSFree(w.ptr());
        EXPECT_TRUE(cfbDestroyWindow(w.ptr()));
    }
    WindowPtr ptr() { return w.ptr(); }
    DrawablePtr drawable() { return w.drawable(); }
    BackingStoreWindowRecord* bs() { return miBSWindowRecord(w.ptr()); }
    // Visible and Saved both take window coordinates. The clip list is kept in screen coordinates,
    // hence the added 10, while the saved region is already relative to the window.
    bool Visible(int x, int y) { return InRegion(&w.win.clipList, x + 10, y + 10); }
    bool Saved(int x, int y) { return InRegion(&bs()->savedRegion, x, y); }
    // Takes window coordinates and subtracts the pixmap's origin, one byte per pixel: (7, 14) is
    // row 2, column 2 of the pixmap. The pixel must lie in the area the pixmap covers, since a
    // smaller x or y would index before the data, and the backing pixmap must exist.
    std::uint8_t& Pixmap(int x, int y) {
        PixmapPtr p = bs()->backingPixmap;
        return static_cast<std::uint8_t*>(p->data)[(y - bs()->pixmapY) * p->rowBytes + (x - bs()->pixmapX)];
    }
};

// Googletest builds a new fixture for each test, so framebuffer contents and the screen's CreateGC
// setting do not carry over from one test to the next.
class MiBSGC : public testing::Test {
protected:
    EightBitScreen s{128, 96};
    // The device puts its CreateGC below the layer, as on the server.
    void SetUp() override { miBSSetDeviceCreateGC(s.screen, cfbCreateGC); }
    // Takes screen coordinates, unlike CoveredWindow::Pixmap, so callers add the window origin of
    // 10 themselves.
    std::uint8_t& Screen(int x, int y) { return s.framebuffer[y * s.width + x]; }
    // Every window pixel, on the screen where visible and in the backing
    // pixmap where saved, against the model.
    void ExpectWindow(CoveredWindow& win, const PixelModel& want, const RegionPtr exposedScreen = nullptr) {
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                if (exposedScreen && InRegion(exposedScreen, x, y)) continue;
                // A pixel is looked up in exactly one place, and the screen wins when it is
                // visible. Pixels that are neither visible nor saved have no defined content and
                // are passed over. A failed ASSERT leaves only this helper, so a caller that must
                // stop has to ask HasFatalFailure.
                if (win.Visible(x, y)) {
                    ASSERT_EQ(Screen(x + 10, y + 10), want.Get(x, y)) << "screen at " << x << "," << y;
                } else if (win.Saved(x, y)) {
                    ASSERT_EQ(win.Pixmap(x, y), want.Get(x, y)) << "pixmap at " << x << "," << y;
                }
            }
    }
};

// ---- Modes ------------------------------------------------------------------------------

TEST_F(MiBSGC, ModesChangeAsTheTableSays) {
    enum Target { Pixmap, PlainWindow, StoredWindow, NoPixmapWindow, EmptySavedWindow };
    // Made keeps the GC as the screen created it, in cheap mode. Unwrapped takes the layer off by
    // hand, so that the guarantee call meets a GC the layer does not yet hold.
    enum Start { Made, Unwrapped };
    struct Case {
        const char* name;
        Start start;
        int guarantee;  // -1: no DrawGuarantee call
        Target target;
        BackingGCMode mode;
        int guaranteeAfter;  // in full mode
    };
    // The rows pair a starting state with a target. For example, DrawGuaranteeBoth on a Made GC
    // has no effect, so validating it on the stored window gives full mode with guarantee 0. The
    // same call on an Unwrapped GC is recorded, and validation on the stored window then drops
    // back to cheap.
    const Case cases[] = {
        {"new GCs start cheap", Made, -1, Pixmap, BackingGCMode::Cheap, 0},
        {"cheap ignores the guarantee", Made, DrawGuaranteeBoth, Pixmap, BackingGCMode::Cheap, 0},
        {"cheap on a window without a record stays", Made, -1, PlainWindow, BackingGCMode::Cheap, 0},
        {"cheap on a saved window goes full", Made, -1, StoredWindow, BackingGCMode::Full, 0},
        {"cheap ignores the guarantee, full mirrors", Made, DrawGuaranteeBoth, StoredWindow, BackingGCMode::Full, 0},
        {"full lifts for a window without a pixmap", Made, -1, NoPixmapWindow, BackingGCMode::Cheap, 0},
        {"full lifts for an empty saved region", Made, -1, EmptySavedWindow, BackingGCMode::Cheap, 0},
        {"unwrapped takes the guarantee into full", Unwrapped, DrawGuaranteeBoth, Pixmap, BackingGCMode::Full,
         DrawGuaranteeBoth},
        {"a guaranteed GC lifts at validation", Unwrapped, DrawGuaranteeBoth, StoredWindow, BackingGCMode::Cheap, 0},
        {"unwrapped with no guarantee mirrors", Unwrapped, DrawGuaranteeNone, StoredWindow, BackingGCMode::Full, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoveredWindow stored(s);
        TestWindow plain(s.screen, 60, 50, 20, 20);
        TestPixmap pixmap(s.screen, 8, 8);
        Gc g(s.screen);
        ASSERT_EQ(miBSGCModeOf(g.ptr()), BackingGCMode::Cheap);
        // The functions kept beneath the cheap wrapper are the cfb ones, because SetUp placed
        // cfbCreateGC below the layer.
        ASSERT_EQ(miBSGetCheapFuncs(g.ptr()), &cfbGCFuncs);
        if (c.start == Unwrapped) {
            // The device functions are put back before the private slot is cleared, since the
            // layer's own lookup is what supplies them.
            g.gc->funcs = miBSGetCheapFuncs(g.ptr());
            g.gc->privates[miBSGCIndex].ptr = nullptr;
        }
        // Only -1 skips the call. DrawGuaranteeNone is 0 and does go through, which is what puts
        // the layer back on an unwrapped GC in the last row. The call names the stored window
        // whatever the row's target is.
        if (c.guarantee >= 0) miBSDrawGuarantee(stored.ptr(), g.ptr(), c.guarantee);
        switch (c.target) {
        case Pixmap:
            if (c.start == Unwrapped) break;  // the guarantee alone decides
            g.Validate(pixmap.drawable());
            break;
        case PlainWindow: g.Validate(plain.drawable()); break;
        case StoredWindow: g.Validate(stored.drawable()); break;
        case NoPixmapWindow:
            // Only the pixmap goes. The window's backing store record stays, so this differs from
            // the plain window, which has no record at all.
            miDestroyBSPixmap(stored.ptr());
            g.Validate(stored.drawable());
            break;
        case EmptySavedWindow:
            miRegionEmpty(&stored.bs()->savedRegion);
            // A new serial number tells the server that the drawable has changed, so a validation
            // made against the old number no longer counts.
            stored.w.win.header.serialNumber = NEXT_SERIAL_NUMBER();
            g.Validate(stored.drawable());
            break;
        }
        EXPECT_EQ(miBSGCModeOf(g.ptr()), c.mode);
        // The full-mode private record is read only in this branch, because a cheap GC has no such
        // record to look at.
        if (c.mode == BackingGCMode::Full) {
            BackingStoreGCPrivate* priv = miBSGetGCPrivate(g.ptr());
            EXPECT_EQ(priv->guarantee, c.guaranteeAfter);
            EXPECT_EQ(g.gc->funcs, &miBSGCFuncs);
            EXPECT_EQ(g.gc->ops, &miBSGCOps);
            EXPECT_EQ(priv->wrappedFuncs, &cfbGCFuncs);
            // The backing GC is checked only after validation on a window with saved contents. The
            // row that goes full through the guarantee alone has not been validated, so it makes
            // no claim about one.
            if (c.target == StoredWindow) {
                ASSERT_NE(priv->backingGC, nullptr);
                // The test sets no client clip, yet the backing GC carries a region. Its drawing
                // is thereby limited to a region of the backing pixmap.
                EXPECT_EQ(priv->backingGC->clientClipType, static_cast<unsigned>(CT_REGION));
                EXPECT_EQ(priv->backingGC->graphicsExposures, 0u);
            }
        } else {
            // Cheap mode wraps the functions table only. The ops must not be the layer's, so
            // drawing goes down without passing through the mirroring code.
            EXPECT_EQ(g.gc->funcs, &miBSCheapGCFuncs);
            EXPECT_NE(g.gc->ops, &miBSGCOps);
        }
    }
}

// A never-drawn window whose saved area the drawing cannot reach becomes
// dirty; the root drawn through its children stays clean.
TEST_F(MiBSGC, DrawingThatMissesTheSavedAreaMakesAVirtualWindowDirty) {
    struct Case {
        const char* name;
        bool root;
        bool includeInferiors;
        CARD8 status;
    };
    const Case cases[] = {
        {"child, clip outside the saved area", false, false, BackingVirtualDirty},
        {"root through its children", true, true, BackingVirtual},
        {"root clipped by children", true, false, BackingVirtualDirty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow parent(s.screen, 0, 0, 128, 96);
        // A null parent makes the covered window the root in the last two rows. Otherwise it is a
        // child of a window that fills the screen.
        CoveredWindow win(s, Always, c.root ? nullptr : parent.ptr());
        // The status is set by hand to stand for a window nothing has been drawn in. The check
        // below then shows whether validation moved it on.
        win.bs()->status = BackingVirtual;
        Gc g(s.screen);
        if (c.includeInferiors) g.Change(GCSubwindowMode, {IncludeInferiors});
        // A client clip on the visible top rows only.
        g.SetClipRects({{0, 0, 40, 10}});
        g.Validate(win.drawable());
        EXPECT_EQ(miBSGCModeOf(g.ptr()), BackingGCMode::Cheap);
        // Nothing is drawn between setting the status and this check: validation alone has to make
        // the change.
        EXPECT_EQ(win.bs()->status, c.status);
    }
}

// ---- Mirroring ------------------------------------------------------------------------

synth::Glyph Block(int w, int h) {
    synth::Glyph g{0, w, w + 1, h, 0, {}};
    // Odd rows are solid and even rows start out blank.
    for (int r = 0; r < h; ++r) g.rows.push_back(std::string(static_cast<size_t>(w), r % 2 ? '#' : '.'));
    // The first column is then filled, so no row is empty: a 3-wide glyph alternates "#.." and
    // "###".
    for (auto& row : g.rows) row[0] = '#';
    return g;
}

// Looks up one code at a time, so the result keeps the order and the repeats of the string. The
// records belong to the font, which must outlive the returned vector.
std::vector<CharInfoPtr> Records(synth::Font& font, const char* codes) {
    std::vector<CharInfoPtr> out;
    for (const char* p = codes; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        unsigned long found = 0;
        CharInfoPtr rec = nullptr;
        font.ptr()->get_glyphs(font.ptr(), 1, &c, Linear8Bit, &found, &rec);
        out.push_back(rec);
    }
    return out;
}

// Every operation lands at the same window pixels in the backing pixmap as
// on a plain pixmap of the window's size drawn with the same GC values;
// uncovering the window then shows the drawing with nothing exposed.
TEST_F(MiBSGC, EveryOperationIsMirroredIntoTheBackingPixmap) {
    synth::Font font({{'a', Block(5, 9)}, {'b', Block(3, 6)}, {'c', Block(7, 4)}}, 9, 3);
    // The test owns the font, but GCs take and drop references to it. The large count keeps their
    // releases from reaching zero and closing it.
    font.ptr()->refcnt = 1 << 20;
    TestPixmap source(s.screen, 40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            source.bytes()[y * source.pixmap->rowBytes + x] = static_cast<std::uint8_t>(x * 5 + y * 3);
    // This depth-1 bitmap serves as the stipple of both GCs and as the PushPixels source. Two
    // pixels in three are set along each row, with pixel 0 in the lowest bit of its 32-bit word,
    // and 24 columns fit in one word.
    TestPixmap bitmap(s.screen, 24, 20, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            if ((x + y) % 3)
                static_cast<CARD32*>(bitmap.pixmap->data)[y * (bitmap.pixmap->rowBytes / 4) + x / 32] |= 1u << (x % 32);
    // The bytes feed both SetSpans and PutImage. PutImage reads 32 x 24 = 768 of the 1200, and
    // SetSpans reads rows padded to four bytes, 36 for the 33-pixel span and 20 for the other.
    std::vector<std::uint8_t> image(40 * 30);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);

    // (drawable, gc, offset of spans and pushes: the window's position on
    // the screen, 0 on the pixmap). Returns a PolyText result or 0.
    using Draw = std::function<int(DrawablePtr, GCPtr, int, int)>;
    struct Case {
        const char* name;
        CARD32 mask;
        std::vector<XID> values;
        Draw draw;
    };
    const std::vector<Case> cases = {
        {"FillSpans",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int ox, int oy) {
             // Spans are given in the drawable's absolute coordinates, so the window needs its
             // screen position added. The spans at rows 15 and 25 cross the border at x = 5
             // between visible and saved pixels, and the one at row 5 is wholly visible.
             PointRecord pts[3] = {{static_cast<INT16>(2 + ox), static_cast<INT16>(5 + oy)},
                                   {static_cast<INT16>(0 + ox), static_cast<INT16>(15 + oy)},
                                   {static_cast<INT16>(8 + ox), static_cast<INT16>(25 + oy)}};
             int widths[3] = {30, 40, 25};
             g->ops->FillSpans(d, g, 3, pts, widths, TRUE);
             return 0;
         }},
        {"SetSpans",
         0,
         {},
         [&](DrawablePtr d, GCPtr g, int ox, int oy) {
             // The first span runs from x = 1 to 33 and is split at x = 5. The second starts at x
             // = 6 and lies wholly in the saved part, so on the window only the backing pixmap can
             // show it.
             PointRecord pts[2] = {{static_cast<INT16>(1 + ox), static_cast<INT16>(13 + oy)},
                                   {static_cast<INT16>(6 + ox), static_cast<INT16>(20 + oy)}};
             int widths[2] = {33, 20};
             g->ops->SetSpans(d, g, reinterpret_cast<char*>(image.data()), pts, widths, 2, TRUE);
             return 0;
         }},
        {"PutImage",
         0,
         {},
         [&](DrawablePtr d, GCPtr g, int, int) {
             g->ops->PutImage(d, g, 8, 3, 4, 32, 24, 0, ZPixmap, reinterpret_cast<char*>(image.data()));
             return 0;
         }},
        {"CopyArea from a pixmap",
         0,
         {},
         [&](DrawablePtr d, GCPtr g, int, int) {
             // The destination ends at (39, 29), so it reaches both visible boxes and the saved
             // area. The returned region may be null, and otherwise the caller owns it.
             RegionPtr r = g->ops->CopyArea(source.drawable(), d, g, 2, 1, 35, 27, 4, 2);
             if (r) miRegionDestroy(r);
             return 0;
         }},
        {"CopyPlane from a pixmap",
         0,
         {},
         [&](DrawablePtr d, GCPtr g, int, int) {
             // Plane 0x10 selects bit 4 of each source byte. The pixel at (0, 0) is 0 and gives
             // the background 60, while the one at (4, 0) is 20, has the bit set and gives the
             // foreground 200.
             RegionPtr r = g->ops->CopyPlane(source.drawable(), d, g, 0, 0, 40, 30, 0, 0, 0x10);
             if (r) miRegionDestroy(r);
             return 0;
         }},
        {"PolyPoint, origin mode",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int, int) {
             PointRecord pts[4] = {{3, 3}, {20, 14}, {30, 25}, {39, 29}};
             g->ops->PolyPoint(d, g, CoordModeOrigin, 4, pts);
             return 0;
         }},
        {"PolyPoint, previous mode",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int, int) {
             // These steps add up to the same absolute points as the origin-mode case: (3, 3),
             // (20, 14), (30, 25) and (39, 29). The layer draws the list twice, so a first drawing
             // that converted it in place would displace the second unless the list is kept
             // intact.
             PointRecord pts[4] = {{3, 3}, {17, 11}, {10, 11}, {9, 4}};
             g->ops->PolyPoint(d, g, CoordModePrevious, 4, pts);
             return 0;
         }},
        {"Polylines, previous mode",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int, int) {
             // The absolute points are (2, 2), (32, 22), (37, 28) and (7, 23), so the line starts
             // in the visible rows and goes on into the saved area.
             PointRecord pts[4] = {{2, 2}, {30, 20}, {5, 6}, {-30, -5}};
             g->ops->Polylines(d, g, CoordModePrevious, 4, pts);
             return 0;
         }},
        {"Polylines, wide",
         GCLineWidth,
         {5},
         [](DrawablePtr d, GCPtr g, int, int) {
             PointRecord pts[3] = {{2, 2}, {35, 26}, {6, 28}};
             g->ops->Polylines(d, g, CoordModeOrigin, 3, pts);
             return 0;
         }},
        {"PolySegment",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int, int) {
             xSegment segs[2] = {{0, 0, 39, 29}, {39, 10, 3, 27}};
             g->ops->PolySegment(d, g, 2, segs);
             return 0;
         }},
        {"PolyRectangle",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int, int) {
             xRectangle rects[2] = {{2, 3, 30, 20}, {8, 14, 25, 12}};
             g->ops->PolyRectangle(d, g, 2, rects);
             return 0;
         }},
        {"PolyArc",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int, int) {
             // Angles are in 1/64 degree: 23040 is a full circle, and the second arc starts at 30
             // degrees and runs for 200.
             xArc arcs[2] = {{3, 4, 30, 22, 0, 23040}, {12, 10, 20, 18, 64 * 30, 64 * 200}};
             g->ops->PolyArc(d, g, 2, arcs);
             return 0;
         }},
        {"FillPolygon, previous mode",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int, int) {
             // The absolute vertices are (4, 4), (34, 14), (24, 32) and (9, 27). The third lies
             // below the window's last row 29, so clipping at the bottom edge is exercised too.
             PointRecord pts[4] = {{4, 4}, {30, 10}, {-10, 18}, {-15, -5}};
             g->ops->FillPolygon(d, g, Complex, CoordModePrevious, 4, pts);
             return 0;
         }},
        {"PolyFillRect, tiled with an origin",
         GCFillStyle | GCTileStipXOrigin | GCTileStipYOrigin,
         {FillOpaqueStippled, 3, 5},
         [](DrawablePtr d, GCPtr g, int, int) {
             // The fill is an opaque stipple with its origin at (3, 5) in the window. The backing
             // pixmap begins at window (5, 12), so there the pattern has to be aligned to (-2, -7)
             // to match the reference.
             xRectangle rects[2] = {{1, 8, 36, 20}, {20, 0, 10, 30}};
             g->ops->PolyFillRect(d, g, 2, rects);
             return 0;
         }},
        {"PolyFillArc",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int, int) {
             xArc arcs[1] = {{5, 6, 30, 22, 64 * 10, 64 * 300}};
             g->ops->PolyFillArc(d, g, 1, arcs);
             return 0;
         }},
        {"PolyText8",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int, int) {
             char text[] = "abcabc";
             // The result is the x position after the text, which is compared with the reference
             // below. It must therefore be in the window's coordinates, not in those of the
             // backing pixmap.
             return g->ops->PolyText8(d, g, 4, 20, 6, text);
         }},
        {"PolyText16",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int, int) {
             unsigned short text[3];
             // Each two-byte character is stored high byte first. Copying the bytes keeps that
             // order on a host of either byte order, which plain 16-bit constants would not.
             unsigned char bytes[6] = {0, 'a', 0, 'c', 0, 'b'};
             std::memcpy(text, bytes, sizeof bytes);
             return g->ops->PolyText16(d, g, 6, 24, 3, text);
         }},
        {"ImageText8",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int, int) {
             char text[] = "cabba";
             g->ops->ImageText8(d, g, 3, 21, 5, text);
             return 0;
         }},
        {"ImageText16",
         0,
         {},
         [](DrawablePtr d, GCPtr g, int, int) {
             unsigned short text[2];
             unsigned char bytes[4] = {0, 'b', 0, 'a'};
             std::memcpy(text, bytes, sizeof bytes);
             g->ops->ImageText16(d, g, 12, 19, 2, text);
             return 0;
         }},
        {"ImageGlyphBlt",
         0,
         {},
         [&](DrawablePtr d, GCPtr g, int, int) {
             std::vector<CharInfoPtr> glyphs = Records(font, "abca");
             g->ops->ImageGlyphBlt(d, g, 5, 22, static_cast<unsigned>(glyphs.size()), glyphs.data(), nullptr);
             return 0;
         }},
        {"PolyGlyphBlt",
         0,
         {},
         [&](DrawablePtr d, GCPtr g, int, int) {
             std::vector<CharInfoPtr> glyphs = Records(font, "ccab");
             g->ops->PolyGlyphBlt(d, g, 2, 18, static_cast<unsigned>(glyphs.size()), glyphs.data(), nullptr);
             return 0;
         }},
        {"PushPixels",
         0,
         {},
         [&](DrawablePtr d, GCPtr g, int ox, int oy) {
             // PushPixels takes absolute coordinates like the spans do. The bitmap covers window
             // (9, 7) to (33, 27).
             g->ops->PushPixels(g, bitmap.pixmap, d, 24, 20, 9 + ox, 7 + oy);
             return 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each operation gets a new window and reference, so marks left by one case cannot hide an
        // error in the next.
        CoveredWindow win(s);
        TestPixmap reference(s.screen, 40, 30);
        std::memset(reference.bytes(), kBackground, static_cast<size_t>(reference.pixmap->rowBytes) * 30);
        const auto prepare = [&](Gc& g) {
            XID fontValue = reinterpret_cast<XID>(font.ptr());
            // The final argument 1 says that the value is a pointer and not a resource id. The
            // case's own values below pass 0 because they are plain numbers.
            ASSERT_EQ(DoChangeGC(g.gc, GCFont, &fontValue, 1), Success);
            g.Change(GCForeground | GCBackground, {200, 60});
            g.SetPixmap(GCStipple, bitmap.pixmap);
            if (c.mask) {
                // DoChangeGC takes a pointer it could write through, so the constant table is
                // copied first.
                std::vector<XID> v = c.values;
                ASSERT_EQ(DoChangeGC(g.gc, c.mask, v.data(), 0), Success);
            }
        };
        Gc onWindow(s.screen), onPixmap(s.screen);
        prepare(onWindow);
        prepare(onPixmap);
        onWindow.Validate(win.drawable());
        // Without full mode the operation would not be mirrored, and the comparison below would be
        // testing something else.
        ASSERT_EQ(miBSGCModeOf(onWindow.ptr()), BackingGCMode::Full);
        onPixmap.Validate(reference.drawable());
        const int got = c.draw(win.drawable(), onWindow.ptr(), 10, 10);
        const int want = c.draw(reference.drawable(), onPixmap.ptr(), 0, 0);
        // Only the two PolyText cases return something other than 0, so this check has weight for
        // them alone.
        EXPECT_EQ(got, want);
        const PixelModel model = reference.Model();
        ExpectWindow(win, model);
        // ExpectWindow's failures return only from that helper. This check ends the test before
        // the restore step works on contents already known to differ.
        ASSERT_FALSE(HasFatalFailure());
        // The sibling goes away: the saved part comes back as drawn.
        win.w.SetClip({Box(10, 10, 50, 40)});
        RegionHolder exposed = MakeRegion({Box(10, 10, 50, 40)});
        // The restore step gets the newly exposed area in screen coordinates and returns what
        // still has to be exposed.
        RegionPtr rest = miBSRestoreAreas(win.ptr(), exposed.get());
        // The same region object comes back, so the holder still owns it and the returned pointer
        // must not be freed separately.
        ASSERT_EQ(rest, exposed.get());
        RegionHolder visibleBefore = MakeRegion({Box(10, 10, 50, 22), Box(10, 22, 15, 40)});
        RegionHolder d(miRegionCreate(nullptr, 1));
        // Parts that were visible before may remain in the result. Only what lies outside them was
        // covered, and that has to be gone because it came from the backing pixmap.
        ASSERT_TRUE(miSubtract(d.get(), rest, visibleBefore.get()));
        EXPECT_FALSE(miRegionNotEmpty(d.get())) << "no exposure for the saved part";
        // The whole window is now on the screen, so each pixel is compared there, including the
        // block where the sibling had painted 250.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(Screen(x + 10, y + 10), model.Get(x, y)) << x << "," << y;
        // The font is detached before the GCs are destroyed at the end of this round, so freeing
        // them does not release it.
        onWindow.gc->font = nullptr;
        onPixmap.gc->font = nullptr;
    }
}

// ---- Copies inside the window ---------------------------------------------------------------

// The window holds a pattern; its part (5, 12)-(40, 22) is saved but
// (5, 22)-(40, 30) is not (covered and lost). Copies of a rectangle in each
// direction must equal the model: supplied source pixels move, the rest
// of the destination gets the background and is reported only with
// graphics exposures on.
TEST_F(MiBSGC, CopiesInsideAPartlyObscuredWindowEqualTheModel) {
    struct Case {
        const char* name;
        int srcx, srcy, width, height, dstx, dsty;
        bool exposures;
    };
    // Source rows from 22 on are lost where x >= 5. "Up and left" reads rows 8 to 27 and so misses
    // window (2, 17)-(32, 23) at the destination. "Down and right" reads rows 2 to 21 and misses
    // nothing, so it must report nothing although exposures are on.
    const Case cases[] = {
        {"up and left", 6, 8, 30, 20, 2, 3, true},
        {"up and right", 2, 9, 30, 19, 8, 5, true},
        {"down and left", 7, 3, 30, 20, 3, 9, false},
        {"down and right", 1, 2, 30, 20, 8, 9, true},
        {"down, same column", 3, 2, 30, 16, 3, 12, true},
        {"only visible source: the ordinary path", 0, 0, 14, 12, 20, 13, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoveredWindow win(s);
        BoxRecord kept = Box(5, 12, 40, 22);
        // Only the region is cut down. The backing pixmap keeps its size and origin, so Pixmap()
        // still finds the right bytes.
        miRegionReset(&win.bs()->savedRegion, &kept);
        PixelModel model(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // The value changes by 3 per column and 5 per row, so a copy that is off by one
                // pixel shows. The sum reaches 282 at (39, 29) and wraps to 26.
                const auto v = static_cast<std::uint8_t>(20 + x * 3 + y * 5);
                model.Set(x, y, v);
                if (win.Visible(x, y))
                    Screen(x + 10, y + 10) = v;
                else if (win.Saved(x, y))
                    win.Pixmap(x, y) = v;
            }
        // The model of the copy.
        PixelModel want = model;
        RegionHolder lost(miRegionCreate(nullptr, 1));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int sx = c.srcx + x, sy = c.srcy + y, dx = c.dstx + x, dy = c.dsty + y;
                if (win.Visible(sx, sy) || win.Saved(sx, sy)) {
                    // The source is read from the untouched model and not from the copy being
                    // changed. Overlapping rectangles therefore move as if read all at once,
                    // whatever the direction.
                    want.Set(dx, dy, model.Get(sx, sy));
                } else {
                    want.Set(dx, dy, kBackground);
                    // Lost pixels are collected one by one in window coordinates, the same
                    // coordinates as the region CopyArea returns.
                    BoxRecord one = Box(dx, dy, dx + 1, dy + 1);
                    RegionHolder r(miRegionCreate(&one, 1));
                    ASSERT_TRUE(miUnion(lost.get(), lost.get(), r.get()));
                }
            }
        Gc g(s.screen);
        g.Change(GCGraphicsExposures, {static_cast<XID>(c.exposures)});
        g.Validate(win.drawable());
        ASSERT_EQ(miBSGCModeOf(g.ptr()), BackingGCMode::Full);
        RegionPtr exposed = g.gc->ops->CopyArea(win.drawable(), win.drawable(), g.ptr(), c.srcx, c.srcy, c.width,
                                                c.height, c.dstx, c.dsty);
        // The holder takes over the returned region, which may be null, so it is released even if
        // an assertion below ends the test.
        RegionHolder got(exposed);
        ExpectWindow(win, want);
        if (c.exposures && miRegionNotEmpty(lost.get())) {
            ASSERT_NE(exposed, nullptr);
            // Two differences are taken, one each way. Only if both are empty are the reported and
            // the lost region the same.
            RegionHolder d(miRegionCreate(nullptr, 1));
            ASSERT_TRUE(miSubtract(d.get(), exposed, lost.get()));
            EXPECT_FALSE(miRegionNotEmpty(d.get())) << "only what nothing supplied is reported";
            ASSERT_TRUE(miSubtract(d.get(), lost.get(), exposed));
            EXPECT_FALSE(miRegionNotEmpty(d.get())) << "everything nothing supplied is reported";
        } else {
            // This covers both exposures being off and nothing being lost. A null region and an
            // empty one are equally good answers.
            EXPECT_TRUE(exposed == nullptr || !miRegionNotEmpty(exposed));
        }
    }
}

// When the copy cannot get its regions or box list it leaves the copy to
// the ordinary path: no allocation failure may leave destination pixels
// stale without reporting them.
TEST_F(MiBSGC, ACopyWithoutItsBoxListIsLeftToTheCaller) {
    // Each round makes the n-th allocation inside the copy fail. Once n is beyond the number the
    // copy makes, the round finishes without a failure, checks the full result and leaves the
    // loop.
    for (long n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        CoveredWindow win(s);
        PixelModel model(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const auto v = static_cast<std::uint8_t>(20 + x * 3 + y * 5);
                model.Set(x, y, v);
                // The saved region is whole in this test, so a pixel that is not visible is in the
                // pixmap and needs no second check.
                if (win.Visible(x, y))
                    Screen(x + 10, y + 10) = v;
                else
                    win.Pixmap(x, y) = v;
            }
        Gc g(s.screen);
        g.Validate(win.drawable());
        ASSERT_EQ(miBSGCModeOf(g.ptr()), BackingGCMode::Full);
        BackingStoreGCPrivate* priv = miBSGetGCPrivate(g.ptr());
        // The GC's own tables, as the copy wrapper puts them in place.
        g.gc->ops = priv->wrappedOps;
        g.gc->funcs = priv->wrappedFuncs;
        RegionPtr exposed = nullptr;
        // The counter runs on across rounds, so it is compared before and after to learn whether
        // this round's failure really took place.
        const long before = allocfault::Injected();
        // Failures are armed just before the copy and disarmed with 0 right after it, so that
        // neither setup nor checking can be hit.
        allocfault::FailNth(n);
        // The source (2, 14)-(32, 28) mixes visible columns 2 to 4 with saved ones. The
        // destination (6, 2)-(36, 16) covers visible rows 2 to 11 and saved rows 12 to 15.
        const Bool done = miBSDoCopy(win.ptr(), g.ptr(), 2, 14, 30, 14, 6, 2, 0, &exposed);
        allocfault::FailNth(0);
        // The ops in place now are stored as the wrapped ones before the layer's tables go back,
        // because the code below may have switched tables during the copy.
        priv->wrappedOps = g.gc->ops;
        g.gc->ops = &miBSGCOps;
        g.gc->funcs = &miBSGCFuncs;
        RegionHolder got(exposed);
        const bool injected = allocfault::Injected() != before;
        if (!done) {
            // Nothing drawn: the caller still has everything to do.
            EXPECT_TRUE(injected);
            ExpectWindow(win, model);
            continue;
        }
        if (injected) {
            // A failure inside the framebuffer's own copies may cut a box
            // short, but a copy reported as done was at least begun.
            bool changed = false;
            // The copy moves pixels by (+4, -12), which changes each copied value by 48: (6, 2)
            // goes from 48 to 96. Any pixel that was copied is therefore seen as changed.
            for (int y = 0; y < 30 && !changed; ++y)
                for (int x = 0; x < 40 && !changed; ++x)
                    changed = win.Visible(x, y) ? Screen(x + 10, y + 10) != model.Get(x, y)
                                                : win.Pixmap(x, y) != model.Get(x, y);
            EXPECT_TRUE(changed) << "reported as done with nothing copied";
            continue;
        }
        // Every source pixel is on the screen or saved, so nothing may be
        // missing at the destination.
        PixelModel want = model;
        // The offsets repeat the arguments of the copy: (6, 2) takes the value of (2, 14), and so
        // on for 30 x 14 pixels. Reading from the model keeps the overlapping rows right.
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 30; ++x) want.Set(6 + x, 2 + y, model.Get(2 + x, 14 + y));
        ExpectWindow(win, want);
        // This round ran without a failure, so a larger n would only repeat it.
        break;
    }
}

}  // namespace
