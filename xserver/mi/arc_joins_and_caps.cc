// Joins and caps of wide arc ends and the degree trigonometry of the arc code.
#include "mi/arc_joins_and_caps.h"

#include <cmath>
#include <initializer_list>

#include "graphics_context_records.h"
#include "mi/arc_helpers.h"
#include "mi/fractional_polygons.h"
#include "operating_system.h"

// ---- Degree trigonometry ------------------------------------------------------

double miDcos(double a) {
    // A quotient equal to its own floor means a whole number of quarter turns. Those values come
    // from the switch, because std::cos of the rounded pi / 2 gives about 6e-17 instead of 0.
    if (std::floor(a / 90) == a / 90) {
        auto n = static_cast<int64_t>(a / 90);
        // The second remainder brings negative turns into 0 to 3: for a = -90, n is -1, -1 % 4 is
        // -1, and adding 4 gives 3, the default case.
        switch (((n % 4) + 4) % 4) {
        case 0: return 1;
        case 1: return 0;
        case 2: return -1;
        default: return 0;
        }
    }
    return std::cos(a * kPi / 180.0);
}

double miDsin(double a) {
    if (std::floor(a / 90) == a / 90) {
        auto n = static_cast<int64_t>(a / 90);
        switch (((n % 4) + 4) % 4) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 0;
        default: return -1;
        }
    }
    return std::sin(a * kPi / 180.0);
}

// The argument must lie in [-1, 1], outside which std::asin gives NaN; miGetArcPts ensures this by
// raising its radius to at least 1.
double miDasin(double v) {
    if (v == 0) return 0;
    if (v == 1.0) return 90.0;
    if (v == -1.0) return -90.0;
    return std::asin(v) * (180.0 / kPi);
}

// The results do not share one 360 degree range: (dx 1, dy -1) gives 315, while (dx 2, dy -1)
// gives about -26.6. Callers that subtract two directions must bring the difference back into
// range. A zero vector gives 0.
double miDatan2(double dy, double dx) {
    if (dy == 0) return dx < 0 ? 180.0 : 0.0;
    if (dx == 0) return dy > 0 ? 90.0 : -90.0;
    if (std::fabs(dy) == std::fabs(dx)) {
        if (dy > 0) return dx > 0 ? 45.0 : 135.0;
        return dx > 0 ? 315.0 : 225.0;
    }
    return std::atan2(dy, dx) * (180.0 / kPi);
}

// Both y differences are negated so that counter-clockwise on the screen counts as positive.
// Directions lie between -180 and 315, so a single correction by 360 is enough.
double angleBetween(PrecisePoint c, PrecisePoint p1, PrecisePoint p2) {
    double a1 = miDatan2(-(p1.y - c.y), p1.x - c.x);
    double a2 = miDatan2(-(p2.y - c.y), p2.x - c.x);
    double a = a2 - a1;
    if (a <= -180.0)
        a += 360.0;
    else if (a > 180.0)
        a -= 360.0;
    return a;
}

// ---- Arc points, joins and caps ----------------------------------------------

int miGetArcPts(const PreciseArc& arc, int first, PrecisePoint** list) {
    // Angles are negated because y grows downwards here while arc angles grow counter-clockwise.
    double st = -arc.angle1, et = -arc.angle2;
    double r = (arc.width > arc.height ? arc.width : arc.height) / 2.0;
    if (!(r > 0)) return 0;
    if (r < 1) r = 1;
    // The step is the angle whose sine is 1 / r, about one pixel along the curve, then shortened
    // to divide the sweep evenly. For r = 10 and a sweep of 180 degrees it is 5.74, steps is 31.4,
    // n becomes 32 and dt 5.625, giving 33 points.
    double dt = miDasin(1.0 / r);
    double steps = std::fabs(et / dt);
    // A round join never needs more points than one per 1/64 degree of a
    // huge pen; refuse anything the list arithmetic cannot hold.
    if (!(steps < 1.0e7) || first < 0) return 0;
    int n = static_cast<int>(steps) + 1;
    dt = et / n;
    int count = n + 1;
    // Later points come from cos(t + dt) = 2 cos(dt) cos(t) - cos(t - dt), and the same for the
    // sine, so the loop needs no trigonometric calls. n is at least 1, so the two starting points
    // always fit in the list.
    double c = 2 * miDcos(dt);
    size_t total = static_cast<size_t>(first) + static_cast<size_t>(count);
    auto* grown = static_cast<PrecisePoint*>(Xrealloc(*list, static_cast<unsigned long>(total * sizeof(PrecisePoint))));
    if (!grown) return 0;
    *list = grown;
    PrecisePoint* poly = grown;
    double hw = arc.width / 2.0, hh = arc.height / 2.0;
    double x0 = hw * miDcos(st), y0 = hh * miDsin(st);
    double x1 = hw * miDcos(st + dt), y1 = hh * miDsin(st + dt);
    double cx = arc.x + hw, cy = arc.y + hh;
    poly[first] = {cx + x0, cy + y0};
    poly[first + 1] = {cx + x1, cy + y1};
    for (int i = 2; i < count; ++i) {
        double x2 = c * x1 - x0, y2 = c * y1 - y0;
        poly[first + i] = {cx + x2, cy + y2};
        x0 = x1;
        y0 = y1;
        x1 = x2;
        y1 = y2;
    }
    // The last point is computed directly, so that rounding gathered by the recurrence does not
    // move the end of the arc.
    poly[first + count - 1] = {miDcos(st + et) * arc.width / 2.0 + cx, miDsin(st + et) * arc.height / 2.0 + cy};
    return count;
}

void translateBounds(ArcEnd* end, int x, int y, double fx, double fy) {
    double dx = x + fx, dy = y + fy;
    for (PrecisePoint* p : {&end->clock, &end->center, &end->counterClock}) {
        p->x -= dx;
        p->y -= dy;
    }
}

// Both ends are first re-expressed around the midpoint of their two placements. With x1 = 10 and
// x2 = 13, xorg is 11: 1 is subtracted from the first end's x and -2 from the second's, so neither
// moves on the screen.
void miArcJoin(DrawablePtr drawable, GCPtr gc, const ArcEnd* first, const ArcEnd* second, int x1, int y1, double fx1,
               double fy1, int x2, int y2, double fx2, double fy2) {
    int xorg = static_cast<int>((int64_t{x1} + x2) / 2), yorg = static_cast<int>((int64_t{y1} + y2) / 2);
    double fx = (fx1 + fx2) / 2, fy = (fy1 + fy2) / 2;
    ArcEnd left = *first, right = *second;
    translateBounds(&right, xorg - x2, yorg - y2, fx - fx2, fy - fy2);
    translateBounds(&left, xorg - x1, yorg - y1, fx - fx1, fy - fy1);
    // The facing corners coincide, so there is no gap to fill.
    if (right.clock.x == left.counterClock.x && right.clock.y == left.counterClock.y) return;
    PrecisePoint center = right.center;
    PrecisePoint corner, other;
    // The wedge lies on the side where the turn from the second end's clockwise corner to the
    // first's counter-clockwise corner is 0 to 180 degrees; otherwise the pair across the centre
    // is taken. In both cases a runs from corner to other.
    double a = angleBetween(center, right.clock, left.counterClock);
    if (0 <= a && a <= 180) {
        corner = right.clock;
        other = left.counterClock;
    } else {
        a = angleBetween(center, left.clock, right.counterClock);
        corner = left.clock;
        other = right.counterClock;
    }
    PrecisePoint poly[5];
    switch (gc->joinStyle) {
    case JoinRound: {
        double w = gc->lineWidth ? gc->lineWidth : 1;
        PreciseArc arc{
            center.x - w / 2, center.y - w / 2, w, w, -miDatan2(corner.y - center.y, corner.x - center.x), a};
        if (gc->lineWidth > kMiSppStepPen) {
            miFillSppArc(drawable, gc, center, w / 2, -arc.angle1, -arc.angle2, true, xorg, yorg, fx, fy);
            return;
        }
        // The three leading points run other, center, corner; the arc then goes from corner back
        // round to other and closes the outline. miGetArcPts may move the list, hence the address
        // of points.
        auto* points = static_cast<PrecisePoint*>(Xalloc(3 * sizeof(PrecisePoint)));
        if (!points) return;
        points[0] = other;
        points[1] = center;
        points[2] = corner;
        int n = miGetArcPts(arc, 3, &points);
        if (n > 0) miFillSppPoly(drawable, gc, n + 3, points, xorg, yorg, fx, fy);
        Xfree(points);
        return;
    }
    case JoinMiter:
        // The X protocol turns a miter into a bevel when the lines meet at less than 11 degrees,
        // which is a turn of more than 169.
        if (a < 169.0) {
            double bcx = corner.x - other.x, bcy = corner.y - other.y;
            double ec2 = (bcx * bcx + bcy * bcy) / 4;
            double acx = corner.x - center.x, acy = corner.y - center.y;
            double ac2 = acx * acx + acy * acy;
            double radicand = ac2 - ec2;
            double ae = std::sqrt(radicand > 0 ? radicand : 0);
            if (ae > 0) {
                // The tip lies beyond the chord's midpoint e by ec2 / ae, where the tangents at
                // both corners meet. With center (0, 0), corner (1, 0) and other (0, 1), ec2 is
                // 0.5, ae and de are 0.707, and the tip is (1, 1).
                double de = ec2 / ae;
                PrecisePoint e{(corner.x + other.x) / 2, (corner.y + other.y) / 2};
                poly[0] = corner;
                poly[1] = center;
                poly[2] = other;
                poly[3] = {e.x + de * (e.x - center.x) / ae, e.y + de * (e.y - center.y) / ae};
                poly[4] = corner;
                miFillSppPoly(drawable, gc, 5, poly, xorg, yorg, fx, fy);
                return;
            }
        }
        [[fallthrough]];
    default:
        poly[0] = corner;
        poly[1] = center;
        poly[2] = other;
        poly[3] = corner;
        miFillSppPoly(drawable, gc, 4, poly, xorg, yorg, fx, fy);
        return;
    }
}

void miArcCap(DrawablePtr drawable, GCPtr gc, const ArcEnd* end, int, int x, int y, double fx, double fy) {
    PrecisePoint corner = end->clock, other = end->counterClock, center = end->center;
    switch (gc->capStyle) {
    case CapProjecting: {
        // The cap's depth is the half cross-section turned by a quarter. With center (0, 0),
        // corner (0, -2) and other (0, 2), the two far points are (-2, -2) and (-2, 2).
        PrecisePoint poly[5] = {
            other,
            corner,
            {corner.x - (center.y - corner.y), corner.y + (center.x - corner.x)},
            {other.x - (other.y - center.y), other.y + (other.x - center.x)},
            other,
        };
        miFillSppPoly(drawable, gc, 5, poly, x, y, fx, fy);
        break;
    }
    case CapRound: {
        // This point differs from the centre on purpose: miRoundCap then sweeps between the two
        // corners instead of assuming a half disc. The placement is passed negated because
        // miRoundCap negates it again.
        PrecisePoint endPoint{center.x + 100, center.y};
        miRoundCap(drawable, gc, center, endPoint, corner, other, 0, -x, -y, fx, fy);
        break;
    }
    default: break;
    }
}

void miRoundCap(DrawablePtr drawable, GCPtr gc, PrecisePoint center, PrecisePoint end, PrecisePoint corner,
                PrecisePoint otherCorner, int, int x, int y, double fx, double fy) {
    double w = gc->lineWidth ? gc->lineWidth : 1;
    PreciseArc arc{center.x - w / 2, center.y - w / 2, w, w, -miDatan2(corner.y - center.y, corner.x - center.x), 0};
    if (std::fabs(center.x - end.x) <= kEpsilon && std::fabs(center.y - end.y) <= kEpsilon) {
        arc.angle2 = -180.0;
    } else {
        arc.angle2 = -miDatan2(otherCorner.y - center.y, otherCorner.x - center.x) - arc.angle1;
        if (arc.angle2 < 0) arc.angle2 += 360.0;
    }
    if (gc->lineWidth > kMiSppStepPen) {
        miFillSppArc(drawable, gc, center, w / 2, -arc.angle1, -arc.angle2, false, -x, -y, fx, fy);
        return;
    }
    PrecisePoint* points = nullptr;
    int n = miGetArcPts(arc, 0, &points);
    if (n > 0) miFillSppPoly(drawable, gc, n, points, -x, -y, fx, fy);
    Xfree(points);
}
