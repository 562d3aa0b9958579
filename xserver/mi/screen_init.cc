// The generic screen set-up.
#include "mi/screen_init.h"

#include "core_services.h"
#include "dix/privates.h"
#include "dix/utilities.h"
#include "extension_services.h"
#include "mi/exposures.h"
#include "region/regions.h"
#include "mi/clip_validation.h"
#include "mi/window_management.h"
#include "operating_system.h"

// Gives a screen its generic state in two stages. miScreenInit fills the data fields and procedure
// slots and parks the framebuffer address and row length in devPrivate as a ScreenInitRecord.
// miCreateScreenResources, reached later through its slot, trades that record for the screen
// pixmap, which miCloseScreen destroys at the end. So devPrivate changes its type on the way, and
// whoever reads it must know which stage the screen is in.
int miZeroLineScreenIndex = -1;
int miZeroLineGeneration = 0;

namespace {

constexpr int kMaxPixmapSide = 32767;

// Millimetres of a length in pixels at dpi dots per inch, rounded.
short Millimetres(int pixels, int dpi) {
    // An inch is 25.4 mm, so the fraction is scaled by 10 to stay in integers, and half the
    // divisor is added to round. 1024 pixels at 96 dpi give (260096 + 480) / 960 = 271. A dpi of 0
    // would divide by zero.
    return static_cast<short>((pixels * 254 + dpi * 5) / (dpi * 10));
}

}  // namespace

Bool miScreenInit(ScreenPtr screen, pointer framebuffer, int xsize, int ysize, int dpix, int dpiy, int width,
                  int rootDepth, int numDepths, DepthPtr depths, VisualID rootVisual, int numVisuals, VisualPtr visuals,
                  const BackingStoreFuncs* bsFuncs) {
    screen->width = static_cast<short>(xsize);
    screen->height = static_cast<short>(ysize);
    screen->mmWidth = Millimetres(xsize, dpix);
    screen->mmHeight = Millimetres(ysize, dpiy);
    screen->numDepths = static_cast<short>(numDepths);
    screen->rootDepth = static_cast<CARD8>(rootDepth);
    screen->allowedDepths = depths;
    screen->rootVisual = rootVisual;
    screen->minInstalledCmaps = 1;
    screen->maxInstalledCmaps = 1;
    screen->backingStoreSupport = Always;
    screen->saveUnderSupport = NotUseful;

    screen->ModifyPixmapHeader = miModifyPixmapHeader;
    screen->CreateScreenResources = miCreateScreenResources;
    screen->numVisuals = static_cast<short>(numVisuals);
    screen->visuals = visuals;

    // Without framebuffer memory devPrivate ends up as the bare framebuffer pointer, which
    // miCloseScreen would wrongly cast to a pixmap; CloseScreen therefore keeps whatever the
    // caller put there.
    if (width != 0) {
        ShmRegisterFbFuncs(screen);
        screen->CloseScreen = miCloseScreen;
    }

    screen->PointerNonInterestBox = nullptr;
    screen->SourceValidate = nullptr;
    screen->PostValidateTree = nullptr;
    screen->ClipNotify = nullptr;
    screen->ValidateTree = miValidateTree;
    screen->WindowExposures = miWindowExposures;
    screen->ClearToBackground = miClearToBackground;

    screen->RegionCreate = miRegionCreate;
    screen->RegionInit = miRegionInit;
    screen->RegionCopy = miRegionCopy;
    screen->RegionDestroy = miRegionDestroy;
    screen->RegionUninit = miRegionUninit;
    screen->Intersect = miIntersect;
    screen->Union = miUnion;
    screen->Subtract = miSubtract;
    screen->Inverse = miInverse;
    screen->RegionReset = miRegionReset;
    screen->TranslateRegion = miTranslateRegion;
    screen->RectIn = miRectIn;
    screen->PointInRegion = miPointInRegion;
    screen->RegionNotEmpty = miRegionNotEmpty;
    screen->RegionEmpty = miRegionEmpty;
    screen->RegionExtents = miRegionExtents;
    screen->RegionAppend = miRegionAppend;
    screen->RegionValidate = miRegionValidate;
    screen->RectsToRegion = miRectsToRegion;
    screen->SendGraphicsExpose = miSendGraphicsExpose;

    // A callable no-op rather than null, because a wrapper such as miSpriteBlockHandler calls the
    // saved handler without testing it.
    screen->BlockHandler = NoopDDA;
    screen->WakeupHandler = NoopDDA;
    screen->blockData = nullptr;
    screen->wakeupData = nullptr;

    // Backing store wraps CloseScreen among others, so it comes after
    // CloseScreen is set and before the window-management slots.
    if (bsFuncs) miInitializeBackingStore(screen, bsFuncs);

    screen->MarkWindow = miMarkWindow;
    screen->MarkOverlappedWindows = miMarkOverlappedWindows;
    screen->ChangeSaveUnder = miChangeSaveUnder;
    screen->PostChangeSaveUnder = miPostChangeSaveUnder;
    screen->MoveWindow = miMoveWindow;
    screen->ResizeWindow = miSlideAndSizeWindow;
    screen->GetLayerWindow = miGetLayerWindow;
    screen->HandleValidateExposures = miHandleValidateExposures;
    screen->ReparentWindow = nullptr;
    screen->SetShape = miSetShape;
    screen->ChangeBorderWidth = miChangeBorderWidth;
    screen->MarkUnrealizedWindow = miMarkUnrealizedWindow;

    // A failed index allocation is not reported here: the bias is then not stored and the set-up
    // goes on.
    miSetZeroLineBias(screen, DEFAULTZEROLINEBIAS);
    return miScreenDevPrivateInit(screen, width, framebuffer);
}

Bool miScreenDevPrivateInit(ScreenPtr screen, int width, pointer framebuffer) {
    auto* record = static_cast<ScreenInitRecord*>(Xalloc(sizeof(ScreenInitRecord)));
    if (!record) return FALSE;
    record->framebuffer = framebuffer;
    record->width = width;
    screen->devPrivate = record;
    return TRUE;
}

Bool miCreateScreenResources(ScreenPtr screen) {
    auto* record = static_cast<ScreenInitRecord*>(screen->devPrivate);
    pointer value = record->framebuffer;
    if (record->width != 0) {
        // Asks for a 0 by 0 pixmap to get just a header, which ModifyPixmapHeader then points at
        // the framebuffer. The geometry comes from the screen, but the row length comes from the
        // record, since rows may be longer than the visible width.
        PixmapPtr pixmap = screen->CreatePixmap(screen, 0, 0, screen->rootDepth);
        if (!pixmap) return FALSE;
        const int rowBytes = PixmapBytePad(record->width, screen->rootDepth);
        if (!screen->ModifyPixmapHeader(pixmap, screen->width, screen->height, screen->rootDepth, screen->rootDepth,
                                        rowBytes, record->framebuffer)) {
            screen->DestroyPixmap(pixmap);
            return FALSE;
        }
        value = pixmap;
    }
    // Freed only after the last step that can fail, so a failed call leaves the record in
    // devPrivate. The value to store was taken out of it before.
    Xfree(record);
    screen->devPrivate = value;
    return TRUE;
}

// Both checks come before the first store, so a refused call leaves the header untouched. The old
// data pointer is overwritten without being freed.
Bool miModifyPixmapHeader(PixmapPtr pixmap, int width, int height, int depth, int bitsPerPixel, int rowBytes,
                          pointer data) {
    if (!pixmap) return FALSE;
    // A header beyond a 16-bit box would make drawing bounds wrap.
    if (width < 0 || height < 0 || width > kMaxPixmapSide || height > kMaxPixmapSide || rowBytes < 0) return FALSE;
    pixmap->header.depth = static_cast<CARD8>(depth);
    pixmap->header.bitsPerPixel = static_cast<CARD8>(bitsPerPixel);
    pixmap->header.id = 0;
    // In X a GC is validated again when its serial number differs from the drawable's, so a new
    // number makes GCs notice the changed geometry and pixels.
    pixmap->header.serialNumber = NEXT_SERIAL_NUMBER();
    pixmap->header.x = 0;
    pixmap->header.y = 0;
    pixmap->header.width = static_cast<CARD16>(width);
    pixmap->header.height = static_cast<CARD16>(height);
    pixmap->rowBytes = rowBytes;
    pixmap->refCount = 1;
    pixmap->data = data;
    return TRUE;
}

// Valid only after miCreateScreenResources has succeeded, as before that devPrivate still holds
// the ScreenInitRecord.
Bool miCloseScreen(int, ScreenPtr screen) {
    return screen->DestroyPixmap(static_cast<PixmapPtr>(screen->devPrivate));
}

void miSetZeroLineBias(ScreenPtr screen, unsigned int bias) {
    // The first screen of a generation takes the index and later screens share it. The generation
    // is noted even when the allocation fails, so it is not tried again before the next one.
    if (miZeroLineGeneration != serverGeneration) {
        miZeroLineScreenIndex = AllocateScreenPrivateIndex();
        miZeroLineGeneration = serverGeneration;
    }
    if (miZeroLineScreenIndex >= 0) screen->privates[miZeroLineScreenIndex].val = static_cast<long>(bias);
}
