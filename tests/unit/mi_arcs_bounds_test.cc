// Wide and dashed arcs whose geometry dwarfs the window they are drawn on:
// only pieces that can reach the composite clip's extents are listed,
// nothing outside those extents reaches the span procedures, and memory
// follows the clip and the visible pieces, not the arc's size.
#include <gtest/gtest.h>

#include <X11/Xprotostr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "draw_bounds.h"
#include "mi/arcs.h"
#include "mi/filled_arcs.h"
#include "mi/fractional_polygons.h"

namespace {

using drawbounds::ClippedScene;

struct Bounds {
    double x1, y1, x2, y2;
};

// The box of the points of an arc's (or piece's) path, drawable
// coordinates, widened by `margin`: every axis crossing between the ends
// is visited.
Bounds PathBounds(const xArc& arc, double margin) {
    double a = arc.width / 2.0, b = arc.height / 2.0, cx = arc.x + a, cy = arc.y + b;
    int e = std::clamp<int>(arc.angle2, -23040, 23040);
    double d0 = std::min<int>(arc.angle1, arc.angle1 + e) / 64.0, d1 = std::max<int>(arc.angle1, arc.angle1 + e) / 64.0;
    Bounds box{1e300, 1e300, -1e300, -1e300};
    auto take = [&](double deg) {
        double t = deg * 3.141592653589793 / 180;
        double x = cx + a * std::cos(t), y = cy - b * std::sin(t);
        box = {std::min(box.x1, x), std::min(box.y1, y), std::max(box.x2, x), std::max(box.y2, y)};
    };
    take(d0);
    take(d1);
    for (double q = std::ceil(d0 / 90) * 90; q <= d1; q += 90) take(q);
    return {box.x1 - margin, box.y1 - margin, box.x2 + margin, box.y2 + margin};
}

bool Meets(const Bounds& b, double x1, double y1, double x2, double y2) {
    return b.x2 >= x1 && b.x1 <= x2 && b.y2 >= y1 && b.y1 <= y2;
}

int64_t ClipArea(const ClippedScene& scene) {
    const BoxRecord& c = scene.clip();
    return (int64_t{c.x2} - c.x1) * (int64_t{c.y2} - c.y1);
}

xArc Arc(int x, int y, int w, int h, int a1, int a2) {
    return xArc{static_cast<INT16>(x),  static_cast<INT16>(y),  static_cast<CARD16>(w),
                static_cast<CARD16>(h), static_cast<INT16>(a1), static_cast<INT16>(a2)};
}

struct WorstCase {
    const char* name;
    std::vector<xArc> arcs;
    int lw;
    int lineStyle = LineOnOffDash;
    int cap = CapButt;
    bool visible = true;     // whether anything of it reaches the window
    bool joined = false;     // its arcs meet: join ends reach about 5.2 line widths
    unsigned char dash = 4;  // dashes {dash, dash}
    int side = 1000;         // the window's width and height
};

// 13,000 wide dashed arcs of moderate size strewn over the coordinate
// range: a few hundred cross the window.
std::vector<xArc> ManyArcs() {
    std::vector<xArc> arcs;
    std::mt19937 rng(35);
    for (int i = 0; i < 13000; ++i) {
        int x = static_cast<int>(rng() % 20000) - 10000, y = static_cast<int>(rng() % 20000) - 10000;
        int w = 50 + static_cast<int>(rng() % 400), h = 50 + static_cast<int>(rng() % 400);
        arcs.push_back(Arc(x, y, w, h, static_cast<int>(rng() % 23040), 23040 - static_cast<int>(rng() % 9000)));
    }
    return arcs;
}

// 13,000 arcs of 45 degrees going round one circle of radius 30000, each
// meeting the next, dashed {10, 10} (longer than a 1/64 degree of path, so
// stepped piece by piece): 30 million dash steps if each were taken one by
// one, while only the arcs through the circle's top reach the window.
std::vector<xArc> JoinedArcs() {
    std::vector<xArc> arcs;
    for (int i = 0; i < 13000; ++i) arcs.push_back(Arc(-29500, 500, 60000, 60000, (i * 2880) % 23040, 2880));
    return arcs;
}

const std::vector<WorstCase>& WorstCases() {
    static const std::vector<WorstCase> cases = {
        {"65535 arc, width 65535", {Arc(-32768, -32768, 65535, 65535, 0, 23040)}, 65535},
        // The ring of these passes beside the window.
        {"65535 arc, width 2000", {Arc(-32768, -32768, 65535, 65535, 0, 23040)}, 2000, LineOnOffDash, CapButt, false},
        {"65535 arc, width 1000", {Arc(-32768, -32768, 65535, 65535, 0, 23040)}, 1000, LineOnOffDash, CapButt, false},
        {"65535 arc, width 2000, double dashes",
         {Arc(-32768, -32768, 65535, 65535, 0, 23040)},
         2000,
         LineDoubleDash,
         CapButt,
         false},
        // Huge rings through the window.
        {"33000 arc, width 2000", {Arc(500, -16000, 33000, 33000, 0, 23040)}, 2000},
        {"33000 arc, width 1000, round caps",
         {Arc(500, -16000, 33000, 33000, 0, 23040)},
         1000,
         LineOnOffDash,
         CapRound},
        {"33000 arc, width 2000, double dashes",
         {Arc(500, -16000, 33000, 33000, 0, 23040)},
         2000,
         LineDoubleDash,
         CapProjecting},
        {"65535 ellipse, width 40001", {Arc(-32768, -20000, 65535, 40000, 0, 23040)}, 40001},
        // Round caps of the widest pen at every cut end: half discs of
        // radius 32767, each crossing the window.
        // Caps of the widest pen at every cut end, each crossing the window
        // (a smaller one, so the test paints fewer pixels).
        {"65535 arc, width 65535, round caps",
         {Arc(-32768, -32768, 65535, 65535, 0, 23040)},
         65535,
         LineOnOffDash,
         CapRound,
         true,
         false,
         4,
         64},
        {"33000 arc, width 20000, projecting caps",
         {Arc(500, -16000, 33000, 33000, 0, 23040)},
         20000,
         LineOnOffDash,
         CapProjecting,
         true,
         false,
         4,
         64},
        {"13,000 moderate dashed arcs", ManyArcs(), 30, LineOnOffDash, CapProjecting},
        {"13,000 joined dashed arcs", JoinedArcs(), 3, LineOnOffDash, CapRound, true, true, 10},
    };
    return cases;
}

TEST(MiArcBounds, WorstCasesStayInsideTheClip) {
    for (const WorstCase& c : WorstCases()) {
        SCOPED_TRACE(c.name);
        const auto side = static_cast<short>(c.side);
        ClippedScene scene(side, side, BoxRecord{0, 0, side, side});
        GCPtr gc = scene.gc();
        gc->lineWidth = static_cast<CARD16>(c.lw);
        gc->lineStyle = c.lineStyle;
        gc->capStyle = c.cap;
        scene.SetDashes({c.dash, c.dash});
        ArcClipBox visible{0, 0, side, side};

        // Every piece listed can reach the window: its path passes within
        // the line width of it.
        int64_t base = peakalloc::liveBytes;
        peakalloc::ResetPeak();
        PhaseArcList* lists = miComputeVisibleArcs(c.arcs.data(), static_cast<int>(c.arcs.size()), gc, &visible);
        ASSERT_NE(lists, nullptr);
        int64_t pieces = 0, stray = 0, ends = 0;
        for (int phase = 0; phase < (c.lineStyle == LineDoubleDash ? 2 : 1); ++phase) {
            ends += lists[phase].ncaps + lists[phase].njoins;
            for (int i = 0; i < lists[phase].narcs; ++i) {
                ++pieces;
                Bounds b = PathBounds(lists[phase].arcs[i].arc, (c.joined ? 6 : 1) * c.lw + 4);
                if (!Meets(b, 0, 0, side - 1, side - 1)) ++stray;
            }
        }
        int64_t listPeak = peakalloc::PeakSince(base);
        miFreeArcs(lists, gc);
        EXPECT_EQ(stray, 0);
        EXPECT_EQ(pieces > 0, c.visible);
        EXPECT_LE(listPeak, int64_t{13000} * 40 + pieces * 2 * int64_t{sizeof(ArcPiece)} + 4096);

        // Drawn: nothing outside the clip reaches the span procedures, and
        // memory stays a small multiple of the clip plus the visible
        // pieces (and one span table, at most 65536 rows).
        scene.Clear();
        base = peakalloc::liveBytes;
        peakalloc::ResetPeak();
        std::vector<xArc> arcs = c.arcs;
        const int64_t walked = miSppRowsWalked();
        auto t0 = std::chrono::steady_clock::now();
        miPolyArc(scene.drawable(), gc, static_cast<int>(arcs.size()), arcs.data());
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        int64_t peak = peakalloc::PeakSince(base);
        std::printf("    %-40s %8.1f ms  %7lld pieces  %9lld spans  peak %8lld bytes\n", c.name, ms,
                    static_cast<long long>(pieces), static_cast<long long>(scene.counts.spans),
                    static_cast<long long>(peak));
        EXPECT_EQ(scene.counts.pixels > 0, c.visible);
        EXPECT_EQ(scene.counts.beyond, 0);
        // Caps and joins of wide pens work out only the window's rows.
        if (c.lw > kMiSppStepPen) {
            EXPECT_LE(miSppRowsWalked() - walked, ends * side);
        }
        EXPECT_LE(peak, 8 * ClipArea(scene) + pieces * 2 * int64_t{sizeof(ArcPiece)} + int64_t{65537} * 16 +
                            int64_t{13000} * 40);
        EXPECT_EQ(miArcSpanStoreState().spans, 0);
        miFreeArcCache(nullptr, 0);
    }
}

}  // namespace

namespace {

// Extreme positions, sizes, angles and widths in every line style, cap and
// join, one arc or two that meet, on a window away from the screen's
// origin behind a composite clip smaller than it: nothing reaches outside
// the clip and the span store ends empty (the sanitizer build checks the
// arithmetic). Seeded; a failure names the seed and case.
TEST(MiArcBounds, ExtremeArcsStayInsideTheClip) {
    const int coords[] = {-32768, -32767, -1000, -1, 0, 1, 31, 100, 16384, 32766, 32767};
    const int sizes[] = {0, 1, 2, 63, 200, 1000, 32767, 32768, 65534, 65535};
    const int angles1[] = {0, 1, -1, 5760, 11520, -11520, 17280, 23040, -23040, 32767, -32768, 2000};
    const int angles2[] = {0, 1, -1, 5760, 11520, 23039, 23040, -23040, 23041, 32767, -32768, -7000};
    const int widths[] = {0, 1, 2, 3, 17, 1000, 32767, 65535};
    const int styles[] = {LineSolid, LineOnOffDash, LineDoubleDash};
    const std::vector<std::vector<unsigned char>> dashes = {{1, 1}, {255, 1}, {4, 4}, {1, 2, 3, 4}};
    std::mt19937 rng(3512);
    auto pick = [&](const auto& table) { return table[rng() % std::size(table)]; };
    for (int n = 0; n < 1000; ++n) {
        SCOPED_TRACE(testing::Message() << "seed 3512 case " << n);
        ClippedScene scene(64, 48, BoxRecord{110, 85, 150, 120}, 100, 80);
        GCPtr gc = scene.gc();
        gc->lineWidth = static_cast<CARD16>(pick(widths));
        gc->lineStyle = pick(styles);
        gc->capStyle = static_cast<int>(rng() % 4);
        gc->joinStyle = static_cast<int>(rng() % 3);
        std::vector<unsigned char> pattern = pick(dashes);
        const int offset = rng() % 2 ? 0 : 65535;
        scene.SetDashes(pattern, offset);
        std::vector<xArc> arcs = {
            Arc(pick(coords), pick(coords), pick(sizes), pick(sizes), pick(angles1), pick(angles2))};
        if (rng() % 2) {
            // A second arc on the same ellipse from where the first ends.
            xArc next = arcs[0];
            next.angle1 = static_cast<INT16>(std::clamp<int>(arcs[0].angle1 + arcs[0].angle2, -32768, 32767));
            next.angle2 = static_cast<INT16>(pick(angles2));
            arcs.push_back(next);
        }
        miPolyArc(scene.drawable(), gc, static_cast<int>(arcs.size()), arcs.data());
        EXPECT_EQ(scene.counts.beyond, 0);
        EXPECT_EQ(miArcSpanStoreState().spans, 0);
    }
    miFreeArcCache(nullptr, 0);
}

}  // namespace

namespace {

// Filled arcs over the whole coordinate range on a window away from the
// screen's origin behind a smaller clip: only the clip's rows are stepped,
// every span handed on lies inside the clip, and a whole circle fills all
// of it.
TEST(MiFillArcBounds, ScreenCoveringArcsStepOnlyTheClipsRows) {
    struct FillCase {
        const char* name;
        xArc arc;
        int mode;
        bool covers;  // every pixel of the clip lies inside
    };
    const FillCase cases[] = {
        {"circle", Arc(-32768, -32768, 65535, 65535, 0, 23040), ArcPieSlice, true},
        {"pie slice", Arc(-32768, -32768, 65535, 65535, 16640, 19200), ArcPieSlice, true},
        {"wrapping pie slice", Arc(-32768, -32768, 65535, 65535, 20000, 20000), ArcPieSlice, false},
        {"chord", Arc(-32768, -32768, 65535, 65535, 12800, 19200), ArcChord, false},
        {"ellipse on the double path", Arc(-32000, -32768, 65535, 65000, 1000, 20000), ArcPieSlice, false},
        {"tall ellipse", Arc(-100, -32768, 400, 65535, 0, 23040), ArcChord, false},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClippedScene scene(300, 200, BoxRecord{130, 95, 330, 245}, 100, 80);
        scene.gc()->arcMode = static_cast<unsigned>(c.mode);
        const int64_t stepped = miFillArcRowsStepped();
        xArc arc = c.arc;
        miPolyFillArc(scene.drawable(), scene.gc(), 1, &arc);
        EXPECT_LE(miFillArcRowsStepped() - stepped, 2 * 150);
        EXPECT_EQ(scene.counts.beyond, 0);
        EXPECT_EQ(scene.counts.outside, 0);
        EXPECT_LE(scene.counts.spans, 4 * 150);
        EXPECT_EQ(scene.counts.calls, 1);
        if (c.covers) {
            EXPECT_EQ(scene.counts.pixels, 200 * 150);
        } else {
            EXPECT_GT(scene.counts.pixels, 0);
        }
    }
}

}  // namespace
