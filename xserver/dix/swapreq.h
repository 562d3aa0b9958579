// Byte-swapped requests: the in-place swappers of the requests of a client
// whose byte order differs from the server's. Each swaps the request's
// multi-byte fields where they lie, checks the length and calls the
// ordinary handler. Also the shared word swappers and the swapper of the
// client's connection prefix.
#ifndef QZ_XSERVER_DIX_SWAPREQ_H
#define QZ_XSERVER_DIX_SWAPREQ_H

#include <X11/Xproto.h>

#include "dixstruct.h"

// The byte swaps every swapper of requests and replies is built from.
constexpr CARD16 Swap16(CARD16 v) { return static_cast<CARD16>((v << 8) | (v >> 8)); }
constexpr CARD32 Swap32(CARD32 v) { return __builtin_bswap32(v); }

// Swaps one 16- or 32-bit field in place.
template <typename T>
inline void SwapField(T& field) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    if constexpr (sizeof(T) == 4) field = static_cast<T>(Swap32(static_cast<CARD32>(field)));
    else field = static_cast<T>(Swap16(static_cast<CARD16>(field)));
}

// Swaps the length field of the current request's header; swappers call it first.
void SwapRequestLength(ClientPtr client);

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
