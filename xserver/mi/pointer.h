// Pointer tracking: the one pointer position of the server, the screen it
// is on and the cursor it shows, its motion history, and the cursor slots
// of every screen. The sprite layer below moves the cursor image.
#ifndef QZ_XSERVER_MI_POINTER_H
#define QZ_XSERVER_MI_POINTER_H

#include "cursor_records.h"
#include "event_records.h"
#include "input_device_records.h"
#include "basic_types.h"
#include "screen_records.h"

// What the device layer gives the pointer layer, in slot order. The two
// last slots are filled with the event queue's procedures when empty.
struct PointerScreenFuncs {
    // A position off the current screen: may choose another screen and
    // translate the position; answers whether it did.
    Bool (*CursorOffScreen)(ScreenPtr* screen, int* x, int* y);
    // The cursor image leaves (FALSE) or enters (TRUE) the screen.
    void (*CrossScreen)(ScreenPtr screen, Bool entering);
    // Moves the pointer; a device ends in miPointerWarpCursor.
    void (*WarpCursor)(ScreenPtr screen, int x, int y);
    void (*EnqueueEvent)(ProtocolEvent* event);
    void (*NewEventScreen)(ScreenPtr screen, Bool fromCore);
};

// What the sprite layer gives the pointer layer, in slot order.
struct PointerSpriteFuncs {
    Bool (*RealizeCursor)(ScreenPtr screen, CursorPtr cursor);
    Bool (*UnrealizeCursor)(ScreenPtr screen, CursorPtr cursor);
    void (*SetCursor)(ScreenPtr screen, CursorPtr cursor, int x, int y);
    void (*MoveCursor)(ScreenPtr screen, int x, int y);
};

struct PointerScreenPrivate {
    const PointerSpriteFuncs* spriteFuncs;
    PointerScreenFuncs* screenFuncs;
    CloseScreenProcPtr CloseScreen;
    Bool waitForUpdate;  // moves wait for miPointerUpdate to move the image
};

constexpr int MOTION_SIZE = 256;

struct MotionHistoryEntry {
    CARD32 ms;
    short x, y;
    ScreenPtr screen;
};

struct PointerRecord {
    ScreenPtr screen;        // where the pointer is; none before the first cursor
    ScreenPtr spriteScreen;  // where the cursor image is
    CursorPtr cursor;
    CursorPtr spriteCursor;
    BoxRecord limits;  // the hot spot stays inside
    Bool confined;
    int x, y;
    int spriteX, spriteY;
    DeviceIntPtr device;
    MotionHistoryEntry history[MOTION_SIZE];
    int historyStart, historyEnd;
};

extern PointerRecord miPointer;
extern int miPointerScreenIndex;

inline PointerScreenPrivate* miPointerGetScreenPrivate(ScreenPtr screen) {
    return static_cast<PointerScreenPrivate*>(screen->privates[miPointerScreenIndex].ptr);
}

// Installs the layer on the screen: wraps CloseScreen and fills the cursor
// slots. false when no private index or no memory can be had.
[[nodiscard]] Bool miPointerInitialize(ScreenPtr screen, const PointerSpriteFuncs* spriteFuncs,
                                       PointerScreenFuncs* screenFuncs, Bool waitForUpdate);

// The screen slots the layer fills.
Bool miPointerCloseScreen(int index, ScreenPtr screen);
Bool miPointerRealizeCursor(ScreenPtr screen, CursorPtr cursor);
Bool miPointerUnrealizeCursor(ScreenPtr screen, CursorPtr cursor);
Bool miPointerDisplayCursor(ScreenPtr screen, CursorPtr cursor);
void miPointerConstrainCursor(ScreenPtr screen, BoxPtr box);
void miPointerCursorLimits(ScreenPtr screen, CursorPtr cursor, BoxPtr hotBox, BoxPtr topLeftBox);
Bool miPointerSetCursorPosition(ScreenPtr screen, int x, int y, Bool generateEvent);
void miPointerPointerNonInterestBox(ScreenPtr screen, BoxPtr box);

// The WarpCursor of the device: moves the pointer, with a queued motion
// event when the last SetCursorPosition asked for one.
void miPointerWarpCursor(ScreenPtr screen, int x, int y);
// Brings the cursor image to the pointer's position, screen and cursor.
void miPointerUpdate();
// Moves the pointer, queues a motion event and records the motion.
void miPointerMove(ScreenPtr screen, int x, int y, CARD32 time);

// The motion history the core offers GetMotionEvents: its size and the
// copy of the entries from start (inclusive) to stop (exclusive).
int miPointerGetMotionBufferSize();
int miPointerGetMotionEvents(DeviceIntPtr device, xTimecoord* coords, CARD32 start, CARD32 stop, ScreenPtr screen);
void miRegisterPointerDevice(ScreenPtr screen, DeviceIntPtr device);

// For devices that report motion themselves (none here).
void miPointerAbsoluteCursor(int x, int y, CARD32 time);
void miPointerDeltaCursor(int dx, int dy, CARD32 time);
void miPointerPosition(int* x, int* y);

#endif
