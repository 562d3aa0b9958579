/*
 * Turns requests from clients of the other byte order into the server's order, in place in the
 * client's request buffer, and then runs the ordinary handler from ProcVector on the same buffer.
 * The usual path is: swap the length field, check the size against the request's fixed part, swap
 * the fields wider than one byte, swap the list behind them, call the handler and return its
 * result. A failed size check ends the request with BadLength before anything but the length has
 * been changed. Swapping twice gives back the old value, so a field must be swapped exactly once
 * before the handler reads it. Swappers serving one request name its opcode; the shared ones take
 * it from the buffer.
 */
#include "dix/swap_requests.h"

#include <cstddef>

#include "core_services.h"
#include "dix/dispatch.h"
#include "operating_system.h"

namespace {

// The ordinary handler of the current request's major opcode.
int CallHandler(ClientPtr client) {
    // The cast keeps the index within 0 to 255. Read as a signed char, an opcode byte of 0x91
    // would be -111 and index in front of the table.
    return ProcVector[static_cast<CARD8>(client->requestBuffer[0])](client);
}

// The words of the request from byte offset on, as 32-bit values; the
// request holds at least offset bytes (its length check passed).
CARD32* LongsFrom(ClientPtr client, size_t offset) {
    // The pointer leads into the request buffer itself, so what is swapped through it is what the
    // handler later reads.
    return reinterpret_cast<CARD32*>(client->requestBuffer + offset);
}

short* ShortsFrom(ClientPtr client, size_t offset) {
    return reinterpret_cast<short*>(client->requestBuffer + offset);
}

// The 32-bit list behind a fixed part of T: every word of the request after it.
template <typename T>
void SwapLongsAfter(ClientPtr client) {
    // The count comes from the size of the request, not from a count or mask inside it. A
    // CreateWindow request of 44 bytes has a fixed part of 32, which leaves 12 bytes, or 3 values.
    SwapLongs(LongsFrom(client, sizeof(T)), RequestTailBytes<T>(client) / 4);
}

// The 16-bit list behind a fixed part of T.
template <typename T>
void SwapShortsAfter(ClientPtr client) {
    // Padding at the end is swapped along with the values. For a PolyPoint request of 20 bytes the
    // fixed part takes 12, and the other 8 bytes are 4 values, the x and y of two points.
    SwapShorts(ShortsFrom(client, sizeof(T)), RequestTailBytes<T>(client) / 2);
}

// True for both forms of an empty table entry, a null pointer and the NotImplemented function. It
// has to be asked before the entry is called.
bool IsNotImplemented(EventSwapFunc swapper) {
    const EventSwapFunc stop = NotImplemented;
    return swapper == nullptr || swapper == stop;
}

}  // namespace

// ---- Shared helpers -----------------------------------------------------------------

void SwapRequestLength(ClientPtr client) {
    // The length stands at the same place in every request, so this works before the request's own
    // type is known. A length of 3 from a swapped client first reads as 0x0300, or 768, and
    // becomes 3 here.
    SwapField(reinterpret_cast<xReq*>(client->requestBuffer)->length);
}

// Hands the current request back through ResetCurrentRequest. For a swapped client the length is
// swapped a second time, which restores the client's order, so that the swapper can turn it again
// when the request is next run. Only the length is turned back; other fields stay as they stand in
// the buffer.
void PutBackRequest(ClientPtr client) {
    if (client->swapped) SwapRequestLength(client);
    ResetCurrentRequest(client);
}

// The count is in 32-bit values, not bytes, and zero leaves the list alone. With 19 values the
// block loop runs twice and the second loop handles the last 3.
void SwapLongs(CARD32* list, unsigned long count) {
    // Whole blocks of eight words first, then the rest one by one.
    while (count >= 8) {
        for (int i = 0; i < 8; i++) list[i] = Swap32(list[i]);
        list += 8;
        count -= 8;
    }
    // The test uses the count from before the decrement, so the loop ends at zero. The unsigned
    // count then wraps around, but it is not read again.
    while (count-- > 0) {
        *list = Swap32(*list);
        list++;
    }
}

// The count is in 16-bit values. The work is split as in SwapLongs, with blocks of sixteen: 35
// values make two blocks and 3 single steps.
void SwapShorts(short* list, unsigned long count) {
    // The value passes through an unsigned type so that its sign plays no part in moving the
    // bytes. For example -2 is 0xFFFE and becomes 0xFEFF, which is -257 as a short.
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

// The pixel is a 32-bit value and the three colour parts are 16-bit values, so each is swapped at
// its own width. The flags are a single byte and stay as they are.
void SwapColorItem(xColorItem* item) {
    SwapFields(item->pixel, item->red, item->green, item->blue);
}

// The byte-order mark at the front is one byte and is left alone. The two byte counts must be in
// the server's order before they can be used to find the authorization strings behind the prefix.
void SwapConnClientPrefix(xConnClientPrefix* prefix) {
    SwapFields(prefix->majorVersion, prefix->minorVersion, prefix->nbytesAuthProto, prefix->nbytesAuthString);
}

// ---- Shared swappers ----------------------------------------------------------------

int SProcSimpleReq(ClientPtr client) {
    // Nothing but the length is swapped and no size is checked here, so this fits requests with no
    // other field wider than a byte. Judging the length is left to the handler.
    SwapRequestLength(client);
    return CallHandler(client);
}

// Serves requests whose only wide field after the head is one 32-bit id. A longer request also
// passes the check here, with just the id swapped.
int SProcResourceReq(ClientPtr client) {
    SwapRequestLength(client);
    // The check must come before the swap. In a request shorter than its fixed part, the swap
    // would change bytes that do not belong to it.
    auto* stuff = RequestAtLeast<xResourceReq>(client);
    if (!stuff) return BadLength;
    SwapField(stuff->id);
    return CallHandler(client);
}

// The PolyPoint layout stands for any request with a drawable, a graphics context and then a list
// of 16-bit values. How the values are grouped, in pairs or in fours, makes no difference to the
// swap.
int SProcPoly(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xPolyPointReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->drawable, stuff->gc);
    SwapShortsAfter<xPolyPointReq>(client);
    return CallHandler(client);
}

// ---- Windows --------------------------------------------------------------------------

int SProcCreateWindow(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xCreateWindowReq>(client);
    if (!stuff) return BadLength;
    // The depth is a single byte in the request head and needs no swap. The class field is named
    // c_class because class is a keyword in C++.
    SwapFields(stuff->wid, stuff->parent, stuff->x, stuff->y, stuff->width, stuff->height, stuff->borderWidth,
               stuff->c_class, stuff->visual, stuff->mask);
    // Each value in the list takes a full 32 bits whatever the width of its attribute, so the list
    // can be swapped without reading the mask.
    SwapLongsAfter<xCreateWindowReq>(client);
    return ProcVector[X_CreateWindow](client);
}

int SProcChangeWindowAttributes(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xChangeWindowAttributesReq>(client);
    if (!stuff) return BadLength;
    // The mask must be turned before the handler runs, since its bits say which attribute each of
    // the values behind it belongs to.
    SwapFields(stuff->window, stuff->valueMask);
    SwapLongsAfter<xChangeWindowAttributesReq>(client);
    return ProcVector[X_ChangeWindowAttributes](client);
}

int SProcReparentWindow(ClientPtr client) {
    SwapRequestLength(client);
    // This request has no list, so its size must match exactly. Requests followed by a list or a
    // string use RequestAtLeast instead.
    auto* stuff = RequestExactly<xReparentWindowReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->window, stuff->parent, stuff->x, stuff->y);
    return ProcVector[X_ReparentWindow](client);
}

int SProcConfigureWindow(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xConfigureWindowReq>(client);
    if (!stuff) return BadLength;
    // The mask has 16 bits here, but the values behind it still take 32 bits each. A width of 5
    // arrives as 0x05000000 and becomes 5; swapped as two 16-bit halves it would end up in the
    // wrong half.
    SwapFields(stuff->window, stuff->mask);
    SwapLongsAfter<xConfigureWindowReq>(client);
    return ProcVector[X_ConfigureWindow](client);
}

// ---- Atoms and properties ---------------------------------------------------------------

int SProcInternAtom(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xInternAtomReq>(client);
    if (!stuff) return BadLength;
    // The name behind the fixed part is a string of single bytes, which have no byte order. Only
    // its byte count is swapped, and it is not compared with the request's size here.
    SwapField(stuff->nbytes);
    return ProcVector[X_InternAtom](client);
}

int SProcChangeProperty(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xChangePropertyReq>(client);
    if (!stuff) return BadLength;
    // The format is a single byte, so it can be read below without a swap to choose the width of
    // the data.
    SwapFields(stuff->window, stuff->property, stuff->type, stuff->nUnits);
    // The whole data part is swapped, padding included; the handler reads
    // only as many values as the request names.
    if (stuff->format == 16)
        SwapShortsAfter<xChangePropertyReq>(client);
    else if (stuff->format == 32)
        SwapLongsAfter<xChangePropertyReq>(client);
    // Data of format 8, or of a format other than 16 and 32, reaches the handler as it came. With
    // format 16 and 3 values, the data part is 6 bytes plus 2 of padding, so 4 values are swapped
    // and the handler uses 3.
    return ProcVector[X_ChangeProperty](client);
}

int SProcDeleteProperty(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xDeletePropertyReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->window, stuff->property);
    return ProcVector[X_DeleteProperty](client);
}

int SProcGetProperty(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xGetPropertyReq>(client);
    if (!stuff) return BadLength;
    // The delete flag is a byte in the head and is not listed here.
    SwapFields(stuff->window, stuff->property, stuff->type, stuff->longOffset, stuff->longLength);
    return ProcVector[X_GetProperty](client);
}

int SProcRotateProperties(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xRotatePropertiesReq>(client);
    if (!stuff) return BadLength;
    // The two counts are 16-bit values, while the atoms behind them are 32-bit values and are
    // swapped as a list of their own.
    SwapFields(stuff->window, stuff->nAtoms, stuff->nPositions);
    SwapLongsAfter<xRotatePropertiesReq>(client);
    return ProcVector[X_RotateProperties](client);
}

// ---- Selections and events -----------------------------------------------------------------

int SProcSetSelectionOwner(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xSetSelectionOwnerReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->window, stuff->selection, stuff->time);
    return ProcVector[X_SetSelectionOwner](client);
}

int SProcConvertSelection(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xConvertSelectionReq>(client);
    if (!stuff) return BadLength;
    // An absent property or a time of CurrentTime is zero, which reads the same in both orders.
    SwapFields(stuff->requestor, stuff->selection, stuff->target, stuff->property, stuff->time);
    return ProcVector[X_ConvertSelection](client);
}

// Swaps the request's own fields and then the event carried inside it, whose layout depends on the
// event code. An unknown code is refused here and does not reach the handler.
int SProcSendEvent(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xSendEventReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->destination, stuff->eventMask);
    // The event is turned by the same swapper that turns it on its way out;
    // a code without one is no event this server knows. The error value is
    // the code, as the handler gives it for a client of the server's order.
    const EventSwapFunc swapper = EventSwapVector[stuff->event.u.u.type & 0x7F];
    // The lookup above drops the top bit, which marks a sent event, while the error value keeps
    // it. Code 0x8C, or 140, finds the swapper of code 12, but a refusal names 140.
    if (IsNotImplemented(swapper)) {
        client->errorValue = stuff->event.u.u.type;
        return BadValue;
    }
    // The swapper reads one event and fills all 32 bytes of another, so it needs a separate
    // destination. Turning the event onto itself could overwrite fields not yet read.
    xEvent turned;
    swapper(&stuff->event, &turned);
    // The code is one byte and goes on as the client gave it (an error's
    // swapper writes its own): the handler checks it and names it in a
    // refusal as it does for a client of the server's order.
    turned.u.u.type = stuff->event.u.u.type;
    // The handler reads the event from the request buffer, so the turned copy has to go back
    // there. Bytes that are no field of the event arrive as the zeros the swapper wrote.
    stuff->event = turned;
    return ProcVector[X_SendEvent](client);
}

// ---- Grabs, pointer and focus -----------------------------------------------------------------

int SProcGrabPointer(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xGrabPointerReq>(client);
    if (!stuff) return BadLength;
    // The event mask is a 16-bit value here, whereas SendEvent carries one of 32 bits. The
    // owner-events flag and the two grab modes are single bytes.
    SwapFields(stuff->grabWindow, stuff->eventMask, stuff->confineTo, stuff->cursor, stuff->time);
    return ProcVector[X_GrabPointer](client);
}

int SProcGrabButton(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xGrabButtonReq>(client);
    if (!stuff) return BadLength;
    // The button and the grab modes are single bytes; the modifiers are a 16-bit mask.
    SwapFields(stuff->grabWindow, stuff->eventMask, stuff->confineTo, stuff->cursor, stuff->modifiers);
    return ProcVector[X_GrabButton](client);
}

int SProcUngrabButton(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xUngrabButtonReq>(client);
    if (!stuff) return BadLength;
    // The button is in the head's data byte, so only the window and the modifiers need turning.
    SwapFields(stuff->grabWindow, stuff->modifiers);
    return ProcVector[X_UngrabButton](client);
}

int SProcChangeActivePointerGrab(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xChangeActivePointerGrabReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->cursor, stuff->time, stuff->eventMask);
    return ProcVector[X_ChangeActivePointerGrab](client);
}

int SProcGrabKeyboard(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xGrabKeyboardReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->grabWindow, stuff->time);
    return ProcVector[X_GrabKeyboard](client);
}

int SProcGrabKey(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xGrabKeyReq>(client);
    if (!stuff) return BadLength;
    // The key code is one byte, as are the modes, and all of them stay as sent.
    SwapFields(stuff->grabWindow, stuff->modifiers);
    return ProcVector[X_GrabKey](client);
}

int SProcUngrabKey(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xUngrabKeyReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->grabWindow, stuff->modifiers);
    return ProcVector[X_UngrabKey](client);
}

int SProcGetMotionEvents(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xGetMotionEventsReq>(client);
    if (!stuff) return BadLength;
    // Both ends of the time span are 32-bit timestamps and must be turned before the handler can
    // compare them.
    SwapFields(stuff->window, stuff->start, stuff->stop);
    return ProcVector[X_GetMotionEvents](client);
}

int SProcTranslateCoords(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xTranslateCoordsReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->srcWid, stuff->dstWid, stuff->srcX, stuff->srcY);
    return ProcVector[X_TranslateCoords](client);
}

int SProcWarpPointer(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xWarpPointerReq>(client);
    if (!stuff) return BadLength;
    // Positions are signed and sizes unsigned, but all eight are swapped the same way: only the
    // order of the bytes changes, and the sign comes out right with it.
    SwapFields(stuff->srcWid, stuff->dstWid, stuff->srcX, stuff->srcY, stuff->srcWidth, stuff->srcHeight, stuff->dstX,
               stuff->dstY);
    return ProcVector[X_WarpPointer](client);
}

int SProcSetInputFocus(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xSetInputFocusReq>(client);
    if (!stuff) return BadLength;
    // The focus may also be one of the small constants instead of a window. PointerRoot, which is
    // 1, arrives as 0x01000000 and is swapped back to 1 like any id.
    SwapFields(stuff->focus, stuff->time);
    return ProcVector[X_SetInputFocus](client);
}

// ---- Pixmaps ----------------------------------------------------------------------------

int SProcCreatePixmap(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xCreatePixmapReq>(client);
    if (!stuff) return BadLength;
    // The depth is a byte in the head and is passed on as it came.
    SwapFields(stuff->pid, stuff->drawable, stuff->width, stuff->height);
    return ProcVector[X_CreatePixmap](client);
}

// ---- Colormaps ----------------------------------------------------------------------------

int SProcCreateColormap(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xCreateColormapReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->mid, stuff->window, stuff->visual);
    return ProcVector[X_CreateColormap](client);
}

int SProcCopyColormapAndFree(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xCopyColormapAndFreeReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->mid, stuff->srcCmap);
    return ProcVector[X_CopyColormapAndFree](client);
}

int SProcAllocColor(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xAllocColorReq>(client);
    if (!stuff) return BadLength;
    // The colour map is a 32-bit id and the three colour parts are 16-bit values.
    SwapFields(stuff->cmap, stuff->red, stuff->green, stuff->blue);
    return ProcVector[X_AllocColor](client);
}

int SProcAllocNamedColor(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xAllocNamedColorReq>(client);
    if (!stuff) return BadLength;
    // The colour name behind the fixed part is left alone, as in SProcInternAtom.
    SwapFields(stuff->cmap, stuff->nbytes);
    return ProcVector[X_AllocNamedColor](client);
}

int SProcAllocColorCells(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xAllocColorCellsReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->cmap, stuff->colors, stuff->planes);
    return ProcVector[X_AllocColorCells](client);
}

int SProcAllocColorPlanes(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xAllocColorPlanesReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->cmap, stuff->colors, stuff->red, stuff->green, stuff->blue);
    return ProcVector[X_AllocColorPlanes](client);
}

int SProcFreeColors(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xFreeColorsReq>(client);
    if (!stuff) return BadLength;
    // The plane mask covers 32 bits, the same width as the pixels in the list behind it.
    SwapFields(stuff->cmap, stuff->planeMask);
    SwapLongsAfter<xFreeColorsReq>(client);
    return ProcVector[X_FreeColors](client);
}

int SProcStoreColors(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xStoreColorsReq>(client);
    if (!stuff) return BadLength;
    SwapField(stuff->cmap);
    // Whole 12-byte items only; a trailing part of one is left to the handler.
    const size_t items = RequestTailBytes<xStoreColorsReq>(client) / sizeof(xColorItem);
    // Adding 1 to the request pointer steps over the whole fixed part of 8 bytes, to the first
    // item. A request of 36 bytes leaves 28 bytes behind it, which gives 2 items and 4 bytes that
    // are not swapped.
    auto* item = reinterpret_cast<xColorItem*>(stuff + 1);
    // The items mix 32-bit and 16-bit fields, so SwapLongsAfter would not do: swapping red and
    // green as one 32-bit word would also make them trade places.
    for (size_t i = 0; i < items; i++) SwapColorItem(&item[i]);
    return ProcVector[X_StoreColors](client);
}

int SProcStoreNamedColor(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xStoreNamedColorReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->cmap, stuff->pixel, stuff->nbytes);
    return ProcVector[X_StoreNamedColor](client);
}

int SProcQueryColors(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xQueryColorsReq>(client);
    if (!stuff) return BadLength;
    SwapField(stuff->cmap);
    // These are bare 32-bit pixels and not colour items, so the plain list swap is enough.
    SwapLongsAfter<xQueryColorsReq>(client);
    return ProcVector[X_QueryColors](client);
}

int SProcLookupColor(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xLookupColorReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->cmap, stuff->nbytes);
    return ProcVector[X_LookupColor](client);
}

// ---- Cursors ----------------------------------------------------------------------------

int SProcCreateCursor(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xCreateCursorReq>(client);
    if (!stuff) return BadLength;
    // The hot spot at the end is a pair of 16-bit values, like the six colour parts before it.
    SwapFields(stuff->cid, stuff->source, stuff->mask, stuff->foreRed, stuff->foreGreen, stuff->foreBlue,
               stuff->backRed, stuff->backGreen, stuff->backBlue, stuff->x, stuff->y);
    return ProcVector[X_CreateCursor](client);
}

int SProcCreateGlyphCursor(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xCreateGlyphCursorReq>(client);
    if (!stuff) return BadLength;
    // Source and mask are font ids here, and the characters picked from them are 16-bit values.
    SwapFields(stuff->cid, stuff->source, stuff->mask, stuff->sourceChar, stuff->maskChar, stuff->foreRed,
               stuff->foreGreen, stuff->foreBlue, stuff->backRed, stuff->backGreen, stuff->backBlue);
    return ProcVector[X_CreateGlyphCursor](client);
}

int SProcRecolorCursor(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xRecolorCursorReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->cursor, stuff->foreRed, stuff->foreGreen, stuff->foreBlue, stuff->backRed, stuff->backGreen,
               stuff->backBlue);
    return ProcVector[X_RecolorCursor](client);
}

int SProcQueryBestSize(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xQueryBestSizeReq>(client);
    if (!stuff) return BadLength;
    // The class asked about is a byte in the head and needs no swap.
    SwapFields(stuff->drawable, stuff->width, stuff->height);
    return ProcVector[X_QueryBestSize](client);
}

// ---- Devices and the screen saver -------------------------------------------------------------

int SProcChangeKeyboardMapping(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xChangeKeyboardMappingReq>(client);
    if (!stuff) return BadLength;
    // The key code count, the first key code and the number of symbols for each key are single
    // bytes, so only the 32-bit key symbols need swapping.
    SwapLongsAfter<xChangeKeyboardMappingReq>(client);
    return ProcVector[X_ChangeKeyboardMapping](client);
}

int SProcChangeKeyboardControl(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xChangeKeyboardControlReq>(client);
    if (!stuff) return BadLength;
    // As with window attributes, the mask names the values behind it, and each value fills 32 bits
    // even when the setting itself is small.
    SwapField(stuff->mask);
    SwapLongsAfter<xChangeKeyboardControlReq>(client);
    return ProcVector[X_ChangeKeyboardControl](client);
}

int SProcChangePointerControl(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xChangePointerControlReq>(client);
    if (!stuff) return BadLength;
    // A value of -1, which asks for the default, is 0xFFFF and comes out of the swap unchanged.
    SwapFields(stuff->accelNum, stuff->accelDenum, stuff->threshold);
    return ProcVector[X_ChangePointerControl](client);
}

int SProcSetScreenSaver(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xSetScreenSaverReq>(client);
    if (!stuff) return BadLength;
    // The blanking and exposure choices are single bytes; only the two times are 16-bit values.
    SwapFields(stuff->timeout, stuff->interval);
    return ProcVector[X_SetScreenSaver](client);
}

// Takes the same steps as SProcSimpleReq, except that the handler is named directly and not looked
// up from the request's first byte.
int SProcNoOperation(ClientPtr client) {
    // Any length is accepted: only the length field is swapped.
    SwapRequestLength(client);
    return ProcVector[X_NoOperation](client);
}
