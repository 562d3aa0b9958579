// The extension registry: major opcodes, event and error ranges of the
// registered extensions.
#ifndef QZ_XSERVER_DIX_DX_EXTN_H
#define QZ_XSERVER_DIX_DX_EXTN_H

#include "dixstruct.h"

// The minor opcode of the client's current request: 0 for core requests.
[[nodiscard]] unsigned short MinorOpcodeOfRequest(ClientPtr client);
// Calls every close-down procedure and empties the registry, at the end of
// every generation.
void CloseDownExtensions();

#endif
