// Wide and dashed arcs: the arc lists of a request with their dash pieces,
// caps and joins, the dash lengths along an ellipse, and the PolyArc driver.
#include "mi/arcs.h"

#include <X11/Xprotostr.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "graphics_context_records.h"
#include "mi/arc_helpers.h"
#include "mi/clip_cover.h"
#include "operating_system.h"
#include "dix/graphics_contexts.h"
#include "mi/exposures.h"

// ---- Dash lengths along the ellipse ---------------------------------------------

void computeDashMap(const xArc& arc, DashLengthMap* map) {
    double prevx = 0, prevy = 0;
    for (int i = 0; i <= kDashMapSize - 1; ++i) {
        double angle = i * 90 / 90.0;
        double px = arc.width / 2.0 * miDcos(angle), py = arc.height / 2.0 * miDsin(angle);
        map->map[i] = i == 0 ? 0.0 : map->map[i - 1] + std::hypot(px - prevx, py - prevy);
        prevx = px;
        prevy = py;
    }
}

double angleToLength(int angle, const DashLengthMap* map) {
    double side = map->map[kDashMapSize - 1];
    double total = 0;
    bool odd = false;
    if (angle >= 0) {
        while (angle >= kQuarter) {
            angle -= kQuarter;
            total += side;
            odd = !odd;
        }
    } else {
        while (angle < 0) {
            angle += kQuarter;
            total -= side;
            odd = !odd;
        }
    }
    if (odd) angle = kQuarter - angle;
    int di = angle * 90 / kQuarter;
    int excess = angle - di * kQuarter / 90;
    double len = map->map[di];
    if (excess > 0 && di < kDashMapSize - 1) len += (map->map[di + 1] - map->map[di]) * excess / 64.0;
    return odd ? total + (side - len) : total + len;
}

int lengthToAngle(double len, const DashLengthMap* map) {
    double side = map->map[kDashMapSize - 1];
    int angle = 0;
    bool odd = false;
    if (len >= 0) {
        if (side == 0) return 2 * kFullTurn;
        while (len >= side) {
            angle += kQuarter;
            len -= side;
            odd = !odd;
        }
    } else {
        if (side == 0) return -2 * kFullTurn;
        while (len < 0) {
            angle -= kQuarter;
            len += side;
            odd = !odd;
        }
    }
    if (odd) len = side - len;
    int a0 = 0, a1 = 90;
    while (a1 - a0 > 1) {
        int a = (a0 + a1) / 2;
        if (len > map->map[a])
            a0 = a;
        else
            a1 = a;
    }
    double step = map->map[a0 + 1] - map->map[a0];
    double fraction = step > 0 ? (len - map->map[a0]) / step * 64.0 : 0.0;
    int excess = static_cast<int>(a0 * kQuarter / 90 + fraction);
    return odd ? angle + (kQuarter - excess) : angle + excess;
}

int computeAngleFromPath(int startAngle, int endAngle, const DashLengthMap* map, int* lenp, bool backwards) {
    int a0 = startAngle, a1 = endAngle;
    if (backwards) {
        a0 = kFullTurn - a0;
        a1 = kFullTurn - a1;
    }
    if (a1 < a0) a1 += kFullTurn;
    double len0 = angleToLength(a0, map);
    int a = lengthToAngle(len0 + *lenp, map);
    if (a > a1) {
        a = a1;
        *lenp = static_cast<int>(*lenp - (angleToLength(a1, map) - len0));
    } else {
        *lenp = 0;
    }
    if (backwards) a = kFullTurn - a;
    return a;
}

// ---- Arc lists ----------------------------------------------------------------------

namespace {

constexpr int kListGrowth = 20;

// Grows a list array by 20 entries, or by half its size once that is more
// (so thousands of visible pieces are not copied over and over); false
// when the size cannot be had.
template <typename T>
bool growArray(T** array, int* capacity) {
    int step = std::max(kListGrowth, *capacity / 2);
    if (*capacity > INT32_MAX - step) return false;
    size_t count = static_cast<size_t>(*capacity) + step;
    if (count > SIZE_MAX / sizeof(T)) return false;
    auto* grown = static_cast<T*>(Xrealloc(*array, static_cast<unsigned long>(count * sizeof(T))));
    if (!grown) return false;
    *array = grown;
    *capacity = static_cast<int>(count);
    return true;
}

struct ArcEndpoints {
    double x0, y0, x1, y1;
    bool selfJoin;
};

int dashLength(const GCRecord* gc, int index) {
    return gc->dashes[index] ? gc->dashes[index] : 1;
}

// The length of one period of the GC's dash pattern and its longest dash,
// worked out once per request (the list may hold 65535 dashes).
struct DashTotals {
    int64_t period = 0;
    int longest = 0;
};
DashTotals dashTotals(const GCRecord* gc) {
    DashTotals t;
    for (int i = 0; i < gc->dashCount; ++i) {
        t.period += dashLength(gc, i);
        t.longest = std::max(t.longest, dashLength(gc, i));
    }
    return t;
}

// The box (arc coordinates, closed) within which a piece's path must pass
// for anything of it to be seen: the visible area widened by `margin`.
struct ReachBox {
    double x1, y1, x2, y2;
    bool Holds(double x, double y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
    bool Meets(double ax, double ay, double bx, double by) const {
        return std::max(ax, bx) >= x1 && std::min(ax, bx) <= x2 && std::max(ay, by) >= y1 && std::min(ay, by) <= y2;
    }
};

ReachBox Widen(const ArcClipBox& area, double margin) {
    return {area.x1 - margin, area.y1 - margin, area.x2 - 1 + margin, area.y2 - 1 + margin};
}

// Every pixel of a piece, and of its caps, lies within the line width of
// its path; a miter join reaches at most about 5.2 line widths from the
// point where its arcs meet.
double penWidth(const GCRecord* gc) {
    return gc->lineWidth ? gc->lineWidth : 1;
}
ReachBox CapReach(const ArcClipBox& area, const GCRecord* gc) {
    return Widen(area, penWidth(gc) + 3);
}
ReachBox JoinReach(const ArcClipBox& area, const GCRecord* gc) {
    return Widen(area, 6 * penWidth(gc) + 3);
}

// The parameter angles (degrees, [0, 360]) at which an ellipse's points lie
// in a box: at most nine closed ranges between the crossings of the box's
// edges.
struct AngleRanges {
    int count = 0;
    double lo[10], hi[10];

    // Whether any point of the path from d0 to d1 degrees (d0 <= d1, any
    // turn) lies in one of the ranges, give or take the rounding of the
    // crossings (far below a pixel at any radius the protocol allows).
    bool Meets(double d0, double d1) const {
        constexpr double kSlack = 1e-6;
        if (d1 - d0 >= 360) return count > 0;
        double shift = std::floor(d0 / 360) * 360;
        d0 -= shift;
        d1 -= shift;
        for (int i = 0; i < count; ++i)
            for (double turn : {0.0, 360.0})
                if (d0 <= hi[i] + turn + kSlack && d1 >= lo[i] + turn - kSlack) return true;
        return false;
    }
    // The same for the path from angle1 over extent (1/64 degree).
    bool MeetsSweep(int angle1, int extent) const {
        double d0 = angle1 / 64.0, d1 = (angle1 + extent) / 64.0;
        return Meets(std::min(d0, d1), std::max(d0, d1));
    }
};

void VisibleAngles(const xArc& arc, const ReachBox& box, AngleRanges* out) {
    double a = arc.width / 2.0, b = arc.height / 2.0;
    double cx = arc.x + a, cy = arc.y + b;
    auto point = [&](double deg, double* x, double* y) {
        *x = cx + a * miDcos(deg);
        *y = cy - b * miDsin(deg);
    };
    double cuts[12];
    int n = 0;
    cuts[n++] = 0;
    auto add = [&](double deg) {
        deg = std::fmod(deg, 360.0);
        if (deg < 0) deg += 360;
        cuts[n++] = deg;
    };
    for (double x : {box.x1, box.x2}) {
        if (a <= 0) break;
        double u = (x - cx) / a;
        if (u < -1 || u > 1) continue;
        double t = std::acos(u) * (180 / kPi);
        add(t);
        add(360 - t);
    }
    for (double y : {box.y1, box.y2}) {
        if (b <= 0) break;
        double v = (cy - y) / b;
        if (v < -1 || v > 1) continue;
        double t = std::asin(v) * (180 / kPi);
        add(t);
        add(180 - t);
    }
    for (int i = 1; i < n; ++i)  // at most nine cuts
        for (int k = i; k > 0 && cuts[k - 1] > cuts[k]; --k) std::swap(cuts[k - 1], cuts[k]);
    out->count = 0;
    for (int i = 0; i < n; ++i) {
        double lo = cuts[i], hi = i + 1 < n ? cuts[i + 1] : 360;
        double x, y;
        point((lo + hi) / 2, &x, &y);
        bool in = box.Holds(x, y);
        if (!in) {
            // A range of no width (a tangent) counts by its point.
            point(lo, &x, &y);
            in = hi - lo < 1e-9 && box.Holds(x, y);
        }
        if (!in) continue;
        if (out->count > 0 && out->hi[out->count - 1] >= lo) {
            out->hi[out->count - 1] = hi;
        } else {
            out->lo[out->count] = lo;
            out->hi[out->count] = hi;
            out->count++;
        }
    }
}

// Whether any point of the arc's path lies in the box.
bool PathMeets(const xArc& arc, const ReachBox& box) {
    AngleRanges ranges;
    VisibleAngles(arc, box, &ranges);
    return ranges.MeetsSweep(arc.angle1, clampExtent(arc.angle2));
}

// How many one-unit dash pieces from `at` towards `end` (downwards when
// backwards) can be passed over unseen: up to the first piece that can
// meet the ranges, leaving the last two of the arc to be stepped.
int64_t TinyDashSkip(const AngleRanges& ranges, int64_t at, int64_t end, bool backwards) {
    int64_t left = (backwards ? at - end : end - at) - 2;
    if (left <= 0) return 0;
    int64_t best = left;
    int64_t base = (at >= 0 ? at / kFullTurn : (at - kFullTurn + 1) / kFullTurn) * kFullTurn;
    for (int r = 0; r < ranges.count; ++r)
        for (int64_t turn : {base - kFullTurn, base, base + kFullTurn}) {
            double lo = ranges.lo[r] * 64 + turn, hi = ranges.hi[r] * 64 + turn;
            int64_t steps;
            if (!backwards) {
                if (hi < at) continue;
                steps = std::max<int64_t>(0, static_cast<int64_t>(std::floor(lo)) - 2 - at);
            } else {
                if (lo > at) continue;
                steps = std::max<int64_t>(0, at - (static_cast<int64_t>(std::ceil(hi)) + 2));
            }
            best = std::min(best, steps);
        }
    return best;
}

// Moves a dash position (index, what is left of the current dash, phase)
// on by whole dashes, to the last dash boundary at or before pos + dist;
// returns how far it moved. The pattern's full periods (each of length
// total) are counted at once.
int64_t SkipDashes(const GCRecord* gc, int64_t total, int64_t dist, int* index, int* remaining, int* phase,
                   int64_t* pieces) {
    *pieces = 0;
    if (dist < *remaining) return 0;
    int64_t moved = *remaining;
    dist -= *remaining;
    auto next = [&] {
        if (++*index == gc->dashCount) *index = 0;
        *phase = 1 - *phase;
        *remaining = dashLength(gc, *index);
        ++*pieces;
    };
    next();
    if (dist >= total) {
        int64_t periods = dist / total;
        moved += periods * total;
        dist -= periods * total;
        *pieces += periods * gc->dashCount;
        if ((periods * gc->dashCount) & 1) *phase = 1 - *phase;
    }
    while (dist >= *remaining) {
        moved += *remaining;
        dist -= *remaining;
        next();
    }
    return moved;
}

// Moves a dash position on by dist pixels (what is left of the current
// dash is used first; full periods of the pattern are counted at once).
void StepDashes(const GCRecord* gc, int64_t total, int64_t dist, int* index, int* remaining, int* phase) {
    int64_t pieces = 0;
    int64_t moved = SkipDashes(gc, total, dist, index, remaining, phase, &pieces);
    *remaining -= static_cast<int>(dist - moved);
}

}  // namespace

ArcPiece* addArc(PhaseArcList* list, const xArc* arc) {
    if (list->narcs == list->arcCapacity && !growArray(&list->arcs, &list->arcCapacity)) return nullptr;
    ArcPiece* piece = &list->arcs[list->narcs++];
    *piece = ArcPiece{};
    piece->arc = *arc;
    return piece;
}

void addCap(PhaseArcList* list, int end, int arcIndex) {
    if (list->ncaps == list->capCapacity && !growArray(&list->caps, &list->capCapacity)) return;
    list->caps[list->ncaps++] = ArcCapEntry{arcIndex, end, 0};
}

void addJoin(PhaseArcList* list, int end0, int index0, int phase0, int end1, int index1, int phase1) {
    if (list->njoins == list->joinCapacity && !growArray(&list->joins, &list->joinCapacity)) return;
    list->joins[list->njoins++] = ArcJoinEntry{index0, index1, phase0, phase1, end0, end1};
}

void miFreeArcs(PhaseArcList* lists, GCPtr gc) {
    if (!lists) return;
    int n = gc->lineStyle == LineDoubleDash ? 2 : 1;
    for (int i = 0; i < n; ++i) {
        Xfree(lists[i].arcs);
        Xfree(lists[i].caps);
        Xfree(lists[i].joins);
    }
    Xfree(lists);
}

PhaseArcList* miComputeArcs(const xArc* parcs, int narcs, GCPtr gc) {
    return miComputeVisibleArcs(parcs, narcs, gc, nullptr);
}

PhaseArcList* miComputeVisibleArcs(const xArc* parcs, int narcs, GCPtr gc, const ArcClipBox* visible) {
    if (narcs <= 0) return nullptr;
    bool isDashed = gc->lineStyle != LineSolid && gc->dashes && gc->dashCount > 0;
    bool isDoubleDash = gc->lineStyle == LineDoubleDash;
    int nlists = isDoubleDash ? 2 : 1;
    if (static_cast<size_t>(narcs) > SIZE_MAX / sizeof(ArcEndpoints)) return nullptr;
    auto* data = static_cast<ArcEndpoints*>(Xalloc(static_cast<unsigned long>(narcs * sizeof(ArcEndpoints))));
    auto* arcs = static_cast<PhaseArcList*>(Xalloc(static_cast<unsigned long>(nlists * sizeof(PhaseArcList))));
    if (!data || !arcs) {
        Xfree(data);
        Xfree(arcs);
        return nullptr;
    }
    for (int i = 0; i < narcs; ++i) {
        double a0 = parcs[i].angle1 / 64.0;
        int e = clampExtent(parcs[i].angle2);
        data[i].selfJoin = e == kFullTurn || e == -kFullTurn;
        double a1 = (parcs[i].angle1 + e) / 64.0;
        double hw = parcs[i].width / 2.0, hh = parcs[i].height / 2.0;
        data[i].x0 = parcs[i].x + hw * (1 + miDcos(a0));
        data[i].y0 = parcs[i].y + hh * (1 - miDsin(a0));
        data[i].x1 = parcs[i].x + hw * (1 + miDcos(a1));
        data[i].y1 = parcs[i].y + hh * (1 - miDsin(a1));
    }
    for (int i = 0; i < nlists; ++i) arcs[i] = PhaseArcList{};

    // What can be seen: the paths and join points within reach of the area.
    ReachBox reach{}, joinReach{};
    if (visible) {
        reach = CapReach(*visible, gc);
        joinReach = JoinReach(*visible, gc);
    }

    // Walk the dash offset into the pattern.
    int iphase = 0, dashIndex = 0, dashRemaining = 0;
    DashTotals pattern;
    if (isDashed) {
        pattern = dashTotals(gc);
        dashRemaining = dashLength(gc, 0);
        int offset = gc->dashOffset;
        while (offset > 0) {
            if (offset >= dashRemaining) {
                offset -= dashRemaining;
                iphase = 1 - iphase;
                if (++dashIndex == gc->dashCount) dashIndex = 0;
                dashRemaining = dashLength(gc, dashIndex);
            } else {
                dashRemaining -= offset;
                offset = 0;
            }
        }
    }
    const int iDashIndex = dashIndex, iDashRemaining = dashRemaining, iphaseStart = iphase;
    auto restartDashes = [&] {
        dashIndex = iDashIndex;
        dashRemaining = iDashRemaining;
        iphase = iphaseStart;
    };
    auto on = [&](int phase) { return phase == 0 || isDoubleDash; };
    auto meets = [&](int i, int j) {
        return std::fabs(data[i].x1 - data[j].x0) <= kEpsilon && std::fabs(data[i].y1 - data[j].y0) <= kEpsilon;
    };
    auto joinedTo = [&](int i, int next) {
        return narcs > 1 && i != next && meets(i, next) && !data[i].selfJoin && !data[next].selfJoin;
    };

    // The cap and join that wait for the first piece of the next arc: they
    // are listed with it, or dropped when that piece is not kept (then
    // nothing of them can be seen).
    struct Pending {
        bool cap = false;
        bool join = false;
        int64_t capOrder = 0;
        int joinList = 0, joinIndex = 0, joinPhase = 0;
    } pending;
    // Caps are numbered in the order they would be listed with nothing
    // culled. A closed arc passes over, undrawn, the first cap of its list
    // not yet drawn when its last piece is rendered: that cap is found by
    // its number, so the same one is passed over whatever was culled.
    int64_t capOrder[2] = {0, 0};                  // caps that would be listed so far
    int64_t capOrderDrawn[2] = {0, 0};             // of those, drawn by the last flush
    int64_t* listedOrder[2] = {nullptr, nullptr};  // number of each listed cap
    int listedCapacity[2] = {0, 0};
    // Whether a piece was kept in a list since its last flush.
    bool keptSinceFlush[2] = {false, false};
    // On-off dashes of a stretch passed over unseen: its on pieces would
    // list cut caps, which take their numbers.
    auto passCaps = [&](int64_t pieces, int firstPhase) {
        if (isDoubleDash) return;
        int64_t onPieces = (pieces + (firstPhase == 0 ? 1 : 0)) / 2;
        capOrder[0] += 2 * onPieces;
    };
    bool failed = false;
    auto listCap = [&](int phase, int end, int index, int64_t order) {
        PhaseArcList* list = &arcs[phase];
        int before = list->ncaps;
        addCap(list, end, index);
        if (list->ncaps == before) return;
        if (list->ncaps > listedCapacity[phase]) {
            int capacity = std::max(32, 2 * listedCapacity[phase]);
            auto* grown = static_cast<int64_t*>(
                Xrealloc(listedOrder[phase], static_cast<unsigned long>(capacity) * sizeof(int64_t)));
            if (!grown) {
                list->ncaps = before;  // keep the numbers beside every listed cap
                failed = true;
                return;
            }
            listedOrder[phase] = grown;
            listedCapacity[phase] = capacity;
        }
        listedOrder[phase][list->ncaps - 1] = order;
    };
    int chainFirst = -1;  // index of the chain's first piece in list[iphaseStart], when kept

    // The first arc of a chain: after the last arc whose end is free.
    int i;
    for (i = narcs - 1; i >= 0; i--) {
        int j = i + 1 == narcs ? 0 : i + 1;
        if (data[i].selfJoin || i == j || !meets(i, j)) {
            if (on(iphase)) {
                pending.cap = true;
                pending.capOrder = capOrder[iphase]++;
            }
            break;
        }
    }
    int start = i + 1 == narcs ? 0 : i + 1;
    if (i < 0) start = 0;

    DashLengthMap map;
    int prevphase = 0;
    // Dash pieces of general arcs are stepped one by one, exactly as they
    // fall, for this many steps of a request (far more than any drawing a
    // client can see needs); after that unseen stretches are counted off
    // by length, so a request of many huge joined arcs stays bounded.
    int64_t exactSteps = int64_t{1} << 20;
    i = start;
    for (;;) {
        int j = i + 1 == narcs ? 0 : i + 1;
        int nexti = j;
        int prev = i == 0 ? narcs - 1 : i - 1;
        int pieceList = -1, pieceIndex = -1;  // the last piece kept of this arc
        int lastIndex = -1;                   // this arc's last piece, when kept
        // The list of the last piece this arc makes (kept or not), and
        // whether it was kept: the run's flush belongs there.
        int wouldList = -1;
        bool wouldKept = false, wouldSelfJoin = false;
        bool unseenArc = false;  // passed over whole, without stepping its dashes
        auto piece = [&]() -> ArcPiece* { return &arcs[pieceList].arcs[pieceIndex]; };
        // Whether this arc's first and last pieces must be kept for a join
        // that can be seen.
        bool needFirst = visible && joinedTo(prev, i) && joinReach.Holds(data[i].x0, data[i].y0);
        bool needLast = visible && joinedTo(i, nexti) && joinReach.Holds(data[i].x1, data[i].y1);
        // Lists a piece in list[phase]; the first piece of the arc takes
        // the pending cap and join along. Null: out of memory.
        auto store = [&](int phase, const xArc& shape, bool first) -> ArcPiece* {
            PhaseArcList* list = &arcs[phase];
            if (first) {
                if (pending.join)
                    addJoin(&arcs[pending.joinList], 1, pending.joinIndex, pending.joinPhase, 0, list->narcs, phase);
                if (pending.cap) listCap(phase, 0, list->narcs, pending.capOrder);
                if (i == start && phase == iphaseStart) chainFirst = list->narcs;
            }
            ArcPiece* p = addArc(list, &shape);
            if (!p) failed = true;
            keptSinceFlush[phase] = true;
            return p;
        };
        auto firstDecided = [&] { pending = Pending{}; };
        // Lists the arc as one piece, its first and last, in list[phase]
        // when kept. false: out of memory.
        auto listWhole = [&](int phase, const xArc& whole, bool keep) {
            wouldList = phase;
            wouldKept = keep;
            wouldSelfJoin = data[i].selfJoin;
            if (keep) {
                ArcPiece* p = store(phase, whole, true);
                if (!p) return false;
                p->join = arcs[phase].njoins;
                p->cap = arcs[phase].ncaps;
                p->selfJoin = data[i].selfJoin;
                pieceList = phase;
                pieceIndex = lastIndex = arcs[phase].narcs - 1;
            }
            firstDecided();
            return true;
        };
        if (!isDashed) {
            bool keep = !visible || needFirst || needLast;
            if (!keep) keep = PathMeets(parcs[i], reach);
            if (!listWhole(iphase, parcs[i], keep)) goto fail;
            prevphase = iphase;
        } else {
            const xArc& src = parcs[i];
            enum { kGeneral, kHorizontal, kVertical } kind = kGeneral;
            if (src.height == 0 && src.angle1 >= 0 && src.angle1 % kFullTurn == kHalfTurn && src.angle2 == kHalfTurn)
                kind = kHorizontal;
            else if (src.width == 0 && src.angle1 >= 0 && src.angle1 % kFullTurn == kQuarter && src.angle2 == kHalfTurn)
                kind = kVertical;
            xArc xarc = src;
            int startAngle, endAngle;
            bool backwards = false;
            AngleRanges ranges;
            // Nothing of an arc that cannot be seen is stepped when the
            // pattern starts afresh after it: not even its length map.
            bool unseen = false;
            if (kind == kGeneral) {
                startAngle = normaliseAngle(src.angle1);
                int e = clampExtent(src.angle2);
                endAngle = startAngle + e;
                backwards = e < 0;
                if (visible) {
                    VisibleAngles(src, reach, &ranges);
                    // Only for on-off dashes between free ends with nothing
                    // kept waiting for a flush: then neither where its run
                    // is flushed nor which cap a closed arc passes over (no
                    // cap listed since the flush) depends on how its dashes
                    // fall.
                    unseen = ranges.count == 0 && !needFirst && !needLast && !joinedTo(i, nexti) && !isDoubleDash &&
                             !joinedTo(prev, i) && !keptSinceFlush[0] &&
                             (iphase == 0 || capOrder[0] == capOrderDrawn[0]);
                }
                if (!unseen) computeDashMap(src, &map);
            } else if (kind == kHorizontal) {
                xarc.angle1 = kHalfTurn;
                startAngle = src.x;
                endAngle = src.x + src.width;
            } else {
                xarc.angle1 = kQuarter;
                startAngle = src.y;
                endAngle = src.y + src.height;
            }
            // The positions a flat arc's pieces must reach to be seen: none
            // when the line passes beside the visible area.
            int64_t flatLo = INT64_MIN, flatHi = INT64_MAX;
            if (visible && kind != kGeneral) {
                bool beside = kind == kHorizontal ? (src.y < reach.y1 || src.y > reach.y2)
                                                  : (src.x < reach.x1 || src.x > reach.x2);
                flatLo = static_cast<int64_t>(std::floor(kind == kHorizontal ? reach.x1 : reach.y1));
                flatHi = static_cast<int64_t>(std::ceil(kind == kHorizontal ? reach.x2 : reach.y2));
                if (beside) flatLo = INT64_MAX;
            }
            bool pieceSelfJoin = data[i].selfJoin && on(iphase);
            int dashAngle = startAngle;
            if (unseen) {
                dashAngle = endAngle;
                unseenArc = true;
                firstDecided();
            }
            // Dashes shorter than the path of one protocol unit anywhere on
            // the ellipse each take exactly one unit (a dash never ends
            // before the next unit), so a stretch of them that cannot be
            // seen is counted off at once.
            bool tiny = false;
            if (visible && kind == kGeneral && !unseen) {
                double unit = map.map[1] - map.map[0];
                for (int d = 1; d < kDashMapSize - 1; ++d) unit = std::min(unit, map.map[d + 1] - map.map[d]);
                tiny = pattern.longest < unit / 64 * (1 - 1e-9) - 1e-6;
            }
            while (dashAngle != endAngle) {
                // Past the exact-stepping budget of the request, an unseen
                // stretch of longer dashes is passed by its path length:
                // the pattern moves on by that many pixels at once.
                if (kind == kGeneral && visible && !tiny && exactSteps <= 0 &&
                    (dashAngle != startAngle || !needFirst)) {
                    int64_t skip = TinyDashSkip(ranges, dashAngle, endAngle, backwards);
                    if (skip > 0) {
                        passCaps(2, iphase);
                        int to = dashAngle + static_cast<int>(backwards ? -skip : skip);
                        double len =
                            backwards ? angleToLength(kFullTurn - to, &map) - angleToLength(kFullTurn - dashAngle, &map)
                                      : angleToLength(to, &map) - angleToLength(dashAngle, &map);
                        StepDashes(gc, pattern.period, len > 0 ? static_cast<int64_t>(len) : 0, &dashIndex,
                                   &dashRemaining, &iphase);
                        dashAngle = to;
                        prevphase = iphase;
                        firstDecided();
                    }
                }
                if (kind == kGeneral) exactSteps--;
                if (tiny && (dashAngle != startAngle || !needFirst)) {
                    int64_t skip = TinyDashSkip(ranges, dashAngle, endAngle, backwards);
                    if (skip > 0) {
                        passCaps(skip, iphase);
                        dashAngle += static_cast<int>(backwards ? -skip : skip);
                        dashIndex = static_cast<int>((dashIndex + skip) % gc->dashCount);
                        if (skip & 1) iphase = 1 - iphase;
                        dashRemaining = dashLength(gc, dashIndex);
                        prevphase = 1 - iphase;
                        firstDecided();
                    }
                }
                // A flat arc's dashes are steps of whole pixels: a stretch
                // that cannot be seen is stepped over at once, to the last
                // dash boundary before the part that can (or before the
                // arc's end, whose piece is always stepped).
                if (kind != kGeneral && (dashAngle != startAngle || !needFirst)) {
                    int64_t to = dashAngle < flatLo ? std::min<int64_t>(flatLo, endAngle - 1)
                                                    : (dashAngle > flatHi ? int64_t{endAngle} - 1 : dashAngle);
                    if (to > dashAngle) {
                        int firstPhase = iphase;
                        int64_t pieces = 0;
                        int64_t moved = SkipDashes(gc, pattern.period, to - dashAngle, &dashIndex, &dashRemaining,
                                                   &iphase, &pieces);
                        passCaps(pieces, firstPhase);
                        if (moved > 0) {
                            prevphase = 1 - iphase;
                            dashAngle += static_cast<int>(moved);
                            firstDecided();
                        }
                    }
                }
                int prevDashAngle = dashAngle;
                int64_t flatStart = dashAngle;
                if (kind == kGeneral) {
                    dashAngle = computeAngleFromPath(prevDashAngle, endAngle, &map, &dashRemaining, backwards);
                    // Tiny dashes on huge arcs still advance (and never go back).
                    if (!backwards && dashAngle <= prevDashAngle) dashAngle = prevDashAngle + 1;
                    if (backwards && dashAngle >= prevDashAngle) dashAngle = prevDashAngle - 1;
                } else {
                    // 32-bit positions: a line ending past 32767 must not wrap.
                    int length = dashAngle + dashRemaining <= endAngle ? dashRemaining : endAngle - dashAngle;
                    // A piece that starts beyond the coordinate range is kept
                    // (for the dash pattern and the chain) but has no extent.
                    int pos = dashAngle, extent = length;
                    if (pos > 32767) {
                        pos = 32767;
                        extent = 0;
                    }
                    if (kind == kHorizontal) {
                        xarc.x = static_cast<INT16>(pos);
                        xarc.width = static_cast<CARD16>(extent);
                    } else {
                        xarc.y = static_cast<INT16>(pos);
                        xarc.height = static_cast<CARD16>(extent);
                    }
                    dashAngle += length;
                    dashRemaining -= length;
                }
                bool first = prevDashAngle == startAngle, last = dashAngle == endAngle;
                if (on(iphase)) {
                    if (kind == kGeneral) {
                        xarc = src;
                        xarc.angle1 = static_cast<INT16>(normaliseAngle(prevDashAngle));
                        int extent = dashAngle - prevDashAngle;
                        if (!backwards && dashAngle < prevDashAngle) extent += kFullTurn;
                        if (backwards && dashAngle > prevDashAngle) extent -= kFullTurn;
                        xarc.angle2 = static_cast<INT16>(clampExtent(extent));
                    }
                    bool keep = !visible || (first && needFirst) || (last && needLast);
                    if (!keep) {
                        if (kind == kGeneral) {
                            keep = ranges.MeetsSweep(xarc.angle1, xarc.angle2);
                        } else {
                            keep = static_cast<int64_t>(dashAngle) >= flatLo && flatStart <= flatHi;
                        }
                    }
                    wouldList = iphase;
                    wouldKept = keep;
                    wouldSelfJoin = last && pieceSelfJoin;
                    // On-off dashes are capped at their cut ends.
                    bool cap0 = !isDoubleDash && prevDashAngle != startAngle;
                    bool cap1 = !isDoubleDash && dashAngle != endAngle;
                    int64_t order0 = cap0 ? capOrder[iphase]++ : 0;
                    int64_t order1 = cap1 ? capOrder[iphase]++ : 0;
                    if (keep) {
                        ArcPiece* p = store(iphase, xarc, first);
                        if (!p) goto fail;
                        int index = arcs[iphase].narcs - 1;
                        if (cap0) listCap(iphase, 0, index, order0);
                        if (cap1) listCap(iphase, 1, index, order1);
                        p = &arcs[iphase].arcs[index];
                        p->cap = arcs[iphase].ncaps;
                        p->join = arcs[iphase].njoins;
                        p->render = 0;
                        p->selfJoin = last ? pieceSelfJoin : 0;
                        pieceList = iphase;
                        pieceIndex = index;
                        if (last) lastIndex = index;
                    }
                }
                if (first) firstDecided();
                prevphase = iphase;
                if (dashRemaining <= 0) {
                    if (++dashIndex == gc->dashCount) dashIndex = 0;
                    iphase = 1 - iphase;
                    dashRemaining = dashLength(gc, dashIndex);
                }
            }
            // An arc of zero extent is still listed, in the on phase for
            // on-off dashes, when its point can be seen.
            if (startAngle == endAngle) {
                prevphase = iphase;
                if (!isDoubleDash && iphase == 1) prevphase = 0;
                bool keep = !visible || needFirst || needLast || reach.Holds(data[i].x0, data[i].y0);
                if (!listWhole(prevphase, src, keep)) goto fail;
            }
        }
        if (failed) goto fail;
        firstDecided();
        {
            int k = on(prevphase) ? lastIndex : -1;
            int nextk = on(iphase) ? 0 : -1;  // 0: the next arc's first piece, when kept
            if (nexti == start) {
                nextk = on(iphase) ? chainFirst : -1;
                if (isDashed) restartDashes();
            }
            bool joined = joinedTo(i, nexti);
            // A run of joined arcs is flushed once, after the last piece of
            // its last arc. When that piece is culled the flush moves to the
            // last piece kept in its list: what lies between cannot be seen.
            ArcPiece* flush = nullptr;
            if (!joined && wouldList >= 0) {
                PhaseArcList& list = arcs[wouldList];
                flush = wouldKept ? piece() : (list.narcs > 0 ? &list.arcs[list.narcs - 1] : nullptr);
                if (flush) flush->render = 1;
            }
            if (joined && on(prevphase) && on(iphase)) {
                int joinphase = iphase;
                if (isDoubleDash) {
                    if (nexti == start) joinphase = iphaseStart;
                    if (joinphase != prevphase) joinphase = 0;
                }
                if (k >= 0) {
                    if (nexti == start) {
                        if (nextk >= 0) addJoin(&arcs[joinphase], 1, k, prevphase, 0, nextk, iphase);
                    } else {
                        pending.join = true;
                        pending.joinList = joinphase;
                        pending.joinIndex = k;
                        pending.joinPhase = prevphase;
                    }
                }
                if (pieceList >= 0) piece()->join = arcs[prevphase].njoins;
            } else {
                if (on(prevphase) && wouldList >= 0 && !wouldSelfJoin) {
                    int64_t order = capOrder[prevphase]++;
                    if (k >= 0) listCap(prevphase, 1, k, order);
                }
                // An unseen arc that is passed over whole ends with every
                // cap numbered so far behind a flush (see its conditions).
                if (unseenArc) capOrderDrawn[0] = capOrder[0];
                if (!joined && wouldList >= 0) {
                    int L = wouldList;
                    // The closed arc's pass over its list's first undrawn cap.
                    if (wouldSelfJoin && capOrderDrawn[L] < capOrder[L]) {
                        for (int c = arcs[L].ncaps - 1; c >= 0 && listedOrder[L][c] >= capOrderDrawn[L]; --c)
                            if (listedOrder[L][c] == capOrderDrawn[L]) arcs[L].caps[c].skip = 1;
                    }
                    capOrderDrawn[L] = capOrder[L];
                }
                if (flush) {
                    flush->cap = arcs[wouldList].ncaps;
                    flush->join = arcs[wouldList].njoins;
                }
                if (!joined && wouldList >= 0) keptSinceFlush[wouldList] = false;
                if (isDashed && !joined) restartDashes();
                nextk = on(iphase) ? 0 : -1;
                if (nexti == start) {
                    nextk = on(iphase) ? chainFirst : -1;
                    if (isDashed) restartDashes();
                }
                if (on(iphase) && (nexti != start || (joined && isDashed))) {
                    int64_t order = capOrder[iphase]++;
                    if (nexti != start) {
                        pending.cap = true;
                        pending.capOrder = order;
                    } else if (nextk >= 0) {
                        listCap(iphase, 0, nextk, order);
                    }
                }
            }
        }
        i = nexti;
        if (i == start) break;
    }
    for (int n = 0; n < nlists; ++n) {
        if (arcs[n].narcs > 0) {
            ArcPiece* last = &arcs[n].arcs[arcs[n].narcs - 1];
            last->render = 1;
            last->join = arcs[n].njoins;
            last->cap = arcs[n].ncaps;
        }
    }
    Xfree(data);
    Xfree(listedOrder[0]);
    Xfree(listedOrder[1]);
    if (failed) {
        miFreeArcs(arcs, gc);
        return nullptr;
    }
    return arcs;
fail:
    Xfree(data);
    Xfree(listedOrder[0]);
    Xfree(listedOrder[1]);
    miFreeArcs(arcs, gc);
    return nullptr;
}

// ---- The driver ----------------------------------------------------------------------

namespace {

// Restores the GC's foreground when a double-dashed request drew its odd
// dashes in the background.
void setForeground(DrawablePtr drawable, GCPtr gc, CARD32 pixel) {
    CARD32 value = pixel;
    (void)dixChangeGC(nullptr, gc, GCForeground, &value, nullptr);
    ValidateGC(drawable, gc);
}

}  // namespace

void miPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, xArc* parcs) {
    if (narcs <= 0 || !parcs) return;
    // An arc whose pen cannot reach the area the GC can change costs no
    // span table (O(height) to compute) and no rasterisation.
    const ArcClipBox area = drawableClipBox(drawable, gc);
    const ReachBox reach = CapReach(area, gc);
    auto canReach = [&](const xArc& arc) { return PathMeets(arc, reach); };
    if (gc->lineWidth == 0 && gc->lineStyle == LineSolid) {
        for (int i = 0; i < narcs; ++i)
            if (canReach(parcs[i])) miArcSegment(drawable, gc, parcs[i], nullptr, nullptr);
        fillSpans(drawable, gc);
        return;
    }
    if (gc->lineStyle == LineSolid) {
        while (parcs->width && parcs->height && (parcs->angle2 >= kFullTurn || parcs->angle2 <= -kFullTurn)) {
            if (canReach(*parcs)) miFillWideEllipse(drawable, gc, *parcs);
            if (--narcs == 0) return;
            parcs++;
        }
    }

    DrawablePtr target = drawable;
    GCPtr targetGC = gc;
    PixmapPtr pixmap = nullptr;
    GCPtr scratch = nullptr;
    int xorg = 0, yorg = 0, width = 0, height = 0;
    switch (gc->alu) {
    case GXclear:
    case GXcopy:
    case GXcopyInverted:
    case GXset: break;
    default: {
        // Drawing twice would change a pixel twice: each joined run goes
        // into a bitmap first and is pushed through the GC once.
        int xmin = 32767, ymin = 32767, xmax = -32767, ymax = -32767;
        for (int i = 0; i < narcs; ++i) {
            xmin = std::min<int>(xmin, parcs[i].x);
            ymin = std::min<int>(ymin, parcs[i].y);
            xmax = std::max(xmax, parcs[i].x + parcs[i].width);
            ymax = std::max(ymax, parcs[i].y + parcs[i].height);
        }
        int half = (gc->lineWidth + 1) >> 1;
        xmin -= half;
        ymin -= half;
        xmax += half;
        ymax += half;
        // The bitmap covers no more than the area the GC can change
        // (drawable coordinates), but starts no farther right or down
        // than the arcs' 16-bit positions can be moved.
        int lowestX = 32767, lowestY = 32767;
        for (int i = 0; i < narcs; ++i) {
            lowestX = std::min<int>(lowestX, parcs[i].x);
            lowestY = std::min<int>(lowestY, parcs[i].y);
        }
        xorg = std::min(std::max({xmin, 0, area.x1}), lowestX + 32768);
        yorg = std::min(std::max({ymin, 0, area.y1}), lowestY + 32768);
        width = std::min({xmax, static_cast<int>(drawable->width), area.x2}) - xorg;
        height = std::min({ymax, static_cast<int>(drawable->height), area.y2}) - yorg;
        if (width <= 0 || height <= 0) return;
        for (int i = 0; i < narcs; ++i) {
            parcs[i].x = static_cast<INT16>(parcs[i].x - xorg);
            parcs[i].y = static_cast<INT16>(parcs[i].y - yorg);
        }
        if (gc->translateToDrawable) {
            xorg += drawable->x;
            yorg += drawable->y;
        }
        ScreenPtr screen = drawable->screen;
        scratch = GetScratchGC(1, screen);
        if (!scratch) return;
        CARD32 gcvals[6] = {GXcopy, 1, 0, gc->lineWidth, gc->capStyle, gc->joinStyle};
        (void)dixChangeGC(nullptr, scratch,
                          GCFunction | GCForeground | GCBackground | GCLineWidth | GCCapStyle | GCJoinStyle, gcvals,
                          nullptr);
        pixmap = screen->CreatePixmap ? screen->CreatePixmap(screen, width, height, 1) : nullptr;
        if (!pixmap) {
            FreeScratchGC(scratch);
            return;
        }
        ValidateGC(&pixmap->header, scratch);
        miClearDrawable(&pixmap->header, scratch);
        target = &pixmap->header;
        targetGC = scratch;
        break;
    }
    }

    CARD32 fg = gc->foreground, bg = gc->background;
    if (gc->fillStyle == FillTiled || gc->fillStyle == FillOpaqueStippled) bg = fg;
    bool isDoubleDash = gc->lineStyle == LineDoubleDash;
    // The pieces kept are those that can reach the target's area, in the
    // arcs' own (drawable) coordinates.
    const ArcClipBox visible = drawableClipBox(target, targetGC);
    if (visible.x2 <= visible.x1 || visible.y2 <= visible.y1) {
        if (pixmap) {
            scratch->screen->DestroyPixmap(pixmap);
            FreeScratchGC(scratch);
        }
        return;
    }
    // Whether an end (relative to its arc's centre) lies within reach of
    // the area, that of a cap or of a join.
    const ReachBox capReach = CapReach(visible, gc), joinReach = JoinReach(visible, gc);
    auto near = [](const ArcPiece* p, const ArcEnd& end, const ReachBox& within) {
        return within.Holds(p->arc.x + p->arc.width / 2.0 + end.center.x,
                            p->arc.y + p->arc.height / 2.0 + end.center.y);
    };
    PhaseArcList* lists = miComputeVisibleArcs(parcs, narcs, gc, &visible);
    // Through an idempotent GC, a piece that covers the target's clip ends
    // the request: the pieces after it are neither computed nor drawn.
    MiCoverScope cover(target, targetGC, miCoverEligible(gc));
    bool unpushed = false;  // the bitmap holds pieces not yet pushed
    auto push = [&]() {
        if (gc->serialNumber != drawable->serialNumber) ValidateGC(drawable, gc);
        gc->ops->PushPixels(gc, pixmap, drawable, width, height, xorg, yorg);
        miClearDrawable(&pixmap->header, scratch);
        unpushed = false;
    };
    if (lists) {
        for (int iphase = isDoubleDash ? 1 : 0; iphase >= 0 && !miCovered(target, targetGC); iphase--) {
            if (iphase == 1)
                setForeground(drawable, gc, bg);
            else if (isDoubleDash)
                setForeground(drawable, gc, fg);
            PhaseArcList& list = lists[iphase];
            int capsDrawn = 0, joinsDrawn = 0;
            for (int i = 0; i < list.narcs; ++i) {
                ArcPiece* piece = &list.arcs[i];
                miArcSegment(target, targetGC, piece->arc, &piece->bounds[0], &piece->bounds[1]);
                unpushed = pixmap != nullptr;
                if (miCovered(target, targetGC)) break;
                if (!piece->render) continue;
                fillSpans(target, targetGC);
                for (; capsDrawn < piece->cap && capsDrawn < list.ncaps && !miCovered(target, targetGC); capsDrawn++) {
                    const ArcCapEntry& c = list.caps[capsDrawn];
                    // Passed over for a closed arc, which has no cap at its start.
                    if (c.skip) continue;
                    if (c.arcIndex < 0 || c.arcIndex >= list.narcs) continue;
                    const ArcPiece* p = &list.arcs[c.arcIndex];
                    if (!near(p, p->bounds[c.end], capReach)) continue;
                    miArcCap(target, targetGC, &p->bounds[c.end], c.end, p->arc.x, p->arc.y, p->arc.width / 2.0,
                             p->arc.height / 2.0);
                }
                for (; joinsDrawn < piece->join && joinsDrawn < list.njoins && !miCovered(target, targetGC);
                     joinsDrawn++) {
                    const ArcJoinEntry& jn = list.joins[joinsDrawn];
                    if (jn.arcIndex0 < 0 || jn.arcIndex0 >= lists[jn.phase0].narcs || jn.arcIndex1 < 0 ||
                        jn.arcIndex1 >= lists[jn.phase1].narcs)
                        continue;
                    const ArcPiece* p0 = &lists[jn.phase0].arcs[jn.arcIndex0];
                    const ArcPiece* p1 = &lists[jn.phase1].arcs[jn.arcIndex1];
                    if (!near(p0, p0->bounds[jn.end0], joinReach)) continue;
                    miArcJoin(target, targetGC, &p0->bounds[jn.end0], &p1->bounds[jn.end1], p0->arc.x, p0->arc.y,
                              p0->arc.width / 2.0, p0->arc.height / 2.0, p1->arc.x, p1->arc.y, p1->arc.width / 2.0,
                              p1->arc.height / 2.0);
                }
                if (pixmap) push();
            }
        }
        // A covering piece may have come before the end of its run.
        fillSpans(target, targetGC);
        if (unpushed) push();
        miFreeArcs(lists, gc);
    }
    if (pixmap) {
        scratch->screen->DestroyPixmap(pixmap);
        FreeScratchGC(scratch);
    }
}
