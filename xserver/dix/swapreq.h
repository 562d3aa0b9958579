// Byte-swapped requests: the in-place swappers of the requests of a client
// whose byte order differs from the server's. Each swaps the request's
// multi-byte fields where they lie, checks the length and calls the
// ordinary handler. Also the shared word swappers and the swapper of the
// client's connection prefix.
#ifndef QZ_XSERVER_DIX_SWAPREQ_H
#define QZ_XSERVER_DIX_SWAPREQ_H

#include <X11/Xproto.h>

#include "dixstruct.h"

// Swap count 32-bit, respectively 16-bit, words in place.
void SwapLongs(CARD32* list, unsigned long count);
void SwapShorts(short* list, unsigned long count);

// Swaps the four 16-bit fields of a client's connection prefix in place.
void SwapConnClientPrefix(xConnClientPrefix* prefix);

// Shared swappers: the length only (no length check); the length and the
// 32-bit value at byte 4 (at least 2 units). Both call the handler of the
// request's own major opcode.
int SProcSimpleReq(ClientPtr client);
int SProcResourceReq(ClientPtr client);

// Swappers of single requests.
int SProcInternAtom(ClientPtr client);
int SProcCreatePixmap(ClientPtr client);
int SProcNoOperation(ClientPtr client);

#endif
