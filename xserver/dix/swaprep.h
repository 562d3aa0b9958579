// Byte-swapped replies, errors and the connection setup answer: what goes
// to a client whose byte order differs from the server's. Reply heads are
// swapped in place (the buffer is the handler's own) and written; errors
// are swapped into a copy; the setup block, which the server keeps, is
// swapped into a temporary.
#ifndef QZ_XSERVER_DIX_SWAPREP_H
#define QZ_XSERVER_DIX_SWAPREP_H

#include <X11/Xproto.h>

#include "dixstruct.h"

// Reply swappers of ReplySwapVector: (client, byte count, reply head).
void SGenericReply(ClientPtr client, int size, void* reply);
void SInternAtomReply(ClientPtr client, int size, void* reply);
void SGetImageReply(ClientPtr client, int size, void* reply);
void SGetAtomNameReply(ClientPtr client, int size, void* reply);
void SGetInputFocusReply(ClientPtr client, int size, void* reply);

// The swapper of event code 0: an error packet.
void SErrorEvent(xEvent* from, xEvent* to);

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
