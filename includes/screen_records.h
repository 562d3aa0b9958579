// The screen record with its ordered procedure slots, the visuals and depths
// a screen announces, the global screen description and the per-depth
// pixmap padding table.
#ifndef QZ_INCLUDES_SCREEN_RECORDS_H
#define QZ_INCLUDES_SCREEN_RECORDS_H

#include <sys/select.h>
#include <sys/time.h>
#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"

// The font library's font and glyph records (X11/fonts/font.h names them so).
struct _Font;
using FontPtr = _Font*;
struct _CharInfo;
using CharInfoPtr = _CharInfo*;

// The kind of window change handed to ValidateTree, PostValidateTree and
// MoveWindow.
enum ValidateKind {
    VTOther = 0,  // resize, shape, border width, restack by ConfigureWindow
    VTStack = 1,  // CirculateWindow
    VTMove = 2,   // a plain move
    VTUnmap = 3,
    VTMap = 4,
};

// One visual a screen announces.
struct VisualRecord {
    VisualID vid;
    short visualClass;  // StaticGray ... DirectColor
    short bitsPerRGBValue;
    short colormapEntries;
    short planeCount;
    CARD32 redMask, greenMask, blueMask;
    int offsetRed, offsetGreen, offsetBlue;  // shift of each mask's lowest bit
};
using VisualPtr = VisualRecord*;

// One depth a screen announces, with the ids of its visuals.
struct DepthRecord {
    CARD8 depth;
    short numVisuals;
    VisualID* visualIds;
};
using DepthPtr = DepthRecord*;

// One pixmap format of the server: announced in the setup block and used by
// AddScreen to fill PixmapWidthPaddingInfo.
struct PixmapFormatRecord {
    CARD8 depth;
    CARD8 bitsPerPixel;
    CARD8 scanlinePad;
};

// Row padding of one depth: bytes per row of width w are
// ((w + padRoundUp) >> padPixelsLog2) << padBytesLog2.
struct PixmapPaddingRecord {
    int padRoundUp;  // pixels per pad unit minus 1
    int padPixelsLog2;
    int padBytesLog2;
};

// Indexed by depth 0 to 32.
extern PixmapPaddingRecord PixmapWidthPaddingInfo[MAXDEPTH + 1];

// Bytes per row of width pixels under the padding p.
constexpr int PaddedRowBytes(int width, const PixmapPaddingRecord& p) {
    return ((width + p.padRoundUp) >> p.padPixelsLog2) << p.padBytesLog2;
}

// Bytes per row of a pixmap of the given depth (0 to 32) and width.
inline int PixmapBytePad(int width, int depth) {
    return PaddedRowBytes(width, PixmapWidthPaddingInfo[depth]);
}

// ---- Procedure slot types, in slot order ----------------------------------
// Screen
using CloseScreenProcPtr = Bool (*)(int index, ScreenPtr screen);
// cls: 0 cursor, 1 tile, 2 stipple
using QueryBestSizeProcPtr = void (*)(int cls, unsigned short* width, unsigned short* height, ScreenPtr screen);
using SaveScreenProcPtr = Bool (*)(ScreenPtr screen, int on);
// x and y relative to the drawable.
using GetImageProcPtr = void (*)(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format,
                                 CARD32 planeMask, char* destination);
using GetSpansProcPtr = void (*)(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count,
                                 char* destination);
using PointerNonInterestBoxProcPtr = void (*)(ScreenPtr screen, BoxPtr box);
using SourceValidateProcPtr = void (*)(DrawablePtr drawable, int x, int y, int width, int height);
// Windows
using CreateWindowProcPtr = Bool (*)(WindowPtr window);
using DestroyWindowProcPtr = Bool (*)(WindowPtr window);
using PositionWindowProcPtr = Bool (*)(WindowPtr window, int x, int y);
using ChangeWindowAttributesProcPtr = Bool (*)(WindowPtr window, CARD32 mask);
using RealizeWindowProcPtr = Bool (*)(WindowPtr window);
using UnrealizeWindowProcPtr = Bool (*)(WindowPtr window);
using ValidateTreeProcPtr = int (*)(WindowPtr parent, WindowPtr child, ValidateKind kind);
using PostValidateTreeProcPtr = void (*)(WindowPtr parent, WindowPtr child, ValidateKind kind);
using WindowExposuresProcPtr = void (*)(WindowPtr window, RegionPtr region, RegionPtr otherExposed);
// what: 0 background, 1 border
using PaintWindowProcPtr = void (*)(WindowPtr window, RegionPtr region, int what);
using PaintWindowBackgroundProcPtr = PaintWindowProcPtr;
using PaintWindowBorderProcPtr = PaintWindowProcPtr;
// oldOrigin: the window's inside corner before the move; oldRegion is
// translated in place.
using CopyWindowProcPtr = void (*)(WindowPtr window, PointRecord oldOrigin, RegionPtr oldRegion);
// x, y relative to the window; width or height 0 reaches the far edge.
using ClearToBackgroundProcPtr = void (*)(WindowPtr window, int x, int y, int width, int height,
                                          Bool generateExposures);
using ClipNotifyProcPtr = void (*)(WindowPtr window, int dx, int dy);
// Pixmaps
using CreatePixmapProcPtr = PixmapPtr (*)(ScreenPtr screen, int width, int height, int depth);
using DestroyPixmapProcPtr = Bool (*)(PixmapPtr pixmap);
// Backing store
using SaveDoomedAreasProcPtr = void (*)(WindowPtr window, RegionPtr region, int dx, int dy);
// Answers the part of region still to be exposed.
using RestoreAreasProcPtr = RegionPtr (*)(WindowPtr window, RegionPtr region);
using ExposeCopyProcPtr = void (*)(WindowPtr source, DrawablePtr destination, GCPtr gc, RegionPtr exposed, int srcx,
                                   int srcy, int dstx, int dsty, CARD32 plane);
using TranslateBackingStoreProcPtr = RegionPtr (*)(WindowPtr window, int dx, int dy, RegionPtr oldClip, int oldx,
                                                   int oldy);
using ClearBackingStoreProcPtr = RegionPtr (*)(WindowPtr window, int x, int y, int width, int height,
                                               Bool generateExposures);
using DrawGuaranteeProcPtr = void (*)(WindowPtr window, GCPtr gc, int guarantee);
// Fonts
using RealizeFontProcPtr = Bool (*)(ScreenPtr screen, FontPtr font);
using UnrealizeFontProcPtr = Bool (*)(ScreenPtr screen, FontPtr font);
// Cursors
using ConstrainCursorProcPtr = void (*)(ScreenPtr screen, BoxPtr box);
using CursorLimitsProcPtr = void (*)(ScreenPtr screen, CursorPtr cursor, BoxPtr hotBox, BoxPtr topLeftBox);
using DisplayCursorProcPtr = Bool (*)(ScreenPtr screen, CursorPtr cursor);
using RealizeCursorProcPtr = Bool (*)(ScreenPtr screen, CursorPtr cursor);
using UnrealizeCursorProcPtr = Bool (*)(ScreenPtr screen, CursorPtr cursor);
using RecolorCursorProcPtr = void (*)(ScreenPtr screen, CursorPtr cursor, Bool displayed);
using SetCursorPositionProcPtr = Bool (*)(ScreenPtr screen, int x, int y, Bool generateEvent);
// GCs
using CreateGCProcPtr = Bool (*)(GCPtr gc);
// Colormaps
using CreateColormapProcPtr = Bool (*)(ColormapPtr colormap);
using DestroyColormapProcPtr = void (*)(ColormapPtr colormap);
using InstallColormapProcPtr = void (*)(ColormapPtr colormap);
using UninstallColormapProcPtr = void (*)(ColormapPtr colormap);
// Writes the installed maps' ids; answers their number.
using ListInstalledColormapsProcPtr = int (*)(ScreenPtr screen, Colormap* ids);
using StoreColorsProcPtr = void (*)(ColormapPtr colormap, int count, xColorItem* items);
using ResolveColorProcPtr = void (*)(unsigned short* red, unsigned short* green, unsigned short* blue,
                                     VisualPtr visual);
// Regions
using RegionCreateProcPtr = RegionPtr (*)(BoxPtr box, int sizeHint);
using RegionInitProcPtr = void (*)(RegionPtr region, BoxPtr box, int sizeHint);
using RegionCopyProcPtr = Bool (*)(RegionPtr destination, RegionPtr source);
using RegionDestroyProcPtr = void (*)(RegionPtr region);
using RegionUninitProcPtr = void (*)(RegionPtr region);
using IntersectProcPtr = Bool (*)(RegionPtr destination, RegionPtr region1, RegionPtr region2);
using UnionProcPtr = Bool (*)(RegionPtr destination, RegionPtr region1, RegionPtr region2);
// destination = region minus remove
using SubtractProcPtr = Bool (*)(RegionPtr destination, RegionPtr region, RegionPtr remove);
// destination = box minus region
using InverseProcPtr = Bool (*)(RegionPtr destination, RegionPtr region, BoxPtr box);
using RegionResetProcPtr = void (*)(RegionPtr region, BoxPtr box);
using TranslateRegionProcPtr = void (*)(RegionPtr region, int dx, int dy);
// Answers RectOutside (0), RectInside (1) or RectPartial (2).
using RectInProcPtr = int (*)(RegionPtr region, BoxPtr box);
using PointInRegionProcPtr = Bool (*)(RegionPtr region, int x, int y, BoxPtr box);
using RegionNotEmptyProcPtr = Bool (*)(RegionPtr region);
using RegionEmptyProcPtr = void (*)(RegionPtr region);
using RegionExtentsProcPtr = BoxPtr (*)(RegionPtr region);
using RegionAppendProcPtr = Bool (*)(RegionPtr destination, RegionPtr source);
using RegionValidateProcPtr = Bool (*)(RegionPtr region, Bool* overlap);
using BitmapToRegionProcPtr = RegionPtr (*)(PixmapPtr bitmap);
// ordering: CT_UNSORTED, CT_YSORTED, CT_YXSORTED or CT_YXBANDED (region/regions.h)
using RectsToRegionProcPtr = RegionPtr (*)(int count, xRectangle* rects, int ordering);
using SendGraphicsExposeProcPtr = void (*)(ClientPtr client, RegionPtr region, XID drawable, int major, int minor);
// Block and wakeup
using ScreenBlockHandlerProcPtr = void (*)(int screenIndex, pointer blockData, struct timeval** wait, fd_set* readmask);
using ScreenWakeupHandlerProcPtr = void (*)(int screenIndex, pointer wakeupData, int result, fd_set* readmask);
using CreateScreenResourcesProcPtr = Bool (*)(ScreenPtr screen);
using ModifyPixmapHeaderProcPtr = Bool (*)(PixmapPtr pixmap, int width, int height, int depth, int bitsPerPixel,
                                           int rowBytes, pointer data);
// Window management
using MarkWindowProcPtr = void (*)(WindowPtr window);
using MarkOverlappedWindowsProcPtr = Bool (*)(WindowPtr window, WindowPtr firstToTest, WindowPtr* layerWindow);
using ChangeSaveUnderProcPtr = Bool (*)(WindowPtr window, WindowPtr first);
using PostChangeSaveUnderProcPtr = void (*)(WindowPtr window, WindowPtr first);
// x, y: the new outer corner relative to the parent's inside.
using MoveWindowProcPtr = void (*)(WindowPtr window, int x, int y, WindowPtr nextSibling, ValidateKind kind);
using ResizeWindowProcPtr = void (*)(WindowPtr window, int x, int y, unsigned int width, unsigned int height,
                                     WindowPtr nextSibling);
using GetLayerWindowProcPtr = WindowPtr (*)(WindowPtr window);
using HandleValidateExposuresProcPtr = void (*)(WindowPtr window);
using ReparentWindowProcPtr = void (*)(WindowPtr window, WindowPtr oldParent);
using SetShapeProcPtr = void (*)(WindowPtr window);
using ChangeBorderWidthProcPtr = void (*)(WindowPtr window, unsigned int width);
using MarkUnrealizedWindowProcPtr = void (*)(WindowPtr child, WindowPtr window, Bool fromConfigure);

// Number of scratch GCs a screen keeps, one per depth; the first is depth 1.
constexpr int NumScratchGCs = 9;

// One screen. Data fields first, then the procedure slots in their fixed
// order (slots 1-69, block/wakeup data, privates, slots 70-71, the scratch
// pixmap, slots 72-83). Slots marked optional may be null.
struct ScreenRecord {
    int index;            // position in screenInfo.screens
    short width, height;  // pixels
    short mmWidth, mmHeight;
    short numDepths;
    CARD8 rootDepth;
    DepthPtr allowedDepths;
    VisualID rootVisual;
    Colormap defaultColormap;  // the default colormap's resource id
    short minInstalledCmaps, maxInstalledCmaps;
    CARD8 backingStoreSupport;  // NotUseful, WhenMapped, Always
    CARD8 saveUnderSupport;     // 0 none; 0x40 save-unders through ChangeSaveUnder
    CARD32 whitePixel, blackPixel;
    CARD32 scratchGCsInUse;  // bit per scratch GC handed out; all set until they exist
    GCPtr scratchGCs[NumScratchGCs];
    PixmapPtr defaultStipple;
    pointer devPrivate;  // framebuffer description, then the screen pixmap
    short numVisuals;
    VisualPtr visuals;
    int windowPrivateLen;
    unsigned* windowPrivateSizes;
    unsigned totalWindowSize;  // record + slots + areas of one window block
    int gcPrivateLen;
    unsigned* gcPrivateSizes;
    unsigned totalGCSize;

    // Screen
    CloseScreenProcPtr CloseScreen;                      //  1
    QueryBestSizeProcPtr QueryBestSize;                  //  2
    SaveScreenProcPtr SaveScreen;                        //  3
    GetImageProcPtr GetImage;                            //  4
    GetSpansProcPtr GetSpans;                            //  5
    PointerNonInterestBoxProcPtr PointerNonInterestBox;  //  6
    SourceValidateProcPtr SourceValidate;                //  7 optional
    // Windows
    CreateWindowProcPtr CreateWindow;                      //  8
    DestroyWindowProcPtr DestroyWindow;                    //  9
    PositionWindowProcPtr PositionWindow;                  // 10
    ChangeWindowAttributesProcPtr ChangeWindowAttributes;  // 11
    RealizeWindowProcPtr RealizeWindow;                    // 12
    UnrealizeWindowProcPtr UnrealizeWindow;                // 13
    ValidateTreeProcPtr ValidateTree;                      // 14
    PostValidateTreeProcPtr PostValidateTree;              // 15 optional
    WindowExposuresProcPtr WindowExposures;                // 16
    PaintWindowBackgroundProcPtr PaintWindowBackground;    // 17
    PaintWindowBorderProcPtr PaintWindowBorder;            // 18
    CopyWindowProcPtr CopyWindow;                          // 19
    ClearToBackgroundProcPtr ClearToBackground;            // 20
    ClipNotifyProcPtr ClipNotify;                          // 21 optional
    // Pixmaps
    CreatePixmapProcPtr CreatePixmap;    // 22
    DestroyPixmapProcPtr DestroyPixmap;  // 23
    // Backing store
    SaveDoomedAreasProcPtr SaveDoomedAreas;              // 24
    RestoreAreasProcPtr RestoreAreas;                    // 25
    ExposeCopyProcPtr ExposeCopy;                        // 26
    TranslateBackingStoreProcPtr TranslateBackingStore;  // 27
    ClearBackingStoreProcPtr ClearBackingStore;          // 28
    DrawGuaranteeProcPtr DrawGuarantee;                  // 29
    // Fonts
    RealizeFontProcPtr RealizeFont;      // 30
    UnrealizeFontProcPtr UnrealizeFont;  // 31
    // Cursors
    ConstrainCursorProcPtr ConstrainCursor;      // 32
    CursorLimitsProcPtr CursorLimits;            // 33
    DisplayCursorProcPtr DisplayCursor;          // 34
    RealizeCursorProcPtr RealizeCursor;          // 35
    UnrealizeCursorProcPtr UnrealizeCursor;      // 36
    RecolorCursorProcPtr RecolorCursor;          // 37
    SetCursorPositionProcPtr SetCursorPosition;  // 38
    // GCs
    CreateGCProcPtr CreateGC;  // 39
    // Colormaps
    CreateColormapProcPtr CreateColormap;                  // 40
    DestroyColormapProcPtr DestroyColormap;                // 41
    InstallColormapProcPtr InstallColormap;                // 42
    UninstallColormapProcPtr UninstallColormap;            // 43
    ListInstalledColormapsProcPtr ListInstalledColormaps;  // 44
    StoreColorsProcPtr StoreColors;                        // 45
    ResolveColorProcPtr ResolveColor;                      // 46
    // Regions
    RegionCreateProcPtr RegionCreate;              // 47
    RegionInitProcPtr RegionInit;                  // 48
    RegionCopyProcPtr RegionCopy;                  // 49
    RegionDestroyProcPtr RegionDestroy;            // 50
    RegionUninitProcPtr RegionUninit;              // 51
    IntersectProcPtr Intersect;                    // 52
    UnionProcPtr Union;                            // 53
    SubtractProcPtr Subtract;                      // 54
    InverseProcPtr Inverse;                        // 55
    RegionResetProcPtr RegionReset;                // 56
    TranslateRegionProcPtr TranslateRegion;        // 57
    RectInProcPtr RectIn;                          // 58
    PointInRegionProcPtr PointInRegion;            // 59
    RegionNotEmptyProcPtr RegionNotEmpty;          // 60
    RegionEmptyProcPtr RegionEmpty;                // 61
    RegionExtentsProcPtr RegionExtents;            // 62
    RegionAppendProcPtr RegionAppend;              // 63
    RegionValidateProcPtr RegionValidate;          // 64
    BitmapToRegionProcPtr BitmapToRegion;          // 65
    RectsToRegionProcPtr RectsToRegion;            // 66
    SendGraphicsExposeProcPtr SendGraphicsExpose;  // 67
    // Block and wakeup
    ScreenBlockHandlerProcPtr BlockHandler;    // 68
    ScreenWakeupHandlerProcPtr WakeupHandler;  // 69

    pointer blockData;      // passed to BlockHandler
    pointer wakeupData;     // passed to WakeupHandler
    PrivateSlot* privates;  // one slot per screen private index

    CreateScreenResourcesProcPtr CreateScreenResources;  // 70 optional
    ModifyPixmapHeaderProcPtr ModifyPixmapHeader;        // 71

    PixmapPtr scratchPixmap;  // at most one idle scratch pixmap header

    // Window management
    MarkWindowProcPtr MarkWindow;                            // 72
    MarkOverlappedWindowsProcPtr MarkOverlappedWindows;      // 73
    ChangeSaveUnderProcPtr ChangeSaveUnder;                  // 74
    PostChangeSaveUnderProcPtr PostChangeSaveUnder;          // 75
    MoveWindowProcPtr MoveWindow;                            // 76
    ResizeWindowProcPtr ResizeWindow;                        // 77
    GetLayerWindowProcPtr GetLayerWindow;                    // 78
    HandleValidateExposuresProcPtr HandleValidateExposures;  // 79
    ReparentWindowProcPtr ReparentWindow;                    // 80 optional
    SetShapeProcPtr SetShape;                                // 81
    ChangeBorderWidthProcPtr ChangeBorderWidth;              // 82
    MarkUnrealizedWindowProcPtr MarkUnrealizedWindow;        // 83
};

// The global description of all screens.
struct ScreenInfoRecord {
    int imageByteOrder;  // LSBFirst or MSBFirst
    int bitmapScanlineUnit;
    int bitmapScanlinePad;
    int bitmapBitOrder;
    int numPixmapFormats;
    PixmapFormatRecord formats[MAXFORMATS];
    int numScreens;
    int arraySize;        // capacity of screens
    int numVideoScreens;  // -1 until the device layer or main sets it
    ScreenPtr screens[MAXSCREENS];
};

extern ScreenInfoRecord screenInfo;

// The root window of each screen; allocated (MAXSCREENS entries) every
// generation before the screens are added.
extern WindowPtr* WindowTable;

// A screen's initialisation procedure as AddScreen calls it.
using ScreenInitProcPtr = Bool (*)(int index, ScreenPtr screen, int argc, char** argv);

#endif
