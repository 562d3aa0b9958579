#include "dix/dxdsptch.h"

#include <X11/Xproto.h>

#include "dix/dx_extn.h"
#include "dix/dx_fonts.h"
#include "dix/dx_resrc.h"
#include "dix/dx_utils.h"
#include "dix/dxevents.h"
#include "os.h"
#include "pixmapstr.h"
#include "scrnintstr.h"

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
// Client table
// ============================================================================

ClientPtr clients[MAXCLIENTS];
ClientPtr serverClient = nullptr;
int currentMaxClients = 0;
char* ConnectionInfo = nullptr;

namespace {

int nextFreeClientID = 1;   // lowest free slot from 1
int nClients = 0;           // clients that completed setup, neither closed nor retained

void CallClientStateCallback(ClientPtr client) {
    if (!CallbackListHasEntries(ClientStateCallback)) return;
    NewClientInfoRec info{client, nullptr, nullptr};
    CallCallbacks(&ClientStateCallback, &info);
}

// The drawable header of screen 0's root window, or null before it exists.
DrawablePtr RootDrawableOfScreen0() {
    if (!WindowTable || !WindowTable[0]) return nullptr;
    // A window record begins with its drawable header.
    return reinterpret_cast<DrawablePtr>(WindowTable[0]);
}

}  // namespace

void InitClient(ClientPtr client, int index, ClientConnection* connection) {
    client->index = index;
    client->sequence = 0;
    client->clientAsMask = CLIENT_BITS(index);
    client->clientGone = FALSE;
    if (index == 0) {
        client->closeDownMode = RetainPermanent;
        client->lastDrawable = nullptr;
        client->lastDrawableID = 0;
    } else {
        client->closeDownMode = DestroyAll;
        client->lastDrawable = RootDrawableOfScreen0();
        client->lastDrawableID = client->lastDrawable ? client->lastDrawable->id : 0;
    }
    client->lastGC = nullptr;
    client->lastGCID = 0;
    client->saveSet = nullptr;
    client->numSaved = 0;
    client->noClientException = Success;
    client->requestVector = InitialVector;
    client->osPrivate = connection;
    client->swapped = FALSE;
    client->big_requests = FALSE;
    client->priority = 0;
    client->clientState = ClientStateInitial;
    client->replyBytesRemaining = 0;
    client->authId = 0;
    client->appgroup = nullptr;
    client->fontResFunc = nullptr;
    client->requestBuffer = nullptr;
    client->pSwapReplyFunc = nullptr;
    client->errorValue = 0;
    client->req_len = 0;
    client->devPrivates = nullptr;
}

// Connection setup is not served yet: every new connection is refused by
// the connection layer with "Maximum number of clients reached".
// FIXME: make the client record and queue its connection setup.
ClientPtr NextAvailableClient(ClientConnection*) {
    return nullptr;
}

// The setup block is only sent once connection setup is served.
// FIXME: build the block from screenInfo and the root windows.
Bool CreateConnectionBlock() {
    return TRUE;
}

void MarkClientException(ClientPtr client) {
    client->noClientException = -1;
}

void CloseDownClient(ClientPtr client) {
    const bool really = client->clientGone || client->closeDownMode == DestroyAll;

    if (!client->clientGone) {
        if (grabState != GrabNone && grabClient == client) UngrabServer(client);
        DeleteClientFromAnySelections(client);
        ReleaseActiveGrabs(client);
        DeleteClientFontStuff(client);
        if (!really) {
            // Retained: the connection goes, the resources stay.
            FreeClientNeverRetainResources(client);
            client->clientState = ClientStateRetained;
            CallClientStateCallback(client);
        }
        client->clientGone = TRUE;
        // A sleeping client's continuation runs once more and sees it gone.
        if (ClientIsAsleep(client)) ClientSignal(client);
        ProcessWorkQueueZombies();
        CloseDownConnection(client);
        if (client->clientState != ClientStateInitial && client->clientState != ClientStateAuthenticating) {
            --nClients;
        }
    }

    if (!really) return;

    // The last client that completed setup going away for good resets the
    // server; a client that never completed setup does not count.
    if (client->clientState == ClientStateRunning && nClients == 0) dispatchException = static_cast<char>(dispatchException | DE_RESET);
    client->clientState = ClientStateGone;
    CallClientStateCallback(client);
    FreeClientResources(client);
    if (client->index < nextFreeClientID) nextFreeClientID = client->index;
    clients[client->index] = nullptr;
    Xfree(client);
    while (currentMaxClients > 1 && !clients[currentMaxClients - 1]) currentMaxClients--;
}

void KillAllClients() {
    // currentMaxClients is read again after every close.
    for (int i = 1; i < currentMaxClients; i++) {
        if (clients[i]) CloseDownClient(clients[i]);
    }
}

void CloseDownRetainedResources() {
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        if (client && client->closeDownMode == RetainTemporary && client->clientGone) CloseDownClient(client);
    }
}

void FlushClientCaches(XID id) {
    const int owner = CLIENT_ID(id);
    if (!clients[owner]) return;
    for (int i = 0; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        if (!client) continue;
        if (client->lastDrawableID == id) {
            DrawablePtr root = RootDrawableOfScreen0();
            client->lastDrawable = root;
            client->lastDrawableID = root ? root->id : 0;
        } else if (client->lastGCID == id) {
            client->lastGC = nullptr;
            client->lastGCID = 0;
        }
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
    if (CallbackListHasEntries(ServerGrabCallback)) {
        ServerGrabInfoRec info{client, 1};   // ungrabbed
        CallCallbacks(&ServerGrabCallback, &info);
    }
}

// No client can own a selection yet, so the table is always empty.
void InitSelections() {}

void DeleteClientFromAnySelections(ClientPtr) {}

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
                SendErrorToClient(client, static_cast<CARD8>(client->requestBuffer[0]),
                                  MinorOpcodeOfRequest(client), client->errorValue, result);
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

    nextFreeClientID = 1;
    nClients = 0;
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
            if (!client) continue;   // closed earlier in this pass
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
    dispatchException = static_cast<char>(dispatchException & ~DE_RESET);   // terminate stays for main
}
