/*
 * Makes and frees pixmaps for clients within a shared byte budget, and lends out pixmap headers
 * that describe memory owned by someone else. A client pixmap has its bytes reserved first, is
 * then created by the screen, and carries the reserved amount in budgetBytes until
 * DeallocatePixmap gives it back. Scratch headers go round between a borrower and a cache of one
 * per screen, and are detached from the borrowed memory on return.
 */
#include "dix/pixmaps.h"

#include <X11/Xproto.h>

#include <algorithm>

#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "operating_system.h"
#include "os/allocation.h"
#include "resource_records.h"
#include "screen_records.h"
#include "server_limits.h"

CARD32 globalSerialNumber = 0;
size_t clientPixmapBudget = 0;

namespace {

// Pixel bytes of the pixmaps clients made that are still alive.
size_t clientPixmapBytes = 0;

size_t PixmapBudget() {
    // The floor of 1 keeps a tiny share from rounding to 0, which would mean that the budget is
    // not yet worked out.
    if (clientPixmapBudget == 0) clientPixmapBudget = std::max<size_t>(UsableMemoryBytes() / kPixmapMemoryShare, 1);
    return clientPixmapBudget;
}

}  // namespace

bool ReserveClientPixmapBytes(size_t bytes) {
    const size_t budget = PixmapBudget();
    // Subtracting instead of adding avoids overflow, and the first test keeps budget - bytes from
    // wrapping. With a budget of 100 and 70 counted, 30 bytes fit exactly (70 > 70 is false) and
    // 40 are refused (70 > 60).
    if (bytes > budget || clientPixmapBytes > budget - bytes) return false;
    clientPixmapBytes += bytes;
    return true;
}

void ReleaseClientPixmapBytes(size_t bytes) {
    // The amount is capped at what is counted, so the unsigned total cannot wrap below zero.
    clientPixmapBytes -= std::min(bytes, clientPixmapBytes);
}

size_t ClientPixmapBytes() {
    return clientPixmapBytes;
}

PixmapPtr AllocatePixmap(ScreenPtr, size_t pixelBytes) {
    if (pixelBytes > SIZE_MAX - sizeof(PixmapRecord)) return nullptr;
    // The zeroed record starts with budgetBytes at 0, so a pixmap that was not charged to the
    // budget gives nothing back when it is freed.
    return static_cast<PixmapPtr>(Xcalloc(sizeof(PixmapRecord) + pixelBytes));
}

void DeallocatePixmap(PixmapPtr pixmap) {
    if (!pixmap) return;
    ReleaseClientPixmapBytes(pixmap->budgetBytes);
    Xfree(pixmap);
}

PixmapPtr GetScratchPixmapHeader(ScreenPtr screen, int width, int height, int depth, int bitsPerPixel, int rowBytes,
                                 pointer data) {
    PixmapPtr pixmap = screen->scratchPixmap;
    if (pixmap) {
        // The header leaves the cache while it is lent, so a second borrower in the meantime gets
        // a new one.
        screen->scratchPixmap = nullptr;
    } else if (screen->CreatePixmap) {
        pixmap = screen->CreatePixmap(screen, 0, 0, depth);
    }
    if (!pixmap) return nullptr;
    // A screen without ModifyPixmapHeader takes the refused path too, as its header could not be
    // made to describe data.
    if (screen->ModifyPixmapHeader &&
        screen->ModifyPixmapHeader(pixmap, width, height, depth, bitsPerPixel, rowBytes, data)) {
        return pixmap;
    }
    // A refused header must not linger with half-changed fields.
    pixmap->data = nullptr;
    if (screen->DestroyPixmap) screen->DestroyPixmap(pixmap);
    return nullptr;
}

void FreeScratchPixmapHeader(PixmapPtr pixmap) {
    if (!pixmap) return;
    ScreenPtr screen = pixmap->header.screen;
    // Nothing may reach the borrower's memory through a cached header.
    pixmap->data = nullptr;
    // When two headers were out at once, the first one returned fills the cache and the second is
    // destroyed.
    if (screen->scratchPixmap) {
        screen->DestroyPixmap(pixmap);
    } else {
        screen->scratchPixmap = pixmap;
    }
}

Bool CreateScratchPixmapsForScreen(int screenIndex) {
    // The pointer is dropped without destroying anything, so a header of the previous generation
    // must already have gone through FreeScratchPixmapsForScreen.
    screenInfo.screens[screenIndex]->scratchPixmap = nullptr;
    return TRUE;
}

void FreeScratchPixmapsForScreen(int screenIndex) {
    ScreenPtr screen = screenInfo.screens[screenIndex];
    if (screen->scratchPixmap) screen->DestroyPixmap(screen->scratchPixmap);
    screen->scratchPixmap = nullptr;
}

int dixDestroyPixmap(pointer value, XID) {
    auto* pixmap = static_cast<PixmapPtr>(value);
    return pixmap->header.screen->DestroyPixmap(pixmap);
}

int ProcCreatePixmap(ClientPtr client) {
    const auto* stuff = RequestExactly<xCreatePixmapReq>(client);
    if (!stuff) return BadLength;

    // Set before the check so that a BadIDChoice error carries the refused id.
    client->errorValue = stuff->pid;
    if (!LegalNewID(stuff->pid, client)) return BadIDChoice;

    // Any drawable names the screen, input-only windows included.
    DrawablePtr drawable = nullptr;
    const int found = LookupRequestDrawable(client, stuff->drawable, &drawable, InputOnlyWindows::Answered);
    if (found != Success) return found;
    ScreenPtr screen = drawable->screen;

    if (stuff->width == 0 || stuff->height == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    // Depth 1 is accepted without a look at the screen's depth list; other depths must be in it.
    if (stuff->depth != 1) {
        bool offered = false;
        for (int i = 0; i < screen->numDepths && !offered; i++) {
            offered = screen->allowedDepths[i].depth == stuff->depth;
        }
        if (!offered) {
            client->errorValue = stuff->depth;
            return BadValue;
        }
    }
    // A side above 32767 cannot be held in a 16-bit box, and its row bytes
    // times its height could pass 32 bits.
    if (stuff->width > kMaxPixmapSide || stuff->height > kMaxPixmapSide) return BadAlloc;
    if (!screen->CreatePixmap) return BadAlloc;

    // Counted against the budget before anything is allocated.
    const size_t bytes = static_cast<size_t>(PixmapBytePad(stuff->width, stuff->depth)) * stuff->height;
    if (!ReserveClientPixmapBytes(bytes)) return BadAlloc;
    PixmapPtr pixmap = screen->CreatePixmap(screen, stuff->width, stuff->height, stuff->depth);
    if (!pixmap) {
        // No pixmap exists to carry the reservation, so it is returned by hand here.
        ReleaseClientPixmapBytes(bytes);
        return BadAlloc;
    }
    // Given back when the pixels go, which may be after the resource.
    pixmap->budgetBytes = bytes;
    // budgetBytes had to be filled in before AddResource, which destroys the pixmap when it fails.
    pixmap->header.serialNumber = NEXT_SERIAL_NUMBER();
    pixmap->header.id = stuff->pid;
    // On failure the resource layer has destroyed the pixmap already.
    if (!AddResource(stuff->pid, ResourceTypePixmap, pixmap)) return BadAlloc;
    return client->noClientException;
}

int ProcFreePixmap(ClientPtr client) {
    const auto* stuff = RequestExactly<xResourceReq>(client);
    if (!stuff) return BadLength;
    // FreeResource below goes by the id alone, so this lookup is what keeps the request from
    // freeing a resource of another type.
    if (!LookupIDByType(stuff->id, ResourceTypePixmap)) {
        client->errorValue = stuff->id;
        return BadPixmap;
    }
    FreeResource(stuff->id, ResourceTypeNone);
    return client->noClientException;
}
