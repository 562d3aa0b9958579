// Dash positions: every dashed renderer keeps its place in the GC's dash
// list as (index, offset) and moves it along with miStepDash. Even indices
// are on dashes (foreground), odd ones off dashes.
#ifndef QZ_MI_MIDASH_H
#define QZ_MI_MIDASH_H

#include "pixmap_records.h"

// Moves the dash position (*index, *offset) forward by dist pixels (dist
// >= 0) through the n dashes of list, wrapping after the last one. A step
// longer than the whole pattern is first reduced modulo its length, so it
// costs at most one pass over the list. Lists the GC layer would never
// hold (no dashes, or dashes that are all zero) leave the position alone.
void miStepDash(int dist, int* index, const unsigned char* list, int n, int* offset);

// One record of a polyline split into dashes: where a dash starts, the
// Bresenham increments and error of its segment at that point, whether it
// is an on dash (0) or an off dash (all bits set), and whether it is the
// first record of a segment.
struct DashRecord {
    PointRecord pt;
    int e1, e2;
    int e;
    int which;
    int newLine;
};
constexpr int kDashOn = 0;
constexpr int kDashOff = ~0;

// The record k (1-based) of *array, first growing the array by 16 records
// (Xrealloc) when k exceeds *capacity. On failure the old array is freed
// and null returned.
DashRecord* CheckDashStorage(DashRecord** array, int k, int* capacity);

// Splits the npt points of a polyline into dash records along the
// Bresenham pixels of its segments, for the nDash dashes starting offset
// pixels into the pattern. Returns an Xalloc'd array of *count + 1
// records (the last one: the polyline's end), or null when memory runs
// out or there is nothing to split (no points, no dashes, a zero dash).
DashRecord* miDashLine(int npt, const PointRecord* points, unsigned int nDash, const unsigned char* dashes,
                       unsigned int offset, int* count);

#endif
