// The state that event delivery, the sprite and the grabs share: the
// server's idea of the pointer and its window trace, the queue of events
// held for frozen devices with the replay state, and the small lookups all
// three use on their hot paths. Only dix/events.cc, dix/sprite.cc and
// dix/grabs.cc include this.
#ifndef QZ_XSERVER_DIX_EVENT_STATE_H
#define QZ_XSERVER_DIX_EVENT_STATE_H

#include "core_services.h"
#include "dix/events.h"
#include "dix/windows.h"
#include "client_records.h"
#include "input_device_records.h"
#include "screen_records.h"
#include "window_records.h"

// A pointer position.
struct HotSpot {
    int x, y;
    ScreenPtr screen;
};

// The server's idea of the pointer.
struct SpriteState {
    CursorPtr current;
    BoxRecord hotLimits;   // logical limits: the confining window's or the root's extents
    Bool confined;         // the pointer may not leave its screen
    RegionPtr hotShape;    // the confining window's border region when it is shaped
    BoxRecord physLimits;  // what the screen's CursorLimits makes of hotLimits
    WindowPtr win;         // the window under the pointer
    HotSpot hot;           // where events are reported
    HotSpot hotPhys;       // where the pointer device is
};
extern SpriteState sprite;

// The root of the pointer's screen, then the windows down to the one under
// the pointer, each the parent of the next.
extern WindowPtr* spriteTrace;
extern int spriteTraceSize;
extern int spriteTraceGood;

// One batch of events held for a frozen device; the copies follow the
// record in the same allocation.
struct QueuedEventRecord {
    QueuedEventRecord* next;
    DeviceIntPtr device;
    ScreenPtr screen;  // the pointer's physical screen when queued
    CARD32 months;     // of currentTime when queued or last merged
    xEvent* events;
    int count;
};

// The held-event queue and the replay of a frozen event.
struct SyncEventState {
    QueuedEventRecord* pending;
    // The link that holds the last record (pending itself or a record's
    // next field); a null link at the end once the last record is gone.
    QueuedEventRecord** pendingTail;
    DeviceIntPtr replayDevice;
    WindowPtr replayWindow;
    Bool playing;    // events are being replayed or released
    TimeStamp time;  // of the event being replayed
};
extern SyncEventState syncEvents;
// Empties the held-event queue.
void FreeQueuedEvents();
// While events are replayed the logical pointer follows them: a queued
// motion moves it (fitted to the pointer grab's confine window, and written
// back into the event), a window confines it.
void CheckVirtualMotion(QueuedEventRecord* queued, WindowPtr window);

inline ClientPtr GrabClient(GrabPtr grab) {
    return ClientOfId(grab->resource);
}

inline Mask DontPropagateMask(WindowPtr window) {
    return window->optional ? window->optional->dontPropagateMask : DontPropagateMasks[window->dontPropagateIndex];
}

inline WindowPtr RootOf(ScreenPtr screen) {
    return (screen && WindowTable) ? WindowTable[screen->index] : nullptr;
}

inline WindowPtr MotionHintWindow() {
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    return (pointerDevice && pointerDevice->valuator) ? pointerDevice->valuator->motionHintWindow : nullptr;
}

inline void SetMotionHintWindow(WindowPtr window) {
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    if (pointerDevice && pointerDevice->valuator) pointerDevice->valuator->motionHintWindow = window;
}

inline GrabPtr PointerGrab() {
    return inputInfo.pointer ? inputInfo.pointer->activeGrab : nullptr;
}

inline CARD16 ModifierState() {
    DeviceIntPtr keyboard = inputInfo.keyboard;
    return (keyboard && keyboard->key) ? keyboard->key->state : 0;
}

inline CARD16 ButtonState() {
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    return (pointerDevice && pointerDevice->button) ? pointerDevice->button->state : 0;
}

// The keyboard's focus window with the follow-keyboard marker resolved.
inline WindowPtr FocusWindowOf(DeviceIntPtr device) {
    if (!device || !device->focus) return FocusNoneWin();
    WindowPtr focus = device->focus->win;
    if (focus == FocusFollowKeyboardWin()) {
        DeviceIntPtr keyboard = inputInfo.keyboard;
        focus = (keyboard && keyboard->focus) ? keyboard->focus->win : FocusNoneWin();
    }
    return focus;
}

inline bool IsFocusMarker(WindowPtr window) {
    return window == FocusNoneWin() || window == FocusPointerRootWin() || window == FocusFollowKeyboardWin();
}

inline bool IsBoolean(unsigned value) {
    return value == 0 || value == 1;
}

// The time rule without the replay test: the input procedures check that
// themselves.
inline void NoteTime(xEvent* event) {
    if (event->u.keyButtonPointer.time < currentTime.milliseconds) MonthChangedOrBadTime(event);
    currentTime.milliseconds = event->u.keyButtonPointer.time;
    lastDeviceEventTime = currentTime;
}

#endif
