/*
 * Keeps the pointer's position, the window under it and the displayed cursor, and turns changes of
 * pointer window or keyboard focus into events. Motion enters through CheckMotion, which confines
 * the position, lets XYToWindow rebuild the trace of windows, sends crossing events if the window
 * changed, and then picks the cursor. Confinement and warps set limits or move the cursor and rely
 * on a following motion event to bring the rest of the state up to date. DefineInitialRootWindow
 * must have put a root in the trace before motion has an effect. Focus changes take a separate
 * path, from SetInputFocus through DoFocusEvents.
 */
#include "dix/sprite.h"

#include <cstring>

#include "cursor_records.h"
#include "dix/devices.h"
#include "dix/event_state.h"
#include "dix/events.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "region/regions.h"
#include "operating_system.h"
#include "screen_records.h"
#include "window_records.h"

// hot is the position that events are reported at, and hotPhys the one the real cursor has. Live
// motion makes them equal in CheckMotion, while playback of queued events moves hot alone, so the
// two may differ until playback ends.
SpriteState sprite;

// The root of the pointer's screen, then the windows down to the one under
// the pointer, each the parent of the next.
WindowPtr* spriteTrace = nullptr;
// spriteTraceSize counts allocated slots and spriteTraceGood the slots in use. Slot 0 is the root
// that every search starts from.
int spriteTraceSize = 0;
int spriteTraceGood = 0;

namespace {

constexpr int kTraceGrowth = 10;
// The time rule: an event older than this by the server's clock lies in
// the next month.
constexpr CARD32 kMonthChangeSlack = 300000;

// A path of windows, taken from the heap once for its whole length, so
// that deep trees cost no stack; ok() is false when it could not be had.
class WindowPath {
public:
    explicit WindowPath(size_t count)
        : windows_(count ? static_cast<WindowPtr*>(Xalloc(count * sizeof(WindowPtr))) : nullptr), count_(count) {}
    ~WindowPath() { Xfree(windows_); }
    // The destructor frees the block, so a copy would free it twice.
    WindowPath(const WindowPath&) = delete;
    WindowPath& operator=(const WindowPath&) = delete;
    // A count of zero allocates nothing and is still good, so a window and its direct parent do
    // not look like a memory failure.
    [[nodiscard]] bool ok() const { return count_ == 0 || windows_ != nullptr; }
    WindowPtr& operator[](size_t i) { return windows_[i]; }

private:
    WindowPtr* windows_;
    size_t count_;
};

// Number of windows strictly between ancestor (none: above the root) and
// child on child's path to the root; -1 when ancestor is not on that path.
long WindowsBetween(WindowPtr ancestor, WindowPtr child) {
    // For root, A, B and C nested in that order, there are 2 windows between root and C, and 3
    // between null and C because the root is then counted. With a null ancestor the loop condition
    // ends the climb, so -1 is not returned.
    long n = 0;
    for (WindowPtr w = child->parent; w != ancestor; w = w->parent) {
        if (!w) return -1;
        n++;
    }
    return n;
}

// Fills path with the windows strictly between ancestor and child, the
// outermost first; false when the path could not be had.
bool PathBetween(WindowPtr ancestor, WindowPtr child, WindowPath& path, long count) {
    if (!path.ok()) {
        ErrorF("events: no memory for a window path, events dropped\n");
        return false;
    }
    // The climb meets the innermost window first, so the path is filled from its end. count must
    // be what WindowsBetween returned for the same pair, or the index would run outside the path.
    long i = count;
    for (WindowPtr w = child->parent; w != ancestor; w = w->parent) path[static_cast<size_t>(--i)] = w;
    return true;
}

// The window itself counts: a root has depth 1 and null has depth 0. SetInputFocus uses this
// directly as the length of its trace.
int Depth(WindowPtr window) {
    int depth = 0;
    for (; window; window = window->parent) depth++;
    return depth;
}

}  // namespace

// ============================================================================
// The sprite
// ============================================================================

namespace {

// The effective cursor of the window: none when it has none, else that of
// the nearest window with an optional record.
CursorPtr WindowCursor(WindowPtr window) {
    if (window->cursorIsNone) return nullptr;
    for (WindowPtr w = window; w; w = w->parent)
        if (w->optional) return w->optional->cursor;
    return nullptr;
}

// The box's far edges are exclusive, so with x1 0 and x2 800 an x of 900 becomes 799.
void ClampInto(const BoxRecord& box, int* x, int* y) {
    if (*x < box.x1) *x = box.x1;
    if (*x > box.x2 - 1) *x = box.x2 - 1;
    if (*y < box.y1) *y = box.y1;
    if (*y > box.y2 - 1) *y = box.y2 - 1;
}

bool PointInRegion(RegionPtr region, int x, int y) {
    BoxRecord box;
    return miPointInRegion(region, x, y, &box);
}

}  // namespace

// Slot 0 is written without allocating, so the trace needs room for at least one window before
// this call.
void DefineInitialRootWindow(WindowPtr root) {
    if (!root) return;
    ScreenPtr screen = root->header.screen;
    sprite.hotPhys = HotSpot{screen->width / 2, screen->height / 2, screen};
    sprite.hot = sprite.hotPhys;
    sprite.hotLimits.x2 = screen->width;
    sprite.hotLimits.y2 = screen->height;
    sprite.win = root;
    sprite.current = WindowCursor(root);
    spriteTraceGood = 1;
    spriteTrace[0] = root;
    // The physical limits start out equal to the wanted ones, which is what remains when the
    // screen has no CursorLimits hook to adjust them for the cursor.
    sprite.physLimits = sprite.hotLimits;
    if (screen->CursorLimits) screen->CursorLimits(screen, sprite.current, &sprite.hotLimits, &sprite.physLimits);
    sprite.confined = FALSE;
    if (screen->ConstrainCursor) screen->ConstrainCursor(screen, &sprite.physLimits);
    if (screen->SetCursorPosition) screen->SetCursorPosition(screen, sprite.hot.x, sprite.hot.y, FALSE);
    if (screen->DisplayCursor) screen->DisplayCursor(screen, sprite.current);
}

// The search enters the first mapped child that holds the point and goes on among that child's
// children. A miss moves to the next sibling, and the search does not come back out of a window it
// has entered. With B under A under the root and the point in B, the trace becomes root, A, B and
// the result is B.
WindowPtr XYToWindow(int x, int y) {
    if (spriteTraceGood < 1 || !spriteTrace[0]) return nullptr;
    spriteTraceGood = 1;
    WindowPtr w = spriteTrace[0]->firstChild;
    while (w) {
        const int bw = w->borderWidth;
        RegionPtr shape = BoundingShape(w);
        // The rectangle includes the border. The region is consulted for shaped windows alone, so
        // a point in a cut-out part falls through to the sibling behind.
        if (w->mapped && x >= w->header.x - bw && x < w->header.x + w->header.width + bw && y >= w->header.y - bw &&
            y < w->header.y + w->header.height + bw && (!shape || PointInRegion(&w->borderRegion, x, y))) {
            if (spriteTraceGood >= spriteTraceSize) {
                // Without room for a deeper window the search ends at the
                // deepest window the trace holds.
                auto* grown = static_cast<WindowPtr*>(
                    Xrealloc(spriteTrace, static_cast<size_t>(spriteTraceSize + kTraceGrowth) * sizeof(WindowPtr)));
                if (!grown) {
                    ErrorF("events: no memory to grow the sprite trace\n");
                    break;
                }
                spriteTrace = grown;
                spriteTraceSize += kTraceGrowth;
            }
            spriteTrace[spriteTraceGood++] = w;
            w = w->firstChild;
        } else {
            w = w->nextSibling;
        }
    }
    return spriteTrace[spriteTraceGood - 1];
}

// TRUE means that the pointer's window did not change. A null event asks for a fresh search at the
// same position, which WindowsRestructured uses after changes in the window tree.
Bool CheckMotion(xEvent* event) {
    if (spriteTraceGood < 1 || !sprite.hotPhys.screen) return TRUE;
    WindowPtr previous = sprite.win;
    // During playback the position is not taken from the event, because CheckVirtualMotion sets
    // sprite.hot from the queued one, and the real cursor must stay where it is.
    if (event && !syncEvents.playing) {
        // XYToWindow starts from slot 0, so the root has to be replaced before the search when the
        // pointer has gone to another screen.
        if (sprite.hot.screen != sprite.hotPhys.screen) {
            sprite.hot.screen = sprite.hotPhys.screen;
            spriteTrace[0] = RootOf(sprite.hot.screen);
        }
        sprite.hot.x = event->u.keyButtonPointer.rootX;
        sprite.hot.y = event->u.keyButtonPointer.rootY;
        // The box comes first and the shape second, since a point inside the box may still lie
        // outside the shape.
        ClampInto(sprite.physLimits, &sprite.hot.x, &sprite.hot.y);
        if (sprite.hotShape) ConfineToShape(sprite.hotShape, &sprite.hot.x, &sprite.hot.y);
        sprite.hotPhys = sprite.hot;
        // If confinement changed the position, the real cursor is pulled back to match. With
        // limits ending at x2 800, an event at 900 puts the cursor at 799, and the event is
        // rewritten to 799 so that its receivers see the same place.
        if (sprite.hotPhys.x != event->u.keyButtonPointer.rootX ||
            sprite.hotPhys.y != event->u.keyButtonPointer.rootY) {
            ScreenPtr screen = sprite.hotPhys.screen;
            if (screen->SetCursorPosition) screen->SetCursorPosition(screen, sprite.hotPhys.x, sprite.hotPhys.y, FALSE);
        }
        event->u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hot.x);
        event->u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hot.y);
    }
    sprite.win = XYToWindow(sprite.hot.x, sprite.hot.y);
    if (sprite.win != previous) {
        if (previous) {
            // Crossing events are stamped with currentTime, and without an event nothing here has
            // refreshed it.
            if (!event) UpdateCurrentTimeIf();
            DoEnterLeaveEvents(previous, sprite.win, NotifyNormal);
        }
        // The cursor is chosen after sprite.win has its new value, since PostNewCursor starts its
        // search there.
        PostNewCursor();
        return FALSE;
    }
    return TRUE;
}

void WindowsRestructured() {
    (void)CheckMotion(nullptr);
}

// Finds a point of the shape by a fixed search order, not the nearest one: the same row first,
// then the rows below, then those above. A point already inside is kept, and so is the original
// point when the shape has none to offer.
void ConfineToShape(RegionPtr shape, int* px, int* py) {
    const int x = *px;
    const int y = *py;
    if (PointInRegion(shape, x, y)) return;
    const BoxRecord box = shape->extents;
    // Looks to the right of x first, then to the left. For a solid shape from 10 to 20 and x 25,
    // the right scan is empty and the left one misses 24 to 20 and stops at 19.
    auto scanRow = [&](int row) {
        for (int i = x; i < box.x2; i++)
            if (PointInRegion(shape, i, row)) {
                *px = i;
                *py = row;
                return true;
            }
        for (int i = x - 1; i >= box.x1; i--)
            if (PointInRegion(shape, i, row)) {
                *px = i;
                *py = row;
                return true;
            }
        return false;
    };
    if (y >= box.y1 && y < box.y2 && scanRow(y)) return;
    // A point above the box starts at the box's first row: y -5 with y1 10 begins at row 10.
    for (int row = (y + 1 > box.y1 ? y + 1 : box.y1); row < box.y2; row++)
        if (scanRow(row)) return;
    // A point below the box starts at the last row: y 50 with y2 20 begins at row 19.
    for (int row = (y - 1 < box.y2 - 1 ? y - 1 : box.y2 - 1); row >= box.y1; row--)
        if (scanRow(row)) return;
}

// Works out the limits for this cursor and moves the pointer if it now lies outside them. A null
// screen means the pointer's present one, and a null cursor changes nothing.
void CheckPhysLimits(CursorPtr cursor, Bool generateEvents, Bool confineToScreen, ScreenPtr screen) {
    if (!cursor) return;
    HotSpot target = sprite.hotPhys;
    if (screen)
        target.screen = screen;
    else
        screen = sprite.hotPhys.screen;
    if (!screen) return;
    // The screen derives physLimits from both the wanted limits and the cursor, which is why
    // ChangeToCursor comes here when the hot spot differs.
    if (screen->CursorLimits) screen->CursorLimits(screen, cursor, &sprite.hotLimits, &sprite.physLimits);
    sprite.confined = confineToScreen;
    if (screen->ConstrainCursor) screen->ConstrainCursor(screen, &sprite.physLimits);
    ClampInto(sprite.physLimits, &target.x, &target.y);
    if (sprite.hotShape) ConfineToShape(sprite.hotShape, &target.x, &target.y);
    if (screen != sprite.hotPhys.screen || target.x != sprite.hotPhys.x || target.y != sprite.hotPhys.y) {
        // On the same screen hotPhys is left alone and catches up when the resulting motion
        // reaches CheckMotion. A new screen must be recorded now, because CheckMotion recognises
        // the switch by comparing the screens of hot and hotPhys.
        if (screen != sprite.hotPhys.screen) sprite.hotPhys = target;
        if (screen->SetCursorPosition) screen->SetCursorPosition(screen, target.x, target.y, generateEvents);
        // When the screen is asked not to generate an event, one is made here, so the pointer
        // window and the crossing events still follow the move.
        if (!generateEvents) SyntheticMotion(target.x, target.y);
    }
}

// Applies confinement to the logical position alone and leaves the real cursor where it is. With a
// queued event the window argument is ignored and replaced by the confining window of the pointer
// grab, if there is one.
void CheckVirtualMotion(QueuedEventRecord* queued, WindowPtr window) {
    if (queued) {
        sprite.hot.screen = queued->screen;
        sprite.hot.x = queued->events[0].u.keyButtonPointer.rootX;
        sprite.hot.y = queued->events[0].u.keyButtonPointer.rootY;
        GrabPtr grab = PointerGrab();
        window = grab ? grab->confineTo : nullptr;
    }
    if (window) {
        // A position on another screen means nothing here, so it restarts at the corner and the
        // clamp below brings it into the window.
        if (sprite.hot.screen != window->header.screen) sprite.hot = HotSpot{0, 0, window->header.screen};
        ClampInto(window->borderRegion.extents, &sprite.hot.x, &sprite.hot.y);
        if (BoundingShape(window)) ConfineToShape(&window->borderRegion, &sprite.hot.x, &sprite.hot.y);
        // The confined position is written back, so the replayed event reports the place that the
        // window search will use.
        if (queued) {
            queued->screen = sprite.hot.screen;
            queued->events[0].u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hot.x);
            queued->events[0].u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hot.y);
        }
    }
    // Keeps slot 0 in step with the screen of the hot spot, since the next XYToWindow starts
    // there.
    if (WindowPtr root = RootOf(sprite.hot.screen); root && spriteTraceSize > 0) spriteTrace[0] = root;
}

void ConfineCursorToWindow(WindowPtr window, Bool generateEvents, Bool confineToScreen) {
    if (!window) return;
    // During playback the real cursor is not touched: the logical position is confined and a
    // motion event reports it.
    if (syncEvents.playing) {
        CheckVirtualMotion(nullptr, window);
        SyntheticMotion(sprite.hot.x, sprite.hot.y);
        return;
    }
    sprite.hotLimits = window->borderRegion.extents;
    // hotShape points at the window's own region and is not a copy. An unshaped window sets it to
    // null, so that the box in hotLimits alone confines the pointer.
    sprite.hotShape = BoundingShape(window) ? &window->borderRegion : nullptr;
    CheckPhysLimits(sprite.current, generateEvents, confineToScreen, window->header.screen);
}

void CheckCursorConfinement(WindowPtr window) {
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    GrabPtr grab = PointerGrab();
    if (!grab || !grab->confineTo) return;
    WindowPtr confine = grab->confineTo;
    // With an empty region there is no place left to hold the pointer, so the grab is ended.
    if (RegionNil(&confine->borderRegion)) {
        if (pointerDevice->DeactivateGrab) pointerDevice->DeactivateGrab(pointerDevice);
    } else if (window == confine || IsParent(window, confine)) {
        // Needed when the changed window is the confining one or an ancestor of it, since either
        // may have moved or resized the region.
        ConfineCursorToWindow(confine, TRUE, TRUE);
    }
}

void NewCurrentScreen(ScreenPtr screen, int x, int y) {
    // The position goes in first because CheckPhysLimits starts from hotPhys when it clamps and
    // moves the cursor. On the same screen recording it is all that happens.
    sprite.hotPhys.x = x;
    sprite.hotPhys.y = y;
    if (screen != sprite.hotPhys.screen) ConfineCursorToWindow(RootOf(screen), TRUE, FALSE);
}

void ChangeToCursor(CursorPtr cursor) {
    if (cursor == sprite.current) return;
    // The limits depend on where the hot spot sits in the image, so they are recomputed when it
    // differs. FALSE lets CheckPhysLimits send a synthetic motion in place of one from the screen.
    if (cursor && sprite.current && sprite.current->image && cursor->image &&
        (cursor->image->xHot != sprite.current->image->xHot || cursor->image->yHot != sprite.current->image->yHot))
        CheckPhysLimits(cursor, FALSE, PointerConfinedToScreen(), nullptr);
    ScreenPtr screen = sprite.hotPhys.screen;
    if (screen && screen->DisplayCursor) screen->DisplayCursor(screen, cursor);
    sprite.current = cursor;
}

// A grab's own cursor takes precedence. Otherwise the nearest window with a cursor is used, going
// up from the pointer's window, and if none is found the displayed cursor stays.
void PostNewCursor() {
    if (syncEvents.playing) return;
    WindowPtr start = sprite.win;
    if (GrabPtr grab = PointerGrab()) {
        if (grab->cursor) {
            ChangeToCursor(grab->cursor);
            return;
        }
        // A pointer outside the grab window's subtree shows the grab window's cursor. When the
        // pointer is in the grab window itself, the assignment changes nothing.
        if (!IsParent(grab->window, sprite.win)) start = grab->window;
    }
    for (WindowPtr w = start; w; w = w->parent)
        if (w->optional && w->optional->cursor) {
            ChangeToCursor(w->optional->cursor);
            return;
        }
}

// The cursor is worked out afresh whichever window changed, and ChangeToCursor returns at once if
// the result is already displayed.
void WindowHasNewCursor(WindowPtr) {
    PostNewCursor();
}

WindowPtr GetCurrentRootWindow() {
    return spriteTraceGood > 0 ? spriteTrace[0] : nullptr;
}

WindowPtr GetSpriteWindow() {
    return sprite.win;
}

CursorPtr GetSpriteCursor() {
    return sprite.current;
}

// Gives the real cursor's place, while QueryPointer reports the logical one in sprite.hot. The two
// may differ during playback.
void GetSpritePosition(int* px, int* py) {
    *px = sprite.hotPhys.x;
    *py = sprite.hotPhys.y;
}

Bool PointerConfinedToScreen() {
    return sprite.confined;
}

void SyntheticMotion(int x, int y) {
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    if (!pointerDevice || !pointerDevice->processInputProc) return;
    xEvent event{};
    event.u.u.type = MotionNotify;
    event.u.keyButtonPointer.rootX = static_cast<INT16>(x);
    event.u.keyButtonPointer.rootY = static_cast<INT16>(y);
    // During playback the event takes the time being replayed, so it does not run ahead of the
    // events still queued.
    event.u.keyButtonPointer.time = syncEvents.playing ? syncEvents.time.milliseconds : currentTime.milliseconds;
    pointerDevice->processInputProc(&event, pointerDevice, 1);
}

// The difference is unsigned, so the event's time must not be ahead of the clock, or it would wrap
// to a huge value. With the clock at 4294967000 and an event at 200, the difference of 4294966800
// exceeds the slack and starts a new month. An event 1000 ms behind is moved up to the current
// time instead, which keeps time from running backwards.
void MonthChangedOrBadTime(xEvent* event) {
    const CARD32 behind = currentTime.milliseconds - event->u.keyButtonPointer.time;
    if (behind > kMonthChangeSlack)
        currentTime.months++;
    else
        event->u.keyButtonPointer.time = currentTime.milliseconds;
}

void NoticeEventTime(xEvent* event) {
    if (!syncEvents.playing) NoteTime(event);
}

int ProcQueryPointer(ClientPtr client) {
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->id, client);
    if (!window) return BadWindow;
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    // By the protocol a pointer query lets motion hints resume, so this comes before the reply is
    // built.
    if (MotionHintWindow() && pointerDevice) MaybeStopHint(pointerDevice, client);
    xQueryPointerReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    reply.root = spriteTraceGood > 0 ? spriteTrace[0]->header.id : 0;
    reply.rootX = static_cast<INT16>(sprite.hot.x);
    reply.rootY = static_cast<INT16>(sprite.hot.y);
    reply.mask = static_cast<CARD16>(ButtonState() | ModifierState());
    reply.child = None;
    // On another screen winX, winY and child keep the zeros from the reply's initialisation.
    if (sprite.hot.screen == window->header.screen) {
        reply.sameScreen = xTrue;
        reply.winX = static_cast<INT16>(sprite.hot.x - window->header.x);
        reply.winY = static_cast<INT16>(sprite.hot.y - window->header.y);
        // Climbs from the pointer's window to the one directly below the queried window. With B
        // under A under the root and the pointer in B, a query on the root answers A and a query
        // on B answers None.
        for (WindowPtr w = sprite.win; w; w = w->parent)
            if (w->parent == window) {
                reply.child = w->header.id;
                break;
            }
    } else {
        reply.sameScreen = xFalse;
    }
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

// A warp that cannot take place, because the source does not hold the pointer or the pointer is
// confined to its screen, is a success without effect. Just bad window ids and a bad length are
// errors.
int ProcWarpPointer(ClientPtr client) {
    auto* req = RequestExactly<xWarpPointerReq>(client);
    if (!req) return BadLength;
    WindowPtr dest = nullptr;
    if (req->dstWid != None) {
        dest = LookupWindow(req->dstWid, client);
        if (!dest) return BadWindow;
    }
    int x = sprite.hotPhys.x;
    int y = sprite.hotPhys.y;
    if (req->srcWid != None) {
        WindowPtr source = LookupWindow(req->srcWid, client);
        if (!source) return BadWindow;
        const int left = source->header.x + req->srcX;
        const int top = source->header.y + req->srcY;
        // A srcWidth or srcHeight of zero sets no limit on that side, and then the visibility test
        // alone bounds the area. With the window at 100 and srcX 10, an x below 110 fails.
        if (source->header.screen != sprite.hotPhys.screen || x < left || y < top ||
            (req->srcWidth != 0 && x > left + req->srcWidth) || (req->srcHeight != 0 && y > top + req->srcHeight) ||
            !PointInWindowIsVisible(source, x, y))
            return Success;
    }
    ScreenPtr screen = sprite.hotPhys.screen;
    // Without a destination the offsets count from the pointer's position: a dstX of 10 moves it
    // from 50 to 60. With a destination at 200 it moves to 210.
    if (dest) {
        x = dest->header.x;
        y = dest->header.y;
        screen = dest->header.screen;
    }
    if (!screen) return Success;
    x += req->dstX;
    y += req->dstY;
    if (x < 0) x = 0;
    if (x > screen->width - 1) x = screen->width - 1;
    if (y < 0) y = 0;
    if (y > screen->height - 1) y = screen->height - 1;
    // On the same screen the target also obeys the present confinement. hotPhys is not set here,
    // because the event requested with TRUE brings the new position in through CheckMotion.
    if (screen == sprite.hotPhys.screen) {
        ClampInto(sprite.physLimits, &x, &y);
        if (sprite.hotShape) ConfineToShape(sprite.hotShape, &x, &y);
        if (screen->SetCursorPosition) screen->SetCursorPosition(screen, x, y, TRUE);
    } else if (!PointerConfinedToScreen()) {
        NewCurrentScreen(screen, x, y);
    }
    return Success;
}

// ============================================================================
// Crossing events
// ============================================================================

namespace {

WindowPtr CommonAncestor(WindowPtr a, WindowPtr b) {
    // The lowest window that is a proper ancestor of both: bring the two
    // parents to the same depth, then climb together.
    WindowPtr x = a->parent;
    WindowPtr y = b->parent;
    int dx = Depth(x);
    int dy = Depth(y);
    // The deeper parent climbs alone first. At equal depth both have the same number of steps
    // left, so climbing together cannot step past the common window.
    while (dx > dy) {
        x = x->parent;
        dx--;
    }
    while (dy > dx) {
        y = y->parent;
        dy--;
    }
    // Two different roots reach null in the same step, so windows on different screens give null.
    // EnterNotifies and LeaveNotifies take that to mean that the roots are included.
    while (x != y) {
        x = x->parent;
        y = y->parent;
    }
    return x;
}

// The keyboard focus is the window, PointerRoot, or one of its ancestors.
bool WindowHasFocus(WindowPtr window) {
    WindowPtr focus = FocusWindowOf(inputInfo.keyboard);
    // The markers for None and PointerRoot are not windows of the tree, so both are dealt with
    // before IsParent is asked.
    if (focus == FocusNoneWin()) return false;
    return focus == FocusPointerRootWin() || focus == window || IsParent(focus, window);
}

void SendKeymap(WindowPtr window, GrabPtr grab, Mask mask) {
    DeviceIntPtr keyboard = inputInfo.keyboard;
    xEvent event{};
    auto* keymap = reinterpret_cast<xKeymapEvent*>(&event);
    keymap->type = KeymapNotify;
    // The event has 31 bytes after its type, so the first byte of the key bitmap, for keycodes 0
    // to 7, is left out.
    if (keyboard && keyboard->key) std::memcpy(keymap->map, &keyboard->key->down[1], 31);
    if (grab)
        (void)TryClientEvents(GrabClient(grab), &event, 1, mask, KeymapStateMask, grab);
    else
        (void)DeliverEventsToWindow(window, &event, 1, KeymapStateMask, nullptr, 0);
}

void EnterLeaveEvent(int type, int mode, int detail, WindowPtr window, Window child) {
    if (window == MotionHintWindow() && detail != NotifyInferior) SetMotionHintWindow(nullptr);
    GrabPtr grab = PointerGrab();
    Mask mask;
    // During a grab the grabbing client alone can receive the event. It gets the grab's mask on
    // the grab window and, with ownerEvents, also what it selected on this window itself. Without
    // a grab the masks of all clients count.
    if (grab) {
        mask = (window == grab->window) ? grab->eventMask : 0;
        if (grab->ownerEvents && GrabClient(grab)) mask |= EventMaskForClient(window, GrabClient(grab));
    } else {
        mask = AllEventMasks(window);
    }
    const Mask filter = filters[type];
    if (mask & filter) {
        xEvent event{};
        event.u.u.type = static_cast<BYTE>(type);
        event.u.u.detail = static_cast<BYTE>(detail);
        auto& fields = event.u.enterLeave;
        fields.time = currentTime.milliseconds;
        fields.rootX = static_cast<INT16>(sprite.hot.x);
        fields.rootY = static_cast<INT16>(sprite.hot.y);
        FixUpEventFromWindow(&event, window, None, FALSE);
        // FixUpEventFromWindow was given no child, so the caller's value is stored after it.
        fields.child = child;
        // sameScreen shares its byte with mode in the event union, so it must be read before mode
        // is written below.
        fields.flags = event.u.keyButtonPointer.sameScreen ? ELFlagSameScreen : 0;
        fields.state = static_cast<CARD16>(ModifierState() | ButtonState());
        fields.mode = static_cast<BYTE>(mode);
        if (WindowHasFocus(window)) fields.flags |= ELFlagFocus;
        if (grab)
            (void)TryClientEvents(GrabClient(grab), &event, 1, mask, filter, grab);
        else
            (void)DeliverEventsToWindow(window, &event, 1, filter, nullptr, 0);
    }
    // The test stands outside the filter check, so a client that selected keymap events but not
    // EnterNotify still gets the key state. When both are selected, the keymap follows the
    // EnterNotify directly.
    if (type == EnterNotify && (mask & KeymapStateMask)) SendKeymap(window, grab, mask);
}

// EnterNotify on the windows strictly between ancestor (none: from the
// root on) and child, outermost first.
void EnterNotifies(WindowPtr ancestor, WindowPtr child, int mode, int detail) {
    const long count = WindowsBetween(ancestor, child);
    // Zero means that ancestor is the direct parent, and -1 that it is not on the path. Neither
    // leaves a window to notify.
    if (count <= 0) return;
    WindowPath path(static_cast<size_t>(count));
    if (!PathBetween(ancestor, child, path, count)) return;
    for (long i = 0; i < count; i++) {
        // The child field names the next window down. Between the root and C with A and B in
        // between, A reports B as its child and B reports C.
        WindowPtr below = i + 1 < count ? path[static_cast<size_t>(i + 1)] : child;
        EnterLeaveEvent(EnterNotify, mode, detail, path[static_cast<size_t>(i)], below->header.id);
    }
}

// LeaveNotify on the windows strictly between child and ancestor (none: up
// to and including the root), innermost first.
void LeaveNotifies(WindowPtr child, WindowPtr ancestor, int mode, int detail) {
    // The climb already runs innermost first, so unlike EnterNotifies this needs no stored path
    // and cannot fail for lack of memory.
    for (WindowPtr below = child, w = child->parent; w && w != ancestor; below = w, w = w->parent)
        EnterLeaveEvent(LeaveNotify, mode, detail, w, below->header.id);
}

}  // namespace

void DoEnterLeaveEvents(WindowPtr from, WindowPtr to, int mode) {
    if (from == to || !from || !to) return;
    // Entering a descendant: from still contains the pointer, hence NotifyInferior, and the
    // windows passed on the way down get virtual events.
    if (IsParent(from, to)) {
        EnterLeaveEvent(LeaveNotify, mode, NotifyInferior, from, None);
        EnterNotifies(from, to, mode, NotifyVirtual);
        EnterLeaveEvent(EnterNotify, mode, NotifyAncestor, to, None);
    } else if (IsParent(to, from)) {
        EnterLeaveEvent(LeaveNotify, mode, NotifyAncestor, from, None);
        LeaveNotifies(from, to, mode, NotifyVirtual);
        EnterLeaveEvent(EnterNotify, mode, NotifyInferior, to, None);
    } else {
        // For A1 inside A and B beside A, moving from A1 to B sends LeaveNotify to A1 and then A,
        // and EnterNotify to B. Their parent, the common ancestor, gets nothing because the
        // pointer stays inside it.
        WindowPtr common = CommonAncestor(to, from);
        EnterLeaveEvent(LeaveNotify, mode, NotifyNonlinear, from, None);
        LeaveNotifies(from, common, mode, NotifyNonlinearVirtual);
        EnterNotifies(common, to, mode, NotifyNonlinearVirtual);
        EnterLeaveEvent(EnterNotify, mode, NotifyNonlinear, to, None);
    }
}

// ============================================================================
// Focus events
// ============================================================================

namespace {

void FocusEvent(DeviceIntPtr device, int type, int mode, int detail, WindowPtr window) {
    xEvent event{};
    event.u.u.type = static_cast<BYTE>(type);
    event.u.u.detail = static_cast<BYTE>(detail);
    event.u.focus.window = window->header.id;
    event.u.focus.mode = static_cast<BYTE>(mode);
    (void)DeliverEventsToWindow(window, &event, 1, FocusChangeMask, nullptr, 0);
    if (type == FocusIn && (AllEventMasks(window) & KeymapStateMask)) {
        xEvent keys{};
        auto* keymap = reinterpret_cast<xKeymapEvent*>(&keys);
        keymap->type = KeymapNotify;
        if (device && device->key) std::memcpy(keymap->map, &device->key->down[1], 31);
        (void)DeliverEventsToWindow(window, &keys, 1, KeymapStateMask, nullptr, 0);
    }
}

// FocusIn from ancestor (only when doAncestor; none: from the root on)
// down to child (unless child is skipChild), outermost first. FALSE, with
// nothing sent, when ancestor is not on child's path to the root.
Bool FocusInEvents(DeviceIntPtr device, WindowPtr ancestor, WindowPtr child, WindowPtr skipChild, int mode, int detail,
                   Bool doAncestor) {
    // No child means nothing to send, and this counts as success when no ancestor was named
    // either.
    if (!child) return ancestor == nullptr;
    if (ancestor == child) {
        if (doAncestor) FocusEvent(device, FocusIn, mode, detail, child);
        return TRUE;
    }
    const long count = WindowsBetween(ancestor, child);
    if (count < 0) return FALSE;
    WindowPath path(static_cast<size_t>(count));
    // TRUE although nothing was sent, because ancestor is on the path and just the memory was
    // lacking. The path is obtained before the first event, so a failure does not leave a
    // half-sent sequence.
    if (!PathBetween(ancestor, child, path, count)) return TRUE;
    if (ancestor && doAncestor) FocusEvent(device, FocusIn, mode, detail, ancestor);
    for (long i = 0; i < count; i++) FocusEvent(device, FocusIn, mode, detail, path[static_cast<size_t>(i)]);
    if (child != skipChild) FocusEvent(device, FocusIn, mode, detail, child);
    return TRUE;
}

// FocusOut from child up to but not including ancestor (none: up to and
// including the root), innermost first, then on ancestor when doAncestor.
void FocusOutEvents(DeviceIntPtr device, WindowPtr child, WindowPtr ancestor, int mode, int detail, Bool doAncestor) {
    for (WindowPtr w = child; w && w != ancestor; w = w->parent) FocusEvent(device, FocusOut, mode, detail, w);
    if (doAncestor && ancestor) FocusEvent(device, FocusOut, mode, detail, ancestor);
}

void FocusOnRoots(DeviceIntPtr device, int type, int mode, int detail) {
    for (int i = 0; i < screenInfo.numScreens; i++)
        if (WindowTable && WindowTable[i]) FocusEvent(device, type, mode, detail, WindowTable[i]);
}

}  // namespace

// The windows may also be the markers for None and PointerRoot, which have no place in the tree
// and are told through the roots. Windows around the pointer get extra events with detail
// NotifyPointer when the focus leaves or reaches an ancestor of the pointer's window. On the way
// out these come before the events of from, and on the way in after those of to.
void DoFocusEvents(DeviceIntPtr device, WindowPtr from, WindowPtr to, int mode) {
    if (from == to) return;
    const int out = from == FocusNoneWin() ? NotifyDetailNone : NotifyPointerRoot;
    const int in = to == FocusNoneWin() ? NotifyDetailNone : NotifyPointerRoot;
    WindowPtr pointerWin = sprite.win;
    WindowPtr root = spriteTraceGood > 0 ? spriteTrace[0] : nullptr;
    const bool fromMarker = from == FocusNoneWin() || from == FocusPointerRootWin();
    const bool toMarker = to == FocusNoneWin() || to == FocusPointerRootWin();

    if (toMarker) {
        if (fromMarker) {
            // Under PointerRoot the windows from the pointer's up to its root had the focus
            // through the pointer, so they lose it first, innermost first.
            if (from == FocusPointerRootWin()) FocusOutEvents(device, pointerWin, nullptr, mode, NotifyPointer, TRUE);
            FocusOnRoots(device, FocusOut, mode, out);
        } else {
            if (IsParent(from, pointerWin)) FocusOutEvents(device, pointerWin, from, mode, NotifyPointer, FALSE);
            FocusEvent(device, FocusOut, mode, NotifyNonlinear, from);
            // Starts at the parent because from has just had its own event. For a root the parent
            // is null and nothing more is sent.
            FocusOutEvents(device, from->parent, nullptr, mode, NotifyNonlinearVirtual, FALSE);
        }
        FocusOnRoots(device, FocusIn, mode, in);
        if (to == FocusPointerRootWin())
            (void)FocusInEvents(device, root, pointerWin, nullptr, mode, NotifyPointer, TRUE);
        return;
    }
    if (fromMarker) {
        if (from == FocusPointerRootWin()) FocusOutEvents(device, pointerWin, nullptr, mode, NotifyPointer, TRUE);
        FocusOnRoots(device, FocusOut, mode, out);
        // The root is passed as ancestor with doAncestor set, so it is included. A target that is
        // itself a root has no windows above it to tell.
        if (to->parent) (void)FocusInEvents(device, root, to->parent, nullptr, mode, NotifyNonlinearVirtual, TRUE);
        FocusEvent(device, FocusIn, mode, NotifyNonlinear, to);
        if (IsParent(to, pointerWin)) (void)FocusInEvents(device, to, pointerWin, nullptr, mode, NotifyPointer, FALSE);
        return;
    }
    if (IsParent(to, from)) {
        FocusEvent(device, FocusOut, mode, NotifyAncestor, from);
        FocusOutEvents(device, from->parent, to, mode, NotifyVirtual, FALSE);
        FocusEvent(device, FocusIn, mode, NotifyInferior, to);
        // The pointer's window gets the focus through to unless it lies on from's line of
        // ancestors or inside from. With B and C both under A, the focus going from B to A and the
        // pointer in C, B gets FocusOut, A gets FocusIn, and C gets FocusIn with detail
        // NotifyPointer.
        if (IsParent(to, pointerWin) && pointerWin != from && !IsParent(from, pointerWin) &&
            !IsParent(pointerWin, from))
            (void)FocusInEvents(device, to, pointerWin, nullptr, mode, NotifyPointer, FALSE);
        return;
    }
    if (IsParent(from, to)) {
        // The mirror case: windows around the pointer lose the focus they had through from, unless
        // the pointer's window is on the way down to to or inside it.
        if (IsParent(from, pointerWin) && pointerWin != from && !IsParent(to, pointerWin) && !IsParent(pointerWin, to))
            FocusOutEvents(device, pointerWin, from, mode, NotifyPointer, FALSE);
        FocusEvent(device, FocusOut, mode, NotifyInferior, from);
        (void)FocusInEvents(device, from, to, to, mode, NotifyVirtual, FALSE);
        // to was passed as skipChild above, so this is its one event in the downward sequence,
        // with its own detail.
        FocusEvent(device, FocusIn, mode, NotifyAncestor, to);
        return;
    }
    // The common ancestor is left out of both climbs, since the focus stays within it. On
    // different screens it is null and both roots are included.
    WindowPtr common = CommonAncestor(to, from);
    if (IsParent(from, pointerWin)) FocusOutEvents(device, pointerWin, from, mode, NotifyPointer, FALSE);
    FocusEvent(device, FocusOut, mode, NotifyNonlinear, from);
    if (from->parent) FocusOutEvents(device, from->parent, common, mode, NotifyNonlinearVirtual, FALSE);
    if (to->parent) (void)FocusInEvents(device, common, to, to, mode, NotifyNonlinearVirtual, FALSE);
    FocusEvent(device, FocusIn, mode, NotifyNonlinear, to);
    if (IsParent(to, pointerWin)) (void)FocusInEvents(device, to, pointerWin, nullptr, mode, NotifyPointer, FALSE);
}

int SetInputFocus(ClientPtr client, DeviceIntPtr device, Window focusId, CARD8 revertTo, Time ctime, Bool followOK) {
    UpdateCurrentTime();
    // The value 3, follow the core keyboard, is accepted when the caller allows it.
    // ProcSetInputFocus passes FALSE, so the core request rejects it.
    if (revertTo != RevertToNone && revertTo != RevertToPointerRoot && revertTo != RevertToParent &&
        !(followOK && revertTo == 3)) {
        client->errorValue = revertTo;
        return BadValue;
    }
    FocusClassPtr focus = device->focus;
    if (!focus) return BadMatch;
    const TimeStamp time = ClientTimeToServerTime(ctime);
    WindowPtr target;
    if (focusId == None) {
        target = FocusNoneWin();
    } else if (focusId == PointerRoot) {
        target = FocusPointerRootWin();
    } else if (followOK && focusId == 3) {
        target = FocusWindowOf(inputInfo.keyboard);
    } else {
        target = LookupWindow(focusId, client);
        if (!target) return BadWindow;
        if (!target->realized) return BadMatch;
    }
    // The time must lie between the last focus change and now, both ends included. Otherwise the
    // request is ignored without an error, but after the window checks, so a bad window is still
    // reported.
    if (CompareTimeStamps(time, currentTime) == LATER || CompareTimeStamps(time, focus->time) == EARLIER)
        return Success;

    // The trace is made room for first, so that a failed allocation
    // leaves the focus and its trace as they were.
    int depth = 0;
    if (!IsFocusMarker(target)) {
        depth = Depth(target);
        // A slot is kept in reserve: a target at depth 3 with no trace yet gets 4 slots.
        if (depth > focus->traceSize) {
            auto* grown =
                static_cast<WindowPtr*>(Xrealloc(focus->trace, (static_cast<size_t>(depth) + 1) * sizeof(WindowPtr)));
            if (!grown) return BadAlloc;
            focus->trace = grown;
            focus->traceSize = depth + 1;
        }
    }
    const int mode = device->activeGrab ? NotifyWhileGrabbed : NotifyNormal;
    // The events must go out before the fields below change, since FocusWindowOf still has to give
    // the old focus here.
    DoFocusEvents(device, FocusWindowOf(device), target, mode);
    focus->time = time;
    focus->revert = revertTo;
    // The events used the window that the keyboard's focus resolves to, but the marker is stored,
    // so that the device goes on following later changes.
    focus->win = (followOK && focusId == 3) ? FocusFollowKeyboardWin() : target;
    focus->traceGood = depth;
    int i = depth;
    // Filled from the end while climbing, so trace[0] is the root and trace[depth - 1] the target.
    // A marker has depth 0, which leaves the array alone and traceGood at zero.
    for (WindowPtr w = IsFocusMarker(target) ? nullptr : target; w; w = w->parent) focus->trace[--i] = w;
    return Success;
}

int ProcSetInputFocus(ClientPtr client) {
    auto* req = RequestExactly<xSetInputFocusReq>(client);
    if (!req) return BadLength;
    if (!inputInfo.keyboard) return BadImplementation;
    return SetInputFocus(client, inputInfo.keyboard, req->focus, req->revertTo, req->time, FALSE);
}

int ProcGetInputFocus(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    xGetInputFocusReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    DeviceIntPtr keyboard = inputInfo.keyboard;
    if (keyboard && keyboard->focus) {
        FocusClassPtr focus = keyboard->focus;
        reply.revertTo = static_cast<CARD8>(focus->revert);
        // The markers are compared first, because just a real window has an id to read.
        if (focus->win == FocusNoneWin())
            reply.focus = None;
        else if (focus->win == FocusPointerRootWin())
            reply.focus = PointerRoot;
        else if (focus->win == FocusFollowKeyboardWin())
            reply.focus = 3;  // follows the core keyboard; never the core keyboard's own
        else
            reply.focus = focus->win->header.id;
    } else {
        // Without a keyboard the focus follows the pointer from the root.
        reply.revertTo = RevertToNone;
        reply.focus = PointerRoot;
    }
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

// ============================================================================
// Cursor colours
// ============================================================================

int ProcRecolorCursor(ClientPtr client) {
    auto* req = RequestExactly<xRecolorCursorReq>(client);
    if (!req) return BadLength;
    auto* cursor = static_cast<CursorPtr>(LookupIDByType(req->cursor, ResourceTypeCursor));
    if (!cursor) {
        client->errorValue = req->cursor;
        return BadCursor;
    }
    // The colours are stored in the cursor record itself, so every window and grab that uses this
    // cursor changes with it.
    cursor->foreRed = req->foreRed;
    cursor->foreGreen = req->foreGreen;
    cursor->foreBlue = req->foreBlue;
    cursor->backRed = req->backRed;
    cursor->backGreen = req->backGreen;
    cursor->backBlue = req->backBlue;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (!screen || !screen->RecolorCursor) continue;
        // The last argument is true for the screen that shows this cursor at the moment, which
        // tells its hook whether the visible image is concerned.
        screen->RecolorCursor(screen, cursor, screen == sprite.hotPhys.screen && cursor == sprite.current);
    }
    return client->noClientException;
}
