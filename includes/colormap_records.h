// The colormap record, its cells, shared colour components and the record
// of a client's cells in another client's colormap.
#ifndef QZ_INCLUDES_COLORMAP_RECORDS_H
#define QZ_INCLUDES_COLORMAP_RECORDS_H

#include "basic_types.h"
#include "screen_records.h"

// Cell arrays and the colour components an operation works on.
constexpr int ChannelRed = 0;
constexpr int ChannelGreen = 1;
constexpr int ChannelBlue = 2;
constexpr int ChannelPixel = 3;  // the single map of classes without sub-maps (uses the red arrays)

// Visual classes whose cells clients can write have bit 0 set.
constexpr bool IsDynamicClass(int visualClass) {
    return (visualClass & 1) != 0;
}
// DirectColor and TrueColor keep three sub-maps (red, green, blue).
constexpr bool HasThreeSubmaps(int visualClass) {
    return (visualClass | 1) == DirectColor;
}

// ColormapRecord::flags
constexpr short ColormapIsDefault = 1;
constexpr short ColormapAllAllocated = 2;
constexpr short ColormapBeingCreated = 4;

// Special ColormapCell::refCount values.
constexpr short CellFree = 0;
constexpr short CellWritable = -1;   // owned by exactly one client
constexpr short CellTemporary = -2;  // taken for an internal user, not counted as allocated

// One colour component held in common by several writable cells of one
// AllocColorPlanes request; freed when refCount drops to 0.
struct SharedColor {
    CARD16 value;
    short refCount;  // cells pointing at it
};

struct ColormapCell {
    // Read according to shared.
    union {
        struct {
            CARD16 red, green, blue;
        } local;
        struct {
            SharedColor *red, *green, *blue;
        } sharedColor;
    } color;
    short refCount;  // 0 free, n > 0 read-only n times, CellWritable, CellTemporary
    Bool shared;
};
using EntryPtr = ColormapCell*;

// One block holds the record and, behind it, the red cell array, count
// table and pixel-list table; classes with three sub-maps repeat the three
// parts for green and blue.
struct ColormapRecord {
    VisualPtr visual;
    short visualClass;
    Colormap id;
    ScreenPtr screen;
    short flags;                       // ColormapIsDefault | ColormapAllAllocated | ColormapBeingCreated
    int freeRed, freeGreen, freeBlue;  // free cells per array; one-array maps use freeRed
    int* pixelCountRed;                // MAXCLIENTS counts, by client index
    int* pixelCountGreen;
    int* pixelCountBlue;
    CARD32** clientPixelsRed;  // MAXCLIENTS lists of pixelCount pixels, or none
    CARD32** clientPixelsGreen;
    CARD32** clientPixelsBlue;
    ColormapCell* redCells;  // colormapEntries cells each
    ColormapCell* greenCells;
    ColormapCell* blueCells;
    PrivateSlot* privates;  // colormapPrivateCount slots, or none
};

// A client's cells in a colormap it did not create: the value of a
// ResourceTypeColormapCells resource.
struct ClientCellsRecord {
    Colormap colormapId;
    int clientIndex;
};

#endif
