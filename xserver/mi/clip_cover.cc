#include "mi/clip_cover.h"

#include "mi/gc_procedures.h"
#include "region_records.h"

namespace {

// The innermost open scope, or none.
MiCoverScope* innermost = nullptr;

// The composite clip (absolute coordinates) of a GC validated for
// drawing; none for a GC without the framebuffer private.
const RegionRecord* CompositeClip(GCPtr gc) {
    if (miGCPrivateIndex < 0 || !gc->privates) return nullptr;
    const MiGCPrivate* priv = miGetGCPrivate(gc);
    return priv ? priv->compositeClip : nullptr;
}

// The scope a piece on the drawable through the GC belongs to, when it is
// in force and not yet covered.
MiCoverScope* OpenScope(DrawablePtr drawable, GCPtr gc) {
    MiCoverScope* scope = innermost;
    if (!scope || !scope->eligible || scope->covered || scope->drawable != drawable || scope->gc != gc) return nullptr;
    return scope;
}

}  // namespace

bool miCoverRuleInForce = true;

MiCoverScope::MiCoverScope(DrawablePtr drawable_, GCPtr gc_, bool eligible_)
    : drawable(drawable_),
      gc(gc_),
      eligible(eligible_ && miCoverRuleInForce),
      enclosing_(innermost),
      joined_(innermost && innermost->drawable == drawable_ && innermost->gc == gc_) {
    if (!joined_) innermost = this;
}

MiCoverScope::~MiCoverScope() {
    if (!joined_) innermost = enclosing_;
}

bool miCovered(DrawablePtr drawable, GCPtr gc) {
    const MiCoverScope* scope = innermost;
    return scope && scope->covered && scope->drawable == drawable && scope->gc == gc;
}

bool miSpansCoverRegion(const RegionRecord* region, int64_t dx, int64_t dy, int n, const PointRecord* points,
                        const int* widths) {
    const long count = RegionNumRects(region);
    if (count == 0) return false;
    const BoxRecord* boxes = RegionRects(region);
    // Every row of the region needs a span of its own.
    int64_t rows = 0;
    for (long b = 0; b < count;) {
        long end = b + 1;
        while (end < count && boxes[end].y1 == boxes[b].y1) ++end;
        rows += boxes[b].y2 - boxes[b].y1;
        b = end;
    }
    if (n < rows) return false;
    int i = 0;
    int64_t lastRow = INT64_MIN;
    for (long b = 0; b < count;) {
        long end = b + 1;
        while (end < count && boxes[end].y1 == boxes[b].y1) ++end;
        const int64_t left = boxes[b].x1 - dx, right = boxes[end - 1].x2 - dx;
        for (int64_t y = boxes[b].y1 - dy; y < boxes[b].y2 - dy; ++y) {
            bool held = false;
            for (; i < n && points[i].y <= y; ++i) {
                if (points[i].y < lastRow) return false;  // the rows must come in order
                lastRow = points[i].y;
                if (points[i].y == y && points[i].x <= left && points[i].x + int64_t{widths[i]} >= right) held = true;
            }
            if (!held) return false;
        }
        b = end;
    }
    return true;
}

void miOfferCoverSpans(DrawablePtr drawable, GCPtr gc, int n, const PointRecord* points, const int* widths) {
    MiCoverScope* scope = OpenScope(drawable, gc);
    if (!scope) return;
    // FillSpans coordinates are absolute unless the GC translates them.
    const int64_t dx = gc->translateToDrawable ? 0 : drawable->x;
    const int64_t dy = gc->translateToDrawable ? 0 : drawable->y;
    const RegionRecord* clip = CompositeClip(gc);
    if (clip && miSpansCoverRegion(clip, dx, dy, n, points, widths)) scope->covered = true;
}

void miOfferCoverBox(DrawablePtr drawable, GCPtr gc, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    MiCoverScope* scope = OpenScope(drawable, gc);
    if (!scope) return;
    const RegionRecord* clip = CompositeClip(gc);
    if (!clip || RegionNumRects(clip) == 0) return;
    // The clip is absolute; the box moves by the drawable's position.
    const BoxRecord& e = clip->extents;
    if (x1 + drawable->x <= e.x1 && y1 + drawable->y <= e.y1 && x2 + drawable->x >= e.x2 && y2 + drawable->y >= e.y2)
        scope->covered = true;
}
