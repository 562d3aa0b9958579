/*
 * Keeps a renderer's place in a dash list and cuts polylines into dashes. miStepDash works from a
 * distance alone and changes just the caller's index and offset. miDashLine instead walks each
 * segment pixel by pixel with a Bresenham error term, asking CheckDashStorage for one record at a
 * time so that the array grows as dashes turn up.
 */
#include "mi/dashes.h"

#include <cstdlib>

#include "operating_system.h"

void miStepDash(int dist, int* index, const unsigned char* list, int n, int* offset) {
    if (!list || n <= 0 || dist < 0) return;
    int dashIndex = *index;
    if (dashIndex < 0 || dashIndex >= n) dashIndex = 0;
    int dashOffset = *offset;
    // Unsigned, as every caller's distances are non-negative.
    auto remaining = static_cast<unsigned int>(list[dashIndex] - dashOffset);
    if (static_cast<unsigned int>(dist) < remaining) {
        *index = dashIndex;
        *offset = dashOffset + dist;
        return;
    }
    unsigned int rest = static_cast<unsigned int>(dist) - remaining;
    if (++dashIndex == n) dashIndex = 0;
    unsigned int total = 0;
    for (int i = 0; i < n; ++i) total += list[i];
    // Nothing has been written back yet, so the caller's position stays as it was; going on would
    // divide by zero in the modulo below.
    if (total == 0) return;
    if (rest >= total) rest %= total;
    // Landing exactly on a boundary moves to the next dash. With list {4, 2}, index 0, offset 1
    // and dist 9, three pixels finish the first dash, the other 6 reduce to 0, and the result is
    // index 1, offset 0.
    while (rest >= list[dashIndex]) {
        rest -= list[dashIndex];
        if (++dashIndex == n) dashIndex = 0;
    }
    *index = dashIndex;
    *offset = static_cast<int>(rest);
}

DashRecord* CheckDashStorage(DashRecord** array, int k, int* capacity) {
    if (k > *capacity) {
        // One step of 16 is enough because miDashLine raises k by one at a time. Growing may move
        // the array, so record pointers from earlier calls must not be kept.
        int grown = *capacity + 16;
        auto* fresh = static_cast<DashRecord*>(Xrealloc(*array, sizeof(DashRecord) * static_cast<size_t>(grown)));
        if (!fresh) {
            Xfree(*array);
            *array = nullptr;
            return nullptr;
        }
        *array = fresh;
        *capacity = grown;
    }
    return &(*array)[k - 1];
}

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

}  // namespace

DashRecord* miDashLine(int npt, const PointRecord* points, unsigned int nDash, const unsigned char* dashes,
                       unsigned int offset, int* count) {
    *count = 0;
    if (npt <= 0 || !points || nDash == 0 || !dashes) return nullptr;
    unsigned long total = 0;
    for (unsigned int i = 0; i < nDash; ++i) {
        if (dashes[i] == 0) return nullptr;  // a zero dash would never be left
        total += dashes[i];
    }
    // Twice the pattern brings both the index and the on/off state back.
    offset = static_cast<unsigned int>(offset % (2 * total));

    // The starting dash.
    unsigned int index = 0;
    int which = kDashOn;
    while (offset >= dashes[index]) {
        offset -= dashes[index];
        if (++index == nDash) index = 0;
        which = ~which;
    }
    int used = static_cast<int>(offset);
    int length = dashes[index];

    DashRecord* records = nullptr;
    int capacity = 0;
    int n = 0;
    int e = 0, e1 = 0, e2 = 0;
    int firstE = 0;
    PointRecord last = points[0];
    for (int i = 0; i + 1 < npt; ++i) {
        PointRecord p1 = points[i], p2 = points[i + 1];
        last = p2;
        if (p1.x == p2.x && p1.y == p2.y) continue;
        bool lastSegment = i + 2 == npt;
        int dx = p2.x - p1.x, dy = p2.y - p1.y;
        int adx = std::abs(dx), ady = std::abs(dy);
        int signdx = Sign(dx), signdy = Sign(dy);
        bool xMajor = adx > ady;
        int du = xMajor ? adx : ady, dv = xMajor ? ady : adx;
        // e1 is added when just the major axis moves, e2 when both do. For dx 5 and dy 2 they are
        // 4 and -6, and e starts at -1.
        e1 = 2 * dv;
        e2 = 2 * dv - 2 * du;
        e = 2 * dv - du;
        firstE = e;
        DashRecord* r = CheckDashStorage(&records, ++n, &capacity);
        if (!r) return nullptr;
        *r = DashRecord{p1, e1, e2, e, which, 1};
        int x = p1.x, y = p1.y;
        for (int left = du; left > 0; --left) {
            // The tie rule follows the sign of dx for either major axis.
            if ((signdx > 0 && e < 0) || (signdx <= 0 && e <= 0)) {
                e += e1;
            } else {
                if (xMajor)
                    y += signdy;
                else
                    x += signdx;
                e += e2;
            }
            if (xMajor)
                x += signdx;
            else
                y += signdy;
            ++used;
            // At a joint the switch waits for the next segment's first step, since that segment
            // opens with its own record at the same point; used may therefore exceed length.
            if (used >= length && (left > 1 || lastSegment)) {
                which = ~which;
                r = CheckDashStorage(&records, ++n, &capacity);
                if (!r) return nullptr;
                *r = DashRecord{{static_cast<short>(x), static_cast<short>(y)}, e1, e2, e, which, 0};
                if (++index == nDash) index = 0;
                length = dashes[index];
                used = 0;
            }
        }
    }
    // A dash that ends exactly at the end starts nothing.
    if (used == 0 && n != 0) {
        --n;
        which = ~which;
    }
    // The end record sits after the counted ones, possibly in the slot just given up.
    DashRecord* r = CheckDashStorage(&records, n + 1, &capacity);
    if (!r) return nullptr;
    *r = DashRecord{last, e1, e2, firstE, which, 0};
    *count = n;
    return records;
}
