// The software cursor's screen wrappers.
#include "mi/misprite.h"

#include "colormapst.h"
#include "dix.h"
#include "dix/dx_prvt.h"
#include "gcstruct.h"
#include "os.h"
#include "windowstr.h"

// Shows a software cursor on a screen whose drawing code knows nothing of it. Pointer code sets
// shape and position through a function table, while wrappers around the screen's procedures take
// the cursor down before anything reads or draws under it. They do not put it up again: the block
// handler does, once the wrapped handler has run, so a burst of drawing costs one removal and one
// redraw. All state hangs off one private record per screen, in which cursorShown says what is on
// the glass and cursorWanted what should be.
int miSpriteScreenIndex = -1;
int miSpriteGCIndex = -1;

namespace {

// The serverGeneration for which the two indices above were allocated. A mismatch makes the next
// miSpriteInitialize allocate them again; later screens of the same generation share them.
int miSpriteGeneration = 0;

// The image box widened by 8 pixels on every side.
constexpr int kSaveMargin = 8;

SoftCursorScreenPrivate* PrivateOf(ScreenPtr screen) {
    return miSpriteGetScreenPrivate(screen);
}

// Derives the saved box from the hot spot position. With x = 100, xHot = 4 and a width of 16, the
// image covers 96 to 112 and the box runs from 88 to 120. Needs a non-null cursor. Only
// RestoreCursor calls it, so while a cursor is shown the box stays where its pixels were saved,
// even after priv->x and priv->y have changed.
void ComputeSaved(ScreenPtr screen) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    const CursorImage* image = priv->cursor->image;
    const short x1 = static_cast<short>(priv->x - image->xHot - kSaveMargin);
    const short y1 = static_cast<short>(priv->y - image->yHot - kSaveMargin);
    priv->savedBox = BoxRecord{x1, y1, static_cast<short>(x1 + image->width + 2 * kSaveMargin),
                               static_cast<short>(y1 + image->height + 2 * kSaveMargin)};
}

void RemoveCursor(ScreenPtr screen) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    priv->cachedWindow = nullptr;
    // Cleared before the restore, so that a wrapper reached from inside it would find no cursor
    // shown and not come back here. If the restore fails, the flag returns to TRUE because the
    // image is still on the screen.
    priv->cursorShown = FALSE;
    const BoxRecord& box = priv->savedBox;
    if (!priv->funcs->RestoreUnderCursor(screen, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1)) {
        priv->cursorShown = TRUE;
    }
}

// FIXME: the cursor colours come from FakeAllocColor in the cursor's
// colormap once the colour code offers it; until then they stay 0.
void FindColors(ScreenPtr screen) {
    // Ties the colours to the map installed now. miSpriteInstallColormap and miSpriteStoreColors
    // later compare against cursorMap to decide whether a change concerns the cursor.
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    priv->cursorMap = priv->installedMap;
    priv->coloursStale = FALSE;
}

// Saves the pixels under the cursor, then draws it. The order matters: saving after drawing would
// store the cursor's own image as background. When either step fails cursorShown stays FALSE, and
// the block handler tries again as long as the cursor is wanted.
void RestoreCursor(ScreenPtr screen) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    // The block handler tests only the flags, so a null cursor has to be turned away before
    // ComputeSaved reads its image.
    if (!priv->cursor) return;
    ComputeSaved(screen);
    const BoxRecord& box = priv->savedBox;
    if (!priv->funcs->SaveUnderCursor(screen, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1)) return;
    if (priv->coloursStale) FindColors(screen);
    const CursorImage* image = priv->cursor->image;
    if (priv->funcs->PutUpCursor(screen, priv->cursor, priv->x - image->xHot, priv->y - image->yHot,
                                 priv->sourceColour.pixel, priv->maskColour.pixel)) {
        priv->cursorShown = TRUE;
    }
}

// Inclusive overlap of a rectangle with the saved box: touching its far
// edges counts.
bool MeetsSaved(const SoftCursorScreenPrivate* priv, int x1, int y1, int x2, int y2) {
    const BoxRecord& box = priv->savedBox;
    return x1 <= box.x2 && x2 >= box.x1 && y1 <= box.y2 && y2 >= box.y1;
}

// Shifts a copy of the saved box instead of the region, which leaves the caller's region
// untouched. Moving the box by (dx, dy) gives the same answer as moving the region by (-dx, -dy).
// Partial overlap counts, as any non-zero result of RectIn does.
bool RegionMeetsSaved(ScreenPtr screen, RegionPtr region, int dx, int dy) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    BoxRecord box = priv->savedBox;
    box.x1 = static_cast<short>(box.x1 + dx);
    box.x2 = static_cast<short>(box.x2 + dx);
    box.y1 = static_cast<short>(box.y1 + dy);
    box.y2 = static_cast<short>(box.y2 + dy);
    return screen->RectIn(region, &box) != 0;
}

// Entry point for shape changes, moves and hiding (a null cursor). An identical request returns
// early unless the colours are stale, so repeated calls cause no flicker.
void SetCursor(ScreenPtr screen, CursorPtr cursor, int x, int y) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    priv->cursorWanted = TRUE;
    if (cursor == priv->cursor && x == priv->x && y == priv->y && !priv->coloursStale) return;
    if (!cursor) {
        // With cursorWanted cleared the block handler leaves the cursor down. The removal comes
        // before the pointer is dropped, and the last position is kept.
        priv->cursorWanted = FALSE;
        if (priv->cursorShown) RemoveCursor(screen);
        priv->cursor = nullptr;
        return;
    }
    priv->x = x;
    priv->y = y;
    priv->cachedWindow = nullptr;
    // FindColors also clears coloursStale, so RestoreCursor below does not look the colours up a
    // second time.
    if (priv->coloursStale || cursor != priv->cursor) {
        priv->cursor = cursor;
        FindColors(screen);
    }
    // FIXME: move a shown cursor without flicker (ChangeSave and
    // MoveCursor) once the drawing layer can; until then it comes down and
    // goes up again.
    if (priv->cursorShown) RemoveCursor(screen);
    // Tested again because the removal may have failed. Drawing then would save pixels that still
    // contain the old cursor and lose the true background.
    if (!priv->cursorShown) RestoreCursor(screen);
}

Bool SpriteRealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    // Realizing the current cursor again marks its colours stale, which carries the next SetCursor
    // past its early return even if shape and position are unchanged.
    if (cursor == priv->cursor) priv->coloursStale = TRUE;
    return priv->funcs->RealizeCursor(screen, cursor);
}

Bool SpriteUnrealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    return PrivateOf(screen)->funcs->UnrealizeCursor(screen, cursor);
}

// Reuses SetCursor with the current shape. When no cursor is set this takes the null path and
// draws nothing.
void SpriteMoveCursor(ScreenPtr screen, int x, int y) {
    SetCursor(screen, PrivateOf(screen)->cursor, x, y);
}

}  // namespace

// The table miPointerInitialize stores for the screen; pointer tracking reaches the cursor through
// it alone.
const PointerSpriteFuncs miSpritePointerFuncs = {
    .RealizeCursor = SpriteRealizeCursor,
    .UnrealizeCursor = SpriteUnrealizeCursor,
    .SetCursor = SetCursor,
    .MoveCursor = SpriteMoveCursor,
};

// Sets up the record first and hooks the screen last, so each failure return leaves the sprite
// wrappers uninstalled. cursorFuncs is kept by pointer and must outlive the screen's use of it.
Bool miSpriteInitialize(ScreenPtr screen, const SpriteCursorFuncs* cursorFuncs, PointerScreenFuncs* screenFuncs) {
    if (miSpriteGeneration != serverGeneration) {
        miSpriteScreenIndex = AllocateScreenPrivateIndex();
        // miSpriteGeneration is still the old value here, so a later call tries the allocation
        // again.
        if (miSpriteScreenIndex < 0) return FALSE;
        miSpriteGCIndex = AllocateGCPrivateIndex();
        miSpriteGeneration = serverGeneration;
    }
    // FIXME: the GC wrappers keep a record in this area once they exist.
    if (!AllocateGCPrivate(screen, miSpriteGCIndex, sizeof(pointer))) return FALSE;
    auto* priv = static_cast<SoftCursorScreenPrivate*>(Xcalloc(sizeof(SoftCursorScreenPrivate)));
    if (!priv) return FALSE;
    // Has to run before the procedures are saved below: it installs miPointerCloseScreen, which
    // the sprite's own CloseScreen must wrap. TRUE makes the pointer code leave the image alone on
    // each motion and move it in miPointerUpdate.
    if (!miPointerInitialize(screen, &miSpritePointerFuncs, screenFuncs, TRUE)) {
        Xfree(priv);
        return FALSE;
    }
    priv->CloseScreen = screen->CloseScreen;
    priv->GetImage = screen->GetImage;
    priv->GetSpans = screen->GetSpans;
    priv->SourceValidate = screen->SourceValidate;
    priv->CreateGC = screen->CreateGC;
    priv->BlockHandler = screen->BlockHandler;
    priv->InstallColormap = screen->InstallColormap;
    priv->StoreColors = screen->StoreColors;
    priv->PaintWindowBackground = screen->PaintWindowBackground;
    priv->PaintWindowBorder = screen->PaintWindowBorder;
    priv->CopyWindow = screen->CopyWindow;
    priv->ClearToBackground = screen->ClearToBackground;
    priv->SaveDoomedAreas = screen->SaveDoomedAreas;
    priv->RestoreAreas = screen->RestoreAreas;
    priv->cursor = nullptr;
    priv->x = priv->y = 0;
    priv->cursorShown = FALSE;
    priv->cursorWanted = FALSE;
    priv->cachedWindow = nullptr;
    priv->cachedWindowMeets = FALSE;
    // Starts stale so that the first SetCursor is never taken for a repeat of the initial null
    // cursor at (0, 0).
    priv->coloursStale = TRUE;
    priv->installedMap = nullptr;
    priv->cursorMap = nullptr;
    priv->funcs = cursorFuncs;
    // The wrappers find their saved procedures through this slot, so it is filled before the first
    // of them is installed.
    screen->privates[miSpriteScreenIndex].ptr = priv;

    screen->CloseScreen = miSpriteCloseScreen;
    screen->GetImage = miSpriteGetImage;
    screen->GetSpans = miSpriteGetSpans;
    screen->SourceValidate = miSpriteSourceValidate;
    screen->CreateGC = miSpriteCreateGC;
    screen->BlockHandler = miSpriteBlockHandler;
    screen->InstallColormap = miSpriteInstallColormap;
    screen->StoreColors = miSpriteStoreColors;
    screen->PaintWindowBackground = miSpritePaintWindowBackground;
    screen->PaintWindowBorder = miSpritePaintWindowBorder;
    screen->CopyWindow = miSpriteCopyWindow;
    screen->ClearToBackground = miSpriteClearToBackground;
    screen->SaveDoomedAreas = miSpriteSaveDoomedAreas;
    screen->RestoreAreas = miSpriteRestoreAreas;
    return TRUE;
}

// Each wrapper takes the cursor down when its area meets the cursor, puts
// the saved procedure back, calls through the slot and installs itself
// again.

Bool miSpriteCloseScreen(int index, ScreenPtr screen) {
    // Puts back every procedure miSpriteInitialize replaced, then frees the record. The final call
    // can go through the screen's slot because that was refilled before the free; it leads to
    // miPointerCloseScreen, which unhooks itself in turn.
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    screen->CloseScreen = priv->CloseScreen;
    screen->GetImage = priv->GetImage;
    screen->GetSpans = priv->GetSpans;
    screen->SourceValidate = priv->SourceValidate;
    screen->CreateGC = priv->CreateGC;
    screen->BlockHandler = priv->BlockHandler;
    screen->InstallColormap = priv->InstallColormap;
    screen->StoreColors = priv->StoreColors;
    screen->PaintWindowBackground = priv->PaintWindowBackground;
    screen->PaintWindowBorder = priv->PaintWindowBorder;
    screen->CopyWindow = priv->CopyWindow;
    screen->ClearToBackground = priv->ClearToBackground;
    screen->SaveDoomedAreas = priv->SaveDoomedAreas;
    screen->RestoreAreas = priv->RestoreAreas;
    screen->privates[miSpriteScreenIndex].ptr = nullptr;
    Xfree(priv);
    return screen->CloseScreen(index, screen);
}

void miSpriteGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format,
                      CARD32 planeMask, char* destination) {
    ScreenPtr screen = drawable->screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    // Only windows show the cursor; a pixmap's contents never include it. Without the removal the
    // caller would read cursor pixels as window contents.
    if (drawable->kind == DRAWABLE_WINDOW && priv->cursorShown) {
        // The request is relative to the drawable and the saved box is in screen coordinates. A
        // window at 200 read from x = 10 for 50 pixels gives 210 to 260, which misses a box of 88
        // to 120, so the cursor stays up.
        const int x1 = drawable->x + x;
        const int y1 = drawable->y + y;
        if (MeetsSaved(priv, x1, y1, x1 + width, y1 + height)) RemoveCursor(screen);
    }
    screen->GetImage = priv->GetImage;
    screen->GetImage(drawable, x, y, width, height, format, planeMask, destination);
    screen->GetImage = miSpriteGetImage;
}

void miSpriteGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count,
                      char* destination) {
    ScreenPtr screen = drawable->screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    if (drawable->kind == DRAWABLE_WINDOW && priv->cursorShown) {
        for (int i = 0; i < count; i++) {
            const int x = drawable->x + points[i].x;
            const int y = drawable->y + points[i].y;
            // A span is one row high, so y serves as both top and bottom. This works because
            // MeetsSaved includes the edges.
            if (MeetsSaved(priv, x, y, x + widths[i], y)) {
                RemoveCursor(screen);
                // One removal clears the whole cursor, so the remaining spans need no test.
                break;
            }
        }
    }
    screen->GetSpans = priv->GetSpans;
    screen->GetSpans(drawable, maxWidth, points, widths, count, destination);
    screen->GetSpans = miSpriteGetSpans;
}

void miSpriteSourceValidate(DrawablePtr drawable, int x, int y, int width, int height) {
    ScreenPtr screen = drawable->screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    if (drawable->kind == DRAWABLE_WINDOW && priv->cursorShown) {
        const int x1 = drawable->x + x;
        const int y1 = drawable->y + y;
        if (MeetsSaved(priv, x1, y1, x1 + width, y1 + height)) RemoveCursor(screen);
    }
    // This slot may have been empty when it was wrapped. The cursor check above is still needed
    // then, so the wrapper stays installed and just has nothing to pass on.
    if (priv->SourceValidate) {
        screen->SourceValidate = priv->SourceValidate;
        screen->SourceValidate(drawable, x, y, width, height);
        screen->SourceValidate = miSpriteSourceValidate;
    }
}

// FIXME: the GC wrappers that take the cursor down around drawing on
// windows; until the drawing operations exist GCs are passed on as made.
Bool miSpriteCreateGC(GCPtr gc) {
    ScreenPtr screen = gc->screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    screen->CreateGC = priv->CreateGC;
    const Bool result = screen->CreateGC(gc);
    screen->CreateGC = miSpriteCreateGC;
    return result;
}

void miSpriteBlockHandler(int index, pointer data, struct timeval** wait, fd_set* readmask) {
    ScreenPtr screen = screenInfo.screens[index];
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    screen->BlockHandler = priv->BlockHandler;
    screen->BlockHandler(index, data, wait, readmask);
    screen->BlockHandler = miSpriteBlockHandler;
    // Runs after the wrapped handler, so that whatever it draws goes under the cursor and not over
    // it. This is also where a cursor taken down for new colours comes back.
    if (!priv->cursorShown && priv->cursorWanted) RestoreCursor(screen);
}

void miSpriteInstallColormap(ColormapPtr colormap) {
    ScreenPtr screen = colormap->screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    screen->InstallColormap = priv->InstallColormap;
    screen->InstallColormap(colormap);
    screen->InstallColormap = miSpriteInstallColormap;
    priv->installedMap = colormap;
    // Taking the cursor down is enough: the next RestoreCursor sees the stale flag, and FindColors
    // then adopts the new map as cursorMap. Reinstalling the map already in use changes nothing on
    // the screen.
    if (colormap != priv->cursorMap) {
        priv->coloursStale = TRUE;
        if (priv->cursorShown) RemoveCursor(screen);
    }
}

void miSpriteStoreColors(ColormapPtr colormap, int count, xColorItem* items) {
    ScreenPtr screen = colormap->screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    screen->StoreColors = priv->StoreColors;
    screen->StoreColors(colormap, count, items);
    screen->StoreColors = miSpriteStoreColors;
    // Stores into other colormaps cannot change the cursor's colours, so it stays up.
    if (colormap != priv->cursorMap) return;
    // FIXME: compare the stored cells with the cursor's two pixels once
    // the cursor colours are looked up; until then any store recolours.
    priv->coloursStale = TRUE;
    if (priv->cursorShown) RemoveCursor(screen);
}

void miSpritePaintWindowBackground(WindowPtr window, RegionPtr region, int what) {
    ScreenPtr screen = window->header.screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    // The cursor must be down before the paint. Otherwise a later RemoveCursor would copy the
    // pixels saved earlier over the fresh background.
    if (priv->cursorShown && RegionMeetsSaved(screen, region, 0, 0)) RemoveCursor(screen);
    screen->PaintWindowBackground = priv->PaintWindowBackground;
    screen->PaintWindowBackground(window, region, what);
    screen->PaintWindowBackground = miSpritePaintWindowBackground;
}

void miSpritePaintWindowBorder(WindowPtr window, RegionPtr region, int what) {
    ScreenPtr screen = window->header.screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    if (priv->cursorShown && RegionMeetsSaved(screen, region, 0, 0)) RemoveCursor(screen);
    screen->PaintWindowBorder = priv->PaintWindowBorder;
    screen->PaintWindowBorder(window, region, what);
    screen->PaintWindowBorder = miSpritePaintWindowBorder;
}

void miSpriteCopyWindow(WindowPtr window, PointRecord oldOrigin, RegionPtr region) {
    ScreenPtr screen = window->header.screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    if (priv->cursorShown) {
        const int dx = window->header.x - oldOrigin.x;
        const int dy = window->header.y - oldOrigin.y;
        // Both ends of the copy matter: a cursor in the source would be copied along, and one in
        // the destination would be overwritten. For a window moved from x = 10 to x = 60, dx is
        // 50, and a box starting at 100 is also tested at 50, the place whose pixels land under
        // it.
        if (RegionMeetsSaved(screen, region, 0, 0) || RegionMeetsSaved(screen, region, -dx, -dy)) {
            RemoveCursor(screen);
        }
    }
    screen->CopyWindow = priv->CopyWindow;
    screen->CopyWindow(window, oldOrigin, region);
    screen->CopyWindow = miSpriteCopyWindow;
}

void miSpriteClearToBackground(WindowPtr window, int x, int y, int width, int height, Bool generateExposures) {
    ScreenPtr screen = window->header.screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    if (priv->cursorShown) {
        const int x1 = window->header.x + x;
        const int y1 = window->header.y + y;
        // A width or height of 0 means up to the window's far edge. For a window at x = 100 that
        // is 300 wide, x = 20 with width 0 covers 120 to 400. The wrapped procedure still gets the
        // original zero.
        const int x2 = width ? x1 + width : window->header.x + window->header.width;
        const int y2 = height ? y1 + height : window->header.y + window->header.height;
        if (MeetsSaved(priv, x1, y1, x2, y2)) RemoveCursor(screen);
    }
    screen->ClearToBackground = priv->ClearToBackground;
    screen->ClearToBackground(window, x, y, width, height, generateExposures);
    screen->ClearToBackground = miSpriteClearToBackground;
}

void miSpriteSaveDoomedAreas(WindowPtr window, RegionPtr region, int dx, int dy) {
    ScreenPtr screen = window->header.screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    // The offset is applied to the box, so the region is tested in its own coordinates displaced
    // by (dx, dy) from the screen.
    if (priv->cursorShown && RegionMeetsSaved(screen, region, dx, dy)) RemoveCursor(screen);
    screen->SaveDoomedAreas = priv->SaveDoomedAreas;
    screen->SaveDoomedAreas(window, region, dx, dy);
    screen->SaveDoomedAreas = miSpriteSaveDoomedAreas;
}

RegionPtr miSpriteRestoreAreas(WindowPtr window, RegionPtr region) {
    ScreenPtr screen = window->header.screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    if (priv->cursorShown && RegionMeetsSaved(screen, region, 0, 0)) RemoveCursor(screen);
    screen->RestoreAreas = priv->RestoreAreas;
    // The result is held in a local so that the wrapper can be installed again before returning.
    RegionPtr result = screen->RestoreAreas(window, region);
    screen->RestoreAreas = miSpriteRestoreAreas;
    return result;
}
