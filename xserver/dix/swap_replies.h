// Byte-swapped replies, events, errors and the connection setup answer:
// what goes to a client whose byte order differs from the server's. Reply
// heads are swapped in place (the buffer is the handler's own) and written;
// list data goes through the client's swapped-data writer; data the server
// keeps is swapped into a copy; events and errors are swapped into a copy;
// the setup block, which the server keeps, is swapped into a temporary.
#ifndef QZ_XSERVER_DIX_SWAP_REPLIES_H
#define QZ_XSERVER_DIX_SWAP_REPLIES_H

#include <X11/Xproto.h>

#include "client_records.h"

// ---- Swapped-data writers: (client, byte count, data), each ending in WriteToClient.
// Swaps byte count / 4 32-bit words in place and writes them.
void Swap32Write(ClientPtr client, int size, void* data);
// Write the data as swapped 32-bit (16-bit) values through a temporary,
// leaving the data itself as it was; a trailing part smaller than one value
// is not written. A temporary that cannot be had only makes the chunks smaller.
void CopySwap32Write(ClientPtr client, int size, void* data);
void CopySwap16Write(ClientPtr client, int size, void* data);
// Swaps byte count / 8 motion-history entries in place and writes byte count bytes.
void SwapTimeCoordWrite(ClientPtr client, int size, void* data);
// Swaps byte count / 8 QueryColors colour entries in place and writes byte count bytes.
void SQColorsExtend(ClientPtr client, int size, void* data);

// ---- Reply swappers of ReplySwapVector: (client, byte count, reply head).
void SGenericReply(ClientPtr client, int size, void* reply);
void SGetWindowAttributesReply(ClientPtr client, int size, void* reply);
void SGetGeometryReply(ClientPtr client, int size, void* reply);
void SQueryTreeReply(ClientPtr client, int size, void* reply);
void SInternAtomReply(ClientPtr client, int size, void* reply);
void SGetAtomNameReply(ClientPtr client, int size, void* reply);
void SGetPropertyReply(ClientPtr client, int size, void* reply);
void SListPropertiesReply(ClientPtr client, int size, void* reply);
void SGetSelectionOwnerReply(ClientPtr client, int size, void* reply);
void SQueryPointerReply(ClientPtr client, int size, void* reply);
void SGetMotionEventsReply(ClientPtr client, int size, void* reply);
void STranslateCoordsReply(ClientPtr client, int size, void* reply);
void SGetInputFocusReply(ClientPtr client, int size, void* reply);
void SQueryKeymapReply(ClientPtr client, int size, void* reply);
void SQueryFontReply(ClientPtr client, int size, void* reply);
void SQueryTextExtentsReply(ClientPtr client, int size, void* reply);
void SListFontsReply(ClientPtr client, int size, void* reply);
void SListFontsWithInfoReply(ClientPtr client, int size, void* reply);
void SGetFontPathReply(ClientPtr client, int size, void* reply);
void SGetImageReply(ClientPtr client, int size, void* reply);
void SListInstalledColormapsReply(ClientPtr client, int size, void* reply);
void SAllocColorReply(ClientPtr client, int size, void* reply);
void SAllocNamedColorReply(ClientPtr client, int size, void* reply);
void SAllocColorCellsReply(ClientPtr client, int size, void* reply);
void SAllocColorPlanesReply(ClientPtr client, int size, void* reply);
void SQueryColorsReply(ClientPtr client, int size, void* reply);
void SLookupColorReply(ClientPtr client, int size, void* reply);
void SQueryBestSizeReply(ClientPtr client, int size, void* reply);
void SGetKeyboardMappingReply(ClientPtr client, int size, void* reply);
void SGetKeyboardControlReply(ClientPtr client, int size, void* reply);
void SGetPointerControlReply(ClientPtr client, int size, void* reply);
void SGetScreenSaverReply(ClientPtr client, int size, void* reply);
void SGetPointerMappingReply(ClientPtr client, int size, void* reply);
void SGetModifierMappingReply(ClientPtr client, int size, void* reply);

// ---- Font replies.
// Swaps the six 16-bit fields of a 12-byte character-info record in place.
void SwapCharInfo(xCharInfo* info);
// Swaps the font-information part of a QueryFont or ListFontsWithInfo reply.
void SwapFontInfo(xQueryFontReply* reply);
// Swaps a whole QueryFont (withCharInfos) or ListFontsWithInfo reply of
// size bytes: head, properties and, when asked, the character infos. The
// counts are read before they are swapped; nothing past size is touched.
void SwapFont(xQueryFontReply* reply, int size, bool withCharInfos);

// ---- Event swappers of EventSwapVector: (source, destination). Each writes
// the whole 32-byte destination: the event's fields in the client's order,
// zeros where the event has no field; the source stays as it was.
void SErrorEvent(xEvent* from, xEvent* to);
void SKeyButtonPtrEvent(xEvent* from, xEvent* to);
void SEnterLeaveEvent(xEvent* from, xEvent* to);
void SFocusEvent(xEvent* from, xEvent* to);
void SKeymapNotifyEvent(xEvent* from, xEvent* to);
void SExposeEvent(xEvent* from, xEvent* to);
void SGraphicsExposureEvent(xEvent* from, xEvent* to);
void SNoExposureEvent(xEvent* from, xEvent* to);
void SVisibilityEvent(xEvent* from, xEvent* to);
void SCreateNotifyEvent(xEvent* from, xEvent* to);
void SDestroyNotifyEvent(xEvent* from, xEvent* to);
void SUnmapNotifyEvent(xEvent* from, xEvent* to);
void SMapNotifyEvent(xEvent* from, xEvent* to);
void SMapRequestEvent(xEvent* from, xEvent* to);
void SReparentEvent(xEvent* from, xEvent* to);
void SConfigureNotifyEvent(xEvent* from, xEvent* to);
void SConfigureRequestEvent(xEvent* from, xEvent* to);
void SGravityEvent(xEvent* from, xEvent* to);
void SResizeRequestEvent(xEvent* from, xEvent* to);
void SCirculateEvent(xEvent* from, xEvent* to);
void SPropertyEvent(xEvent* from, xEvent* to);
void SSelectionClearEvent(xEvent* from, xEvent* to);
void SSelectionRequestEvent(xEvent* from, xEvent* to);
void SSelectionNotifyEvent(xEvent* from, xEvent* to);
void SColormapEvent(xEvent* from, xEvent* to);
void SClientMessageEvent(xEvent* from, xEvent* to);
void SMappingEvent(xEvent* from, xEvent* to);

// ---- Connection setup.
// The 8-byte setup prefix (accepted or refused) swapped into a copy and
// written.
void SwapConnSetupPrefix(const xConnSetupPrefix* from, xConnSetupPrefix* to);
void WriteSConnSetupPrefix(ClientPtr client, const xConnSetupPrefix* prefix);
// The setup block swapped into a temporary of size bytes and written; the
// client is marked to be closed when no temporary can be had. The counts
// of formats, screens, depths and visuals come from the screen records.
void WriteSConnectionInfo(ClientPtr client, int size, const char* block);
// Swaps a whole block of size bytes from from into to; false when the
// screen records describe more than size bytes.
[[nodiscard]] bool SwapConnSetupInfo(const char* from, char* to, size_t size);

#endif
