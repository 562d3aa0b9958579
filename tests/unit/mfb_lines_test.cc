// Zero-width lines and segments of depth-1 GCs: random solid and dashed
// polylines and segments under random clips of several boxes, both line
// biases, every reduced function, judged against an independent
// Bresenham walk with the dash pattern stepped pixel by pixel; the solid
// ones also against the generic zero-width line.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dix/graphics_contexts.h"
#include "mfb/lines.h"
#include "mfb/screen_init.h"
#include "mi/screen_init.h"
#include "mi/segments.h"
#include "mi/zero_width_lines.h"

namespace {

using namespace cfbtest;

// Coordinates are long so that the differences and error terms of the walk stay in range; they are
// narrowed to 16 bits only when points are handed to the drawing procedures.
struct Pixel {
    long x, y;
};

// Every pixel of the walk from (x1, y1) to (x2, y2), both ends included:
// the minor coordinate steps when the error reaches zero; the octant's
// bias bit moves the ties.
std::vector<Pixel> Walk(long x1, long y1, long x2, long y2, unsigned bias) {
    const long dx = x2 - x1, dy = y2 - y1, adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // The octant number adds 4 for leftward, 2 for upward and 1 for steep or exactly diagonal
    // lines. A line from (2,1) to (0,0) has dx -2 and dy -1, so it is in octant 6 and bit 6 of the
    // bias decides its ties.
    const int octant = (dx < 0 ? 4 : 0) | (dy < 0 ? 2 : 0) | (adx <= ady ? 1 : 0);
    const long b = (bias >> octant) & 1;
    const long sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    std::vector<Pixel> out;
    long x = x1, y = y1;
    if (adx > ady) {
        // A tie starts at zero and steps at once; a bias bit of 1 makes it -1 and delays the step.
        // From (0,0) to (2,1) the error is 2 - 2 = 0, so the middle pixel is (1,1); with the bit
        // set it would be (1,0).
        long e = 2 * ady - adx - b;
        for (long i = 0; i <= adx; ++i) {
            out.push_back({x, y});
            if (e >= 0) {
                y += sy;
                e -= 2 * adx;
            }
            e += 2 * ady;
            x += sx;
        }
    } else {
        // The same walk with the axes exchanged. A line whose two ends coincide also comes here,
        // since 0 <= 0, and yields exactly one pixel; the callers rely on the result having at
        // least one element to pop.
        long e = 2 * adx - ady - b;
        for (long i = 0; i <= ady; ++i) {
            out.push_back({x, y});
            if (e >= 0) {
                x += sx;
                e -= 2 * ady;
            }
            e += 2 * adx;
            y += sy;
        }
    }
    return out;
}

// Tries the raster function on a destination bit of 0 and of 1 and names the outcome: 0 clears, 15
// sets, 10 inverts, 5 leaves alone. GXxor with foreground 1 turns 0 into 1 and 1 into 0, which
// gives 10; with foreground 0 it gives 5.
int Reduced(int alu, int fg) {
    const bool z = bitmodel::Rop(alu, fg, false), o = bitmodel::Rop(alu, fg, true);
    return !z && !o ? 0 : (z && o ? 15 : (z ? 10 : 5));
}

// Applies a reduced function to one pixel of the model. The clip is the union of its boxes, so
// they are all tested first and the pixel is changed once; changing it per box would make an
// inversion cancel itself where two boxes overlap.
void Light(BitModel& m, const std::vector<BoxRecord>& clip, int rop, long x, long y) {
    bool inside = false;
    for (const BoxRecord& b : clip) inside = inside || (x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2);
    // The bounds test has to precede Get and Set, because walks run up to 10 pixels outside the
    // bitmap.
    if (!inside || !m.Inside(static_cast<int>(x), static_cast<int>(y))) return;
    const bool v = m.Get(static_cast<int>(x), static_cast<int>(y));
    m.Set(static_cast<int>(x), static_cast<int>(y), rop == 0 ? false : rop == 15 ? true : rop == 10 ? !v : v);
}

// The dash position moved on by one pixel.
void Step(int* index, int* left, const std::vector<unsigned char>& dashes) {
    // A dash of length n covers n pixels, and the index moves when the last of them has been used.
    // Lengths must be at least 1: a count that started at 0 would go negative here and not advance
    // the index.
    if (--*left == 0) {
        *index = (*index + 1) % static_cast<int>(dashes.size());
        *left = dashes[*index];
    }
}

// One line style as both the GC and the model use it. Dashes with an even index are on and those
// with an odd index are off. The list must not be empty even for solid lines, as StartDash reads
// its first entry and the GC is given it too.
struct Style {
    int lineStyle;  // LineSolid, LineOnOffDash, LineDoubleDash
    bool capNotLast;
    std::vector<unsigned char> dashes;
    int dashOffset;
};

// An odd dash list is the list twice over, so on and off alternate.
std::vector<unsigned char> Pattern(const Style& s) {
    std::vector<unsigned char> p = s.dashes;
    // With {2, 5, 1} the index would wrap from 2 to 0, both even, and two on dashes would run
    // together. Doubled to six entries, the on dash of 1 is followed by an off dash of 2.
    if (p.size() % 2) p.insert(p.end(), s.dashes.begin(), s.dashes.end());
    return p;
}

// Finds the dash state at the first pixel by stepping through the offset one pixel at a time. For
// {5, 1, 2, 4} and offset 7, five steps finish dash 0, one finishes dash 1 and one goes into dash
// 2, so index is 2 and left is 1.
void StartDash(const Style& s, int* index, int* left) {
    *index = 0;
    *left = s.dashes[0];
    for (int n = 0; n < s.dashOffset; ++n) Step(index, left, Pattern(s));
}

// The reduced function for a pixel in the given dash. Off dashes take the background function when
// double dashed; when on-off dashed they get 5, which keeps the pixel while the walk still counts
// it.
int RopAt(const Style& s, int index, int fg, int bg) {
    if (s.lineStyle == LineSolid || !(index & 1)) return fg;
    return s.lineStyle == LineDoubleDash ? bg : 5;
}

// Draws into its own copy of the bitmap and returns it, so the caller's starting pixels stay
// available for the real drawing. The dash state is set up once and carried through all segments.
BitModel ModelPolyline(BitModel m, const std::vector<BoxRecord>& clip, const std::vector<Pixel>& pts, const Style& s,
                       int fg, int bg, unsigned bias) {
    const std::vector<unsigned char> pattern = Pattern(s);
    int index = 0, left = 0;
    StartDash(s, &index, &left);
    for (size_t i = 1; i < pts.size(); ++i) {
        std::vector<Pixel> walk = Walk(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y, bias);
        // Leaving the end out keeps a vertex from being inverted twice and from using up two dash
        // pixels. A segment of zero length becomes empty here and does not move the dash.
        walk.pop_back();  // the next segment starts there
        for (const Pixel& p : walk) {
            Light(m, clip, RopAt(s, index, fg, bg), p.x, p.y);
            Step(&index, &left, pattern);
        }
    }
    const Pixel last = pts.back(), first = pts.front();
    // The end point is still owed unless the cap leaves it out. A closed polyline has already lit
    // that pixel as its start, so it is skipped, but two equal points lit nothing in the loop and
    // need this call to show their single pixel.
    if (!s.capNotLast && pts.size() >= 2 && (last.x != first.x || last.y != first.y || pts.size() == 2))
        Light(m, clip, RopAt(s, index, fg, bg), last.x, last.y);
    return m;
}

// Unlike the polyline, each segment is complete in itself: the dash state is set up again for
// every one, and its end pixel is kept. Crossing segments therefore change a shared pixel once
// each, which shows under inversion.
BitModel ModelSegments(BitModel m, const std::vector<BoxRecord>& clip, const std::vector<xSegment>& segs,
                       const Style& s, int fg, int bg, unsigned bias) {
    const std::vector<unsigned char> pattern = Pattern(s);
    for (const xSegment& g : segs) {
        int index = 0, left = 0;
        StartDash(s, &index, &left);
        std::vector<Pixel> walk = Walk(g.x1, g.y1, g.x2, g.y2, bias);
        // For a segment on one point this empties the walk, so CapNotLast draws nothing at all.
        if (s.capNotLast) walk.pop_back();
        for (const Pixel& p : walk) {
            Light(m, clip, RopAt(s, index, fg, bg), p.x, p.y);
            Step(&index, &left, pattern);
        }
    }
    return m;
}

class MfbLines : public testing::Test {
protected:
    EightBitScreen s{64, 32};
    // The drawing code finds the bias in this screen private. The model gets the same number as an
    // argument, so both must be changed together.
    void SetBias(unsigned bias) { s.screen->privates[miZeroLineScreenIndex].val = static_cast<long>(bias); }
};

// One to four boxes that may overlap but are never empty and never leave the w by h area. With w
// 45 and x1 44 the remainder is taken modulo 1, so x2 is 45.
std::vector<BoxRecord> RandomClip(std::mt19937& rng, int w, int h) {
    std::vector<BoxRecord> boxes;
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) {
        const int x1 = static_cast<int>(rng() % w), y1 = static_cast<int>(rng() % h);
        const int x2 = x1 + 1 + static_cast<int>(rng() % (w - x1)), y2 = y1 + 1 + static_cast<int>(rng() % (h - y1));
        boxes.push_back(Box(x1, y1, x2, y2));
    }
    return boxes;
}

void SetClip(Gc& g, const std::vector<BoxRecord>& boxes) {
    std::vector<xRectangle> rects;
    for (const BoxRecord& b : boxes)
        rects.push_back({b.x1, b.y1, static_cast<CARD16>(b.x2 - b.x1), static_cast<CARD16>(b.y2 - b.y1)});
    g.SetClipRects(rects);
}

TEST_F(MfbLines, RandomLinesMatchTheWalkAndTheGenericLine) {
    std::mt19937 rng(6140);
    constexpr int W = 45, H = 23;
    TestPixmap target(s.screen, W, H, 1);
    // The solid styles differ in their cap only. The fourth starts inside its third dash, and the
    // last has an odd list and an offset of 2, so it begins with an off dash drawn in the
    // background.
    const Style styles[] = {
        {LineSolid, false, {4, 4}, 0},         {LineSolid, true, {4, 4}, 0},
        {LineOnOffDash, false, {3, 3}, 0},     {LineOnOffDash, true, {5, 1, 2, 4}, 7},
        {LineDoubleDash, false, {2, 5, 1}, 2},
    };
    // 216 has bits 3, 4, 6 and 7 set. Of each two opposite octants, such as 0 and 6, just one is
    // biased, so a line lights the same pixels drawn either way; with 0 the ties depend on the
    // direction.
    for (unsigned bias : {0u, 216u}) {
        SetBias(bias);
        for (int round = 0; round < 300; ++round) {
            const Style& st = styles[round % std::size(styles)];
            const int alu = static_cast<int>(rng() % 16), fg = static_cast<int>(rng() & 1),
                      bg = static_cast<int>(rng() & 1);
            const bool segments = rng() & 1;
            const bool previous = !segments && (rng() & 1);
            // Ends up to 10 pixels outside the pixmap, so clipping cuts.
            auto coord = [&](int size) { return static_cast<long>(rng() % (size + 20)) - 10; };
            std::vector<Pixel> pts;
            const int npts = 2 + static_cast<int>(rng() % 4);
            for (int i = 0; i < npts; ++i) pts.push_back({coord(W), coord(H)});
            if (rng() % 5 == 0) pts.back() = pts.front();       // a closed polyline
            // These two replace the second point after the polyline may have been closed, so with
            // only two points they can open it again. If both apply, the horizontal one wins.
            if (rng() % 7 == 0) pts[1] = {pts[0].x, coord(H)};  // vertical
            if (rng() % 7 == 0) pts[1] = {coord(W), pts[0].y};  // horizontal
            const std::vector<BoxRecord> clip = RandomClip(rng, W, H);
            SCOPED_TRACE("bias " + std::to_string(bias) + " round " + std::to_string(round));

            BitModel before(W, H);
            // A random background makes inverting, setting and leaving alone tell apart.
            for (auto& v : before.px) v = rng() & 1;

            Gc g(s.screen, 1);
            g.Change(GCFunction | GCForeground | GCBackground | GCLineStyle | GCCapStyle,
                     {static_cast<XID>(alu), static_cast<XID>(fg), static_cast<XID>(bg), static_cast<XID>(st.lineStyle),
                      static_cast<XID>(st.capNotLast ? CapNotLast : CapButt)});
            ASSERT_EQ(SetDashes(g.gc, static_cast<unsigned>(st.dashOffset), static_cast<unsigned>(st.dashes.size()),
                                st.dashes.data()),
                      Success);
            SetClip(g, clip);
            // Validation follows the last change of dashes and clip, so the procedures checked
            // below are the ones chosen for this round's state.
            g.Validate(target.drawable());
            const bool dashed = st.lineStyle != LineSolid;
            ASSERT_EQ(g.gc->ops->Polylines, dashed ? mfbLineSD : mfbLineSS);

            const int fgRop = Reduced(alu, fg), bgRop = Reduced(alu, bg);
            BitModel want;
            std::vector<xSegment> segs;
            std::vector<PointRecord> wire;
            if (segments) {
                // Points are taken in pairs; with 3 or 5 of them the last is left unused.
                for (size_t i = 0; i + 1 < pts.size(); i += 2)
                    segs.push_back({static_cast<INT16>(pts[i].x), static_cast<INT16>(pts[i].y),
                                    static_cast<INT16>(pts[i + 1].x), static_cast<INT16>(pts[i + 1].y)});
                want = ModelSegments(before, clip, segs, st, fgRop, bgRop, bias);
            } else {
                // Relative points are sent as differences between absolute ones, while the model
                // keeps the absolute list. (3,4) and (10,2) go out as (3,4) and (7,-2).
                Pixel prev{0, 0};
                for (size_t i = 0; i < pts.size(); ++i) {
                    const Pixel p = pts[i];
                    if (previous && i > 0)
                        wire.push_back({static_cast<short>(p.x - prev.x), static_cast<short>(p.y - prev.y)});
                    else
                        wire.push_back({static_cast<short>(p.x), static_cast<short>(p.y)});
                    prev = p;
                }
                want = ModelPolyline(before, clip, pts, st, fgRop, bgRop, bias);
            }
            // Both runs start from the same pixels and from fresh copies of the points, so nothing
            // one run does to its input can reach the other.
            auto draw = [&](bool generic) {
                target.LoadBits(before);
                std::vector<xSegment> sg = segs;
                std::vector<PointRecord> wp = wire;
                const GCOps* chosen = g.gc->ops;
                // The table is copied and the copy altered, which leaves the GC's own table as it
                // was. The GC points at this local copy only until the call returns.
                GCOps genericOps = *chosen;
                if (generic) {
                    genericOps.Polylines = miZeroLine;
                    genericOps.devPrivate.val = 0;
                    g.gc->ops = &genericOps;
                }
                if (segments)
                    (generic ? miPolySegment : g.gc->ops->PolySegment)(target.drawable(), g.gc,
                                                                       static_cast<int>(sg.size()), sg.data());
                else
                    g.gc->ops->Polylines(target.drawable(), g.gc, previous ? CoordModePrevious : CoordModeOrigin,
                                         static_cast<int>(wp.size()), wp.data());
                // This must happen before the lambda ends, or the GC would keep a pointer to a
                // table that no longer exists.
                g.gc->ops = chosen;
                return target.Bits();
            };
            const BitModel got = draw(false);
            std::string desc = "alu " + std::to_string(alu) + " fg " + std::to_string(fg) + " bg " +
                               std::to_string(bg) +
                               (segments   ? " segments"
                                : previous ? " relative"
                                           : " polyline");
            for (const Pixel& p : pts) desc += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
            desc += " clip";
            for (const BoxRecord& b : clip)
                desc += " [" + std::to_string(b.x1) + "," + std::to_string(b.y1) + "," + std::to_string(b.x2) + "," +
                        std::to_string(b.y2) + "]";
            ASSERT_EQ(got, want) << got.FirstDifference(want) << "\n" << desc;
            if (!dashed) {
                const BitModel generic = draw(true);
                ASSERT_EQ(generic, want) << "generic line: " << generic.FirstDifference(want);
            }
        }
    }
}

TEST_F(MfbLines, NamedCases) {
    TestPixmap target(s.screen, 40, 12, 1);
    SetBias(0);
    struct Case {
        const char* name;
        CARD32 planeMask;
        int alu;
        int capStyle;
        bool segments;
        std::vector<PointRecord> points;
        std::vector<Pixel> lit;
    };
    // In the first case the line ends at x 2, which CapNotLast leaves out, so columns 3 to 10 are
    // lit. The triangle's three sides give three pixels each; a second visit to (1,1) would turn
    // it dark again.
    const Case cases[] = {
        {"horizontal right to left includes its start",
         ~0u,
         GXcopy,
         CapNotLast,
         false,
         {{10, 3}, {2, 3}},
         {{3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}, {9, 3}, {10, 3}}},
        {"a one-point segment lights one pixel", ~0u, GXcopy, CapButt, true, {{5, 5}, {5, 5}}, {{5, 5}}},
        {"a one-point segment with CapNotLast lights none", ~0u, GXcopy, CapNotLast, true, {{5, 5}, {5, 5}}, {}},
        {"a two-point polyline on one point lights it", ~0u, GXcopy, CapButt, false, {{5, 5}, {5, 5}}, {{5, 5}}},
        {"a closed triangle inverts its corner once",
         ~0u,
         GXxor,
         CapButt,
         false,
         {{1, 1}, {4, 1}, {1, 4}, {1, 1}},
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {3, 2}, {2, 3}, {1, 4}, {1, 3}, {1, 2}}},
        {"plane mask without bit 0 draws nothing", ~1u, GXcopy, CapButt, false, {{0, 0}, {20, 9}}, {}},
        {"noop draws nothing, end point included", ~0u, GXnoop, CapButt, false, {{0, 0}, {20, 9}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(target.pixmap->data, 0, static_cast<size_t>(target.pixmap->rowBytes) * 12);
        Gc g(s.screen, 1);
        g.Change(GCFunction | GCPlaneMask | GCForeground | GCCapStyle,
                 {static_cast<XID>(c.alu), c.planeMask, 1, static_cast<XID>(c.capStyle)});
        g.Validate(target.drawable());
        std::vector<PointRecord> p = c.points;
        if (c.segments) {
            xSegment seg{p[0].x, p[0].y, p[1].x, p[1].y};
            g.gc->ops->PolySegment(target.drawable(), g.gc, 1, &seg);
        } else {
            g.gc->ops->Polylines(target.drawable(), g.gc, CoordModeOrigin, static_cast<int>(p.size()), p.data());
        }
        BitModel want(40, 12);
        for (const Pixel& px : c.lit) want.Set(static_cast<int>(px.x), static_cast<int>(px.y), true);
        const BitModel got = target.Bits();
        EXPECT_EQ(got, want) << got.FirstDifference(want);
    }
}

// A dash of 3 on and 3 off drawn over two stretches of one row, first as a polyline and then as
// segments, so the strings show where the dash state is kept and where it starts over.
TEST_F(MfbLines, DashesRunOnAcrossVerticesButRestartPerSegment) {
    TestPixmap target(s.screen, 20, 4, 1);
    SetBias(0);
    Gc g(s.screen, 1);
    g.Change(GCForeground | GCLineStyle, {1, LineOnOffDash});
    const unsigned char dashes[] = {3, 3};
    ASSERT_EQ(SetDashes(g.gc, 0, 2, dashes), Success);
    g.Validate(target.drawable());
    auto row = [&]() {
        std::string r;
        const BitModel m = target.Bits();
        for (int x = 0; x < 20; ++x) r += m.Get(x, 1) ? '#' : '.';
        return r;
    };
    std::memset(target.pixmap->data, 0, static_cast<size_t>(target.pixmap->rowBytes) * 4);
    // The vertex at 4 falls inside the off dash of columns 3 to 5. Columns 6 to 8 are on again,
    // and the end point 10 is off.
    PointRecord pts[] = {{0, 1}, {4, 1}, {10, 1}};
    g.gc->ops->Polylines(target.drawable(), g.gc, CoordModeOrigin, 3, pts);
    EXPECT_EQ(row(), "###...###" + std::string(11, '.'));
    std::memset(target.pixmap->data, 0, static_cast<size_t>(target.pixmap->rowBytes) * 4);
    // The first segment ends with one off pixel at column 3. The second starts afresh at 4, so
    // columns 4 to 6 are lit; a dash that ran on would have lit 6 to 8.
    xSegment segs[] = {{0, 1, 3, 1}, {4, 1, 9, 1}};
    g.gc->ops->PolySegment(target.drawable(), g.gc, 2, segs);
    EXPECT_EQ(row(), "###.###" + std::string(13, '.'));
}

}  // namespace
