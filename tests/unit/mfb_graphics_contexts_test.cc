// Depth-1 GCs on the colour screen: creation, the choice of every
// operation slot over the whole space of line, fill, function, colour and
// font states, the shared tables left untouched, and drawing through the
// chosen operations judged against the bit model.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "font_records.h"
#include "dix/graphics_contexts.h"
#include "dix/utilities.h"
#include "mfb/filled_arcs.h"
#include "mfb/fill_area.h"
#include "mfb/filled_rectangles.h"
#include "mfb/fill_spans.h"
#include "mfb/graphics_contexts.h"
#include "mfb/glyphs.h"
#include "mfb/lines.h"
#include "mfb/polygons.h"
#include "mfb/push_pixels.h"
#include "mfb/screen_init.h"
#include "mfb/zero_width_arcs.h"
#include "mi/arcs.h"
#include "mi/filled_arcs.h"
#include "mi/filled_rectangles.h"
#include "mi/glyph_blit.h"
#include "mi/fill_polygon.h"
#include "mi/segments.h"
#include "mi/wide_lines.h"
#include "mi/zero_width_arcs.h"
#include "mi/zero_width_lines.h"

namespace {

using namespace cfbtest;

using FillSpansProc = decltype(GCOps::FillSpans);
using PolylinesProc = decltype(GCOps::Polylines);
using PolySegmentProc = decltype(GCOps::PolySegment);
using PolyArcProc = decltype(GCOps::PolyArc);
using FillPolygonProc = decltype(GCOps::FillPolygon);
using PolyFillRectProc = decltype(GCOps::PolyFillRect);
using PolyFillArcProc = decltype(GCOps::PolyFillArc);
using GlyphProc = decltype(GCOps::PolyGlyphBlt);
using PushPixelsProc = decltype(GCOps::PushPixels);

// A font record with only the metrics validation reads. Its reference
// count never reaches zero, so the GC code never closes it.
struct FakeFont {
    // Value-initialised, so every metric the constructor does not set is zero.
    FontRec font{};
    // maxRight serves as both the largest right bearing and the largest character width. The
    // distance from minLeft to maxRight is what the fixture's fonts vary to land on either side of
    // the 32-pixel limit, and a negative minWidth makes a character that moves left.
    FakeFont(bool terminal, int minLeft, int maxRight, int minWidth) {
        font.refcnt = 1 << 20;
        font.info.terminalFont = terminal ? 1 : 0;
        font.info.minbounds.leftSideBearing = static_cast<short>(minLeft);
        font.info.maxbounds.rightSideBearing = static_cast<short>(maxRight);
        font.info.minbounds.characterWidth = static_cast<short>(minWidth);
        font.info.maxbounds.characterWidth = static_cast<short>(maxRight);
    }
};

// The last argument 1 tells DoChangeGC that the value is a pointer and not a resource ID, which is
// why the font is set apart from the plain attributes. The assertion is fatal only inside this
// helper: on failure it returns here and the calling test goes on.
void SetFont(Gc& g, FontPtr font) {
    XID value = reinterpret_cast<XID>(font);
    ASSERT_EQ(DoChangeGC(g.gc, GCFont, &value, 1), Success);
}

// The reduced function read from the truth table: what the function does
// to a destination bit once the source bit is the foreground.
int Reduced(int alu, int fg) {
    // Evaluates the function for a destination of 0 and of 1 with the source held at the
    // foreground. The pair of results names one of four outcomes: 0 clears, 15 sets, 10 inverts
    // and 5 leaves the bit alone. GXxor with foreground 1 turns 0 into 1 and 1 into 0, so it gives
    // 10; with foreground 0 it gives 5.
    const bool onZero = bitmodel::Rop(alu, fg, false), onOne = bitmodel::Rop(alu, fg, true);
    if (!onZero && !onOne) return 0;
    if (onZero && onOne) return 15;
    return onZero ? 10 : 5;
}

// Turns a reduced function into the routine for one slot. The value 5, which changes no bit,
// matches none of the three tests and falls through to NoopDDA, cast to the slot's own type so
// that it can be compared with the slot.
template <typename P>
P Pick(int r, P white, P black, P invert) {
    return r == 15 ? white : r == 0 ? black : r == 10 ? invert : static_cast<P>(NoopDDA);
}

// What validation must give a GC in a state.
struct Expected {
    // When this is set, Expect returns early and the slot fields below stay null, so a caller may
    // compare only this pointer, fillArea and rotated.
    const GCOps* shared = nullptr;  // a shared table, or none for an own copy
    FillSpansProc fillSpans;
    PolylinesProc polylines;
    PolySegmentProc polySegment;
    PolyArcProc polyArc;
    FillPolygonProc fillPolygon;
    PolyFillRectProc polyFillRect;
    PolyFillArcProc polyFillArc;
    GlyphProc polyGlyph = nullptr, imageGlyph = nullptr;  // none: not checked (no font)
    PushPixelsProc pushPixels;
    MfbFillAreaProcPtr fillArea = nullptr;  // none: not read
    // Whether validation must leave a rotated pattern in the GC's private record. It is filled in
    // before the early return, so it holds for shared tables too.
    bool rotated;
};

// Describe uses these values as indexes into its list of names, so the order here and there must
// agree.
enum class FontClass { NoFont, Terminal, Proportional, Wide, Backwards };

// States are built by position from brace lists, so a reordered field would silently take
// another's value. patternWidth is 0 for a solid fill, where no tile or stipple is read.
struct State {
    int fg, bg, alu, fill, patternWidth, lineWidth, lineStyle;
    FontClass font;
};

// Spells out one state for the failure trace, since the walk over thousands of combinations has no
// other way to say which one broke.
std::string Describe(const State& s) {
    static const char* fonts[] = {"none", "terminal", "proportional", "wide", "backwards"};
    return "fg " + std::to_string(s.fg) + " bg " + std::to_string(s.bg) + " alu " + std::to_string(s.alu) + " fill " +
           std::to_string(s.fill) + " pattern " + std::to_string(s.patternWidth) + " width " +
           std::to_string(s.lineWidth) + " style " + std::to_string(s.lineStyle) + " font " +
           fonts[static_cast<int>(s.font)];
}

// The rules, written from the tables of the common cases and the slot
// rules, one slot at a time.
Expected Expect(const State& s) {
    Expected e{};
    const int r = Reduced(s.alu, s.fg);
    // The depth-1 glyph routines are expected only for these two fonts. The 33-pixel font and the
    // one with a negative character width must go to the general mi routines.
    const bool fits = s.font == FontClass::Terminal || s.font == FontClass::Proportional;
    const bool terminal = s.font == FontClass::Terminal;
    // The tests use patterns 16 and 24 wide here. A 16-wide pattern repeats exactly twice in a
    // 32-bit word, so it can be kept as a rotated copy; a 24-wide one does not divide the word and
    // takes the slower routines.
    const bool natural = s.fill != FillSolid && (s.patternWidth == 16);
    e.rotated = natural;
    // A shared table is possible only when each of these conditions holds. A wide or dashed line,
    // a patterned fill or a font that does not fit needs a private copy whatever the colours are.
    if (s.lineWidth == 0 && s.lineStyle == LineSolid && s.fill == FillSolid && fits) {
        // With te set, a row matches terminal fonts only; without it, either fitting font will do.
        struct Row {
            int fg, bg, r;
            bool te;
            const GCOps* ops;
            MfbFillAreaProcPtr area;
        };
        // The first match wins, so the terminal rows must stand before the general ones:
        // foreground 1 on 0 under GXcopy gives whiteTECopyOps for a terminal font and whiteCopyOps
        // for a proportional one. Equal colours have no terminal row. Combinations absent here,
        // such as foreground 1 under GXcopyInverted, which clears, or a function that changes
        // nothing, fall through to the slot rules below.
        const Row rows[] = {
            {1, 0, 15, true, &whiteTECopyOps, mfbSolidWhiteArea},
            {0, 1, 0, true, &blackTECopyOps, mfbSolidBlackArea},
            {1, 0, 10, true, &whiteTEInvertOps, mfbSolidInvertArea},
            {0, 1, 10, true, &blackTEInvertOps, mfbSolidInvertArea},
            {1, 0, 15, false, &whiteCopyOps, mfbSolidWhiteArea},
            {0, 1, 0, false, &blackCopyOps, mfbSolidBlackArea},
            {1, 0, 10, false, &whiteInvertOps, mfbSolidInvertArea},
            {0, 1, 10, false, &blackInvertOps, mfbSolidInvertArea},
            {1, 1, 15, false, &whiteWhiteCopyOps, mfbSolidWhiteArea},
            {0, 0, 0, false, &blackBlackCopyOps, mfbSolidBlackArea},
            {1, 1, 10, false, &fgEqBgInvertOps, mfbSolidInvertArea},
            {0, 0, 10, false, &fgEqBgInvertOps, mfbSolidInvertArea},
        };
        for (const Row& row : rows)
            if (row.fg == s.fg && row.bg == s.bg && row.r == r && (!row.te || terminal)) {
                // Only the table and the area routine are recorded; the pointer comparison stands
                // for all the slots of the table.
                e.shared = row.ops;
                e.fillArea = row.area;
                return e;
            }
    }
    // Two notions of solid are kept apart. An opaque stipple with equal colours paints one colour
    // wherever it lands, so spans, polygons, rectangles and glyphs treat it as solid. Lines and
    // arcs, filled arcs included, ask for FillSolid itself and still take the mi routines in that
    // case.
    const bool solid = s.fill == FillSolid;
    const bool solidLike = solid || (s.fill == FillOpaqueStippled && s.fg == s.bg);
    // Lines and arcs.
    if (s.lineWidth != 0)
        e.polyArc = miPolyArc;
    else
        e.polyArc = (s.lineStyle == LineSolid && solid && (r == 15 || r == 0)) ? mfbZeroPolyArcSS : miZeroPolyArc;
    // For undashed lines the width decides first: a nonzero width always means the wide line code,
    // and only then does the fill choose between mfbLineSS and miZeroLine.
    if (s.lineStyle == LineSolid) {
        e.polylines = s.lineWidth ? miWideLine : solid ? mfbLineSS : miZeroLine;
        // The conditional binds more loosely than the or, so this reads as: a wide line or a fill
        // other than FillSolid takes miPolySegment.
        e.polySegment = s.lineWidth || !solid ? miPolySegment : mfbSegmentSS;
    } else {
        // Dashes have no zero-width mi routine here. A thin dashed line with a patterned fill goes
        // to miWideDash, unlike the undashed case, which has miZeroLine.
        e.polylines = (s.lineWidth == 0 && solid) ? mfbLineSD : miWideDash;
        e.polySegment = (s.lineWidth == 0 && solid) ? mfbSegmentSD : miPolySegment;
    }
    // Glyphs.
    if (s.font != FontClass::NoFont) {
        // The font outranks the fill: one that does not fit sends both glyph slots to mi even when
        // the fill is solid.
        if (!fits) {
            e.polyGlyph = miPolyGlyphBlt;
            e.imageGlyph = miImageGlyphBlt;
        } else {
            // Image text replaces its cells whatever the GC function is, so the choice rests on
            // the foreground bit and not on r. With a terminal font and foreground 1 on 0 under
            // GXxor, this slot is mfbTEGlyphBltWhite while polyGlyph below is
            // mfbPolyGlyphBltInvert. Equal colours rule out the terminal routines.
            e.imageGlyph = (terminal && s.fg != s.bg) ? (s.fg ? mfbTEGlyphBltWhite : mfbTEGlyphBltBlack)
                                                      : (s.fg ? mfbImageGlyphBltWhite : mfbImageGlyphBltBlack);
            e.polyGlyph = solidLike
                              ? Pick<GlyphProc>(r, mfbPolyGlyphBltWhite, mfbPolyGlyphBltBlack, mfbPolyGlyphBltInvert)
                              : miPolyGlyphBlt;
        }
    }
    // Fills.
    if (solidLike) {
        // One routine serves every reduced function in this slot, so no Pick is needed, not even
        // for a function that changes nothing.
        e.pushPixels = mfbSolidPP;
        e.fillSpans = Pick<FillSpansProc>(r, mfbWhiteSolidFS, mfbBlackSolidFS, mfbInvertSolidFS);
        e.fillPolygon = Pick<FillPolygonProc>(r, mfbFillPolyWhite, mfbFillPolyBlack, mfbFillPolyInvert);
    } else {
        e.pushPixels = mfbPushPixels;
        e.fillPolygon = miFillPolygon;
        // A natural stipple paints only the foreground through its set bits, so r can choose the
        // routine. The unnatural routine is expected for every function, including those that
        // change nothing.
        if (s.fill == FillStippled)
            e.fillSpans = natural ? Pick<FillSpansProc>(r, mfbWhiteStippleFS, mfbBlackStippleFS, mfbInvertStippleFS)
                                  : mfbUnnaturalStippleFS;
        else
            e.fillSpans = natural ? mfbTileFS : mfbUnnaturalTileFS;
    }
    // This asks for solid and not solidLike: with foreground and background both 1, an opaque
    // stipple fills polygons with mfbFillPolyWhite but arcs with miPolyFillArc.
    e.polyFillArc = solid ? mfbPolyFillArcSolid : miPolyFillArc;
    // An opaque stipple is left out of this test because its width does not matter here. With
    // equal colours it is solid even at width 24, and with different colours it goes to mi even at
    // width 16.
    if ((s.fill == FillTiled || s.fill == FillStippled) && !natural) {
        e.polyFillRect = miPolyFillRect;
    } else if (s.fill == FillOpaqueStippled && s.fg != s.bg) {
        e.polyFillRect = miPolyFillRect;
    } else {
        // The area routine is expected only on this path. Where miPolyFillRect is chosen, fillArea
        // stays null and the test does not look at it.
        e.polyFillRect = mfbPolyFillRect;
        // After the solid and stippled cases only a 16-wide tile remains. Its source is the
        // pattern and not the foreground, so the raw function decides instead of r, and GXcopy
        // alone gets its own routine.
        if (solidLike)
            e.fillArea = Pick<MfbFillAreaProcPtr>(r, mfbSolidWhiteArea, mfbSolidBlackArea, mfbSolidInvertArea);
        else if (s.fill == FillStippled)
            e.fillArea = Pick<MfbFillAreaProcPtr>(r, mfbStippleWhiteArea, mfbStippleBlackArea, mfbStippleInvertArea);
        else
            e.fillArea = s.alu == GXcopy ? mfbTileAreaPPWCopy : mfbTileAreaPPWGeneral;
    }
    return e;
}

// The fonts are fixture members so that they outlive the GCs, which are locals of the test bodies
// and are handed the fonts' addresses.
class MfbGC : public testing::Test {
protected:
    EightBitScreen s{64, 32};
    FakeFont terminal{true, 0, 8, 8};         // 8-pixel cells
    // This font and the next sit on either side of the limit: 31 - (-1) = 32 still fits, 32 - (-1)
    // = 33 does not.
    FakeFont proportional{false, -1, 31, 2};  // exactly 32 across
    FakeFont wide{false, -1, 32, 2};          // 33 across
    FakeFont backwards{false, 0, 8, -1};      // a character that moves left
    // NoFont gives null, which must not reach SetFont. The walk below keeps to that by starting
    // with NoFont as both the first and the last seen font and never returning to it.
    FontPtr FontOf(FontClass c) {
        switch (c) {
        case FontClass::Terminal: return &terminal.font;
        case FontClass::Proportional: return &proportional.font;
        case FontClass::Wide: return &wide.font;
        case FontClass::Backwards: return &backwards.font;
        default: return nullptr;
        }
    }
};

// The walk takes a byte snapshot of each table and reports a changed one by its index here, so the
// order matters only for reading that message.
const GCOps* const kSharedTables[] = {&whiteTECopyOps,    &blackTECopyOps,    &whiteTEInvertOps, &blackTEInvertOps,
                                      &whiteCopyOps,      &blackCopyOps,      &whiteInvertOps,   &blackInvertOps,
                                      &whiteWhiteCopyOps, &blackBlackCopyOps, &fgEqBgInvertOps};

// Looks at the GC before any validation. The table is therefore the white one although the default
// foreground is 0; only the reduced function in the private record already reflects the colour.
TEST_F(MfbGC, CreationGivesTheSharedWhiteTableAndTheOneBitFunctions) {
    Gc g(s.screen, 1);
    ASSERT_NE(g.gc, nullptr);
    EXPECT_EQ(g.gc->funcs, &mfbFuncs);
    EXPECT_EQ(g.gc->ops, &whiteCopyOps);
    EXPECT_EQ(g.gc->translateToDrawable, 1u);
    MfbGCPrivate* priv = mfbGetGCPrivate(g.gc);
    EXPECT_EQ(priv->mi.rop, 0) << "the default foreground 0 under GXcopy clears";
    EXPECT_EQ(priv->mi.rotatedPattern, nullptr);
    EXPECT_EQ(priv->mi.exposeHandling, 1u);
}

// Every combination of the states validation looks at, walked by one GC
// that changes only what differs from the previous state, so stale slots
// left by a partial change show.
TEST_F(MfbGC, EverySlotFollowsTheStateAcrossTheWholeSpace) {
    // Holds the bytes of each shared table from before the walk. Many GCs can point at one table,
    // so a slot written in place instead of in a private copy would change drawing for the others.
    std::vector<std::vector<unsigned char>> before;
    for (const GCOps* t : kSharedTables) {
        const auto* b = reinterpret_cast<const unsigned char*>(t);
        before.emplace_back(b, b + sizeof(GCOps));
    }
    TestPixmap target(s.screen, 40, 20, 1);
    TestPixmap p16(s.screen, 16, 4, 1), p24(s.screen, 24, 4, 1);
    // Solid plus each patterned fill at a natural and an unnatural width, 7 entries in all. The
    // count checked at the end of the test depends on this number.
    const struct {
        int fill, width;
    } fills[] = {{FillSolid, 0},     {FillTiled, 16},          {FillTiled, 24},         {FillStippled, 16},
                 {FillStippled, 24}, {FillOpaqueStippled, 16}, {FillOpaqueStippled, 24}};
    const FontClass fonts[] = {FontClass::NoFont, FontClass::Terminal, FontClass::Proportional, FontClass::Wide,
                               FontClass::Backwards};
    Gc g(s.screen, 1);
    ASSERT_NE(g.gc, nullptr);
    g.gc->font = nullptr;  // no default font in this fixture
    State last{1, 0, GXcopy, FillSolid, 0, 0, LineSolid, FontClass::NoFont};
    long checked = 0;
    for (FontClass font : fonts)
        for (const auto& f : fills)
            for (int lineStyle : {LineSolid, LineOnOffDash, LineDoubleDash})
                for (int lineWidth : {0, 1})
                    for (int alu = 0; alu < 16; ++alu)
                        for (int fg = 0; fg < 2; ++fg)
                            for (int bg = 0; bg < 2; ++bg) {
                                const State st{fg, bg, alu, f.fill, f.width, lineWidth, lineStyle, font};
                                if (st.font != last.font) SetFont(g, FontOf(st.font));
                                // Moving to a solid fill leaves the old pixmaps in place, and last
                                // then holds width 0, so the next patterned fill sets them again.
                                // Tile and stipple change together because the fills take turns
                                // reading one or the other.
                                if (st.patternWidth != last.patternWidth && st.patternWidth) {
                                    PixmapPtr p = st.patternWidth == 16 ? p16.pixmap : p24.pixmap;
                                    g.SetPixmap(GCTile, p);
                                    g.SetPixmap(GCStipple, p);
                                }
                                CARD32 mask = 0;
                                std::vector<XID> values;
                                // Values in mask bit order.
                                auto add = [&](bool differs, CARD32 bit, XID v) {
                                    if (differs) {
                                        mask |= bit;
                                        values.push_back(v);
                                    }
                                };
                                // DoChangeGC takes one value for each set bit, starting at the
                                // lowest. These calls must stay in the order of the GC bits, or
                                // one attribute would receive the value meant for another.
                                add(st.alu != last.alu, GCFunction, static_cast<XID>(st.alu));
                                add(st.fg != last.fg, GCForeground, static_cast<XID>(st.fg));
                                add(st.bg != last.bg, GCBackground, static_cast<XID>(st.bg));
                                add(st.lineWidth != last.lineWidth, GCLineWidth, static_cast<XID>(st.lineWidth));
                                add(st.lineStyle != last.lineStyle, GCLineStyle, static_cast<XID>(st.lineStyle));
                                add(st.fill != last.fill, GCFillStyle, static_cast<XID>(st.fill));
                                if (mask) {
                                    // The 0 marks the values as plain numbers, where SetFont
                                    // passes 1 for a pointer.
                                    ASSERT_EQ(DoChangeGC(g.gc, mask, values.data(), 0), Success);
                                }
                                // Updated before the checks because the shared-table branch leaves
                                // through continue. Further down, it would be skipped there, and
                                // the next difference would be taken from an old state.
                                last = st;
                                g.Validate(target.drawable());

                                SCOPED_TRACE(Describe(st));
                                const Expected e = Expect(st);
                                // Read again after each validation, since the GC may have moved
                                // from a shared table to its own copy or back.
                                const GCOps* ops = g.gc->ops;
                                MfbGCPrivate* priv = mfbGetGCPrivate(g.gc);
                                // Checked ahead of the shared-table branch, so a solid state
                                // following a patterned one must also have dropped its rotated
                                // pattern.
                                ASSERT_EQ(priv->mi.rotatedPattern != nullptr, e.rotated);
                                ++checked;
                                if (e.shared) {
                                    ASSERT_EQ(ops, e.shared);
                                    ASSERT_EQ(priv->fillArea, e.fillArea);
                                    continue;
                                }
                                // A value of 1 here marks a table that belongs to this GC, so its
                                // slots may differ from those of the shared tables.
                                ASSERT_EQ(ops->devPrivate.val, 1) << "an own copy";
                                ASSERT_EQ(ops->FillSpans, e.fillSpans);
                                ASSERT_EQ(ops->Polylines, e.polylines);
                                ASSERT_EQ(ops->PolySegment, e.polySegment);
                                ASSERT_EQ(ops->PolyArc, e.polyArc);
                                ASSERT_EQ(ops->FillPolygon, e.fillPolygon);
                                ASSERT_EQ(ops->PolyFillRect, e.polyFillRect);
                                ASSERT_EQ(ops->PolyFillArc, e.polyFillArc);
                                ASSERT_EQ(ops->PushPixels, e.pushPixels);
                                // Both glyph expectations are set together or not at all, so
                                // testing one of them is enough.
                                if (e.polyGlyph) {
                                    ASSERT_EQ(ops->PolyGlyphBlt, e.polyGlyph);
                                    ASSERT_EQ(ops->ImageGlyphBlt, e.imageGlyph);
                                }
                                if (e.fillArea) {
                                    ASSERT_EQ(priv->fillArea, e.fillArea);
                                }
                                // The slots no state changes.
                                ASSERT_EQ(ops->SetSpans, whiteCopyOps.SetSpans);
                                ASSERT_EQ(ops->CopyArea, whiteCopyOps.CopyArea);
                                ASSERT_EQ(ops->PolyText8, whiteCopyOps.PolyText8);
                            }
    // The product is 13440. It proves that no combination was left out, for example by a list that
    // lost an entry.
    EXPECT_EQ(checked, 5L * 7 * 3 * 2 * 16 * 2 * 2);
    for (std::size_t i = 0; i < std::size(kSharedTables); ++i)
        EXPECT_EQ(std::memcmp(kSharedTables[i], before[i].data(), sizeof(GCOps)), 0) << "shared table " << i;
}

// A handful of states written out by hand, independent of Expect, so a mistake in those rules
// cannot hide here. Each block makes its own GC and carries nothing over from the one before.
TEST_F(MfbGC, NamedStatesGiveTheirTables) {
    TestPixmap target(s.screen, 40, 20, 1);
    {
        SCOPED_TRACE("foreground 0, background 1, copy, 8-pixel terminal font");
        Gc g(s.screen, 1);
        g.gc->font = nullptr;
        SetFont(g, &terminal.font);
        g.Change(GCForeground | GCBackground, {0, 1});
        g.Validate(target.drawable());
        EXPECT_EQ(g.gc->ops, &blackTECopyOps);
        EXPECT_EQ(mfbGetGCPrivate(g.gc)->fillArea, mfbSolidBlackArea);
    }
    {
        SCOPED_TRACE("foreground = background = 0 under xor changes nothing");
        Gc g(s.screen, 1);
        g.gc->font = nullptr;
        SetFont(g, &terminal.font);
        // A source bit of 0 under xor leaves 0 as 0 and 1 as 1, so the reduced function is 5. No
        // shared table covers that, hence the own copy with NoopDDA in its slots.
        g.Change(GCFunction | GCForeground | GCBackground, {GXxor, 0, 0});
        g.Validate(target.drawable());
        ASSERT_EQ(g.gc->ops->devPrivate.val, 1);
        EXPECT_EQ(g.gc->ops->FillSpans, static_cast<FillSpansProc>(NoopDDA));
        EXPECT_EQ(g.gc->ops->FillPolygon, static_cast<FillPolygonProc>(NoopDDA));
        EXPECT_EQ(g.gc->ops->PolyGlyphBlt, static_cast<GlyphProc>(NoopDDA));
        EXPECT_EQ(mfbGetGCPrivate(g.gc)->fillArea, static_cast<MfbFillAreaProcPtr>(NoopDDA));
        // Back to a common case: the copy goes, the shared table returns.
        g.Change(GCForeground, {1});
        g.Validate(target.drawable());
        EXPECT_EQ(g.gc->ops, &whiteTEInvertOps) << "1 on 0 under xor inverts";
    }
    {
        SCOPED_TRACE("a 24-wide tile after a 16-wide one drops the rotated copy");
        TestPixmap t16(s.screen, 16, 3, 1), t24(s.screen, 24, 3, 1);
        Gc g(s.screen, 1);
        g.SetPixmap(GCTile, t16.pixmap);
        g.Change(GCFillStyle, {FillTiled});
        g.Validate(target.drawable());
        EXPECT_EQ(g.gc->ops->FillSpans, mfbTileFS);
        EXPECT_NE(mfbGetGCPrivate(g.gc)->mi.rotatedPattern, nullptr);
        // Only the tile changes and the fill style stays, so validation has to react to the new
        // pixmap's width by itself.
        g.SetPixmap(GCTile, t24.pixmap);
        g.Validate(target.drawable());
        EXPECT_EQ(g.gc->ops->FillSpans, mfbUnnaturalTileFS);
        EXPECT_EQ(g.gc->ops->PolyFillRect, miPolyFillRect);
        EXPECT_EQ(mfbGetGCPrivate(g.gc)->mi.rotatedPattern, nullptr);
    }
    {
        SCOPED_TRACE("opaque stipple in black on white copies inverted");
        TestPixmap st(s.screen, 8, 2, 1);
        Gc g(s.screen, 1);
        g.SetPixmap(GCStipple, st.pixmap);
        // A set stipple bit paints the foreground 0 and a clear one the background 1. The
        // destination thus receives the stipple's complement, which is a copy with the source
        // inverted.
        g.Change(GCForeground | GCBackground | GCFillStyle, {0, 1, FillOpaqueStippled});
        g.Validate(target.drawable());
        EXPECT_EQ(mfbGetGCPrivate(g.gc)->mi.ropOpStip, GXcopyInverted);
        EXPECT_EQ(mfbGetGCPrivate(g.gc)->mi.ropFillArea, GXcopyInverted);
    }
    {
        SCOPED_TRACE("the plane mask changes no operation");
        Gc g(s.screen, 1);
        // A nonzero line width forces a private copy, so the test watches a table that validation
        // is free to rewrite.
        g.Change(GCLineWidth, {3});
        g.Validate(target.drawable());
        const GCOps* ops = g.gc->ops;
        // The contents are saved as well as the address, because an unchanged pointer would not
        // reveal a slot rewritten in place.
        const GCOps copy = *ops;
        g.Change(GCPlaneMask, {0});
        g.Validate(target.drawable());
        EXPECT_EQ(g.gc->ops, ops);
        EXPECT_EQ(std::memcmp(&copy, g.gc->ops, sizeof copy), 0);
    }
}

TEST_F(MfbGC, AnotherDrawableRecomputesClipAndRotationButNoOperation) {
    // Two windows of depth 1 at different places (the colour screen's
    // windows are depth 8, but the clip and rotation code only reads the
    // header and clip list).
    TestWindow a(s.screen, 0, 0, 32, 8), b(s.screen, 5, 9, 32, 8);
    // Set to the GC's depth so that a depth-1 GC can be validated against these windows.
    a.win.header.depth = b.win.header.depth = 1;
    TestPixmap stipple(s.screen, 8, 3, 1);
    BitModel bits(8, 3);
    // The only set bit of the stipple, so the lowest set bit of a rotated row tells how far the
    // pattern was shifted.
    bits.Set(0, 0, true);
    stipple.LoadBits(bits);
    Gc g(s.screen, 1);
    g.SetPixmap(GCStipple, stipple.pixmap);
    g.Change(GCFillStyle, {FillStippled});
    g.Validate(a.drawable());
    const GCOps copy = *g.gc->ops;
    // Finds the leftmost set pixel in the first word of a rotated row, the low bit being the left
    // one. Row y % 3 must contain a set bit, because counting trailing zeros of 0 is undefined;
    // the calls use y = 0 and y = 9, which both select row 0.
    auto firstColumn = [&](int y) {
        PixmapPtr r = mfbGetGCPrivate(g.gc)->mi.rotatedPattern;
        EXPECT_NE(r, nullptr);
        if (!r) return -1;
        return __builtin_ctz(static_cast<const std::uint32_t*>(r->data)[(y % 3) * (r->rowBytes / 4)]);
    };
    EXPECT_EQ(firstColumn(0), 0);
    // Nothing in the GC has changed, so only the move to a window at (5, 9) can cause the new
    // rotation and clip. The pattern shifts by 5 columns, and by 9 rows, which is a whole number
    // of its 3-row periods.
    ValidateGC(b.drawable(), g.gc);  // no change bits
    EXPECT_EQ(firstColumn(9), 5) << "the stipple's column 0 lies at the window's x";
    EXPECT_EQ(std::memcmp(&copy, g.gc->ops, sizeof copy), 0);
    // The first box of the composite clip must start at the second window's origin, not at the
    // first one's.
    const BoxRecord* box = RegionRects(mfbGetGCPrivate(g.gc)->mi.compositeClip);
    EXPECT_EQ(box->x1, 5);
    EXPECT_EQ(box->y1, 9);
}

// Drawing through the chosen operations: solid and stippled rectangles and
// spans on a depth-1 pixmap, every function, against the bit model.
TEST_F(MfbGC, ChosenOperationsDrawWhatTheModelDraws) {
    // A fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 rng(21);
    TestPixmap target(s.screen, 45, 12, 1);
    TestPixmap st(s.screen, 16, 4, 1);
    BitModel pattern(16, 4);
    for (auto& v : pattern.px) v = rng() & 1;
    st.LoadBits(pattern);
    // The first rectangle covers columns 3 to 39 and so crosses the word boundary at 32. The
    // second starts left of the pixmap and ends below it, and the third runs past the right edge
    // at 45, so clipping is exercised on three sides.
    const xRectangle rects[] = {{3, 1, 37, 5}, {-4, 7, 10, 9}, {30, 8, 40, 2}};
    for (int fill : {FillSolid, FillStippled, FillOpaqueStippled, FillTiled})
        for (int alu = 0; alu < 16; ++alu)
            for (int fg = 0; fg < 2; ++fg) {
                SCOPED_TRACE("fill " + std::to_string(fill) + " alu " + std::to_string(alu) + " fg " +
                             std::to_string(fg));
                BitModel before(45, 12);
                for (auto& v : before.px) v = rng() & 1;
                target.LoadBits(before);
                Gc g(s.screen, 1);
                g.SetPixmap(GCStipple, st.pixmap);
                g.SetPixmap(GCTile, st.pixmap);
                // The background is always the opposite of the foreground, so an opaque stipple
                // never collapses to a solid colour here. The pattern origin of 3 makes a routine
                // that ignores the origin fail.
                g.Change(
                    GCFunction | GCForeground | GCBackground | GCFillStyle | GCTileStipXOrigin,
                    {static_cast<XID>(alu), static_cast<XID>(fg), static_cast<XID>(1 - fg), static_cast<XID>(fill), 3});
                g.Validate(target.drawable());
                // The operation takes a writable array and may translate it in place, so it works
                // on a copy while the model below reads the untouched rectangles.
                xRectangle copy[3];
                std::memcpy(copy, rects, sizeof copy);
                g.gc->ops->PolyFillRect(target.drawable(), g.gc, 3, copy);
                BitModel want = before;
                for (const xRectangle& r : rects)
                    for (int y = r.y; y < r.y + r.height; ++y)
                        for (int x = r.x; x < r.x + r.width; ++x) {
                            // The model clips pixel by pixel, which stands in for the GC's clip to
                            // the pixmap.
                            if (!want.Inside(x, y)) continue;
                            // The pattern repeats from column 3 across and from row 0 down, so x =
                            // 3 reads pattern column 0, and so does x = 19.
                            const bool p =
                                pattern.Get(bitmodel::PatternIndex(x, 3, 16), bitmodel::PatternIndex(y, 0, 4));
                            bool src = fg;
                            // A clear stipple bit skips the pixel altogether. An opaque stipple
                            // paints the background there instead, and a tile supplies its own bit
                            // and ignores the foreground.
                            if (fill == FillStippled && !p) continue;
                            if (fill == FillOpaqueStippled) src = p ? fg : 1 - fg;
                            if (fill == FillTiled) src = p;
                            want.Set(x, y, bitmodel::Rop(alu, src, want.Get(x, y)));
                        }
                const BitModel got = target.Bits();
                // The whole pixmap is compared, so a pixel changed outside the rectangles fails as
                // well.
                ASSERT_EQ(got, want) << got.FirstDifference(want);
            }
}

}  // namespace
