// SetSpans on depth-1 drawables against the per-pixel model: sorted and
// unsorted span lists through clips of several bands, every function.
#include <gtest/gtest.h>

#include <random>

#include "mfb/set_spans.h"
#include "mfb_fixture.h"

namespace {

using bitmodel::BitModel;
using bitmodel::Rop;
using mfbtest::MakeRegion;
using mfbtest::TestGC;
using mfbtest::TestPixmap;
using mfbtest::TestScreen;
using mfbtest::TestWindow;

// Writes spans of source bits through mfbSetSpans and mfbSetScanline and compares the destination
// with the expected bits. The random test builds a span list, applies it pixel by pixel to a model
// of the old contents, then makes the real call and compares the whole bitmap. The other two tests
// aim at edges: spans that meet clip box borders, and runs that begin partway into their span.
// Source bits are numbered from the low end of each word, and span ends are exclusive throughout.
BoxRecord Box(int x1, int y1, int x2, int y2) {
    return BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
}

// The arrays run in parallel: points, widths and firstWord share the span's index, and any
// reordering has to keep them in step.
struct SpanList {
    std::vector<PointRecord> points;
    std::vector<int> widths;
    std::vector<std::uint32_t> source;  // each span's words, packed one after another
    // Where each span starts in source. A span of width 0 has no words, so its entry equals the
    // next span's, or the size of source if it is the last.
    std::vector<std::size_t> firstWord;
};

// Starts lie from 10 pixels left of the area to 9 past its right edge and from 3 rows above it to
// 2 below. Widths run from 0 to 79, so there are empty spans, spans wholly outside and spans over
// several words.
SpanList RandomSpans(std::mt19937& rng, int ox, int oy, int w, int h, int count, bool sorted) {
    SpanList s;
    for (int i = 0; i < count; ++i) {
        s.points.push_back(PointRecord{static_cast<short>(ox - 10 + static_cast<int>(rng() % (w + 20))),
                                       static_cast<short>(oy - 3 + static_cast<int>(rng() % (h + 6)))});
        s.widths.push_back(static_cast<int>(rng() % 80));
    }
    // Orders by y only and leaves x in any order within a row. This is done before the source
    // words are made, since their number depends on the width at each index.
    if (sorted)
        for (std::size_t i = 0; i < s.points.size(); ++i)
            for (std::size_t j = i + 1; j < s.points.size(); ++j)
                if (s.points[j].y < s.points[i].y) {
                    std::swap(s.points[i], s.points[j]);
                    std::swap(s.widths[i], s.widths[j]);
                }
    for (int w2 : s.widths) {
        s.firstWord.push_back(s.source.size());
        // Rounds up to whole words: width 0 takes none, 32 takes one and 33 takes two.
        for (int k = 0; k < (w2 + 31) / 32; ++k) s.source.push_back(static_cast<std::uint32_t>(rng()));
    }
    return s;
}

// Offset 33 is bit 1 of the span's second word. The offset must be less than the span's width, or
// the bit may belong to the next span.
bool SourceBit(const SpanList& s, std::size_t span, int offset) {
    return (s.source[s.firstWord[span] + (offset >> 5)] >> (offset & 31)) & 1;
}

TEST(MfbSetSpans, SortedAndUnsortedSpansMatchModelThroughBandedClip) {
    std::mt19937 rng(51);
    for (bool onWindow : {false, true}) {
        for (int sorted : {1, 0}) {
            for (int alu = 0; alu < 16; ++alu) {
                SCOPED_TRACE(testing::Message()
                             << (onWindow ? "window" : "pixmap") << " sorted " << sorted << " alu " << alu);
                constexpr int kW = 140, kH = 20;
                TestScreen screen(220, 40);
                // Span points and clip boxes are in the coordinates of the bitmap drawn into, so
                // the window's position is added to both. At x 45 the window also starts off a
                // word boundary.
                const int ox = onWindow ? 45 : 0, oy = onWindow ? 11 : 0;
                TestPixmap pix(kW, kH, 0, screen.ptr());
                TestWindow window(screen, ox, oy, kW, kH);
                // Drawing to the window lands in the screen's framebuffer, so that is the bitmap
                // to fill and compare.
                TestPixmap& bits = onWindow ? screen.fb() : pix;
                DrawablePtr drawable = onWindow ? window.drawable() : pix.drawable();
                bitmodel::Randomize(bits.buf.words, bits.buf.total, rng);

                TestGC gc(screen.ptr());
                gc.gc.alu = static_cast<CARD8>(alu);
                gc.gc.planeMask = 0;  // SetSpans leaves the plane mask to its callers
                // Three bands. The first has a gap of 8 columns and another of just one, column
                // 64. The second is a single wide box, and the third has a box one pixel wide.
                // Spans are thus cut into several pieces, on and off word boundaries.
                gc.SetClip(
                    MakeRegion({Box(ox, oy, ox + 32, oy + 6), Box(ox + 40, oy, ox + 64, oy + 6),
                                Box(ox + 64 + 1, oy, ox + 140, oy + 6), Box(ox + 3, oy + 6, ox + 120, oy + 13),
                                Box(ox + 0, oy + 13, ox + 1, oy + 20), Box(ox + 31, oy + 13, ox + 97, oy + 20)}));
                const SpanList spans = RandomSpans(rng, ox, oy, kW, kH, 50, sorted);

                BitModel want = bits.Model();
                const long yMax = oy + kH;
                for (std::size_t i = 0; i < spans.points.size(); ++i) {
                    const int y = spans.points[i].y;
                    if (y >= yMax || y < 0) {
                        // In a sorted list no later span can lie higher, so the loop may stop
                        // here. An unsorted list may still come back into range and has to go on.
                        if (sorted && y >= yMax) break;
                        continue;
                    }
                    for (int k = 0; k < spans.widths[i]; ++k) {
                        const int x = spans.points[i].x + k;
                        if (!mfbtest::InRegion(gc.priv.mi.compositeClip, x, y)) continue;
                        // The source bit is counted from the span's own start, even when its left
                        // part is clipped. Spans may overlap, so each works on what the earlier
                        // ones left, in list order.
                        want.Set(x, y, Rop(alu, SourceBit(spans, i, k), want.Get(x, y)));
                    }
                }
                std::vector<PointRecord> points = spans.points;
                std::vector<int> widths = spans.widths;
                std::vector<std::uint32_t> source = spans.source;
                source.push_back(0);  // never empty
                mfbSetSpans(drawable, gc.ptr(), reinterpret_cast<char*>(source.data()), points.data(), widths.data(),
                            static_cast<int>(points.size()), sorted);
                const BitModel got = bits.Model();
                ASSERT_EQ(got, want) << got.FirstDifference(want);
            }
        }
    }
}

// Edges against clip boxes: a span of the second band, and a span ending
// exactly at the left edge of a box on a word boundary.
TEST(MfbSetSpans, SpanEdgesAgainstClipBoxes) {
    struct Case {
        const char* name;
        int x, y, width;
        int sorted;
        // The three words of the 96-pixel row that the span lies on.
        std::uint32_t wantRow[3];
    };
    // The crossing span covers pixels 60 to 67 and the box starts at 64, so only the low four bits
    // of word 2 are set. The span from 40 of width 24 ends at 64, exclusive, and must leave that
    // word alone. In the second band the box ends at 64, so words 0 and 1 fill and word 2 stays
    // clear.
    const Case cases[] = {
        {"sorted span in the second band", 0, 3, 96, 1, {0xFFFFFFFFu, 0xFFFFFFFFu, 0}},
        {"unsorted span in the second band", 0, 3, 96, 0, {0xFFFFFFFFu, 0xFFFFFFFFu, 0}},
        {"span ending at a box's left edge", 40, 0, 24, 1, {0, 0, 0}},
        {"span crossing into the box", 60, 0, 8, 1, {0, 0, 0xFu}},
    };
    TestScreen screen(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pixmap for each case, so bits set by one case cannot show up in the next.
        TestPixmap pix(96, 6, 0, screen.ptr());
        TestGC gc(screen.ptr());
        // First band: only a box from x 64; second band: x 0 to 64.
        gc.SetClip(MakeRegion({Box(64, 0, 96, 2), Box(0, 2, 64, 6)}));
        // 128 set bits, more than the widest span of 96 needs.
        std::uint32_t source[4] = {~0u, ~0u, ~0u, ~0u};
        PointRecord point{static_cast<short>(c.x), static_cast<short>(c.y)};
        int width = c.width;
        mfbSetSpans(pix.drawable(), gc.ptr(), reinterpret_cast<char*>(source), &point, &width, 1, c.sorted);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(pix.buf.words[c.y * 3 + i], c.wantRow[i]) << "word " << i;
    }
}

// mfbSetScanline writes only [first, end) and reads the span from its own
// start, whatever the offsets.
TEST(MfbSetScanline, WritesTheRunFromTheSpanAtEveryOffset) {
    std::mt19937 rng(52);
    // The largest values stay in bounds: the last pixel is 39 + 33 + 69 - 1 = 140 of 256, and the
    // last source bit is 33 + 69 - 1 = 101 of 128.
    for (int spanX = 0; spanX < 40; ++spanX)
        for (int skip = 0; skip < 35; skip += 3)
            for (int n = 1; n < 70; n += 4) {
                std::uint32_t row[8];
                bitmodel::Randomize(row, 8, rng);
                std::uint32_t span[4];
                bitmodel::Randomize(span, 4, rng);
                const BitModel before = BitModel::FromWords(row, 8, 256, 1);
                BitModel want = before;
                // With spanX 5 and skip 33 the first pixel written is 38, and it takes bit 33 of
                // the span, not bit 0.
                for (int k = 0; k < n; ++k)
                    want.Set(spanX + skip + k, 0, (span[(skip + k) >> 5] >> ((skip + k) & 31)) & 1);
                mfbSetScanline(0, spanX, spanX + skip, spanX + skip + n, span, GXcopy, row, 8);
                // Compares the full 256 pixels, so a write before the run or past its end fails
                // too.
                ASSERT_EQ(BitModel::FromWords(row, 8, 256, 1), want)
                    << "spanX " << spanX << " skip " << skip << " n " << n;
            }
}

}  // namespace
