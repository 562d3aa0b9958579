// Span groups: appending, subtraction between the groups of a double-dashed
// line, and drawing the union with each pixel touched once.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "mi/spans.h"
#include "recording_drawable.h"

namespace {

using rec::Span;

// The arrays come from Xalloc because a group takes them over when the list is appended. A list
// used only for subtraction stays with the test, which frees it.
SpanList MakeList(const std::vector<Span>& spans) {
    SpanList list{static_cast<int>(spans.size()), nullptr, nullptr};
    // At least one element is allocated, so an empty list still has real arrays and no request for
    // zero bytes is made.
    size_t n = std::max<size_t>(spans.size(), 1);
    list.points = static_cast<DDXPointPtr>(Xalloc(sizeof(PointRecord) * n));
    list.widths = static_cast<int*>(Xalloc(sizeof(int) * n));
    for (size_t i = 0; i < spans.size(); ++i) {
        list.points[i] = PointRecord{static_cast<short>(spans[i].x), static_cast<short>(spans[i].y)};
        list.widths[i] = spans[i].width;
    }
    return list;
}

std::vector<Span> Spans(const SpanList& list) {
    std::vector<Span> out;
    for (int i = 0; i < list.count; ++i) out.push_back(Span{list.points[i].x, list.points[i].y, list.widths[i]});
    return out;
}

// Ties a span group's memory to a scope. It must not be copied, since both destructors would then
// release the same lists.
struct Group {
    SpanGroup group;
    Group() { miInitSpanGroup(&group); }
    ~Group() {
        // The lists go first, while the array that holds them still exists.
        miDisposeSpanGroup(&group);
        miFreeSpanGroup(&group);
    }
    // With another group given, the appended spans are also cut out of that group's lists. Without
    // one, nothing is subtracted.
    void Append(const std::vector<Span>& spans, Group* other = nullptr) {
        SpanList list = MakeList(spans);
        miAppendSpans(&group, other ? &other->group : nullptr, &list);
    }
};

TEST(MiSpanGroup, AppendingNoSpansLeavesTheGroupAlone) {
    Group g;
    g.Append({});
    EXPECT_EQ(g.group.count, 0);
    EXPECT_EQ(g.group.capacity, 0);
    // An inverted range stands for an empty group: the first real span lowers ymin and raises
    // ymax, with no special case.
    EXPECT_EQ(g.group.ymin, 32767);
    EXPECT_EQ(g.group.ymax, -32767);
}

TEST(MiSpanGroup, ArrayGrowsBy16Then48) {
    Group g;
    // Sixteen lists of one span fill the first array exactly, so the next append has to enlarge
    // it.
    for (int i = 0; i < 16; ++i) g.Append({{0, i, 1}});
    EXPECT_EQ(g.group.capacity, 16);
    g.Append({{0, 16, 1}});
    EXPECT_EQ(g.group.capacity, 48);
    EXPECT_EQ(g.group.count, 17);
    EXPECT_EQ(g.group.ymin, 0);
    EXPECT_EQ(g.group.ymax, 16);
}

TEST(MiSpanGroup, SubtractionBetweenGroups) {
    struct Case {
        const char* name;
        std::vector<Span> background;  // one list already in the other group
        std::vector<Span> appended;    // appended to the group with the other given
        std::vector<Span> backgroundAfter;
    };
    // In the splitting case, the span covering 0 to 9 loses 4 and 5 and leaves 0 to 3 and 6 to 9,
    // each 4 wide. In the several-spans case, 1 to 9 is removed: {0, 5, 2} keeps only column 0,
    // {4, 5, 2} vanishes, and {9, 5, 3} keeps 10 and 11.
    const Case cases[] = {
        {"a covered span leaves, others stay",
         {{3, 4, 4}, {3, 5, 4}, {3, 6, 4}},
         {{0, 5, 10}, {0, 6, 2}},
         {{3, 4, 4}, {3, 6, 4}}},
        {"a span inside splits the other",
         {{0, 5, 10}, {0, 9, 1}},
         {{2, 4, 1}, {4, 5, 2}, {0, 6, 1}},
         {{0, 5, 4}, {6, 5, 4}, {0, 9, 1}}},
        {"left and right parts are cut",
         {{0, 5, 10}, {0, 6, 10}, {0, 7, 1}},
         {{-3, 5, 5}, {7, 6, 9}},
         {{2, 5, 8}, {0, 6, 7}, {0, 7, 1}}},
        {"one sub span cuts several of its row",
         {{0, 5, 2}, {4, 5, 2}, {9, 5, 3}, {0, 7, 1}},
         {{1, 5, 9}, {0, 6, 1}},
         {{0, 5, 1}, {10, 5, 2}, {0, 7, 1}}},
        {"ranges sharing only their end row are subtracted too",
         {{0, 5, 10}, {0, 6, 10}},
         {{0, 6, 10}, {0, 8, 1}},
         {{0, 5, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Group fg, bg;
        // The background goes in first, because subtraction reaches only spans already in the
        // other group.
        bg.Append(c.background);
        fg.Append(c.appended, &bg);
        ASSERT_EQ(bg.group.count, 1);
        EXPECT_EQ(Spans(bg.group.lists[0]), c.backgroundAfter);
        // The list doing the cutting must itself come through unchanged.
        EXPECT_EQ(Spans(fg.group.lists[0]), c.appended);
    }
}

TEST(MiSpanGroup, SplitWithoutMemoryKeepsTheSpanWhole) {
    Group g;
    g.Append({{0, 5, 10}});
    // Both lists are built before the failure is armed, so the allocation that fails is the one in
    // the subtraction. Columns 4 and 5 lie strictly inside the span, so cutting them out needs
    // room for one span more.
    SpanList sub = MakeList({{4, 5, 2}});
    allocfault::FailNth(1);
    miSubtractSpans(&g.group, &sub);
    allocfault::FailNth(0);
    EXPECT_EQ(Spans(g.group.lists[0]), (std::vector<Span>{{0, 5, 10}}));
    Xfree(sub.points);
    Xfree(sub.widths);
}

TEST(MiSpanGroup, FillDrawsTheUnionOnce) {
    struct Case {
        const char* name;
        std::vector<std::vector<Span>> lists;
        std::vector<Span> drawn;
    };
    // In the first case 0 to 4 and 4 to 5 become 0 to 5, width 6, while column 9 stays apart
    // because 6 to 8 are uncovered. A lone list skips merging and keeps its overlaps.
    const Case cases[] = {
        {"merging and touching", {{{0, 3, 5}}, {{4, 3, 2}}, {{9, 3, 1}}}, {{0, 3, 6}, {9, 3, 1}}},
        {"one list is drawn unchanged, overlaps included", {{{0, 3, 5}, {2, 3, 5}}}, {{0, 3, 5}, {2, 3, 5}}},
        {"rows in order, spans merged per row",
         {{{5, 2, 3}, {0, 4, 2}}, {{1, 2, 2}, {1, 4, 3}}, {{20, 2, 1}}},
         {{1, 2, 2}, {5, 2, 3}, {20, 2, 1}, {0, 4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(40, 10);
        Group g;
        for (const auto& l : c.lists) g.Append(l);
        miFillUniqueSpanGroup(r.drawable(), r.gc(), &g.group);
        ASSERT_EQ(r.fillSpans.size(), 1u);
        EXPECT_EQ(r.fillSpans[0].spans, c.drawn);
        EXPECT_TRUE(r.fillSpans[0].sorted);
        // Filling empties the group and resets its range, so it can be used again at once.
        EXPECT_EQ(g.group.count, 0);
        EXPECT_EQ(g.group.ymin, 32767);
        EXPECT_GT(g.group.capacity, 0);  // the array is kept
    }
}

TEST(MiSpanGroup, RandomGroupsDrawEachPixelOnce) {
    std::mt19937 rng(2286);
    // At least two lists are used, since a lone list is drawn as it stands and may touch a pixel
    // twice. Widths include zero.
    std::uniform_int_distribution<int> x(-20, 60), w(0, 25), y(0, 30), lists(2, 12), spans(1, 20);
    for (int n = 0; n < 200; ++n) {
        rec::Recorder r(64, 32, 0, 0, 32);
        Group g;
        rec::PixelSet expected;
        int nl = lists(rng);
        for (int l = 0; l < nl; ++l) {
            std::vector<Span> list;
            int ns = spans(rng);
            for (int s = 0; s < ns; ++s) list.push_back(Span{x(rng), y(rng), w(rng)});
            // Spans within a list must come in order of y, while x may be in any order.
            std::stable_sort(list.begin(), list.end(), [](const Span& a, const Span& b) { return a.y < b.y; });
            for (auto p : rec::SpanPixels(list)) expected.insert(p);
            g.Append(list);
        }
        miFillUniqueSpanGroup(r.drawable(), r.gc(), &g.group);
        // The first check finds missing or extra pixels, the second finds pixels drawn twice,
        // which a function such as GXxor would cancel out.
        ASSERT_EQ(r.Lit(), expected) << n;
        ASSERT_LE(r.MaxTouches(), 1) << n;
    }
}

TEST(MiSpanGroup, FillWithoutMemoryDrawsNothingAndEmpties) {
    // Each of the fill's allocations in turn, until one run needs no more.
    int failedRuns = 0;
    for (int nth = 1; nth < 20; ++nth) {
        SCOPED_TRACE(nth);
        rec::Recorder r(40, 10);
        Group g;
        g.Append({{0, 1, 3}, {0, 2, 3}});
        // The second list overlaps the first in row 1, so the fill has to merge and cannot take
        // the path of a lone list.
        g.Append({{1, 1, 3}});
        allocfault::FailNth(nth);
        miFillUniqueSpanGroup(r.drawable(), r.gc(), &g.group);
        // A countdown at zero means the chosen allocation was reached. It has to be read before
        // the next line resets it.
        bool failed = allocfault::countdown == 0;
        allocfault::FailNth(0);
        EXPECT_EQ(g.group.count, 0);
        if (!failed) {
            EXPECT_EQ(r.fillSpans.size(), 1u);
            break;
        }
        ++failedRuns;
        EXPECT_TRUE(r.fillSpans.empty());
    }
    // Without this the test would pass even if the fill never met a failing allocation.
    EXPECT_GT(failedRuns, 0);
}

TEST(QuickSortSpansX, OrdersRowsLikeAStableSortByX) {
    std::mt19937 rng(2341);
    std::uniform_int_distribution<int> x(-50, 50), n(1, 60);
    for (int round = 0; round < 500; ++round) {
        int count = n(rng);
        std::vector<PointRecord> points(count);
        std::vector<int> widths(count);
        for (int i = 0; i < count; ++i) {
            points[i] = PointRecord{static_cast<short>(x(rng)), 7};
            // The original index travels as the width, so after sorting each width tells which
            // point it belonged to.
            widths[i] = i;  // identifies the span
        }
        std::vector<int> order(count);
        for (int i = 0; i < count; ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return points[a].x < points[b].x; });
        std::vector<PointRecord> sortedPoints = points;
        QuickSortSpansX(sortedPoints.data(), widths.data(), count);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(sortedPoints[i].x, points[order[i]].x) << round;
            ASSERT_EQ(sortedPoints[i].x, points[widths[i]].x) << "a span lost its width";
        }
        // Below 9 spans, equal x values must keep their order. Longer rows promise only sorted x
        // and matching widths.
        if (count < 9) {
            for (int i = 0; i < count; ++i) ASSERT_EQ(widths[i], order[i]) << "insertion keeps equal x in order";
        }
    }
}

TEST(QuickSortSpansX, LargeOrderedAndEqualRowsSort) {
    // Rows that drive a quicksort to its worst partitions.
    const int count = 200000;
    // Kind 0 rises, kind 1 falls and kind 2 is all equal. A sort that recursed once per span would
    // go 200000 levels deep on such input.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        std::vector<PointRecord> points(count);
        std::vector<int> widths(count, 1);
        for (int i = 0; i < count; ++i) {
            int v = kind == 0 ? i : (kind == 1 ? count - i : 5);
            // The remainder keeps x within a short, so the rising row is really seven rising runs,
            // the last one shorter.
            points[i] = PointRecord{static_cast<short>(v % 30000), 0};
        }
        QuickSortSpansX(points.data(), widths.data(), count);
        for (int i = 1; i < count; ++i) ASSERT_LE(points[i - 1].x, points[i].x);
    }
}

}  // namespace
