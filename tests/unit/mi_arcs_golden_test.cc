// Wide, dashed and double-dashed arcs against a recorded pixel table: each
// case is drawn into a recording drawable and the pixels inside the
// drawable (value and touch count) are hashed; a few small cases are kept
// as whole images. Cases reach past the drawable's edges on purpose, so
// that bounding the work to the visible area is checked to move nothing
// that can be seen. QZ_ARC_GOLDEN_PRINT=1 prints the table anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arc_fixture.h"
#include "mi/arcs.h"
#include "mi/gc_procedures.h"
#include "region_records.h"

namespace {

using arcref::Arc;

struct Case {
    const char* name;
    std::vector<xArc> arcs;
    int lw;
    int lineStyle = LineSolid;
    std::vector<unsigned char> dashes = {4, 4};
    int dashOffset = 0;
    int cap = CapButt;
    int join = JoinMiter;
    int width = 120, height = 100;
    // A composite clip (drawable coordinates) smaller than the drawable;
    // only the pixels inside it are compared. Empty: the whole drawable.
    BoxRecord clip = {0, 0, 0, 0};
};

// The drawable sits at (7, 5) on the screen so the translation is used.
struct Picture {
    uint64_t hash;
    std::string image;  // '.' untouched, else the value's digit; '#' when touched twice or more
};

Picture Draw(const Case& c) {
    rec::Recorder r(c.width, c.height, 7, 5, 2);
    r.gc()->lineWidth = static_cast<CARD16>(c.lw);
    r.gc()->lineStyle = c.lineStyle;
    r.gc()->capStyle = c.cap;
    r.gc()->joinStyle = c.join;
    r.SetDashes(c.dashes, c.dashOffset);
    bool clipped = c.clip.x2 > c.clip.x1;
    BoxRecord box = clipped ? c.clip : BoxRecord{0, 0, static_cast<short>(c.width), static_cast<short>(c.height)};
    RegionRecord region{{static_cast<short>(box.x1 + 7), static_cast<short>(box.y1 + 5), static_cast<short>(box.x2 + 7),
                         static_cast<short>(box.y2 + 5)},
                        nullptr};
    MiGCPrivate priv{};
    priv.compositeClip = &region;
    PrivateSlot slots[1];
    slots[0].ptr = &priv;
    if (clipped) {
        miRegisterGCPrivateIndex(0);
        r.gc()->privates = slots;
    }
    std::vector<xArc> arcs = c.arcs;
    miPolyArc(r.drawable(), r.gc(), static_cast<int>(arcs.size()), arcs.data());
    r.gc()->privates = nullptr;
    EXPECT_EQ(r.staleDraws, 0);
    EXPECT_EQ(miArcSpanStoreState().spans, 0);
    Picture p{1469598103934665603ull, {}};
    auto mix = [&](uint64_t byte) {
        p.hash ^= byte;
        p.hash *= 1099511628211ull;
    };
    for (int y = box.y1; y < box.y2; ++y) {
        for (int x = box.x1; x < box.x2; ++x) {
            int touches = r.Touches(x, y);
            CARD32 value = touches ? r.Value(x, y) : 0;
            mix(static_cast<uint64_t>(touches > 255 ? 255 : touches));
            mix(value & 0xff);
            p.image += touches == 0 ? '.' : (touches > 1 ? '#' : static_cast<char>('0' + (value & 7)));
        }
        p.image += '\n';
    }
    return p;
}

// The pixels of a drawing inside the clip box, in the image's form.
std::string Inside(const Picture& whole, const Case& c) {
    std::string inside;
    for (int row = c.clip.y1; row < c.clip.y2; ++row) {
        inside += whole.image.substr(static_cast<size_t>(row) * (c.width + 1) + c.clip.x1,
                                     static_cast<size_t>(c.clip.x2 - c.clip.x1));
        inside += '\n';
    }
    return inside;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // Solid, whole and partial.
        {"solid circle lw 1", {Arc(10, 10, 80, 80, 0, 23040)}, 1},
        {"solid circle lw 16", {Arc(10, 10, 80, 80, 0, 23040)}, 16},
        {"solid ellipse lw 7", {Arc(5, 20, 100, 50, 0, 23040)}, 7},
        {"solid partial quadrant", {Arc(10, 10, 90, 70, 0, 5760)}, 6},
        {"solid partial odd angles", {Arc(10, 10, 90, 70, 1000, 9000)}, 5, LineSolid, {4, 4}, 0, CapRound},
        {"solid partial across 0", {Arc(10, 10, 90, 70, 17000, 11000)}, 9, LineSolid, {4, 4}, 0, CapProjecting},
        {"solid negative extent", {Arc(10, 10, 70, 60, 5000, -12000)}, 4, LineSolid, {4, 4}, 0, CapRound},
        {"solid zero extent round", {Arc(10, 10, 70, 60, 3000, 0)}, 12, LineSolid, {4, 4}, 0, CapRound},
        {"solid tall thin", {Arc(50, 2, 12, 95, 2000, 15000)}, 6, LineSolid, {4, 4}, 0, CapProjecting},
        {"solid flat lines",
         {Arc(10, 30, 90, 0, 0, 11520), Arc(60, 5, 0, 80, 5760, 11520)},
         7,
         LineSolid,
         {4, 4},
         0,
         CapProjecting},
        {"joined miter",
         {Arc(10, 10, 80, 60, 0, 6000), Arc(10, 10, 80, 60, 6000, 9000)},
         10,
         LineSolid,
         {4, 4},
         0,
         CapRound,
         JoinMiter},
        {"joined round different ellipses",
         {Arc(10, 10, 60, 40, 0, 5760), Arc(30, 10, 20, 40, 5760, 5760)},
         7,
         LineSolid,
         {4, 4},
         0,
         CapButt,
         JoinRound},
        {"joined bevel chain closed",
         {Arc(10, 10, 80, 80, 0, 7680), Arc(10, 10, 80, 80, 7680, 7680), Arc(10, 10, 80, 80, 15360, 7680)},
         8,
         LineSolid,
         {4, 4},
         0,
         CapRound,
         JoinBevel},
        {"solid width 0 arcs", {Arc(10, 10, 80, 60, 0, 23040), Arc(30, 20, 40, 30, 500, 14000)}, 0},
        // Past the edges.
        {"solid circle over the corner", {Arc(-40, -45, 100, 100, 0, 23040)}, 9},
        {"solid big arc through", {Arc(-150, 20, 400, 300, 1500, 8000)}, 13, LineSolid, {4, 4}, 0, CapRound},
        {"solid centre far left", {Arc(-600, -40, 700, 180, -3000, 6000)}, 21, LineSolid, {4, 4}, 0, CapProjecting},
        {"solid tall bypass", {Arc(-168, 0, 400, 3000, 0, 23040)}, 3},
        {"solid huge partial", {Arc(-9940, -19950, 20000, 20000, 15000, 4000)}, 30, LineSolid, {4, 4}, 0, CapRound},
        {"solid joined past the edge",
         {Arc(-50, 30, 200, 120, 0, 8000), Arc(-50, 30, 200, 120, 8000, 8000)},
         14,
         LineSolid,
         {4, 4},
         0,
         CapRound,
         JoinMiter},
        // On-off dashes.
        {"dash circle 6 6", {Arc(10, 10, 80, 80, 0, 23040)}, 4, LineOnOffDash, {6, 6}},
        {"dash circle 1 1", {Arc(10, 10, 80, 80, 0, 23040)}, 2, LineOnOffDash, {1, 1}},
        {"dash pattern offset round", {Arc(10, 10, 90, 70, 0, 23040)}, 6, LineOnOffDash, {10, 3, 2, 3}, 7, CapRound},
        {"dash projecting partial", {Arc(10, 10, 90, 70, 2000, 14000)}, 5, LineOnOffDash, {9, 5}, 3, CapProjecting},
        {"dash backwards", {Arc(10, 10, 70, 60, 5000, -12000)}, 3, LineOnOffDash, {5, 4}, 0, CapRound},
        {"dash width 0", {Arc(10, 10, 80, 60, 1000, 20000)}, 0, LineOnOffDash, {3, 2}},
        {"dash joined",
         {Arc(10, 10, 80, 60, 0, 6000), Arc(10, 10, 80, 60, 6000, 9000)},
         6,
         LineOnOffDash,
         {7, 4},
         0,
         CapRound,
         JoinRound},
        {"dash offset past pattern", {Arc(10, 10, 80, 80, 3000, 15000)}, 5, LineOnOffDash, {3, 5}, 37, CapButt},
        {"dash flat lines",
         {Arc(-20, 40, 160, 0, 11520, 11520), Arc(50, -20, 0, 140, 5760, 11520)},
         5,
         LineOnOffDash,
         {6, 3},
         0,
         CapProjecting},
        {"dash big through", {Arc(-10, -20, 140, 140, 0, 23040)}, 9, LineOnOffDash, {8, 5}, 0, CapRound},
        {"dash ellipse past edges", {Arc(-300, 10, 700, 80, 2000, 15000)}, 11, LineOnOffDash, {8, 5}, 0, CapRound},
        {"dash huge thin", {Arc(-9940, -19950, 20000, 20000, 0, 23040)}, 5, LineOnOffDash, {4, 4}},
        {"dash huge offset", {Arc(-9940, -19950, 20000, 20000, 0, 23040)}, 3, LineOnOffDash, {9, 3}, 2, CapProjecting},
        {"dash huge wide", {Arc(-9940, -19950, 20000, 20000, 14000, 6000)}, 300, LineOnOffDash, {20, 20}, 0, CapRound},
        {"dash tall bypass", {Arc(-168, 0, 400, 65535, 0, 23040)}, 3, LineOnOffDash, {1, 1}},
        {"dash joined past the edge",
         {Arc(-50, 30, 200, 120, 0, 8000), Arc(-50, 30, 200, 120, 8000, 8000)},
         12,
         LineOnOffDash,
         {15, 6},
         0,
         CapRound,
         JoinMiter},
        // Dashes shorter than one protocol unit of path.
        {"tiny dashes 1 1", {Arc(-4940, 50, 10000, 10000, 0, 23040)}, 3, LineOnOffDash, {1, 1}},
        {"tiny dashes backwards",
         {Arc(-4940, 50, 10000, 10000, 8000, -20000)},
         2,
         LineOnOffDash,
         {1, 1},
         1,
         CapProjecting},
        {"tiny dashes 2 1 offset", {Arc(-14940, 50, 30000, 30000, 2000, 21000)}, 4, LineOnOffDash, {2, 1}, 2, CapRound},
        {"tiny double joined",
         {Arc(-4940, 50, 10000, 10000, 0, 9000), Arc(-4940, 50, 10000, 10000, 9000, 9000)},
         4,
         LineDoubleDash,
         {1, 1},
         0,
         CapRound,
         JoinRound},
        {"tiny joined visible second",
         {Arc(-4940, 50, 10000, 10000, 7000, 9000), Arc(-4940, 50, 10000, 10000, 16000, 13000)},
         3,
         LineOnOffDash,
         {1, 1},
         1,
         CapRound,
         JoinMiter},
        // Double dashes.
        {"double circle", {Arc(10, 10, 80, 60, 0, 23040)}, 4, LineDoubleDash, {5, 7}},
        {"double partial joined",
         {Arc(10, 10, 80, 60, 0, 6000), Arc(10, 10, 80, 60, 6000, 9000)},
         8,
         LineDoubleDash,
         {9, 4},
         2,
         CapRound,
         JoinMiter},
        {"double big through", {Arc(-20, -10, 160, 120, 1000, 20000)}, 7, LineDoubleDash, {12, 5}, 0, CapProjecting},
        {"double huge", {Arc(-9940, -19950, 20000, 20000, 0, 23040)}, 6, LineDoubleDash, {5, 3}},
        // Behind a composite clip smaller than the drawable.
        {"clip dash big through",
         {Arc(-10, -20, 140, 140, 0, 23040)},
         9,
         LineOnOffDash,
         {8, 5},
         0,
         CapRound,
         JoinMiter,
         120,
         100,
         {30, 20, 90, 60}},
        {"clip solid huge partial",
         {Arc(-9940, -19950, 20000, 20000, 15000, 4000)},
         30,
         LineSolid,
         {4, 4},
         0,
         CapRound,
         JoinMiter,
         120,
         100,
         {10, 70, 110, 95}},
        {"clip double huge",
         {Arc(-9940, -19950, 20000, 20000, 0, 23040)},
         6,
         LineDoubleDash,
         {5, 3},
         0,
         CapButt,
         JoinMiter,
         120,
         100,
         {40, 30, 80, 99}},
        {"clip joined round",
         {Arc(-50, 30, 200, 120, 0, 8000), Arc(-50, 30, 200, 120, 8000, 8000)},
         14,
         LineOnOffDash,
         {15, 6},
         0,
         CapRound,
         JoinRound,
         120,
         100,
         {50, 0, 120, 50}},
        // Pens up to 1024 wide: caps and joins from the whole point
        // recurrence, reaching far past the drawable.
        {"wide 1024 round cap", {Arc(-540, 50, 1200, 1200, 8832, 2048)}, 1024, LineSolid, {4, 4}, 0, CapRound},
        {"wide 1024 round caps dashed",
         {Arc(-540, 50, 1200, 1200, 7900, 3000)},
         1024,
         LineOnOffDash,
         {30, 90},
         0,
         CapRound},
        {"wide 1000 round join",
         {Arc(-240, 540, 600, 600, 8320, -2560), Arc(60, 240, 600, 600, 11520, 2560)},
         1000,
         LineSolid,
         {4, 4},
         0,
         CapButt,
         JoinRound},
        {"wide 1023 projecting", {Arc(-540, 50, 1200, 1200, 8832, 2048)}, 1023, LineSolid, {4, 4}, 0, CapProjecting},
        {"wide 777 miter join",
         {Arc(-240, 440, 600, 600, 8320, -2560), Arc(60, 140, 600, 600, 11520, 2560)},
         777,
         LineSolid,
         {4, 4},
         0,
         CapButt,
         JoinMiter},
        {"wide 1024 bevel clipped",
         {Arc(-240, 540, 600, 600, 8320, -2560), Arc(60, 240, 600, 600, 11520, 2560)},
         1024,
         LineSolid,
         {4, 4},
         0,
         CapRound,
         JoinBevel,
         120,
         100,
         {20, 10, 100, 70}},
        // Small ones kept whole.
        {"image solid round caps",
         {Arc(4, 4, 30, 22, 1500, 12000)},
         5,
         LineSolid,
         {4, 4},
         0,
         CapRound,
         JoinMiter,
         40,
         30},
        {"image dash joined",
         {Arc(3, 3, 34, 24, 0, 7000), Arc(3, 3, 34, 24, 7000, 9000)},
         4,
         LineOnOffDash,
         {5, 3},
         1,
         CapProjecting,
         JoinRound,
         40,
         30},
        {"image double edge",
         {Arc(-12, -6, 40, 30, 0, 23040)},
         5,
         LineDoubleDash,
         {4, 3},
         0,
         CapButt,
         JoinMiter,
         40,
         30},
    };
    return cases;
}

struct Golden {
    const char* name;
    uint64_t hash;
};

// Recorded from the drawing code before its work was bounded to the
// visible area.
const Golden kGoldens[] = {
#include "mi_arcs_golden_table.inc"
};

// Whole images of the last cases, one string per case.
const char* const kImages[] = {
#include "mi_arc_golden_images.inc"
};

TEST(MiPolyArcGolden, PixelsMatchTheRecordedTable) {
    const auto& cases = Cases();
    if (std::getenv("QZ_ARC_GOLDEN_PRINT")) {
        FILE* table = std::fopen("mi_arcs_golden_table.inc", "w");
        FILE* images = std::fopen("mi_arc_golden_images.inc", "w");
        ASSERT_TRUE(table && images);
        for (const Case& c : cases) {
            Picture p = Draw(c);
            std::fprintf(table, "    {\"%s\", 0x%016llxull},\n", c.name, static_cast<unsigned long long>(p.hash));
            if (std::string(c.name).rfind("image ", 0) == 0) {
                std::fprintf(images, "    // %s\n", c.name);
                size_t at = 0;
                while (at < p.image.size()) {
                    size_t end = p.image.find('\n', at);
                    std::fprintf(images, "    \"%s\\n\"\n", p.image.substr(at, end - at).c_str());
                    at = end + 1;
                }
                std::fprintf(images, "    ,\n");
            }
        }
        std::fclose(table);
        std::fclose(images);
        GTEST_SKIP() << "table written to the working directory";
    }
    ASSERT_EQ(std::size(kGoldens), cases.size());
    size_t image = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_STREQ(kGoldens[i].name, c.name);
        Picture p = Draw(c);
        EXPECT_EQ(p.hash, kGoldens[i].hash);
        if (std::string(c.name).rfind("image ", 0) == 0) {
            ASSERT_LT(image, std::size(kImages));
            EXPECT_EQ(p.image, kImages[image]);
            ++image;
        }
    }
    miFreeArcCache(nullptr, 0);
}

// The same arcs drawn behind a small composite clip and behind none: the
// pixels inside the clip agree, whatever the culling of pieces, caps and
// joins outside it leaves out. Seeded; chains of meeting arcs, every line
// style, cap and join.
TEST(MiPolyArcGolden, ClippedDrawingMatchesUnclippedInsideTheClip) {
    std::mt19937 rng(std::getenv("QZ_ARC_SEED") ? std::atoi(std::getenv("QZ_ARC_SEED")) : 1235);
    auto range = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    const std::vector<std::vector<unsigned char>> patterns = {{1, 1}, {4, 4}, {9, 3}, {2, 5, 1, 3}, {30, 10}};
    int drawn = 0;
    for (int n = 0; n < 1500; ++n) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        Case c{"random", {}, range(0, 24)};
        c.lineStyle = range(0, 2);
        c.dashes = patterns[rng() % patterns.size()];
        c.dashOffset = range(0, 40);
        c.cap = range(0, 3);
        c.join = range(0, 2);
        int w = range(0, 300), h = range(0, 300);
        int x = range(-w / 2 - 40, 100), y = range(-h / 2 - 40, 80), a1 = range(-30000, 30000);
        if (rng() % 5 == 0) {
            // A huge ellipse whose top passes through the drawable: long
            // unseen stretches, sub-unit dashes.
            w = range(8000, 30000);
            h = rng() % 2 ? w : range(8000, 30000);
            x = 60 - w / 2 + range(-100, 100);
            y = range(-40, 90);
        }
        int count = range(1, 4);
        for (int i = 0; i < count; ++i) {
            int a2 = range(-23040, 23040);
            if (rng() % 4 == 0) a2 = rng() % 2 ? 23040 : 0;
            c.arcs.push_back(Arc(x, y, w, h, a1, a2));
            a1 = std::clamp(a1 + a2, -32768, 32767);  // the next one starts where this ends
            if (rng() % 3 == 0) {
                w = range(0, 300);
                h = range(0, 300);
                x = range(-w / 2 - 40, 100);
                y = range(-h / 2 - 40, 80);
            }
        }
        Picture whole = Draw(c);
        int x1 = range(0, 70), y1 = range(0, 60);
        std::string what = "lw " + std::to_string(c.lw) + " style " + std::to_string(c.lineStyle) + " cap " +
                           std::to_string(c.cap) + " join " + std::to_string(c.join) + " offset " +
                           std::to_string(c.dashOffset) + " dashes";
        for (unsigned char d : c.dashes) what += " " + std::to_string(d);
        for (const xArc& a : c.arcs)
            what += " | " + std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
                    std::to_string(a.height) + " " + std::to_string(a.angle1) + " " + std::to_string(a.angle2);
        SCOPED_TRACE(what);
        c.clip = BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(range(x1 + 20, 120)),
                           static_cast<short>(range(y1 + 20, 100))};
        Picture clipped = Draw(c);
        const std::string inside = Inside(whole, c);
        EXPECT_EQ(clipped.image, inside) << "clip " << c.clip.x1 << "," << c.clip.y1 << " " << c.clip.x2 << ","
                                         << c.clip.y2;
        drawn += inside.find_first_not_of(".\n") != std::string::npos;
    }
    EXPECT_GT(drawn, 600);  // most cases reach into their clip
    miFreeArcCache(nullptr, 0);
}

// Wide pens in every cap, join and line style, each case placed so that
// the edge of a cap (one partial arc whose end lies just under half the
// pen from the drawable's centre) or of a join (two arcs meeting at a
// right angle at such a point) crosses the drawable: drawn behind no clip
// and behind three clips about the centre, the pixels inside each clip
// agree. Twenty pens up to 1024 wide (caps and joins from the point
// recurrence) and eight wider ones (worked out row by row).
TEST(MiPolyArcGolden, WidePensDrawTheSameInsideAnyClip) {
    struct Wide {
        int pen, cap, join, style;
        bool joined;
    };
    const Wide cases[] = {
        {1, CapRound, JoinMiter, LineSolid, false},          {2, CapButt, JoinRound, LineSolid, true},
        {3, CapRound, JoinBevel, LineOnOffDash, false},      {5, CapProjecting, JoinMiter, LineOnOffDash, true},
        {7, CapNotLast, JoinRound, LineDoubleDash, false},   {8, CapButt, JoinBevel, LineDoubleDash, true},
        {13, CapRound, JoinMiter, LineSolid, false},         {16, CapProjecting, JoinRound, LineSolid, true},
        {30, CapRound, JoinBevel, LineOnOffDash, false},     {64, CapButt, JoinMiter, LineOnOffDash, true},
        {100, CapRound, JoinRound, LineDoubleDash, false},   {200, CapProjecting, JoinBevel, LineDoubleDash, true},
        {333, CapProjecting, JoinMiter, LineSolid, false},   {500, CapRound, JoinRound, LineSolid, true},
        {640, CapRound, JoinBevel, LineOnOffDash, false},    {777, CapButt, JoinMiter, LineOnOffDash, true},
        {900, CapNotLast, JoinRound, LineDoubleDash, false}, {1000, CapRound, JoinBevel, LineDoubleDash, true},
        {1023, CapProjecting, JoinRound, LineSolid, false},  {1024, CapRound, JoinRound, LineSolid, true},
        {1025, CapRound, JoinMiter, LineSolid, false},       {2000, CapButt, JoinRound, LineSolid, true},
        {3000, CapProjecting, JoinMiter, LineSolid, true},   {5000, CapRound, JoinBevel, LineOnOffDash, false},
        {20000, CapRound, JoinRound, LineDoubleDash, false}, {40001, CapButt, JoinRound, LineOnOffDash, true},
        {65535, CapRound, JoinMiter, LineSolid, false},      {60000, CapButt, JoinRound, LineDoubleDash, true},
    };
    const BoxRecord clips[] = {{10, 15, 70, 55}, {45, 35, 110, 90}, {0, 45, 60, 100}};
    int differentClips = 0;
    for (const Wide& wide : cases) {
        const int w = wide.pen;
        Case c{"wide", {}, w, wide.style};
        c.cap = wide.cap;
        c.join = wide.join;
        c.dashes = {static_cast<unsigned char>(std::clamp(w / 3, 1, 255)),
                    static_cast<unsigned char>(std::clamp(w / 5, 1, 255))};
        const int rho = std::clamp(w, 60, 32000);
        // The join point stays inside the 16-bit range.
        const double reach = std::clamp(w / 2.0 - 10, 5.0, wide.joined ? 30000.0 : 32757.0);
        if (!wide.joined) {
            // The end at angle 90 + phi of a circle whose top is the
            // drawable's centre (60, 50) lies 2 rho sin(phi / 2) from it.
            const double phi = 2 * std::asin(std::min(1.0, reach / (2 * rho))) * 180 / 3.141592653589793;
            c.arcs = {Arc(60 - rho, 50, 2 * rho, 2 * rho, static_cast<int>((90 + phi) * 64), 2048)};
        } else {
            // Arriving rightwards at the top of one circle, leaving
            // downwards from the leftmost point of the next.
            const int jy = 50 + static_cast<int>(reach);
            c.arcs = {Arc(60 - rho, jy, 2 * rho, 2 * rho, 8320, -2560),
                      Arc(60, jy - rho, 2 * rho, 2 * rho, 11520, 2560)};
        }
        SCOPED_TRACE(testing::Message() << "pen " << w << " style " << c.lineStyle << " cap " << c.cap << " join "
                                        << c.join);
        const Picture whole = Draw(c);
        std::set<std::string> seen;
        for (const BoxRecord& clip : clips) {
            c.clip = clip;
            const Picture clipped = Draw(c);
            const std::string inside = Inside(whole, c);
            EXPECT_EQ(clipped.image, inside)
                << "clip " << clip.x1 << "," << clip.y1 << " " << clip.x2 << "," << clip.y2;
            seen.insert(inside);
            c.clip = BoxRecord{0, 0, 0, 0};
        }
        // The cases are built to show edges: not every clip sees the same.
        differentClips += seen.size() > 1;
    }
    EXPECT_GE(differentClips, 24);
    miFreeArcCache(nullptr, 0);
}

}  // namespace
