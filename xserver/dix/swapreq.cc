/*
 * Turns incoming requests into the server's byte order inside the client's request buffer, then
 * passes control to the ordinary handler in ProcVector. A swapper turns the header's length first,
 * then checks the size where it has fields to swap, and only then touches those fields. Swapping
 * twice restores the old bytes, so each field must be turned exactly once per request.
 */
#include "dix/swapreq.h"


#include "dix.h"
#include "dix/dxdsptch.h"

namespace {

// The cast keeps major opcodes from 128 up from becoming negative indexes when the buffer holds
// signed chars.
int CallHandler(ClientPtr client) {
    return ProcVector[static_cast<CARD8>(client->requestBuffer[0])](client);
}

}  // namespace

void SwapRequestLength(ClientPtr client) {
    SwapField(reinterpret_cast<xReq*>(client->requestBuffer)->length);
}

// With 19 words, two blocks cover 16 and the second loop the last 3; a count of zero touches
// nothing.
void SwapLongs(CARD32* list, unsigned long count) {
    // Whole blocks of eight words first, then the rest one by one.
    while (count >= 8) {
        for (int i = 0; i < 8; i++) list[i] = Swap32(list[i]);
        list += 8;
        count -= 8;
    }
    while (count-- > 0) {
        *list = Swap32(*list);
        list++;
    }
}

void SwapShorts(short* list, unsigned long count) {
    auto swap = [](short v) { return static_cast<short>(Swap16(static_cast<CARD16>(v))); };
    while (count >= 16) {
        for (int i = 0; i < 16; i++) list[i] = swap(list[i]);
        list += 16;
        count -= 16;
    }
    while (count-- > 0) {
        *list = swap(*list);
        list++;
    }
}

void SwapConnClientPrefix(xConnClientPrefix* prefix) {
    SwapField(prefix->majorVersion);
    SwapField(prefix->minorVersion);
    SwapField(prefix->nbytesAuthProto);
    SwapField(prefix->nbytesAuthString);
}

int SProcSimpleReq(ClientPtr client) {
    SwapRequestLength(client);
    return CallHandler(client);
}

// The id lies behind the 4-byte header, so a request too short to hold it is answered with
// BadLength before the field is touched.
int SProcResourceReq(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xResourceReq>(client);
    if (!stuff) return BadLength;
    SwapField(stuff->id);
    return CallHandler(client);
}

// A minimum size is checked because the name follows the fixed part; its bytes need no swap.
int SProcInternAtom(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xInternAtomReq>(client);
    if (!stuff) return BadLength;
    SwapField(stuff->nbytes);
    return ProcVector[X_InternAtom](client);
}

// This request has no variable part, so its size must match exactly.
int SProcCreatePixmap(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xCreatePixmapReq>(client);
    if (!stuff) return BadLength;
    SwapField(stuff->pid);
    SwapField(stuff->drawable);
    SwapField(stuff->width);
    SwapField(stuff->height);
    return ProcVector[X_CreatePixmap](client);
}

int SProcNoOperation(ClientPtr client) {
    // Any length is accepted: only the length field is swapped.
    SwapRequestLength(client);
    return ProcVector[X_NoOperation](client);
}
