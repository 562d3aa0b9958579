#include "dix/dispatch.h"

#include <X11/Xproto.h>

#include "dix/extensions.h"
#include "dix/fonts.h"
#include "dix/resources.h"
#include "dix/selections.h"
#include "dix/utilities.h"
#include "dix/events.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "screen_records.h"
#include "window_records.h"

// ============================================================================
// Dispatch flags, time and the input check
// ============================================================================

volatile char dispatchException = 0;
volatile char isItTimeToYield = 0;
ClientPtr requestingClient = nullptr;
TimeStamp currentTime = {0, 0};

namespace {

// Until SetInputCheck is called the check points at two equal words: no
// input is pending.
volatile CARD32 noInputPending[2] = {0, 0};
volatile CARD32* checkForInput[2] = {&noInputPending[0], &noInputPending[1]};

// A time stamp with the months of currentTime and the milliseconds of the
// clock, one month later when the 32-bit clock wrapped.
TimeStamp ClockTimeStamp() {
    TimeStamp now{currentTime.months, GetTimeInMillis()};
    if (now.milliseconds < currentTime.milliseconds) now.months++;
    return now;
}

}  // namespace

void SetInputCheck(volatile CARD32* c0, volatile CARD32* c1) {
    checkForInput[0] = c0;
    checkForInput[1] = c1;
}

bool InputCheckPending() {
    return *checkForInput[0] != *checkForInput[1];
}

void UpdateCurrentTime() {
    TimeStamp candidate = ClockTimeStamp();
    // Device input may carry later time stamps and move currentTime itself.
    if (InputCheckPending()) ProcessInputEvents();
    if (CompareTimeStamps(candidate, currentTime) == LATER) currentTime = candidate;
}

void UpdateCurrentTimeIf() {
    TimeStamp candidate = ClockTimeStamp();
    if (!InputCheckPending()) currentTime = candidate;
}

// ============================================================================
// Replies
// ============================================================================

void WriteReplyToClient(ClientPtr client, int size, void* reply) {
    if (client->swapped) {
        ReplySwapVector[static_cast<CARD8>(client->requestBuffer[0])](client, size, reply);
    } else {
        WriteToClient(client, size, reply);
    }
}

// ============================================================================
// Selections and the server grab
// ============================================================================

int grabState = GrabNone;
ClientPtr grabClient = nullptr;

void UngrabServer(ClientPtr client) {
    grabState = GrabNone;
    grabClient = nullptr;
    ListenToAllClients();
    (void)WakeOneGrabWaiter();  // one client suspended by the grab goes on
    if (CallbackListHasEntries(ServerGrabCallback)) {
        ServerGrabInfoRec info{client, 1};  // ungrabbed
        CallCallbacks(&ServerGrabCallback, &info);
    }
}

void InitSelections() {
    ResetSelections();
}

void DeleteClientFromAnySelections(ClientPtr client) {
    DropClientFromSelections(client);
}

// ============================================================================
// Request vectors, errors and the loop
// ============================================================================

void InitProcVectors() {
    // The tables are complete from the start; this keeps any slot that was
    // emptied on a safe handler.
    for (int i = 0; i < 256; i++) {
        if (!ProcVector[i]) {
            ProcVector[i] = ProcBadRequest;
            SwappedProcVector[i] = ProcBadRequest;
        }
        if (!ReplySwapVector[i]) ReplySwapVector[i] = NotImplemented;
    }
    for (int i = 35; i < 128; i++) {
        if (!EventSwapVector[i]) EventSwapVector[i] = NotImplemented;
    }
}

void SendErrorToClient(ClientPtr client, unsigned major, unsigned minor, XID value, int code) {
    xError packet{};
    packet.type = X_Error;
    packet.errorCode = static_cast<CARD8>(code);
    packet.sequenceNumber = static_cast<CARD16>(client->sequence);
    packet.resourceID = value;
    packet.minorCode = static_cast<CARD16>(minor);
    packet.majorCode = static_cast<CARD8>(major);
    WriteEventsToClient(client, 1, reinterpret_cast<xEvent*>(&packet));
}

int ProcBadRequest(ClientPtr) {
    return BadRequest;
}

int ProcNoOperation(ClientPtr client) {
    // Any length of at least one word is accepted; the rest is padding.
    if (client->req_len < 1) return BadLength;
    return client->noClientException;
}

namespace {

// Runs one request the reader framed (length in bytes) and answers the
// handler's result.
int ExecuteRequest(ClientPtr client, int length) {
    if (length > kMaxRequestBytes) return BadLength;
    const auto major = static_cast<CARD8>(client->requestBuffer[0]);
    // Before its setup is answered a client's vector has three slots only.
    if (client->requestVector == InitialVector && major >= 3) return BadRequest;
    ProcFunc handler = client->requestVector[major];
    if (!handler) return BadRequest;
    return handler(client);
}

// One client's turn: requests until it must yield.
void ServeClient(ClientPtr client) {
    isItTimeToYield = FALSE;
    requestingClient = client;
    while (!isItTimeToYield) {
        if (InputCheckPending()) {
            ProcessInputEvents();
            FlushIfCriticalOutputPending();
        }
        const int length = ReadRequestFromClient(client);
        if (length < 0) {
            CloseDownClient(client);
            break;
        }
        if (length == 0) break;
        client->sequence++;
        const int result = ExecuteRequest(client, length);
        if (result != Success) {
            if (client->noClientException != Success) {
                CloseDownClient(client);
            } else {
                SendErrorToClient(client, static_cast<CARD8>(client->requestBuffer[0]), MinorOpcodeOfRequest(client),
                                  client->errorValue, result);
            }
            break;
        }
    }
    FlushAllOutput();
    requestingClient = nullptr;
}

}  // namespace

void Dispatch() {
    int ready[MaxClients];

    ResetClientTableForGeneration();
    InitSelections();

    while (!dispatchException) {
        if (InputCheckPending()) {
            ProcessInputEvents();
            FlushIfCriticalOutputPending();
        }
        const int count = WaitForSomething(ready);
        // The wait lists the ready clients in ascending descriptor order;
        // they are served from the last down.
        for (int i = count - 1; i >= 0 && !dispatchException; i--) {
            if (ready[i] <= 0 || ready[i] >= MAXCLIENTS) continue;
            ClientPtr client = clients[ready[i]];
            if (!client) continue;  // closed earlier in this pass
            if (grabState == GrabKickout) {
                // A grab began: wait again, listening to the grabber only.
                grabState = GrabActive;
                break;
            }
            ServeClient(client);
        }
        dispatchException = static_cast<char>(dispatchException & ~DE_PRIORITYCHANGE);
    }
    KillAllClients();
    dispatchException = static_cast<char>(dispatchException & ~DE_RESET);  // terminate stays for main
}
