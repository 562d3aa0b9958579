// Segments become two-point polylines, so they look exactly like lines.
#include <gtest/gtest.h>

#include "mi/segments.h"
#include "mi/zero_width_lines.h"
#include "recording_drawable.h"

namespace {

TEST(MiPolySegment, EachSegmentIsATwoPointPolyline) {
    rec::Recorder r(20, 20);
    r.ForwardPolylines(miZeroLine);
    xSegment segs[2] = {{1, 1, 5, 1}, {3, 10, 3, 6}};
    miPolySegment(r.drawable(), r.gc(), 2, segs);
    ASSERT_EQ(r.polylines.size(), 2u);
    for (const auto& call : r.polylines) {
        EXPECT_EQ(call.mode, CoordModeOrigin);
        EXPECT_EQ(call.points.size(), 2u);
    }
    EXPECT_EQ(r.polylines[1].points[0].y, 10);
    EXPECT_EQ(r.polylines[1].points[1].y, 6);
    // Both ends lit with the default cap.
    EXPECT_EQ(r.Lit().size(), 5u + 5u);
}

}  // namespace
