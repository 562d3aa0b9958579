// The common head of windows and pixmaps, and the pixmap record.
#ifndef QZ_INCLUDES_PIXMAP_RECORDS_H
#define QZ_INCLUDES_PIXMAP_RECORDS_H

#include "basic_types.h"

// A point of two signed 16-bit coordinates, x then y. Span lists are an
// array of these with a parallel array of widths.
struct PointRecord {
    short x, y;
};
using DDXPointPtr = PointRecord*;

// Values of DrawableHeader::kind.
constexpr CARD8 DRAWABLE_WINDOW = 0;
constexpr CARD8 DRAWABLE_PIXMAP = 1;
constexpr CARD8 UNDRAWABLE_WINDOW = 2;  // an InputOnly window: cannot be drawn on

// First member of WindowRecord and PixmapRecord, so a drawable can be
// handled through its head alone.
struct DrawableHeader {
    CARD8 kind;         // DRAWABLE_WINDOW, DRAWABLE_PIXMAP or UNDRAWABLE_WINDOW
    CARD8 windowClass;  // InputOutput or InputOnly for windows, 0 for pixmaps
    CARD8 depth;
    CARD8 bitsPerPixel;
    XID id;      // 0 for pixmaps the server makes for itself
    INT16 x, y;  // a window's absolute inside corner; 0 for pixmaps
    CARD16 width, height;
    ScreenPtr screen;
    CARD32 serialNumber;  // compared with a GC's to decide re-validation
};

// A pixmap. Framebuffer pixmaps keep their pixels just behind the record in
// the same block; a scratch header points at memory owned by its borrower.
struct PixmapRecord {
    DrawableHeader header;  // kind DRAWABLE_PIXMAP
    int refCount;           // the resource, window backgrounds/borders, GC tiles and cursors each hold one
    int rowBytes;           // bytes from one pixel row to the next
    pointer data;           // first pixel row
    size_t budgetBytes;     // pixel bytes counted against the client pixmap budget; 0 for the server's own
};

// A pixel value or a pixmap: a window's background and border, a GC's tile.
union PixUnion {
    PixmapPtr pixmap;
    CARD32 pixel;
};

// The serial-number counter of all drawables.
extern CARD32 globalSerialNumber;

// Restart value and ceiling of the serial-number counter: 0 is never handed out.
constexpr CARD32 SERIAL_NUMBER_LIMIT = 0x10000000;

// The serial number that follows n: n + 1, or 1 when that exceeds the limit.
constexpr CARD32 SerialNumberAfter(CARD32 n) {
    return n >= SERIAL_NUMBER_LIMIT ? 1 : n + 1;
}

// Takes the next drawable serial number from globalSerialNumber.
inline CARD32 NEXT_SERIAL_NUMBER() {
    globalSerialNumber = SerialNumberAfter(globalSerialNumber);
    return globalSerialNumber;
}

#endif
