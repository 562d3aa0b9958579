// The nine depth-1 FillSpans operations against the per-pixel model, on a
// pixmap and on a window, through clips of several bands, with natural
// (rotated) and unnatural patterns at positive and negative origins.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "mfb/fill_spans.h"
#include "mfb_fixture.h"

namespace {

using bitmodel::BitModel;
using bitmodel::PatternIndex;
using bitmodel::Rop;
using mfbtest::MakePixmap;
using mfbtest::MakeRegion;
using mfbtest::PixmapHolder;
using mfbtest::RegionHolder;
using mfbtest::TestGC;
using mfbtest::TestPixmap;
using mfbtest::TestScreen;
using mfbtest::TestWindow;

using FillSpansProc = void (*)(DrawablePtr, GCPtr, int, DDXPointPtr, int*, int);

// The casts are needed because brace initialisation rejects narrowing a run-time int to short. The
// x2 and y2 edges are exclusive.
BoxRecord Box(int x1, int y1, int x2, int y2) {
    return BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
}

// A drawable to fill: a pixmap, or a window at an offset on a screen; the
// composite clip is a region of several bands in absolute coordinates.
struct Target {
    // At 130 pixels a row takes four full 32-bit words and two bits of a fifth, so long spans have
    // whole words between their partial ends.
    static constexpr int kW = 130, kH = 24;
    // Declared before the pixmap and the window so that it is built first and destroyed last; both
    // are made from it. Its 200 by 40 pixels hold the window, which ends at x 167 and y 33.
    TestScreen screen{200, 40};
    std::unique_ptr<TestPixmap> pixmap;
    std::unique_ptr<TestWindow> window;
    // The drawable's position in absolute coordinates, zero for a pixmap. Spans and clip boxes
    // include it, and the tests add it to a pattern origin before they look up a pattern pixel.
    int ox = 0, oy = 0;
    RegionHolder clip;

    explicit Target(bool onWindow) {
        if (onWindow) {
            ox = 37;
            oy = 9;
            window = std::make_unique<TestWindow>(screen, ox, oy, kW, kH);
        } else {
            pixmap = std::make_unique<TestPixmap>(kW, kH, 0, screen.ptr());
        }
        // Three bands, each with its boxes from left to right. The last has a box one pixel wide
        // at offset 32, with offset 31 left out before it. On the pixmap, a span over x 0 to 49 in
        // row 12 is thus cut into 3 to 30, 32 alone and 40 to 49.
        clip = MakeRegion({Box(ox + 0, oy + 0, ox + 30, oy + 5), Box(ox + 33, oy + 0, ox + 64, oy + 5),
                           Box(ox + 70, oy + 0, ox + 130, oy + 5), Box(ox + 5, oy + 5, ox + 100, oy + 11),
                           Box(ox + 3, oy + 11, ox + 31, oy + 24), Box(ox + 32, oy + 11, ox + 33, oy + 24),
                           Box(ox + 40, oy + 11, ox + 128, oy + 24)});
    }
    DrawablePtr drawable() { return pixmap ? pixmap->drawable() : window->drawable(); }
    // A window has no pixels of its own here, so its fills are read from the whole screen pixmap
    // in absolute coordinates. A write outside the window is therefore caught as well.
    TestPixmap& bits() { return pixmap ? *pixmap : screen.fb(); }
};

// Parallel arrays in the form the fill procedures take: widths[i] belongs to points[i], so
// reordering one means reordering the other.
struct Spans {
    std::vector<PointRecord> points;
    std::vector<int> widths;
};

// Random spans around the drawable (absolute), some empty, some partly or
// wholly outside it.
Spans RandomSpans(const Target& t, std::mt19937& rng, int count) {
    Spans s;
    for (int i = 0; i < count; ++i) {
        // Starts range from 8 pixels left of the drawable to 7 past its last column, and from 2
        // rows above it to 2 below. Widths run from 0 to 70, so a span can cross several clip
        // boxes.
        s.points.push_back(PointRecord{static_cast<short>(t.ox - 8 + static_cast<int>(rng() % (Target::kW + 16))),
                                       static_cast<short>(t.oy - 2 + static_cast<int>(rng() % (Target::kH + 4)))});
        s.widths.push_back(static_cast<int>(rng() % 71));
    }
    return s;
}

// Applies op(x, y) to every pixel of every span inside the clip.
void ForEachClippedPixel(const Target& t, const Spans& s, const std::function<void(int, int)>& op) {
    // Testing single pixels against the region keeps the expected result independent of how a
    // procedure cuts spans. Where spans overlap, op runs once per covering span, as inversion and
    // the xor functions need.
    for (std::size_t i = 0; i < s.points.size(); ++i)
        for (int x = s.points[i].x; x < s.points[i].x + s.widths[i]; ++x)
            if (mfbtest::InRegion(t.clip.get(), x, s.points[i].y)) op(x, s.points[i].y);
}

// Runs one FillSpans member on a random target and compares with the
// model, where pixelOp(old, x, y) gives the new pixel.
void CheckFill(Target& t, TestGC& gc, FillSpansProc proc, std::mt19937& rng, int sorted,
               const std::function<bool(bool, int, int)>& pixelOp) {
    // The random start has to be in place before the model copies it. Old pixels of both values
    // then exist, which functions that depend on the destination need.
    bitmodel::Randomize(t.bits().buf.words, t.bits().buf.total, rng);
    BitModel want = t.bits().Model();
    Spans spans = RandomSpans(t, rng, 40);
    // Passing a nonzero sorted flag promises spans in ascending y, so the list is put in that
    // order first. Order by x is not established. Point and width are swapped together, or a span
    // would take another one's length.
    if (sorted)
        for (std::size_t i = 0; i < spans.points.size(); ++i)
            for (std::size_t j = i + 1; j < spans.points.size(); ++j)
                if (spans.points[j].y < spans.points[i].y) {
                    std::swap(spans.points[i], spans.points[j]);
                    std::swap(spans.widths[i], spans.widths[j]);
                }
    // The expected result is finished before the procedure receives the span arrays through
    // non-const pointers, so a change to them cannot alter it. The pixel rule sees the model's
    // current value, so overlapping spans accumulate.
    ForEachClippedPixel(t, spans, [&](int x, int y) { want.Set(x, y, pixelOp(want.Get(x, y), x, y)); });
    proc(t.drawable(), gc.ptr(), static_cast<int>(spans.points.size()), spans.points.data(), spans.widths.data(),
         sorted);
    const BitModel got = t.bits().Model();
    EXPECT_EQ(got, want) << got.FirstDifference(want);
}

TEST(MfbFillSpans, SolidMembersSetClearAndInvertClippedPixels) {
    struct Case {
        const char* name;
        FillSpansProc proc;
        int effect;  // 0 clear, 1 set, 2 invert
    };
    const Case cases[] = {
        {"white", mfbWhiteSolidFS, 1}, {"black", mfbBlackSolidFS, 0}, {"invert", mfbInvertSolidFS, 2}};
    std::mt19937 rng(41);
    for (bool onWindow : {false, true})
        for (int sorted : {0, 1})
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << c.name << (onWindow ? " window" : " pixmap") << " sorted " << sorted);
                Target t(onWindow);
                TestGC gc(t.screen.ptr());
                // The GC gets a region of its own, built from the same rectangles. The target
                // keeps t.clip, which the model still needs to decide which pixels count.
                gc.SetClip(MakeRegion(std::vector<BoxRecord>(
                    RegionRects(t.clip.get()), RegionRects(t.clip.get()) + RegionNumRects(t.clip.get()))));
                // Effect 2 inverts. For the others the comparison with 1 is itself the new pixel:
                // true for white, false for black.
                CheckFill(t, gc, c.proc, rng, sorted,
                          [&](bool old, int, int) { return c.effect == 2 ? !old : c.effect == 1; });
            }
}

// A pattern of the given size with random pixels at a pattern origin.
struct PatternCase {
    int width, height, originX, originY;
};

// Widths that divide 32, so a row can be repeated to fill a word without a break. Six widths, five
// heights and four origins give 120 cases. The origin x -33 lies more than one full pattern to the
// left: at width 32 it amounts to -1.
std::vector<PatternCase> NaturalPatterns() {
    std::vector<PatternCase> v;
    for (int w : {1, 2, 4, 8, 16, 32})
        for (int h = 1; h <= 5; ++h)
            for (auto [ox, oy] : {std::pair{0, 0}, std::pair{-1, -3}, std::pair{5, 2}, std::pair{-33, -7}})
                v.push_back({w, h, ox, oy});
    return v;
}

// The rotated copy GC validation would make: pattern origin plus drawable origin.
PixmapHolder Rotated(Target& t, const PixmapHolder& pattern, const PatternCase& p) {
    // The pointer starts null so the call is never handed an indeterminate value, and the holder
    // then owns the copy. The drawable's position is added because the pattern is anchored to the
    // drawable, not the screen: origin x 5 on the window at 37 gives a rotation of 42.
    PixmapPtr copy = nullptr;
    mfbCopyRotatePixmap(pattern.get(), &copy, p.originX + t.drawable()->x, p.originY + t.drawable()->y);
    return PixmapHolder(copy);
}

TEST(MfbFillSpans, StippleMembersUseTheRotatedStippleAtThePatternOrigin) {
    struct Case {
        const char* name;
        FillSpansProc proc;
        int effect;
    };
    const Case cases[] = {
        {"white", mfbWhiteStippleFS, 1}, {"black", mfbBlackStippleFS, 0}, {"invert", mfbInvertStippleFS, 2}};
    std::mt19937 rng(42);
    for (bool onWindow : {false, true})
        for (const PatternCase& p : NaturalPatterns())
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << c.name << (onWindow ? " window" : " pixmap") << " pattern " << p.width << "x"
                             << p.height << " origin " << p.originX << "," << p.originY);
                Target t(onWindow);
                const BitModel stipple = mfbtest::RandomModel(p.width, p.height, rng);
                PixmapHolder pattern = MakePixmap(t.screen.ptr(), stipple);
                PixmapHolder rotated = Rotated(t, pattern, p);
                TestGC gc(t.screen.ptr());
                gc.SetClip(MakeRegion(std::vector<BoxRecord>(
                    RegionRects(t.clip.get()), RegionRects(t.clip.get()) + RegionNumRects(t.clip.get()))));
                // The GC gets a bare pointer while the holder stays the owner. It is set back to
                // null at the end of the round, before the GC and then the holder are destroyed,
                // so the GC does not end with a pixmap it does not own.
                gc.priv.mi.rotatedPattern = rotated.get();
                // The same sums that Rotated passes on, applied here to the unrotated stipple.
                // Model and fill thus reach the pattern by different routes and have to agree.
                const int xo = t.ox + p.originX, yo = t.oy + p.originY;
                CheckFill(t, gc, c.proc, rng, 1, [&](bool old, int x, int y) {
                    const bool on = stipple.Get(PatternIndex(x, xo, p.width), PatternIndex(y, yo, p.height));
                    // A clear stipple bit leaves the pixel as it was, for all three members. A
                    // tile differs in this: its clear bits go through the raster function too.
                    if (!on) return old;
                    return c.effect == 2 ? !old : c.effect == 1;
                });
                gc.priv.mi.rotatedPattern = nullptr;
            }
}

TEST(MfbFillSpans, TileFSAppliesEveryFunctionToTheRotatedTile) {
    std::mt19937 rng(43);
    for (bool onWindow : {false, true})
        for (const PatternCase& p : NaturalPatterns()) {
            // Heights 1, 3 and 5 remain, leaving 72 patterns. With 16 functions and two kinds of
            // drawable that makes 2304 fills.
            if (p.height == 2 || p.height == 4) continue;
            for (int alu = 0; alu < 16; ++alu) {
                SCOPED_TRACE(testing::Message()
                             << "alu " << alu << (onWindow ? " window" : " pixmap") << " pattern " << p.width << "x"
                             << p.height << " origin " << p.originX << "," << p.originY);
                Target t(onWindow);
                const BitModel tile = mfbtest::RandomModel(p.width, p.height, rng);
                PixmapHolder pattern = MakePixmap(t.screen.ptr(), tile);
                PixmapHolder rotated = Rotated(t, pattern, p);
                TestGC gc(t.screen.ptr());
                gc.SetClip(MakeRegion(std::vector<BoxRecord>(
                    RegionRects(t.clip.get()), RegionRects(t.clip.get()) + RegionNumRects(t.clip.get()))));
                gc.priv.mi.rotatedPattern = rotated.get();
                // The fill style decides where mfbTileFS finds its function: in the GC's alu for a
                // tile, in the private ropOpStip for an opaque stipple.
                gc.gc.fillStyle = FillTiled;
                gc.gc.alu = static_cast<CARD8>(alu);
                const int xo = t.ox + p.originX, yo = t.oy + p.originY;
                CheckFill(t, gc, mfbTileFS, rng, 1, [&](bool old, int x, int y) {
                    return Rop(alu, tile.Get(PatternIndex(x, xo, p.width), PatternIndex(y, yo, p.height)), old);
                });
                gc.priv.mi.rotatedPattern = nullptr;
            }
        }
}

// Opaque stipples fill through mfbTileFS with the private's function:
// foreground 0 and background 1 under GXcopy is GXcopyInverted.
TEST(MfbFillSpans, TileFSOpaqueStippleUsesTheOpaqueStippleFunction) {
    std::mt19937 rng(44);
    for (int rop : {GXcopyInverted, GXcopy, GXxor, GXnand}) {
        SCOPED_TRACE(testing::Message() << "opaque-stipple function " << rop);
        Target t(false);
        const PatternCase p{8, 3, -2, 1};
        const BitModel stipple = mfbtest::RandomModel(p.width, p.height, rng);
        PixmapHolder pattern = MakePixmap(t.screen.ptr(), stipple);
        PixmapHolder rotated = Rotated(t, pattern, p);
        TestGC gc(t.screen.ptr());
        gc.SetClip(MakeRegion({Box(0, 0, Target::kW, Target::kH)}));
        // The GC's clip and the target's clip are separate regions and have to be replaced
        // together. With one of them left as it was, model and fill would clip differently and the
        // comparison would fail.
        t.clip = MakeRegion({Box(0, 0, Target::kW, Target::kH)});
        gc.priv.mi.rotatedPattern = rotated.get();
        gc.gc.fillStyle = FillOpaqueStippled;
        // GXclear would turn every clipped span pixel to 0, whatever the stipple holds, so a fill
        // that took alu by mistake would not match any of the four functions.
        gc.gc.alu = GXclear;  // not the function used
        gc.priv.mi.ropOpStip = static_cast<unsigned char>(rop);
        CheckFill(t, gc, mfbTileFS, rng, 0, [&](bool old, int x, int y) {
            // The pattern origin is used without a drawable offset because this target is a
            // pixmap, whose ox and oy are 0.
            return Rop(rop, stipple.Get(PatternIndex(x, p.originX, p.width), PatternIndex(y, p.originY, p.height)),
                       old);
        });
        gc.priv.mi.rotatedPattern = nullptr;
    }
}

// Patterns that cannot be rotated: widths 1 to 33, heights 1 to 5, origins
// negative and positive, filled from the unrotated GC pattern.
TEST(MfbFillSpans, UnnaturalPatternsOfEverySizeMatchModel) {
    std::mt19937 rng(45);
    const std::pair<int, int> origins[] = {{-1, 0}, {7, -2}, {-40, -9}};
    for (int w = 1; w <= 33; ++w)
        for (int h = 1; h <= 5; ++h)
            for (auto [ox, oy] : origins) {
                // Window and pixmap alternate with the parity of w + h, so a given size runs on
                // one of them: 1x1 on the window, 2x1 on the pixmap. Neighbouring sizes cover the
                // other.
                const bool onWindow = (w + h) % 2 == 0;
                const BitModel pattern = mfbtest::RandomModel(w, h, rng);
                struct Member {
                    const char* name;
                    FillSpansProc proc;
                    int fillStyle;
                    int function;  // alu for FillTiled, ropOpStip for opaque stipples, reduced rop for stipples
                };
                // The function column is read according to the fill style. Tiles and opaque
                // stipples take a GX raster function, plain stipples one of the RROP codes, and
                // the two sets must not be mixed.
                const Member members[] = {
                    {"tile copy", mfbUnnaturalTileFS, FillTiled, GXcopy},
                    {"tile xor", mfbUnnaturalTileFS, FillTiled, GXxor},
                    {"tile andInverted", mfbUnnaturalTileFS, FillTiled, GXandInverted},
                    {"opaque stipple inverted", mfbUnnaturalTileFS, FillOpaqueStippled, GXcopyInverted},
                    {"stipple white", mfbUnnaturalStippleFS, FillStippled, RROP_WHITE},
                    {"stipple black", mfbUnnaturalStippleFS, FillStippled, RROP_BLACK},
                    {"stipple invert", mfbUnnaturalStippleFS, FillStippled, RROP_INVERT},
                    {"stipple no-op", mfbUnnaturalStippleFS, FillStippled, RROP_NOP},
                };
                for (const Member& m : members) {
                    SCOPED_TRACE(testing::Message() << m.name << " " << w << "x" << h << " origin " << ox << "," << oy
                                                    << (onWindow ? " window" : " pixmap"));
                    Target t(onWindow);
                    // Declared before the GC, which keeps bare pointers to it, so the pixmap
                    // outlives the GC at the end of the round.
                    PixmapHolder pix = MakePixmap(t.screen.ptr(), pattern);
                    TestGC gc(t.screen.ptr());
                    gc.SetClip(MakeRegion(std::vector<BoxRecord>(
                        RegionRects(t.clip.get()), RegionRects(t.clip.get()) + RegionNumRects(t.clip.get()))));
                    gc.gc.fillStyle = static_cast<unsigned>(m.fillStyle);
                    // The origin is stored relative to the drawable, as a client would set it. No
                    // rotated copy exists on this path, so the procedure has to add the drawable's
                    // position itself, as xo and yo do for the model.
                    gc.gc.patternOrigin = PointRecord{static_cast<short>(ox), static_cast<short>(oy)};
                    // One pixmap serves as both tile and stipple; the fill style decides which of
                    // the two applies.
                    gc.gc.tile.pixmap = pix.get();
                    gc.gc.stipple = pix.get();
                    if (m.fillStyle == FillTiled) gc.gc.alu = static_cast<CARD8>(m.function);
                    if (m.fillStyle == FillOpaqueStippled)
                        gc.priv.mi.ropOpStip = static_cast<unsigned char>(m.function);
                    if (m.fillStyle == FillStippled) gc.priv.mi.rop = static_cast<unsigned char>(m.function);
                    const int xo = t.ox + ox, yo = t.oy + oy;
                    CheckFill(t, gc, m.proc, rng, 0, [&](bool old, int x, int y) {
                        const bool bit = pattern.Get(PatternIndex(x, xo, w), PatternIndex(y, yo, h));
                        // Tiles and opaque stipples pass both bit values through the raster
                        // function. Beyond this line a clear bit keeps the old pixel and a set bit
                        // follows the RROP code, where RROP_NOP keeps the old pixel as well.
                        if (m.fillStyle != FillStippled) return Rop(m.function, bit, old);
                        if (!bit) return old;
                        return m.function == RROP_INVERT ? !old
                               : m.function == RROP_NOP  ? old
                                                         : m.function == RROP_WHITE;
                    });
                }
            }
}

// Word-split edges on one row of a cleared 96-pixel pixmap.
TEST(MfbFillSpans, SpanEdgesTouchExactlyTheirWords) {
    struct Case {
        const char* name;
        FillSpansProc proc;
        int x, width;
        CARD32 planeMask;
        // Expected words from left to right, with pixel 0 in the lowest bit. Pixels 30 and 31 are
        // thus 0xC0000000. From x 30 a width of 34 ends at pixel 63, which fills word 1 and leaves
        // word 2 at zero.
        std::uint32_t want[3];
    };
    const Case cases[] = {
        {"x 30 width 2 is one word", mfbWhiteSolidFS, 30, 2, ~0u, {0xC0000000u, 0, 0}},
        {"x 30 width 34 ends on a word boundary", mfbWhiteSolidFS, 30, 34, ~0u, {0xC0000000u, 0xFFFFFFFFu, 0}},
        {"x 32 width 32 is one whole word", mfbWhiteSolidFS, 32, 32, ~0u, {0, 0xFFFFFFFFu, 0}},
        {"x 31 width 1", mfbInvertSolidFS, 31, 1, ~0u, {0x80000000u, 0, 0}},
        {"width 0 writes nothing", mfbWhiteSolidFS, 10, 0, ~0u, {0, 0, 0}},
        {"plane bit clear writes nothing", mfbWhiteSolidFS, 0, 96, 0xFEu, {0, 0, 0}},
    };
    TestScreen screen(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPixmap pix(96, 1, 0, screen.ptr());
        TestGC gc(screen.ptr());
        gc.SetClipBox(0, 0, 96, 1);
        // A depth-1 drawable has just plane 0. The mask 0xFE has that bit clear, so even a span
        // over the full row must not write.
        gc.gc.planeMask = c.planeMask;
        PointRecord point{static_cast<short>(c.x), 0};
        int width = c.width;
        c.proc(pix.drawable(), gc.ptr(), 1, &point, &width, 1);
        // Raw words are compared instead of models, so the bit order within a word is checked too.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(pix.buf.words[i], c.want[i]) << "word " << i;
    }
}

// An unnatural tile 3 pixels wide with pattern origin x -1 on a drawable
// at x 0 puts tile pixel 1 at x 0.
TEST(MfbFillSpans, UnnaturalTileNegativeOriginStartsInsideTheTile) {
    TestScreen screen(8, 8);
    TestPixmap pix(12, 1, 0, screen.ptr());
    BitModel tile(3, 1);
    tile.Set(1, 0, true);
    PixmapHolder tilePix = MakePixmap(screen.ptr(), tile);
    TestGC gc(screen.ptr());
    gc.SetClipBox(0, 0, 12, 1);
    gc.gc.fillStyle = FillTiled;
    gc.gc.tile.pixmap = tilePix.get();
    gc.gc.patternOrigin = PointRecord{-1, 0};
    PointRecord point{0, 0};
    int width = 12;
    mfbUnnaturalTileFS(pix.drawable(), gc.ptr(), 1, &point, &width, 1);
    // The tile column at x is (x + 1) mod 3, which is 1 at x 0, 3, 6 and 9: 1 + 8 + 64 + 512 =
    // 0x249. The comparison takes in the whole word, so bits 12 to 31 beyond the pixmap's width
    // have to stay clear.
    EXPECT_EQ(pix.buf.words[0], 0x249u);  // pixels 0, 3, 6, 9
}

}  // namespace

namespace {

// Without room for the clipped spans the fill draws nothing.
TEST(MfbFillSpans, NoRoomForClippedSpansDrawsNothing) {
    TestScreen screen(8, 8);
    TestPixmap pix(64, 4, 0, screen.ptr());
    TestGC gc(screen.ptr());
    // With two boxes in the clip, each 64-pixel span is cut into 0 to 19 and 30 to 63, so two
    // spans become four pieces that need room.
    gc.SetClip(MakeRegion({Box(0, 0, 20, 4), Box(30, 0, 64, 4)}));
    PointRecord points[2] = {{0, 1}, {0, 2}};
    int widths[2] = {64, 64};
    // Armed after the setup, whose own allocations would otherwise take the failure, and disarmed
    // straight after the fill so that later allocations succeed.
    allocfault::FailNth(1);
    mfbWhiteSolidFS(pix.drawable(), gc.ptr(), 2, points, widths, 1);
    allocfault::FailNth(0);
    // A count of zero means no allocation was made to fail. The fill then ran normally and painted
    // its spans, so the check below would not apply and the test is skipped.
    if (allocfault::Injected() == 0) GTEST_SKIP() << "the library's allocator is linked in";
    EXPECT_EQ(pix.Model(), BitModel(64, 4));
}

}  // namespace
