// Core drawing and image requests: the drawing prologue with the client's
// one-entry drawable/GC cache, the requests ClearArea (61) to
// ImageText16 (77), and DoGetImage with its chunked output.
#ifndef QZ_XSERVER_DIX_DRAWING_H
#define QZ_XSERVER_DIX_DRAWING_H

#include "client_records.h"
#include <cstddef>

#include "basic_types.h"

// Finds the drawable and the GC (through the client's cache), checks that
// they agree in depth and screen, fills the cache and validates the GC
// when its serial number differs from the drawable's. Success, or
// BadDrawable / BadGC (with the id as error value) or BadMatch.
[[nodiscard]] int DrawingPrologue(ClientPtr client, XID drawableId, XID gcId, DrawablePtr* drawable, GCPtr* gc);

// Writes a GetImage reply and its image to the client in chunks of at most
// 8192 bytes (or one row). With imageOut given, allocates one block of the
// reply followed by all image data instead, stores it there and writes
// nothing; the caller frees it with Xfree.
int DoGetImage(ClientPtr client, int format, XID drawableId, int x, int y, int width, int height, CARD32 planeMask,
               char** imageOut);

// The lines of one GetImage chunk for rows of rowBytes: 0 for an empty
// image, 1 for rows of 8192 bytes or more, else as many as fit 8192 bytes.
[[nodiscard]] int GetImageLinesPerChunk(std::size_t rowBytes, int height);

int ProcClearToBackground(ClientPtr client);
int ProcCopyArea(ClientPtr client);
int ProcCopyPlane(ClientPtr client);
int ProcPolyPoint(ClientPtr client);
int ProcPolyLine(ClientPtr client);
int ProcPolySegment(ClientPtr client);
int ProcPolyRectangle(ClientPtr client);
int ProcPolyArc(ClientPtr client);
int ProcFillPoly(ClientPtr client);
int ProcPolyFillRectangle(ClientPtr client);
int ProcPolyFillArc(ClientPtr client);
int ProcPutImage(ClientPtr client);
int ProcGetImage(ClientPtr client);
// PolyText8 (74) and PolyText16 (75).
int ProcPolyText(ClientPtr client);
int ProcImageText8(ClientPtr client);
int ProcImageText16(ClientPtr client);

// The byte-swapped forms: swap the request's multi-byte fields in place,
// then call the handler above. Images and text items are not swapped.
int SProcClearToBackground(ClientPtr client);
int SProcCopyArea(ClientPtr client);
int SProcCopyPlane(ClientPtr client);
int SProcFillPoly(ClientPtr client);
int SProcPutImage(ClientPtr client);
int SProcGetImage(ClientPtr client);
// PolyText8 and PolyText16.
int SProcPolyText(ClientPtr client);
// ImageText8 and ImageText16.
int SProcImageText(ClientPtr client);

#endif
