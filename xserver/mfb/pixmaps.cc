// Depth-1 pixmaps and pattern rotation.
#include "mfb/pixmaps.h"

#include <algorithm>
#include <cstring>

#include "dix/pixmaps.h"
#include "mfb/bit_masks.h"
#include "operating_system.h"
#include "screen_records.h"

void mfbSetUpPixmapHeader(PixmapPtr pixmap, ScreenPtr screen, int depth, int bitsPerPixel, int width, int height,
                          std::size_t rowBytes) {
    pixmap->header.kind = DRAWABLE_PIXMAP;
    pixmap->header.windowClass = 0;
    pixmap->header.depth = static_cast<CARD8>(depth);
    pixmap->header.bitsPerPixel = static_cast<CARD8>(bitsPerPixel);
    pixmap->header.id = 0;
    pixmap->header.x = 0;
    pixmap->header.y = 0;
    pixmap->header.width = static_cast<CARD16>(width);
    pixmap->header.height = static_cast<CARD16>(height);
    pixmap->header.screen = screen;
    pixmap->header.serialNumber = NEXT_SERIAL_NUMBER();
    pixmap->refCount = 1;
    pixmap->rowBytes = static_cast<int>(rowBytes);
    // The pixels start right behind the record, so the caller must have allocated record and
    // pixels as one block.
    pixmap->data = pixmap + 1;
}

PixmapPtr mfbCreatePixmap(ScreenPtr screen, int width, int height, int depth) {
    if (depth != 1) return nullptr;
    if (width < 0 || height < 0 || width > MFB_MAX_PIXMAP_SIDE || height > MFB_MAX_PIXMAP_SIDE) return nullptr;
    const std::size_t rowBytes = mfbRowBytes(static_cast<std::size_t>(width));
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(height);  // at most 4096 * 32767
    PixmapPtr pixmap = AllocatePixmap(screen, bytes);
    if (!pixmap) return nullptr;
    mfbSetUpPixmapHeader(pixmap, screen, 1, 1, width, height, rowBytes);
    return pixmap;
}

Bool mfbDestroyPixmap(PixmapPtr pixmap) {
    if (--pixmap->refCount > 0) return TRUE;
    // Record and pixels share one block, so this single call releases both.
    DeallocatePixmap(pixmap);
    return TRUE;
}

PixmapPtr mfbCopyPixmap(PixmapPtr source) {
    ScreenPtr screen = source->header.screen;
    PixmapPtr copy = screen->CreatePixmap(screen, source->header.width, source->header.height, source->header.depth);
    if (!copy) return nullptr;
    // Copies whole rows including their padding, which relies on CreatePixmap giving the copy the
    // same row length as the source.
    std::memcpy(copy->data, source->data,
                static_cast<std::size_t>(source->header.height) * static_cast<std::size_t>(source->rowBytes));
    return copy;
}

void mfbPadPixmap(PixmapPtr pixmap) {
    const int width = pixmap->header.width;
    // Width 0 is tested first because the modulo would divide by it. A width of 12 is left alone,
    // since 32 is not a multiple of it and the repeats would not join up.
    if (width == 0 || width >= MFB_PPW || MFB_PPW % width != 0) return;
    const int repeats = MFB_PPW / width;
    auto* row = static_cast<MfbBits*>(pixmap->data);
    const long stride = pixmap->rowBytes / 4;
    for (int y = 0; y < pixmap->header.height; ++y, row += stride) {
        // Masks off the bits beyond the width, which may hold anything and would otherwise be ORed
        // into the repeats. At width 8, a row of 0xA5 becomes 0xA5A5A5A5.
        const MfbBits bits = *row & endtab[width];
        MfbBits padded = bits;
        for (int i = 1; i < repeats; ++i) padded |= bits << (i * width);
        *row = padded;
    }
    // Only the width changes; a row this narrow already occupies a full word, so rowBytes stays
    // right.
    pixmap->header.width = MFB_PPW;
}

void mfbXRotatePixmap(PixmapPtr pixmap, int dx) {
    if (!pixmap || pixmap->header.width == 0) return;
    if (pixmap->header.width != MFB_PPW) {
        ErrorF("X internal error: trying to rotate odd-sized pixmap.\n");
        return;
    }
    const int shift = mfbFloorMod(dx, MFB_PPW);
    if (shift == 0) return;  // a shift by 32 would be undefined
    auto* row = static_cast<MfbBits*>(pixmap->data);
    const long stride = pixmap->rowBytes / 4;
    // The leftmost pixel is the lowest bit, so a left shift moves pixels right and the right shift
    // brings back those that fell off: 0x80000001 rotated by 1 gives 0x00000003. A dx of -3
    // arrives here as a shift of 29.
    for (int y = 0; y < pixmap->header.height; ++y, row += stride) *row = (*row << shift) | (*row >> (MFB_PPW - shift));
}

void mfbYRotatePixmap(PixmapPtr pixmap, int dy) {
    if (!pixmap || pixmap->header.height == 0) return;
    const int height = pixmap->header.height;
    const int shift = mfbFloorMod(dy, height);
    if (shift == 0) return;
    // Row r ends at row (r + shift) mod height: the last shift rows come
    // first. Rotating in place needs no row buffer.
    auto* bytes = static_cast<unsigned char*>(pixmap->data);
    const std::size_t rowBytes = static_cast<std::size_t>(pixmap->rowBytes);
    // With height 5 and shift 2 the middle is row 3, so the rows come out as 3, 4, 0, 1, 2.
    std::rotate(bytes, bytes + rowBytes * static_cast<std::size_t>(height - shift),
                bytes + rowBytes * static_cast<std::size_t>(height));
}

void mfbCopyRotatePixmap(PixmapPtr source, PixmapPtr* copy, int xrot, int yrot) {
    PixmapPtr held = *copy;
    // Compares row length and not width, because padding has set a held copy's width to 32 while
    // the source may still be 8 wide.
    if (held && held->rowBytes == source->rowBytes && held->header.height == source->header.height) {
        std::memcpy(held->data, source->data,
                    static_cast<std::size_t>(source->header.height) * static_cast<std::size_t>(source->rowBytes));
        // Undoes the widening of an earlier call; left at 32, mfbPadPixmap would take the pattern
        // as already padded and not repeat its rows.
        held->header.width = source->header.width;
        // The pixels have changed under the same pointer, and a new number lets users that compare
        // serial numbers notice.
        held->header.serialNumber = NEXT_SERIAL_NUMBER();
    } else {
        // The assignment also stores null on failure, so *copy never keeps pointing at the
        // destroyed pixmap.
        if (held) held->header.screen->DestroyPixmap(held);
        *copy = held = mfbCopyPixmap(source);
        if (!held) return;
    }
    // Padding comes first because mfbXRotatePixmap accepts only 32-wide pixmaps. Skipping a zero
    // xrot spares other widths the logged error.
    mfbPadPixmap(held);
    if (xrot != 0) mfbXRotatePixmap(held, xrot);
    if (yrot != 0) mfbYRotatePixmap(held, yrot);
}
