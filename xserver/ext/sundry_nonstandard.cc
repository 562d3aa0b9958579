/*
 * Registers the MIT-SUNDRY-NONSTANDARD extension, whose two requests write and read one
 * server-wide flag, permitOldBugs. ProcMITDispatch picks the handler by minor opcode; for a client
 * of the other byte order, SProcMITDispatch has the request length swapped first and then runs the
 * same handler. The flag belongs to no client, so the last value set counts for everyone, and the
 * reset procedure leaves it as it is.
 */
#include "ext/sundry_nonstandard.h"

#include <X11/X.h>
#include <X11/Xproto.h>

#include "dix/extensions.h"
#include "dix/dispatch.h"
#include "dix/swap_requests.h"
#include "operating_system.h"

int permitOldBugs = 0;

namespace {

enum MiscMinor : CARD8 { MinorSetBugMode = 0, MinorGetBugMode = 1 };

struct SetBugModeRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD8 onOff;
    CARD8 pad[3];
};
static_assert(sizeof(SetBugModeRequest) == 8);

struct GetBugModeRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
};
static_assert(sizeof(GetBugModeRequest) == 4);

struct GetBugModeReply {
    CARD8 type;
    CARD8 onOff;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 pad[6];
};
static_assert(sizeof(GetBugModeReply) == 32);

int ProcMITSetBugMode(ClientPtr client) {
    auto* req = RequestExactly<SetBugModeRequest>(client);
    if (!req) return BadLength;
    // Only 0 and 1 pass, so the flag fits the one-byte field of the reply. A value of 2 gives
    // BadValue with 2 as error value, and the flag keeps its setting.
    if (req->onOff != 0 && req->onOff != 1) {
        client->errorValue = req->onOff;
        return BadValue;
    }
    permitOldBugs = req->onOff;
    return Success;
}

int ProcMITGetBugMode(ClientPtr client) {
    if (!RequestExactly<GetBugModeRequest>(client)) return BadLength;
    GetBugModeReply reply{};
    reply.type = X_Reply;
    reply.onOff = static_cast<CARD8>(permitOldBugs);
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // The type and the flag are single bytes and need no swapping.
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcMITDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorSetBugMode: return ProcMITSetBugMode(client);
    case MinorGetBugMode: return ProcMITGetBugMode(client);
    default: return BadRequest;
    }
}

// Nothing but the length needs swapping in either request.
int SProcMITSetBugMode(ClientPtr client) {
    // Must come first, since the handler checks the length in the server's byte order.
    SwapRequestLength(client);
    return ProcMITSetBugMode(client);
}

int SProcMITGetBugMode(ClientPtr client) {
    SwapRequestLength(client);
    return ProcMITGetBugMode(client);
}

int SProcMITDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorSetBugMode: return SProcMITSetBugMode(client);
    case MinorGetBugMode: return SProcMITGetBugMode(client);
    default: return BadRequest;
    }
}

void MITResetProc(ExtensionEntryPtr) {}

}  // namespace

void MITMiscExtensionInit() {
    (void)AddExtension("MIT-SUNDRY-NONSTANDARD", 0, 0, ProcMITDispatch, SProcMITDispatch, MITResetProc,
                       StandardMinorOpcode);
}
