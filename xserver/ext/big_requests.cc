/*
 * Registers BIG-REQUESTS and serves its one request, minor opcode 0, which sets the client's
 * big_requests flag and answers with the largest request length allowed. The same handler is
 * registered for both byte orders, so it turns the length of a swapped client itself before the
 * length is checked.
 */
#include "ext/big_requests.h"

#include <X11/X.h>
#include <X11/Xproto.h>

#include "dix/extensions.h"
#include "dix/dispatch.h"
#include "dix/swap_requests.h"
#include "operating_system.h"

namespace {

// The largest request a client may send once enabled, in four-byte units:
// the dispatcher's limit.
constexpr CARD32 kMaxBigRequestUnits = 0xFFFFF;
// 0xFFFFF units times 4 is 4194300 bytes; if the dispatcher's limit differed, clients would be
// told a wrong maximum.
static_assert(kMaxBigRequestUnits * 4 == kMaxRequestBytes);

struct EnableRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
};
static_assert(sizeof(EnableRequest) == 4);

struct EnableReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 maxRequestSize;
    CARD32 pad[5];
};
static_assert(sizeof(EnableReply) == 32);

// Serves both byte orders: only the length and the reply need swapping.
int ProcBigReqDispatch(ClientPtr client) {
    if (client->swapped) SwapRequestLength(client);
    if (StandardMinorOpcode(client) != 0) return BadRequest;
    if (!RequestExactly<EnableRequest>(client)) return BadLength;
    client->big_requests = TRUE;
    EnableReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.maxRequestSize = kMaxBigRequestUnits;
    // The reply's length stays 0, which reads the same in either byte order.
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.maxRequestSize);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

void BigReqResetProc(ExtensionEntryPtr) {}

}  // namespace

void BigReqExtensionInit() {
    (void)AddExtension("BIG-REQUESTS", 0, 0, ProcBigReqDispatch, ProcBigReqDispatch, BigReqResetProc,
                       StandardMinorOpcode);
    DeclareExtensionSecurity("BIG-REQUESTS", TRUE);
}
