// The virtual framebuffer device: screens, pixmap formats and the screen
// initialisation.
#include "vfb/screens.h"

#include "cfb/colormaps.h"
#include "dix/main.h"
#include "cfb/graphics_contexts.h"
#include "cfb/get_spans.h"
#include "cfb/images.h"
#include "cfb/screen_init.h"
#include "mfb/colormaps.h"
#include "mfb/graphics_contexts.h"
#include "mfb/get_spans.h"
#include "mfb/images.h"
#include "mfb/screen_init.h"
#include "mi/backing_store.h"
#include "mi/cursor_drawing.h"
#include "mi/screen_init.h"
#include "operating_system.h"
#include "vfb/framebuffer_memory.h"

// Describes the virtual screens in a table and turns each row in use into a server screen drawn in
// plain memory. vfbInitialize fills the table with defaults and must come before InitOutput, which
// derives the pixmap formats from the rows' depths and has AddScreen call vfbScreenInit for each
// row. That function obtains the pixel block, lets a framebuffer layer set the screen up, and then
// puts the device's own procedures over some of its slots. Those procedures choose the one-bit or
// eight-bit code on each call. At exit ddxGiveUp walks the same rows to give the memory back.
VirtualScreenRecord vfbScreens[MAXSCREENS];
// Bounds every walk over the rows in use, so it must not exceed MAXSCREENS.
int vfbNumScreens = 1;
int vfbPixmapDepths[MAXDEPTH + 1];

// Not const, because the pointer layer writes into the two null slots.
PointerScreenFuncs vfbPointerCursorFuncs = {
    .CursorOffScreen = vfbCursorOffScreen,
    .CrossScreen = vfbCrossScreen,
    .WarpCursor = miPointerWarpCursor,
    .EnqueueEvent = nullptr,
    .NewEventScreen = nullptr,
};

namespace {

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 1024;
constexpr int kDefaultDepth = 8;
constexpr int kDotsPerInch = 100;
constexpr int kScanlinePad = 32;
constexpr CARD32 kDefaultBlackPixel = 1;
constexpr CARD32 kDefaultWhitePixel = 0;

void vfbInitializeDefaultScreens() {
    // Covers all MAXSCREENS rows, not just those in use, so a larger vfbNumScreens would still
    // find complete rows.
    for (int i = 0; i < MAXSCREENS; i++) {
        VirtualScreenRecord& row = vfbScreens[i];
        // Wipes the row's block pointers as well, so this may only run while no row holds a block;
        // otherwise the block could be neither reused nor released.
        row = VirtualScreenRecord{};
        row.screenIndex = i;
        row.width = kDefaultWidth;
        row.height = kDefaultHeight;
        row.depth = kDefaultDepth;
        row.blackPixelValue = kDefaultBlackPixel;
        row.whitePixelValue = kDefaultWhitePixel;
        row.zeroLineBias = 0;
        row.pixelArea = nullptr;
        // Zero cannot mean "none" in these three fields: 0 is a valid memory kind, file descriptor
        // and segment id.
        row.memoryKind = -1;
        row.mappedFileDescriptor = -1;
        row.segmentId = -1;
    }
    vfbNumScreens = 1;
}

// Depth 1 is offered whatever the screens use, since bitmaps need it.
void vfbInitializePixmapDepths() {
    vfbPixmapDepths[1] = 1;
    for (int d = 2; d <= MAXDEPTH; d++) vfbPixmapDepths[d] = 0;
}

// Resets only the geometry and depth of screen 0; its pixel values, line bias and memory fields
// stay as they are.
void vfbForceScreen() {
    vfbScreens[0].width = kDefaultWidth;
    vfbScreens[0].height = kDefaultHeight;
    vfbScreens[0].depth = kDefaultDepth;
    if (vfbNumScreens < 1) vfbNumScreens = 1;
}

}  // namespace

void vfbInitialize() {
    vfbInitializeDefaultScreens();
    vfbInitializePixmapDepths();
    vfbForceScreen();
}

void OsVendorInit() {}

void InitOutput(ScreenInfoRecord* info, int argc, char** argv) {
    // The depth is used as an index here, so it must lie within 0 to MAXDEPTH. With the defaults,
    // depths 1 and 8 end up marked.
    for (int i = 0; i < vfbNumScreens; i++) vfbPixmapDepths[vfbScreens[i].depth] = 1;

    info->numPixmapFormats = 0;
    for (int d = 1; d <= MAXDEPTH; d++) {
        if (!vfbPixmapDepths[d]) continue;
        // Checked before the slot is taken, so the formats array is never written past its end.
        if (info->numPixmapFormats >= MAXFORMATS) FatalError("MAXFORMATS is too small for this server\n");
        PixmapFormatRecord& format = info->formats[info->numPixmapFormats++];
        format.depth = static_cast<CARD8>(d);
        // With the default table the loop yields two formats: depth 1 at 1 bit per pixel and depth
        // 8 at 8 bits, both padded to 32 bits.
        format.bitsPerPixel = static_cast<CARD8>(vfbBitsPerPixel(d));
        format.scanlinePad = kScanlinePad;
    }
    info->imageByteOrder = LSBFirst;
    info->bitmapScanlineUnit = 32;
    info->bitmapScanlinePad = kScanlinePad;
    info->bitmapBitOrder = LSBFirst;

    for (int i = 0; i < vfbNumScreens; i++) {
        // AddScreen numbers the screens in the order they are added, and vfbScreenInit uses that
        // number to pick its row, so this loop must follow the table's order.
        if (AddScreen(vfbScreenInit, argc, argv) == -1) FatalError("Couldn't add screen %d", i);
    }
}

Bool vfbScreenInit(int index, ScreenPtr screen, int, char**) {
    VirtualScreenRecord& row = vfbScreens[index];
    const int dpi = kDotsPerInch;
    // Rows are padded to whole 32-bit units: 1280 pixels take 1280 bytes at depth 8 and 160 bytes
    // at depth 1, while 1281 pixels at depth 8 take 1284.
    row.rowBytes = PixmapBytePad(row.width, row.depth);
    row.bitsPerPixel = vfbBitsPerPixel(row.depth);
    // Only the one-bit and eight-bit framebuffers exist; deeper pixels are
    // not drawn by anything, so such screens are refused before any memory
    // is taken.
    if (row.bitsPerPixel != 1 && row.bitsPerPixel != 8) return FALSE;

    unsigned char* pixels = vfbAllocateFramebufferMemory(&row);
    if (!pixels) return FALSE;

    Bool ok = FALSE;
    if (row.bitsPerPixel == 1) {
        // The last argument is the row length in pixels, padding included, hence the 8 pixels per
        // byte: 160 bytes give 1280.
        ok = mfbScreenInit(screen, pixels, row.width, row.height, dpi, dpi, row.rowBytes * 8);
    } else {
        ok = cfb32ScreenInit(screen, pixels, row.width, row.height, dpi, dpi, row.rowBytes);
    }
    // The block stays recorded in the row on this path, so ddxGiveUp can still release it.
    if (!ok) return FALSE;

    // GCs are made by the device below the backing-store layer, so every
    // GC passes through it and drawing reaches saved areas too. Images and
    // spans are stored over the layer's wrappers and go straight to the
    // framebuffers.
    miBSSetDeviceCreateGC(screen, vfbMultiDepthCreateGC);
    // These assignments have to follow the framebuffer's set-up, which fills the same slots and
    // would overwrite them.
    screen->GetImage = vfbMultiDepthGetImage;
    screen->GetSpans = vfbMultiDepthGetSpans;
    screen->InstallColormap = vfbInstallColormap;
    screen->UninstallColormap = vfbUninstallColormap;
    screen->ListInstalledColormaps = vfbListInstalledColormaps;
    screen->SaveScreen = vfbSaveScreen;
    screen->StoreColors = vfbStoreColors;

    // A cursor that cannot be installed leaves the screen without one.
    (void)miDCInitialize(screen, &vfbPointerCursorFuncs);

    // Has to precede the default colormap: it forgets the previously installed map, while creating
    // the default colormap installs one through the slot set above, which then updates the dump.
    vfbWriteXWDFileHeader(screen);

    // Set before the default colormap is created, because that step works with the screen's black
    // and white pixels.
    screen->blackPixel = row.blackPixelValue;
    screen->whitePixel = row.whitePixelValue;

    const Bool result = row.bitsPerPixel == 1 ? mfbCreateDefColormap(screen) : cfbCreateDefColormap(screen);

    miSetZeroLineBias(screen, static_cast<unsigned int>(row.zeroLineBias));
    return result;
}

// Chooses by the GC's depth rather than the screen's, so a GC for a bitmap on an 8-bit screen gets
// the one-bit code. Depth 4 counts as 8 bits per pixel and is accepted; depth 12 counts as 16 and
// is refused.
Bool vfbMultiDepthCreateGC(GCPtr gc) {
    switch (vfbBitsPerPixel(gc->depth)) {
    case 1: return mfbCreateGC(gc);
    case 8: return cfbCreateGC(gc);
    default: return FALSE;
    }
}

void vfbMultiDepthGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format,
                           CARD32 planeMask, char* destination) {
    switch (drawable->bitsPerPixel) {
    case 1: mfbGetImage(drawable, x, y, width, height, format, planeMask, destination); break;
    case 8: cfbGetImage(drawable, x, y, width, height, format, planeMask, destination); break;
    // There is no way to report failure here: for other pixel sizes the destination is simply left
    // unwritten.
    default: break;
    }
}

void vfbMultiDepthGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count,
                           char* destination) {
    switch (drawable->bitsPerPixel) {
    case 1: mfbGetSpans(drawable, maxWidth, points, widths, count, destination); break;
    case 8: cfbGetSpans(drawable, maxWidth, points, widths, count, destination); break;
    default: break;
    }
}

Bool vfbSaveScreen(ScreenPtr, int) {
    return TRUE;
}

// FALSE tells the pointer layer that no other screen takes over; the screen and coordinates are
// left unchanged.
Bool vfbCursorOffScreen(ScreenPtr*, int*, int*) {
    return FALSE;
}

void vfbCrossScreen(ScreenPtr, Bool) {}

void ddxGiveUp() {
    // Walks every configured row, including one whose screen never came up and whose memoryKind is
    // still -1.
    for (int i = 0; i < vfbNumScreens; i++) vfbReleaseFramebufferMemory(&vfbScreens[i]);
}

void AbortDDX() {
    ddxGiveUp();
}

void ddxUseMsg() {
    ErrorF("-screen scrn WxHxD     set screen's width, height, depth\n");
    ErrorF("-pixdepths list-of-int support given pixmap depths\n");
    ErrorF("-linebias n            adjust thin line pixelization\n");
    ErrorF("-blackpixel n          pixel value for black\n");
    ErrorF("-whitepixel n          pixel value for white\n");
    ErrorF("-fbdir directory       put framebuffers in mmap'ed files in directory\n");
    ErrorF("-shmem                 put framebuffers in shared memory\n");
}

// Compares instead of subtracting, because a - b can overflow: for the smallest int and 1 this
// gives -1.
int compare(int a, int b) {
    if (a > b) return 1;
    if (a < b) return -1;
    return 0;
}
