// Private storage: the per-generation private indices of screens, windows,
// GCs, clients and colormaps, the per-index area sizes of windows, GCs and
// clients, and the layout of a record's slots and areas in its block.
//
// A window, GC or client block holds the record, then one slot per
// size-table entry, then the areas in index order; slot i points at its
// area, or is null for a size of 0. Areas start on slot boundaries (their
// sizes are rounded up to whole slots), so an area may hold pointers.
#ifndef QZ_XSERVER_DIX_PRIVATES_H
#define QZ_XSERVER_DIX_PRIVATES_H

#include "client_records.h"
#include "screen_records.h"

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

// The next index of the kind (cannot fail).
[[nodiscard]] int AllocateWindowPrivateIndex();
[[nodiscard]] int AllocateGCPrivateIndex();
[[nodiscard]] int AllocateClientPrivateIndex();
// The next screen index, with every screen's slot array grown to hold it
// (the new slot is not initialised); -1 on allocation failure.
[[nodiscard]] int AllocateScreenPrivateIndex();
// The next colormap index, with each screen's default colormap's slot
// array grown and init run on it; -1 on failure.
using InitCmapPrivFunc = Bool (*)(ColormapPtr colormap);
[[nodiscard]] int AllocateColormapPrivateIndex(InitCmapPrivFunc init);

// Asks for amount bytes of area at index in every window (GC, client)
// block of the screen; the largest request for an index wins. False on
// allocation failure, with nothing changed.
[[nodiscard]] Bool AllocateWindowPrivate(ScreenPtr screen, int index, unsigned amount);
[[nodiscard]] Bool AllocateGCPrivate(ScreenPtr screen, int index, unsigned amount);
[[nodiscard]] Bool AllocateClientPrivate(int index, unsigned amount);

// The bytes an area of amount bytes takes in a block: whole slots.
[[nodiscard]] constexpr size_t PrivateAreaBytes(unsigned amount) {
    return (size_t{amount} + sizeof(PrivateSlot) - 1) & ~(sizeof(PrivateSlot) - 1);
}

// Points the count slots at their areas, which follow the slot array in
// index order (sizes[i] of 0: a null slot). The record allocators of
// windows, GCs and clients call it on their blocks.
void LayOutPrivates(PrivateSlot* slots, int count, const unsigned* sizes);

// Lays out the client's private slots; false when the server client's
// separate slot array cannot be allocated.
[[nodiscard]] Bool InitClientPrivates(ClientPtr client);

#endif
