/*
 * Serves the protocol side of XTestExtension1: it checks requests, hands out the stealing and
 * playback roles, and swaps bytes for clients of the other byte order. Swapped requests are
 * converted and then passed to the same handlers as the others. Packets and action lists are left
 * to the device side, with which this code shares the globals of namespace xtest1. A role is a
 * client pointer together with a resource identifier, so a change to one has to be matched in the
 * other.
 */
#include "ext/xtest1.h"

#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "core_services.h"
#include "dix/atoms.h"
#include "dix/extensions.h"
#include "dix/resources.h"
#include "dix/dispatch.h"
#include "dix/swap_requests.h"
#include "ext/xtest1_device.h"
#include "operating_system.h"

namespace xtest1 {
int XTestReqCode = 0;
int XTestInputActionType = 0;
int XTestFakeAckType = 1;
RESTYPE XTestType = 0;
Bool on_steal_input = FALSE;
Bool exclusive_steal = FALSE;
ClientPtr current_xtest_client = nullptr;
XID current_client_id = 0;
ClientPtr playback_client = nullptr;
XID playback_client_id = 0;
}  // namespace xtest1

using namespace xtest1;

namespace {

constexpr char kExtensionName[] = "XTestExtension1";
constexpr int kEventCount = 2;

struct FakeInputRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 ack;
    CARD8 actions[kXTestActionListBytes];
};
static_assert(sizeof(FakeInputRequest) == 72);

struct GetInputRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 mode;
};
static_assert(sizeof(GetInputRequest) == 8);

struct QueryInputSizeReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 size;
    CARD32 pad[5];
};
static_assert(sizeof(QueryInputSizeReply) == 32);

constexpr CARD32 kExclusiveBit = 1;

// Every refusal of this extension carries error value 0.
int Refuse(ClientPtr client, int error) {
    client->errorValue = 0;
    return error;
}

// A tracking resource for client under a fresh identifier of its range;
// 0 when it cannot be added.
XID TrackClient(ClientPtr client) {
    // The resource's value is the client, but the role is found by the identifier: when the
    // client's resources are freed, XTestCurrentClientGone is given it and compares it with the
    // two globals.
    const XID id = FakeClientID(client->index);
    if (!id || !AddResource(id, XTestType, client)) return 0;
    return id;
}

// Frees a tracking resource without running its delete procedure: the
// caller has already ended the role it tracks.
void ReleaseTracking(XID& id) {
    const XID old = id;
    id = 0;
    if (old) FreeResource(old, XTestType);
}

// Ends stealing with nothing lost. The flush has to come before current_xtest_client is cleared,
// because the last packet is written to that client; on_steal_input may be cleared earlier, as
// SendPacket does not look at it.
void StopStealing() {
    on_steal_input = FALSE;
    exclusive_steal = FALSE;
    flush_input_actions();
    current_xtest_client = nullptr;
    ReleaseTracking(current_client_id);
}

// ---- Requests -----------------------------------------------------------------------

int ProcTestFakeInput(ClientPtr client) {
    auto* req = RequestExactly<FakeInputRequest>(client);
    if (!req) return Refuse(client, BadLength);
    if (!playback_client) {
        // The resource is made before the role is taken, so a failed allocation leaves playback
        // free for others.
        const XID id = TrackClient(client);
        if (!id) return Refuse(client, BadAlloc);
        playback_client = client;
        playback_client_id = id;
        MakeClientGrabImpervious(client);
    } else if (playback_client != client) {
        return Refuse(client, BadAccess);
    }
    parse_fake_input(req->ack, req->actions);
    return client->noClientException;
}

int ProcTestGetInput(ClientPtr client) {
    auto* req = RequestExactly<GetInputRequest>(client);
    if (!req) return Refuse(client, BadLength);
    // Refuses the stealing client itself too: to change the mode it has to stop first.
    if (on_steal_input) return Refuse(client, BadAccess);
    ReleaseTracking(current_client_id);
    const XID id = TrackClient(client);
    if (!id) return Refuse(client, BadAlloc);
    current_client_id = id;
    on_steal_input = TRUE;
    // Bit 0 of mode asks for exclusive stealing and the other low bits choose the packing: mode 3
    // gives exclusive stealing with packed_mode 2. steal_input sets current_xtest_client itself,
    // after flushing what an earlier receiver is due.
    exclusive_steal = (req->mode & kExclusiveBit) ? TRUE : FALSE;
    steal_input(client, req->mode);
    return client->noClientException;
}

int ProcTestStopInput(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return Refuse(client, BadLength);
    if (!on_steal_input || current_xtest_client != client) return Refuse(client, BadAccess);
    StopStealing();
    return client->noClientException;
}

// Ends both roles whichever client holds them, so there is no BadAccess here. Pending stolen
// actions are still sent, while unplayed entries are dropped without an acknowledgement.
int ProcTestReset(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return Refuse(client, BadLength);
    StopStealing();
    abort_play_back();
    return client->noClientException;
}

int ProcTestQueryInputSize(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return Refuse(client, BadLength);
    QueryInputSizeReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.size = kXTestActionArraySize;
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcXTestDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case kXTestFakeInput: return ProcTestFakeInput(client);
    case kXTestGetInput: return ProcTestGetInput(client);
    case kXTestStopInput: return ProcTestStopInput(client);
    case kXTestReset: return ProcTestReset(client);
    case kXTestQueryInputSize: return ProcTestQueryInputSize(client);
    default: return Refuse(client, BadRequest);
    }
}

// ---- Byte-swapped requests ----------------------------------------------------------

int SProcTestFakeInput(ClientPtr client) {
    SwapRequestLength(client);
    // The size is checked before any field is swapped, so the swaps stay within the request. The
    // handler then checks it again for both kinds of client.
    auto* req = RequestExactly<FakeInputRequest>(client);
    if (!req) return Refuse(client, BadLength);
    SwapField(req->ack);
    // Swapping stops at the first malformed action. parse_fake_input measures with the same
    // XTestActionSize and stops there too, so no unswapped action is played.
    XTestSwapActions(req->actions, sizeof req->actions);
    return ProcTestFakeInput(client);
}

int SProcTestGetInput(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestExactly<GetInputRequest>(client);
    if (!req) return Refuse(client, BadLength);
    SwapField(req->mode);
    return ProcTestGetInput(client);
}

// The three requests without fields: the length is all there is to swap.
int SProcTestLengthOnly(ClientPtr client, ProcFunc handler) {
    SwapRequestLength(client);
    if (!RequestExactly<xReq>(client)) return Refuse(client, BadLength);
    return handler(client);
}

int SProcXTestDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case kXTestFakeInput: return SProcTestFakeInput(client);
    case kXTestGetInput: return SProcTestGetInput(client);
    case kXTestStopInput: return SProcTestLengthOnly(client, ProcTestStopInput);
    case kXTestReset: return SProcTestLengthOnly(client, ProcTestReset);
    case kXTestQueryInputSize: return SProcTestLengthOnly(client, ProcTestQueryInputSize);
    default: return Refuse(client, BadRequest);
    }
}

// The one reply, TestQueryInputSize, for a byte-swapped client.
void SReplyXTestDispatch(ClientPtr client, int size, void* data) {
    auto* reply = static_cast<QueryInputSizeReply*>(data);
    SwapFields(reply->sequenceNumber, reply->length, reply->size);
    WriteToClient(client, size, data);
}

// Both events for a byte-swapped client: the code, the sequence number
// and, in an action event, each action's fields.
void SEventXTestDispatch(xEvent* from, xEvent* to) {
    auto* source = reinterpret_cast<const CARD8*>(from);
    auto* target = reinterpret_cast<CARD8*>(to);
    // The copy is cleared before it is filled, so from and to must be different events. An
    // acknowledgement goes out with zeros behind its sequence number.
    std::memset(target, 0, sizeof(xEvent));
    target[0] = source[0];
    to->u.u.sequenceNumber = Swap16(from->u.u.sequenceNumber);
    // The top bit marks an event that came through SendEvent. It is masked off for the comparison,
    // while target[0] keeps it.
    if ((source[0] & 0x7F) == XTestInputActionType) {
        std::memcpy(target + 4, source + 4, kXTestPacketActionBytes);
        XTestSwapActions(target + 4, kXTestPacketActionBytes);
    }
}

void XTestResetProc(ExtensionEntryPtr) {
    // The codes index the swap vectors, so the slots are given back before the codes are reset.
    // Code 0 means the extension is not registered and has no slots to give back.
    if (XTestReqCode) {
        ReplySwapVector[XTestReqCode] = static_cast<ReplySwapFunc>(NotImplemented);
        EventSwapVector[XTestInputActionType] = static_cast<EventSwapFunc>(NotImplemented);
        EventSwapVector[XTestFakeAckType] = static_cast<EventSwapFunc>(NotImplemented);
    }
    XTestReqCode = 0;
    XTestInputActionType = 0;
    XTestFakeAckType = 1;
    on_steal_input = FALSE;
    exclusive_steal = FALSE;
    current_xtest_client = nullptr;
    // The tracking resources go with all others at the end of the
    // generation; forgetting their identifiers makes their deletion inert.
    current_client_id = 0;
    playback_client_id = 0;
    discard_input_actions();
    abort_play_back();
    playback_client = nullptr;
}

}  // namespace

void XTestExtension1Init() {
    ExtensionEntryPtr extension = AddExtension(kExtensionName, kEventCount, 0, ProcXTestDispatch, SProcXTestDispatch,
                                               XTestResetProc, StandardMinorOpcode);
    if (!extension) FatalError("XTestExtension1Init: AddExtensions failed\n");
    XTestReqCode = extension->majorOpcode;
    (void)MakeAtom(kExtensionName, sizeof kExtensionName - 1, TRUE);
    XTestInputActionType = extension->eventBase;
    XTestFakeAckType = extension->eventBase + 1;
    ReplySwapVector[XTestReqCode] = SReplyXTestDispatch;
    EventSwapVector[XTestInputActionType] = SEventXTestDispatch;
    EventSwapVector[XTestFakeAckType] = SEventXTestDispatch;
    // Never retained: a client that leaves in a retaining close-down mode
    // gives up its roles like any other.
    const RESTYPE type = CreateNewResourceType(XTestCurrentClientGone);
    // Checked before the class bit is added: afterwards the value would be nonzero even on
    // failure.
    if (!type) FatalError("XTestExtension1Init: CreateNewResourceType failed\n");
    XTestType = type | ResourceClassNeverRetain;
    current_client_id = 0;
    playback_client_id = 0;
}

// Compares identifiers, not clients: a client with both roles has two resources, and each deletion
// ends one role. An identifier that matches neither global, such as one already forgotten, changes
// nothing.
int XTestCurrentClientGone(pointer, XID id) {
    if (id != 0 && id == current_client_id) {
        current_client_id = 0;
        on_steal_input = FALSE;
        exclusive_steal = FALSE;
        current_xtest_client = nullptr;
        // The receiver is going away, so the packet is dropped where StopStealing would send it.
        discard_input_actions();
    }
    if (id != 0 && id == playback_client_id) {
        // Cleared first, because abort_play_back reaches XTestReleasePlaybackClient, which would
        // otherwise free the resource that is being deleted right now.
        playback_client_id = 0;
        abort_play_back();
    }
    return TRUE;
}

void XTestReleasePlaybackClient() {
    playback_client = nullptr;
    ReleaseTracking(playback_client_id);
}
