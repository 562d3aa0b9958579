// The eight-bit word masks and the cut of a run of pixels into words,
// checked against a per-pixel model of which bytes a run covers.
#include <gtest/gtest.h>

#include "cfb/pixel_masks.h"

namespace {

// The mask of the pixels of [from, to) that fall into word `word`, built
// byte by byte.
CfbBits ModelMask(int word, int from, int to) {
    CfbBits m = 0;
    for (int p = 0; p < 4; p++) {
        const int x = word * 4 + p;
        if (x >= from && x < to) m |= CfbBits{0xFF} << (8 * p);
    }
    return m;
}

TEST(CfbMasks, TablesHoldTheirPixels) {
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cfbstarttab[i], i == 0 ? 0 : ModelMask(0, i, 4));
        EXPECT_EQ(cfbendtab[i], i == 0 ? 0 : ModelMask(0, 0, i));
        EXPECT_EQ(cfbstartpartial[i], ModelMask(0, i, 4));
        EXPECT_EQ(cfbendpartial[i], i == 0 ? CFB_ALL_ONES : ModelMask(0, 0, i));
        EXPECT_EQ(cfbmask[i], ModelMask(0, i, i + 1));
        EXPECT_EQ(cfbrmask[i], ~cfbmask[i]);
    }
}

TEST(CfbMasks, RunsAreCutIntoMaskedAndWholeWords) {
    struct Case {
        int x, width;
        CfbBits start, end;
        int whole;
    };
    const Case cases[] = {
        {2, 2, 0xFFFF0000u, 0, 0},
        {2, 3, 0xFFFF0000u, 0x000000FFu, 0},
        {0, 8, 0, 0, 2},
        {0, 4, 0xFFFFFFFFu, 0, 0},
        {1, 1, 0x0000FF00u, 0, 0},
        {3, 10, 0xFF000000u, 0x000000FFu, 2},
        {3, 14, 0xFF000000u, 0x000000FFu, 3},
        {4, 5, 0, 0x000000FFu, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " width " << c.width);
        const CfbRunMasks m = cfbMaskRun(c.x, c.width);
        EXPECT_EQ(m.startMask, c.start);
        EXPECT_EQ(m.endMask, c.end);
        EXPECT_EQ(m.wholeWords, c.whole);
    }
}

// Every run of widths 1 to 40 from x 0 to 11 covers exactly its pixels.
TEST(CfbMasks, EveryCutCoversExactlyTheRun) {
    for (int x = 0; x < 12; x++) {
        for (int w = 1; w <= 40; w++) {
            SCOPED_TRACE(testing::Message() << "x " << x << " width " << w);
            const CfbRunMasks m = cfbMaskRun(x, w);
            int word = x >> CFB_PWSH;
            if (m.startMask) {
                EXPECT_EQ(m.startMask, ModelMask(word, x, x + w));
                word++;
            }
            for (int i = 0; i < m.wholeWords; i++, word++) EXPECT_EQ(ModelMask(word, x, x + w), CFB_ALL_ONES);
            if (m.endMask) {
                EXPECT_EQ(m.endMask, ModelMask(word, x, x + w));
                word++;
            }
            EXPECT_EQ(word, (x + w + 3) >> CFB_PWSH) << "no pixel left out";
        }
    }
}

TEST(CfbMasks, PixelLayoutAndRowBytes) {
    // Pixel 5 is byte 5 of the row: word 1, bits 8 to 15.
    EXPECT_EQ(5 >> CFB_PWSH, 1);
    EXPECT_EQ(cfbmask[5 & CFB_PIM], 0x0000FF00u);
    EXPECT_EQ(cfbRowBytes(1280), 1280u);
    EXPECT_EQ(cfbRowBytes(5), 8u);
    EXPECT_EQ(cfbFillWord(0x1A5), 0xA5A5A5A5u);
    EXPECT_EQ(cfbMaskedStore(0x11223344u, 0xAABBCCDDu, 0x00FFFF00u), 0x11BBCC44u);
}

}  // namespace
