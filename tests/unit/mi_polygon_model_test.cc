// Filled polygons whose points reach the far ends of the 16-bit range,
// judged pixel by pixel on a 200 x 200 root window against a brute-force
// model: a pixel is inside when its centre is, counted by the sides a ray
// from the centre to the left crosses, a side owning its top row but not
// its bottom one and a crossing exactly on the centre counting (so left
// sides are inside and right sides outside). Drawn through the eight-bit
// and the one-bit GCs, each with both fill rules; among the polygons are
// ones with more sides than the scan conversion keeps in cache and ones
// whose sides nearly all cross one another on a few visible rows.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mi/fill_polygon.h"
#include "mi/polygon_edges.h"

namespace {

using namespace cfbtest;

constexpr int kSide = 200;

// One side as the model sees it: the row range it owns, [top, bottom).
struct Side {
    int64_t topX, top, bottom, dx, dy;
    int direction;  // 1 when it runs down in point order
};

std::vector<Side> Sides(const std::vector<PointRecord>& p) {
    std::vector<Side> sides;
    for (size_t i = 0; i < p.size(); ++i) {
        const PointRecord a = p[(i + p.size() - 1) % p.size()], b = p[i];
        if (a.y == b.y) continue;
        const PointRecord top = a.y < b.y ? a : b, bottom = a.y < b.y ? b : a;
        sides.push_back(
            {top.x, top.y, bottom.y, int64_t{bottom.x} - top.x, int64_t{bottom.y} - top.y, b.y > a.y ? 1 : -1});
    }
    return sides;
}

// Whether the centre of pixel (px, py) lies inside, given the sides that
// own row py.
bool Inside(const std::vector<Side>& rowSides, int64_t px, int64_t py, int rule) {
    int crossings = 0, winding = 0;
    for (const Side& s : rowSides) {
        // The side meets the row at topX + (py - top) dx / dy; it counts
        // when that is not right of px.
        if ((py - s.top) * s.dx <= (px - s.topX) * s.dy) {
            ++crossings;
            winding += s.direction;
        }
    }
    return rule == EvenOddRule ? (crossings & 1) != 0 : winding != 0;
}

short Coordinate(std::mt19937& rng, bool near) {
    return static_cast<short>(near ? static_cast<int>(rng() % (kSide + 40)) - 20
                                   : static_cast<int>(rng() % 65536) - 32768);
}

struct Polygon {
    std::string name;
    int shape;
    std::vector<PointRecord> points;
};

// 50 polygons: random points at the extremes, some mixed with points on
// the window, a few with many sides, a convex one, and fans of long sides
// that all cross near the window's middle row.
std::vector<Polygon> Polygons() {
    std::mt19937 rng(40101);
    std::vector<Polygon> out;
    for (int i = 0; i < 50; ++i) {
        Polygon poly{"polygon " + std::to_string(i), i % 2 ? Complex : Nonconvex, {}};
        if (i % 10 == 7) {
            // Two fans of sides, top left to bottom right and top right to
            // bottom left, every pair crossing around row 100.
            const int k = 60 + 20 * (i / 10);
            for (int j = 0; j < k; ++j) {
                poly.points.push_back({static_cast<short>(-32768 + 17 * j), static_cast<short>(-1000 - 3 * j)});
                poly.points.push_back({static_cast<short>(32767 - 19 * j), static_cast<short>(1200 + 5 * j)});
                poly.points.push_back({static_cast<short>(32760 - 19 * j), static_cast<short>(-1001 - 3 * j)});
                poly.points.push_back({static_cast<short>(-32763 + 17 * j), static_cast<short>(1201 + 5 * j)});
            }
        } else if (i == 12) {
            // A convex outline round the window, points far away.
            poly.shape = Convex;
            poly.points = {{-32768, -20000}, {100, -32768}, {32767, -9000}, {30000, 32767}, {-100, 32000}};
        } else {
            const bool many = i == 4 || i == 44;
            const int n = many ? 1400 : 3 + static_cast<int>(rng() % 40);
            const bool mixed = !many && i % 3 == 0;
            for (int j = 0; j < n; ++j) {
                const bool near = mixed && rng() % 2;
                poly.points.push_back({Coordinate(rng, near), Coordinate(rng, near)});
            }
        }
        out.push_back(std::move(poly));
    }
    return out;
}

TEST(MiPolygonModel, ExtremePointsMatchTheModelOnTheRoot) {
    EightBitScreen s(kSide, kSide);
    TestWindow root(s.screen, 0, 0, kSide, kSide);
    TestPixmap bitmap(s.screen, kSide, kSide, 1);
    for (const Polygon& poly : Polygons()) {
        for (int rule : {EvenOddRule, WindingRule}) {
            SCOPED_TRACE(poly.name + (rule == EvenOddRule ? " even-odd" : " winding"));
            const int n = static_cast<int>(poly.points.size());
            Gc g(s.screen);
            g.Change(GCForeground | GCFillRule, {1, static_cast<XID>(rule)});
            g.Validate(root.drawable());
            s.Load(PixelModel(kSide, kSide, 0));
            std::vector<PointRecord> points = poly.points;
            g.gc->ops->FillPolygon(root.drawable(), g.gc, poly.shape, CoordModeOrigin, n, points.data());
            const PixelModel eight = s.Model();

            Gc g1(s.screen, 1);
            g1.Change(GCForeground | GCFillRule, {1, static_cast<XID>(rule)});
            g1.Validate(bitmap.drawable());
            bitmap.LoadBits(BitModel(kSide, kSide));
            points = poly.points;
            g1.gc->ops->FillPolygon(bitmap.drawable(), g1.gc, poly.shape, CoordModeOrigin, n, points.data());
            const BitModel one = bitmap.Bits();

            const std::vector<Side> sides = Sides(poly.points);
            int wrong = 0, lit = 0;
            for (int y = 0; y < kSide; ++y) {
                std::vector<Side> rowSides;
                for (const Side& side : sides)
                    if (y >= side.top && y < side.bottom) rowSides.push_back(side);
                for (int x = 0; x < kSide; ++x) {
                    const bool want = Inside(rowSides, x, y, rule);
                    lit += want;
                    if ((eight.Get(x, y) != 0) != want || one.Get(x, y) != want) {
                        if (++wrong <= 3)
                            ADD_FAILURE() << "pixel " << x << "," << y << " want " << want << " eight-bit "
                                          << int{eight.Get(x, y)} << " one-bit " << one.Get(x, y);
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << lit << " pixels inside";
        }
    }
}

// The re-sort of the active edges, on a list nearly in order and on one in
// reverse (where it gives up inserting and merge sorts): sorted by x, equal
// x in their order, and whether anything moved.
TEST(MiPolygonModel, ActiveListResortKeepsEqualEdgesInOrder) {
    struct Case {
        const char* name;
        std::vector<int32_t> xs;
        bool moves;
    };
    std::vector<int32_t> reversed, nearly, sorted;
    for (int i = 0; i < 3000; ++i) {
        reversed.push_back((3000 - i) / 3);
        nearly.push_back(i / 2 + (i % 50 == 7 ? 3 : 0));
        sorted.push_back(i / 4);
    }
    const Case cases[] = {
        {"reversed, with runs of equal x", reversed, true},
        {"nearly in order", nearly, true},
        {"in order", sorted, false},
        {"one edge", {5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PolygonEdge> edges(c.xs.size() + 1);
        PolygonEdge& header = edges[0];
        header.walker.x = INT32_MIN;
        header.back = nullptr;
        PolygonEdge* previous = &header;
        for (size_t i = 0; i < c.xs.size(); ++i) {
            PolygonEdge& e = edges[i + 1];
            e.walker.x = c.xs[i];
            e.ymax = static_cast<int32_t>(i);  // the original position
            e.back = previous;
            previous->next = &e;
            previous = &e;
        }
        previous->next = nullptr;
        EXPECT_EQ(miInsertionSort(&header), c.moves);
        size_t count = 0;
        previous = &header;
        for (PolygonEdge* e = header.next; e; e = e->next, ++count) {
            ASSERT_EQ(e->back, previous);
            if (previous != &header) {
                ASSERT_LE(previous->walker.x, e->walker.x);
                if (previous->walker.x == e->walker.x) {
                    ASSERT_LT(previous->ymax, e->ymax);
                }
            }
            previous = e;
        }
        EXPECT_EQ(count, c.xs.size());
    }
}

}  // namespace
