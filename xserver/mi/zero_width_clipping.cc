#include "mi/zero_width_clipping.h"

#include <utility>

namespace {

using Wide = __int128;

// A distance of more than this many pixels from the moving end to the edge
// is measured from the other end instead, with the mirrored rounding.
constexpr int64_t kNearLimit = 32767;

// The number of pixels the line moves along the cross axis between the
// anchor and the crossing of an edge `distance` pixels away on the other
// axis. `along` is the line's delta on the distance axis, `cross` its delta
// on the cross axis; alongMajor tells whether the distance axis is the
// major one. `mirror` is set for the start measured from the far end and
// for the end measured from its near end: those round the tie the other
// way. The rounding terms make the result the exact Bresenham crossing.
int64_t CrossingSteps(int64_t distance, int64_t along, int64_t cross, bool alongMajor, bool far, bool mirror,
                      int bias) {
    Wide numerator = Wide{2} * distance * cross;
    Wide divisor = Wide{2} * along;
    Wide b = bias;
    if (alongMajor) return static_cast<int64_t>((numerator + along + (mirror ? b - 1 : -b)) / divisor);
    Wide tie = mirror ? -b : b - 1;
    if (far) return static_cast<int64_t>((numerator + cross + tie) / divisor);
    return static_cast<int64_t>((numerator - cross + tie) / divisor) + 1;
}

enum class Edge { Left, Above, Right, Below };

// The first edge oc names, in the order left, above, right, below.
Edge FirstEdge(int oc) {
    if (oc & OUT_LEFT) return Edge::Left;
    if (oc & OUT_ABOVE) return Edge::Above;
    if (oc & OUT_RIGHT) return Edge::Right;
    return Edge::Below;
}

}  // namespace

int miZeroClipLine(int xmin, int ymin, int xmax, int ymax, int* newX1, int* newY1, int* newX2, int* newY2,
                   unsigned int adx, unsigned int ady, int* pt1Clipped, int* pt2Clipped, int octant,
                   unsigned int biasWord, int oc1, int oc2) {
    int bias = static_cast<int>((biasWord >> octant) & 1u);
    bool xMajor = (octant & YMAJOR) == 0;
    int64_t x1 = *newX1, y1 = *newY1, x2 = *newX2, y2 = *newY2;
    int64_t xo1 = x1, yo1 = y1, xo2 = x2, yo2 = y2;
    bool swapped = false;
    int clip1 = 0, clip2 = 0;

    for (;;) {
        if ((oc1 & oc2) != 0) {
            *pt1Clipped = oc1;
            *pt2Clipped = oc2;
            return -1;
        }
        if ((oc1 | oc2) == 0) {
            if (swapped) {
                std::swap(x1, x2);
                std::swap(y1, y2);
                std::swap(clip1, clip2);
            }
            *newX1 = static_cast<int>(x1);
            *newY1 = static_cast<int>(y1);
            *newX2 = static_cast<int>(x2);
            *newY2 = static_cast<int>(y2);
            *pt1Clipped = clip1;
            *pt2Clipped = clip2;
            return 1;
        }
        if (oc1 == 0) {
            // Move the end that lies outside into the first place.
            std::swap(x1, x2);
            std::swap(y1, y2);
            std::swap(xo1, xo2);
            std::swap(yo1, yo2);
            std::swap(oc1, oc2);
            std::swap(clip1, clip2);
            swapped = !swapped;
        }
        clip1 |= oc1;
        // The start of the line measured from its far end, or its end from
        // the near end, rounds ties the other way.
        bool start = !swapped;
        Edge edge = FirstEdge(oc1);
        if (edge == Edge::Left || edge == Edge::Right) {
            // A vertical edge: x is set, y follows from the line.
            bool left = edge == Edge::Left;
            int64_t at = left ? xmin : xmax;
            int64_t distance = left ? at - xo1 : xo1 - at;
            int64_t anchor = yo1;
            bool far = distance > kNearLimit;
            if (far) {
                distance = left ? xo2 - at : at - xo2;
                anchor = yo2;
            }
            if (adx == 0 || distance < 0) return -1;
            int64_t t = CrossingSteps(distance, adx, ady, xMajor, far, start == far, bias);
            bool decreasing = (octant & YDECREASING) != 0;
            bool subtract = (static_cast<int>(decreasing) + static_cast<int>(far) + static_cast<int>(swapped)) & 1;
            x1 = at;
            y1 = subtract ? anchor - t : anchor + t;
        } else {
            // A horizontal edge: y is set, x follows from the line.
            bool above = edge == Edge::Above;
            int64_t at = above ? ymin : ymax;
            int64_t distance = above ? at - yo1 : yo1 - at;
            int64_t anchor = xo1;
            bool far = distance > kNearLimit;
            if (far) {
                distance = above ? yo2 - at : at - yo2;
                anchor = xo2;
            }
            if (ady == 0 || distance < 0) return -1;
            int64_t t = CrossingSteps(distance, ady, adx, !xMajor, far, start == far, bias);
            bool decreasing = (octant & XDECREASING) != 0;
            bool subtract = (static_cast<int>(decreasing) + static_cast<int>(far) + static_cast<int>(swapped)) & 1;
            y1 = at;
            x1 = subtract ? anchor - t : anchor + t;
        }
        oc1 = miOutcode(x1, y1, xmin, ymin, xmax, ymax);
    }
}
