#include "dix/dxevents.h"

#include "dix/dxdsptch.h"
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

// The keyboard focus cannot be set yet: it follows the pointer from the
// root (PointerRoot) and reverts to None.
// FIXME: answer the core keyboard's focus window and revert-to state once
// focus is served.
int ProcGetInputFocus(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    xGetInputFocusReply reply{};
    reply.type = X_Reply;
    reply.revertTo = RevertToNone;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    reply.focus = PointerRoot;
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}
