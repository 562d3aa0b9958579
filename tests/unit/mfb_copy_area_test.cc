// The depth-1 copy engine against the per-bit model: every function, every
// pair of bit offsets, edge widths, separate and overlapping buffers, and
// the CopyArea and CopyPlane operations built on it.
#include <gtest/gtest.h>

#include <random>

#include "mfb/copy_area.h"

#include "mfb_fixture.h"

namespace {

using bitmodel::BitModel;
using bitmodel::Rop;
using mfbtest::MakeRegion;
using mfbtest::RegionHolder;
using mfbtest::TestGC;
using mfbtest::TestPixmap;
using mfbtest::TestScreen;
using mfbtest::TestWindow;

constexpr int kWidths[] = {1, 31, 32, 33, 95, 200};
constexpr int kHeights[] = {1, 3};

std::size_t WordsOf(int firstPixel, int width) {
    return static_cast<std::size_t>((firstPixel + width + 31) / 32);
}
// An even stride with at least one poisoned granule after the covered words.
std::size_t StrideFor(std::size_t covered) {
    return ((covered + 1) & ~std::size_t{1}) + 2;
}

BoxRecord Box(int x1, int y1, int x2, int y2) {
    return BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
}

struct Proc {
    const char* name;
    MfbBitbltProcPtr proc;
    int alu;
};

// All sixteen functions through the dispatcher, and the general variant on
// the four functions the dispatcher sends elsewhere.
std::vector<Proc> AllProcs() {
    std::vector<Proc> procs;
    for (int alu = 0; alu < 16; ++alu) procs.push_back({"mfbDoBitblt", mfbDoBitblt, alu});
    for (int alu : {GXcopy, GXxor, GXor, GXcopyInverted})
        procs.push_back({"mfbDoBitbltGeneral", mfbDoBitbltGeneral, alu});
    return procs;
}

// Separate source and destination, each row open only over the words the
// copy covers: any read or write past them stops the sanitized build, and
// every build checks the result bit by bit.
TEST(MfbBitblt, EveryFunctionAndOffsetPairMatchesModelWithinCoveredWords) {
    std::mt19937 rng(12345);
    const std::vector<Proc> procs = AllProcs();
    for (int h : kHeights) {
        for (int w : kWidths) {
            for (int so = 0; so < 32; ++so) {
                const std::size_t srcCovered = WordsOf(so, w);
                TestPixmap src(so + w, h, StrideFor(srcCovered));
                for (int dO = 0; dO < 32; ++dO) {
                    const std::size_t dstCovered = WordsOf(dO, w);
                    TestPixmap dst(dO + w, h, StrideFor(dstCovered));
                    for (const Proc& p : procs) {
                        src.buf.UnpoisonAll();
                        dst.buf.UnpoisonAll();
                        bitmodel::Randomize(src.buf.words, src.buf.total, rng);
                        bitmodel::Randomize(dst.buf.words, dst.buf.total, rng);
                        const std::vector<std::uint32_t> srcBefore = src.buf.Snapshot();
                        std::vector<std::uint32_t> want = dst.buf.Snapshot();
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x) {
                                const bool s = (srcBefore[y * src.buf.stride + ((so + x) >> 5)] >> ((so + x) & 31)) & 1;
                                std::uint32_t& word = want[y * dst.buf.stride + ((dO + x) >> 5)];
                                const std::uint32_t bit = 1u << ((dO + x) & 31);
                                word = Rop(p.alu, s, word & bit) ? (word | bit) : (word & ~bit);
                            }

                        RegionHolder region = MakeRegion({Box(dO, 0, dO + w, h)});
                        std::vector<PointRecord> points(h ? 1 : 0, PointRecord{static_cast<short>(so), 0});
                        src.buf.PoisonAll();
                        dst.buf.PoisonAll();
                        for (int y = 0; y < h; ++y) {
                            src.buf.Open(y, 0, srcCovered - 1);
                            dst.buf.Open(y, 0, dstCovered - 1);
                        }
                        EXPECT_TRUE(p.proc(src.drawable(), dst.drawable(), p.alu, region.get(), points.data()));
                        src.buf.UnpoisonAll();
                        dst.buf.UnpoisonAll();
                        if (dst.buf.Snapshot() != want || src.buf.Snapshot() != srcBefore) {
                            ADD_FAILURE() << p.name << " alu " << p.alu << " h " << h << " w " << w << " so " << so
                                          << " do " << dO;
                            return;
                        }
                    }
                }
            }
        }
    }
}

// Source and destination on one pixmap, shifted in every direction so the
// rectangles overlap: the result is the function applied to the source as
// it was before the copy.
TEST(MfbBitblt, OverlappingCopiesOnOnePixmapReadTheSourceBeforeWriting) {
    std::mt19937 rng(777);
    constexpr int kBase = 64;
    constexpr int kPixWidth = kBase + 32 + 200 + 64;
    const std::size_t stride = StrideFor(WordsOf(0, kPixWidth));
    struct Direction {
        const char* name;
        int dxSign, dy;
    };
    const Direction directions[] = {
        {"left up", -1, -1}, {"left down", -1, 1}, {"right up", 1, -1}, {"right down", 1, 1},
        {"left", -1, 0},     {"right", 1, 0},      {"up", 0, -1},       {"down", 0, 1},
    };
    for (int h : kHeights) {
        TestPixmap pix(kPixWidth, h + 2, stride);
        for (int w : kWidths) {
            for (int so = 0; so < 32; ++so) {
                for (int dO = 0; dO < 32; ++dO) {
                    for (const Direction& d : directions) {
                        int delta = dO - so;
                        if (d.dxSign == 0) {
                            if (delta != 0) continue;
                        } else if (d.dxSign > 0 && delta <= 0) {
                            delta += 32;
                        } else if (d.dxSign < 0 && delta >= 0) {
                            delta -= 32;
                        }
                        const int srcx = kBase + so, srcy = 1;
                        const int dstx = srcx + delta, dsty = 1 + d.dy;
                        for (int alu = 0; alu < 16; ++alu) {
                            pix.buf.UnpoisonAll();
                            bitmodel::Randomize(pix.buf.words, pix.buf.total, rng);
                            const BitModel before = pix.Model();
                            BitModel want = before;
                            for (int y = 0; y < h; ++y)
                                for (int x = 0; x < w; ++x)
                                    want.Set(dstx + x, dsty + y,
                                             Rop(alu, before.Get(srcx + x, srcy + y), before.Get(dstx + x, dsty + y)));

                            RegionHolder region = MakeRegion({Box(dstx, dsty, dstx + w, dsty + h)});
                            PointRecord point{static_cast<short>(srcx), static_cast<short>(srcy)};
                            pix.buf.PoisonAll();
                            for (int y = 0; y < h; ++y) {
                                const std::size_t s0 = srcx >> 5, s1 = (srcx + w - 1) >> 5;
                                const std::size_t d0 = dstx >> 5, d1 = (dstx + w - 1) >> 5;
                                pix.buf.Open(srcy + y, s0, s1);
                                pix.buf.Open(dsty + y, d0, d1);
                            }
                            EXPECT_TRUE(mfbDoBitblt(pix.drawable(), pix.drawable(), alu, region.get(), &point));
                            pix.buf.UnpoisonAll();
                            const BitModel got = pix.Model();
                            if (!(got == want)) {
                                ADD_FAILURE() << d.name << " alu " << alu << " h " << h << " w " << w << " so " << so
                                              << " do " << dO << ": " << got.FirstDifference(want);
                                return;
                            }
                        }
                    }
                }
            }
        }
    }
}

// A clip of several boxes in several bands; the destination region is the
// clip within the shifted rectangle.
RegionHolder BandedClip() {
    return MakeRegion({Box(3, 2, 40, 9), Box(50, 2, 70, 9), Box(90, 2, 130, 9), Box(0, 9, 20, 15), Box(33, 9, 64, 15),
                       Box(65, 9, 140, 15), Box(10, 15, 100, 23), Box(110, 15, 111, 23), Box(5, 23, 37, 30),
                       Box(64, 23, 96, 30)});
}

// Copying onto the same pixmap through a clip of several bands gives what
// a copy from a separate snapshot gives, in all four diagonal directions.
TEST(MfbBitblt, SelfCopyThroughBandedClipEqualsCopyThroughSeparateBuffer) {
    std::mt19937 rng(99);
    struct Case {
        const char* name;
        int dx, dy;
    };
    const Case cases[] = {{"down right", 1, 1}, {"down left", -1, 1}, {"up right", 1, -1}, {"up left", -1, -1},
                          {"right 33", 33, 0},  {"left 31", -31, 0},  {"down 2", 0, 2}};
    for (const Case& c : cases) {
        for (int alu : {GXcopy, GXxor, GXor, GXcopyInverted, GXand, GXequiv}) {
            SCOPED_TRACE(testing::Message() << c.name << " alu " << alu);
            TestPixmap pix(224, 40);
            TestPixmap snapshot(224, 40);
            bitmodel::Randomize(pix.buf.words, pix.buf.total, rng);
            std::memcpy(snapshot.buf.words, pix.buf.words, pix.buf.total * 4);
            TestPixmap expected(224, 40);
            std::memcpy(expected.buf.words, pix.buf.words, pix.buf.total * 4);

            // Placed so that every source point lies inside the pixmap.
            RegionHolder region = BandedClip();
            miTranslateRegion(region.get(), 40, 4);
            const long n = RegionNumRects(region.get());
            ASSERT_GT(n, 5);
            std::vector<PointRecord> points(n);
            for (long i = 0; i < n; ++i) {
                points[i].x = static_cast<short>(RegionRects(region.get())[i].x1 - c.dx);
                points[i].y = static_cast<short>(RegionRects(region.get())[i].y1 - c.dy);
            }
            ASSERT_TRUE(mfbDoBitblt(snapshot.drawable(), expected.drawable(), alu, region.get(), points.data()));
            ASSERT_TRUE(mfbDoBitblt(pix.drawable(), pix.drawable(), alu, region.get(), points.data()));
            EXPECT_EQ(pix.Model(), expected.Model()) << pix.Model().FirstDifference(expected.Model());
        }
    }
}

// The same through CopyArea on a window: the source clip is the window's
// clip list and the composite clip that clip list.
TEST(MfbCopyArea, WindowSelfCopyDownRightThroughBandedClipEqualsSeparateCopy) {
    std::mt19937 rng(5);
    TestScreen screen(200, 60);
    bitmodel::Randomize(screen.fb().buf.words, screen.fb().buf.total, rng);
    const BitModel before = screen.fb().Model();
    TestWindow window(screen, 10, 5, 160, 40);
    RegionHolder clip = BandedClip();
    miTranslateRegion(clip.get(), 10, 5);
    window.SetClip(clip.get());

    TestGC gc(screen.ptr());
    gc.gc.subwindowMode = ClipByChildren;
    RegionHolder composite = BandedClip();
    miTranslateRegion(composite.get(), 10, 5);
    gc.SetClip(std::move(composite));
    gc.ops.CopyArea = mfbCopyArea;

    RegionHolder exposed(mfbCopyArea(window.drawable(), window.drawable(), gc.ptr(), 0, 0, 150, 35, 1, 1));
    // A window source always asks the exposure code: the reported area
    // (window-relative) is the visible destination whose source was hidden.
    ASSERT_NE(exposed, nullptr);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x) {
            const bool want = x >= 1 && x < 151 && y >= 1 && y < 36 && mfbtest::InRegion(clip.get(), x + 10, y + 5) &&
                              !mfbtest::InRegion(clip.get(), x + 9, y + 4);
            ASSERT_EQ(mfbtest::InRegion(exposed.get(), x, y), want) << x << "," << y;
        }

    // The model: destination pixels in the clip, whose source (one up and
    // left) is in the clip too, take the old source pixel.
    BitModel want = before;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool inDst = mfbtest::InRegion(clip.get(), x, y) && x >= 11 && x < 161 && y >= 6 && y < 41;
            if (inDst && mfbtest::InRegion(clip.get(), x - 1, y - 1)) want.Set(x, y, before.Get(x - 1, y - 1));
        }
    EXPECT_EQ(screen.fb().Model(), want) << screen.fb().Model().FirstDifference(want);
}

// CopyArea between pixmaps: clamping to the source, the composite clip,
// the plane mask and the exposure report.
TEST(MfbCopyArea, PixmapCopiesClipAndReportExposures) {
    struct Case {
        const char* name;
        int srcx, srcy, width, height, dstx, dsty;
        bool planeBit;
        bool multiBoxClip;
        bool wantExposureCall;
    };
    const Case cases[] = {
        {"wholly inside", 2, 3, 40, 10, 5, 6, true, false, false},
        {"partly outside the source", -5, -2, 40, 10, 5, 6, true, false, true},
        {"plane bit clear still reports", -5, -2, 40, 10, 5, 6, false, false, true},
        {"plane bit clear inside", 0, 0, 40, 10, 0, 0, false, false, false},
        {"several clip boxes", 1, 1, 60, 30, 0, 0, true, true, false},
        {"zero width", 3, 3, 0, 10, 0, 0, true, false, false},
        {"far destination", 0, 0, 50, 20, 32000, 0, true, false, false},
    };
    std::mt19937 rng(3);
    TestScreen screen(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPixmap src(64, 32, 0, screen.ptr()), dst(100, 50, 0, screen.ptr());
        bitmodel::Randomize(src.buf.words, src.buf.total, rng);
        bitmodel::Randomize(dst.buf.words, dst.buf.total, rng);
        const BitModel srcModel = src.Model(), before = dst.Model();
        TestGC gc;
        gc.gc.planeMask = c.planeBit ? 1 : 0xFE;
        if (c.multiBoxClip)
            gc.SetClip(MakeRegion({Box(0, 0, 30, 10), Box(40, 0, 100, 10), Box(10, 20, 90, 50)}));
        else
            gc.SetClipBox(0, 0, 100, 50);
        RegionHolder exposed(
            mfbCopyArea(src.drawable(), dst.drawable(), gc.ptr(), c.srcx, c.srcy, c.width, c.height, c.dstx, c.dsty));
        // The reported area: destination pixels whose source lies outside
        // the source pixmap.
        ASSERT_EQ(exposed != nullptr, c.wantExposureCall);
        if (exposed)
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 100; ++x) {
                    const int sx = x - c.dstx + c.srcx, sy = y - c.dsty + c.srcy;
                    const bool want = x >= c.dstx && x < c.dstx + c.width && y >= c.dsty && y < c.dsty + c.height &&
                                      !srcModel.Inside(sx, sy);
                    ASSERT_EQ(mfbtest::InRegion(exposed.get(), x, y), want) << x << "," << y;
                }

        BitModel want = before;
        if (c.planeBit)
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const int sx = c.srcx + x, sy = c.srcy + y, dx = c.dstx + x, dy = c.dsty + y;
                    if (!srcModel.Inside(sx, sy) || !want.Inside(dx, dy)) continue;
                    if (!mfbtest::InRegion(gc.priv.mi.compositeClip, dx, dy)) continue;
                    want.Set(dx, dy, srcModel.Get(sx, sy));
                }
        EXPECT_EQ(dst.Model(), want) << dst.Model().FirstDifference(want);
    }
}

TEST(MfbCopyArea, UnrealizedWindowDestinationDrawsNothing) {
    TestScreen screen(64, 16);
    TestWindow window(screen, 0, 0, 64, 16);
    window.win.realized = 0;
    TestPixmap src(64, 16, 0, screen.ptr());
    std::memset(src.buf.words, 0xFF, src.buf.total * 4);
    TestGC gc(screen.ptr());
    gc.SetClipBox(0, 0, 64, 16);
    EXPECT_EQ(mfbCopyArea(src.drawable(), window.drawable(), gc.ptr(), 0, 0, 64, 16, 0, 0), nullptr);
    EXPECT_EQ(screen.fb().Model(), BitModel(64, 16));
}

// An overlapping copy of several boxes needs temporary arrays; without
// them nothing is copied and CopyArea answers none.
TEST(MfbBitblt, OverlappingCopyWithoutTemporaryArraysCopiesNothing) {
    std::mt19937 rng(8);
    TestPixmap pix(160, 40);
    bitmodel::Randomize(pix.buf.words, pix.buf.total, rng);
    const BitModel before = pix.Model();
    RegionHolder region = BandedClip();
    const long n = RegionNumRects(region.get());
    std::vector<PointRecord> points(n);
    for (long i = 0; i < n; ++i) {
        points[i].x = static_cast<short>(RegionRects(region.get())[i].x1 - 1);
        points[i].y = static_cast<short>(RegionRects(region.get())[i].y1 - 1);
    }
    allocfault::FailNth(1);
    const Bool copied = mfbDoBitblt(pix.drawable(), pix.drawable(), GXcopy, region.get(), points.data());
    allocfault::FailNth(0);
    if (allocfault::Injected() == 0) GTEST_SKIP() << "the library's allocator is linked in";
    EXPECT_FALSE(copied);
    EXPECT_EQ(pix.Model(), before);

    // CopyArea without room for its source points copies nothing and answers none.
    TestScreen screen(8, 8);
    pix.pix.header.screen = screen.ptr();
    TestGC gc(screen.ptr());
    gc.SetClipBox(0, 0, 160, 40);
    allocfault::FailNth(1);
    EXPECT_EQ(mfbCopyArea(pix.drawable(), pix.drawable(), gc.ptr(), 0, 0, 100, 30, 1, 1), nullptr);
    allocfault::FailNth(0);
    EXPECT_EQ(pix.Model(), before);
}

// CopyPlane of a bitmap: the foreground and background bits pick the function.
TEST(MfbCopyPlane, ForegroundAndBackgroundBitsPickTheFunction) {
    struct Case {
        const char* name;
        CARD32 fg, bg;
        int alu;
        CARD32 plane;
        int want;  // 0 clear, 1 set, 2 source, 3 inverted source, 4 unchanged, 5 inverted destination
    };
    const Case cases[] = {
        {"fg 1 bg 0 copies", 1, 0, GXcopy, 1, 2},
        {"fg 0 bg 1 inverts", 0, 1, GXcopy, 1, 3},
        {"fg 0 bg 0 fills 0", 0, 0, GXcopy, 1, 0},
        {"fg 1 bg 1 fills 1", 3, 5, GXcopy, 1, 1},
        {"fg 1 bg 1 xor inverts the destination", 1, 1, GXxor, 1, 5},
        {"plane 2 draws nothing", 1, 0, GXcopy, 2, 4},
    };
    std::mt19937 rng(21);
    TestScreen screen(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPixmap src(40, 8, 0, screen.ptr()), dst(40, 8, 0, screen.ptr());
        bitmodel::Randomize(src.buf.words, src.buf.total, rng);
        bitmodel::Randomize(dst.buf.words, dst.buf.total, rng);
        const BitModel s = src.Model(), d = dst.Model();
        TestGC gc;
        gc.SetClipBox(0, 0, 40, 8);
        gc.ops.CopyArea = mfbCopyArea;
        gc.gc.foreground = c.fg;
        gc.gc.background = c.bg;
        gc.gc.alu = static_cast<CARD8>(c.alu);
        EXPECT_EQ(mfbCopyPlane(src.drawable(), dst.drawable(), gc.ptr(), 0, 0, 40, 8, 0, 0, c.plane), nullptr);
        EXPECT_EQ(gc.gc.alu, c.alu);  // restored after the call
        BitModel want(40, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool sv = s.Get(x, y), dv = d.Get(x, y);
                const bool v[] = {false, true, sv, !sv, dv, !dv};
                want.Set(x, y, v[c.want]);
            }
        EXPECT_EQ(dst.Model(), want) << dst.Model().FirstDifference(want);
    }
}

int registeredCalls = 0;
RegionPtr RecordingPlaneCopy(DrawablePtr, DrawablePtr, GCPtr, int, int, int, int, int, int, CARD32) {
    ++registeredCalls;
    return nullptr;
}

// (With no procedure registered the generic plane copy runs; its own tests
// cover it on a screen that has scratch pixmaps and GCs.)
TEST(MfbCopyPlane, DeeperSourceUsesTheRegisteredProcedure) {
    TestScreen screen(32, 4);
    TestPixmap deep(32, 4, 0, screen.ptr());
    deep.pix.header.depth = 8;
    TestPixmap dst(32, 4, 0, screen.ptr());
    TestGC gc(screen.ptr());
    gc.SetClipBox(0, 0, 32, 4);
    gc.ops.CopyArea = mfbCopyArea;

    mfbtest::NewGeneration();  // the registry takes a fresh index
    registeredCalls = 0;

    // Other units took screen indices first this generation.
    for (int i = 0; i < 3; ++i) (void)AllocateScreenPrivateIndex();
    ASSERT_TRUE(mfbRegisterCopyPlaneProc(screen.ptr(), RecordingPlaneCopy));
    EXPECT_EQ(copyPlaneScreenIndex, 3);
    EXPECT_EQ(screen.screen.privates[3].ptr, reinterpret_cast<pointer>(RecordingPlaneCopy));
    EXPECT_EQ(mfbCopyPlane(deep.drawable(), dst.drawable(), gc.ptr(), 0, 0, 32, 4, 0, 0, 1), nullptr);
    EXPECT_EQ(registeredCalls, 1);
    // A second registration in the same generation reuses the index.
    ASSERT_TRUE(mfbRegisterCopyPlaneProc(screen.ptr(), RecordingPlaneCopy));
    EXPECT_EQ(copyPlaneScreenIndex, 3);
    EXPECT_EQ(dst.Model(), BitModel(32, 4));
}

// A screen whose slot array cannot grow gives no index: the registration
// fails and the procedure is not recorded.
TEST(MfbCopyPlane, RegistrationFailsWhenNoScreenIndexCanBeHad) {
    TestScreen screen(8, 8);
    PrivateSlot* fixtureSlots = screen.screen.privates;
    screen.screen.privates = static_cast<PrivateSlot*>(Xalloc(sizeof(PrivateSlot)));
    ASSERT_NE(screen.screen.privates, nullptr);
    const int savedCount = screenInfo.numScreens;
    ScreenPtr savedScreen = screenInfo.screens[0];
    screenInfo.numScreens = 1;
    screenInfo.screens[0] = screen.ptr();

    mfbtest::NewGeneration();
    const long injectedBefore = allocfault::Injected();
    allocfault::FailNth(1);
    const Bool registered = mfbRegisterCopyPlaneProc(screen.ptr(), RecordingPlaneCopy);
    allocfault::FailNth(0);
    const bool injected = allocfault::Injected() != injectedBefore;

    screenInfo.numScreens = savedCount;
    screenInfo.screens[0] = savedScreen;
    Xfree(screen.screen.privates);
    screen.screen.privates = fixtureSlots;
    if (!injected) GTEST_SKIP() << "the library's allocator is linked in";
    EXPECT_FALSE(registered);
    EXPECT_NE(copyPlaneGeneration, serverGeneration);  // the next call tries again
}

}  // namespace
