/*
 * Serves the core drawing, copy, image and text requests and their byte-swapped forms. A swapped
 * form fixes the byte order of a request in place and falls into the plain handler, which checks
 * the length, resolves the drawable and GC through DrawingPrologue, works out how much list or
 * image data follows, and calls an operation from the GC or the screen. The shared helpers hold
 * the parts that several requests have in common. State kept between requests is the client's
 * cached drawable and GC pair, and a failing handler leaves the offending id or value in the
 * client's errorValue where it has one to report.
 */
#include "dix/drawing.h"
#include "dix/swap_requests.h"

#include <X11/Xproto.h>

#include <cstdint>
#include <cstring>

#include "core_services.h"
#include "dix/fonts.h"
#include "dix/graphics_contexts.h"
#include "dix/lookup_cache.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "graphics_context_records.h"
#include "region/regions.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "resource_records.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

// The most image bytes GetImage holds at a time.
constexpr std::size_t kImageChunkBytes = 8192;

// A heap block freed on every return.
struct HeapBlock {
    // Null when the allocation failed, so the user of the block has to test it before use.
    char* bytes = nullptr;
    // A size of zero still asks for one byte, so a null pointer means failure and not an empty
    // block.
    explicit HeapBlock(std::size_t size) : bytes(static_cast<char*>(Xalloc(size ? size : 1))) {}
    ~HeapBlock() { Xfree(bytes); }
    // Copying is ruled out because two holders would free the same bytes.
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
};

// The list after a request's fixed part, in whole items of T.
template <typename Req, typename T>
T* ListAfter(const Req* stuff) {
    // Adding 1 steps over the whole fixed part, so Req must be the exact request struct. The const
    // is dropped because the drawing operations take plain pointers.
    return reinterpret_cast<T*>(const_cast<Req*>(stuff) + 1);
}

// The coordinate mode of a point list: Success, or BadValue with the mode.
int CheckCoordMode(ClientPtr client, unsigned mode) {
    if (mode != CoordModeOrigin && mode != CoordModePrevious) {
        client->errorValue = mode;
        return BadValue;
    }
    return Success;
}

}  // namespace

int DrawingPrologue(ClientPtr client, XID drawableId, XID gcId, DrawablePtr* drawable, GCPtr* gc) {
    // A cache hit skips both lookups and the depth and screen comparison. That holds because a
    // pair enters the cache further down, after it has passed them.
    if (!CachedDrawableAndGC(client, drawableId, gcId, drawable, gc)) {
        DrawablePtr d = nullptr;
        const int status = LookupRequestDrawable(client, drawableId, &d, InputOnlyWindows::Answered);
        if (status != Success) return status;
        GCPtr g = LookupGC(client, gcId);
        if (!g) {
            client->errorValue = gcId;
            return BadGC;
        }
        // An input-only window has depth 0 and never matches.
        if (g->depth != d->depth || g->screen != d->screen) return BadMatch;
        // Storing comes after the match test. Caching earlier would let a mismatched pair through
        // on the next request with the same ids.
        CacheDrawableAndGC(client, d, drawableId, g, gcId);
        *drawable = d;
        *gc = g;
    }
    // Runs for cached pairs too, because either serial number may have changed since the pair was
    // stored. The drawing operations rely on a GC validated for this drawable.
    if ((*gc)->serialNumber != (*drawable)->serialNumber) ValidateGC(*drawable, *gc);
    return Success;
}

int ProcClearToBackground(ClientPtr client) {
    // The request has no list after it, so its length must match the struct exactly.
    const auto* stuff = RequestExactly<xClearAreaReq>(client);
    if (!stuff) return BadLength;
    WindowPtr window = LookupWindow(stuff->window, client);
    if (!window) {
        client->errorValue = stuff->window;
        return BadWindow;
    }
    // An input-only window exists, so the id is good, but it has no background to clear: BadMatch
    // and not BadWindow.
    if (window->header.kind == UNDRAWABLE_WINDOW) {
        client->errorValue = stuff->window;
        return BadMatch;
    }
    // The field is a whole byte used as a boolean, so 2 to 255 are refused.
    if (stuff->exposures > xTrue) {
        client->errorValue = stuff->exposures;
        return BadValue;
    }
    ScreenPtr screen = window->header.screen;
    if (screen->ClearToBackground)
        screen->ClearToBackground(window, stuff->x, stuff->y, stuff->width, stuff->height, stuff->exposures);
    // Handlers end with this value instead of plain Success, so an exception recorded on the
    // client during the request reaches the caller.
    return client->noClientException;
}

namespace {

// The shared part of CopyArea and CopyPlane: the destination through the
// prologue, then the source (the destination itself when the ids agree).
int CopyPrologue(ClientPtr client, XID sourceId, XID destinationId, XID gcId, DrawablePtr* source,
                 DrawablePtr* destination, GCPtr* gc, bool depthsMustMatch) {
    // The destination goes first because the GC belongs to it, and its errors are reported ahead
    // of the source's.
    int status = DrawingPrologue(client, destinationId, gcId, destination, gc);
    if (status != Success) return status;
    // Source and destination are the same drawable here, so the second lookup and the match test
    // have nothing left to find.
    if (sourceId == destinationId) {
        *source = *destination;
        return Success;
    }
    // Input-only windows are refused in the lookup itself, since the source has no GC comparison
    // that would catch their depth of 0.
    status = LookupRequestDrawable(client, sourceId, source, InputOnlyWindows::Refused);
    if (status != Success) return status;
    // The screens must agree for both requests. The depths matter for CopyArea alone, because
    // CopyPlane reads a single bit per pixel from the source.
    if ((*source)->screen != (*destination)->screen || (depthsMustMatch && (*source)->depth != (*destination)->depth)) {
        client->errorValue = destinationId;
        return BadMatch;
    }
    return Success;
}

// Graphics exposures for the parts of a copy whose source was hidden, or
// one NoExpose; the region is destroyed either way.
void FinishCopy(ClientPtr client, DrawablePtr destination, GCPtr gc, RegionPtr region, XID destinationId, int major) {
    ScreenPtr screen = destination->screen;
    // The region is passed on even when it is null, and must be destroyed after this call and not
    // before it.
    if (gc->graphicsExposures && screen->SendGraphicsExpose)
        screen->SendGraphicsExpose(client, region, destinationId, major, 0);
    if (region) miRegionDestroy(region);
}

}  // namespace

int ProcCopyArea(ClientPtr client) {
    const auto* stuff = RequestExactly<xCopyAreaReq>(client);
    if (!stuff) return BadLength;
    DrawablePtr source = nullptr, destination = nullptr;
    GCPtr gc = nullptr;
    const int status =
        CopyPrologue(client, stuff->srcDrawable, stuff->dstDrawable, stuff->gc, &source, &destination, &gc, true);
    if (status != Success) return status;
    // The operation returns the region of hidden source parts, or null, and FinishCopy takes
    // ownership of it.
    RegionPtr region = gc->ops->CopyArea(source, destination, gc, stuff->srcX, stuff->srcY, stuff->width, stuff->height,
                                         stuff->dstX, stuff->dstY);
    FinishCopy(client, destination, gc, region, stuff->dstDrawable, X_CopyArea);
    return client->noClientException;
}

int ProcCopyPlane(ClientPtr client) {
    const auto* stuff = RequestExactly<xCopyPlaneReq>(client);
    if (!stuff) return BadLength;
    DrawablePtr source = nullptr, destination = nullptr;
    GCPtr gc = nullptr;
    const int status =
        CopyPrologue(client, stuff->srcDrawable, stuff->dstDrawable, stuff->gc, &source, &destination, &gc, false);
    if (status != Success) return status;
    // Exactly one bit, and a plane the source has.
    const CARD32 plane = stuff->bitPlane;
    // The highest plane of the source. Depth 8 gives 1 << 7 = 128. The test for depth 0 keeps the
    // shift count from going negative.
    const std::uint64_t top = std::uint64_t{1} << (source->depth ? source->depth - 1 : 0);
    // Clearing the lowest set bit leaves zero just for a power of two: 64 & 63 is 0 and passes, 6
    // & 5 is 4 and fails. With depth 8, 256 is a single bit but lies above 128 and fails as well.
    if (plane == 0 || (plane & (plane - 1)) != 0 || plane > top) {
        client->errorValue = plane;
        return BadValue;
    }
    RegionPtr region = gc->ops->CopyPlane(source, destination, gc, stuff->srcX, stuff->srcY, stuff->width,
                                          stuff->height, stuff->dstX, stuff->dstY, plane);
    FinishCopy(client, destination, gc, region, stuff->dstDrawable, X_CopyPlane);
    return client->noClientException;
}

namespace {

// PolyPoint and PolyLine: mode first, then the prologue, then the points.
int PointRequest(ClientPtr client, bool lines) {
    // Both requests are read through the PolyPoint struct, so this code depends on the two sharing
    // one layout.
    const auto* stuff = RequestAtLeast<xPolyPointReq>(client);
    if (!stuff) return BadLength;
    if (const int bad = CheckCoordMode(client, stuff->coordMode); bad != Success) return bad;
    DrawablePtr drawable = nullptr;
    GCPtr gc = nullptr;
    const int status = DrawingPrologue(client, stuff->drawable, stuff->gc, &drawable, &gc);
    if (status != Success) return status;
    // The count comes from the request length, as the request has no count field. A tail of 12
    // bytes holds three 4-byte points.
    const int count = static_cast<int>(RequestTailBytes<xPolyPointReq>(client) / sizeof(xPoint));
    auto* points = ListAfter<xPolyPointReq, PointRecord>(stuff);
    if (lines) {
        // A line needs two points. With one or none the request succeeds and draws nothing.
        if (count > 1) gc->ops->Polylines(drawable, gc, stuff->coordMode, count, points);
    } else if (count > 0) {
        gc->ops->PolyPoint(drawable, gc, stuff->coordMode, count, points);
    }
    return client->noClientException;
}

// The requests whose list is whole items of itemBytes after a 12-byte head.
template <typename Item>
int ListRequest(ClientPtr client, void (*GCOps::*slot)(DrawablePtr, GCPtr, int, Item*)) {
    // The segment request stands in for the whole family: drawable and GC are read through it
    // whatever Item is, so a new user must have the same fixed part.
    const auto* stuff = RequestAtLeast<xPolySegmentReq>(client);
    if (!stuff) return BadLength;
    DrawablePtr drawable = nullptr;
    GCPtr gc = nullptr;
    const int status = DrawingPrologue(client, stuff->drawable, stuff->gc, &drawable, &gc);
    if (status != Success) return status;
    const std::size_t bytes = RequestTailBytes<xPolySegmentReq>(client);
    // Request lengths count 4-byte units, so a tail can end inside an 8- or 12-byte item. A tail
    // of 20 bytes is refused for rectangles: two take 16, and 4 are left over.
    if (bytes % sizeof(Item) != 0) return BadLength;
    const int count = static_cast<int>(bytes / sizeof(Item));
    // The slot is a pointer to a member of the operations table, so the function is picked from
    // this GC's own table at the time of the call.
    if (count > 0) (gc->ops->*slot)(drawable, gc, count, ListAfter<xPolySegmentReq, Item>(stuff));
    return client->noClientException;
}

}  // namespace

int ProcPolyPoint(ClientPtr client) {
    return PointRequest(client, false);
}

int ProcPolyLine(ClientPtr client) {
    return PointRequest(client, true);
}

int ProcPolySegment(ClientPtr client) {
    // ListRequest derives the count from this size, so a padded struct would miscount the
    // segments.
    static_assert(sizeof(xSegment) == 8);
    return ListRequest<xSegment>(client, &GCOps::PolySegment);
}

int ProcPolyRectangle(ClientPtr client) {
    static_assert(sizeof(xRectangle) == 8);
    return ListRequest<xRectangle>(client, &GCOps::PolyRectangle);
}

int ProcPolyArc(ClientPtr client) {
    static_assert(sizeof(xArc) == 12);
    return ListRequest<xArc>(client, &GCOps::PolyArc);
}

int ProcPolyFillRectangle(ClientPtr client) {
    return ListRequest<xRectangle>(client, &GCOps::PolyFillRect);
}

int ProcPolyFillArc(ClientPtr client) {
    return ListRequest<xArc>(client, &GCOps::PolyFillArc);
}

int ProcFillPoly(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xFillPolyReq>(client);
    if (!stuff) return BadLength;
    // Shape and mode are checked before the drawable and GC, so a bad value is reported ahead of a
    // bad id.
    if (stuff->shape != Complex && stuff->shape != Nonconvex && stuff->shape != Convex) {
        client->errorValue = stuff->shape;
        return BadValue;
    }
    if (const int bad = CheckCoordMode(client, stuff->coordMode); bad != Success) return bad;
    DrawablePtr drawable = nullptr;
    GCPtr gc = nullptr;
    const int status = DrawingPrologue(client, stuff->drawable, stuff->gc, &drawable, &gc);
    if (status != Success) return status;
    const int count = static_cast<int>(RequestTailBytes<xFillPolyReq>(client) / sizeof(xPoint));
    if (count > 0)
        gc->ops->FillPolygon(drawable, gc, stuff->shape, stuff->coordMode, count,
                             ListAfter<xFillPolyReq, PointRecord>(stuff));
    return client->noClientException;
}

int ProcPutImage(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xPutImageReq>(client);
    if (!stuff) return BadLength;
    DrawablePtr drawable = nullptr;
    GCPtr gc = nullptr;
    const int status = DrawingPrologue(client, stuff->drawable, stuff->gc, &drawable, &gc);
    if (status != Success) return status;
    // Row bytes in 64 bits: width, pad and depth all come from the client.
    std::uint64_t row = 0;
    const std::uint64_t width = stuff->width;
    // Each format fixes which depth and left pad are allowed and how long a row is. The length
    // check has to wait until the row size is known.
    switch (stuff->format) {
    case XYBitmap:
        // A bitmap has one plane whatever the depth of the drawable, since the GC supplies the
        // colours.
        if (stuff->depth != 1 || stuff->leftPad >= screenInfo.bitmapScanlinePad) return BadMatch;
        // Rows are rounded up to whole 32-bit words. Width 26 with pad 7 gives (26 + 7 + 31) / 32
        // = 2 words, so 8 bytes.
        row = ((width + stuff->leftPad + 31) / 32) * 4;
        break;
    case XYPixmap:
        if (stuff->depth != drawable->depth || stuff->leftPad >= screenInfo.bitmapScanlinePad) return BadMatch;
        // The planes follow one another, so a row is counted once for each plane: 8 bytes at depth
        // 4 make 32.
        row = ((width + stuff->leftPad + 31) / 32) * 4 * stuff->depth;
        break;
    case ZPixmap: {
        if (stuff->depth != drawable->depth || stuff->leftPad != 0) return BadMatch;
        // The depth was compared with the drawable's just above, so the table is not indexed with
        // an arbitrary byte from the client.
        const PixmapPaddingRecord& pad = PixmapWidthPaddingInfo[stuff->depth];
        row = ((width + pad.padRoundUp) >> pad.padPixelsLog2) << pad.padBytesLog2;
        break;
    }
    default: client->errorValue = stuff->format; return BadValue;
    }
    // Must come before PutImage, which reads row * height bytes straight from the request buffer.
    if (!RequestWithBytes<xPutImageReq>(client, row * stuff->height)) return BadLength;
    gc->ops->PutImage(drawable, gc, stuff->depth, stuff->dstX, stuff->dstY, stuff->width, stuff->height, stuff->leftPad,
                      stuff->format, reinterpret_cast<char*>(const_cast<xPutImageReq*>(stuff) + 1));
    return client->noClientException;
}

int GetImageLinesPerChunk(std::size_t rowBytes, int height) {
    // Zero lines tells the sending loop that there is nothing to do, and keeps the division below
    // from dividing by zero.
    if (rowBytes == 0 || height <= 0) return 0;
    if (rowBytes >= kImageChunkBytes) return 1;
    // Rows of 3000 bytes give 8192 / 3000 = 2 lines per chunk. The result is capped at height, so
    // a small image does not ask for a full-size buffer.
    const std::size_t lines = kImageChunkBytes / rowBytes;
    return lines < static_cast<std::size_t>(height) ? static_cast<int>(lines) : height;
}

// Checks, size calculation and allocation come first and the reply header after them, because an
// error cannot be sent in place of a reply that has begun. The same loop then fills either the
// caller's block or the chunk buffer.
int DoGetImage(ClientPtr client, int format, XID drawableId, int x, int y, int width, int height, CARD32 planeMask,
               char** imageOut) {
    if (format != XYPixmap && format != ZPixmap) {
        client->errorValue = static_cast<XID>(format);
        return BadValue;
    }
    DrawablePtr drawable = nullptr;
    const int status = LookupRequestDrawable(client, drawableId, &drawable, InputOnlyWindows::Refused);
    if (status != Success) return status;
    ScreenPtr screen = drawable->screen;
    VisualID visual = None;
    // Edges in 32 bits: a 16-bit position plus a 16-bit size.
    const int right = x + width, bottom = y + height;
    if (drawable->kind == DRAWABLE_WINDOW) {
        auto* window = reinterpret_cast<WindowPtr>(drawable);
        // The border may be read as well. With border 2 and width 100, x may start at -2 and the
        // right edge may reach 102.
        const int border = window->borderWidth;
        const int absX = drawable->x + x, absY = drawable->y + y;
        // The rectangle must lie on the screen and inside the window with its border, and the
        // window must be realized, since its pixels are read from the screen.
        if (!window->realized || absX < 0 || absX + width > screen->width || absY < 0 ||
            absY + height > screen->height || x < -border || right > drawable->width + border || y < -border ||
            bottom > drawable->height + border)
            return BadMatch;
        // A window without an optional record takes its visual from the nearest ancestor that has
        // one. For a pixmap the visual stays None.
        for (WindowPtr w = window; w; w = w->parent) {
            if (w->optional) {
                visual = w->optional->visualId;
                break;
            }
        }
    } else if (x < 0 || right > drawable->width || y < 0 || bottom > drawable->height) {
        return BadMatch;
    }

    // Sizes and the total in 64 bits; a reply whose length does not fit
    // 32 bits is refused.
    std::uint64_t row = 0, total = 0;
    const unsigned depth = drawable->depth;
    if (format == ZPixmap) {
        const PixmapPaddingRecord& pad = PixmapWidthPaddingInfo[depth];
        row = ((std::uint64_t(width) + pad.padRoundUp) >> pad.padPixelsLog2) << pad.padBytesLog2;
        total = row * std::uint64_t(height);
    } else {
        row = ((std::uint64_t(width) + 31) / 32) * 4;
        // Shifting a 32-bit value by 32 is undefined, hence the separate case for full depth.
        const CARD32 planes = depth >= 32 ? ~CARD32{0} : (CARD32{1} << depth) - 1;
        // Just the requested planes that exist are counted. At depth 8 a mask of 0x105 leaves
        // 0x05, so two planes. The send loop below must pick the same planes, or the announced
        // length would be wrong.
        total = row * std::uint64_t(height) * std::uint64_t(__builtin_popcount(planeMask & planes));
    }
    if ((total + 3) / 4 > 0xFFFFFFFFu) return BadAlloc;

    xGetImageReply reply{};
    reply.type = X_Reply;
    reply.depth = static_cast<CARD8>(depth);
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // The length counts 4-byte units, rounded up: 10 bytes give 3.
    reply.length = static_cast<CARD32>((total + 3) / 4);
    reply.visual = static_cast<CARD32>(visual);

    char* whole = nullptr;
    if (imageOut) {
        // Header and image share one block, so the caller has a single pointer to free.
        whole = static_cast<char*>(Xalloc(sizeof reply + total));
        if (!whole) return BadAlloc;
        std::memcpy(whole, &reply, sizeof reply);
    }
    // With a caller's block a plane is fetched in one call. Otherwise the chunk size limits the
    // lines per call.
    const int lines = imageOut ? height : GetImageLinesPerChunk(row, height);
    const std::size_t chunk = static_cast<std::size_t>(lines) * row;
    HeapBlock buffer(imageOut ? 0 : chunk);
    // Tested before the header is written, while BadAlloc can still be returned in place of a
    // reply.
    if (!imageOut && !buffer.bytes) return BadAlloc;
    if (!imageOut) WriteReplyToClient(client, sizeof reply, &reply);

    char* out = whole ? whole + sizeof reply : nullptr;
    auto sendPlane = [&](CARD32 mask) {
        // The test of lines guards against a zero-width image, where lines is 0 and done would
        // never reach height.
        for (int done = 0; done < height && lines > 0;) {
            const int n = lines < height - done ? lines : height - done;
            const std::size_t bytes = static_cast<std::size_t>(n) * row;
            char* target = out ? out : buffer.bytes;
            screen->GetImage(drawable, x, y + done, width, n, static_cast<unsigned>(format), mask, target);
            // Moving the pointer on makes the planes follow one another in the caller's block. The
            // chunk buffer is instead reused from its start once its bytes are written.
            if (out)
                out += bytes;
            else
                (void)WriteToClient(client, static_cast<int>(bytes), target);
            done += n;
        }
    };
    if (format == ZPixmap) {
        sendPlane(planeMask);
    } else {
        // Planes go out from the highest bit to the lowest, the order the protocol gives for
        // XYPixmap data.
        for (int bit = static_cast<int>(depth) - 1; bit >= 0; bit--) {
            const CARD32 mask = CARD32{1} << bit;
            if (planeMask & mask) sendPlane(mask);
        }
    }
    // Set on success alone. The error returns above leave the caller's pointer as it was.
    if (imageOut) *imageOut = whole;
    return client->noClientException;
}

int ProcGetImage(ClientPtr client) {
    const auto* stuff = RequestExactly<xGetImageReq>(client);
    if (!stuff) return BadLength;
    return DoGetImage(client, stuff->format, stuff->drawable, stuff->x, stuff->y, stuff->width, stuff->height,
                      stuff->planeMask, nullptr);
}

int ProcPolyText(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xPolyTextReq>(client);
    if (!stuff) return BadLength;
    DrawablePtr drawable = nullptr;
    GCPtr gc = nullptr;
    const int status = DrawingPrologue(client, stuff->drawable, stuff->gc, &drawable, &gc);
    if (status != Success) return status;
    auto* first = reinterpret_cast<unsigned char*>(const_cast<xPolyTextReq*>(stuff) + 1);
    auto* end = first + RequestTailBytes<xPolyTextReq>(client);
    // The end pointer bounds the items, which vary in length and carry no total count. The request
    // type goes along because one handler serves both character sizes.
    const int result = PolyText(client, drawable, gc, first, end, stuff->x, stuff->y, stuff->reqType, stuff->drawable);
    return result != Success ? result : client->noClientException;
}

namespace {

int ImageTextRequest(ClientPtr client, std::size_t charBytes) {
    const auto* stuff = RequestAtLeast<xImageTextReq>(client);
    if (!stuff) return BadLength;
    // The count comes from the client, so it is checked against the request before the text is
    // read. Five two-byte characters need 10 bytes.
    if (!RequestWithBytes<xImageTextReq>(client, charBytes * stuff->nChars)) return BadLength;
    DrawablePtr drawable = nullptr;
    GCPtr gc = nullptr;
    const int status = DrawingPrologue(client, stuff->drawable, stuff->gc, &drawable, &gc);
    if (status != Success) return status;
    auto* chars = reinterpret_cast<unsigned char*>(const_cast<xImageTextReq*>(stuff) + 1);
    const int result =
        ImageText(client, drawable, gc, stuff->nChars, chars, stuff->x, stuff->y, stuff->reqType, stuff->drawable);
    return result != Success ? result : client->noClientException;
}

}  // namespace

int ProcImageText8(ClientPtr client) {
    return ImageTextRequest(client, 1);
}

int ProcImageText16(ClientPtr client) {
    return ImageTextRequest(client, 2);
}

// ---- Byte-swapped forms --------------------------------------------------------------------

int SProcClearToBackground(ClientPtr client) {
    // The length has to be in server order before the size check reads it. The plain handler
    // checks it again but must not swap it a second time.
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xClearAreaReq>(client);
    if (!stuff) return BadLength;
    // The exposures flag is a single byte and needs no swapping.
    SwapFields(stuff->window, stuff->x, stuff->y, stuff->width, stuff->height);
    return ProcClearToBackground(client);
}

int SProcCopyArea(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xCopyAreaReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->srcDrawable, stuff->dstDrawable, stuff->gc, stuff->srcX, stuff->srcY, stuff->dstX, stuff->dstY,
               stuff->width, stuff->height);
    return ProcCopyArea(client);
}

int SProcCopyPlane(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xCopyPlaneReq>(client);
    if (!stuff) return BadLength;
    // The plane is a 32-bit field and must be swapped before the handler tests it for a single
    // bit.
    SwapFields(stuff->srcDrawable, stuff->dstDrawable, stuff->gc, stuff->srcX, stuff->srcY, stuff->dstX, stuff->dstY,
               stuff->width, stuff->height, stuff->bitPlane);
    return ProcCopyPlane(client);
}

int SProcFillPoly(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xFillPolyReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->drawable, stuff->gc);
    // Points are pairs of 16-bit values, so the tail is swapped as shorts: 12 bytes are 6 shorts,
    // or 3 points. Shape and mode are single bytes and stay as they are.
    SwapShorts(reinterpret_cast<short*>(stuff + 1), RequestTailBytes<xFillPolyReq>(client) / 2);
    return ProcFillPoly(client);
}

int SProcPutImage(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xPutImageReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->drawable, stuff->gc, stuff->width, stuff->height, stuff->dstX, stuff->dstY);
    // The image is in the server's image byte order already.
    return ProcPutImage(client);
}

int SProcGetImage(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xGetImageReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->drawable, stuff->x, stuff->y, stuff->width, stuff->height, stuff->planeMask);
    return ProcGetImage(client);
}

int SProcPolyText(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xPolyTextReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->drawable, stuff->gc, stuff->x, stuff->y);
    // Text items (font shifts and two-byte characters) are sent most
    // significant byte first by every client.
    return ProcPolyText(client);
}

int SProcImageText(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xImageTextReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->drawable, stuff->gc, stuff->x, stuff->y);
    // The request type is one byte, so it can be read whatever the client's byte order.
    return stuff->reqType == X_ImageText16 ? ProcImageText16(client) : ProcImageText8(client);
}
