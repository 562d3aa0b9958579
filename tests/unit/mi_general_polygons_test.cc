// The general polygon scan converter against the exact polygon rule, with
// both fill rules, its batches of spans and its bucket blocks.
#include <gtest/gtest.h>

#include "mi/general_polygons.h"
#include "mi_polygon_helpers.h"

namespace {

using polytest::ToMi;
using polytest::ToRec;

// Sets the rule on the recorder's own GC and hands the converter a converted copy of the points,
// so the caller's list stays usable for the reference result. The return value is the converter's
// own: false when an allocation it needs fails.
bool Fill(rec::Recorder& r, const std::vector<ref::Pixel>& pts, int rule) {
    r.gc()->fillRule = rule;
    auto mi = ToMi(pts);
    return miFillGeneralPoly(r.drawable(), r.gc(), static_cast<int>(mi.size()), mi.data());
}

TEST(MiFillGeneralPoly, RandomPolygonsFollowThePixelRule) {
    // The fixed seed makes every run draw the same polygons, so the n printed on a failure
    // identifies one again.
    std::mt19937 rng(2240);
    // The range overhangs the 64 by 64 drawable on every side, so vertices with negative
    // coordinates and beyond the far edges are covered too.
    std::uniform_int_distribution<int> coord(-5, 70);
    for (int n = 0; n < 800; ++n) {
        std::vector<ref::Pixel> pts(3 + n % 14);
        for (auto& p : pts) p = {coord(rng), coord(rng)};
        if (n % 5 == 0) pts[1].second = pts[0].second;  // horizontal sides
        for (int rule : {EvenOddRule, WindingRule}) {
            rec::Recorder r(64, 64);
            ASSERT_TRUE(Fill(r, pts, rule));
            auto expected =
                ToRec(ref::PolygonPixels(pts, rule == EvenOddRule ? ref::Rule::EvenOdd : ref::Rule::Winding));
            ASSERT_EQ(r.Lit(), expected) << n << " rule " << rule;
            // Comparing lit pixels can't reveal a pixel painted twice, so overlapping spans are
            // caught here.
            ASSERT_LE(r.MaxTouches(), 1);
        }
    }
}

TEST(MiFillGeneralPoly, StarAndDoubleSquareByRule) {
    struct Case {
        const char* name;
        std::vector<ref::Pixel> points;
        int rule;
        // Zero means the count is not checked, not that nothing is lit.
        size_t pixels;
        ref::Pixel probe;
        bool probeLit;
    };
    const std::vector<ref::Pixel> star = {{20, 0}, {32, 38}, {0, 14}, {40, 14}, {8, 38}};
    const std::vector<ref::Pixel> twice = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Case cases[] = {
        {"star, even-odd: hollow centre", star, EvenOddRule, 0, {20, 20}, false},
        {"star, winding: filled centre", star, WindingRule, 0, {20, 20}, true},
        {"square traced twice, even-odd: nothing", twice, EvenOddRule, 0, {5, 5}, false},
        {"square traced twice, winding: the square", twice, WindingRule, 100, {5, 5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(48, 48);
        ASSERT_TRUE(Fill(r, c.points, c.rule));
        rec::PixelSet lit = r.Lit();
        EXPECT_EQ(lit.count({static_cast<int>(c.probe.first), static_cast<int>(c.probe.second)}) == 1, c.probeLit);
        if (c.pixels) {
            EXPECT_EQ(lit.size(), c.pixels);
        }
        // Only the doubled square has eight points; its zero count skipped the check above, so
        // emptiness is tested here.
        if (c.points.size() == 8 && c.rule == EvenOddRule) {
            EXPECT_TRUE(lit.empty());
        }
        EXPECT_EQ(lit,
                  ToRec(ref::PolygonPixels(c.points, c.rule == EvenOddRule ? ref::Rule::EvenOdd : ref::Rule::Winding)));
    }
}

TEST(MiFillGeneralPoly, SpansGoOutInBatchesOf200) {
    // A 450-row triangle: one span per row.
    rec::Recorder r(10, 10);
    // Rows 0 to 449 get a span and the bottom row 450 does not, so 450 spans split into 200, 200
    // and 50.
    ASSERT_TRUE(Fill(r, {{0, 0}, {3, 450}, {-3, 450}}, EvenOddRule));
    std::vector<size_t> sizes;
    for (const auto& call : r.fillSpans) sizes.push_back(call.spans.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{200, 200, 50}));
    for (const auto& call : r.fillSpans) EXPECT_TRUE(call.sorted);
}

// A sawtooth whose 30 teeth put edge tops on 30 distinct rows, plus the
// rows of its flat base.
std::vector<ref::Pixel> Sawtooth(int teeth) {
    std::vector<ref::Pixel> pts;
    for (int i = 0; i < teeth; ++i) {
        pts.push_back({10 * i, 100});
        // Tip i sits on row i, so both sides of each tooth start on a row no other tooth uses.
        pts.push_back({10 * i + 5, i});
    }
    pts.push_back({10 * teeth, 100});
    pts.push_back({10 * teeth, 140});
    pts.push_back({0, 140});
    return pts;
}

TEST(MiFillGeneralPoly, ManyTopRowsTakeOneExtraBucketBlock) {
    // Thirty tips plus row 100, where the upright sides start, make 31 top rows: more than the 25
    // of the first block, but within one more.
    auto pts = Sawtooth(30);
    rec::Recorder expectedRun(320, 150);
    allocfault::FailNth(2);  // a second allocation would fail: there is none
    ASSERT_TRUE(Fill(expectedRun, pts, EvenOddRule));
    EXPECT_EQ(allocfault::Injected(), 0);
    allocfault::FailNth(0);
    EXPECT_EQ(expectedRun.Lit(), ToRec(ref::PolygonPixels(pts, ref::Rule::EvenOdd)));

    rec::Recorder failed(320, 150);
    // The injected count is compared with its value before the call, as a difference of one.
    long before = allocfault::Injected();
    // The extra block is now the allocation that fails, and the fill must give up before any span
    // goes out.
    allocfault::FailNth(1);
    EXPECT_FALSE(Fill(failed, pts, EvenOddRule));
    allocfault::FailNth(0);
    EXPECT_EQ(allocfault::Injected(), before + 1);
    EXPECT_TRUE(failed.fillSpans.empty());

    // Up to 25 top rows fit the first block.
    auto few = Sawtooth(20);
    rec::Recorder fits(320, 150);
    allocfault::FailNth(1);
    EXPECT_TRUE(Fill(fits, few, EvenOddRule));
    allocfault::FailNth(0);
    EXPECT_FALSE(fits.fillSpans.empty());
}

TEST(MiFillGeneralPoly, RowsBeyondTheSpanRangeAreSkipped) {
    // The polygon covers about eight million rows, but a span's y holds 16 bits, so only rows
    // -32768 to 32767 can be expressed.
    std::vector<ref::Pixel> pts = {{0, -4000000}, {50, -4000000}, {25, 4000000}, {10, 100}};
    rec::Recorder r(1, 1);
    ASSERT_TRUE(Fill(r, pts, WindingRule));
    auto spans = rec::AllSpans(r.fillSpans);
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().y, -32768);
    EXPECT_EQ(spans.back().y, 32767);
}

TEST(MiFillGeneralPoly, ManyEdgesWithoutMemoryDrawNothing) {
    std::vector<ref::Pixel> pts;
    // Consecutive points differ by one row, so none of the 100 sides is horizontal, the closing
    // one included, and none can be dropped as flat.
    for (int i = 0; i < 100; ++i) pts.push_back({i % 2 ? 40 : 0, i});
    rec::Recorder r(50, 110);
    allocfault::FailNth(1);
    EXPECT_FALSE(Fill(r, pts, EvenOddRule));
    allocfault::FailNth(0);
    EXPECT_TRUE(r.fillSpans.empty());
}

}  // namespace
