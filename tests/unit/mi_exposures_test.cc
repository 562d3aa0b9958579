// Exposures and window painting: Expose batches and their collapse,
// graphics exposures after copies, clearing to the background, and the
// painting GC cached per screen.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "graphics_context_records.h"
#include "region_model.h"
#include "window_tree_model.h"

using namespace wintree;

namespace {

// ---- A GC that records what it is asked to do -------------------------------------

struct Fill {
    DrawablePtr drawable;
    CARD32 foreground;
    unsigned fillStyle;
    unsigned subwindowMode;
    int alu;
    // Null when the GC's tile is a plain pixel, so a test can compare it directly with the pixmap
    // it expects.
    PixmapPtr tile;
    PointRecord patternOrigin;
    // Copied rather than pointed to, because the caller's array need not outlive the call that is
    // being recorded.
    std::vector<xRectangle> rects;
};

// The GC callbacks are plain function pointers with no context argument, so what they record lives
// at file scope. PaintScene's constructor resets all of it, which keeps one case from seeing the
// fills or counts of the one before.
std::vector<Fill> fills;
int validations = 0, changes = 0, creations = 0, destructions = 0;

void CountValidate(GCPtr, CARD32, DrawablePtr) {
    validations++;
}
void CountChange(GCPtr, CARD32) {
    changes++;
}
void NoCopy(GCPtr, CARD32, GCPtr) {}
void CountDestroy(GCPtr) {
    destructions++;
}
// Keeps only whether there is a clip: the clip value is ignored, and each kind other than CT_NONE
// is stored as CT_REGION.
void SetClip(GCPtr gc, int kind, pointer, int) {
    gc->clientClipType = kind == CT_NONE ? CT_NONE : CT_REGION;
}
void DropClip(GCPtr gc) {
    gc->clientClipType = CT_NONE;
}
void NoCopyClip(GCPtr, GCPtr) {}
// The initialisers are positional, so their order must follow the member order of GCFuncs.
constexpr GCFuncs kFuncs = {CountValidate, CountChange, NoCopy, CountDestroy, SetClip, DropClip, NoCopyClip, {}};

// Takes a snapshot of the GC at the moment of the fill, since the same GC may be changed and
// reused for the next paint. The tile's pixmap is read only when tileIsPixel is clear.
void RecordFill(DrawablePtr drawable, GCPtr gc, int n, xRectangle* rects) {
    fills.push_back({drawable, gc->foreground, gc->fillStyle, gc->subwindowMode, gc->alu,
                     gc->tileIsPixel ? nullptr : gc->tile.pixmap, gc->patternOrigin,
                     std::vector<xRectangle>(rects, rects + n)});
}
// All ops but PolyFillRect stay null, so painting code that reached for another drawing call would
// crash the test rather than go unrecorded.
GCOps MakeOps() {
    GCOps ops{};
    ops.PolyFillRect = RecordFill;
    return ops;
}
// GCs keep a pointer to this table, so it has static lifetime and outlasts each scene.
const GCOps kOps = MakeOps();

Bool TestCreateGC(GCPtr gc) {
    creations++;
    gc->funcs = &kFuncs;
    gc->ops = &kOps;
    return TRUE;
}

// Pixels a list of fills covered, in screen coordinates.
PixSet Covered(const std::vector<Fill>& list, int w, int h) {
    // Rectangles are relative to their drawable, so its origin is added. The origin is read here
    // and not at the time of the fill, so the drawable must still exist and not have moved. A
    // pixel filled twice counts once.
    PixSet p(w, h);
    for (const Fill& f : list)
        for (const xRectangle& r : f.rects)
            for (long y = r.y; y < r.y + r.height; y++)
                for (long x = r.x; x < r.x + r.width; x++) p.Set(f.drawable->x + x, f.drawable->y + y);
    return p;
}

// A harness whose background painting goes through miPaintWindow and the
// recording GC, with the server's own client and its resources.
struct PaintScene {
    // Declared first and so destroyed last: the destructor body below still has a live screen and
    // root window while it frees resources.
    Harness h;
    ClientRecord server{};
    ClientPtr savedServer = nullptr;
    WindowPtr table[MAXSCREENS] = {};
    WindowPtr* savedTable = nullptr;

    PaintScene(int w, int hh) : h(w, hh) {
        // Cleared after the harness is built, so the counts start at zero for the test body.
        fills.clear();
        validations = changes = creations = destructions = 0;
        h.screen.CreateGC = TestCreateGC;
        h.screen.totalGCSize = sizeof(GCRecord);
        h.screen.PaintWindowBackground = miPaintWindow;
        h.screen.PaintWindowBorder = miPaintWindow;
        // The globals are saved before they are pointed at members of this object; the destructor
        // puts them back so that none is left pointing into a dead scene.
        savedServer = serverClient;
        server.index = 0;
        serverClient = &server;
        clients[0] = &server;
        currentMaxClients = 2;
        // The cached painting GC belongs to the server client's resources, so that client's table
        // must exist before the first paint.
        EXPECT_TRUE(InitClientResources(&server));
        table[0] = &h.root;
        savedTable = WindowTable;
        WindowTable = table;
    }
    // Resources go first, while the client and window tables still describe this scene; restoring
    // the globals earlier would leave the cached GC to be freed against the wrong clients.
    ~PaintScene() {
        FreeAllResources();
        clients[0] = savedServer;
        serverClient = savedServer;
        currentMaxClients = 0;
        WindowTable = savedTable;
    }
};

// The caller owns the returned region and releases it with miRegionUninit.
RegionRecord RegionOf(const std::vector<BoxRecord>& boxes) {
    RegionRecord r;
    regionmodel::InitFromBoxes(&r, boxes);
    return r;
}

// n separate 1-by-2 boxes in one band inside the window at (10, 10).
std::vector<BoxRecord> Row(int n) {
    std::vector<BoxRecord> boxes;
    // The one-pixel gaps keep neighbours from merging, so the region really holds n rectangles.
    // Box 0 spans x 12 to 13 and the last one ends at 11 + 2n, which is 63 for n = 26.
    for (int i = 0; i < n; i++) boxes.push_back(BoxRecord{short(12 + 2 * i), 20, short(13 + 2 * i), 22});
    return boxes;
}

// ---- Expose rules ----------------------------------------------------------------------

TEST(MiExpose, WindowExposureRules) {
    struct Case {
        const char* name;
        int rects;
        unsigned background;
        Mask mask;
        bool asOther;    // the rectangles come as other exposures, no repaint region
        size_t events;   // Expose events expected
        bool collapsed;  // one event of the bounding box
        bool painted;
    };
    // The first two rows sit on either side of the limit: 25 rectangles are still sent one by one,
    // 26 are not. The last row shows that other exposures count towards the events but are not
    // painted.
    const Case cases[] = {
        {"25 rectangles give 25 events", 25, BackgroundPixel, ExposureMask, false, 25, false, true},
        {"26 rectangles give the bounding box", 26, BackgroundPixel, ExposureMask, false, 1, true, true},
        {"background None exposes without painting", 3, BackgroundNone, ExposureMask, false, 3, false, false},
        {"no selection paints without events", 30, BackgroundPixel, 0, false, 0, false, true},
        {"other exposures alone collapse without painting", 30, BackgroundPixel, ExposureMask, true, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintScene s(120, 100);
        WindowPtr w = s.h.Create(&s.h.root, 10, 10, 90, 60, 0, c.mask);
        w->backgroundKind = c.background;
        MapWindow(w, &s.h.client);
        // A sibling covers part of the bounding box of the rows, so the
        // collapsed paint must be cut to the clip list.
        WindowPtr over = s.h.Create(&s.h.root, 30, 15, 10, 20, 0, 0);
        MapWindow(over, &s.h.client);
        // Creating and mapping the windows can send events and paint on its own, so both
        // recordings are emptied just before the call under test.
        s.h.ClearRecordings();
        fills.clear();
        RegionRecord rows = RegionOf(Row(c.rects));
        if (c.asOther)
            miWindowExposures(w, nullptr, &rows);
        else
            miWindowExposures(w, &rows, nullptr);

        auto events = s.h.EventsOfType(Expose, w->header.id);
        ASSERT_EQ(events.size(), c.events);
        // The count field tells how many events of the batch are still to come: of 25 events the
        // first carries 24 and the last 0.
        for (size_t i = 0; i < events.size(); i++) EXPECT_EQ(events[i]->u.expose.count, events.size() - 1 - i);
        if (c.collapsed) {
            // Event coordinates are relative to the window at (10, 10), so the box starting at
            // screen (12, 20) is reported at (2, 10). With 26 rectangles it runs from 12 to 63, a
            // width of 51 = 2 * 26 - 1.
            const auto& e = events[0]->u.expose;
            EXPECT_EQ(e.x, 2);
            EXPECT_EQ(e.y, 10);
            EXPECT_EQ(e.width, 2 * c.rects - 1);
            EXPECT_EQ(e.height, 2);
        } else if (!events.empty()) {
            // Samples the fourth event, or the first when there are only three: index 3 gives x =
            // 8, index 0 gives x = 2.
            EXPECT_EQ(events[3 % events.size()]->u.expose.x, 2 + 2 * (3 % events.size()));
            EXPECT_EQ(events[0]->u.expose.width, 1);
        }
        PixSet painted = Covered(fills, 120, 100);
        if (!c.painted) {
            EXPECT_TRUE(fills.empty());
        } else if (c.collapsed) {
            // The sibling covers x 30 to 40, so for 26 rectangles the expected paint is 12 to 30
            // and 40 to 63.
            BoxRecord box{12, 20, short(11 + 2 * c.rects), 22};
            RegionRecord boxRegion = RegionOf({box});
            (void)miIntersect(&boxRegion, &boxRegion, &w->clipList);
            EXPECT_TRUE(painted == s.h.Pix(&boxRegion)) << Diff(painted, s.h.Pix(&boxRegion));
            miRegionUninit(&boxRegion);
        } else {
            // Below the limit the region is painted just as it was passed in, including the boxes
            // that lie under the sibling.
            RegionRecord want = RegionOf(Row(c.rects));
            EXPECT_TRUE(painted == s.h.Pix(&want)) << Diff(painted, s.h.Pix(&want));
            miRegionUninit(&want);
        }
        if (!c.asOther) {
            EXPECT_TRUE(RegionNil(&rows));  // the repaint region is left empty
        }
        miRegionUninit(&rows);
    }
}

// Batches too large to count, or whose event array cannot be had, go out as
// one event of the bounding box.
TEST(MiExpose, OversizedBatchesCollapseToTheBoundingBox) {
    Harness h(400, 800);
    WindowPtr w = h.Create(&h.root, 0, 0, 400, 800, 0, ExposureMask);
    MapWindow(w, &h.client);
    std::vector<BoxRecord> boxes;
    // Rows alternate between even and odd columns, so no band repeats.
    for (short y = 0; y < 700; y++)
        for (short x = short(y & 1); x < 200; x += 2) boxes.push_back(BoxRecord{x, y, short(x + 1), short(y + 1)});
    RegionRecord many = RegionOf(boxes);
    // Guards the test's premise: 700 rows of 100 boxes make 70,000, more than the 16-bit count
    // field of an event can hold. Had the rows merged into taller bands, the batch would be too
    // small to prove anything.
    ASSERT_GT(RegionNumRects(&many), 65535);

    h.ClearRecordings();
    miSendExposures(w, &many, 0, 0);
    auto expose = h.EventsOfType(Expose);
    ASSERT_EQ(expose.size(), 1u);
    // Even rows run from 0 to 199 and odd rows from 1 to 200, so the bounding box is 200 wide
    // although no single row reaches both edges.
    EXPECT_EQ(expose[0]->u.expose.width, 200);
    EXPECT_EQ(expose[0]->u.expose.height, 700);
    EXPECT_EQ(expose[0]->u.expose.count, 0);

    h.ClearRecordings();
    miSendGraphicsExpose(&h.client, &many, 77, X_CopyArea, 0);
    auto graphics = h.EventsOfType(GraphicsExpose);
    ASSERT_EQ(graphics.size(), 1u);
    EXPECT_EQ(graphics[0]->u.graphicsExposure.width, 200);
    EXPECT_EQ(graphics[0]->u.graphicsExposure.count, 0);

    miRegionUninit(&many);
}

// ---- Graphics exposures after copies -------------------------------------------------

TEST(MiExpose, CopyExposureRules) {
    struct Case {
        const char* name;
        bool fromPixmap;
        int srcx, srcy, width, height;
        bool graphicsExposures;
        std::vector<BoxRecord> want;  // destination-relative; empty: none answered
        size_t graphicsEvents;        // 0: one NoExpose
    };
    // In the pixmap case only 10 by 8 pixels of the 20 by 20 source lie right of and below (10,
    // 12), leaving a strip on the right and one beneath. In the hidden case source columns 40 to
    // 45 are visible, so destination columns 5 to 20 are exposed.
    const Case cases[] = {
        {"a copy inside the visible area answers nothing", false, 2, 2, 20, 10, true, {}, 0},
        {"a copy past a pixmap's right and bottom edges exposes the strips",
         true,
         10,
         12,
         20,
         16,
         true,
         {{10, 0, 20, 8}, {0, 8, 20, 16}},
         2},
        {"a copy from the window's hidden part exposes it", false, 40, 2, 20, 10, true, {{5, 0, 20, 10}}, 1},
        {"without graphics exposures nothing is answered", true, 10, 12, 20, 16, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintScene s(160, 120);
        WindowPtr w = s.h.Create(&s.h.root, 10, 10, 80, 60, 0, 0);
        MapWindow(w, &s.h.client);
        WindowPtr over = s.h.Create(&s.h.root, 55, 5, 40, 30, 0, 0);  // hides x >= 45 of w's top
        MapWindow(over, &s.h.client);
        PixmapRecord pixmap{};
        pixmap.header.kind = DRAWABLE_PIXMAP;
        pixmap.header.depth = 8;
        pixmap.header.width = 20;
        pixmap.header.height = 20;
        pixmap.header.screen = &s.h.screen;
        GCPtr gc = GetScratchGC(8, &s.h.screen);
        ASSERT_NE(gc, nullptr);
        gc->graphicsExposures = c.graphicsExposures;
        fills.clear();
        s.h.ClearRecordings();
        DrawablePtr source = c.fromPixmap ? &pixmap.header : &w->header;
        RegionPtr exposed = miHandleExposures(source, &w->header, gc, c.srcx, c.srcy, c.width, c.height, 0, 0, 0);
        // Null stands both for nothing exposed and for a GC that did not ask for graphics
        // exposures.
        if (c.want.empty()) {
            EXPECT_EQ(exposed, nullptr);
        } else {
            ASSERT_NE(exposed, nullptr);
            EXPECT_EQ(regionmodel::Boxes(exposed), c.want);
            // The window's background was painted over the same area.
            RegionRecord want = RegionOf(c.want);
            // The returned region is relative to the destination, while the recorded fills are
            // compared in screen coordinates.
            miTranslateRegion(&want, w->header.x, w->header.y);
            EXPECT_TRUE(Covered(fills, 160, 120) == s.h.Pix(&want));
            miRegionUninit(&want);
        }
        // A null region is passed on purpose here and yields one NoExpose. The sender never sees
        // the GC, so that holds even in the case with graphics exposures switched off.
        miSendGraphicsExpose(&s.h.client, exposed, w->header.id, X_CopyArea, 0);
        auto graphics = s.h.EventsOfType(GraphicsExpose);
        auto none = s.h.EventsOfType(NoExpose);
        EXPECT_EQ(graphics.size(), c.graphicsEvents);
        EXPECT_EQ(none.size(), c.graphicsEvents ? 0u : 1u);
        for (size_t i = 0; i < graphics.size(); i++) {
            EXPECT_EQ(graphics[i]->u.graphicsExposure.count, graphics.size() - 1 - i);
            EXPECT_EQ(graphics[i]->u.graphicsExposure.majorEvent, X_CopyArea);
        }
        if (!none.empty()) {
            EXPECT_EQ(none[0]->u.noExposure.drawable, w->header.id);
            EXPECT_EQ(none[0]->u.noExposure.majorEvent, X_CopyArea);
        }
        miRegionDestroy(exposed);
        FreeScratchGC(gc);
    }
}

// More than 25 exposed rectangles on a window destination collapse to
// their bounding box, painted only where the window is visible.
TEST(MiExpose, ManyCopyExposuresCollapseOnWindows) {
    PaintScene s(160, 120);
    WindowPtr source = s.h.Create(&s.h.root, 0, 0, 100, 30, 0, 0);
    MapWindow(source, &s.h.client);
    // Thirty narrow windows above the source hide stripes of it.
    for (int i = 0; i < 30; i++) MapWindow(s.h.Create(&s.h.root, 2 + 3 * i, 5, 1, 10, 0, 0), &s.h.client);
    // Placed below the source and its stripes, so nothing hides the destination and the whole
    // bounding box can be painted.
    WindowPtr dest = s.h.Create(&s.h.root, 10, 50, 100, 40, 0, 0);
    MapWindow(dest, &s.h.client);
    GCPtr gc = GetScratchGC(8, &s.h.screen);
    gc->graphicsExposures = TRUE;
    fills.clear();
    RegionPtr exposed = miHandleExposures(&source->header, &dest->header, gc, 0, 0, 100, 20, 0, 0, 0);
    ASSERT_NE(exposed, nullptr);
    // The stripes start at x = 2 + 3i and are one pixel wide, so the last one ends at 90.
    EXPECT_EQ(regionmodel::Boxes(exposed), (std::vector<BoxRecord>{{2, 5, 90, 15}}));
    PixSet painted = Covered(fills, 160, 120);
    // Painting the stripes alone would have covered only 30 * 10 = 300 pixels.
    EXPECT_EQ(painted.Count(), 88u * 10u);
    miRegionDestroy(exposed);
    FreeScratchGC(gc);
}

// ---- Clearing to the background -----------------------------------------------------

TEST(MiExpose, ClearToBackground) {
    struct Case {
        const char* name;
        int x, y, width, height;
        bool generate;
        unsigned background;
        BoxRecord want;  // screen coordinates; empty: nothing painted
        size_t events;
    };
    // The window is 60 by 40 at (10, 10). Width 0 from x = 30 means 30 to 60, on screen 40 to 70.
    // The box from (-5, -5) to (15, 10) loses its negative part and becomes 10 to 25 by 10 to 20.
    const Case cases[] = {
        {"width and height 0 reach the right and bottom edges",
         30,
         20,
         0,
         0,
         FALSE,
         BackgroundPixel,
         {40, 30, 70, 50},
         0},
        {"an explicit box is cut to the visible area", -5, -5, 20, 15, TRUE, BackgroundPixel, {10, 10, 25, 20}, 1},
        {"wholly outside paints and sends nothing", 70, 10, 10, 10, TRUE, BackgroundPixel, {0, 0, 0, 0}, 0},
        {"background None without exposures paints nothing", 0, 0, 0, 0, FALSE, BackgroundNone, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintScene s(120, 100);
        WindowPtr w = s.h.Create(&s.h.root, 10, 10, 60, 40, 0, ExposureMask);
        w->backgroundKind = c.background;
        MapWindow(w, &s.h.client);
        s.h.ClearRecordings();
        fills.clear();
        s.h.screen.ClearToBackground(w, c.x, c.y, c.width, c.height, c.generate);
        RegionRecord want;
        // A box of zero area adds no pixels, so one comparison also serves the cases that paint
        // nothing.
        BoxRecord box = c.want;
        miRegionInit(&want, &box, 1);
        EXPECT_TRUE(Covered(fills, 120, 100) == s.h.Pix(&want)) << Diff(Covered(fills, 120, 100), s.h.Pix(&want));
        EXPECT_EQ(s.h.EventsOfType(Expose).size(), c.events);
        miRegionUninit(&want);
    }
}

// ---- The painting GC ------------------------------------------------------------------

TEST(MiExpose, PaintWindowUsesTheCachedGCOnTheRoot) {
    PaintScene s(120, 100);
    WindowPtr w = s.h.Create(&s.h.root, 10, 10, 40, 30, 2, 0);
    w->background.pixel = 42;
    RegionRecord region = RegionOf({{20, 20, 30, 25}});
    miPaintWindow(w, &region, 0);
    ASSERT_EQ(fills.size(), 1u);
    // The fill goes to the root, not to the window, so its rectangles are screen coordinates and
    // equal the region's.
    EXPECT_EQ(fills[0].drawable, &s.h.root.header);
    EXPECT_EQ(fills[0].foreground, 42u);
    EXPECT_EQ(fills[0].fillStyle, unsigned(FillSolid));
    // Without this mode, drawing on the root would be clipped by the very windows that are to be
    // painted.
    EXPECT_EQ(fills[0].subwindowMode, unsigned(IncludeInferiors));
    EXPECT_EQ(fills[0].alu, GXcopy);
    EXPECT_EQ(fills[0].rects.size(), 1u);
    EXPECT_EQ(fills[0].rects[0].x, 20);
    EXPECT_EQ(creations, 1);

    // The same paint again changes and validates nothing.
    const int changed = changes, validated = validations;
    miPaintWindow(w, &region, 0);
    EXPECT_EQ(changes, changed);
    EXPECT_EQ(validations, validated);
    EXPECT_EQ(creations, 1);

    // A tiled border takes its tile origin from the nearest ancestor whose
    // background is not parent-relative.
    WindowPtr child = s.h.Create(w, 5, 5, 10, 10, 1, 0);
    // The search for the origin therefore passes over the child and stops at w, whose origin is
    // (12, 12) with its border of 2.
    child->backgroundKind = BackgroundParentRelative;
    PixmapRecord tile{};
    tile.header.kind = DRAWABLE_PIXMAP;
    tile.header.depth = 8;
    tile.header.screen = &s.h.screen;
    tile.refCount = 1;
    child->borderIsPixel = 0;
    child->border.pixmap = &tile;
    fills.clear();
    miPaintWindow(child, &region, 1);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].tile, &tile);
    EXPECT_EQ(fills[0].fillStyle, unsigned(FillTiled));
    EXPECT_EQ(fills[0].patternOrigin.x, w->header.x);
    EXPECT_EQ(fills[0].patternOrigin.y, w->header.y);

    // A parent-relative background is the parent's to paint.
    fills.clear();
    miPaintWindow(child, &region, 0);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].foreground, 42u);

    // Freeing the server's resources (a reset) tosses the cached GC; the
    // next paint makes a new one under a newly registered type.
    s.h.screen.DestroyPixmap = [](PixmapPtr p) -> Bool {
        // The tile is a local variable, so dropping a reference must only count down and never
        // free it.
        p->refCount--;
        return TRUE;
    };
    FreeAllResources();
    EXPECT_EQ(destructions, 1);
    // Freeing all resources took the server client's table with it, and the next paint needs one
    // to register its GC in.
    ASSERT_TRUE(InitClientResources(&s.server));
    // A type registered first takes the number the old type had.
    static int strayDeletes = 0;
    (void)CreateNewResourceType([](pointer, XID) -> int {
        strayDeletes++;
        return 0;
    });
    fills.clear();
    miPaintWindow(w, &region, 0);
    EXPECT_EQ(creations, 2);
    ASSERT_EQ(fills.size(), 1u);
    // Had the old type number been kept across the reset, the new GC would be registered under the
    // stray type, and this call would run the stray deleter instead of destroying the GC.
    FreeAllResources();
    EXPECT_EQ(destructions, 2);
    EXPECT_EQ(strayDeletes, 0);
    // PaintScene's destructor frees all resources once more, so it is given a fresh table to free.
    ASSERT_TRUE(InitClientResources(&s.server));
    miRegionUninit(&region);
}

TEST(MiExpose, PaintWindowOfAnotherDepthUsesAScratchGC) {
    PaintScene s(120, 100);
    WindowPtr w = s.h.Create(&s.h.root, 10, 10, 40, 30, 2, 0);
    // The depth is changed by hand after creation so that it no longer matches the root's, which
    // rules out painting through the root's cached GC.
    w->header.depth = 1;
    w->header.bitsPerPixel = 1;
    w->border.pixel = 1;
    RegionRecord region = RegionOf({{8, 8, 60, 10}});
    const CARD32 serial = w->header.serialNumber;
    miPaintWindow(w, &region, 1);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].drawable, &w->header);
    // Drawn with the window at the screen's corner, so in screen coordinates.
    EXPECT_EQ(fills[0].rects[0].x, 8);
    EXPECT_EQ(fills[0].rects[0].y, 8);
    // The origin is moved only for the duration of the paint and is back at 10 plus the border of
    // 2.
    EXPECT_EQ(w->header.x, 12);
    // GCs compare this number to decide whether to validate again; a new one keeps them from
    // relying on state computed for the temporary origin.
    EXPECT_NE(w->header.serialNumber, serial);
    EXPECT_EQ(destructions, 1);  // the scratch GC was not pooled
    miRegionUninit(&region);
}

TEST(MiExpose, ClearDrawableFillsWithTheBackground) {
    PaintScene s(120, 100);
    PixmapRecord pixmap{};
    pixmap.header.kind = DRAWABLE_PIXMAP;
    pixmap.header.depth = 8;
    pixmap.header.width = 7;
    pixmap.header.height = 5;
    pixmap.header.screen = &s.h.screen;
    GCPtr gc = GetScratchGC(8, &s.h.screen);
    // Foreground and background differ so that the fill shows which was used, and so that the
    // check below can tell that the foreground was put back.
    gc->foreground = 3;
    gc->background = 9;
    miClearDrawable(&pixmap.header, gc);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].foreground, 9u);
    EXPECT_EQ(fills[0].rects[0].width, 7);
    EXPECT_EQ(fills[0].rects[0].height, 5);
    EXPECT_EQ(gc->foreground, 3u);
    FreeScratchGC(gc);
}

}  // namespace
