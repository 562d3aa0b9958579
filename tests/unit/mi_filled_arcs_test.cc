// Filled arcs: the integer and double paths against each other and against
// tolerant references of the ellipse interior and of pie slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "arc_fixture.h"
#include "mi/filled_arcs.h"

namespace {

using arcref::Arc;

rec::PixelSet Fill(const xArc& arc, MiFillArcPrecision precision, int mode = ArcPieSlice, int margin = 4) {
    rec::Recorder r(arc.x + arc.width + margin, arc.y + arc.height + margin, 0, 0, margin);
    r.gc()->arcMode = static_cast<unsigned>(mode);
    miPolyFillArcWith(r.drawable(), r.gc(), 1, &arc, precision);
    EXPECT_LE(r.MaxTouches(), 1);
    EXPECT_LE(r.fillSpans.size(), 1u);
    return r.Lit();
}

TEST(MiPolyFillArc, IntegerAndDoublePathsAgree) {
    std::mt19937 rng(1431);
    for (int i = 0; i < 36; ++i) {
        int w = 1 + static_cast<int>(rng() % 800), h = 1 + static_cast<int>(rng() % 800);
        if (i % 5 == 0) h = w;
        int a1 = static_cast<int>(rng() % 46080) - 23040;
        int a2 = i % 4 == 0 ? 23040 : static_cast<int>(rng() % 46080) - 23040;
        if (i % 7 == 0) a1 = static_cast<int>(rng() % 4) * 5760;
        xArc arc = Arc(2, 2, w, h, a1, a2);
        for (int mode : {ArcPieSlice, ArcChord}) {
            SCOPED_TRACE(testing::Message() << "seed 1431 case " << i << " " << w << "x" << h << " " << a1 << "+" << a2
                                            << " mode " << mode);
            EXPECT_EQ(Fill(arc, MiFillArcPrecision::kInteger, mode), Fill(arc, MiFillArcPrecision::kDouble, mode));
        }
    }
}

TEST(MiPolyFillArc, WholeEllipsesFollowTheInterior) {
    std::mt19937 rng(77);
    for (int i = 0; i < 16; ++i) {
        int w = 1 + static_cast<int>(rng() % 120), h = 1 + static_cast<int>(rng() % 120);
        xArc arc = Arc(3, 3, w, h, static_cast<int>(rng() % 23040), 23040 + (i % 2) * 100);
        SCOPED_TRACE(testing::Message() << "seed 77 case " << i << " " << w << "x" << h);
        rec::PixelSet lit = Fill(arc, MiFillArcPrecision::kAuto);
        arcref::Ellipse e(arc);
        int bad = 0;
        for (int y = 0; y < h + 8; ++y)
            for (int x = 0; x < w + 8; ++x) {
                bool inside = e.Inside(x, y);
                double d = e.Distance(x, y);
                bool on = lit.count({x, y}) > 0;
                if (d >= 1.0 && inside != on) ++bad;
            }
        EXPECT_EQ(bad, 0);
    }
}

// The exact rule for a whole ellipse: pixel centres sit on integer
// coordinates; a centre strictly inside is lit, one on the curve only where
// the inside lies to its right (left half) or, at the top point, below it.
// In doubled coordinates from the centre, u = 2x - W and v = 2y - H, the
// test u^2 H^2 + v^2 W^2 < W^2 H^2 is exact in 64 bits.
rec::PixelSet ExactEllipse(int x0, int y0, int w, int h) {
    rec::PixelSet lit;
    const int64_t ww = int64_t{w} * w, hh = int64_t{h} * h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int64_t u = 2 * x - w, v = 2 * y - h;
            const int64_t lhs = u * u * hh + v * v * ww, rhs = ww * hh;
            if (lhs < rhs || (lhs == rhs && (u < 0 || (u == 0 && v < 0)))) lit.insert({x0 + x, y0 + y});
        }
    return lit;
}

rec::PixelSet RowsAt(int x0, int y0, std::initializer_list<const char*> rows) {
    rec::PixelSet lit;
    int y = y0;
    for (const char* row : rows) {
        for (int x = 0; row[x]; ++x)
            if (row[x] == '#') lit.insert({x0 + x, y});
        ++y;
    }
    return lit;
}

// Small whole ellipses row by row, worked out by stepping the setup and
// row step by hand. Even sizes are not mirror images of themselves: the
// curve passes through pixel centres, and those count on the left and top
// sides only (one pixel in the top row of the 10 x 10 circle, six in its
// bottom row).
TEST(MiPolyFillArc, SmallEllipsesRowByRow) {
    struct Case {
        const char* name;
        int w, h;
        std::initializer_list<const char*> rows;
    };
    const Case cases[] = {
        {"1x2", 1, 2, {".", "#"}},
        {"2x2", 2, 2, {".#", "##"}},
        {"3x3", 3, 3, {"...", ".##", ".##"}},
        {"4x4", 4, 4, {"..#.", ".###", "####", ".###"}},
        {"5x3", 5, 3, {".....", ".####", ".####"}},
        {"6x4", 6, 4, {"...#..", ".#####", "######", ".#####"}},
        {"4x6", 4, 6, {"..#.", ".###", ".###", "####", ".###", ".###"}},
        {"10x10",
         10,
         10,
         {".....#....", "..######..", ".########.", ".#########", ".#########", "##########", ".#########",
          ".#########", ".########.", "..######.."}},
    };
    for (const Case& c : cases) {
        for (MiFillArcPrecision precision : {MiFillArcPrecision::kInteger, MiFillArcPrecision::kDouble}) {
            SCOPED_TRACE(testing::Message()
                         << c.name << (precision == MiFillArcPrecision::kInteger ? " int" : " double"));
            EXPECT_EQ(Fill(Arc(5, 3, c.w, c.h, 0, 23040), precision), RowsAt(5, 3, c.rows));
        }
    }
}

// Every whole ellipse up to 40 x 40 (and circles up to 160) lights exactly
// the pixels of the rule above, in both precisions (a width of 1 with an odd
// height, which the request skips, has no pixel by the rule either); odd by
// odd sizes have no centre on the curve and are mirror images of themselves
// both ways.
TEST(MiPolyFillArc, WholeEllipsesFollowTheExactRule) {
    auto check = [](int w, int h) {
        rec::PixelSet want = ExactEllipse(2, 1, w, h);
        for (MiFillArcPrecision precision : {MiFillArcPrecision::kInteger, MiFillArcPrecision::kDouble}) {
            SCOPED_TRACE(testing::Message()
                         << w << "x" << h << (precision == MiFillArcPrecision::kInteger ? " int" : " double"));
            rec::PixelSet lit = Fill(Arc(2, 1, w, h, 0, 23040), precision, ArcPieSlice, 2);
            EXPECT_EQ(lit, want);
            if ((w & 1) && (h & 1)) {
                for (const auto& [x, y] : lit) {
                    // Mirrored through the centre (2 + w / 2, 1 + h / 2).
                    EXPECT_TRUE(lit.count({4 + w - x, y}) && lit.count({x, 2 + h - y}))
                        << "(" << x << ", " << y << ") has no mirror image";
                }
            }
        }
    };
    for (int w = 1; w <= 40; ++w)
        for (int h = 1; h <= 40; ++h) check(w, h);
    for (int d = 41; d <= 160; ++d) check(d, d);
}

// Distance from p to the ray from c through the ellipse point at angle t.
double RayDistance(double px, double py, const arcref::Ellipse& e, double t) {
    double dx = e.a * std::cos(t), dy = -e.b * std::sin(t);
    double len = std::hypot(dx, dy);
    if (len == 0) return std::hypot(px - e.cx, py - e.cy);
    double ux = dx / len, uy = dy / len;
    double along = (px - e.cx) * ux + (py - e.cy) * uy;
    if (along < 0) return std::hypot(px - e.cx, py - e.cy);
    return std::fabs((px - e.cx) * uy - (py - e.cy) * ux);
}

TEST(MiPolyFillArc, PieSlicesByTheAngleOfThePixelCentre) {
    std::mt19937 rng(313);
    for (int i = 0; i < 24; ++i) {
        int w = 10 + static_cast<int>(rng() % 150), h = 10 + static_cast<int>(rng() % 150);
        int a1 = static_cast<int>(rng() % 23040), a2 = static_cast<int>(rng() % 46079) - 23039;
        xArc arc = Arc(3, 3, w, h, a1, a2);
        SCOPED_TRACE(testing::Message() << "seed 313 case " << i << " " << w << "x" << h << " " << a1 << "+" << a2);
        rec::PixelSet lit = Fill(arc, MiFillArcPrecision::kAuto);
        arcref::Ellipse e(arc);
        double start = (a2 < 0 ? a1 + a2 : a1) / 64.0 * arcref::kPi / 180,
               extent = std::fabs(a2) / 64.0 * arcref::kPi / 180;
        int bad = 0;
        for (int y = 0; y < h + 8; ++y)
            for (int x = 0; x < w + 8; ++x) {
                if (e.Distance(x, y) < 1.0) continue;
                if (RayDistance(x, y, e, start) < 1.0 || RayDistance(x, y, e, start + extent) < 1.0) continue;
                // Parametric angle of the pixel centre.
                double t = std::atan2(-(y - e.cy) / e.b, (x - e.cx) / e.a) - start;
                while (t < 0) t += 2 * arcref::kPi;
                while (t >= 2 * arcref::kPi) t -= 2 * arcref::kPi;
                bool want = e.Inside(x, y) && t <= extent;
                if (want != (lit.count({x, y}) > 0)) ++bad;
            }
        EXPECT_EQ(bad, 0);
    }
}

TEST(MiPolyFillArc, EdgeCases) {
    EXPECT_TRUE(Fill(Arc(0, 0, 1, 3, 0, 23040), MiFillArcPrecision::kAuto).empty());
    EXPECT_FALSE(Fill(Arc(0, 0, 1, 2, 0, 23040), MiFillArcPrecision::kAuto).empty());
    EXPECT_TRUE(Fill(Arc(0, 0, 10, 10, 0, 0), MiFillArcPrecision::kAuto).empty());
    EXPECT_TRUE(Fill(Arc(0, 0, 0, 10, 0, 23040), MiFillArcPrecision::kAuto).empty());
    EXPECT_FALSE(miFillArcIsInteger(801, 800));
    EXPECT_TRUE(miFillArcIsInteger(801, 801));
    EXPECT_TRUE(miFillArcIsInteger(800, 800));
    EXPECT_TRUE(miFillArcIsInteger(800, 799));

    // An extent of a full turn or more fills the whole ellipse whatever the
    // start angle.
    rec::PixelSet whole = Fill(Arc(0, 0, 31, 20, 0, 23040), MiFillArcPrecision::kAuto);
    for (int a1 : {0, 1000, -7000}) {
        for (int a2 : {23040, 30000, -23040, -32768}) {
            SCOPED_TRACE(testing::Message() << a1 << "+" << a2);
            EXPECT_EQ(Fill(Arc(0, 0, 31, 20, a1, a2), MiFillArcPrecision::kAuto), whole);
        }
    }
    // A half from 0 to 180 degrees fills the rows above the centre of an
    // even-height ellipse, as pie and as chord.
    rec::PixelSet pie = Fill(Arc(0, 0, 30, 20, 0, 11520), MiFillArcPrecision::kAuto, ArcPieSlice);
    rec::PixelSet chord = Fill(Arc(0, 0, 30, 20, 0, 11520), MiFillArcPrecision::kAuto, ArcChord);
    EXPECT_EQ(pie, chord);
    for (const auto& p : pie) EXPECT_LT(p.second, 10);
    // A negative extent fills the same pixels as the positive one from the
    // other end.
    EXPECT_EQ(Fill(Arc(0, 0, 40, 30, 3000, -5000), MiFillArcPrecision::kAuto),
              Fill(Arc(0, 0, 40, 30, -2000, 5000), MiFillArcPrecision::kAuto));
}

// Large circles step in integers and need the heap for their spans.
TEST(MiPolyFillArc, LargeCircleAndEllipse) {
    for (xArc arc : {Arc(-2000, -2000, 4001, 4001, 0, 23040), Arc(-500, -400, 1001, 800, 0, 23040)}) {
        rec::Recorder r(64, 64);
        miPolyFillArc(r.drawable(), r.gc(), 1, &arc);
        ASSERT_EQ(r.fillSpans.size(), 1u);
        EXPECT_EQ(r.Touches(0, 0), 1);
        EXPECT_EQ(r.MaxTouches(), 1);
    }
}

}  // namespace

namespace {

// Jumping over rows in closed form leaves the record, the column and the
// slice edges exactly as stepping row by row does: circles up to 65535 and
// ellipses on both paths, from the start and from part-way down.
TEST(MiPolyFillArc, JumpsLeaveWhatTheStepsLeave) {
    std::mt19937 rng(4040);
    auto size = [&](int limit) { return 1 + static_cast<int>(rng() % static_cast<unsigned>(limit)); };
    auto sameI = [](const FillArcRecord& a, const FillArcRecord& b) {
        return a.rows == b.rows && a.error == b.error && a.yTerm == b.yTerm && a.xTerm == b.xTerm;
    };
    auto sameD = [](const FillArcDRecord& a, const FillArcDRecord& b) {
        return a.rows == b.rows && a.error == b.error && a.yTerm == b.yTerm && a.xTerm == b.xTerm;
    };
    auto sameEdge = [](const SliceEdgeRecord& a, const SliceEdgeRecord& b) {
        return a.x == b.x && a.error == b.error && a.rowStep == b.rowStep && a.dx == b.dx && a.dy == b.dy;
    };
    rec::Recorder r(8, 8);
    for (int n = 0; n < 120; ++n) {
        const int kind = n % 3;
        const int w = kind == 0 ? size(65535) : (kind == 1 ? size(800) : size(65535));
        const int h = kind == 0 ? w : (kind == 1 ? size(800) : size(65535));
        const xArc arc = Arc(-w / 2, -h / 2, w, h, static_cast<int>(rng() % 23040), static_cast<int>(rng() % 23040));
        r.gc()->arcMode = n % 2 ? ArcChord : ArcPieSlice;
        SCOPED_TRACE(testing::Message() << "case " << n << " " << w << "x" << h << " " << arc.angle1 << "+"
                                        << arc.angle2 << " mode " << r.gc()->arcMode);
        ArcSliceRecord slice;
        miFillArcSliceSetup(arc, &slice, r.gc());
        // Jump targets: a few random rows, in order, each reached from the
        // one before by one jump while a second record steps.
        std::vector<int> stops;
        for (int i = 0; i < 6; ++i) stops.push_back(static_cast<int>(rng() % static_cast<unsigned>(h / 2 + 1)));
        std::sort(stops.begin(), stops.end());
        int from = 0;
        FillArcRecord si{}, ji{};
        FillArcDRecord sd{}, jd{};
        const bool integer = kind != 2 || miFillArcIsInteger(w, h);
        if (integer) {
            miFillArcSetup(arc, &si);
            ji = si;
        }
        miFillArcDSetup(arc, &sd);
        jd = sd;
        int ci = 0, cji = 0, cd = 0, cjd = 0;
        SliceEdgeRecord e1 = slice.edge1, e2 = slice.edge2, j1 = e1, j2 = e2;
        for (int stop : stops) {
            if (stop >= sd.rows + from) break;
            for (int i = from; i < stop; ++i) {
                if (integer) miFillArcStep(&si, &ci);
                miFillArcStep(&sd, &cd);
                miStepSliceEdge(&e1);
                miStepSliceEdge(&e2);
            }
            if (integer) miFillArcJump(&ji, &cji, stop - from);
            miFillArcJump(&jd, &cjd, stop - from);
            miStepSliceEdgeBy(&j1, stop - from);
            miStepSliceEdgeBy(&j2, stop - from);
            from = stop;
            if (integer) {
                ASSERT_TRUE(sameI(si, ji)) << "integer, after " << stop << " rows";
                ASSERT_EQ(ci, cji) << "integer, after " << stop << " rows";
            }
            ASSERT_TRUE(sameD(sd, jd)) << "double, after " << stop << " rows";
            ASSERT_EQ(cd, cjd) << "double, after " << stop << " rows";
            ASSERT_TRUE(sameEdge(e1, j1)) << "edge 1, after " << stop << " rows";
            ASSERT_TRUE(sameEdge(e2, j2)) << "edge 2, after " << stop << " rows";
        }
    }
}

}  // namespace
