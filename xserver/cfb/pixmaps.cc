// Pixmaps and pattern rotation of the colour framebuffer.
#include "cfb/pixmaps.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "cfb/pixel_masks.h"
#include "dix/pixmaps.h"
#include "mfb/bit_masks.h"
#include "mfb/pixmaps.h"
#include "operating_system.h"
#include "screen_records.h"

namespace {

// a mod m in 0 .. m - 1 for m above 0, whatever the sign of a.
int FloorMod(int a, int m) {
    const int r = a % m;
    return r < 0 ? r + m : r;
}

size_t PixelBytes(const PixmapRecord* pixmap) {
    return static_cast<size_t>(pixmap->rowBytes) * pixmap->header.height;
}

// A depth-1 pattern 32 pixels wide rotated right by offset pixels, as the
// one-bit framebuffer rotates its stipples: bit x moves to bit
// (x + offset) mod 32 of each row word.
void RotateBitmapAcross(PixmapPtr pixmap, int offset) {
    if (pixmap->header.width != 32) {
        ErrorF("X internal error: trying to rotate odd-sized pixmap.\n");
        return;
    }
    const int r = FloorMod(offset, 32);
    if (r == 0) return;
    auto* row = static_cast<CfbBits*>(pixmap->data);
    const size_t stride = static_cast<size_t>(pixmap->rowBytes) / sizeof(CfbBits);
    for (int y = 0; y < pixmap->header.height; ++y, row += stride) *row = (*row << r) | (*row >> (32 - r));
}

}  // namespace

PixmapPtr cfbCreatePixmap(ScreenPtr screen, int width, int height, int depth) {
    if (width < 0 || height < 0 || width > CFB_MAX_PIXMAP_SIDE || height > CFB_MAX_PIXMAP_SIDE) return nullptr;
    if (depth < 0 || depth > MAXDEPTH) return nullptr;
    const PixmapPaddingRecord& pad = PixmapWidthPaddingInfo[depth];
    const size_t rowBytes = ((static_cast<size_t>(width) + static_cast<size_t>(pad.padRoundUp)) >> pad.padPixelsLog2)
                            << pad.padBytesLog2;
    if (rowBytes > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
    const size_t rows = static_cast<size_t>(height);
    if (rows != 0 && rowBytes > std::numeric_limits<size_t>::max() / rows) return nullptr;
    const size_t bytes = rowBytes * rows;

    PixmapPtr pixmap = AllocatePixmap(screen, bytes);
    if (!pixmap) return nullptr;
    // The pixels come cleared from AllocatePixmap although nothing in the
    // server relies on a new pixmap's contents: uncleared, a client's
    // GetImage (or CopyArea) of a fresh pixmap would read whatever the block
    // held before (freed pixmaps, fonts or requests of other clients).
    mfbSetUpPixmapHeader(pixmap, screen, depth, (8 << pad.padBytesLog2) >> pad.padPixelsLog2, width, height, rowBytes);
    return pixmap;
}

Bool cfbDestroyPixmap(PixmapPtr pixmap) {
    if (--pixmap->refCount > 0) return TRUE;
    DeallocatePixmap(pixmap);
    return TRUE;
}

PixmapPtr cfb32CreatePixmap(ScreenPtr screen, int width, int height, int depth) {
    return cfbCreatePixmap(screen, width, height, depth);
}

Bool cfb32DestroyPixmap(PixmapPtr pixmap) {
    return cfbDestroyPixmap(pixmap);
}

PixmapPtr cfbCopyPixmap(PixmapPtr source) {
    ScreenPtr screen = source->header.screen;
    PixmapPtr copy = screen->CreatePixmap(screen, source->header.width, source->header.height, source->header.depth);
    if (!copy) return nullptr;
    const size_t bytes = std::min(PixelBytes(source), PixelBytes(copy));
    if (bytes != 0) std::memcpy(copy->data, source->data, bytes);
    return copy;
}

void cfbPadPixmap(PixmapPtr pixmap) {
    const int bpp = pixmap->header.bitsPerPixel;
    const int w = pixmap->header.width * bpp;
    if (w == 0 || w >= 32 || 32 % w != 0) return;
    auto* row = static_cast<CfbBits*>(pixmap->data);
    const size_t stride = static_cast<size_t>(pixmap->rowBytes) / sizeof(CfbBits);
    for (int y = 0; y < pixmap->header.height; ++y, row += stride) {
        const CfbBits bits = *row & endtab[w];
        CfbBits padded = bits;
        for (int shift = w; shift < 32; shift += w) padded |= bits << shift;
        *row = padded;
    }
    pixmap->header.width = static_cast<CARD16>(32 / bpp);
}

void cfbXRotatePixmap(PixmapPtr pixmap, int offset) {
    if (!pixmap) return;
    const int bpp = pixmap->header.bitsPerPixel;
    if (bpp == 1) {
        RotateBitmapAcross(pixmap, offset);
        return;
    }
    if (bpp != CFB_PSZ) {
        ErrorF("cfbXRotatePixmap: unsupported bitsPerPixel %d\n", bpp);
        return;
    }
    if (pixmap->header.width != CFB_PPW) {
        ErrorF("cfb internal error: trying to rotate odd-sized pixmap.\n");
        return;
    }
    const int r = FloorMod(offset, CFB_PPW);
    if (r == 0) return;  // a whole-word shift would be undefined
    const int bits = r * CFB_PSZ;
    auto* row = static_cast<CfbBits*>(pixmap->data);
    const size_t stride = static_cast<size_t>(pixmap->rowBytes) / sizeof(CfbBits);
    for (int y = 0; y < pixmap->header.height; ++y, row += stride) {
        const CfbBits t = *row;
        *row = (t << bits) | ((t >> (32 - bits)) & cfbendtab[r]);
    }
}

void cfbYRotatePixmap(PixmapPtr pixmap, int offset) {
    if (!pixmap) return;
    const int bpp = pixmap->header.bitsPerPixel;
    if (bpp != 1 && bpp != CFB_PSZ) {
        ErrorF("cfbYRotatePixmap: unsupported bitsPerPixel %d\n", bpp);
        return;
    }
    const int height = pixmap->header.height;
    if (height == 0) return;
    const int r = FloorMod(offset, height);
    if (r == 0) return;
    // The last r rows come first, the others follow them: an in-place
    // rotation, so no temporary is needed.
    auto* bytes = static_cast<unsigned char*>(pixmap->data);
    const size_t total = PixelBytes(pixmap);
    const size_t moved = static_cast<size_t>(r) * static_cast<size_t>(pixmap->rowBytes);
    std::rotate(bytes, bytes + (total - moved), bytes + total);
}

void cfbCopyRotatePixmap(PixmapPtr source, PixmapPtr* rotated, int xoffset, int yoffset) {
    PixmapPtr copy = *rotated;
    if (copy && copy->rowBytes == source->rowBytes && copy->header.height == source->header.height) {
        const size_t bytes = PixelBytes(source);
        if (bytes != 0) std::memcpy(copy->data, source->data, bytes);
        copy->header.width = source->header.width;
        copy->header.depth = source->header.depth;
        copy->header.bitsPerPixel = source->header.bitsPerPixel;
        copy->header.serialNumber = NEXT_SERIAL_NUMBER();
    } else {
        if (copy) copy->header.screen->DestroyPixmap(copy);
        copy = cfbCopyPixmap(source);
        *rotated = copy;
        if (!copy) return;
    }
    cfbPadPixmap(copy);
    if (xoffset != 0) cfbXRotatePixmap(copy, xoffset);
    if (yoffset != 0) cfbYRotatePixmap(copy, yoffset);
}
