// Degree trigonometry, the arc span store, joins, the wide-ellipse cache and
// whole wide ellipses against a pen-swept reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "arc_fixture.h"
#include "dix/resources.h"
#include "client_records.h"
#include "core_services.h"
#include "mi/arcs.h"

namespace {

using arcref::Arc;

TEST(MiArcTrig, ExactOnTheAxes) {
    struct Case {
        const char* name;
        double got, want;
    };
    const Case cases[] = {
        {"cos 90", miDcos(90), 0},
        {"sin 180", miDsin(180), 0},
        {"sin -360", miDsin(-360), 0},
        {"cos -360", miDcos(-360), 1},
        {"cos -90", miDcos(-90), 0},
        {"sin -90", miDsin(-90), -1},
        {"sin 270", miDsin(270), -1},
        {"cos 45", miDcos(45), std::cos(45 * arcref::kPi / 180)},
        {"asin 1", miDasin(1), 90},
        {"asin -1", miDasin(-1), -90},
        {"asin 0", miDasin(0), 0},
        {"atan2 -1 -1", miDatan2(-1, -1), 225},
        {"atan2 -1 1", miDatan2(-1, 1), 315},
        {"atan2 1 -1", miDatan2(1, -1), 135},
        {"atan2 0 -2", miDatan2(0, -2), 180},
        {"atan2 0 0", miDatan2(0, 0), 0},
        {"atan2 -3 0", miDatan2(-3, 0), -90},
        {"atan2 3 0", miDatan2(3, 0), 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(MiArcTrig, AngleBetweenNeverGivesMinus180) {
    PrecisePoint c{0, 0};
    EXPECT_EQ(angleBetween(c, {1, 0}, {-1, 0}), 180);
    EXPECT_EQ(angleBetween(c, {-1, 0}, {1, 0}), 180);
    EXPECT_EQ(angleBetween(c, {0, -1}, {0, 1}), 180);
    EXPECT_EQ(angleBetween(c, {1, 0}, {0, -1}), 90);  // up on the screen is counter-clockwise
    EXPECT_EQ(angleBetween(c, {0, -1}, {1, 0}), -90);
}

TEST(MiArcSpanStore, MergesTouchingAndBridgingSpans) {
    rec::Recorder r(64, 64);
    newFinalSpan(3, 0, 5);
    newFinalSpan(3, 5, 9);  // touches: one span
    newFinalSpan(4, 0, 5);
    newFinalSpan(4, 6, 9);  // a gap of one column: two spans
    EXPECT_EQ(miArcSpanStoreState().spans, 3);
    newFinalSpan(4, 4, 7);  // bridges both
    EXPECT_EQ(miArcSpanStoreState().spans, 2);
    newFinalSpan(5, 3, 3);  // empty: dropped, never drawn
    fillSpans(r.drawable(), r.gc());
    ASSERT_EQ(r.fillSpans.size(), 1u);
    EXPECT_TRUE(r.fillSpans[0].sorted);
    EXPECT_EQ(r.fillSpans[0].spans, (std::vector<rec::Span>{{0, 3, 9}, {0, 4, 9}}));
    EXPECT_EQ(miArcSpanStoreState().spans, 0);
    fillSpans(r.drawable(), r.gc());  // empty store: no call
    EXPECT_EQ(r.fillSpans.size(), 1u);
}

TEST(MiArcSpanStore, GrowsDownwardsKeepingRows) {
    rec::Recorder r(64, 400, 0, 0, 300);
    newFinalSpan(10, 1, 4);
    ArcSpanStoreState before = miArcSpanStoreState();
    EXPECT_EQ(before.minY, 10);
    newFinalSpan(9, 2, 5);
    ArcSpanStoreState after = miArcSpanStoreState();
    EXPECT_LE(after.minY, 9 - 99);
    newFinalSpan(-250, 0, 2);  // a large jump grows by the jump plus 100
    EXPECT_LE(miArcSpanStoreState().minY, -250 - 100);
    fillSpans(r.drawable(), r.gc());
    ASSERT_EQ(r.fillSpans.size(), 1u);
    EXPECT_EQ(r.fillSpans[0].spans, (std::vector<rec::Span>{{0, -250, 2}, {2, 9, 3}, {1, 10, 3}}));
}

// Two ends meeting at a common centre, the second end's clockwise corner at
// 0 degrees and the first end's counter-clockwise corner at `angle`.
rec::PixelSet Join(int joinStyle, double angle) {
    rec::Recorder r(64, 64);
    r.gc()->lineWidth = 20;
    r.gc()->joinStyle = joinStyle;
    double t = angle * arcref::kPi / 180;
    ArcEnd second{{10, 0}, {0, 0}, {-10, 0}};
    ArcEnd first{{-10 * std::cos(t), 10 * std::sin(t)}, {0, 0}, {10 * std::cos(t), -10 * std::sin(t)}};
    miArcJoin(r.drawable(), r.gc(), &first, &second, 30, 30, 0, 0, 30, 30, 0, 0);
    return r.Lit();
}

TEST(MiArcJoin, MitersBelow169DegreesOnly) {
    struct Case {
        double angle;
        bool mitered;
    };
    for (Case c : {Case{60, true}, Case{120, true}, Case{168, true}, Case{169, false}, Case{175, false}}) {
        SCOPED_TRACE(c.angle);
        rec::PixelSet miter = Join(JoinMiter, c.angle), bevel = Join(JoinBevel, c.angle);
        EXPECT_EQ(miter != bevel, c.mitered);
        EXPECT_TRUE(std::includes(miter.begin(), miter.end(), bevel.begin(), bevel.end()));
    }
    // A round join lies between the bevel and the miter.
    rec::PixelSet round = Join(JoinRound, 90), bevel = Join(JoinBevel, 90), miter = Join(JoinMiter, 90);
    EXPECT_TRUE(std::includes(round.begin(), round.end(), bevel.begin(), bevel.end()));
    EXPECT_GT(round.size(), bevel.size());
    EXPECT_LT(round.size(), miter.size());
}

TEST(MiArcJoin, CoincidentCornersGetNoJoin) {
    rec::Recorder r(64, 64);
    r.gc()->lineWidth = 10;
    ArcEnd second{{5, 0}, {0, 0}, {-5, 0}};
    ArcEnd first{{-5, 0}, {0, 0}, {5, 0}};
    miArcJoin(r.drawable(), r.gc(), &first, &second, 20, 20, 0, 0, 20, 20, 0, 0);
    EXPECT_TRUE(r.fillSpans.empty());
}

// The end of a vertical pen of width 10 at (30, 30), facing upwards: caps
// extend it by half the line width (projecting) or a half disc (round).
TEST(MiArcCap, StylesExtendTheEnd) {
    struct Case {
        int cap;
        size_t pixels;  // 0: nothing drawn
    };
    for (Case c : {Case{CapNotLast, 0}, Case{CapButt, 0}, Case{CapProjecting, 50}, Case{CapRound, 0}}) {
        SCOPED_TRACE(c.cap);
        rec::Recorder r(64, 64);
        r.gc()->lineWidth = 10;
        r.gc()->capStyle = c.cap;
        ArcEnd end{{-5, 0}, {0, 0}, {5, 0}};
        miArcCap(r.drawable(), r.gc(), &end, 0, 30, 30, 0, 0);
        rec::PixelSet lit = r.Lit();
        if (c.cap == CapRound) {
            // About half of a disc of diameter 10, on one side of the end.
            EXPECT_GT(lit.size(), 30u);
            EXPECT_LT(lit.size(), 50u);
            bool below = lit.begin()->second >= 30;
            for (const auto& p : lit) EXPECT_EQ(p.second >= 30, below);
        } else {
            EXPECT_EQ(lit.size(), c.pixels);
        }
        EXPECT_LE(r.MaxTouches(), 1);
    }
    // A round cap of a thin line uses a diameter of 1.
    rec::Recorder r(64, 64);
    r.gc()->lineWidth = 0;
    r.gc()->capStyle = CapRound;
    ArcEnd end{{-0.5, 0}, {0, 0}, {0.5, 0}};
    miArcCap(r.drawable(), r.gc(), &end, 0, 30, 30, 0, 0);
    EXPECT_LE(r.Lit().size(), 1u);
}

TEST(MiGetArcPts, EmptyAndSmallArcs) {
    PrecisePoint* list = nullptr;
    EXPECT_EQ(miGetArcPts(PreciseArc{0, 0, 0, 0, 0, 90}, 0, &list), 0);
    EXPECT_EQ(list, nullptr);
    int n = miGetArcPts(PreciseArc{0, 0, 1, 1, 0, 90}, 0, &list);  // steps as for a radius of 1
    EXPECT_EQ(n, static_cast<int>(90 / miDasin(1.0)) + 2);
    EXPECT_DOUBLE_EQ(list[n - 1].x, 0.5);
    EXPECT_DOUBLE_EQ(list[n - 1].y, 0.5 + 0.5 * miDsin(-90));
    Xfree(list);
}

// ---- The cache -----------------------------------------------------------------

class ArcCache : public testing::Test {
protected:
    void SetUp() override {
        record_ = ClientRecord{};
        record_.index = 0;
        record_.clientAsMask = CLIENT_BITS(0);
        serverClient = &record_;
        clients[0] = &record_;
        currentMaxClients = 1;
        ASSERT_TRUE(InitClientResources(&record_));
    }
    void TearDown() override {
        FreeClientResources(&record_);
        clients[0] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
    }
    ClientRecord record_;
};

TEST_F(ArcCache, HeightLimitEvictionSharedWidthsAndReset) {
    bool mustFree = true;
    ASSERT_NE(miComputeWideEllipse(3, Arc(0, 0, 40, 1500, 0, 23040), &mustFree), nullptr);
    EXPECT_FALSE(mustFree);
    EXPECT_TRUE(miArcCacheHolds(3, 40, 1500));
    EXPECT_NE(miArcCacheType(), 0u);
    ASSERT_NE(miComputeWideEllipse(3, Arc(0, 0, 40, 1501, 0, 23040), &mustFree), nullptr);
    EXPECT_FALSE(miArcCacheHolds(3, 40, 1501));

    // Widths 0 and 1 share one table.
    WideEllipseSpans* thin = miComputeWideEllipse(0, Arc(0, 0, 30, 20, 0, 23040), &mustFree);
    EXPECT_EQ(miComputeWideEllipse(1, Arc(0, 0, 30, 20, 0, 23040), &mustFree), thin);

    // A reset empties the cache and forgets the type; the next miss
    // registers it again.
    FreeClientResources(&record_);
    EXPECT_EQ(miArcCacheEntries(), 0);
    EXPECT_EQ(miArcCacheType(), 0u);
    ASSERT_TRUE(InitClientResources(&record_));

    // 25 sizes fill the cache; the 26th replaces the first entry of
    // smallest stamp, the least recently used.
    for (int i = 0; i < 25; ++i)
        ASSERT_NE(miComputeWideEllipse(2, Arc(0, 0, 50, 10 + i, 0, 23040), &mustFree), nullptr);
    EXPECT_NE(miArcCacheType(), 0u);
    EXPECT_EQ(miArcCacheEntries(), 25);
    ASSERT_NE(miComputeWideEllipse(2, Arc(0, 0, 50, 10, 0, 23040), &mustFree), nullptr);  // refresh the first
    ASSERT_NE(miComputeWideEllipse(2, Arc(0, 0, 50, 100, 0, 23040), &mustFree), nullptr);
    EXPECT_TRUE(miArcCacheHolds(2, 50, 10));
    EXPECT_FALSE(miArcCacheHolds(2, 50, 11));
    EXPECT_TRUE(miArcCacheHolds(2, 50, 100));
}

// ---- Whole wide ellipses ---------------------------------------------------------

// Pixel centres at least 0.5 inside the band a pen of the line width sweeps
// along the ideal ellipse are lit, those at least 0.5 outside are not, and
// no pixel is drawn twice.
void CheckRing(const xArc& arc, int lw) {
    int margin = lw + 4;
    rec::Recorder r(arc.width + 2 * margin, arc.height + 2 * margin, 0, 0, 2);
    r.gc()->lineWidth = static_cast<CARD16>(lw);
    xArc copy = arc;
    copy.x = static_cast<INT16>(margin);
    copy.y = static_cast<INT16>(margin);
    miPolyArc(r.drawable(), r.gc(), 1, &copy);
    arcref::Ellipse e(copy);
    int bad = 0;
    for (int y = 0; y < arc.height + 2 * margin; ++y)
        for (int x = 0; x < arc.width + 2 * margin; ++x) {
            double d = e.Distance(x, y);
            bool lit = r.Touches(x, y) > 0;
            if ((d <= lw / 2.0 - 0.5 && !lit) || (d >= lw / 2.0 + 0.5 && lit)) ++bad;
        }
    EXPECT_EQ(bad, 0) << arc.width << "x" << arc.height << " lw " << lw;
    EXPECT_LE(r.MaxTouches(), 1);
    EXPECT_EQ(r.outside, 0);
}

TEST(MiFillWideEllipse, MatchesPenSweptReference) {
    struct Case {
        int w, h, lw;
    };
    for (Case c : {Case{20, 20, 2}, Case{21, 21, 3}, Case{40, 25, 6}, Case{25, 40, 5}, Case{60, 10, 12},
                   Case{10, 60, 20}, Case{9, 9, 20}, Case{100, 99, 4}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " lw " << c.lw);
        CheckRing(Arc(0, 0, c.w, c.h, 0, 23040), c.lw);
    }
    std::mt19937 rng(5021);
    for (int i = 0; i < 6; ++i) {
        int w = 2 + static_cast<int>(rng() % 299), h = 2 + static_cast<int>(rng() % 299);
        int lw = 2 + static_cast<int>(rng() % 19);
        SCOPED_TRACE(testing::Message() << "seed 5021 case " << i);
        CheckRing(Arc(0, 0, w, h, 0, 23040), lw);
    }
}

// Flat arcs are one rectangle around the swept part of the line.
TEST(MiPolyArc, FlatArcsAreRectangles) {
    struct Case {
        const char* name;
        xArc arc;
        int lw;
        xRectangle want;
    };
    const Case cases[] = {
        {"horizontal", Arc(10, 10, 40, 0, 0, 11520), 4, {10, 8, 40, 4}},
        {"vertical", Arc(30, 0, 0, 100, 5760, 11520), 3, {29, 0, 3, 100}},
        {"half of horizontal", Arc(10, 10, 40, 0, 0, 5760), 4, {30, 8, 20, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(128, 128);
        r.gc()->lineWidth = static_cast<CARD16>(c.lw);
        xArc arc = c.arc;
        miPolyArc(r.drawable(), r.gc(), 1, &arc);
        ASSERT_EQ(r.polyFillRects.size(), 1u);
        ASSERT_EQ(r.polyFillRects[0].size(), 1u);
        const xRectangle& got = r.polyFillRects[0][0];
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
    }
}

// Thin solid arcs go through the span store: where two ellipses overlap,
// the pixels are drawn once, in one FillSpans call.
TEST(MiPolyArc, ThinEllipsesOverlapOnce) {
    rec::Recorder r(80, 80);
    r.gc()->alu = GXxor;
    xArc arcs[] = {Arc(5, 5, 40, 40, 0, 23040), Arc(25, 10, 40, 30, 0, 23040)};
    miPolyArc(r.drawable(), r.gc(), 2, arcs);
    EXPECT_EQ(r.fillSpans.size(), 1u);
    EXPECT_EQ(r.MaxTouches(), 1);
    EXPECT_FALSE(r.Lit().empty());
}

// ---- Partial and dashed wide arcs --------------------------------------------------

struct Drawn {
    rec::PixelSet lit;
    int maxTouches;
    long outside;
};

Drawn DrawArcs(std::vector<xArc> arcs, int lw, int side, int lineStyle = LineSolid,
               std::vector<unsigned char> dashes = {4, 4}) {
    rec::Recorder r(side, side, 0, 0, 2);
    r.gc()->lineWidth = static_cast<CARD16>(lw);
    r.gc()->lineStyle = lineStyle;
    r.SetDashes(std::move(dashes));
    miPolyArc(r.drawable(), r.gc(), static_cast<int>(arcs.size()), arcs.data());
    return {r.Lit(), r.MaxTouches(), r.outside};
}

// Pixel centres at least 0.5 inside the pen band whose nearest ellipse
// point lies well inside the arc's angular range are lit; every lit pixel
// lies within half the line width plus 0.5 of the arc's own part of the
// curve (butt caps add nothing beyond the end faces).
void CheckPartialArc(const xArc& arc, int lw) {
    int margin = lw + 4;
    int side = std::max(arc.width, arc.height) + 2 * margin;
    xArc copy = arc;
    copy.x = static_cast<INT16>(margin);
    copy.y = static_cast<INT16>(margin);
    Drawn d = DrawArcs({copy}, lw, side);
    arcref::Ellipse e(copy);
    const double twoPi = 2 * arcref::kPi;
    double extent = std::clamp<int>(arc.angle2, -23040, 23040) / 64.0 * arcref::kPi / 180;
    double start = arc.angle1 / 64.0 * arcref::kPi / 180 + (extent < 0 ? extent : 0);
    start = std::fmod(std::fmod(start, twoPi) + twoPi, twoPi);
    double span = std::fabs(extent);
    double tmargin = 1.5 / std::min(e.a, e.b);
    auto offset = [&](double t) { return std::fmod(std::fmod(t - start, twoPi) + twoPi, twoPi); };
    auto partialDistance = [&](double px, double py) {
        double best = 1e9;
        for (int i = 0; i <= 2000; ++i) {
            double t = start + span * i / 2000;
            double dx = e.cx + e.a * std::cos(t) - px, dy = e.cy - e.b * std::sin(t) - py;
            best = std::min(best, std::sqrt(dx * dx + dy * dy));
        }
        return best;
    };
    int missing = 0, stray = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            bool lit = d.lit.count({x, y}) > 0;
            double t;
            double dist = e.Nearest(x, y, &t);
            double o = offset(t);
            if (!lit && dist <= lw / 2.0 - 0.5 && o >= tmargin && o <= span - tmargin) ++missing;
            if (lit && partialDistance(x, y) >= lw / 2.0 + 0.5) ++stray;
        }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(stray, 0);
    EXPECT_LE(d.maxTouches, 1);
    EXPECT_EQ(d.outside, 0);
}

TEST(MiPolyArc, PartialArcsMatchPenSweptReference) {
    struct Case {
        const char* name;
        xArc arc;
        int lw;
    };
    const Case cases[] = {
        {"first quadrant", Arc(0, 0, 60, 60, 0, 5760), 4},
        {"across 0 degrees", Arc(0, 0, 70, 50, 20000, 6000), 6},
        {"negative extent", Arc(0, 0, 51, 80, 3000, -9000), 5},
        {"nearly full turn", Arc(0, 0, 64, 40, 1000, 22000), 3},
        {"flat with a thick pen", Arc(0, 0, 120, 16, 500, 10000), 14},
        {"tall with a thick pen", Arc(0, 0, 16, 110, 6500, 9000), 12},
        {"even pen, even width", Arc(0, 0, 40, 41, 5000, 2000), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckPartialArc(c.arc, c.lw);
    }
    std::mt19937 rng(7331);
    for (int i = 0; i < 6; ++i) {
        int w = 8 + static_cast<int>(rng() % 140), h = 8 + static_cast<int>(rng() % 140);
        int lw = 2 + static_cast<int>(rng() % 19);
        int a1 = static_cast<int>(rng() % 46080) - 23040, a2 = static_cast<int>(rng() % 46080) - 23040;
        SCOPED_TRACE(testing::Message() << "seed 7331 case " << i << ": " << w << "x" << h << " lw " << lw << " " << a1
                                        << " " << a2);
        CheckPartialArc(Arc(0, 0, w, h, a1, a2), lw);
    }
}

TEST(MiPolyArc, RingIsTheUnionOfItsQuarters) {
    for (int lw : {3, 8}) {
        SCOPED_TRACE(lw);
        rec::PixelSet quarters;
        for (int q = 0; q < 4; ++q) {
            Drawn d = DrawArcs({Arc(10, 10, 71, 50, q * 5760, 5760)}, lw, 100);
            quarters.insert(d.lit.begin(), d.lit.end());
        }
        // Four quarters in one request form a closed chain of joined arcs.
        Drawn chain = DrawArcs({Arc(10, 10, 71, 50, 0, 5760), Arc(10, 10, 71, 50, 5760, 5760),
                                Arc(10, 10, 71, 50, 11520, 5760), Arc(10, 10, 71, 50, 17280, 5760)},
                               lw, 100);
        Drawn ring = DrawArcs({Arc(10, 10, 71, 50, 0, 23040)}, lw, 100);
        EXPECT_EQ(quarters, ring.lit);
        EXPECT_EQ(chain.lit, ring.lit);
        EXPECT_LE(chain.maxTouches, 1);
    }
}

TEST(MiPolyArc, NegativeExtentDrawsTheSamePixels) {
    struct Case {
        int a1, a2;
    };
    for (Case c : {Case{0, 4000}, Case{20000, 5000}, Case{-3000, 12000}, Case{1000, 23040}}) {
        SCOPED_TRACE(testing::Message() << c.a1 << " " << c.a2);
        Drawn forward = DrawArcs({Arc(5, 5, 80, 55, c.a1, c.a2)}, 6, 100);
        Drawn backward = DrawArcs({Arc(5, 5, 80, 55, c.a1 + c.a2, -c.a2)}, 6, 100);
        EXPECT_EQ(forward.lit, backward.lit);
        EXPECT_FALSE(forward.lit.empty());
    }
}

// The ends of a piece are written even when its span table cannot be had,
// so the caps and joins drawn from them never read garbage.
TEST(MiArcSegment, EndsAreDefinedWithoutATable) {
    rec::Recorder r(64, 64);
    r.gc()->lineWidth = 5;
    ArcEnd ends[2];
    std::memset(ends, 0x7f, sizeof ends);  // garbage
    allocfault::FailNth(1);
    miArcSegment(r.drawable(), r.gc(), Arc(0, 0, 37, 29, 0, 5760), &ends[0], &ends[1]);
    allocfault::FailNth(0);
    if (allocfault::Injected() == 0) GTEST_SKIP() << "the OS allocator is linked in";
    EXPECT_TRUE(r.fillSpans.empty());
    EXPECT_EQ(miArcSpanStoreState().spans, 0);
    EXPECT_DOUBLE_EQ(ends[0].center.x, 18.5);
    EXPECT_DOUBLE_EQ(ends[0].center.y, 0);
    EXPECT_DOUBLE_EQ(ends[0].clock.x, 18.5);
    EXPECT_DOUBLE_EQ(ends[1].center.x, 0);
    EXPECT_DOUBLE_EQ(ends[1].center.y, -14.5);
    EXPECT_DOUBLE_EQ(ends[1].counterClock.y, -14.5);
}

TEST(MiPolyArc, OnOffDashesDrawOnlyTheOnDashes) {
    struct Case {
        const char* name;
        xArc arc;
        int lw;
    };
    const Case cases[] = {
        {"wide circle", Arc(10, 10, 80, 80, 0, 23040), 4},
        {"thin ellipse", Arc(10, 10, 80, 50, 1000, 15000), 0},
        {"backwards", Arc(10, 10, 70, 60, 5000, -12000), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn solid = DrawArcs({c.arc}, c.lw, 100);
        Drawn dashed = DrawArcs({c.arc}, c.lw, 100, LineOnOffDash, {6, 6});
        EXPECT_FALSE(dashed.lit.empty());
        EXPECT_LT(dashed.lit.size() * 10, solid.lit.size() * 7);
        EXPECT_GT(dashed.lit.size() * 10, solid.lit.size() * 3);
        EXPECT_TRUE(std::includes(solid.lit.begin(), solid.lit.end(), dashed.lit.begin(), dashed.lit.end()));
    }
}

TEST(MiPolyArc, DoubleDashesDrawTheBackgroundFirst) {
    rec::Recorder r(100, 100);
    r.gc()->lineWidth = 4;
    r.gc()->lineStyle = LineDoubleDash;
    r.SetDashes({5, 7});
    xArc arc = Arc(10, 10, 80, 60, 0, 23040);
    miPolyArc(r.drawable(), r.gc(), 1, &arc);
    ASSERT_GE(r.fillSpans.size(), 2u);
    EXPECT_EQ(r.fillSpans.front().pixel, 2u);  // background: odd dashes
    EXPECT_EQ(r.fillSpans.back().pixel, 1u);   // foreground last
    EXPECT_EQ(r.gc()->foreground, 1u);
    EXPECT_EQ(r.staleDraws, 0);
    // Both phases together cover the solid ring.
    Drawn solid = DrawArcs({arc}, 4, 100);
    EXPECT_EQ(r.Lit(), solid.lit);
    EXPECT_FALSE(r.LitWithValue(2).empty());
}

// Dashed flat arcs are dashed by position in 32-bit arithmetic: a line at
// x 32000 of width 65535 ends past 32767 and must neither wrap nor run
// away; one across the whole range is dashed in step with a short one.
TEST(MiPolyArc, DashedFlatArcPastTheCoordinateRangeEnds) {
    rec::Recorder r(64, 64);
    r.gc()->lineWidth = 2;
    r.gc()->lineStyle = LineOnOffDash;
    r.SetDashes({1, 1});
    xArc arc = Arc(32000, 10, 65535, 0, 11520, 11520);
    miPolyArc(r.drawable(), r.gc(), 1, &arc);
    EXPECT_TRUE(r.polyFillRects.empty());  // nothing of it can be seen
    EXPECT_EQ(r.outside, 0);

    // From -32768 the dashes reach x 0 after 32768 pixels, a whole number
    // of patterns: the same pixels as the line from 0.
    r.SetDashes({3, 2});
    xArc across = Arc(-32768, 10, 65535, 0, 11520, 11520);
    miPolyArc(r.drawable(), r.gc(), 1, &across);
    rec::PixelSet wide = r.Lit();
    r.Clear();
    r.SetDashes({3, 2}, 32768 % 5);
    xArc shortLine = Arc(0, 10, 80, 0, 11520, 11520);
    miPolyArc(r.drawable(), r.gc(), 1, &shortLine);
    EXPECT_FALSE(wide.empty());
    EXPECT_EQ(wide, r.Lit());
}

// A dashed arc 65535 pixels high with dashes {1, 1} reuses its bypassed
// span table for every piece, and draws only the pieces that can be seen.
TEST(MiPolyArc, TallDashedArcReusesItsTable) {
    rec::Recorder r(64, 64);
    r.gc()->lineWidth = 3;
    r.gc()->lineStyle = LineOnOffDash;
    r.SetDashes({1, 1});
    xArc arc = Arc(-168, 0, 400, 65535, 0, 23040);  // the top of the ellipse at (32, 0)
    miPolyArc(r.drawable(), r.gc(), 1, &arc);
    EXPECT_FALSE(r.fillSpans.empty());
    EXPECT_FALSE(r.Lit().empty());
    EXPECT_EQ(r.outside, 0);
    EXPECT_EQ(miArcSpanStoreState().spans, 0);
}

// ---- Non-idempotent functions: the scratch bitmap ------------------------------------

// A depth-1 scratch GC and bitmap for the recording screen: the bitmap is a
// byte per pixel, and the drawing GC's PushPixels paints its set pixels
// through the GC's FillSpans.
namespace scratch {

struct Bitmap {
    PixmapRecord pixmap;
    std::vector<uint8_t> bits;
};
Bitmap* current = nullptr;
int created = 0;

void Paint(DrawablePtr drawable, GCPtr gc, int64_t x, int64_t y) {
    Bitmap* b = current;
    if (!b || &b->pixmap.header != drawable || x < 0 || y < 0 || x >= drawable->width || y >= drawable->height) return;
    b->bits[static_cast<size_t>(y) * drawable->width + x] = gc->foreground & 1;
}
void FillSpans(DrawablePtr drawable, GCPtr gc, int n, DDXPointPtr points, int* widths, int) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < widths[i]; ++j) Paint(drawable, gc, points[i].x + j, points[i].y);
}
void PolyFillRect(DrawablePtr drawable, GCPtr gc, int n, xRectangle* rects) {
    for (int i = 0; i < n; ++i)
        for (int y = 0; y < rects[i].height; ++y)
            for (int x = 0; x < rects[i].width; ++x)
                Paint(drawable, gc, int64_t{rects[i].x} + x, int64_t{rects[i].y} + y);
}
PixmapPtr CreatePixmap(ScreenPtr screen, int width, int height, int depth) {
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(current, nullptr);
    current = new Bitmap{};
    current->pixmap.header.kind = DRAWABLE_PIXMAP;
    current->pixmap.header.depth = 1;
    current->pixmap.header.width = static_cast<CARD16>(width);
    current->pixmap.header.height = static_cast<CARD16>(height);
    current->pixmap.header.screen = screen;
    current->pixmap.header.serialNumber = 77;
    current->bits.assign(static_cast<size_t>(width) * height, 1);  // garbage until cleared
    ++created;
    return &current->pixmap;
}
Bool DestroyPixmap(PixmapPtr pixmap) {
    EXPECT_EQ(pixmap, &current->pixmap);
    delete current;
    current = nullptr;
    return TRUE;
}
void PushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y) {
    Bitmap* b = current;
    ASSERT_EQ(&b->pixmap, bitmap);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            if (!b->bits[static_cast<size_t>(row) * bitmap->header.width + col]) continue;
            PointRecord p{static_cast<short>(x + col), static_cast<short>(y + row)};
            int one = 1;
            gc->ops->FillSpans(drawable, gc, 1, &p, &one, 1);
        }
}
void ValidateNothing(GCPtr, CARD32, DrawablePtr) {}
void ChangeNothing(GCPtr, CARD32) {}
constexpr GCFuncs kFuncs = {ValidateNothing, ChangeNothing, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
constexpr GCOps kOps = {
    .FillSpans = FillSpans,
    .SetSpans = nullptr,
    .PutImage = nullptr,
    .CopyArea = nullptr,
    .CopyPlane = nullptr,
    .PolyPoint = nullptr,
    .Polylines = nullptr,
    .PolySegment = nullptr,
    .PolyRectangle = nullptr,
    .PolyArc = nullptr,
    .FillPolygon = nullptr,
    .PolyFillRect = PolyFillRect,
    .PolyFillArc = nullptr,
    .PolyText8 = nullptr,
    .PolyText16 = nullptr,
    .ImageText8 = nullptr,
    .ImageText16 = nullptr,
    .ImageGlyphBlt = nullptr,
    .PolyGlyphBlt = nullptr,
    .PushPixels = nullptr,
    .devPrivate = {},
};

// Installs the scratch GC and bitmap on the recorder's screen and gives
// its GC a PushPixels.
struct Setup {
    GCRecord gc{};
    GCOps drawOps;
    explicit Setup(rec::Recorder& r) {
        ScreenPtr screen = r.drawable()->screen;
        gc.screen = screen;
        gc.depth = 1;
        gc.funcs = &kFuncs;
        gc.ops = &kOps;
        screen->numDepths = 0;
        screen->scratchGCs[0] = &gc;
        screen->scratchGCsInUse = 0;
        screen->CreatePixmap = CreatePixmap;
        screen->DestroyPixmap = DestroyPixmap;
        drawOps = *r.gc()->ops;
        drawOps.PushPixels = PushPixels;
        r.gc()->ops = &drawOps;
        created = 0;
    }
};

}  // namespace scratch

TEST(MiPolyArc, XorTouchesEachPixelOfAJoinedRunOnce) {
    struct Case {
        const char* name;
        std::vector<xArc> arcs;
        int lw, join, cap, maxTouches;
        int bitmaps = 1;  // a leading whole ellipse is drawn straight from its table
    };
    const std::vector<Case> cases = {
        {"one partial arc, round caps", {Arc(10, 10, 60, 40, 1000, 12000)}, 6, JoinMiter, CapRound, 1},
        {"joined run, miter",
         {Arc(10, 10, 60, 40, 0, 6000), Arc(10, 10, 60, 40, 6000, 9000)},
         8,
         JoinMiter,
         CapProjecting,
         1},
        {"joined run of different ellipses, round",
         {Arc(10, 10, 60, 40, 0, 5760), Arc(30, 10, 20, 40, 5760, 5760)},
         7,
         JoinRound,
         CapButt,
         1},
        {"whole ellipse", {Arc(10, 10, 60, 40, 3000, 23040)}, 5, JoinMiter, CapRound, 1, 0},
        {"closed arc after a partial one",
         {Arc(5, 5, 30, 30, 0, 4000), Arc(10, 10, 60, 40, 3000, 23040)},
         5,
         JoinMiter,
         CapRound,
         2},
        {"two overlapping unjoined arcs",
         {Arc(10, 10, 60, 40, 0, 11520), Arc(20, 10, 60, 40, 0, 11520)},
         6,
         JoinMiter,
         CapButt,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(100, 80);
        scratch::Setup setup(r);
        r.gc()->alu = GXxor;
        r.gc()->lineWidth = static_cast<CARD16>(c.lw);
        r.gc()->joinStyle = c.join;
        r.gc()->capStyle = c.cap;
        std::vector<xArc> arcs = c.arcs;
        miPolyArc(r.drawable(), r.gc(), static_cast<int>(arcs.size()), arcs.data());
        EXPECT_EQ(scratch::created, c.bitmaps);
        EXPECT_EQ(scratch::current, nullptr);  // destroyed again
        EXPECT_EQ(r.drawable()->screen->scratchGCsInUse, 0u);
        EXPECT_EQ(r.MaxTouches(), c.maxTouches);
        EXPECT_EQ(r.outside, 0);
        // The same pixels as drawing straight with GXcopy.
        rec::Recorder direct(100, 80);
        direct.gc()->lineWidth = static_cast<CARD16>(c.lw);
        direct.gc()->joinStyle = c.join;
        direct.gc()->capStyle = c.cap;
        std::vector<xArc> again = c.arcs;
        miPolyArc(direct.drawable(), direct.gc(), static_cast<int>(again.size()), again.data());
        EXPECT_EQ(r.Lit(), direct.Lit());
    }
}

TEST(MiPolyArc, XorArcsOutsideTheDrawableDrawNothing) {
    rec::Recorder r(50, 50);
    scratch::Setup setup(r);
    r.gc()->alu = GXxor;
    r.gc()->lineWidth = 4;
    xArc arc = Arc(200, 200, 30, 30, 0, 9000);
    miPolyArc(r.drawable(), r.gc(), 1, &arc);
    EXPECT_EQ(scratch::created, 0);
    EXPECT_EQ(arc.x, 200);  // not moved
    EXPECT_TRUE(r.Lit().empty());
}

}  // namespace
