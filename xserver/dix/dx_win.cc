/*
 * Keeps the window tree's geometry, stacking order and mapped state, and reports changes to
 * clients and to the screen's procedures. Geometry flows downward: a child's inside region is cut
 * to its parent's, so a parent must be finished before its children, and the inside region before
 * the border region built from it. Mapping sets the flags over the subtree and then has the screen
 * mark and validate, while unmapping marks first, while the window still counts as viewable. The
 * tree walks climb by parent links, so they depend on consistent parent, child and sibling links.
 */
#include "dix/dx_win.h"

#include "mi/miregion.h"
#include "os.h"

// Screen-saver settings: the defaults are built in, and every generation
// starts from them.
CARD32 defaultScreenSaverTime = 600000;
CARD32 defaultScreenSaverInterval = 600000;
int defaultScreenSaverBlanking = PreferBlanking;
int defaultScreenSaverAllowExposures = AllowExposures;

// The settings in force. Their initialisers repeat the defaults above instead of reading them, so
// the two sets start equal only while both are edited together.
CARD32 ScreenSaverTime = 600000;
CARD32 ScreenSaverInterval = 600000;
int ScreenSaverBlanking = PreferBlanking;
int ScreenSaverAllowExposures = AllowExposures;

int screenIsSaved = SaverOff;

int numSaveUndersViewable = 0;
// RealizeTree raises this and UnrealizeTree lowers it, so it is a signed change and can drop below
// zero after an unmap.
int deltaSaveUndersViewable = 0;

// Until windows exist a screen has no root window: its WindowTable entry
// stays empty and there is nothing to map.
// FIXME: builds the root window once window creation exists.
Bool CreateRootWindow(ScreenPtr) {
    return TRUE;
}

void InitRootWindow(WindowPtr) {}

// The screens have nothing to blank yet; only the saver's state is kept, so
// the wait and the end of a generation see it turn on and off.
void SaveScreens(int on, int) {
    // Any value other than SaverOff is stored as SaverOn, so the state has just two values; the
    // second argument is ignored.
    screenIsSaved = (on == SaverOff) ? SaverOff : SaverOn;
}

// ============================================================================
// Tree walks
// ============================================================================

int TraverseTree(WindowPtr window, VisitWindowProcPtr visit, pointer data) {
    if (!window) return TreeWalkDone;
    WindowPtr child = window;
    // For window W with children A and B, where A has child A1, the visits run W, A, A1, B. After
    // A1 the climb stops at A, which has a next sibling; after B it reaches W and the walk ends.
    for (;;) {
        int result = visit(child, data);
        if (result == TreeWalkStop) return TreeWalkStop;
        // The links are read after the visit returns, so a visit must leave its window allocated
        // and linked. A childless window falls through to the sibling step.
        if (result == TreeWalkChildren && child->firstChild) {
            child = child->firstChild;
            continue;
        }
        while (!child->nextSibling && child != window) child = child->parent;
        // Tested before nextSibling is followed, because the starting window may have siblings of
        // its own, and these lie outside the subtree.
        if (child == window) return TreeWalkDone;
        child = child->nextSibling;
    }
}

int WalkTree(ScreenPtr screen, VisitWindowProcPtr visit, pointer data) {
    // Covers a missing table; an empty entry for the screen is caught by TraverseTree's own null
    // test.
    if (!WindowTable) return TreeWalkDone;
    return TraverseTree(WindowTable[screen->index], visit, data);
}

// ============================================================================
// Regions of a window
// ============================================================================

namespace {

// Null means unshaped, whether the window lacks the optional record or the record holds no
// bounding shape.
RegionPtr BoundingShape(WindowPtr window) {
    return window->optional ? window->optional->boundingShape : nullptr;
}

RegionPtr ClipShape(WindowPtr window) {
    return window->optional ? window->optional->clipShape : nullptr;
}

short ClampShort(long v) {
    if (v < -32768) return -32768;
    if (v > 32767) return 32767;
    return static_cast<short>(v);
}

// A region with no block: the box, or empty when degenerate.
void ResetToBox(RegionPtr region, long x1, long y1, long x2, long y2) {
    // Clamping can make a box degenerate: edges 40000 and 50000 both become 32767, which leaves an
    // empty region.
    BoxRecord box{ClampShort(x1), ClampShort(y1), ClampShort(x2), ClampShort(y2)};
    miRegionReset(region, &box);
}

// region = region ∩ shape placed at the window's inside corner. The shape's
// copy moves, not the region: what a move cuts off at the edge of the
// coordinate range lies off the screen.
void IntersectShape(WindowPtr window, RegionPtr region, RegionPtr shape) {
    RegionRecord placed;
    miRegionInit(&placed, nullptr, 1);
    (void)miRegionCopy(&placed, shape);
    // The shape is stored relative to the window, the region in screen coordinates. A shape
    // spanning 0 to 10 in a window at x = 200 becomes 200 to 210.
    miTranslateRegion(&placed, window->header.x, window->header.y);
    (void)miIntersect(region, region, &placed);
    miRegionUninit(&placed);
}

}  // namespace

// A clip shape counts even at border width zero, since it can make the inside region smaller than
// the border region, and the difference is border.
bool HasBorder(WindowPtr window) {
    return window->borderWidth != 0 || ClipShape(window) != nullptr;
}

// Cuts the box to the extents first, then intersects with the exact region, which need not be a
// rectangle. The result must not be the window's own inside region, since it is overwritten before
// that region is read. With extents 0 to 100, x = 90 and w = 30 give 90 to 100.
void ClippedRegionFromBox(WindowPtr window, RegionPtr region, int x, int y, int w, int h) {
    const BoxRecord& ext = window->insideRegion.extents;
    long x1 = ext.x1, y1 = ext.y1, x2 = ext.x2, y2 = ext.y2;
    if (x > x1) x1 = x;
    if (y > y1) y1 = y;
    const long right = static_cast<long>(x) + w, bottom = static_cast<long>(y) + h;
    if (right < x2) x2 = right;
    if (bottom < y2) y2 = bottom;
    // A box wholly outside the extents comes out inverted: x = 150, w = 10 against 0 to 100 gives
    // x1 = 150, x2 = 100. Raising x2 to 150 turns it into an empty box.
    if (x1 > x2) x2 = x1;
    if (y1 > y2) y2 = y1;
    ResetToBox(region, x1, y1, x2, y2);
    (void)miIntersect(region, region, &window->insideRegion);
}

void SetWinSize(WindowPtr window) {
    const DrawableHeader& h = window->header;
    // The parent's inside region must already be current. A root has nothing to be cut to and
    // takes its full box.
    if (window->parent) {
        ClippedRegionFromBox(window->parent, &window->insideRegion, h.x, h.y, h.width, h.height);
    } else {
        ResetToBox(&window->insideRegion, h.x, h.y, long{h.x} + h.width, long{h.y} + h.height);
    }
    // The shapes are applied one after the other, so with both present only their common area
    // remains.
    if (RegionPtr bounding = BoundingShape(window)) IntersectShape(window, &window->insideRegion, bounding);
    if (RegionPtr clip = ClipShape(window)) IntersectShape(window, &window->insideRegion, clip);
}

void SetBorderSize(WindowPtr window) {
    // Here and in the union below the inside region is read, so SetWinSize has to run first.
    if (!HasBorder(window)) {
        (void)miRegionCopy(&window->borderRegion, &window->insideRegion);
        return;
    }
    const DrawableHeader& h = window->header;
    const int bw = window->borderWidth;
    // The border surrounds the inside box: x = 10, width 100 and border 2 give a left edge of 8
    // and a right edge of 112.
    const long x = long{h.x} - bw, y = long{h.y} - bw;
    const long w = long{h.width} + 2L * bw, hh = long{h.height} + 2L * bw;
    if (window->parent) {
        // The box may reach beyond 16 bits; the parent's extents cut it.
        const BoxRecord& ext = window->parent->insideRegion.extents;
        long x1 = x < ext.x1 ? ext.x1 : x, y1 = y < ext.y1 ? ext.y1 : y;
        long x2 = x + w > ext.x2 ? ext.x2 : x + w, y2 = y + hh > ext.y2 ? ext.y2 : y + hh;
        // As in ClippedRegionFromBox, a border box that misses the parent is made empty instead of
        // inverted.
        if (x1 > x2) x2 = x1;
        if (y1 > y2) y2 = y1;
        ResetToBox(&window->borderRegion, x1, y1, x2, y2);
        (void)miIntersect(&window->borderRegion, &window->borderRegion, &window->parent->insideRegion);
    } else {
        ResetToBox(&window->borderRegion, x, y, x + w, y + hh);
    }
    // The bounding shape limits the border, and the union then ensures that the border region
    // still contains the whole inside region.
    if (RegionPtr bounding = BoundingShape(window)) {
        IntersectShape(window, &window->borderRegion, bounding);
        (void)miUnion(&window->borderRegion, &window->borderRegion, &window->insideRegion);
    }
}

RegionPtr NotClippedByChildren(WindowPtr window) {
    // FIXME: empty for a root while the screen saver shows its window, once
    // the saver window exists.
    RegionPtr region = miRegionCreate(nullptr, 1);
    // When no region could be created the result is null, so callers have to test it.
    if (region) (void)miIntersect(region, &window->borderClip, &window->insideRegion);
    return region;
}

// ============================================================================
// Stacking and gravity
// ============================================================================

WindowPtr MoveWindowInStack(WindowPtr window, WindowPtr newNext) {
    WindowPtr parent = window->parent;
    // Nothing moves for a root, for a window already directly above newNext (or already last when
    // newNext is null), or when it is asked to go above itself.
    if (!parent || window->nextSibling == newNext || newNext == window) return window;
    // The old neighbour and end positions are taken before unlinking, because the answer is worked
    // out from them afterwards.
    WindowPtr oldNext = window->nextSibling;
    const bool wasFirst = parent->firstChild == window;
    const bool wasLast = parent->lastChild == window;

    // Unlink.
    if (window->prevSibling) window->prevSibling->nextSibling = window->nextSibling;
    else parent->firstChild = window->nextSibling;
    if (window->nextSibling) window->nextSibling->prevSibling = window->prevSibling;
    else parent->lastChild = window->prevSibling;

    if (!newNext) {
        // To the bottom.
        window->prevSibling = parent->lastChild;
        window->nextSibling = nullptr;
        if (parent->lastChild) parent->lastChild->nextSibling = window;
        else parent->firstChild = window;
        parent->lastChild = window;
        // The window was not last, or the first test would have returned, so oldNext exists; it
        // moved up into the vacated place and is the topmost change.
        return oldNext;
    }
    window->nextSibling = newNext;
    window->prevSibling = newNext->prevSibling;
    if (newNext->prevSibling) newNext->prevSibling->nextSibling = window;
    else parent->firstChild = window;
    newNext->prevSibling = window;
    if (parent->firstChild == window) return window;
    // The old first window went down, so its former neighbour now heads the list.
    if (wasFirst) return oldNext;
    // The old last window can only have gone up, so it is itself the topmost change.
    if (wasLast) return window;
    // From the middle the direction is unknown, so whichever of the two comes first is the answer.
    // In A B C D, moving B above D gives A C B D and answers C; moving C above B gives A C B D
    // too, and also answers C.
    for (WindowPtr w = parent->firstChild; w; w = w->nextSibling)
        if (w == window || w == oldNext) return w;
    return window;
}

void GravityTranslate(int x, int y, int oldx, int oldy, int dw, int dh, unsigned gravity, int* destx,
                      int* desty) {
    // Centred gravities take half the size change: x = 10 and dw = 50 give 35, while dw = -5 gives
    // 8. StaticGravity ignores the size change and returns the old position; values without a case
    // keep x and y.
    switch (gravity) {
        case NorthGravity: *destx = x + dw / 2; *desty = y; break;
        case NorthEastGravity: *destx = x + dw; *desty = y; break;
        case WestGravity: *destx = x; *desty = y + dh / 2; break;
        case CenterGravity: *destx = x + dw / 2; *desty = y + dh / 2; break;
        case EastGravity: *destx = x + dw; *desty = y + dh / 2; break;
        case SouthWestGravity: *destx = x; *desty = y + dh; break;
        case SouthGravity: *destx = x + dw / 2; *desty = y + dh; break;
        case SouthEastGravity: *destx = x + dw; *desty = y + dh; break;
        case StaticGravity: *destx = oldx; *desty = oldy; break;
        default: *destx = x; *desty = y; break;
    }
}

void ResizeChildrenWinSize(WindowPtr window, int dx, int dy, int dw, int dh) {
    WindowPtr child = window->firstChild;
    if (!child) return;
    // Pre-order over the descendants: a parent's position is final before
    // its children are placed.
    for (;;) {
        // Gravity applies to direct children only, and only on a size change; deeper descendants
        // keep their origins and simply follow their parents.
        if (child->parent == window && (dw || dh) && child->windowGravity > NorthWestGravity) {
            int x = child->originX, y = child->originY;
            // Passing x - dx as the old position makes StaticGravity cancel the parent's move:
            // with dx = 10, a child at origin 5 goes to -5 and stays put on the screen.
            GravityTranslate(x, y, x - dx, y - dy, dw, dh, child->windowGravity, &x, &y);
            if (x != child->originX || y != child->originY) {
                xEvent event{};
                event.u.u.type = GravityNotify;
                event.u.gravity.window = static_cast<CARD32>(child->header.id);
                // The origin is that of the inside corner, while the event carries the outer one:
                // origin 30 with border 2 is reported as 28.
                event.u.gravity.x = static_cast<INT16>(x - child->borderWidth);
                event.u.gravity.y = static_cast<INT16>(y - child->borderWidth);
                DeliverEvents(child, &event, 1, nullptr);
                child->originX = static_cast<INT16>(x);
                child->originY = static_cast<INT16>(y);
            }
        }
        // Origins are relative to the parent's inside corner, so the parent's screen position must
        // be updated before this sum.
        WindowPtr parent = child->parent;
        child->header.x = static_cast<INT16>(parent->header.x + child->originX);
        child->header.y = static_cast<INT16>(parent->header.y + child->originY);
        SetWinSize(child);
        SetBorderSize(child);
        if (ScreenPtr screen = child->header.screen; screen && screen->PositionWindow)
            screen->PositionWindow(child, child->header.x, child->header.y);
        if (child->firstChild) {
            child = child->firstChild;
            continue;
        }
        while (!child->nextSibling && child->parent != window) child = child->parent;
        // The climb stops at a direct child of the window, so having no sibling here means that
        // every descendant is done.
        if (!child->nextSibling) return;
        child = child->nextSibling;
    }
}

// ============================================================================
// Mapping
// ============================================================================

namespace {

// True when any bit of mask is selected, either in the window's own mask or in the optional
// record's mask for others.
bool Selects(WindowPtr window, Mask mask) {
    Mask all = window->eventMask;
    if (window->optional) all |= window->optional->otherEventMasks;
    return (all & mask) != 0;
}

}  // namespace

void RealizeTree(WindowPtr window) {
    WindowPtr child = window;
    ScreenPtr screen = window->header.screen;
    for (;;) {
        // An unmapped window is skipped with its whole subtree, even if windows inside it are
        // mapped.
        if (child->mapped) {
            child->realized = 1;
            if (child->saveUnder) deltaSaveUndersViewable++;
            // An input-only window becomes realized but not viewable.
            child->viewable = child->header.windowClass == InputOutput;
            if (screen->RealizeWindow) screen->RealizeWindow(child);
            if (child->firstChild) {
                child = child->firstChild;
                continue;
            }
        }
        while (!child->nextSibling && child != window) child = child->parent;
        if (child == window) return;
        child = child->nextSibling;
    }
}

void UnrealizeTree(WindowPtr window, Bool fromConfigure) {
    WindowPtr child = window;
    ScreenPtr screen = window->header.screen;
    for (;;) {
        // Tests realized, not mapped: UnmapWindow has already cleared mapped on the top window,
        // while its descendants keep theirs for a later map.
        if (child->realized) {
            child->realized = 0;
            child->visibility = VisibilityNotViewable;
            if (screen->UnrealizeWindow) screen->UnrealizeWindow(child);
            // FIXME: the event code drops focus and grabs on the window here.
            if (child->viewable) {
                if (child->saveUnder) deltaSaveUndersViewable--;
                // Backing store is saved before the window is marked unrealized, because saving
                // needs the clip list that the marking may empty.
                child->viewable = 0;
                if (child->backingStoreRecord && screen->SaveDoomedAreas)
                    screen->SaveDoomedAreas(child, &child->clipList, 0, 0);
                if (screen->MarkUnrealizedWindow) screen->MarkUnrealizedWindow(child, window, fromConfigure);
                // A new serial number makes graphics contexts validated against the old clip
                // validate again before drawing.
                child->header.serialNumber = NEXT_SERIAL_NUMBER();
            }
            if (child->firstChild) {
                child = child->firstChild;
                continue;
            }
        }
        while (!child->nextSibling && child != window) child = child->parent;
        if (child == window) return;
        child = child->nextSibling;
    }
}

// FIXME: map requests are not redirected to a SubstructureRedirect client
// yet; the event code brings that.
int MapWindow(WindowPtr window, ClientPtr) {
    if (window->mapped) return Success;
    ScreenPtr screen = window->header.screen;
    WindowPtr parent = window->parent;
    // A root has no siblings or parent to validate against, so its whole clip list is exposed at
    // once and no MapNotify is sent.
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

    window->mapped = 1;
    if (Selects(window, StructureNotifyMask) || Selects(parent, SubstructureNotifyMask)) {
        xEvent event{};
        event.u.u.type = MapNotify;
        event.u.mapNotify.window = static_cast<CARD32>(window->header.id);
        event.u.mapNotify.override = window->overrideRedirect;
        DeliverEvents(window, &event, 1, nullptr);
    }
    // Under an unrealized parent only the flag and the event change; RealizeTree picks the window
    // up when an ancestor is realized.
    if (!parent->realized) return Success;
    RealizeTree(window);
    if (window->viewable) {
        // The screen may replace layer with another window, so the later steps work from layer and
        // its parent.
        WindowPtr layer = window;
        Bool anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
        Bool doSave = FALSE;
        // Save-unders are changed after marking but before validation, and the matching post step
        // waits until the exposures are handled.
        if (screen->saveUnderSupport == 0x40) doSave = screen->ChangeSaveUnder(layer, window->nextSibling);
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

int UnmapWindow(WindowPtr window, Bool fromConfigure) {
    WindowPtr parent = window->parent;
    // A root is never unmapped here; the call succeeds without doing anything.
    if (!window->mapped || !parent) return Success;
    ScreenPtr screen = window->header.screen;
    // Both flags are saved because UnrealizeTree clears them, and the later steps depend on the
    // earlier state.
    const bool wasRealized = window->realized;
    const bool wasViewable = window->viewable;
    WindowPtr layer = window;

    if (Selects(window, StructureNotifyMask) || Selects(parent, SubstructureNotifyMask)) {
        xEvent event{};
        event.u.u.type = UnmapNotify;
        event.u.unmapNotify.window = static_cast<CARD32>(window->header.id);
        event.u.unmapNotify.fromConfigure = fromConfigure ? 1 : 0;
        DeliverEvents(window, &event, 1, nullptr);
    }
    if (wasViewable && !fromConfigure) {
        // Marking must come before UnrealizeTree, while the window is still viewable. It starts at
        // the next sibling, because the window itself gets its special validation record here.
        window->validation = UnmapValData();
        screen->MarkOverlappedWindows(window, window->nextSibling, &layer);
        // The parent is marked as well, since it may gain area that the window covered.
        screen->MarkWindow(layer->parent);
    }
    window->mapped = 0;
    if (wasRealized) UnrealizeTree(window, fromConfigure);
    if (wasViewable) {
        if (!fromConfigure) {
            screen->ValidateTree(layer->parent, window, VTUnmap);
            screen->HandleValidateExposures(layer->parent);
        }
        // Unlike mapping, save-unders are handled after validation here, and also when
        // fromConfigure is set.
        if (screen->saveUnderSupport == 0x40 && screen->ChangeSaveUnder(layer, window->nextSibling))
            screen->PostChangeSaveUnder(layer, window->nextSibling);
        window->underSaveUnder = 0;
        if (!fromConfigure && screen->PostValidateTree) screen->PostValidateTree(layer->parent, window, VTUnmap);
    }
    if (wasRealized && !fromConfigure) WindowsRestructured();
    return Success;
}

// ============================================================================
// Events
// ============================================================================

void SendVisibilityNotify(WindowPtr window) {
    // Sends the event without checking what is selected, so the caller stores the new visibility
    // first and decides whether to send.
    xEvent event{};
    event.u.u.type = VisibilityNotify;
    event.u.visibility.window = static_cast<CARD32>(window->header.id);
    event.u.visibility.state = static_cast<CARD8>(window->visibility);
    DeliverEvents(window, &event, 1, nullptr);
}
