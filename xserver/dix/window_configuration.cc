/*
 * Carries out the changes of place in the window tree: configure, circulate and reparent requests,
 * and the gravity shift of children when a window is resized. The three Proc functions at the end
 * check a request and hand it to the function that does the work. That function first offers the
 * change to a redirecting client where one may decide, then sends the notify event, and only then
 * alters the tree or calls the screen's procedures. Sibling lists run from topmost to bottommost,
 * and a stacking place is given throughout as the sibling that will follow the window, null
 * meaning the bottom.
 */
#include "dix/window_configuration.h"

#include <cstdlib>
#include <cstring>

#include "dix/devices.h"
#include "dix/events.h"
#include "dix/resources.h"
#include "dix/screen_saver.h"
#include "dix/utilities.h"
#include "dix/window_helpers.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "extension_services.h"
#include "region/regions.h"
#include "operating_system.h"

// ============================================================================
// Stacking and gravity
// ============================================================================

WindowPtr MoveWindowInStack(WindowPtr window, WindowPtr newNext) {
    // Relinks the window in front of newNext, or at the bottom for null, and returns the topmost
    // sibling whose place changed, from which the caller starts revalidating. A root window, or a
    // move that changes nothing, returns the window itself with the list untouched.
    WindowPtr parent = window->parent;
    if (!parent || window->nextSibling == newNext || newNext == window) return window;
    WindowPtr oldNext = window->nextSibling;
    // Taken before unlinking, because the return value depends on where the window stood and the
    // links are about to be overwritten.
    const bool wasFirst = parent->firstChild == window;
    const bool wasLast = parent->lastChild == window;

    // Unlink.
    if (window->prevSibling)
        window->prevSibling->nextSibling = window->nextSibling;
    else
        parent->firstChild = window->nextSibling;
    if (window->nextSibling)
        window->nextSibling->prevSibling = window->prevSibling;
    else
        parent->lastChild = window->prevSibling;

    if (!newNext) {
        // To the bottom.
        window->prevSibling = parent->lastChild;
        window->nextSibling = nullptr;
        if (parent->lastChild)
            parent->lastChild->nextSibling = window;
        else
            parent->firstChild = window;
        parent->lastChild = window;
        // The window sank, so the change begins at the sibling that used to follow it. That one
        // exists: a window already at the bottom left through the early return.
        return oldNext;
    }
    window->nextSibling = newNext;
    window->prevSibling = newNext->prevSibling;
    if (newNext->prevSibling)
        newNext->prevSibling->nextSibling = window;
    else
        parent->firstChild = window;
    newNext->prevSibling = window;
    // The window is now topmost, so nothing above it can have changed. If it was topmost before,
    // it has sunk and its old follower leads the change; if it was last, it can only have risen.
    if (parent->firstChild == window) return window;
    if (wasFirst) return oldNext;
    if (wasLast) return window;
    // In the middle of the list the direction is unknown, so whichever of the two comes first
    // wins. With A B C D and B moved before D the list is A C B D: oldNext is C, the scan meets C
    // first and returns it.
    for (WindowPtr w = parent->firstChild; w; w = w->nextSibling)
        if (w == window || w == oldNext) return w;
    return window;
}

// Places a child after its parent grew by dw and dh: an edge gravity adds the whole growth, a
// centred one half of it, and StaticGravity takes oldx and oldy instead. The halves are integer
// divisions that round toward zero, so dw = 5 moves a NorthGravity child by 2 and dw = -5 by -2.
void GravityTranslate(int x, int y, int oldx, int oldy, int dw, int dh, unsigned gravity, int* destx, int* desty) {
    switch (gravity) {
    case NorthGravity:
        *destx = x + dw / 2;
        *desty = y;
        break;
    case NorthEastGravity:
        *destx = x + dw;
        *desty = y;
        break;
    case WestGravity:
        *destx = x;
        *desty = y + dh / 2;
        break;
    case CenterGravity:
        *destx = x + dw / 2;
        *desty = y + dh / 2;
        break;
    case EastGravity:
        *destx = x + dw;
        *desty = y + dh / 2;
        break;
    case SouthWestGravity:
        *destx = x;
        *desty = y + dh;
        break;
    case SouthGravity:
        *destx = x + dw / 2;
        *desty = y + dh;
        break;
    case SouthEastGravity:
        *destx = x + dw;
        *desty = y + dh;
        break;
    case StaticGravity:
        *destx = oldx;
        *desty = oldy;
        break;
    // NorthWestGravity, and any value without a case of its own, keeps the offset from the
    // parent's corner.
    default:
        *destx = x;
        *desty = y;
        break;
    }
}

// Places the descendants again after the window moved by dx, dy and grew by dw, dh. The window's
// own header must already hold its new position, since screen positions are summed from it
// downward. With four zeros it only recomputes positions, as ReparentWindow needs.
void ResizeChildrenWinSize(WindowPtr window, int dx, int dy, int dw, int dh) {
    WindowPtr child = window->firstChild;
    if (!child) return;
    // Pre-order over the descendants: a parent's position is final before
    // its children are placed.
    for (;;) {
        // Gravity applies to direct children only, and only on a change of size; deeper
        // descendants keep their origin within their parent and merely follow it.
        if (child->parent == window && (dw || dh) && child->windowGravity > NorthWestGravity) {
            int x = child->originX, y = child->originY;
            // Subtracting the parent's movement gives the origin that keeps a StaticGravity child
            // still on the screen: if the parent moved right by 10, a child at 30 goes to 20.
            GravityTranslate(x, y, x - dx, y - dy, dw, dh, child->windowGravity, &x, &y);
            if (x != child->originX || y != child->originY) {
                xEvent event{};
                event.u.u.type = GravityNotify;
                event.u.gravity.window = static_cast<CARD32>(child->header.id);
                // The origin is the inside corner, while the event reports the outside corner, so
                // the border is taken off.
                event.u.gravity.x = static_cast<INT16>(x - child->borderWidth);
                event.u.gravity.y = static_cast<INT16>(y - child->borderWidth);
                DeliverEvents(child, &event, 1, nullptr);
                child->originX = static_cast<INT16>(x);
                child->originY = static_cast<INT16>(y);
            }
        }
        // Uses child->parent rather than window, because the walk may be several levels down. The
        // sizes below are computed only after this position is stored.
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
        // The climb above stops at a direct child of the window; if that one has no next sibling
        // either, the whole subtree has been visited.
        if (!child->nextSibling) return;
        child = child->nextSibling;
    }
}

// ============================================================================
// Configuration and reparenting
// ============================================================================

namespace {

// The topmost child a client may see: below the saver window.
WindowPtr FirstVisibleChild(WindowPtr parent) {
    // With a saver window on top the result is the sibling after it, which is null when the saver
    // is the only child.
    WindowPtr head = RealChildHead(parent);
    return head ? head->nextSibling : parent->firstChild;
}

// Outer box in screen coordinates, in full integers.
struct OuterBox {
    // The far edges x2 and y2 are exclusive, and the border is included.
    long x1, y1, x2, y2;
};

// Widening to long keeps the sums exact where 16 bits would overflow: x = 32000 with width 2000
// and border 1 ends at 34001.
OuterBox WindowExtents(WindowPtr window) {
    const DrawableHeader& h = window->header;
    const long bw = window->borderWidth;
    return {h.x - bw, h.y - bw, h.x + long{h.width} + bw, h.y + long{h.height} + bw};
}

bool BoxesOverlap(const OuterBox& a, const OuterBox& b) {
    // Strict comparisons, so windows that merely touch do not overlap: one ending at x2 = 100 and
    // one starting at x1 = 100 are apart.
    return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

BoxRecord ToBox(const OuterBox& b) {
    // Region boxes have short coordinates; clamping pins a far edge at the limit where a plain
    // cast would wrap it to the other side.
    return BoxRecord{ClampShort(b.x1), ClampShort(b.y1), ClampShort(b.x2), ClampShort(b.y2)};
}

// The box limited by the window's bounding shape (placed at its inside
// corner); none when out of memory.
RegionPtr MakeBoundingRegion(WindowPtr window, const OuterBox& box) {
    // The caller owns the region returned and has to destroy it.
    BoxRecord b = ToBox(box);
    RegionPtr region = miRegionCreate(&b, 1);
    if (region && BoundingShape(window)) IntersectShape(window, region, BoundingShape(window));
    return region;
}

// Refines a box overlap the caller has already found, which is why two unshaped windows answer
// true without a test. If a region cannot be made the answer stays true as well, so running out of
// memory counts as an overlap.
bool ShapeOverlap(WindowPtr window, const OuterBox& box, WindowPtr sibling, const OuterBox& siblingBox) {
    if (!BoundingShape(window) && !BoundingShape(sibling)) return true;
    RegionPtr a = MakeBoundingRegion(window, box);
    RegionPtr b = MakeBoundingRegion(sibling, siblingBox);
    bool overlap = true;
    if (a && b) {
        (void)miIntersect(a, a, b);
        overlap = miRegionNotEmpty(a);
    }
    if (a) miRegionDestroy(a);
    if (b) miRegionDestroy(b);
    return overlap;
}

// Whether a mapped sibling from the window's neighbour in the direction of
// step (up to stop, or the end of the list) overlaps the box.
template <WindowPtr WindowRecord::*step>
bool MappedSiblingOverlaps(WindowPtr window, WindowPtr stop, const OuterBox& box) {
    // The walk starts beside the window and excludes stop, so passing the saver window keeps it
    // from counting as something that covers the others.
    for (WindowPtr sibling = window->*step; sibling && sibling != stop; sibling = sibling->*step) {
        if (!sibling->mapped) continue;
        const OuterBox sb = WindowExtents(sibling);
        if (BoxesOverlap(sb, box) && ShapeOverlap(window, box, sibling, sb)) return true;
    }
    return false;
}

bool AnyWindowOverlapsMe(WindowPtr window, WindowPtr stop, const OuterBox& box) {
    // Looks at the siblings above, those that could cover the window.
    return MappedSiblingOverlaps<&WindowRecord::prevSibling>(window, stop, box);
}

bool IOverlapAnyWindow(WindowPtr window, const OuterBox& box) {
    // Looks at the siblings below, those the window could cover.
    return MappedSiblingOverlaps<&WindowRecord::nextSibling>(window, nullptr, box);
}

// True when the sibling lies above the window.
bool IsSiblingAboveMe(WindowPtr window, WindowPtr sibling) {
    // The list runs from the top, so whichever of the two is met first is the higher one.
    for (WindowPtr w = window->parent->firstChild; w; w = w->nextSibling) {
        if (w == sibling) return true;
        if (w == window) return false;
    }
    return false;
}

bool BoxMeetsBorder(WindowPtr sibling, const OuterBox& box) {
    BoxRecord b = ToBox(box);
    // A partial overlap counts as well as full containment; only a box wholly outside the
    // sibling's border region gives false.
    return miRectIn(&sibling->borderRegion, &b) != 0;
}

// Turns a stacking mode into the sibling the window should precede, judging overlap by the
// requested box rather than the present one. Returning window->nextSibling means "stay", which is
// how the caller recognises that nothing changes; null means the bottom.
WindowPtr WhereDoIGoInTheStack(WindowPtr window, WindowPtr sibling, const OuterBox& box, int mode) {
    WindowPtr parent = window->parent;
    WindowPtr first = FirstVisibleChild(parent);
    // An only child has nowhere to go, and null equals its present nextSibling.
    if (parent->firstChild == window && parent->lastChild == window) return nullptr;
    switch (mode) {
    case Above:
        if (sibling) return sibling;
        // When the window is already topmost, returning first would name the window as its own
        // follower, so its present follower is returned.
        return window == first ? window->nextSibling : first;
    case Below:
        // If the window already lies directly below the sibling, the sibling's follower is the
        // window itself; its own follower is given instead, which leaves it in place.
        if (sibling) return sibling->nextSibling == window ? window->nextSibling : sibling->nextSibling;
        return nullptr;
    default: break;
    }
    // The remaining modes depend on one window hiding another, which an unmapped one cannot do, so
    // the order stays as it is unless permitOldBugs is set.
    if ((!window->mapped || (sibling && !sibling->mapped)) && !permitOldBugs) return window->nextSibling;
    switch (mode) {
    case TopIf:
        if (sibling) {
            // Raised only when the named sibling is both above the window and meets its box.
            return IsSiblingAboveMe(window, sibling) && BoxMeetsBorder(sibling, box) ? first : window->nextSibling;
        }
        return AnyWindowOverlapsMe(window, RealChildHead(parent), box) ? first : window->nextSibling;
    case BottomIf:
        if (sibling) {
            // The mirror case: lowered only when the window lies above the sibling and meets it.
            return !IsSiblingAboveMe(window, sibling) && BoxMeetsBorder(sibling, box) ? nullptr : window->nextSibling;
        }
        return IOverlapAnyWindow(window, box) ? nullptr : window->nextSibling;
    case Opposite:
        if (sibling) {
            if (!BoxMeetsBorder(sibling, box)) return window->nextSibling;
            return IsSiblingAboveMe(window, sibling) ? first : nullptr;
        }
        // Being covered is tested before covering, so a window that does both is raised, not
        // lowered.
        if (AnyWindowOverlapsMe(window, RealChildHead(parent), box)) return first;
        if (IOverlapAnyWindow(window, box)) return nullptr;
        return window->nextSibling;
    default: return window->nextSibling;
    }
}

// Restacks the window and, if it was viewable, has the screen repair the clipping. The steps
// depend on each other: siblings are marked after the relinking, validated from the topmost
// changed one, and exposures are handled only after validation.
void ReflectStackChange(WindowPtr window, WindowPtr newNext, ValidateKind kind) {
    WindowPtr parent = window->parent;
    if (!parent) return;
    ScreenPtr screen = window->header.screen;
    const bool wasViewable = window->viewable;
    WindowPtr firstChanged = MoveWindowInStack(window, newNext);
    if (wasViewable) {
        WindowPtr layer = window;
        Bool anyMarked = screen->MarkOverlappedWindows(window, firstChanged, &layer);
        // Marking may name another window as the layer to work on; from here the parent and the
        // start of the range then come from that one.
        if (layer != window) firstChanged = layer;
        Bool doSave = FALSE;
        if (SaveUndersThroughScreen(screen)) doSave = screen->ChangeSaveUnder(layer, firstChanged);
        if (anyMarked) {
            screen->ValidateTree(layer->parent, firstChanged, kind);
            screen->HandleValidateExposures(layer->parent);
        }
        // The save-under work runs in two halves around validation, the second only if
        // ChangeSaveUnder asked for it.
        if (doSave) screen->PostChangeSaveUnder(layer, firstChanged);
        if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(layer->parent, firstChanged, kind);
    }
    // Tests realized, not viewable, so it also covers a realized window for which the block above
    // was skipped.
    if (window->realized) WindowsRestructured();
}

// The kind of work still to be done; ConfigureWindow starts from the mask and changes it as
// redirection and border changes are taken into account.
enum class ConfigureAction { Restack, Move, Resize, Reborder };

}  // namespace

// Applies a configure request. The values array must hold one entry for each set bit of the mask,
// in ascending bit order. All argument errors are returned before the window or any event is
// touched, so a failed request leaves the window as it was.
int ConfigureWindow(WindowPtr window, Mask mask, CARD32* values, ClientPtr client) {
    constexpr Mask kGeometry = CWX | CWY | CWWidth | CWHeight;
    if (window->header.windowClass == InputOnly && (mask & CWBorderWidth)) return BadMatch;
    if ((mask & CWSibling) && !(mask & CWStackMode)) return BadMatch;

    WindowPtr parent = window->parent;
    const DrawableHeader& h = window->header;
    // Header positions are inside corners on the screen, whereas requests use the outside corner
    // relative to the parent. With h.x = 125, the parent at 20 and a border of 5, x starts as 100.
    long x = parent ? long{h.x} - parent->header.x - window->borderWidth : h.x;
    long y = parent ? long{h.y} - parent->header.y - window->borderWidth : h.y;
    const long beforeX = x, beforeY = y;
    unsigned width = h.width, height = h.height;
    unsigned bw = window->borderWidth;
    CARD32* value = values;

    ConfigureAction action = ConfigureAction::Restack;
    if ((mask & (CWX | CWY)) && !(mask & (CWWidth | CWHeight))) {
        action = ConfigureAction::Move;
        // Each value fills 32 bits but only the low 16 count, signed for positions and unsigned
        // for sizes.
        if (mask & CWX) x = static_cast<INT16>(*value++);
        if (mask & CWY) y = static_cast<INT16>(*value++);
    } else if (mask & kGeometry) {
        action = ConfigureAction::Resize;
        if (mask & CWX) x = static_cast<INT16>(*value++);
        if (mask & CWY) y = static_cast<INT16>(*value++);
        if (mask & CWWidth) width = static_cast<CARD16>(*value++);
        if (mask & CWHeight) height = static_cast<CARD16>(*value++);
        if (width == 0 || height == 0) {
            // A zero size is refused; the error value is the offending zero.
            client->errorValue = 0;
            return BadValue;
        }
    }

    WindowPtr sibling = nullptr;
    int stackMode = Above;
    Mask remaining = mask & ~kGeometry;
    while (remaining) {
        // Isolates the lowest set bit, which keeps the reads in step with the value list: with
        // both CWSibling and CWStackMode set, the sibling is taken first.
        const Mask bit = remaining & (~remaining + 1);
        remaining &= ~bit;
        switch (bit) {
        case CWBorderWidth: bw = static_cast<CARD16>(*value++); break;
        case CWSibling: {
            const XID id = *value++;
            sibling = static_cast<WindowPtr>(LookupIDByType(id, ResourceTypeWindow));
            if (!sibling) {
                client->errorValue = id;
                return BadWindow;
            }
            // Stacking is defined only among children of one parent, and a window cannot be placed
            // relative to itself.
            if (sibling->parent != parent || sibling == window) return BadMatch;
            break;
        }
        case CWStackMode:
            stackMode = static_cast<CARD8>(*value++);
            if (stackMode > Opposite) {
                client->errorValue = static_cast<XID>(stackMode);
                return BadValue;
            }
            break;
        // A bit outside the known ones ends the request here, before a value is read for it.
        default: client->errorValue = mask; return BadValue;
        }
    }

    // A root window has its arguments checked but is never reconfigured.
    if (!parent) return Success;

    // The outer size counts the border on both sides: width 100 with border 3 gives 106.
    const unsigned outerW = width + 2 * bw, outerH = height + 2 * bw;
    WindowPtr newNext = window->nextSibling;
    if (mask & CWStackMode) {
        const OuterBox box{parent->header.x + x, parent->header.y + y, parent->header.x + x + long{outerW},
                           parent->header.y + y + long{outerH}};
        newNext = WhereDoIGoInTheStack(window, sibling, box, stackMode);
    }

    // A window manager that redirects the parent's substructure, or the
    // leader of the owner's application group, decides.
    if (const Redirection r = RedirectionFor(window, parent, client); r.redirect) {
        xEvent event{};
        event.u.u.type = ConfigureRequest;
        event.u.u.detail = static_cast<CARD8>((mask & CWStackMode) ? stackMode : Above);
        event.u.configureRequest.parent = static_cast<CARD32>(parent->header.id);
        event.u.configureRequest.window = static_cast<CARD32>(h.id);
        event.u.configureRequest.sibling = (mask & CWSibling) ? static_cast<CARD32>(sibling->header.id) : None;
        event.u.configureRequest.x = static_cast<INT16>(x);
        event.u.configureRequest.y = static_cast<INT16>(y);
        event.u.configureRequest.width = static_cast<CARD16>(width);
        event.u.configureRequest.height = static_cast<CARD16>(height);
        event.u.configureRequest.borderWidth = static_cast<CARD16>(bw);
        event.u.configureRequest.valueMask = static_cast<CARD16>(mask);
        // Once the request is handed over it counts as done, with nothing changed here; if it
        // could not be delivered, the configuration goes on.
        if (DeliverRedirected(r, parent, &event, &event.u.configureRequest.parent, client)) return Success;
    }

    if (action == ConfigureAction::Resize) {
        bool sizeChanged = width != h.width || height != h.height;
        if (sizeChanged && Selects(window, ResizeRedirectMask)) {
            xEvent event{};
            event.u.u.type = ResizeRequest;
            event.u.resizeRequest.window = static_cast<CARD32>(h.id);
            event.u.resizeRequest.width = static_cast<CARD16>(width);
            event.u.resizeRequest.height = static_cast<CARD16>(height);
            // The client that selected resize redirection decides about the size alone. The old
            // size is put back, while position, border and stacking continue below.
            if (MaybeDeliverEventsToClient(window, &event, 1, ResizeRedirectMask, client) == 1) {
                width = h.width;
                height = h.height;
                sizeChanged = false;
            }
        }
        // Without a change of size the work shrinks to what else was asked: a mask of CWX and
        // CWWidth becomes a plain move, and a mask of sizes only is finished.
        if (!sizeChanged) {
            if (mask & (CWX | CWY))
                action = ConfigureAction::Move;
            else if (mask & (CWStackMode | CWBorderWidth))
                action = ConfigureAction::Restack;
            else
                return Success;
        }
    }

    // Requests that restate the present values end here without an event. A remaining Resize needs
    // no test, since it is known to change the size.
    if (action != ConfigureAction::Resize) {
        const bool change = ((mask & CWX) && x != beforeX) || ((mask & CWY) && y != beforeY) ||
                            ((mask & CWBorderWidth) && bw != window->borderWidth) ||
                            ((mask & CWStackMode) && newNext != window->nextSibling);
        if (!change) return Success;
    }

    // Sent while the window still has its old geometry, so the fields come from the computed
    // values. The event's aboveSibling is the window directly beneath, or None at the bottom.
    if (Selects(window, StructureNotifyMask) || Selects(parent, SubstructureNotifyMask)) {
        xEvent event{};
        event.u.u.type = ConfigureNotify;
        event.u.configureNotify.window = static_cast<CARD32>(h.id);
        event.u.configureNotify.aboveSibling = newNext ? static_cast<CARD32>(newNext->header.id) : None;
        event.u.configureNotify.x = static_cast<INT16>(x);
        event.u.configureNotify.y = static_cast<INT16>(y);
        event.u.configureNotify.width = static_cast<CARD16>(width);
        event.u.configureNotify.height = static_cast<CARD16>(height);
        event.u.configureNotify.borderWidth = static_cast<CARD16>(bw);
        event.u.configureNotify.override = window->overrideRedirect;
        DeliverEvents(window, &event, 1, nullptr);
    }

    ScreenPtr screen = h.screen;
    if (mask & CWBorderWidth) {
        // A new border moves the inside corner even if the outside corner stays: at x = 10, going
        // from border 2 to 5 shifts the inside from 12 to 15. The restack therefore becomes a
        // move.
        if (action == ConfigureAction::Restack) {
            action = ConfigureAction::Move;
            window->borderWidth = static_cast<CARD16>(bw);
        } else if (action == ConfigureAction::Move && beforeX + window->borderWidth == x + long{bw} &&
                   beforeY + window->borderWidth == y + long{bw}) {
            action = ConfigureAction::Reborder;
            screen->ChangeBorderWidth(window, bw);
        } else {
            // Stored before the screen's procedure runs, because MoveWindow and ResizeWindow are
            // not passed the border width.
            window->borderWidth = static_cast<CARD16>(bw);
        }
    }
    switch (action) {
    case ConfigureAction::Move:
        screen->MoveWindow(window, static_cast<int>(x), static_cast<int>(y), newNext,
                           (mask & CWBorderWidth) ? VTOther : VTMove);
        break;
    case ConfigureAction::Resize:
        screen->ResizeWindow(window, static_cast<int>(x), static_cast<int>(y), width, height, newNext);
        break;
    case ConfigureAction::Restack:
        if (mask & CWStackMode) ReflectStackChange(window, newNext, VTOther);
        break;
    case ConfigureAction::Reborder: break;
    }
    // A moved, resized or rebordered window may have altered the area a confined cursor must stay
    // in; a mere restack does not move that window.
    if (action != ConfigureAction::Restack) CheckCursorConfinement(window);
    return Success;
}

// Raises the lowest mapped child that another covers, or lowers the highest mapped child that
// covers another. If no child qualifies, it succeeds without an event.
int CirculateWindow(WindowPtr parent, int direction, ClientPtr client) {
    WindowPtr head = RealChildHead(parent);
    WindowPtr first = head ? head->nextSibling : parent->firstChild;
    WindowPtr chosen = nullptr;
    if (direction == RaiseLowest) {
        // Stops at the saver window, or at null when there is none, so the saver is never picked.
        for (WindowPtr w = parent->lastChild; w != head; w = w->prevSibling) {
            if (w->mapped && AnyWindowOverlapsMe(w, head, WindowExtents(w))) {
                chosen = w;
                break;
            }
        }
    } else {
        for (WindowPtr w = first; w; w = w->nextSibling) {
            if (w->mapped && IOverlapAnyWindow(w, WindowExtents(w))) {
                chosen = w;
                break;
            }
        }
    }
    if (!chosen) return Success;

    xEvent event{};
    event.u.circulate.event = static_cast<CARD32>(parent->header.id);
    event.u.circulate.window = static_cast<CARD32>(chosen->header.id);
    event.u.circulate.place = direction == RaiseLowest ? PlaceOnTop : PlaceOnBottom;
    if (Selects(parent, SubstructureRedirectMask)) {
        event.u.u.type = CirculateRequest;
        if (MaybeDeliverEventsToClient(parent, &event, 1, SubstructureRedirectMask, client) == 1) return Success;
    }
    // The same event serves as request and as notice; only the type differs, so it is set again
    // before delivery.
    event.u.u.type = CirculateNotify;
    DeliverEvents(chosen, &event, 1, nullptr);
    ReflectStackChange(chosen, direction == RaiseLowest ? first : nullptr, VTStack);
    return Success;
}

namespace {

// Ends the tree walk at the window whose id is pointed to; the walk's result then tells whether
// that window was found.
int CompareWIDs(WindowPtr window, pointer value) {
    return window->header.id == *static_cast<XID*>(value) ? TreeWalkStop : TreeWalkChildren;
}

}  // namespace

// Moves the window, with its subtree, to the top of newParent's children, with x and y as its
// outside corner there. Both failures are returned before anything is unmapped or relinked.
int ReparentWindow(WindowPtr window, WindowPtr newParent, int x, int y, ClientPtr client) {
    XID target = newParent->header.id;
    // A new parent found within the window's own subtree would make the tree circular.
    if (TraverseTree(window, CompareWIDs, &target) == TreeWalkStop) return BadMatch;
    // Done while the old parent is still linked, as attributes kept in the optional record may be
    // inherited from it. CheckWindowOptionalNeed later drops the record if the new place makes it
    // needless.
    if (!MakeWindowOptional(window)) return BadAlloc;

    // Remembered because unmapping clears the flag; the window is mapped again only after it has
    // its new place.
    const bool wasMapped = window->mapped;
    if (wasMapped) (void)UnmapWindow(window, FALSE);

    xEvent event{};
    event.u.u.type = ReparentNotify;
    event.u.reparent.window = static_cast<CARD32>(window->header.id);
    event.u.reparent.parent = static_cast<CARD32>(newParent->header.id);
    event.u.reparent.x = static_cast<INT16>(x);
    event.u.reparent.y = static_cast<INT16>(y);
    event.u.reparent.override = window->overrideRedirect;
    // Must come before the unlinking: the old parent is reached through window->parent, and the
    // new one is passed separately so that its clients hear of it too.
    DeliverEvents(window, &event, 1, newParent);

    // Unlink from the old parent.
    WindowPtr oldParent = window->parent;
    // The window's own sibling links are left intact until it is relinked, so all four repairs can
    // read them in any order.
    if (oldParent->firstChild == window) oldParent->firstChild = window->nextSibling;
    if (oldParent->lastChild == window) oldParent->lastChild = window->prevSibling;
    if (window->nextSibling) window->nextSibling->prevSibling = window->prevSibling;
    if (window->prevSibling) window->prevSibling->nextSibling = window->nextSibling;

    // On top of the new parent's children, under the saver window.
    window->parent = newParent;
    // A saver window has to remain topmost, so the window goes directly after it; otherwise it
    // becomes the first child.
    WindowPtr head = RealChildHead(newParent);
    if (head) {
        window->nextSibling = head->nextSibling;
        if (head->nextSibling)
            head->nextSibling->prevSibling = window;
        else
            newParent->lastChild = window;
        head->nextSibling = window;
        window->prevSibling = head;
    } else {
        window->nextSibling = newParent->firstChild;
        window->prevSibling = nullptr;
        if (newParent->firstChild)
            newParent->firstChild->prevSibling = window;
        else
            newParent->lastChild = window;
        newParent->firstChild = window;
    }

    const int bw = window->borderWidth;
    // Converts the outside corner to the inside one, then to the screen: x = 10 with border 2
    // under a parent at 100 gives origin 12 and header.x 112.
    window->originX = static_cast<INT16>(x + bw);
    window->originY = static_cast<INT16>(y + bw);
    window->header.x = static_cast<INT16>(x + bw + newParent->header.x);
    window->header.y = static_cast<INT16>(y + bw + newParent->header.y);
    SetWinSize(window);
    SetBorderSize(window);

    ScreenPtr screen = window->header.screen;
    if (screen->ReparentWindow) screen->ReparentWindow(window, oldParent);
    screen->PositionWindow(window, window->header.x, window->header.y);
    // Zero deltas switch gravity off; the descendants keep their origins and only get new screen
    // positions.
    ResizeChildrenWinSize(window, 0, 0, 0, 0);
    CheckWindowOptionalNeed(window);

    if (wasMapped) (void)MapWindow(window, client);
    // The events that can reach the window depend on its ancestors, which have changed.
    RecalculateDeliverableEvents(window);
    return Success;
}

int ProcConfigureWindow(ClientPtr client) {
    auto* req = RequestAtLeast<xConfigureWindowReq>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->window, client);
    if (!window) return BadWindow;
    const Mask mask = req->mask;
    // The mask tells how many values must follow, so the length is checked in two steps: first the
    // fixed part, then four bytes for each set bit, 12 for three bits. This guarantees the values
    // ConfigureWindow reads.
    if (!RequestWithBytes<xConfigureWindowReq>(client, 4u * Ones(mask))) return BadLength;
    const int result = ConfigureWindow(window, mask, reinterpret_cast<CARD32*>(req + 1), client);
    // An exception recorded on the client while the request ran takes precedence over the result.
    if (client->noClientException != Success) return client->noClientException;
    return result;
}

int ProcCirculateWindow(ClientPtr client) {
    auto* req = RequestExactly<xCirculateWindowReq>(client);
    if (!req) return BadLength;
    // The direction is checked first because CirculateWindow treats whatever is not RaiseLowest as
    // lowering.
    if (req->direction != RaiseLowest && req->direction != LowerHighest) {
        client->errorValue = req->direction;
        return BadValue;
    }
    WindowPtr window = LookupWindow(req->window, client);
    if (!window) return BadWindow;
    (void)CirculateWindow(window, req->direction, client);
    // CirculateWindow has no failing path, so only an exception recorded on the client is
    // reported.
    return client->noClientException;
}

int ProcReparentWindow(ClientPtr client) {
    auto* req = RequestExactly<xReparentWindowReq>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->window, client);
    if (!window) return BadWindow;
    WindowPtr parent = LookupWindow(req->parent, client);
    if (!parent) return BadWindow;
    if (window->header.screen != parent->header.screen) return BadMatch;
    // A ParentRelative background is drawn with the parent's, which requires equal depths.
    if (window->backgroundKind == BackgroundParentRelative && parent->header.depth != window->header.depth)
        return BadMatch;
    // An input-only window can have only input-only children.
    if (window->header.windowClass != InputOnly && parent->header.windowClass == InputOnly) return BadMatch;
    const int result = ReparentWindow(window, parent, req->x, req->y, client);
    if (client->noClientException != Success) return client->noClientException;
    return result;
}
