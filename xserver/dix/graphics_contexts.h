// Graphics contexts: creation with the protocol defaults, value changes,
// validation, freeing, the per-screen scratch GCs and the default stipple.
#ifndef QZ_XSERVER_DIX_GRAPHICS_CONTEXTS_H
#define QZ_XSERVER_DIX_GRAPHICS_CONTEXTS_H

#include <X11/Xproto.h>

#include "graphics_context_records.h"
#include "basic_types.h"

// One entry of a value list: a plain value, or a record for the tile,
// stipple, font and clip mask.
union ChangeGCVal {
    CARD32 val;
    pointer ptr;
};
using ChangeGCValPtr = ChangeGCVal*;

// The offending value of the last failed component.
extern XID clientErrorValue;

// A GC for the drawable's screen and depth with the protocol defaults,
// set up by the screen's CreateGC, then changed by the masked values
// (identifiers for pixmaps and fonts). status receives Success or an X
// error; none on failure.
[[nodiscard]] GCPtr CreateGC(DrawablePtr drawable, CARD32 mask, XID* values, int* status);
// A GC of the screen with the scratch defaults (no stipple, graphics
// exposures on until the caller turns them off); none on failure.
[[nodiscard]] GCPtr CreateScratchGC(ScreenPtr screen, unsigned depth);
// Applies the masked components lowest bit first from exactly one of
// values (identifiers) and pointers (records); stops at the first bad
// value, always calls the GC's ChangeGC. Success or an X error code.
int dixChangeGC(ClientPtr client, GCPtr gc, CARD32 mask, CARD32* values, ChangeGCValPtr pointers);
// dixChangeGC without a client; with pointerFlag the tile, stipple, font
// and clip mask words hold records.
int DoChangeGC(GCPtr gc, CARD32 mask, XID* values, int pointerFlag);
// DoChangeGC with identifiers.
int ChangeGC(GCPtr gc, CARD32 mask, XID* values);
// Copies the masked components from source to destination, continuing
// past an unknown bit (BadValue with the mask); Success, BadAlloc or
// BadValue.
int CopyGC(GCPtr source, GCPtr destination, CARD32 mask);
// Replaces the dash list by count entries (stored twice when count is
// odd); an entry 0 is BadValue with value 0. Success, BadValue or BadAlloc.
int SetDashes(GCPtr gc, unsigned offset, unsigned count, const unsigned char* list);
// The clip kind of the rectangles in the protocol ordering (Unsorted ...
// YXBanded), or -1 when they break it or the ordering is unknown.
[[nodiscard]] int VerifyRectOrder(int count, const xRectangle* rects, int ordering);
// A client clip of the rectangles at the origin; BadMatch when they break
// the ordering, BadAlloc when no copy can be made.
int SetClipRects(GCPtr gc, int xOrigin, int yOrigin, int count, const xRectangle* rects, int ordering);
// Frees the GC and what it holds; the delete procedure of GC resources.
int FreeGC(pointer value, XID id);
// Brings the GC up to date for the drawable and takes its serial number.
void ValidateGC(DrawablePtr drawable, GCPtr gc);
// Replaces the selectMask bits of the GC's change mask by those of
// newDataMask; when any selected bit is now set the GC counts as changed
// (serial bit 31), so that its next use validates it again.
void SetGCMask(GCPtr gc, CARD32 selectMask, CARD32 newDataMask);
// A free pooled GC of the depth, reset to the scratch defaults, or a new
// one; none when none can be made. Give it back with FreeScratchGC.
[[nodiscard]] GCPtr GetScratchGC(unsigned depth, ScreenPtr screen);
void FreeScratchGC(GCPtr gc);

// Make and free one scratch GC per depth of the screen.
[[nodiscard]] Bool CreateGCperDepth(int screenIndex);
void FreeGCperDepth(int screenIndex);
// Make and free the screen's default 16 x 16 stipple.
[[nodiscard]] Bool CreateDefaultStipple(int screenIndex);
void FreeDefaultStipple(int screenIndex);

// Requests CreateGC (55), ChangeGC (56), CopyGC (57), SetDashes (58),
// SetClipRectangles (59) and FreeGC (60), and the byte-swapped forms of the
// first five (FreeGC swaps as a plain resource request).
int ProcCreateGC(ClientPtr client);
int ProcChangeGC(ClientPtr client);
int ProcCopyGC(ClientPtr client);
int ProcSetDashes(ClientPtr client);
int ProcSetClipRectangles(ClientPtr client);
int ProcFreeGC(ClientPtr client);
int SProcCreateGC(ClientPtr client);
int SProcChangeGC(ClientPtr client);
int SProcCopyGC(ClientPtr client);
int SProcSetDashes(ClientPtr client);
int SProcSetClipRectangles(ClientPtr client);

#endif
