// Tile fills of eight-bit drawables: the whole-word and odd-width walks
// (boxes and spans, copy and general members) against a tile model over
// tile widths 1 to 17, start columns, run lengths, negative and positive
// tile origins and the realignment when a tile row wraps; the one-word
// rotated fills; the choice the rectangle fill makes, also when the
// rotated copy is missing; uniform tiles against solid fills; and a
// plane mask of 0.
#include <gtest/gtest.h>

#include "alloc_fault.h"
#include "cfb_fixture.h"

#include <string>

#include "cfb/filled_rectangles.h"
#include "cfb/graphics_contexts.h"
#include "cfb/word_tile_fills.h"
#include "cfb/tile_fills.h"

namespace {

using namespace cfbtest;
using pixelmodel::PatternIndex;
using pixelmodel::Rop;

struct RowRun {
    int x, y, width;
};

// The tile model: every pixel of the runs combined with tile pixel
// ((x - xrot) mod W, (y - yrot) mod H) under alu and the plane mask.
PixelModel TileModel(PixelModel m, const PixelModel& tile, long xrot, long yrot, const std::vector<RowRun>& runs,
                     int alu, std::uint8_t planeMask) {
    for (const RowRun& r : runs)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const std::uint8_t s = tile.Get(PatternIndex(x, xrot, tile.width), PatternIndex(r.y, yrot, tile.height));
            m.Set(x, r.y, Rop(alu, s, m.Get(x, r.y), planeMask));
        }
    return m;
}

std::vector<RowRun> RunsOf(const std::vector<BoxRecord>& boxes) {
    std::vector<RowRun> runs;
    for (const BoxRecord& b : boxes)
        for (int y = b.y1; y < b.y2; ++y) runs.push_back({b.x1, y, b.x2 - b.x1});
    return runs;
}

using BoxWalk = void (*)(DrawablePtr, int, BoxPtr, PixmapPtr, int, int, int, unsigned long);
using SpanWalk = void (*)(DrawablePtr, int, DDXPointPtr, int*, PixmapPtr, int, int, int, unsigned long);

struct WalkCase {
    const char* name;
    BoxWalk boxes;
    SpanWalk spans;
    bool wholeWordOnly;  // takes tiles whose width is a multiple of 4 only
    int alu;
    std::uint8_t planeMask;
};
const WalkCase kWalks[] = {
    {"odd copy", cfbFillBoxTileOddCopy, cfbFillSpanTileOddCopy, false, GXcopy, 0xFF},
    {"odd general xor 0x0F", cfbFillBoxTileOddGeneral, cfbFillSpanTileOddGeneral, false, GXxor, 0x0F},
    {"odd general or", cfbFillBoxTileOddGeneral, cfbFillSpanTileOddGeneral, false, GXor, 0xFF},
    {"odd general copy 0xF0", cfbFillBoxTileOddGeneral, cfbFillSpanTileOddGeneral, false, GXcopy, 0xF0},
    {"whole-word copy", cfbFillBoxTile32sCopy, cfbFillSpanTile32sCopy, true, GXcopy, 0xFF},
    {"whole-word general xor 0x0F", cfbFillBoxTile32sGeneral, cfbFillSpanTile32sGeneral, true, GXxor, 0x0F},
    {"whole-word general andInverted", cfbFillBoxTile32sGeneral, cfbFillSpanTile32sGeneral, true, GXandInverted, 0xFF},
};

class CfbTile : public testing::Test {
protected:
    EightBitScreen s{64, 16};
    std::mt19937 rng{1109};
    // The destination: wide enough for runs of several tile rows.
    TestPixmap target{s.screen, 150, 13};
};

// Boxes at every start column with lengths inside one word, across one
// and many tile repetitions; the tile origins move the first tile column
// through every alignment and wrap position.
TEST_F(CfbTile, WalksMatchTheModel) {
    const int lengths[] = {1, 2, 3, 4, 5, 6, 7, 9, 13, 17, 31, 64, 131};
    const int origins[][2] = {{0, 0}, {10, -3}, {-7, 2}, {3, 1}, {-1, -9}};
    for (const WalkCase& walk : kWalks) {
        for (int tileWidth = 1; tileWidth <= 17; ++tileWidth) {
            if (walk.wholeWordOnly && tileWidth % 4 != 0) continue;
            const int tileHeight = 1 + tileWidth % 5;
            TestPixmap tile(s.screen, tileWidth, tileHeight);
            const PixelModel tileModel = PixelModel::Random(tileWidth, tileHeight, rng);
            tile.Load(tileModel);
            for (const auto& origin : origins) {
                SCOPED_TRACE(std::string(walk.name) + " W=" + std::to_string(tileWidth) +
                             " H=" + std::to_string(tileHeight) + " rot=" + std::to_string(origin[0]) + "," +
                             std::to_string(origin[1]));
                std::vector<BoxRecord> boxes;
                int y = 0;
                for (int length : lengths)
                    for (int start = 0; start < 4; ++start) {
                        const int x = start + (length * 7 + start) % 12;
                        if (x + length > 150) continue;
                        boxes.push_back(Box(x, y % 12, x + length, y % 12 + 1 + (length & 1)));
                        ++y;
                    }
                const PixelModel before = PixelModel::Random(150, 13, rng);

                target.Load(before);
                std::vector<BoxRecord> b = boxes;
                walk.boxes(target.drawable(), static_cast<int>(b.size()), b.data(), tile.pixmap, origin[0], origin[1],
                           walk.alu, walk.planeMask);
                const PixelModel want =
                    TileModel(before, tileModel, origin[0], origin[1], RunsOf(boxes), walk.alu, walk.planeMask);
                PixelModel got = target.Model();
                ASSERT_EQ(got, want) << "boxes: " << got.FirstDifference(want);

                // The same rows as spans, one row each.
                target.Load(before);
                std::vector<PointRecord> points;
                std::vector<int> widths;
                std::vector<RowRun> runs = RunsOf(boxes);
                for (const RowRun& r : runs) {
                    points.push_back(PointRecord{static_cast<short>(r.x), static_cast<short>(r.y)});
                    widths.push_back(r.width);
                }
                walk.spans(target.drawable(), static_cast<int>(points.size()), points.data(), widths.data(),
                           tile.pixmap, origin[0], origin[1], walk.alu, walk.planeMask);
                got = target.Model();
                ASSERT_EQ(got, want) << "spans: " << got.FirstDifference(want);
            }
        }
    }
}

// Named placements: the first tile column of a run.
TEST_F(CfbTile, FirstPixelTakesTheTileColumnOfItsPlace) {
    struct Case {
        const char* name;
        int tileWidth, xrot, x, width;
        std::vector<int> columns;  // tile columns of the run's pixels
    };
    const Case cases[] = {
        {"W 3 from 0", 3, 0, 0, 12, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}},
        {"W 3 from 5", 3, 0, 5, 4, {2, 0, 1, 2}},
        {"W 5 at x 7", 5, 0, 7, 2, {2, 3}},
        {"W 3, xrot 10, x 3", 3, 10, 3, 3, {2, 0, 1}},
        {"W 8 aligned", 8, 4, 9, 9, {5, 6, 7, 0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPixmap tile(s.screen, c.tileWidth, 1);
        PixelModel t(c.tileWidth, 1);
        for (int i = 0; i < c.tileWidth; ++i) t.Set(i, 0, static_cast<std::uint8_t>(0x40 + i));
        tile.Load(t);
        target.Load(PixelModel(150, 13));
        BoxRecord box = Box(c.x, 2, c.x + c.width, 3);
        cfbFillBoxTileOdd(target.drawable(), 1, &box, tile.pixmap, c.xrot, 0);
        const PixelModel got = target.Model();
        for (int i = 0; i < c.width; ++i) EXPECT_EQ(got.Get(c.x + i, 2), 0x40 + c.columns[i]) << "pixel " << i;
        EXPECT_EQ(got.Get(c.x + c.width, 2), 0) << "nothing past the run";
        if (c.x > 0) {
            EXPECT_EQ(got.Get(c.x - 1, 2), 0) << "nothing before the run";
        }
    }
}

// Through the GC: rectangles with tiles of every path (rotated one-word
// copy, whole-word, odd), with the rotated copy taken away (the walk must
// give the same pixels), and spans through the same dispatch.
TEST_F(CfbTile, RectangleFillChoosesByTileAndMatchesTheModel) {
    struct Case {
        const char* name;
        int tileWidth, tileHeight, alu;
        std::uint8_t planeMask;
        short originX, originY;
        bool dropRotated;
    };
    const Case cases[] = {
        {"1x3 rotated copy", 1, 3, GXcopy, 0xFF, 0, 0, false},
        {"2x2 rotated xor 0x0F", 2, 2, GXxor, 0x0F, -3, 5, false},
        {"4x5 rotated copy", 4, 5, GXcopy, 0xFF, 6, -1, false},
        {"4x5 without its rotated copy", 4, 5, GXcopy, 0xFF, 6, -1, true},
        {"2x3 without its rotated copy, xor", 2, 3, GXxor, 0x0F, -2, 1, true},
        {"8x2 whole words", 8, 2, GXcopy, 0xFF, -9, 3, false},
        {"12x4 whole words xor 0x0F", 12, 4, GXxor, 0x0F, 5, 0, false},
        {"16x1", 16, 1, GXcopy, 0xFF, 1, 0, false},
        {"3x4 odd", 3, 4, GXcopy, 0xFF, -10, -7, false},
        {"9x5 odd xor 0x0F", 9, 5, GXxor, 0x0F, 2, 2, false},
        {"17x3 odd nand", 17, 3, GXnand, 0xFF, -20, 4, false},
    };
    TestWindow window(s.screen, 5, 2, 57, 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPixmap tile(s.screen, c.tileWidth, c.tileHeight);
        const PixelModel tileModel = PixelModel::Random(c.tileWidth, c.tileHeight, rng);
        tile.Load(tileModel);
        Gc g(s.screen);
        g.SetPixmap(GCTile, tile.pixmap);
        g.Change(GCFunction | GCPlaneMask | GCFillStyle | GCTileStipXOrigin | GCTileStipYOrigin,
                 {static_cast<XID>(c.alu), c.planeMask, FillTiled, static_cast<XID>(c.originX & 0xFFFF),
                  static_cast<XID>(c.originY & 0xFFFF)});
        g.Validate(window.drawable());
        if (c.dropRotated) {
            ASSERT_NE(g.priv()->mi.rotatedPattern, nullptr);
            s.screen->DestroyPixmap(g.priv()->mi.rotatedPattern);
            g.priv()->mi.rotatedPattern = nullptr;
        }
        // Relative to the window; one rectangle runs past its right edge.
        std::vector<xRectangle> rects = {{0, 0, 1, 4}, {2, 1, 3, 2}, {7, 3, 40, 5}, {1, 9, 70, 3}, {30, 0, 5, 13}};
        const PixelModel before = PixelModel::Random(s.width, s.height, rng);
        s.Load(before);
        g.gc->ops->PolyFillRect(window.drawable(), g.gc, static_cast<int>(rects.size()), rects.data());
        std::vector<RowRun> runs;
        for (const xRectangle& r : rects)  // translated in place
            for (int y = r.y; y < r.y + r.height; ++y) {
                const int x2 = std::min(r.x + r.width, 62);
                runs.push_back({r.x, y, x2 - r.x});
            }
        const PixelModel want = TileModel(before, tileModel, 5 + c.originX, 2 + c.originY, runs, c.alu, c.planeMask);
        PixelModel got = s.Model();
        EXPECT_EQ(got, want) << "rectangles: " << got.FirstDifference(want);

        // Spans through the same kind of filler (the GC's FillSpans when it
        // has its rotated copy; the walk's dispatcher otherwise).
        s.Load(before);
        std::vector<PointRecord> points;
        std::vector<int> widths;
        for (const RowRun& r : runs) {
            points.push_back(PointRecord{static_cast<short>(r.x), static_cast<short>(r.y)});
            widths.push_back(r.width);
        }
        if (g.priv()->mi.rotatedPattern)
            g.gc->ops->FillSpans(window.drawable(), g.gc, static_cast<int>(points.size()), points.data(), widths.data(),
                                 FALSE);
        else
            cfbUnnaturalTileSpans(window.drawable(), g.gc, static_cast<int>(points.size()), points.data(),
                                  widths.data(), FALSE);
        got = s.Model();
        EXPECT_EQ(got, want) << "spans: " << got.FirstDifference(want);
    }
}

// Uniform tiles of pixel p give the bytes FillSolid p gives, through the
// one-word, odd and whole-word paths, for rectangles and spans.
TEST_F(CfbTile, UniformTilesEqualSolidFills) {
    const int sizes[][2] = {{1, 1}, {3, 3}, {8, 2}};
    TestWindow window(s.screen, 3, 1, 60, 14);
    const std::vector<xRectangle> rects = {{0, 0, 1, 1}, {1, 1, 2, 6}, {3, 2, 33, 4}, {6, 7, 50, 5}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        TestPixmap tile(s.screen, size[0], size[1]);
        tile.Load(PixelModel(size[0], size[1], 0xA5));
        const PixelModel before = PixelModel::Random(s.width, s.height, rng);
        PixelModel results[2][2];
        for (int solid = 0; solid < 2; ++solid) {
            Gc g(s.screen);
            if (solid) {
                g.Change(GCForeground | GCFillStyle, {0xA5, FillSolid});
            } else {
                g.SetPixmap(GCTile, tile.pixmap);
                g.Change(GCFillStyle | GCTileStipXOrigin, {FillTiled, 2});
            }
            g.Validate(window.drawable());
            s.Load(before);
            std::vector<xRectangle> r = rects;
            g.gc->ops->PolyFillRect(window.drawable(), g.gc, static_cast<int>(r.size()), r.data());
            results[solid][0] = s.Model();

            s.Load(before);
            std::vector<PointRecord> points;
            std::vector<int> widths;
            for (const xRectangle& rect : r)
                for (int y = rect.y; y < rect.y + rect.height; ++y) {
                    points.push_back(PointRecord{rect.x, static_cast<short>(y)});
                    widths.push_back(rect.width);
                }
            if (!solid && !g.priv()->mi.rotatedPattern)
                cfbUnnaturalTileSpans(window.drawable(), g.gc, static_cast<int>(points.size()), points.data(),
                                      widths.data(), TRUE);
            else
                g.gc->ops->FillSpans(window.drawable(), g.gc, static_cast<int>(points.size()), points.data(),
                                     widths.data(), TRUE);
            results[solid][1] = s.Model();
        }
        EXPECT_EQ(results[0][0], results[1][0]) << "rectangles: " << results[0][0].FirstDifference(results[1][0]);
        EXPECT_EQ(results[0][1], results[1][1]) << "spans: " << results[0][1].FirstDifference(results[1][1]);
        EXPECT_NE(results[1][0], before);
    }
}

// A plane mask of 0 changes nothing, by any path.
TEST_F(CfbTile, PlaneMaskZeroChangesNothing) {
    TestWindow window(s.screen, 0, 0, 64, 16);
    for (int width : {4, 5, 8}) {
        SCOPED_TRACE(width);
        TestPixmap tile(s.screen, width, 2);
        tile.Load(PixelModel::Random(width, 2, rng));
        Gc g(s.screen);
        g.SetPixmap(GCTile, tile.pixmap);
        g.Change(GCFunction | GCPlaneMask | GCFillStyle, {GXset, 0, FillTiled});
        g.Validate(window.drawable());
        const PixelModel before = PixelModel::Random(s.width, s.height, rng);
        s.Load(before);
        xRectangle rect{1, 1, 50, 9};
        g.gc->ops->PolyFillRect(window.drawable(), g.gc, 1, &rect);
        PointRecord p{2, 12};
        int w = 40;
        if (g.priv()->mi.rotatedPattern)
            g.gc->ops->FillSpans(window.drawable(), g.gc, 1, &p, &w, TRUE);
        else
            cfbUnnaturalTileSpans(window.drawable(), g.gc, 1, &p, &w, TRUE);
        EXPECT_EQ(s.Model(), before);
    }
}

}  // namespace
