#include "dix/dx_extn.h"

// No extension registers yet: every request is a core request, whose minor
// opcode is 0, and there is nothing to close down.

unsigned short MinorOpcodeOfRequest(ClientPtr) {
    return 0;
}

void CloseDownExtensions() {}
