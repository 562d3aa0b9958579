// Filled rectangles as spans: one FillSpans call per rectangle, and
// translated coordinates that are cut at the 16-bit limits, never wrapped.
#include <gtest/gtest.h>

#include "mi/filled_rectangles.h"
#include "recording_drawable.h"

namespace {

using rec::Span;

TEST(MiPolyFillRect, EachRectangleIsOneCallOfOneSpanPerRow) {
    rec::Recorder r(40, 40);
    // One rectangle with area, one without rows and one without columns. The empty two still have
    // to produce their own FillSpans call, so the count of calls matches the count of rectangles.
    xRectangle rects[3] = {{2, 3, 4, 2}, {10, 10, 5, 0}, {20, 20, 0, 3}};
    miPolyFillRect(r.drawable(), r.gc(), 3, rects);
    ASSERT_EQ(r.fillSpans.size(), 3u);
    EXPECT_EQ(r.fillSpans[0].spans, (std::vector<Span>{{2, 3, 4}, {2, 4, 4}}));
    EXPECT_TRUE(r.fillSpans[0].sorted);
    EXPECT_TRUE(r.fillSpans[1].spans.empty());  // height 0
    EXPECT_EQ(r.fillSpans[2].spans, (std::vector<Span>{{20, 20, 0}, {20, 21, 0}, {20, 22, 0}}));
    // The first rectangle alone lights pixels: 4 columns by 2 rows.
    EXPECT_EQ(r.Lit().size(), 8u);
}

TEST(MiPolyFillRect, TranslationIsCutAtTheLimitsNotWrapped) {
    struct Case {
        const char* name;
        int originX;
        xRectangle rect;
        std::vector<Span> spans;  // screen coordinates
        short storedX;
    };
    // Ends are exclusive: 31700 + 1000 = 32700 and 68 columns reach pixel 32767. On the left,
    // -32000 - 1000 = -33000 loses 232 of its 1000 columns, which leaves 768 from -32768.
    const Case cases[] = {
        {"inside", 100, {5, 1, 3, 1}, {{105, 21, 3}}, 105},
        {"cut at 32767", 1000, {31700, 1, 100, 2}, {{32700, 21, 68}, {32700, 22, 68}}, 32700},
        {"wholly beyond 32767 is dropped", 1000, {32000, 1, 50, 1}, {}, 32767},
        {"cut at -32768", -1000, {-32000, 1, 1000, 1}, {{-32768, 21, 768}}, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(100, 10, c.originX, 20);
        // The fill writes the translated corner back into the rectangle it is given, so it gets a
        // copy of the const table entry.
        xRectangle rect = c.rect;
        miPolyFillRect(r.drawable(), r.gc(), 1, &rect);
        ASSERT_EQ(r.fillSpans.size(), 1u);
        EXPECT_EQ(r.fillSpans[0].spans, c.spans);
        EXPECT_EQ(rect.x, c.storedX);
        EXPECT_EQ(rect.y, 21);
    }
}

TEST(MiPolyFillRect, RowsBeyondTheSpanRangeAreDropped) {
    rec::Recorder r(10, 10, 0, 30000);
    // Rows 32760 to 32767 fit the 16-bit range, which makes 8 of the 20.
    xRectangle rect{0, 2760, 1, 20};  // rows 32760 .. 32779 on the screen
    miPolyFillRect(r.drawable(), r.gc(), 1, &rect);
    ASSERT_EQ(r.fillSpans.size(), 1u);
    EXPECT_EQ(r.fillSpans[0].spans.size(), 8u);
    EXPECT_EQ(r.fillSpans[0].spans.back().y, 32767);
}

TEST(MiPolyFillRect, TallRectanglesUseTheHeapAndDrawNothingWithoutIt) {
    rec::Recorder r(4, 4);
    xRectangle rect{0, 0, 2, 30000};
    miPolyFillRect(r.drawable(), r.gc(), 1, &rect);
    ASSERT_EQ(r.fillSpans.size(), 1u);
    EXPECT_EQ(r.fillSpans[0].spans.size(), 30000u);

    r.Clear();
    // Fails the next allocation, which is the span storage for the 30000 rows. The injection is
    // switched off again before the result is checked.
    allocfault::FailNth(1);
    miPolyFillRect(r.drawable(), r.gc(), 1, &rect);
    allocfault::FailNth(0);
    EXPECT_TRUE(r.fillSpans.empty());
}

}  // namespace
