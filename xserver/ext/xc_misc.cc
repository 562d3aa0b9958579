/*
 * Lets a client ask which resource identifiers of its own range are still free, as one contiguous
 * range or as a list of single identifiers. A dispatcher picks a handler by minor opcode; the
 * handler checks the request's length, obtains the identifiers from the resource code and writes
 * the reply. Clients of the other byte order enter through a second dispatcher, whose handlers
 * turn the request's fields in place and then call the ordinary handlers, which swap the reply. No
 * state is kept between requests.
 */
#include "ext/xc_misc.h"

#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "dix/extensions.h"
#include "dix/resources.h"
#include "dix/dispatch.h"
#include "dix/swap_replies.h"
#include "dix/swap_requests.h"
#include "ext/version_replies.h"
#include "operating_system.h"

namespace {

constexpr CARD16 kMajorVersion = 1;
constexpr CARD16 kMinorVersion = 1;
// The identifiers of one client's range: no list can be longer.
constexpr CARD32 kMaxXIDListCount = 1u << 22;

enum XCMiscMinor : CARD8 { MinorGetVersion = 0, MinorGetXIDRange = 1, MinorGetXIDList = 2 };

// The request structs are laid over the received bytes, so their sizes and field offsets must
// match the wire exactly.
struct GetVersionRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD16 majorVersion;
    CARD16 minorVersion;
};
static_assert(sizeof(GetVersionRequest) == 8);

struct GetXIDRangeRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
};
static_assert(sizeof(GetXIDRangeRequest) == 4);

struct GetXIDListRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 count;
};
static_assert(sizeof(GetXIDListRequest) == 8);

struct GetXIDRangeReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 startId;
    CARD32 count;
    CARD32 pad[4];
};
static_assert(sizeof(GetXIDRangeReply) == 32);

struct GetXIDListReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 count;
    CARD32 pad[5];
};
static_assert(sizeof(GetXIDListReply) == 32);

int ProcXCMiscGetVersion(ClientPtr client) {
    if (!RequestExactly<GetVersionRequest>(client)) return BadLength;
    return WriteVersionReply(client, kMajorVersion, kMinorVersion);
}

int ProcXCMiscGetXIDRange(ClientPtr client) {
    if (!RequestExactly<GetXIDRangeRequest>(client)) return BadLength;
    XID first = 0;
    XID last = 0;
    // The client's index selects whose range is searched.
    GetXIDRange(client->index, FALSE, &first, &last);
    GetXIDRangeReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // Both ends belong to the range: first 100 and last 109 give a count of 10.
    reply.startId = first;
    // first = last = 0 when nothing is free.
    reply.count = (first == 0 && last == 0) ? 0 : last - first + 1;
    if (client->swapped) {
        // The length is left out because it is 0, which reads the same in either byte order.
        SwapFields(reply.sequenceNumber, reply.startId, reply.count);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcXCMiscGetXIDList(ClientPtr client) {
    auto* req = RequestExactly<GetXIDListRequest>(client);
    if (!req) return BadLength;
    // A larger count is cut down, not refused: 5000000 becomes 4194304. This bounds the allocation
    // and keeps the byte count below, at most 16777216, within an int.
    const CARD32 wanted = req->count < kMaxXIDListCount ? req->count : kMaxXIDListCount;
    // Room for at least one, so that a count of 0 is not an allocation failure.
    auto* ids = static_cast<XID*>(Xalloc(sizeof(XID) * size_t{wanted > 0 ? wanted : 1}));
    if (!ids) return BadAlloc;
    // From here on n, not wanted, sizes the reply. A count of 0 skips the search and yields a
    // reply with no list.
    const unsigned n = wanted > 0 ? GetXIDList(client, wanted, ids) : 0;
    // XID is wider than the wire's 32 bits: pack the list in place, each
    // word written at or before where its value was read.
    auto* wire = reinterpret_cast<CARD32*>(ids);
    for (unsigned i = 0; i < n; i++) {
        const CARD32 id = static_cast<CARD32>(ids[i]);
        std::memcpy(&wire[i], &id, sizeof id);
    }

    GetXIDListReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // The length counts 4-byte units after the 32-byte header, one per identifier: 3 identifiers
    // give length 3 and 12 bytes.
    reply.length = n;
    reply.count = n;
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length, reply.count);
    }
    WriteToClient(client, sizeof reply, &reply);
    if (n > 0) {
        // Taken from n because reply.count may already be in the client's byte order.
        const int bytes = static_cast<int>(n * sizeof(CARD32));
        if (client->swapped) {
            client->pSwapReplyFunc = Swap32Write;
            Swap32Write(client, bytes, wire);
        } else {
            WriteToClient(client, bytes, wire);
        }
    }
    // wire points into the same block, so this releases both.
    Xfree(ids);
    return client->noClientException;
}

int ProcXCMiscDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorGetVersion: return ProcXCMiscGetVersion(client);
    case MinorGetXIDRange: return ProcXCMiscGetXIDRange(client);
    case MinorGetXIDList: return ProcXCMiscGetXIDList(client);
    default: return BadRequest;
    }
}

int SProcXCMiscGetVersion(ClientPtr client) {
    SwapRequestLength(client);
    // The length is checked before the fields are swapped, so that a short request is never
    // written past its end.
    auto* req = RequestExactly<GetVersionRequest>(client);
    if (!req) return BadLength;
    SwapFields(req->majorVersion, req->minorVersion);
    return ProcXCMiscGetVersion(client);
}

int SProcXCMiscGetXIDRange(ClientPtr client) {
    SwapRequestLength(client);
    return ProcXCMiscGetXIDRange(client);
}

int SProcXCMiscGetXIDList(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestExactly<GetXIDListRequest>(client);
    if (!req) return BadLength;
    // This must precede the call, which limits the count: an unswapped 2 would read as 33554432
    // and be cut to 4194304.
    SwapField(req->count);
    return ProcXCMiscGetXIDList(client);
}

int SProcXCMiscDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorGetVersion: return SProcXCMiscGetVersion(client);
    case MinorGetXIDRange: return SProcXCMiscGetXIDRange(client);
    case MinorGetXIDList: return SProcXCMiscGetXIDList(client);
    default: return BadRequest;
    }
}

void XCMiscResetProc(ExtensionEntryPtr) {}

}  // namespace

// The extension has no events or errors of its own, hence the two zeros.
void XCMiscExtensionInit() {
    (void)AddExtension("XC-MISC", 0, 0, ProcXCMiscDispatch, SProcXCMiscDispatch, XCMiscResetProc, StandardMinorOpcode);
    DeclareExtensionSecurity("XC-MISC", TRUE);
}
