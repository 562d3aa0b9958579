// Dash stepping: exact positions, and steps that add up; splitting a
// polyline into dash records, and the records' storage.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <random>
#include <vector>

#include "alloc_fault.h"
#include "mi/dashes.h"

namespace {

// Index of the current dash and pixels already used of it, compared as one value.
struct Position {
    int index, offset;
    bool operator==(const Position&) const = default;
};

// miStepDash updates its two position arguments in place; working on the by-value copy leaves the
// caller's position as it was.
Position Step(const std::vector<unsigned char>& dashes, Position from, int dist) {
    miStepDash(dist, &from.index, dashes.data(), static_cast<int>(dashes.size()), &from.offset);
    return from;
}

TEST(MiStepDash, Positions) {
    struct Case {
        const char* name;
        std::vector<unsigned char> dashes;
        Position from;
        int dist;
        Position expected;
    };
    // For the whole pattern from (2, 1): 2 finishes the dash of 3, then 4, 1 and 2 are used up,
    // and the last 1 lands at offset 1 of index 2 again.
    const Case cases[] = {
        {"{4,4}: 4 reaches the off dash", {4, 4}, {0, 0}, 4, {1, 0}},
        {"{4,4}: 3 more stay in it", {4, 4}, {1, 0}, 3, {1, 3}},
        {"within the current dash", {4, 4}, {0, 1}, 2, {0, 3}},
        {"{1,2,3,4} offset 5 starts at (2, 2)", {1, 2, 3, 4}, {0, 0}, 5, {2, 2}},
        {"a whole pattern returns to the same place", {1, 2, 3, 4}, {2, 1}, 10, {2, 1}},
        {"many patterns wrap by the modulo first", {3, 5}, {1, 2}, 8 * 1000000 + 1, {1, 3}},
        {"the largest distance", {255, 1}, {0, 0}, INT_MAX, {1, 0}},  // INT_MAX % 256 = 255
        {"0 moves nothing", {4, 4}, {1, 2}, 0, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Step(c.dashes, c.from, c.dist), c.expected);
    }
}

TEST(MiStepDash, StepsAddUp) {
    std::mt19937 rng(3441);
    std::uniform_int_distribution<int> length(1, 255), count(1, 6), dist(0, 3000);
    for (int n = 0; n < 2000; ++n) {
        std::vector<unsigned char> dashes(2 * count(rng));
        for (auto& d : dashes) d = static_cast<unsigned char>(length(rng));
        Position start = Step(dashes, {0, 0}, dist(rng));
        int a = dist(rng), b = dist(rng);
        // Walking a and then b has to end where one walk of a + b does, whichever dash boundaries
        // or pattern ends lie between. The sum is at most 6000, so it can't overflow.
        ASSERT_EQ(Step(dashes, Step(dashes, start, a), b), Step(dashes, start, a + b)) << n;
        Position p = Step(dashes, start, a);
        ASSERT_GE(p.offset, 0);
        ASSERT_LT(p.offset, dashes[p.index]);
    }
}

TEST(MiStepDash, ListsTheGCNeverHoldsLeaveThePositionAlone) {
    std::vector<unsigned char> zeros = {0, 0};
    EXPECT_EQ(Step(zeros, {0, 0}, 7), (Position{0, 0}));
    Position p{0, 0};
    miStepDash(5, &p.index, nullptr, 0, &p.offset);
    EXPECT_EQ(p, (Position{0, 0}));
}

// A comparable and printable copy of a DashRecord: position, error term, on/off state and whether
// the record opens a new segment.
struct Record {
    int x, y;
    int e;
    bool on;
    bool newLine;
    bool operator==(const Record&) const = default;
};

// GoogleTest finds this operator when a vector comparison fails and prints readable records
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "(" << r.x << "," << r.y << " e" << r.e << (r.on ? " on" : " off") << (r.newLine ? " new" : "")
               << ")";
}

TEST(MiDashLine, RecordsStartEachDashAlongTheBresenhamPixels) {
    struct Case {
        const char* name;
        std::vector<PointRecord> points;
        std::vector<unsigned char> dashes;
        unsigned int offset;
        std::vector<Record> expected;  // count records, then the end record
    };
    // In the odd case the pattern is 6 long, and each pass over its three dashes swaps on and off.
    // The offset is 100001 passes, an odd number, plus 2, so the line starts at index 1 with the
    // state flipped to on. That dash covers one pixel, the 3 that follows is off from x = 1, and
    // index 0 is on from x = 4. In the tie cases the error starts at 2 * 1 - 2 = 0; a step that
    // includes the minor axis changes it by -2, a major step alone by +2.
    const Case cases[] = {
        {"horizontal {3,2}: the dash ending at the end starts nothing",
         {{0, 0}, {10, 0}},
         {3, 2},
         0,
         {{0, 0, -10, true, true},
          {3, 0, -10, false, false},
          {5, 0, -10, true, false},
          {8, 0, -10, false, false},
          {10, 0, -10, false, false}}},
        {"{1,2,3,4} offset 5 starts two pixels into the third dash",
         {{0, 0}, {0, 6}},
         {1, 2, 3, 4},
         5,
         {{0, 0, -6, true, true}, {0, 1, -6, false, false}, {0, 5, -6, true, false}, {0, 6, -6, true, false}}},
        {"a used-up dash at a corner flips after the next segment's first pixel; a repeated point is skipped",
         {{0, 0}, {4, 0}, {4, 0}, {4, 3}},
         {2, 2},
         0,
         {{0, 0, -4, true, true},
          {2, 0, -4, false, false},
          {4, 0, -3, false, true},
          {4, 1, -3, true, false},
          {4, 3, -3, true, false}}},
        {"rightward tie: the minor step comes first",
         {{0, 0}, {2, 1}},
         {1, 1},
         0,
         {{0, 0, 0, true, true}, {1, 1, -2, false, false}, {2, 1, 0, false, false}}},
        {"leftward tie: the major step alone",
         {{2, 0}, {0, 1}},
         {1, 1},
         0,
         {{2, 0, 0, true, true}, {1, 0, 2, false, false}, {0, 1, 0, false, false}}},
        {"an offset of many patterns of an odd count wraps with its on/off state",
         {{0, 0}, {5, 0}},
         {2, 1, 3},
         6 * 100001 + 2,
         {{0, 0, -5, true, true}, {1, 0, -5, false, false}, {4, 0, -5, true, false}, {5, 0, -5, true, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int count = -1;
        DashRecord* records = miDashLine(static_cast<int>(c.points.size()), c.points.data(),
                                         static_cast<unsigned int>(c.dashes.size()), c.dashes.data(), c.offset, &count);
        ASSERT_NE(records, nullptr);
        std::vector<Record> got;
        // The bound is inclusive because count leaves out the end record, which sits at
        // records[count].
        for (int i = 0; i <= count; ++i) {
            const DashRecord& r = records[i];
            EXPECT_TRUE(r.which == kDashOn || r.which == kDashOff);
            // The on/off kind shrinks to a bool here, which is why the line before checks that it
            // is one of the two known values.
            got.push_back(Record{r.pt.x, r.pt.y, r.e, r.which == kDashOn, r.newLine != 0});
        }
        // The array belongs to the caller. The values are copied out by now, so it can be released
        // before the comparison.
        Xfree(records);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(MiDashLine, NothingToSplitOrNoMemoryGivesNull) {
    PointRecord points[] = {{0, 0}, {40, 9}};
    unsigned char dashes[] = {1, 1};
    // One zero length is enough to refuse the list, even beside a valid dash.
    unsigned char zero[] = {3, 0};
    int count = 7;
    EXPECT_EQ(miDashLine(0, points, 2, dashes, 0, &count), nullptr);
    EXPECT_EQ(miDashLine(2, points, 0, dashes, 0, &count), nullptr);
    EXPECT_EQ(miDashLine(2, points, 2, zero, 0, &count), nullptr);
    // Forty pixels of single-pixel dashes need the storage to grow twice.
    for (long nth = 1; nth <= 3; ++nth) {
        // The line yields 41 records with its end record, so capacity goes 16, 32, 48. Failing
        // allocation 1, 2 and 3 in turn covers the first block and both growths.
        allocfault::FailNth(nth);
        EXPECT_EQ(miDashLine(2, points, 2, dashes, 0, &count), nullptr) << nth;
    }
    // Zero turns the injected failure off, so the same arguments now succeed.
    allocfault::FailNth(0);
    DashRecord* records = miDashLine(2, points, 2, dashes, 0, &count);
    ASSERT_NE(records, nullptr);
    // The longer axis spans 40 steps. With dashes of one pixel, x = 0 to 39 each start a record,
    // and the end record at x = 40 isn't counted.
    EXPECT_EQ(count, 40);
    Xfree(records);
}

// The second argument is the number of records needed, and the result points at the last of them:
// asking for 16 gives array + 15 without growing, asking for 17 raises the capacity to 32.
TEST(CheckDashStorage, GrowsBySixteenAndFreesOnFailure) {
    DashRecord* array = nullptr;
    int capacity = 0;
    DashRecord* first = CheckDashStorage(&array, 1, &capacity);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, array);
    EXPECT_EQ(capacity, 16);
    EXPECT_EQ(CheckDashStorage(&array, 16, &capacity), array + 15);
    EXPECT_EQ(capacity, 16);
    // Growth may move the block, so the result is stored first and array is read afterwards.
    // Inside one EXPECT_EQ the order of the two reads would be unspecified.
    DashRecord* grown = CheckDashStorage(&array, 17, &capacity);
    EXPECT_EQ(grown, array + 16);
    EXPECT_EQ(capacity, 32);
    allocfault::FailNth(1);
    EXPECT_EQ(CheckDashStorage(&array, 33, &capacity), nullptr);
    allocfault::FailNth(0);
    // The failed growth released the old block and cleared the pointer, so there is nothing left
    // for the test to free.
    EXPECT_EQ(array, nullptr);
}

}  // namespace
