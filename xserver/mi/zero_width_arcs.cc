/*
 * Turns zero-width arcs into pixel lists and sends them to a drawable, dashed or solid. Setup
 * converts a bounding box and angles into an incremental walk of one quarter, from the top centre
 * to the side, plus limits that change a four-bit quadrant mask on the way. The point generators
 * run that walk and mirror its pixels into the quadrants the mask enables. For dashes, pixels are
 * first kept per quadrant, then read back in drawing order, with the dash position carried between
 * arcs that join. Setup must run first, since the walkers consume and overwrite its record.
 */
#include "mi/zero_width_arcs.h"

#include <X11/Xprotostr.h>

#include <cmath>
#include <utility>

#include "graphics_context_records.h"
#include "mi/arcs.h"
#include "mi/dashes.h"
#include "mi/drawing_helpers.h"
#include "dix/graphics_contexts.h"

namespace {

// Angles count 64 units to the degree, so 23040 is a full turn, 5760 a quarter and 2880 an eighth.
constexpr int kFull = 23040;
constexpr int kQuadrant = 5760;
constexpr int kOctant = 2880;
constexpr double kPi = 3.141592653589793;
// A limit the walk cannot reach: x goes no further than half a 16-bit width, at most 32768, and y
// stays below that too. It stands for "no more mask changes".
constexpr ZeroArcPoint kOob = {65536, 65536, 0};

// Takes a normalised angle; 11520 units are pi radians. The axis angles are listed so that the
// truncation in limitOf works on exact values there and not on a rounded pi.
double exactCos(int a) {
    switch (a) {
    case 0: return 1;
    case 5760: return 0;
    case 11520: return -1;
    case 17280: return 0;
    default: return std::cos(a * kPi / 11520);
    }
}

double exactSin(int a) {
    switch (a) {
    case 0: return 0;
    case 5760: return 1;
    case 11520: return 0;
    case 17280: return -1;
    default: return std::sin(a * kPi / 11520);
    }
}

// Brings an angle into 0..23039. A negative multiple of a full turn first becomes 23040, which the
// second test turns into 0, so the order of the tests matters; -5760 gives 17280.
int normalise(int v) {
    if (v < 0) v = kFull - ((-v) % kFull);
    if (v >= kFull) v %= kFull;
    return v;
}

// Converts an angle into the walk coordinate at which it is reached: a column between 45 and 135
// degrees and opposite, a row elsewhere. For a 100 by 50 arc, 0 degrees gives row 25 and 90
// degrees gives column 0. The unused coordinate gets 65536 or -1, which the walk never equals and
// which also makes column limits compare as earlier than row limits, as the tests in setup need.
ZeroArcPoint limitOf(int angle, int W, int H, int halfHeight) {
    int octant = angle / kOctant;
    ZeroArcPoint p;
    if (H == 0 || (W != 0 && (octant == 1 || octant == 2 || octant == 5 || octant == 6))) {
        p.x = static_cast<int32_t>(std::fabs(std::trunc(exactCos(angle) * (W + 1) / 2.0)));
        p.y = -1;
    } else {
        p.x = 65536;
        p.y = halfHeight - static_cast<int32_t>(std::fabs(std::trunc(exactSin(angle) * H / 2.0)));
    }
    p.mask = 0;
    return p;
}

// Writes points within the 16-bit range; the caller sized the array.
struct PointSink {
    PointRecord* at;
    PointRecord* end;
    void Put(int64_t x, int64_t y) {
        // Coordinates arrive in 64 bits so the range test sees the true sum; a point out of range
        // is dropped, as a cast would wrap it to the far side. A full array also drops points
        // silently.
        if (at == end || x < -32768 || x > 32767 || y < -32768 || y > 32767) return;
        at->x = static_cast<short>(x);
        at->y = static_cast<short>(y);
        ++at;
    }
};

// Mask values 1, 2, 4 and 8 are the upper right, upper left, lower left and lower right quadrants,
// the order in which angles grow. Here y runs downwards from the top edge.
void emitQuadrants(const ZeroArcRecord& info, int mask, PointSink& out) {
    if (mask & 1) out.Put(int64_t{info.xorg} + info.x, int64_t{info.yorg} + info.y);
    if (mask & 2) out.Put(int64_t{info.xorgo} - info.x, int64_t{info.yorg} + info.y);
    if (mask & 4) out.Put(int64_t{info.xorgo} - info.x, int64_t{info.yorgo} - info.y);
    if (mask & 8) out.Put(int64_t{info.xorg} + info.x, int64_t{info.yorgo} - info.y);
}

}  // namespace

bool miZeroArcSetup(const xArc& arc, ZeroArcRecord* info, bool allowFull) {
    const int W = arc.width, H = arc.height;
    const int odd = W & 1;
    if (W == H) {
        // Circles use the general terms below divided by W * W, so they stay small at any 16-bit
        // size. For W = 4 the general a, b, d are 64, 192, 144, and here 4, 12, 9.
        info->alpha = info->beta = 4;
        info->k1 = -8;
        info->k3 = -16;
        if (odd) {
            info->b = 8;
            info->a = 4 * W - 8;
            info->d = 10 - 2 * W;
        } else {
            info->b = 12;
            info->a = 4 * W - 12;
            info->d = 17 - 2 * W;
        }
    } else if (W == 0 || H == 0) {
        // A line has no curve to track. With W = 0, a is negative, so the walkers change octant
        // before the first step; with H = 0 it is 0 and the walk goes on along x.
        info->alpha = info->beta = info->k1 = info->k3 = 0;
        info->a = -H;
        info->b = 0;
        info->d = -1;
    } else {
        // Callers keep ellipses within 800 pixels, where these terms fit
        // 32 bits; they are formed in 64 bits and narrowed.
        int64_t alpha = 4 * int64_t{W} * W, beta = 4 * int64_t{H} * H;
        int64_t k1 = 2 * beta, k3 = k1 + 2 * alpha;
        int64_t b = odd ? 0 : -beta;
        int64_t a = alpha * H;
        int64_t d = b - (a >> 1) - (alpha >> 2);
        if (odd) d -= beta >> 2;
        a -= b;
        b -= k1;
        a += k1;
        d += b;
        k1 = -k1;
        k3 = -k3;
        b = -b;
        d = b - a - d;
        a -= 2 * b;
        info->alpha = static_cast<int32_t>(alpha);
        info->beta = static_cast<int32_t>(beta);
        info->k1 = static_cast<int32_t>(k1);
        info->k3 = static_cast<int32_t>(k3);
        info->a = static_cast<int32_t>(a);
        info->b = static_cast<int32_t>(b);
        info->d = static_cast<int32_t>(d);
    }
    info->dx = 1;
    info->dy = 0;
    // The right half is drawn from xorg and the left half from xorgo. With W = 5 these are 2 and 3
    // from the left edge, so x = 1..3 covers columns 3..5 and 2..0. With W = 4 both are 2, and
    // column 2 is left to the walkers' separate centre points.
    info->w = (W + 1) >> 1;
    info->h = H >> 1;
    info->xorg = arc.x + (W >> 1);
    info->yorg = arc.y;
    info->xorgo = info->xorg + odd;
    info->yorgo = arc.y + H;
    // An empty box gets mask 0 and unreachable limits; with w and h also 0, the walkers' loops do
    // not run and no point comes out.
    if (W == 0 && H == 0) {
        info->x = info->y = 0;
        info->initialMask = 0;
        info->startAngle = info->endAngle = 0;
        info->start = info->end = kOob;
        info->altstart = info->altend = kOob;
        info->firstx = info->firsty = 0;
        return false;
    }
    // The walk begins one pixel past the top centre, which the walkers put in themselves when the
    // width is even.
    if (W == 0) {
        info->x = 0;
        info->y = 1;
    } else {
        info->x = 1;
        info->y = 0;
    }
    int angle1 = arc.angle1, angle2 = arc.angle2;
    int startAngle, endAngle;
    if (angle1 == 0 && angle2 >= kFull) {
        startAngle = endAngle = 0;
    } else {
        if (angle2 > kFull)
            angle2 = kFull;
        else if (angle2 < -kFull)
            angle2 = -kFull;
        // A negative sweep swaps the ends, so from here on start to end runs counterclockwise:
        // angle1 0 with angle2 -5760 becomes start 17280, end 0. The dash code restores the
        // direction from the sign of angle2.
        if (angle2 < 0) {
            startAngle = angle1 + angle2;
            endAngle = angle1;
        } else {
            startAngle = angle1;
            endAngle = angle1 + angle2;
        }
        startAngle = normalise(startAngle);
        endAngle = normalise(endAngle);
    }
    info->startAngle = startAngle;
    info->endAngle = endAngle;
    // Equal angles also result from a zero sweep, hence the angle2 test. Dashing passes allowFull
    // as false because it needs the start position even on a closed arc.
    if (allowFull && startAngle == endAngle && angle2 != 0 && W != 0 && H != 0) {
        info->initialMask = 0xf;
        info->start = info->end = info->altstart = info->altend = kOob;
        info->firstx = info->firsty = 0;
        return true;
    }
    ZeroArcPoint start = limitOf(startAngle, W, H, info->h);
    ZeroArcPoint end = limitOf(endAngle, W, H, info->h);
    info->firstx = start.x;
    info->firsty = start.y;
    // An end at or before the start means that the sweep passes angle 0 or is a full turn. A
    // quadrant then counts if it touches either side of the gap, otherwise only if it meets the
    // whole range. Start 0, end 5760 gives mask 3: the second quadrant is included for its single
    // boundary pixel.
    bool overlap = angle2 != 0 && endAngle <= startAngle;
    int mask = 0;
    for (int i = 0; i < 4; ++i) {
        bool a = i * kQuadrant <= endAngle, b = (i + 1) * kQuadrant > startAngle;
        if (overlap ? (a || b) : (a && b)) mask |= 1 << i;
    }
    start.mask = end.mask = mask;
    // The walk goes with growing angle in quadrants 1 and 3 and against it in 0 and 2. So in an
    // odd quadrant the start limit switches drawing on and the end limit switches it off; in an
    // even one the roles are exchanged. Each limit's mask must also reflect the other limit if
    // that was passed earlier. When both ends of a wrapping sweep share a quadrant, it is drawn at
    // both its ends with a gap between, so its initial bit stays set.
    int sq = startAngle / kOctant / 2, eq = endAngle / kOctant / 2;
    overlap = overlap && sq == eq;
    bool differ = start.x != end.x || start.y != end.y;
    if (differ || !overlap) {
        if (sq & 1) {
            if (!overlap) mask &= ~(1 << sq);
            if (start.x > end.x || start.y > end.y) end.mask &= ~(1 << sq);
        } else {
            start.mask &= ~(1 << sq);
            if (!overlap && (start.x < end.x || start.y < end.y || (!differ && (eq & 1)))) end.mask &= ~(1 << sq);
        }
        if (eq & 1) {
            end.mask &= ~(1 << eq);
            if (!overlap && (start.x > end.x || start.y > end.y || (!differ && !(sq & 1)))) start.mask &= ~(1 << eq);
        } else {
            if (!overlap) mask &= ~(1 << eq);
            if (start.x < end.x || start.y < end.y) start.mask &= ~(1 << eq);
        }
    }
    // Near 45 degree boundaries, one end can be given as a column and the other as a row although
    // both fall on the same row. They then take the same mask, so that the result does not depend
    // on which is hit last.
    if (startAngle != 0 && ((start.y == -1) != (end.y == -1))) {
        int s45 = (startAngle + kOctant) % kOctant, e45 = (endAngle + kOctant) % kOctant;
        if ((s45 < 64 || s45 > 2816) && (e45 < 64 || e45 > 2816)) {
            if (start.y == -1 &&
                info->h - static_cast<int32_t>(std::fabs(std::trunc(exactSin(startAngle) * H / 2.0))) == end.y)
                start.mask = end.mask;
            else if (end.y == -1 &&
                     info->h - static_cast<int32_t>(std::fabs(std::trunc(exactSin(endAngle) * H / 2.0))) == start.y)
                end.mask = start.mask;
        }
    }
    // Limits that switch on go to start and altstart, tested before a point is drawn; those that
    // switch off go to end and altend, tested after it. Both end pixels are thus included. The
    // swaps put the limit reached first in the primary slot, as the walkers look at the alternate
    // only once the primary is used up.
    if (sq & 1) {
        info->start = start;
        info->end = kOob;
    } else {
        info->end = start;
        info->start = kOob;
    }
    if (eq & 1) {
        info->altend = end;
        if (info->altend.x < info->end.x || info->altend.y < info->end.y) std::swap(info->altend, info->end);
        info->altstart = kOob;
    } else {
        info->altstart = end;
        if (info->altstart.x < info->start.x || info->altstart.y < info->start.y)
            std::swap(info->altstart, info->start);
        info->altend = kOob;
    }
    // The walk is already past position 0, so a switch-on there would be missed; it is applied to
    // the initial mask at once.
    if (info->start.x == 0 || info->start.y == 0) {
        mask = info->start.mask;
        info->start = info->altstart;
    }
    // This arc is just two pixels, drawn by the walkers' centre points under mask values 2 and 8,
    // hence the shift. An end column of 0 then clears the mask before anything else is drawn.
    if (W == 0 && H == 1) {
        mask |= info->end.mask;
        mask |= mask << 1;
        info->end.x = 0;
        info->end.mask = 0;
    }
    info->initialMask = mask;
    return false;
}

namespace {

PointRecord* zeroArcPts(const xArc& arc, PointRecord* points, PointRecord* limit) {
    ZeroArcRecord info;
    bool full = miZeroArcSetup(arc, &info, true);
    PointSink out{points, limit};
    int mask = info.initialMask;
    // With an even width the left and right halves share the centre column, so it is drawn once
    // here, under the left upper and right lower bits.
    if (!(arc.width & 1)) {
        if (mask & 2) out.Put(info.xorgo, info.yorg);
        if (mask & 8) out.Put(info.xorgo, info.yorgo);
    }
    // A switch-off at position 0 waits until the centre points are drawn. For a 10 by 10 arc from
    // 0 to 5760, mask 3 draws the top centre, then this leaves mask 1 for the upper right
    // quadrant.
    if (!info.end.x || !info.end.y) {
        mask = info.end.mask;
        info.end = info.altend;
    }
    // A full even circle walks one octant and mirrors it across the diagonals too, eight points a
    // step. It stops when a turns negative, where the next octant would begin.
    if (full && arc.width == arc.height && !(arc.width & 1)) {
        int64_t xc = info.xorg, top = info.yorg, bottom = info.yorgo, hh = info.h;
        for (;;) {
            out.Put(xc + info.x, top + info.y);
            out.Put(xc - info.x, top + info.y);
            out.Put(xc - info.x, bottom - info.y);
            out.Put(xc + info.x, bottom - info.y);
            if (info.a < 0) break;
            out.Put(xc + hh - info.y, top + hh - info.x);
            out.Put(xc - hh + info.y, top + hh - info.x);
            out.Put(xc - hh + info.y, top + hh + info.x);
            out.Put(xc + hh - info.y, top + hh + info.x);
            miZeroCircleStep(&info);
        }
        // If the octant ends exactly on the diagonal, the last four points repeat the four
        // mirrored ones before them. They are taken back, since a pixel drawn twice would cancel
        // out under xor.
        if (info.x > 1 && out.at - points >= 8 && out.at[-1].x == out.at[-5].x && out.at[-1].y == out.at[-5].y)
            out.at -= 4;
        // Placing the walk at its end skips the loop below and leaves the two side points to the
        // final emit.
        info.x = info.w;
        info.y = info.h;
    }
    if (full) {
        while (info.y < info.h || info.x < info.w) {
            if (info.a < 0) miZeroArcOctantChange(&info);
            emitQuadrants(info, 0xf, out);
            miZeroArcStep(&info);
        }
    } else {
        while (info.y < info.h || info.x < info.w) {
            if (info.a < 0) miZeroArcOctantChange(&info);
            if (miZeroArcLimitHit(info, info.start)) {
                mask = info.start.mask;
                info.start = info.altstart;
            }
            emitQuadrants(info, mask, out);
            if (miZeroArcLimitHit(info, info.end)) {
                mask = info.end.mask;
                info.end = info.altend;
            }
            miZeroArcStep(&info);
        }
    }
    // On the last row of an even height, the upper and lower halves coincide, so one quadrant per
    // side is enough. With H = 5 they are rows 2 and 3, and the lower right and upper left need
    // their own points.
    if (miZeroArcLimitHit(info, info.start)) mask = info.start.mask;
    emitQuadrants(info, mask & 5, out);
    if (arc.height & 1) emitQuadrants(info, mask & 10, out);
    return out.at;
}

// Upper bound for one arc's points, also used to size the quadrant buffers. A 10 by 4 arc gives 4
// * (10 + 2) + 16 = 64.
size_t pointBudget(const xArc& arc) {
    size_t W = arc.width, H = arc.height;
    return 4 * (W > H ? W + H / 2 : H + W / 2) + 16;
}

}  // namespace

// The array must have room for pointBudget(arc) points. Returns the position after the last one
// written.
PointRecord* miZeroArcPts(const xArc& arc, PointRecord* points) {
    return zeroArcPts(arc, points, points + pointBudget(arc));
}

namespace {

// Lives for one request. An arc that begins on the previous arc's last pixel continues its dashes;
// others restart at initialIndex and initialOffset, the position given by the GC's dash offset.
struct ArcDashState {
    bool firstArcDone = false;
    bool haveFirstPoint = false;
    PointRecord firstPoint{};
    bool havePrevEnd = false;
    int moreArcs = 0;
    PointRecord prevEnd{};
    int dashIndex = 0, dashOffset = 0;
    int initialIndex = 0, initialOffset = 0;
};

struct Run {
    const PointRecord* base;
    int first, last, step;  // indices walked first, first + step, ... last
    // Both ends are inclusive, so a single pixel has first equal to last, and emptiness shows as
    // the ends having crossed in the direction of step.
    bool empty() const { return step > 0 ? first > last : first < last; }
    const PointRecord& front() const { return base[first]; }
    const PointRecord& back() const { return base[last]; }
};

Run forward(const PointRecord* b, int from, int to) {
    return {b, from, to, 1};
}
Run backward(const PointRecord* b, int from, int to) {
    return {b, from, to, -1};
}
Run reversed(Run r) {
    return {r.base, r.last, r.first, -r.step};
}

bool samePoint(const PointRecord& a, const PointRecord& b) {
    return a.x == b.x && a.y == b.y;
}

// Splits the arc's pixels by the GC's dashes: on points are appended
// upwards at *evenOut, off points downwards at *oddOut. scratch holds four
// quadrant buffers of maxPts points.
void miZeroArcDashPts(GCPtr gc, const xArc& arc, ArcDashState* dinfo, PointRecord* scratch, int maxPts,
                      PointRecord** evenOut, PointRecord** oddOut) {
    ZeroArcRecord info;
    miZeroArcSetup(arc, &info, false);
    PointSink quad[4];
    for (int i = 0; i < 4; ++i) quad[i] = {scratch + i * maxPts, scratch + (i + 1) * maxPts};
    auto emit = [&](int mask) {
        if (mask & 1) quad[0].Put(int64_t{info.xorg} + info.x, int64_t{info.yorg} + info.y);
        if (mask & 2) quad[1].Put(int64_t{info.xorgo} - info.x, int64_t{info.yorg} + info.y);
        if (mask & 4) quad[2].Put(int64_t{info.xorgo} - info.x, int64_t{info.yorgo} - info.y);
        if (mask & 8) quad[3].Put(int64_t{info.xorg} + info.x, int64_t{info.yorgo} - info.y);
    };
    int mask = info.initialMask;
    int sq = info.startAngle / kQuadrant;
    PointRecord* startMark = quad[sq].at;
    if (!(arc.width & 1)) {
        if (mask & 2) quad[1].Put(info.xorgo, info.yorg);
        if (mask & 8) quad[3].Put(info.xorgo, info.yorgo);
    }
    if (!info.end.x || !info.end.y) {
        mask = info.end.mask;
        info.end = info.altend;
    }
    while (info.y < info.h || info.x < info.w) {
        if (info.a < 0) miZeroArcOctantChange(&info);
        // Remembers where in the starting quadrant's buffer the start angle falls, before this
        // step's point is added. The buffer is split there below.
        if (info.x == info.firstx || info.y == info.firsty) startMark = quad[sq].at;
        if (miZeroArcLimitHit(info, info.start)) {
            mask = info.start.mask;
            info.start = info.altstart;
        }
        emit(mask);
        if (miZeroArcLimitHit(info, info.end)) {
            mask = info.end.mask;
            info.end = info.altend;
        }
        miZeroArcStep(&info);
    }
    if (info.x == info.firstx || info.y == info.firsty) startMark = quad[sq].at;
    if (miZeroArcLimitHit(info, info.start)) mask = info.start.mask;
    emit(mask & 5);
    if (arc.height & 1) emit(mask & 10);

    // Lists the quadrants in order of growing angle from the start. Odd quadrants were stored that
    // way and are read forwards, even ones backwards. The starting quadrant appears twice: first
    // the part from the start angle on, last the part before it, which has pixels when the sweep
    // comes round again.
    Run runs[5];
    for (int i = 0; i < 4; ++i) {
        int q = (sq + i) % 4;
        const PointRecord* b = scratch + q * maxPts;
        int c = static_cast<int>(quad[q].at - b);
        runs[i] = (q & 1) ? forward(b, 0, c - 1) : backward(b, c - 1, 0);
    }
    {
        const PointRecord* b = scratch + sq * maxPts;
        int c = static_cast<int>(quad[sq].at - b);
        int m = static_cast<int>(startMark - b);
        if (sq & 1) {
            runs[0] = forward(b, m, c - 1);
            runs[4] = m <= 1 ? forward(b, 0, -1) : forward(b, 0, m - 2);
        } else {
            runs[0] = backward(b, m < c - 1 ? m : c - 1, 0);
            runs[4] = m >= c - 1 ? backward(b, -1, 0) : backward(b, c - 1, m + 1);
        }
    }
    // For a negative sweep the whole sequence is reversed, runs as well as pixels, so dashes begin
    // at angle1. The middle run keeps its place.
    if (arc.angle2 < 0) {
        std::swap(runs[0], runs[4]);
        std::swap(runs[1], runs[3]);
        for (Run& r : runs) r = r.empty() ? Run{r.base, 0, -1, 1} : reversed(r);
    }
    int firstRun = 0;
    while (firstRun < 5 && runs[firstRun].empty()) ++firstRun;
    if (firstRun == 5) return;
    int lastRun = 4;
    while (runs[lastRun].empty()) --lastRun;
    PointRecord firstPt = runs[firstRun].front();
    PointRecord lastPt = runs[lastRun].back();
    bool skipFirst = false, dropLast = false;
    // The joint pixel was handled by the previous arc, so it is skipped and uses up no dash
    // length.
    if (dinfo->havePrevEnd && samePoint(firstPt, dinfo->prevEnd)) {
        skipFirst = true;
    } else {
        dinfo->dashIndex = dinfo->initialIndex;
        dinfo->dashOffset = dinfo->initialOffset;
    }
    // A closed arc neither offers its ends for joining nor records the first point. If the last
    // arc returns to the first arc's first pixel, that pixel is left out so it is not drawn twice;
    // a one-pixel arc keeps its point.
    bool closed = info.startAngle == info.endAngle;
    if (!dinfo->firstArcDone && !closed) {
        dinfo->firstPoint = firstPt;
        dinfo->haveFirstPoint = true;
    } else if (!dinfo->moreArcs && dinfo->haveFirstPoint && samePoint(lastPt, dinfo->firstPoint) &&
               !samePoint(lastPt, firstPt)) {
        dropLast = true;
    }
    if (!closed) {
        dinfo->havePrevEnd = true;
        dinfo->prevEnd = lastPt;
    }
    const unsigned char* dashes = gc->dashes;
    int ndash = gc->dashCount;
    if (!dashes || ndash <= 0) return;
    // Pixels left in the current dash; odd indices are gaps. With dashes 4, 2 at index 1 and
    // offset 1, one gap pixel remains, then the index wraps to 0 for four drawn pixels.
    int remaining = dashes[dinfo->dashIndex] - dinfo->dashOffset;
    bool first = true;
    for (int r = firstRun; r <= lastRun; ++r) {
        const Run& run = runs[r];
        if (run.empty()) continue;
        for (int i = run.first;; i += run.step) {
            bool isLast = r == lastRun && i == run.last;
            if (!(first && skipFirst) && !(isLast && dropLast)) {
                if (dinfo->dashIndex & 1)
                    *(*oddOut)-- = run.base[i];
                else
                    *(*evenOut)++ = run.base[i];
                if (--remaining <= 0) {
                    if (++dinfo->dashIndex == ndash) dinfo->dashIndex = 0;
                    remaining = dashes[dinfo->dashIndex];
                }
            }
            first = false;
            if (i == run.last) break;
        }
    }
    // Stores the distance already covered in the dash, so that a joining arc resumes there: 3
    // remaining of 4 gives offset 1.
    dinfo->dashOffset = dashes[dinfo->dashIndex] - remaining;
}

// Patterned or dashed arcs go out as one-pixel spans, so that the fill style applies. Translation
// overwrites pts and closes up the gaps in place; widths needs no matching change as its entries
// are all 1.
void sendPoints(DrawablePtr drawable, GCPtr gc, PointRecord* pts, int n, int* widths, bool useSpans) {
    if (n <= 0) return;
    if (!useSpans) {
        gc->ops->PolyPoint(drawable, gc, CoordModeOrigin, n, pts);
        return;
    }
    if (gc->translateToDrawable) {
        // Translated points that leave the 16-bit range are dropped.
        int kept = 0;
        for (int i = 0; i < n; ++i) {
            int64_t x = int64_t{pts[i].x} + drawable->x, y = int64_t{pts[i].y} + drawable->y;
            if (x < -32768 || x > 32767 || y < -32768 || y > 32767) continue;
            pts[kept].x = static_cast<short>(x);
            pts[kept].y = static_cast<short>(y);
            ++kept;
        }
        n = kept;
    }
    if (n) gc->ops->FillSpans(drawable, gc, n, pts, widths, 0);
}

}  // namespace

void miZeroPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, xArc* arcs) {
    if (narcs <= 0 || !arcs) return;
    size_t maxPts = 0;
    for (int i = 0; i < narcs; ++i) {
        const xArc& arc = arcs[i];
        // Large ellipses would overflow the 32-bit terms and go to the wide-arc code at once,
        // ahead of the remaining arcs of the request. Circles are exempt because their terms are
        // scaled down.
        if (arc.width != arc.height && (arc.width > kMaxZeroArcSize || arc.height > kMaxZeroArcSize)) {
            xArc copy = arc;
            miPolyArc(drawable, gc, 1, &copy);
            continue;
        }
        size_t n = pointBudget(arc) / 4;
        if (n > maxPts) maxPts = n;
    }
    if (!maxPts) return;
    // The budget above is of 4 * n + 16 points; each quadrant buffer of the
    // dashed path holds a quarter of that.
    size_t numPts = 4 * maxPts;
    bool dashed = gc->lineStyle != LineSolid;
    bool useSpans = gc->lineStyle != LineSolid || gc->fillStyle != FillSolid;
    ArcDashState dinfo;
    // Dashing doubles the array. The first half takes the output, drawn points growing up from its
    // bottom and gap points down from its top; the second half holds the four quadrant buffers.
    // The two outputs cannot meet, as together they hold no more than the buffers do.
    if (dashed) {
        numPts *= 2;
        miStepDash(gc->dashOffset, &dinfo.initialIndex, gc->dashes, gc->dashCount, &dinfo.initialOffset);
    }
    // Points of a 65535-pixel circle run to hundreds of thousands: the
    // arrays come from the heap past a small stack buffer.
    MiScratch<PointRecord, 1024> points;
    MiScratch<int, 1024> widths;
    // Without memory the remaining arcs are silently not drawn.
    if (!points.Reserve(numPts)) return;
    if (useSpans) {
        if (!widths.Reserve(numPts)) return;
        for (size_t i = 0; i < numPts; ++i) widths[i] = 1;
    }
    PointRecord* base = points.data();
    size_t half = numPts / 2;
    for (int i = 0; i < narcs; ++i) {
        const xArc& arc = arcs[i];
        if (arc.width != arc.height && (arc.width > kMaxZeroArcSize || arc.height > kMaxZeroArcSize)) continue;
        if (!dashed) {
            PointRecord* end = zeroArcPts(arc, base, base + numPts);
            sendPoints(drawable, gc, base, static_cast<int>(end - base), widths.data(), useSpans);
            continue;
        }
        PointRecord* evenOut = base;
        PointRecord* oddOut = base + half - 1;
        dinfo.moreArcs = narcs - 1 - i;
        miZeroArcDashPts(gc, arc, &dinfo, base + half, static_cast<int>(maxPts), &evenOut, &oddOut);
        dinfo.firstArcDone = true;
        sendPoints(drawable, gc, base, static_cast<int>(evenOut - base), widths.data(), useSpans);
        // Gap points are drawn only for double dashes. oddOut points at the next free slot, so the
        // first stored point is one above it.
        if (gc->lineStyle == LineDoubleDash) {
            PointRecord* off = oddOut + 1;
            int count = static_cast<int>(base + half - off);
            if (count > 0) {
                // Solid and stippled fills paint with the foreground, so the background is put in
                // its place for the gaps and the saved value is restored afterwards. The GC is
                // validated after both changes, before it is used again.
                bool recolour = gc->fillStyle == FillSolid || gc->fillStyle == FillStippled;
                XID fg = gc->foreground;
                if (recolour) {
                    XID bg = gc->background;
                    DoChangeGC(gc, GCForeground, &bg, 0);
                    ValidateGC(drawable, gc);
                }
                sendPoints(drawable, gc, off, count, widths.data(), useSpans);
                if (recolour) {
                    DoChangeGC(gc, GCForeground, &fg, 0);
                    ValidateGC(drawable, gc);
                }
            }
        }
    }
}
