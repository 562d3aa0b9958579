// Wide and dashed lines do work in proportion to what they can change:
// drawn through a GC whose composite clip is a small box, the worst lines
// a client can ask for (65535 wide, dashed, across the whole 16-bit range)
// hand FillSpans only spans inside the clip's extents, build no piece that
// brings nothing, and hold memory in proportion to the clip and the
// visible pieces; and cutting the work to the clip changes no pixel
// inside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "draw_bounds.h"
#include "mi/clip_cover.h"
#include "mi/rectangle_outlines.h"
#include "mi/segments.h"
#include "mi/wide_lines.h"

namespace {

using drawbounds::ClippedScene;

enum class Request { PolyLine, PolyLineRelative, PolySegment, PolyRectangle };

struct Style {
    int lineWidth;
    int lineStyle;
    int capStyle;
    int joinStyle;
};

void Apply(ClippedScene& scene, const Style& s, int alu) {
    GCPtr gc = scene.gc();
    gc->lineWidth = static_cast<CARD16>(s.lineWidth);
    gc->lineStyle = s.lineStyle;
    gc->capStyle = s.capStyle;
    gc->joinStyle = s.joinStyle;
    gc->alu = static_cast<CARD8>(alu);
    scene.ops()->Polylines = s.lineStyle == LineSolid ? miWideLine : miWideDash;
}

// The worst requests: lines between the corners and edges of the 16-bit
// range, so every piece is as long and as wide as a request can make it.
void Send(ClippedScene& scene, Request request) {
    DrawablePtr d = scene.drawable();
    GCPtr gc = scene.gc();
    switch (request) {
    case Request::PolyLine: {
        std::vector<PointRecord> points = {{-32768, -32768}, {32767, 32767}, {-32768, 32767},
                                           {32767, -32768},  {0, -32768},    {0, 32767}};
        gc->ops->Polylines(d, gc, CoordModeOrigin, static_cast<int>(points.size()), points.data());
        break;
    }
    case Request::PolyLineRelative: {
        std::vector<PointRecord> points = {{-32768, -32768}, {32767, 32767}, {32767, 32767}, {-32768, 0},
                                           {-32768, 0},      {0, -32768},    {32767, -32768}};
        gc->ops->Polylines(d, gc, CoordModePrevious, static_cast<int>(points.size()), points.data());
        break;
    }
    case Request::PolySegment: {
        xSegment segments[] = {{-32768, -32768, 32767, 32767},
                               {32767, -32768, -32768, 32767},
                               {-32768, 500, 32767, 400},
                               {600, -32768, 500, 32767}};
        miPolySegment(d, gc, 4, segments);
        break;
    }
    case Request::PolyRectangle: {
        xRectangle rects[] = {{-32768, -32768, 65535, 65535}, {-32000, 300, 64000, 200}};
        miPolyRectangle(d, gc, 2, rects);
        break;
    }
    }
}

const char* Name(Request r) {
    switch (r) {
    case Request::PolyLine: return "PolyLine";
    case Request::PolyLineRelative: return "PolyLine relative";
    case Request::PolySegment: return "PolySegment";
    case Request::PolyRectangle: return "PolyRectangle";
    }
    return "?";
}

constexpr BoxRecord kWindow = {400, 300, 520, 340};  // a 120 x 40 visible area
constexpr size_t kSpanEntry = sizeof(PointRecord) + sizeof(int);

TEST(MiWideLineBounds, WorstDashedLinesWorkOnlyInsideTheClip) {
    struct Case {
        Request request;
        Style style;
    };
    const Case cases[] = {
        {Request::PolyLine, {65535, LineOnOffDash, CapButt, JoinMiter}},
        {Request::PolyLine, {65535, LineOnOffDash, CapRound, JoinMiter}},
        {Request::PolyLine, {65535, LineOnOffDash, CapRound, JoinRound}},
        {Request::PolyLine, {65535, LineOnOffDash, CapProjecting, JoinBevel}},
        {Request::PolyLine, {65535, LineDoubleDash, CapRound, JoinBevel}},
        {Request::PolyLineRelative, {65535, LineOnOffDash, CapRound, JoinMiter}},
        {Request::PolyLineRelative, {30000, LineDoubleDash, CapButt, JoinRound}},
        {Request::PolySegment, {65535, LineOnOffDash, CapRound, JoinMiter}},
        {Request::PolySegment, {65535, LineDoubleDash, CapProjecting, JoinMiter}},
        {Request::PolyRectangle, {65535, LineOnOffDash, CapRound, JoinMiter}},
        {Request::PolyRectangle, {65535, LineDoubleDash, CapButt, JoinRound}},
    };
    for (const Case& c : cases) {
        long visiblePieceRows = 0;
        for (int alu : {GXcopy, GXxor}) {
            SCOPED_TRACE(std::string(Name(c.request)) + " width " + std::to_string(c.style.lineWidth) + " style " +
                         std::to_string(c.style.lineStyle) + " cap " + std::to_string(c.style.capStyle) + " join " +
                         std::to_string(c.style.joinStyle) + (alu == GXxor ? " xor" : ""));
            ClippedScene scene(1000, 1000, kWindow);
            Apply(scene, c.style, alu);
            const int64_t baseline = peakalloc::liveBytes;
            peakalloc::ResetPeak();
            Send(scene, c.request);
            const drawbounds::Counts& n = scene.counts;
            EXPECT_GT(n.pixels, 0);
            EXPECT_EQ(n.outside, 0) << "spans outside the clip's extents";
            EXPECT_EQ(n.emptyCalls, 0) << "pieces built that bring nothing";
            EXPECT_EQ(peakalloc::liveBytes, baseline);
            const int64_t rows = kWindow.y2 - kWindow.y1;
            const int64_t clipBytes = rows * (kWindow.x2 - kWindow.x1);
            if (alu == GXcopy) {
                // Drawn at once, a piece needs a span per visible row, and
                // each span handed over is one visible row of one piece
                // (counted with every piece drawn: the covering-piece rule
                // would stop at the first that covers the clip).
                EXPECT_LE(peakalloc::PeakSince(baseline), 2 * clipBytes);
                ClippedScene every(1000, 1000, kWindow);
                Apply(every, c.style, alu);
                miCoverRuleInForce = false;
                Send(every, c.request);
                miCoverRuleInForce = true;
                visiblePieceRows = every.counts.spans;
            } else {
                // Gathered for a careful raster function, the visible rows
                // of every piece are kept until the end and merged once
                // over the clip's rows.
                EXPECT_LE(peakalloc::PeakSince(baseline),
                          4 * clipBytes + 3 * static_cast<int64_t>(visiblePieceRows * kSpanEntry));
            }
        }
    }
}

// Solid and dashed lines far outside the clip build nothing at all.
TEST(MiWideLineBounds, LinesWhollyOutsideTheClipBuildNothing) {
    const Style styles[] = {
        {40, LineSolid, CapRound, JoinRound},
        {40, LineOnOffDash, CapRound, JoinMiter},
        {40, LineDoubleDash, CapProjecting, JoinBevel},
        {3, LineOnOffDash, CapButt, JoinRound},
    };
    for (const Style& s : styles) {
        SCOPED_TRACE("width " + std::to_string(s.lineWidth) + " style " + std::to_string(s.lineStyle));
        ClippedScene scene(1000, 1000, kWindow);
        Apply(scene, s, GXcopy);
        std::vector<PointRecord> points = {{-32768, -32768}, {-32768, -32000}, {-32000, -32768}, {-32768, -32760}};
        scene.ops()->Polylines(scene.drawable(), scene.gc(), CoordModeOrigin, static_cast<int>(points.size()),
                               points.data());
        EXPECT_EQ(scene.counts.calls, 0);
    }
}

// The pixels inside a small clip are those the same drawing gives with no
// clip at all (the whole span range): rows and dashes passed over and discs
// started part-way down give exactly what walking them would.
TEST(MiWideLineBounds, ClippedDrawingKeepsThePixelsInsideTheClip) {
    std::mt19937 rng(3517);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int lineStyles[] = {LineSolid, LineOnOffDash, LineDoubleDash};
    const int caps[] = {CapButt, CapRound, CapProjecting};
    const int joins[] = {JoinMiter, JoinRound, JoinBevel};
    constexpr int kSide = 320;
    for (int round = 0; round < 300; ++round) {
        Style s{pick(1, 400), lineStyles[pick(0, 2)], caps[pick(0, 2)], joins[pick(0, 2)]};
        int alu = pick(0, 3) == 0 ? GXxor : GXcopy;
        std::vector<unsigned char> dashes;
        for (int i = pick(1, 2) * 2; i > 0; --i) dashes.push_back(static_cast<unsigned char>(pick(1, 60)));
        int offset = pick(0, 100);
        std::vector<PointRecord> points;
        for (int i = pick(1, 5); i > 0; --i)
            points.push_back(
                {static_cast<short>(pick(-400, kSide + 400)), static_cast<short>(pick(-400, kSide + 400))});
        short x1 = static_cast<short>(pick(0, kSide - 2)), y1 = static_cast<short>(pick(0, kSide - 2));
        BoxRecord clip = {x1, y1, static_cast<short>(pick(x1 + 1, kSide)), static_cast<short>(pick(y1 + 1, kSide))};
        SCOPED_TRACE("round " + std::to_string(round) + " width " + std::to_string(s.lineWidth) + " style " +
                     std::to_string(s.lineStyle) + " cap " + std::to_string(s.capStyle) + " join " +
                     std::to_string(s.joinStyle));

        auto draw = [&](ClippedScene& scene) {
            Apply(scene, s, alu);
            scene.SetDashes(dashes, offset);
            std::vector<PointRecord> copy = points;
            scene.ops()->Polylines(scene.drawable(), scene.gc(), CoordModeOrigin, static_cast<int>(copy.size()),
                                   copy.data());
        };
        std::vector<uint8_t> whole;
        {
            ClippedScene scene(kSide, kSide, BoxRecord{-32768, -32768, 32767, 32767});
            draw(scene);
            for (int y = clip.y1; y < clip.y2; ++y)
                for (int x = clip.x1; x < clip.x2; ++x) whole.push_back(scene.At(x, y));
        }
        ClippedScene scene(kSide, kSide, clip);
        draw(scene);
        EXPECT_EQ(scene.counts.outside, 0);
        EXPECT_EQ(scene.counts.emptyCalls, 0);
        int wrong = 0;
        size_t i = 0;
        for (int y = clip.y1; y < clip.y2; ++y)
            for (int x = clip.x1; x < clip.x2; ++x, ++i)
                if (scene.At(x, y) != whole[i] && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << "," << y << ") " << int(scene.At(x, y)) << " unclipped "
                                  << int(whole[i]);
        if (wrong) break;
    }
}

// Relative points through the corners and middles of the 16-bit range at
// line widths up to 1000, every cap and join, in both coordinate modes, on
// a window away from the screen origin: the disc and edge arithmetic stays
// in range (a saturated clip edge moved by the window's position overflowed;
// the sanitizer build stops on that) and nothing reaches beyond the clip.
TEST(MiWideLineBounds, RangeGridAtEveryWidthStaysInRange) {
    const short values[] = {-32768, 32767, 0, -1, 16384, -16384};
    std::vector<PointRecord> grid;
    for (short y : values)
        for (short x : values) grid.push_back({x, y});
    // Every width up to 40, then a spread up to 1000 (a width's discs and
    // edges only change in size beyond that).
    std::vector<int> widths;
    for (int w = 1; w <= 1000; w += (w < 40 ? 1 : 37)) widths.push_back(w);
    widths.insert(widths.end(), {511, 512, 999, 1000});
    ClippedScene scene(1000, 1000, kWindow, 11, 7);
    for (int mode : {CoordModePrevious, CoordModeOrigin})
        for (int cap : {CapButt, CapRound, CapProjecting})
            for (int join : {JoinMiter, JoinRound, JoinBevel})
                for (int width : widths) {
                    Apply(scene, Style{width, LineOnOffDash, cap, join}, GXcopy);
                    std::vector<PointRecord> points = grid;
                    miWideDash(scene.drawable(), scene.gc(), mode, static_cast<int>(points.size()), points.data());
                    ASSERT_EQ(scene.counts.outside, 0) << "width " << width << " cap " << cap << " join " << join;
                }
    EXPECT_GT(scene.counts.pixels, 0);
}

}  // namespace
