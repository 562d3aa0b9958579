// Filled rectangles on depth-1 drawables: clipping to the composite clip
// in full integers, and the hand-over to the fill-area procedure.
#include <gtest/gtest.h>

#include <random>

#include "mfb/fill_area.h"
#include "mfb/filled_rectangles.h"
#include "mfb_fixture.h"

namespace {

using bitmodel::BitModel;
using mfbtest::MakeRegion;
using mfbtest::TestGC;
using mfbtest::TestPixmap;
using mfbtest::TestScreen;
using mfbtest::TestWindow;

// The casts narrow silently, so callers keep each coordinate within -32768..32767; the largest
// used here is 32767, the exclusive right edge of a clip.
BoxRecord Box(int x1, int y1, int x2, int y2) {
    return BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
}

// A fill-area procedure that records its calls and inverts the boxes, so
// a box given twice or missed shows in the pixels.
struct Recorder {
    int calls = 0;
    long boxes = 0;
    int lastAlu = -1;
    PixmapPtr lastPattern = nullptr;
};
// Global because a fill-area procedure has no argument that could carry test state. Reset it right
// before the draw to be counted, or the counts of an earlier draw add up.
Recorder recorder;
// A failed ASSERT returns before mfbSolidInvertArea runs, so one empty or reversed box leaves its
// whole batch undrawn.
void RecordingInvert(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern) {
    ++recorder.calls;
    recorder.boxes += count;
    recorder.lastAlu = alu;
    recorder.lastPattern = pattern;
    for (int i = 0; i < count; ++i) {
        ASSERT_LT(boxes[i].x1, boxes[i].x2);
        ASSERT_LT(boxes[i].y1, boxes[i].y2);
    }
    mfbSolidInvertArea(drawable, count, boxes, alu, pattern);
}

TEST(MfbPolyFillRect, RandomRectanglesMatchModelThroughClips) {
    std::mt19937 rng(111);
    for (bool onWindow : {false, true})
        for (bool oneBox : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << (onWindow ? "window" : "pixmap") << (oneBox ? " one clip box" : " banded clip"));
            TestScreen screen(300, 120);
            // Rectangles are relative to the drawable while the clip and the framebuffer are
            // absolute, so the clip boxes and the model's pixels are shifted by this origin.
            const int ox = onWindow ? 60 : 0, oy = onWindow ? 30 : 0;
            TestPixmap pix(200, 80, 0, screen.ptr());
            TestWindow window(screen, ox, oy, 200, 80);
            // The window's pixels lie in the framebuffer, so the comparison covers all 300x120
            // pixels and also shows drawing outside the window.
            TestPixmap& bits = onWindow ? screen.fb() : pix;
            DrawablePtr drawable = onWindow ? window.drawable() : pix.drawable();
            bitmodel::Randomize(bits.buf.words, bits.buf.total, rng);
            BitModel want = bits.Model();
            TestGC gc(screen.ptr());
            // The banded clip has bands of two, one and three boxes, one of them a single column
            // wide (40 to 41).
            if (oneBox)
                gc.SetClipBox(ox + 5, oy + 3, ox + 190, oy + 77);
            else
                gc.SetClip(
                    MakeRegion({Box(ox, oy, ox + 50, oy + 20), Box(ox + 60, oy, ox + 200, oy + 20),
                                Box(ox + 10, oy + 20, ox + 150, oy + 50), Box(ox + 0, oy + 50, ox + 3, oy + 80),
                                Box(ox + 40, oy + 50, ox + 41, oy + 80), Box(ox + 99, oy + 50, ox + 200, oy + 80)}));
            gc.priv.fillArea = RecordingInvert;
            gc.priv.mi.ropFillArea = GXxor;
            std::vector<xRectangle> rects;
            // x runs from -30 to 229 and y from -15 to 94, with sizes that may be 0, so some
            // rectangles are cut, empty or wholly outside.
            for (int i = 0; i < 60; ++i)
                rects.push_back(xRectangle{static_cast<INT16>(static_cast<int>(rng() % 260) - 30),
                                           static_cast<INT16>(static_cast<int>(rng() % 110) - 15),
                                           static_cast<CARD16>(rng() % 90), static_cast<CARD16>(rng() % 40)});
            const std::vector<xRectangle> original = rects;
            // Each rectangle flips its pixels separately, so a pixel under two of them ends as it
            // began.
            for (const xRectangle& r : rects)
                for (int y = r.y; y < r.y + r.height; ++y)
                    for (int x = r.x; x < r.x + r.width; ++x)
                        if (mfbtest::InRegion(gc.priv.mi.compositeClip, x + ox, y + oy))
                            want.Set(x + ox, y + oy, !want.Get(x + ox, y + oy));
            recorder = Recorder{};
            mfbPolyFillRect(drawable, gc.ptr(), static_cast<int>(rects.size()), rects.data());
            EXPECT_EQ(bits.Model(), want) << bits.Model().FirstDifference(want);
            // 60 rectangles against at most six clip boxes give no more than 360 pieces, which
            // must go out in one call.
            EXPECT_EQ(recorder.calls, 1);
            EXPECT_EQ(recorder.lastAlu, GXxor);
            for (std::size_t i = 0; i < rects.size(); ++i) {  // the caller's rectangles are left alone
                EXPECT_EQ(rects[i].x, original[i].x);
                EXPECT_EQ(rects[i].y, original[i].y);
            }
        }
}

// Coordinates that do not fit 16 bits once the drawable position is added
// are clipped, never wrapped.
TEST(MfbPolyFillRect, FarCoordinatesAreClippedNotWrapped) {
    struct Case {
        const char* name;
        int windowX;
        xRectangle rect;
        BoxRecord clip;
        int wantFirst, wantEnd;  // filled columns of row 0, [first, end)
    };
    // In the second case 1000 + 32000 = 33000 would wrap to -32536 in 16 bits, and adding the
    // width 40000 would reach 7464, wrongly covering the clip from 1000 to 2000. In the third,
    // -32768 + 65535 = 32767 just reaches the clip's right edge.
    const Case cases[] = {
        {"x 32760 width 100 fills to the clip edge", 0, {32760, 0, 100, 1}, Box(32700, 0, 32767, 2), 32760, 32767},
        {"x 32000 width 40000 on a window at 1000 stays off screen",
         1000,
         {32000, 0, 40000, 1},
         Box(1000, 0, 2000, 2),
         0,
         0},
        {"width 65535 from -32768 covers the clip", 0, {-32768, 0, 65535, 1}, Box(32700, 0, 32767, 2), 32700, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestScreen screen(32767, 2);
        std::memset(screen.fb().buf.words, 0, screen.fb().buf.total * 4);
        // The width shrinks as the window moves right, so x + width stays 32767 and fits the
        // 16-bit boxes TestWindow builds.
        TestWindow window(screen, c.windowX, 0, 32767 - c.windowX, 2);
        TestGC gc(screen.ptr());
        gc.SetClip(MakeRegion({c.clip}));
        gc.priv.fillArea = mfbSolidWhiteArea;
        xRectangle rect = c.rect;
        mfbPolyFillRect(window.drawable(), gc.ptr(), 1, &rect);
        const BitModel got = screen.fb().Model();
        for (int x = 0; x < 32767; ++x) ASSERT_EQ(got.Get(x, 0), x >= c.wantFirst && x < c.wantEnd) << "x " << x;
    }
}

// More boxes than the fixed buffer holds: they go out in several calls,
// none lost or repeated.
TEST(MfbPolyFillRect, ManyBoxesGoOutInBoundedBatches) {
    std::mt19937 rng(112);
    TestScreen screen(8, 8);
    TestPixmap pix(256, 64, 0, screen.ptr());
    bitmodel::Randomize(pix.buf.words, pix.buf.total, rng);
    BitModel want = pix.Model();
    TestGC gc(screen.ptr());
    std::vector<BoxRecord> clipBoxes;
    // Gaps of two columns keep the eight boxes apart in the region, so each rectangle yields eight
    // pieces.
    for (int i = 0; i < 8; ++i) clipBoxes.push_back(Box(i * 32, 0, i * 32 + 30, 64));
    gc.SetClip(MakeRegion(clipBoxes));
    gc.priv.fillArea = RecordingInvert;
    std::vector<xRectangle> rects(400, xRectangle{0, 0, 256, 64});
    // y cycles through 0 to 6 and the clip cuts the bottom at 64. y 0 occurs 58 times and the
    // others 57, so row 0 flips 58 times and is unchanged, while row 1 flips 115 times and ends
    // inverted.
    for (std::size_t i = 0; i < rects.size(); ++i) rects[i].y = static_cast<INT16>(i % 7);
    for (const xRectangle& r : rects)
        for (int y = r.y; y < 64; ++y)
            for (int x = 0; x < 256; ++x)
                if (x % 32 < 30) want.Set(x, y, !want.Get(x, y));
    recorder = Recorder{};
    mfbPolyFillRect(pix.drawable(), gc.ptr(), static_cast<int>(rects.size()), rects.data());
    // Pixels show only whether a box was drawn an odd or even number of times; the total of 3200
    // pins the number itself.
    EXPECT_EQ(recorder.boxes, 400 * 8);
    EXPECT_GT(recorder.calls, 1);
    EXPECT_EQ(pix.Model(), want);
}

TEST(MfbPolyFillRect, PlaneBitClearDrawsNothing) {
    TestScreen screen(8, 8);
    TestPixmap pix(64, 8, 0, screen.ptr());
    TestGC gc(screen.ptr());
    gc.SetClipBox(0, 0, 64, 8);
    gc.priv.fillArea = mfbSolidWhiteArea;
    // Bit 0 is the only plane of a depth-1 drawable, and 2 leaves it clear. The white fill over a
    // zeroed pixmap would show any drawing.
    gc.gc.planeMask = 2;
    xRectangle rect{0, 0, 64, 8};
    mfbPolyFillRect(pix.drawable(), gc.ptr(), 1, &rect);
    EXPECT_EQ(pix.Model(), BitModel(64, 8));
}

}  // namespace
