// Backing store: keeps the obscured parts of windows that ask for it. The
// framebuffer gives the layer its copy procedures; the layer wraps six
// screen procedures and fills the six backing-store slots.
#ifndef QZ_XSERVER_MI_BACKING_STORE_H
#define QZ_XSERVER_MI_BACKING_STORE_H

#include <cstdint>

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"
#include "screen_records.h"
#include "window_records.h"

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
    // Set when the device put its CreateGC below the layer
    // (miBSSetDeviceCreateGC): new GCs then start in cheap mode, drawing
    // reaches the backing pixmaps, and windows may get records.
    bool wrapNewGCs;
};

// Values of BackingStoreWindowRecord::status.
constexpr CARD8 BackingNoPixmap = 1;      // nothing saved, no pixmap
constexpr CARD8 BackingVirtual = 2;       // saved areas hold the virtual background only
constexpr CARD8 BackingVirtualDirty = 3;  // as Virtual, but the window may hold drawing
constexpr CARD8 BackingAllocFailed = 4;   // the pixmap could not be made; nothing stored
constexpr CARD8 BackingContents = 5;      // the pixmap holds the pixels of savedRegion

// Largest backing pixmap the layer makes; a larger one counts as a failed
// allocation, so a huge window's obscured areas are exposed as usual.
constexpr std::uint64_t miBSMaxPixmapBytes = std::uint64_t{64} << 20;

// What a window with backing store keeps; window->backingStoreRecord.
struct BackingStoreWindowRecord {
    PixmapPtr backingPixmap;   // covers the extents of savedRegion when last made or resized
    INT16 pixmapX, pixmapY;    // window position of the pixmap's top-left pixel
    RegionRecord savedRegion;  // window-relative: the areas held, in the pixmap or virtually
    CARD8 wasViewable;
    CARD8 status;                 // BackingNoPixmap ... BackingContents
    CARD8 virtualBackgroundKind;  // as a window's backgroundKind
    PixUnion virtualBackground;   // one reference on a pixmap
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
void miBSGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format, CARD32 planeMask,
                  char* destination);
void miBSGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count, char* destination);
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

// ---- GC wrappers -------------------------------------------------------------------
// A GC of a screen with backing store is in one of three modes, told by its
// private slot miBSGCIndex: unwrapped (slot null), cheap (the slot holds the
// displaced GCFuncs, the GC's funcs are miBSCheapGCFuncs) or full (the slot
// holds a BackingStoreGCPrivate, funcs miBSGCFuncs, ops miBSGCOps: every
// drawing is done on the window and again on its backing pixmap).

// Values of BackingStoreGCPrivate::guarantee.
constexpr int DrawGuaranteeNone = 0;  // drawing is mirrored into the backing pixmap
constexpr int DrawGuaranteeBoth = 1;  // the caller looks after the saved areas itself

struct BackingStoreGCPrivate {
    GCPtr backingGC;        // draws on the backing pixmap; none until needed
    int guarantee;          // DrawGuaranteeNone or DrawGuaranteeBoth
    CARD32 clipSerial;      // window serial the backing clip was made for
    CARD32 pendingChanges;  // GC changes not yet carried to backingGC
    const GCOps* wrappedOps;
    const GCFuncs* wrappedFuncs;
};

enum class BackingGCMode { Unwrapped, Cheap, Full };

extern const GCFuncs miBSCheapGCFuncs;
extern const GCFuncs miBSGCFuncs;
extern const GCOps miBSGCOps;

BackingGCMode miBSGCModeOf(GCPtr gc);
// The full-mode private, or none in the other modes.
BackingStoreGCPrivate* miBSGetGCPrivate(GCPtr gc);
// The GCFuncs a cheap-mode GC displaced, or none in the other modes.
const GCFuncs* miBSGetCheapFuncs(GCPtr gc);

// Full mode for the GC; false (the GC unchanged) when the private cannot be
// allocated.
Bool miBSCreateGCPrivate(GCPtr gc);
// Back from full to cheap mode; nothing in the other modes.
void miBSDestroyGCPrivate(GCPtr gc);

// A copy inside one window that takes the obscured source parts from the
// backing pixmap, in an order that reads every part before it is written.
// Called on a full-mode GC whose own tables are in place: the window is
// drawn with the GC's CopyArea (CopyPlane when plane is not 0). True when
// the copy was made (*exposed receives the destination area,
// window-relative, that neither the screen nor backing store could supply,
// when the GC asks for graphics exposures, else none); false, with nothing
// drawn, when the caller must copy the usual way.
Bool miBSDoCopy(WindowPtr window, GCPtr gc, int srcx, int srcy, int width, int height, int dstx, int dsty, CARD32 plane,
                RegionPtr* exposed);

// Gives the screen a device CreateGC below the layer: with the layer
// installed the procedure becomes the one miBSCreateGC calls, so every GC
// passes through the layer and starts in cheap mode; without it the
// screen's slot takes it. A screen whose device never calls this (a bare
// framebuffer) keeps its GCs unwrapped, and its windows get no record
// through ChangeWindowAttributes: nothing would keep their saved pixels
// in step with client drawing.
void miBSSetDeviceCreateGC(ScreenPtr screen, CreateGCProcPtr createGC);

// The layer's master switch: when false, ChangeWindowAttributes gives no
// window a record on any screen.
extern bool miBSEnabled;

#endif
