// Filled polygons against a recorded pixel table: convex, nonconvex and
// complex outlines, both fill rules, clipped and unclipped, drawn through
// the three ways a polygon reaches the pixels (the generic fill through the
// eight-bit spans, the eight-bit GC's own FillPolygon, the one-bit GC's
// own FillPolygon). Each case's pixels are hashed; many cases reach far
// past the drawable on purpose, so that bounding the work to what can be
// seen is checked to move nothing that can be seen.
// QZ_POLY_GOLDEN_PRINT=1 prints the table anew.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mi/fill_polygon.h"

namespace {

using namespace cfbtest;

struct Case {
    std::string name;
    int shape;
    int rule;
    std::vector<PointRecord> points;
    int mode = CoordModeOrigin;
    // A client clip (drawable coordinates); empty: none.
    std::vector<xRectangle> clip = {};
};

enum class Path { Generic, EightBit, OneBit };

constexpr int kScreenW = 160, kScreenH = 120;
constexpr int kWinX = 9, kWinY = 5, kWinW = 140, kWinH = 100;

uint64_t Hash(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// The case drawn through one path on a patterned background; the hash of
// every pixel of the drawable.
uint64_t Draw(EightBitScreen& s, const Case& c, Path path, int alu) {
    std::vector<PointRecord> points = c.points;
    const int n = static_cast<int>(points.size());
    if (path == Path::OneBit) {
        TestPixmap target(s.screen, kWinW, kWinH, 1);
        BitModel before(kWinW, kWinH);
        for (int y = 0; y < kWinH; ++y)
            for (int x = 0; x < kWinW; ++x) before.Set(x, y, ((x / 3) ^ (y / 5)) & 1);
        target.LoadBits(before);
        Gc g(s.screen, 1);
        g.Change(GCFunction | GCForeground | GCFillRule, {static_cast<XID>(alu), 1, static_cast<XID>(c.rule)});
        if (!c.clip.empty()) g.SetClipRects(c.clip);
        g.Validate(target.drawable());
        g.gc->ops->FillPolygon(target.drawable(), g.gc, c.shape, c.mode, n, points.data());
        return Hash(target.Bits().px);
    }
    TestWindow win(s.screen, kWinX, kWinY, kWinW, kWinH);
    PixelModel before(kScreenW, kScreenH, 0);
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x) before.Set(x, y, static_cast<uint8_t>((x * 7 + y * 13) & 0xFF));
    s.Load(before);
    Gc g(s.screen);
    g.Change(GCFunction | GCForeground | GCFillRule, {static_cast<XID>(alu), 0x5A, static_cast<XID>(c.rule)});
    if (!c.clip.empty()) g.SetClipRects(c.clip);
    g.Validate(win.drawable());
    if (path == Path::Generic)
        miFillPolygon(win.drawable(), g.gc, c.shape, c.mode, n, points.data());
    else
        g.gc->ops->FillPolygon(win.drawable(), g.gc, c.shape, c.mode, n, points.data());
    return Hash(s.Model().px);
}

std::vector<PointRecord> RandomPoints(std::mt19937& rng, int count, int lo, int hi) {
    std::vector<PointRecord> p;
    const unsigned span = static_cast<unsigned>(hi - lo + 1);
    for (int i = 0; i < count; ++i)
        p.push_back({static_cast<short>(lo + static_cast<int>(rng() % span)),
                     static_cast<short>(lo + static_cast<int>(rng() % span))});
    return p;
}

std::vector<Case> Cases() {
    const std::vector<PointRecord> star = {{70, 2}, {112, 95}, {4, 36}, {136, 36}, {28, 95}};
    const std::vector<PointRecord> twice = {{10, 10}, {60, 10}, {60, 60}, {10, 60},
                                            {10, 10}, {60, 10}, {60, 60}, {10, 60}};
    const std::vector<xRectangle> box = {{20, 15, 90, 70}};
    const std::vector<xRectangle> boxes = {{0, 0, 50, 40}, {30, 30, 80, 40}, {100, 60, 40, 40}};
    std::vector<Case> cases = {
        {"convex square", Convex, EvenOddRule, {{10, 10}, {60, 10}, {60, 60}, {10, 60}}},
        {"convex triangle", Convex, EvenOddRule, {{3, 90}, {70, 1}, {130, 97}}},
        {"convex thin sliver", Convex, EvenOddRule, {{0, 0}, {139, 99}, {138, 99}}},
        {"convex flat", Convex, EvenOddRule, {{0, 40}, {50, 40}, {120, 40}}},
        {"convex past every edge", Convex, EvenOddRule, {{-30000, -20000}, {32000, -100}, {200, 31000}}},
        {"convex across the corner clipped",
         Convex,
         EvenOddRule,
         {{-50, -50}, {90, -5}, {40, 80}},
         CoordModeOrigin,
         box},
        {"convex previous mode", Convex, EvenOddRule, {{5, 5}, {100, 10}, {-40, 70}}, CoordModePrevious},
        {"nonconvex zigzag",
         Nonconvex,
         EvenOddRule,
         {{0, 0}, {30, 90}, {60, 5}, {90, 90}, {130, 0}, {130, 99}, {0, 99}}},
        {"nonconvex monotone", Nonconvex, WindingRule, {{10, 5}, {80, 20}, {120, 60}, {60, 95}, {20, 50}}},
        {"nonconvex horizontal sides",
         Nonconvex,
         EvenOddRule,
         {{10, 10}, {50, 10}, {50, 30}, {90, 30}, {90, 10}, {130, 10}, {130, 80}, {10, 80}}},
        {"complex star even-odd", Complex, EvenOddRule, star},
        {"complex star winding", Complex, WindingRule, star},
        {"complex square twice even-odd", Complex, EvenOddRule, twice},
        {"complex square twice winding", Complex, WindingRule, twice},
        {"complex star clipped to boxes", Complex, WindingRule, star, CoordModeOrigin, boxes},
        {"complex star clipped to a box", Complex, EvenOddRule, star, CoordModeOrigin, box},
        {"complex repeated points", Complex, EvenOddRule, {{3, 2}, {3, 2}, {60, 2}, {60, 2}, {80, 70}, {3, 70}}},
        {"complex bow tie", Complex, WindingRule, {{0, 0}, {139, 99}, {139, 0}, {0, 99}}},
        {"complex huge bow tie",
         Complex,
         EvenOddRule,
         {{-32768, -32768}, {32767, 32767}, {32767, -32768}, {-32768, 32767}}},
        {"complex near horizontal", Complex, EvenOddRule, {{-32768, 40}, {32767, 41}, {32767, 60}, {-32768, 57}}},
        {"complex previous mode far",
         Complex,
         WindingRule,
         {{70, 50}, {32000, 32000}, {-32000, 0}, {-32000, -32000}, {32767, 0}},
         CoordModePrevious},
    };
    std::mt19937 rng(40102);
    for (int i = 0; i < 12; ++i) {
        const int rule = i % 2 ? WindingRule : EvenOddRule;
        const int shape = i % 3 == 0 ? Nonconvex : Complex;
        cases.push_back({"random small " + std::to_string(i), shape, rule, RandomPoints(rng, 4 + i, -10, 150)});
        cases.push_back({"random extreme " + std::to_string(i), shape, rule,
                         RandomPoints(rng, 3 + 3 * i, -32768, 32767), CoordModeOrigin,
                         i % 4 == 1 ? box : (i % 4 == 3 ? boxes : std::vector<xRectangle>{})});
        std::vector<PointRecord> mixed = RandomPoints(rng, 6 + i, -32768, 32767);
        for (size_t k = 0; k < mixed.size(); k += 2) mixed[k] = RandomPoints(rng, 1, 0, 139)[0];
        cases.push_back({"random mixed " + std::to_string(i), shape, rule, mixed});
    }
    return cases;
}

struct Golden {
    const char* name;
    uint64_t generic, eightBit, oneBit;
};

const Golden kGoldens[] = {
#include "mi_polygon_goldens.inc"
};

// Draws every case through the three paths and compares each hash with
// the table (or prints the table anew).
void MatchTable(const std::vector<Case>& cases, const Golden* goldens, size_t count) {
    EightBitScreen s(kScreenW, kScreenH);
    const bool print = std::getenv("QZ_POLY_GOLDEN_PRINT") != nullptr;
    if (!print) {
        ASSERT_EQ(cases.size(), count);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const int alu = i % 3 == 2 ? GXxor : GXcopy;
        const uint64_t generic = Draw(s, c, Path::Generic, alu);
        const uint64_t eightBit = Draw(s, c, Path::EightBit, alu);
        const uint64_t oneBit = Draw(s, c, Path::OneBit, alu);
        if (print) {
            std::printf("    {\"%s\", 0x%016llxull, 0x%016llxull, 0x%016llxull},\n", c.name.c_str(),
                        static_cast<unsigned long long>(generic), static_cast<unsigned long long>(eightBit),
                        static_cast<unsigned long long>(oneBit));
            continue;
        }
        EXPECT_EQ(c.name, goldens[i].name);
        EXPECT_EQ(generic, goldens[i].generic);
        EXPECT_EQ(eightBit, goldens[i].eightBit);
        EXPECT_EQ(oneBit, goldens[i].oneBit);
    }
}

TEST(MiPolygonGolden, PixelsMatchTheRecordedTable) {
    MatchTable(Cases(), kGoldens, std::size(kGoldens));
}

// Polygons of hundreds to thousands of sides, whose rows each cross many
// of them: random points across the whole range, inside the window, and
// mixed; both rules, clipped and unclipped, through the generic fill and
// the eight-bit one. The table was taken before the scan conversion
// stopped keeping its active edges sorted on every row.
std::vector<Case> ManyEdgeCases() {
    const std::vector<xRectangle> boxes = {{0, 0, 50, 40}, {30, 30, 80, 40}, {100, 60, 40, 40}};
    std::vector<Case> cases;
    std::mt19937 rng(51020);
    for (int count : {600, 2000, 7000})
        for (int kind = 0; kind < 3; ++kind)
            for (int rule : {EvenOddRule, WindingRule}) {
                std::vector<PointRecord> points =
                    kind == 1 ? RandomPoints(rng, count, -20, 160) : RandomPoints(rng, count, -32768, 32767);
                if (kind == 2)
                    for (size_t k = 0; k < points.size(); k += 3) points[k] = RandomPoints(rng, 1, -5, 145)[0];
                const bool clipped = (count + kind + rule) % 2 == 1;
                cases.push_back({std::to_string(count) + " kind " + std::to_string(kind) + " rule " +
                                     std::to_string(rule) + (clipped ? " clipped" : ""),
                                 Complex, rule, points, CoordModeOrigin, clipped ? boxes : std::vector<xRectangle>{}});
            }
    return cases;
}

const Golden kManyEdgeGoldens[] = {
#include "mi_polygon_many_edges_goldens.inc"
};

TEST(MiPolygonGolden, ManySidesMatchTheRecordedTable) {
    MatchTable(ManyEdgeCases(), kManyEdgeGoldens, std::size(kManyEdgeGoldens));
}

}  // namespace
