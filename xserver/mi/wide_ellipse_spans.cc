// Span tables of whole wide ellipses, their cache, and whole wide ellipses
// drawn from them.
#include "mi/wide_ellipse_spans.h"

#include <X11/Xprotostr.h>

#include <algorithm>
#include <cmath>

#include "dix/resources.h"
#include "graphics_context_records.h"
#include "mi/arc_helpers.h"
#include "mi/arc_span_store.h"
#include "mi/drawing_helpers.h"
#include "operating_system.h"

// ---- Wide-ellipse span tables -------------------------------------------------

namespace {

// One cached table with its key. The entry owns spans, a single Xalloc block holding the header
// and its rows. A lineWidth of 0 can never match, because miComputeWideEllipse turns a line width
// of 0 into 1 before it looks for a key.
struct EllipseCacheEntry {
    uint32_t lrustamp;
    uint16_t lineWidth, width, height;
    WideEllipseSpans* spans;
};

constexpr int kCacheSize = 25;
constexpr int kCacheMaxHeight = 1500;

EllipseCacheEntry arcCache[kCacheSize];
// Points into arcCache and never at bypassEntry, so it can be read before anything is cached; the
// spans test in the lookup rejects an entry without a table.
EllipseCacheEntry* lastCacheHit = &arcCache[0];
uint32_t lrustamp = 0;
RESTYPE cacheType = 0;

// Tables of ellipses too tall for the cache: the last one is kept for the
// next call, so the many pieces of one dashed arc share it.
EllipseCacheEntry bypassEntry;

// Steps the outer and inner circles in integers, one row per pass from the top down. Width 4 with
// line width 1 gives three rows: the run [-1, 2), then twice the pair [-2, -1) and [2, 3). The
// height is even, so the last of these becomes the centre row, and count1 and count2 both end at
// 1.
void miComputeCircleSpans(int lw, const ProtocolArc& arc, WideEllipseSpans* spans) {
    WideEllipseRow* row = spans->rows;
    int64_t inner = -lw;
    int64_t slw = int64_t{arc.width} + lw;
    int dy = arc.height & 1;
    int dx = 1 - dy;
    // Outer edge stepping.
    int64_t x = 0, y = slw >> 1, yk = y << 3, xm = 8, ym = 8, xk, e;
    if (dy) {
        xk = 0;
        e = (slw & 1) ? -1 : -(y << 2) - 2;
    } else {
        y++;
        yk += 4;
        xk = -4;
        e = (slw & 1) ? -(y << 2) - 3 : -(y << 3);
    }
    // Inner edge stepping.
    int64_t inslw = int64_t{arc.width} - lw;
    int64_t inx = 0, iny, inyk, inxm = 8, inym = 8, inxk = 0, ine = 0;
    // Without a positive inner diameter the ring is a full disc. inner then starts at -y, so
    // ++inner reaches 0 only on the last row and no row is split.
    if (inslw > 0) {
        spans->hole = spans->top;
        iny = inslw >> 1;
        inyk = iny << 3;
        if (dy) {
            inxk = 0;
            ine = (inslw & 1) ? -1 : -(iny << 2) - 2;
        } else {
            iny++;
            inyk += 4;
            inxk = -4;
            ine = (inslw & 1) ? -(iny << 2) - 3 : -(iny << 3);
        }
    } else {
        spans->hole = 0;
        inner = -y;
        inyk = 0;
    }
    // A ring has lw solid rows and a disc has all y rows. The lone top pixel is taken off: it has
    // an entry of its own but belongs to neither count.
    spans->count1 = static_cast<int32_t>(-inner - spans->top);
    spans->count2 = static_cast<int32_t>(y + inner);
    while (y) {
        e += yk;
        while (e >= 0) {
            x++;
            xk -= xm;
            e += xk;
        }
        y--;
        yk -= ym;
        slw = (x << 1) + dx;
        // e equal to xk after a step means that e was exactly 0 before it, so the edge falls right
        // on a column. Only the right end gives that column up, since lx is taken from x, and a
        // run of one column is kept.
        if (e == xk && slw > 1) slw--;
        row->lx = static_cast<int32_t>(dy - x);
        if (++inner <= 0) {
            row->lw = static_cast<int32_t>(slw);
            row->rx = 0;
            row->rw = static_cast<int32_t>(row->lx + slw);
        } else {
            ine += inyk;
            while (ine >= 0) {
                inx++;
                inxk -= inxm;
                ine += inxk;
            }
            inyk -= inym;
            inslw = (inx << 1) + dx;
            if (ine == inxk && inslw > 1) inslw--;
            row->lw = static_cast<int32_t>(x - inx);
            row->rx = static_cast<int32_t>(dy - inx + inslw);
            row->rw = static_cast<int32_t>(inx - x + slw - inslw);
        }
        row++;
    }
    // The centre row of an even height belongs to neither half, so it leaves whichever count holds
    // it while its entry stays behind the counted rows. A solid centre row needs rw at 0 or less,
    // or miFillWideEllipse would draw a second run.
    if (spans->bottom) {
        if (spans->count2 > 0) {
            spans->count2--;
        } else {
            if (lw > arc.height)
                row[-1].rx = row[-1].rw = -((lw - arc.height) >> 1);
            else
                row[-1].rw = 0;
            spans->count1--;
        }
    }
}

// Per row, the ellipse heights whose pen circle touches the row are roots
// of a quartic solved in closed form; each gives an edge column.
void miComputeEllipseSpans(int lw, const ProtocolArc& arc, WideEllipseSpans* spans) {
    // Width and height must differ, since WH is a divisor below; miComputeWideEllipse sends equal
    // ones to miComputeCircleSpans.
    WideEllipseRow* row = spans->rows;
    double w = arc.width / 2.0, h = arc.height / 2.0, r = lw / 2.0;
    double rs = r * r, Hs = h * h, WH = w * w - Hs;
    double Nk = w * r;
    double Vk = (Nk * Hs) / (WH + WH);
    double Hf = Hs * Hs;
    Nk = (Hf - Nk * Nk) / WH;
    double Fk = Hf / WH;
    double hepp = h + kEpsilon, hepm = h - kEpsilon;
    double xorg = (arc.width & 1) ? 0.5 : 0;
    double outx = w + r, inx = 0;
    if (spans->top) {
        row->lx = 0;
        row->lw = 1;
        row++;
    }
    spans->count1 = 0;
    spans->count2 = 0;
    spans->hole = (spans->top && int64_t{arc.height} * lw <= int64_t{arc.width} * arc.width && lw < arc.height);
    // K is the height of a row above the centre. Height 4 with line width 1 gives K = 2 and 1, and
    // the centre row, K = 0, is handled after the loop. Height 5 gives 2.5, 1.5 and 0.5 and has no
    // centre row.
    for (double K = h + ((lw - 1) >> 1); K > 0; K -= 1.0) {
        PenQuartic quartic = factorPenQuartic(K, Nk, Vk, Fk);
        double Z = quartic.Z, A = quartic.A, T = quartic.T;
        int flip = quartic.flip;
        inx = 0.0;
        bool solution = false;
        // The first factor is y * y - b * y + (Z + T) = 0, and only its larger root is tried. The
        // second, with b = A + K, has Z - T instead, and both of its roots are tried.
        double b = -A + K;
        double d = b * b - 4 * (Z + T);
        double t;
        if (d >= 0) {
            d = std::sqrt(d);
            double y = (b + d) / 2;
            if (y >= 0.0 && y < hepp) {
                solution = true;
                // A root within kEpsilon of the ellipse's top counts as the top, so rounding
                // cannot push y / h past 1.
                if (y > hepm) y = h;
                t = y / h;
                double x = w * rootOf(1 - t * t);
                // t is half the chord that the pen circle centred at (x, y) cuts from row K, so
                // the possible edges on this row are x - t and x + t.
                t = rootOf(rs - (K - y) * (K - y));
                if (flip == 2)
                    inx = x - t;
                else
                    outx = x + t;
            }
        }
        b = A + K;
        d = b * b - 4 * (Z - T);
        // If the first factor gave no usable root, a negative discriminant is read as a double
        // root. Otherwise the row would keep the outx of the row above.
        if (d < 0 && !solution) d = 0.0;
        if (d >= 0) {
            d = std::sqrt(d);
            double y = (b + d) / 2;
            if (y < hepp) {
                if (y > hepm) y = h;
                t = y / h;
                double x = w * rootOf(1 - t * t);
                inx = x - rootOf(rs - (K - y) * (K - y));
            }
            y = (b - d) / 2;
            if (y >= 0.0) {
                if (y > hepm) y = h;
                t = y / h;
                double x = w * rootOf(1 - t * t);
                t = rootOf(rs - (K - y) * (K - y));
                if (flip == 1)
                    inx = x - t;
                else
                    outx = x + t;
            }
        }
        row->lx = arcCeil(xorg - outx);
        if (inx <= 0.0) {
            spans->count1++;
            row->lw = arcCeil(xorg + outx) - row->lx;
            row->rx = arcCeil(xorg + inx);
            row->rw = -arcCeil(xorg - inx);
        } else {
            spans->count2++;
            row->lw = arcCeil(xorg - inx) - row->lx;
            row->rx = arcCeil(xorg + inx);
            row->rw = arcCeil(xorg + outx) - row->rx;
        }
        row++;
    }
    if (spans->bottom) {
        outx = w + r;
        if (r >= h && r <= w) {
            inx = 0.0;
        } else if (Nk < 0.0 && -Nk < Hs) {
            // On the centre row the innermost edge comes from a pen position with y * y = -Nk, so
            // the condition asks for a point strictly between the axis and the top. Width 20,
            // height 4 and line width 2 give Nk = -0.875 and inx of about 8.49, inside the 9 of w
            // - r.
            inx = w * std::sqrt(1 + Nk / Hs) - rootOf(rs + Nk);
            if (inx > w - r) inx = w - r;
        } else {
            inx = w - r;
        }
        row->lx = arcCeil(xorg - outx);
        if (inx <= 0.0) {
            row->lw = arcCeil(xorg + outx) - row->lx;
            row->rx = arcCeil(xorg + inx);
            row->rw = -arcCeil(xorg - inx);
        } else {
            row->lw = arcCeil(xorg - inx) - row->lx;
            row->rx = arcCeil(xorg + inx);
            row->rw = arcCeil(xorg + outx) - row->rx;
        }
    }
    // rows[0] is the top pixel here, so rows[count1] is the last solid row. It is split around
    // column 0 and moves from count1 to count2.
    if (spans->hole) {
        WideEllipseRow* first = &spans->rows[spans->count1];
        first->lw = -first->lx;
        first->rx = 1;
        first->rw = first->lw;
        spans->count1--;
        spans->count2++;
    }
}

void registerCacheType() {
    // Without the server client's table (drawing before the first
    // generation is set up) there is nowhere to keep the resource.
    if (cacheType || clientTable[0].bucketCount == 0) return;
    cacheType = CreateNewResourceType(miFreeArcCache);
    // Without the resource the cache still works; its tables are then only
    // freed when replaced.
    if (cacheType && !AddResource(FakeClientID(0), cacheType, nullptr)) cacheType = 0;
}

}  // namespace

// Finds or builds the table for this line width and size. The result is null for a line width
// outside 0 to 65535, which the 16-bit key could not hold, and when the allocation fails.
WideEllipseSpans* miComputeWideEllipse(int lw, const ProtocolArc& arc, bool* mustFree) {
    if (!lw) lw = 1;
    if (lw < 0 || lw > 65535) return nullptr;
    EllipseCacheEntry* victim;
    *mustFree = false;
    if (arc.height <= kCacheMaxHeight) {
        if (lastCacheHit->lineWidth == lw && lastCacheHit->height == arc.height && lastCacheHit->width == arc.width &&
            lastCacheHit->spans) {
            lastCacheHit->lrustamp = ++lrustamp;
            return lastCacheHit->spans;
        }
        victim = &arcCache[0];
        // The victim is the entry with the smallest stamp, the first one on a tie. Stamps of 5, 0
        // and 0 pick the second entry, so empty entries are used before a table is replaced.
        uint32_t lrutime = victim->lrustamp;
        for (EllipseCacheEntry& entry : arcCache) {
            if (entry.lineWidth == lw && entry.height == arc.height && entry.width == arc.width && entry.spans) {
                entry.lrustamp = ++lrustamp;
                lastCacheHit = &entry;
                return entry.spans;
            }
            if (entry.lrustamp < lrutime) {
                lrutime = entry.lrustamp;
                victim = &entry;
            }
        }
        registerCacheType();
    } else {
        // The last bypassed table serves again when the key is the same:
        // the dash pieces of one tall arc all share its size.
        victim = &bypassEntry;
        if (victim->spans && victim->lineWidth == lw && victim->width == arc.width && victim->height == arc.height)
            return victim->spans;
    }
    // Line width 5 and height 11 give 2 + 5 = 7. The block's size depends on kk alone, so a victim
    // with the same k lends its block to the new key without another allocation.
    int32_t kk = ((lw - 1) >> 1) + (arc.height >> 1);
    if (!victim->spans || victim->spans->k != kk) {
        Xfree(victim->spans);
        victim->spans = nullptr;
        // At an even height kk rows lie above the centre row; the two extra entries hold the
        // centre row and the top pixel.
        size_t bytes = sizeof(WideEllipseSpans) + (static_cast<size_t>(kk) + 2) * sizeof(WideEllipseRow);
        auto* block = static_cast<WideEllipseSpans*>(Xalloc(static_cast<unsigned long>(bytes)));
        if (!block) {
            // The entry has lost its table, so its key is made unmatchable and its stamp puts it
            // first in line for the next miss.
            victim->lrustamp = 0;
            victim->lineWidth = 0;
            return nullptr;
        }
        block->rows = reinterpret_cast<WideEllipseRow*>(block + 1);
        block->k = kk;
        victim->spans = block;
    }
    WideEllipseSpans* spans = victim->spans;
    spans->top = !(lw & 1) && !(arc.width & 1);
    spans->bottom = !(arc.height & 1);
    spans->hole = 0;
    victim->lrustamp = ++lrustamp;
    victim->lineWidth = static_cast<uint16_t>(lw);
    victim->width = arc.width;
    victim->height = arc.height;
    if (victim != &bypassEntry) lastCacheHit = victim;
    if (arc.width == arc.height)
        miComputeCircleSpans(lw, arc, spans);
    else
        miComputeEllipseSpans(lw, arc, spans);
    return spans;
}

void miFillWideEllipse(DrawablePtr drawable, GCPtr gc, const ProtocolArc& arc) {
    // Only the rows of the area the drawing can change get spans: each
    // such row holds at most two runs of the upper or of the lower half.
    ArcClipBox clip = miArcClipBox(drawable, gc);
    if (clip.x2 <= clip.x1 || clip.y2 <= clip.y1) return;
    // Two runs for each row of the ring or each row of the clip, whichever is less, plus some
    // slack. A line width of 0 is drawn as 1 and fits in that slack.
    size_t room = std::min<size_t>(2 * (static_cast<size_t>(arc.height) + gc->lineWidth + 2) + 4,
                                   2 * static_cast<size_t>(int64_t{clip.y2} - clip.y1) + 8);
    MiSpanScratch<256> out;
    if (!out.Reserve(room)) return;
    bool mustFree = false;
    WideEllipseSpans* spans = miComputeWideEllipse(gc->lineWidth, arc, &mustFree);
    if (!spans) return;
    int64_t xorg = int64_t{arc.x} + (arc.width >> 1);
    int64_t yorgu = int64_t{arc.y} + (arc.height >> 1);
    // An odd height sets the lower half one row further down, so that the two halves meet without
    // sharing a row.
    int64_t yorgl = yorgu + (arc.height & 1);
    if (gc->translateToDrawable) {
        xorg += drawable->x;
        yorgu += drawable->y;
        yorgl += drawable->y;
    }
    yorgu -= spans->k;
    yorgl += spans->k;
    size_t n = 0;
    auto add = [&](int64_t x, int64_t y, int64_t width) {
        if (y < clip.y1 || y >= clip.y2) return;
        int64_t x0 = std::max<int64_t>(x, clip.x1), x1 = std::min<int64_t>(x + width, clip.x2);
        if (x1 <= x0) return;
        if (n < room && miNarrowSpan(x0, y, x1 - x0, &out.points[n], &out.widths[n])) ++n;
    };
    // The entries i of count rows whose row first + i (down, step 1) or
    // first - i (up, step -1) lies in the area.
    auto visible = [&](int64_t first, int step, int count, int64_t* lo, int64_t* hi) {
        // For clip rows 10 up to 20 and a long enough count, going down from row 4 leaves entries
        // 6 to 15, and going up from row 30 leaves entries 11 to 20. When lo is not below hi the
        // loops draw nothing.
        if (step > 0) {
            *lo = std::max<int64_t>(0, clip.y1 - first);
            *hi = std::min<int64_t>(count, clip.y2 - first);
        } else {
            *lo = std::max<int64_t>(0, first - clip.y2 + 1);
            *hi = std::min<int64_t>(count, first - clip.y1 + 1);
        }
    };
    const WideEllipseRow* row = spans->rows;
    // The top pixel exists in the upper half only. Its entry is stepped over so that row[i] lines
    // up with the counted rows.
    if (spans->top) {
        add(xorg, yorgu - 1, 1);
        row++;
    }
    int64_t lo, hi;
    visible(yorgu, 1, spans->count1, &lo, &hi);
    for (int64_t i = lo; i < hi; ++i) add(xorg + row[i].lx, yorgu + i, row[i].lw);
    visible(yorgl, -1, spans->count1, &lo, &hi);
    for (int64_t i = lo; i < hi; ++i) add(xorg + row[i].lx, yorgl - i, row[i].lw);
    row += spans->count1;
    yorgu += spans->count1;
    yorgl -= spans->count1;
    // The gap at the centre column stays open in the upper half only; this pixel closes it on the
    // matching row of the lower half.
    if (spans->hole) add(xorg, yorgl, 1);
    visible(yorgu, 1, spans->count2, &lo, &hi);
    for (int64_t i = lo; i < hi; ++i) {
        add(xorg + row[i].lx, yorgu + i, row[i].lw);
        add(xorg + row[i].rx, yorgu + i, row[i].rw);
    }
    visible(yorgl, -1, spans->count2, &lo, &hi);
    for (int64_t i = lo; i < hi; ++i) {
        add(xorg + row[i].lx, yorgl - i, row[i].lw);
        add(xorg + row[i].rx, yorgl - i, row[i].rw);
    }
    row += spans->count2;
    yorgu += spans->count2;
    if (spans->bottom) {
        add(xorg + row->lx, yorgu, row->lw);
        if (row->rw > 0) add(xorg + row->rx, yorgu, row->rw);
    }
    // Spans stay valid when the table is a kept bypass table; it is freed
    // on the next bypass of another size or at reset.
    (void)mustFree;
    if (n) gc->ops->FillSpans(drawable, gc, static_cast<int>(n), out.points.data(), out.widths.data(), 0);
}

// An id of 0 empties the cache but keeps the type. lastCacheHit can stay where it is, since its
// entry no longer has a table and fails the lookup.
int miFreeArcCache(pointer, XID id) {
    if (id) cacheType = 0;
    for (EllipseCacheEntry& entry : arcCache) {
        if (entry.spans) {
            entry.lrustamp = 0;
            entry.lineWidth = 0;
            Xfree(entry.spans);
            entry.spans = nullptr;
        }
    }
    Xfree(bypassEntry.spans);
    bypassEntry = {};
    lrustamp = 0;
    return 0;
}

RESTYPE miArcCacheType() {
    return cacheType;
}

// Looks without changing a stamp, so asking does not affect which entry is replaced next. A table
// in bypassEntry is not seen.
bool miArcCacheHolds(int lw, int width, int height) {
    if (!lw) lw = 1;
    for (const EllipseCacheEntry& entry : arcCache)
        if (entry.spans && entry.lineWidth == lw && entry.width == width && entry.height == height) return true;
    return false;
}

int miArcCacheEntries() {
    int n = 0;
    for (const EllipseCacheEntry& entry : arcCache) n += entry.spans != nullptr;
    return n;
}
