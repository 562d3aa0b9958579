#include "dix/dxevents.h"

#include "os.h"

// The time of the last device event; the screen saver counts from it.
TimeStamp lastDeviceEventTime = {0, 0};

// Nothing selects or queues events yet.
void InitEvents() {}

// No sprite exists before the input devices do.
void DefineInitialRootWindow(WindowPtr) {}

// No device can be grabbed yet.
void ReleaseActiveGrabs(ClientPtr) {}

void WriteEventsToClient(ClientPtr client, int count, xEvent* events) {
    if (count <= 0) return;
    if (CallbackListHasEntries(EventCallback)) {
        EventInfoRec info{client, events, count};
        CallCallbacks(&EventCallback, &info);
    }
    if (!client->swapped) {
        WriteToClient(client, count * static_cast<int>(sizeof(xEvent)), events);
        return;
    }
    // Each event goes out through its swapper into a copy; the caller's
    // events stay as they are.
    for (int i = 0; i < count; i++) {
        xEvent swapped;
        EventSwapVector[events[i].u.u.type & 0x7F](&events[i], &swapped);
        WriteToClient(client, sizeof(xEvent), &swapped);
    }
}
