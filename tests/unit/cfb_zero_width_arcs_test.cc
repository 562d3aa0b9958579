// Thin solid arcs of eight-bit drawables: arcs inside the clip are walked
// by the framebuffer and must set the bytes the generic zero-width arc
// code sets for the same arc (a FillTiled GC with a 1x1 tile goes there),
// under GXcopy, GXxor and a general rop; odd circles are symmetric; wide
// ellipses go to the generic wide arc code; arcs partly outside the clip
// or past the 16-bit range set nothing outside it.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include "cfb/graphics_contexts.h"
#include "cfb/zero_width_arcs.h"
#include "mi/arcs.h"
#include "mi/zero_width_arcs.h"

namespace {

using namespace cfbtest;

class CfbZeroArc : public testing::Test {
protected:
    EightBitScreen s{64, 32};
    std::mt19937 rng{7118};

    // A GC drawing pixel under alu; tiled: FillTiled with a 1x1 tile of the
    // pixel, which the GC routes to the generic arc code.
    void Setup(Gc& g, DrawablePtr d, int alu, std::uint8_t pixel, bool tiled, TestPixmap* tile) {
        g.Change(GCFunction | GCForeground, {static_cast<XID>(alu), pixel});
        if (tiled) {
            tile->bytes()[0] = pixel;
            g.SetPixmap(GCTile, tile->pixmap);
            g.Change(GCFillStyle, {FillTiled});
        }
        g.Validate(d);
    }

    // The arcs drawn by the framebuffer walk and by the generic code, from
    // the same random start.
    std::pair<PixelModel, PixelModel> Both(int w, int h, std::vector<xArc> arcs, int alu,
                                           const std::vector<xRectangle>& clip = {}) {
        const PixelModel start = PixelModel::Random(w, h, rng);
        const auto pixel = static_cast<std::uint8_t>(rng() | 1);
        PixelModel out[2];
        for (int k = 0; k < 2; ++k) {
            TestPixmap pm(s.screen, w, h);
            TestPixmap tile(s.screen, 1, 1);
            pm.Load(start);
            Gc g(s.screen);
            if (!clip.empty()) g.SetClipRects(clip);
            Setup(g, pm.drawable(), alu, pixel, k == 1, &tile);
            if (k == 0)
                EXPECT_NE(g.ptr()->ops->PolyArc, miZeroPolyArc);
            else
                EXPECT_EQ(g.ptr()->ops->PolyArc, miZeroPolyArc);
            std::vector<xArc> copy = arcs;
            g.ptr()->ops->PolyArc(pm.drawable(), g.ptr(), static_cast<int>(copy.size()), copy.data());
            out[k] = pm.Model();
        }
        return {out[0], out[1]};
    }
};

xArc Arc(int x, int y, int w, int h, int a1 = 0, int a2 = 360 * 64) {
    return xArc{static_cast<INT16>(x),  static_cast<INT16>(y),  static_cast<CARD16>(w),
                static_cast<CARD16>(h), static_cast<INT16>(a1), static_cast<INT16>(a2)};
}

TEST_F(CfbZeroArc, CirclesMatchTheGenericCode) {
    for (int alu : {GXcopy, GXxor, GXand}) {
        for (int d = 1; d <= 40; ++d) {
            SCOPED_TRACE(testing::Message() << "alu " << alu << " diameter " << d);
            auto [walk, generic] = Both(48, 48, {Arc(2, 3, d, d)}, alu);
            ASSERT_EQ(walk, generic) << walk.FirstDifference(generic);
        }
    }
}

TEST_F(CfbZeroArc, EllipsesAndPartialArcsMatchTheGenericCode) {
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const int alu = trial % 3 == 0 ? GXxor : (trial % 3 == 1 ? GXcopy : GXor);
        const int w = static_cast<int>(rng() % 50), h = static_cast<int>(rng() % 50);
        const bool partial = trial & 1;
        const int a1 = partial ? static_cast<int>(rng() % 46080) - 23040 : 0;
        const int a2 = partial ? static_cast<int>(rng() % 46080) - 23040 : 23040;
        auto [walk, generic] = Both(56, 56, {Arc(3, 2, w, h, a1, a2)}, alu);
        ASSERT_EQ(walk, generic) << walk.FirstDifference(generic) << " arc " << w << "x" << h << " " << a1 << " " << a2;
    }
}

TEST_F(CfbZeroArc, OddCircleIsSymmetric) {
    for (int d : {5, 11, 25, 39}) {
        SCOPED_TRACE(d);
        TestPixmap pm(s.screen, 44, 44);
        std::memset(pm.bytes(), 0, static_cast<std::size_t>(pm.pixmap->rowBytes) * 44);
        Gc g(s.screen);
        g.Change(GCForeground, {9});
        g.Validate(pm.drawable());
        xArc a = Arc(1, 1, d, d);
        g.ptr()->ops->PolyArc(pm.drawable(), g.ptr(), 1, &a);
        const PixelModel m = pm.Model();
        int count = 0;
        for (int y = 1; y <= 1 + d; ++y)
            for (int x = 1; x <= 1 + d; ++x) {
                count += m.Get(x, y) != 0;
                EXPECT_EQ(m.Get(x, y), m.Get(2 + d - x, y)) << x << "," << y;
                EXPECT_EQ(m.Get(x, y), m.Get(x, 2 + d - y)) << x << "," << y;
            }
        EXPECT_GT(count, 0);
    }
}

// A 2000-pixel circle inside the clip is walked, and matches the generic
// code; an 801x10 ellipse is drawn exactly as the generic wide arc code
// draws it.
TEST_F(CfbZeroArc, LargeArcs) {
    {
        auto [walk, generic] = Both(2004, 2004, {Arc(1, 1, 2000, 2000)}, GXxor);
        ASSERT_EQ(walk, generic) << walk.FirstDifference(generic);
    }
    TestPixmap a(s.screen, 820, 16), b(s.screen, 820, 16);
    const PixelModel start = PixelModel::Random(820, 16, rng);
    a.Load(start);
    b.Load(start);
    Gc g(s.screen);
    g.Change(GCForeground, {0x44});
    g.Validate(a.drawable());
    xArc arc = Arc(4, 2, 801, 10);
    g.ptr()->ops->PolyArc(a.drawable(), g.ptr(), 1, &arc);
    arc = Arc(4, 2, 801, 10);
    miPolyArc(b.drawable(), g.ptr(), 1, &arc);
    EXPECT_EQ(a.Model(), b.Model());
    EXPECT_NE(a.Model(), start);
}

// Arcs partly outside the clip or past 32767: the generic code clips them.
TEST_F(CfbZeroArc, ClippedAndFarArcs) {
    const std::vector<xRectangle> clip{{5, 5, 20, 14}, {30, 2, 10, 10}};
    RegionHolder region = MakeRegion({Box(5, 5, 25, 19), Box(30, 2, 40, 12)});
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<xArc> arcs;
        auto coord = [&]() {
            return trial & 1 ? static_cast<int>(rng() % 65536) - 32768 : static_cast<int>(rng() % 60) - 10;
        };
        const int w = static_cast<int>(rng() % (trial & 2 ? 65535 : 40));
        arcs.push_back(Arc(coord(), coord(), w, trial & 4 ? w : static_cast<int>(rng() % 40),
                           static_cast<int>(rng() % 23040), static_cast<int>(rng() % 23040)));
        arcs.push_back(Arc(static_cast<int>(rng() % 40), static_cast<int>(rng() % 20), 6, 6));
        const PixelModel start = PixelModel::Random(48, 24, rng);
        TestPixmap pm(s.screen, 48, 24);
        pm.Load(start);
        Gc g(s.screen);
        g.SetClipRects(clip);
        g.Change(GCFunction | GCForeground, {GXxor, 0xFF});
        g.Validate(pm.drawable());
        // Circles of 65535 pixels make the generic code walk long; keep
        // the far circles to the moderate ones.
        if (arcs[0].width == arcs[0].height && arcs[0].width > 4000) arcs[0].width = arcs[0].height = 4000;
        g.ptr()->ops->PolyArc(pm.drawable(), g.ptr(), 2, arcs.data());
        const PixelModel got = pm.Model();
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 48; ++x)
                if (!InRegion(region.get(), x, y)) {
                    ASSERT_EQ(got.Get(x, y), start.Get(x, y)) << x << "," << y;
                }
    }
}

}  // namespace
