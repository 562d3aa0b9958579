// Pointer tracking.
#include "mi/pointer.h"

#include "core_services.h"
#include "dix/privates.h"
#include "dix/events.h"
#include "mi/cursor_drawing.h"
#include "mi/event_queue.h"
#include "operating_system.h"

// Tracks the pointer in one record shared by all screens, holding both its true position and the
// place where the sprite was last put. Device input passes through miPointerAbsoluteCursor, which
// picks the screen and clamps, to miPointerMove, which queues a motion event and records history.
// The image follows at once or, on screens that wait, when miPointerUpdate compares the two
// positions. miPointerInitialize must have run for a screen before its other procedures are used.
PointerRecord miPointer;
int miPointerScreenIndex = -1;

namespace {

int miPointerGeneration = 0;
// Set by every SetCursorPosition: whether the warp that follows queues a
// motion event.
Bool GenerateEvent = FALSE;

constexpr short kLimitMax = 32767;

// Moves the image at once, but only on a screen that does not wait and already shows the sprite;
// crossing to another screen is left to miPointerUpdate. Recording spriteX and spriteY keeps that
// function from repeating the move.
void PlaceImageNow(ScreenPtr screen, int x, int y) {
    PointerScreenPrivate* priv = miPointerGetScreenPrivate(screen);
    if (!priv->waitForUpdate && screen == miPointer.spriteScreen) {
        miPointer.spriteX = x;
        miPointer.spriteY = y;
        priv->spriteFuncs->MoveCursor(screen, x, y);
    }
}

}  // namespace

Bool miPointerInitialize(ScreenPtr screen, const PointerSpriteFuncs* spriteFuncs, PointerScreenFuncs* screenFuncs,
                         Bool waitForUpdate) {
    if (miPointerGeneration != serverGeneration) {
        miPointerScreenIndex = AllocateScreenPrivateIndex();
        if (miPointerScreenIndex < 0) return FALSE;
        miPointerGeneration = serverGeneration;
    }
    auto* priv = static_cast<PointerScreenPrivate*>(Xalloc(sizeof(PointerScreenPrivate)));
    if (!priv) return FALSE;
    priv->spriteFuncs = spriteFuncs;
    priv->screenFuncs = screenFuncs;
    // Defaults are written into the caller's own table, which is kept by pointer and so must be
    // writable and outlive the screen.
    if (!screenFuncs->EnqueueEvent) screenFuncs->EnqueueEvent = mieqEnqueue;
    if (!screenFuncs->NewEventScreen) screenFuncs->NewEventScreen = mieqSwitchScreen;
    priv->waitForUpdate = waitForUpdate;
    priv->CloseScreen = screen->CloseScreen;
    screen->CloseScreen = miPointerCloseScreen;
    screen->privates[miPointerScreenIndex].ptr = priv;

    screen->ConstrainCursor = miPointerConstrainCursor;
    screen->CursorLimits = miPointerCursorLimits;
    screen->DisplayCursor = miPointerDisplayCursor;
    screen->RealizeCursor = miPointerRealizeCursor;
    screen->UnrealizeCursor = miPointerUnrealizeCursor;
    screen->SetCursorPosition = miPointerSetCursorPosition;
    screen->RecolorCursor = miRecolorCursor;
    screen->PointerNonInterestBox = miPointerPointerNonInterestBox;

    // The record is shared, so setting up any screen resets tracking for all of them. The limits
    // stay wide open until miPointerConstrainCursor supplies a box, and equal history indices mean
    // an empty ring.
    miPointer.screen = nullptr;
    miPointer.spriteScreen = nullptr;
    miPointer.cursor = nullptr;
    miPointer.spriteCursor = nullptr;
    miPointer.limits = BoxRecord{0, 0, kLimitMax, kLimitMax};
    miPointer.confined = FALSE;
    miPointer.x = 0;
    miPointer.y = 0;
    miPointer.spriteX = 0;
    miPointer.spriteY = 0;
    miPointer.historyStart = 0;
    miPointer.historyEnd = 0;
    return TRUE;
}

Bool miPointerCloseScreen(int index, ScreenPtr screen) {
    PointerScreenPrivate* priv = miPointerGetScreenPrivate(screen);
    // Both pointers are dropped before the private record is freed, since miPointerUpdate would
    // otherwise look it up through a closed screen.
    if (screen == miPointer.screen) miPointer.screen = nullptr;
    if (screen == miPointer.spriteScreen) miPointer.spriteScreen = nullptr;
    screen->CloseScreen = priv->CloseScreen;
    screen->privates[miPointerScreenIndex].ptr = nullptr;
    Xfree(priv);
    return screen->CloseScreen(index, screen);
}

Bool miPointerRealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    return miPointerGetScreenPrivate(screen)->spriteFuncs->RealizeCursor(screen, cursor);
}

Bool miPointerUnrealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    return miPointerGetScreenPrivate(screen)->spriteFuncs->UnrealizeCursor(screen, cursor);
}

// Only shape and screen change here; miPointerUpdate then compares them with what is shown and
// redraws if needed.
Bool miPointerDisplayCursor(ScreenPtr screen, CursorPtr cursor) {
    miPointer.cursor = cursor;
    miPointer.screen = screen;
    miPointerUpdate();
    return TRUE;
}

void miPointerConstrainCursor(ScreenPtr, BoxPtr box) {
    miPointer.limits = *box;
    miPointer.confined = PointerConfinedToScreen();
}

// The hot spot may go anywhere in the given box, whatever the size of the cursor image.
void miPointerCursorLimits(ScreenPtr, CursorPtr, BoxPtr hotBox, BoxPtr topLeftBox) {
    *topLeftBox = *hotBox;
}

Bool miPointerSetCursorPosition(ScreenPtr screen, int x, int y, Bool generateEvent) {
    // Must be set before WarpCursor, because miPointerWarpCursor reads it to choose between a
    // queued motion and a silent move.
    GenerateEvent = generateEvent;
    miPointerGetScreenPrivate(screen)->screenFuncs->WarpCursor(screen, x, y);
    // A silent warp brings the sprite along right away. With an event, a waiting screen's sprite
    // stays put until the next miPointerUpdate.
    if (!generateEvent) miPointerUpdate();
    return TRUE;
}

void miPointerPointerNonInterestBox(ScreenPtr, BoxPtr) {}

void miPointerWarpCursor(ScreenPtr screen, int x, int y) {
    PointerScreenPrivate* priv = miPointerGetScreenPrivate(screen);
    // Event delivery is switched before the motion is queued, so that the event belongs to the new
    // screen.
    if (miPointer.screen != screen) priv->screenFuncs->NewEventScreen(screen, TRUE);
    if (GenerateEvent) {
        miPointerMove(screen, x, y, GetTimeInMillis());
        return;
    }
    PlaceImageNow(screen, x, y);
    miPointer.x = x;
    miPointer.y = y;
    miPointer.screen = screen;
}

// Brings the sprite in line with the tracked pointer, testing for a new screen, then a new shape,
// then a new position. Several motions between two calls collapse into one: from 10 through 11 to
// 12 there is a single MoveCursor to 12. Does nothing while no screen is set.
void miPointerUpdate() {
    ScreenPtr screen = miPointer.screen;
    if (!screen) return;
    PointerScreenPrivate* priv = miPointerGetScreenPrivate(screen);
    const int x = miPointer.x;
    const int y = miPointer.y;
    if (screen != miPointer.spriteScreen) {
        // The old screen is left before the new one is entered, so the sprite is not up on both.
        // There is no old screen on the first call or after it was closed.
        if (ScreenPtr old = miPointer.spriteScreen) {
            PointerScreenPrivate* oldPriv = miPointerGetScreenPrivate(old);
            if (miPointer.cursor) oldPriv->spriteFuncs->SetCursor(old, nullptr, 0, 0);
            oldPriv->screenFuncs->CrossScreen(old, FALSE);
        }
        priv->screenFuncs->CrossScreen(screen, TRUE);
        priv->spriteFuncs->SetCursor(screen, miPointer.cursor, x, y);
        miPointer.spriteX = x;
        miPointer.spriteY = y;
        miPointer.spriteCursor = miPointer.cursor;
        miPointer.spriteScreen = screen;
    } else if (miPointer.cursor != miPointer.spriteCursor) {
        priv->spriteFuncs->SetCursor(screen, miPointer.cursor, x, y);
        miPointer.spriteX = x;
        miPointer.spriteY = y;
        miPointer.spriteCursor = miPointer.cursor;
    } else if (x != miPointer.spriteX || y != miPointer.spriteY) {
        miPointer.spriteX = x;
        miPointer.spriteY = y;
        priv->spriteFuncs->MoveCursor(screen, x, y);
    }
}

void miPointerMove(ScreenPtr screen, int x, int y, CARD32 time) {
    PlaceImageNow(screen, x, y);
    miPointer.x = x;
    miPointer.y = y;
    miPointer.screen = screen;

    ProtocolEvent event{};
    event.u.u.type = MotionNotify;
    event.u.keyButtonPointer.time = time;
    event.u.keyButtonPointer.rootX = static_cast<INT16>(x);
    event.u.keyButtonPointer.rootY = static_cast<INT16>(y);
    miPointerGetScreenPrivate(screen)->screenFuncs->EnqueueEvent(&event);

    // Motions of the same millisecond share one history entry.
    const int previous = (miPointer.historyEnd + MOTION_SIZE - 1) % MOTION_SIZE;
    MotionHistoryEntry* entry;
    if (miPointer.historyStart == miPointer.historyEnd || miPointer.history[previous].ms != time) {
        entry = &miPointer.history[miPointer.historyEnd];
        miPointer.historyEnd = (miPointer.historyEnd + 1) % MOTION_SIZE;
        // A full ring gives up its oldest entry, because equal indices must keep meaning empty. It
        // therefore holds at most MOTION_SIZE - 1 motions.
        if (miPointer.historyEnd == miPointer.historyStart) {
            miPointer.historyStart = (miPointer.historyStart + 1) % MOTION_SIZE;
        }
    } else {
        entry = &miPointer.history[previous];
    }
    entry->ms = time;
    entry->x = static_cast<short>(x);
    entry->y = static_cast<short>(y);
    entry->screen = screen;
}

int miPointerGetMotionBufferSize() {
    return MOTION_SIZE;
}

// Copies the motions with start <= ms < stop, oldest first, and returns their number. Entries are
// taken to be in time order, so the first one at or past stop ends the search. coords needs room
// for MOTION_SIZE - 1 entries; device and screen do not filter.
int miPointerGetMotionEvents(DeviceIntPtr, xTimecoord* coords, CARD32 start, CARD32 stop, ScreenPtr) {
    int count = 0;
    for (int i = miPointer.historyStart; i != miPointer.historyEnd; i = (i + 1) % MOTION_SIZE) {
        const MotionHistoryEntry& entry = miPointer.history[i];
        if (entry.ms >= stop) break;
        if (entry.ms >= start) {
            coords[count].time = entry.ms;
            coords[count].x = entry.x;
            coords[count].y = entry.y;
            count++;
        }
    }
    return count;
}

void miRegisterPointerDevice(ScreenPtr, DeviceIntPtr device) {
    miPointer.device = device;
}

// Takes a position on the current screen, which may lie outside it. CursorOffScreen can then name
// another screen and rewrite x and y to suit; a confined pointer is not offered that and is just
// clamped.
void miPointerAbsoluteCursor(int x, int y, CARD32 time) {
    ScreenPtr screen = miPointer.screen;
    if (!screen) return;
    PointerScreenPrivate* priv = miPointerGetScreenPrivate(screen);
    if (x < 0 || x >= screen->width || y < 0 || y >= screen->height) {
        ScreenPtr newScreen = screen;
        if (!miPointer.confined && priv->screenFuncs->CursorOffScreen(&newScreen, &x, &y) && newScreen != screen) {
            priv->screenFuncs->NewEventScreen(newScreen, FALSE);
            miPointer.limits.x2 = newScreen->width;
            miPointer.limits.y2 = newScreen->height;
            screen = newScreen;
        }
    }
    if (x < miPointer.limits.x1) x = miPointer.limits.x1;
    // The far limits are exclusive: with x2 = 1024, an x of 1500 becomes 1023.
    if (x >= miPointer.limits.x2) x = miPointer.limits.x2 - 1;
    if (y < miPointer.limits.y1) y = miPointer.limits.y1;
    if (y >= miPointer.limits.y2) y = miPointer.limits.y2 - 1;
    // Pushing against an edge ends here after clamping, so it produces neither events nor history
    // entries.
    if (x == miPointer.x && y == miPointer.y && screen == miPointer.screen) return;
    miPointerMove(screen, x, y, time);
}

// Adds to the tracked position, not the sprite's, so motions made before the next miPointerUpdate
// still add up.
void miPointerDeltaCursor(int dx, int dy, CARD32 time) {
    miPointerAbsoluteCursor(miPointer.x + dx, miPointer.y + dy, time);
}

void miPointerPosition(int* x, int* y) {
    *x = miPointer.x;
    *y = miPointer.y;
}
