/*
 * Gathers horizontal spans, list by list, into groups and draws a group so that overlapping pieces
 * are merged before they reach FillSpans. Appending hands a list's arrays to the group and may
 * carve the same pixels out of a second group, so two colours do not both claim them. The merging
 * draw buckets spans by row, sorts each row by x, and joins spans that overlap or touch; the plain
 * draw sends each list as it is. Both draws leave the group empty but keep its array of lists,
 * which is released separately. A group therefore has to be initialised first, then filled and
 * drawn as often as needed, and freed last.
 */
#include "mi/spans.h"

#include <climits>
#include <cstring>
#include <utility>

#include "graphics_context_records.h"
#include "operating_system.h"

namespace {

// An inverted range, so the first list appended sets both bounds: rows 5 to 9 turn 32767 and
// -32767 into ymin 5 and ymax 9.
constexpr int kEmptyYmin = 32767;
constexpr int kEmptyYmax = -32767;
// Spare slots a list gains when a subtraction has to split a span.
constexpr int kSplitRoom = 8;
// Rows of fewer spans are sorted by insertion.
constexpr int kInsertionSortLimit = 9;

// Nulling the pointers keeps a caller whose list was turned away from holding on to freed arrays.
void FreeList(SpanList* list) {
    Xfree(list->points);
    Xfree(list->widths);
    list->points = nullptr;
    list->widths = nullptr;
}

void Empty(SpanGroup* group) {
    group->count = 0;
    group->ymin = kEmptyYmin;
    group->ymax = kEmptyYmax;
}

// Grows a capacity to (capacity + 8) * 2 entries: 16, 48, 112, ...
// false when that no longer fits an int.
bool NextCapacity(int capacity, int* next) {
    // Tested before the arithmetic: at the limit, capacity + 8 is INT_MAX / 2, whose double still
    // fits an int.
    if (capacity > INT_MAX / 2 - 8) return false;
    *next = (capacity + 8) * 2;
    return true;
}

// Returns null on overflow or failed allocation, so callers store the result only after testing it
// and otherwise keep their old pointer. Elements are moved as raw bytes, so T has to be a plain
// record.
template <typename T>
T* Resize(T* block, size_t count) {
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(Xrealloc(block, static_cast<unsigned long>(count * sizeof(T))));
}

void ExchangeSpans(DDXPointPtr points, int* widths, int a, int b) {
    std::swap(points[a], points[b]);
    std::swap(widths[a], widths[b]);
}

// Shifts larger x values one slot right until the saved span fits. Points and widths are parallel
// arrays, so each move has to be made in both.
void InsertionSortSpansX(DDXPointPtr points, int* widths, int n) {
    for (int i = 1; i < n; ++i) {
        if (points[i].x >= points[i - 1].x) continue;
        PointRecord point = points[i];
        int width = widths[i];
        int j = i;
        while (j > 0 && points[j - 1].x > point.x) {
            points[j] = points[j - 1];
            widths[j] = widths[j - 1];
            --j;
        }
        points[j] = point;
        widths[j] = width;
    }
}

}  // namespace

void miInitSpanGroup(SpanGroup* group) {
    group->capacity = 0;
    group->lists = nullptr;
    Empty(group);
}

// On success the group's copy shares the caller's arrays, so the caller must not free them
// afterwards. The other group has to be a different one, or the list would erase itself right
// after being stored.
void miAppendSpans(SpanGroup* group, SpanGroup* other, SpanList* list) {
    if (list->count <= 0) {
        FreeList(list);
        return;
    }
    if (group->count == group->capacity) {
        int capacity = 0;
        SpanList* lists = nullptr;
        if (NextCapacity(group->capacity, &capacity)) lists = Resize(group->lists, static_cast<size_t>(capacity));
        if (!lists) {
            FreeList(list);
            return;
        }
        // The array may have moved, so a SpanList pointer taken from the group before an append
        // may no longer be valid.
        group->lists = lists;
        group->capacity = capacity;
    }
    group->lists[group->count++] = *list;
    int y0 = list->points[0].y;
    int y1 = list->points[list->count - 1].y;
    if (y0 < group->ymin) group->ymin = y0;
    if (y1 > group->ymax) group->ymax = y1;
    // Row ranges that share even one row overlap: skipping those would draw
    // that row's common pixels in both colours, twice.
    if (other && other->ymin <= y1 && y0 <= other->ymax) miSubtractSpans(other, list);
}

// Walks each list and sub together in y order with two cursors, which relies on both being sorted
// by row. After a comparison only the list cursor moves on, so several list spans on one row meet
// the same sub span. Spans are half-open: x 10 with width 5 covers 10 to 14, and one starting at
// 15 does not overlap it. The group's ymin and ymax are not narrowed, so they remain outer bounds
// even if a list ends up with no spans.
void miSubtractSpans(SpanGroup* group, const SpanList* sub) {
    if (sub->count <= 0) return;
    int subFirst = sub->points[0].y;
    int subLast = sub->points[sub->count - 1].y;
    for (int l = 0; l < group->count; ++l) {
        SpanList* list = &group->lists[l];
        if (list->count <= 0) continue;
        if (list->points[0].y > subLast || subFirst > list->points[list->count - 1].y) continue;
        // Free slots known to lie behind this list's last span. The real array size is not
        // recorded, so the count starts at zero and grows as spans are dropped.
        int spare = 0;
        int i = 0;  // list cursor
        int s = 0;  // sub cursor
        for (;;) {
            while (i < list->count && list->points[i].y < sub->points[s].y) ++i;
            if (i == list->count) break;
            while (s < sub->count && sub->points[s].y < list->points[i].y) ++s;
            if (s == sub->count) break;
            if (sub->points[s].y == list->points[i].y) {
                int xmin = sub->points[s].x;
                int xmax = xmin + sub->widths[s];
                int x = list->points[i].x;
                int end = x + list->widths[i];
                if (xmin >= end || x >= xmax) {
                    // No overlap.
                } else if (xmin <= x && xmax >= end) {
                    // Wholly covered: drop the span; the cursor stays on the one moving into its place.
                    int later = list->count - i - 1;
                    std::memmove(&list->points[i], &list->points[i + 1], sizeof(PointRecord) * later);
                    std::memmove(&list->widths[i], &list->widths[i + 1], sizeof(int) * later);
                    --list->count;
                    ++spare;
                    continue;
                } else if (xmin <= x) {
                    // Trims the left end: a span covering 10 to 29 less a sub span covering 5 to
                    // 14 becomes x 15, width 15.
                    list->points[i].x = static_cast<short>(xmax);
                    list->widths[i] = end - xmax;
                } else if (xmax >= end) {
                    list->widths[i] = xmin - x;
                } else {
                    // The sub span lies inside: split in two.
                    if (spare == 0) {
                        // Room for eight splits: a list of 5 spans gets 13 slots, and each split
                        // uses one.
                        size_t room = static_cast<size_t>(list->count) + kSplitRoom;
                        DDXPointPtr points = Resize(list->points, room);
                        // Leaves the loop over this list and goes on with the next. If only the
                        // points have grown by then, the list is still valid, because its arrays
                        // need only hold at least count entries.
                        if (!points) break;
                        list->points = points;
                        int* widths = Resize(list->widths, room);
                        if (!widths) break;
                        list->widths = widths;
                        spare = kSplitRoom;
                    }
                    // Counts span i itself, so the shift leaves a copy of it in both i and i + 1,
                    // each with the right y. Taking 15 to 19 out of 10 to 29 then gives x 10,
                    // width 5 and x 20, width 10.
                    int later = list->count - i;
                    std::memmove(&list->points[i + 1], &list->points[i], sizeof(PointRecord) * later);
                    std::memmove(&list->widths[i + 1], &list->widths[i], sizeof(int) * later);
                    ++list->count;
                    --spare;
                    list->widths[i] = xmin - x;
                    ++i;
                    list->points[i].x = static_cast<short>(xmax);
                    list->widths[i] = end - xmax;
                }
            }
            ++i;
        }
    }
}

// Partitions around the x in slot 0, then moves that span to slot j, its final place, which
// neither part includes. The result is not stable for equal x, which does not matter to the merge
// that follows.
void QuickSortSpansX(DDXPointPtr points, int* widths, int n) {
    // Recurse into the smaller part and loop on the larger, so the depth
    // stays logarithmic whatever the input.
    while (n >= kInsertionSortLimit) {
        int m = n / 2;
        if (points[m].x > points[0].x) ExchangeSpans(points, widths, m, 0);
        if (points[m].x > points[n - 1].x) ExchangeSpans(points, widths, m, n - 1);
        if (points[m].x > points[0].x) ExchangeSpans(points, widths, m, 0);
        int pivot = points[0].x;
        int i = 0;
        int j = n;
        // The downward scan needs no bounds test because the pivot in slot 0 stops it; the upward
        // scan has no such stop and tests for n. Both halt on equal x, so a row of identical
        // values still splits near the middle.
        do {
            do {
                ++i;
            } while (i != n && points[i].x < pivot);
            do {
                --j;
            } while (pivot < points[j].x);
            if (i < j) ExchangeSpans(points, widths, i, j);
        } while (i < j);
        ExchangeSpans(points, widths, 0, j);
        int upper = n - j - 1;
        if (upper < j) {
            if (upper > 1) QuickSortSpansX(points + j + 1, widths + j + 1, upper);
            n = j;
        } else {
            if (j > 1) QuickSortSpansX(points, widths, j);
            points += j + 1;
            widths += j + 1;
            n = upper;
        }
    }
    if (n > 1) InsertionSortSpansX(points, widths, n);
}

// Keeps one open run from start to end and writes it out when a gap appears. Spans 10 to 14, 12 to
// 21 and 22 to 24 become x 10, width 15, because x 22 equals the running end. Input must be sorted
// by x and lie on one row.
int UniquifySpansX(const SpanList* list, DDXPointPtr outPoints, int* outWidths) {
    if (list->count <= 0) return 0;
    // Saved up front, since writing the output may overwrite the first input span.
    short y = list->points[0].y;
    int start = list->points[0].x;
    int end = start + list->widths[0];
    int written = 0;
    for (int i = 1; i < list->count; ++i) {
        int x = list->points[i].x;
        int xend = x + list->widths[i];
        if (x > end) {
            outPoints[written] = PointRecord{static_cast<short>(start), y};
            outWidths[written] = end - start;
            ++written;
            start = x;
            end = xend;
        } else if (xend > end) {
            end = xend;
        }
    }
    outPoints[written] = PointRecord{static_cast<short>(start), y};
    outWidths[written] = end - start;
    return written + 1;
}

// Works in the order count, place, sort, merge, then draws everything at once, with rows ascending
// and x ascending within each row.
void miFillUniqueSpanGroup(DrawablePtr drawable, GCPtr gc, SpanGroup* group) {
    if (group->count == 0) return;
    if (group->count == 1) {
        SpanList* list = &group->lists[0];
        gc->ops->FillSpans(drawable, gc, list->count, list->points, list->widths, TRUE);
        FreeList(list);
        Empty(group);
        return;
    }

    // Bucket the spans by row: count each row's spans, then place every
    // span at its row's next slot of one array, in the order appended.
    int ymin = group->ymin;
    int rows = group->ymax - ymin + 1;
    size_t* rowStart = nullptr;
    if (rows > 0) rowStart = static_cast<size_t*>(Xalloc(sizeof(size_t) * (static_cast<unsigned long>(rows) + 1)));
    if (!rowStart) {
        // Disposal loops over group->count, so it has to come before the group is emptied.
        miDisposeSpanGroup(group);
        Empty(group);
        return;
    }
    for (int r = 0; r <= rows; ++r) rowStart[r] = 0;
    for (int l = 0; l < group->count; ++l) {
        const SpanList* list = &group->lists[l];
        for (int i = 0; i < list->count; ++i) {
            int index = list->points[i].y - ymin;
            // Counting one slot ahead makes the running sum below yield row starts: rows with 2, 0
            // and 3 spans give 0, 2, 2, 5, the last being the total.
            if (index >= 0 && index < rows) ++rowStart[index + 1];
        }
    }
    for (int r = 0; r < rows; ++r) rowStart[r + 1] += rowStart[r];
    size_t total = rowStart[rows];
    // Subtraction may have left every list without spans, so total can be zero; at least one entry
    // is requested anyway.
    auto* points = static_cast<DDXPointPtr>(Xalloc(sizeof(PointRecord) * (total ? total : 1)));
    auto* widths = static_cast<int*>(Xalloc(sizeof(int) * (total ? total : 1)));
    if (!points || !widths) {
        Xfree(points);
        Xfree(widths);
        Xfree(rowStart);
        miDisposeSpanGroup(group);
        Empty(group);
        return;
    }
    for (int l = 0; l < group->count; ++l) {
        SpanList* list = &group->lists[l];
        for (int i = 0; i < list->count; ++i) {
            int index = list->points[i].y - ymin;
            if (index < 0 || index >= rows) continue;
            // Advancing the start as spans are placed turns it into the row's end, which the merge
            // loop reads.
            size_t at = rowStart[index]++;
            points[at] = list->points[i];
            widths[at] = list->widths[i];
        }
        FreeList(list);
    }

    // rowStart[r] now is the end of row r. Sort and merge each row, writing
    // the result over the front of the same arrays (never ahead of what is
    // still to be read).
    int count = 0;
    size_t start = 0;
    for (int r = 0; r < rows; ++r) {
        size_t end = rowStart[r];
        size_t n = end - start;
        if (n == 1) {
            points[count] = points[start];
            widths[count] = widths[start];
            ++count;
        } else if (n > 1) {
            QuickSortSpansX(points + start, widths + start, static_cast<int>(n));
            SpanList row{static_cast<int>(n), points + start, widths + start};
            count += UniquifySpansX(&row, points + count, widths + count);
        }
        start = end;
    }
    gc->ops->FillSpans(drawable, gc, count, points, widths, TRUE);
    Xfree(points);
    Xfree(widths);
    Xfree(rowStart);
    Empty(group);
}

// Does not merge across lists, so a pixel shared by two of them is drawn twice.
void miFillSpanGroup(DrawablePtr drawable, GCPtr gc, SpanGroup* group) {
    for (int l = 0; l < group->count; ++l) {
        SpanList* list = &group->lists[l];
        gc->ops->FillSpans(drawable, gc, list->count, list->points, list->widths, TRUE);
        FreeList(list);
    }
    Empty(group);
}

void miDisposeSpanGroup(SpanGroup* group) {
    for (int l = 0; l < group->count; ++l) FreeList(&group->lists[l]);
}

// Release the lists first, by drawing or by miDisposeSpanGroup, since this array holds the group's
// pointers to their storage. With count at 0, the zero capacity makes the next append allocate
// afresh.
void miFreeSpanGroup(SpanGroup* group) {
    Xfree(group->lists);
    group->lists = nullptr;
    group->capacity = 0;
}
