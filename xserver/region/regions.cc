// Region arithmetic on y-x banded box lists, regions from rectangle lists
// and span clipping.
#include "region/regions.h"

#include <bit>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "operating_system.h"

RegionData miEmptyData = {0, 0};
const BoxRecord miEmptyBox = {0, 0, 0, 0};

namespace {

// Coordinates a translated region is limited to.
constexpr long kMinCoord = -32767;
constexpr long kMaxCoord = 32767;

// ---- Blocks -----------------------------------------------------------

// Bytes of a block of n boxes; 0 when that cannot be represented.
size_t BlockBytes(size_t n) {
    if (n == 0 || n > static_cast<size_t>(LONG_MAX) || n > (SIZE_MAX - sizeof(RegionData)) / sizeof(BoxRecord))
        return 0;
    size_t bytes = sizeof(RegionData) + n * sizeof(BoxRecord);
    if (bytes > ULONG_MAX) return 0;
    return bytes;
}

RegionData* AllocBlock(size_t capacity) {
    size_t bytes = BlockBytes(capacity);
    if (bytes == 0) return nullptr;
    auto* data = static_cast<RegionData*>(Xalloc(bytes));
    if (data) {
        data->size = static_cast<long>(capacity);
        data->numRects = 0;
    }
    return data;
}

// Moves an owned block to a new capacity; null (the old block untouched)
// when that fails.
RegionData* ReallocBlock(RegionData* data, size_t capacity) {
    size_t bytes = BlockBytes(capacity);
    if (bytes == 0) return nullptr;
    auto* moved = static_cast<RegionData*>(Xrealloc(data, bytes));
    if (moved) moved->size = static_cast<long>(capacity);
    return moved;
}

bool OwnsBlock(const RegionRecord* region) {
    return region->data && region->data->size != 0;
}

// Frees the region's block unless it has none or it is the shared marker.
void FreeBlock(RegionRecord* region) {
    if (OwnsBlock(region)) Xfree(region->data);
}

// The canonical empty form, at the region's old top-left corner.
void MakeEmpty(RegionRecord* region) {
    FreeBlock(region);
    region->extents.x2 = region->extents.x1;
    region->extents.y2 = region->extents.y1;
    region->data = &miEmptyData;
}

bool Degenerate(const BoxRecord& box) {
    return box.x1 >= box.x2 || box.y1 >= box.y2;
}

// Boxes share a pixel.
bool Overlap(const BoxRecord& a, const BoxRecord& b) {
    return a.x2 > b.x1 && a.x1 < b.x2 && a.y2 > b.y1 && a.y1 < b.y2;
}

bool Contains(const BoxRecord& outer, const BoxRecord& inner) {
    return outer.x1 <= inner.x1 && outer.x2 >= inner.x2 && outer.y1 <= inner.y1 && outer.y2 >= inner.y2;
}

BoxRecord MakeBox(long x1, long y1, long x2, long y2) {
    return BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
}

// Growth rule of a region's block for n more boxes: a single rectangle gets
// a block holding its box and room for n; the marker is replaced by a
// block of n; an owned block grows by n, or, when asked for one box, by its
// count (250 once past 500 boxes). The region is unchanged on failure.
bool GrowBlock(RegionRecord* region, size_t n) {
    if (n == 0) n = 1;
    if (!region->data) {
        if (n >= SIZE_MAX - 1) return false;
        RegionData* data = AllocBlock(n + 1);
        if (!data) return false;
        data->numRects = 1;
        data->rects()[0] = region->extents;
        region->data = data;
        return true;
    }
    if (region->data->size == 0) {
        RegionData* data = AllocBlock(n);
        if (!data) return false;
        region->data = data;
        return true;
    }
    size_t count = static_cast<size_t>(region->data->numRects);
    size_t growth = n;
    if (n == 1) growth = count > 500 ? 250 : count;
    if (growth < n) growth = n;
    if (growth > SIZE_MAX - count) return false;
    RegionData* data = ReallocBlock(region->data, count + growth);
    if (!data) return false;
    region->data = data;
    return true;
}

// Shrinks a block that is less than half used and larger than 50 boxes; the
// larger block stays when that fails.
void ShrinkBlock(RegionRecord* region) {
    RegionData* data = region->data;
    if (!data || data->size == 0) return;
    if (data->numRects < data->size / 2 && data->size > 50 && data->numRects > 0) {
        RegionData* moved = ReallocBlock(data, static_cast<size_t>(data->numRects));
        if (moved) region->data = moved;
    }
}

// Extents from the boxes: y from the first and last band, x over all boxes.
void SetExtents(RegionRecord* region) {
    RegionData* data = region->data;
    if (!data) return;
    if (data->numRects == 0) {
        region->extents.x2 = region->extents.x1;
        region->extents.y2 = region->extents.y1;
        return;
    }
    const BoxRecord* box = data->rects();
    const BoxRecord* last = box + data->numRects - 1;
    BoxRecord extents = {box->x1, box->y1, last->x2, last->y2};
    for (; box <= last; ++box) {
        if (box->x1 < extents.x1) extents.x1 = box->x1;
        if (box->x2 > extents.x2) extents.x2 = box->x2;
    }
    region->extents = extents;
}

// Gives a region built in its block the form its count asks for: empty,
// single rectangle, or a block (shrunk when mostly unused). The extents of
// a block of two or more boxes are left to the caller.
void FinishShape(RegionRecord* region) {
    long count = region->data->numRects;
    if (count == 0) {
        FreeBlock(region);
        region->data = &miEmptyData;
    } else if (count == 1) {
        region->extents = region->data->rects()[0];
        FreeBlock(region);
        region->data = nullptr;
    } else {
        ShrinkBlock(region);
    }
}

// Boxes pairwise equal in x1 and x2: each pair compared as one 64-bit word
// with the y fields masked out.
bool SameXs(const BoxRecord* a, const BoxRecord* b, long n) {
    static_assert(sizeof(BoxRecord) == sizeof(uint64_t));
    constexpr uint64_t kXFields =
        std::endian::native == std::endian::little ? 0x0000FFFF0000FFFFull : 0xFFFF0000FFFF0000ull;
    for (long i = 0; i < n; ++i) {
        uint64_t wa, wb;
        std::memcpy(&wa, a + i, sizeof wa);
        std::memcpy(&wb, b + i, sizeof wb);
        if ((wa ^ wb) & kXFields) return false;
    }
    return true;
}

// ---- The band walker --------------------------------------------------

// Writes a box at the cursor and advances it.
inline void Emit(BoxRecord*& cursor, int x1, short y1, int x2, short y2) {
    cursor->x1 = static_cast<short>(x1);
    cursor->y1 = y1;
    cursor->x2 = static_cast<short>(x2);
    cursor->y2 = y2;
    ++cursor;
}

// The overlap handlers: they write the rows top..bottom where both operands
// have boxes, at most as many boxes as the two bands hold together (room
// the walker reserves beforehand), and answer the new cursor. kKeep1 and
// kKeep2 say whether rows only one operand covers are kept; kExtentsFromOperands
// whether the result's extents are the operands' bounding box.
struct IntersectOverlap {
    static constexpr bool kKeep1 = false, kKeep2 = false, kExtentsFromOperands = false;
    static BoxRecord* Run(BoxRecord* cursor, const BoxRecord* r1, const BoxRecord* r1End, const BoxRecord* r2,
                          const BoxRecord* r2End, short top, short bottom, bool&) {
        while (r1 != r1End && r2 != r2End) {
            int x1 = r1->x1 > r2->x1 ? r1->x1 : r2->x1;
            int x2 = r1->x2 < r2->x2 ? r1->x2 : r2->x2;
            if (x1 < x2) Emit(cursor, x1, top, x2, bottom);
            if (r1->x2 == x2) ++r1;
            if (r2->x2 == x2) ++r2;
        }
        return cursor;
    }
};

struct UnionOverlap {
    static constexpr bool kKeep1 = true, kKeep2 = true, kExtentsFromOperands = true;
    static BoxRecord* Run(BoxRecord* cursor, const BoxRecord* r1, const BoxRecord* r1End, const BoxRecord* r2,
                          const BoxRecord* r2End, short top, short bottom, bool& overlapped) {
        int x1, x2;
        // Spans are merged in x1 order; a box that starts at or before the
        // current span's end extends it.
        auto merge = [&](const BoxRecord* box) {
            if (box->x1 <= x2) {
                overlapped |= box->x1 < x2;
                if (x2 < box->x2) x2 = box->x2;
                return;
            }
            Emit(cursor, x1, top, x2, bottom);
            x1 = box->x1;
            x2 = box->x2;
        };
        if (r1->x1 < r2->x1) {
            x1 = r1->x1;
            x2 = r1->x2;
            ++r1;
        } else {
            x1 = r2->x1;
            x2 = r2->x2;
            ++r2;
        }
        while (r1 != r1End && r2 != r2End) merge(r1->x1 < r2->x1 ? r1++ : r2++);
        for (; r1 != r1End; ++r1) merge(r1);
        for (; r2 != r2End; ++r2) merge(r2);
        Emit(cursor, x1, top, x2, bottom);
        return cursor;
    }
};

struct SubtractOverlap {
    static constexpr bool kKeep1 = true, kKeep2 = false, kExtentsFromOperands = false;
    static BoxRecord* Run(BoxRecord* cursor, const BoxRecord* m, const BoxRecord* mEnd, const BoxRecord* s,
                          const BoxRecord* sEnd, short top, short bottom, bool&) {
        int x1 = m->x1;
        auto nextMinuend = [&]() {
            ++m;
            if (m != mEnd) x1 = m->x1;
        };
        while (m != mEnd && s != sEnd) {
            if (s->x2 <= x1) {
                ++s;  // wholly left of what is left of the minuend box
            } else if (s->x1 <= x1) {
                x1 = s->x2;  // covers the start: cut it off
                if (x1 >= m->x2)
                    nextMinuend();
                else
                    ++s;
            } else if (s->x1 < m->x2) {
                Emit(cursor, x1, top, s->x1, bottom);
                x1 = s->x2;
                if (x1 >= m->x2)
                    nextMinuend();
                else
                    ++s;
            } else {
                if (m->x2 > x1) Emit(cursor, x1, top, m->x2, bottom);
                nextMinuend();
            }
        }
        while (m != mEnd) {
            Emit(cursor, x1, top, m->x2, bottom);
            nextMinuend();
        }
        return cursor;
    }
};

const BoxRecord* BandEnd(const BoxRecord* box, const BoxRecord* end) {
    short y1 = box->y1;
    while (box != end && box->y1 == y1) ++box;
    return box;
}

// Merges the band [cur, end) into the band starting at prev, which ends
// at cur, when they touch vertically and hold the same boxes; answers
// where the last band now starts.
inline BoxRecord* CoalesceBand(BoxRecord* prev, BoxRecord* cur, BoxRecord*& end) {
    long n = cur - prev;
    if (n == 0 || end - cur != n || prev->y2 != cur->y1 || !SameXs(prev, cur, n)) return cur;
    short y2 = cur->y2;
    for (long i = 0; i < n; ++i) prev[i].y2 = y2;
    end = cur;
    return prev;
}

// Walks the bands of two non-empty regions and builds the result into dst,
// extents included: Op handles rows both cover; rows only one covers are
// kept as Op says. dst may be either operand. On failure dst is left empty;
// a result that would exceed maxCount boxes fails too, with *overBudget set.
template <typename Op>
bool RegionOp(RegionRecord* dst, const RegionRecord* reg1, const RegionRecord* reg2, Bool* overlap,
              long maxCount = LONG_MAX, bool* overBudget = nullptr) {
    long n1 = RegionNumRects(reg1);
    long n2 = RegionNumRects(reg2);
    const BoxRecord* r1 = RegionRects(reg1);
    const BoxRecord* r1End = r1 + n1;
    const BoxRecord* r2 = RegionRects(reg2);
    const BoxRecord* r2End = r2 + n2;
    const BoxRecord e1 = reg1->extents;
    const BoxRecord e2 = reg2->extents;

    // An operand that is also the destination keeps its boxes until the end.
    RegionData* setAside = nullptr;
    if ((dst == reg1 || dst == reg2) && OwnsBlock(dst)) {
        setAside = dst->data;
        dst->data = &miEmptyData;
    }
    if (!dst->data)
        dst->data = &miEmptyData;
    else if (dst->data->size != 0)
        dst->data->numRects = 0;
    size_t guess = 2 * static_cast<size_t>(n1 > n2 ? n1 : n2);
    if (static_cast<size_t>(dst->data->size) < guess && !GrowBlock(dst, guess)) {
        if (setAside) Xfree(setAside);
        MakeEmpty(dst);
        return false;
    }

    // The result is written through out; prevBand and curBand mark the
    // last two bands for coalescing.
    BoxRecord* base = dst->data->rects();
    BoxRecord* out = base;
    BoxRecord* limit = base + (dst->data->size < maxCount ? dst->data->size : maxCount);
    BoxRecord* prevBand = base;
    int minX1 = INT_MAX, maxX2 = INT_MIN;
    bool overlapped = false;
    // Room for n more boxes; the block grows as for one box at a time, or
    // by n when that is not enough.
    auto reserve = [&](long n) {
        if (limit - out >= n) return true;
        long count = out - base;
        if (count + n > maxCount) {
            if (overBudget) *overBudget = true;
            return false;
        }
        dst->data->numRects = count;
        long step = count > 500 ? 250 : count;
        if (!GrowBlock(dst, n <= step ? 1 : static_cast<size_t>(n))) return false;
        long prev = prevBand - base;
        base = dst->data->rects();
        out = base + count;
        prevBand = base + prev;
        limit = base + (dst->data->size < maxCount ? dst->data->size : maxCount);
        return true;
    };
    // After a band was written from cur: coalesce it, note its x extents.
    auto bandDone = [&](BoxRecord* cur) {
        if (out == cur) {
            prevBand = cur;  // nothing written: the rows above end here
            return;
        }
        if constexpr (!Op::kExtentsFromOperands) {
            if (cur->x1 < minX1) minX1 = cur->x1;
            if (out[-1].x2 > maxX2) maxX2 = out[-1].x2;
        }
        prevBand = CoalesceBand(prevBand, cur, out);
    };
    auto appendNonOverlap = [&](const BoxRecord* box, const BoxRecord* end, short top, short bottom) {
        if (!reserve(end - box)) return false;
        BoxRecord* cur = out;
        for (; box != end; ++box) Emit(out, box->x1, top, box->x2, bottom);
        bandDone(cur);
        return true;
    };

    short ybot = r1->y1 < r2->y1 ? r1->y1 : r2->y1;
    const BoxRecord* r1BandEnd = BandEnd(r1, r1End);
    const BoxRecord* r2BandEnd = BandEnd(r2, r2End);
    for (;;) {
        short ytop;
        if (r1->y1 < r2->y1) {
            if constexpr (Op::kKeep1) {
                short top = r1->y1 > ybot ? r1->y1 : ybot;
                short bot = r1->y2 < r2->y1 ? r1->y2 : r2->y1;
                if (top != bot && !appendNonOverlap(r1, r1BandEnd, top, bot)) goto fail;
            }
            ytop = r2->y1;
        } else if (r2->y1 < r1->y1) {
            if constexpr (Op::kKeep2) {
                short top = r2->y1 > ybot ? r2->y1 : ybot;
                short bot = r2->y2 < r1->y1 ? r2->y2 : r1->y1;
                if (top != bot && !appendNonOverlap(r2, r2BandEnd, top, bot)) goto fail;
            }
            ytop = r1->y1;
        } else {
            ytop = r1->y1;
        }
        ybot = r1->y2 < r2->y2 ? r1->y2 : r2->y2;
        if (ybot > ytop) {
            if (!reserve((r1BandEnd - r1) + (r2BandEnd - r2))) goto fail;
            BoxRecord* cur = out;
            out = Op::Run(out, r1, r1BandEnd, r2, r2BandEnd, ytop, ybot, overlapped);
            bandDone(cur);
        }
        bool r1Moves = r1->y2 == ybot;
        bool r2Moves = r2->y2 == ybot;
        if (r1Moves) r1 = r1BandEnd;
        if (r2Moves) r2 = r2BandEnd;
        if (r1 == r1End || r2 == r2End) break;
        if (r1Moves) r1BandEnd = BandEnd(r1, r1End);
        if (r2Moves) r2BandEnd = BandEnd(r2, r2End);
    }

    // What is left of one operand lies below everything of the other: its
    // current band cut at ybot, then its other bands unchanged.
    {
        const BoxRecord* rest = nullptr;
        const BoxRecord* restBandEnd = nullptr;
        const BoxRecord* restEnd = nullptr;
        if (Op::kKeep1 && r1 != r1End) {
            rest = r1;
            restBandEnd = BandEnd(r1, r1End);
            restEnd = r1End;
        } else if (Op::kKeep2 && r2 != r2End) {
            rest = r2;
            restBandEnd = BandEnd(r2, r2End);
            restEnd = r2End;
        }
        if (rest) {
            short top = rest->y1 > ybot ? rest->y1 : ybot;
            if (!appendNonOverlap(rest, restBandEnd, top, rest->y2)) goto fail;
            long n = restEnd - restBandEnd;
            if (n > 0) {
                if (!reserve(n)) goto fail;
                std::memcpy(out, restBandEnd, n * sizeof(BoxRecord));
                out += n;
                if constexpr (!Op::kExtentsFromOperands)
                    for (const BoxRecord* box = restBandEnd; box != restEnd; ++box) {
                        if (box->x1 < minX1) minX1 = box->x1;
                        if (box->x2 > maxX2) maxX2 = box->x2;
                    }
            }
        }
    }

    if (overlapped) *overlap = TRUE;
    if (setAside) Xfree(setAside);
    if (dst->data->size != 0) dst->data->numRects = out - base;
    if (out - base >= 2) {
        if constexpr (Op::kExtentsFromOperands)
            dst->extents = MakeBox(e1.x1 < e2.x1 ? e1.x1 : e2.x1, e1.y1 < e2.y1 ? e1.y1 : e2.y1,
                                   e1.x2 > e2.x2 ? e1.x2 : e2.x2, e1.y2 > e2.y2 ? e1.y2 : e2.y2);
        else
            dst->extents = MakeBox(minX1, base[0].y1, maxX2, out[-1].y2);
    } else if (out == base) {
        dst->extents.x2 = dst->extents.x1;
        dst->extents.y2 = dst->extents.y1;
    }
    FinishShape(dst);
    return true;

fail:
    if (setAside) Xfree(setAside);
    if (dst->data->size != 0) dst->data->numRects = out - base;
    MakeEmpty(dst);
    return false;
}

// ---- Sorting ----------------------------------------------------------
//
// Quicksort with a median-of-three pivot that recurses into the smaller
// part and loops on the larger, so the stack holds at most log2(n) frames,
// and falls back to heapsort when the splits keep going badly, so crafted
// orders cannot make it quadratic. Seq gives Less(i, j) and Swap(i, j).

template <typename Seq>
void InsertionSort(Seq& seq, size_t lo, size_t n) {
    for (size_t i = lo + 1; i < lo + n; ++i)
        for (size_t j = i; j > lo && seq.Less(j, j - 1); --j) seq.Swap(j, j - 1);
}

template <typename Seq>
void SiftDown(Seq& seq, size_t lo, size_t root, size_t n) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && seq.Less(lo + child, lo + child + 1)) ++child;
        if (!seq.Less(lo + root, lo + child)) return;
        seq.Swap(lo + root, lo + child);
        root = child;
    }
}

template <typename Seq>
void HeapSort(Seq& seq, size_t lo, size_t n) {
    for (size_t i = n / 2; i-- > 0;) SiftDown(seq, lo, i, n);
    for (size_t end = n; end-- > 1;) {
        seq.Swap(lo, lo + end);
        SiftDown(seq, lo, 0, end);
    }
}

template <typename Seq>
void QuickSortPart(Seq& seq, size_t lo, size_t n, int budget) {
    while (n > 12) {
        if (budget-- <= 0) {
            HeapSort(seq, lo, n);
            return;
        }
        size_t mid = lo + n / 2;
        size_t last = lo + n - 1;
        if (seq.Less(mid, lo)) seq.Swap(mid, lo);
        if (seq.Less(last, mid)) {
            seq.Swap(last, mid);
            if (seq.Less(mid, lo)) seq.Swap(mid, lo);
        }
        seq.Swap(lo, mid);  // the median is the pivot, at lo
        size_t i = lo;
        size_t j = lo + n;
        for (;;) {
            do ++i;
            while (i < lo + n && seq.Less(i, lo));
            do --j;
            while (seq.Less(lo, j));
            if (i >= j) break;
            seq.Swap(i, j);
        }
        seq.Swap(lo, j);
        size_t below = j - lo;
        size_t above = lo + n - 1 - j;
        if (below < above) {
            QuickSortPart(seq, lo, below, budget);
            lo = j + 1;
            n = above;
        } else {
            QuickSortPart(seq, j + 1, above, budget);
            n = below;
        }
    }
    InsertionSort(seq, lo, n);
}

template <typename Seq>
void SortSequence(Seq& seq, size_t n) {
    int budget = 0;
    for (size_t m = n; m > 1; m >>= 1) budget += 2;
    QuickSortPart(seq, 0, n, budget);
}

// Order of boxes for validation: by y1, then y2, then x1, so that every
// band's boxes lie together in x order.
inline uint64_t BandKey(const BoxRecord& box) {
    return (static_cast<uint64_t>(static_cast<uint16_t>(box.y1 ^ 0x8000)) << 32) |
           (static_cast<uint64_t>(static_cast<uint16_t>(box.y2 ^ 0x8000)) << 16) |
           static_cast<uint64_t>(static_cast<uint16_t>(box.x1 ^ 0x8000));
}

struct BoxSeq {
    BoxRecord* boxes;
    bool Less(size_t i, size_t j) const { return BandKey(boxes[i]) < BandKey(boxes[j]); }
    void Swap(size_t i, size_t j) {
        BoxRecord t = boxes[i];
        boxes[i] = boxes[j];
        boxes[j] = t;
    }
};

struct SpanSeq {
    PointRecord* points;
    int* widths;
    bool Less(size_t i, size_t j) const { return points[i].y < points[j].y; }
    void Swap(size_t i, size_t j) {
        PointRecord p = points[i];
        points[i] = points[j];
        points[j] = p;
        int w = widths[i];
        widths[i] = widths[j];
        widths[j] = w;
    }
};

// ---- Canonical box lists ----------------------------------------------

// Merges the boxes of each band of a list sorted by BandKey into sorted
// runs that neither overlap nor touch, in place; returns the new count.
long MergeBandBoxes(BoxRecord* boxes, long n, Bool* overlap) {
    long out = 0;
    long i = 0;
    while (i < n) {
        BoxRecord cur = boxes[i++];
        while (i < n && boxes[i].y1 == cur.y1 && boxes[i].y2 == cur.y2) {
            const BoxRecord& box = boxes[i++];
            if (box.x1 <= cur.x2) {
                if (box.x1 < cur.x2) *overlap = TRUE;
                if (box.x2 > cur.x2) cur.x2 = box.x2;
            } else {
                boxes[out++] = cur;
                cur = box;
            }
        }
        boxes[out++] = cur;
    }
    return out;
}

// Merges vertically touching bands with equal boxes of a banded list, in
// place; returns the new count.
long CoalesceBands(BoxRecord* boxes, long n) {
    long out = 0;
    long prevStart = -1;
    long prevCount = 0;
    long i = 0;
    while (i < n) {
        long start = i;
        short y1 = boxes[i].y1;
        short y2 = boxes[i].y2;
        while (i < n && boxes[i].y1 == y1) ++i;
        long count = i - start;
        if (prevStart >= 0 && prevCount == count && boxes[prevStart].y2 == y1 &&
            SameXs(boxes + prevStart, boxes + start, count)) {
            for (long k = 0; k < count; ++k) boxes[prevStart + k].y2 = y2;
            continue;
        }
        if (out != start) std::memmove(boxes + out, boxes + start, count * sizeof(BoxRecord));
        prevStart = out;
        prevCount = count;
        out += count;
    }
    return out;
}

// Shape of a region whose block holds a canonical box list.
void FinishCanonical(RegionRecord* region) {
    long count = region->data->numRects;
    if (count == 0) {
        MakeEmpty(region);
        return;
    }
    if (count == 1) {
        FinishShape(region);
        return;
    }
    SetExtents(region);
    ShrinkBlock(region);
}

// ---- Validation by partial regions ------------------------------------
//
// The bands of a sorted list are dealt into partial regions so that each
// partial region's bands follow one another without overlapping: a band goes
// to the partial region whose last band ends highest, when that one ends at
// or above the band's top, else to a new one. Each partial region is then
// canonical and the partial regions are united pairwise in rounds.

struct PartialRegion {
    RegionRecord region;
    long lastBand;  // index of the first box of its last band
    short lastY2;
};

struct PartialSet {
    PartialRegion* parts = nullptr;
    size_t* heap = nullptr;  // indices, ordered by lastY2 (smallest first)
    size_t count = 0;
    size_t capacity = 0;

    ~PartialSet() {
        for (size_t i = 0; i < count; ++i) FreeBlock(&parts[i].region);
        Xfree(parts);
        Xfree(heap);
    }

    bool Reserve() {
        if (count < capacity) return true;
        size_t grown = capacity ? 2 * capacity : 16;
        if (grown > SIZE_MAX / sizeof(PartialRegion)) return false;
        auto* p = static_cast<PartialRegion*>(Xrealloc(parts, grown * sizeof(PartialRegion)));
        if (!p) return false;
        parts = p;
        auto* h = static_cast<size_t*>(Xrealloc(heap, grown * sizeof(size_t)));
        if (!h) return false;
        heap = h;
        capacity = grown;
        return true;
    }

    short KeyAt(size_t slot) const { return parts[heap[slot]].lastY2; }

    void SiftUp(size_t slot) {
        while (slot > 0) {
            size_t parent = (slot - 1) / 2;
            if (KeyAt(parent) <= KeyAt(slot)) return;
            size_t t = heap[parent];
            heap[parent] = heap[slot];
            heap[slot] = t;
            slot = parent;
        }
    }

    void SiftDownTop() {
        size_t slot = 0;
        for (;;) {
            size_t child = 2 * slot + 1;
            if (child >= count) return;
            if (child + 1 < count && KeyAt(child + 1) < KeyAt(child)) ++child;
            if (KeyAt(slot) <= KeyAt(child)) return;
            size_t t = heap[child];
            heap[child] = heap[slot];
            heap[slot] = t;
            slot = child;
        }
    }
};

// Room for needed boxes in a partial region's block, doubling.
bool ReserveBoxes(RegionRecord* region, size_t needed) {
    if (!region->data) {
        RegionData* data = AllocBlock(needed < 8 ? 8 : needed);
        if (!data) return false;
        data->rects()[0] = region->extents;
        data->numRects = 1;
        region->data = data;
        return true;
    }
    size_t capacity = static_cast<size_t>(region->data->size);
    if (needed <= capacity) return true;
    size_t grown = capacity > SIZE_MAX / 2 ? needed : 2 * capacity;
    if (grown < needed) grown = needed;
    RegionData* data = ReallocBlock(region->data, grown);
    if (!data) return false;
    region->data = data;
    return true;
}

bool AppendBand(PartialRegion* part, const BoxRecord* band, long n) {
    RegionRecord* region = &part->region;
    long count = RegionNumRects(region);
    BoxRecord* boxes = RegionRects(region);
    BoxRecord* last = boxes + part->lastBand;
    if (count - part->lastBand == n && last->y2 == band->y1 && SameXs(last, band, n)) {
        for (long i = 0; i < n; ++i) last[i].y2 = band->y2;
        part->lastY2 = band->y2;
        return true;
    }
    if (!ReserveBoxes(region, static_cast<size_t>(count) + static_cast<size_t>(n))) return false;
    std::memcpy(region->data->rects() + count, band, n * sizeof(BoxRecord));
    region->data->numRects = count + n;
    part->lastBand = count;
    part->lastY2 = band->y2;
    return true;
}

bool StartPartial(PartialRegion* part, const BoxRecord* band, long n) {
    part->lastBand = 0;
    part->lastY2 = band->y2;
    if (n == 1) {
        part->region.extents = band[0];
        part->region.data = nullptr;
        return true;
    }
    part->region.extents = band[0];
    part->region.data = AllocBlock(static_cast<size_t>(n) < 8 ? 8 : static_cast<size_t>(n));
    if (!part->region.data) {
        part->region.data = &miEmptyData;
        return false;
    }
    std::memcpy(part->region.data->rects(), band, n * sizeof(BoxRecord));
    part->region.data->numRects = n;
    return true;
}

// The sorted, band-merged boxes as a union of partial regions, into region.
// The unions may together write at most budget boxes: pairwise unions can
// build intermediate regions far larger than the result, and then this
// gives up with *overBudget set and region untouched.
bool ValidateByPartials(RegionRecord* region, const BoxRecord* boxes, long n, Bool* overlap, long budget,
                        bool* overBudget) {
    PartialSet set;
    long i = 0;
    while (i < n) {
        long start = i;
        while (i < n && boxes[i].y1 == boxes[start].y1 && boxes[i].y2 == boxes[start].y2) ++i;
        const BoxRecord* band = boxes + start;
        long bandCount = i - start;
        if (set.count > 0 && set.KeyAt(0) <= band->y1) {
            if (!AppendBand(&set.parts[set.heap[0]], band, bandCount)) return false;
            set.SiftDownTop();
            continue;
        }
        if (!set.Reserve()) return false;
        PartialRegion* part = &set.parts[set.count];
        part->region.data = nullptr;
        set.heap[set.count] = set.count;
        ++set.count;
        if (!StartPartial(part, band, bandCount)) return false;
        set.SiftUp(set.count - 1);
    }
    for (size_t k = 0; k < set.count; ++k) {
        RegionRecord* part = &set.parts[k].region;
        if (part->data) SetExtents(part);
    }
    size_t num = set.count;
    while (num > 1) {
        size_t half = num / 2;
        size_t odd = num % 2;
        for (size_t j = odd; j < odd + half; ++j) {
            RegionRecord* a = &set.parts[j].region;
            RegionRecord* b = &set.parts[j + half].region;
            if (!RegionOp<UnionOverlap>(a, a, b, overlap, budget, overBudget)) return false;
            budget -= RegionNumRects(a);
            FreeBlock(b);
            b->data = nullptr;
        }
        num -= half;
    }
    FreeBlock(region);
    *region = set.parts[0].region;
    set.parts[0].region.data = nullptr;
    return true;
}

// ---- Validation by a sweep --------------------------------------------
//
// A sweep down the rows keeps, in a segment tree over the distinct x
// coordinates, how many boxes cover each column span. At each row where
// boxes start or end, starts are applied before ends, so a change of the
// covered columns is seen exactly: a start that covers a column no box
// covered, or an end that leaves a column uncovered. Only then is the new
// band read off the tree. The cost is O((n + result) log n) whatever the
// input, and the bands come out canonical: each differs from the one above.

template <typename T>
bool CheckedArray(size_t count, T** array) {
    if (count == 0 || count > SIZE_MAX / sizeof(T)) return false;
    *array = static_cast<T*>(Xalloc(count * sizeof(T)));
    return *array != nullptr;
}

struct SweepEvent {
    short y;
    short kind;       // 0 a box starts, 1 a box ends; starts go first
    int first, last;  // column span: distinct x index range [first, last)
};

struct EventSeq {
    SweepEvent* events;
    static int Key(const SweepEvent& e) { return (e.y + 32768) * 2 + e.kind; }
    bool Less(size_t i, size_t j) const { return Key(events[i]) < Key(events[j]); }
    void Swap(size_t i, size_t j) {
        SweepEvent t = events[i];
        events[i] = events[j];
        events[j] = t;
    }
};

struct ShortSeq {
    short* values;
    bool Less(size_t i, size_t j) const { return values[i] < values[j]; }
    void Swap(size_t i, size_t j) {
        short t = values[i];
        values[i] = values[j];
        values[j] = t;
    }
};

// Covered length of each node's column span: a node whose cover is
// positive is covered whole; otherwise its children say.
struct CoverTree {
    struct Node {
        int cover;
        int covered;
    };
    Node* nodes = nullptr;
    const short* xs = nullptr;  // distinct x coordinates; leaf i spans xs[i]..xs[i + 1]
    int leaves = 0;

    ~CoverTree() { Xfree(nodes); }

    bool Init(const short* coords, int count) {
        xs = coords;
        leaves = count - 1;
        size_t size = 4 * static_cast<size_t>(leaves);
        if (!CheckedArray(size, &nodes)) return false;
        std::memset(static_cast<void*>(nodes), 0, size * sizeof(Node));
        return true;
    }

    void Update(int node, int lo, int hi, int first, int last, int delta) {
        if (first <= lo && hi <= last) {
            nodes[node].cover += delta;
        } else {
            int mid = (lo + hi) / 2;
            if (first < mid) Update(2 * node, lo, mid, first, last, delta);
            if (last > mid) Update(2 * node + 1, mid, hi, first, last, delta);
        }
        if (nodes[node].cover > 0)
            nodes[node].covered = xs[hi] - xs[lo];
        else if (hi - lo == 1)
            nodes[node].covered = 0;
        else
            nodes[node].covered = nodes[2 * node].covered + nodes[2 * node + 1].covered;
    }

    // Covered length within [first, last).
    long Covered(int node, int lo, int hi, int first, int last) const {
        if (nodes[node].cover > 0) {
            int a = lo > first ? lo : first;
            int b = hi < last ? hi : last;
            return xs[b] - xs[a];
        }
        if (first <= lo && hi <= last) return nodes[node].covered;
        if (nodes[node].covered == 0) return 0;
        int mid = (lo + hi) / 2;
        long sum = 0;
        if (first < mid) sum += Covered(2 * node, lo, mid, first, last);
        if (last > mid) sum += Covered(2 * node + 1, mid, hi, first, last);
        return sum;
    }

    void Apply(const SweepEvent& e) { Update(1, 0, leaves, e.first, e.last, e.kind == 0 ? 1 : -1); }
    bool FullyCovered(const SweepEvent& e) const {
        return Covered(1, 0, leaves, e.first, e.last) == xs[e.last] - xs[e.first];
    }
    long Total() const { return nodes[1].covered; }
};

// The boxes of one band, read off the tree in x order with touching spans
// joined; y2 is filled in when the band ends.
struct BandWriter {
    RegionRecord* region;  // has a block
    short y1;
    long bandStart;

    bool Emit(int x1, int x2) {
        RegionData* data = region->data;
        BoxRecord* boxes = data->rects();
        if (data->numRects > bandStart && boxes[data->numRects - 1].x2 == x1) {
            boxes[data->numRects - 1].x2 = static_cast<short>(x2);
            return true;
        }
        if (!ReserveBoxes(region, static_cast<size_t>(data->numRects) + 1)) return false;
        data = region->data;
        data->rects()[data->numRects++] = MakeBox(x1, y1, x2, y1);
        return true;
    }

    bool Walk(const CoverTree& tree, int node, int lo, int hi) {
        const CoverTree::Node& n = tree.nodes[node];
        if (n.cover > 0) return Emit(tree.xs[lo], tree.xs[hi]);
        if (n.covered == 0 || hi - lo == 1) return true;
        int mid = (lo + hi) / 2;
        return Walk(tree, 2 * node, lo, mid) && Walk(tree, 2 * node + 1, mid, hi);
    }
};

bool ValidateBySweep(RegionRecord* region, const BoxRecord* boxes, long n, Bool* overlap) {
    if (static_cast<size_t>(n) > SIZE_MAX / 2 || 2 * static_cast<size_t>(n) > INT_MAX) return false;
    size_t twice = 2 * static_cast<size_t>(n);
    short* xs = nullptr;
    SweepEvent* events = nullptr;
    if (!CheckedArray(twice, &xs) || !CheckedArray(twice, &events)) {
        Xfree(xs);
        return false;
    }
    struct Release {
        short* xs;
        SweepEvent* events;
        ~Release() {
            Xfree(xs);
            Xfree(events);
        }
    } release{xs, events};

    for (long i = 0; i < n; ++i) {
        xs[2 * i] = boxes[i].x1;
        xs[2 * i + 1] = boxes[i].x2;
    }
    ShortSeq xSeq{xs};
    SortSequence(xSeq, twice);
    int distinct = 0;
    for (size_t i = 0; i < twice; ++i)
        if (distinct == 0 || xs[distinct - 1] != xs[i]) xs[distinct++] = xs[i];

    int64_t area = 0;
    for (long i = 0; i < n; ++i) {
        const BoxRecord& b = boxes[i];
        int first = static_cast<int>(std::lower_bound(xs, xs + distinct, b.x1) - xs);
        int last = static_cast<int>(std::lower_bound(xs, xs + distinct, b.x2) - xs);
        events[2 * i] = SweepEvent{b.y1, 0, first, last};
        events[2 * i + 1] = SweepEvent{b.y2, 1, first, last};
        area += static_cast<int64_t>(b.x2 - b.x1) * (b.y2 - b.y1);
    }
    EventSeq eventSeq{events};
    SortSequence(eventSeq, twice);

    CoverTree tree;
    if (!tree.Init(xs, distinct)) return false;
    RegionRecord result = {miEmptyBox, AllocBlock(static_cast<size_t>(n) < 16 ? 16 : static_cast<size_t>(n))};
    if (!result.data) return false;
    struct ReleaseResult {
        RegionRecord* r;
        ~ReleaseResult() {
            if (r) FreeBlock(r);
        }
    } releaseResult{&result};

    int64_t covered = 0;
    long openBand = -1;  // start of the band whose bottom is not known yet
    int lastY = events[0].y;
    for (size_t i = 0; i < twice;) {
        int y = events[i].y;
        covered += tree.Total() * static_cast<int64_t>(y - lastY);
        bool changed = false;
        for (; i < twice && events[i].y == y; ++i) {
            const SweepEvent& e = events[i];
            if (e.kind == 0) {
                if (!tree.FullyCovered(e)) changed = true;
                tree.Apply(e);
            } else {
                tree.Apply(e);
                if (!tree.FullyCovered(e)) changed = true;
            }
        }
        lastY = y;
        if (!changed) continue;
        BoxRecord* out = result.data->rects();
        if (openBand >= 0)
            for (long k = openBand; k < result.data->numRects; ++k) out[k].y2 = static_cast<short>(y);
        openBand = -1;
        if (tree.Total() > 0) {
            openBand = result.data->numRects;
            BandWriter writer{&result, static_cast<short>(y), openBand};
            if (!writer.Walk(tree, 1, 0, tree.leaves)) return false;
        }
    }
    if (covered < area) *overlap = TRUE;

    FreeBlock(region);
    *region = result;
    releaseResult.r = nullptr;
    FinishCanonical(region);
    return true;
}

// Boxes in BandKey order.
bool SortedByBand(const BoxRecord* boxes, long n) {
    for (long i = 1; i < n; ++i)
        if (BandKey(boxes[i]) < BandKey(boxes[i - 1])) return false;
    return true;
}

// Bands of a BandKey-sorted list follow one another without overlapping.
bool BandsDisjoint(const BoxRecord* boxes, long n) {
    for (long i = 1; i < n; ++i) {
        const BoxRecord& prev = boxes[i - 1];
        const BoxRecord& box = boxes[i];
        if (box.y1 == prev.y1 && box.y2 == prev.y2) continue;
        if (box.y1 < prev.y2) return false;
    }
    return true;
}

// Start of the band that holds box index.
long BandStart(const BoxRecord* boxes, long index) {
    short y1 = boxes[index].y1;
    while (index > 0 && boxes[index - 1].y1 == y1) --index;
    return index;
}

// Whether the band holding box index would coalesce with a neighbour band
// (touching vertically with the same boxes): the list is then not canonical.
bool BandCoalescesWithNeighbour(const BoxRecord* boxes, long n, long index) {
    long start = BandStart(boxes, index);
    const BoxRecord* end = BandEnd(boxes + start, boxes + n);
    long count = (end - boxes) - start;
    if (start > 0) {
        long prevStart = BandStart(boxes, start - 1);
        if (start - prevStart == count && boxes[prevStart].y2 == boxes[start].y1 &&
            SameXs(boxes + prevStart, boxes + start, count))
            return true;
    }
    long next = end - boxes;
    if (next < n) {
        const BoxRecord* nextEnd = BandEnd(boxes + next, boxes + n);
        if ((nextEnd - boxes) - next == count && boxes[start].y2 == boxes[next].y1 &&
            SameXs(boxes + start, boxes + next, count))
            return true;
    }
    return false;
}

bool SameBand(const BoxRecord& a, const BoxRecord& b) {
    return a.y1 == b.y1 && a.y2 == b.y2;
}

bool SpansSorted(const PointRecord* points, int n) {
    for (int i = 1; i < n; ++i)
        if (points[i].y < points[i - 1].y) return false;
    return true;
}

// Writes the part of the span [x, x + width) on row y inside [bx1, bx2).
inline void ClipSpanToBox(int x, long right, int y, int bx1, int bx2, PointRecord*& outPoint, int*& outWidth) {
    long x1 = x > bx1 ? x : bx1;
    long x2 = right < bx2 ? right : bx2;
    if (x1 < x2) {
        outPoint->x = static_cast<short>(x1);
        outPoint->y = static_cast<short>(y);
        ++outPoint;
        *outWidth++ = static_cast<int>(x2 - x1);
    }
}

}  // namespace

// ---- Creation and release ---------------------------------------------

void miRegionInit(RegionPtr region, BoxPtr box, int size) {
    if (box) {
        if (Degenerate(*box)) {
            region->extents = miEmptyBox;
            region->data = &miEmptyData;
        } else {
            region->extents = *box;
            region->data = nullptr;
        }
        return;
    }
    region->extents = miEmptyBox;
    region->data = &miEmptyData;
    if (size > 1) {
        RegionData* data = AllocBlock(static_cast<size_t>(size));
        if (data) region->data = data;
    }
}

RegionPtr miRegionCreate(BoxPtr box, int size) {
    auto* region = static_cast<RegionPtr>(Xalloc(sizeof(RegionRecord)));
    if (!region) return nullptr;
    miRegionInit(region, box, size);
    return region;
}

void miRegionUninit(RegionPtr region) {
    FreeBlock(region);
    region->data = &miEmptyData;
}

void miRegionDestroy(RegionPtr region) {
    if (!region) return;
    FreeBlock(region);
    Xfree(region);
}

Bool miRectAlloc(RegionPtr region, int n) {
    if (GrowBlock(region, n > 0 ? static_cast<size_t>(n) : 1)) return TRUE;
    MakeEmpty(region);
    return FALSE;
}

// ---- Set operations ---------------------------------------------------

Bool miRegionCopy(RegionPtr dst, RegionPtr src) {
    if (dst == src) return TRUE;
    if (!src->data || src->data->numRects == 0) {
        FreeBlock(dst);
        dst->extents = src->extents;
        dst->data = src->data ? &miEmptyData : nullptr;
        return TRUE;
    }
    long n = src->data->numRects;
    if (!dst->data || dst->data->size < n) {
        FreeBlock(dst);
        dst->data = AllocBlock(static_cast<size_t>(n));
        if (!dst->data) {
            dst->data = &miEmptyData;
            dst->extents.x2 = dst->extents.x1;
            dst->extents.y2 = dst->extents.y1;
            return FALSE;
        }
    }
    dst->data->numRects = n;
    std::memmove(dst->data->rects(), src->data->rects(), n * sizeof(BoxRecord));
    dst->extents = src->extents;
    return TRUE;
}

Bool miIntersect(RegionPtr dst, RegionPtr reg1, RegionPtr reg2) {
    if (RegionNil(reg1) || RegionNil(reg2) || !Overlap(reg1->extents, reg2->extents)) {
        MakeEmpty(dst);
        return TRUE;
    }
    if (!reg1->data && !reg2->data) {
        const BoxRecord& a = reg1->extents;
        const BoxRecord& b = reg2->extents;
        BoxRecord box = MakeBox(a.x1 > b.x1 ? a.x1 : b.x1, a.y1 > b.y1 ? a.y1 : b.y1, a.x2 < b.x2 ? a.x2 : b.x2,
                                a.y2 < b.y2 ? a.y2 : b.y2);
        FreeBlock(dst);
        dst->extents = box;
        dst->data = nullptr;
        return TRUE;
    }
    if (!reg2->data && Contains(reg2->extents, reg1->extents)) return miRegionCopy(dst, reg1);
    if (!reg1->data && Contains(reg1->extents, reg2->extents)) return miRegionCopy(dst, reg2);
    if (reg1 == reg2) return miRegionCopy(dst, reg1);
    Bool overlap = FALSE;
    if (!RegionOp<IntersectOverlap>(dst, reg1, reg2, &overlap)) return FALSE;
    return TRUE;
}

Bool miUnion(RegionPtr dst, RegionPtr reg1, RegionPtr reg2) {
    if (reg1 == reg2) return miRegionCopy(dst, reg1);
    if (RegionNil(reg1)) return dst == reg2 ? TRUE : miRegionCopy(dst, reg2);
    if (RegionNil(reg2)) return dst == reg1 ? TRUE : miRegionCopy(dst, reg1);
    if (!reg1->data && Contains(reg1->extents, reg2->extents)) return dst == reg1 ? TRUE : miRegionCopy(dst, reg1);
    if (!reg2->data && Contains(reg2->extents, reg1->extents)) return dst == reg2 ? TRUE : miRegionCopy(dst, reg2);
    Bool overlap = FALSE;
    return RegionOp<UnionOverlap>(dst, reg1, reg2, &overlap) ? TRUE : FALSE;
}

Bool miSubtract(RegionPtr dst, RegionPtr minuend, RegionPtr subtrahend) {
    if (RegionNil(minuend) || RegionNil(subtrahend) || !Overlap(minuend->extents, subtrahend->extents))
        return miRegionCopy(dst, minuend);
    if (minuend == subtrahend) {
        MakeEmpty(dst);
        return TRUE;
    }
    Bool overlap = FALSE;
    if (!RegionOp<SubtractOverlap>(dst, minuend, subtrahend, &overlap)) return FALSE;
    return TRUE;
}

Bool miInverse(RegionPtr dst, RegionPtr region, BoxPtr box) {
    if (Degenerate(*box)) {
        MakeEmpty(dst);
        return TRUE;
    }
    if (RegionNil(region) || !Overlap(*box, region->extents)) {
        BoxRecord whole = *box;
        FreeBlock(dst);
        dst->extents = whole;
        dst->data = nullptr;
        return TRUE;
    }
    RegionRecord boxRegion = {*box, nullptr};
    Bool overlap = FALSE;
    if (!RegionOp<SubtractOverlap>(dst, &boxRegion, region, &overlap)) return FALSE;
    return TRUE;
}

void miRegionReset(RegionPtr region, BoxPtr box) {
    BoxRecord whole = *box;
    FreeBlock(region);
    if (Degenerate(whole)) {
        region->extents = MakeBox(whole.x1, whole.y1, whole.x1, whole.y1);
        region->data = &miEmptyData;
        return;
    }
    region->extents = whole;
    region->data = nullptr;
}

void miTranslateRegion(RegionPtr region, int dx, int dy) {
    const long x1 = static_cast<long>(region->extents.x1) + dx;
    const long y1 = static_cast<long>(region->extents.y1) + dy;
    const long x2 = static_cast<long>(region->extents.x2) + dx;
    const long y2 = static_cast<long>(region->extents.y2) + dy;
    auto clamp = [](long v) { return v < kMinCoord ? kMinCoord : v > kMaxCoord ? kMaxCoord : v; };

    if (RegionNil(region)) {
        region->extents = MakeBox(clamp(x1), clamp(y1), clamp(x1), clamp(y1));
        return;
    }
    long count = RegionNumRects(region);
    BoxRecord* boxes = RegionRects(region);
    if (x1 >= kMinCoord && y1 >= kMinCoord && x2 <= kMaxCoord && y2 <= kMaxCoord) {
        region->extents = MakeBox(x1, y1, x2, y2);
        if (region->data)
            for (long i = 0; i < count; ++i) {
                BoxRecord& box = boxes[i];
                box = MakeBox(box.x1 + dx, box.y1 + dy, box.x2 + dx, box.y2 + dy);
            }
        return;
    }
    if (x2 <= kMinCoord || y2 <= kMinCoord || x1 >= kMaxCoord || y1 >= kMaxCoord) {
        region->extents = MakeBox(clamp(x1), clamp(y1), clamp(x1), clamp(y1));
        MakeEmpty(region);
        return;
    }
    if (!region->data) {
        region->extents = MakeBox(clamp(x1), clamp(y1), clamp(x2), clamp(y2));
        return;
    }
    // Move each box, drop what leaves the range and clip the rest; dropping
    // boxes can leave equal bands touching, so they are merged again.
    long kept = 0;
    for (long i = 0; i < count; ++i) {
        long bx1 = static_cast<long>(boxes[i].x1) + dx;
        long by1 = static_cast<long>(boxes[i].y1) + dy;
        long bx2 = static_cast<long>(boxes[i].x2) + dx;
        long by2 = static_cast<long>(boxes[i].y2) + dy;
        if (bx2 <= kMinCoord || by2 <= kMinCoord || bx1 >= kMaxCoord || by1 >= kMaxCoord) continue;
        boxes[kept++] = MakeBox(clamp(bx1), clamp(by1), clamp(bx2), clamp(by2));
    }
    region->data->numRects = CoalesceBands(boxes, kept);
    FinishCanonical(region);
    if (RegionNil(region)) region->extents = MakeBox(clamp(x1), clamp(y1), clamp(x1), clamp(y1));
}

// ---- Queries ----------------------------------------------------------

int miRectIn(RegionPtr region, BoxPtr prect) {
    const BoxRecord box = *prect;
    if (Degenerate(box)) return RectOutside;
    long count = RegionNumRects(region);
    if (count == 0 || !Overlap(region->extents, box)) return RectOutside;
    if (!region->data) return Contains(region->extents, box) ? RectInside : RectPartial;

    // Walk the boxes with a cursor at the first row and column not yet seen
    // covered; any gap before it means part of the box is outside. The
    // boxes the walk passes over (bands above the cursor row, boxes of a
    // band left of the cursor) are found by binary search: along the list
    // the boxes' y1 and y2 never decrease, and within a band their x2
    // increase. A test then costs the bands it meets times log n, not the
    // boxes in front of it.
    bool partIn = false;
    bool partOut = false;
    int x = box.x1;
    int y = box.y1;
    const BoxRecord* r = region->data->rects();
    const BoxRecord* end = r + count;
    while (r != end) {
        if (r->y2 <= y) {  // bands above the cursor row
            r = std::partition_point(r, end, [y](const BoxRecord& b) { return b.y2 <= y; });
            continue;
        }
        if (r->y1 > y) {  // rows without any box
            partOut = true;
            if (partIn || r->y1 >= box.y2) break;
            y = r->y1;
        }
        if (r->x2 <= x) {  // boxes left of the cursor
            const short band = r->y1;
            const BoxRecord* bandEnd =
                std::partition_point(r, end, [band](const BoxRecord& b) { return b.y1 == band; });
            r = std::partition_point(r, bandEnd, [x](const BoxRecord& b) { return b.x2 <= x; });
            continue;
        }
        if (r->x1 > x) {  // columns without any box
            partOut = true;
            if (partIn) break;
        }
        if (r->x1 < box.x2) {
            partIn = true;
            if (partOut) break;
        }
        if (r->x2 < box.x2) break;  // ends inside: a gap follows
        // Covers to the right edge: on to the next band.
        y = r->y2;
        if (y >= box.y2) break;
        x = box.x1;
        ++r;
    }
    if (!partIn) return RectOutside;
    return y < box.y2 ? RectPartial : RectInside;
}

Bool miPointInRegion(RegionPtr region, int x, int y, BoxPtr out) {
    long count = RegionNumRects(region);
    const BoxRecord& e = region->extents;
    if (count == 0 || x < e.x1 || x >= e.x2 || y < e.y1 || y >= e.y2) return FALSE;
    if (!region->data) {
        if (out) *out = e;
        return TRUE;
    }
    const BoxRecord* r = region->data->rects();
    for (const BoxRecord* end = r + count; r != end; ++r) {
        if (y >= r->y2) continue;
        if (y < r->y1 || x < r->x1) return FALSE;
        if (x >= r->x2) continue;
        if (out) *out = *r;
        return TRUE;
    }
    return FALSE;
}

Bool miRegionNotEmpty(RegionPtr region) {
    return RegionNil(region) ? FALSE : TRUE;
}

void miRegionEmpty(RegionPtr region) {
    MakeEmpty(region);
}

BoxPtr miRegionExtents(RegionPtr region) {
    return &region->extents;
}

// ---- Regions from rectangle lists -------------------------------------

Bool miRegionAppend(RegionPtr dst, RegionPtr src) {
    if (!src->data && dst->data == &miEmptyData) {
        dst->extents = src->extents;
        dst->data = nullptr;
        return TRUE;
    }
    long n = RegionNumRects(src);
    if (n == 0) return TRUE;
    long dn = RegionNumRects(dst);
    size_t room = (dn == 0 && n < 200) ? 200 : static_cast<size_t>(n);
    if (!dst->data || static_cast<size_t>(dst->data->numRects) + room > static_cast<size_t>(dst->data->size)) {
        if (!GrowBlock(dst, room)) {
            MakeEmpty(dst);
            return FALSE;
        }
    }
    dn = dst->data->numRects;
    BoxRecord* dBoxes = dst->data->rects();
    const BoxRecord* sBoxes = RegionRects(src);  // after growth: src may be dst
    const BoxRecord srcExtents = src->extents;
    BoxRecord& e = dst->extents;
    bool srcBanded = srcExtents.x1 < srcExtents.x2;
    bool front = false;
    bool checkJunction = false;

    if (dn == 0) {
        e = srcExtents;
    } else if (e.x2 <= e.x1) {
        // already unsorted
    } else if (!srcBanded) {
        e.x2 = e.x1;
    } else {
        const BoxRecord& dFirst = dBoxes[0];
        const BoxRecord& dLast = dBoxes[dn - 1];
        const BoxRecord& sFirst = sBoxes[0];
        const BoxRecord& sLast = sBoxes[n - 1];
        if (sFirst.y1 > dLast.y2 || (SameBand(sFirst, dLast) && sFirst.x1 > dLast.x2)) {
            checkJunction = sFirst.y1 <= dLast.y2;
            e = MakeBox(e.x1 < srcExtents.x1 ? e.x1 : srcExtents.x1, e.y1, e.x2 > srcExtents.x2 ? e.x2 : srcExtents.x2,
                        srcExtents.y2);
        } else if (dFirst.y1 > sLast.y2 || (SameBand(dFirst, sLast) && dFirst.x1 > sLast.x2)) {
            checkJunction = dFirst.y1 <= sLast.y2;
            front = true;
            e = MakeBox(e.x1 < srcExtents.x1 ? e.x1 : srcExtents.x1, srcExtents.y1,
                        e.x2 > srcExtents.x2 ? e.x2 : srcExtents.x2, e.y2);
        } else {
            e.x2 = e.x1;
        }
    }
    if (front) {
        std::memmove(dBoxes + n, dBoxes, dn * sizeof(BoxRecord));
        std::memcpy(dBoxes, sBoxes, n * sizeof(BoxRecord));
    } else {
        std::memmove(dBoxes + dn, sBoxes, n * sizeof(BoxRecord));
    }
    dst->data->numRects = dn + n;
    // Boxes joined into one band may now equal a neighbouring band; such a
    // list is left for miRegionValidate to merge.
    if (checkJunction && BandCoalescesWithNeighbour(dBoxes, dn + n, front ? n : dn)) e.x2 = e.x1;
    return TRUE;
}

Bool miRegionValidate(RegionPtr region, Bool* overlap) {
    Bool ignored = FALSE;
    if (!overlap) overlap = &ignored;
    *overlap = FALSE;
    if (!region->data) return TRUE;
    long n = region->data->numRects;
    if (n == 0) {
        MakeEmpty(region);
        return TRUE;
    }
    if (region->extents.x1 < region->extents.x2) {
        if (n == 1) {
            FinishShape(region);
        } else {
            ShrinkBlock(region);
        }
        return TRUE;
    }

    BoxRecord* boxes = region->data->rects();
    long kept = 0;
    for (long i = 0; i < n; ++i)
        if (!Degenerate(boxes[i])) boxes[kept++] = boxes[i];
    if (!SortedByBand(boxes, kept)) {
        BoxSeq seq{boxes};
        SortSequence(seq, static_cast<size_t>(kept));
    }
    kept = MergeBandBoxes(boxes, kept, overlap);
    if (BandsDisjoint(boxes, kept)) {
        region->data->numRects = CoalesceBands(boxes, kept);
        FinishCanonical(region);
        return TRUE;
    }
    // Partial regions are cheap when the input is a few banded runs (as
    // appended regions are); past a budget of work in line with that, the
    // sweep takes over, whose cost follows the result whatever the input.
    long rounds = 1;
    for (long parts = kept; parts > 1; parts >>= 1) ++rounds;
    long budget = kept > LONG_MAX / (4 * rounds) ? LONG_MAX : 4 * rounds * kept;
    // Boxes merged within a band above have already answered for their
    // overlaps; the sweep then answers for all others on its own.
    bool overBudget = false;
    Bool merged = *overlap;
    if (ValidateByPartials(region, boxes, kept, overlap, budget, &overBudget)) return TRUE;
    *overlap = merged;
    if (overBudget && ValidateBySweep(region, boxes, kept, overlap)) return TRUE;
    MakeEmpty(region);
    return FALSE;
}

RegionPtr miRectsToRegion(int nrects, xRectangle* rects, int ordering) {
    (void)ordering;  // validation checks the order itself and sorts when needed
    RegionPtr region = miRegionCreate(nullptr, 0);
    if (!region) return nullptr;
    if (nrects <= 0 || !rects) return region;

    auto toBox = [](const xRectangle& r) {
        long x2 = static_cast<long>(r.x) + r.width;
        long y2 = static_cast<long>(r.y) + r.height;
        return MakeBox(r.x, r.y, x2 > kMaxCoord ? kMaxCoord : x2, y2 > kMaxCoord ? kMaxCoord : y2);
    };
    size_t kept = 0;
    BoxRecord only = miEmptyBox;
    for (int i = 0; i < nrects; ++i) {
        BoxRecord box = toBox(rects[i]);
        if (Degenerate(box)) continue;
        if (kept == 0) only = box;
        ++kept;
    }
    if (kept == 0) return region;
    if (kept == 1) {
        region->extents = only;
        region->data = nullptr;
        return region;
    }
    RegionData* data = AllocBlock(kept);
    if (!data) {
        miRegionDestroy(region);
        return nullptr;
    }
    BoxRecord* out = data->rects();
    for (int i = 0; i < nrects; ++i) {
        BoxRecord box = toBox(rects[i]);
        if (!Degenerate(box)) *out++ = box;
    }
    data->numRects = static_cast<long>(kept);
    region->data = data;
    region->extents = miEmptyBox;  // unsorted until validated
    Bool overlap;
    if (!miRegionValidate(region, &overlap)) {
        miRegionDestroy(region);
        return nullptr;
    }
    return region;
}

// ---- Span clipping ----------------------------------------------------

int miFindMaxBand(RegionPtr region) {
    long count = RegionNumRects(region);
    if (count <= 1) return static_cast<int>(count);
    const BoxRecord* box = region->data->rects();
    const BoxRecord* end = box + count;
    long most = 0;
    while (box != end) {
        const BoxRecord* bandEnd = BandEnd(box, end);
        if (bandEnd - box > most) most = bandEnd - box;
        box = bandEnd;
    }
    return most > INT_MAX ? INT_MAX : static_cast<int>(most);
}

bool miClipSpansRoom(RegionPtr region, size_t nspans, size_t* room) {
    size_t band = static_cast<size_t>(miFindMaxBand(region));
    if (band != 0 && nspans > static_cast<size_t>(INT_MAX) / band) return false;
    *room = nspans * band;
    return true;
}

int miClipSpans(RegionPtr region, DDXPointPtr points, int* widths, int nspans, DDXPointPtr newPoints, int* newWidths,
                int sorted) {
    if (nspans <= 0 || RegionNil(region)) return 0;
    PointRecord* outPoint = newPoints;
    int* outWidth = newWidths;

    if (!region->data) {
        const BoxRecord& e = region->extents;
        for (int i = 0; i < nspans; ++i) {
            int y = points[i].y;
            if (y < e.y1 || y >= e.y2) continue;
            ClipSpanToBox(points[i].x, static_cast<long>(points[i].x) + widths[i], y, e.x1, e.x2, outPoint, outWidth);
        }
        return static_cast<int>(outPoint - newPoints);
    }

    if (!sorted && nspans > 1 && !SpansSorted(points, nspans)) {
        SpanSeq seq{points, widths};
        SortSequence(seq, static_cast<size_t>(nspans));
    }
    const BoxRecord* box = region->data->rects();
    const BoxRecord* end = box + region->data->numRects;
    int i = 0;
    while (box != end && i < nspans) {
        const BoxRecord* bandEnd = BandEnd(box, end);
        int bandY1 = box->y1;
        int bandY2 = box->y2;
        while (i < nspans && points[i].y < bandY1) ++i;
        for (; i < nspans && points[i].y < bandY2; ++i) {
            int x = points[i].x;
            long right = static_cast<long>(x) + widths[i];
            int y = points[i].y;
            for (const BoxRecord* b = box; b != bandEnd; ++b) {
                if (b->x1 >= right) break;
                ClipSpanToBox(x, right, y, b->x1, b->x2, outPoint, outWidth);
            }
        }
        box = bandEnd;
    }
    return static_cast<int>(outPoint - newPoints);
}
