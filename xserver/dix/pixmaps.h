// Drawables and pixmaps: the single-block allocation of a pixmap and its
// pixels, the per-screen cache of one scratch pixmap header (a pixmap
// record that borrows pixel memory owned by its user), the pixmap
// resource's delete procedure and the CreatePixmap and FreePixmap requests.
#ifndef QZ_XSERVER_DIX_PIXMAPS_H
#define QZ_XSERVER_DIX_PIXMAPS_H

#include <cstddef>

#include "client_records.h"
#include "pixmap_records.h"

// The largest width or height of a pixmap: every pixmap must fit in a box
// of signed 16-bit coordinates.
constexpr unsigned kMaxPixmapSide = 32767;

// One zeroed block of the pixmap record followed by pixelBytes bytes, or
// null when the sum overflows or no memory is left. The framebuffers point
// the record's data just behind it. screen is not used. A large block comes
// zeroed from the system (the kernel's zero pages), so making it costs
// nothing until it is drawn.
[[nodiscard]] PixmapPtr AllocatePixmap(ScreenPtr screen, size_t pixelBytes);
// Frees a block from AllocatePixmap, giving its bytes back to the client
// pixmap budget when they were counted. Ignores null.
void DeallocatePixmap(PixmapPtr pixmap);

// The client pixmap budget: the pixel bytes that the pixmaps made by
// CreatePixmap may hold together. 0 (the default) takes the share of the
// usable memory that server_limits.h names, worked out at first use; a
// server built for the tests may set it before the server starts.
extern size_t clientPixmapBudget;
// Counts bytes against the budget; false, counting nothing, when they do
// not fit in what is left.
[[nodiscard]] bool ReserveClientPixmapBytes(size_t bytes);
void ReleaseClientPixmapBytes(size_t bytes);
// The bytes counted now.
size_t ClientPixmapBytes();

// A pixmap record describing data (which the caller keeps owning): the
// screen's cached header, or a new one from the screen's CreatePixmap,
// refilled through ModifyPixmapHeader. Null when no header could be had.
[[nodiscard]] PixmapPtr GetScratchPixmapHeader(ScreenPtr screen, int width, int height, int depth, int bitsPerPixel,
                                               int rowBytes, pointer data);
// Gives a scratch header back: it forgets the borrowed memory and goes into
// the screen's cache, or is destroyed when the cache is full. Ignores null.
void FreeScratchPixmapHeader(PixmapPtr pixmap);

// Empties the screen's scratch cache at the start of a generation (the
// first header is made on first use).
[[nodiscard]] Bool CreateScratchPixmapsForScreen(int screenIndex);
// Destroys the screen's cached header at the end of a generation.
void FreeScratchPixmapsForScreen(int screenIndex);

// Delete procedure of ResourceTypePixmap: gives up the resource's
// reference through the pixmap's screen.
int dixDestroyPixmap(pointer value, XID id);

// CreatePixmap (53) and FreePixmap (54).
int ProcCreatePixmap(ClientPtr client);
int ProcFreePixmap(ClientPtr client);

#endif
