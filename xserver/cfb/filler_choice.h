// The table that chooses an eight-bit GC's box filler (for PolyFillRect)
// and its span filler (for the FillSpans slot) from its fill style, its
// class of raster operation and whether it has a rotated pattern.
#ifndef QZ_XSERVER_CFB_FILLER_CHOICE_H
#define QZ_XSERVER_CFB_FILLER_CHOICE_H

#include <X11/X.h>

#include <iterator>

#include "cfb/fill_spans.h"
#include "cfb/filled_rectangles.h"
#include "cfb/privates.h"
#include "cfb/solid_fills.h"
#include "cfb/stippled_boxes.h"
#include "cfb/tile_fills.h"
#include "cfb/word_tile_fills.h"
#include "graphics_context_records.h"

// What a row asks of the raster operation: nothing, a reduced rop of
// GXcopy or GXxor (the solid fills), or the raw raster function GXcopy
// with all eight low plane-mask bits set (the one-word tile fills).
enum class CfbRopMatch : unsigned char { Any, ReducedCopy, ReducedXor, CopyAllPlanes };
// What a row asks of the rotated pattern.
enum class CfbRotationMatch : unsigned char { Any, Rotated, NotRotated };
// A row's fill style when it takes every fill style.
constexpr int kCfbAnyFillStyle = -1;

using CfbSpanFillProcPtr = void (*)(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths,
                                    int sorted);

struct CfbFillerRow {
    int fillStyle;  // FillSolid ... FillOpaqueStippled, or kCfbAnyFillStyle
    CfbRopMatch rop;
    CfbRotationMatch rotation;
    CfbBoxFillProcPtr boxes;
    CfbSpanFillProcPtr spans;
};

// The state of a GC that the rows test.
struct CfbFillerKey {
    int fillStyle;
    int reducedRop;      // the private's reduced rop
    bool copyAllPlanes;  // raster function GXcopy, low eight plane-mask bits all set
    bool rotated;        // the private holds a rotated pattern
};

// The rows, tried in order; the first that matches chooses. The last row
// takes every state: the fill style is a two-bit field, and the one state
// left by then is FillOpaqueStippled without a rotated pattern.
inline constexpr CfbFillerRow cfbFillerTable[] = {
    {FillSolid, CfbRopMatch::ReducedCopy, CfbRotationMatch::Any, cfbFillRectSolidCopy, cfbSolidSpansCopy},
    {FillSolid, CfbRopMatch::ReducedXor, CfbRotationMatch::Any, cfbFillRectSolidXor, cfbSolidSpansXor},
    {FillSolid, CfbRopMatch::Any, CfbRotationMatch::Any, cfbFillRectSolidGeneral, cfbSolidSpansGeneral},
    {FillTiled, CfbRopMatch::Any, CfbRotationMatch::NotRotated, cfbFillRectTileOdd, cfbUnnaturalTileFS},
    {FillTiled, CfbRopMatch::CopyAllPlanes, CfbRotationMatch::Rotated, cfbFillRectTile32Copy, cfbTile32FSCopy},
    {FillTiled, CfbRopMatch::Any, CfbRotationMatch::Rotated, cfbFillRectTile32General, cfbTile32FSGeneral},
    {FillStippled, CfbRopMatch::Any, CfbRotationMatch::Rotated, cfb8FillRectTransparentStippled32, cfb8Stipple32FS},
    {FillOpaqueStippled, CfbRopMatch::Any, CfbRotationMatch::Rotated, cfb8FillRectOpaqueStippled32,
     cfb8OpaqueStipple32FS},
    {kCfbAnyFillStyle, CfbRopMatch::Any, CfbRotationMatch::Any, cfb8FillRectStippledUnnatural, cfbUnnaturalStippleFS},
};

constexpr bool cfbFillerRowMatches(const CfbFillerRow& row, const CfbFillerKey& key) {
    if (row.fillStyle != kCfbAnyFillStyle && row.fillStyle != key.fillStyle) return false;
    switch (row.rop) {
    case CfbRopMatch::Any: break;
    case CfbRopMatch::ReducedCopy:
        if (key.reducedRop != GXcopy) return false;
        break;
    case CfbRopMatch::ReducedXor:
        if (key.reducedRop != GXxor) return false;
        break;
    case CfbRopMatch::CopyAllPlanes:
        if (!key.copyAllPlanes) return false;
        break;
    }
    switch (row.rotation) {
    case CfbRotationMatch::Any: return true;
    case CfbRotationMatch::Rotated: return key.rotated;
    case CfbRotationMatch::NotRotated: return !key.rotated;
    }
    return false;
}

constexpr const CfbFillerRow& cfbChooseFillers(const CfbFillerKey& key) {
    for (const CfbFillerRow& row : cfbFillerTable)
        if (cfbFillerRowMatches(row, key)) return row;
    return cfbFillerTable[std::size(cfbFillerTable) - 1];
}

static_assert(cfbFillerTable[std::size(cfbFillerTable) - 1].fillStyle == kCfbAnyFillStyle &&
              cfbFillerTable[std::size(cfbFillerTable) - 1].rop == CfbRopMatch::Any &&
              cfbFillerTable[std::size(cfbFillerTable) - 1].rotation == CfbRotationMatch::Any);

// The row of a GC whose private validation has brought up to date.
inline const CfbFillerRow& cfbChooseFillers(GCPtr gc, const CfbGCPrivate* priv) {
    return cfbChooseFillers(CfbFillerKey{static_cast<int>(gc->fillStyle), priv->mi.rop,
                                         gc->alu == GXcopy && (gc->planeMask & 0xFF) == 0xFF,
                                         priv->mi.rotatedPattern != nullptr});
}

#endif
