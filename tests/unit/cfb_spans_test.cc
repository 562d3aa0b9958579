// Spans of eight-bit drawables: GetSpans and SetSpans against the pixel
// model and their edge cases; the stippled span and box fillers against
// the model over stipple widths that are and are not one word, negative
// pattern origins, runs around 64 pixels, the raster functions and plane
// masks, and the shared stipple tables switching between GCs; and the
// per-row clip masks of 32-pixel glyphs against a brute-force count.
#include <gtest/gtest.h>

#include "alloc_fault.h"
#include "cfb_fixture.h"

#include <climits>
#include <string>

#include "cfb/stipple_tables.h"
#include "cfb/fill_spans.h"
#include "cfb/graphics_contexts.h"
#include "cfb/get_spans.h"
#include "cfb/stippled_boxes.h"
#include "cfb/set_spans.h"

namespace {

using namespace cfbtest;
using pixelmodel::PatternIndex;
using pixelmodel::Rop;

// ---- GetSpans -------------------------------------------------------------------

class CfbSpans : public testing::Test {
protected:
    EightBitScreen s{64, 32};
    // A fixed seed keeps the random pixels the same from run to run, so a failure can be repeated.
    std::mt19937 rng{2024};
};

// Loads a random picture, reads six spans in one call and walks the packed result with the same
// rounding that sized the buffer. The packed spans take 4, 8, 36, 4, 12 and 4 bytes, 68 in total.
TEST_F(CfbSpans, GetSpansPacksEachSpanOnItsOwnWord) {
    TestPixmap pixmap(s.screen, 37, 9);
    const PixelModel m = PixelModel::Random(37, 9, rng);
    pixmap.Load(m);
    struct Span {
        short x, y;
        int width;
    };
    // The starts and lengths vary against the 4-byte words: x 3 for 5 pixels crosses a word edge,
    // x 2 for 4 pixels fills one output word from two source words, and x 36 on row 8 is the
    // pixmap's last pixel.
    const std::vector<Span> spans = {{0, 0, 1}, {3, 1, 5}, {1, 2, 34}, {36, 8, 1}, {5, 4, 12}, {2, 3, 4}};
    std::vector<PointRecord> points;
    std::vector<int> widths;
    size_t total = 0;
    for (const Span& sp : spans) {
        points.push_back(PointRecord{sp.x, sp.y});
        widths.push_back(sp.width);
        // Rounds the width up to whole words: 5 pixels take (5 + 3) / 4 * 4 = 8 bytes, the last 3
        // of them padding.
        total += (sp.width + 3) / 4 * 4;
    }
    // The filler value shows which bytes the call wrote; padding that still holds it was left
    // alone.
    std::vector<unsigned char> buffer(total, 0xA7);
    cfbGetSpans(pixmap.drawable(), 64, points.data(), widths.data(), static_cast<int>(spans.size()),
                reinterpret_cast<char*>(buffer.data()));
    size_t at = 0;
    for (const Span& sp : spans) {
        for (int k = 0; k < sp.width; ++k) EXPECT_EQ(buffer[at + k], m.Get(sp.x + k, sp.y)) << sp.x + k << "," << sp.y;
        for (int k = sp.width; k < (sp.width + 3) / 4 * 4; ++k) EXPECT_EQ(buffer[at + k], 0xA7) << "pad kept";
        at += (sp.width + 3) / 4 * 4;
    }
}

TEST_F(CfbSpans, GetSpansEdgeCases) {
    // Five pixels round up to an 8-byte row, so columns 5 to 7 are storage that the pixel model
    // does not know. The bytes placed there come after Load and are written straight into the
    // pixmap.
    TestPixmap five(s.screen, 5, 3);  // rows of 8 bytes
    PixelModel m(5, 3);
    m.Set(2, 1, 0x5A);
    five.Load(m);
    five.bytes()[1 * 8 + 5] = 0x61;  // row padding: part of the padded row
    five.bytes()[1 * 8 + 7] = 0x63;

    // A single pixel fills its whole word.
    CfbBits word = 0xDEADBEEF;
    PointRecord p{2, 1};
    int w = 1;
    cfbGetSpans(five.drawable(), 1, &p, &w, 1, reinterpret_cast<char*>(&word));
    // All of 0xDEADBEEF is gone: the pixel lies in the low byte and the other three bytes are
    // cleared. This differs from the two-span call below, where the bytes after the span survive.
    EXPECT_EQ(word, 0x0000005Au);

    // Width 2 in a list of two: bytes 2 and 3 of its word keep their value.
    PointRecord two[2] = {{2, 1}, {0, 0}};
    // The first span yields columns 2 and 3 of row 1, 0x5A and 0, in out[0] and out[1]. The second
    // starts at out[4], on the next word.
    int widths[2] = {2, 1};
    unsigned char out[8];
    std::memset(out, 0xCC, sizeof out);
    cfbGetSpans(five.drawable(), 2, two, widths, 2, reinterpret_cast<char*>(out));
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0xCC);
    EXPECT_EQ(out[3], 0xCC);

    // A span past the padded row's end is cut there, not at the width; the
    // next span keeps the place its own width gives it.
    PointRecord past[2] = {{2, 1}, {2, 1}};
    // Ten pixels from column 2 would reach column 12, but the row holds 8 bytes, so 6 are copied
    // and bytes 6 and 7 of the buffer keep 0xCC. The second span still starts at (10 + 3) / 4 * 4
    // = 12.
    int pastWidths[2] = {10, 1};
    unsigned char buffer[16];
    std::memset(buffer, 0xCC, sizeof buffer);
    cfbGetSpans(five.drawable(), 10, past, pastWidths, 2, reinterpret_cast<char*>(buffer));
    const unsigned char want[8] = {0x5A, 0, 0, 0x61, 0, 0x63, 0xCC, 0xCC};
    EXPECT_EQ(0, std::memcmp(buffer, want, 8));
    EXPECT_EQ(buffer[12], 0x5A);
}

TEST_F(CfbSpans, GetSpansOfABitmapReadsBits) {
    TestPixmap bitmap(s.screen, 40, 2, 1);
    BitModel bits(40, 2);
    for (auto& v : bits.px) v = rng() & 1;
    bitmap.LoadBits(bits);
    // The span runs over columns 3 to 35, so it crosses a 32-bit word of the source at column 32
    // and one of the output after 32 pixels. Pixel 32 lands in bit 0 of out[1].
    PointRecord p{3, 1};
    int w = 33;
    std::uint32_t out[2] = {};
    cfbGetSpans(bitmap.drawable(), 33, &p, &w, 1, reinterpret_cast<char*>(out));
    // Output bits are read lowest first: pixel k is bit k % 32 of word k / 32.
    for (int k = 0; k < 33; ++k) EXPECT_EQ(((out[k / 32] >> (k % 32)) & 1) != 0, bits.Get(3 + k, 1)) << k;
}

TEST_F(CfbSpans, GetSpansOfAnotherDepthReadsNothing) {
    TestPixmap pixmap(s.screen, 8, 2);
    // Only the header is changed. The storage stays that of an 8-bit pixmap, and the field is put
    // back at the end so that clean-up sees the depth the pixmap was made with.
    pixmap.pixmap->header.bitsPerPixel = 16;
    PointRecord p{0, 0};
    int w = 4;
    unsigned char out[8];
    std::memset(out, 0xCC, sizeof out);
    // In a debug build the call runs in a child process that must die with this message, so out
    // cannot change here. In a build with NDEBUG it runs in this process, and the check on out[0]
    // then shows that nothing was written.
    EXPECT_DEBUG_DEATH(cfbGetSpans(pixmap.drawable(), 4, &p, &w, 1, reinterpret_cast<char*>(out)), "invalid depth");
    EXPECT_EQ(out[0], 0xCC);
    pixmap.pixmap->header.bitsPerPixel = 8;
}

// ---- SetSpans ------------------------------------------------------------------------

struct SpanList {
    std::vector<PointRecord> points;
    std::vector<int> widths;
    std::vector<unsigned char> data;  // packed as GetSpans packs them
    // Appends one span with random pixels. The offset is taken before the resize, so the data
    // starts on a word boundary; the padding added by resize is zero. A width of 5 grows data by 8
    // bytes.
    void Add(int x, int y, int width, std::mt19937& rng) {
        points.push_back(PointRecord{static_cast<short>(x), static_cast<short>(y)});
        widths.push_back(width);
        const size_t at = data.size();
        data.resize(at + (width + 3) / 4 * 4);
        for (int k = 0; k < width; ++k) data[at + k] = static_cast<unsigned char>(rng());
    }
    int count() const { return static_cast<int>(points.size()); }
};

// The model of SetSpans: each span's pixels inside the clip take the
// function of the span's data.
PixelModel SetSpansModel(PixelModel m, const SpanList& spans, const RegionRecord* clip, int alu, std::uint8_t pm,
                         long yStop) {
    size_t at = 0;
    for (int i = 0; i < spans.count(); ++i) {
        const PointRecord p = spans.points[i];
        // Ends the whole list and not just this span, as a sorted call does at the bottom of the
        // drawable. A stop beyond the last row turns this off.
        if (p.y >= yStop) break;
        for (int k = 0; k < spans.widths[i]; ++k)
            if (InRegion(clip, p.x + k, p.y))
                m.Set(p.x + k, p.y, Rop(alu, spans.data[at + k], m.Get(p.x + k, p.y), pm));
        // The data offset moves on by the full padded width even when the clip hid the span, so
        // later spans keep their own pixels.
        at += (spans.widths[i] + 3) / 4 * 4;
    }
    return m;
}

TEST_F(CfbSpans, SetSpansWritesThroughTheClipUnderEveryFunction) {
    TestWindow window(s.screen, 3, 2, 56, 28);
    // Three kinds of band: rows 2 to 11 have a gap at columns 20 to 23, rows 12 and 13 span the
    // full window, and rows 14 to 29 keep columns 10 to 39. One span can therefore be split, whole
    // or trimmed at both ends.
    window.SetClip({Box(3, 2, 20, 12), Box(24, 2, 59, 12), Box(3, 12, 59, 14), Box(10, 14, 40, 30)});
    for (int alu = 0; alu < 16; ++alu)
        for (CARD32 pm : {CARD32{0xFF}, CARD32{0x0F}, CARD32{0x5A}}) {
            SCOPED_TRACE("alu " + std::to_string(alu) + " mask " + std::to_string(pm));
            SpanList spans;
            // Rows rise by 1 to 3 each time, which makes the list sorted as the TRUE passed to
            // SetSpans promises. Rows 0 and 1 lie above the window and have to be clipped away.
            for (int y = 0; y < 30; y += 1 + static_cast<int>(rng() % 3)) {
                const int x = static_cast<int>(rng() % 50);
                // x is at most 49 and the width at most 64 - x, so a span ends at or before the
                // screen's right edge but may pass the window's, at 59.
                spans.Add(x, y, 1 + static_cast<int>(rng() % (64 - x)), rng);
            }
            const PixelModel before = PixelModel::Random(s.width, s.height, rng);
            s.Load(before);
            Gc g(s.screen);
            g.Change(GCFunction | GCPlaneMask, {static_cast<XID>(alu), pm});
            // Validation comes after the changes and after the window's clip is set, since the ops
            // and the composite clip used by the call depend on both.
            g.Validate(window.drawable());
            g.gc->ops->SetSpans(window.drawable(), g.gc, reinterpret_cast<char*>(spans.data.data()),
                                spans.points.data(), spans.widths.data(), spans.count(), TRUE);
            // The stop row is the window's bottom, 2 + 28 = 30. The loop above ends at row 29, so
            // here it never cuts the list short; SetSpansEdgeCases covers that.
            const PixelModel want =
                SetSpansModel(before, spans, &window.win.clipList, alu, static_cast<std::uint8_t>(pm), 2 + 28);
            const PixelModel got = s.Model();
            ASSERT_EQ(got, want) << got.FirstDifference(want);
        }
}

TEST_F(CfbSpans, SetSpansEdgeCases) {
    TestPixmap pixmap(s.screen, 16, 8);
    const PixelModel before = PixelModel::Random(16, 8, rng);
    struct Case {
        const char* name;
        std::vector<BoxRecord> clip;
        std::vector<std::vector<int>> spans;  // x, y, width
        int alu;
        CARD32 planeMask;
        int sorted;
    };
    // In the first case the span covers columns 3 to 5 and ends exactly where the first box does,
    // well short of the second at 9. In the sorted case row 8 equals the pixmap's height, so the
    // span on row 2 after it is not drawn. In the unsorted case row 9 is skipped and row 1 is
    // still drawn.
    const Case cases[] = {
        {"a box starting where the span ends", {Box(0, 0, 6, 8), Box(9, 0, 16, 8)}, {{3, 2, 3}}, GXcopy, 0xFF, 1},
        {"two pixels at x 4 leave 6 and 7", {Box(0, 0, 16, 8)}, {{4, 1, 2}}, GXcopy, 0xFF, 1},
        {"plane mask 0x0F", {Box(0, 0, 16, 8)}, {{1, 1, 13}}, GXcopy, 0x0F, 1},
        {"xor under 0x0F", {Box(0, 0, 16, 8)}, {{0, 3, 16}}, GXxor, 0x0F, 1},
        {"sorted: the first span below the bottom ends the call",
         {Box(0, 0, 16, 8)},
         {{0, 1, 5}, {0, 8, 5}, {0, 2, 5}},
         GXcopy,
         0xFF,
         1},
        {"unsorted: out of range rows are skipped",
         {Box(0, 0, 16, 8)},
         {{0, 5, 5}, {0, 9, 5}, {2, 1, 5}},
         GXcopy,
         0xFF,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pixmap.Load(before);
        SpanList spans;
        for (const auto& sp : c.spans) spans.Add(sp[0], sp[1], sp[2], rng);
        Gc g(s.screen);
        g.Change(GCFunction | GCPlaneMask, {static_cast<XID>(c.alu), c.planeMask});
        g.Validate(pixmap.drawable());
        // The clip as the GC's composite clip, in the pixmap's coordinates.
        RegionHolder clip = MakeRegion(c.clip);
        // Done after Validate, which sets up the composite clip that this overwrites. Validating
        // again before the call could undo it.
        ASSERT_TRUE(miRegionCopy(g.priv()->mi.compositeClip, clip.get()));
        cfbSetSpans(pixmap.drawable(), g.gc, reinterpret_cast<char*>(spans.data.data()), spans.points.data(),
                    spans.widths.data(), spans.count(), c.sorted);
        // A sorted list stops at row 8, the pixmap's height. For an unsorted one the stop is 1 <<
        // 20, beyond the largest short, so the model reads each span.
        PixelModel want = SetSpansModel(before, spans, clip.get(), c.alu, static_cast<std::uint8_t>(c.planeMask),
                                        c.sorted ? 8 : 1 << 20);
        if (!c.sorted) {
            // The span at row 9 lies outside the pixmap and is skipped; the
            // model's clip already keeps it out.
        }
        const PixelModel got = pixmap.Model();
        EXPECT_EQ(got, want) << got.FirstDifference(want);
    }
}

// ---- Stippled fills ------------------------------------------------------------------------

struct StippleCase {
    const char* name;
    int width, height;
    int fillStyle;
    int alu;
    CARD32 foreground, background, planeMask;
    // Relative to the drawable. The tests add the window's corner before they hand the origin to
    // the model.
    int originX, originY;
};

BitModel RandomStipple(int w, int h, std::mt19937& rng) {
    BitModel m(w, h);
    for (auto& v : m.px) v = rng() & 1;
    return m;
}

// The model of a stippled fill of the pixels in mask: placed by the
// drawable's position plus the pattern origin.
PixelModel StippleModel(PixelModel m, const StippleCase& c, const BitModel& stipple, long ox, long oy,
                        const std::vector<std::vector<int>>& runs, const RegionRecord* clip) {
    // Runs are applied in list order, each as x, y and width in screen coordinates. A pixel
    // covered by two runs takes the raster function twice, which matters for xor and invert.
    for (const auto& r : runs)
        for (int x = r[0]; x < r[0] + r[2]; ++x) {
            const int y = r[1];
            if (!InRegion(clip, x, y)) continue;
            const bool bit = stipple.Get(PatternIndex(x, ox, c.width), PatternIndex(y, oy, c.height));
            const auto pm = static_cast<std::uint8_t>(c.planeMask);
            const std::uint8_t d = m.Get(x, y);
            // A transparent stipple leaves pixels under 0 bits as they were, whatever the
            // function. An opaque one puts the same function to both kinds of pixel, with the
            // foreground or the background as source.
            if (c.fillStyle == FillStippled) {
                if (bit) m.Set(x, y, Rop(c.alu, static_cast<std::uint8_t>(c.foreground), d, pm));
            } else {
                m.Set(x, y, Rop(c.alu, static_cast<std::uint8_t>(bit ? c.foreground : c.background), d, pm));
            }
        }
    return m;
}

// Widths 1, 8, 16 and 32 divide a 32-bit word, so a row of the stipple can be repeated to fill
// one; 3, 5, 24 and 40 do not. The and case mixes two effects, as foreground 0 clears pixels while
// background 0xFF leaves them alone.
const StippleCase kStippleCases[] = {
    {"16x16 transparent copy", 16, 16, FillStippled, GXcopy, 0x12, 0, 0xFF, 0, 0},
    {"32x5 opaque copy, negative origin", 32, 5, FillOpaqueStippled, GXcopy, 0x12, 0x34, 0xFF, -5, -9},
    {"8x3 transparent xor", 8, 3, FillStippled, GXxor, 0x5A, 0, 0xFF, -1, 2},
    {"3x4 opaque copy, any width", 3, 4, FillOpaqueStippled, GXcopy, 0x21, 0x43, 0xFF, -7, -3},
    {"24x6 transparent copy, any width", 24, 6, FillStippled, GXcopy, 0x77, 0, 0xFF, 5, -2},
    {"16x16 opaque copy under 0x0F", 16, 16, FillOpaqueStippled, GXcopy, 0x12, 0x34, 0x0F, 3, 1},
    {"8x4 opaque and, foreground 0 background 0xFF", 8, 4, FillOpaqueStippled, GXand, 0x00, 0xFF, 0xFF, 0, -1},
    {"3x5 transparent or under 0x81", 3, 5, FillStippled, GXor, 0xC3, 0, 0x81, -4, 4},
    {"5x7 opaque equiv, any width", 5, 7, FillOpaqueStippled, GXequiv, 0x0F, 0xF0, 0xFF, -13, 6},
    {"1x2 transparent invert", 1, 2, FillStippled, GXinvert, 0, 0, 0xFF, 0, 0},
    {"40x3 opaque copy, wider than a word", 40, 3, FillOpaqueStippled, GXcopy, 0x99, 0x11, 0xFF, -33, 0},
};

// Runs of the window's rows starting at every alignment, at the window's
// left edge, and of 63, 64 and 65 pixels.
std::vector<std::vector<int>> Runs(int wx, int wy) {
    std::vector<std::vector<int>> runs;
    const int widths[] = {1, 2, 3, 4, 5, 7, 9, 31, 63, 64, 65, 80};
    int y = wy;
    for (int w : widths)
        for (int dx = 0; dx < 4; ++dx) runs.push_back({wx + dx, y++ % 24 + wy, w});
    // On row 4 and 96 pixels long, this run covers columns 7 to 102 and so crosses the gap between
    // the two boxes of the first band.
    runs.push_back({wx, wy + 1, 96});
    return runs;
}

class CfbStipple : public testing::Test {
protected:
    EightBitScreen s{128, 40};
    // x = 3 mod 4, and a clip of two bands with two boxes in the first.
    TestWindow window{s.screen, 7, 3, 100, 26};
    std::mt19937 rng{31};
    // The first band, rows 3 to 14, hides columns 50 to 52. The second, rows 15 to 28, is as wide
    // as the window.
    void SetUp() override { window.SetClip({Box(7, 3, 50, 15), Box(53, 3, 107, 15), Box(7, 15, 107, 29)}); }
};

// Goes through the ops that validation chose, so it checks the choice of filler, the clipping and
// the drawing together. BoxFillersMatchTheModel calls the fillers directly.
TEST_F(CfbStipple, SpanFillersMatchTheModel) {
    for (const StippleCase& c : kStippleCases) {
        SCOPED_TRACE(c.name);
        TestPixmap stipple(s.screen, c.width, c.height, 1);
        const BitModel bits = RandomStipple(c.width, c.height, rng);
        stipple.LoadBits(bits);
        Gc g(s.screen);
        g.SetPixmap(GCStipple, stipple.pixmap);
        // Origins are passed as their low 16 bits, so -5 goes in as 0xFFFB, and the model gets the
        // signed value.
        g.Change(GCFunction | GCPlaneMask | GCForeground | GCBackground | GCFillStyle | GCTileStipXOrigin |
                     GCTileStipYOrigin,
                 {static_cast<XID>(c.alu), c.planeMask, c.foreground, c.background, static_cast<XID>(c.fillStyle),
                  static_cast<XID>(c.originX & 0xFFFF), static_cast<XID>(c.originY & 0xFFFF)});
        g.Validate(window.drawable());
        const auto runs = Runs(7, 3);
        std::vector<PointRecord> points;
        std::vector<int> widths;
        for (const auto& r : runs) {
            points.push_back(PointRecord{static_cast<short>(r[0]), static_cast<short>(r[1])});
            widths.push_back(r[2]);
        }
        const PixelModel before = PixelModel::Random(s.width, s.height, rng);
        s.Load(before);
        // FALSE because Runs wraps back to the top rows; the list must not be declared sorted.
        g.gc->ops->FillSpans(window.drawable(), g.gc, static_cast<int>(points.size()), points.data(), widths.data(),
                             FALSE);
        // The window's corner is added to the origin here: for origin -5, -9 the stipple is
        // anchored at column 2, row -6.
        const PixelModel want = StippleModel(before, c, bits, 7 + c.originX, 3 + c.originY, runs, &window.win.clipList);
        const PixelModel got = s.Model();
        EXPECT_EQ(got, want) << got.FirstDifference(want);
    }
}

TEST_F(CfbStipple, BoxFillersMatchTheModel) {
    for (const StippleCase& c : kStippleCases) {
        SCOPED_TRACE(c.name);
        TestPixmap stipple(s.screen, c.width, c.height, 1);
        const BitModel bits = RandomStipple(c.width, c.height, rng);
        stipple.LoadBits(bits);
        Gc g(s.screen);
        g.SetPixmap(GCStipple, stipple.pixmap);
        g.Change(GCFunction | GCPlaneMask | GCForeground | GCBackground | GCFillStyle | GCTileStipXOrigin |
                     GCTileStipYOrigin,
                 {static_cast<XID>(c.alu), c.planeMask, c.foreground, c.background, static_cast<XID>(c.fillStyle),
                  static_cast<XID>(c.originX & 0xFFFF), static_cast<XID>(c.originY & 0xFFFF)});
        g.Validate(window.drawable());
        // Clipped boxes, one taller than the stipple, at every alignment.
        std::vector<BoxRecord> boxes = {Box(7, 3, 12, 9), Box(13, 3, 80, 14), Box(81, 5, 107, 6), Box(8, 15, 107, 29)};
        std::vector<std::vector<int>> runs;
        // Splits each box into one run per row, so the span model serves for boxes too. The four
        // boxes give 6 + 11 + 1 + 14 = 32 runs.
        for (const BoxRecord& b : boxes)
            for (int y = b.y1; y < b.y2; ++y) runs.push_back({b.x1, y, b.x2 - b.x1});
        const PixelModel before = PixelModel::Random(s.width, s.height, rng);
        s.Load(before);
        // A rotated pattern is present when the stipple could be laid out in whole words. It
        // decides which filler can be called: the 32-bit ones need it, and the unnatural one
        // handles the rest under both fill styles.
        const bool natural = g.priv()->mi.rotatedPattern != nullptr;
        if (!natural)
            cfb8FillRectStippledUnnatural(window.drawable(), g.gc, static_cast<int>(boxes.size()), boxes.data());
        else if (c.fillStyle == FillStippled)
            cfb8FillRectTransparentStippled32(window.drawable(), g.gc, static_cast<int>(boxes.size()), boxes.data());
        else
            cfb8FillRectOpaqueStippled32(window.drawable(), g.gc, static_cast<int>(boxes.size()), boxes.data());
        // The box fillers take their boxes as already clipped and do not look at the window's
        // clip. The second box does cover the gap at columns 50 to 52, so the model is given the
        // whole screen as its clip.
        RegionHolder everywhere = MakeRegion({Box(0, 0, 128, 40)});
        const PixelModel want = StippleModel(before, c, bits, 7 + c.originX, 3 + c.originY, runs, everywhere.get());
        const PixelModel got = s.Model();
        EXPECT_EQ(got, want) << got.FirstDifference(want);
    }
}

// Both GCs are validated once, up front, and then used in turn. No validation happens between
// fills, so the filler itself has to notice that the shared tables were last built for the other
// GC.
TEST_F(CfbStipple, TablesAreRebuiltForEachGCThatDiffers) {
    TestPixmap stipple(s.screen, 16, 4, 1);
    const BitModel bits = RandomStipple(16, 4, rng);
    stipple.LoadBits(bits);
    StippleCase cases[2] = {{"transparent", 16, 4, FillStippled, GXxor, 0x3C, 0xC3, 0xFF, 0, 0},
                            {"opaque", 16, 4, FillOpaqueStippled, GXxor, 0x3C, 0xC3, 0xFF, 0, 0}};
    Gc a(s.screen), b(s.screen);
    Gc* gcs[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        gcs[k]->SetPixmap(GCStipple, stipple.pixmap);
        gcs[k]->Change(GCFunction | GCForeground | GCBackground | GCFillStyle,
                       {GXxor, 0x3C, 0xC3, static_cast<XID>(cases[k].fillStyle)});
        gcs[k]->Validate(window.drawable());
    }
    PixelModel want = PixelModel::Random(s.width, s.height, rng);
    s.Load(want);
    for (int round = 0; round < 4; ++round) {
        const int k = round & 1;
        // Start columns 9 to 12 cover the four alignments within a word, and 70 pixels always
        // reach across the gap in the clip. The rows are 4 to 7.
        PointRecord p{static_cast<short>(9 + round), static_cast<short>(4 + round)};
        int w = 70;
        gcs[k]->gc->ops->FillSpans(window.drawable(), gcs[k]->gc, 1, &p, &w, TRUE);
        // The mode is shared state, left behind by the latest fill, so it must follow the GC just
        // used.
        EXPECT_EQ(cfb8StippleMode, cases[k].fillStyle);
        // The expected picture builds up from round to round, so the single comparison after the
        // loop covers all four fills.
        want = StippleModel(want, cases[k], bits, 7, 3, {{p.x, p.y, w}}, &window.win.clipList);
    }
    const PixelModel got = s.Model();
    EXPECT_EQ(got, want) << got.FirstDifference(want);
}

// A stipple of all ones fills as FillSolid does; an opaque stipple of all
// zeros as FillSolid with the background.
TEST_F(CfbStipple, UniformStipplesEqualSolidFills) {
    for (bool ones : {true, false}) {
        SCOPED_TRACE(ones ? "all ones, transparent" : "all zeros, opaque");
        // 16 divides a 32-bit word and 5 does not, so both families of stipple filler are compared
        // with the solid one.
        for (int width : {16, 5}) {
            TestPixmap stipple(s.screen, width, 3, 1);
            BitModel bits(width, 3);
            for (auto& v : bits.px) v = ones ? 1 : 0;
            stipple.LoadBits(bits);
            const PixelModel before = PixelModel::Random(s.width, s.height, rng);
            const auto runs = Runs(7, 3);
            std::vector<PointRecord> points;
            std::vector<int> widths;
            for (const auto& r : runs) {
                points.push_back(PointRecord{static_cast<short>(r[0]), static_cast<short>(r[1])});
                widths.push_back(r[2]);
            }
            PixelModel results[2];
            // Pass 0 draws with the stipple and pass 1 with FillSolid, each from the same starting
            // picture. GXor keeps the result dependent on that picture.
            for (int k = 0; k < 2; ++k) {
                s.Load(before);
                Gc g(s.screen);
                g.SetPixmap(GCStipple, stipple.pixmap);
                const XID solidColour = ones ? 0x66 : 0x99;
                if (k == 0)
                    g.Change(GCFunction | GCForeground | GCBackground | GCFillStyle,
                             {GXor, 0x66, 0x99, static_cast<XID>(ones ? FillStippled : FillOpaqueStippled)});
                else
                    g.Change(GCFunction | GCForeground | GCFillStyle, {GXor, solidColour, FillSolid});
                g.Validate(window.drawable());
                // Each pass gets fresh copies, because the filler takes these arrays through
                // non-const pointers and could alter them.
                std::vector<PointRecord> p = points;
                std::vector<int> w = widths;
                g.gc->ops->FillSpans(window.drawable(), g.gc, static_cast<int>(p.size()), p.data(), w.data(), FALSE);
                results[k] = s.Model();
            }
            EXPECT_EQ(results[0], results[1]) << "width " << width << ": " << results[0].FirstDifference(results[1]);
            // Without this the test would also pass if neither fill drew anything.
            EXPECT_NE(results[0], before);
        }
    }
}

// The clipped spans need count times the largest band: a count whose room
// passes the largest int, or room that cannot be allocated, draws nothing.
TEST_F(CfbStipple, SpanFillsWithoutScratchRoomDrawNothing) {
    TestPixmap stipple(s.screen, 16, 16, 1);
    stipple.LoadBits(RandomStipple(16, 16, rng));
    Gc g(s.screen);
    g.SetPixmap(GCStipple, stipple.pixmap);
    g.Change(GCFillStyle, {FillOpaqueStippled});
    g.Validate(window.drawable());
    // The rest of the test is about this one filler's scratch handling, so it stops if validation
    // picked another.
    ASSERT_EQ(g.gc->ops->FillSpans, cfb8OpaqueStipple32FS);
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    s.Load(before);

    // Two boxes in the first band: room = count x 2, past INT_MAX. The
    // arrays are never read.
    PointRecord one{10, 5};
    int width = 30;
    // INT_MAX / 2 + 1 is 1073741824, and two boxes per span make 2147483648, one more than an int
    // holds. The limit has to be checked before the first span is read, as only one exists.
    g.gc->ops->FillSpans(window.drawable(), g.gc, INT_MAX / 2 + 1, &one, &width, TRUE);
    EXPECT_EQ(s.Model(), before);

    // More spans than the kept scratch holds, and its growth fails.
    std::vector<PointRecord> points(20000, PointRecord{10, 5});
    std::vector<int> widths(20000, 30);
    // The counter is noted first so that the check below can prove the failure was really
    // injected. Otherwise a scratch area that was already large enough would go unnoticed.
    const long injected = allocfault::Injected();
    allocfault::FailNth(1);
    g.gc->ops->FillSpans(window.drawable(), g.gc, 20000, points.data(), widths.data(), TRUE);
    // Disarmed before anything else runs, since Model and the test macros may allocate too.
    allocfault::FailNth(0);
    EXPECT_EQ(allocfault::Injected(), injected + 1);
    EXPECT_EQ(s.Model(), before);
    g.gc->ops->FillSpans(window.drawable(), g.gc, 20000, points.data(), widths.data(), TRUE);
    EXPECT_NE(s.Model(), before) << "with room the same call draws";
}

TEST(CfbStippleTables, OpaqueTablesOfDifferentRopsAreGeneral) {
    // Source 0 under GXand clears the pixel and source 0xFF keeps it, so the two colours reduce to
    // different operations. GXset is the value that marks tables needing both the and and the xor
    // part.
    ASSERT_TRUE(cfb8SetOpaqueStipple(GXand, 0x00, 0xFF, 0xFF));
    EXPECT_EQ(cfb8StippleRRop, GXset);
    ASSERT_TRUE(cfb8SetOpaqueStipple(GXcopy, 0x12, 0x34, 0xFF));
    EXPECT_EQ(cfb8StippleRRop, GXcopy);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(cfb8StippleAnd[n], 0u);
    // Nibble 5 is binary 0101: pixels 0 and 2 take the foreground 0x12, pixels 1 and 3 the
    // background 0x34. With pixel 0 in the low byte the word is 0x34123412.
    EXPECT_EQ(cfb8StippleXor[5], 0x34123412u) << "bit k of the nibble is pixel k";
    // Under mask 0x0F the upper four bits must come from the destination, so a plain store no
    // longer suffices.
    ASSERT_TRUE(cfb8SetOpaqueStipple(GXcopy, 0x12, 0x34, 0x0F));
    EXPECT_NE(cfb8StippleRRop, GXcopy);
    ASSERT_TRUE(cfb8SetStipple(GXcopy, 0x12, 0xFF));
    // A destination is combined as (d and And) xor Xor, so an And of all ones with an Xor of 0
    // gives d back.
    EXPECT_EQ(cfb8StippleAnd[0], 0xFFFFFFFFu) << "pixels whose bit is 0 never change";
    EXPECT_EQ(cfb8StippleXor[0], 0u);
}

// ---- Glyph clip masks ---------------------------------------------------------------------

TEST(CfbComputeClipMasks32, NamedCases) {
    struct Case {
        const char* name;
        std::vector<BoxRecord> boxes;
        int x, y, w, h;
        // 0 means no pixel of the glyph is visible, 1 that the whole glyph is, and 2 that it is
        // partly visible and the masks were filled in, one word per row.
        int result;
    };
    const Case cases[] = {
        {"inside one box", {Box(0, 0, 100, 50)}, 10, 5, 32, 13, 1},
        {"across two boxes of a band", {Box(0, 0, 20, 50), Box(24, 0, 100, 50)}, 10, 5, 32, 13, 2},
        {"between bands", {Box(0, 0, 100, 5), Box(0, 20, 100, 30)}, 10, 6, 32, 10, 0},
        {"no boxes", {}, 0, 0, 8, 8, 0},
        {"left of every box", {Box(50, 0, 100, 50)}, 10, 5, 32, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionHolder region = MakeRegion(c.boxes);
        // A recognisable value in each row's mask, so the check for result 1 can tell untouched
        // masks from written ones.
        std::vector<CARD32> masks(c.h, 0x12345678);
        const long n = c.boxes.empty() ? 0 : RegionNumRects(region.get());
        EXPECT_EQ(
            cfb8ComputeClipMasks32(RegionRects(region.get()), static_cast<int>(n), c.x, c.y, c.w, c.h, masks.data()),
            c.result);
        if (c.result == 1) {
            for (CARD32 m : masks) EXPECT_EQ(m, 0x12345678u) << "masks are left alone";
        }
        if (c.result == 2) {
            // Bit 0 is column 10. Bits 0 to 9 are columns 10 to 19 in the first box, bits 10 to 13
            // are the gap at 20 to 23, and bits 14 to 31 are columns 24 to 41 in the second.
            // Together they make 0xFFFFC3FF.
            EXPECT_EQ(masks[0], ~0u >> 22 | (~0u << 14)) << "the gap's bits are clear";
        }
    }
}

TEST(CfbComputeClipMasks32, MatchesABruteForceCount) {
    std::mt19937 rng(5);
    for (int round = 0; round < 400; ++round) {
        std::vector<BoxRecord> boxes;
        const int count = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < count; ++i) {
            const int x = static_cast<int>(rng() % 60), y = static_cast<int>(rng() % 40);
            boxes.push_back(Box(x, y, x + 1 + static_cast<int>(rng() % 30), y + 1 + static_cast<int>(rng() % 20)));
        }
        // Random boxes may overlap, so the rectangles and their number are both taken from the
        // finished region and not from the list.
        RegionHolder region = MakeRegion(boxes);
        // The glyph may start up to 10 columns left of the origin and 5 rows above it, which
        // brings in negative coordinates. Its width stays within 1 to 32 so that a row fits one
        // mask word.
        const int x = static_cast<int>(rng() % 60) - 10, y = static_cast<int>(rng() % 40) - 5;
        const int w = 1 + static_cast<int>(rng() % 32), h = 1 + static_cast<int>(rng() % 20);
        std::vector<CARD32> masks(h);
        const int result = cfb8ComputeClipMasks32(
            RegionRects(region.get()), static_cast<int>(RegionNumRects(region.get())), x, y, w, h, masks.data());
        // Counting the visible pixels one by one settles which of the three results is right,
        // without using the region's rectangles directly.
        int visible = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) visible += InRegion(region.get(), x + i, y + j);
        SCOPED_TRACE("round " + std::to_string(round));
        if (visible == 0) {
            EXPECT_EQ(result, 0);
        } else if (visible == w * h) {
            EXPECT_EQ(result, 1);
        } else {
            // An assertion, because the masks hold meaningful bits only for result 2.
            ASSERT_EQ(result, 2);
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    ASSERT_EQ(((masks[j] >> i) & 1) != 0, InRegion(region.get(), x + i, y + j)) << i << "," << j;
        }
    }
}

}  // namespace
