// GetSpans of depth-1 drawables against the per-pixel model, with pixel
// data allocated at its exact size so reads outside it stop the sanitized
// build.
#include <gtest/gtest.h>

#include <random>

#include "mfb/get_spans.h"
#include "mfb_fixture.h"

namespace {

using bitmodel::BitModel;
using mfbtest::TestPixmap;
using mfbtest::TestScreen;
using mfbtest::TestWindow;

// The words GetSpans must give for the spans: the row's pixels inside the
// padded row, zero elsewhere and in the padding of the last word.
std::vector<std::uint32_t> Expected(const BitModel& padded, const std::vector<PointRecord>& points,
                                    const std::vector<int>& widths) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int words = (widths[i] + 31) / 32;
        const std::size_t base = out.size();
        out.resize(base + words, 0);
        for (int k = 0; k < widths[i]; ++k) {
            const int x = points[i].x + k, y = points[i].y;
            if (padded.Inside(x, y) && padded.Get(x, y)) out[base + (k >> 5)] |= 1u << (k & 31);
        }
    }
    return out;
}

TEST(MfbGetSpans, SpansMatchModelInsideAndOutsideThePixelData) {
    std::mt19937 rng(61);
    for (bool onWindow : {false, true}) {
        SCOPED_TRACE(onWindow ? "window" : "pixmap");
        constexpr int kW = 100, kH = 12;
        TestScreen screen(150, 30);
        TestPixmap pix(kW, kH, 0, screen.ptr());
        TestWindow window(screen, 21, 7, kW, kH);
        TestPixmap& bits = onWindow ? screen.fb() : pix;
        bitmodel::Randomize(bits.buf.words, bits.buf.total, rng);
        // The padded row is readable: the model covers whole words.
        const BitModel padded =
            BitModel::FromWords(bits.buf.words, bits.buf.stride, static_cast<int>(bits.buf.stride * 32), bits.buf.rows);
        std::vector<PointRecord> points;
        std::vector<int> widths;
        const int span = static_cast<int>(bits.buf.stride * 32);
        for (int i = 0; i < 300; ++i) {
            points.push_back(PointRecord{static_cast<short>(static_cast<int>(rng() % (span + 40)) - 20),
                                         static_cast<short>(static_cast<int>(rng() % (bits.buf.rows + 4)) - 2)});
            widths.push_back(static_cast<int>(rng() % 100));
        }
        const std::vector<std::uint32_t> want = Expected(padded, points, widths);
        std::vector<std::uint32_t> got(want.size() + 1, 0xDEADBEEFu);
        bits.buf.PoisonAll();
        for (int r = 0; r < bits.buf.rows; ++r) bits.buf.Open(r, 0, bits.buf.stride - 1);
        mfbGetSpans(onWindow ? window.drawable() : pix.drawable(), 200, points.data(), widths.data(),
                    static_cast<int>(points.size()), reinterpret_cast<char*>(got.data()));
        bits.buf.UnpoisonAll();
        EXPECT_EQ(got.back(), 0xDEADBEEFu);  // nothing written past the spans
        got.pop_back();
        EXPECT_EQ(got, want);
    }
}

TEST(MfbGetSpans, SpanFromX20OfWidth40GivesTwoWords) {
    TestScreen screen(8, 8);
    TestPixmap pix(96, 1, 0, screen.ptr());
    pix.buf.words[0] = 0xFFF00000u;  // pixels 20-31
    pix.buf.words[1] = 0xFFF00F0Fu;  // pixels 32-35, 40-43 and 52-63
    PointRecord point{20, 0};
    int width = 40;
    std::uint32_t out[3] = {0, 0, 0xDEADBEEFu};
    mfbGetSpans(pix.drawable(), 40, &point, &width, 1, reinterpret_cast<char*>(out));
    EXPECT_EQ(out[0], 0x00F0FFFFu);  // pixels 20-51
    EXPECT_EQ(out[1], 0xFFu);        // pixels 52-59 in bits 0-7, nothing beyond
    EXPECT_EQ(out[2], 0xDEADBEEFu);
}

}  // namespace
