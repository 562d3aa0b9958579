// Screen set-up of the colour framebuffer.
#include "cfb/screen_init.h"

#include <cstdio>

#include "cfb/privates.h"
#include "cfb/copy_area.h"
#include "cfb/backing_store.h"
#include "cfb/colormaps.h"
#include "cfb/graphics_contexts.h"
#include "cfb/get_spans.h"
#include "cfb/images.h"
#include "cfb/pixmaps.h"
#include "cfb/paint_window.h"
#include "cfb/windows.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "mfb/copy_area.h"
#include "mfb/bitmap_regions.h"
#include "mfb/font_hooks.h"
#include "mfb/best_size.h"
#include "mi/backing_store.h"
#include "mi/screen_init.h"
#include "operating_system.h"

namespace {

// The depths whose formats get visuals: bit n - 1 for n bits per pixel.
constexpr unsigned long kEightBitFormats = 1ul << 7;
constexpr int kBitsPerRGB = 8;

}  // namespace

// Reserving the privates comes first, so a failure there leaves every field this function sets
// untouched. The copy-plane registration comes last, and a failure there returns FALSE with the
// procedure slots already filled.
Bool cfbSetupScreen(ScreenPtr screen) {
    if (!cfbAllocatePrivates(screen, nullptr, nullptr)) return FALSE;
    // Takes an identifier belonging to the server (client 0). No colormap exists under it yet;
    // whoever creates the default colormap has to use this identifier.
    screen->defaultColormap = FakeClientID(0);
    // The device layer chooses the pixels; the default colormap then
    // allocates them.
    screen->whitePixel = 0;
    screen->blackPixel = 0;

    // The mfb procedures are shared with the monochrome framebuffer: a best size, a font or a
    // depth-1 bitmap turned into a region does not depend on eight-bit pixels.
    screen->QueryBestSize = mfbQueryBestSize;
    screen->GetImage = cfbGetImage;
    screen->GetSpans = cfbGetSpans;
    screen->CreateWindow = cfbCreateWindow;
    screen->DestroyWindow = cfbDestroyWindow;
    screen->PositionWindow = cfbPositionWindow;
    screen->ChangeWindowAttributes = cfbChangeWindowAttributes;
    screen->RealizeWindow = cfbMapWindow;
    screen->UnrealizeWindow = cfbUnmapWindow;
    // Background and border share one procedure, which learns from its arguments which of the two
    // to paint.
    screen->PaintWindowBackground = cfbPaintWindow;
    screen->PaintWindowBorder = cfbPaintWindow;
    screen->CopyWindow = cfbCopyWindow;
    screen->CreatePixmap = cfbCreatePixmap;
    screen->DestroyPixmap = cfbDestroyPixmap;
    screen->RealizeFont = mfbRealizeFont;
    screen->UnrealizeFont = mfbUnrealizeFont;
    screen->CreateGC = cfbCreateGC;
    screen->CreateColormap = cfbInitializeColormap;
    // Destroying a colormap needs no work at this level, but the slot must still hold something
    // callable.
    screen->DestroyColormap = NoopDDA;
    screen->ResolveColor = cfbResolveColor;
    screen->BitmapToRegion = mfbPixmapToRegion;

    // Depth-1 destinations on this screen reach the eight-bit plane copy
    // for deeper sources.
    if (!mfbRegisterCopyPlaneProc(screen, cfbCopyPlane)) return FALSE;
    return TRUE;
}

Bool cfbFinishScreenInit(ScreenPtr screen, pointer framebuffer, int width, int height, int dpix, int dpiy,
                         int rowWidth) {
    VisualPtr visuals = nullptr;
    DepthPtr depths = nullptr;
    int nvisuals = 0;
    int ndepths = 0;
    int rootDepth = 0;
    VisualID defaultVisual = 0;
    // The visuals and depths must exist before miScreenInit, which receives both arrays, their
    // counts, the root depth and the default visual.
    if (!cfbInitVisuals(&visuals, &depths, &nvisuals, &ndepths, &rootDepth, &defaultVisual, kEightBitFormats,
                        kBitsPerRGB)) {
        return FALSE;
    }
    if (!miScreenInit(screen, framebuffer, width, height, dpix, dpiy, rowWidth, rootDepth, ndepths, depths,
                      defaultVisual, nvisuals, visuals, nullptr)) {
        return FALSE;
    }
    // Set after miScreenInit so that the generic set-up cannot overwrite it. The previous value is
    // not saved, so cfbCloseScreen has to release the screen's arrays and pixmap header itself.
    screen->CloseScreen = cfbCloseScreen;
    // Comes after the CloseScreen assignment: a layer that saves and wraps the procedure from here
    // on finds cfbCloseScreen underneath.
    miInitializeBackingStore(screen, &cfbBSFuncRec);
    return TRUE;
}

Bool cfb32ScreenInit(ScreenPtr screen, pointer framebuffer, int width, int height, int dpix, int dpiy, int rowWidth) {
    if (!cfbSetupScreen(screen)) return FALSE;
    return cfbFinishScreenInit(screen, framebuffer, width, height, dpix, dpiy, rowWidth);
}

Bool cfbScreenInit(ScreenPtr screen, pointer framebuffer, int width, int height, int dpix, int dpiy, int rowWidth) {
    std::printf("cfbScreenInit: cfb/screen_init.cc\n");
    return cfb32ScreenInit(screen, framebuffer, width, height, dpix, dpiy, rowWidth);
}

Bool cfbCloseScreen(int, ScreenPtr screen) {
    // The visualIds lists hang off the depth records, so they must go before the allowedDepths
    // array itself.
    for (int d = 0; d < screen->numDepths; d++) Xfree(screen->allowedDepths[d].visualIds);
    Xfree(screen->allowedDepths);
    Xfree(screen->visuals);
    screen->allowedDepths = nullptr;
    screen->visuals = nullptr;
    // With the count at zero, a later walk over the depths does not touch the freed array.
    screen->numDepths = 0;
    screen->numVisuals = 0;
    // Only the header: the pixels are the device's framebuffer.
    Xfree(screen->devPrivate);
    screen->devPrivate = nullptr;
    return TRUE;
}
