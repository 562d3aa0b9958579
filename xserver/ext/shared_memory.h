// MIT-SHM 1.1: images and pixmaps in client System V shared-memory
// segments. A client attaches a segment under an id of its own (Attach),
// then has images drawn from it (PutImage), has drawables read into it
// (GetImage) or makes a pixmap whose pixels are the segment's bytes
// (CreatePixmap). All Attach ids of one shmid share one server attachment.
#ifndef QZ_XSERVER_EXT_SHARED_MEMORY_H
#define QZ_XSERVER_EXT_SHARED_MEMORY_H

#include <sys/ipc.h>
#include <sys/types.h>

#include <cstddef>

#include "extension_services.h"
#include "basic_types.h"
#include "screen_records.h"

// How a screen makes shared pixmaps and draws shared images. CreatePixmap
// may be null: that screen offers no shared pixmaps.
struct ShmFuncs {
    // A pixmap of width x height at depth whose pixels are the bytes at
    // address (rows padded for the depth); none when it cannot be made.
    PixmapPtr (*CreatePixmap)(ScreenPtr screen, int width, int height, int depth, char* address);
    // Draws the source rectangle of the total width x total height image
    // at address onto the drawable through the validated GC.
    void (*PutImage)(DrawablePtr drawable, GCPtr gc, int depth, unsigned int format, int totalWidth, int totalHeight,
                     int srcX, int srcY, int srcWidth, int srcHeight, int dstX, int dstY, char* address);
};
using ShmFuncsPtr = const ShmFuncs*;

// Registers the extension MIT-SHM, once per server generation, after the
// screens were set up.
void ShmExtensionInit();

// ShmRegisterFbFuncs, which the generic screen set-up calls for every
// screen with framebuffer memory, is declared in extension_services.h.

// For a device layer: the screen's procedures, or the pixmap format its
// shared pixmaps need (0: no preference). Nothing in this server calls
// them; ShmExtensionInit reads both. Cleared at the end of a generation.
void ShmRegisterFuncs(ScreenPtr screen, ShmFuncsPtr funcs);
void ShmSetPixmapFormat(ScreenPtr screen, int format);

// The framebuffer procedures and the generic image put through a
// temporary pixmap of the source rectangle.
[[nodiscard]] PixmapPtr fbShmCreatePixmap(ScreenPtr screen, int width, int height, int depth, char* address);
void fbShmPutImage(DrawablePtr drawable, GCPtr gc, int depth, unsigned int format, int totalWidth, int totalHeight,
                   int srcX, int srcY, int srcWidth, int srcHeight, int dstX, int dstY, char* address);
void miShmPutImage(DrawablePtr drawable, GCPtr gc, int depth, unsigned int format, int totalWidth, int totalHeight,
                   int srcX, int srcY, int srcWidth, int srcHeight, int dstX, int dstY, char* address);

// The System V rule for a client's Attach: with a known identity, user 0
// may attach anything, the segment's owner or creator is judged by the
// owner bits, a member of its group or its creator's group by the group
// bits, anyone else by the other bits; without one (TCP) by the other bits
// alone. Read-only needs read, read-write needs read and write.
[[nodiscard]] bool ShmAttachPermitted(const struct ipc_perm& perm, bool identityKnown, uid_t uid, gid_t gid,
                                      bool readOnly);

// What QueryVersion announces in this generation (after ShmExtensionInit).
[[nodiscard]] bool ShmSharedPixmapsOffered();
[[nodiscard]] int ShmPixmapFormat();

#endif
