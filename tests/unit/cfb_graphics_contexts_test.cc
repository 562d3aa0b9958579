// Eight-bit GCs: the raster-op reduction judged against the bit-by-bit
// rule, and validation: the shared tables, the slots of a GC's own table,
// stipple widening and pattern rotation, and the table of last resort when
// no copy can be allocated.
#include <gtest/gtest.h>

#include "alloc_fault.h"
#include "cfb_fixture.h"

#include <cstdio>
#include <string>

#include "cfb/one_box_lines.h"
#include "cfb/fill_spans.h"
#include "cfb/graphics_contexts.h"
#include "cfb/lines.h"
#include "cfb/push_pixels.h"
#include "cfb/raster_op_reduction.h"
#include "cfb/solid_fills.h"
#include "cfb/word_tile_fills.h"
#include "cfb/zero_width_arcs.h"
#include "font_records.h"
#include "mfb/graphics_contexts.h"
#include "mfb/push_pixels.h"
#include "mi/arcs.h"
#include "mi/segments.h"
#include "mi/wide_lines.h"
#include "mi/zero_width_lines.h"

namespace {

using namespace cfbtest;
using pixelmodel::Rop;

// ---- Raster-op reduction ----------------------------------------------------------

TEST(CfbReduceRasterOp, NamedCasesReduceAsDocumented) {
    // The first three numbers are the inputs. The reduction must name rop and give two words that
    // turn a destination word d into (d & andWord) ^ xorWord. Each word repeats one byte four
    // times, so one operation covers four pixels.
    struct Case {
        const char* name;
        int alu;
        CARD32 pixel, planeMask;
        int rop;
        CfbBits andWord, xorWord;
    };
    // In the rows called general, GXset is the tag for a result that needs both words. Copy of
    // 0x12 under mask 0x0F keeps the upper four bits, so the and byte is 0xF0, and the xor byte is
    // 0x12 & 0x0F = 0x02. With pixel 0x0F the bytes are complements, 0xF0 and 0x0F, and the pair
    // becomes a plain or.
    const Case cases[] = {
        {"noop is xor with nothing", GXnoop, 0x12, 0xFF, GXxor, 0xFFFFFFFF, 0},
        {"clear is copy of zero", GXclear, 0x12, 0xFF, GXcopy, 0, 0},
        {"set with all planes is copy of ones", GXset, 0, 0xFF, GXcopy, 0, 0xFFFFFFFF},
        {"copy 0x12", GXcopy, 0x12, 0xFF, GXcopy, 0, 0x12121212},
        {"copy 0x12 under 0x0F is general", GXcopy, 0x12, 0x0F, GXset, 0xF0F0F0F0, 0x02020202},
        {"copy 0x34 under 0x0F is general", GXcopy, 0x34, 0x0F, GXset, 0xF0F0F0F0, 0x04040404},
        {"copy 0x0F under 0x0F is or", GXcopy, 0x0F, 0x0F, GXor, 0xF0F0F0F0, 0x0F0F0F0F},
        {"only the low byte of the pixel counts", GXcopy, 0x1FF, 0xFF, GXcopy, 0, 0xFFFFFFFF},
        {"only the low byte of the plane mask counts", GXcopy, 0x12, 0xFFFFFF00, GXxor, 0xFFFFFFFF, 0},
        {"and keeps a zero xor", GXand, 0x5A, 0xFF, GXand, 0x5A5A5A5A, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither word starts at a value that the table expects, so a word left unwritten by the
        // reduction fails the comparison.
        CfbBits a = 1, x = 1;
        EXPECT_EQ(cfbReduceRasterOp(c.alu, c.pixel, c.planeMask, &a, &x), c.rop);
        EXPECT_EQ(a, c.andWord);
        EXPECT_EQ(x, c.xorWord);
    }
}

TEST(CfbReduceRasterOp, WordsApplyTheFunctionToEveryDestinationByte) {
    const CARD32 pixels[] = {0x00, 0x12, 0x5A, 0xA5, 0xFF, 0x1C3};
    const CARD32 masks[] = {0xFF, 0x0F, 0x00, 0x81, 0xFFFFFFFF, 0x3C};
    for (int alu = 0; alu < 16; ++alu)
        for (CARD32 pixel : pixels)
            for (CARD32 pm : masks) {
                SCOPED_TRACE("alu " + std::to_string(alu) + " pixel " + std::to_string(pixel) + " mask " +
                             std::to_string(pm));
                CfbBits a, x;
                const int rop = cfbReduceRasterOp(alu, pixel, pm, &a, &x);
                // Code that handles a reduced op may leave out one of the words, so that word must
                // have a fixed value: and 0 for copy, and all ones for xor, xor 0 for and. For or
                // the words are complements, since (d & ~x) ^ x equals d | x. GXset promises no
                // relation, and any other op fails here.
                switch (rop) {
                case GXcopy: EXPECT_EQ(a, 0u); break;
                case GXxor: EXPECT_EQ(a, 0xFFFFFFFFu); break;
                case GXand: EXPECT_EQ(x, 0u); break;
                case GXor: EXPECT_EQ(a ^ x, 0xFFFFFFFFu); break;
                default: EXPECT_EQ(rop, GXset); break;
                }
                // Over the 256 rounds each of the four bytes takes every value, while the bytes
                // within a word differ. At d = 200 they are 200, 29, 114 and 233, from the lowest
                // up.
                for (int d = 0; d < 256; ++d) {
                    // Four different destination bytes in one word.
                    const CfbBits word = static_cast<CfbBits>(d) | static_cast<CfbBits>((d + 85) & 0xFF) << 8 |
                                         static_cast<CfbBits>((d + 170) & 0xFF) << 16 |
                                         static_cast<CfbBits>((d + 33) & 0xFF) << 24;
                    // And and xor carry nothing from byte to byte, so each byte can be judged
                    // alone. With copy, pixel 0x12 and mask 0x0F, a destination byte 0xA5 gives
                    // (0xA5 & 0xF0) ^ 0x02 = 0xA2.
                    const CfbBits result = (word & a) ^ x;
                    for (int k = 0; k < 4; ++k) {
                        const auto dk = static_cast<std::uint8_t>(word >> (8 * k));
                        ASSERT_EQ(static_cast<std::uint8_t>(result >> (8 * k)),
                                  Rop(alu, static_cast<std::uint8_t>(pixel), dk, static_cast<std::uint8_t>(pm)))
                            << "destination byte " << int(dk);
                    }
                }
            }
}

// ---- Validation ---------------------------------------------------------------------

// A font of the library's record with the metrics the table choice reads.
struct FakeFont {
    FontRec font{};
    FakeFont(bool terminal, int minLeft, int maxRight, int minWidth, int maxWidth) {
        font.info.terminalFont = terminal ? 1 : 0;
        font.info.minbounds.leftSideBearing = static_cast<short>(minLeft);
        font.info.maxbounds.rightSideBearing = static_cast<short>(maxRight);
        font.info.minbounds.characterWidth = static_cast<short>(minWidth);
        font.info.maxbounds.characterWidth = static_cast<short>(maxWidth);
    }
};

// The protocol core cannot open fonts yet: the GC takes the record as a
// font change would give it.
void SetFont(Gc& g, FontPtr font) {
    // Only the pointer is stored and no reference is taken, so the record must outlive its use by
    // the GC. The change bit tells validation that the font is new, and the serial bit keeps the
    // GC's serial number from matching a drawable's, which is how the server knows to validate
    // again.
    g.gc->font = font;
    g.gc->changeMask |= GCFont;
    g.gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
}

class CfbValidate : public testing::Test {
protected:
    EightBitScreen s{128, 64};
};

TEST_F(CfbValidate, CommonStatesShareTheFourTables) {
    TestWindow window(s.screen, 8, 8, 64, 16);
    FakeFont terminal(true, 0, 6, 6, 6);  // a 6 x 13 terminal font
    FakeFont proportional(false, -1, 9, 2, 9);
    FakeFont wide(false, -2, 31, 1, 33);     // glyphs 33 pixels across
    FakeFont backwards(false, 0, 8, -1, 8);  // a character that moves left

    Gc g(s.screen);
    SetFont(g, &terminal.font);
    g.Validate(window.drawable());
    EXPECT_EQ(g.gc->ops, &cfbTEOps1Rect);

    // No GC field changes here: the two boxes, with a gap from x 40 to 48, are the sole reason to
    // leave the one-box table.
    window.SetClip({Box(8, 8, 40, 24), Box(48, 8, 72, 24)});
    g.Validate(window.drawable());
    EXPECT_EQ(g.gc->ops, &cfbTEOps) << "a second clip box leaves the one-box table";

    SetFont(g, &proportional.font);
    g.Validate(window.drawable());
    EXPECT_EQ(g.gc->ops, &cfbNonTEOps);
    window.SetClip({Box(8, 8, 72, 24)});
    g.Validate(window.drawable());
    EXPECT_EQ(g.gc->ops, &cfbNonTEOps1Rect);

    // An own table has no address known in advance, so it is recognised by the 1 in devPrivate.
    // The first font gets there with bounds of 31 - (-2) = 33 pixels, the second with a smallest
    // character width of -1.
    for (FakeFont* f : {&wide, &backwards}) {
        SetFont(g, &f->font);
        g.Validate(window.drawable());
        EXPECT_EQ(g.gc->ops->devPrivate.val, 1) << "a font beyond the shared tables needs an own table";
    }
    SetFont(g, &terminal.font);
    g.Validate(window.drawable());
    EXPECT_EQ(g.gc->ops, &cfbTEOps1Rect) << "back to a shared table, the copy dropped";
    // SetFont took no reference on these stack records, so the GC must not still point at one when
    // it is torn down.
    g.gc->font = nullptr;
}

TEST_F(CfbValidate, OwnTableSlotsFollowLineFillAndRop) {
    TestWindow window(s.screen, 8, 8, 64, 16);
    using Slots = GCOps;
    // The values stand in the order of their mask bits, lowest first, as DoChangeGC reads them.
    // That is why the wide double dashes list width 3 before the style although the mask names the
    // style first. The checks capture nothing, which lets each lambda convert to a plain function
    // pointer.
    struct Case {
        const char* name;
        CARD32 mask;
        std::vector<XID> values;
        void (*check)(const Slots&);
    };
    const Case cases[] = {
        {"thin solid lines in one box",
         0,
         {},
         [](const Slots& o) {
             EXPECT_EQ(o.Polylines, cfb8LineSS1Rect);
             EXPECT_EQ(o.PolySegment, cfb8SegmentSS1Rect);
             EXPECT_EQ(o.FillSpans, cfbSolidSpansCopy);
             EXPECT_EQ(o.PolyArc, cfbZeroPolyArcSS8Copy);
             EXPECT_EQ(o.PushPixels, cfbPushPixels8);
         }},
        {"line width 2",
         GCLineWidth,
         {2},
         [](const Slots& o) {
             EXPECT_EQ(o.Polylines, miWideLine);
             EXPECT_EQ(o.PolySegment, miPolySegment);
             EXPECT_EQ(o.PolyArc, miPolyArc);
         }},
        {"thin dashes",
         GCLineStyle,
         {LineOnOffDash},
         [](const Slots& o) {
             EXPECT_EQ(o.Polylines, cfbLineSD);
             EXPECT_EQ(o.PolySegment, cfbSegmentSD);
         }},
        {"wide double dashes",
         GCLineStyle | GCLineWidth,
         {3, LineDoubleDash},
         [](const Slots& o) {
             EXPECT_EQ(o.Polylines, miWideDash);
             EXPECT_EQ(o.PolySegment, miPolySegment);
         }},
        {"xor",
         GCFunction,
         {GXxor},
         [](const Slots& o) {
             EXPECT_EQ(o.FillSpans, cfbSolidSpansXor);
             EXPECT_EQ(o.PolyArc, cfbZeroPolyArcSS8Xor);
             EXPECT_EQ(o.PushPixels, mfbPushPixels);
         }},
        {"opaque stipple",
         GCFillStyle,
         {FillOpaqueStippled},
         [](const Slots& o) { EXPECT_EQ(o.PushPixels, mfbPushPixels); }},
        {"copy under plane mask 0x0F is general",
         GCPlaneMask | GCForeground,
         {0x0F, 0x12},
         [](const Slots& o) {
             EXPECT_EQ(o.FillSpans, cfbSolidSpansGeneral);
             EXPECT_EQ(o.PolyArc, cfbZeroPolyArcSS8General);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gc g(s.screen);
        if (c.mask) {
            std::vector<XID> v = c.values;
            ASSERT_EQ(DoChangeGC(g.gc, c.mask, v.data(), 0), Success);
        }
        g.Validate(window.drawable());
        ASSERT_EQ(g.gc->ops->devPrivate.val, 1) << "no font: an own table";
        c.check(*g.gc->ops);
    }
}

TEST_F(CfbValidate, LinesFarLeftOfTheScreenAvoidTheOneBoxPath) {
    // x below screen width - 32768: the one-box line code would wrap.
    TestWindow far(s.screen, 128 - 32768 - 1, 0, 32767, 16);
    // With screen width 128 the limit is 128 - 32768 = -32640, and the window starts one pixel
    // beyond it. Its width of 32767 still brings it to x 126, so this box lies in its on-screen
    // part. The clip stays a single box, which leaves the position as the reason for the ordinary
    // line routines.
    far.SetClip({Box(0, 0, 64, 16)});
    Gc g(s.screen);
    g.Validate(far.drawable());
    EXPECT_EQ(g.priv()->mi.oneRect, 1);
    EXPECT_EQ(g.gc->ops->Polylines, cfbLineSS);
    EXPECT_EQ(g.gc->ops->PolySegment, cfbSegmentSS);
}

// The pattern pixel of (x, y) for a pattern placed by the drawable's
// position plus the pattern origin.
struct Placement {
    long x, y;
};

TEST_F(CfbValidate, StipplesAreWidenedAndTilesRotatedOnlyWhenNatural) {
    TestWindow window(s.screen, 3, 5, 64, 16);
    using FillSpansProc = decltype(GCOps::FillSpans);
    struct Case {
        const char* name;
        int fillStyle;
        int width;
        int alu;
        FillSpansProc fillSpans;
        bool rotated;
    };
    // A natural pattern repeats evenly inside a 32-bit word: widths of 16 and 32 bits do, 24 does
    // not. A tile pixel takes eight bits, so four pixels fill a word and a width of 8 already
    // needs two.
    const Case cases[] = {
        {"16-wide stipple is widened", FillStippled, 16, GXcopy, cfb8Stipple32FS, true},
        {"32-wide opaque stipple is copied", FillOpaqueStippled, 32, GXcopy, cfb8OpaqueStipple32FS, true},
        {"24-wide stipple stays narrow", FillStippled, 24, GXcopy, cfbUnnaturalStippleFS, false},
        {"4-wide tile is rotated", FillTiled, 4, GXcopy, cfbTile32FSCopy, true},
        {"4-wide tile under xor", FillTiled, 4, GXxor, cfbTile32FSGeneral, true},
        {"8-wide tile is not", FillTiled, 8, GXcopy, cfbUnnaturalTileFS, false},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool stippled = c.fillStyle != FillTiled;
        const int height = 5;
        TestPixmap pattern(s.screen, c.width, height, stippled ? 1 : 8);
        if (stippled)
            pattern.LoadBits([&] {
                BitModel m(c.width, height);
                for (auto& v : m.px) v = rng() & 1;
                return m;
            }());
        else
            pattern.Load(PixelModel::Random(c.width, height, rng));
        const BitModel clientBits = stippled ? pattern.Bits() : BitModel();
        const PixelModel clientPixels = stippled ? PixelModel() : pattern.Model();

        Gc g(s.screen);
        g.SetPixmap(stippled ? GCStipple : GCTile, pattern.pixmap);
        // The x origin of -5 goes in as its 16-bit two's complement, 0xFFFB. The values follow the
        // mask bits from the lowest: function, fill style, x origin, y origin.
        g.Change(GCFunction | GCFillStyle | GCTileStipXOrigin | GCTileStipYOrigin,
                 {static_cast<XID>(c.alu), static_cast<XID>(c.fillStyle), static_cast<XID>(-5 & 0xFFFF), 7});
        g.Validate(window.drawable());
        EXPECT_EQ(g.gc->ops->FillSpans, c.fillSpans);

        if (stippled) {
            // The reference count tells who holds the client's stipple. A 16- or 32-wide one is
            // replaced in the GC by a 32-wide copy, which leaves the test's own reference and a
            // count of 1. The 24-wide one stays in the GC, so its count is 2.
            const bool natural = c.width == 16 || c.width == 32;
            EXPECT_EQ(g.gc->stipple != pattern.pixmap, natural) << "a natural stipple is the GC's own copy";
            EXPECT_EQ(g.gc->stipple->header.width, natural ? 32 : c.width);
            EXPECT_EQ(pattern.pixmap->header.width, c.width) << "the client's stipple is left alone";
            EXPECT_EQ(pattern.pixmap->refCount, natural ? 1 : 2);
            EXPECT_EQ(pattern.Bits(), clientBits);
        }
        PixmapPtr rotated = g.priv()->mi.rotatedPattern;
        ASSERT_EQ(rotated != nullptr, c.rotated);
        if (!rotated) continue;
        // Bit or pixel (x mod width, y mod height) of the rotated pattern is
        // the pattern's at absolute (x, y), placed by window plus origin.
        const Placement origin{3 - 5, 5 + 7};
        // The rotated pattern is indexed by absolute screen position, with no origin to subtract.
        // For x 3, y 5 and the 16-wide stipple, bit 3 of row 0 must equal the client's bit at
        // column (3 + 2) mod 16 = 5 and row (5 - 12) mod 5 = 3.
        for (int y = 5; y < 21; ++y)
            for (int x = 3; x < 67; ++x) {
                const int px = pixelmodel::PatternIndex(x, origin.x, c.width);
                const int py = pixelmodel::PatternIndex(y, origin.y, height);
                if (stippled) {
                    const auto* words = static_cast<const std::uint32_t*>(rotated->data);
                    const bool bit = (words[(y % height) * (rotated->rowBytes / 4)] >> (x % 32)) & 1;
                    ASSERT_EQ(bit, clientBits.Get(px, py)) << x << "," << y;
                } else {
                    const auto* bytes = static_cast<const unsigned char*>(rotated->data);
                    ASSERT_EQ(bytes[(y % height) * rotated->rowBytes + x % 4], clientPixels.Get(px, py))
                        << x << "," << y;
                }
            }
    }
}

TEST_F(CfbValidate, RotationFollowsTheDrawableAndGoesWithThePattern) {
    TestWindow a(s.screen, 0, 0, 32, 8);
    TestWindow b(s.screen, 5, 9, 32, 8);
    TestPixmap stipple(s.screen, 8, 3, 1);
    BitModel bits(8, 3);
    bits.Set(0, 0, true);  // one bit: easy to find after rotation
    stipple.LoadBits(bits);
    Gc g(s.screen);
    g.SetPixmap(GCStipple, stipple.pixmap);
    g.Change(GCFillStyle, {FillOpaqueStippled});
    // The lowest set bit of the rotated row that belongs to the window's
    // top row.
    auto firstColumn = [&](const WindowRecord& w) {
        PixmapPtr rotated = g.priv()->mi.rotatedPattern;
        EXPECT_NE(rotated, nullptr);
        if (!rotated) return -1;
        const auto* words = static_cast<const std::uint32_t*>(rotated->data);
        // The word must not be zero, as __builtin_ctz has no defined result for it; the chosen row
        // is the one where the stipple's single bit belongs. Widened to 32, the 8-wide stipple
        // repeats that bit at 5, 13, 21 and 29 for window b, and the lowest is 5.
        return __builtin_ctz(words[(w.header.y % 3) * (rotated->rowBytes / 4)]);
    };
    g.Validate(a.drawable());
    EXPECT_EQ(firstColumn(a.win), 0);
    // The GC has not changed since the last call, so the new rotation has to come from the
    // drawable's position alone.
    g.Validate(b.drawable());
    EXPECT_EQ(firstColumn(b.win), 5) << "the stipple's column 0 lies at the window's x";
    g.Change(GCFillStyle, {FillSolid});
    g.Validate(b.drawable());
    EXPECT_EQ(g.priv()->mi.rotatedPattern, nullptr) << "a solid fill keeps no rotated pattern";
    EXPECT_EQ(g.gc->ops->FillSpans, cfbSolidSpansCopy);
}

TEST_F(CfbValidate, DepthOneGCsBelongToTheOneBitFramebuffer) {
    Gc g(s.screen, 1);
    EXPECT_EQ(g.gc->funcs, &mfbFuncs);
    Gc e(s.screen, 8);
    EXPECT_EQ(e.gc->funcs, &cfbGCFuncs);
    EXPECT_EQ(e.gc->ops, &cfbNonTEOps) << "a new GC starts on the shared table";
    EXPECT_EQ(e.priv()->mi.rop, GXcopy);
    EXPECT_EQ(e.priv()->mi.exposeHandling, 1u);
}

// Spans of the window's rows drawn through a GC's FillSpans.
PixelModel DrawSpans(EightBitScreen& s, TestWindow& w, Gc& g, const PixelModel& before) {
    s.Load(before);
    std::vector<PointRecord> points;
    std::vector<int> widths;
    // Row r starts r pixels further right and loses r pixels at each end. In a 70 x 20 window at x
    // 6 the spans run from x 6 with width 70 to x 25 with width 32, so every start alignment
    // within a word occurs. The last width stays positive only if the window is wider than 2 *
    // (height - 1).
    for (int r = 0; r < w.win.header.height; ++r) {
        points.push_back(PointRecord{static_cast<short>(w.win.header.x + r), static_cast<short>(w.win.header.y + r)});
        widths.push_back(w.win.header.width - 2 * r);
    }
    g.gc->ops->FillSpans(w.drawable(), g.gc, static_cast<int>(points.size()), points.data(), widths.data(), TRUE);
    return s.Model();
}

TEST_F(CfbValidate, NoTableCopyFallsBackOnATableRightInAnyState) {
    TestWindow window(s.screen, 6, 4, 70, 20);
    std::mt19937 rng(11);
    TestPixmap stipple(s.screen, 16, 16, 1);
    BitModel bits(16, 16);
    for (auto& v : bits.px) v = rng() & 1;
    stipple.LoadBits(bits);
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    auto prepare = [&](Gc& g) {
        g.SetPixmap(GCStipple, stipple.pixmap);
        g.Change(GCFunction | GCForeground | GCFillStyle, {GXxor, 0x3C, FillStippled});
    };
    // Drawn with no failure armed, this GC gives the picture that the fallback must match. The
    // check on devPrivate makes sure that the reference did not itself come from the fallback
    // table.
    Gc reference(s.screen);
    prepare(reference);
    reference.Validate(window.drawable());
    ASSERT_EQ(reference.gc->ops->devPrivate.val, 1);
    const PixelModel expected = DrawSpans(s, window, reference, before);

    bool fellBack = false;
    // Which allocation belongs to the table copy is not assumed: each round takes a new GC and
    // fails a later allocation, until the fallback table turns up. Rounds that end on another
    // table are passed over.
    for (long n = 1; n <= 8 && !fellBack; ++n) {
        Gc g(s.screen);
        prepare(g);
        allocfault::FailNth(n);
        g.Validate(window.drawable());
        allocfault::FailNth(0);
        if (g.gc->ops != &cfbAnyStateOps) continue;
        fellBack = true;
        const PixelModel got = DrawSpans(s, window, g, before);
        EXPECT_EQ(got, expected) << got.FirstDifference(expected);
        // The next validation tries again and gets the GC its own table.
        g.Change(GCForeground, {0x3C});
        // The foreground was set to the value it already had, so the picture must stay the same;
        // that change serves to mark the GC for validation.
        g.Validate(window.drawable());
        EXPECT_EQ(g.gc->ops->devPrivate.val, 1);
        EXPECT_EQ(DrawSpans(s, window, g, before), expected);
    }
    // The comparisons sit inside the loop, so without this check the test would pass even if no
    // round reached the fallback.
    EXPECT_TRUE(fellBack);
}

TEST(CfbDumpGC, WritesTheClipExtents) {
    EightBitScreen s(32, 16);
    TestWindow w(s.screen, 1, 2, 10, 5);
    Gc g(s.screen);
    testing::internal::CaptureStderr();
    // Before the first validation the GC has no composite clip, and this dump must say so. The
    // dump after Validate shows the window's box, where 1 + 10 = 11 and 2 + 5 = 7 give the
    // exclusive lower right corner.
    dumpGC(g.gc);
    g.Validate(w.drawable());
    dumpGC(g.gc);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Extents: pCompositeClip undefined\n"), std::string::npos);
    EXPECT_NE(out.find("Extents: [1 2] \t \t [11 7] \n"), std::string::npos);
}

}  // namespace
