// The covering-piece rule of wide lines and arcs. Drawn through a raster
// function whose second application changes nothing, a request's pieces
// (segment bodies, dash pieces, caps, joins, arc pieces) can be drawn in
// any order and any number of times with the same result: the union of
// their pixels, each changed once. So once one piece is found whose spans
// hold every pixel of the composite clip, drawing that piece fills the
// clip, and no other piece of the request can change a pixel: the rest
// are not drawn, nor even computed.
//
// A scope spans one request (or one call of a drawing procedure); the
// procedures a request's pieces pass through open nested scopes, which
// join the enclosing one when they draw on the same drawable through the
// same GC. The piece fillers ask whether the scope is covered before they
// work out a piece, and offer their spans just before they draw them.
#ifndef QZ_MI_CLIP_COVER_H
#define QZ_MI_CLIP_COVER_H

#include <cstdint>

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// The raster functions for which drawing a pixel twice gives what drawing
// it once gives: clear, and, andInverted, copy, noop, or, copyInverted,
// orInverted, set. Bitwise, so a plane mask keeps it so.
constexpr bool miIdempotentRop(int alu) {
    switch (alu) {
    case GXclear:
    case GXand:
    case GXandInverted:
    case GXcopy:
    case GXnoop:
    case GXor:
    case GXcopyInverted:
    case GXorInverted:
    case GXset: return true;
    default: return false;
    }
}

// Whether a wide line or arc drawn through the GC paints every piece with
// one source: an idempotent raster function with solid or on-off dashed
// lines (double dashes paint two colours).
inline bool miCoverEligible(GCPtr gc) {
    return miIdempotentRop(gc->alu) && gc->lineStyle != LineDoubleDash;
}

// Whether scopes are put in force at all (tests turn the rule off to
// compare its pixels and work with those of drawing every piece).
extern bool miCoverRuleInForce;

// Opens a scope of the rule for drawing on the drawable through the GC,
// in force when `eligible`; a scope on the same drawable and GC that is
// already open is joined instead. Scopes nest and close in order.
class MiCoverScope {
public:
    MiCoverScope(DrawablePtr drawable, GCPtr gc, bool eligible);
    ~MiCoverScope();
    MiCoverScope(const MiCoverScope&) = delete;
    MiCoverScope& operator=(const MiCoverScope&) = delete;

    DrawablePtr drawable;
    GCPtr gc;
    bool eligible;
    bool covered = false;

private:
    MiCoverScope* enclosing_;
    bool joined_;
};

// Whether a piece drawn now on the drawable through the GC can be left
// out: the innermost scope is theirs and a piece already covered the clip.
bool miCovered(DrawablePtr drawable, GCPtr gc);

// A piece's spans (in FillSpans coordinates), about to be drawn on the
// drawable through the GC: when the innermost scope is theirs and in force
// and the spans hold every pixel of the GC's composite clip, the scope is
// covered from now on. The spans are drawn as they are either way.
void miOfferCoverSpans(DrawablePtr drawable, GCPtr gc, int n, const PointRecord* points, const int* widths);

// The same for a rectangle [x1, x2) x [y1, y2) in drawable coordinates.
void miOfferCoverBox(DrawablePtr drawable, GCPtr gc, int64_t x1, int64_t y1, int64_t x2, int64_t y2);

// Whether spans (any order of rows, several spans to a row allowed) hold
// every pixel of the region moved by (-dx, -dy): each row of each band
// needs one span from the band's first column to its last. Rows the
// region leaves out between bands need nothing.
bool miSpansCoverRegion(const RegionRecord* region, int64_t dx, int64_t dy, int n, const PointRecord* points,
                        const int* widths);

#endif
