/*
 * Serves the MIT-SHM extension: a client names a System V segment, and image transfers and pixmaps
 * then use that memory instead of sending pixels through the connection. ShmExtensionInit reads
 * the per-screen functions and formats registered before it, then hooks up the dispatchers, the
 * event swapper and the DestroyPixmap wrapper. Requests in the other byte order are swapped in
 * place and passed to the same handlers. Attach ids and shared pixmaps hold counted references on
 * one record per segment, and the last to go detaches it. The image requests check offset and size
 * against that record before they touch the memory.
 */
#include "ext/shared_memory.h"

#include <X11/Xproto.h>
#include <X11/extensions/shmproto.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdint>

#include "core_services.h"
#include "dix/drawing.h"
#include "dix/extensions.h"
#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "dix/swap_requests.h"
#include "dix/pixmaps.h"
#include "client_records.h"
#include "extension_records.h"
#include "graphics_context_records.h"
#include "region/regions.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "resource_records.h"
#include "window_records.h"

namespace {

// One System V segment the server holds attached, shared by every Attach
// id of its shmid and every shared pixmap made in it.
struct ShmSegmentRecord {
    ShmSegmentRecord* next;
    int shmid;
    int refcnt;        // one per Attach id and one per living shared pixmap
    char* addr;        // where the server attached it
    // Fixed by the Attach that made the record. Later ones reuse the mapping and never remap it,
    // so a request for write access is refused while this is false.
    bool writable;     // false when the server attached it read-only
    std::size_t size;  // bytes, from the segment's status at the first Attach
};

// The value of one Attach id: the shared record and this Attach's mode.
struct ShmAttachRecord {
    ShmSegmentRecord* segment;
    // Kept per id: a read-only id cannot be the target of GetImage or CreatePixmap even when
    // another Attach made the shared mapping writable.
    bool readOnly;
};

// A living shared pixmap and the segment its pixels are in. The pixmap can
// outlive its id (window background, GC tile), so the reference is given
// up when the pixmap itself is destroyed, not when its id is freed.
struct ShmPixmapLink {
    ShmPixmapLink* next;
    PixmapPtr pixmap;
    ShmSegmentRecord* segment;
};

// Without a CreatePixmap entry, a single screen left on these functions makes ShmExtensionInit
// turn shared pixmaps off for the whole server.
constexpr ShmFuncs miFuncs = {.CreatePixmap = nullptr, .PutImage = miShmPutImage};
constexpr ShmFuncs fbFuncs = {.CreatePixmap = fbShmCreatePixmap, .PutImage = fbShmPutImage};

// Holds at most one record per shmid, because ProcShmAttach searches the list before it attaches
// anything.
ShmSegmentRecord* Shmsegs = nullptr;
ShmPixmapLink* shmPixmaps = nullptr;
// Filled by the register functions before ShmExtensionInit runs, which puts miFuncs where nothing
// was registered. Only the pointer is stored, so the function table must outlive its use here.
ShmFuncsPtr shmFuncs[MAXSCREENS] = {};
int shmPixFormat[MAXSCREENS] = {};
// What each wrapped screen had as DestroyPixmap, by screen index; ShmDestroyPixmap calls on
// through it.
DestroyPixmapProcPtr shmDestroyPixmap[MAXSCREENS] = {};
bool sharedPixmaps = false;
int pixmapFormat = 0;
// Zero until ShmExtensionInit creates the type. Attach ids are looked up by this type, so an id of
// some other kind of resource is answered with BadShmSegCode.
RESTYPE ShmSegType = 0;
unsigned char ShmReqCode = 0;
int ShmCompletionCode = 0;
int BadShmSegCode = 0;

// Row bytes of width pixels at depth in 64 bits, with the server's padding.
std::uint64_t RowBytes(std::uint64_t width, int depth) {
    // The depth indexes the table directly, so callers must have checked it first. Width is
    // rounded up to whole padding units, then turned into bytes: with padRoundUp 31, padPixelsLog2
    // 5 and padBytesLog2 2, a width of 33 gives (33 + 31) >> 5 = 2 units, and 2 << 2 = 8 bytes.
    const PixmapPaddingRecord& pad = PixmapWidthPaddingInfo[depth];
    return ((width + static_cast<std::uint64_t>(pad.padRoundUp)) >> pad.padPixelsLog2) << pad.padBytesLog2;
}

// Gives up one reference; the last one detaches the segment. The segment
// itself is never removed: that is its creator's business.
void ReleaseSegment(ShmSegmentRecord* segment) {
    if (--segment->refcnt > 0) return;
    shmdt(segment->addr);
    // Walking the links rather than the records lets the head and a middle record be unlinked the
    // same way. The record must leave the list before it is freed, or the next Attach would search
    // through freed memory.
    for (ShmSegmentRecord** link = &Shmsegs; *link; link = &(*link)->next) {
        if (*link == segment) {
            *link = segment->next;
            break;
        }
    }
    Xfree(segment);
}

// Delete procedure of an Attach id.
int ShmDetachSegment(pointer value, XID) {
    // Runs whenever an Attach id is freed, by ProcShmDetach or by the resource code. The segment
    // pointer is read out before the attach record goes; the segment stays attached while other
    // ids or shared pixmaps still count on it.
    auto* attach = static_cast<ShmAttachRecord*>(value);
    ShmSegmentRecord* segment = attach->segment;
    Xfree(attach);
    ReleaseSegment(segment);
    return Success;
}

// The screen's DestroyPixmap, wrapped: the destruction of a shared pixmap
// gives up its reference on the segment after its pixels are gone.
Bool ShmDestroyPixmap(PixmapPtr pixmap) {
    ShmSegmentRecord* segment = nullptr;
    // Only the call that drops the last reference destroys the pixmap. With a higher count the
    // link stays, since the pixels are still in use. An ordinary pixmap is simply not found in the
    // list, and segment stays null.
    if (pixmap->refCount <= 1) {
        for (ShmPixmapLink** link = &shmPixmaps; *link; link = &(*link)->next) {
            if ((*link)->pixmap == pixmap) {
                ShmPixmapLink* gone = *link;
                *link = gone->next;
                segment = gone->segment;
                Xfree(gone);
                break;
            }
        }
    }
    // The link is already freed, so the segment is remembered in a local. Releasing it before this
    // call could unmap memory the pixmap still points to.
    const Bool result = shmDestroyPixmap[pixmap->header.screen->index](pixmap);
    if (segment) ReleaseSegment(segment);
    return result;
}

// Forgets the registrations, so that the screens of the next server generation must register again
// before ShmExtensionInit looks at the tables.
void ShmResetProc(ExtensionRecord*) {
    for (int i = 0; i < MAXSCREENS; i++) {
        shmFuncs[i] = nullptr;
        shmPixFormat[i] = 0;
    }
}

// The segment checks shared by the image requests: the id, then the
// offset (a multiple of 4, at most the size), then write access when the
// server is to write into the segment.
int CheckSegment(ClientPtr client, XID shmseg, CARD32 offset, bool writing, ShmSegmentRecord** out) {
    auto* attach = static_cast<ShmAttachRecord*>(LookupIDByType(shmseg, ShmSegType));
    if (!attach) {
        client->errorValue = shmseg;
        return BadShmSegCode;
    }
    ShmSegmentRecord* segment = attach->segment;
    // An offset equal to the size passes here, but then FitsSegment accepts only an image of zero
    // bytes.
    if ((offset & 3) != 0 || offset > segment->size) {
        client->errorValue = offset;
        return BadValue;
    }
    // Both modes count: the id may be read-only on a writable mapping, and writing through a
    // mapping attached read-only would fault in the server.
    if (writing && (attach->readOnly || !segment->writable)) return BadAccess;
    *out = segment;
    return Success;
}

// offset + bytes inside the segment; both below 2^33, so the sum cannot wrap.
[[nodiscard]] bool FitsSegment(const ShmSegmentRecord* segment, CARD32 offset, std::uint64_t bytes) {
    return std::uint64_t{offset} + bytes <= segment->size;
}

int ProcShmQueryVersion(ClientPtr client) {
    if (!RequestExactly<xShmQueryVersionReq>(client)) return BadLength;
    xShmQueryVersionReply reply{};
    reply.type = X_Reply;
    reply.sharedPixmaps = sharedPixmaps ? 1 : 0;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    reply.majorVersion = 1;
    reply.minorVersion = 1;
    // The reply has 16-bit fields for the server's effective ids, so larger ids are cut to their
    // low 16 bits.
    reply.uid = static_cast<CARD16>(geteuid());
    reply.gid = static_cast<CARD16>(getegid());
    reply.pixmapFormat = static_cast<CARD8>(pixmapFormat);
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length, reply.majorVersion, reply.minorVersion, reply.uid, reply.gid);
    }
    (void)WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcShmAttach(ClientPtr client) {
    const auto* stuff = RequestExactly<xShmAttachReq>(client);
    if (!stuff) return BadLength;
    if (!LegalNewID(stuff->shmseg, client)) {
        client->errorValue = stuff->shmseg;
        return BadIDChoice;
    }
    // The field is a whole byte on the wire, so values other than the two booleans are possible
    // and are refused here.
    if (stuff->readOnly != xTrue && stuff->readOnly != xFalse) {
        client->errorValue = stuff->readOnly;
        return BadValue;
    }
    const bool readOnly = stuff->readOnly == xTrue;
    const int shmid = static_cast<int>(stuff->shmid);
    struct shmid_ds status {};
    // The status is fetched on each Attach, also for a segment already in the list, so the
    // permission check below uses the current owner and mode.
    if (shmctl(shmid, IPC_STAT, &status) != 0) return BadAccess;
    // The right comes from the kernel's word on the peer, never from
    // anything the client says; a TCP client has only the other bits.
    uid_t uid = 0;
    gid_t gid = 0;
    const bool known = ClientPeerIdentity(client, &uid, &gid);
    // shmat would only test the server's own rights, which may be wider than the client's. This
    // check must therefore come before the segment is attached or an existing mapping is shared.
    if (!ShmAttachPermitted(status.shm_perm, known, uid, gid, readOnly)) return BadAccess;

    ShmSegmentRecord* segment = Shmsegs;
    while (segment && segment->shmid != shmid) segment = segment->next;
    // Allocated before the reference count or the list changes, so that running out of memory here
    // leaves nothing to undo.
    auto* attach = static_cast<ShmAttachRecord*>(Xalloc(sizeof(ShmAttachRecord)));
    if (!attach) return BadAlloc;
    if (segment) {
        // The server's existing mapping is read-only and is not replaced, since living references
        // may point into it.
        if (!readOnly && !segment->writable) {
            Xfree(attach);
            return BadAccess;
        }
        segment->refcnt++;
    } else {
        segment = static_cast<ShmSegmentRecord*>(Xalloc(sizeof(ShmSegmentRecord)));
        if (!segment) {
            Xfree(attach);
            return BadAlloc;
        }
        void* address = shmat(shmid, nullptr, readOnly ? SHM_RDONLY : 0);
        // shmat reports failure as the address -1, not as null.
        if (address == reinterpret_cast<void*>(-1)) {
            Xfree(segment);
            Xfree(attach);
            return BadAccess;
        }
        *segment = ShmSegmentRecord{
            .next = Shmsegs,
            .shmid = shmid,
            .refcnt = 1,
            .addr = static_cast<char*>(address),
            .writable = !readOnly,
            .size = static_cast<std::size_t>(status.shm_segsz),
        };
        Shmsegs = segment;
    }
    *attach = ShmAttachRecord{.segment = segment, .readOnly = readOnly};
    // A failed registration has already run ShmDetachSegment.
    if (!AddResource(stuff->shmseg, ShmSegType, attach)) return BadAlloc;
    return client->noClientException;
}

int ProcShmDetach(ClientPtr client) {
    const auto* stuff = RequestExactly<xShmDetachReq>(client);
    if (!stuff) return BadLength;
    if (!LookupIDByType(stuff->shmseg, ShmSegType)) {
        client->errorValue = stuff->shmseg;
        return BadShmSegCode;
    }
    // Freeing the id runs ShmDetachSegment, which does the actual release. Shared pixmaps made in
    // the segment keep it attached.
    FreeResource(stuff->shmseg, 0);
    return client->noClientException;
}

int ProcShmPutImage(ClientPtr client) {
    const auto* stuff = RequestExactly<xShmPutImageReq>(client);
    if (!stuff) return BadLength;
    DrawablePtr drawable = nullptr;
    GCPtr gc = nullptr;
    int status = DrawingPrologue(client, stuff->drawable, stuff->gc, &drawable, &gc);
    if (status != Success) return status;
    ShmSegmentRecord* segment = nullptr;
    // The segment is only read here, so a read-only id will do.
    status = CheckSegment(client, stuff->shmseg, stuff->offset, false, &segment);
    if (status != Success) return status;
    if (stuff->sendEvent != xTrue && stuff->sendEvent != xFalse) {
        client->errorValue = stuff->sendEvent;
        return BadValue;
    }
    const std::uint64_t totalWidth = stuff->totalWidth, totalHeight = stuff->totalHeight;
    std::uint64_t row = 0;
    switch (stuff->format) {
    case XYBitmap:
        // The depth is compared before RowBytes uses it as a table index; the two cases below do
        // the same against the drawable.
        if (stuff->depth != 1) return BadMatch;
        row = RowBytes(totalWidth, 1);
        break;
    case XYPixmap:
        if (stuff->depth != drawable->depth) return BadMatch;
        // One row of all planes together. Multiplied by the height it gives the size of the planes
        // laid out one after another.
        row = RowBytes(totalWidth, 1) * stuff->depth;
        break;
    case ZPixmap:
        if (stuff->depth != drawable->depth) return BadMatch;
        row = RowBytes(totalWidth, stuff->depth);
        break;
    default: client->errorValue = stuff->format; return BadValue;
    }
    // The whole image the client describes must be inside the segment, not just the part to be
    // drawn, because the drawing functions are handed the full width and height.
    if (!FitsSegment(segment, stuff->offset, row * totalHeight)) return BadAccess;
    if (stuff->srcX > totalWidth) {
        client->errorValue = stuff->srcX;
        return BadValue;
    }
    if (stuff->srcY > totalHeight) {
        client->errorValue = stuff->srcY;
        return BadValue;
    }
    // The start was checked first, so the error can name the size: srcX 90 and srcWidth 20 in a
    // total width of 100 reach 110, and errorValue becomes 20.
    if (std::uint64_t{stuff->srcX} + stuff->srcWidth > totalWidth) {
        client->errorValue = stuff->srcWidth;
        return BadValue;
    }
    if (std::uint64_t{stuff->srcY} + stuff->srcHeight > totalHeight) {
        client->errorValue = stuff->srcHeight;
        return BadValue;
    }

    char* image = segment->addr + stuff->offset;
    // PutImage has no stride argument and works out the row length from the width and left pad, so
    // the part drawn must end at the image's right edge for the rows to line up.
    const bool reachesRight = stuff->srcX + stuff->srcWidth == stuff->totalWidth;
    // The GC's own PutImage can read the segment in place if its idea of the layout matches.
    // ZPixmap needs full rows; the XY formats may pass srcX as the left pad, as long as it is
    // below the scanline pad. XYPixmap also needs the full height, because the distance between
    // planes follows from it. With a total width of 100, a ZPixmap part of width 100 goes direct
    // and one of width 60 does not.
    const bool direct =
        reachesRight && ((stuff->format == ZPixmap && stuff->srcX == 0) ||
                         (stuff->format != ZPixmap && stuff->srcX < screenInfo.bitmapScanlinePad &&
                          (stuff->format == XYBitmap || (stuff->srcY == 0 && stuff->srcHeight == stuff->totalHeight))));
    if (direct) {
        gc->ops->PutImage(drawable, gc, stuff->depth, stuff->dstX, stuff->dstY, stuff->srcWidth, stuff->srcHeight,
                          stuff->srcX, stuff->format, image + static_cast<std::size_t>(stuff->srcY) * row);
    } else {
        // The general path gets the whole image's dimensions along with the wanted part, so the
        // function can work out the true row length.
        ShmFuncsPtr funcs = shmFuncs[drawable->screen->index];
        if (!funcs) funcs = &miFuncs;
        funcs->PutImage(drawable, gc, stuff->depth, stuff->format, stuff->totalWidth, stuff->totalHeight, stuff->srcX,
                        stuff->srcY, stuff->srcWidth, stuff->srcHeight, stuff->dstX, stuff->dstY, image);
    }
    // Sent after the drawing calls have returned, which tells the client that the server has
    // finished with the image for this request. Event fields are in the server's byte order;
    // SShmCompletionEvent converts them for a swapped client.
    if (stuff->sendEvent == xTrue) {
        xShmCompletionEvent event{};
        event.type = static_cast<BYTE>(ShmCompletionCode);
        event.sequenceNumber = static_cast<CARD16>(client->sequence);
        event.drawable = stuff->drawable;
        event.minorEvent = X_ShmPutImage;
        event.majorEvent = ShmReqCode;
        event.shmseg = stuff->shmseg;
        event.offset = stuff->offset;
        WriteEventsToClient(client, 1, reinterpret_cast<xEvent*>(&event));
    }
    return client->noClientException;
}

int ProcShmGetImage(ClientPtr client) {
    const auto* stuff = RequestExactly<xShmGetImageReq>(client);
    if (!stuff) return BadLength;
    if (stuff->format != XYPixmap && stuff->format != ZPixmap) {
        client->errorValue = stuff->format;
        return BadValue;
    }
    DrawablePtr drawable = nullptr;
    int status = LookupRequestDrawable(client, stuff->drawable, &drawable, InputOnlyWindows::Refused);
    if (status != Success) return status;
    ShmSegmentRecord* segment = nullptr;
    // The image is written into the segment, so a read-only id or mapping is refused.
    status = CheckSegment(client, stuff->shmseg, stuff->offset, true, &segment);
    if (status != Success) return status;

    // Edges in 32 bits: a 16-bit position plus a 16-bit size.
    const int x = stuff->x, y = stuff->y, width = stuff->width, height = stuff->height;
    VisualID visual = 0;
    if (drawable->kind == DRAWABLE_WINDOW) {
        auto* window = reinterpret_cast<WindowPtr>(drawable);
        const int border = window->borderWidth;
        const ScreenPtr screen = drawable->screen;
        const int absX = drawable->x + x, absY = drawable->y + y;
        // A window is readable only where it is on the screen and inside its border. With a border
        // of 2 and a width of 100, x may start at -2 and x + width may reach 102.
        if (!window->realized || absX < 0 || absY < 0 || absX + width > screen->width ||
            absY + height > screen->height || x < -border || y < -border || x + width > border + drawable->width ||
            y + height > border + drawable->height)
            return BadMatch;
        // The nearest optional record up the tree holds the visual; a
        // tree without one has the screen's root visual.
        visual = screen->rootVisual;
        for (WindowPtr w = window; w; w = w->parent) {
            if (w->optional) {
                visual = w->optional->visualId;
                break;
            }
        }
    } else if (x < 0 || y < 0 || x + width > drawable->width || y + height > drawable->height) {
        return BadMatch;
    }

    const int depth = drawable->depth;
    std::uint64_t bytes = 0, planeBytes = 0;
    if (stuff->format == ZPixmap) {
        bytes = RowBytes(std::uint64_t(width), depth) * std::uint64_t(height);
    } else {
        // Mask bits above the drawable's depth must not count as planes. Shifting a 32-bit value
        // by 32 is undefined, hence the separate case. At depth 4 the mask is 15, so a planeMask
        // of 0xFA leaves two planes, 8 and 2.
        const CARD32 planes = depth >= 32 ? ~CARD32{0} : (CARD32{1} << depth) - 1;
        planeBytes = RowBytes(std::uint64_t(width), 1) * std::uint64_t(height);
        bytes = planeBytes * static_cast<std::uint64_t>(__builtin_popcount(stuff->planeMask & planes));
    }
    if (!FitsSegment(segment, stuff->offset, bytes)) return BadAccess;

    char* image = segment->addr + stuff->offset;
    // An empty rectangle or a plane mask without usable bits reads nothing, but the client still
    // gets its reply, with size 0.
    if (bytes != 0) {
        GetImageProcPtr getImage = drawable->screen->GetImage;
        if (stuff->format == ZPixmap) {
            getImage(drawable, x, y, width, height, ZPixmap, stuff->planeMask, image);
        } else {
            // Planes go out from the highest bit down, and an unselected plane takes no room. At
            // depth 4 with mask 10, plane 8 lands at the offset and plane 2 planeBytes after it,
            // which agrees with the popcount used for the size check.
            for (int bit = depth - 1; bit >= 0; bit--) {
                const CARD32 plane = CARD32{1} << bit;
                if (!(stuff->planeMask & plane)) continue;
                getImage(drawable, x, y, width, height, XYPixmap, plane, image);
                image += planeBytes;
            }
        }
    }

    xShmGetImageReply reply{};
    reply.type = X_Reply;
    reply.depth = static_cast<CARD8>(depth);
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    reply.visual = static_cast<CARD32>(visual);
    reply.size = static_cast<CARD32>(bytes);
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length, reply.visual, reply.size);
    }
    (void)WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcShmCreatePixmap(ClientPtr client) {
    const auto* stuff = RequestExactly<xShmCreatePixmapReq>(client);
    if (!stuff) return BadLength;
    client->errorValue = stuff->pid;
    if (!sharedPixmaps) return BadImplementation;
    if (!LegalNewID(stuff->pid, client)) {
        client->errorValue = stuff->pid;
        return BadIDChoice;
    }
    DrawablePtr drawable = nullptr;
    // An InputOnly window is accepted because the drawable serves only to pick the screen.
    int status = LookupRequestDrawable(client, stuff->drawable, &drawable, InputOnlyWindows::Answered);
    if (status != Success) return status;
    ShmSegmentRecord* segment = nullptr;
    // Drawing into the pixmap will write to the segment, so write access is required now; later
    // drawing requests do not come back to this check.
    status = CheckSegment(client, stuff->shmseg, stuff->offset, true, &segment);
    if (status != Success) return status;
    if (stuff->width == 0 || stuff->height == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    ScreenPtr screen = drawable->screen;
    const int depth = stuff->depth;
    // Depth 1 is accepted on any screen, other depths only if the screen lists them. This also has
    // to precede RowBytes, where the depth is a table index.
    if (depth != 1) {
        bool found = false;
        for (int i = 0; i < screen->numDepths && !found; i++) found = screen->allowedDepths[i].depth == depth;
        if (!found) {
            client->errorValue = stuff->depth;
            return BadValue;
        }
    }
    if (!FitsSegment(segment, stuff->offset, RowBytes(stuff->width, depth) * stuff->height)) return BadAccess;

    ShmFuncsPtr funcs = shmFuncs[screen->index];
    if (!funcs || !funcs->CreatePixmap) return BadImplementation;
    // Taken before the pixmap is made, so that a failure here leaves no pixmap to destroy.
    auto* link = static_cast<ShmPixmapLink*>(Xalloc(sizeof(ShmPixmapLink)));
    if (!link) return BadAlloc;
    PixmapPtr pixmap = funcs->CreatePixmap(screen, stuff->width, stuff->height, depth, segment->addr + stuff->offset);
    if (!pixmap) {
        Xfree(link);
        return BadAlloc;
    }
    pixmap->header.serialNumber = NEXT_SERIAL_NUMBER();
    pixmap->header.id = stuff->pid;
    // The pixmap's own reference: from here on its destruction gives it up,
    // also when the registration below fails and destroys it.
    segment->refcnt++;
    *link = ShmPixmapLink{.next = shmPixmaps, .pixmap = pixmap, .segment = segment};
    shmPixmaps = link;
    if (!AddResource(stuff->pid, ResourceTypePixmap, pixmap)) return BadAlloc;
    return client->noClientException;
}

int ProcShmDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case X_ShmQueryVersion: return ProcShmQueryVersion(client);
    case X_ShmAttach: return ProcShmAttach(client);
    case X_ShmDetach: return ProcShmDetach(client);
    case X_ShmPutImage: return ProcShmPutImage(client);
    case X_ShmGetImage: return ProcShmGetImage(client);
    case X_ShmCreatePixmap: return ProcShmCreatePixmap(client);
    default: return BadRequest;
    }
}

// The swapped handlers convert the request in place and then run the normal one. The size check
// comes before the fields are swapped, so that a short request is not written past its end.
// Single-byte fields such as readOnly and format need no swapping.
int SProcShmQueryVersion(ClientPtr client) {
    SwapRequestLength(client);
    return ProcShmQueryVersion(client);
}

int SProcShmAttach(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xShmAttachReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->shmseg, stuff->shmid);
    return ProcShmAttach(client);
}

int SProcShmDetach(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xShmDetachReq>(client);
    if (!stuff) return BadLength;
    SwapField(stuff->shmseg);
    return ProcShmDetach(client);
}

int SProcShmPutImage(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xShmPutImageReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->drawable, stuff->gc, stuff->totalWidth, stuff->totalHeight, stuff->srcX, stuff->srcY,
               stuff->srcWidth, stuff->srcHeight, stuff->dstX, stuff->dstY, stuff->shmseg, stuff->offset);
    return ProcShmPutImage(client);
}

int SProcShmGetImage(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xShmGetImageReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->drawable, stuff->x, stuff->y, stuff->width, stuff->height, stuff->planeMask, stuff->shmseg,
               stuff->offset);
    return ProcShmGetImage(client);
}

int SProcShmCreatePixmap(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xShmCreatePixmapReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->pid, stuff->drawable, stuff->width, stuff->height, stuff->shmseg, stuff->offset);
    return ProcShmCreatePixmap(client);
}

int SProcShmDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case X_ShmQueryVersion: return SProcShmQueryVersion(client);
    case X_ShmAttach: return SProcShmAttach(client);
    case X_ShmDetach: return SProcShmDetach(client);
    case X_ShmPutImage: return SProcShmPutImage(client);
    case X_ShmGetImage: return SProcShmGetImage(client);
    case X_ShmCreatePixmap: return SProcShmCreatePixmap(client);
    default: return BadRequest;
    }
}

void SShmCompletionEvent(xEvent* from, xEvent* to) {
    const auto* in = reinterpret_cast<const xShmCompletionEvent*>(from);
    // Built in a local copy, so the source event stays in the server's byte order unless both
    // pointers are the same. The one-byte fields type and majorEvent are copied unswapped.
    xShmCompletionEvent out{};
    out.type = in->type;
    out.sequenceNumber = in->sequenceNumber;
    SwapField(out.sequenceNumber);
    out.drawable = in->drawable;
    SwapField(out.drawable);
    out.minorEvent = in->minorEvent;
    SwapField(out.minorEvent);
    out.majorEvent = in->majorEvent;
    out.shmseg = in->shmseg;
    SwapField(out.shmseg);
    out.offset = in->offset;
    SwapField(out.offset);
    static_assert(sizeof out == sizeof(xEvent));
    *reinterpret_cast<xShmCompletionEvent*>(to) = out;
}

}  // namespace

// Picks a single permission class, as System V IPC does: an owner is judged by the owner bits
// alone, even if the others would grant more. With mode 0640 the owner gets 6 and may write, a
// group member gets 4 and may only attach read-only, and anyone else gets 0. Uid 0 passes
// regardless of the mode, and an unknown peer has only the bits for others.
bool ShmAttachPermitted(const struct ipc_perm& perm, bool identityKnown, uid_t uid, gid_t gid, bool readOnly) {
    unsigned bits = 0;
    if (identityKnown && uid == 0) return true;
    if (identityKnown && (uid == perm.uid || uid == perm.cuid)) {
        bits = (perm.mode >> 6) & 7;
    } else if (identityKnown && (gid == perm.gid || gid == perm.cgid)) {
        bits = (perm.mode >> 3) & 7;
    } else {
        bits = perm.mode & 7;
    }
    // Write access asks for read and write together, so a mode digit of 2 is not enough.
    const unsigned needed = readOnly ? 4 : 6;
    return (bits & needed) == needed;
}

void ShmExtensionInit() {
    // Sharing is offered for all screens or none. It starts as true and is turned off by any
    // screen without CreatePixmap or with a set format that differs from the first screen's; an
    // unset format on a later screen goes along with the first.
    sharedPixmaps = true;
    pixmapFormat = shmPixFormat[0];
    for (int i = 0; i < screenInfo.numScreens; i++) {
        if (!shmFuncs[i]) shmFuncs[i] = &miFuncs;
        if (!shmFuncs[i]->CreatePixmap) sharedPixmaps = false;
        if (shmPixFormat[i] && shmPixFormat[i] != pixmapFormat) {
            sharedPixmaps = false;
            pixmapFormat = 0;
        }
    }
    // No format was registered or the screens disagreed; the query reply still names a format,
    // even when sharing is off.
    if (!pixmapFormat) pixmapFormat = ZPixmap;
    ShmSegType = CreateNewResourceType(ShmDetachSegment);
    if (!ShmSegType) return;
    ExtensionEntryPtr extension = AddExtension(SHMNAME, ShmNumberEvents, ShmNumberErrors, ProcShmDispatch,
                                               SProcShmDispatch, ShmResetProc, StandardMinorOpcode);
    if (!extension) return;
    ShmReqCode = static_cast<unsigned char>(extension->majorOpcode);
    ShmCompletionCode = extension->eventBase;
    BadShmSegCode = extension->errorBase;
    // The event base is known only once AddExtension has succeeded, so the swapper is installed
    // after it.
    EventSwapVector[ShmCompletionCode] = SShmCompletionEvent;
    // Shared pixmaps give up their segment when they are destroyed, which
    // may be long after their id is freed: wrap each screen's DestroyPixmap.
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        // The first loop left no null entry in shmFuncs for these screens. A screen that already
        // has the wrapper is skipped, because saving ShmDestroyPixmap as its own predecessor would
        // make it call itself forever.
        if (!screen || !shmFuncs[i]->CreatePixmap || screen->DestroyPixmap == ShmDestroyPixmap) continue;
        shmDestroyPixmap[i] = screen->DestroyPixmap;
        screen->DestroyPixmap = ShmDestroyPixmap;
    }
}

void ShmRegisterFbFuncs(ScreenPtr screen) {
    shmFuncs[screen->index] = &fbFuncs;
}

// Must run before ShmExtensionInit, which decides from the table whether sharing is offered and
// which screens get their DestroyPixmap wrapped.
void ShmRegisterFuncs(ScreenPtr screen, ShmFuncsPtr funcs) {
    shmFuncs[screen->index] = funcs;
}

void ShmSetPixmapFormat(ScreenPtr screen, int format) {
    shmPixFormat[screen->index] = format;
}

PixmapPtr fbShmCreatePixmap(ScreenPtr screen, int width, int height, int depth, char* address) {
    // Created with size 0 by 0, then given its real size, depth and row length by
    // ModifyPixmapHeader, with the pixels pointing into the segment.
    PixmapPtr pixmap = screen->CreatePixmap(screen, 0, 0, screen->rootDepth);
    if (!pixmap) return nullptr;
    const std::uint64_t row = RowBytes(static_cast<std::uint64_t>(width), depth);
    if (row > INT32_MAX ||
        !screen->ModifyPixmapHeader(pixmap, width, height, depth, depth, static_cast<int>(row), address)) {
        // This may go through ShmDestroyPixmap, which finds no link yet and releases nothing;
        // ProcShmCreatePixmap takes the segment reference only after this function succeeds.
        screen->DestroyPixmap(pixmap);
        return nullptr;
    }
    return pixmap;
}

void fbShmPutImage(DrawablePtr drawable, GCPtr gc, int depth, unsigned int format, int totalWidth, int totalHeight,
                   int srcX, int srcY, int srcWidth, int srcHeight, int dstX, int dstY, char* address) {
    // Images of several separate planes cannot be described by one pixmap header, so they take the
    // general route. At depth 1 a bitmap and a pixmap have the same layout and can continue.
    if (format != ZPixmap && depth != 1) {
        miShmPutImage(drawable, gc, depth, format, totalWidth, totalHeight, srcX, srcY, srcWidth, srcHeight, dstX, dstY,
                      address);
        return;
    }
    ScreenPtr screen = drawable->screen;
    const std::uint64_t row = RowBytes(static_cast<std::uint64_t>(totalWidth), depth);
    if (row > INT32_MAX) return;
    // Puts a temporary pixmap header over the image in the segment, so the copy below reads
    // straight from it without an intermediate pixmap.
    PixmapPtr header =
        GetScratchPixmapHeader(screen, totalWidth, totalHeight, depth, depth, static_cast<int>(row), address);
    if (!header) return;
    // The source lies wholly inside the image, so the copy reports no
    // exposures; a region handed back anyway is dropped.
    RegionPtr region = nullptr;
    if (format == XYBitmap) {
        // A bitmap is painted with the GC's foreground and background, hence CopyPlane on plane 1;
        // the other formats carry real pixel values and use CopyArea.
        region = gc->ops->CopyPlane(&header->header, drawable, gc, srcX, srcY, srcWidth, srcHeight, dstX, dstY, 1);
    } else {
        region = gc->ops->CopyArea(&header->header, drawable, gc, srcX, srcY, srcWidth, srcHeight, dstX, dstY);
    }
    if (region) miRegionDestroy(region);
    FreeScratchPixmapHeader(header);
}

void miShmPutImage(DrawablePtr drawable, GCPtr gc, int depth, unsigned int format, int totalWidth, int totalHeight,
                   int srcX, int srcY, int srcWidth, int srcHeight, int dstX, int dstY, char* address) {
    ScreenPtr screen = drawable->screen;
    // A scratch GC fills the temporary pixmap, so the client's clip, function and colours apply
    // only once, in the final copy to the drawable.
    GCPtr scratch = GetScratchGC(static_cast<unsigned>(depth), screen);
    if (!scratch) return;
    PixmapPtr pixmap = screen->CreatePixmap(screen, srcWidth, srcHeight, depth);
    if (!pixmap) {
        FreeScratchGC(scratch);
        return;
    }
    ValidateGC(&pixmap->header, scratch);
    // The whole image goes in so that the wanted part lands at the origin.
    scratch->ops->PutImage(&pixmap->header, scratch, depth, -srcX, -srcY, totalWidth, totalHeight, 0,
                           format == XYPixmap ? XYPixmap : ZPixmap, address);
    FreeScratchGC(scratch);
    RegionPtr region = nullptr;
    if (format == XYBitmap) {
        region = gc->ops->CopyPlane(&pixmap->header, drawable, gc, 0, 0, srcWidth, srcHeight, dstX, dstY, 1);
    } else {
        region = gc->ops->CopyArea(&pixmap->header, drawable, gc, 0, 0, srcWidth, srcHeight, dstX, dstY);
    }
    if (region) miRegionDestroy(region);
    screen->DestroyPixmap(pixmap);
}

bool ShmSharedPixmapsOffered() {
    return sharedPixmaps;
}

int ShmPixmapFormat() {
    return pixmapFormat;
}
