// Solid fills against a recorded pixel table: every raster function under
// three plane masks, through the rectangle fill on a window with a clip of
// several boxes, on a pixmap, and through the solid span fill. The runs
// start at every column mod 4 and have every width from 1 to 70 plus some
// of whole rows, so each word cut (one byte, inside one word, masked ends
// with any number of whole words between) is drawn under each function.
// Each case's pixels are hashed. QZ_FILL_GOLDEN_PRINT=1 prints the table
// anew.
#include <gtest/gtest.h>

#include "cfb_fixture.h"
#include "golden_hash.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace cfbtest;

constexpr int kScreenW = 264, kScreenH = 40;
constexpr int kPixW = 259, kPixH = 37;

PixelModel Background(int w, int h) {
    PixelModel m(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.Set(x, y, static_cast<uint8_t>((x * 7 + y * 13 + (x >> 3) * (y | 1)) & 0xFF));
    return m;
}

// Runs of every width from 1 to 70 at every column mod 4, wrapped over the
// rows, and a few long runs, some past the drawable's edges.
std::vector<xRectangle> Rectangles() {
    std::vector<xRectangle> rects;
    int y = 0;
    for (int w = 1; w <= 70; ++w)
        for (int a = 0; a < 4; ++a) {
            const int x = (a + 5 * w) % 190;
            rects.push_back(xRectangle{static_cast<INT16>(x), static_cast<INT16>(y), static_cast<CARD16>(w),
                                       static_cast<CARD16>(1 + (w + a) % 3)});
            y = (y + 3) % 34;
        }
    rects.push_back(xRectangle{-3, 2, 300, 4});
    rects.push_back(xRectangle{0, 30, 259, 2});
    rects.push_back(xRectangle{2, 10, 255, 20});
    rects.push_back(xRectangle{1, 33, 250, 9});
    return rects;
}

struct Hashes {
    uint64_t window, pixmap, spans;
};

Hashes Draw(EightBitScreen& s, int alu, uint8_t planeMask) {
    Hashes out{};
    const std::vector<xRectangle> rects = Rectangles();
    {
        TestWindow win(s.screen, 3, 1, 258, 38);
        win.SetClip({Box(3, 1, 120, 20), Box(125, 1, 261, 20), Box(3, 20, 50, 39), Box(51, 20, 261, 39)});
        s.Load(Background(kScreenW, kScreenH));
        Gc g(s.screen);
        g.Change(GCFunction | GCPlaneMask | GCForeground, {static_cast<XID>(alu), planeMask, 0x6C});
        g.Validate(win.drawable());
        std::vector<xRectangle> copy = rects;
        g.gc->ops->PolyFillRect(win.drawable(), g.gc, static_cast<int>(copy.size()), copy.data());
        out.window = GoldenHashOf(s.Model().px);
    }
    {
        TestPixmap pix(s.screen, kPixW, kPixH);
        pix.Load(Background(kPixW, kPixH));
        Gc g(s.screen);
        g.Change(GCFunction | GCPlaneMask | GCForeground, {static_cast<XID>(alu), planeMask, 0xB3});
        g.Validate(pix.drawable());
        std::vector<xRectangle> copy = rects;
        g.gc->ops->PolyFillRect(pix.drawable(), g.gc, static_cast<int>(copy.size()), copy.data());
        out.pixmap = GoldenHashOf(pix.Model().px);
    }
    {
        TestWindow win(s.screen, 1, 0, 262, 40);
        win.SetClip({Box(1, 0, 200, 25), Box(203, 0, 263, 25), Box(1, 25, 263, 40)});
        s.Load(Background(kScreenW, kScreenH));
        Gc g(s.screen);
        g.Change(GCFunction | GCPlaneMask | GCForeground, {static_cast<XID>(alu), planeMask, 0x39});
        g.Validate(win.drawable());
        std::vector<PointRecord> points;
        std::vector<int> widths;
        for (const xRectangle& r : rects)
            for (int row = 0; row < r.height; ++row) {
                points.push_back(PointRecord{r.x, static_cast<short>(r.y + row)});
                widths.push_back(r.width);
            }
        g.gc->ops->FillSpans(win.drawable(), g.gc, static_cast<int>(points.size()), points.data(), widths.data(),
                             FALSE);
        out.spans = GoldenHashOf(s.Model().px);
    }
    return out;
}

struct Golden {
    int alu;
    unsigned planeMask;
    uint64_t window, pixmap, spans;
};

const Golden kGoldens[] = {
#include "cfb_fill_goldens.inc"
};

TEST(CfbFillGolden, PixelsMatchTheRecordedTable) {
    EightBitScreen s(kScreenW, kScreenH);
    const bool print = std::getenv("QZ_FILL_GOLDEN_PRINT") != nullptr;
    size_t row = 0;
    for (int alu = 0; alu < 16; ++alu)
        for (uint8_t planeMask : {uint8_t{0xFF}, uint8_t{0x0F}, uint8_t{0xA5}}) {
            SCOPED_TRACE("alu " + std::to_string(alu) + " planes " + std::to_string(planeMask));
            const Hashes h = Draw(s, alu, planeMask);
            if (print) {
                std::printf("    {%d, 0x%02x, 0x%016llxull, 0x%016llxull, 0x%016llxull},\n", alu, planeMask,
                            static_cast<unsigned long long>(h.window), static_cast<unsigned long long>(h.pixmap),
                            static_cast<unsigned long long>(h.spans));
                continue;
            }
            ASSERT_LT(row, std::size(kGoldens));
            const Golden& g = kGoldens[row++];
            EXPECT_EQ(alu, g.alu);
            EXPECT_EQ(planeMask, g.planeMask);
            EXPECT_EQ(h.window, g.window);
            EXPECT_EQ(h.pixmap, g.pixmap);
            EXPECT_EQ(h.spans, g.spans);
        }
    if (!print) {
        EXPECT_EQ(row, std::size(kGoldens));
    }
}

}  // namespace
