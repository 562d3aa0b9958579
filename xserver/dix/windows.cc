/*
 * Keeps each screen's tree of windows: makes the root, creates, changes, maps, unmaps and destroys
 * windows, and serves the requests for these. Request procedures check length and ids, then call
 * functions that work on window pointers. Geometry runs down the tree: a window's regions are cut
 * from its parent's inside region, so parents are sized first. Mapping and unmapping share one
 * order: mark windows, validate the tree, handle exposures, post-validate. Seldom-used attributes
 * sit in an optional record; a window without one inherits from the nearest ancestor that has one,
 * so the root must keep its record.
 */
#include "dix/windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dix/colormaps.h"
#include "dix/cursors.h"
#include "dix/devices.h"
#include "dix/graphics_contexts.h"
#include "dix/main.h"
#include "dix/properties.h"
#include "dix/privates.h"
#include "dix/resources.h"
#include "dix/screen_saver.h"
#include "dix/selections.h"
#include "dix/utilities.h"
#include "dix/window_helpers.h"
#include "dix/dispatch.h"
#include "dix/swap_replies.h"
#include "dix/swap_requests.h"
#include "extension_services.h"
#include "graphics_context_records.h"
#include "region/regions.h"
#include "operating_system.h"

int numSaveUndersViewable = 0;
// Running change in the number of viewable save-under windows. RealizeTree raises it,
// UnrealizeTree and CrushTree lower it, and ChangeSaveUnderFlag moves it either way when the flag
// changes on a window that is already viewable.
int deltaSaveUndersViewable = 0;

// Zero means no default. Any other value is the backing store given to the root and to new windows
// whose creator named none; forcedBackingStore then marks it as the server's choice, and
// GetWindowAttributes uses that mark when it reports the setting.
int defaultBackingStore = 0;
// This switch and disableSaveUnders are read in CreateRootWindow, when a screen's root is made,
// and act by lowering the support values of that screen.
int disableBackingStore = 0;
int disableSaveUnders = 0;

// ============================================================================
// Helpers: owners, selections, effective (inherited) values
// ============================================================================

Redirection RedirectionFor(WindowPtr window, WindowPtr parent, ClientPtr client) {
    Redirection r;
    // An override-redirect window is exempt: the default record says no redirection, so the caller
    // carries the request out itself.
    if (window->overrideRedirect) return r;
    ClientPtr owner = WindowCreator(window);
    r.leader = owner ? XagLeader(owner) : nullptr;
    r.groupId = owner ? XagId(owner) : 0;
    // The group counts only with a leader present and the parent a root the group controls for the
    // asking client. Without a leader this is false, so toLeader cannot be set with a null leader
    // for DeliverRedirected to use.
    const bool controlled = r.leader && XagIsControlledRoot(client, parent);
    r.redirect = Selects(parent, SubstructureRedirectMask) || (r.groupId != 0 && controlled);
    // The leader's own requests are not sent back to it. They keep redirect set and so take the
    // route through the parent in DeliverRedirected.
    r.toLeader = r.redirect && controlled && r.leader != client;
    return r;
}

// On the leader's route the answer is true whatever TryClientEvents returns, so the request ends
// there. On the parent's route only a result of exactly 1 means that somebody took the event; with
// any other result the caller goes on, and MapWindow for instance maps the window itself.
bool DeliverRedirected(const Redirection& r, WindowPtr parent, xEvent* event, CARD32* parentField, ClientPtr client) {
    if (r.toLeader) {
        *parentField = static_cast<CARD32>(r.groupId);
        (void)TryClientEvents(r.leader, event, 1, 0, 0, nullptr);
        return true;
    }
    return MaybeDeliverEventsToClient(parent, event, 1, SubstructureRedirectMask, client) == 1;
}

namespace {

// The flag is tested first because EffectiveOptional may find an ancestor's record, and a window
// set to None must not pick up the cursor stored there.
CursorPtr EffectiveCursor(WindowPtr window) {
    if (window->cursorIsNone) return nullptr;
    return EffectiveOptional(window)->cursor;
}

// The mask has two homes: the optional record when there is one, otherwise the shared table at the
// window's index. MakeWindowOptional copies the table's entry into the record, and
// CheckWindowOptionalNeed drops the record only when both agree, so the answer stays the same
// across either step.
Mask DontPropagateMaskOf(WindowPtr window) {
    if (window->optional) return window->optional->dontPropagateMask;
    return DontPropagateMasks[window->dontPropagateIndex];
}

// The first format listed for the depth wins. A depth without a format gives 0, which the callers
// store as bitsPerPixel.
int FirstPixmapBpp(int depth) {
    for (int i = 0; i < screenInfo.numPixmapFormats; i++)
        if (screenInfo.formats[i].depth == depth) return screenInfo.formats[i].bitsPerPixel;
    return 0;
}

}  // namespace

// ============================================================================
// Window blocks and optional records
// ============================================================================

WindowPtr AllocateWindow(ScreenPtr screen) {
    // The private slots begin right behind the record in the same block, so totalWindowSize has to
    // cover both and one Xfree releases both. Apart from privates nothing is filled in: the caller
    // must set the header, parent, geometry, border, background and regions, and run
    // SetWindowToDefaults for the rest.
    auto* window = static_cast<WindowPtr>(Xalloc(screen->totalWindowSize));
    if (!window) return nullptr;
    window->privates = screen->windowPrivateLen ? reinterpret_cast<PrivateSlot*>(window + 1) : nullptr;
    if (window->privates) LayOutPrivates(window->privates, screen->windowPrivateLen, screen->windowPrivateSizes);
    return window;
}

// For a fresh block only: pointers such as optional and firstChild are cleared without releasing
// what they held. It leaves nextSibling, parent, header, geometry, border, background and regions
// alone, so the callers set those themselves.
void SetWindowToDefaults(WindowPtr window) {
    window->prevSibling = nullptr;
    window->firstChild = nullptr;
    window->lastChild = nullptr;
    window->validation = nullptr;
    window->optional = nullptr;
    window->backingStoreRecord = nullptr;
    window->eventMask = 0;
    window->deliverableEvents = 0;
    window->cursorIsNone = 1;
    window->backingStore = NotUseful;
    window->saveUnder = 0;
    window->underSaveUnder = 0;
    window->bitGravity = ForgetGravity;
    window->windowGravity = NorthWestGravity;
    window->overrideRedirect = 0;
    window->visibility = VisibilityNotViewable;
    window->mapped = 0;
    window->realized = 0;
    window->viewable = 0;
    window->dontPropagateIndex = 0;
    window->forcedBackingStore = 0;
    window->unusedFlags = 0;
}

WindowPtr FindWindowWithOptional(WindowPtr window) {
    // The search starts at the parent, never at the window itself, and has no test for running off
    // the top. It must therefore not be called for a root, and it ends because CreateRootWindow
    // gives each root a record and CheckWindowOptionalNeed refuses to take it away.
    do window = window->parent;
    while (!window->optional);
    return window;
}

// Fills the new record with the values the window has been inheriting, so that creating it changes
// nothing visible; the caller then alters the one field it came for. TRUE also when a record
// already exists. FALSE means no memory, with the window untouched. A window without a record must
// have a parent, since the values come from an ancestor.
Bool MakeWindowOptional(WindowPtr window) {
    if (window->optional) return TRUE;
    auto* optional = static_cast<WindowOptPtr>(Xalloc(sizeof(WindowOptionalRecord)));
    if (!optional) return FALSE;
    WindowOptPtr ancestor = FindWindowWithOptional(window)->optional;
    optional->visualId = ancestor->visualId;
    optional->cursor = nullptr;
    // A window with no cursor keeps a null pointer here. Otherwise the record shares the inherited
    // cursor and holds its own reference, which DisposeWindowOptional gives back.
    if (!window->cursorIsNone) {
        optional->cursor = ancestor->cursor;
        if (optional->cursor) optional->cursor->refCount++;
    }
    optional->colormapId = ancestor->colormapId;
    optional->dontPropagateMask = DontPropagateMasks[window->dontPropagateIndex];
    optional->otherEventMasks = 0;
    optional->otherClients = nullptr;
    optional->passiveGrabs = nullptr;
    optional->properties = nullptr;
    // These two defaults must match what GetWindowAttributes reports for a window without a record
    // and what CheckWindowOptionalNeed compares with. If they drifted apart, gaining or losing a
    // record would change the attributes a client sees.
    optional->backingBitPlanes = ~CARD32{0};
    optional->backingPixel = 0;
    optional->boundingShape = nullptr;
    optional->clipShape = nullptr;
    window->optional = optional;
    return TRUE;
}

void CheckWindowOptionalNeed(WindowPtr window) {
    WindowOptPtr optional = window->optional;
    // Frees the record once each field equals the default or the inherited value, so that dropping
    // it is invisible. A root is left alone because its descendants end their search at its
    // record.
    if (!window->parent || !optional) return;
    if (optional->dontPropagateMask != DontPropagateMasks[window->dontPropagateIndex]) return;
    if (optional->otherEventMasks != 0) return;
    if (optional->otherClients || optional->passiveGrabs || optional->properties) return;
    if (optional->backingBitPlanes != ~CARD32{0} || optional->backingPixel != 0) return;
    if (optional->boundingShape || optional->clipShape) return;
    WindowOptPtr ancestor = FindWindowWithOptional(window)->optional;
    if (optional->visualId != ancestor->visualId) return;
    // A null cursor is no obstacle, since disposal turns it into cursorIsNone. A cursor that is
    // set must equal the ancestor's, and even then the record stays if the parent itself has
    // cursorIsNone.
    if (optional->cursor && (optional->cursor != ancestor->cursor || window->parent->cursorIsNone)) return;
    if (optional->colormapId != ancestor->colormapId) return;
    DisposeWindowOptional(window);
}

void DisposeWindowOptional(WindowPtr window) {
    if (!window->optional) return;
    // The record's cursor is folded into cursorIsNone before the record goes: a cursor present
    // becomes "inherit", a null one becomes "none". A cursor that differs from the inherited one
    // would thus be lost, which is why CheckWindowOptionalNeed compares them first. Shapes,
    // properties and grabs are not released here; they must be gone already.
    if (window->optional->cursor) {
        (void)FreeCursor(window->optional->cursor, 0);
        window->cursorIsNone = 0;
    } else {
        window->cursorIsNone = 1;
    }
    Xfree(window->optional);
    window->optional = nullptr;
}

// ============================================================================
// Root windows
// ============================================================================

Bool CreateRootWindow(ScreenPtr screen) {
    WindowPtr window = AllocateWindow(screen);
    if (!window) return FALSE;

    ScreenSaverRecord& saver = savedScreenInfo[screen->index];
    saver.saverWindow = nullptr;
    saver.saverWindowId = FakeClientID(0);
    screenIsSaved = SaverOff;

    WindowTable[screen->index] = window;

    DrawableHeader& h = window->header;
    h.screen = screen;
    h.kind = DRAWABLE_WINDOW;
    h.depth = screen->rootDepth;
    h.bitsPerPixel = static_cast<CARD8>(FirstPixmapBpp(screen->rootDepth));
    h.serialNumber = NEXT_SERIAL_NUMBER();

    window->parent = nullptr;
    SetWindowToDefaults(window);
    auto* optional = static_cast<WindowOptPtr>(Xalloc(sizeof(WindowOptionalRecord)));
    if (!optional) {
        // The table entry was set before this point, so it is cleared again; otherwise it would
        // point at the freed block.
        WindowTable[screen->index] = nullptr;
        Xfree(window);
        return FALSE;
    }
    *optional = WindowOptionalRecord{};
    optional->visualId = screen->rootVisual;
    optional->colormapId = screen->defaultColormap;
    optional->backingBitPlanes = ~CARD32{0};
    window->optional = optional;

    window->nextSibling = nullptr;
    h.id = FakeClientID(0);
    window->originX = 0;
    window->originY = 0;
    h.width = static_cast<CARD16>(screen->width);
    h.height = static_cast<CARD16>(screen->height);
    h.x = 0;
    h.y = 0;

    // The root has no border, parent or siblings, so its visible, inside and border regions all
    // begin as the whole screen: 1024 by 768 gives the box (0,0) to (1024,768).
    BoxRecord box{0, 0, screen->width, screen->height};
    miRegionInit(&window->clipList, &box, 1);
    miRegionInit(&window->insideRegion, &box, 1);
    miRegionInit(&window->borderRegion, &box, 1);
    miRegionInit(&window->borderClip, &box, 1);

    h.windowClass = InputOutput;
    // Background and border start as plain pixel values, which hold no pixmap reference.
    // MakeRootTile can therefore later store its tile over the background without releasing
    // anything.
    window->backgroundKind = BackgroundPixel;
    window->background.pixel = screen->whitePixel;
    window->borderIsPixel = 1;
    window->border.pixel = screen->blackPixel;
    window->borderWidth = 0;

    if (!AddResource(h.id, ResourceTypeWindow, window)) {
        WindowTable[screen->index] = nullptr;
        return FALSE;
    }

    // The order matters. Disabling backing store first keeps the next test from turning
    // save-unders on, and disableSaveUnders comes last so that it overrides whatever was chosen.
    // The value stored in between is the one SaveUndersThroughScreen looks for.
    if (disableBackingStore) screen->backingStoreSupport = NotUseful;
    if (screen->backingStoreSupport != NotUseful && screen->saveUnderSupport == NotUseful)
        screen->saveUnderSupport = 0x40;
    if (disableSaveUnders) screen->saveUnderSupport = 0;
    return TRUE;
}

void InitRootWindow(WindowPtr root) {
    ScreenPtr screen = root->header.screen;
    // If the screen refuses the window, the root stays unmapped, without tile or cursor. Otherwise
    // the fields are filled in directly and the screen is told of all of them in one call before
    // the root is mapped.
    if (!screen->CreateWindow(root)) return;
    screen->PositionWindow(root, 0, 0);
    root->cursorIsNone = 0;
    root->optional->cursor = rootCursor;
    // The root's record holds its own reference, as records made by MakeWindowOptional do.
    // rootCursor may still be null, and then the root simply has no cursor image.
    if (rootCursor) rootCursor->refCount++;
    MakeRootTile(root);
    root->backingStore = static_cast<unsigned>(defaultBackingStore);
    root->forcedBackingStore = defaultBackingStore != 0;
    (void)screen->ChangeWindowAttributes(root, CWBackPixmap | CWBorderPixel | CWBackingStore | CWCursor);
    (void)MapWindow(root, serverClient);
}

void MakeRootTile(WindowPtr window) {
    // The old background is overwritten, not released. ChangeWindowAttributes drops it before
    // calling here, and in InitRootWindow it was still a pixel value. The window takes over the
    // only reference to the new tile.
    ScreenPtr screen = window->header.screen;
    PixmapPtr tile = screen->CreatePixmap(screen, 4, 4, screen->rootDepth);
    window->background.pixmap = tile;
    window->backgroundKind = BackgroundPixmap;
    GCPtr gc = GetScratchGC(screen->rootDepth, screen);
    if (!tile || !gc) FatalError("cound not create root tile");

    // ChangeGC reads its values in order of the mask bits, lowest first: foreground white, then
    // background black. Swapping the entries would invert the tile.
    XID colours[2] = {screen->whitePixel, screen->blackPixel};
    (void)ChangeGC(gc, GCForeground | GCBackground, colours);
    ValidateGC(&tile->header, gc);

    // Rows of 32 bits, the same byte four times: foreground at (3,0),
    // (1,1), (2,2) and (0,3), background elsewhere.
    static constexpr unsigned char kLsbFirst[4] = {0x88, 0x22, 0x44, 0x11};
    static constexpr unsigned char kMsbFirst[4] = {0x11, 0x44, 0x22, 0x88};
    const unsigned char* rows = screenInfo.bitmapBitOrder == LSBFirst ? kLsbFirst : kMsbFirst;
    // Four rows padded to 32 bits take 4 * 4 = 16 bytes. Since each row repeats one byte, the byte
    // order within it does not matter, and only the bit order chooses between the two tables.
    unsigned char bits[16];
    for (int y = 0; y < 4; y++)
        for (int i = 0; i < 4; i++) bits[y * 4 + i] = rows[y];
    gc->ops->PutImage(&tile->header, gc, 1, 0, 0, 4, 4, 0, XYBitmap, reinterpret_cast<char*>(bits));
    FreeScratchGC(gc);
}

WindowPtr RealChildHead(WindowPtr window) {
    // While the saver is on with a window of its own, that window is the root's first child.
    // CreateWindow inserts below it, and UnmapChildren and ProcQueryTree stop at it when they walk
    // up from the bottom. The null answered otherwise lets those walks reach the top, because the
    // first child's prevSibling is null.
    if (!window->parent && screenIsSaved == SaverOn && savedScreenInfo[window->header.screen->index].saverWindow)
        return window->firstChild;
    return nullptr;
}

// ============================================================================
// Tree walks
// ============================================================================

int TraverseTree(WindowPtr window, VisitWindowProcPtr visit, pointer data) {
    if (!window) return TreeWalkDone;
    // Wraps the procedure and its data pointer in a callable and hands it to the overload that
    // does the walk, so both kinds of caller share one traversal.
    return TraverseTree(window, [visit, data](WindowPtr child) { return visit(child, data); });
}

int WalkTree(ScreenPtr screen, VisitWindowProcPtr visit, pointer data) {
    // The table may not exist yet; an absent table counts as an empty tree that was walked to its
    // end.
    if (!WindowTable) return TreeWalkDone;
    return TraverseTree(WindowTable[screen->index], visit, data);
}

// ============================================================================
// Regions of a window
// ============================================================================

namespace {

// A region with no block: the box, or empty when degenerate.
void ResetToBox(RegionPtr region, long x1, long y1, long x2, long y2) {
    // Edges arrive as long and are clamped rather than cast. A window at x 32000 and 1000 wide
    // ends at 33000, which would wrap to -32536 in 16 bits and turn the box inside out; clamped it
    // ends at 32767.
    BoxRecord box{ClampShort(x1), ClampShort(y1), ClampShort(x2), ClampShort(y2)};
    miRegionReset(region, &box);
}

}  // namespace

void IntersectShape(WindowPtr window, RegionPtr region, RegionPtr shape) {
    // The stored shape stays relative to the window's inside corner, ready for the next time the
    // regions are computed. The temporary may own memory of its own, hence the uninit at the end.
    RegionRecord placed;
    miRegionInit(&placed, nullptr, 1);
    (void)miRegionCopy(&placed, shape);
    miTranslateRegion(&placed, window->header.x, window->header.y);
    (void)miIntersect(region, region, &placed);
    miRegionUninit(&placed);
}

bool HasBorder(WindowPtr window) {
    // A clip shape counts as a border of its own: it can make the inside smaller than the bounding
    // area, and the ring left between them is border even at width 0.
    return window->borderWidth != 0 || ClipShape(window) != nullptr;
}

void ClippedRegionFromBox(WindowPtr window, RegionPtr region, int x, int y, int w, int h) {
    // Here window is the one that clips, not the one being sized; SetWinSize passes the parent.
    // The box is first cut to the extents, which also brings it into 16 bits, then to the exact
    // region. With extents (0,0) to (100,100), a 50 by 30 box at (80,-10) becomes (80,0) to
    // (100,20).
    const BoxRecord& ext = window->insideRegion.extents;
    long x1 = ext.x1, y1 = ext.y1, x2 = ext.x2, y2 = ext.y2;
    if (x > x1) x1 = x;
    if (y > y1) y1 = y;
    const long right = static_cast<long>(x) + w, bottom = static_cast<long>(y) + h;
    if (right < x2) x2 = right;
    if (bottom < y2) y2 = bottom;
    // A box wholly outside leaves its edges crossed: at x 120 against a right edge of 100, x1 is
    // 120 and x2 is 100. Pulling x2 up to x1 gives width zero, which ResetToBox turns into an
    // empty region.
    if (x1 > x2) x2 = x1;
    if (y1 > y2) y2 = y1;
    ResetToBox(region, x1, y1, x2, y2);
    (void)miIntersect(region, region, &window->insideRegion);
}

// Relies on the window's absolute position and the parent's inside region being current, so after
// a move the tree must be done from the top down. The result is the window's box cut by the
// parent, then by the bounding and clip shapes; siblings and children play no part.
void SetWinSize(WindowPtr window) {
    const DrawableHeader& h = window->header;
    if (window->parent) {
        ClippedRegionFromBox(window->parent, &window->insideRegion, h.x, h.y, h.width, h.height);
    } else {
        ResetToBox(&window->insideRegion, h.x, h.y, long{h.x} + h.width, long{h.y} + h.height);
    }
    if (RegionPtr bounding = BoundingShape(window)) IntersectShape(window, &window->insideRegion, bounding);
    if (RegionPtr clip = ClipShape(window)) IntersectShape(window, &window->insideRegion, clip);
}

void SetBorderSize(WindowPtr window) {
    // Run SetWinSize first: without a border the inside region is simply copied, and with a
    // bounding shape it is merged in at the end, so a stale inside region would spread into this
    // one.
    if (!HasBorder(window)) {
        (void)miRegionCopy(&window->borderRegion, &window->insideRegion);
        return;
    }
    const DrawableHeader& h = window->header;
    const int bw = window->borderWidth;
    // The box grows by the border on each side. An inside 50 wide at x 10 with a border of 3 runs
    // from 7 to 7 + 56 = 63. The sums are in long because near the limits they pass 16 bits.
    const long x = long{h.x} - bw, y = long{h.y} - bw;
    const long w = long{h.width} + 2L * bw, hh = long{h.height} + 2L * bw;
    if (window->parent) {
        // The box may reach beyond 16 bits; the parent's extents cut it.
        const BoxRecord& ext = window->parent->insideRegion.extents;
        long x1 = x < ext.x1 ? ext.x1 : x, y1 = y < ext.y1 ? ext.y1 : y;
        long x2 = x + w > ext.x2 ? ext.x2 : x + w, y2 = y + hh > ext.y2 ? ext.y2 : y + hh;
        if (x1 > x2) x2 = x1;
        if (y1 > y2) y2 = y1;
        ResetToBox(&window->borderRegion, x1, y1, x2, y2);
        (void)miIntersect(&window->borderRegion, &window->borderRegion, &window->parent->insideRegion);
    } else {
        ResetToBox(&window->borderRegion, x, y, x + w, y + hh);
    }
    if (RegionPtr bounding = BoundingShape(window)) {
        // The union that follows puts the inside region back, so the border region contains it
        // whatever the shape cut away.
        IntersectShape(window, &window->borderRegion, bounding);
        (void)miUnion(&window->borderRegion, &window->borderRegion, &window->insideRegion);
    }
}

RegionPtr NotClippedByChildren(WindowPtr window) {
    // The caller owns the region and must destroy it; null means no memory. It is built from
    // borderClip rather than clipList, so the areas covered by children stay in, while the
    // window's border is cut off.
    RegionPtr region = miRegionCreate(nullptr, 1);
    if (!region) return nullptr;
    // A root under the saver window shows nothing of itself.
    if (window->parent || screenIsSaved != SaverOn || !savedScreenInfo[window->header.screen->index].saverWindow)
        (void)miIntersect(region, &window->borderClip, &window->insideRegion);
    return region;
}

RegionPtr CreateUnclippedWinSize(WindowPtr window) {
    const DrawableHeader& h = window->header;
    // Parent, siblings and screen edges are ignored on purpose; only the window's own shapes cut
    // the box. The caller destroys the region, and null means no memory.
    BoxRecord box{h.x, h.y, ClampShort(long{h.x} + h.width), ClampShort(long{h.y} + h.height)};
    RegionPtr region = miRegionCreate(&box, 1);
    if (!region) return nullptr;
    if (RegionPtr bounding = BoundingShape(window)) IntersectShape(window, region, bounding);
    if (RegionPtr clip = ClipShape(window)) IntersectShape(window, region, clip);
    return region;
}

Bool VisibleBoundingBoxFromPoint(WindowPtr window, int x, int y, BoxPtr box) {
    // An unrealized window shows nothing, and box is then left unset, so callers may read it only
    // after TRUE. The clipList used below leaves out what the children cover.
    if (!window->realized) return FALSE;
    return miPointInRegion(&window->clipList, x, y, box);
}

Bool PointInWindowIsVisible(WindowPtr window, int x, int y) {
    // Unlike VisibleBoundingBoxFromPoint this tests borderClip, so a point on the border or over a
    // child counts too. The box is only there because miPointInRegion wants one.
    if (!window->realized) return FALSE;
    BoxRecord box;
    return miPointInRegion(&window->borderClip, x, y, &box);
}

// ============================================================================
// Creation and attributes
// ============================================================================

namespace {

// The "what" of the screen's painting procedures.
constexpr int kPaintBorder = 1;

// Releases a window's background pixmap, if it has one.
void DropBackgroundPixmap(WindowPtr window) {
    // Gives back one reference and leaves kind and pointer as they were. The caller must store a
    // new background at once or be tearing the window down, otherwise a second call would release
    // the same reference twice.
    if (window->backgroundKind == BackgroundPixmap) window->header.screen->DestroyPixmap(window->background.pixmap);
}

void DropBorderPixmap(WindowPtr window) {
    // borderIsPixel tells which member of border is in use; a pixel value must never reach
    // DestroyPixmap as a pointer.
    if (!window->borderIsPixel) window->header.screen->DestroyPixmap(window->border.pixmap);
}

// True when the screen offers the visual at the depth (any depth for 0).
bool ScreenHasVisualAtDepth(ScreenPtr screen, int depth, VisualID visual) {
    for (int i = 0; i < screen->numDepths; i++) {
        const DepthRecord& d = screen->allowedDepths[i];
        // Depth 0 comes from InputOnly windows, which have no depth of their own; for them the
        // visual may be listed under any depth.
        if (depth != 0 && d.depth != depth) continue;
        for (int v = 0; v < d.numVisuals; v++)
            if (d.visualIds[v] == visual) return true;
    }
    return false;
}

// The pixmap value names, or an error: BadPixmap (error value the id) or
// BadMatch for another depth or screen.
int LookupWindowPixmap(WindowPtr window, XID id, ClientPtr client, PixmapPtr* out) {
    // No reference is taken here: the caller raises refCount before it stores the pixmap. On
    // failure the out parameter is not written.
    auto* pixmap = static_cast<PixmapPtr>(LookupIDByType(id, ResourceTypePixmap));
    if (!pixmap) {
        client->errorValue = id;
        return BadPixmap;
    }
    if (pixmap->header.depth != window->header.depth || pixmap->header.screen != window->header.screen) return BadMatch;
    *out = pixmap;
    return Success;
}

// Children without an optional record get one, so that they keep what
// they inherit while the window's value changes. cursorOnly: only those
// that inherit a cursor.
bool GiveChildrenOptional(WindowPtr window, bool cursorOnly) {
    // Call it before the window's own value changes, since MakeWindowOptional copies what the
    // child inherits at that moment. Direct children are enough, because deeper windows find the
    // child's record before they reach this window. If memory runs out halfway, the records
    // already made hold just the inherited values and change nothing visible.
    for (WindowPtr child = window->firstChild; child; child = child->nextSibling) {
        if (child->optional) continue;
        if (cursorOnly && child->cursorIsNone) continue;
        if (!MakeWindowOptional(child)) return false;
    }
    return true;
}

int ChangeColormap(WindowPtr window, XID value, ClientPtr client, bool* checkOptional) {
    Colormap colormap = static_cast<Colormap>(value);
    if (colormap == CopyFromParent) {
        // A top-level window of an application group's client takes the
        // group's default colormap, when the group names one.
        ClientPtr owner = LookupClient(window->header.id, client);
        const Colormap groupColormap =
            owner && XagId(owner) && window->parent && !window->parent->parent ? XagDefaultColormap(owner) : 0;
        colormap = None;
        // Without a group colormap the parent's is used, but only if both windows have the same
        // visual; a window without a record shares its ancestor's visual by definition. In the
        // remaining cases, a root among them, the colormap stays None and the request ends in
        // BadMatch.
        if (groupColormap)
            colormap = groupColormap;
        else if (window->parent && (!window->optional || window->optional->visualId == EffectiveVisual(window->parent)))
            colormap = EffectiveColormap(window->parent);
    }
    if (colormap == None) return BadMatch;
    auto* cmap = static_cast<ColormapPtr>(LookupIDByType(colormap, ResourceTypeColormap));
    if (!cmap) {
        client->errorValue = colormap;
        return BadColor;
    }
    if (cmap->visual->vid != EffectiveVisual(window) || cmap->screen != window->header.screen) return BadMatch;
    // Setting the colormap already in effect makes no record and sends no ColormapNotify.
    if (colormap == EffectiveColormap(window)) return Success;

    if (!window->optional) {
        if (!MakeWindowOptional(window)) return BadAlloc;
    } else if (window->parent && colormap == EffectiveColormap(window->parent)) {
        *checkOptional = true;
    }
    // First the children are given records with the old colormap, then the window's changes. In
    // the reverse order they would copy the new one. The loop afterwards lets go of child records
    // that the new value has made redundant.
    if (!GiveChildrenOptional(window, false)) return BadAlloc;
    window->optional->colormapId = colormap;
    for (WindowPtr child = window->firstChild; child; child = child->nextSibling)
        if (child->optional && child->optional->colormapId == colormap) CheckWindowOptionalNeed(child);

    xEvent event{};
    event.u.u.type = ColormapNotify;
    event.u.colormap.window = static_cast<CARD32>(window->header.id);
    event.u.colormap.colormap = colormap;
    event.u.colormap.c_new = xTrue;
    event.u.colormap.state = IsMapInstalled(colormap, window) ? ColormapInstalled : ColormapUninstalled;
    DeliverEvents(window, &event, 1, nullptr);
    return Success;
}

int ChangeCursor(WindowPtr window, XID value, ClientPtr client, bool* checkOptional) {
    CursorPtr cursor = nullptr;
    // None means "no cursor of its own" for an ordinary window, but for a root it brings back the
    // default rootCursor, since a root has nobody to inherit from.
    if (value == None) {
        if (!window->parent) cursor = rootCursor;
    } else {
        cursor = static_cast<CursorPtr>(LookupIDByType(value, ResourceTypeCursor));
        if (!cursor) {
            client->errorValue = value;
            return BadCursor;
        }
    }
    if (cursor == EffectiveCursor(window)) return Success;
    if (!GiveChildrenOptional(window, true)) return BadAlloc;

    CursorPtr old = nullptr;
    // Going to None needs no record: the flag alone says it. If a record exists, its cursor is
    // taken out and the record may have become superfluous.
    if (!cursor) {
        window->cursorIsNone = 1;
        if (window->optional) {
            old = window->optional->cursor;
            window->optional->cursor = nullptr;
            *checkOptional = true;
        }
    } else {
        if (!window->optional) {
            if (!MakeWindowOptional(window)) return BadAlloc;
        } else if (window->parent && cursor == EffectiveCursor(window->parent)) {
            *checkOptional = true;
        }
        // Read only after the record is sure to exist: a record made just now may already hold a
        // reference to the inherited cursor, and that one must be given back as well.
        old = window->optional->cursor;
        window->optional->cursor = cursor;
        cursor->refCount++;
        window->cursorIsNone = 0;
        for (WindowPtr child = window->firstChild; child; child = child->nextSibling)
            if (child->optional && child->optional->cursor == cursor) CheckWindowOptionalNeed(child);
    }
    if (window->realized) WindowHasNewCursor(window);
    // The old cursor is released last, after the window and the display have moved to the new one,
    // since this may be its last reference.
    if (old) (void)FreeCursor(old, 0);
    return Success;
}

void ChangeSaveUnderFlag(WindowPtr window, bool value) {
    ScreenPtr screen = window->header.screen;
    // For a viewable window whose flag really changes, the counter is adjusted and the screen is
    // told at once. The sign comes from the old flag, so the counter line must stay ahead of the
    // assignment. A window not yet viewable just stores the flag, and RealizeTree counts it when
    // it is mapped.
    if (window->parent && value != bool(window->saveUnder) && window->viewable && SaveUndersThroughScreen(screen)) {
        deltaSaveUndersViewable += window->saveUnder ? -1 : 1;
        window->saveUnder = value;
        if (window->firstChild) {
            WindowPtr layer = screen->GetLayerWindow(window);
            if (screen->ChangeSaveUnder(layer->parent, window->nextSibling))
                screen->PostChangeSaveUnder(layer->parent, window->nextSibling);
        } else if (screen->ChangeSaveUnder(window, window->nextSibling)) {
            screen->PostChangeSaveUnder(window, window->nextSibling);
        }
        return;
    }
    window->saveUnder = value;
}

}  // namespace

// Checks class, depth, visual, border and colormap before allocating, so those errors need no
// cleanup. Then it builds the window, links and sizes it, tells the screen and applies the value
// list through ChangeWindowAttributes. Failures from the screen's CreateWindow onward go through
// DeleteWindow, whose id of 0 keeps DestroyNotify from being sent. Null comes with the reason in
// error. The id is not registered here; ProcCreateWindow does that.
WindowPtr CreateWindow(Window id, WindowPtr parent, int x, int y, unsigned width, unsigned height, unsigned borderWidth,
                       unsigned windowClass, Mask valueMask, CARD32* values, int depth, ClientPtr client,
                       VisualID visual, int* error) {
    ScreenPtr screen = parent->header.screen;
    if (windowClass == CopyFromParent) windowClass = parent->header.windowClass;
    if (windowClass != InputOutput && windowClass != InputOnly) {
        client->errorValue = windowClass;
        *error = BadValue;
        return nullptr;
    }
    if (windowClass != InputOnly && parent->header.windowClass == InputOnly) {
        *error = BadMatch;
        return nullptr;
    }
    if (windowClass == InputOnly && (borderWidth != 0 || depth != 0)) {
        *error = BadMatch;
        return nullptr;
    }
    // An InputOnly window keeps depth 0, which the check above insisted on; for InputOutput 0
    // means the parent's depth.
    if (windowClass == InputOutput && depth == 0) depth = parent->header.depth;

    WindowOptPtr ancestor = parent->optional ? parent->optional : FindWindowWithOptional(parent)->optional;
    // A top-level window of an application group's client takes the
    // group's root visual, when the group names one.
    if (visual == CopyFromParent) {
        const VisualID groupVisual = !parent->parent && XagId(client) ? XagRootVisual(client) : 0;
        visual = groupVisual ? groupVisual : ancestor->visualId;
    }
    // Visual and depth that both match the inherited ones are in use already and need no search.
    // If either differs, the screen must offer the pair.
    if ((visual != ancestor->visualId || depth != parent->header.depth) &&
        !ScreenHasVisualAtDepth(screen, depth, visual)) {
        *error = BadMatch;
        return nullptr;
    }
    // A border not named is copied from the parent, and a border pixmap fits one depth only. So a
    // window of depth 8 in a parent of depth 24 must bring its own border.
    if (!(valueMask & (CWBorderPixmap | CWBorderPixel)) && windowClass != InputOnly && depth != parent->header.depth) {
        *error = BadMatch;
        return nullptr;
    }
    // A colormap belongs to one visual. A window with another visual cannot inherit its parent's
    // and must name one, and likewise when the ancestor has none to pass on.
    if (!(valueMask & CWColormap) && windowClass != InputOnly &&
        (visual != ancestor->visualId || ancestor->colormapId == None)) {
        *error = BadMatch;
        return nullptr;
    }

    WindowPtr window = AllocateWindow(screen);
    if (!window) {
        *error = BadAlloc;
        return nullptr;
    }
    // The copy brings the parent's screen and bits per pixel along; the lines after it replace
    // whatever differs for this window, including a fresh serial number.
    window->header = parent->header;
    window->header.depth = static_cast<CARD8>(depth);
    if (depth != parent->header.depth) window->header.bitsPerPixel = static_cast<CARD8>(FirstPixmapBpp(depth));
    if (windowClass == InputOnly) {
        window->header.kind = UNDRAWABLE_WINDOW;
        window->header.bitsPerPixel = 0;
    } else {
        window->header.kind = DRAWABLE_WINDOW;
    }
    window->header.serialNumber = NEXT_SERIAL_NUMBER();
    window->header.id = id;
    window->header.windowClass = static_cast<CARD8>(windowClass);
    window->parent = parent;
    SetWindowToDefaults(window);

    if (visual != ancestor->visualId) {
        if (!MakeWindowOptional(window)) {
            // A plain free is enough here: the regions are not initialised, no border reference is
            // held and the window is not yet linked. From those points on, cleanup has to go
            // through DeleteWindow.
            Xfree(window);
            *error = BadAlloc;
            return nullptr;
        }
        // A visual that differs must be recorded at once, because the record copied the
        // ancestor's. The colormap copied with it belongs to that other visual, so it is None
        // until CWColormap is applied.
        window->optional->visualId = visual;
        window->optional->colormapId = None;
    }

    window->borderWidth = static_cast<CARD16>(borderWidth);
    window->backgroundKind = BackgroundNone;
    window->borderIsPixel = parent->borderIsPixel;
    window->border = parent->border;
    // The shared border pixmap gains a reference for this window; DropBorderPixmap gives it back.
    if (!window->borderIsPixel) window->border.pixmap->refCount++;

    // x and y name the outer corner, the origin the inside corner relative to the parent's inside.
    // With x 10, a border of 2 and the parent at 100, originX is 12 and header.x is 112.
    // GetGeometry takes the border off again and reports 10.
    window->originX = static_cast<INT16>(x + static_cast<int>(borderWidth));
    window->originY = static_cast<INT16>(y + static_cast<int>(borderWidth));
    window->header.width = static_cast<CARD16>(width);
    window->header.height = static_cast<CARD16>(height);
    window->header.x = static_cast<INT16>(parent->header.x + window->originX);
    window->header.y = static_cast<INT16>(parent->header.y + window->originY);

    // The regions must be valid before anything that can fail into DeleteWindow, which
    // uninitialises all four.
    miRegionInit(&window->clipList, nullptr, 1);
    miRegionInit(&window->borderClip, nullptr, 1);
    miRegionInit(&window->insideRegion, nullptr, 1);
    miRegionInit(&window->borderRegion, nullptr, 1);

    // On top of the parent's children, under the saver window.
    WindowPtr head = RealChildHead(parent);
    if (head) {
        window->nextSibling = head->nextSibling;
        if (head->nextSibling)
            head->nextSibling->prevSibling = window;
        else
            parent->lastChild = window;
        head->nextSibling = window;
        window->prevSibling = head;
    } else {
        window->nextSibling = parent->firstChild;
        if (parent->firstChild)
            parent->firstChild->prevSibling = window;
        else
            parent->lastChild = window;
        parent->firstChild = window;
    }

    SetWinSize(window);
    SetBorderSize(window);

    if (!screen->CreateWindow(window)) {
        *error = BadAlloc;
        (void)DeleteWindow(window, 0);
        return nullptr;
    }
    screen->PositionWindow(window, window->header.x, window->header.y);

    // With CWEventMask in the list, the event selection made by ChangeWindowAttributes is left to
    // bring this up to date; without it the inherited part must be worked out here.
    if (!(valueMask & CWEventMask)) RecalculateDeliverableEvents(window);
    if (valueMask) {
        *error = ChangeWindowAttributes(window, valueMask, values, WindowCreator(window));
    } else {
        *error = Success;
    }
    if (*error != Success) {
        (void)DeleteWindow(window, 0);
        return nullptr;
    }
    if (!(valueMask & CWBackingStore) && defaultBackingStore) {
        CARD32 value = static_cast<CARD32>(defaultBackingStore);
        (void)ChangeWindowAttributes(window, CWBackingStore, &value, WindowCreator(window));
        // Set after the call, because ChangeWindowAttributes clears the mark on each
        // CWBackingStore, taking it for a client's choice.
        window->forcedBackingStore = 1;
    }

    // Sent only once nothing can fail any more, so the parent's listeners do not hear of a window
    // that is then withdrawn. It carries the outer corner as requested, not the stored origin.
    if (Selects(parent, SubstructureNotifyMask)) {
        xEvent event{};
        event.u.u.type = CreateNotify;
        event.u.createNotify.parent = static_cast<CARD32>(parent->header.id);
        event.u.createNotify.window = static_cast<CARD32>(id);
        event.u.createNotify.x = static_cast<INT16>(x);
        event.u.createNotify.y = static_cast<INT16>(y);
        event.u.createNotify.width = static_cast<CARD16>(width);
        event.u.createNotify.height = static_cast<CARD16>(height);
        event.u.createNotify.borderWidth = static_cast<CARD16>(borderWidth);
        event.u.createNotify.override = window->overrideRedirect;
        DeliverEvents(parent, &event, 1, nullptr);
    }
    return window;
}

// Takes one value for each bit set in the mask, lowest bit first, so values must hold at least
// that many entries; the request procedures check this by length. It stops at the first error and
// does not undo the attributes already applied.
int ChangeWindowAttributes(WindowPtr window, Mask valueMask, CARD32* values, ClientPtr client) {
    constexpr Mask kInputOnlyAttributes = CWWinGravity | CWOverrideRedirect | CWEventMask | CWDontPropagate | CWCursor;
    // Refused as a whole before any value is read, so nothing is half applied.
    if (window->header.windowClass == InputOnly && (valueMask & ~kInputOnlyAttributes)) return BadMatch;

    ScreenPtr screen = window->header.screen;
    int error = Success;
    Mask accumulated = 0;
    bool checkOptional = false;
    bool repaintBorder = false;
    Mask remaining = valueMask;
    CARD32* value = values;

    // Every attribute handled, the failing one included, is in the mask the
    // screen hears of: a failed attribute left the window as it was, and
    // the screen procedures only bring their caches up to the window's
    // present state.
    while (remaining && error == Success) {
        // Isolates the lowest bit set: for 12, binary 1100, the complement plus one ends in 0100,
        // and the two share only 4. Clearing that leaves 8 for the next round.
        const Mask bit = remaining & (~remaining + 1);
        remaining &= ~bit;
        const CARD32 v = *value++;
        accumulated |= bit;
        switch (bit) {
        case CWBackPixmap: {
            // The border is tiled from the background's origin, which under ParentRelative is the
            // parent's. Going to or from that kind therefore shifts a tiled border, and it must be
            // painted again though the border itself did not change.
            if (window->backgroundKind == BackgroundParentRelative) repaintBorder = true;
            if (v == None) {
                DropBackgroundPixmap(window);
                // A root has no parent to show through, so None and ParentRelative both bring back
                // the default tile.
                if (!window->parent)
                    MakeRootTile(window);
                else
                    window->backgroundKind = BackgroundNone;
            } else if (v == ParentRelative) {
                // Tested before the old background is dropped, so that a refusal leaves the window
                // as it was.
                if (window->parent && window->header.depth != window->parent->header.depth) {
                    error = BadMatch;
                    break;
                }
                DropBackgroundPixmap(window);
                if (!window->parent)
                    MakeRootTile(window);
                else
                    window->backgroundKind = BackgroundParentRelative;
                repaintBorder = true;
            } else {
                PixmapPtr pixmap = nullptr;
                error = LookupWindowPixmap(window, v, client, &pixmap);
                if (error != Success) break;
                // The new reference first, in case it is the same pixmap.
                pixmap->refCount++;
                DropBackgroundPixmap(window);
                window->backgroundKind = BackgroundPixmap;
                window->background.pixmap = pixmap;
            }
            break;
        }
        case CWBackPixel:
            if (window->backgroundKind == BackgroundParentRelative) repaintBorder = true;
            DropBackgroundPixmap(window);
            window->backgroundKind = BackgroundPixel;
            window->background.pixel = static_cast<CARD32>(v);
            // A list can hold both a pixmap and a pixel. The pixel comes later and wins, so the
            // pixmap's bit is taken out of what the screen hears; the window no longer has that
            // pixmap.
            accumulated &= ~CWBackPixmap;
            break;
        case CWBorderPixmap:
            if (v == CopyFromParent) {
                if (!window->parent || window->header.depth != window->parent->header.depth) {
                    error = BadMatch;
                    break;
                }
                WindowPtr parent = window->parent;
                // The parent's pixmap gets its new reference before the window's own is dropped.
                // Both are often the same pixmap, and the other order could destroy it in between.
                if (!parent->borderIsPixel) parent->border.pixmap->refCount++;
                DropBorderPixmap(window);
                window->borderIsPixel = parent->borderIsPixel;
                window->border = parent->border;
                // What was asked for as a pixmap turned out to be the parent's pixel, so the
                // screen is told of a pixel change instead.
                if (window->borderIsPixel) {
                    accumulated &= ~CWBorderPixmap;
                    accumulated |= CWBorderPixel;
                }
            } else {
                PixmapPtr pixmap = nullptr;
                error = LookupWindowPixmap(window, v, client, &pixmap);
                if (error != Success) break;
                pixmap->refCount++;
                DropBorderPixmap(window);
                window->borderIsPixel = 0;
                window->border.pixmap = pixmap;
            }
            break;
        case CWBorderPixel:
            DropBorderPixmap(window);
            window->borderIsPixel = 1;
            window->border.pixel = static_cast<CARD32>(v);
            accumulated &= ~CWBorderPixmap;
            break;
        case CWBitGravity:
        case CWWinGravity: {
            // Only the low byte of the value is looked at, here as for backing store and the two
            // flags below: 0x101 counts as 1, and an error reports the masked value.
            const unsigned gravity = v & 0xFF;
            if (gravity > StaticGravity) {
                client->errorValue = gravity;
                error = BadValue;
                break;
            }
            if (bit == CWBitGravity)
                window->bitGravity = gravity;
            else
                window->windowGravity = gravity;
            break;
        }
        case CWBackingStore: {
            const unsigned store = v & 0xFF;
            if (store != NotUseful && store != WhenMapped && store != Always) {
                client->errorValue = store;
                error = BadValue;
                break;
            }
            window->backingStore = store;
            // The client has now chosen for itself, so GetWindowAttributes reports the real value.
            window->forcedBackingStore = 0;
            break;
        }
        case CWBackingPlanes:
        case CWBackingPixel: {
            const bool isPlanes = bit == CWBackingPlanes;
            const CARD32 standard = isPlanes ? ~CARD32{0} : 0;
            // The default value on a window without a record is in effect already, so no record is
            // made just to hold it.
            if (!window->optional && static_cast<CARD32>(v) == standard) break;
            if (!MakeWindowOptional(window)) {
                error = BadAlloc;
                break;
            }
            if (isPlanes)
                window->optional->backingBitPlanes = static_cast<CARD32>(v);
            else
                window->optional->backingPixel = static_cast<CARD32>(v);
            // A field back at its default may have been the last reason to keep the record.
            if (static_cast<CARD32>(v) == standard) checkOptional = true;
            break;
        }
        case CWOverrideRedirect:
        case CWSaveUnder: {
            const unsigned flag = v & 0xFF;
            if (flag != xFalse && flag != xTrue) {
                client->errorValue = flag;
                error = BadValue;
                break;
            }
            if (bit == CWOverrideRedirect)
                window->overrideRedirect = flag;
            else
                ChangeSaveUnderFlag(window, flag != 0);
            break;
        }
        case CWEventMask: error = EventSelectForWindow(window, client, static_cast<Mask>(v)); break;
        case CWDontPropagate: {
            Bool check = FALSE;
            error = EventSuppressForWindow(window, client, static_cast<Mask>(v), &check);
            if (check) checkOptional = true;
            break;
        }
        case CWColormap: error = ChangeColormap(window, v, client, &checkOptional); break;
        case CWCursor: error = ChangeCursor(window, v, client, &checkOptional); break;
        default:
            // An unknown bit is reported with the entire mask as the error value, not the single
            // bit.
            client->errorValue = valueMask;
            error = BadValue;
            break;
        }
    }

    // Left until the loop is over, because a later attribute in the same list may still need the
    // record. It runs after an error too.
    if (checkOptional) CheckWindowOptionalNeed(window);
    (void)screen->ChangeWindowAttributes(window, accumulated);
    if (((accumulated & (CWBorderPixmap | CWBorderPixel)) || repaintBorder) && window->viewable && HasBorder(window)) {
        // The border is what remains of the visible area once the inside region is taken away,
        // which includes the ring left by a clip shape. Windows that are not viewable are skipped,
        // as nothing of them is on the screen.
        RegionRecord border;
        miRegionInit(&border, nullptr, 1);
        (void)miSubtract(&border, &window->borderClip, &window->insideRegion);
        screen->PaintWindowBorder(window, &border, kPaintBorder);
        miRegionUninit(&border);
    }
    return error;
}

void GetWindowAttributes(WindowPtr window, ClientPtr client, xGetWindowAttributesReply* reply) {
    *reply = xGetWindowAttributesReply{};
    reply->type = X_Reply;
    // The reply is 44 bytes; the 12 beyond the standard 32 make three units of four.
    reply->length = 3;
    reply->sequenceNumber = static_cast<CARD16>(client->sequence);
    // A store forced by the server is hidden from clients: a forced WhenMapped is reported as
    // NotUseful. Always is reported as it is, whoever set it.
    reply->backingStore = static_cast<CARD8>(
        window->forcedBackingStore && window->backingStore != Always ? NotUseful : window->backingStore);
    reply->visualID = EffectiveVisual(window);
    reply->c_class = window->header.windowClass;
    reply->bitGravity = static_cast<CARD8>(window->bitGravity);
    reply->winGravity = static_cast<CARD8>(window->windowGravity);
    reply->backingBitPlanes = window->optional ? window->optional->backingBitPlanes : ~CARD32{0};
    reply->backingPixel = window->optional ? window->optional->backingPixel : 0;
    reply->saveUnder = static_cast<BOOL>(window->saveUnder);
    reply->colormap = EffectiveColormap(window);
    reply->mapInstalled = reply->colormap == None ? xFalse : static_cast<BOOL>(IsMapInstalled(reply->colormap, window));
    // A window that is mapped but not realized has an unmapped ancestor, which the protocol calls
    // unviewable. An InputOnly window counts as viewable here, since realized is tested and not
    // the viewable flag.
    reply->mapState = !window->mapped ? IsUnmapped : window->realized ? IsViewable : IsUnviewable;
    reply->override = static_cast<BOOL>(window->overrideRedirect);
    reply->allEventMasks = AllEventMasks(window);
    reply->yourEventMask = EventMaskForClient(window, client);
    reply->doNotPropagateMask = static_cast<CARD16>(DontPropagateMaskOf(window));
}

// ============================================================================
// Destruction
// ============================================================================

namespace {

void SendDestroyNotify(WindowPtr window) {
    xEvent event{};
    event.u.u.type = DestroyNotify;
    event.u.destroyNotify.window = static_cast<CARD32>(window->header.id);
    DeliverEvents(window, &event, 1, nullptr);
}

}  // namespace

// Releases what the window holds but not its block, which the caller frees. DestroyNotify has to
// be sent before, because the event selections go at the start. The optional record goes last:
// properties hang on it, and the screen's DestroyWindow may still look at the window.
void FreeWindowResources(WindowPtr window) {
    ScreenPtr screen = window->header.screen;
    DeleteWindowFromAnySaveSet(window);
    DeleteWindowFromAnySelections(window);
    DeleteWindowFromAnyEvents(window, TRUE);
    miRegionUninit(&window->clipList);
    miRegionUninit(&window->insideRegion);
    miRegionUninit(&window->borderClip);
    miRegionUninit(&window->borderRegion);
    if (window->optional) {
        if (window->optional->boundingShape) miRegionDestroy(window->optional->boundingShape);
        if (window->optional->clipShape) miRegionDestroy(window->optional->clipShape);
        // Cleared because the record outlives the regions by a few calls, and nothing in between
        // may find a freed shape.
        window->optional->boundingShape = nullptr;
        window->optional->clipShape = nullptr;
    }
    DropBorderPixmap(window);
    DropBackgroundPixmap(window);
    DeleteAllWindowProperties(window);
    screen->DestroyWindow(window);
    DisposeWindowOptional(window);
}

void CrushTree(WindowPtr window) {
    // Destroys all descendants without recursion, so the depth of the tree costs no stack. It goes
    // down first children to a leaf, frees it and moves to the next sibling, or to the parent when
    // none is left. The window itself survives with an empty child list; DeleteWindow finishes it.
    WindowPtr child = window->firstChild;
    if (!child) return;
    ScreenPtr screen = window->header.screen;
    // Post-order: each window dies after all of its descendants, the
    // higher siblings first.
    for (;;) {
        if (child->firstChild) {
            child = child->firstChild;
            continue;
        }
        for (;;) {
            // Parent and sibling are read now, as the child's block is gone by the time they are
            // needed.
            WindowPtr parent = child->parent;
            WindowPtr next = child->nextSibling;
            if (Selects(child, StructureNotifyMask) || Selects(parent, SubstructureNotifyMask))
                SendDestroyNotify(child);
            // The type given here keeps the resource layer from calling the window's delete
            // procedure, since this loop frees the window itself. DestroySubwindows passes 0
            // because it wants that call.
            FreeResource(child->header.id, ResourceTypeWindow);
            // DeleteWindow unmaps its window first, which leaves nothing viewable below it.
            // UnmapWindow does nothing for a root, though, and its descendants can arrive here
            // still realized and counted.
            if (child->saveUnder && child->viewable) deltaSaveUndersViewable--;
            child->viewable = 0;
            if (child->realized) {
                child->realized = 0;
                screen->UnrealizeWindow(child);
            }
            FreeWindowResources(child);
            Xfree(child);
            if (next) {
                child = next;
                break;
            }
            // The last child is gone, so the parent is now a leaf and is freed on the next turn of
            // this inner loop.
            parent->firstChild = nullptr;
            parent->lastChild = nullptr;
            if (parent == window) return;
            child = parent;
        }
    }
}

// Unmaps the window, crushes its descendants, announces the end, releases its resources and only
// then unlinks and frees it. An id of 0 means nobody was told of the window, so no DestroyNotify
// is sent; CreateWindow uses this when it fails.
int DeleteWindow(pointer value, XID id) {
    auto* window = static_cast<WindowPtr>(value);
    WindowPtr parent = window->parent;
    // A client may destroy the saver window. The saver forgets it, so that
    // nothing uses it later and turning the saver off frees nothing; the
    // screen stays saved, unsaved, until input turns the saver off.
    if (parent && !parent->parent) {
        ScreenSaverRecord& saver = savedScreenInfo[window->header.screen->index];
        if (saver.saverWindow == window) {
            saver.saverWindow = nullptr;
            saver.saveKind = SaverNotSaved;
        }
    }
    (void)UnmapWindow(window, FALSE);
    CrushTree(window);
    // Sent while the selections still exist, as FreeWindowResources removes them. The descendants
    // have announced themselves already in CrushTree.
    if (id && parent && (Selects(window, StructureNotifyMask) || Selects(parent, SubstructureNotifyMask)))
        SendDestroyNotify(window);
    FreeWindowResources(window);
    if (parent) {
        // The links were kept until now, because unmapping and validation walk the sibling list.
        // The first child's prevSibling and the last child's nextSibling are null, so a window at
        // an end passes that null on.
        if (parent->firstChild == window) parent->firstChild = window->nextSibling;
        if (parent->lastChild == window) parent->lastChild = window->prevSibling;
        if (window->nextSibling) window->nextSibling->prevSibling = window->prevSibling;
        if (window->prevSibling) window->prevSibling->nextSibling = window->nextSibling;
    } else if (WindowTable && WindowTable[window->header.screen->index] == window) {
        WindowTable[window->header.screen->index] = nullptr;
    }
    Xfree(window);
    return Success;
}

void DestroySubwindows(WindowPtr window, ClientPtr) {
    // Unmapping all children together costs one validation instead of one for each. The loop then
    // works from the bottom, and it ends because freeing a window's resource runs DeleteWindow,
    // which unlinks it and gives the parent a new lastChild.
    UnmapSubwindows(window);
    while (window->lastChild) FreeResource(window->lastChild->header.id, 0);
}

// ============================================================================
// Mapping
// ============================================================================

namespace {

xEvent MapRequestEvent(WindowPtr parent, WindowPtr window) {
    xEvent event{};
    event.u.u.type = MapRequest;
    event.u.mapRequest.parent = static_cast<CARD32>(parent->header.id);
    event.u.mapRequest.window = static_cast<CARD32>(window->header.id);
    return event;
}

void SendMapNotify(WindowPtr window) {
    xEvent event{};
    event.u.u.type = MapNotify;
    event.u.mapNotify.window = static_cast<CARD32>(window->header.id);
    event.u.mapNotify.override = window->overrideRedirect;
    DeliverEvents(window, &event, 1, nullptr);
}

void SendUnmapNotify(WindowPtr window, bool fromConfigure) {
    xEvent event{};
    event.u.u.type = UnmapNotify;
    event.u.unmapNotify.window = static_cast<CARD32>(window->header.id);
    event.u.unmapNotify.fromConfigure = fromConfigure ? 1 : 0;
    DeliverEvents(window, &event, 1, nullptr);
}

}  // namespace

void RealizeTree(WindowPtr window) {
    ScreenPtr screen = window->header.screen;
    // Call only when the parent is realized. Answering false for an unmapped window keeps the walk
    // out of its subtree, so mapped windows below it stay unrealized until it is mapped itself.
    VisitSubtree(window, [screen](WindowPtr child) {
        if (!child->mapped) return false;
        child->realized = 1;
        // This counts realized windows, while the counter is about viewable ones. The two agree
        // because ChangeWindowAttributes refuses CWSaveUnder on an InputOnly window.
        if (child->saveUnder) deltaSaveUndersViewable++;
        child->viewable = child->header.windowClass == InputOutput;
        if (screen->RealizeWindow) screen->RealizeWindow(child);
        return true;
    });
}

void UnrealizeTree(WindowPtr window, Bool fromConfigure) {
    ScreenPtr screen = window->header.screen;
    // The reverse of RealizeTree: it leaves mapped alone, so the descendants come back when the
    // top window is mapped again. Below a window that is not realized nothing can be, so the walk
    // skips its subtree.
    VisitSubtree(window, [screen, window, fromConfigure](WindowPtr child) {
        if (!child->realized) return false;
        child->realized = 0;
        child->visibility = VisibilityNotViewable;
        if (screen->UnrealizeWindow) screen->UnrealizeWindow(child);
        // FALSE, where FreeWindowResources passes TRUE: the window only leaves the screen and goes
        // on living.
        DeleteWindowFromAnyEvents(child, FALSE);
        if (child->viewable) {
            if (child->saveUnder) deltaSaveUndersViewable--;
            child->viewable = 0;
            // Done here, before the caller validates the tree, while clipList still describes what
            // was visible.
            if (child->backingStoreRecord && screen->SaveDoomedAreas)
                screen->SaveDoomedAreas(child, &child->clipList, 0, 0);
            if (screen->MarkUnrealizedWindow) screen->MarkUnrealizedWindow(child, window, fromConfigure);
            // A new serial number makes graphics contexts validated against the old clip validate
            // again before they next draw here.
            child->header.serialNumber = NEXT_SERIAL_NUMBER();
        }
        return true;
    });
}

// Answers Success in each case, also when the window was mapped already or the request went to a
// window manager instead, so callers cannot learn from the result whether the window is now
// mapped.
int MapWindow(WindowPtr window, ClientPtr client) {
    if (window->mapped) return Success;
    ScreenPtr screen = window->header.screen;
    WindowPtr parent = window->parent;
    // A root is not redirected and has no siblings to uncover. It needs no marking or validation:
    // its whole clipList is exposed directly. If the temporary region cannot be made, only the
    // exposure is left out.
    if (!parent) {
        window->mapped = 1;
        window->realized = 1;
        window->viewable = window->header.windowClass == InputOutput;
        if (screen->RealizeWindow) screen->RealizeWindow(window);
        if (screen->ClipNotify) screen->ClipNotify(window, 0, 0);
        if (screen->PostValidateTree) screen->PostValidateTree(nullptr, window, VTMap);
        if (RegionPtr exposed = miRegionCreate(nullptr, 1)) {
            (void)miRegionCopy(exposed, &window->clipList);
            screen->WindowExposures(window, exposed, nullptr);
            miRegionDestroy(exposed);
        }
        return Success;
    }

    // A window manager that redirects the parent's substructure, or the
    // leader of the owner's application group, decides.
    if (const Redirection r = RedirectionFor(window, parent, client); r.redirect) {
        xEvent event = MapRequestEvent(parent, window);
        // If nobody took the event, the mapping goes ahead below as if it had not been redirected.
        if (DeliverRedirected(r, parent, &event, &event.u.mapRequest.parent, client)) return Success;
    }

    window->mapped = 1;
    if (Selects(window, StructureNotifyMask) || Selects(parent, SubstructureNotifyMask)) SendMapNotify(window);
    // Under an unrealized parent the window only remembers that it is mapped; MapNotify has gone
    // out all the same. RealizeTree picks it up when the ancestor appears.
    if (!parent->realized) return Success;
    RealizeTree(window);
    if (window->viewable) {
        // MarkOverlappedWindows may change layer, and each later step must use the result.
        // ChangeSaveUnder runs before validation and PostChangeSaveUnder after the exposures.
        WindowPtr layer = window;
        Bool anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
        Bool doSave = FALSE;
        if (SaveUndersThroughScreen(screen)) doSave = screen->ChangeSaveUnder(layer, window->nextSibling);
        if (anyMarked) {
            screen->ValidateTree(layer->parent, layer, VTMap);
            screen->HandleValidateExposures(layer->parent);
        }
        if (doSave) screen->PostChangeSaveUnder(layer, window->nextSibling);
        if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(layer->parent, layer, VTMap);
    }
    WindowsRestructured();
    return Success;
}

// Maps the children from the top down, but marks as it goes and validates once at the end, which
// is cheaper than calling MapWindow for each. Children taken by a redirecting client stay
// unmapped, and those already mapped are passed over.
void MapSubwindows(WindowPtr parent, ClientPtr client) {
    ScreenPtr screen = parent->header.screen;
    const bool redirect = Selects(parent, SubstructureRedirectMask);
    const bool notify = Selects(parent, SubstructureNotifyMask);
    WindowPtr firstMapped = nullptr;
    Bool anyMarked = FALSE;
    bool handleSaveUnders = false;

    for (WindowPtr child = parent->firstChild; child; child = child->nextSibling) {
        if (child->mapped) continue;
        if (redirect && !child->overrideRedirect) {
            xEvent event = MapRequestEvent(parent, child);
            if (MaybeDeliverEventsToClient(parent, &event, 1, SubstructureRedirectMask, client) == 1) continue;
        }
        child->mapped = 1;
        if (notify || Selects(child, StructureNotifyMask)) SendMapNotify(child);
        // The first one mapped is the highest, and validation starts there, since windows above it
        // cannot be affected.
        if (!firstMapped) firstMapped = child;
        if (parent->realized) {
            RealizeTree(child);
            if (child->viewable) {
                anyMarked |= screen->MarkOverlappedWindows(child, child, nullptr);
                handleSaveUnders = SaveUndersThroughScreen(screen);
            }
        }
    }
    if (!firstMapped) return;

    WindowPtr layer = screen->GetLayerWindow(parent);
    Bool doSave = FALSE;
    WindowPtr saveFrom = nullptr;
    if (anyMarked) {
        if (handleSaveUnders) {
            for (WindowPtr child = parent->firstChild; child; child = child->nextSibling) {
                // doSave collects the answers of all children, and saveFrom keeps the one at which
                // it first became true. If the second and fourth child need it, saveFrom is the
                // second. It is therefore not null whenever doSave is set.
                const Bool before = doSave;
                doSave |= screen->ChangeSaveUnder(child, child->nextSibling);
                if (doSave && !before) saveFrom = child;
            }
        }
        screen->ValidateTree(parent, firstMapped, VTMap);
        screen->HandleValidateExposures(parent);
    }
    if (doSave) screen->PostChangeSaveUnder(layer, saveFrom->nextSibling);
    if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(parent, firstMapped, VTMap);
    WindowsRestructured();
}

int UnmapWindow(WindowPtr window, Bool fromConfigure) {
    WindowPtr parent = window->parent;
    // A root has no parent and cannot be unmapped; that counts as success, as does a window
    // already unmapped.
    if (!window->mapped || !parent) return Success;
    ScreenPtr screen = window->header.screen;
    // Remembered now because UnrealizeTree clears both flags, and the later steps depend on what
    // was on the screen before.
    const bool wasRealized = window->realized;
    const bool wasViewable = window->viewable;
    WindowPtr layer = window;

    if (Selects(window, StructureNotifyMask) || Selects(parent, SubstructureNotifyMask))
        SendUnmapNotify(window, fromConfigure);
    // The windows beneath must be marked while this one still has its place on the screen. With
    // fromConfigure set, marking, validation and exposures are all skipped here, and the caller
    // has to see to them.
    if (wasViewable && !fromConfigure) {
        window->validation = UnmapValData();
        screen->MarkOverlappedWindows(window, window->nextSibling, &layer);
        screen->MarkWindow(layer->parent);
    }
    window->mapped = 0;
    if (wasRealized) UnrealizeTree(window, fromConfigure);
    if (wasViewable) {
        if (!fromConfigure) {
            screen->ValidateTree(layer->parent, window, VTUnmap);
            screen->HandleValidateExposures(layer->parent);
        }
        if (SaveUndersThroughScreen(screen) && screen->ChangeSaveUnder(layer, window->nextSibling))
            screen->PostChangeSaveUnder(layer, window->nextSibling);
        window->underSaveUnder = 0;
        if (!fromConfigure && screen->PostValidateTree) screen->PostValidateTree(layer->parent, window, VTUnmap);
    }
    if (wasRealized && !fromConfigure) WindowsRestructured();
    return Success;
}

namespace {

// Tells UnmapChildren whether siblings may remain on the screen. If all go, only the parent is
// marked, and the pass that looks for windows uncovered by them is saved.
enum class OtherChildren { Unmapped, MayStay };

// Unmaps the mapped children of parent for which the predicate holds, from
// the bottom of the stack up, with one validation and one round of
// exposures for them all. When other children may stay mapped, those the
// unmapped ones covered are marked for the validation.
template <typename Which>
void UnmapChildren(WindowPtr parent, OtherChildren others, Which which) {
    if (!parent->firstChild) return;
    ScreenPtr screen = parent->header.screen;
    const bool wasRealized = parent->realized;
    const bool wasViewable = parent->viewable;
    const bool notify = Selects(parent, SubstructureNotifyMask);
    WindowPtr head = RealChildHead(parent);
    WindowPtr layer = wasViewable ? screen->GetLayerWindow(parent) : nullptr;
    bool anyMarked = false;
    WindowPtr topmost = nullptr;  // the highest viewable child unmapped
    BoxRecord uncovered{};        // the extents of all those unmapped

    // Stops at the saver window when one is up, so that it is not unmapped with the rest. Going up
    // from the bottom means the last viewable child handled is the highest, which is what topmost
    // ends up as.
    for (WindowPtr child = parent->lastChild; child != head; child = child->prevSibling) {
        if (!child->mapped || !which(child)) continue;
        if (notify || Selects(child, StructureNotifyMask)) SendUnmapNotify(child, false);
        if (child->viewable) {
            child->validation = UnmapValData();
            anyMarked = true;
            const BoxRecord& box = child->borderRegion.extents;
            if (!topmost) {
                uncovered = box;
            } else {
                // Grows the box to hold both: (0,0) to (10,10) and (20,5) to (30,15) give (0,0) to
                // (30,15). It may cover ground no window had, which costs some extra marking but
                // misses nothing.
                uncovered = BoxRecord{std::min(uncovered.x1, box.x1), std::min(uncovered.y1, box.y1),
                                      std::max(uncovered.x2, box.x2), std::max(uncovered.y2, box.y2)};
            }
            topmost = child;
        }
        child->mapped = 0;
        if (child->realized) UnrealizeTree(child, FALSE);
        if (wasViewable) {
            child->underSaveUnder = 0;
            if (child->backingStoreRecord && screen->SaveDoomedAreas)
                screen->SaveDoomedAreas(child, &child->clipList, 0, 0);
        }
    }
    if (wasViewable) {
        if (anyMarked && others == OtherChildren::MayStay) {
            // One marking pass below the highest window unmapped, for the
            // box of them all: the topmost one, off the screen now, stands
            // for that box while its border region is lent to it.
            const RegionRecord own = topmost->borderRegion;
            topmost->borderRegion = RegionRecord{uncovered, nullptr};
            WindowPtr layerWindow = nullptr;
            (void)screen->MarkOverlappedWindows(topmost, topmost->nextSibling, &layerWindow);
            topmost->borderRegion = own;
        }
        if (anyMarked) {
            screen->MarkWindow(parent);
            screen->ValidateTree(parent, head, VTUnmap);
            screen->HandleValidateExposures(parent);
        }
        if (SaveUndersThroughScreen(screen) && screen->ChangeSaveUnder(layer, layer))
            screen->PostChangeSaveUnder(layer, layer);
        if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(parent, head, VTUnmap);
    }
    if (wasRealized) WindowsRestructured();
}

bool OwnedBy(const WindowRecord* window, int client) {
    // The owner is part of the id itself, so this needs no lookup and works on any window.
    return CLIENT_ID(window->header.id) == client;
}

}  // namespace

void UnmapSubwindows(WindowPtr parent) {
    UnmapChildren(parent, OtherChildren::Unmapped, [](WindowPtr) { return true; });
}

void UnmapClientWindows(ClientPtr client) {
    // The windows at the top of the client's subtrees (their parents belong
    // to others), by their parents: each parent once, however many of the
    // client's windows it holds.
    struct Parents {
        WindowPtr* list;
        size_t count;
        size_t room;
        bool failed;
    } parents{nullptr, 0, 0, false};
    FindClientResourcesByType(
        client, ResourceTypeWindow,
        [](pointer value, XID, pointer data) {
            auto* window = static_cast<WindowPtr>(value);
            auto* p = static_cast<Parents*>(data);
            WindowPtr parent = window->parent;
            // Only mapped windows directly under somebody else's window matter: those deeper in
            // the client's own subtree vanish with the top one. After a failed allocation the
            // remaining calls do nothing.
            if (p->failed || !window->mapped || !parent || OwnedBy(parent, CLIENT_ID(window->header.id))) return;
            if (p->count == p->room) {
                // Room starts at 64 and doubles, 128, 256 and so on, so a client with many windows
                // causes few reallocations. If growing fails, the old list is kept and freed at
                // the end.
                const size_t room = p->room ? p->room * 2 : 64;
                auto* grown = static_cast<WindowPtr*>(Xrealloc(p->list, room * sizeof(WindowPtr)));
                if (!grown) {
                    p->failed = true;
                    return;
                }
                p->list = grown;
                p->room = room;
            }
            p->list[p->count++] = parent;
        },
        &parents);
    // Without room the windows are unmapped one by one as they are freed.
    if (!parents.failed) {
        // unique removes equal neighbours only, so the list is sorted first; the order of the
        // addresses has no other meaning. Each parent then gets one UnmapChildren call covering
        // all of the client's windows in it.
        std::sort(parents.list, parents.list + parents.count);
        WindowPtr* end = std::unique(parents.list, parents.list + parents.count);
        const int index = client->index;
        for (WindowPtr* p = parents.list; p != end; p++) {
            UnmapChildren(*p, OtherChildren::MayStay, [index](WindowPtr child) { return OwnedBy(child, index); });
        }
    }
    Xfree(parents.list);
}

void HandleSaveSet(ClientPtr client) {
    for (int i = 0; i < client->numSaved; i++) {
        WindowPtr window = client->saveSet[i];
        WindowPtr ancestor = window->parent;
        while (ancestor && CLIENT_ID(ancestor->header.id) == client->index) ancestor = ancestor->parent;
        if (!ancestor) continue;
        // The parent belongs to the client, so the window would die with it and is moved to the
        // nearest ancestor owned by somebody else. The coordinates keep it in place: inside corner
        // at 150, border 2 and ancestor at 100 give an outer corner of 48, and adding border and
        // ancestor leads back to 150.
        if (ancestor != window->parent) {
            const int bw = window->borderWidth;
            (void)ReparentWindow(window, ancestor, window->header.x - bw - ancestor->header.x,
                                 window->header.y - bw - ancestor->header.y, client);
            // MapWindow returns at once for a window marked as mapped. One that is mapped but not
            // realized has the mark cleared, so that the call below does the full work.
            if (window->mapped && !window->realized) window->mapped = 0;
        }
        (void)MapWindow(window, client);
    }
    // Both pointer and count are reset, so that later code finds an empty save set rather than
    // freed memory.
    Xfree(client->saveSet);
    client->saveSet = nullptr;
    client->numSaved = 0;
}

// ============================================================================
// Events
// ============================================================================

void SendVisibilityNotify(WindowPtr window) {
    xEvent event{};
    event.u.u.type = VisibilityNotify;
    event.u.visibility.window = static_cast<CARD32>(window->header.id);
    event.u.visibility.state = static_cast<CARD8>(window->visibility);
    DeliverEvents(window, &event, 1, nullptr);
}

// ============================================================================
// Requests
// ============================================================================

namespace {

// The window the request's resource id names, or null (error value set).
template <typename Req>
WindowPtr RequestWindow(ClientPtr client, const Req* req) {
    return LookupWindow(req->id, client);
}

}  // namespace

int ProcCreateWindow(ClientPtr client) {
    auto* req = RequestAtLeast<xCreateWindowReq>(client);
    if (!req) return BadLength;
    if (!LegalNewID(req->wid, client)) {
        client->errorValue = req->wid;
        return BadIDChoice;
    }
    WindowPtr parent = LookupWindow(req->parent, client);
    if (!parent) return BadWindow;
    // The fixed part was checked first, because the mask has to be read before the full length is
    // known. Each bit set brings one value of four bytes: three bits ask for 12 bytes more.
    // CreateWindow reads the values without checking again.
    if (!RequestWithBytes<xCreateWindowReq>(client, 4u * Ones(req->mask))) return BadLength;
    // The protocol forbids windows without area, and the error value is the offending zero.
    if (req->width == 0 || req->height == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    int error = Success;
    WindowPtr window =
        CreateWindow(req->wid, parent, req->x, req->y, req->width, req->height, req->borderWidth, req->c_class,
                     req->mask, reinterpret_cast<CARD32*>(req + 1), req->depth, client, req->visual, &error);
    if (!window) return error;
    // The creator's own selection earns no DestroyNotify when the entry
    // cannot be made and the resource layer destroys the window.
    const Mask mask = window->eventMask;
    window->eventMask = 0;
    if (!AddResource(req->wid, ResourceTypeWindow, window)) return BadAlloc;
    // The mask was taken out for AddResource alone; once the entry exists, the creator's selection
    // goes back.
    window->eventMask = mask;
    return client->noClientException;
}

int ProcChangeWindowAttributes(ClientPtr client) {
    auto* req = RequestAtLeast<xChangeWindowAttributesReq>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->window, client);
    if (!window) return BadWindow;
    if (!RequestWithBytes<xChangeWindowAttributesReq>(client, 4u * Ones(req->valueMask))) return BadLength;
    const int result = ChangeWindowAttributes(window, req->valueMask, reinterpret_cast<CARD32*>(req + 1), client);
    // An exception recorded on the client takes precedence over the result of the change itself.
    if (client->noClientException != Success) return client->noClientException;
    return result;
}

int ProcGetWindowAttributes(ClientPtr client) {
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    WindowPtr window = RequestWindow(client, req);
    if (!window) return BadWindow;
    xGetWindowAttributesReply reply;
    GetWindowAttributes(window, client, &reply);
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcDestroyWindow(ClientPtr client) {
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    WindowPtr window = RequestWindow(client, req);
    if (!window) return BadWindow;
    // A request to destroy a root is ignored without an error. For other windows the resource
    // layer runs DeleteWindow, which does the work.
    if (window->parent) FreeResource(req->id, 0);
    return client->noClientException;
}

int ProcDestroySubwindows(ClientPtr client) {
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    WindowPtr window = RequestWindow(client, req);
    if (!window) return BadWindow;
    DestroySubwindows(window, client);
    return client->noClientException;
}

int GetGeometry(ClientPtr client, xGetGeometryReply* reply) {
    // Fills the reply without sending it, so callers can use the answer in their own way;
    // ProcGetGeometry writes it to the client. Reply is written only after the lookup succeeds.
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    DrawablePtr drawable = nullptr;
    const int found = LookupRequestDrawable(client, req->id, &drawable, InputOnlyWindows::Answered);
    if (found != Success) return found;
    *reply = xGetGeometryReply{};
    reply->type = X_Reply;
    reply->length = 0;
    reply->sequenceNumber = static_cast<CARD16>(client->sequence);
    reply->root = static_cast<CARD32>(WindowTable[drawable->screen->index]->header.id);
    reply->depth = drawable->depth;
    reply->width = drawable->width;
    reply->height = drawable->height;
    if (drawable->kind == DRAWABLE_PIXMAP) {
        reply->x = reply->y = 0;
        reply->borderWidth = 0;
    } else {
        // A window record begins with its drawable header, so for anything but a pixmap the same
        // pointer is the window. The origin is that of the inside corner; taking the border off
        // gives the outer corner the client set, for example 12 - 2 = 10.
        auto* window = reinterpret_cast<WindowPtr>(drawable);
        reply->x = static_cast<INT16>(window->originX - window->borderWidth);
        reply->y = static_cast<INT16>(window->originY - window->borderWidth);
        reply->borderWidth = window->borderWidth;
    }
    return Success;
}

int ProcGetGeometry(ClientPtr client) {
    xGetGeometryReply reply;
    const int status = GetGeometry(client, &reply);
    if (status != Success) return status;
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcQueryTree(ClientPtr client) {
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    WindowPtr window = RequestWindow(client, req);
    if (!window) return BadWindow;

    // The saver window is not part of the answer. Both loops below go from the lowest child up to
    // this point, the order the protocol wants, and must visit the same children, as the first one
    // sizes the buffer for the second.
    WindowPtr head = RealChildHead(window);
    size_t count = 0;
    for (WindowPtr child = window->lastChild; child != head; child = child->prevSibling) count++;

    // The list is as long as the tree makes it: a heap temporary.
    CARD32* children = nullptr;
    if (count) {
        children = static_cast<CARD32*>(Xalloc(count * sizeof(CARD32)));
        if (!children) return BadAlloc;
        size_t i = 0;
        for (WindowPtr child = window->lastChild; child != head; child = child->prevSibling)
            children[i++] = static_cast<CARD32>(child->header.id);
    }

    xQueryTreeReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.root = static_cast<CARD32>(WindowTable[window->header.screen->index]->header.id);
    reply.parent = window->parent ? static_cast<CARD32>(window->parent->header.id) : None;
    reply.nChildren = static_cast<CARD16>(count);
    // The length counts units of four bytes, and each child is one 32-bit id, so it equals the
    // number of children.
    reply.length = static_cast<CARD32>(count);
    WriteReplyToClient(client, sizeof reply, &reply);
    if (count) {
        const int size = static_cast<int>(count * sizeof(CARD32));
        // The ids need their own byte swapping when the client's order differs; they are sent
        // separately, after the reply.
        if (client->swapped)
            Swap32Write(client, size, children);
        else
            (void)WriteToClient(client, size, children);
        Xfree(children);
    }
    return client->noClientException;
}

int ProcChangeSaveSet(ClientPtr client) {
    auto* req = RequestExactly<xChangeSaveSetReq>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->window, client);
    if (!window) return BadWindow;
    // A save set exists to rescue other clients' windows when this client goes, so its own windows
    // are refused.
    if (CLIENT_ID(window->header.id) == client->index) return BadMatch;
    if (req->mode != SetModeInsert && req->mode != SetModeDelete) {
        client->errorValue = req->mode;
        return BadValue;
    }
    const int result = AlterSaveSetForClient(client, window, req->mode);
    if (client->noClientException != Success) return client->noClientException;
    return result;
}

// MapWindow's result is dropped, as it is Success even when the request was redirected to a window
// manager.
int ProcMapWindow(ClientPtr client) {
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    WindowPtr window = RequestWindow(client, req);
    if (!window) return BadWindow;
    (void)MapWindow(window, client);
    return client->noClientException;
}

int ProcMapSubwindows(ClientPtr client) {
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    WindowPtr window = RequestWindow(client, req);
    if (!window) return BadWindow;
    MapSubwindows(window, client);
    return client->noClientException;
}

// The FALSE handed to UnmapWindow says that this is no side effect of a configure: the UnmapNotify
// carries fromConfigure 0, and the tree is validated and exposed there and then.
int ProcUnmapWindow(ClientPtr client) {
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    WindowPtr window = RequestWindow(client, req);
    if (!window) return BadWindow;
    (void)UnmapWindow(window, FALSE);
    return client->noClientException;
}

int ProcUnmapSubwindows(ClientPtr client) {
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    WindowPtr window = RequestWindow(client, req);
    if (!window) return BadWindow;
    // Works on the children alone: the window named in the request keeps its own mapped state, and
    // with no children nothing happens.
    UnmapSubwindows(window);
    return client->noClientException;
}
