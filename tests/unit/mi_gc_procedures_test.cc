// The shared GC procedures: client clips, the composite clip against a pixel
// model, and copy-on-write GCOps tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "alloc_fault.h"
#include "mi/gc_procedures.h"
#include "region/regions.h"
#include "region_model.h"
#include "screen_records.h"
#include "window_records.h"

using namespace regionmodel;

namespace {

// A depth-1 pixmap whose set pixels are the given boxes.
struct FakeBitmap {
    PixmapRecord pixmap{};
    std::vector<BoxRecord> boxes;
    explicit FakeBitmap(std::vector<BoxRecord> b) : boxes(std::move(b)) {
        pixmap.header.kind = DRAWABLE_PIXMAP;
        pixmap.header.depth = 1;
        // The single reference that a test hands over with the clip; the procedures under test are
        // expected to drop it to 0.
        pixmap.refCount = 1;
        // Lets TestBitmapToRegion get from the pixmap back to the boxes. The pointer refers to
        // this very object, so a FakeBitmap must not be copied or moved once built.
        pixmap.data = this;
    }
};

// Runs on across all tests, so a test saves the value first and compares the difference.
int destroyPixmapCalls = 0;

// Stands in for the screen's bitmap conversion: instead of scanning pixels it builds the region
// from the stored boxes. The result comes from Xalloc and belongs to the caller; null reports a
// failed allocation.
RegionPtr TestBitmapToRegion(PixmapPtr pixmap) {
    auto* bitmap = static_cast<FakeBitmap*>(pixmap->data);
    auto* region = static_cast<RegionPtr>(Xalloc(sizeof(RegionRecord)));
    if (!region) return nullptr;
    InitFromBoxes(region, bitmap->boxes);
    return region;
}

// Drops the reference but frees nothing, because the tests own the pixmap storage and still read
// refCount afterwards.
Bool TestDestroyPixmap(PixmapPtr pixmap) {
    ++destroyPixmapCalls;
    --pixmap->refCount;
    return TRUE;
}

// Validation does nothing here; the tests call miComputeCompositeClip themselves when they want
// the composite clip brought up to date.
void NoValidate(GCPtr, CARD32, DrawablePtr) {}

// Apart from validation these are the real shared procedures, and the tests reach them through
// gc.funcs as a server would.
constexpr GCFuncs kFuncs = {NoValidate, miChangeGC, miCopyGC, miDestroyGC, miChangeClip, miDestroyClip, miCopyClip, {}};
GCOps sharedOps{};  // a shared table: devPrivate.val 0

struct Screen {
    ScreenRecord screen{};
    Screen() {
        screen.BitmapToRegion = TestBitmapToRegion;
        screen.DestroyPixmap = TestDestroyPixmap;
    }
};

// A GC wired by hand to the shared ops table and to its own private record. The private slot
// points into the object itself, so a TestGC has to stay where it was constructed.
struct TestGC {
    GCRecord gc{};
    PrivateSlot slots[1] = {};
    MiGCPrivate priv{};
    explicit TestGC(ScreenPtr screen) {
        // Slot 0 of the privates array is where the procedures will look for the MiGCPrivate
        // record, so the index has to match slots[0] below.
        miRegisterGCPrivateIndex(0);
        gc.screen = screen;
        gc.funcs = &kFuncs;
        gc.ops = &sharedOps;
        gc.privates = slots;
        slots[0].ptr = &priv;
        priv.exposeHandling = 1;
    }
    ~TestGC() {
        // The client clip goes first, then DestroyGC releases what the private record and the ops
        // pointer still own. Both may call into the screen, so the Screen must be declared before
        // the TestGC and outlive it.
        gc.funcs->DestroyClip(&gc);
        gc.funcs->DestroyGC(&gc);
    }
    // Valid only while clientClipType is CT_REGION; with CT_PIXMAP the same field holds a pixmap.
    RegionPtr clip() { return static_cast<RegionPtr>(gc.clientClip); }
};

struct TestWindow {
    WindowRecord win{};
    TestWindow() {
        win.header.kind = DRAWABLE_WINDOW;
        // The three regions start out empty but initialised, because Set and the destructor free
        // whatever they hold.
        InitFromBoxes(&win.clipList, {});
        InitFromBoxes(&win.borderClip, {});
        InitFromBoxes(&win.insideRegion, {});
    }
    ~TestWindow() {
        FreeRegion(&win.clipList);
        FreeRegion(&win.borderClip);
        FreeRegion(&win.insideRegion);
    }
    // Replaces one of the window's regions with the pixels of p. The old contents are freed first,
    // so r must already be initialised.
    void Set(RegionRecord* r, const PixelSet& p) {
        FreeRegion(r);
        InitFromBoxes(r, CanonicalBoxes(p));
    }
};

xRectangle* RectList(const std::vector<BoxRecord>& boxes) {
    // The extra byte keeps the request above zero for an empty list. The tests pass the array to
    // ChangeClip and do not free it themselves.
    auto* rects = static_cast<xRectangle*>(Xalloc(boxes.size() * sizeof(xRectangle) + 1));
    // Boxes have exclusive right and bottom edges, so the sizes are plain differences: {20, 20,
    // 30, 30} becomes a 10 x 10 rectangle at (20, 20).
    for (size_t i = 0; i < boxes.size(); ++i)
        rects[i] = {boxes[i].x1, boxes[i].y1, CARD16(boxes[i].x2 - boxes[i].x1), CARD16(boxes[i].y2 - boxes[i].y1)};
    return rects;
}

// Builds a heap region for CT_REGION clips; ChangeClip takes it over, so the callers never free
// it.
RegionPtr RegionOf(const std::vector<BoxRecord>& boxes) {
    RegionPtr r = miRegionCreate(nullptr, 0);
    InitFromBoxes(r, boxes);
    return r;
}

::testing::AssertionResult SameBoxes(const RegionRecord* r, const std::vector<BoxRecord>& want) {
    // Comparing box by box says something about the pixels only if the region is in canonical
    // form, where a set of pixels has exactly one list of boxes. That is checked first.
    std::string err = CheckCanonical(r);
    if (!err.empty()) return ::testing::AssertionFailure() << "not canonical: " << err;
    auto got = Boxes(r);
    // The sizes are compared first because std::equal reads as many elements from want as got has.
    if (got.size() != want.size() || !std::equal(got.begin(), got.end(), want.begin()))
        return ::testing::AssertionFailure() << "got " << BoxesText(got) << " want " << BoxesText(want);
    return ::testing::AssertionSuccess();
}

enum class ClipKind { NoClip, Region, Rectangles, Bitmap };

// Sets the GC's client clip to boxes in the given way.
void SetClip(TestGC& t, ClipKind kind, const std::vector<BoxRecord>& boxes, std::vector<FakeBitmap*>& bitmaps) {
    switch (kind) {
    case ClipKind::NoClip: t.gc.funcs->ChangeClip(&t.gc, CT_NONE, nullptr, 0); break;
    case ClipKind::Region: t.gc.funcs->ChangeClip(&t.gc, CT_REGION, RegionOf(boxes), 0); break;
    case ClipKind::Rectangles: {
        std::vector<BoxRecord> shuffled = boxes;
        // Canonical boxes run from top to bottom, so reversing them gives CT_UNSORTED real sorting
        // to do while the expected region stays the same.
        std::reverse(shuffled.begin(), shuffled.end());
        t.gc.funcs->ChangeClip(&t.gc, CT_UNSORTED, RectList(shuffled), int(shuffled.size()));
        break;
    }
    case ClipKind::Bitmap: {
        // Kept on the heap because its pixmap points back at it, and remembered in bitmaps so that
        // the caller can check the reference count and delete it.
        auto* bitmap = new FakeBitmap(boxes);
        bitmaps.push_back(bitmap);
        t.gc.funcs->ChangeClip(&t.gc, CT_PIXMAP, &bitmap->pixmap, 0);
        break;
    }
    }
}

// Each round builds random regions, works out the expected composite clip pixel by pixel in a
// small grid, and compares it with what miComputeCompositeClip leaves in the GC's private record.
// Ownership of the result and the untouched client clip are checked as well.
TEST(MiGC, CompositeClipMatchesPixelModel) {
    struct DrawableCase {
        const char* name;
        bool window;
    };
    struct ClipCase {
        const char* name;
        ClipKind kind;
    };
    const DrawableCase drawables[] = {{"window", true}, {"pixmap", false}};
    const ClipCase clips[] = {{"no clip", ClipKind::NoClip},
                              {"region", ClipKind::Region},
                              {"rectangles", ClipKind::Rectangles},
                              {"bitmap", ClipKind::Bitmap}};
    Screen screen;
    Generator g(8080);
    for (const DrawableCase& dc : drawables) {
        for (const ClipCase& cc : clips) {
            // One GC and one drawable for the whole run, so every
            // computation starts from the ownership the previous one left.
            TestGC t(&screen.screen);
            TestWindow w;
            PixmapRecord pixmap{};
            pixmap.header.kind = DRAWABLE_PIXMAP;
            std::vector<FakeBitmap*> bitmaps;
            int modeCount[2] = {0, 0};
            for (int iter = 0; iter < 400; ++iter) {
                int mode = g.Uniform(0, 1) ? IncludeInferiors : ClipByChildren;
                // ClipByChildren is 0 and IncludeInferiors is 1, so the mode serves directly as
                // the index.
                ++modeCount[mode];
                bool far = iter % 2;
                // Odd rounds use an origin within 20 of 30000 or -30000, so that adding it to a
                // client box can leave the 16-bit range.
                int ox = far ? g.Uniform(0, 1) * 60000 - 30000 + g.Uniform(-20, 20) : g.Uniform(-40, 40);
                int oy = far ? g.Uniform(0, 1) * 60000 - 30000 + g.Uniform(-20, 20) : g.Uniform(-40, 40);
                PixelSet base;
                DrawablePtr drawable;
                int dx, dy;
                if (dc.window) {
                    w.win.header.x = short(g.Uniform(0, 40));
                    w.win.header.y = short(g.Uniform(0, 40));
                    PixelSet clipList = g.Random(0, 0), border = g.Random(0, 0), inside = g.Random(0, 0);
                    w.Set(&w.win.clipList, clipList);
                    w.Set(&w.win.borderClip, border);
                    w.Set(&w.win.insideRegion, inside);
                    base = clipList;
                    // Drawing through inferiors ignores the children, so the limit is the border
                    // clip cut to the inside of the window instead of the clip list.
                    if (mode == IncludeInferiors) base.bits = border.bits & inside.bits;
                    drawable = &w.win.header;
                    // The shift from client clip coordinates to the composite clip's: the window
                    // position plus the clip origin.
                    dx = w.win.header.x + ox;
                    dy = w.win.header.y + oy;
                } else {
                    pixmap.header.width = CARD16(g.Uniform(1, kGrid));
                    pixmap.header.height = CARD16(g.Uniform(1, kGrid));
                    base.Fill(0, 0, pixmap.header.width, pixmap.header.height);
                    drawable = &pixmap.header;
                    // The pixmap's own position stays 0, so the clip origin is the whole shift.
                    dx = ox;
                    dy = oy;
                }
                // The client clip lands on the drawable's grid; with a far
                // origin it also holds a box that the origin pushes past the
                // coordinate limit.
                PixelSet clientPixels = g.Random(-dx + g.Uniform(-10, 10), -dy + g.Uniform(-10, 10));
                std::vector<BoxRecord> clientBoxes = CanonicalBoxes(clientPixels);
                if (far) {
                    // With an origin of at least 29980 the box starts at 34980 or beyond, past
                    // 32767; on the negative side it ends below -32768. It can therefore add no
                    // pixel, and want leaves it out.
                    short fx = short(ox > 0 ? 5000 : -5000), fy = short(clientPixels.oy - 20);
                    // The box ends 15 rows above the client grid, so putting it first keeps the
                    // list in canonical order for the later comparison with the client clip.
                    clientBoxes.insert(clientBoxes.begin(), BoxRecord{fx, fy, short(fx + 10), short(fy + 5)});
                }
                PixelSet want = base;
                // A pixel survives if the client clip holds the pixel it came from. With dx = 7,
                // column 10 of the drawable asks for column 3 of the client clip.
                if (cc.kind != ClipKind::NoClip)
                    for (int y = 0; y < kGrid; ++y)
                        for (int x = 0; x < kGrid; ++x)
                            if (!clientPixels.Has(x - dx, y - dy)) want.bits[y * kGrid + x] = false;

                t.gc.subwindowMode = mode;
                t.gc.clipOrigin = {short(ox), short(oy)};
                SetClip(t, cc.kind, clientBoxes, bitmaps);
                SCOPED_TRACE(::testing::Message() << dc.name << " " << cc.name << " mode " << mode << " origin " << ox
                                                  << "," << oy << " iteration " << iter);
                // Rectangles and bitmaps are turned into a region when the clip is set, so the
                // composite step meets no other kind of clip here.
                ASSERT_EQ(unsigned(t.gc.clientClipType), unsigned(cc.kind == ClipKind::NoClip ? CT_NONE : CT_REGION));
                ASSERT_NE(t.gc.changeMask & GCClipMask, 0u);
                miComputeCompositeClip(&t.gc, drawable);

                ASSERT_TRUE(SameBoxes(t.priv.compositeClip, CanonicalBoxes(want)));
                if (cc.kind != ClipKind::NoClip) {
                    // The clip has to be shifted to be combined, yet it must come back as the
                    // client gave it; otherwise the next computation would add the origin twice.
                    ASSERT_TRUE(SameBoxes(t.clip(), clientBoxes)) << "client clip was written";
                }
                // The one case where the window's clip list is already the answer. The GC then
                // points at it without owning it, and must neither free it nor write to it.
                bool borrows = dc.window && mode == ClipByChildren && cc.kind == ClipKind::NoClip;
                ASSERT_EQ(unsigned(t.priv.ownsCompositeClip), borrows ? 0u : 1u);
                if (borrows) {
                    ASSERT_EQ(t.priv.compositeClip, &w.win.clipList);
                }
            }
            // Makes sure that the random choice gave both subwindow modes a fair share of the 400
            // rounds.
            EXPECT_GT(modeCount[0], 50);
            EXPECT_GT(modeCount[1], 50);
            // The GC is still alive here, but it holds regions made from the bitmaps and not the
            // bitmaps themselves, so they can be deleted.
            for (FakeBitmap* b : bitmaps) {
                EXPECT_EQ(b->pixmap.refCount, 0) << "bitmap reference kept";
                delete b;
            }
        }
    }
}

TEST(MiGC, ClientClipEdgeCases) {
    Screen screen;
    TestWindow w;
    // The window sits at (5, 5) with the clip origin at 0, so a client rectangle from 0 to 10
    // lands on 5 to 15.
    w.win.header.x = 5;
    w.win.header.y = 5;
    PixelSet clipList;
    clipList.Fill(0, 0, 40, 40);
    w.Set(&w.win.clipList, clipList);

    struct Case {
        const char* name;
        int kind;
        std::vector<BoxRecord> rects;
        int wantType;
        std::vector<BoxRecord> wantComposite;
    };
    // An empty rectangle list is still a clip and lets nothing through, while CT_NONE removes the
    // clip and leaves the window's 40 x 40 area. Mixing up the two would turn "draw nothing" into
    // "draw everywhere".
    const Case cases[] = {
        {"zero rectangles clip everything", CT_UNSORTED, {}, CT_REGION, {}},
        {"no clip leaves the window's", CT_NONE, {}, CT_NONE, {{0, 0, 40, 40}}},
        {"rectangles at the window origin", CT_YXBANDED, {{0, 0, 10, 10}}, CT_REGION, {{5, 5, 15, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestGC t(&screen.screen);
        t.gc.funcs->ChangeClip(&t.gc, c.kind, c.kind == CT_NONE ? nullptr : RectList(c.rects), int(c.rects.size()));
        EXPECT_EQ(unsigned(t.gc.clientClipType), unsigned(c.wantType));
        // The GC is new and its mask starts at 0, so this also shows that no other change bit is
        // set.
        EXPECT_EQ(t.gc.changeMask, GCClipMask);
        miComputeCompositeClip(&t.gc, &w.win.header);
        EXPECT_TRUE(SameBoxes(t.priv.compositeClip, c.wantComposite));
    }

    // A bitmap clip becomes a region at once and the bitmap is released.
    {
        TestGC t(&screen.screen);
        // Declared after the GC and so destroyed before it; the GC must have let go of the pixmap
        // by then.
        FakeBitmap bitmap({{1, 1, 3, 3}});
        int calls = destroyPixmapCalls;
        t.gc.funcs->ChangeClip(&t.gc, CT_PIXMAP, &bitmap.pixmap, 0);
        EXPECT_EQ(unsigned(t.gc.clientClipType), unsigned(CT_REGION));
        EXPECT_EQ(destroyPixmapCalls, calls + 1);
        EXPECT_EQ(bitmap.pixmap.refCount, 0);
        EXPECT_TRUE(SameBoxes(t.clip(), {{1, 1, 3, 3}}));
    }

    // A copied clip is an independent region.
    {
        TestGC source(&screen.screen), copy(&screen.screen);
        source.gc.funcs->ChangeClip(&source.gc, CT_REGION, RegionOf({{0, 0, 8, 8}}), 0);
        copy.gc.funcs->CopyClip(&copy.gc, &source.gc);
        EXPECT_EQ(unsigned(copy.gc.clientClipType), unsigned(CT_REGION));
        EXPECT_NE(copy.clip(), source.clip());
        // Replacing the source's clip disposes of its old region, which would show in the copy if
        // the two shared storage.
        source.gc.funcs->ChangeClip(&source.gc, CT_YXBANDED, RectList({{20, 20, 30, 30}}), 1);
        EXPECT_TRUE(SameBoxes(copy.clip(), {{0, 0, 8, 8}}));
        // Copying from a GC without a clip has to remove the clip that the destination already
        // has.
        TestGC unclipped(&screen.screen);
        copy.gc.funcs->CopyClip(&copy.gc, &unclipped.gc);
        EXPECT_EQ(unsigned(copy.gc.clientClipType), unsigned(CT_NONE));
    }

    // Copying a pixmap clip takes a reference that the destination's
    // ChangeClip consumes.
    {
        TestGC source(&screen.screen), copy(&screen.screen);
        FakeBitmap bitmap({{2, 2, 4, 4}});
        // Set by hand, because ChangeClip would convert the bitmap to a region at once and
        // CopyClip would never see a pixmap clip.
        source.gc.clientClipType = CT_PIXMAP;
        source.gc.clientClip = &bitmap.pixmap;
        copy.gc.funcs->CopyClip(&copy.gc, &source.gc);
        // CopyClip raises the count from 1 to 2 and the conversion in the destination brings it
        // back, leaving the source's own reference.
        EXPECT_EQ(bitmap.pixmap.refCount, 1);
        EXPECT_TRUE(SameBoxes(copy.clip(), {{2, 2, 4, 4}}));
        // Has to happen while the bitmap exists. The GC's destructor calls DestroyClip again after
        // the bitmap is gone, so this first call must leave no clip behind.
        source.gc.funcs->DestroyClip(&source.gc);
        EXPECT_EQ(bitmap.pixmap.refCount, 0);
    }
}

TEST(MiGC, CompositeClipOwnershipFollowsModeChanges) {
    Screen screen;
    TestWindow w;
    // The three window regions cover the same 30 x 30 pixels, so the boxes look alike in both
    // modes and the ownership flag and the pointer have to tell them apart.
    PixelSet all;
    all.Fill(0, 0, 30, 30);
    w.Set(&w.win.clipList, all);
    w.Set(&w.win.borderClip, all);
    w.Set(&w.win.insideRegion, all);
    TestGC t(&screen.screen);

    struct Step {
        const char* name;
        int mode;
        bool clip;
        bool owns;
        bool borrowsClipList;
    };
    // The order matters, since one GC goes through all the steps. Going from owned to borrowed
    // must give up the own region; going from borrowed to owned must not build the result inside
    // the window's clip list. If the third step did that, the last one would find 10 x 10 instead
    // of 30 x 30.
    const Step steps[] = {
        {"inferiors: a fresh region", IncludeInferiors, false, true, false},
        {"children: the clip list", ClipByChildren, false, false, true},
        {"children with a clip: own region", ClipByChildren, true, true, false},
        {"inferiors with a clip", IncludeInferiors, true, true, false},
        {"inferiors again", IncludeInferiors, false, true, false},
        {"children once more", ClipByChildren, false, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        t.gc.subwindowMode = s.mode;
        if (s.clip) {
            t.gc.funcs->ChangeClip(&t.gc, CT_REGION, RegionOf({{0, 0, 10, 10}}), 0);
        } else {
            t.gc.funcs->ChangeClip(&t.gc, CT_NONE, nullptr, 0);
        }
        miComputeCompositeClip(&t.gc, &w.win.header);
        EXPECT_EQ(t.priv.ownsCompositeClip != 0, s.owns);
        EXPECT_EQ(t.priv.compositeClip == &w.win.clipList, s.borrowsClipList);
        EXPECT_TRUE(SameBoxes(t.priv.compositeClip, s.clip ? std::vector<BoxRecord>{{0, 0, 10, 10}}
                                                           : std::vector<BoxRecord>{{0, 0, 30, 30}}));
    }

    // Switching to a pixmap reuses the owned region; a wide pixmap's box
    // stops at the coordinate limit.
    PixmapRecord pixmap{};
    pixmap.header.kind = DRAWABLE_PIXMAP;
    // Fits the unsigned 16-bit width but not a box coordinate, which ends at 32767.
    pixmap.header.width = 40000;
    pixmap.header.height = 7;
    t.gc.funcs->ChangeClip(&t.gc, CT_NONE, nullptr, 0);
    // The last step left the window's clip list borrowed, so the GC must finish with a region of
    // its own and not write the pixmap's box into the window.
    miComputeCompositeClip(&t.gc, &pixmap.header);
    EXPECT_TRUE(unsigned(t.priv.ownsCompositeClip));
    EXPECT_TRUE(SameBoxes(t.priv.compositeClip, {{0, 0, 32767, 7}}));
}

TEST(MiGC, SharedOpsAreNeverWritten) {
    Screen screen;
    // The table is global, so it is cleared to a known state; a devPrivate.val of 0 is what marks
    // it as shared.
    std::memset(static_cast<void*>(&sharedOps), 0, sizeof(sharedOps));
    // Gives the table one entry that is not null, so the test can see that the copy carries it
    // over.
    sharedOps.PolyFillRect = [](DrawablePtr, GCPtr, int, xRectangle*) {};
    unsigned char before[sizeof(GCOps)];
    // A byte image taken before any GC uses the table; the comparison at the end catches a write
    // to any field.
    std::memcpy(before, &sharedOps, sizeof(GCOps));
    {
        TestGC t(&screen.screen);
        GCOps* copy = miCreateGCOps(t.gc.ops);
        ASSERT_NE(copy, nullptr);
        // The 1 marks a private table, which is how miDestroyGCOps tells what it may free from a
        // shared table.
        EXPECT_EQ(copy->devPrivate.val, 1);
        EXPECT_EQ(copy->PolyFillRect, sharedOps.PolyFillRect);
        copy->PolyFillRect = nullptr;  // patch the private copy
        t.gc.ops = copy;
        EXPECT_EQ(PrivateOps(&t.gc), copy);
        // Back to the shared table: the copy goes.
        miDestroyGCOps(t.gc.ops);
        // The pointer is replaced after the copy was destroyed, so the GC does not keep a freed
        // table.
        t.gc.ops = &sharedOps;
        miDestroyGCOps(t.gc.ops);              // a shared table stays
        t.gc.ops = miCreateGCOps(&sharedOps);  // freed with the GC
        ASSERT_NE(t.gc.ops, nullptr);
    }
    {
        TestGC t(&screen.screen);  // destroying with a shared table frees nothing
    }
    EXPECT_EQ(std::memcmp(before, &sharedOps, sizeof(GCOps)), 0);
}

TEST(MiGC, DestroyGCReleasesPatternAndOwnedClip) {
    Screen screen;
    PixmapRecord pattern{};
    pattern.refCount = 1;
    int calls = destroyPixmapCalls;
    {
        TestGC t(&screen.screen);
        // The GC takes over the pattern's one reference, which its destruction must give back.
        t.priv.rotatedPattern = &pattern;
        PixmapRecord target{};
        target.header.kind = DRAWABLE_PIXMAP;
        target.header.width = target.header.height = 4;
        // Gives the GC a composite clip of its own, so that its destruction has both a pattern and
        // a region to release.
        miComputeCompositeClip(&t.gc, &target.header);
        EXPECT_TRUE(unsigned(t.priv.ownsCompositeClip));
    }
    // Exactly one call: the pattern's. The target pixmap was only measured for the clip, never
    // referenced.
    EXPECT_EQ(destroyPixmapCalls, calls + 1);
    EXPECT_EQ(pattern.refCount, 0);
}

TEST(MiGC, AllocationFailuresNeverLiftTheClip) {
    Screen screen;
    Generator g(3);
    PixelSet border = g.Random(0, 0), inside = g.Random(0, 0), client = g.Random(-4, -4);
    while (CanonicalBoxes(client).size() < 8) client = g.Random(-4, -4);
    // With at least 8 boxes the client clip cannot be stored as a single rectangle, so building it
    // needs allocations that can be made to fail.
    std::vector<BoxRecord> clientBoxes = CanonicalBoxes(client);
    PixelSet want;
    // The shift of 7 is the window position 3 plus the clip origin 4, both set in the loop below.
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
            want.bits[y * kGrid + x] = border.Has(x, y) && inside.Has(x, y) && client.Has(x - 7, y - 7);

    long injectedBefore = allocfault::Injected();
    // Pass n makes the nth allocation fail, so the failure moves through the code one allocation
    // at a time. Once n is larger than the number of allocations made, nothing fails, the exact
    // result is required and the loop ends.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n);
        TestWindow w;
        w.Set(&w.win.borderClip, border);
        w.Set(&w.win.insideRegion, inside);
        w.win.header.x = 3;
        w.win.header.y = 3;
        TestGC t(&screen.screen);
        t.gc.subwindowMode = IncludeInferiors;
        t.gc.clipOrigin = {4, 4};
        // The rectangles, the window and the GC are set up before the failure is armed, so it can
        // strike only inside the two calls under test. Building them anew keeps one pass's damage
        // out of the next.
        xRectangle* rects = RectList(clientBoxes);
        long before = allocfault::Injected();
        allocfault::FailNth(n);
        t.gc.funcs->ChangeClip(&t.gc, CT_UNSORTED, rects, int(clientBoxes.size()));
        miComputeCompositeClip(&t.gc, &w.win.header);
        allocfault::FailNth(0);
        // A failure may leave the clip empty, never wider than asked.
        ASSERT_EQ(unsigned(t.gc.clientClipType), unsigned(CT_REGION));
        // The clip type must still be CT_REGION with an empty region after a failure; falling back
        // to CT_NONE would let drawing through everywhere.
        auto clipBoxes = Boxes(t.clip());
        ASSERT_TRUE(clipBoxes.empty() || SameBoxes(t.clip(), clientBoxes));
        ASSERT_EQ(CheckCanonical(t.priv.compositeClip), "");
        auto got = Boxes(t.priv.compositeClip);
        // No failure was injected during this pass, so an empty result is no longer acceptable.
        if (allocfault::Injected() == before) {
            ASSERT_TRUE(SameBoxes(t.priv.compositeClip, CanonicalBoxes(want)));
            break;
        }
        // A result that left out the client clip would be neither empty nor equal to want, so it
        // fails here.
        ASSERT_TRUE(got.empty() || SameBoxes(t.priv.compositeClip, CanonicalBoxes(want)));
        // Stops the loop if the passes never run out of allocations to fail.
        ASSERT_LT(n, 1000);
    }
    EXPECT_GT(allocfault::Injected(), injectedBefore)
        << "no failure was injected: the OS allocator was linked instead of the test's";
}

}  // namespace
