/*
 * Builds cursors from pixmaps or font glyphs, counts their references, and answers the cursor
 * requests and the best-size query. AllocCursor and AllocGlyphCursor both end with a record that
 * holds one reference and has been offered to every screen; their callers register it as a
 * resource, and FreeCursor undoes the work when the last reference goes. The sign of an image's
 * refCount tells two storage forms apart: negative inside the cursor's own block, positive when
 * shared through sharedGlyphs. FreeCursorBits must run before the record is freed, because the
 * image may lie inside that same allocation.
 */
#include "dix/cursors.h"

#include <cstring>

#include "core_services.h"
#include "dix/fonts.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "dix/glyph_cursors.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "screen_records.h"
#include "server_limits.h"

namespace {

// A cursor and its own image in one allocation (image refCount -1).
struct CursorBlock {
    // Must stay the first member: FreeCursorRecord passes the cursor's address to Xfree, and that
    // is the address of the whole block only while nothing precedes it.
    CursorRecord cursor;
    CursorImage image;
};

// A glyph image shared by the cursors made from the same two glyphs of one
// font. The entry lives exactly as long as its image and holds one
// reference to the font.
struct GlyphShareEntry {
    // Compared by address. The reference held here keeps the font record alive, so its address
    // cannot come to mean another font while the entry can still match.
    FontPtr font;
    CARD16 sourceChar;
    CARD16 maskChar;
    // Not counted in the image's refCount, which counts cursors only; otherwise the count could
    // never fall to zero and the entry would never go.
    CursorImagePtr image;
    GlyphShareEntry* next;
};

GlyphShareEntry* sharedGlyphs = nullptr;  // newest first

// Releases one reference to an image. An image of the cursor's own block
// (negative count) loses its bitmaps here and goes with the block; the
// last holder of a shared image also frees the image, its share entry and
// the entry's font reference.
void FreeCursorBits(CursorImagePtr image) {
    // A block image goes from -1 to -2, passes this test, loses its bitmaps and stops at the
    // nonzero test below, so Xfree is not given a pointer into the middle of a block. A shared
    // image with two cursors goes from 2 to 1 and returns here; the next release takes it to 0 and
    // runs to the end.
    if (--image->refCount > 0) return;
    Xfree(image->source);
    Xfree(image->mask);
    image->source = image->mask = nullptr;
    if (image->refCount != 0) return;
    // Walks the links rather than the entries, so unlinking the head and unlinking a later entry
    // are the same assignment. An image has one entry at most, hence the break.
    for (GlyphShareEntry** link = &sharedGlyphs; *link; link = &(*link)->next) {
        GlyphShareEntry* entry = *link;
        if (entry->image != image) continue;
        *link = entry->next;
        (void)CloseFont(entry->font, 0);
        Xfree(entry);
        break;
    }
    Xfree(image);
}

// Frees the cursor record, with its image when they share the block.
void FreeCursorRecord(CursorPtr cursor) {
    Xfree(cursor);
}

// Realizes the cursor on every screen; on a refusal unrealizes the
// screens already done, last first, and answers false.
bool RealizeOnAllScreens(CursorPtr cursor) {
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        // A screen without a RealizeCursor hook counts as having accepted the cursor.
        if (!screen->RealizeCursor || screen->RealizeCursor(screen, cursor)) continue;
        // The refusing screen is not unrealized itself: if screen 2 refuses, screens 1 and 0 are
        // undone, in that order.
        for (int j = i - 1; j >= 0; j--) {
            ScreenPtr done = screenInfo.screens[j];
            if (done->UnrealizeCursor) (void)done->UnrealizeCursor(done, cursor);
        }
        return false;
    }
    return true;
}

// Keeps the low 16 bits of each component; values from 0 to 0xFFFF pass unchanged.
void SetColours(CursorPtr cursor, unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                unsigned backGreen, unsigned backBlue) {
    cursor->foreRed = static_cast<CARD16>(foreRed);
    cursor->foreGreen = static_cast<CARD16>(foreGreen);
    cursor->foreBlue = static_cast<CARD16>(foreBlue);
    cursor->backRed = static_cast<CARD16>(backRed);
    cursor->backGreen = static_cast<CARD16>(backGreen);
    cursor->backBlue = static_cast<CARD16>(backBlue);
}

// Gives the image ownership of both bitmaps. The whole record is reset first because it comes from
// Xalloc with undefined contents. refCount must be -1 for an image inside a CursorBlock and 1 for
// a separately allocated one, since FreeCursorBits chooses what to free by it.
void FillImage(CursorImagePtr image, unsigned char* source, unsigned char* mask, const CursorMetrics& metrics,
               int refCount) {
    *image = CursorImage{};
    image->source = source;
    image->mask = mask;
    image->width = metrics.width;
    image->height = metrics.height;
    image->xHot = metrics.xHot;
    image->yHot = metrics.yHot;
    image->refCount = refCount;
}

// Whether the screens can show a cursor of these metrics, asked before any
// bits are made or copied: a cursor too large to show must not cost the
// copy of a bitmap of up to 32767 by 32767 first.
bool CursorShowable(const CursorMetrics& metrics) {
    return metrics.width <= kMaxCursorSide && metrics.height <= kMaxCursorSide;
}

// A bitmap of the metrics' size with every bit set, pad bits included.
unsigned char* AllOnesBitmap(const CursorMetrics& metrics) {
    const size_t bytes = CursorBitmapRowBytes(metrics.width) * metrics.height;
    // An empty bitmap still asks for one byte, so a null result means only that memory ran out.
    auto* bits = static_cast<unsigned char*>(Xalloc(bytes ? bytes : 1));
    if (bits) std::memset(bits, 0xFF, bytes);
    return bits;
}

}  // namespace

// Takes ownership of source and mask in every case: on failure both are freed before null is
// returned, so the caller must not touch them again. On success the caller holds the single
// reference.
CursorPtr AllocCursor(unsigned char* source, unsigned char* mask, const CursorMetrics* metrics, unsigned foreRed,
                      unsigned foreGreen, unsigned foreBlue, unsigned backRed, unsigned backGreen, unsigned backBlue) {
    auto* block = static_cast<CursorBlock*>(Xalloc(sizeof(CursorBlock)));
    if (!block) {
        Xfree(source);
        Xfree(mask);
        return nullptr;
    }
    FillImage(&block->image, source, mask, *metrics, -1);
    CursorPtr cursor = &block->cursor;
    cursor->image = &block->image;
    cursor->refCount = 1;
    SetColours(cursor, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue);
    if (!RealizeOnAllScreens(cursor)) {
        // The image lies inside the block, so its bitmaps have to be released before the block is.
        FreeCursorBits(cursor->image);
        Xfree(block);
        return nullptr;
    }
    return cursor;
}

// Shares an existing image when both glyphs come from one font record and the same pair is already
// in use; otherwise renders the glyphs. An image made from one font becomes shareable, while one
// made from two fonts, or without a mask font, goes into a CursorBlock. On success *cursorOut
// carries one reference; on failure it is left untouched and whatever was built is released.
int AllocGlyphCursor(Font sourceFont, unsigned sourceChar, Font maskFont, unsigned maskChar, unsigned foreRed,
                     unsigned foreGreen, unsigned foreBlue, unsigned backRed, unsigned backGreen, unsigned backBlue,
                     CursorPtr* cursorOut, ClientPtr client) {
    auto* source = static_cast<FontPtr>(LookupIDByType(sourceFont, ResourceTypeFont));
    auto* mask = static_cast<FontPtr>(LookupIDByType(maskFont, ResourceTypeFont));
    if (!source) {
        client->errorValue = sourceFont;
        return BadFont;
    }
    // A mask font of None is legal and means that there is no mask glyph; only an id that was
    // given but names no font is an error.
    if (!mask && maskFont != None) {
        client->errorValue = maskFont;
        return BadFont;
    }

    CursorPtr cursor = nullptr;
    GlyphShareEntry* share = nullptr;
    // Compares font records, not ids, so two ids for the same record also share. With no mask
    // font, mask is null while source is not, and the search is skipped.
    if (source == mask) {
        for (share = sharedGlyphs; share; share = share->next) {
            if (share->font == source && share->sourceChar == sourceChar && share->maskChar == maskChar) break;
        }
    }

    if (share) {
        // Only the image is shared. Each cursor keeps its own record because colours, reference
        // count and realization belong to the cursor.
        cursor = static_cast<CursorPtr>(Xalloc(sizeof(CursorRecord)));
        if (!cursor) return BadAlloc;
        cursor->image = share->image;
        // Raised only after the record was obtained, so running out of memory above leaves the
        // count right.
        cursor->image->refCount++;
    } else {
        CursorMetrics metrics{};
        if (!CursorMetricsFromGlyph(source, sourceChar, &metrics)) {
            client->errorValue = sourceChar;
            return BadValue;
        }
        // Overwrites the source glyph's metrics, so with a mask glyph the mask decides the
        // cursor's size and hot spot, and both bitmaps are then rendered to those metrics.
        if (mask && !CursorMetricsFromGlyph(mask, maskChar, &metrics)) {
            client->errorValue = maskChar;
            return BadValue;
        }
        if (!CursorShowable(metrics)) return BadAlloc;
        unsigned char* maskBits = nullptr;
        if (!mask) {
            // Without a mask glyph every pixel of the source's box belongs to the cursor.
            maskBits = AllOnesBitmap(metrics);
            if (!maskBits) return BadAlloc;
        } else {
            const int status = ServerBitsFromGlyph(mask, maskChar, &metrics, &maskBits);
            if (status != Success) return status;
        }
        unsigned char* sourceBits = nullptr;
        const int status = ServerBitsFromGlyph(source, sourceChar, &metrics, &sourceBits);
        if (status != Success) {
            Xfree(maskBits);
            return status;
        }

        if (source != mask) {
            auto* block = static_cast<CursorBlock*>(Xalloc(sizeof(CursorBlock)));
            if (!block) {
                Xfree(sourceBits);
                Xfree(maskBits);
                return BadAlloc;
            }
            FillImage(&block->image, sourceBits, maskBits, metrics, -1);
            cursor = &block->cursor;
            cursor->image = &block->image;
        } else {
            // Three separate allocations, because the image and its entry may outlive this cursor
            // when a later one shares them.
            cursor = static_cast<CursorPtr>(Xalloc(sizeof(CursorRecord)));
            auto* image = static_cast<CursorImagePtr>(Xalloc(sizeof(CursorImage)));
            auto* entry = static_cast<GlyphShareEntry*>(Xalloc(sizeof(GlyphShareEntry)));
            if (!cursor || !image || !entry) {
                Xfree(cursor);
                Xfree(image);
                Xfree(entry);
                Xfree(sourceBits);
                Xfree(maskBits);
                return BadAlloc;
            }
            // The count of 1 stands for the cursor being made.
            FillImage(image, sourceBits, maskBits, metrics, 1);
            *entry = GlyphShareEntry{source, static_cast<CARD16>(sourceChar), static_cast<CARD16>(maskChar), image,
                                     sharedGlyphs};
            sharedGlyphs = entry;
            // The entry's font reference, given back by CloseFont in FreeCursorBits.
            source->refcnt++;
            cursor->image = image;
        }
    }

    cursor->refCount = 1;
    SetColours(cursor, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue);
    if (!RealizeOnAllScreens(cursor)) {
        // Handles both forms: a shared image merely loses this cursor's reference, while a newly
        // made one drops to zero and takes its list entry and font reference with it.
        FreeCursorBits(cursor->image);
        FreeCursorRecord(cursor);
        return BadAlloc;
    }
    *cursorOut = cursor;
    return Success;
}

// The delete procedure for cursor resources. Dropping one reference leaves the cursor in place
// while others remain; screens are told first, while the image is still intact.
int FreeCursor(pointer value, XID) {
    auto* cursor = static_cast<CursorPtr>(value);
    if (--cursor->refCount > 0) return Success;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (screen->UnrealizeCursor) (void)screen->UnrealizeCursor(screen, cursor);
    }
    FreeCursorBits(cursor->image);
    FreeCursorRecord(cursor);
    return Success;
}

// Makes a black-on-white cursor from a named font, taking the mask from the glyph right after the
// shape, so glyph 0 uses glyph 1 as its mask. Font and cursor are registered under ids made for
// client 0. Null on failure.
CursorPtr CreateRootCursor(const char* fontName, unsigned glyph) {
    const XID fontId = FakeClientID(0);
    if (OpenFont(serverClient, fontId, FontOpenServerFlags, static_cast<unsigned>(std::strlen(fontName)), fontName) !=
        Success)
        return nullptr;
    // A Success from OpenFont is not enough here: the font must already be registered under the
    // id, since AllocGlyphCursor finds it by that id.
    if (!LookupIDByType(fontId, ResourceTypeFont)) return nullptr;
    CursorPtr cursor = nullptr;
    if (AllocGlyphCursor(fontId, glyph, fontId, glyph + 1, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, &cursor, serverClient) !=
        Success)
        return nullptr;
    if (!AddResource(FakeClientID(0), ResourceTypeCursor, cursor)) return nullptr;
    return cursor;
}

// ---- Requests ------------------------------------------------------------------

int ProcCreateCursor(ClientPtr client) {
    auto* req = RequestExactly<xCreateCursorReq>(client);
    if (!req) return BadLength;
    if (!LegalNewID(req->cid, client)) {
        client->errorValue = req->cid;
        return BadIDChoice;
    }
    auto* source = static_cast<PixmapPtr>(LookupIDByType(req->source, ResourceTypePixmap));
    auto* mask = static_cast<PixmapPtr>(LookupIDByType(req->mask, ResourceTypePixmap));
    if (!source) {
        client->errorValue = req->source;
        return BadPixmap;
    }
    if (!mask && req->mask != None) {
        client->errorValue = req->mask;
        return BadPixmap;
    }
    // The source alone sets the size. With a mask, both must be of depth 1 and equal in size, so a
    // 16 by 16 source with a 16 by 15 mask gives BadMatch; without one, the source's depth is not
    // restricted.
    const unsigned width = source->header.width, height = source->header.height;
    if (mask && (mask->header.width != width || mask->header.height != height || source->header.depth != 1 ||
                 mask->header.depth != 1))
        return BadMatch;
    // The hot spot may lie on the right or bottom edge.
    if (req->x > width || req->y > height) return BadMatch;
    const CursorMetrics metrics{static_cast<CARD16>(width), static_cast<CARD16>(height), static_cast<INT16>(req->x),
                                static_cast<INT16>(req->y)};
    if (!CursorShowable(metrics)) return BadAlloc;

    const size_t bytes = CursorBitmapRowBytes(width) * height;
    // Cleared so that bits GetImage does not write, such as row padding, are defined; the mask
    // buffer gets its contents further down, once it is known whether there is a mask pixmap.
    auto* sourceBits = static_cast<unsigned char*>(Xcalloc(bytes ? bytes : 1));
    auto* maskBits = static_cast<unsigned char*>(Xalloc(bytes ? bytes : 1));
    if (!sourceBits || !maskBits) {
        Xfree(sourceBits);
        Xfree(maskBits);
        return BadAlloc;
    }
    // A deeper source gives its plane 0.
    if (width && height) {
        ScreenPtr screen = source->header.screen;
        // The plane mask of 1 selects the lowest plane, giving one bit per pixel.
        screen->GetImage(&source->header, 0, 0, static_cast<int>(width), static_cast<int>(height), XYPixmap, 1,
                         reinterpret_cast<char*>(sourceBits));
    }
    if (!mask) {
        std::memset(maskBits, 0xFF, bytes);
    } else {
        std::memset(maskBits, 0, bytes ? bytes : 1);
        if (width && height) {
            ScreenPtr screen = mask->header.screen;
            screen->GetImage(&mask->header, 0, 0, static_cast<int>(width), static_cast<int>(height), XYPixmap, 1,
                             reinterpret_cast<char*>(maskBits));
        }
    }
    CursorPtr cursor = AllocCursor(sourceBits, maskBits, &metrics, req->foreRed, req->foreGreen, req->foreBlue,
                                   req->backRed, req->backGreen, req->backBlue);
    // The bitmaps need no release here, as AllocCursor has already freed them.
    if (!cursor) return BadAlloc;
    // The cursor's initial reference passes to the resource, which gives it back through
    // FreeCursor.
    if (!AddResource(req->cid, ResourceTypeCursor, cursor)) return BadAlloc;
    return client->noClientException;
}

int ProcCreateGlyphCursor(ClientPtr client) {
    auto* req = RequestExactly<xCreateGlyphCursorReq>(client);
    if (!req) return BadLength;
    if (!LegalNewID(req->cid, client)) {
        client->errorValue = req->cid;
        return BadIDChoice;
    }
    CursorPtr cursor = nullptr;
    const int status =
        AllocGlyphCursor(req->source, req->sourceChar, req->mask, req->maskChar, req->foreRed, req->foreGreen,
                         req->foreBlue, req->backRed, req->backGreen, req->backBlue, &cursor, client);
    if (status != Success) return status;
    if (!AddResource(req->cid, ResourceTypeCursor, cursor)) return BadAlloc;
    return client->noClientException;
}

int ProcFreeCursor(ClientPtr client) {
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    if (!LookupIDByType(req->id, ResourceTypeCursor)) {
        client->errorValue = req->id;
        return BadCursor;
    }
    // Removes the id; the cursor itself stays as long as FreeCursor finds further references.
    FreeResource(req->id, ResourceTypeNone);
    return client->noClientException;
}

int ProcQueryBestSize(ClientPtr client) {
    auto* req = RequestExactly<xQueryBestSizeReq>(client);
    if (!req) return BadLength;
    // The shape classes are numbered from CursorShape at 0 through TileShape to StippleShape at 2,
    // so this one comparison rejects every unknown class.
    if (req->c_class > StippleShape) {
        client->errorValue = req->c_class;
        return BadValue;
    }
    // Only the cursor size may be asked of an input-only window.
    DrawablePtr drawable = nullptr;
    const InputOnlyWindows inputOnly =
        req->c_class == CursorShape ? InputOnlyWindows::Answered : InputOnlyWindows::Refused;
    const int found = LookupRequestDrawable(client, req->drawable, &drawable, inputOnly);
    if (found != Success) return found;

    // Local copies, which the screen's hook replaces in place with the size it prefers.
    unsigned short width = req->width, height = req->height;
    ScreenPtr screen = drawable->screen;
    screen->QueryBestSize(req->c_class, &width, &height, screen);

    xQueryBestSizeReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // The answer fits in the fixed part of the reply, so no extra data follows.
    reply.length = 0;
    reply.width = width;
    reply.height = height;
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}
