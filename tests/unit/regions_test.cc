// Region arithmetic, regions from rectangles and span clipping, judged
// against a brute-force pixel model and a canonical-form checker.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <numeric>

#include "alloc_fault.h"
#include "region/regions.h"
#include "region_model.h"

using namespace regionmodel;

namespace {

::testing::AssertionResult Matches(const RegionRecord* r, const std::vector<BoxRecord>& want) {
    // The canonical check comes first because the box comparison below sees only the boxes. A
    // wrong extents record, a lone box kept in a block or an empty region with a block of its own
    // would pass that comparison unnoticed.
    std::string err = CheckCanonical(r);
    if (!err.empty()) return ::testing::AssertionFailure() << "not canonical: " << err;
    std::vector<BoxRecord> got = Boxes(r);
    // The sizes are compared first because this form of std::equal takes no end for the second
    // list and would read past want if got were longer.
    if (got.size() != want.size() || !std::equal(got.begin(), got.end(), want.begin()))
        return ::testing::AssertionFailure() << "got " << BoxesText(got) << " want " << BoxesText(want);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Matches(const RegionRecord* r, const PixelSet& want) {
    // A pixel set has exactly one canonical box list, so comparing lists compares the pixels too.
    // A box that strays outside the 64x64 grid also shows up here, as want can never contain it.
    return Matches(r, CanonicalBoxes(want));
}

// ---- Set operations against the model ----------------------------------

enum class Op { Intersect, Union, Subtract, Inverse, Copy };
// Which of destination, first operand and second operand are the same RegionRecord. An operation
// that writes its destination while still reading an operand goes wrong only in the shared cases.
enum class Alias { Distinct, DstIsFirst, DstIsSecond, SameOperands, AllSame };

// Computes the expected pixels with plain bitset logic. The sets are combined index by index, so a
// and b must have the same grid origin; the result takes a's. Only Inverse uses box, and only the
// two-operand operations use b.
PixelSet ModelOp(Op op, const PixelSet& a, const PixelSet& b, const BoxRecord& box) {
    PixelSet out;
    out.ox = a.ox;
    out.oy = a.oy;
    switch (op) {
    case Op::Intersect: out.bits = a.bits & b.bits; break;
    case Op::Union: out.bits = a.bits | b.bits; break;
    case Op::Subtract: out.bits = a.bits & ~b.bits; break;
    case Op::Copy: out.bits = a.bits; break;
    case Op::Inverse: {
        PixelSet boxSet;
        boxSet.ox = a.ox;
        boxSet.oy = a.oy;
        // Fill cuts the box to the grid and does nothing when the box is inverted or has no width
        // or height, so the expected inverse is then empty.
        boxSet.Fill(box.x1, box.y1, box.x2, box.y2);
        out.bits = boxSet.bits & ~a.bits;
        break;
    }
    }
    return out;
}

// Maps the enum to the region calls so that one loop can drive them all. The box comes by value,
// which gives miInverse a private copy to point at; r2 is ignored for Inverse and Copy.
Bool Apply(Op op, RegionPtr d, RegionPtr r1, RegionPtr r2, BoxRecord box) {
    switch (op) {
    case Op::Intersect: return miIntersect(d, r1, r2);
    case Op::Union: return miUnion(d, r1, r2);
    case Op::Subtract: return miSubtract(d, r1, r2);
    case Op::Inverse: return miInverse(d, r1, &box);
    case Op::Copy: return miRegionCopy(d, r1);
    }
    // Reached only when op holds none of the enumerators. The callers assert the result, so an
    // operation added to the enum but not to the switch fails the test instead of passing
    // silently.
    return FALSE;
}

struct OpCase {
    const char* name;
    Op op;
};
constexpr OpCase kOps[] = {
    {"intersect", Op::Intersect}, {"union", Op::Union}, {"subtract", Op::Subtract},
    {"inverse", Op::Inverse},     {"copy", Op::Copy},
};
struct AliasCase {
    const char* name;
    Alias alias;
};
constexpr AliasCase kAliases[] = {
    {"d distinct", Alias::Distinct},  {"d = r1", Alias::DstIsFirst},   {"d = r2", Alias::DstIsSecond},
    {"r1 = r2", Alias::SameOperands}, {"d = r1 = r2", Alias::AllSame},
};

// Runs 4 placements x 5 operations x 5 alias cases x 300 seeds, 30,000 operations in all. Each run
// draws the operands as pixel sets, computes the answer in the model, builds real regions from the
// same sets and compares. The destination starts with random content, so leftovers of its old
// boxes would show.
TEST(MiRegion, SetOperationsMatchPixelModel) {
    constexpr int kIterations = 300;
    for (const Placement& place : kPlacements) {
        for (const OpCase& op : kOps) {
            for (const AliasCase& alias : kAliases) {
                for (int iter = 0; iter < kIterations; ++iter) {
                    // The seed depends only on the combination, and the trace prints it, so one
                    // failing case can be replayed alone. Iteration 1 of union with distinct
                    // regions at the origin gives 7919 + 131 = 8050. A negative ox wraps to a
                    // large unsigned value. "min" and "mixed" have the same ox and so draw the
                    // same patterns at different heights.
                    uint32_t seed = static_cast<uint32_t>(iter * 7919 + static_cast<int>(op.op) * 131 +
                                                          static_cast<int>(alias.alias) * 17 + place.ox);
                    Generator g(seed);
                    PixelSet a = g.Random(place.ox, place.oy);
                    // When both operands are one region the model must also use one set. Drawing a
                    // second set for b would make the expected result describe an operand that is
                    // never passed.
                    bool same = alias.alias == Alias::SameOperands || alias.alias == Alias::AllSame;
                    PixelSet b = same ? a : g.Random(place.ox, place.oy);
                    PixelSet dInit = g.Random(place.ox, place.oy);
                    // The two corners are drawn independently, so many boxes are inverted or have
                    // no area. The box is drawn for every operation, though only the inverse reads
                    // it.
                    BoxRecord box = g.RandomBox(place.ox, place.oy, 0);
                    PixelSet want = ModelOp(op.op, a, b, box);

                    TestRegion ra(a), rb(b), rd(dInit);
                    RegionPtr d = rd.get(), r1 = ra.get(), r2 = rb.get();
                    // All three regions exist in every case; aliasing only redirects the pointers.
                    // The TestRegion objects still own their records, so each is released once
                    // whatever the pointers say.
                    switch (alias.alias) {
                    case Alias::Distinct: break;
                    case Alias::DstIsFirst: d = r1; break;
                    case Alias::DstIsSecond: d = r2; break;
                    case Alias::SameOperands: r2 = r1; break;
                    case Alias::AllSame:
                        r2 = r1;
                        d = r1;
                        break;
                    }
                    SCOPED_TRACE(::testing::Message()
                                 << place.name << " " << op.name << " " << alias.name << " seed " << seed);
                    ASSERT_TRUE(Apply(op.op, d, r1, r2, box));
                    ASSERT_TRUE(Matches(d, want));
                    // An operand that doubles as the destination now holds the result and cannot
                    // be compared with its old pixels. All others must be unchanged.
                    if (r1 != d) {
                        ASSERT_TRUE(Matches(r1, a)) << "first operand changed";
                    }
                    if (r2 != d && r2 != r1) {
                        ASSERT_TRUE(Matches(r2, b)) << "second operand changed";
                    }
                }
            }
        }
    }
}

// Moves random regions by five kinds of shift and compares with the model moved pixel by pixel.
// Placement repeats every 4 iterations and the kind of shift every 5, so all 20 pairs occur.
TEST(MiRegion, TranslateMatchesPixelModel) {
    Generator g(4242);
    for (int iter = 0; iter < 3000; ++iter) {
        const Placement& place = kPlacements[iter % 4];
        PixelSet a = g.Random(place.ox, place.oy);
        long dx, dy;
        switch (iter % 5) {
        case 0:
            dx = g.Uniform(-70, 70);
            dy = g.Uniform(-70, 70);
            break;
        case 1:
            // Puts the grid's left edge at 32735, give or take 40. At 32735 the columns up to
            // 32766 survive, which is 32 of 64; at 32695 the whole grid fits, and at 32775 nothing
            // does. The next two cases do the same for the top, then for the left and bottom
            // together.
            dx = 32767 - 32 - place.ox + g.Uniform(-40, 40);
            dy = g.Uniform(-10, 10);
            break;
        case 2:
            dx = g.Uniform(-10, 10);
            dy = -32767 - 32 - place.oy + g.Uniform(-40, 40);
            break;
        case 3:
            dx = -32767 - 32 - place.ox + g.Uniform(-40, 40);
            dy = 32767 - 32 - place.oy + g.Uniform(-40, 40);
            break;
        default:
            // Shifts at the very ends of the int range. The model adds in long; the same sum in
            // int would overflow for a placement with a positive ox.
            dx = g.Uniform(0, 1) ? INT_MAX - g.Uniform(0, 5) : INT_MIN + g.Uniform(0, 5);
            dy = g.Uniform(-5, 5);
            break;
        }
        PixelSet want;
        // For the extreme shifts this cast may not keep the value. That has no effect, because
        // every bit is then cleared below and an empty set gives an empty box list whatever its
        // origin.
        want.ox = static_cast<int>(place.ox + dx);
        want.oy = static_cast<int>(place.oy + dy);
        for (int gy = 0; gy < kGrid; ++gy)
            for (int gx = 0; gx < kGrid; ++gx) {
                long x = place.ox + gx + dx, y = place.oy + gy + dy;
                // A moved pixel survives while both coordinates lie in [-32767, 32767). The first
                // column or row is therefore -32767, not -32768, and the last is 32766, whose box
                // ends at 32767.
                want.bits[gy * kGrid + gx] =
                    a.bits[gy * kGrid + gx] && x >= -32767 && x < 32767 && y >= -32767 && y < 32767;
            }
        TestRegion r(a);
        SCOPED_TRACE(::testing::Message() << "iteration " << iter << " dx " << dx << " dy " << dy);
        miTranslateRegion(r.get(), static_cast<int>(dx), static_cast<int>(dy));
        ASSERT_TRUE(Matches(r.get(), want));
    }
}

// Asks about random boxes and points and gets the expected answers by counting pixels. Boxes reach
// up to 6 pixels beyond the grid, so some miss the region's extents or cross them.
TEST(MiRegion, RectInAndPointInRegionMatchPixelModel) {
    Generator g(99);
    for (int iter = 0; iter < 3000; ++iter) {
        const Placement& place = kPlacements[iter % 4];
        PixelSet a = g.Random(place.ox, place.oy);
        TestRegion r(a);
        for (int k = 0; k < 10; ++k) {
            BoxRecord box = g.RandomBox(place.ox, place.oy, 6);
            long inside = 0, area = 0;
            for (long y = box.y1; y < box.y2; ++y)
                for (long x = box.x1; x < box.x2; ++x) {
                    ++area;
                    inside += a.Has(static_cast<int>(x), static_cast<int>(y));
                }
            // The test for inside == 0 must come first. An inverted or zero-size box has area 0
            // and inside 0, and would otherwise count as fully inside.
            int want = inside == 0 ? RectOutside : inside == area ? RectInside : RectPartial;
            SCOPED_TRACE(::testing::Message() << "iteration " << iter << " box " << BoxText(box));
            ASSERT_EQ(miRectIn(r.get(), &box), want);

            // Points are plain ints and may leave the 16-bit range: at "max" the furthest x is
            // 32767 - 64 + 65 = 32768, and at "min" the lowest is -32769. Neither may wrap round
            // into the region.
            int x = place.ox + g.Uniform(-2, kGrid + 1), y = place.oy + g.Uniform(-2, kGrid + 1);
            BoxRecord found{};
            Bool in = miPointInRegion(r.get(), x, y, &found);
            ASSERT_EQ(in != FALSE, a.Has(x, y)) << "point " << x << "," << y;
            if (in) {
                // A hit must also report the right box: one that contains the point and is, corner
                // for corner, a box of the region.
                EXPECT_TRUE(x >= found.x1 && x < found.x2 && y >= found.y1 && y < found.y2);
                auto boxes = Boxes(r.get());
                EXPECT_NE(std::find(boxes.begin(), boxes.end(), found), boxes.end());
            }
        }
    }
}

// Regions of many bands with many boxes each (checkerboards and stripes of
// cells of one to three pixels, some cells missing), where a box test skips
// long runs of bands and of boxes within a band.
TEST(MiRegion, RectInMatchesPixelModelOnManyBandsOfManyBoxes) {
    Generator g(4101);
    for (int iter = 0; iter < 60; ++iter) {
        // The cell size cycles through 1, 2, 3 while odd iterations make checkerboards and even
        // ones vertical stripes, so the pair repeats every 6 iterations. The random draw leaves
        // out about 1 in 41 of the pixels that would be set. Without those holes the rows of a
        // stripe pattern would all be equal and coalesce into a single band.
        const int cell = 1 + iter % 3;
        PixelSet a;
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
                if (((x / cell + (iter % 2 ? y / cell : 0)) % 2 == 0) && g.Uniform(0, 40) != 0) a.Set(x, y);
        TestRegion r(a);
        for (int k = 0; k < 200; ++k) {
            // Every fourth box is one pixel wide, so it can fall wholly in a gap or wholly in a
            // cell. Wider boxes over these patterns tend to be partial.
            const int side = k % 4 == 0 ? 1 : g.Uniform(1, 12);
            const int x1 = g.Uniform(-3, kGrid), y1 = g.Uniform(-3, kGrid);
            BoxRecord box{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x1 + side),
                          static_cast<short>(y1 + g.Uniform(1, 12))};
            long inside = 0, area = 0;
            for (int y = box.y1; y < box.y2; ++y)
                for (int x = box.x1; x < box.x2; ++x) {
                    ++area;
                    inside += a.Has(x, y);
                }
            const int want = inside == 0 ? RectOutside : inside == area ? RectInside : RectPartial;
            SCOPED_TRACE(::testing::Message() << "iteration " << iter << " box " << BoxText(box));
            ASSERT_EQ(miRectIn(r.get(), &box), want);
        }
    }
}

// ---- Documented cases ---------------------------------------------------

TEST(MiRegion, CombinesTheDocumentedOperands) {
    struct Case {
        const char* name;
        Op op;
        std::vector<BoxRecord> a, b, want;
    };
    // In the first case the hole cuts the square into three bands: rows 0 to 3 at full width, rows
    // 3 to 7 as the pieces left and right of the hole, and rows 7 to 10 at full width again. The
    // next two cases touch without overlapping, sideways and then vertically, and each must end as
    // one box.
    const Case cases[] = {
        {"hole in a square",
         Op::Subtract,
         {{0, 0, 10, 10}},
         {{3, 3, 7, 7}},
         {{0, 0, 10, 3}, {0, 3, 3, 7}, {7, 3, 10, 7}, {0, 7, 10, 10}}},
        {"touching in a band merge", Op::Union, {{0, 0, 10, 10}}, {{10, 0, 20, 10}}, {{0, 0, 20, 10}}},
        {"touching bands coalesce", Op::Union, {{0, 0, 10, 5}}, {{0, 5, 10, 10}}, {{0, 0, 10, 10}}},
        {"disjoint intersect is empty", Op::Intersect, {{0, 0, 10, 10}}, {{20, 20, 30, 30}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRegion a(c.a), b(c.b), d;
        ASSERT_TRUE(Apply(c.op, d.get(), a.get(), b.get(), {}));
        EXPECT_TRUE(Matches(d.get(), c.want));
    }

    // An empty result keeps the destination's old corner; the hole case has
    // the full square as extents.
    TestRegion a({{5, 6, 10, 10}}), b({{20, 20, 30, 30}});
    // The destination is the first operand, so the old corner is (5, 6). CheckCanonical accepts
    // any empty extents with equal edges and would not notice a lost corner, hence the separate
    // checks.
    ASSERT_TRUE(miIntersect(a.get(), a.get(), b.get()));
    EXPECT_EQ(a.get()->data, &miEmptyData);
    EXPECT_EQ(a.get()->extents.x1, 5);
    EXPECT_EQ(a.get()->extents.y1, 6);
}

TEST(MiRegion, RectInAnswersForTwoBoxes) {
    struct Case {
        const char* name;
        BoxRecord box;
        int want;
    };
    // The region covers columns 0 to 10 and 20 to 30, so a box over 5 to 25 is partial although it
    // touches both boxes. The wrapped box is what a left edge of 32000 and a width of 1536 become
    // in 16 bits: 33536 turns into -32000.
    const Case cases[] = {
        {"spans both and the gap", {5, 2, 25, 8}, RectPartial},
        {"inside the second", {22, 2, 28, 8}, RectInside},
        {"in the gap", {12, 2, 18, 8}, RectOutside},
        {"inverted", {25, 8, 5, 2}, RectOutside},
        {"wrapped 16-bit box", {32000, 0, -32000, 10}, RectOutside},
        {"zero width", {5, 2, 5, 8}, RectOutside},
    };
    TestRegion r({{0, 0, 10, 10}, {20, 0, 30, 10}});
    TestRegion whole({{-32768, -32768, 32767, 32767}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxRecord box = c.box;
        EXPECT_EQ(miRectIn(r.get(), &box), c.want);
    }
    // The wrapped box is asked again of a region over nearly the whole plane, where both of its
    // edges lie within the extents. The answer must come from the box being inverted, not from it
    // missing the region.
    BoxRecord wrapped = {32000, 0, -32000, 10};
    EXPECT_EQ(miRectIn(whole.get(), &wrapped), RectOutside);
}

TEST(MiRegion, TranslateClampsAtTheCoordinateLimit) {
    struct Case {
        const char* name;
        std::vector<BoxRecord> boxes;
        int dx, dy;
        std::vector<BoxRecord> want;
    };
    // Clamping can make bands equal that were not, so the result must be coalesced again. With dx
    // 32700 the box at 100 starts at 32800 and is dropped, leaving two bands of 32700 to 32710
    // that join. With dx 32760 the right edges 32800 and 32900 both become 32767, and again two
    // bands join.
    const Case cases[] = {
        {"cut at the right", {{30000, 0, 32000, 10}}, 2000, 0, {{32000, 0, 32767, 10}}},
        {"pushed out", {{30000, 0, 32000, 10}}, 3000, 0, {}},
        {"cut at the left", {{0, 0, 10, 10}}, -32772, 0, {{-32767, 0, -32762, 10}}},
        {"dropped boxes leave equal bands",
         {{0, 0, 10, 5}, {100, 0, 110, 5}, {0, 5, 10, 10}},
         32700,
         0,
         {{32700, 0, 32710, 10}}},
        {"clamped boxes become equal", {{0, 0, 40, 5}, {0, 5, 140, 10}}, 32760, 0, {{32760, 0, 32767, 10}}},
        {"far beyond the int range", {{0, 0, 10, 10}}, INT_MAX, INT_MIN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRegion r(c.boxes);
        miTranslateRegion(r.get(), c.dx, c.dy);
        EXPECT_TRUE(Matches(r.get(), c.want));
    }
}

TEST(MiRegion, PointOnTheExclusiveEdgeIsOutside) {
    struct Case {
        int x, y;
        Bool want;
    };
    const Case cases[] = {{0, 0, TRUE}, {9, 9, TRUE}, {10, 5, FALSE}, {5, 10, FALSE}, {25, 5, TRUE}, {30, 5, FALSE}};
    TestRegion two({{0, 0, 10, 10}, {20, 0, 30, 10}});
    TestRegion one({{0, 0, 10, 10}});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        BoxRecord out;
        EXPECT_EQ(miPointInRegion(two.get(), c.x, c.y, &out), c.want);
        // Points with x of 10 or more are asked only of the two-box region, as (25, 5) lies in its
        // second box. The one-box region keeps its box in the extents and has a null data pointer,
        // so it is asked separately.
        if (c.x < 10) {
            EXPECT_EQ(miPointInRegion(one.get(), c.x, c.y, &out), c.want);
        }
    }
}

// A block of the given capacity holding count boxes in separate bands.
RegionRecord BlockRegion(long capacity, long count) {
    // Fills the record by hand, so capacity and count can be set freely. The count must be at
    // least 1 and at most the capacity, and the caller frees the block with FreeRegion.
    RegionRecord r;
    r.data = static_cast<RegionData*>(Xalloc(sizeof(RegionData) + capacity * sizeof(BoxRecord)));
    r.data->size = capacity;
    r.data->numRects = count;
    // Box i covers row 2i, leaving the row after it empty, so no two bands touch and the list is
    // canonical as it stands. Three boxes cover rows 0, 2 and 4, and the extents end at 2 * 3 - 1
    // = 5.
    for (long i = 0; i < count; ++i)
        r.data->rects()[i] = BoxRecord{0, static_cast<short>(2 * i), 1, static_cast<short>(2 * i + 1)};
    r.extents = BoxRecord{0, 0, 1, static_cast<short>(2 * count - 1)};
    return r;
}

TEST(MiRegion, BlocksGrowAndShrinkByTheirRule) {
    struct Grow {
        long count;
        long want;
    };
    // The wanted sizes show growth by the current count, limited to 250 once the count is above
    // 500: 3 becomes 6, 500 becomes 1000, but 501 becomes 751 and 600 becomes 850.
    for (const Grow& c : {Grow{600, 850}, Grow{500, 1000}, Grow{501, 751}, Grow{3, 6}}) {
        SCOPED_TRACE(c.count);
        // Capacity equals count, so the block is full and asking for a single extra box must
        // enlarge it.
        RegionRecord r = BlockRegion(c.count, c.count);
        ASSERT_TRUE(miRectAlloc(&r, 1));
        EXPECT_EQ(r.data->size, c.want);
        EXPECT_EQ(r.data->numRects, c.count);
        FreeRegion(&r);
    }

    // A destination of capacity 60 that ends an operation with 29 boxes is
    // shrunk to 29; one of 40 ending with 5 keeps its 40.
    struct Shrink {
        int capacity;
        int firstBand, secondBand;
        long want;
    };
    // Both results fill less than half of their block: 29 of 60 and 5 of 40. Only the larger block
    // is cut down, so being half empty is not enough on its own.
    for (const Shrink& c : {Shrink{60, 15, 14, 29}, Shrink{40, 3, 2, 40}}) {
        SCOPED_TRACE(c.capacity);
        std::vector<BoxRecord> top, bottom;
        // Boxes one pixel wide at every third column cannot merge sideways, and row 1 stays empty
        // so the two bands cannot coalesce. The union therefore has exactly the boxes of both
        // operands, 15 + 14 = 29.
        for (int i = 0; i < c.firstBand; ++i) top.push_back({short(3 * i), 0, short(3 * i + 1), 1});
        for (int i = 0; i < c.secondBand; ++i) bottom.push_back({short(3 * i), 2, short(3 * i + 1), 3});
        TestRegion a(top), b(bottom);
        RegionRecord d;
        miRegionInit(&d, nullptr, c.capacity);
        ASSERT_EQ(d.data->size, c.capacity);
        ASSERT_TRUE(miUnion(&d, a.get(), b.get()));
        EXPECT_EQ(d.data->numRects, c.firstBand + c.secondBand);
        EXPECT_EQ(d.data->size, c.want);
        miRegionUninit(&d);
    }
}

// Sends each unusable box through init, create, reset and inverse. All four must give the empty
// region in canonical form, which means the shared marker and no block.
TEST(MiRegion, DegenerateBoxesMakeEmptyRegions) {
    struct Case {
        const char* name;
        BoxRecord box;
    };
    const Case cases[] = {
        {"zero width", {5, 5, 5, 10}},
        {"zero height", {5, 5, 10, 5}},
        {"inverted", {10, 10, 5, 5}},
        {"wrapped", {32000, 0, -32000, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxRecord box = c.box;
        // This record is not uninitialised afterwards: the match below requires it to point at the
        // shared marker, so it has no block to release.
        RegionRecord r;
        miRegionInit(&r, &box, 0);
        EXPECT_TRUE(Matches(&r, std::vector<BoxRecord>{}));
        RegionPtr created = miRegionCreate(&box, 0);
        ASSERT_NE(created, nullptr);
        EXPECT_TRUE(Matches(created, std::vector<BoxRecord>{}));
        miRegionReset(created, &box);
        EXPECT_TRUE(Matches(created, std::vector<BoxRecord>{}));
        TestRegion some({{0, 0, 10, 10}});
        // The source is not empty, so the empty result can only come from the box. The region made
        // above serves as destination, which tests reuse as well.
        ASSERT_TRUE(miInverse(created, some.get(), &box));
        EXPECT_TRUE(Matches(created, std::vector<BoxRecord>{}));
        miRegionDestroy(created);
    }
}

TEST(MiRegion, CopyOfEmptySharesTheMarker) {
    // The destination starts with a block of two boxes, so the copy has to replace real storage
    // with the marker, not just leave an empty record alone.
    TestRegion d({{0, 0, 10, 10}, {20, 0, 30, 10}});
    TestRegion empty;
    ASSERT_TRUE(miRegionCopy(d.get(), empty.get()));
    EXPECT_EQ(d.get()->data, &miEmptyData);
    // An empty region that still holds a reserved block copies as the marker.
    RegionRecord reserved;
    // Reserving room makes a region with no boxes but a block of its own, a state that
    // CheckCanonical rejects. It is valid as a source, and it must be uninitialised at the end
    // because it owns that block.
    miRegionInit(&reserved, nullptr, 10);
    ASSERT_TRUE(miRegionCopy(d.get(), &reserved));
    EXPECT_TRUE(Matches(d.get(), std::vector<BoxRecord>{}));
    miRegionUninit(&reserved);
}

// ---- Regions from rectangles --------------------------------------------

RegionPtr AppendAll(const std::vector<std::vector<BoxRecord>>& parts) {
    // Collects the parts in the given order without validating, so the result may be unsorted or
    // overlapping. Each source is released at the end of its pass, before the next append. The
    // caller must destroy the returned region.
    RegionPtr d = miRegionCreate(nullptr, 0);
    for (const auto& boxes : parts) {
        TestRegion s(boxes);
        EXPECT_TRUE(miRegionAppend(d, s.get()));
    }
    return d;
}

TEST(MiRegion, AppendAndValidateGiveTheDocumentedRegions) {
    struct Case {
        const char* name;
        std::vector<std::vector<BoxRecord>> parts;
        // Whether the appended list still counts as banded before validation. The region shows
        // this through its extents: x1 < x2 means the order holds, anything else means the boxes
        // must be sorted first.
        bool bandedBeforeValidate;
        std::vector<BoxRecord> want;
        Bool overlap;
    };
    // The overlapping pair shares columns 5 to 10 of rows 5 to 10, which gives three bands and
    // sets the overlap flag. Boxes that only touch do not set it, but they end the banded state
    // because they must be merged. In the joined-band case the added box makes the second band
    // equal to the first, and both collapse into one.
    const Case cases[] = {
        {"side by side", {{{0, 0, 10, 10}}, {{20, 0, 30, 10}}}, true, {{0, 0, 10, 10}, {20, 0, 30, 10}}, FALSE},
        {"second goes in front", {{{0, 20, 10, 30}}, {{0, 0, 10, 10}}}, true, {{0, 0, 10, 10}, {0, 20, 10, 30}}, FALSE},
        {"overlapping",
         {{{0, 0, 10, 10}}, {{5, 5, 15, 15}}},
         false,
         {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}},
         TRUE},
        {"starts at the last bottom", {{{0, 0, 10, 10}}, {{0, 10, 10, 20}}}, false, {{0, 0, 10, 20}}, FALSE},
        {"touching in a band", {{{0, 0, 5, 5}}, {{5, 0, 10, 5}}}, false, {{0, 0, 10, 5}}, FALSE},
        {"joined band equals the band above",
         {{{0, 0, 10, 5}, {20, 0, 30, 5}, {0, 5, 10, 10}}, {{20, 5, 30, 10}}},
         false,
         {{0, 0, 10, 10}, {20, 0, 30, 10}},
         FALSE},
        {"same box twice", {{{0, 0, 10, 10}}, {{0, 0, 10, 10}}}, false, {{0, 0, 10, 10}}, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionPtr d = AppendAll(c.parts);
        EXPECT_EQ(d->extents.x1 < d->extents.x2, c.bandedBeforeValidate);
        // Starts as neither TRUE nor FALSE, so a validation that never writes the flag fails the
        // comparison in every case.
        Bool overlap = 2;
        ASSERT_TRUE(miRegionValidate(d, &overlap));
        EXPECT_EQ(overlap, c.overlap);
        EXPECT_TRUE(Matches(d, c.want));
        miRegionDestroy(d);
    }
}

TEST(MiRegion, AppendingAnUnsortedSourceLeavesTheDestinationUnsorted) {
    // The source's boxes are in no order, so its first and last boxes say
    // nothing about where the others lie.
    RegionPtr source = AppendAll({{{0, 20, 10, 30}}, {{0, 0, 10, 10}}, {{5, 40, 15, 50}}, {{5, 5, 15, 15}}});
    ASSERT_TRUE(miRegionAppend(source, TestRegion({{30, 0, 40, 5}}).get()));
    // Checks the test's own setup: the source must already be marked unsorted, or the append below
    // would not exercise this case.
    ASSERT_LE(source->extents.x2, source->extents.x1);
    // This box ends at row -10, above everything in the source, and the source's first box starts
    // at row 20. Judged by the ends of the two lists alone, the result would look properly
    // ordered.
    RegionPtr d = AppendAll({{{0, -20, 10, -10}}});
    ASSERT_TRUE(miRegionAppend(d, source));
    EXPECT_LE(d->extents.x2, d->extents.x1) << "claims banded order";
    Bool overlap = FALSE;
    ASSERT_TRUE(miRegionValidate(d, &overlap));
    // The source holds (0,0,10,10) and (5,5,15,15), which share pixels. The overlap is within the
    // source, and validating the joined list must still find it.
    EXPECT_TRUE(overlap);
    EXPECT_TRUE(Matches(d, std::vector<BoxRecord>{{0, -20, 10, -10},
                                                  {0, 0, 10, 5},
                                                  {30, 0, 40, 5},
                                                  {0, 5, 15, 10},
                                                  {5, 10, 15, 15},
                                                  {0, 20, 10, 30},
                                                  {5, 40, 15, 50}}));
    miRegionDestroy(source);
    miRegionDestroy(d);
}

// Rectangle lists: random rectangles of a placement, and banded lists made
// by cutting a canonical region's boxes into touching pieces.
std::vector<xRectangle> RandomRects(Generator& g, const Placement& place, int n, PixelSet* cover, bool* overlap) {
    // Draws n rectangles inside the grid, some with zero width or height, and records the pixels
    // they cover. The bits in cover are only ever set, so the caller must pass an empty set.
    std::vector<xRectangle> rects;
    std::vector<int> hits(kGrid * kGrid);
    cover->ox = place.ox;
    cover->oy = place.oy;
    *overlap = false;
    int maxSide = g.Uniform(1, kGrid);
    for (int i = 0; i < n; ++i) {
        int x = g.Uniform(0, kGrid - 1), y = g.Uniform(0, kGrid - 1);
        int w = std::min(kGrid - x, g.Uniform(0, maxSide)), h = std::min(kGrid - y, g.Uniform(0, maxSide));
        if (g.Uniform(0, 3) == 0) y = rects.empty() ? y : rects.back().y - place.oy;  // equal tops
        // The height was cut for the old y, and the line above may have moved the rectangle down.
        // With y going from 10 to 60 a height of 40 would reach row 100 and index past the end of
        // hits; cutting again leaves 4.
        h = std::min(kGrid - y, h);
        rects.push_back({short(place.ox + x), short(place.oy + y), CARD16(w), CARD16(h)});
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx) {
                // A pixel hit for the second time means that two rectangles share it. Rectangles
                // that only touch never do this, which matches what validation calls overlap.
                if (++hits[yy * kGrid + xx] > 1) *overlap = true;
                cover->bits[yy * kGrid + xx] = true;
            }
    }
    return rects;
}

// Cuts a canonical list into pieces that cover the same pixels and still keep the strict banded
// order. The input must be canonical, since a band is recognised by its equal tops.
std::vector<xRectangle> BandedPieces(Generator& g, const std::vector<BoxRecord>& boxes) {
    std::vector<xRectangle> out;
    size_t i = 0;
    while (i < boxes.size()) {
        size_t start = i;
        while (i < boxes.size() && boxes[i].y1 == boxes[start].y1) ++i;
        // Split the band into touching sub-bands, each box into touching pieces.
        int y = boxes[start].y1;
        while (y < boxes[start].y2) {
            // One height is drawn for the whole row of pieces, because pieces of a band must have
            // equal heights. All boxes of the band are cut at this height before y moves on, which
            // keeps the output sorted.
            int y2 = std::min<int>(boxes[start].y2, y + g.Uniform(1, 8));
            for (size_t k = start; k < i; ++k) {
                int x = boxes[k].x1;
                while (x < boxes[k].x2) {
                    int x2 = std::min<int>(boxes[k].x2, x + g.Uniform(1, 12));
                    out.push_back({short(x), short(y), CARD16(x2 - x), CARD16(y2 - y)});
                    x = x2;
                }
            }
            y = y2;
        }
    }
    return out;
}

// The orderings a list keeps, as SetClipRectangles checks them.
bool KeepsOrdering(const std::vector<xRectangle>& r, int ordering) {
    // Comparing neighbours is enough, since each condition carries along the list. The banded test
    // allows touching: (0,0,5,5) followed by (5,0,5,5) passes because 5 is not below 0 + 5. A new
    // row must start at or below the previous bottom. CT_UNSORTED promises nothing, so any list
    // keeps it.
    for (size_t i = 1; i < r.size(); ++i) {
        const xRectangle &p = r[i - 1], &c = r[i];
        switch (ordering) {
        case CT_YSORTED:
            if (c.y < p.y) return false;
            break;
        case CT_YXSORTED:
            if (c.y < p.y || (c.y == p.y && c.x < p.x)) return false;
            break;
        case CT_YXBANDED:
            if (c.y != p.y ? c.y < p.y + p.height : (c.height != p.height || c.x < p.x + p.width)) return false;
            break;
        default: break;
        }
    }
    return true;
}

TEST(MiRegion, RectsToRegionMatchesModelUnderEveryOrdering) {
    Generator g(2024);
    const int orderings[] = {CT_UNSORTED, CT_YSORTED, CT_YXSORTED, CT_YXBANDED};
    for (int iter = 0; iter < 2000; ++iter) {
        const Placement& place = kPlacements[iter % 4];
        PixelSet want;
        bool overlap = false;
        std::vector<xRectangle> rects;
        // Odd iterations use random, overlapping rectangles and even ones touching pieces in
        // banded order. As iter also selects the placement, random lists run at "max" and "mixed",
        // and banded ones at "origin" and "min".
        if (iter % 2) {
            rects = RandomRects(g, place, g.Uniform(0, 30), &want, &overlap);
        } else {
            want = g.Random(place.ox, place.oy);
            rects = BandedPieces(g, CanonicalBoxes(want));
        }
        std::vector<std::vector<xRectangle>> lists = {rects};
        auto ySorted = rects;
        // The stable sort leaves rectangles with equal tops in their old order, so this list keeps
        // CT_YSORTED but often not CT_YXSORTED.
        std::stable_sort(ySorted.begin(), ySorted.end(), [](auto& a, auto& b) { return a.y < b.y; });
        lists.push_back(ySorted);
        auto yxSorted = rects;
        std::stable_sort(yxSorted.begin(), yxSorted.end(),
                         [](auto& a, auto& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        lists.push_back(yxSorted);
        for (int s = 0; s < 3; ++s) {
            auto shuffled = rects;
            std::shuffle(shuffled.begin(), shuffled.end(), g.rng);
            lists.push_back(shuffled);
        }
        for (size_t l = 0; l < lists.size(); ++l) {
            for (int ordering : orderings) {
                // Lists that break their claimed order still give the region.
                bool keeps = KeepsOrdering(lists[l], ordering);
                // False claims about the order are tried only on the lists with even index: the
                // original, the one sorted by y and x, and the second shuffle. On the others an
                // ordering that does not hold is skipped.
                if (!keeps && l % 2) continue;
                SCOPED_TRACE(::testing::Message() << "iteration " << iter << " list " << l << " ordering " << ordering
                                                  << (keeps ? "" : " (not kept)"));
                RegionPtr r = miRectsToRegion(int(lists[l].size()), lists[l].data(), ordering);
                ASSERT_NE(r, nullptr);
                ASSERT_TRUE(Matches(r, want));
                miRegionDestroy(r);
            }
        }
        if (iter % 2) {
            // The same rectangles appended one by one: overlap is reported
            // exactly when two of them share a pixel.
            RegionPtr d = miRegionCreate(nullptr, 0);
            for (const xRectangle& rect : rects) {
                // InitFromBoxes would store an empty rectangle as a one-box region, which is not
                // canonical. Such rectangles cover no pixels, so leaving them out does not change
                // the expected result.
                if (!rect.width || !rect.height) continue;
                TestRegion one({{rect.x, rect.y, short(rect.x + rect.width), short(rect.y + rect.height)}});
                ASSERT_TRUE(miRegionAppend(d, one.get()));
                // While the extents claim order, the list so far must be canonical in full. The
                // check waits for a second box, because CheckCanonical rejects a single box that
                // sits in a block.
                if (d->extents.x1 < d->extents.x2 && RegionNumRects(d) > 1) {
                    ASSERT_EQ(CheckCanonical(d), "") << "claims banded order";
                }
            }
            Bool reported = FALSE;
            ASSERT_TRUE(miRegionValidate(d, &reported));
            EXPECT_EQ(reported != FALSE, overlap) << "iteration " << iter;
            EXPECT_TRUE(Matches(d, want));
            miRegionDestroy(d);
        }
    }
}

TEST(MiRegion, AppendingRegionsThenValidatingGivesTheirUnion) {
    Generator g(77);
    for (int iter = 0; iter < 3000; ++iter) {
        const Placement& place = kPlacements[iter % 4];
        int parts = g.Uniform(1, 4);
        PixelSet want;
        want.ox = place.ox;
        want.oy = place.oy;
        bool overlap = false;
        // Half of the runs reserve room for four boxes first, so appends start both from the
        // shared marker and from a region with its own block.
        RegionPtr d = miRegionCreate(nullptr, g.Uniform(0, 1) ? 0 : 4);
        for (int p = 0; p < parts; ++p) {
            PixelSet s = g.Random(place.ox, place.oy);
            // This must be tested before the part's pixels are added to want. Afterwards every
            // part with pixels would appear to overlap itself.
            if ((want.bits & s.bits).any()) overlap = true;
            want.bits |= s.bits;
            TestRegion rs(s);
            ASSERT_TRUE(miRegionAppend(d, rs.get()));
            if (d->extents.x1 < d->extents.x2 && RegionNumRects(d) > 1) {
                ASSERT_EQ(CheckCanonical(d), "") << "iteration " << iter << " claims banded order";
            }
        }
        Bool reported = FALSE;
        ASSERT_TRUE(miRegionValidate(d, &reported));
        EXPECT_EQ(reported != FALSE, overlap) << "iteration " << iter;
        ASSERT_TRUE(Matches(d, want)) << "iteration " << iter;
        miRegionDestroy(d);
    }
}

TEST(MiRegion, RectsToRegionLimitsAndDropsRectangles) {
    struct Case {
        const char* name;
        std::vector<xRectangle> rects;
        int ordering;
        std::vector<BoxRecord> want;
    };
    // Edges are limited after adding in a wider type: 32000 + 2000 = 34000 becomes 32767, and so
    // does 32760 + 60000. A rectangle starting at 32767 has no width left and is dropped. The
    // touching pieces first merge sideways into 0 to 10, then join the equal band below.
    const Case cases[] = {
        {"right edge limited", {{32000, 0, 2000, 10}}, CT_UNSORTED, {{32000, 0, 32767, 10}}},
        {"bottom edge limited", {{0, 32760, 5, 60000}}, CT_YXBANDED, {{0, 32760, 5, 32767}}},
        {"zero width and height dropped", {{0, 0, 0, 10}, {0, 0, 10, 0}}, CT_UNSORTED, {}},
        {"one of two survives", {{0, 0, 0, 10}, {3, 4, 5, 6}}, CT_UNSORTED, {{3, 4, 8, 10}}},
        {"at the right limit", {{32767, 0, 10, 10}, {0, 0, 1, 1}}, CT_YXBANDED, {{0, 0, 1, 1}}},
        {"banded with touching boxes", {{0, 0, 5, 5}, {5, 0, 5, 5}, {0, 5, 10, 5}}, CT_YXBANDED, {{0, 0, 10, 10}}},
        {"no rectangles", {}, CT_UNSORTED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<xRectangle> rects = c.rects;
        RegionPtr r = miRectsToRegion(int(rects.size()), rects.data(), c.ordering);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(Matches(r, c.want));
        miRegionDestroy(r);
    }
}

TEST(MiRegion, ValidateOfEqualTopsWithDistinctBottoms) {
    // Every rectangle starts on row 0 and ends on its own row: each needs a
    // partial region of its own.
    std::vector<xRectangle> rects;
    // Widths cycle through 12, 11, 10 while heights run from 1 to 3000. The last three are
    // 12x2998, 11x2999 and 10x3000, and they hide all the others, which gives the three bands
    // expected below. After the reversal the tallest comes first.
    for (int i = 0; i < 3000; ++i) rects.push_back({0, 0, CARD16(12 - i % 3), CARD16(i + 1)});
    std::reverse(rects.begin(), rects.end());
    RegionPtr r = miRectsToRegion(int(rects.size()), rects.data(), CT_UNSORTED);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(Matches(r, std::vector<BoxRecord>{{0, 0, 12, 2998}, {0, 2998, 11, 2999}, {0, 2999, 10, 3000}}));
    miRegionDestroy(r);
}

// Thin strips of distinct heights crossing thin strips of distinct widths,
// and sometimes a box over nearly all of them: unions of subsets of such
// lists are far larger than the whole, which validation must not build.
std::vector<xRectangle> CrossingStrips(Generator& g, const Placement& place, PixelSet* cover, bool* overlap = nullptr) {
    std::vector<xRectangle> rects;
    cover->ox = place.ox;
    cover->oy = place.oy;
    cover->bits.reset();
    bool shared = false;
    // Records a rectangle and its pixels, noting whether any pixel was already taken. Nothing is
    // cut to the grid here, so each call below must stay inside it. The tallest columns, for
    // instance, are held to kGrid - y.
    auto add = [&](int x, int y, int w, int h) {
        rects.push_back({short(place.ox + x), short(place.oy + y), CARD16(w), CARD16(h)});
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx) {
                shared = shared || cover->bits[yy * kGrid + xx];
                cover->bits[yy * kGrid + xx] = true;
            }
    };
    int columns = g.Uniform(4, kGrid / 2), rows = g.Uniform(4, kGrid / 2);
    for (int i = 0; i < columns; ++i) {
        int y = g.Uniform(0, 3);
        // Column heights are 40 to 62 before the cut to the grid, with i % 3 varying neighbours.
        // Columns use the even x positions up to 62, so they never touch one another; the overlaps
        // come from the rows and boxes added next.
        add(2 * i, y, 1, std::min(kGrid - y, kGrid - 4 - g.Uniform(0, 20) + (i % 3)));
    }
    for (int i = 0; i < rows; ++i) add(g.Uniform(0, 3), 2 * i, kGrid - 4 - g.Uniform(0, 20), 1);
    if (g.Uniform(0, 1)) add(g.Uniform(0, 2), g.Uniform(0, 2), kGrid - 4, kGrid - 5);
    for (int i = g.Uniform(0, 5); i > 0; --i) {
        int x = g.Uniform(0, kGrid - 2), y = g.Uniform(0, kGrid - 2);
        add(x, y, g.Uniform(1, kGrid - x), g.Uniform(1, kGrid - y));
    }
    std::shuffle(rects.begin(), rects.end(), g.rng);
    if (overlap) *overlap = shared;
    return rects;
}

// Sends each list through both routes, the direct conversion and one-by-one appends followed by
// validation. The first returns only a region, so overlap can be compared only on the second. All
// rectangles here have area, so none needs skipping.
TEST(MiRegion, ValidateOfCrossingStripsMatchesModel) {
    Generator g(1234);
    for (int iter = 0; iter < 1500; ++iter) {
        const Placement& place = kPlacements[iter % 4];
        PixelSet want;
        bool overlap = false;
        std::vector<xRectangle> rects = CrossingStrips(g, place, &want, &overlap);
        SCOPED_TRACE(::testing::Message() << "iteration " << iter);
        RegionPtr r = miRectsToRegion(int(rects.size()), rects.data(), CT_UNSORTED);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(Matches(r, want));
        miRegionDestroy(r);

        RegionPtr d = miRegionCreate(nullptr, 0);
        for (const xRectangle& rect : rects) {
            TestRegion one({{rect.x, rect.y, short(rect.x + rect.width), short(rect.y + rect.height)}});
            ASSERT_TRUE(miRegionAppend(d, one.get()));
        }
        Bool reported = FALSE;
        ASSERT_TRUE(miRegionValidate(d, &reported));
        EXPECT_EQ(reported != FALSE, overlap);
        ASSERT_TRUE(Matches(d, want));
        miRegionDestroy(d);
    }
}

TEST(MiRegion, ValidateKeepsLargeCrossingListsSmall) {
    // 6,000 columns of distinct heights, 6,000 rows, and one box over them
    // all: halves of the list unite to millions of boxes, the whole is the
    // one box.
    std::vector<xRectangle> rects;
    // Columns stand at x = 0, 2, ... 11998 with heights from 1000 to 6999, so almost every row
    // boundary differs between them. The last rectangle covers 0 to 12000 both ways and hides all
    // the rest.
    for (int i = 0; i < 6000; ++i) rects.push_back({short(2 * i), 0, 1, CARD16(1000 + i)});
    for (int i = 0; i < 6000; ++i) rects.push_back({0, short(2 * i), 12000, 1});
    rects.push_back({0, 0, 12000, 12000});
    RegionPtr r = miRectsToRegion(int(rects.size()), rects.data(), CT_UNSORTED);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(Matches(r, std::vector<BoxRecord>{{0, 0, 12000, 12000}}));
    miRegionDestroy(r);
}

// ---- Span clipping -------------------------------------------------------

TEST(MiRegion, ClipSpansDocumentedCases) {
    struct Case {
        const char* name;
        std::vector<BoxRecord> region;
        PointRecord point;
        int width;
        std::vector<std::pair<PointRecord, int>> want;
    };
    // A span from -5 with width 10 ends at 5, so five pixels remain. A span over 5 to 25 is split
    // at the gap into two pieces of 5. In the last case 32700 + INT_MAX does not fit an int, yet
    // the piece must end at the box edge: 32767 - 32700 = 67.
    const Case cases[] = {
        {"empty region", {}, {0, 0}, 10, {}},
        {"cut on the left", {{0, 0, 10, 10}}, {-5, 3}, 10, {{{0, 3}, 5}}},
        {"below the bottom", {{0, 0, 10, 10}}, {0, 10}, 5, {}},
        {"two boxes of a band", {{0, 0, 10, 10}, {20, 0, 30, 10}}, {5, 4}, 20, {{{5, 4}, 5}, {{20, 4}, 5}}},
        {"negative width", {{0, 0, 10, 10}}, {3, 3}, -4, {}},
        {"far right end", {{0, 0, 10, 10}, {32000, 0, 32767, 10}}, {32700, 2}, INT_MAX, {{{32700, 2}, 67}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRegion r(c.region);
        PointRecord pt = c.point;
        int w = c.width;
        size_t room = 0;
        ASSERT_TRUE(miClipSpansRoom(r.get(), 1, &room));
        // The room is the most pieces the clip can give, and the output arrays must be at least
        // that large. The extra element keeps them from being empty when the room is 0.
        std::vector<PointRecord> outP(room + 1);
        std::vector<int> outW(room + 1);
        int n = miClipSpans(r.get(), &pt, &w, 1, outP.data(), outW.data(), FALSE);
        ASSERT_EQ(size_t(n), c.want.size());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(outP[i].x, c.want[i].first.x);
            EXPECT_EQ(outP[i].y, c.want[i].first.y);
            EXPECT_EQ(outW[i], c.want[i].second);
        }
    }
}

TEST(MiRegion, FindMaxBandAndClipRoom) {
    struct Case {
        const char* name;
        std::vector<BoxRecord> region;
        int want;
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"single", {{0, 0, 5, 5}}, 1},
        {"bands of 1, 3, 2", {{0, 0, 5, 1}, {0, 1, 1, 2}, {2, 1, 3, 2}, {4, 1, 5, 2}, {0, 2, 1, 3}, {3, 2, 5, 3}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRegion r(c.region);
        EXPECT_EQ(miFindMaxBand(r.get()), c.want);
    }
    // Each span can give one piece per box of the widest band, here two. INT_MAX / 2 spans need
    // 2147483646 places, which still fits an int, the type in which miClipSpans returns its count.
    // One more span needs 2147483648 and must be refused.
    TestRegion two({{0, 0, 1, 1}, {2, 0, 3, 1}});
    size_t room = 0;
    EXPECT_TRUE(miClipSpansRoom(two.get(), INT_MAX / 2, &room));
    EXPECT_EQ(room, size_t(INT_MAX / 2) * 2);
    EXPECT_FALSE(miClipSpansRoom(two.get(), size_t(INT_MAX / 2) + 1, &room));
    EXPECT_FALSE(miClipSpansRoom(two.get(), SIZE_MAX, &room));
}

TEST(MiRegion, ClipSpansMatchesBruteForce) {
    Generator g(555);
    for (int iter = 0; iter < 3000; ++iter) {
        const Placement& place = kPlacements[iter % 4];
        PixelSet a = g.Random(place.ox, place.oy);
        TestRegion r(a);
        int n = g.Uniform(0, 40);
        auto clampShort = [](long v) { return short(std::clamp<long>(v, -32768, 32767)); };
        std::vector<PointRecord> pts(n);
        std::vector<int> widths(n);
        for (int i = 0; i < n; ++i) {
            // Starts reach 20 pixels left of the grid and 10 past its right edge, and are clamped
            // because PointRecord is filled with shorts. The widths include zero and negative
            // values, which must give no output.
            pts[i] = {clampShort(place.ox + g.Uniform(-20, kGrid + 10)),
                      clampShort(place.oy + g.Uniform(-3, kGrid + 2))};
            widths[i] = g.Uniform(-3, 90);
        }
        bool sorted = g.Uniform(0, 1);
        if (sorted) {
            std::vector<int> order(n);
            std::iota(order.begin(), order.end(), 0);
            // Sorts indexes rather than points so that each width moves with its point. The flag
            // passed to the clip is then true to the data; an unsorted list is never announced as
            // sorted.
            std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return pts[x].y < pts[y].y; });
            std::vector<PointRecord> p2(n);
            std::vector<int> w2(n);
            for (int i = 0; i < n; ++i) p2[i] = pts[order[i]], w2[i] = widths[order[i]];
            pts = p2;
            widths = w2;
        }
        // The clip may reorder the spans in place, so copies are kept to prove that none was lost
        // or changed.
        auto before = pts;
        auto beforeW = widths;
        size_t room = 0;
        ASSERT_TRUE(miClipSpansRoom(r.get(), size_t(n), &room));
        std::vector<PointRecord> outP(room + 1);
        std::vector<int> outW(room + 1);
        int got = miClipSpans(r.get(), pts.data(), widths.data(), n, outP.data(), outW.data(), sorted);
        SCOPED_TRACE(::testing::Message() << "iteration " << iter);
        ASSERT_LE(size_t(got), room);

        // The input is the same spans, sorted by y when the region has
        // several boxes.
        std::vector<std::pair<long, int>> in1, in2;
        // Packs y and x into one key for sorting. 100000 exceeds the whole 16-bit span of x, so
        // different points get different keys: y 2 and x -5 give 199995. Keeping the width in the
        // pair shows that it stayed with its point.
        for (int i = 0; i < n; ++i) in1.push_back({long(before[i].y) * 100000 + before[i].x, beforeW[i]});
        for (int i = 0; i < n; ++i) in2.push_back({long(pts[i].y) * 100000 + pts[i].x, widths[i]});
        std::sort(in1.begin(), in1.end());
        std::sort(in2.begin(), in2.end());
        ASSERT_EQ(in1, in2);
        if (RegionNumRects(r.get()) > 1) {
            for (int i = 1; i < n; ++i) ASSERT_LE(pts[i - 1].y, pts[i].y);
        }

        // Brute force over the spans in their final order.
        std::vector<std::tuple<int, int, int>> want;
        for (int i = 0; i < n; ++i) {
            long x = pts[i].x, end = x + widths[i];
            // Walks each span pixel by pixel and collects runs, looking only inside the grid,
            // since the region has no pixels elsewhere. Boxes of a band never touch, so each run
            // belongs to one box and must appear as one output span, in this order.
            for (long px = std::max<long>(x, place.ox); px < std::min<long>(end, place.ox + kGrid);) {
                if (!a.Has(int(px), pts[i].y)) {
                    ++px;
                    continue;
                }
                long start = px;
                while (px < std::min<long>(end, place.ox + kGrid) && a.Has(int(px), pts[i].y)) ++px;
                want.push_back({int(start), pts[i].y, int(px - start)});
            }
        }
        std::vector<std::tuple<int, int, int>> have;
        for (int i = 0; i < got; ++i) have.push_back({outP[i].x, outP[i].y, outW[i]});
        ASSERT_EQ(have, want);
    }
}

// ---- Large inputs in a small stack ----------------------------------------

struct StackRun {
    std::function<void()> body;
};

void* RunBody(void* arg) {
    static_cast<StackRun*>(arg)->body();
    return nullptr;
}

void RunWithSmallStack(std::function<void()> body) {
    // The closure lives on this function's stack and the thread gets a pointer to it. Joining
    // before returning keeps it alive, and makes the body's writes visible to the caller.
    StackRun run{std::move(body)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KB shared among 200,000 elements is little more than one byte each, so recursion as deep
    // as the list is long would overrun the stack.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, RunBody, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(MiRegion, SortsHugeListsInASmallStack) {
    constexpr int kCount = 200000;
    constexpr int kColumns = 500;
    // Rectangle k is a lone pixel at column k % 500, row k / 500, with gaps
    // between them, so the region is the rectangles in sorted order.
    std::vector<xRectangle> sorted;
    // Rectangle 501 lands at column 1 and row 1, which is pixel (2, 2), and the last one at (998,
    // 798). All coordinates fit in a short.
    for (int k = 0; k < kCount; ++k) sorted.push_back({short(2 * (k % kColumns)), short(2 * (k / kColumns)), 1, 1});
    std::vector<BoxRecord> want;
    for (const xRectangle& r : sorted) want.push_back({r.x, r.y, short(r.x + 1), short(r.y + 1)});

    struct Case {
        const char* name;
        std::vector<xRectangle> rects;
        std::vector<BoxRecord> want;
    };
    std::vector<Case> cases;
    cases.push_back({"sorted", sorted, want});
    cases.push_back({"reversed", {sorted.rbegin(), sorted.rend()}, want});
    std::vector<xRectangle> organ;
    // Even positions go up and then odd ones come down from 199999. Each rectangle is used exactly
    // once, so the region is the same as for the sorted list.
    for (int k = 0; k < kCount; k += 2) organ.push_back(sorted[k]);
    for (int k = kCount - 1; k >= 0; k -= 2) organ.push_back(sorted[k]);
    cases.push_back({"organ pipe", organ, want});
    std::vector<xRectangle> equal(kCount, xRectangle{7, 7, 3, 3});
    // One rectangle that sorts before all the others is placed last. The other 199,999 are
    // identical and collapse into one box.
    equal.back() = {0, 0, 1, 1};
    cases.push_back({"all equal", equal, {{0, 0, 1, 1}, {7, 7, 10, 10}}});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionPtr r = nullptr;
        RunWithSmallStack([&] { r = miRectsToRegion(kCount, c.rects.data(), CT_UNSORTED); });
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(Matches(r, c.want));

        // The same order as spans against a clip of two boxes per band.
        std::vector<PointRecord> pts;
        std::vector<int> widths;
        for (const xRectangle& rect : c.rects) {
            pts.push_back({rect.x, rect.y});
            widths.push_back(1);
        }
        // Rows end at 798, so the height of 1000 cuts nothing off; only the columns decide. Two
        // boxes are needed because the spans are put in order of y only for a region with several
        // boxes.
        TestRegion clip({{0, 0, 100, 1000}, {200, 0, 300, 1000}});
        std::vector<PointRecord> outP(2 * kCount);
        std::vector<int> outW(2 * kCount);
        int n = 0;
        RunWithSmallStack(
            [&] { n = miClipSpans(clip.get(), pts.data(), widths.data(), kCount, outP.data(), outW.data(), FALSE); });
        for (int i = 1; i < kCount; ++i) ASSERT_LE(pts[i - 1].y, pts[i].y);
        // Spans are one pixel wide, so each gives one piece or none and a plain count is enough.
        // For the sorted list 50 columns fall in each box, which makes 100 per row and 40,000 over
        // 400 rows.
        int inside = 0;
        for (const xRectangle& rect : c.rects)
            inside += rect.y < 1000 && ((rect.x >= 0 && rect.x < 100) || (rect.x >= 200 && rect.x < 300));
        EXPECT_EQ(n, inside);
        miRegionDestroy(r);
    }
}

// ---- Allocation failure --------------------------------------------------

TEST(MiRegion, EveryAllocationFailureLeavesValidRegions) {
    struct Case {
        const char* name;
        // Builds fresh operands, makes the n-th allocation from then on
        // fail, runs the operation and judges its result; false when the
        // operation reported failure.
        std::function<bool(long n)> run;
    };
    // A fixed seed repeats the same allocations in each run, which the counting of failures
    // depends on. The loops below redraw until both operands have at least 20 boxes, so they hold
    // real blocks.
    Generator g(31337);
    PixelSet a = g.Random(0, 0), b = g.Random(0, 0);
    while (CanonicalBoxes(a).size() < 20) a = g.Random(0, 0);
    while (CanonicalBoxes(b).size() < 20) b = g.Random(0, 0);
    PixelSet unionSet = a;
    unionSet.bits |= b.bits;
    PixelSet interSet = a;
    interSet.bits &= b.bits;
    PixelSet diffSet = a;
    diffSet.bits &= ~b.bits;
    bool overlap = false;
    PixelSet rectCover;
    std::vector<xRectangle> rects = RandomRects(g, kPlacements[0], 60, &rectCover, &overlap);
    PixelSet stripCover;
    Generator stripGen(2);
    std::vector<xRectangle> strips = CrossingStrips(stripGen, kPlacements[0], &stripCover);

    // A failed operation leaves an empty destination and untouched operands.
    auto judge = [&](bool ok, RegionRecord* d, const PixelSet& want, std::vector<const RegionRecord*> kept,
                     std::vector<PixelSet> keptWant) {
        // Applies to failed operations as well: a destination left empty must have the shared
        // marker, not a leftover block.
        EXPECT_EQ(CheckCanonical(d), "");
        if (ok) {
            EXPECT_TRUE(Matches(d, want));
        } else {
            EXPECT_TRUE(RegionNil(d));
        }
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(Matches(kept[i], keptWant[i]));
    };
    auto binary = [&](Bool (*op)(RegionPtr, RegionPtr, RegionPtr), const PixelSet& want, Alias alias) {
        // The returned function copies the wanted set, the operands and the alias, because want is
        // a reference that may not outlive this call. judge is held by reference and is declared
        // before the case list, so it outlives every use.
        return [=, &judge](long n) {
            TestRegion ra(a), rb(b), rd(PixelSet{});
            // The failure is armed after the operands are built and cleared right after the
            // operation, so n counts the allocations of the operation itself and not those of
            // setup or judging.
            allocfault::FailNth(n);
            RegionPtr d = alias == Alias::DstIsFirst ? ra.get() : alias == Alias::DstIsSecond ? rb.get() : rd.get();
            bool ok = op(d, ra.get(), rb.get());
            allocfault::FailNth(0);
            std::vector<const RegionRecord*> kept;
            std::vector<PixelSet> keptWant;
            // A destination that is also an operand is judged as the result, so it is left out of
            // the regions that must be unchanged.
            if (d != ra.get()) kept.push_back(ra.get()), keptWant.push_back(a);
            if (d != rb.get()) kept.push_back(rb.get()), keptWant.push_back(b);
            judge(ok, d, want, kept, keptWant);
            return ok;
        };
    };
    std::vector<Case> cases = {
        {"union", binary(miUnion, unionSet, Alias::Distinct)},
        {"union into first", binary(miUnion, unionSet, Alias::DstIsFirst)},
        {"intersect into second", binary(miIntersect, interSet, Alias::DstIsSecond)},
        {"subtract", binary(miSubtract, diffSet, Alias::Distinct)},
        {"subtract into first", binary(miSubtract, diffSet, Alias::DstIsFirst)},
        {"inverse",
         [&](long n) {
             TestRegion ra(a), rd(b);
             BoxRecord box = {0, 0, 64, 64};
             allocfault::FailNth(n);
             bool ok = miInverse(rd.get(), ra.get(), &box);
             allocfault::FailNth(0);
             PixelSet want;
             // The box covers exactly the 64x64 grid at the origin, so the expected inverse is
             // every pixel that a lacks.
             want.bits = ~a.bits;
             judge(ok, rd.get(), want, {ra.get()}, {a});
             return ok;
         }},
        {"copy",
         [&](long n) {
             TestRegion ra(a), rd;
             allocfault::FailNth(n);
             bool ok = miRegionCopy(rd.get(), ra.get());
             allocfault::FailNth(0);
             judge(ok, rd.get(), a, {ra.get()}, {a});
             return ok;
         }},
        {"append and validate",
         [&](long n) {
             TestRegion ra(a), rb(b);
             allocfault::FailNth(n);
             RegionPtr d = miRegionCreate(nullptr, 0);
             // With no region there is nothing to judge. This return leaves the failure setting
             // armed, and the loop that runs the cases clears it.
             if (!d) return false;
             // The chain stops at the first failing step, so the region is judged in the state
             // that step left it in, which must be empty even if the first append succeeded.
             bool ok = miRegionAppend(d, ra.get()) && miRegionAppend(d, rb.get());
             Bool ov;
             ok = ok && miRegionValidate(d, &ov);
             allocfault::FailNth(0);
             judge(ok, d, unionSet, {ra.get(), rb.get()}, {a, b});
             miRegionDestroy(d);
             return ok;
         }},
        {"rectangles to region",
         [&](long n) {
             allocfault::FailNth(n);
             RegionPtr r = miRectsToRegion(int(rects.size()), rects.data(), CT_UNSORTED);
             allocfault::FailNth(0);
             if (r) {
                 EXPECT_TRUE(Matches(r, rectCover));
                 miRegionDestroy(r);
             }
             return r != nullptr;
         }},
        {"crossing strips to region",
         [&](long n) {
             allocfault::FailNth(n);
             RegionPtr r = miRectsToRegion(int(strips.size()), strips.data(), CT_UNSORTED);
             allocfault::FailNth(0);
             if (r) {
                 EXPECT_TRUE(Matches(r, stripCover));
                 miRegionDestroy(r);
             }
             return r != nullptr;
         }},
        {"rect alloc",
         [&](long n) {
             TestRegion ra(a);
             allocfault::FailNth(n);
             bool ok = miRectAlloc(ra.get(), 1);
             allocfault::FailNth(0);
             // The region is built with capacity equal to its count, so asking for one more box
             // has to allocate. Success must leave a spare place, and failure must leave the
             // region empty.
             EXPECT_TRUE(ok ? ra.get()->data->size > ra.get()->data->numRects : RegionNil(ra.get()));
             return ok;
         }},
    };

    long injectedBefore = allocfault::Injected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fails the first allocation, then the second, and so on until a run finishes with no
        // failure injected. An operation with three allocations runs four times, and the fourth
        // must succeed. A run may also succeed despite an injected failure, so the loop looks at
        // the injection count and not at ok.
        for (long n = 1;; ++n) {
            SCOPED_TRACE(::testing::Message() << "allocation " << n);
            long before = allocfault::Injected();
            bool ok = c.run(n);
            allocfault::FailNth(0);
            if (allocfault::Injected() == before) {
                EXPECT_TRUE(ok) << "failed without an injected failure";
                break;
            }
            // Stops an operation that allocates without end, or whose allocation count grows from
            // run to run, from looping forever.
            ASSERT_LT(n, 10000);
        }
    }
    // Without this check, allocations that bypass the test's allocator would let every case finish
    // successfully at n = 1, and the test would pass having tested no failure at all.
    EXPECT_GT(allocfault::Injected(), injectedBefore)
        << "no failure was injected: the OS allocator was linked instead of the test's";
}

}  // namespace
