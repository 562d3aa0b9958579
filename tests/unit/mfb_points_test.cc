// Points on depth-1 drawables against the per-pixel model.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "mfb/points.h"
#include "mfb_fixture.h"

namespace {

using bitmodel::BitModel;
using mfbtest::MakeRegion;
using mfbtest::TestGC;
using mfbtest::TestPixmap;
using mfbtest::TestScreen;
using mfbtest::TestWindow;

BoxRecord Box(int x1, int y1, int x2, int y2) {
    return BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
}

// Each combination draws 300 points into random bits, once into a pixmap and once through a
// window. The model is updated point by point in the same order, so a point hit twice under
// inversion returns to its old value in both.
TEST(MfbPolyPoint, RandomPointsMatchModelForEveryReducedFunction) {
    std::mt19937 rng(121);
    for (bool onWindow : {false, true})
        for (int mode : {CoordModeOrigin, CoordModePrevious})
            for (int rop : {RROP_BLACK, RROP_NOP, RROP_INVERT, RROP_WHITE}) {
                SCOPED_TRACE(testing::Message()
                             << (onWindow ? "window" : "pixmap") << " mode " << mode << " rop " << rop);
                TestScreen screen(200, 80);
                // Points are relative to the drawable, while the clip and the model use positions
                // in the bitmap; these offsets convert between them.
                const int ox = onWindow ? 50 : 0, oy = onWindow ? 20 : 0;
                TestPixmap pix(120, 50, 0, screen.ptr());
                TestWindow window(screen, ox, oy, 120, 50);
                // Drawing to the window changes the screen's own bitmap, so that is the one to
                // fill, model and compare. Checking all of it also catches pixels written outside
                // the window.
                TestPixmap& bits = onWindow ? screen.fb() : pix;
                bitmodel::Randomize(bits.buf.words, bits.buf.total, rng);
                BitModel want = bits.Model();
                TestGC gc(screen.ptr());
                // The two upper boxes leave a gap from column 40 to 50, and the lower box is
                // narrower than the drawable on both sides, so points can be clipped well inside
                // the drawable too.
                gc.SetClip(MakeRegion({Box(ox, oy, ox + 40, oy + 20), Box(ox + 50, oy, ox + 120, oy + 20),
                                       Box(ox + 7, oy + 20, ox + 100, oy + 50)}));
                // The reduced function is set directly in the GC's private data, so no raster
                // function or validation is involved.
                gc.priv.mi.rop = static_cast<unsigned char>(rop);
                std::vector<PointRecord> points;
                int ax = 0, ay = 0;
                for (int i = 0; i < 300; ++i) {
                    // x runs from -10 to 129 and y from -5 to 54, which goes past the 120 by 50
                    // drawable on all four sides.
                    const int x = static_cast<int>(rng() % 140) - 10, y = static_cast<int>(rng() % 60) - 5;
                    if (mode == CoordModePrevious && i > 0)
                        points.push_back(PointRecord{static_cast<short>(x - ax), static_cast<short>(y - ay)});
                    else
                        points.push_back(PointRecord{static_cast<short>(x), static_cast<short>(y)});
                    // The position is kept before the clip test, because a clipped point still
                    // counts as the base for the next difference. Skipping it would shift the
                    // later points.
                    ax = x;
                    ay = y;
                    if (!mfbtest::InRegion(gc.priv.mi.compositeClip, x + ox, y + oy)) continue;
                    const bool old = want.Get(x + ox, y + oy);
                    want.Set(x + ox, y + oy,
                             rop == RROP_BLACK    ? false
                             : rop == RROP_WHITE  ? true
                             : rop == RROP_INVERT ? !old
                                                  : old);
                }
                const std::vector<PointRecord> original = points;
                mfbPolyPoint(onWindow ? window.drawable() : pix.drawable(), gc.ptr(), mode,
                             static_cast<int>(points.size()), points.data());
                EXPECT_EQ(bits.Model(), want) << bits.Model().FirstDifference(want);
                // The caller's list must survive the call; adding up differences in place would
                // change x in previous mode.
                for (std::size_t i = 0; i < points.size(); ++i) ASSERT_EQ(points[i].x, original[i].x);
            }
}

TEST(MfbPolyPoint, PreviousModeNoOpPlaneMaskAndFarPoints) {
    struct Case {
        const char* name;
        int windowX;
        int mode;
        std::vector<PointRecord> points;
        int rop;
        CARD32 planeMask;
        std::vector<int> wantSet;  // columns of row 10 that end up set
    };
    // In the 16-bit case the position goes 32000, then 33000, which exceeds 32767 and is dropped,
    // then 33000 - 32767 = 233, which is drawn. A dropped point still moves the position. In the
    // last case the window's 1000 is added to 32000 with the same excess, and nothing may wrap
    // onto the screen.
    const Case cases[] = {
        {"previous mode steps", 0, CoordModePrevious, {{10, 10}, {1, 0}, {1, 0}}, RROP_WHITE, ~0u, {10, 11, 12}},
        {"no-op function changes nothing", 0, CoordModeOrigin, {{10, 10}}, RROP_NOP, ~0u, {}},
        {"plane bit clear changes nothing", 0, CoordModeOrigin, {{10, 10}}, RROP_WHITE, 0xFEu, {}},
        {"sums beyond 16 bits are dropped",
         0,
         CoordModePrevious,
         {{32000, 10}, {1000, 0}, {-32767, 0}},
         RROP_WHITE,
         ~0u,
         {233}},
        {"a window far right keeps the point off screen", 1000, CoordModeOrigin, {{32000, 10}}, RROP_WHITE, ~0u, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestScreen screen(2048, 16);
        // The count is in 32-bit words, hence the factor of 4.
        std::memset(screen.fb().buf.words, 0, screen.fb().buf.total * 4);
        // The window reaches from its left edge to the end of the screen, so columns of the window
        // and of the screen differ by windowX.
        TestWindow window(screen, c.windowX, 0, 2048 - c.windowX, 16);
        TestGC gc(screen.ptr());
        gc.SetClipBox(c.windowX, 0, 2048, 16);
        gc.priv.mi.rop = static_cast<unsigned char>(c.rop);
        gc.gc.planeMask = c.planeMask;
        std::vector<PointRecord> points = c.points;
        mfbPolyPoint(window.drawable(), gc.ptr(), c.mode, static_cast<int>(points.size()), points.data());
        const BitModel got = screen.fb().Model();
        // Every column of row 10 is compared, so a point that landed in a wrong column fails the
        // test as well as a missing one.
        for (int x = 0; x < 2048; ++x) {
            const bool want = std::find(c.wantSet.begin(), c.wantSet.end(), x) != c.wantSet.end();
            ASSERT_EQ(got.Get(x, 10), want) << "x " << x;
        }
    }
}

}  // namespace
