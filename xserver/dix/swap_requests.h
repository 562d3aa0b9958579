// Byte-swapped requests: the in-place swappers of the requests of a client
// whose byte order differs from the server's. Each swaps the request's
// multi-byte fields where they lie, checks the length and calls the
// ordinary handler through ProcVector, so a request whose handler is not
// part of the server answers as its ProcVector slot does. Also the shared
// word swappers, the swapper of one colour item, the swapper of the
// client's connection prefix and the put-back of a request.
#ifndef QZ_XSERVER_DIX_SWAP_REQUESTS_H
#define QZ_XSERVER_DIX_SWAP_REQUESTS_H

#include <X11/Xproto.h>

#include "client_records.h"

// The byte swaps every swapper of requests and replies is built from.
constexpr CARD16 Swap16(CARD16 v) {
    return static_cast<CARD16>((v << 8) | (v >> 8));
}
constexpr CARD32 Swap32(CARD32 v) {
    return __builtin_bswap32(v);
}

// Swaps one 16- or 32-bit field in place.
template <typename T>
inline void SwapField(T& field) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    if constexpr (sizeof(T) == 4)
        field = static_cast<T>(Swap32(static_cast<CARD32>(field)));
    else
        field = static_cast<T>(Swap16(static_cast<CARD16>(field)));
}

// Swaps each of the fields in place, in the order given.
template <typename... Fields>
void SwapFields(Fields&... fields) {
    (SwapField(fields), ...);
}

// Swaps the length field of the current request's header; swappers call it first.
void SwapRequestLength(ClientPtr client);

// Puts the current request back so that it is read again as the next one
// (ResetCurrentRequest). For a byte-swapped client the header's length,
// which the swapper turned into the server's order, is first turned back
// into the client's order, so that the reader, which swaps it on reading,
// sees the true length again. Other fields a swapper turned stay as they
// are: a caller that puts back a request with more swapped fields turns
// those back itself.
void PutBackRequest(ClientPtr client);

// Swap count 32-bit, respectively 16-bit, words in place.
void SwapLongs(CARD32* list, unsigned long count);
void SwapShorts(short* list, unsigned long count);

// Swaps the pixel and the three colour values of one StoreColors item in place.
void SwapColorItem(xColorItem* item);

// Swaps the four 16-bit fields of a client's connection prefix in place.
void SwapConnClientPrefix(xConnClientPrefix* prefix);

// Shared swappers, each calling the handler of the request's own major
// opcode: the length only (no length check); the length and the 32-bit
// value at byte 4 (at least 2 units); drawable, GC and the 16-bit values
// behind them (at least 3); drawable, GC, x and y of the text requests,
// text untouched (at least 4).
int SProcSimpleReq(ClientPtr client);
int SProcResourceReq(ClientPtr client);
int SProcPoly(ClientPtr client);

// Swappers of single requests, by major opcode. The swappers of the GC,
// font, drawing, extension and host requests live with their handlers.
int SProcCreateWindow(ClientPtr client);             //   1
int SProcChangeWindowAttributes(ClientPtr client);   //   2
int SProcReparentWindow(ClientPtr client);           //   7
int SProcConfigureWindow(ClientPtr client);          //  12
int SProcInternAtom(ClientPtr client);               //  16
int SProcChangeProperty(ClientPtr client);           //  18
int SProcDeleteProperty(ClientPtr client);           //  19
int SProcGetProperty(ClientPtr client);              //  20
int SProcSetSelectionOwner(ClientPtr client);        //  22
int SProcConvertSelection(ClientPtr client);         //  24
int SProcSendEvent(ClientPtr client);                //  25
int SProcGrabPointer(ClientPtr client);              //  26
int SProcGrabButton(ClientPtr client);               //  28
int SProcUngrabButton(ClientPtr client);             //  29
int SProcChangeActivePointerGrab(ClientPtr client);  //  30
int SProcGrabKeyboard(ClientPtr client);             //  31
int SProcGrabKey(ClientPtr client);                  //  33
int SProcUngrabKey(ClientPtr client);                //  34
int SProcGetMotionEvents(ClientPtr client);          //  39
int SProcTranslateCoords(ClientPtr client);          //  40
int SProcWarpPointer(ClientPtr client);              //  41
int SProcSetInputFocus(ClientPtr client);            //  42
int SProcCreatePixmap(ClientPtr client);             //  53
int SProcCreateColormap(ClientPtr client);           //  78
int SProcCopyColormapAndFree(ClientPtr client);      //  80
int SProcAllocColor(ClientPtr client);               //  84
int SProcAllocNamedColor(ClientPtr client);          //  85
int SProcAllocColorCells(ClientPtr client);          //  86
int SProcAllocColorPlanes(ClientPtr client);         //  87
int SProcFreeColors(ClientPtr client);               //  88
int SProcStoreColors(ClientPtr client);              //  89
int SProcStoreNamedColor(ClientPtr client);          //  90
int SProcQueryColors(ClientPtr client);              //  91
int SProcLookupColor(ClientPtr client);              //  92
int SProcCreateCursor(ClientPtr client);             //  93
int SProcCreateGlyphCursor(ClientPtr client);        //  94
int SProcRecolorCursor(ClientPtr client);            //  96
int SProcQueryBestSize(ClientPtr client);            //  97
int SProcChangeKeyboardMapping(ClientPtr client);    // 100
int SProcChangeKeyboardControl(ClientPtr client);    // 102
int SProcChangePointerControl(ClientPtr client);     // 105
int SProcSetScreenSaver(ClientPtr client);           // 107
int SProcRotateProperties(ClientPtr client);         // 114
int SProcNoOperation(ClientPtr client);              // 127

#endif
