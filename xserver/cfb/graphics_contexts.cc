// GC creation and validation of eight-bit GCs.
#include "cfb/graphics_contexts.h"

#include <cstdio>

#include "cfb/one_box_lines.h"
#include "cfb/copy_area.h"
#include "cfb/filled_arcs.h"
#include "cfb/filled_rectangles.h"
#include "cfb/filler_choice.h"
#include "cfb/fill_spans.h"
#include "cfb/glyph_text.h"
#include "cfb/image_text.h"
#include "cfb/images.h"
#include "cfb/lines.h"
#include "cfb/pixmaps.h"
#include "cfb/fill_polygon_box.h"
#include "cfb/points.h"
#include "cfb/push_pixels.h"
#include "cfb/raster_op_reduction.h"
#include "cfb/set_spans.h"
#include "cfb/solid_fills.h"
#include "cfb/terminal_text.h"
#include "cfb/word_tile_fills.h"
#include "cfb/zero_width_arcs.h"
#include "font_records.h"
#include "mfb/graphics_contexts.h"
#include "mfb/pixmaps.h"
#include "mfb/push_pixels.h"
#include "mi/arcs.h"
#include "mi/filled_arcs.h"
#include "mi/gc_procedures.h"
#include "mi/glyph_blit.h"
#include "mi/text.h"
#include "mi/fill_polygon.h"
#include "mi/rectangle_outlines.h"
#include "mi/segments.h"
#include "mi/wide_lines.h"
#include "mi/zero_width_arcs.h"
#include "mi/zero_width_lines.h"
#include "operating_system.h"
#include "region_records.h"
#include "screen_records.h"

namespace {

using FillSpansProc = decltype(GCOps::FillSpans);
using PolylinesProc = decltype(GCOps::Polylines);
using PolySegmentProc = decltype(GCOps::PolySegment);
using PolyArcProc = decltype(GCOps::PolyArc);
using FillPolygonProc = decltype(GCOps::FillPolygon);
using PolyFillArcProc = decltype(GCOps::PolyFillArc);
using GlyphProc = decltype(GCOps::PolyGlyphBlt);
using PushPixelsProc = decltype(GCOps::PushPixels);

// A pattern one word wide after widening: its width in bits is a power of
// two up to 32.
bool NaturalWidth(int bits) {
    // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 12 & 11 is 8.
    // Zero would pass that test too, so it is ruled out first.
    return bits > 0 && bits <= 32 && (bits & (bits - 1)) == 0;
}

bool TerminalFont(FontPtr font) {
    // Terminal fonts narrower than 4 pixels, the pixels of one 32-bit destination word, are
    // treated like any other font.
    return font->info.terminalFont && font->info.maxbounds.characterWidth >= 4;
}

// ---- The choice of each patched slot, by the GC's state --------------------
struct LineProcs {
    // Lines and segments depend on the same state, so they are chosen as a pair and cannot
    // disagree.
    PolylinesProc polylines;
    PolySegmentProc segments;
};

// The tests run from the general to the special: the one-box routines are reached only by thin,
// solid, undashed lines.
LineProcs ChooseLines(GCPtr gc, const CfbGCPrivate* priv, DrawablePtr drawable) {
    if (gc->lineStyle == LineSolid) {
        if (gc->lineWidth != 0) return {miWideLine, miPolySegment};
        if (gc->fillStyle != FillSolid) return {miZeroLine, miPolySegment};
        // The one-box lines add the drawable's position in 16 bits.
        const ScreenPtr screen = drawable->screen;
        // On a screen 1024 wide the least x accepted is 1024 - 32768 = -31744. The last screen
        // column, 1023, is then 32767 relative to the drawable, which still fits 16 bits; one
        // pixel further left it would not.
        if (priv->mi.oneRect && drawable->x >= screen->width - 32768 && drawable->y >= screen->height - 32768)
            return {cfb8LineSS1Rect, cfb8SegmentSS1Rect};
        return {cfbLineSS, cfbSegmentSS};
    }
    // Only thin dashes with a solid fill have their own routines. Other dashed lines, thin tiled
    // ones included, go to miWideDash.
    if (gc->lineWidth == 0 && gc->fillStyle == FillSolid) return {cfbLineSD, cfbSegmentSD};
    return {miWideDash, miPolySegment};
}

FillPolygonProc ChooseFillPolygon(GCPtr gc, const CfbGCPrivate* priv) {
    // The one-box polygon fillers need both a single clip rectangle and a solid fill, so this
    // choice must be made again when either changes.
    if (priv->mi.oneRect && gc->fillStyle == FillSolid)
        return priv->mi.rop == GXcopy ? cfbFillPoly1RectCopy : cfbFillPoly1RectGeneral;
    return miFillPolygon;
}

PolyArcProc ChoosePolyArc(GCPtr gc, const CfbGCPrivate* priv) {
    // Width is tested first because miPolyArc takes wide arcs of every line and fill style; the
    // reduced rop matters only for thin, undashed, solid arcs.
    if (gc->lineWidth != 0) return miPolyArc;
    if (gc->lineStyle != LineSolid || gc->fillStyle != FillSolid) return miZeroPolyArc;
    switch (priv->mi.rop) {
    case GXcopy: return cfbZeroPolyArcSS8Copy;
    case GXxor: return cfbZeroPolyArcSS8Xor;
    default: return cfbZeroPolyArcSS8General;
    }
}

struct TextProcs {
    GlyphProc polyGlyphBlt;
    GlyphProc imageGlyphBlt;
};

// For a GC with a font.
TextProcs ChooseText(GCPtr gc, const CfbGCPrivate* priv) {
    FontPtr font = gc->font;
    // The routines chosen below read a glyph row as a single 32-bit word, so a font that does not
    // fit sends both slots to the generic code.
    if (!mfbFontFitsWord(font)) return {miPolyGlyphBlt, miImageGlyphBlt};
    TextProcs procs{};
    if (gc->fillStyle == FillSolid)
        procs.polyGlyphBlt = priv->mi.rop == GXcopy ? cfbPolyGlyphBlt8 : cfbPolyGlyphRop8;
    else
        procs.polyGlyphBlt = miPolyGlyphBlt;
    // Only the low eight planes exist in an eight-bit pixel: a mask of 0x1FF counts as full, 0x7F
    // does not.
    const bool fullPlanes = (gc->planeMask & 0xFF) == 0xFF;
    // The terminal routine is chosen without looking at the raster function or fill style, which
    // image text ignores by the X protocol. The plane mask still counts, so it is tested.
    if (TerminalFont(font) && fullPlanes)
        procs.imageGlyphBlt = cfbTEGlyphBlt8;
    else if (priv->mi.rop == GXcopy && gc->fillStyle == FillSolid && fullPlanes)
        procs.imageGlyphBlt = cfbImageGlyphBlt8;
    else
        procs.imageGlyphBlt = miImageGlyphBlt;
    return procs;
}

struct FillAreaProcs {
    PushPixelsProc pushPixels;
    PolyFillArcProc polyFillArc;
};

FillAreaProcs ChooseFillArea(GCPtr gc, const CfbGCPrivate* priv) {
    // Solid arcs have a routine for every reduced rop, while cfbPushPixels8 is chosen for GXcopy
    // alone; the other solid rops share mfbPushPixels with the patterned fills.
    if (gc->fillStyle != FillSolid) return {mfbPushPixels, miPolyFillArc};
    if (priv->mi.rop == GXcopy) return {cfbPushPixels8, cfbPolyFillArcSolidCopy};
    return {mfbPushPixels, cfbPolyFillArcSolidGeneral};
}

// ---- The table of last resort ----------------------------------------------
// Each slot that validation patches chooses at every call, from the state
// validation keeps in the private (reduced rop, rotated pattern,
// one-rectangle flag) and the GC's own fields.
void AnyFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    // The choice rests on the reduced rop and rotated pattern in the private, so the GC must have
    // been validated even though its table was never patched.
    cfbChooseFillers(gc, cfbGetGCPrivate(gc)).spans(drawable, gc, count, points, widths, sorted);
}
void AnyPolylines(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    // The drawable is passed on because the one-box choice depends on its position as well as on
    // the GC.
    ChooseLines(gc, cfbGetGCPrivate(gc), drawable).polylines(drawable, gc, mode, count, points);
}
void AnyPolySegment(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    ChooseLines(gc, cfbGetGCPrivate(gc), drawable).segments(drawable, gc, count, segments);
}
void AnyPolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    ChoosePolyArc(gc, cfbGetGCPrivate(gc))(drawable, gc, count, arcs);
}
void AnyFillPolygon(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    ChooseFillPolygon(gc, cfbGetGCPrivate(gc))(drawable, gc, shape, mode, count, points);
}
void AnyPolyFillArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    ChooseFillArea(gc, cfbGetGCPrivate(gc)).polyFillArc(drawable, gc, count, arcs);
}
void AnyImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                      pointer base) {
    // ChooseText looks into the font without a null test, so a GC without one draws nothing here.
    if (!gc->font) return;
    ChooseText(gc, cfbGetGCPrivate(gc)).imageGlyphBlt(drawable, gc, x, y, count, glyphs, base);
}
void AnyPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                     pointer base) {
    if (!gc->font) return;
    ChooseText(gc, cfbGetGCPrivate(gc)).polyGlyphBlt(drawable, gc, x, y, count, glyphs, base);
}
void AnyPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y) {
    ChooseFillArea(gc, cfbGetGCPrivate(gc)).pushPixels(gc, bitmap, drawable, width, height, x, y);
}

// The slots every table shares are written once here, the others per table.
constexpr GCOps MakeOps(PolylinesProc polylines, PolySegmentProc segments, FillPolygonProc fillPolygon,
                        GlyphProc imageGlyphBlt) {
    // The slots not passed in suit a thin, solid GXcopy GC, the state cfbMatchCommon demands
    // before it hands out a shared table. A private table starts as a copy of one and is then
    // patched where the state differs.
    return GCOps{
        .FillSpans = cfbSolidSpansCopy,
        .SetSpans = cfbSetSpans,
        .PutImage = cfbPutImage,
        .CopyArea = cfbCopyArea,
        .CopyPlane = cfbCopyPlane,
        .PolyPoint = cfbPolyPoint,
        .Polylines = polylines,
        .PolySegment = segments,
        .PolyRectangle = miPolyRectangle,
        .PolyArc = cfbZeroPolyArcSS8Copy,
        .FillPolygon = fillPolygon,
        .PolyFillRect = cfbPolyFillRect,
        .PolyFillArc = cfbPolyFillArcSolidCopy,
        .PolyText8 = miPolyText8,
        .PolyText16 = miPolyText16,
        .ImageText8 = miImageText8,
        .ImageText16 = miImageText16,
        .ImageGlyphBlt = imageGlyphBlt,
        .PolyGlyphBlt = cfbPolyGlyphBlt8,
        .PushPixels = cfbPushPixels8,
        .devPrivate = {.val = 0},
    };
}

}  // namespace

// The four shared tables cover terminal or other font, and one clip rectangle or several. They are
// constant and used by many GCs, so validation patches only private copies.
const GCOps cfbNonTEOps = MakeOps(cfbLineSS, cfbSegmentSS, miFillPolygon, cfbImageGlyphBlt8);
const GCOps cfbNonTEOps1Rect = MakeOps(cfb8LineSS1Rect, cfb8SegmentSS1Rect, cfbFillPoly1RectCopy, cfbImageGlyphBlt8);
const GCOps cfbTEOps = MakeOps(cfbLineSS, cfbSegmentSS, miFillPolygon, cfbTEGlyphBlt8);
const GCOps cfbTEOps1Rect = MakeOps(cfb8LineSS1Rect, cfb8SegmentSS1Rect, cfbFillPoly1RectCopy, cfbTEGlyphBlt8);

// Every slot that cfbValidateGC patches has a choosing routine here. A newly patched slot needs
// one too, or it would keep the GXcopy default whenever no private table can be had.
const GCOps cfbAnyStateOps = [] {
    GCOps ops = MakeOps(AnyPolylines, AnyPolySegment, AnyFillPolygon, AnyImageGlyphBlt);
    ops.FillSpans = AnyFillSpans;
    ops.PolyArc = AnyPolyArc;
    ops.PolyFillArc = AnyPolyFillArc;
    ops.PolyGlyphBlt = AnyPolyGlyphBlt;
    ops.PushPixels = AnyPushPixels;
    return ops;
}();

const GCFuncs cfbGCFuncs = mfbMakeGCFuncs(cfbValidateGC);

// A new eight-bit GC starts on a shared table; a private one is allocated only when validation
// meets a state that no shared table fits.
Bool cfbCreateGC(GCPtr gc) {
    // A depth whose pad unit holds 32 pixels is the one-bit format.
    if (gc->depth <= MAXDEPTH && PixmapWidthPaddingInfo[gc->depth].padPixelsLog2 == 5) return mfbCreateGC(gc);
    CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    mfbStartGC(gc, &cfbNonTEOps, &cfbGCFuncs, &priv->mi, gc->alu);
    // Both words stay 0 until validation reduces the raster function, so drawing must wait for
    // cfbValidateGC.
    priv->xorWord = 0;
    priv->andWord = 0;
    return TRUE;
}

// Returns null unless the GC is in the state the shared tables were made for. A GC without a font
// never matches, since the choice between the tables needs one.
const GCOps* cfbMatchCommon(GCPtr gc, const CfbGCPrivate* priv) {
    if (gc->lineWidth != 0 || gc->lineStyle != LineSolid || gc->fillStyle != FillSolid || priv->mi.rop != GXcopy ||
        !gc->font || !mfbFontFitsWord(gc->font))
        return nullptr;
    if (TerminalFont(gc->font)) return priv->mi.oneRect ? &cfbTEOps1Rect : &cfbTEOps;
    return priv->mi.oneRect ? &cfbNonTEOps1Rect : &cfbNonTEOps;
}

// Works in a fixed order: clip, changed fields, rotated pattern, reduced rop, then the table. The
// choosers read what the earlier steps leave in the private, so the slots must be filled last. The
// flags gather which groups of slots need choosing again.
void cfbValidateGC(GCPtr gc, CARD32 changes, DrawablePtr drawable) {
    CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    ScreenPtr screen = gc->screen;
    bool newRrop = false, newLine = false, newText = false, newFillSpans = false, newFillArea = false;
    // The comparison must come before the new origin is stored. A moved window needs its pattern
    // rotated again, because patterns are aligned in absolute coordinates.
    bool newRotation = gc->lastWindowOrigin.x != drawable->x || gc->lastWindowOrigin.y != drawable->y;
    gc->lastWindowOrigin = PointRecord{drawable->x, drawable->y};

    // The stored serial number also carries a change flag, which is masked off so that it does not
    // make a known drawable look new.
    const bool newDrawable = drawable->serialNumber != (gc->serialNumber & ~GC_CHANGE_SERIAL_BIT);
    if ((changes & GCClipChangeBits) || newDrawable || !priv->mi.compositeClip) {
        // The old flag is kept so that lines and polygons are chosen again only when the clip
        // passes between one rectangle and another count, not at every clip change.
        const unsigned char wasOneRect = priv->mi.oneRect;
        miComputeCompositeClip(gc, drawable);
        priv->mi.oneRect = RegionNumRects(priv->mi.compositeClip) == 1 ? 1 : 0;
        if (priv->mi.oneRect != wasOneRect) newLine = true;
    }

    for (CARD32 remaining = changes; remaining;) {
        // Adding 1 to the complement isolates the lowest set bit: 12 yields 4, then 8. Each pass
        // clears its bit, so the loop ends.
        const CARD32 bit = remaining & (~remaining + 1);
        remaining &= ~bit;
        switch (bit) {
        case GCFunction:
        case GCForeground: newRrop = true; break;
        // The plane mask feeds the reduced rop and also decides which image text routine may run,
        // so both are marked.
        case GCPlaneMask: newRrop = newText = true; break;
        case GCLineWidth:
        case GCLineStyle: newLine = true; break;
        case GCFillStyle: newText = newFillSpans = newLine = newFillArea = true; break;
        case GCTile: newFillSpans = newFillArea = true; break;
        case GCStipple:
            // A stipple one word wide is replaced by a copy widened to 32
            // pixels; the client's pixmap is left alone.
            if (gc->stipple && NaturalWidth(gc->stipple->header.width)) {
                PixmapPtr copy = cfbCopyPixmap(gc->stipple);
                // If the copy fails, the GC keeps its stipple and validation goes on with it. The
                // old pixmap is given up only once its replacement is ready.
                if (copy) {
                    cfbPadPixmap(copy);
                    screen->DestroyPixmap(gc->stipple);
                    gc->stipple = copy;
                }
            }
            newFillSpans = newFillArea = true;
            break;
        case GCTileStipXOrigin:
        case GCTileStipYOrigin: newRotation = true; break;
        case GCFont: newText = true; break;
        default: break;
        }
    }

    // This also makes the pattern block below run for a new drawable at the same position as the
    // last one.
    if (newDrawable) newFillSpans = true;

    if (newRotation || newFillSpans) {
        // The pattern origin is relative to the drawable: an origin of 3 in a window at 100 gives
        // a rotation of 103 in pixel-memory columns.
        const int xrot = gc->patternOrigin.x + drawable->x;
        const int yrot = gc->patternOrigin.y + drawable->y;
        bool rotated = false;
        switch (gc->fillStyle) {
        case FillTiled:
            // The width is measured in bits: at 8 bits per pixel a tile 4 wide gives 32 and
            // qualifies, one 8 wide gives 64 and does not. A tile held as a pixel value has no
            // pixmap to rotate.
            if (!gc->tileIsPixel && gc->tile.pixmap &&
                NaturalWidth(gc->tile.pixmap->header.width * gc->tile.pixmap->header.bitsPerPixel)) {
                cfbCopyRotatePixmap(gc->tile.pixmap, &priv->mi.rotatedPattern, xrot, yrot);
                rotated = true;
            }
            break;
        case FillStippled:
        case FillOpaqueStippled:
            if (gc->stipple && NaturalWidth(gc->stipple->header.width)) {
                mfbCopyRotatePixmap(gc->stipple, &priv->mi.rotatedPattern, xrot, yrot);
                rotated = true;
            }
            break;
        default: break;
        }
        // The filler choice tests only whether a rotated pattern exists. One left over from an
        // earlier tile or stipple would select the rotated fillers with the wrong pattern, so it
        // is destroyed and the pointer cleared.
        if (!rotated && priv->mi.rotatedPattern) {
            screen->DestroyPixmap(priv->mi.rotatedPattern);
            priv->mi.rotatedPattern = nullptr;
        }
    }

    if (newRrop) {
        const unsigned char oldRop = priv->mi.rop;
        priv->mi.rop = static_cast<unsigned char>(
            cfbReduceRasterOp(gc->alu, gc->foreground, gc->planeMask, &priv->andWord, &priv->xorWord));
        // The and and xor words have been refreshed either way. With an unchanged rop, as after a
        // mere colour change from one GXcopy state to another, the same procedures still serve and
        // no slot needs choosing.
        if (priv->mi.rop == oldRop)
            newRrop = false;
        else
            newLine = newText = newFillSpans = newFillArea = true;
    }

    // A GC left on the table of last resort chooses everything again.
    const bool fromAnyState = gc->ops == &cfbAnyStateOps;
    // The private table made below starts from cfbNonTEOps, which knows nothing of this GC's
    // state, so every group has to be filled in.
    if (fromAnyState) newLine = newText = newFillSpans = newFillArea = true;
    // The clip, pattern and colour words are already up to date by now, so returning early leaves
    // only the procedure table untouched.
    if (!(newRrop || newLine || newText || newFillSpans || newFillArea)) return;

    if (const GCOps* shared = cfbMatchCommon(gc, priv)) {
        miDestroyGCOps(gc->ops);
        gc->ops = shared;
        return;
    }
    // A null result means the GC has no table of its own yet, and a shared one must not be written
    // to.
    GCOps* ops = PrivateOps(gc);
    if (!ops) {
        // Normally the current table is copied, so slots outside the marked groups keep their
        // present choice. The last-resort table is not copied, or unpatched slots would go on
        // choosing at every call.
        ops = miCreateGCOps(fromAnyState ? &cfbNonTEOps : gc->ops);
        if (!ops) {
            // Running out of memory is not reported: drawing goes on through the choosing
            // routines, and the next validation tries again for a private table.
            gc->ops = &cfbAnyStateOps;
            return;
        }
        gc->ops = ops;
    }

    if (newLine) {
        // Polygons and arcs belong to this group because they depend on the one-rectangle flag and
        // the line width, whose changes set newLine.
        ops->FillPolygon = ChooseFillPolygon(gc, priv);
        ops->PolyArc = ChoosePolyArc(gc, priv);
        const LineProcs lines = ChooseLines(gc, priv, drawable);
        ops->Polylines = lines.polylines;
        ops->PolySegment = lines.segments;
    }
    // Without a font the text slots keep what they had; setting one later raises GCFont, which
    // marks them again.
    if (newText && gc->font) {
        const TextProcs text = ChooseText(gc, priv);
        ops->PolyGlyphBlt = text.polyGlyphBlt;
        ops->ImageGlyphBlt = text.imageGlyphBlt;
    }
    // This relies on the rotated pattern having been made or destroyed above; chosen earlier, the
    // span filler could belong to the previous pattern.
    if (newFillSpans) ops->FillSpans = cfbChooseFillers(gc, priv).spans;
    if (newFillArea) {
        const FillAreaProcs area = ChooseFillArea(gc, priv);
        ops->PushPixels = area.pushPixels;
        ops->PolyFillArc = area.polyFillArc;
    }
}

// Prints only the bounding box of the composite clip to stderr, not its separate rectangles; a GC
// with no clip yet gets a message instead.
void dumpGC(GCPtr gc) {
    RegionPtr clip = cfbGetGCPrivate(gc)->mi.compositeClip;
    if (!clip) {
        std::fprintf(stderr, "Extents: pCompositeClip undefined\n");
        return;
    }
    std::fprintf(stderr, "Extents: [%d %d] \t \t [%d %d] \n", clip->extents.x1, clip->extents.y1, clip->extents.x2,
                 clip->extents.y2);
}
