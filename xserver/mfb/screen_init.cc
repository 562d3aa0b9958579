// Private indices, private areas and the visual of depth-1 screens.
#include "mfb/screen_init.h"

#include "core_services.h"
#include "dix/privates.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "mfb/backing_store.h"
#include "mfb/bitmap_regions.h"
#include "mfb/colormaps.h"
#include "mfb/font_hooks.h"
#include "mfb/graphics_contexts.h"
#include "mfb/get_spans.h"
#include "mfb/images.h"
#include "mfb/best_size.h"
#include "mfb/pixmaps.h"
#include "mfb/windows.h"
#include "mi/screen_init.h"
#include "operating_system.h"

// Both indices stay -1 until mfbAllocatePrivates takes them, so the private accessors must not be
// used before that.
int mfbWindowPrivateIndex = -1;
int mfbGCPrivateIndex = -1;
int mfbGeneration = 0;

VisualRecord mfbVisual = {
    .vid = 0,
    .visualClass = StaticGray,
    .bitsPerRGBValue = 1,
    .colormapEntries = 2,
    .planeCount = 1,
    .redMask = 0,
    .greenMask = 0,
    .blueMask = 0,
    .offsetRed = 0,
    .offsetGreen = 0,
    .offsetBlue = 0,
};
VisualID mfbVID = 0;
// Points at mfbVID itself, so giving mfbVID a new value also updates the depth record.
DepthRecord mfbDepth = {.depth = 1, .numVisuals = 1, .visualIds = &mfbVID};

Bool mfbAllocatePrivates(ScreenPtr screen, int* windowIndex, int* gcIndex) {
    // Further screens of one generation skip this block and share the indices and visual
    // identifier. A new serverGeneration takes them afresh.
    if (mfbGeneration != serverGeneration) {
        mfbWindowPrivateIndex = AllocateWindowPrivateIndex();
        mfbGCPrivateIndex = AllocateGCPrivateIndex();
        // MiGCPrivate is the first member of MfbGCPrivate, so the shared mi code can use the same
        // private area through this index.
        miRegisterGCPrivateIndex(mfbGCPrivateIndex);
        mfbVisual.vid = FakeClientID(0);
        mfbVID = mfbVisual.vid;
        mfbGeneration = serverGeneration;
    }
    if (windowIndex) *windowIndex = mfbWindowPrivateIndex;
    if (gcIndex) *gcIndex = mfbGCPrivateIndex;
    // The largest request for an index wins, so the colour framebuffer's
    // larger GC private at the same index covers this one.
    const Bool windowOk = AllocateWindowPrivate(screen, mfbWindowPrivateIndex, sizeof(MfbWindowPrivate));
    // Tried even when the window reservation failed; the result is true when both succeed.
    const Bool gcOk = AllocateGCPrivate(screen, mfbGCPrivateIndex, sizeof(MfbGCPrivate));
    return windowOk && gcOk;
}

Bool mfbScreenInit(ScreenPtr screen, pointer framebuffer, int xsize, int ysize, int dpix, int dpiy, int width) {
    // Comes first because mfbVID, passed to miScreenInit below, gets its value for this generation
    // here.
    if (!mfbAllocatePrivates(screen, nullptr, nullptr)) return FALSE;
    screen->defaultColormap = FakeClientID(0);
    screen->QueryBestSize = mfbQueryBestSize;
    screen->GetImage = mfbGetImage;
    screen->GetSpans = mfbGetSpans;
    screen->CreateWindow = mfbCreateWindow;
    screen->DestroyWindow = mfbDestroyWindow;
    screen->PositionWindow = mfbPositionWindow;
    screen->ChangeWindowAttributes = mfbChangeWindowAttributes;
    screen->RealizeWindow = mfbMapWindow;
    screen->UnrealizeWindow = mfbUnmapWindow;
    screen->PaintWindowBackground = mfbPaintWindow;
    screen->PaintWindowBorder = mfbPaintWindow;
    screen->CopyWindow = mfbCopyWindow;
    screen->CreatePixmap = mfbCreatePixmap;
    screen->DestroyPixmap = mfbDestroyPixmap;
    screen->RealizeFont = mfbRealizeFont;
    screen->UnrealizeFont = mfbUnrealizeFont;
    screen->CreateGC = mfbCreateGC;
    screen->CreateColormap = mfbCreateColormap;
    screen->DestroyColormap = mfbDestroyColormap;
    screen->InstallColormap = mfbInstallColormap;
    screen->UninstallColormap = mfbUninstallColormap;
    screen->ListInstalledColormaps = mfbListInstalledColormaps;
    // StaticGray colormaps are read-only, so there are no cells to store into.
    screen->StoreColors = NoopDDA;
    screen->ResolveColor = mfbResolveColor;
    screen->BitmapToRegion = mfbPixmapToRegion;
    // Announces root depth 1 with one depth record and one visual, mfbVID being the root visual. A
    // failure here leaves the slots above filled in.
    return miScreenInit(screen, framebuffer, xsize, ysize, dpix, dpiy, width, 1, 1, &mfbDepth, mfbVID, 1, &mfbVisual,
                        &mfbBSFuncRec);
}

Bool mfbCloseScreen(int, ScreenPtr screen) {
    Xfree(screen->devPrivate);
    // Cleared so that the screen keeps no pointer to the freed block.
    screen->devPrivate = nullptr;
    return TRUE;
}
