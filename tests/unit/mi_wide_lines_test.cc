// Wide lines: exact pieces, the integer and fractional discs, a tolerant
// reference for random segments and joins, pixels touched once through span
// groups, and dashes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mi/wide_lines.h"
#include "mi_reference.h"
#include "recording_drawable.h"

namespace {

using rec::PixelSet;
using rec::Span;

PixelSet Rect(int x0, int y0, int x1, int y1) {  // inclusive corners
    PixelSet set;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) set.insert({x, y});
    return set;
}

struct Style {
    int lineWidth;
    int capStyle = CapButt;
    int joinStyle = JoinMiter;
    int lineStyle = LineSolid;
    int alu = GXcopy;
};

void Apply(rec::Recorder& r, const Style& s) {
    r.gc()->lineWidth = static_cast<CARD16>(s.lineWidth);
    r.gc()->capStyle = s.capStyle;
    r.gc()->joinStyle = s.joinStyle;
    r.gc()->lineStyle = s.lineStyle;
    r.gc()->alu = static_cast<CARD8>(s.alu);
}

void Draw(rec::Recorder& r, const Style& s, std::vector<PointRecord> pts, int mode = CoordModeOrigin) {
    Apply(r, s);
    if (s.lineStyle == LineSolid)
        miWideLine(r.drawable(), r.gc(), mode, static_cast<int>(pts.size()), pts.data());
    else
        miWideDash(r.drawable(), r.gc(), mode, static_cast<int>(pts.size()), pts.data());
}

// Every grid pixel whose centre lies at least 0.01 inside the ideal shape
// must be lit, every one at least 0.01 outside must not.
::testing::AssertionResult MatchesShape(const rec::Recorder& r, const std::vector<ref::Shape>& shapes, double dx = 0,
                                        double dy = 0) {
    int wrong = 0;
    ::testing::Message first;
    for (int y = r.gridY(); y < r.gridY() + r.gridHeight(); ++y) {
        for (int x = r.gridX(); x < r.gridX() + r.gridWidth(); ++x) {
            double m = ref::UnionMargin(shapes, {x + dx, y + dy});
            bool lit = r.Touches(x, y) > 0;
            if ((m >= 0.01 && !lit) || (m <= -0.01 && lit)) {
                if (wrong++ < 5) first << " (" << x << "," << y << ") margin " << m << (lit ? " lit" : " unlit");
            }
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels off:" << first;
}

// ---- Exact pieces ---------------------------------------------------------------

TEST(MiWideLine, ExactSegments) {
    struct Case {
        const char* name;
        std::vector<PointRecord> points;
        Style style;
        PixelSet expected;
    };
    const Case cases[] = {
        {"horizontal, width 4", {{10, 10}, {20, 10}}, {4}, Rect(10, 8, 19, 11)},
        {"horizontal, width 4, projecting", {{10, 10}, {20, 10}}, {4, CapProjecting}, Rect(8, 8, 21, 11)},
        {"vertical, width 3", {{5, 0}, {5, 10}}, {3}, Rect(4, 0, 6, 9)},
        {"collinear segments get no join pixels",
         {{0, 10}, {20, 10}, {40, 10}},
         {4, CapButt, JoinMiter},
         Rect(0, 8, 39, 11)},
        {"collinear with bevel joins", {{0, 10}, {20, 10}, {40, 10}}, {4, CapButt, JoinBevel}, Rect(0, 8, 39, 11)},
        {"a single point with projecting caps is a square", {{10, 10}}, {5, CapProjecting}, Rect(8, 8, 12, 12)},
        {"a single point with butt caps is nothing", {{10, 10}, {10, 10}}, {5, CapButt}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(50, 30);
        Draw(r, c.style, c.points);
        EXPECT_EQ(r.Lit(), c.expected);
        EXPECT_EQ(r.staleDraws, 0);
    }
}

TEST(MiWideSegment, DrawnEitherWayWithFacesAtTheirOwnEnds) {
    rec::Recorder a(40, 40), b(40, 40);
    Apply(a, {6});
    Apply(b, {6});
    SegmentFace left{}, right{};
    miWideSegment(a.drawable(), a.gc(), 1, nullptr, 10, 10, 20, 30, false, false, &left, &right);
    miWideSegment(b.drawable(), b.gc(), 1, nullptr, 20, 30, 10, 10, false, false, &left, &right);
    EXPECT_EQ(a.Lit(), b.Lit());
    EXPECT_EQ(left.x, 20);
    EXPECT_EQ(left.y, 30);
    EXPECT_EQ(left.dx, -10);
    EXPECT_EQ(left.dy, -20);
    EXPECT_EQ(right.x, 10);
    EXPECT_EQ(right.dx, 10);
}

TEST(MiLineJoin, MiterLimitAtWidth10) {
    // A sharp turn at (200, 40): back towards (0, 40 + k). k = 39 puts the
    // miter point 52.0 from the joint (a miter), k = 38 puts it 53.3 away
    // (a bevel): the limit is sqrt(108.856472512142 * 100 / 4) = 52.17.
    for (int k : {39, 38}) {
        SCOPED_TRACE(k);
        rec::Recorder r(300, 100);
        Draw(r, {10, CapButt, JoinMiter}, {{0, 40}, {200, 40}, {0, static_cast<short>(40 + k)}});
        int beyond = 0;
        for (auto p : r.Lit())
            if (p.first >= 230) ++beyond;
        if (k == 39) {
            EXPECT_GT(beyond, 0);
        } else {
            EXPECT_EQ(beyond, 0);
        }
    }
}

// ---- Discs ------------------------------------------------------------------------

TEST(MiLineArcI, IntegerDiscs) {
    struct Case {
        int width;
        std::vector<Span> spans;  // relative to the centre
    };
    const Case cases[] = {
        {1, {{0, 0, 1}}},
        {2, {{0, -1, 1}, {-1, 0, 2}}},
        {3, {{-1, -1, 3}, {-1, 0, 3}, {-1, 1, 3}}},
        {4, {{0, -2, 1}, {-1, -1, 3}, {-2, 0, 4}, {-1, 1, 3}}},
        {5, {{-1, -2, 3}, {-2, -1, 5}, {-2, 0, 5}, {-2, 1, 5}, {-1, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        rec::Recorder r(10, 10, 100, 50);
        r.gc()->lineWidth = static_cast<CARD16>(c.width);
        std::vector<PointRecord> points(c.width + 2);
        std::vector<int> widths(c.width + 2);
        int n = miLineArcI(r.drawable(), r.gc(), 20, 30, points.data(), widths.data());
        std::vector<Span> got;
        for (int i = 0; i < n; ++i) got.push_back(Span{points[i].x - 120, points[i].y - 80, widths[i]});
        EXPECT_EQ(got, c.spans);
    }
}

TEST(MiLineArcD, FractionalDiscs) {
    struct Case {
        const char* name;
        double x, y;
        std::vector<Span> spans;
    };
    const Case cases[] = {
        {"integer centre equals the integer disc", 10.0, 10.0, {{10, 8, 1}, {9, 9, 3}, {8, 10, 4}, {9, 11, 3}}},
        {"half-pixel centre", 10.5, 10.5, {{10, 9, 2}, {9, 10, 4}, {9, 11, 4}, {10, 12, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(30, 30);
        r.gc()->lineWidth = 4;
        WideEdge e1{}, e2{};
        e1.dy = -1;
        e2.dy = -1;
        std::vector<PointRecord> points(8);
        std::vector<int> widths(8);
        int n = miLineArcD(r.drawable(), r.gc(), c.x, c.y, points.data(), widths.data(), &e1, 65536, false, &e2, 65536,
                           false);
        std::vector<Span> got;
        for (int i = 0; i < n; ++i) got.push_back(Span{points[i].x, points[i].y, widths[i]});
        EXPECT_EQ(got, c.spans);
    }
}

TEST(MiLineArc, DashedRoundCapStopsAtItsFace) {
    // The start cap of a dashed segment from (10, 10) down to (10, 30) at
    // width 10: the face's horizontal clip line ends the disc on row 10.
    rec::Recorder r(30, 30);
    Apply(r, {10, CapRound, JoinMiter, LineOnOffDash});
    SegmentFace face{5.0, 0.0, 0, 20, 10, 10, 0.0};
    miLineArc(r.drawable(), r.gc(), 1, nullptr, &face, nullptr, 0.0, 0.0, true);
    std::set<int> rows;
    for (auto p : r.Lit()) rows.insert(p.second);
    EXPECT_EQ(rows, (std::set<int>{5, 6, 7, 8, 9, 10}));
}

TEST(MiLineArc, SolidThinRoundCapsAreWholeIntegerDiscs) {
    for (int lw : {1, 2}) {
        SCOPED_TRACE(lw);
        rec::Recorder r(20, 20);
        Apply(r, {lw, CapRound, JoinMiter});
        SegmentFace face{0.0, -lw / 2.0, 10, 0, 8, 8, 0.0};
        miLineArc(r.drawable(), r.gc(), 1, nullptr, &face, nullptr, 0.0, 0.0, true);
        EXPECT_EQ(r.Lit().size(), lw == 1 ? 1u : 3u);
    }
}

// Wider solid round caps beside miter or bevel joins are cut along their
// face like dashed ones: a cap adds only the half disc beyond the end.
TEST(MiLineArc, SolidRoundCapsWiderThanTwoStopAtTheirFace) {
    for (int lw : {3, 8, 15}) {
        SCOPED_TRACE(lw);
        rec::Recorder r(40, 40);
        Apply(r, {lw, CapRound, JoinMiter});
        // The start face of a segment from (20, 20) to the right.
        SegmentFace face{0.0, -lw / 2.0, 10, 0, 20, 20, 0.0};
        miLineArc(r.drawable(), r.gc(), 1, nullptr, &face, nullptr, 0.0, 0.0, true);
        ASSERT_FALSE(r.Lit().empty());
        for (auto [x, y] : r.Lit()) {
            EXPECT_LE(x, 20) << x << "," << y;  // the face column and what lies beyond it
            double dx = x - 20, dy = y - 20;
            EXPECT_LE(std::hypot(dx, dy), lw / 2.0 + 0.75) << x << "," << y;
        }
        rec::Recorder whole(40, 40);
        Apply(whole, {lw, CapRound, JoinRound});  // not cut: the whole disc
        miLineArc(whole.drawable(), whole.gc(), 1, nullptr, &face, nullptr, 0.0, 0.0, true);
        EXPECT_LT(r.Lit().size(), whole.Lit().size());
    }
}

// A round join of a solid line keeps its whole disc: cut along the faces,
// the disc would lose the part beyond a segment shorter than half the line
// width, pixels no segment body covers.
TEST(MiLineJoin, SolidRoundJoinAfterAShortSegmentIsAWholeDisc) {
    rec::Recorder r(100, 100);
    const int lw = 12;
    Draw(r, {lw, CapButt, JoinRound}, {{32, 83}, {73, 46}, {75, 45}});
    const double jx = 73, jy = 46, ex = 75, ey = 45, ax = 32, ay = 83;
    const double radius = lw / 2.0;
    auto inBody = [&](double px, double py, double x0, double y0, double x1, double y1) {
        double ux = x1 - x0, uy = y1 - y0, len = std::hypot(ux, uy);
        ux /= len;
        uy /= len;
        double along = (px - x0) * ux + (py - y0) * uy, across = (py - y0) * ux - (px - x0) * uy;
        return along >= -0.5 && along <= len + 0.5 && std::fabs(across) <= radius + 0.5;
    };
    // Pixels of the join's disc beyond the short segment's far end, in no
    // segment body: the face cut would remove them.
    int shown = 0;
    const double sx = (ex - jx) / std::hypot(ex - jx, ey - jy), sy = (ey - jy) / std::hypot(ex - jx, ey - jy);
    for (int y = 30; y < 60; ++y)
        for (int x = 60; x < 90; ++x) {
            if (std::hypot(x - jx, y - jy) > radius - 0.5) continue;
            if ((x - jx) * sx + (y - jy) * sy <= std::hypot(ex - jx, ey - jy) + 0.5) continue;
            if (inBody(x, y, ax, ay, jx, jy) || inBody(x, y, jx, jy, ex, ey)) continue;
            ++shown;
            EXPECT_GT(r.Touches(x, y), 0) << x << "," << y;
        }
    EXPECT_GT(shown, 3);
}

// The projecting cap is the box of half the line width beyond the face,
// whichever way the segment runs. For the faces where the start-face flag
// alone would place the box right (a segment running right or down from a
// start face) that is its box exactly; a segment running left from its
// start gets the box on its right (columns 50 .. 52 below, where the
// start-face flag would put columns 48 .. 50 over the segment's own body
// and leave the cap unpainted), and a vertical face only the rows beyond
// it (not the whole segment down to its other end).
TEST(MiLineProjectingCap, TheBoxBeyondTheFaceInEveryDirection) {
    struct Exact {
        const char* name;
        int x1, y1, x2, y2, lw;
        bool startFace;
        PixelSet expected;
    };
    const Exact exact[] = {
        {"start of a segment running right", 10, 10, 20, 10, 4, true, Rect(8, 8, 10, 11)},
        {"end of a segment running right", 10, 10, 20, 10, 4, false, Rect(20, 8, 22, 11)},
        {"start of a segment running left", 50, 50, 30, 50, 4, true, Rect(50, 48, 52, 51)},
        {"start of a segment running down", 5, 1, 5, 11, 3, true, Rect(4, 0, 6, 1)},
        {"end of a segment running down", 5, 1, 5, 11, 3, false, Rect(4, 11, 6, 13)},
    };
    for (const Exact& c : exact) {
        SCOPED_TRACE(c.name);
        rec::Recorder scratch(100, 100), r(100, 100);
        Apply(scratch, {c.lw, CapProjecting, JoinMiter, LineOnOffDash});
        Apply(r, {c.lw, CapProjecting, JoinMiter, LineOnOffDash});
        SegmentFace left{}, right{};
        int index = 0, offset = 0;
        miWideDashSegment(scratch.drawable(), scratch.gc(), nullptr, &offset, &index, c.x1, c.y1, c.x2, c.y2, false,
                          false, &left, &right);
        miLineProjectingCap(r.drawable(), r.gc(), 1, nullptr, c.startFace ? &left : &right, c.startFace, 0.0, 0.0,
                            true);
        EXPECT_EQ(r.Lit(), c.expected);
    }

    const int directions[][2] = {{20, 0},   {-20, 0},  {0, 20},    {0, -20}, {20, 10},
                                 {-20, 10}, {20, -10}, {-20, -10}, {7, 20},  {-7, -20}};
    for (auto [dx, dy] : directions)
        for (bool startFace : {true, false}) {
            SCOPED_TRACE(::testing::Message() << dx << "," << dy << (startFace ? " start" : " end"));
            const int lw = 8;
            rec::Recorder scratch(100, 100), r(100, 100);
            Apply(scratch, {lw, CapProjecting, JoinMiter, LineOnOffDash});
            Apply(r, {lw, CapProjecting, JoinMiter, LineOnOffDash});
            SegmentFace left{}, right{};
            int index = 0, offset = 0;
            miWideDashSegment(scratch.drawable(), scratch.gc(), nullptr, &offset, &index, 50, 50, 50 + dx, 50 + dy,
                              false, false, &left, &right);
            const SegmentFace& face = startFace ? left : right;
            miLineProjectingCap(r.drawable(), r.gc(), 1, nullptr, &face, startFace, 0.0, 0.0, true);
            // The box relative to the face: along the segment from -l to 0
            // (0 on the face, negative away from the segment), across it
            // from -l to l; pixels half a pixel clear of its sides decide.
            const double length = std::hypot(dx, dy);
            const double ux = face.dx / length, uy = face.dy / length, l = lw / 2.0;
            for (int y = 30; y < 70; ++y)
                for (int x = 30; x < 70; ++x) {
                    const double along = (x - face.x) * ux + (y - face.y) * uy;
                    const double across = (y - face.y) * ux - (x - face.x) * uy;
                    const bool inside = along > -l + 0.5 && along < -0.5 && std::fabs(across) < l - 0.5;
                    const bool outside = along < -l - 0.5 || along > 0.5 || std::fabs(across) > l + 0.5;
                    if (inside) {
                        EXPECT_GT(r.Touches(x, y), 0) << x << "," << y;
                    }
                    if (outside) {
                        EXPECT_EQ(r.Touches(x, y), 0) << x << "," << y;
                    }
                }
        }
}

// ---- Random lines against the tolerant reference ------------------------------

ref::Cap CapOf(int cap) {
    return cap == CapRound ? ref::Cap::Round : (cap == CapProjecting ? ref::Cap::Projecting : ref::Cap::Butt);
}
ref::Join JoinOf(int join) {
    return join == JoinRound ? ref::Join::Round : (join == JoinBevel ? ref::Join::Bevel : ref::Join::Miter);
}

TEST(MiWideLine, RandomSegmentsAndJoinsMatchTheIdealShape) {
    std::mt19937 rng(2378);
    std::uniform_int_distribution<int> coord(16, 84), width(2, 17), three(0, 2), count(2, 4);
    const int caps[] = {CapButt, CapRound, CapProjecting};
    const int joins[] = {JoinMiter, JoinRound, JoinBevel};
    for (int n = 0; n < 600; ++n) {
        Style s{width(rng), caps[three(rng)], joins[three(rng)]};
        std::vector<PointRecord> pts;
        int np = count(rng);
        while (static_cast<int>(pts.size()) < np) {
            PointRecord p{static_cast<short>(coord(rng)), static_cast<short>(coord(rng))};
            if (!pts.empty() && pts.back().x == p.x && pts.back().y == p.y) continue;
            if (pts.size() >= 2) {
                // Keep clear of joints that double back on themselves.
                const PointRecord& a = pts[pts.size() - 2];
                const PointRecord& b = pts.back();
                double d1x = b.x - a.x, d1y = b.y - a.y, d2x = p.x - b.x, d2y = p.y - b.y;
                double cosine = (d1x * d2x + d1y * d2y) / (std::hypot(d1x, d1y) * std::hypot(d2x, d2y));
                if (cosine < -0.995) continue;
            }
            pts.push_back(p);
        }
        rec::Recorder r(100, 100);
        Draw(r, s, pts);
        std::vector<ref::Point> ideal;
        for (auto& p : pts) ideal.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
        auto shapes = ref::PolylineShapes(ideal, s.lineWidth, CapOf(s.capStyle), JoinOf(s.joinStyle), kMiMiterLimit);
        ::testing::Message where;
        where << "case " << n << " width " << s.lineWidth << " cap " << s.capStyle << " join " << s.joinStyle << ":";
        for (auto& p : pts) where << " (" << p.x << "," << p.y << ")";
        ASSERT_TRUE(MatchesShape(r, shapes)) << where;
    }
}

TEST(MiWideLine, ClosedPolylinesJoinAtTheStart) {
    std::vector<PointRecord> pts = {{20, 20}, {70, 30}, {40, 75}, {20, 20}};
    for (int join : {JoinMiter, JoinRound, JoinBevel}) {
        SCOPED_TRACE(join);
        rec::Recorder r(100, 100);
        Draw(r, {9, CapRound, join}, pts);
        std::vector<ref::Point> p = {{20, 20}, {70, 30}, {40, 75}};
        std::vector<ref::Shape> shapes;
        for (int i = 0; i < 3; ++i) {
            shapes.push_back(ref::SegmentBody(p[i], p[(i + 1) % 3], 9, 0, 0));
            ref::JoinShapes(p[(i + 2) % 3], p[i], p[(i + 1) % 3], 9, JoinOf(join), kMiMiterLimit, &shapes);
        }
        EXPECT_TRUE(MatchesShape(r, shapes));
    }
}

TEST(MiWideLine, ReversedSegmentsLightTheSamePixels) {
    std::mt19937 rng(2412);
    std::uniform_int_distribution<int> coord(10, 60), width(1, 15), cap(0, 2);
    const int caps[] = {CapButt, CapRound, CapProjecting};
    for (int n = 0; n < 400; ++n) {
        Style s{width(rng), caps[cap(rng)]};
        PointRecord a{static_cast<short>(coord(rng)), static_cast<short>(coord(rng))};
        PointRecord b{static_cast<short>(coord(rng)), static_cast<short>(coord(rng))};
        rec::Recorder forward(70, 70), backward(70, 70);
        Draw(forward, s, {a, b});
        Draw(backward, s, {b, a});
        ASSERT_EQ(forward.Lit(), backward.Lit()) << n;
    }
}

TEST(MiWideLine, CarefulRasterFunctionsTouchEachPixelOnce) {
    std::mt19937 rng(2286);
    std::uniform_int_distribution<int> coord(10, 60), width(1, 12), three(0, 2);
    const int caps[] = {CapButt, CapRound, CapProjecting};
    const int joins[] = {JoinMiter, JoinRound, JoinBevel};
    const int lineStyles[] = {LineSolid, LineOnOffDash, LineDoubleDash};
    for (int n = 0; n < 400; ++n) {
        Style s{width(rng), caps[three(rng)], joins[three(rng)], lineStyles[three(rng)], GXxor};
        std::vector<PointRecord> pts;
        int np = s.capStyle == CapRound ? 2 + n % 3 : 3 + n % 2;
        for (int i = 0; i < np; ++i) pts.push_back({static_cast<short>(coord(rng)), static_cast<short>(coord(rng))});
        rec::Recorder careful(70, 70), plain(70, 70);
        careful.SetDashes({3, 2, 5, 4});
        plain.SetDashes({3, 2, 5, 4});
        Draw(careful, s, pts);
        Style copy = s;
        copy.alu = GXcopy;
        Draw(plain, copy, pts);
        ::testing::Message where;
        where << "case " << n << " width " << s.lineWidth << " cap " << s.capStyle << " join " << s.joinStyle
              << " style " << s.lineStyle << ":";
        for (auto& p : pts) where << " (" << p.x << "," << p.y << ")";
        ASSERT_LE(careful.MaxTouches(), 1) << where;
        ASSERT_EQ(careful.staleDraws, 0);
        // Thin lines drawn at once leave out joins their segments already
        // cover, so the two agree from width 2 on.
        if (s.lineWidth == 1) continue;
        ASSERT_EQ(careful.Lit(), plain.Lit()) << where;
        // Each pixel keeps the colour of the piece drawn last.
        for (int y = 0; y < 70; ++y) {
            for (int x = 0; x < 70; ++x) {
                if (!careful.Touches(x, y)) continue;
                ASSERT_EQ(careful.Value(x, y), plain.Value(x, y)) << where;
            }
        }
    }
}

TEST(MiWideLine, TwoPointButtLinesAreDrawnPieceByPiece) {
    rec::Recorder r(50, 50);
    Draw(r, {5, CapButt, JoinMiter, LineSolid, GXxor}, {{5, 5}, {40, 30}});
    EXPECT_EQ(r.fillSpans.size(), 1u);  // the body alone, at once
}

TEST(MiWideLine, FarCoordinatesAreCutNotWrapped) {
    // A line far to the right of a window at x 1000 ends beyond the last
    // 16-bit column; a long steep one runs over millions of rows.
    rec::Recorder r(10, 10, 1000, 0, 0);
    Draw(r, {10}, {{31000, 5}, {32500, 5}});
    for (const auto& s : rec::AllSpans(r.fillSpans)) {
        EXPECT_GE(s.x, 32000);
        EXPECT_LE(s.x + s.width, 32768);
    }
    for (const auto& rects : r.polyFillRects)
        for (const auto& rect : rects) EXPECT_GE(rect.x, 31000);

    rec::Recorder steep(60, 40, 0, 0, 0);
    Apply(steep, {6});
    SegmentFace left{}, right{};
    miWideSegment(steep.drawable(), steep.gc(), 1, nullptr, 0, -3000000, 40, 3000000, false, false, &left, &right);
    auto shapes = std::vector<ref::Shape>{ref::SegmentBody({0, -3000000}, {40, 3000000}, 6, 0, 0)};
    EXPECT_TRUE(MatchesShape(steep, shapes));
    EXPECT_FALSE(steep.Lit().empty());
    auto spans = rec::AllSpans(steep.fillSpans);
    EXPECT_EQ(spans.front().y, -32768);
    EXPECT_EQ(spans.back().y, 32767);
}

TEST(MiWideLine, APieceWithoutMemoryIsLeftOut) {
    rec::Recorder full(60, 60), partial(60, 60);
    Style s{6, CapButt, JoinMiter, LineSolid, GXxor};
    std::vector<PointRecord> pts = {{5, 5}, {50, 10}, {30, 50}};
    Draw(full, s, pts);
    allocfault::FailNth(1);
    Draw(partial, s, pts);
    allocfault::FailNth(0);
    PixelSet all = full.Lit(), some = partial.Lit();
    EXPECT_FALSE(some.empty());
    EXPECT_LT(some.size(), all.size());
    for (auto p : some) EXPECT_TRUE(all.count(p));
}

TEST(MiWideLine, TallPiecesUseTheHeapAndDrawNothingWithoutIt) {
    // A 600-row segment body and a 400-wide disc take their span arrays
    // from the heap; without it the piece is not drawn.
    rec::Recorder drawn(100, 700), refused(100, 700);
    Draw(drawn, {5}, {{10, 0}, {20, 600}});
    EXPECT_FALSE(drawn.Lit().empty());
    allocfault::FailNth(1);
    Draw(refused, {5}, {{10, 0}, {20, 600}});
    allocfault::FailNth(0);
    EXPECT_TRUE(refused.Lit().empty());

    rec::Recorder disc(500, 500), noDisc(500, 500);
    for (rec::Recorder* r : {&disc, &noDisc}) {
        Apply(*r, {400, CapRound});
        SegmentFace face{0.0, -200.0, 10, 0, 250, 250, 0.0};
        if (r == &noDisc) allocfault::FailNth(1);
        miLineArc(r->drawable(), r->gc(), 1, nullptr, &face, nullptr, 0.0, 0.0, true);
        allocfault::FailNth(0);
    }
    // A solid cap wider than 2 is cut along its face: the half disc beyond it.
    EXPECT_GT(disc.Lit().size(), 60000u);
    EXPECT_TRUE(noDisc.Lit().empty());
}

// ---- Dashes -------------------------------------------------------------------------

TEST(MiWideDashSegment, OnOffPiecesAndTheNextPosition) {
    rec::Recorder r(30, 10);
    Apply(r, {3, CapButt, JoinMiter, LineOnOffDash});
    int offset = 0, index = 0;
    SegmentFace left{}, right{};
    miWideDashSegment(r.drawable(), r.gc(), nullptr, &offset, &index, 0, 0, 20, 0, false, false, &left, &right);
    PixelSet expected;
    for (int x : {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19})
        for (int y = -1; y <= 1; ++y) expected.insert({x, y});
    EXPECT_EQ(r.Lit(), expected);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(offset, 0);

    // A segment shorter than what is left of the dash stays inside it.
    rec::Recorder s(30, 10);
    Apply(s, {3, CapButt, JoinMiter, LineOnOffDash});
    offset = 0;
    index = 0;
    miWideDashSegment(s.drawable(), s.gc(), nullptr, &offset, &index, 0, 0, 3, 0, false, false, &left, &right);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(s.Lit().size(), 9u);
}

TEST(MiWideDash, DoubleDashCoversTheSolidLine) {
    std::mt19937 rng(2492);
    std::uniform_int_distribution<int> coord(10, 70), width(1, 12), count(2, 5), join(0, 2);
    const int joins[] = {JoinMiter, JoinRound, JoinBevel};
    for (int n = 0; n < 300; ++n) {
        Style dashed{width(rng), CapButt, joins[join(rng)], LineDoubleDash};
        Style solid = dashed;
        solid.lineStyle = LineSolid;
        // Dashed round joins are cut along the face lines, which takes
        // segments longer than the line is wide.
        std::vector<PointRecord> pts;
        int np = count(rng);
        while (static_cast<int>(pts.size()) < np) {
            PointRecord p{static_cast<short>(coord(rng)), static_cast<short>(coord(rng))};
            if (!pts.empty() && std::hypot(p.x - pts.back().x, p.y - pts.back().y) <= dashed.lineWidth) continue;
            pts.push_back(p);
        }
        rec::Recorder d(80, 80), s(80, 80);
        d.SetDashes({5, 3}, n % 8);
        Draw(d, dashed, pts);
        Draw(s, solid, pts);
        ::testing::Message where;
        where << "case " << n << " width " << dashed.lineWidth << " join " << dashed.joinStyle << " offset " << n % 8
              << ":";
        for (auto& p : pts) where << " (" << p.x << "," << p.y << ")";
        ASSERT_EQ(d.Lit(), s.Lit()) << where;
        ASSERT_FALSE(d.LitWithValue(1).empty());
        ASSERT_EQ(d.staleDraws, 0);
    }
}

TEST(MiWideDash, OnDashesAreForegroundAndGapsBackground) {
    rec::Recorder r(40, 10);
    r.SetDashes({4, 4});
    Draw(r, {3, CapButt, JoinMiter, LineDoubleDash}, {{0, 4}, {24, 4}});
    EXPECT_EQ(r.Value(1, 4), 1u);
    EXPECT_EQ(r.Value(5, 4), 2u);
    EXPECT_EQ(r.Value(9, 5), 1u);
    EXPECT_EQ(r.gc()->foreground, 1u);  // set back after the gaps
}

TEST(MiWideDash, ClosedLineEndingInAGapKeepsItsStartCap) {
    // A closed square of perimeter 120 starting in an on dash. With dashes
    // {4, 8} it ends in an off dash, so its start gets a round cap (a half
    // disc left of the start); with {60, 8} it ends in an on dash and gets a
    // miter join there, which fills the outer corner (6, 6) the disc misses.
    struct Case {
        const char* name;
        unsigned char onDash;
        bool corner;
    };
    const Case cases[] = {{"ends in a gap: cap", 4, false}, {"ends in a dash: join", 60, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(60, 60);
        r.SetDashes({c.onDash, 8});
        Draw(r, {8, CapRound, JoinMiter, LineOnOffDash}, {{10, 10}, {40, 10}, {40, 40}, {10, 40}, {10, 10}});
        EXPECT_EQ(r.Touches(6, 6) > 0, c.corner);
        EXPECT_GT(r.Touches(7, 10), 0);
        EXPECT_EQ(r.Value(7, 10), 1u);
    }
}

TEST(MiWideDash, SinglePoints) {
    struct Case {
        const char* name;
        int capStyle;
        size_t pixels;
    };
    const Case cases[] = {
        {"projecting: a square", CapProjecting, 25},
        {"round: a disc", CapRound, 21},
        {"butt: nothing", CapButt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(20, 20);
        Draw(r, {5, c.capStyle, JoinMiter, LineOnOffDash}, {{10, 10}});
        EXPECT_EQ(r.Lit().size(), c.pixels);
    }
}

TEST(MiWideDash, TiledDoubleDashIsASolidLine) {
    rec::Recorder d(40, 40), s(40, 40);
    d.gc()->fillStyle = FillTiled;
    s.gc()->fillStyle = FillTiled;
    std::vector<PointRecord> pts = {{5, 5}, {30, 20}, {10, 35}};
    Draw(d, {6, CapButt, JoinMiter, LineDoubleDash}, pts);
    Draw(s, {6, CapButt, JoinMiter, LineSolid}, pts);
    EXPECT_EQ(d.Lit(), s.Lit());
    EXPECT_TRUE(d.LitWithValue(2).empty());
}

// The two procedures of the unit that nothing calls do nothing at all.
TEST(MiMiter, TheEmptyProceduresDrawAndChangeNothing) {
    rec::Recorder r(10, 10);
    miMiter();
    miNotMiter();
    EXPECT_TRUE(r.Lit().empty());
    EXPECT_TRUE(r.fillSpans.empty());
    EXPECT_EQ(r.validations, 0);
}

}  // namespace
