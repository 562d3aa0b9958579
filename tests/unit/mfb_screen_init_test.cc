// Depth-1 private indices, private areas and the depth-1 visual.
#include <gtest/gtest.h>

#include <climits>

#include "mfb/screen_init.h"
#include "mfb_fixture.h"

namespace {

using mfbtest::TestScreen;

TEST(MfbAllocatePrivates, IndicesAndVisualArePerGeneration) {
    TestScreen first(8, 8), second(8, 8);
    mfbtest::NewGeneration();
    int windowIndex = -5, gcIndex = -5;
    ASSERT_TRUE(mfbAllocatePrivates(first.ptr(), &windowIndex, &gcIndex));
    EXPECT_EQ(windowIndex, mfbWindowPrivateIndex);
    EXPECT_EQ(gcIndex, mfbGCPrivateIndex);
    EXPECT_EQ(miGCPrivateIndex, mfbGCPrivateIndex);
    // The screen's size tables record the areas at the indices.
    ASSERT_GT(first.screen.windowPrivateLen, windowIndex);
    ASSERT_GT(first.screen.gcPrivateLen, gcIndex);
    EXPECT_EQ(first.screen.windowPrivateSizes[windowIndex], sizeof(MfbWindowPrivate));
    EXPECT_EQ(first.screen.gcPrivateSizes[gcIndex], sizeof(MfbGCPrivate));
    const VisualID vid = mfbVID;
    EXPECT_NE(vid, 0u);
    EXPECT_EQ(mfbVisual.vid, vid);
    EXPECT_EQ(mfbVisual.visualClass, StaticGray);
    EXPECT_EQ(mfbVisual.colormapEntries, 2);
    EXPECT_EQ(mfbDepth.depth, 1);
    EXPECT_EQ(mfbDepth.numVisuals, 1);
    EXPECT_EQ(mfbDepth.visualIds[0], vid);

    // A second screen of the same generation shares everything.
    int windowIndex2 = -1, gcIndex2 = -1;
    ASSERT_TRUE(mfbAllocatePrivates(second.ptr(), &windowIndex2, &gcIndex2));
    EXPECT_EQ(windowIndex2, windowIndex);
    EXPECT_EQ(gcIndex2, gcIndex);
    EXPECT_EQ(mfbVID, vid);
    EXPECT_EQ(second.screen.gcPrivateSizes[gcIndex], sizeof(MfbGCPrivate));
    ASSERT_TRUE(mfbAllocatePrivates(second.ptr(), nullptr, nullptr));  // out places are optional

    // A new generation takes the indices and the identifier anew: other
    // units asked first this time, so the indices move.
    mfbtest::NewGeneration();
    (void)AllocateWindowPrivateIndex();
    (void)AllocateGCPrivateIndex();
    ASSERT_TRUE(mfbAllocatePrivates(first.ptr(), &windowIndex2, &gcIndex2));
    EXPECT_NE(gcIndex2, gcIndex);
    EXPECT_NE(windowIndex2, windowIndex);
    EXPECT_EQ(miGCPrivateIndex, gcIndex2);
    EXPECT_NE(mfbVID, vid);
}

TEST(MfbAllocatePrivates, FailsWhenAnAreaCannotBeReserved) {
    TestScreen screen(8, 8);
    mfbtest::NewGeneration();
    // A GC block that can grow no further: the GC area cannot be reserved.
    screen.screen.totalGCSize = UINT_MAX - 1;
    int gcIndex = -1;
    EXPECT_FALSE(mfbAllocatePrivates(screen.ptr(), nullptr, &gcIndex));
    EXPECT_EQ(gcIndex, mfbGCPrivateIndex);           // the index stays taken
    EXPECT_LE(screen.screen.gcPrivateLen, gcIndex);  // and the GC table is unchanged
}

}  // namespace
