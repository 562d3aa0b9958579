// Depth-1 private indices, private areas and the depth-1 visual.
#include <gtest/gtest.h>

#include "mfb/mfbscrinit.h"
#include "mfb_fixture.h"

namespace {

using mfbtest::TestScreen;

TEST(MfbAllocatePrivates, IndicesAndVisualArePerGeneration) {
    TestScreen first(8, 8), second(8, 8);
    serverGeneration += 1;
    int windowIndex = -5, gcIndex = -5;
    ASSERT_TRUE(mfbAllocatePrivates(first.ptr(), &windowIndex, &gcIndex));
    EXPECT_EQ(windowIndex, mfbWindowPrivateIndex);
    EXPECT_EQ(gcIndex, mfbGCPrivateIndex);
    EXPECT_EQ(miGCPrivateIndex, mfbGCPrivateIndex);
    EXPECT_EQ(mfbfake::lastWindowArea, sizeof(MfbWindowPrivate));
    EXPECT_EQ(mfbfake::lastGCArea, sizeof(MfbGCPrivate));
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
    ASSERT_TRUE(mfbAllocatePrivates(second.ptr(), nullptr, nullptr));    // out places are optional

    // After a reset the indices and the identifier are taken anew.
    serverGeneration += 1;
    ASSERT_TRUE(mfbAllocatePrivates(first.ptr(), &windowIndex2, &gcIndex2));
    EXPECT_NE(gcIndex2, gcIndex);
    EXPECT_NE(windowIndex2, windowIndex);
    EXPECT_NE(mfbVID, vid);
}

TEST(MfbAllocatePrivates, FailsWhenAnAreaCannotBeReserved) {
    TestScreen screen(8, 8);
    mfbfake::failPrivateArea = true;
    int gcIndex = -1;
    EXPECT_FALSE(mfbAllocatePrivates(screen.ptr(), nullptr, &gcIndex));
    mfbfake::failPrivateArea = false;
    EXPECT_EQ(gcIndex, mfbGCPrivateIndex);     // the index stays taken
}

}  // namespace
