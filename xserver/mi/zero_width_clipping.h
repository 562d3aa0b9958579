// Clipping of one zero-width line to a box so that the pixels it keeps are
// exactly those the unclipped line lights inside the box, and the octant
// code and outcodes every zero-width line renderer shares.
#ifndef QZ_MI_MIZERCLIP_H
#define QZ_MI_MIZERCLIP_H

#include <cstdint>

// Octant code bits of a line from (x1, y1) to (x2, y2).
constexpr int XDECREASING = 4;  // x2 < x1
constexpr int YDECREASING = 2;  // y2 < y1
constexpr int YMAJOR = 1;       // |dx| <= |dy|: diagonals and single points too

// Outcode bits of a point against an inclusive box.
constexpr int OUT_LEFT = 8;
constexpr int OUT_RIGHT = 4;
constexpr int OUT_ABOVE = 2;
constexpr int OUT_BELOW = 1;

constexpr int miOctantCode(int64_t dx, int64_t dy) {
    int64_t adx = dx < 0 ? -dx : dx;
    int64_t ady = dy < 0 ? -dy : dy;
    return (dx < 0 ? XDECREASING : 0) | (dy < 0 ? YDECREASING : 0) | (adx <= ady ? YMAJOR : 0);
}

// The bias bit of a line's octant: 1 takes the axial step at an exact tie.
constexpr int miOctantBias(unsigned int biasWord, int octant) {
    return static_cast<int>((biasWord >> octant) & 1u);
}

constexpr int miOutcode(int64_t x, int64_t y, int64_t xmin, int64_t ymin, int64_t xmax, int64_t ymax) {
    int code = 0;
    if (x < xmin)
        code |= OUT_LEFT;
    else if (x > xmax)
        code |= OUT_RIGHT;
    if (y < ymin)
        code |= OUT_ABOVE;
    else if (y > ymax)
        code |= OUT_BELOW;
    return code;
}

// Clips the line to the inclusive box [xmin, xmax] x [ymin, ymax]. adx
// and ady are the absolute deltas of the unclipped line, octant its code,
// bias the screen's whole bias word, oc1 and oc2 the outcodes of its ends.
// Returns -1 when no pixel of the line's walk lies in the box. Otherwise
// returns 1 with each end that lay outside moved to the first (end 1) or
// last (end 2) pixel of the walk inside the box, and its clip flag set to
// the outcode bits it was clipped against (0 for an end left in place).
// Any 32-bit coordinates are handled: the crossing is computed in 128-bit
// arithmetic.
[[nodiscard]] int miZeroClipLine(int xmin, int ymin, int xmax, int ymax, int* x1, int* y1, int* x2, int* y2,
                                 unsigned int adx, unsigned int ady, int* pt1Clipped, int* pt2Clipped, int octant,
                                 unsigned int bias, int oc1, int oc2);

#endif
