// Filled polygons do work in proportion to what they can change: drawn
// through a GC whose composite clip is a small box, the worst polygons a
// client can send (thousands of points across the whole 16-bit range)
// hand FillSpans only spans inside the clip's extents, on its rows, at
// most one per two sides crossing the row, in full batches, and hold
// memory in proportion to their sides and not to the rows they span.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "draw_bounds.h"
#include "mi/fill_polygon.h"

namespace {

using drawbounds::ClippedScene;

constexpr BoxRecord kClip = {50, 40, 250, 160};

std::vector<PointRecord> RandomPoints(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<PointRecord> p(static_cast<size_t>(count));
    for (auto& q : p)
        q = {static_cast<short>(static_cast<int>(rng() % 65536) - 32768),
             static_cast<short>(static_cast<int>(rng() % 65536) - 32768)};
    return p;
}

// The sides that own each row of the clip.
std::map<int, int64_t> SidesPerClipRow(const std::vector<PointRecord>& p) {
    std::map<int, int64_t> rows;
    for (size_t i = 0; i < p.size(); ++i) {
        const PointRecord a = p[i], b = p[(i + 1) % p.size()];
        const int top = std::max<int>(std::min(a.y, b.y), kClip.y1),
                  bottom = std::min<int>(std::max(a.y, b.y), kClip.y2);
        for (int y = top; y < bottom; ++y) ++rows[y];
    }
    return rows;
}

// Counts the spans handed over per row, and those that lie off the clip:
// empty ones (where two sides meet) at a column outside it, others not
// wholly inside it.
std::map<int, int64_t> spansPerRow;
int64_t offClip = 0;
decltype(GCOps::FillSpans) countingFillSpans = nullptr;
void RowCountingFillSpans(DrawablePtr d, GCPtr gc, int n, DDXPointPtr points, int* widths, int sorted) {
    for (int i = 0; i < n; ++i) {
        const PointRecord p = points[i];
        ++spansPerRow[p.y];
        const int end = widths[i] > 0 ? p.x + widths[i] : p.x + 1;
        if (widths[i] < 0 || p.x < kClip.x1 || end > kClip.x2 || p.y < kClip.y1 || p.y >= kClip.y2) ++offClip;
    }
    countingFillSpans(d, gc, n, points, widths, sorted);
}

TEST(MiPolygonBounds, WorstPolygonsWorkOnlyOnTheClip) {
    struct Case {
        std::string name;
        int shape;
        int rule;
        std::vector<PointRecord> points;
    };
    const std::vector<Case> cases = {
        {"random 16000 points even-odd", Complex, EvenOddRule, RandomPoints(16000, 1)},
        {"random 16000 points winding", Complex, WindingRule, RandomPoints(16000, 2)},
        {"random 3000 points nonconvex", Nonconvex, EvenOddRule, RandomPoints(3000, 3)},
        {"bow tie over the whole range",
         Complex,
         WindingRule,
         {{-32768, -32768}, {32767, 32767}, {32767, -32768}, {-32768, 32767}}},
        {"convex over the whole range", Convex, EvenOddRule, {{-32768, -32768}, {32767, -32000}, {0, 32767}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClippedScene scene(300, 200, kClip);
        scene.gc()->fillRule = c.rule;
        countingFillSpans = scene.ops()->FillSpans;
        scene.ops()->FillSpans = RowCountingFillSpans;
        spansPerRow.clear();
        offClip = 0;
        std::vector<PointRecord> points = c.points;
        const int64_t before = peakalloc::liveBytes;
        peakalloc::ResetPeak();
        miFillPolygon(scene.drawable(), scene.gc(), c.shape, CoordModeOrigin, static_cast<int>(points.size()),
                      points.data());
        const int64_t peak = peakalloc::PeakSince(before);
        const drawbounds::Counts& k = scene.counts;
        EXPECT_EQ(offClip, 0) << "spans off the clip";
        EXPECT_EQ(k.beyond, 0) << "spans not cut to the clip";
        EXPECT_GT(k.pixels, 0);
        EXPECT_LE(k.calls, k.spans / 200 + 1) << "spans go out in full batches";
        const std::map<int, int64_t> sides = SidesPerClipRow(c.points);
        for (const auto& [row, spans] : spansPerRow) {
            ASSERT_GE(row, kClip.y1);
            ASSERT_LT(row, kClip.y2);
            ASSERT_LE(spans, sides.at(row) / 2) << "row " << row;
        }
        // The absolute points, the sides and their two layouts, a few
        // bucket blocks: nothing per row of the 65536 the polygon spans.
        EXPECT_LE(peak, static_cast<int64_t>(points.size()) * (16 + 3 * 64) + 64 * 1024);
    }
}

}  // namespace
