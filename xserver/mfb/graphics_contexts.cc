/*
 * Chooses the drawing procedures of depth-1 GCs and keeps the state those procedures read. A new
 * GC starts on a shared constant table; validation then brings the composite clip, rotated pattern
 * and reduced function up to date before it picks procedures. A GC with thin solid lines, solid
 * fill and a narrow font is looked up among the shared tables. When no row matches, a private copy
 * of the current table is patched in the groups of slots whose inputs changed. The order matters:
 * the lookup reads the reduced function, and the patching also reads the rotated pattern.
 */
#include "mfb/graphics_contexts.h"

// The font library's headers go before the core's own declarations of
// its callbacks.
#include "font_records.h"
#include "dix/utilities.h"
#include "mfb/bit_masks.h"
#include "mfb/copy_area.h"
#include "mfb/filled_arcs.h"
#include "mfb/fill_area.h"
#include "mfb/filled_rectangles.h"
#include "mfb/fill_spans.h"
#include "mfb/glyphs.h"
#include "mfb/images.h"
#include "mfb/lines.h"
#include "mfb/pixmaps.h"
#include "mfb/polygons.h"
#include "mfb/points.h"
#include "mfb/push_pixels.h"
#include "mfb/screen_init.h"
#include "mfb/set_spans.h"
#include "mfb/zero_width_arcs.h"
#include "mi/arcs.h"
#include "mi/filled_arcs.h"
#include "mi/filled_rectangles.h"
#include "mi/gc_procedures.h"
#include "mi/glyph_blit.h"
#include "mi/fill_polygon.h"
#include "mi/rectangle_outlines.h"
#include "mi/segments.h"
#include "mi/text.h"
#include "mi/wide_lines.h"
#include "mi/zero_width_arcs.h"
#include "mi/zero_width_lines.h"
#include "region_records.h"
#include "screen_records.h"

namespace {

using FillSpansProc = decltype(GCOps::FillSpans);
using PolyArcProc = decltype(GCOps::PolyArc);
using FillPolygonProc = decltype(GCOps::FillPolygon);
using GlyphProc = decltype(GCOps::PolyGlyphBlt);

// A shared table: the fifteen slots every one has, and the five that differ.
constexpr GCOps MakeOps(FillSpansProc fillSpans, PolyArcProc polyArc, FillPolygonProc fillPolygon,
                        GlyphProc imageGlyphBlt, GlyphProc polyGlyphBlt) {
    // The fixed line, rectangle, arc and push slots suit only zero-width solid lines and solid
    // fills, which is why matchCommon refuses a GC with anything else.
    return GCOps{
        .FillSpans = fillSpans,
        .SetSpans = mfbSetSpans,
        .PutImage = mfbPutImage,
        .CopyArea = mfbCopyArea,
        .CopyPlane = mfbCopyPlane,
        .PolyPoint = mfbPolyPoint,
        .Polylines = mfbLineSS,
        .PolySegment = mfbSegmentSS,
        .PolyRectangle = miPolyRectangle,
        .PolyArc = polyArc,
        .FillPolygon = fillPolygon,
        .PolyFillRect = mfbPolyFillRect,
        .PolyFillArc = mfbPolyFillArcSolid,
        .PolyText8 = miPolyText8,
        .PolyText16 = miPolyText16,
        .ImageText8 = miImageText8,
        .ImageText16 = miImageText16,
        .ImageGlyphBlt = imageGlyphBlt,
        .PolyGlyphBlt = polyGlyphBlt,
        .PushPixels = mfbSolidPP,
        .devPrivate = {.val = 0},
    };
}

// One row of the common cases.
struct CommonOpsEntry {
    int foreground;     // bit 0 of the foreground
    int background;     // bit 0 of the background
    int rrop;           // reduced function
    bool terminalFont;  // the row needs a terminal font
    const GCOps* ops;
    // Not a GCOps slot, so matchCommon stores it in the GC's private record; mfbPolyFillRect calls
    // it from there.
    MfbFillAreaProcPtr fillArea;
};

// Searched in order: the terminal-font rows come before the general ones.
const CommonOpsEntry mfbCommonOps[] = {
    {1, 0, RROP_WHITE, true, &whiteTECopyOps, mfbSolidWhiteArea},
    {0, 1, RROP_BLACK, true, &blackTECopyOps, mfbSolidBlackArea},
    {1, 0, RROP_INVERT, true, &whiteTEInvertOps, mfbSolidInvertArea},
    {0, 1, RROP_INVERT, true, &blackTEInvertOps, mfbSolidInvertArea},
    {1, 0, RROP_WHITE, false, &whiteCopyOps, mfbSolidWhiteArea},
    {0, 1, RROP_BLACK, false, &blackCopyOps, mfbSolidBlackArea},
    {1, 0, RROP_INVERT, false, &whiteInvertOps, mfbSolidInvertArea},
    {0, 1, RROP_INVERT, false, &blackInvertOps, mfbSolidInvertArea},
    {1, 1, RROP_WHITE, false, &whiteWhiteCopyOps, mfbSolidWhiteArea},
    {0, 0, RROP_BLACK, false, &blackBlackCopyOps, mfbSolidBlackArea},
    {1, 1, RROP_INVERT, false, &fgEqBgInvertOps, mfbSolidInvertArea},
    {0, 0, RROP_INVERT, false, &fgEqBgInvertOps, mfbSolidInvertArea},
};

// A pattern the rotation can widen to exactly one word.
bool RotatableWidth(int width) {
    // A power of two up to 32 divides the word evenly, so whole repeats fill it: 8 & 7 is 0 and
    // passes, while 12 & 11 is 8 and fails.
    return width > 0 && width <= MFB_PPW && (width & (width - 1)) == 0;
}

// The procedure of the four reduced functions: 15 white, 0 black,
// 10 invert, 5 (no change) nothing.
template <typename Proc>
Proc ByRop(int rrop, Proc white, Proc black, Proc invert, Proc none) {
    switch (rrop) {
    case RROP_WHITE: return white;
    case RROP_BLACK: return black;
    case RROP_INVERT: return invert;
    default: return none;
    }
}

// The tile or stipple the fill style reads, when it is a pixmap.
PixmapPtr FillPattern(GCPtr gc) {
    // A solid fill or a single-pixel tile gives null, which makes validation drop any rotated copy
    // left from an earlier style.
    switch (gc->fillStyle) {
    case FillTiled: return gc->tileIsPixel ? nullptr : gc->tile.pixmap;
    case FillStippled:
    case FillOpaqueStippled: return gc->stipple;
    default: return nullptr;
    }
}

}  // namespace

const GCOps whiteTECopyOps =
    MakeOps(mfbWhiteSolidFS, mfbZeroPolyArcSS, mfbFillPolyWhite, mfbTEGlyphBltWhite, mfbPolyGlyphBltWhite);
const GCOps blackTECopyOps =
    MakeOps(mfbBlackSolidFS, mfbZeroPolyArcSS, mfbFillPolyBlack, mfbTEGlyphBltBlack, mfbPolyGlyphBltBlack);
const GCOps whiteTEInvertOps =
    MakeOps(mfbInvertSolidFS, miZeroPolyArc, mfbFillPolyInvert, mfbTEGlyphBltWhite, mfbPolyGlyphBltInvert);
const GCOps blackTEInvertOps =
    MakeOps(mfbInvertSolidFS, miZeroPolyArc, mfbFillPolyInvert, mfbTEGlyphBltBlack, mfbPolyGlyphBltInvert);
const GCOps whiteCopyOps =
    MakeOps(mfbWhiteSolidFS, mfbZeroPolyArcSS, mfbFillPolyWhite, mfbImageGlyphBltWhite, mfbPolyGlyphBltWhite);
const GCOps blackCopyOps =
    MakeOps(mfbBlackSolidFS, mfbZeroPolyArcSS, mfbFillPolyBlack, mfbImageGlyphBltBlack, mfbPolyGlyphBltBlack);
// In the invert tables only the image glyph slot still follows the foreground bit, because image
// text writes foreground and background bits whatever the GC's function is.
const GCOps whiteInvertOps =
    MakeOps(mfbInvertSolidFS, miZeroPolyArc, mfbFillPolyInvert, mfbImageGlyphBltWhite, mfbPolyGlyphBltInvert);
const GCOps blackInvertOps =
    MakeOps(mfbInvertSolidFS, miZeroPolyArc, mfbFillPolyInvert, mfbImageGlyphBltBlack, mfbPolyGlyphBltInvert);
const GCOps whiteWhiteCopyOps =
    MakeOps(mfbWhiteSolidFS, mfbZeroPolyArcSS, mfbFillPolyWhite, miImageGlyphBlt, mfbPolyGlyphBltWhite);
const GCOps blackBlackCopyOps =
    MakeOps(mfbBlackSolidFS, mfbZeroPolyArcSS, mfbFillPolyBlack, miImageGlyphBlt, mfbPolyGlyphBltBlack);
// Serves both equal-colour invert rows, since none of its slots depends on whether the shared bit
// is 0 or 1.
const GCOps fgEqBgInvertOps =
    MakeOps(mfbInvertSolidFS, miZeroPolyArc, mfbFillPolyInvert, miImageGlyphBlt, mfbPolyGlyphBltInvert);

const GCFuncs mfbFuncs = mfbMakeGCFuncs(mfbValidateGC);

// Takes the mi part of the private record, so the caller sets its own fill area. The null
// composite clip makes the first validation compute one, and the null rotated pattern tells it
// there is no copy to destroy.
void mfbStartGC(GCPtr gc, const GCOps* ops, const GCFuncs* funcs, MiGCPrivate* head, unsigned char rop) {
    gc->clientClip = nullptr;
    gc->clientClipType = CT_NONE;
    gc->ops = ops;
    gc->funcs = funcs;
    gc->translateToDrawable = 1;
    head->rop = rop;
    head->ropOpStip = 0;
    head->ropFillArea = 0;
    head->exposeHandling = 1;
    head->ownsCompositeClip = 0;
    head->rotatedPattern = nullptr;
    head->compositeClip = nullptr;
}

// Takes the extreme bearings over the whole font, which may belong to different glyphs: a largest
// right bearing of 9 and a smallest left bearing of -2 give 11 columns. Up to 32 columns, a glyph
// row fits the single word that the mfb glyph code reads. Fonts with a negative advance are
// refused too.
bool mfbFontFitsWord(FontPtr font) {
    return font->info.maxbounds.rightSideBearing - font->info.minbounds.leftSideBearing <= 32 &&
           font->info.minbounds.characterWidth >= 0;
}

Bool mfbCreateGC(GCPtr gc) {
    MfbGCPrivate* priv = mfbGetGCPrivate(gc);
    mfbStartGC(gc, &whiteCopyOps, &mfbFuncs, &priv->mi,
               static_cast<unsigned char>(mfbReduceRop(gc->alu, gc->foreground)));
    // Validation sets the fill area before anything reads it; a do-nothing
    // procedure until then keeps a stray call harmless.
    priv->fillArea = NoopDDA;
    return TRUE;
}

// Returns the shared table for the GC's state, or null when the caller must build a private one.
// The reduced function in the private record must already be current. A match also stores the
// row's fill area; without a match the fill area is left alone.
const GCOps* matchCommon(GCPtr gc) {
    if (gc->lineWidth != 0 || gc->lineStyle != LineSolid || gc->fillStyle != FillSolid) return nullptr;
    if (!gc->font || !mfbFontFitsWord(gc->font)) return nullptr;
    MfbGCPrivate* priv = mfbGetGCPrivate(gc);
    const int fg = static_cast<int>(gc->foreground & 1);
    const int bg = static_cast<int>(gc->background & 1);
    for (const CommonOpsEntry& row : mfbCommonOps) {
        // Foreground 1, background 0 and a white function stop at the first row with a terminal
        // font and at the fifth with another font. A function that changes nothing has no row, so
        // it ends in null.
        if (row.foreground != fg || row.background != bg || row.rrop != priv->mi.rop) continue;
        if (row.terminalFont && !gc->font->info.terminalFont) continue;
        priv->fillArea = row.fillArea;
        return row.ops;
    }
    return nullptr;
}

// Brings the GC up to date for this drawable. The changes mask says which GC fields were altered;
// the drawable's position and serial number are checked on every call, since they can change while
// the mask is 0.
void mfbValidateGC(GCPtr gc, CARD32 changes, DrawablePtr drawable) {
    MfbGCPrivate* priv = mfbGetGCPrivate(gc);

    // The pattern is rotated to the drawable's position: a move means a new
    // rotation.
    bool rotate = gc->lastWindowOrigin.x != drawable->x || gc->lastWindowOrigin.y != drawable->y;
    gc->lastWindowOrigin.x = drawable->x;
    gc->lastWindowOrigin.y = drawable->y;

    // The flag bit is masked off so that only the serial numbers are compared. A different serial
    // means the clip was computed for another drawable or an earlier state of this one.
    if ((changes & GCClipChangeBits) || drawable->serialNumber != (gc->serialNumber & ~GC_CHANGE_SERIAL_BIT) ||
        !priv->mi.compositeClip) {
        miComputeCompositeClip(gc, drawable);
    }

    bool newRop = false, newLines = false, newFill = false, newText = false;
    if (changes & (GCFunction | GCForeground | GCBackground)) newRop = true;
    if (changes & (GCLineWidth | GCLineStyle | GCJoinStyle)) newLines = true;
    if (changes & GCFillStyle) newFill = true;
    // New pattern contents need a new rotated copy and may also change whether rotation is
    // possible, so the fill procedures are chosen again. A moved origin alone needs just the copy.
    if ((changes & GCTile) && !gc->tileIsPixel) newFill = rotate = true;
    if ((changes & GCStipple) && gc->stipple) newFill = rotate = true;
    if (changes & (GCTileStipXOrigin | GCTileStipYOrigin)) rotate = true;
    if (changes & GCFont) newText = true;

    if (rotate || newFill) {
        // The anchor is in absolute coordinates: a pattern origin of 3 in a window at x = 10 gives
        // 13.
        const int xrot = gc->patternOrigin.x + drawable->x;
        const int yrot = gc->patternOrigin.y + drawable->y;
        PixmapPtr pattern = FillPattern(gc);
        if (pattern && RotatableWidth(pattern->header.width)) {
            mfbCopyRotatePixmap(pattern, &priv->mi.rotatedPattern, xrot, yrot);
        } else if (priv->mi.rotatedPattern) {
            // A stale copy must go, because a non-null rotatedPattern is what later selects the
            // rotated fill procedures.
            drawable->screen->DestroyPixmap(priv->mi.rotatedPattern);
            priv->mi.rotatedPattern = nullptr;
        }
    }

    // With no field changed, only the clip and the rotation could be out of date, and both are
    // done.
    if (changes == 0) return;

    const int fgBit = static_cast<int>(gc->foreground & 1);
    const int bgBit = static_cast<int>(gc->background & 1);
    if (newRop || newFill) {
        priv->mi.rop = static_cast<unsigned char>(mfbReduceRop(gc->alu, gc->foreground));
        // A tile supplies its own source pixels, so the full function is kept; the other styles
        // use the function already reduced by the foreground bit.
        priv->mi.ropFillArea = gc->fillStyle == FillTiled ? gc->alu : priv->mi.rop;
        if (gc->fillStyle == FillOpaqueStippled) {
            // The stipple acts as a one-bit tile. With foreground 1 and background 0 its bits are
            // the source pixels themselves; with 0 and 1 the source is their complement, which the
            // inverse function accounts for. Equal bits make it a solid fill.
            if (fgBit != bgBit)
                priv->mi.ropOpStip = static_cast<unsigned char>(fgBit ? gc->alu : InverseAlu[gc->alu]);
            else
                priv->mi.ropOpStip = priv->mi.rop;
            priv->mi.ropFillArea = priv->mi.ropOpStip;
        }
        // The fill procedures are picked by the reduced function, so a change of function or
        // colour counts as a fill change.
        newFill = true;
    }
    const int rrop = priv->mi.rop;

    if (!(newLines || newFill || newText)) return;

    if (const GCOps* common = matchCommon(gc)) {
        // The old table is handed over before the pointer is replaced, as the GC would otherwise
        // lose its only reference to a private one.
        miDestroyGCOps(gc->ops);
        gc->ops = common;
        return;
    }
    // Shared tables are constant and serve many GCs, so slots are patched only in a private copy.
    // The copy starts from the current table, and groups that did not change keep their
    // procedures.
    GCOps* ops = PrivateOps(gc);
    if (!ops) {
        ops = miCreateGCOps(gc->ops);
        // Memory is short: the GC keeps the shared table it had.
        if (!ops) return;
        gc->ops = ops;
    }

    if (newLines || newFill) {
        // The mfb arc code is chosen only for solid white or black; inverting or patterned thin
        // arcs take the mi version.
        if (gc->lineWidth != 0)
            ops->PolyArc = miPolyArc;
        else if (gc->lineStyle == LineSolid && gc->fillStyle == FillSolid && (rrop == RROP_WHITE || rrop == RROP_BLACK))
            ops->PolyArc = mfbZeroPolyArcSS;
        else
            ops->PolyArc = miZeroPolyArc;

        if (gc->lineStyle == LineSolid) {
            if (gc->lineWidth == 0 && gc->fillStyle == FillSolid) {
                ops->Polylines = mfbLineSS;
                ops->PolySegment = mfbSegmentSS;
            } else if (gc->lineWidth == 0) {
                ops->Polylines = miZeroLine;
                ops->PolySegment = miPolySegment;
            } else {
                ops->Polylines = miWideLine;
                ops->PolySegment = miPolySegment;
            }
        } else if (gc->lineWidth == 0 && gc->fillStyle == FillSolid) {
            ops->Polylines = mfbLineSD;
            ops->PolySegment = mfbSegmentSD;
        } else {
            // Also reached by zero-width dashes with a patterned fill, not just by wide ones.
            ops->Polylines = miWideDash;
            ops->PolySegment = miPolySegment;
        }
    }

    // Solid, or an opaque stipple whose two colours are the same.
    const bool solidLike = gc->fillStyle == FillSolid || (gc->fillStyle == FillOpaqueStippled && fgBit == bgBit);

    // The solid-or-pattern choice for glyphs depends on the fill as well as the font. Without a
    // font there are no metrics to test, so the slots stay as they are.
    if ((newText || newFill) && gc->font) {
        if (!mfbFontFitsWord(gc->font)) {
            ops->PolyGlyphBlt = miPolyGlyphBlt;
            ops->ImageGlyphBlt = miImageGlyphBlt;
        } else {
            // The terminal code stores a whole cell as the glyph bits or their complement: 0110
            // becomes 0110 for white and 1001 for black. That is right only when the two colour
            // bits differ.
            if (gc->font->info.terminalFont && fgBit != bgBit)
                ops->ImageGlyphBlt = fgBit ? mfbTEGlyphBltWhite : mfbTEGlyphBltBlack;
            else
                ops->ImageGlyphBlt = fgBit ? mfbImageGlyphBltWhite : mfbImageGlyphBltBlack;
            if (solidLike)
                ops->PolyGlyphBlt =
                    ByRop<GlyphProc>(rrop, mfbPolyGlyphBltWhite, mfbPolyGlyphBltBlack, mfbPolyGlyphBltInvert, NoopDDA);
            else
                ops->PolyGlyphBlt = miPolyGlyphBlt;
        }
    }

    if (newFill) {
        const bool rotated = priv->mi.rotatedPattern != nullptr;
        // These generic choices stand for patterned fills; the solid branch below replaces them.
        ops->PushPixels = mfbPushPixels;
        ops->FillPolygon = miFillPolygon;
        if (solidLike) {
            ops->PushPixels = mfbSolidPP;
            ops->FillSpans = ByRop<FillSpansProc>(rrop, mfbWhiteSolidFS, mfbBlackSolidFS, mfbInvertSolidFS, NoopDDA);
            ops->FillPolygon =
                ByRop<FillPolygonProc>(rrop, mfbFillPolyWhite, mfbFillPolyBlack, mfbFillPolyInvert, NoopDDA);
        } else if (gc->fillStyle == FillStippled) {
            ops->FillSpans =
                rotated ? ByRop<FillSpansProc>(rrop, mfbWhiteStippleFS, mfbBlackStippleFS, mfbInvertStippleFS, NoopDDA)
                        : mfbUnnaturalStippleFS;
        } else {
            // Tiled, or opaque-stippled in two colours.
            ops->FillSpans = rotated ? mfbTileFS : mfbUnnaturalTileFS;
        }

        // Tests the style itself rather than solidLike, so an opaque stipple with equal colours
        // takes the mi arcs, which draw through the solid span procedure set above.
        ops->PolyFillArc = gc->fillStyle == FillSolid ? mfbPolyFillArcSolid : miPolyFillArc;

        const bool twoColourStipple = gc->fillStyle == FillOpaqueStippled && fgBit != bgBit;
        // A two-colour opaque stipple goes this way even when its pattern was rotated.
        if (((gc->fillStyle == FillTiled || gc->fillStyle == FillStippled) && !rotated) || twoColourStipple) {
            // The generic rectangles go through FillSpans; the fill area
            // is not read.
            ops->PolyFillRect = miPolyFillRect;
        } else {
            // This slot calls priv->fillArea, so the two must be set together.
            ops->PolyFillRect = mfbPolyFillRect;
            if (solidLike)
                priv->fillArea =
                    ByRop<MfbFillAreaProcPtr>(rrop, mfbSolidWhiteArea, mfbSolidBlackArea, mfbSolidInvertArea, NoopDDA);
            else if (gc->fillStyle == FillStippled)
                priv->fillArea = ByRop<MfbFillAreaProcPtr>(rrop, mfbStippleWhiteArea, mfbStippleBlackArea,
                                                           mfbStippleInvertArea, NoopDDA);
            else
                priv->fillArea = gc->alu == GXcopy ? mfbTileAreaPPWCopy : mfbTileAreaPPWGeneral;
        }
    }
}
