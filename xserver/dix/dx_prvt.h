// Private storage: per-generation private indices of screens, windows, GCs,
// clients and colormaps, and the layout of client private areas.
#ifndef QZ_XSERVER_DIX_DX_PRVT_H
#define QZ_XSERVER_DIX_DX_PRVT_H

#include "dixstruct.h"

// Indices handed out in the current generation, one counter per kind.
extern int screenPrivateCount;
extern int windowPrivateCount;
extern int gcPrivateCount;
extern int clientPrivateCount;
extern int colormapPrivateCount;

// The client size table: entries, bytes per index, and the bytes of one
// client record with its slots and areas.
extern int clientPrivateLen;
extern unsigned* clientPrivateSizes;
extern unsigned totalClientSize;

void ResetScreenPrivates();
void ResetWindowPrivates();
void ResetGCPrivates();
void ResetColormapPrivates();
void ResetClientPrivates();

// Lays out the client's private slots; false when the server client's
// separate slot array cannot be allocated.
[[nodiscard]] Bool InitClientPrivates(ClientPtr client);

#endif
