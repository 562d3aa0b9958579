// The software cursor's screen wrappers.
#include "mi/software_cursor.h"

#include <algorithm>

#include "colormap_records.h"
#include "dix/colormaps.h"
#include "region/regions.h"
#include "core_services.h"
#include "dix/privates.h"
#include "graphics_context_records.h"
#include "operating_system.h"
#include "window_records.h"

// Shows a cursor that is painted into the framebuffer itself. It wraps the procedures of the
// screen and of its GCs, so that work on pixels near the cursor first takes it down, and the block
// handler puts it back before the server waits. One SoftCursorScreenPrivate per screen carries the
// shared state: savedBox is the area tested against, cursorShown tells whether the picture is up,
// and coloursStale asks for a new pixel lookup. Pointer motion enters through
// miSpritePointerFuncs. miSpriteInitialize must run after the slots it saves have been filled.
int miSpriteScreenIndex = -1;
int miSpriteGCIndex = -1;

namespace {

// The generation the two indexes above belong to. While it differs from serverGeneration,
// miSpriteInitialize takes new ones.
int miSpriteGeneration = 0;

// The image box widened by 8 pixels on every side.
constexpr int kSaveMargin = 8;

SoftCursorScreenPrivate* PrivateOf(ScreenPtr screen) {
    return miSpriteGetScreenPrivate(screen);
}

// Limits instead of truncating: 40000 becomes 32767, where a plain cast would wrap to -25536 and
// put the edge on the wrong side of the screen.
short Clamp16(long v) {
    return static_cast<short>(std::clamp<long>(v, -32768, 32767));
}

// Whether a change of the colour item's cell reaches the cursor colour:
// for DirectColor each channel on its own, else the whole pixel.
bool CopyChannels(const VisualRecord* visual, const xColorItem& item, xColorItem* colour) {
    bool copied = false;
    // A DirectColor pixel packs three separate indexes. With a redMask of 0xFF0000, an item pixel
    // of 0x120034 and a cursor pixel of 0x12FFFF share the red index 0x12, so red is copied while
    // the differing green and blue indexes are left alone.
    if ((item.pixel & visual->redMask) == (colour->pixel & visual->redMask)) {
        colour->red = item.red;
        copied = true;
    }
    if ((item.pixel & visual->greenMask) == (colour->pixel & visual->greenMask)) {
        colour->green = item.green;
        copied = true;
    }
    if ((item.pixel & visual->blueMask) == (colour->pixel & visual->blueMask)) {
        colour->blue = item.blue;
        copied = true;
    }
    return copied;
}

Bool SpriteRealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    // The saved box is the image widened by 16 and must hold in 16 bits.
    if (cursor->image->width > kMaxCursorSide || cursor->image->height > kMaxCursorSide) return FALSE;
    // Realizing the cursor in use again may mean that its colours were changed. The flag defeats
    // the early return in miSpriteSetCursor, which would otherwise see the same cursor at the same
    // place and do nothing.
    if (cursor == priv->cursor) priv->coloursStale = TRUE;
    return priv->funcs->RealizeCursor(screen, cursor);
}

Bool SpriteUnrealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    return PrivateOf(screen)->funcs->UnrealizeCursor(screen, cursor);
}

// A move is a set with the cursor already in use, so both go through the same short-move and
// take-down decisions.
void SpriteMoveCursor(ScreenPtr screen, int x, int y) {
    miSpriteSetCursor(screen, PrivateOf(screen)->cursor, x, y);
}

}  // namespace

// Needs a cursor in priv, as its image is read without a test; miSpriteRestoreCursor checks for
// one first. It only computes the box and saves no pixels.
void miSpriteComputeSaved(ScreenPtr screen) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    const CursorImage* image = priv->cursor->image;
    // In long arithmetic, limited to what a box can hold: a 16-bit sum
    // would wrap and hand the drawing layer a nonsense size.
    const long x1 = long{priv->x} - image->xHot - kSaveMargin;
    const long y1 = long{priv->y} - image->yHot - kSaveMargin;
    // With x 100, a hot spot of 4 and a width of 16, the image covers 96 to 112 and the box 88 to
    // 120. The margin is what lets a small move stay inside the pixels already saved.
    priv->savedBox = BoxRecord{Clamp16(x1), Clamp16(y1), Clamp16(x1 + image->width + 2 * kSaveMargin),
                               Clamp16(y1 + image->height + 2 * kSaveMargin)};
}

void miSpriteRemoveCursor(ScreenPtr screen) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    // The cached answer was worked out against the present savedBox, and the next put-up may use
    // another box.
    priv->cachedWindow = nullptr;
    // Cleared before the restore, so that a wrapped procedure reached while the pixels are put
    // back finds no cursor to take down and does not come back in here.
    priv->cursorShown = FALSE;
    const BoxRecord& box = priv->savedBox;
    if (!priv->funcs->RestoreUnderCursor(screen, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1)) {
        // When the pixels could not be put back the picture is still on the screen, so it must go
        // on counting as shown and later requests try again.
        priv->cursorShown = TRUE;
    }
}

// Turns the cursor's two colours into pixels of the installed colormap. The lookup is skipped
// while the map and all six colour values match those remembered from the last one.
void miSpriteFindColors(ScreenPtr screen) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    CursorPtr cursor = priv->cursor;
    if (cursor && priv->installedMap &&
        (priv->cursorMap != priv->installedMap || cursor->foreRed != priv->sourceColour.red ||
         cursor->foreGreen != priv->sourceColour.green || cursor->foreBlue != priv->sourceColour.blue ||
         cursor->backRed != priv->maskColour.red || cursor->backGreen != priv->maskColour.green ||
         cursor->backBlue != priv->maskColour.blue)) {
        priv->cursorMap = priv->installedMap;
        priv->sourceColour.red = cursor->foreRed;
        priv->sourceColour.green = cursor->foreGreen;
        priv->sourceColour.blue = cursor->foreBlue;
        // The red, green and blue just stored are the request; the lookup leaves the matching
        // pixel in the same item, and PutUpCursor and MoveCursor are later given that pixel.
        FakeAllocColor(priv->cursorMap, &priv->sourceColour);
        priv->maskColour.red = cursor->backRed;
        priv->maskColour.green = cursor->backGreen;
        priv->maskColour.blue = cursor->backBlue;
        FakeAllocColor(priv->cursorMap, &priv->maskColour);
        // The pixels are the best the map offers now; they hold no cell.
        FakeFreeColor(priv->cursorMap, priv->sourceColour.pixel);
        FakeFreeColor(priv->cursorMap, priv->maskColour.pixel);
    }
    // Cleared even when no lookup was possible for want of a colormap. That loses nothing, because
    // the first InstallColormap finds a map other than cursorMap and sets the flag again.
    priv->coloursStale = FALSE;
}

// Puts the cursor up in three steps whose order matters: compute the box for the present position,
// save the pixels under it, then draw. Saving after drawing would store the cursor's own picture
// as the background.
void miSpriteRestoreCursor(ScreenPtr screen) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    if (!priv->cursor) return;
    miSpriteComputeSaved(screen);
    const BoxRecord& box = priv->savedBox;
    // A failed save leaves cursorShown unset and cursorWanted as it was, so the block handler
    // makes another attempt the next time it runs.
    if (!priv->funcs->SaveUnderCursor(screen, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1)) return;
    // The pixel values must be fresh before PutUpCursor gets them. A colormap change only sets the
    // flag and takes the cursor down; the lookup itself waits until here.
    if (priv->coloursStale) miSpriteFindColors(screen);
    const CursorImage* image = priv->cursor->image;
    // The pointer position is where the hot spot lies, so the image corner is found by subtracting
    // it: 100 with a hot spot of 4 puts the left edge at 96.
    if (priv->funcs->PutUpCursor(screen, priv->cursor, priv->x - image->xHot, priv->y - image->yHot,
                                 priv->sourceColour.pixel, priv->maskColour.pixel)) {
        priv->cursorShown = TRUE;
    }
}

// Takes screen coordinates with x1 <= x2 and y1 <= y2. The comparisons are closed, so mere
// touching counts: against a box of 88 to 120, an area starting at 120 meets it although they
// share no pixel. The error is on the side of one take-down too many, and areas of zero width or
// height still work.
bool miSpriteMeetsSaved(const SoftCursorScreenPrivate* priv, long x1, long y1, long x2, long y2) {
    const BoxRecord& box = priv->savedBox;
    return x1 <= box.x2 && x2 >= box.x1 && y1 <= box.y2 && y2 >= box.y1;
}

namespace {

bool RegionMeetsSaved(ScreenPtr screen, RegionPtr region, int dx, int dy) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    BoxRecord box = priv->savedBox;
    // The box is moved instead of the region, which belongs to the caller and must stay as it is.
    // The sum is formed in long and limited, because a box near the edge of the 16-bit range could
    // wrap.
    box.x1 = Clamp16(long{box.x1} + dx);
    box.x2 = Clamp16(long{box.x2} + dx);
    box.y1 = Clamp16(long{box.y1} + dy);
    box.y2 = Clamp16(long{box.y2} + dy);
    return screen->RectIn(region, &box) != RectOutside;
}

}  // namespace

// Takes one of four ways: nothing changed, cursor switched off, a short move done in place, or a
// take-down followed by a fresh put-up. The coordinates are those of the hot spot on the screen.
void miSpriteSetCursor(ScreenPtr screen, CursorPtr cursor, int x, int y) {
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    priv->cursorWanted = TRUE;
    // Returns even when the cursor is down at the moment, as cursorWanted is set and the block
    // handler will put it back.
    if (cursor == priv->cursor && x == priv->x && y == priv->y && !priv->coloursStale) return;
    if (!cursor) {
        priv->cursorWanted = FALSE;
        // The take-down works from savedBox alone, so it can run whether or not the cursor pointer
        // is about to be dropped.
        if (priv->cursorShown) miSpriteRemoveCursor(screen);
        priv->cursor = nullptr;
        return;
    }
    priv->x = x;
    priv->y = y;
    // The position is about to change savedBox, so the remembered answer of miSpriteWindowMeets no
    // longer holds.
    priv->cachedWindow = nullptr;
    if (priv->coloursStale || cursor != priv->cursor) {
        priv->cursor = cursor;
        miSpriteFindColors(screen);
    }
    if (priv->cursorShown) {
        const CursorImage* image = cursor->image;
        const long sx = long{x} - image->xHot;
        const long sy = long{y} - image->yHot;
        BoxRecord& box = priv->savedBox;
        const long boxWidth = long{box.x2} - box.x1;
        const long boxHeight = long{box.y2} - box.y1;
        // The in-place move needs a new image that still reaches the old box, and a box of exactly
        // the size this image asks for. With a box of 88 to 120 and a 16 wide image, left edges
        // from 72 to 119 qualify. A cursor of another size, or a box cut short at the 16-bit
        // limits, fails the size test and is taken down.
        if (sx + image->width < box.x1 || sx >= box.x2 || sy + image->height < box.y1 || sy >= box.y2 ||
            boxWidth != image->width + 2 * kSaveMargin || boxHeight != image->height + 2 * kSaveMargin) {
            miSpriteRemoveCursor(screen);
        } else {
            // A short move: the save area follows and the cursor is drawn
            // in its new place with one copy, without a take-down.
            priv->cursorShown = FALSE;
            // While the image stays inside the box the saved pixels are still right and only
            // MoveCursor runs. Otherwise the box is centred anew in both directions. With a box of
            // 88 to 120 and a 16 wide image, a left edge of 100 keeps the box; 110 gives dx = 88 -
            // 102 = -14 and a box of 102 to 134.
            if (sx < box.x1 || sx + image->width >= box.x2 || sy < box.y1 || sy + image->height >= box.y2) {
                const long dx = box.x1 - (sx - kSaveMargin);
                const long dy = box.y1 - (sy - kSaveMargin);
                box.x1 = Clamp16(box.x1 - dx);
                box.y1 = Clamp16(box.y1 - dy);
                box.x2 = Clamp16(box.x2 - dx);
                box.y2 = Clamp16(box.y2 - dy);
                (void)priv->funcs->ChangeSave(screen, box.x1, box.y1, int(boxWidth), int(boxHeight), int(dx), int(dy));
            }
            (void)priv->funcs->MoveCursor(screen, cursor, box.x1, box.y1, int(boxWidth), int(boxHeight),
                                          int(sx - box.x1), int(sy - box.y1), priv->sourceColour.pixel,
                                          priv->maskColour.pixel);
            // The flag was down during the two calls, so wrapped procedures reached from them left
            // the half-moved cursor alone. From here on drawing has to watch the new box.
            priv->cursorShown = TRUE;
        }
    }
    // Reached with the cursor down either because it was not shown before or because it was just
    // taken down for a longer move; both need a new save at the new place.
    if (!priv->cursorShown) miSpriteRestoreCursor(screen);
}

// Given to miPointerInitialize; through this table the pointer layer reports cursor changes and
// motion to this code.
const PointerSpriteFuncs miSpritePointerFuncs = {
    .RealizeCursor = SpriteRealizeCursor,
    .UnrealizeCursor = SpriteUnrealizeCursor,
    .SetCursor = miSpriteSetCursor,
    .MoveCursor = SpriteMoveCursor,
};

// Everything that can fail comes before the first slot is replaced, so a false return leaves the
// screen's procedures unwrapped by this code.
Bool miSpriteInitialize(ScreenPtr screen, const SpriteCursorFuncs* cursorFuncs, PointerScreenFuncs* screenFuncs) {
    // Both indexes are shared by all screens of a generation. The generation is noted only once
    // the screen index is there, so a failure on that line is tried again by the next call.
    if (miSpriteGeneration != serverGeneration) {
        miSpriteScreenIndex = AllocateScreenPrivateIndex();
        if (miSpriteScreenIndex < 0) return FALSE;
        miSpriteGCIndex = AllocateGCPrivateIndex();
        miSpriteGeneration = serverGeneration;
    }
    // Reserves room for the saved tables in the screen's GCs. It has to precede their creation,
    // because miSpriteCreateGC writes into that room.
    if (!AllocateGCPrivate(screen, miSpriteGCIndex, sizeof(SoftCursorGCPrivate))) return FALSE;
    auto* priv = static_cast<SoftCursorScreenPrivate*>(Xcalloc(sizeof(SoftCursorScreenPrivate)));
    if (!priv) return FALSE;
    // Runs before the slots are saved below, so that anything it puts into them is what the
    // wrappers later call down to. On failure only the record has to be given back.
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
    // Starts set so that the first miSpriteSetCursor cannot take the early return and does look
    // for the pixels.
    priv->coloursStale = TRUE;
    priv->installedMap = nullptr;
    priv->cursorMap = nullptr;
    priv->funcs = cursorFuncs;
    // Must be in place before the wrappers are, since they begin by fetching the record from here.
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
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    // The slots go back for good; unlike the other wrappers this one does not install itself
    // again.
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
    // Can be freed before the final call because the screen's CloseScreen slot already holds the
    // saved procedure, and nothing reads the record afterwards.
    Xfree(priv);
    return screen->CloseScreen(index, screen);
}

void miSpriteGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format, CARD32 planeMask,
                      char* destination) {
    ScreenPtr screen = drawable->screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    // The cursor is painted on the screen, so an image read from a pixmap cannot contain it. For a
    // window the picture must go first, or the client would receive cursor pixels as window
    // contents.
    if (drawable->kind == DRAWABLE_WINDOW && priv->cursorShown) {
        const int x1 = drawable->x + x;
        const int y1 = drawable->y + y;
        if (miSpriteMeetsSaved(priv, x1, y1, x1 + width, y1 + height)) miSpriteRemoveCursor(screen);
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
            // A span is one row, so the same y serves as both edges; the closed comparisons of
            // miSpriteMeetsSaved let such a flat area meet the box. One hit takes the cursor down
            // for all spans, hence the break.
            if (miSpriteMeetsSaved(priv, x, y, x + widths[i], y)) {
                miSpriteRemoveCursor(screen);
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
        if (miSpriteMeetsSaved(priv, x1, y1, x1 + width, y1 + height)) miSpriteRemoveCursor(screen);
    }
    // The saved slot may be null, as miScreenInit sets it so. The wrapper still stands in the slot
    // because it has to protect the source, and here it just has nothing to call.
    if (priv->SourceValidate) {
        screen->SourceValidate = priv->SourceValidate;
        screen->SourceValidate(drawable, x, y, width, height);
        screen->SourceValidate = miSpriteSourceValidate;
    }
}

Bool miSpriteCreateGC(GCPtr gc) {
    ScreenPtr screen = gc->screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    screen->CreateGC = priv->CreateGC;
    const Bool result = screen->CreateGC(gc);
    screen->CreateGC = miSpriteCreateGC;
    if (result) {
        SoftCursorGCPrivate* gp = miSpriteGetGCPrivate(gc);
        // Wrapped only on success, when the lower CreateGC has chosen a table to save. A null
        // wrapOps marks the drawing operations as unwrapped, which they remain until
        // SpriteValidateGC finds a visible window.
        gp->wrapFuncs = gc->funcs;
        gp->wrapOps = nullptr;
        gc->funcs = &miSpriteGCFuncs;
    }
    return result;
}

void miSpriteBlockHandler(int index, pointer data, struct timeval** wait, fd_set* readmask) {
    ScreenPtr screen = screenInfo.screens[index];
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    screen->BlockHandler = priv->BlockHandler;
    screen->BlockHandler(index, data, wait, readmask);
    screen->BlockHandler = miSpriteBlockHandler;
    // Comes after the lower handler, which may still draw. Because the cursor returns only here, a
    // burst of requests over it costs one take-down and one put-up instead of a pair for each
    // request.
    if (!priv->cursorShown && priv->cursorWanted) miSpriteRestoreCursor(screen);
}

void miSpriteInstallColormap(ColormapPtr colormap) {
    ScreenPtr screen = colormap->screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    screen->InstallColormap = priv->InstallColormap;
    screen->InstallColormap(colormap);
    screen->InstallColormap = miSpriteInstallColormap;
    priv->installedMap = colormap;
    // The cursor's pixels are only meaningful in cursorMap. With another map they may show any
    // colour, so the picture goes down and miSpriteRestoreCursor looks the colours up before
    // drawing it again.
    if (colormap != priv->cursorMap) {
        priv->coloursStale = TRUE;
        if (priv->cursorShown) miSpriteRemoveCursor(screen);
    }
}

void miSpriteStoreColors(ColormapPtr colormap, int count, xColorItem* items) {
    ScreenPtr screen = colormap->screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    screen->StoreColors = priv->StoreColors;
    screen->StoreColors(colormap, count, items);
    screen->StoreColors = miSpriteStoreColors;
    // A store into another map cannot alter what the cursor's pixels look like.
    if (colormap != priv->cursorMap) return;
    bool changed = false;
    if (colormap->visualClass == DirectColor) {
        for (int i = 0; i < count; i++) {
            if (CopyChannels(colormap->visual, items[i], &priv->sourceColour)) changed = true;
            if (CopyChannels(colormap->visual, items[i], &priv->maskColour)) changed = true;
        }
    } else {
        int found = 0;
        // Stops after two matches because the cursor has just two pixels to look for. The stored
        // colour is copied over the remembered one, which is what miSpriteFindColors compares with
        // the cursor: if the cell still holds the wanted colour the pixel is kept, otherwise a new
        // one is looked up.
        for (int i = 0; i < count && found < 2; i++) {
            if (items[i].pixel == priv->sourceColour.pixel) {
                priv->sourceColour = items[i];
                changed = true;
                found++;
            } else if (items[i].pixel == priv->maskColour.pixel) {
                priv->maskColour = items[i];
                changed = true;
                found++;
            }
        }
    }
    if (changed) {
        priv->coloursStale = TRUE;
        if (priv->cursorShown) miSpriteRemoveCursor(screen);
    }
}

void miSpritePaintWindowBackground(WindowPtr window, RegionPtr region, int what) {
    ScreenPtr screen = window->header.screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    // The region is in screen coordinates like savedBox, so no shift is needed. Taking the cursor
    // down afterwards would put old pixels over the fresh paint.
    if (priv->cursorShown && RegionMeetsSaved(screen, region, 0, 0)) miSpriteRemoveCursor(screen);
    screen->PaintWindowBackground = priv->PaintWindowBackground;
    screen->PaintWindowBackground(window, region, what);
    screen->PaintWindowBackground = miSpritePaintWindowBackground;
}

void miSpritePaintWindowBorder(WindowPtr window, RegionPtr region, int what) {
    ScreenPtr screen = window->header.screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    if (priv->cursorShown && RegionMeetsSaved(screen, region, 0, 0)) miSpriteRemoveCursor(screen);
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
        // The region describes the window at its old place, so the unshifted test covers the
        // source of the copy and the shifted one its destination. For a window moved from x 100 to
        // 150, dx is 50, and a cursor box of 160 to 190 is tested as 110 to 140 against the old
        // area.
        if (RegionMeetsSaved(screen, region, 0, 0) || RegionMeetsSaved(screen, region, -dx, -dy)) {
            miSpriteRemoveCursor(screen);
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
        // A width of 0 means up to the window's right edge, and a height of 0 down to its bottom.
        // In a window at x 50 that is 200 wide, x 30 with width 0 covers 80 to 250.
        const int x2 = width ? x1 + width : window->header.x + window->header.width;
        const int y2 = height ? y1 + height : window->header.y + window->header.height;
        if (miSpriteMeetsSaved(priv, x1, y1, x2, y2)) miSpriteRemoveCursor(screen);
    }
    screen->ClearToBackground = priv->ClearToBackground;
    screen->ClearToBackground(window, x, y, width, height, generateExposures);
    screen->ClearToBackground = miSpriteClearToBackground;
}

void miSpriteSaveDoomedAreas(WindowPtr window, RegionPtr region, int dx, int dy) {
    ScreenPtr screen = window->header.screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    // The box is shifted by the same offset the lower procedure gets, so with dx 10 a box of 88 to
    // 120 is compared as 98 to 130.
    if (priv->cursorShown && RegionMeetsSaved(screen, region, dx, dy)) miSpriteRemoveCursor(screen);
    screen->SaveDoomedAreas = priv->SaveDoomedAreas;
    screen->SaveDoomedAreas(window, region, dx, dy);
    screen->SaveDoomedAreas = miSpriteSaveDoomedAreas;
}

RegionPtr miSpriteRestoreAreas(WindowPtr window, RegionPtr region) {
    ScreenPtr screen = window->header.screen;
    SoftCursorScreenPrivate* priv = PrivateOf(screen);
    // Restoring writes to the screen, so the cursor must be gone first; otherwise its later
    // take-down would put the old pixels back over the restored ones.
    if (priv->cursorShown && RegionMeetsSaved(screen, region, 0, 0)) miSpriteRemoveCursor(screen);
    screen->RestoreAreas = priv->RestoreAreas;
    RegionPtr result = screen->RestoreAreas(window, region);
    screen->RestoreAreas = miSpriteRestoreAreas;
    return result;
}

// ---- The GC wrappers ---------------------------------------------------------
// Every GC of the screen carries miSpriteGCFuncs; a GC last validated for a
// viewable window with something in its clip also carries miSpriteGCOps,
// whose procedures take the cursor down when their area may meet it.

bool miSpriteWindowMeets(SoftCursorScreenPrivate* priv, WindowPtr window) {
    // Consecutive requests often go to the same window, so the last answer is kept. It holds for
    // one savedBox: miSpriteSetCursor and miSpriteRemoveCursor clear cachedWindow whenever that
    // box may change.
    if (priv->cachedWindow == window) return priv->cachedWindowMeets;
    priv->cachedWindow = window;
    const BoxRecord& box = priv->savedBox;
    const long x = window->header.x;
    const long y = window->header.y;
    // A cheap test of the plain rectangles spares most distant windows the region test. Here
    // touching edges do not count, unlike in miSpriteMeetsSaved.
    bool meets = x < box.x2 && box.x1 < x + window->header.width && y < box.y2 && box.y1 < y + window->header.height;
    if (meets) {
        BoxRecord saved = box;
        // borderClip leaves out what other windows cover but keeps the area of the children, so
        // the answer also holds for a GC that draws through them with IncludeInferiors.
        meets = window->header.screen->RectIn(&window->borderClip, &saved) != RectOutside;
    }
    priv->cachedWindowMeets = meets;
    return meets;
}

namespace {

// Puts the wrapped tables back for the length of one call of a GCFuncs
// procedure.
struct FuncsUnwrapped {
    GCPtr gc;
    SoftCursorGCPrivate* gp;
    explicit FuncsUnwrapped(GCPtr g) : gc(g), gp(miSpriteGetGCPrivate(g)) {
        gc->funcs = gp->wrapFuncs;
        // The operations are put back only if they were wrapped; with a null wrapOps the GC
        // already carries its own table.
        if (gp->wrapOps) gc->ops = gp->wrapOps;
    }
    ~FuncsUnwrapped() {
        // Read back from the GC rather than assumed unchanged, because the called procedure may
        // have installed other tables. Skipping this would bring the old ones back at the next
        // call.
        gp->wrapFuncs = gc->funcs;
        gc->funcs = &miSpriteGCFuncs;
        // Tests wrapOps as it is now, not as it was on entry. SpriteValidateGC relies on this: by
        // setting or clearing the field inside the scope it decides whether the operations are
        // wrapped on the way out.
        if (gp->wrapOps) {
            gp->wrapOps = gc->ops;
            gc->ops = &miSpriteGCOps;
        }
    }
    FuncsUnwrapped(const FuncsUnwrapped&) = delete;
    FuncsUnwrapped& operator=(const FuncsUnwrapped&) = delete;
};

// The same around one drawing procedure; the procedure may have chosen
// another operation table, which is kept.
struct OpsUnwrapped {
    GCPtr gc;
    SoftCursorGCPrivate* gp;
    explicit OpsUnwrapped(GCPtr g) : gc(g), gp(miSpriteGetGCPrivate(g)) {
        // wrapOps needs no null test, as these procedures are reached through miSpriteGCOps, which
        // is installed only along with a saved table. The funcs are unwrapped too, so that a
        // drawing procedure which changes or validates the GC works on the lower tables directly.
        gc->funcs = gp->wrapFuncs;
        gc->ops = gp->wrapOps;
    }
    ~OpsUnwrapped() {
        gp->wrapOps = gc->ops;
        gc->funcs = &miSpriteGCFuncs;
        gc->ops = &miSpriteGCOps;
    }
    OpsUnwrapped(const OpsUnwrapped&) = delete;
    OpsUnwrapped& operator=(const OpsUnwrapped&) = delete;
};

void SpriteValidateGC(GCPtr gc, CARD32 changes, DrawablePtr drawable) {
    SoftCursorGCPrivate* gp = miSpriteGetGCPrivate(gc);
    {
        FuncsUnwrapped unwrap(gc);
        gc->funcs->ValidateGC(gc, changes, drawable);
        // Cleared first, so that a pixmap, an unviewable window or an empty clip leaves the GC
        // with its own operations and drawing there costs nothing extra.
        gp->wrapOps = nullptr;
        if (drawable->kind == DRAWABLE_WINDOW) {
            auto* window = reinterpret_cast<WindowPtr>(drawable);
            const RegionRecord* clip = gc->subwindowMode == IncludeInferiors ? &window->borderClip : &window->clipList;
            // Inside the scope gc->ops is the table the lower ValidateGC has just chosen, not
            // miSpriteGCOps, so saving it cannot make a wrapper call itself.
            if (window->viewable && !RegionNil(clip)) gp->wrapOps = gc->ops;
        }
    }
}

void SpriteChangeGC(GCPtr gc, CARD32 mask) {
    FuncsUnwrapped unwrap(gc);
    gc->funcs->ChangeGC(gc, mask);
}

void SpriteCopyGC(GCPtr source, CARD32 mask, GCPtr destination) {
    // Only the destination is unwrapped, as its table is called and its fields are changed.
    FuncsUnwrapped unwrap(destination);
    destination->funcs->CopyGC(source, mask, destination);
}

void SpriteDestroyGC(GCPtr gc) {
    // The destructor still writes to the GC after the lower DestroyGC has returned, so the GC's
    // memory must outlive this call. In X the caller frees it afterwards.
    FuncsUnwrapped unwrap(gc);
    gc->funcs->DestroyGC(gc);
}

void SpriteChangeClip(GCPtr gc, int kind, pointer value, int count) {
    FuncsUnwrapped unwrap(gc);
    gc->funcs->ChangeClip(gc, kind, value, count);
}

void SpriteDestroyClip(GCPtr gc) {
    FuncsUnwrapped unwrap(gc);
    gc->funcs->DestroyClip(gc);
}

void SpriteCopyClip(GCPtr destination, GCPtr source) {
    FuncsUnwrapped unwrap(destination);
    destination->funcs->CopyClip(destination, source);
}

// The screen record of a drawing on the window when the cursor is shown
// over it, else none: only then is the request's own area tested.
SoftCursorScreenPrivate* Watching(DrawablePtr drawable) {
    SoftCursorScreenPrivate* priv = PrivateOf(drawable->screen);
    if (!priv->cursorShown) return nullptr;
    // The cast holds because miSpriteGCOps is installed only by a validation for a window.
    // Requests to windows away from the cursor end here without looking at their coordinates.
    if (!miSpriteWindowMeets(priv, reinterpret_cast<WindowPtr>(drawable))) return nullptr;
    return priv;
}

bool SpanMeets(const SoftCursorScreenPrivate* priv, long x, long y, long width) {
    const BoxRecord& box = priv->savedBox;
    return x <= box.x2 && x + width >= box.x1 && box.y1 <= y && y <= box.y2;
}

void TestSpans(DrawablePtr drawable, GCPtr gc, int count, const PointRecord* points, const int* widths) {
    SoftCursorScreenPrivate* priv = Watching(drawable);
    if (!priv) return;
    // The framebuffers translate to the drawable; spans come in window
    // coordinates otherwise.
    const long ox = gc->translateToDrawable ? 0 : drawable->x;
    const long oy = gc->translateToDrawable ? 0 : drawable->y;
    for (int i = 0; i < count; i++) {
        // One span near the cursor is enough, since a take-down clears the way for the whole
        // request.
        if (SpanMeets(priv, points[i].x + ox, points[i].y + oy, widths[i])) {
            miSpriteRemoveCursor(drawable->screen);
            return;
        }
    }
}

// Takes coordinates relative to the drawable, in long so that adding the origin and the size
// cannot wrap as 16-bit sums would.
void TestRect(DrawablePtr drawable, long x, long y, long width, long height) {
    SoftCursorScreenPrivate* priv = Watching(drawable);
    if (!priv) return;
    x += drawable->x;
    y += drawable->y;
    if (miSpriteMeetsSaved(priv, x, y, x + width, y + height)) miSpriteRemoveCursor(drawable->screen);
}

void SpriteFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    TestSpans(drawable, gc, count, points, widths);
    // The area is tested first, while the arguments are as the client gave them. The guard then
    // opens the GC for the call and wraps it again on return, also where a result is passed back.
    OpsUnwrapped unwrap(gc);
    gc->ops->FillSpans(drawable, gc, count, points, widths, sorted);
}

void SpriteSetSpans(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count,
                    int sorted) {
    TestSpans(drawable, gc, count, points, widths);
    OpsUnwrapped unwrap(gc);
    gc->ops->SetSpans(drawable, gc, source, points, widths, count, sorted);
}

void SpritePutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad,
                    int format, char* data) {
    TestRect(drawable, x, y, width, height);
    OpsUnwrapped unwrap(gc);
    gc->ops->PutImage(drawable, gc, depth, x, y, width, height, leftPad, format, data);
}

void TestCopy(DrawablePtr source, DrawablePtr destination, int srcx, int srcy, int width, int height, int dstx,
              int dsty) {
    SoftCursorScreenPrivate* priv = Watching(destination);
    if (!priv) return;
    long x = destination->x + long{dstx};
    long y = destination->y + long{dsty};
    bool meets = miSpriteMeetsSaved(priv, x, y, x + width, y + height);
    // Within one window the source matters as well, or the cursor's picture would be copied along.
    // A different source drawable is not tested here; miSpriteSourceValidate is the wrapper that
    // checks sources.
    if (!meets && source == destination) {
        x = source->x + long{srcx};
        y = source->y + long{srcy};
        meets = miSpriteMeetsSaved(priv, x, y, x + width, y + height);
    }
    if (meets) miSpriteRemoveCursor(destination->screen);
}

RegionPtr SpriteCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width,
                         int height, int dstx, int dsty) {
    TestCopy(source, destination, srcx, srcy, width, height, dstx, dsty);
    OpsUnwrapped unwrap(gc);
    return gc->ops->CopyArea(source, destination, gc, srcx, srcy, width, height, dstx, dsty);
}

RegionPtr SpriteCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width,
                          int height, int dstx, int dsty, CARD32 bitPlane) {
    TestCopy(source, destination, srcx, srcy, width, height, dstx, dsty);
    OpsUnwrapped unwrap(gc);
    return gc->ops->CopyPlane(source, destination, gc, srcx, srcy, width, height, dstx, dsty, bitPlane);
}

void SpritePolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    if (count > 0) {
        if (SoftCursorScreenPrivate* priv = Watching(drawable)) {
            // In window coordinates: the box moves by minus the origin.
            const long bx1 = priv->savedBox.x1 - long{drawable->x};
            const long bx2 = priv->savedBox.x2 - long{drawable->x};
            const long by1 = priv->savedBox.y1 - long{drawable->y};
            const long by2 = priv->savedBox.y2 - long{drawable->y};
            long px = 0, py = 0;
            for (int i = 0; i < count; i++) {
                // Starting from 0, the sums turn relative points into window coordinates: (5, 5)
                // followed by (3, 0) is tested as (5, 5) and (8, 5).
                if (mode == CoordModePrevious) {
                    px += points[i].x;
                    py += points[i].y;
                } else {
                    px = points[i].x;
                    py = points[i].y;
                }
                if (bx1 <= px && px <= bx2 && by1 <= py && py <= by2) {
                    miSpriteRemoveCursor(drawable->screen);
                    break;
                }
            }
        }
    }
    OpsUnwrapped unwrap(gc);
    gc->ops->PolyPoint(drawable, gc, mode, count, points);
}

// A box from (x1, y1) to (x2, y2) in either order, widened by extra.
bool LineBoxMeets(const SoftCursorScreenPrivate* priv, long x1, long y1, long x2, long y2, long extra) {
    // The area is the box around the line, so a diagonal may count as a hit without touching the
    // cursor. From (130, 90) to (100, 130) with an extra of 2 the box runs from 98 to 132 across
    // and from 88 to 132 down.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    return miSpriteMeetsSaved(priv, x1 - extra, y1 - extra, x2 + extra, y2 + extra);
}

void SpritePolylines(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    if (count > 0) {
        if (SoftCursorScreenPrivate* priv = Watching(drawable)) {
            const long lw = gc->lineWidth >> 1;
            const long w = gc->lineWidth;
            // How far a wide line may reach beyond its points. X cuts miter joins below 11
            // degrees, where the tip lies about 5.2 line widths from the joint, so 6 widths cover
            // it. A projecting cap's corner lies within one width, and anything else within half.
            // A line width of 5 gives 30, 5 or 2.
            const long extra = gc->joinStyle == JoinMiter ? 6 * w : gc->capStyle == CapProjecting ? w : lw;
            long x = drawable->x + long{points[0].x};
            long y = drawable->y + long{points[0].y};
            bool meets = false;
            // A lone point forms no line for the loop below, so it is tested by itself as a line
            // of no length.
            if (count == 1) {
                meets = LineBoxMeets(priv, x, y, x, y, lw);
            }
            // The walk must finish before the lower call, which may rewrite the points in place.
            // The first point is relative to the window in both modes; later ones add to the one
            // before when the mode is CoordModePrevious.
            for (int i = 1; i < count && !meets; i++) {
                long nx, ny;
                if (mode == CoordModePrevious) {
                    nx = x + points[i].x;
                    ny = y + points[i].y;
                } else {
                    nx = drawable->x + long{points[i].x};
                    ny = drawable->y + long{points[i].y};
                }
                meets = LineBoxMeets(priv, x, y, nx, ny, extra);
                x = nx;
                y = ny;
            }
            if (meets) miSpriteRemoveCursor(drawable->screen);
        }
    }
    OpsUnwrapped unwrap(gc);
    gc->ops->Polylines(drawable, gc, mode, count, points);
}

void SpritePolySegment(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    if (count > 0) {
        if (SoftCursorScreenPrivate* priv = Watching(drawable)) {
            // Separate segments have no joins, so the wide allowance for miters is not needed here
            // and the cap style alone decides.
            const long extra = gc->capStyle == CapProjecting ? long{gc->lineWidth} : long{gc->lineWidth >> 1};
            const long ox = drawable->x, oy = drawable->y;
            for (int i = 0; i < count; i++) {
                if (LineBoxMeets(priv, ox + segments[i].x1, oy + segments[i].y1, ox + segments[i].x2,
                                 oy + segments[i].y2, extra)) {
                    miSpriteRemoveCursor(drawable->screen);
                    break;
                }
            }
        }
    }
    OpsUnwrapped unwrap(gc);
    gc->ops->PolySegment(drawable, gc, count, segments);
}

void SpritePolyRectangle(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects) {
    if (SoftCursorScreenPrivate* priv = Watching(drawable)) {
        const long lw = gc->lineWidth >> 1;
        for (int i = 0; i < count; i++) {
            const long x1 = drawable->x + long{rects[i].x};
            const long y1 = drawable->y + long{rects[i].y};
            const long x2 = x1 + rects[i].width;
            const long y2 = y1 + rects[i].height;
            // Each side is tested for itself instead of the whole rectangle, so a cursor well
            // inside a large outline stays up. Widening by half the line width at both ends also
            // covers the corners.
            if (LineBoxMeets(priv, x1, y1, x2, y1, lw) || LineBoxMeets(priv, x2, y1, x2, y2, lw) ||
                LineBoxMeets(priv, x1, y2, x2, y2, lw) || LineBoxMeets(priv, x1, y1, x1, y2, lw)) {
                miSpriteRemoveCursor(drawable->screen);
                break;
            }
        }
    }
    OpsUnwrapped unwrap(gc);
    gc->ops->PolyRectangle(drawable, gc, count, rects);
}

void SpritePolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    if (SoftCursorScreenPrivate* priv = Watching(drawable)) {
        const long lw = gc->lineWidth >> 1;
        const long w = gc->lineWidth;
        for (int i = 0; i < count; i++) {
            // The box around the full ellipse, whatever part of it the angles select. With a line
            // width of 5 it starts 2 before the arc's left edge and ends 3 past its right one,
            // because the full width is added to the shifted start.
            const long x1 = drawable->x + long{arcs[i].x} - lw;
            const long y1 = drawable->y + long{arcs[i].y} - lw;
            if (miSpriteMeetsSaved(priv, x1, y1, x1 + arcs[i].width + w, y1 + arcs[i].height + w)) {
                miSpriteRemoveCursor(drawable->screen);
                break;
            }
        }
    }
    OpsUnwrapped unwrap(gc);
    gc->ops->PolyArc(drawable, gc, count, arcs);
}

void SpriteFillPolygon(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    if (count > 0) {
        if (SoftCursorScreenPrivate* priv = Watching(drawable)) {
            long x = drawable->x + long{points[0].x};
            long y = drawable->y + long{points[0].y};
            long minX = x, maxX = x, minY = y, maxY = y;
            for (int i = 1; i < count; i++) {
                if (mode == CoordModePrevious) {
                    x += points[i].x;
                    y += points[i].y;
                } else {
                    x = drawable->x + long{points[i].x};
                    y = drawable->y + long{points[i].y};
                }
                // The extent needs all vertices, so there is no early exit: a polygon can cover
                // the cursor while none of its points or edges comes near it.
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
            if (miSpriteMeetsSaved(priv, minX, minY, maxX, maxY)) miSpriteRemoveCursor(drawable->screen);
        }
    }
    OpsUnwrapped unwrap(gc);
    gc->ops->FillPolygon(drawable, gc, shape, mode, count, points);
}

// One body for xRectangle and xArc, which share x, y, width and height. A filled arc is thus
// tested by its bounding rectangle.
template <typename Item>
void TestBoxes(DrawablePtr drawable, int count, const Item* items) {
    SoftCursorScreenPrivate* priv = Watching(drawable);
    if (!priv) return;
    const long ox = drawable->x, oy = drawable->y;
    for (int i = 0; i < count; i++) {
        const long x = ox + items[i].x;
        const long y = oy + items[i].y;
        if (miSpriteMeetsSaved(priv, x, y, x + items[i].width, y + items[i].height)) {
            miSpriteRemoveCursor(drawable->screen);
            return;
        }
    }
}

void SpritePolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects) {
    TestBoxes(drawable, count, rects);
    OpsUnwrapped unwrap(gc);
    gc->ops->PolyFillRect(drawable, gc, count, rects);
}

void SpritePolyFillArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    TestBoxes(drawable, count, arcs);
    OpsUnwrapped unwrap(gc);
    gc->ops->PolyFillArc(drawable, gc, count, arcs);
}

FontEncoding SixteenBit(GCPtr gc) {
    // A font with a single row is indexed straight by the 16-bit value; one with more rows takes
    // the two bytes as row and column. Without a font the choice does not matter, as miSpriteText
    // then returns before using it.
    return gc->font && gc->font->info.lastRow == 0 ? Linear16Bit : TwoD16Bit;
}

int SpritePolyText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* chars) {
    SoftCursorScreenPrivate* priv = Watching(drawable);
    // Must come before miSpriteText, which draws through gc->ops; with the wrapper still installed
    // each chunk would be tested a second time.
    OpsUnwrapped unwrap(gc);
    // Near the cursor the text is drawn as glyphs by miSpriteText, so the glyphs looked up for the
    // test serve the drawing too. Elsewhere the lower procedure takes the text whole.
    if (priv && count > 0) {
        return miSpriteText(drawable, gc, x, y, static_cast<unsigned long>(count),
                            reinterpret_cast<const unsigned char*>(chars), Linear8Bit, kPolyText8, &priv->savedBox);
    }
    return gc->ops->PolyText8(drawable, gc, x, y, count, chars);
}

int SpritePolyText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, unsigned short* chars) {
    SoftCursorScreenPrivate* priv = Watching(drawable);
    OpsUnwrapped unwrap(gc);
    if (priv && count > 0) {
        return miSpriteText(drawable, gc, x, y, static_cast<unsigned long>(count),
                            reinterpret_cast<const unsigned char*>(chars), SixteenBit(gc), kPolyText16,
                            &priv->savedBox);
    }
    return gc->ops->PolyText16(drawable, gc, x, y, count, chars);
}

void SpriteImageText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* chars) {
    SoftCursorScreenPrivate* priv = Watching(drawable);
    OpsUnwrapped unwrap(gc);
    if (priv && count > 0) {
        (void)miSpriteText(drawable, gc, x, y, static_cast<unsigned long>(count),
                           reinterpret_cast<const unsigned char*>(chars), Linear8Bit, kImageText8, &priv->savedBox);
        return;
    }
    gc->ops->ImageText8(drawable, gc, x, y, count, chars);
}

void SpriteImageText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, unsigned short* chars) {
    SoftCursorScreenPrivate* priv = Watching(drawable);
    OpsUnwrapped unwrap(gc);
    if (priv && count > 0) {
        (void)miSpriteText(drawable, gc, x, y, static_cast<unsigned long>(count),
                           reinterpret_cast<const unsigned char*>(chars), SixteenBit(gc), kImageText16,
                           &priv->savedBox);
        return;
    }
    gc->ops->ImageText16(drawable, gc, x, y, count, chars);
}

void TestGlyphs(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs, bool image) {
    SoftCursorScreenPrivate* priv = Watching(drawable);
    // miSpriteTextOverlap reads the first and the last glyph, so an empty list has to stop here.
    if (!priv || count == 0 || !gc->font) return;
    // The 0 says that the text's width is not known; the overlap test then estimates it from the
    // font's widest character.
    if (miSpriteTextOverlap(drawable, gc->font, x, y, count, glyphs, image, 0, &priv->savedBox)) {
        miSpriteRemoveCursor(drawable->screen);
    }
}

void SpriteImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                         pointer base) {
    OpsUnwrapped unwrap(gc);
    TestGlyphs(drawable, gc, x, y, count, glyphs, true);
    gc->ops->ImageGlyphBlt(drawable, gc, x, y, count, glyphs, base);
}

void SpritePolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                        pointer base) {
    OpsUnwrapped unwrap(gc);
    TestGlyphs(drawable, gc, x, y, count, glyphs, false);
    gc->ops->PolyGlyphBlt(drawable, gc, x, y, count, glyphs, base);
}

void SpritePushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y) {
    TestRect(drawable, x, y, width, height);
    OpsUnwrapped unwrap(gc);
    gc->ops->PushPixels(gc, bitmap, drawable, width, height, x, y);
}

}  // namespace

// This table and miSpriteGCOps are filled by position, so the entries must keep the order in which
// the GCFuncs and GCOps fields are declared.
const GCFuncs miSpriteGCFuncs = {
    SpriteValidateGC, SpriteChangeGC,    SpriteCopyGC,   SpriteDestroyGC,
    SpriteChangeClip, SpriteDestroyClip, SpriteCopyClip, {},
};

const GCOps miSpriteGCOps = {
    SpriteFillSpans,    SpriteSetSpans,    SpritePutImage,
    SpriteCopyArea,     SpriteCopyPlane,   SpritePolyPoint,
    SpritePolylines,    SpritePolySegment, SpritePolyRectangle,
    SpritePolyArc,      SpriteFillPolygon, SpritePolyFillRect,
    SpritePolyFillArc,  SpritePolyText8,   SpritePolyText16,
    SpriteImageText8,   SpriteImageText16, SpriteImageGlyphBlt,
    SpritePolyGlyphBlt, SpritePushPixels,  {},
};

// Tries a rough extent from the font's overall bounds first and asks for the exact extents only
// when that meets the box. Needs at least one glyph; x and y are relative to the drawable.
Bool miSpriteTextOverlap(DrawablePtr drawable, FontPtr font, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                         Bool image, int width, const BoxRecord* box) {
    const long px = long{x} + drawable->x;
    const long py = long{y} + drawable->y;
    const FontInfoRec& info = font->info;
    auto meets = [&](long left, long right, long ascent, long descent) {
        return px + left <= box->x2 && px + right >= box->x1 && py - ascent <= box->y2 && py + descent >= box->y1;
    };
    // The rough estimate presumes that the text runs to the right. With a negative advance in the
    // font the first and last glyphs say nothing about the ends, so only the exact extents are
    // used.
    if (info.minbounds.characterWidth >= 0) {
        const xCharInfo& first = glyphs[0]->metrics;
        const xCharInfo& last = glyphs[count - 1]->metrics;
        long left = first.leftSideBearing;
        // Image text also paints a background that begins at the origin, even if the first glyph's
        // ink begins further right.
        if (image && left >= 0) left = 0;
        // First the start of the last glyph, then its own extent. With an unknown width, 5 glyphs
        // and a widest advance of 10 it starts at 40 at most; a right bearing of 8 makes 48. With
        // a known width of 47 and a last advance of 10 it starts at 37 and ends at 45.
        long right =
            width != 0 ? long{width} - last.characterWidth : long{info.maxbounds.characterWidth} * (long{count} - 1);
        right += (image && last.characterWidth > last.rightSideBearing) ? last.characterWidth : last.rightSideBearing;
        const long ascent =
            (image && info.fontAscent > info.maxbounds.ascent) ? info.fontAscent : info.maxbounds.ascent;
        const long descent =
            (image && info.fontDescent > info.maxbounds.descent) ? info.fontDescent : info.maxbounds.descent;
        if (!meets(left, right, ascent, descent)) return FALSE;
        if (image && width != 0) return TRUE;
    }
    ExtentInfoRec extents{};
    xfont2_query_glyph_extents(font, glyphs, count, &extents);
    long left = extents.overallLeft, right = extents.overallRight;
    long ascent = extents.overallAscent, descent = extents.overallDescent;
    // The background rectangle counts as drawn: it spans the font's ascent and descent and runs
    // from the origin to overallWidth. In a font that runs to the left that width is negative, say
    // -30, and then forms the left edge, which is why it takes part in the minimum.
    if (image) {
        right = std::max<long>(right, extents.overallWidth);
        left = std::min<long>({left, long{extents.overallWidth}, 0L});
        ascent = std::max<long>(ascent, info.fontAscent);
        descent = std::max<long>(descent, info.fontDescent);
    }
    return meets(left, right, ascent, descent);
}

// Looks the characters up once, takes the cursor down if they reach it, and draws them as glyphs.
// The caller must have unwrapped the GC's operations. box is compared only while the cursor is
// shown.
int miSpriteText(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned long count, const unsigned char* chars,
                 FontEncoding encoding, int textType, const BoxRecord* box) {
    FontPtr font = gc->font;
    // Without a font or characters nothing is drawn and the text ends where it began.
    if (!font || !chars) return x;
    const bool image = textType == kImageText8 || textType == kImageText16;
    const int step = encoding == Linear8Bit || encoding == TwoD8Bit ? 1 : 2;
    // A fixed glyph list, the text path's chunk, instead of one sized by
    // the request; longer text goes in chunks.
    CharInfoPtr glyphs[kSpriteTextChunk];
    long position = x;
    while (count > 0) {
        const unsigned long chunk = std::min<unsigned long>(count, kSpriteTextChunk);
        unsigned long found = 0;
        (void)font->get_glyphs(font, chunk, const_cast<unsigned char*>(chars), encoding, &found, glyphs);
        // Limits the count to what the list was sized for, since the loops and calls below index
        // glyphs by it.
        found = std::min(found, chunk);
        long width = 0;
        if (!image) {
            // The advances of poly text serve twice, as the known width for the overlap test and
            // as the step to the next chunk: advances of 7, 7 and 8 from position 100 lead on to
            // 122.
            for (unsigned long i = 0; i < found; i++) width += glyphs[i]->metrics.characterWidth;
        }
        if (found > 0) {
            SoftCursorScreenPrivate* priv = PrivateOf(drawable->screen);
            // Asked again for every chunk, because an earlier one may already have taken the
            // cursor down.
            if (priv->cursorShown &&
                miSpriteTextOverlap(drawable, font, static_cast<int>(position), y, static_cast<unsigned>(found), glyphs,
                                    image, static_cast<int>(width), box)) {
                miSpriteRemoveCursor(drawable->screen);
            }
            if (image) {
                gc->ops->ImageGlyphBlt(drawable, gc, static_cast<int>(position), y, static_cast<unsigned>(found),
                                       glyphs, nullptr);
            } else {
                gc->ops->PolyGlyphBlt(drawable, gc, static_cast<int>(position), y, static_cast<unsigned>(found), glyphs,
                                      nullptr);
            }
        }
        position += width;
        // Moves by the characters consumed, not by the glyphs found: a chunk of 10 two-byte
        // characters advances 20 bytes even if the font has only 8 of them. Counting glyphs would
        // read some characters twice.
        chars += chunk * static_cast<unsigned long>(step);
        count -= chunk;
    }
    return static_cast<int>(position);
}
