#include "dix/dx_gc.h"

// Until GCs exist a screen has no scratch GCs and no default stipple; its
// in-use mask stays all ones, so none is ever handed out.

Bool CreateGCperDepth(int) {
    return TRUE;
}

void FreeGCperDepth(int) {}

Bool CreateDefaultStipple(int) {
    return TRUE;
}

void FreeDefaultStipple(int) {}
