// The software cursor's screen layer: knows where the cursor is and
// whether its image is on the screen, and wraps every screen procedure that
// reads or changes pixels the cursor may cover, so the image comes down
// before they run and goes back up before the server waits for input.
#ifndef QZ_XSERVER_MI_SOFTWARE_CURSOR_H
#define QZ_XSERVER_MI_SOFTWARE_CURSOR_H

#include "cursor_records.h"
#include "font_records.h"
#include "graphics_context_records.h"
#include "mi/pointer.h"
#include "basic_types.h"
#include "screen_records.h"
#include "server_limits.h"
#include "window_records.h"

// The pixel work the layer asks of the cursor-drawing layer, in slot order.
struct SpriteCursorFuncs {
    Bool (*RealizeCursor)(ScreenPtr screen, CursorPtr cursor);
    Bool (*UnrealizeCursor)(ScreenPtr screen, CursorPtr cursor);
    Bool (*PutUpCursor)(ScreenPtr screen, CursorPtr cursor, int x, int y, CARD32 sourcePixel, CARD32 maskPixel);
    Bool (*SaveUnderCursor)(ScreenPtr screen, int x, int y, int width, int height);
    Bool (*RestoreUnderCursor)(ScreenPtr screen, int x, int y, int width, int height);
    Bool (*MoveCursor)(ScreenPtr screen, CursorPtr cursor, int x, int y, int width, int height, int dx, int dy,
                       CARD32 sourcePixel, CARD32 maskPixel);
    Bool (*ChangeSave)(ScreenPtr screen, int x, int y, int width, int height, int dx, int dy);
};

// The layer's record on a screen: the fourteen procedures it wrapped, in
// wrapping order, then the cursor state.
struct SoftCursorScreenPrivate {
    CloseScreenProcPtr CloseScreen;
    GetImageProcPtr GetImage;
    GetSpansProcPtr GetSpans;
    SourceValidateProcPtr SourceValidate;
    CreateGCProcPtr CreateGC;
    ScreenBlockHandlerProcPtr BlockHandler;
    InstallColormapProcPtr InstallColormap;
    StoreColorsProcPtr StoreColors;
    PaintWindowBackgroundProcPtr PaintWindowBackground;
    PaintWindowBorderProcPtr PaintWindowBorder;
    CopyWindowProcPtr CopyWindow;
    ClearToBackgroundProcPtr ClearToBackground;
    SaveDoomedAreasProcPtr SaveDoomedAreas;
    RestoreAreasProcPtr RestoreAreas;

    CursorPtr cursor;
    int x, y;            // hot spot on the screen
    BoxRecord savedBox;  // what the save pixmap holds while shown
    Bool cursorShown;
    Bool cursorWanted;
    WindowPtr cachedWindow;
    Bool cachedWindowMeets;
    Bool coloursStale;
    xColorItem sourceColour;
    xColorItem maskColour;
    ColormapPtr installedMap;
    ColormapPtr cursorMap;
    const SpriteCursorFuncs* funcs;
};

// A GC's record of this layer: the tables it wraps. ops is null while the
// GC's drawing procedures are not wrapped.
struct SoftCursorGCPrivate {
    const GCFuncs* wrapFuncs;
    const GCOps* wrapOps;
};

extern const GCFuncs miSpriteGCFuncs;
extern const GCOps miSpriteGCOps;

extern int miSpriteScreenIndex;
extern int miSpriteGCIndex;

inline SoftCursorScreenPrivate* miSpriteGetScreenPrivate(ScreenPtr screen) {
    return static_cast<SoftCursorScreenPrivate*>(screen->privates[miSpriteScreenIndex].ptr);
}

inline SoftCursorGCPrivate* miSpriteGetGCPrivate(GCPtr gc) {
    return static_cast<SoftCursorGCPrivate*>(gc->privates[miSpriteGCIndex].ptr);
}

// The window test shared by the GC wrappers: whether the window's box and
// border clip meet the saved box, remembered until the cursor moves or
// comes down.
[[nodiscard]] bool miSpriteWindowMeets(SoftCursorScreenPrivate* priv, WindowPtr window);

// Text types of miSpriteText, and the glyph list it takes at a time.
constexpr int kPolyText8 = 0;
constexpr int kImageText8 = 1;
constexpr int kPolyText16 = 2;
constexpr int kImageText16 = 3;
constexpr unsigned long kSpriteTextChunk = 256;

// Whether text drawn with these glyphs at (x, y) of the drawable may meet
// box; width is the sum of the character widths (0 for image text).
[[nodiscard]] Bool miSpriteTextOverlap(DrawablePtr drawable, FontPtr font, int x, int y, unsigned int count,
                                       CharInfoPtr* glyphs, Bool image, int width, const BoxRecord* box);
// Draws text through the GC's glyph procedures, taking the cursor down
// first where the text meets it; answers the x after the text.
int miSpriteText(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned long count, const unsigned char* chars,
                 FontEncoding encoding, int textType, const BoxRecord* box);

// This layer's procedures for the pointer layer.
extern const PointerSpriteFuncs miSpritePointerFuncs;

// Installs the layer (and below it the pointer layer) on the screen; false,
// leaving the screen as it was, when an index or memory cannot be had.
[[nodiscard]] Bool miSpriteInitialize(ScreenPtr screen, const SpriteCursorFuncs* cursorFuncs,
                                      PointerScreenFuncs* screenFuncs);

// The cursor procedures for the pointer layer (cursor null: no cursor).
void miSpriteSetCursor(ScreenPtr screen, CursorPtr cursor, int x, int y);

// Steps shared by the screen and GC wrappers: take the cursor down, put it
// up, compute the saved box from the cursor and position, look the two
// cursor pixels up in the installed colormap.
void miSpriteRemoveCursor(ScreenPtr screen);
void miSpriteRestoreCursor(ScreenPtr screen);
void miSpriteComputeSaved(ScreenPtr screen);
void miSpriteFindColors(ScreenPtr screen);
// Inclusive overlap with the saved box: touching its far edges counts.
[[nodiscard]] bool miSpriteMeetsSaved(const SoftCursorScreenPrivate* priv, long x1, long y1, long x2, long y2);

// The fourteen wrappers.
Bool miSpriteCloseScreen(int index, ScreenPtr screen);
void miSpriteGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format, CARD32 planeMask,
                      char* destination);
void miSpriteGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count,
                      char* destination);
void miSpriteSourceValidate(DrawablePtr drawable, int x, int y, int width, int height);
Bool miSpriteCreateGC(GCPtr gc);
void miSpriteBlockHandler(int index, pointer data, struct timeval** wait, fd_set* readmask);
void miSpriteInstallColormap(ColormapPtr colormap);
void miSpriteStoreColors(ColormapPtr colormap, int count, xColorItem* items);
void miSpritePaintWindowBackground(WindowPtr window, RegionPtr region, int what);
void miSpritePaintWindowBorder(WindowPtr window, RegionPtr region, int what);
void miSpriteCopyWindow(WindowPtr window, PointRecord oldOrigin, RegionPtr region);
void miSpriteClearToBackground(WindowPtr window, int x, int y, int width, int height, Bool generateExposures);
void miSpriteSaveDoomedAreas(WindowPtr window, RegionPtr region, int dx, int dy);
RegionPtr miSpriteRestoreAreas(WindowPtr window, RegionPtr region);

#endif
