// Backing store: keeps the obscured parts of windows that ask for it. The
// framebuffer gives the layer its copy procedures; the layer wraps six
// screen procedures and fills the six backing-store slots.
#ifndef QZ_XSERVER_MI_MIBSTORE_H
#define QZ_XSERVER_MI_MIBSTORE_H

#include <cstdint>

#include "gcstruct.h"
#include "misc.h"
#include "pixmapstr.h"
#include "regionstr.h"
#include "scrnintstr.h"
#include "windowstr.h"

// The procedures a framebuffer gives the layer, in slot order.
struct BackingStoreFuncs {
    // Copies every box of region (pixmap coordinates) from the screen at
    // the box moved by (x, y) into the pixmap.
    void (*SaveAreas)(PixmapPtr pixmap, RegionPtr region, int x, int y, WindowPtr window);
    // Copies every box of region (screen coordinates) from the pixmap at
    // the box moved by (-x, -y) onto the screen.
    void (*RestoreAreas)(PixmapPtr pixmap, RegionPtr region, int x, int y, WindowPtr window);
    // Makes region the client clip of a GC whose client clip is a pixmap.
    void (*SetClipmaskRgn)(GCPtr gc, RegionPtr region);
    // Never called; both framebuffers leave them empty.
    PixmapPtr (*GetImagePixmap)();
    PixmapPtr (*GetSpansPixmap)();
};

// The layer's record on a screen: the procedures it replaced and the
// framebuffer's table.
struct BackingStoreScreenPrivate {
    CloseScreenProcPtr savedCloseScreen;
    GetImageProcPtr savedGetImage;
    GetSpansProcPtr savedGetSpans;
    ChangeWindowAttributesProcPtr savedChangeWindowAttributes;
    CreateGCProcPtr savedCreateGC;
    DestroyWindowProcPtr savedDestroyWindow;
    const BackingStoreFuncs* funcs;
};

// Values of BackingStoreWindowRecord::status.
constexpr CARD8 BackingNoPixmap = 1;       // nothing saved, no pixmap
constexpr CARD8 BackingVirtual = 2;        // saved areas hold the virtual background only
constexpr CARD8 BackingVirtualDirty = 3;   // as Virtual, but the window may hold drawing
constexpr CARD8 BackingAllocFailed = 4;    // the pixmap could not be made; nothing stored
constexpr CARD8 BackingContents = 5;       // the pixmap holds the pixels of savedRegion

// Largest backing pixmap the layer makes; a larger one counts as a failed
// allocation, so a huge window's obscured areas are exposed as usual.
constexpr std::uint64_t miBSMaxPixmapBytes = std::uint64_t{64} << 20;

// What a window with backing store keeps; window->backingStoreRecord.
struct BackingStoreWindowRecord {
    PixmapPtr backingPixmap;            // covers the extents of savedRegion when last made or resized
    INT16 pixmapX, pixmapY;             // window position of the pixmap's top-left pixel
    RegionRecord savedRegion;           // window-relative: the areas held, in the pixmap or virtually
    CARD8 wasViewable;
    CARD8 status;                       // BackingNoPixmap ... BackingContents
    CARD8 virtualBackgroundKind;        // as a window's backgroundKind
    PixUnion virtualBackground;         // one reference on a pixmap
};

inline BackingStoreWindowRecord* miBSWindowRecord(WindowPtr window) {
    return static_cast<BackingStoreWindowRecord*>(window->backingStoreRecord);
}

// Screen and GC private indices of the layer, taken once per generation
// (-1 before), and the generation they were taken in.
extern int miBSScreenIndex;
extern int miBSGCIndex;
extern int miBSGeneration;

inline BackingStoreScreenPrivate* miBSGetScreenPrivate(ScreenPtr screen) {
    return static_cast<BackingStoreScreenPrivate*>(screen->privates[miBSScreenIndex].ptr);
}

// Installs the layer on the screen. A failed installation leaves the
// screen without backing store and reports nothing.
void miInitializeBackingStore(ScreenPtr screen, const BackingStoreFuncs* funcs);

// The wrappers the installation puts into the screen's slots.
Bool miBSCloseScreen(int index, ScreenPtr screen);
void miBSGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format,
                  CARD32 planeMask, char* destination);
void miBSGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count,
                  char* destination);
Bool miBSChangeWindowAttributes(WindowPtr window, CARD32 mask);
Bool miBSCreateGC(GCPtr gc);
Bool miBSDestroyWindow(WindowPtr window);

// The six backing-store slots.
void miBSSaveDoomedAreas(WindowPtr window, RegionPtr region, int dx, int dy);
RegionPtr miBSRestoreAreas(WindowPtr window, RegionPtr region);
void miBSExposeCopy(WindowPtr source, DrawablePtr destination, GCPtr gc, RegionPtr exposed, int srcx, int srcy,
                    int dstx, int dsty, CARD32 plane);
RegionPtr miBSTranslateBackingStore(WindowPtr window, int dx, int dy, RegionPtr oldClip, int oldx, int oldy);
RegionPtr miBSClearBackingStore(WindowPtr window, int x, int y, int width, int height, Bool generateExposures);
void miBSDrawGuarantee(WindowPtr window, GCPtr gc, int guarantee);

// The life of a window's record and backing pixmap.
void miBSAllocate(WindowPtr window);
void miBSFree(WindowPtr window);
void miCreateBSPixmap(WindowPtr window, BoxPtr box);
void miDestroyBSPixmap(WindowPtr window);
void miResizeBackingStore(WindowPtr window, int dx, int dy, Bool saveBits);
void miTileVirtualBS(WindowPtr window);
void miBSClearBackingRegion(WindowPtr window, RegionPtr region);
void miBSFillVirtualBits(DrawablePtr drawable, GCPtr gc, RegionPtr region, int x, int y, int backgroundKind,
                         PixUnion background, CARD32 planeMask);

// Gives the screen a device CreateGC below the layer: with the layer
// installed the procedure becomes the one miBSCreateGC calls, so every GC
// still passes through the layer; without it the screen's slot takes it.
void miBSSetDeviceCreateGC(ScreenPtr screen, CreateGCProcPtr createGC);

// True once drawing through client GCs is mirrored into backing pixmaps.
// Until then windows get no record in a running server (the saved pixels
// would go stale under client drawing), and every slot passes through.
extern bool miBSEnabled;

#endif
