#include "dix/dx_prvt.h"

#include "os.h"

int screenPrivateCount = 0;
int windowPrivateCount = 0;
int gcPrivateCount = 0;
int clientPrivateCount = 0;
int colormapPrivateCount = 0;

int clientPrivateLen = 0;
unsigned* clientPrivateSizes = nullptr;
unsigned totalClientSize = sizeof(ClientRecord);

void ResetScreenPrivates() {
    screenPrivateCount = 0;
}

void ResetWindowPrivates() {
    windowPrivateCount = 0;
}

void ResetGCPrivates() {
    gcPrivateCount = 0;
}

void ResetColormapPrivates() {
    colormapPrivateCount = 0;
}

void ResetClientPrivates() {
    clientPrivateCount = 0;
    clientPrivateLen = 0;
    Xfree(clientPrivateSizes);
    clientPrivateSizes = nullptr;
    totalClientSize = sizeof(ClientRecord);
}

// No layer takes a client private index yet, so a client carries no slots.
// FIXME: lay out the slots and areas once client private indices exist.
Bool InitClientPrivates(ClientPtr client) {
    client->devPrivates = nullptr;
    return TRUE;
}
