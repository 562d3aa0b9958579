// Thin lines, segments and points of eight-bit drawables, judged against
// an independent model of the line walk with the screens' bias 0 (ties
// take the minor step, so a line's pixels depend on its direction): the
// cases that pin the walk, caps, closed polylines and dashes; random
// lines through the box-by-box procedures and the one-box fast paths,
// which must agree with the model and with each other; points; and
// coordinates near the 16-bit limits.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <cstdlib>
#include <set>
#include <utility>

#include "cfb/one_box_lines.h"
#include "cfb/graphics_contexts.h"
#include "cfb/lines.h"
#include "cfb/points.h"
#include "mi/screen_init.h"

namespace {

using namespace cfbtest;
using pixelmodel::Rop;
using Pixel = std::pair<int, int>;

// The walk of a line from its first end point, bias 0: L pixels, the end
// point left out.
std::vector<Pixel> Walk(int x1, int y1, int x2, int y2) {
    std::vector<Pixel> out;
    const long dx = x2 - x1, dy = y2 - y1, adx = std::labs(dx), ady = std::labs(dy);
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool ymajor = ady >= adx;
    // L is the length along the major axis and m along the minor one, so equal end points give L =
    // 0 and no pixels at all. Exact diagonals count as y-major, which changes nothing, since they
    // step along both axes at each pixel.
    const long L = ymajor ? ady : adx, m = ymajor ? adx : ady;
    // For (0,0) to (4,1), L = 4 and m = 1, so e is -2, 0, -6, -4 at the four pixels. The tie at
    // the second pixel moves y after (1,0) is stored, giving (0,0), (1,0), (2,1), (3,1). From
    // (4,1) to (0,0) the same errors move y after (3,1), so (2,0) is set instead of (2,1).
    long e = 2 * m - L;  // minus the bias bit, 0 here
    int x = x1, y = y1;
    for (long i = 0; i < L; ++i) {
        out.push_back({x, y});
        // Decide the minor step from the error term before the move.
        if (e >= 0) {
            if (ymajor)
                x += sx;
            else
                y += sy;
            e -= 2 * L;
        }
        if (ymajor)
            y += sy;
        else
            x += sx;
        e += 2 * m;
    }
    return out;
}

// Setup and the model take the same Pen, so the GC and the expected picture cannot drift apart.
// The default pixel is non-zero because SetPixels takes a zero byte for an untouched one.
struct Pen {
    int alu = GXcopy;
    std::uint8_t pixel = 0x5A;
    std::uint8_t planeMask = 0xFF;
};

// Outside the model or the clip nothing happens; inside, the old byte goes through the raster op,
// so a second paint under xor undoes the first. A null clip means no limit but the model's edges.
// The pixel is passed on its own and pen.pixel is not read here.
void Paint(PixelModel& m, const RegionRecord* clip, const Pen& pen, int x, int y, std::uint8_t pixel) {
    if (!m.Inside(x, y) || (clip && !InRegion(clip, x, y))) return;
    m.Set(x, y, Rop(pen.alu, pixel, m.Get(x, y), pen.planeMask));
}

// A solid polyline of absolute points.
void ModelPolyline(PixelModel& m, const RegionRecord* clip, const Pen& pen, const std::vector<Pixel>& pts,
                   bool capNotLast) {
    // Each walk leaves out its end point and the next one begins with it, so a joint is painted
    // once. Under xor a second paint would restore the old byte.
    for (std::size_t i = 1; i < pts.size(); ++i)
        for (const Pixel& p : Walk(pts[i - 1].first, pts[i - 1].second, pts[i].first, pts[i].second))
            Paint(m, clip, pen, p.first, p.second, pen.pixel);
    // A polyline that returns to its start has that pixel from its first segment, so the cap must
    // not paint it again. Two equal points do not count as closed: (3,3), (3,3) has an empty walk
    // and gets its one pixel from the cap, if the cap style allows it.
    const bool closed = pts.size() > 2 && pts.back() == pts.front();
    if (!capNotLast && !closed) Paint(m, clip, pen, pts.back().first, pts.back().second, pen.pixel);
}

void ModelSegment(PixelModel& m, const RegionRecord* clip, const Pen& pen, int x1, int y1, int x2, int y2,
                  bool capNotLast) {
    for (const Pixel& p : Walk(x1, y1, x2, y2)) Paint(m, clip, pen, p.first, p.second, pen.pixel);
    // Segments have no closing rule, so one of zero length is a single pixel with CapButt and
    // nothing with CapNotLast.
    if (!capNotLast) Paint(m, clip, pen, x2, y2, pen.pixel);
}

// Lists the non-zero pixels row by row, left to right, so an expected vector compared with it
// directly must be sorted by y and then x. It finds what was drawn only if the drawable was
// cleared first and the drawn value is not zero.
std::vector<Pixel> SetPixels(const PixelModel& m) {
    std::vector<Pixel> out;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (m.Get(x, y)) out.push_back({x, y});
    return out;
}

// The casts keep 16 bits, so the coordinates passed in must fit a short. Sums with a window origin
// may not fit, which is why FarCoordinates keeps those as Pixel.
std::vector<PointRecord> Points(const std::vector<Pixel>& pts) {
    std::vector<PointRecord> out;
    for (const Pixel& p : pts) out.push_back(PointRecord{static_cast<short>(p.first), static_cast<short>(p.second)});
    return out;
}

class CfbLine : public testing::Test {
protected:
    EightBitScreen s{64, 32};
    // googletest builds a new fixture for each test, so each one starts from this seed and a
    // failing trial number means the same drawing on the next run, whichever other tests ran
    // before it.
    std::mt19937 rng{7116};
    // The device layer gives its screens bias 0.
    void SetUp() override { miSetZeroLineBias(s.screen, 0); }

    // Validates last, so whatever else a test wants in the GC, such as a background, a clip or a
    // tile, has to be set before this call. The values stand in the order of their mask bits from
    // the lowest up, as a GC change reads them; an added value has to go into its bit's place.
    void Setup(Gc& g, DrawablePtr d, const Pen& pen, int cap, int lineStyle = LineSolid) {
        g.Change(
            GCFunction | GCPlaneMask | GCForeground | GCLineStyle | GCCapStyle,
            {static_cast<XID>(pen.alu), pen.planeMask, pen.pixel, static_cast<XID>(lineStyle), static_cast<XID>(cap)});
        g.Validate(d);
    }
};

// The cases that pin the walk, the caps and the closing pixel.
TEST_F(CfbLine, PolylineCases) {
    struct Case {
        const char* name;
        std::vector<Pixel> points;
        int cap;
        int alu;
        // Compared as a set, so the order is free. It is the whole picture: a stray pixel fails
        // the case as well as a missing one.
        std::vector<Pixel> want;
    };
    // The xor triangle, traced: (1,1) to (4,1) gives x = 1 to 3 on row 1, (4,1) to (4,3) gives
    // (4,1) and (4,2), and the way back starts with e = 1 and gives (4,3), (3,2), (2,2). A cap
    // pixel at (1,1) would be the second xor there and clear it again.
    const Case cases[] = {
        {"forward", {{0, 0}, {4, 1}}, CapButt, GXcopy, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {"backward ties take the minor step",
         {{4, 1}, {0, 0}},
         CapButt,
         GXcopy,
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
        {"equal points CapButt", {{3, 3}, {3, 3}}, CapButt, GXcopy, {{3, 3}}},
        {"equal points CapNotLast", {{3, 3}, {3, 3}}, CapNotLast, GXcopy, {}},
        {"CapNotLast leaves the end", {{1, 1}, {5, 1}}, CapNotLast, GXcopy, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"closed xor inverts its first pixel once",
         {{1, 1}, {4, 1}, {4, 3}, {1, 1}},
         CapButt,
         GXxor,
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}, {3, 2}, {2, 2}}},
        {"vertical upward", {{2, 6}, {2, 3}}, CapNotLast, GXcopy, {{2, 4}, {2, 5}, {2, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both procedures are called by name and not through the GC's ops, so each case reaches
        // both families whichever one validation picked for this drawable.
        for (bool oneRect : {true, false}) {
            SCOPED_TRACE(oneRect ? "one box" : "boxes");
            TestPixmap pm(s.screen, 16, 8);
            std::memset(pm.bytes(), 0, static_cast<std::size_t>(pm.pixmap->rowBytes) * 8);
            Gc g(s.screen);
            Pen pen;
            pen.alu = c.alu;
            Setup(g, pm.drawable(), pen, c.cap);
            auto pts = Points(c.points);
            if (oneRect)
                cfb8LineSS1Rect(pm.drawable(), g.ptr(), CoordModeOrigin, static_cast<int>(pts.size()), pts.data());
            else
                cfbLineSS(pm.drawable(), g.ptr(), CoordModeOrigin, static_cast<int>(pts.size()), pts.data());
            std::vector<Pixel> got = SetPixels(pm.Model());
            std::set<Pixel> want(c.want.begin(), c.want.end());
            EXPECT_EQ(std::set<Pixel>(got.begin(), got.end()), want);
        }
    }
}

// The screen's bias is read: with 216 the backward line sets (2,1).
TEST_F(CfbLine, BiasIsTheScreens) {
    // In the model's terms the bias bit starts this line's error at -3 instead of -2, so e is -3,
    // -1, 1 at the first three pixels. The tie at (3,1) is gone and y moves only after (2,1).
    // SetUp puts the bias back to 0 for the next test.
    miSetZeroLineBias(s.screen, 216);
    for (bool oneRect : {true, false}) {
        TestPixmap pm(s.screen, 8, 4);
        std::memset(pm.bytes(), 0, static_cast<std::size_t>(pm.pixmap->rowBytes) * 4);
        Gc g(s.screen);
        Setup(g, pm.drawable(), Pen{}, CapButt);
        std::vector<PointRecord> pts{{4, 1}, {0, 0}};
        if (oneRect)
            cfb8LineSS1Rect(pm.drawable(), g.ptr(), CoordModeOrigin, 2, pts.data());
        else
            cfbLineSS(pm.drawable(), g.ptr(), CoordModeOrigin, 2, pts.data());
        const std::vector<Pixel> want{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}};
        EXPECT_EQ(SetPixels(pm.Model()), want);
    }
}

TEST_F(CfbLine, SegmentCases) {
    struct Case {
        const char* name;
        xSegment seg;
        int cap;
        int x0, x1;  // the row 5 run set, x0 > x1 for none
    };
    // A leftward segment is walked from x = 10, so CapNotLast drops x = 3 and keeps 4 to 10, while
    // the rightward one drops x = 10. For the point with CapNotLast the run 1 to 0 is empty, and
    // the loop that builds the wanted set inserts nothing.
    const Case cases[] = {
        {"leftward CapNotLast", {10, 5, 3, 5}, CapNotLast, 4, 10}, {"leftward CapButt", {10, 5, 3, 5}, CapButt, 3, 10},
        {"rightward CapNotLast", {3, 5, 10, 5}, CapNotLast, 3, 9}, {"point CapButt", {3, 5, 3, 5}, CapButt, 3, 3},
        {"point CapNotLast", {3, 5, 3, 5}, CapNotLast, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool oneRect : {true, false}) {
            TestPixmap pm(s.screen, 16, 8);
            std::memset(pm.bytes(), 0, static_cast<std::size_t>(pm.pixmap->rowBytes) * 8);
            Gc g(s.screen);
            Setup(g, pm.drawable(), Pen{}, c.cap);
            xSegment seg = c.seg;
            if (oneRect)
                cfb8SegmentSS1Rect(pm.drawable(), g.ptr(), 1, &seg);
            else
                cfbSegmentSS(pm.drawable(), g.ptr(), 1, &seg);
            std::set<Pixel> want;
            for (int x = c.x0; x <= c.x1; ++x) want.insert({x, 5});
            std::vector<Pixel> got = SetPixels(pm.Model());
            EXPECT_EQ(std::set<Pixel>(got.begin(), got.end()), want);
        }
    }
}

// CoordModePrevious polylines and the points.
TEST_F(CfbLine, PreviousMode) {
    TestPixmap pm(s.screen, 24, 16);
    std::memset(pm.bytes(), 0, static_cast<std::size_t>(pm.pixmap->rowBytes) * 16);
    Gc g(s.screen);
    Setup(g, pm.drawable(), Pen{}, CapButt);
    PixelModel want(24, 16);
    // The model takes absolute points: (10,10), then (3,-2) further is (13,8), then (-4,-1)
    // further is (9,7).
    ModelPolyline(want, nullptr, Pen{}, {{10, 10}, {13, 8}, {9, 7}}, false);
    std::vector<PointRecord> pts{{10, 10}, {3, -2}, {-4, -1}};
    g.ptr()->ops->Polylines(pm.drawable(), g.ptr(), CoordModePrevious, 3, pts.data());
    EXPECT_EQ(pm.Model(), want) << pm.Model().FirstDifference(want);

    // The polyline's pixels would otherwise be counted among the points.
    std::memset(pm.bytes(), 0, static_cast<std::size_t>(pm.pixmap->rowBytes) * 16);
    std::vector<PointRecord> dots{{5, 5}, {1, 0}, {0, -2}};
    cfbPolyPoint(pm.drawable(), g.ptr(), CoordModePrevious, 3, dots.data());
    // The steps add up to (5,5), (6,5) and (6,3); SetPixels lists row 3 before row 5.
    const std::vector<Pixel> expected{{6, 3}, {5, 5}, {6, 5}};
    EXPECT_EQ(SetPixels(pm.Model()), expected);
    // In this mode cfbPolyPoint turns the list into absolute coordinates in place: the step (0,-2)
    // has become (6,3). A caller therefore cannot pass the same list twice.
    EXPECT_EQ(dots[2].x, 6);
    EXPECT_EQ(dots[2].y, 3);
}

// A point on a box's right or bottom edge is outside it.
TEST_F(CfbLine, PointsOnBoxEdges) {
    TestPixmap pm(s.screen, 16, 16);
    std::memset(pm.bytes(), 0, static_cast<std::size_t>(pm.pixmap->rowBytes) * 16);
    Gc g(s.screen);
    g.Change(GCForeground, {7});
    // The box holds x and y from 2 to 5, so (2,2) and (5,5) are its first and last pixels, while
    // (6,3), (3,6) and (1,3) each miss it by one.
    g.SetClipRects({xRectangle{2, 2, 4, 4}});
    g.Validate(pm.drawable());
    std::vector<PointRecord> dots{{6, 3}, {3, 6}, {5, 5}, {2, 2}, {1, 3}, {-30000, 3}};
    cfbPolyPoint(pm.drawable(), g.ptr(), CoordModeOrigin, static_cast<int>(dots.size()), dots.data());
    const std::vector<Pixel> expected{{2, 2}, {5, 5}};
    EXPECT_EQ(SetPixels(pm.Model()), expected);
}

// Dashes: on-off and double dashes, segments restarting the pattern and
// polylines continuing it.
TEST_F(CfbLine, Dashes) {
    struct Case {
        const char* name;
        int style;
        bool segments;
        std::vector<std::uint8_t> row;  // pixels of row 0, x = 0..15
    };
    // F has to equal Pen's default pixel, which Setup makes the foreground. B is non-zero so that
    // a background dash can be told from an untouched pixel.
    const std::uint8_t F = 0x5A, B = 0x21;
    // The GC keeps its default dashes, four on and four off. Positions 0 to 3 and 8 to 10 are on,
    // x = 10 being the cap pixel; the gap at 4 to 7 stays 0 with on-off dashes and takes B with
    // double ones.
    const Case cases[] = {
        {"on-off", LineOnOffDash, false, {F, F, F, F, 0, 0, 0, 0, F, F, F, 0, 0, 0, 0, 0}},
        {"double", LineDoubleDash, false, {F, F, F, F, B, B, B, B, F, F, F, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPixmap pm(s.screen, 16, 4);
        std::memset(pm.bytes(), 0, static_cast<std::size_t>(pm.pixmap->rowBytes) * 4);
        Gc g(s.screen);
        g.Change(GCBackground, {B});
        Setup(g, pm.drawable(), Pen{}, CapButt, c.style);
        std::vector<PointRecord> pts{{0, 0}, {10, 0}};
        g.ptr()->ops->Polylines(pm.drawable(), g.ptr(), CoordModeOrigin, 2, pts.data());
        const PixelModel m = pm.Model();
        for (int x = 0; x < 16; ++x) EXPECT_EQ(m.Get(x, 0), c.row[x]) << "x " << x;
    }
    // Two segments each start at the offset; a polyline continues.
    TestPixmap pm(s.screen, 16, 4);
    std::memset(pm.bytes(), 0, static_cast<std::size_t>(pm.pixmap->rowBytes) * 4);
    Gc g(s.screen);
    Setup(g, pm.drawable(), Pen{}, CapNotLast, LineOnOffDash);
    xSegment segs[2] = {{0, 0, 6, 0}, {0, 1, 6, 1}};
    g.ptr()->ops->PolySegment(pm.drawable(), g.ptr(), 2, segs);
    std::vector<PointRecord> pts{{0, 2}, {6, 2}, {6, 3}, {0, 3}};
    g.ptr()->ops->Polylines(pm.drawable(), g.ptr(), CoordModeOrigin, 4, pts.data());
    const PixelModel m = pm.Model();
    // Each segment draws x = 0 to 5, of which 4 and 5 fall in the gap, and x = 6 is the end point
    // CapNotLast leaves out. Had the second segment gone on from position 6, (0,1) would be in the
    // gap and stay 0.
    for (int x = 0; x < 7; ++x) {
        const std::uint8_t want = x < 4 ? F : 0;
        EXPECT_EQ(m.Get(x, 0), want) << x;
        EXPECT_EQ(m.Get(x, 1), want) << x;
    }
    // Row 2 uses 6 pixels and (6,2) the 7th; row 3 walks back from (6,3)
    // at dash position 7, on again from position 8 at x = 5.
    EXPECT_EQ(m.Get(6, 3), 0);
    // Positions 8 to 11 are x = 5 down to 2, so x = 1 at position 12 opens the next gap. A pattern
    // restarted at (6,3) would pass these two checks too; the check of (6,3) is the one that tells
    // the difference.
    EXPECT_EQ(m.Get(5, 3), F);
    EXPECT_EQ(m.Get(1, 3), 0);
}

// Double dashes under a plane mask change only the planes of the mask in
// the background dashes too.
TEST_F(CfbLine, DoubleDashPlaneMask) {
    TestPixmap pm(s.screen, 16, 2);
    // The high bits start set to show what the mask protects. With planes 0x0F the foreground 0x37
    // gives 0xF0 | 0x07 = 0xF7, and the background 0x0B, in the dash from x = 4 to 7, gives 0xFB.
    // Without the mask the background dash would be 0x0B.
    std::memset(pm.bytes(), 0xF0, static_cast<std::size_t>(pm.pixmap->rowBytes) * 2);
    Gc g(s.screen);
    g.Change(GCBackground, {0x0B});
    Pen pen;
    pen.planeMask = 0x0F;
    pen.pixel = 0x37;
    Setup(g, pm.drawable(), pen, CapButt, LineDoubleDash);
    std::vector<PointRecord> pts{{0, 0}, {7, 0}};
    g.ptr()->ops->Polylines(pm.drawable(), g.ptr(), CoordModeOrigin, 2, pts.data());
    const PixelModel m = pm.Model();
    EXPECT_EQ(m.Get(0, 0), 0xF7);
    EXPECT_EQ(m.Get(5, 0), 0xFB);
}

// Random lines and segments: the model, the box-by-box procedures with a
// clip of R plus a far 1x1 box, and the one-box paths with R alone give the
// same bytes outside that pixel, under several rops, both modes and caps,
// on pixmaps 1151, 1152 and 1153 wide.
TEST_F(CfbLine, RandomAgainstModel) {
    struct Rops {
        int alu;
        std::uint8_t planeMask;
    };
    const Rops rops[] = {{GXcopy, 0xFF}, {GXxor, 0xFF}, {GXand, 0x0F}, {GXor, 0xFF}};
    const int widths[] = {61, 1151, 1152, 1153};
    for (int width : widths) {
        const int height = 40;
        TestPixmap pm(s.screen, width, height);
        const xRectangle r{3, 4, static_cast<CARD16>(width > 100 ? 50 : 40), 25};
        // Apart from r at every width here: at 61 it is pixel (60,39), while r ends at x = 42 and
        // y = 28. The two can never merge, so the second clip stays a region of two boxes.
        const xRectangle far{static_cast<INT16>(width - 1), static_cast<INT16>(height - 1), 1, 1};
        RegionHolder clipOne = MakeRegion({Box(r.x, r.y, r.x + r.width, r.y + r.height)});
        for (const Rops& rp : rops)
            for (int cap : {CapNotLast, CapButt})
                for (int trial = 0; trial < 12; ++trial) {
                    SCOPED_TRACE(testing::Message()
                                 << "width " << width << " alu " << rp.alu << " cap " << cap << " trial " << trial);
                    const int mode = trial & 1 ? CoordModePrevious : CoordModeOrigin;
                    std::vector<Pixel> abs;
                    const int n = 2 + static_cast<int>(rng() % 6);
                    // x runs from -10 to 59 and y from -8 to 36, so end points fall on both sides
                    // of the clip's edges and lines cross them.
                    for (int i = 0; i < n; ++i)
                        abs.push_back({static_cast<int>(rng() % 70) - 10, static_cast<int>(rng() % 45) - 8});
                    // Trials 4 and 9 end where they began, to reach the rule for closed polylines.
                    // When n is 2 this makes a zero-length line instead, which does get its cap
                    // pixel under CapButt.
                    if (trial % 5 == 4) abs.back() = abs.front();
                    std::vector<PointRecord> pts = Points(abs);
                    if (mode == CoordModePrevious)
                        for (int i = n - 1; i > 0; --i) {
                            pts[i].x = static_cast<short>(abs[i].first - abs[i - 1].first);
                            pts[i].y = static_cast<short>(abs[i].second - abs[i - 1].second);
                        }
                    std::vector<xSegment> segs;
                    for (int i = 0; i < 6; ++i) {
                        // The modulo is unsigned, so 3 - 10 wraps round; the cast to 16 bits
                        // brings it back to -7.
                        xSegment sg{static_cast<INT16>(rng() % 70 - 10), static_cast<INT16>(rng() % 45 - 8),
                                    static_cast<INT16>(rng() % 70 - 10), static_cast<INT16>(rng() % 45 - 8)};
                        // Random end points seldom give exactly horizontal or vertical segments,
                        // so each trial gets one of both.
                        if (i == 1) sg.y2 = sg.y1;
                        if (i == 2) sg.x2 = sg.x1;
                        segs.push_back(sg);
                    }
                    const PixelModel start = PixelModel::Random(width, height, rng);
                    // Bit 0 is in each plane mask used here, so forcing it on in the pixel makes
                    // xor change each pixel it hits.
                    Pen pen{rp.alu, static_cast<std::uint8_t>(rng() | 1), rp.planeMask};
                    // Painted in the order of the drawing calls below, the polyline first, because
                    // the segments may cross it and then work on its result.
                    PixelModel want = start;
                    ModelPolyline(want, clipOne.get(), pen, abs, cap == CapNotLast);
                    for (const xSegment& sg : segs)
                        ModelSegment(want, clipOne.get(), pen, sg.x1, sg.y1, sg.x2, sg.y2, cap == CapNotLast);

                    PixelModel results[2];
                    for (int k = 0; k < 2; ++k) {
                        pm.Load(start);
                        Gc g(s.screen);
                        if (k == 0)
                            g.SetClipRects({r});
                        else
                            g.SetClipRects({r, far});
                        Setup(g, pm.drawable(), pen, cap);
                        // Makes sure the two passes take different paths. If both clips validated
                        // alike, their agreement would say nothing about the one-box code.
                        EXPECT_EQ(g.priv()->mi.oneRect, k == 0 ? 1 : 0);
                        // Drawing gets copies, since a procedure may rewrite its list in place and
                        // the second pass needs the original values.
                        std::vector<PointRecord> copy = pts;
                        g.ptr()->ops->Polylines(pm.drawable(), g.ptr(), mode, n, copy.data());
                        std::vector<xSegment> scopy = segs;
                        g.ptr()->ops->PolySegment(pm.drawable(), g.ptr(), 6, scopy.data());
                        results[k] = pm.Model();
                    }
                    // The far pixel only the second clip lets through.
                    results[1].Set(width - 1, height - 1, want.Get(width - 1, height - 1));
                    EXPECT_EQ(results[0], want) << results[0].FirstDifference(want);
                    EXPECT_EQ(results[1], want) << results[1].FirstDifference(want);
                    // Both comparisons are reported for the failing trial, which shows whether one
                    // path differs or both; later trials would only repeat the message.
                    if (HasFailure()) return;
                }
    }
}

// A line crossing boxes of one band and of several bands: every pixel of
// the unclipped walk inside the clip, none outside it, none twice (xor).
TEST_F(CfbLine, ManyBoxes) {
    TestPixmap pm(s.screen, 64, 32);
    // The region is cut into bands at rows 5, 9 and 12, so the two tall boxes are split as well.
    // The gaps at x = 10 to 11 and 15 to 19 make a long line leave one box and enter another
    // within the same band.
    const std::vector<xRectangle> rects{{0, 0, 10, 32}, {12, 0, 3, 32}, {20, 5, 30, 4}, {20, 12, 44, 20}};
    std::vector<BoxRecord> boxes;
    for (const xRectangle& r : rects) boxes.push_back(Box(r.x, r.y, r.x + r.width, r.y + r.height));
    RegionHolder clip = MakeRegion(boxes);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        const PixelModel start = PixelModel::Random(64, 32, rng);
        pm.Load(start);
        Gc g(s.screen);
        g.SetClipRects(rects);
        // A pixel drawn twice by one line would fall back to its starting value, where the model
        // has it inverted.
        Pen pen{GXxor, 0xFF, 0xFF};
        const int cap = trial & 1 ? CapButt : CapNotLast;
        Setup(g, pm.drawable(), pen, cap);
        std::vector<Pixel> abs;
        for (int i = 0; i < 4; ++i) abs.push_back({static_cast<int>(rng() % 80) - 8, static_cast<int>(rng() % 40) - 4});
        // A third of the trials get a horizontal first segment and a third a vertical second one;
        // the rest stay random.
        if (trial % 3 == 0) abs[1].second = abs[0].second;
        if (trial % 3 == 1) abs[2].first = abs[1].first;
        std::vector<PointRecord> pts = Points(abs);
        g.ptr()->ops->Polylines(pm.drawable(), g.ptr(), CoordModeOrigin, 4, pts.data());
        xSegment sg{static_cast<INT16>(abs[0].first), static_cast<INT16>(abs[0].second),
                    static_cast<INT16>(abs[3].first), static_cast<INT16>(abs[3].second)};
        g.ptr()->ops->PolySegment(pm.drawable(), g.ptr(), 1, &sg);
        PixelModel want = start;
        ModelPolyline(want, clip.get(), pen, abs, cap == CapNotLast);
        ModelSegment(want, clip.get(), pen, sg.x1, sg.y1, sg.x2, sg.y2, cap == CapNotLast);
        const PixelModel got = pm.Model();
        ASSERT_EQ(got, want) << got.FirstDifference(want);
    }
}

// Coordinates near the 16-bit limits on a window whose origin is near the
// screen's right edge, through both families: nothing outside the clip,
// and the pixels inside are those of the model.
TEST_F(CfbLine, FarCoordinates) {
    for (bool oneBox : {true, false}) {
        SCOPED_TRACE(oneBox ? "one box" : "two boxes");
        TestWindow w(s.screen, 50, 10, 14, 20);
        if (!oneBox) w.SetClip({Box(50, 10, 64, 20), Box(50, 22, 60, 30)});
        // The model's region must list the same boxes as the window's clip, in screen coordinates.
        // With two boxes, rows 20 and 21 lie inside the window but outside the clip.
        RegionHolder clip = MakeRegion(oneBox ? std::vector<BoxRecord>{Box(50, 10, 64, 30)}
                                              : std::vector<BoxRecord>{Box(50, 10, 64, 20), Box(50, 22, 60, 30)});
        for (int trial = 0; trial < 100; ++trial) {
            SCOPED_TRACE(trial);
            const PixelModel start = PixelModel::Random(64, 32, rng);
            s.Load(start);
            Gc g(s.screen);
            Pen pen{GXcopy, 0x77, 0xFF};
            Setup(g, w.drawable(), pen, CapButt);
            // far gives -32767 to 32767 and near -5 to 24, both relative to the window, so the
            // mixed points make lines that run from the limits into or past a window of 14 by 20
            // pixels.
            auto far = [&]() { return static_cast<int>(rng() % 65535) - 32767; };
            auto near = [&]() { return static_cast<int>(rng() % 30) - 5; };
            std::vector<Pixel> rel{{far(), near()}, {near(), far()}, {far(), far()}, {near(), near()}};
            std::vector<PointRecord> pts = Points(rel);
            g.ptr()->ops->Polylines(w.drawable(), g.ptr(), CoordModeOrigin, 4, pts.data());
            // Relative to the window these points are (32767,5), (-1,5), (-32769,8) and
            // (-2,32775), so the running sum leaves 16 bits at the last two. Only the first
            // segment meets the clip, on screen row 15.
            std::vector<PointRecord> prev{{32767, 5}, {-32768, 0}, {-32768, 3}, {32767, 32767}};
            g.ptr()->ops->Polylines(w.drawable(), g.ptr(), CoordModePrevious, 4, prev.data());
            // The diagonal is 65535 long, more than a signed 16-bit difference holds, and enters
            // the window at its origin. The other segment changes rows halfway: its error first
            // reaches 0 or more at pixel 32767, so x = 0 is still on row 5 and x = -1 on row 6. A
            // step taken one pixel early would show in the window's left column.
            xSegment segs[2] = {{-32768, -32768, 32767, 32767}, {32767, 5, -32768, 6}};
            g.ptr()->ops->PolySegment(w.drawable(), g.ptr(), 2, segs);
            PixelModel want = start;
            std::vector<Pixel> absPts;
            // Added as int, since 32767 + 50 does not fit 16 bits; a wrapped sum would put the end
            // point on the far left.
            for (const Pixel& p : rel) absPts.push_back({p.first + 50, p.second + 10});
            ModelPolyline(want, clip.get(), pen, absPts, false);
            int px = 32767 + 50, py = 15;
            std::vector<Pixel> prevAbs{{px, py}};
            for (int i = 1; i < 4; ++i) {
                // The steps are read after the drawing call, so this relies on Polylines having
                // left prev relative.
                px += prev[i].x;
                py += prev[i].y;
                prevAbs.push_back({px, py});
            }
            ModelPolyline(want, clip.get(), pen, prevAbs, false);
            for (const xSegment& sg : segs)
                ModelSegment(want, clip.get(), pen, sg.x1 + 50, sg.y1 + 10, sg.x2 + 50, sg.y2 + 10, false);
            const PixelModel got = s.Model();
            ASSERT_EQ(got, want) << got.FirstDifference(want);
        }
    }
}

// FillTiled with a 1x1 tile goes to the generic zero-width line code,
// which must draw the same bytes as the framebuffer's own lines.
TEST_F(CfbLine, SolidTileMatchesGenericLines) {
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(trial);
        const PixelModel start = PixelModel::Random(60, 40, rng);
        std::vector<PointRecord> pts;
        for (int i = 0; i < 5; ++i)
            pts.push_back(PointRecord{static_cast<short>(rng() % 80 - 10), static_cast<short>(rng() % 60 - 10)});
        std::vector<xSegment> segs;
        for (int i = 0; i < 4; ++i)
            segs.push_back(xSegment{static_cast<INT16>(rng() % 80 - 10), static_cast<INT16>(rng() % 60 - 10),
                                    static_cast<INT16>(rng() % 80 - 10), static_cast<INT16>(rng() % 60 - 10)});
        // Cap, mode and clip follow bits 0, 1 and 2 of the trial number, so each run of eight
        // trials covers all eight combinations.
        const int cap = trial & 1 ? CapButt : CapNotLast;
        const int mode = trial & 2 ? CoordModePrevious : CoordModeOrigin;
        if (mode == CoordModePrevious)
            for (std::size_t i = 1; i < pts.size(); ++i) {
                // A third keeps the steps between -3 and 23 across and -3 and 16 down, so the
                // polyline does not run far from the clip. The first point is absolute and keeps
                // its value.
                pts[i].x = static_cast<short>(pts[i].x / 3);
                pts[i].y = static_cast<short>(pts[i].y / 3);
            }
        const std::vector<xRectangle> clip = trial & 4 ? std::vector<xRectangle>{{2, 3, 40, 30}}
                                                       : std::vector<xRectangle>{{2, 3, 40, 30}, {50, 0, 5, 40}};
        const auto pixel = static_cast<std::uint8_t>(rng());
        PixelModel out[2];
        for (int k = 0; k < 2; ++k) {
            TestPixmap pm(s.screen, 60, 40);
            TestPixmap tile(s.screen, 1, 1);
            pm.Load(start);
            Gc g(s.screen);
            g.SetClipRects(clip);
            // Pass 0 draws with the solid foreground and pass 1 with a tile whose one pixel is the
            // same byte, so both describe the same picture. The tile is declared before g and is
            // therefore destroyed after it.
            if (k == 1) {
                tile.bytes()[0] = pixel;
                g.SetPixmap(GCTile, tile.pixmap);
                g.Change(GCFillStyle, {FillTiled});
            }
            Setup(g, pm.drawable(), Pen{GXcopy, pixel, 0xFF}, cap);
            std::vector<PointRecord> copy = pts;
            g.ptr()->ops->Polylines(pm.drawable(), g.ptr(), mode, static_cast<int>(copy.size()), copy.data());
            std::vector<xSegment> scopy = segs;
            g.ptr()->ops->PolySegment(pm.drawable(), g.ptr(), static_cast<int>(scopy.size()), scopy.data());
            out[k] = pm.Model();
        }
        ASSERT_EQ(out[0], out[1]) << out[0].FirstDifference(out[1]);
    }
}

// The word-wise horizontal run: one masked word, or start mask, whole
// words and end mask.
TEST_F(CfbLine, HorzSWords) {
    struct Case {
        int x, length;
        std::vector<CfbBits> want;
    };
    // Pixel x is byte x % 4 of word x / 4, counted from the lowest byte. Seven pixels from x = 2
    // are pixels 2 to 8: the top two bytes of word 0, all of word 1 and the bottom byte of word 2.
    // The zeros behind a run show that it writes nothing past its end.
    const Case cases[] = {
        {1, 2, {0x00FFFF00u, 0, 0, 0}},
        {2, 7, {0xFFFF0000u, 0xFFFFFFFFu, 0x000000FFu, 0}},
        {0, 8, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}},
        {3, 1, {0xFF000000u, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "+" << c.length);
        CfbBits words[4] = {};
        cfbHorzS(GXcopy, 0, 0xFFFFFFFFu, words, 4, c.x, 0, c.length);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(words[i], c.want[i]) << i;
    }
}

}  // namespace
