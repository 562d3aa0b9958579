// The software cursor on a real virtual screen: the framebuffer bytes under
// and around the cursor, the take-down triggers of the screen and GC
// wrappers counted through a recording drawing table that passes every call
// on to the real one, and the limits of the saved box.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "cursor_records.h"
#include "core_services.h"
#include "dix/graphics_contexts.h"
#include "dix/main.h"
#include "dix/resources.h"
#include "dix/windows.h"
#include "dix/events.h"
#include "dix/pixmaps.h"
#include "graphics_context_records.h"
#include "mi/cursor_drawing.h"
#include "mi/software_cursor.h"
#include "pixmap_records.h"
#include "screen_records.h"
#include "screen_fixture.h"
#include "vfb/framebuffer_memory.h"
#include "vfb/screens.h"
#include "window_records.h"

namespace {

using screen_test::BeginGeneration;
using screen_test::EndGeneration;

constexpr int kSide = 16;
// Used as the row stride in fb[y * kWidth + x], with one byte per pixel, so it must match the
// virtual screen's row length.
constexpr int kWidth = 1280;

// The drawing table holds plain function pointers without a context argument, so the counters live
// at namespace scope. SetUp clears them, and Show clears the first two again.
int takeDowns = 0;
int putUps = 0;
int pixmapsMade = 0;
CreatePixmapProcPtr realCreatePixmap = nullptr;

// Counts and then forwards, because the tests also compare the framebuffer and need the bytes
// really restored.
Bool CountRestore(ScreenPtr s, int x, int y, int w, int h) {
    takeDowns++;
    return miDCFuncs.RestoreUnderCursor(s, x, y, w, h);
}
Bool CountPutUp(ScreenPtr s, CursorPtr c, int x, int y, CARD32 sp, CARD32 mp) {
    putUps++;
    return miDCFuncs.PutUpCursor(s, c, x, y, sp, mp);
}
PixmapPtr CountCreatePixmap(ScreenPtr s, int w, int h, int d) {
    // Only pixmaps of the screen's depth: GCs made for a new pixmap take
    // depth-1 copies of their stipple.
    if (d == s->rootDepth) pixmapsMade++;
    return realCreatePixmap(s, w, h, d);
}

// The screen's private record points at this table during a test, so it has static storage.
SpriteCursorFuncs recording;

// The virtual screen code is initialized once for the suite, while each test runs in a server
// generation of its own. SetUp leaves the cursor down over a known pattern; tests call Show before
// they count anything.
class Sprite : public testing::Test {
protected:
    static void SetUpTestSuite() { vfbInitialize(); }
    static void TearDownTestSuite() { ddxGiveUp(); }

    void SetUp() override {
        screen_test::BeginVfbGenerationWithRoot(screen, root);
        if (HasFatalFailure()) return;
        fb = vfbScreens[0].pixelArea;

        // A cursor whose source has bits outside its mask: rows 0-7 mask
        // only the left half, the source is a diagonal band of width 3.
        const size_t row = CursorBitmapRowBytes(kSide);
        sourceBits.assign(row * kSide, 0);
        maskBits.assign(row * kSide, 0);
        // The band covers x from y - 1 to y + 1. Above row 8 it leaves the masked half at one
        // pixel only, (8, 7), where the source bit is set and the mask bit clear, so the screen
        // must show through there.
        for (int y = 0; y < kSide; y++) {
            for (int x = 0; x < kSide; x++) {
                if (x >= y - 1 && x <= y + 1) SetBit(sourceBits, x, y);
                if (y >= 8 || x < 8) SetBit(maskBits, x, y);
            }
        }
        image = CursorImage{};
        image.source = sourceBits.data();
        image.mask = maskBits.data();
        image.width = image.height = kSide;
        // An off-centre hot spot with different x and y exposes a swapped or forgotten offset.
        // Shown at (40, 30), the cursor covers columns 38 to 53 and rows 27 to 42.
        image.xHot = 2;
        image.yHot = 3;
        image.refCount = -1;
        // Full and zero colour components give the source and the mask different colours, which
        // the pixel comparison needs to tell them apart.
        cursor = CursorRecord{&image, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 1};

        priv = miSpriteGetScreenPrivate(screen);
        ASSERT_NE(priv, nullptr);
        // The whole table is copied before two entries are replaced, so the remaining operations
        // still run the real routines.
        recording = miDCFuncs;
        recording.RestoreUnderCursor = CountRestore;
        recording.PutUpCursor = CountPutUp;
        priv->funcs = &recording;
        takeDowns = putUps = pixmapsMade = 0;

        FillPattern();
    }
    void TearDown() override {
        // The sprite code must let go of the cursor first, since cursor, image and bitmaps are
        // members that disappear with the fixture. Resources and the generation end after that.
        miSpriteSetCursor(screen, nullptr, 0, 0);
        (void)miDCFuncs.UnrealizeCursor(screen, &cursor);
        FreeAllResources();
        EndGeneration();
    }

    static void SetBit(std::vector<unsigned char>& bits, int x, int y) {
        // The screen's depth-1 images carry the leftmost pixel in the low bit.
        const size_t row = CursorBitmapRowBytes(kSide);
        // Column 10 lies in byte 1 at offset 2, which is 0x04 with the low bit first and 0x20 with
        // the high bit first.
        bits[row * size_t(y) + size_t(x / 8)] |=
            static_cast<unsigned char>(screenInfo.bitmapBitOrder == LSBFirst ? 1u << (x % 8) : 0x80u >> (x % 8));
    }
    static bool Bit(const std::vector<unsigned char>& bits, int x, int y) {
        const size_t row = CursorBitmapRowBytes(kSide);
        const unsigned char b = bits[row * size_t(y) + size_t(x / 8)];
        return screenInfo.bitmapBitOrder == LSBFirst ? (b >> (x % 8)) & 1 : (b << (x % 8)) & 0x80;
    }
    // Neighbours differ by 5 across and 11 down, so a restore that is off by one pixel shows up,
    // and the 0x40 bit keeps each byte from being zero. Pixel (40, 30) gives 530, which is 0x12 in
    // a byte and 0x52 with the bit set.
    static unsigned char Pattern(int x, int y) { return static_cast<unsigned char>((x * 5 + y * 11) | 0x40); }
    // Writes straight to memory, past the screen wrappers, so the cursor must be down. Otherwise
    // its saved pixels would go stale and a later take-down would put old bytes back.
    void FillPattern() {
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 300; x++) fb[y * kWidth + x] = Pattern(x, y);
    }
    // What the screen must show with the cursor's hot spot at (hx, hy).
    unsigned char Expected(int x, int y, int hx, int hy) const {
        // Turns a screen position into a cursor position by way of the hot spot. With the hot spot
        // at (40, 30), pixel (41, 31) is cursor pixel (3, 4), which lies in the band and the mask
        // and so shows the source colour.
        const int cx = x - (hx - image.xHot), cy = y - (hy - image.yHot);
        if (cx >= 0 && cy >= 0 && cx < kSide && cy < kSide && Bit(maskBits, cx, cy)) {
            return static_cast<unsigned char>(Bit(sourceBits, cx, cy) ? priv->sourceColour.pixel
                                                                      : priv->maskColour.pixel);
        }
        return Pattern(x, y);
    }
    // Compares the top left 150 by 100 pixels, so hot spots have to keep the cursor inside that
    // area for a full check. The count rises only on a mismatch, and reports stop after five.
    void ExpectScreen(int hx, int hy, const char* what) {
        SCOPED_TRACE(what);
        int wrong = 0;
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 150; x++)
                if (fb[y * kWidth + x] != Expected(x, y, hx, hy) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
    }
    void ExpectPattern(const char* what) {
        SCOPED_TRACE(what);
        int wrong = 0;
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 150; x++)
                if (fb[y * kWidth + x] != Pattern(x, y) && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
    // Brings every test to the same start: cursor up and counters at zero. Take-downs and put-ups
    // needed to get there are therefore not counted.
    void Show(int hx, int hy) {
        miSpriteSetCursor(screen, &cursor, hx, hy);
        // At an unchanged place the cursor waits for the block handler.
        if (!priv->cursorShown) miSpriteRestoreCursor(screen);
        ASSERT_TRUE(priv->cursorShown);
        takeDowns = putUps = 0;
    }

    ScreenPtr screen = nullptr;
    WindowPtr root = nullptr;
    unsigned char* fb = nullptr;
    std::vector<unsigned char> sourceBits, maskBits;
    // The cursor points at the image, and the image at the data of the two vectors, so the vectors
    // must not be resized after SetUp.
    CursorImage image{};
    CursorRecord cursor{};
    SoftCursorScreenPrivate* priv = nullptr;
};

TEST_F(Sprite, PutUpDrawsThroughTheMaskAndTakeDownRestoresTheBytes) {
    Show(40, 30);
    // Preconditions of the comparison: with equal source and mask colours, a picture drawn with
    // the two swapped would pass.
    ASSERT_NE(priv->installedMap, nullptr);
    ASSERT_NE(priv->sourceColour.pixel, priv->maskColour.pixel);
    ExpectScreen(40, 30, "shown");
    miSpriteRemoveCursor(screen);
    EXPECT_FALSE(priv->cursorShown);
    ExpectPattern("taken down");
}

// The offsets add up, taking the hot spot through (43, 28), (42, 32), (47, 37), (40, 37) and (40,
// 31). Each step is shorter than the cursor's side, so the old and new rectangles overlap and the
// cursor is expected to move without a take-down.
TEST_F(Sprite, ShortMovesStayUpAndLeaveNoRemains) {
    Show(40, 30);
    struct Case {
        int dx, dy;
    };
    int hx = 40, hy = 30;
    for (const Case& c : {Case{3, -2}, Case{-1, 4}, Case{5, 5}, Case{-7, 0}, Case{0, -6}}) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        hx += c.dx;
        hy += c.dy;
        miSpriteSetCursor(screen, &cursor, hx, hy);
        EXPECT_EQ(takeDowns, 0);
        EXPECT_TRUE(priv->cursorShown);
        ExpectScreen(hx, hy, "moved");
        // The save pixmap holds exactly what a fresh save would.
        miSpriteRemoveCursor(screen);
        ExpectPattern("taken down after the move");
        Show(hx, hy);
    }
    // A far move takes it down and puts it up.
    miSpriteSetCursor(screen, &cursor, 120, 80);
    EXPECT_EQ(takeDowns, 1);
    EXPECT_EQ(putUps, 1);
    ExpectScreen(120, 80, "far move");
}

TEST_F(Sprite, ManyMovesMakeAtMostOneTemporaryPixmap) {
    // A save pixmap larger than the cursor's rectangle, as a larger cursor
    // shown before leaves it.
    ASSERT_TRUE(miDCFuncs.SaveUnderCursor(screen, 0, 0, 64, 64));
    Show(60, 60);
    realCreatePixmap = screen->CreatePixmap;
    // Swapped in only for the loop, so pixmaps made by the setup above are not counted, and put
    // back before teardown uses the screen.
    screen->CreatePixmap = CountCreatePixmap;
    // The hot spot cycles through 15 places at most 4 pixels across and 2 down from (60, 60), so
    // each move counts as short.
    for (int i = 0; i < 1000; i++) miSpriteSetCursor(screen, &cursor, 60 + (i % 5), 60 + (i % 3));
    screen->CreatePixmap = realCreatePixmap;
    EXPECT_LE(pixmapsMade, 1);
    EXPECT_EQ(takeDowns, 0);
}

// Each case draws or reads relative to the saved box and states whether the cursor has to come
// down. The bounds are tested from both sides: an edge that merely meets the box counts as a
// touch, one pixel further does not.
TEST_F(Sprite, TakeDownTriggers) {
    GCPtr gc = GetScratchGC(8, screen);
    ASSERT_NE(gc, nullptr);
    XID inferiors = IncludeInferiors;
    (void)ChangeGC(gc, GCSubwindowMode, &inferiors);
    DrawablePtr d = &root->header;
    struct Case {
        const char* name;
        int hx, hy;
        std::function<void(const BoxRecord&)> draw;
        bool takesDown;
    };
    auto line = [&](int x1, int y1, int x2, int y2) {
        PointRecord pts[2] = {{short(x1), short(y1)}, {short(x2), short(y2)}};
        // A GC's drawing operations are chosen for the drawable it was last validated against, so
        // validation comes before each call through ops.
        ValidateGC(d, gc);
        gc->ops->Polylines(d, gc, CoordModeOrigin, 2, pts);
    };
    auto fill = [&](int x, int y, int w, int h) {
        xRectangle r{short(x), short(y), CARD16(w), CARD16(h)};
        ValidateGC(d, gc);
        gc->ops->PolyFillRect(d, gc, 1, &r);
    };
    // The fill ending at box.x1 covers columns x1 - 10 to x1 - 1 and touches no saved pixel, yet a
    // take-down is expected, because the test is allowed to err on the wide side. In the corner
    // case the hot spot (2, 1) puts the cursor's top at row 1 - 3 = -2.
    const Case cases[] = {
        {"vertical line at box.x2", 60, 60, [&](const BoxRecord& b) { line(b.x2, b.y1, b.x2, b.y2); }, true},
        {"vertical line at box.x2 + 1", 60, 60, [&](const BoxRecord& b) { line(b.x2 + 1, b.y1, b.x2 + 1, b.y2); },
         false},
        {"fill ending at box.x1", 60, 60, [&](const BoxRecord& b) { fill(b.x1 - 10, b.y1, 10, 4); }, true},
        {"fill far away", 60, 60, [&](const BoxRecord&) { fill(200, 150, 10, 10); }, false},
        {"near the corner, negative box", 2, 1, [&](const BoxRecord&) { fill(0, 0, 1, 1); }, true},
        {"copy whose source only meets", 60, 60,
         [&](const BoxRecord& b) {
             ValidateGC(d, gc);
             RegionPtr r = gc->ops->CopyArea(d, d, gc, b.x1, b.y1, 4, 4, 250, 150);
             if (r) screen->RegionDestroy(r);
         },
         true},
        {"GetImage over the cursor", 60, 60,
         [&](const BoxRecord& b) {
             unsigned char out[16];
             screen->GetImage(d, b.x1 + 2, b.y1 + 2, 4, 4, ZPixmap, 0xFF, reinterpret_cast<char*>(out));
         },
         true},
        {"GetImage beside it", 60, 60,
         [&](const BoxRecord& b) {
             unsigned char out[16];
             screen->GetImage(d, b.x2 + 2, b.y1, 4, 4, ZPixmap, 0xFF, reinterpret_cast<char*>(out));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cursor comes down before the pattern is refilled, because the refill bypasses the
        // wrappers. Show then saves the fresh bytes.
        if (priv->cursorShown) miSpriteRemoveCursor(screen);
        FillPattern();
        Show(c.hx, c.hy);
        // Guards the cases below, which take their coordinates from the box: it must already
        // belong to this cursor position.
        ASSERT_LT(priv->savedBox.x1, c.hx);
        c.draw(priv->savedBox);
        EXPECT_EQ(takeDowns, c.takesDown ? 1 : 0);
    }
    FreeScratchGC(gc);
}

// Whatever a request draws where the cursor lies must take the cursor down
// first: when no take-down happened, the saved box's pixels are unchanged.
// GXxor with all planes changes every pixel it touches, so a touch cannot
// hide.
TEST_F(Sprite, EveryTouchedPixelLiesInTheTestedArea) {
    GCPtr gc = GetScratchGC(8, screen);
    ASSERT_NE(gc, nullptr);
    DrawablePtr d = &root->header;
    std::mt19937 rng(4125);
    auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    using Draw = std::function<void()>;
    int checked = 0, takenDown = 0;
    for (int round = 0; round < 1500; round++) {
        if (priv->cursorShown) miSpriteRemoveCursor(screen);
        const int hx = r(20, 100), hy = r(20, 80);
        Show(hx, hy);
        // Values follow the order of the mask bits. Adding 1 to the cap style skips CapNotLast,
        // leaving butt, round and projecting caps.
        XID values[6] = {GXxor, 0xFF, XID(r(0, 12)), XID(r(0, 2)) + 1, XID(r(0, 2)), IncludeInferiors};
        // function, foreground, line width, cap, join, subwindow mode
        (void)ChangeGC(gc, GCFunction | GCForeground | GCLineWidth | GCCapStyle | GCJoinStyle | GCSubwindowMode,
                       values);
        ValidateGC(d, gc);
        // The range reaches beyond the hot spots' 20 to 100 by 20 to 80 on all sides, and past the
        // screen's top and left edges, so some requests hit the cursor and others miss it.
        const short x = short(r(-10, 160)), y = short(r(-10, 130));
        const CARD16 w = CARD16(r(0, 30)), h = CARD16(r(0, 30));
        const int kind = r(0, 9);
        // The lambdas capture by reference and run once, later in the same round, so what they use
        // must outlive the switch. Random numbers drawn inside them are taken only at that call.
        Draw draw;
        switch (kind) {
        case 0:
            draw = [&] {
                xRectangle rc{x, y, w, h};
                gc->ops->PolyFillRect(d, gc, 1, &rc);
            };
            break;
        case 1:
            draw = [&] {
                PointRecord pts[3] = {{x, y},
                                      {short(x + r(-30, 30)), short(y + r(-30, 30))},
                                      {short(x + r(-30, 30)), short(y + r(-30, 30))}};
                gc->ops->Polylines(d, gc, CoordModeOrigin, r(1, 3), pts);
            };
            break;
        case 2:
            draw = [&] {
                xSegment sg{x, y, short(x + r(-30, 30)), short(y + r(-30, 30))};
                gc->ops->PolySegment(d, gc, 1, &sg);
            };
            break;
        case 3:
            draw = [&] {
                xRectangle rc{x, y, w, h};
                gc->ops->PolyRectangle(d, gc, 1, &rc);
            };
            break;
        case 4:
            draw = [&] {
                // Arc angles are in 64ths of a degree, so 23040 is a full circle. A negative
                // extent runs clockwise.
                xArc a{x, y, w, h, short(r(0, 23040)), short(r(-23040, 23040))};
                gc->ops->PolyArc(d, gc, 1, &a);
            };
            break;
        case 5:
            draw = [&] {
                xArc a{x, y, w, h, short(r(0, 23040)), short(r(-23040, 23040))};
                gc->ops->PolyFillArc(d, gc, 1, &a);
            };
            break;
        case 6:
            draw = [&] {
                PointRecord pts[4] = {{x, y},
                                      {short(x + r(-30, 30)), short(y + r(-30, 30))},
                                      {short(x + r(-30, 30)), short(y + r(-30, 30))},
                                      {short(x + r(-30, 30)), short(y + r(-30, 30))}};
                // Four random points may form a self-crossing outline, so no simpler shape may be
                // promised than Complex.
                gc->ops->FillPolygon(d, gc, Complex, CoordModeOrigin, 4, pts);
            };
            break;
        case 7:
            draw = [&] {
                PointRecord p{x, y};
                gc->ops->PolyPoint(d, gc, CoordModeOrigin, 1, &p);
            };
            break;
        case 8:
            draw = [&] {
                // Rows of an 8-bit image are padded to 4 bytes: width 5 and height 2 need 8 * 2 =
                // 16. The extra 4 keep the buffer non-empty when a side is zero.
                std::vector<char> bits(size_t((w + 3) & ~3) * h + 4, 0x11);
                gc->ops->PutImage(d, gc, 8, x, y, w, h, 0, ZPixmap, bits.data());
            };
            break;
        default:
            draw = [&] {
                RegionPtr rg = gc->ops->CopyArea(d, d, gc, r(0, 150), r(0, 120), w, h, x, y);
                if (rg) screen->RegionDestroy(rg);
            };
            break;
        }
        // Copied before drawing, so that both passes over the pixels walk the same box in the same
        // order and before[i] matches its pixel.
        const BoxRecord box = priv->savedBox;
        std::vector<unsigned char> before;
        // The low edges are clamped at zero to keep the framebuffer index from going negative. Hot
        // spots of at most (100, 80) keep the far edges well inside the screen.
        for (int yy = std::max<int>(box.y1, 0); yy < box.y2; yy++)
            for (int xx = std::max<int>(box.x1, 0); xx < box.x2; xx++) before.push_back(fb[yy * kWidth + xx]);
        draw();
        // Once the cursor was taken down, pixels in the box may change, so such a round has
        // nothing to compare and is only counted.
        if (takeDowns > 0) {
            takenDown++;
            continue;
        }
        checked++;
        size_t i = 0;
        for (int yy = std::max<int>(box.y1, 0); yy < box.y2; yy++) {
            for (int xx = std::max<int>(box.x1, 0); xx < box.x2; xx++, i++) {
                if (fb[yy * kWidth + xx] != before[i]) {
                    ADD_FAILURE() << "kind " << kind << " round " << round << " touched " << xx << "," << yy
                                  << " without a take-down";
                    // Leaves both loops at once, so a bad round reports a single pixel.
                    goto next;
                }
            }
        }
    next:;
    }
    // Both outcomes must occur often enough, or the test could pass without having compared
    // anything.
    EXPECT_GT(checked, 100);
    EXPECT_GT(takenDown, 100);
    FreeScratchGC(gc);
}

TEST_F(Sprite, BurstTakesDownOnceAndBlockHandlerPutsUpOnce) {
    Show(80, 70);
    GCPtr gc = GetScratchGC(8, screen);
    ASSERT_NE(gc, nullptr);
    DrawablePtr d = &root->header;
    // Each fill starts between (70, 60) and (76, 64) and is 20 pixels wide and high, so all of
    // them cross the cursor around (80, 70). The first takes it down and the other 99 find it down
    // already.
    for (int i = 0; i < 100; i++) {
        XID fg = static_cast<XID>(i);
        (void)ChangeGC(gc, GCForeground, &fg);
        ValidateGC(d, gc);
        xRectangle r{short(70 + i % 7), short(60 + i % 5), 20, 20};
        gc->ops->PolyFillRect(d, gc, 1, &r);
    }
    FreeScratchGC(gc);
    EXPECT_EQ(takeDowns, 1);
    EXPECT_EQ(putUps, 0);
    timeval* wait = nullptr;
    // Called directly in place of the server's wait for input. This is where a cursor taken down
    // by drawing goes up again, which is why putUps was still zero above.
    screen->BlockHandler(0, nullptr, &wait, nullptr);
    EXPECT_EQ(putUps, 1);
    EXPECT_TRUE(priv->cursorShown);
}

TEST_F(Sprite, CursorTooLargeForTheSavedBoxIsRefused) {
    struct Case {
        int width, height;
        bool accepted;
    };
    // Each side is tried one past the limit on its own, so a check of only one of them fails. The
    // last case is the largest size a 16-bit field can hold.
    for (const Case& c : {Case{kMaxCursorSide, 4, true}, Case{kMaxCursorSide + 1, 4, false},
                          Case{4, kMaxCursorSide + 1, false}, Case{65535, 65535, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        CursorImage big{};
        big.width = CARD16(c.width);
        big.height = CARD16(c.height);
        big.refCount = -1;
        CursorRecord bc{&big, 0, 0, 0, 0, 0, 0, 1};
        EXPECT_EQ(screen->RealizeCursor(screen, &bc) != FALSE, c.accepted);
    }
    // The box of a cursor near the coordinate limit is clamped, not wrapped.
    miSpriteSetCursor(screen, nullptr, 0, 0);
    // The position is set directly, because the computation is to be tested with coordinates near
    // the ends of the 16-bit range. The right edge would be at least 32760 - 2 + 16 = 32774 and
    // must stop at 32767. The cursor's own top is -32763, so the expected -32768 also takes in the
    // margin around it.
    priv->cursor = &cursor;
    priv->x = 32760;
    priv->y = -32760;
    miSpriteComputeSaved(screen);
    EXPECT_EQ(priv->savedBox.x2, 32767);
    EXPECT_LE(priv->savedBox.x1, priv->savedBox.x2);
    EXPECT_EQ(priv->savedBox.y1, -32768);
    priv->cursor = nullptr;
}

}  // namespace
