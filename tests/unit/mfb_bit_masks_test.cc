// The bit tables and raster-function helpers against the per-bit model.
// The tables' formulas are checked at compile time by the unit itself;
// here the word operations are judged bit by bit on random words.
#include <gtest/gtest.h>

#include <random>

#include "bit_model.h"
#include "mfb/bit_masks.h"

namespace {

// The merge formula and its masked form give, on every bit of random
// words, the function's truth table (and the old bit outside the mask).
TEST(MfbMaskbits, MergeFormulaMatchesTruthTableOnRandomWords) {
    std::mt19937 rng(1);
    for (int f = 0; f < 16; ++f) {
        for (int round = 0; round < 64; ++round) {
            const MfbBits s = rng(), d = rng(), m = rng();
            const MfbBits whole = mfbMergeRop(mergeRopBits[f], s, d);
            const MfbBits masked = mfbMergeRopMask(mergeRopBits[f], s, d, m);
            for (int b = 0; b < 32; ++b) {
                const bool want = bitmodel::Rop(f, (s >> b) & 1, (d >> b) & 1);
                ASSERT_EQ((whole >> b) & 1, want) << "f " << f << " bit " << b;
                ASSERT_EQ((masked >> b) & 1, ((m >> b) & 1) ? want : ((d >> b) & 1)) << "f " << f << " bit " << b;
            }
        }
    }
}

// A run of w pixels from x split the way the copy and fill code splits
// it covers exactly pixels x .. x + w - 1.
TEST(MfbMaskbits, RunSplitCoversExactlyTheRun) {
    for (int x = 0; x < 96; ++x) {
        for (int w = 1; w <= 70; ++w) {
            std::vector<bool> covered(200, false);
            const int offset = x & 31;
            auto mark = [&](int word, MfbBits m) {
                for (int b = 0; b < 32; ++b)
                    if ((m >> b) & 1) covered[word * 32 + b] = true;
            };
            if (offset + w <= 32) {
                mark(x >> 5, partmasks[offset][w & 31]);
            } else {
                const MfbBits start = starttab[offset], end = endtab[(x + w) & 31];
                const int middle = start ? (w - (32 - offset)) >> 5 : w >> 5;
                int word = x >> 5;
                if (start) mark(word++, start);
                for (int i = 0; i < middle; ++i) mark(word++, MFB_ALL_ONES);
                if (end) mark(word, end);
            }
            for (int p = 0; p < 200; ++p)
                ASSERT_EQ(covered[p], p >= x && p < x + w) << "x " << x << " w " << w << " pixel " << p;
        }
    }
}

TEST(MfbMaskbits, FetchBitsReadsAcrossWordBoundaries) {
    const MfbBits row[3] = {0xF0000001u, 0x0000000Fu, 0x80000000u};
    struct Case {
        long first;
        int n;
        MfbBits want;
    };
    const Case cases[] = {{0, 1, 1},  {28, 8, 0xFF},         {31, 2, 0x3},      {36, 28, 0}, {0, 32, 0xF0000001u},
                          {95, 1, 1}, {64, 32, 0x80000000u}, {80, 16, 0x8000u}, {60, 32, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " n " << c.n);
        EXPECT_EQ(mfbFetchBits(row, c.first, c.n), c.want);
    }
}

TEST(MfbMaskbits, FloorModKeepsEveryOffsetInRange) {
    for (long m : {1L, 3L, 16L, 32L, 1000L})
        for (long n = -3000; n <= 3000; ++n) {
            const int r = mfbFloorMod(n, m);
            ASSERT_TRUE(r >= 0 && r < m);
            ASSERT_EQ((n - r) % m, 0);
        }
}

}  // namespace
