// The cursor record and its (possibly shared) image.
#ifndef QZ_INCLUDES_CURSOR_RECORDS_H
#define QZ_INCLUDES_CURSOR_RECORDS_H

#include "basic_types.h"

// Size and hot spot of a cursor, as its makers take them.
struct CursorMetrics {
    CARD16 width, height;
    INT16 xHot, yHot;
};

// A cursor's bitmaps. Each bitmap is height rows of ((width + 31) / 32) * 4
// bytes, in the bit order of the screen's depth-1 images.
struct CursorImage {
    unsigned char* source;
    unsigned char* mask;
    CARD16 width, height;
    INT16 xHot, yHot;
    // -1: lives in its cursor's block and belongs to it alone; n >= 1: a
    // shared glyph image held by n cursors.
    int refCount;
    pointer screenPrivates[MAXSCREENS];  // the software cursor's realized form per screen
};
using CursorImagePtr = CursorImage*;

// Bytes per row of a cursor bitmap of the given width.
constexpr size_t CursorBitmapRowBytes(unsigned width) {
    return ((width + 31) / 32) * 4;
}

struct CursorRecord {
    CursorImagePtr image;
    CARD16 foreRed, foreGreen, foreBlue;
    CARD16 backRed, backGreen, backBlue;
    int refCount;  // the resource, each window using it, each grab naming it
};

#endif
