// The software cursor's drawing layer.
#include "mi/cursor_drawing.h"

#include <initializer_list>

#include "core_services.h"
#include "dix/graphics_contexts.h"
#include "pixmap_records.h"
#include "region_records.h"
#include "window_records.h"
#include "dix/privates.h"
#include "operating_system.h"

// Draws a cursor on the root window and keeps the pixels it covers, through a function table
// handed to miSpriteInitialize. A cursor image becomes two depth-1 pixmaps at its first drawing,
// cached in the image's slot for the screen, and each is painted in its own colour. The screen
// private holds the save pixmap, a temporary pixmap and the GCs, made on demand and reused between
// calls. A successful save has to precede a restore, a change of save or a move. A move builds
// background and cursor in the temporary pixmap, then copies the result to the screen in one step.
int miDCScreenIndex = -1;

namespace {

// The serverGeneration for which miDCScreenIndex was allocated, so that the screens of one
// generation share one index.
int miDCGeneration = 0;

// Backing store draws a GC in both the window and its backing pixmap.
constexpr int kDrawGuaranteeBoth = 1;

CursorDrawScreenPrivate* PrivateOf(ScreenPtr screen) {
    return miDCGetScreenPrivate(screen);
}

// The slot belongs to the image, not the cursor, so cursors sharing an image share its pixmaps. It
// is null until Realize fills it.
RealizedCursorBits* BitsOf(ScreenPtr screen, CursorPtr cursor) {
    return static_cast<RealizedCursorBits*>(cursor->image->screenPrivates[screen->index]);
}

WindowPtr RootOf(ScreenPtr screen) {
    return WindowTable ? WindowTable[screen->index] : nullptr;
}

// A GC drawing on the root window through every child.
GCPtr MakeRootGC(WindowPtr root) {
    // The values must stand in the order of their mask bits, subwindow mode before graphics
    // exposures.
    XID values[2] = {IncludeInferiors, 0};
    int status = Success;
    GCPtr gc = CreateGC(&root->header, GCSubwindowMode | GCGraphicsExposures, values, &status);
    if (gc && root->header.screen->DrawGuarantee) {
        root->header.screen->DrawGuarantee(root, gc, kDrawGuaranteeBoth);
    }
    return gc;
}

GCPtr MakePixmapGC(PixmapPtr pixmap) {
    XID value = 0;
    int status = Success;
    return CreateGC(&pixmap->header, GCGraphicsExposures, &value, &status);
}

// Makes the GC in *slot when there is none; whether there is one now.
bool EnsureRootGC(ScreenPtr screen, GCPtr* slot) {
    if (!*slot) {
        WindowPtr root = RootOf(screen);
        if (!root) return false;
        *slot = MakeRootGC(root);
    }
    return *slot != nullptr;
}

bool EnsurePixmapGC(PixmapPtr pixmap, GCPtr* slot) {
    if (!*slot) *slot = MakePixmapGC(pixmap);
    return *slot != nullptr;
}

// Calls ValidateGC only when the serial numbers differ, so repeated drawing to one drawable with
// unchanged settings costs nothing. It has to run after a GC change and before the GC's ops are
// used.
void Validate(GCPtr gc, DrawablePtr drawable) {
    if (gc->serialNumber != drawable->serialNumber) ValidateGC(drawable, gc);
}

// Accepts half-built bits, since Realize may fail between the two pixmaps. The image's slot is not
// cleared here; a caller that had filled it must do that.
void FreeBits(ScreenPtr screen, RealizedCursorBits* bits) {
    if (bits->source) (void)screen->DestroyPixmap(bits->source);
    if (bits->mask) (void)screen->DestroyPixmap(bits->mask);
    Xfree(bits);
}

void SetFunction(GCPtr gc, XID function) {
    (void)ChangeGC(gc, GCFunction, &function);
}

void PutBitmap(GCPtr gc, PixmapPtr pixmap, const CursorImage* image, unsigned char* bits) {
    Validate(gc, &pixmap->header);
    gc->ops->PutImage(&pixmap->header, gc, 1, 0, 0, image->width, image->height, 0, XYPixmap,
                      reinterpret_cast<char*>(bits));
}

// The two depth-1 pixmaps of the cursor's image on this screen: source AND
// mask (drawn in the foreground), mask AND NOT source (the background).
RealizedCursorBits* Realize(ScreenPtr screen, CursorPtr cursor) {
    // Returns the cached pixmaps or builds them. On failure the result is null and the slot is
    // null too, so the next drawing tries again.
    if (RealizedCursorBits* bits = BitsOf(screen, cursor)) return bits;
    CursorImage* image = cursor->image;
    auto* bits = static_cast<RealizedCursorBits*>(Xcalloc(sizeof(RealizedCursorBits)));
    if (!bits) return nullptr;
    bits->source = screen->CreatePixmap(screen, image->width, image->height, 1);
    if (bits->source) bits->mask = screen->CreatePixmap(screen, image->width, image->height, 1);
    if (!bits->source || !bits->mask) {
        FreeBits(screen, bits);
        return nullptr;
    }
    image->screenPrivates[screen->index] = bits;
    GCPtr gc = GetScratchGC(1, screen);
    if (!gc) {
        image->screenPrivates[screen->index] = nullptr;
        FreeBits(screen, bits);
        return nullptr;
    }
    // With source 1100 and mask 1010, the first copy gives 1100 and the GXand pass leaves 1000,
    // the pixels drawn in the foreground.
    PutBitmap(gc, bits->source, image, image->source);
    SetFunction(gc, GXand);
    PutBitmap(gc, bits->source, image, image->mask);
    SetFunction(gc, GXcopy);
    PutBitmap(gc, bits->mask, image, image->mask);
    // GXandInverted keeps destination bits where the drawn bit is 0: mask 1010 with source 1100
    // leaves 0010. The two pixmaps therefore have no set bit in common.
    SetFunction(gc, GXandInverted);
    PutBitmap(gc, bits->mask, image, image->source);
    FreeScratchGC(gc);
    return bits;
}

void PushOne(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, const CursorImage* image, int x, int y, CARD32 pixel) {
    // The foreground stays in the GC between calls, so it is changed only for a new colour.
    // PushPixels paints the set bits and leaves the other pixels alone, which makes the cursor
    // transparent there.
    if (gc->foreground != pixel) {
        XID value = pixel;
        (void)DoChangeGC(gc, GCForeground, &value, 0);
    }
    Validate(gc, drawable);
    gc->ops->PushPixels(gc, bitmap, drawable, image->width, image->height, x, y);
}

void PutBits(DrawablePtr drawable, const RealizedCursorBits* bits, const CursorImage* image, GCPtr sourceGC,
             GCPtr maskGC, int x, int y, CARD32 sourcePixel, CARD32 maskPixel) {
    // A GC for each pixmap lets both keep their colour; one shared GC would change foreground
    // twice per drawing.
    PushOne(sourceGC, bits->source, drawable, image, x, y, sourcePixel);
    PushOne(maskGC, bits->mask, drawable, image, x, y, maskPixel);
}

void Copy(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height, int dstx,
          int dsty) {
    Validate(gc, destination);
    if (RegionPtr exposed = gc->ops->CopyArea(source, destination, gc, srcx, srcy, width, height, dstx, dsty)) {
        destination->screen->RegionDestroy(exposed);
    }
}

Bool DCRealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    // An image used by one cursor starts with an empty slot; a shared one may already hold
    // pixmaps, which must not be lost. The pixmaps themselves are made later, by Realize.
    if (cursor->image->refCount <= 1) cursor->image->screenPrivates[screen->index] = nullptr;
    return TRUE;
}

Bool DCUnrealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    RealizedCursorBits* bits = BitsOf(screen, cursor);
    // The pixmaps go only with the image's last user, as other cursors may still draw from them.
    if (bits && cursor->image->refCount <= 1) {
        FreeBits(screen, bits);
        cursor->image->screenPrivates[screen->index] = nullptr;
    }
    return TRUE;
}

Bool DCPutUpCursor(ScreenPtr screen, CursorPtr cursor, int x, int y, CARD32 sourcePixel, CARD32 maskPixel) {
    CursorDrawScreenPrivate* priv = PrivateOf(screen);
    const RealizedCursorBits* bits = Realize(screen, cursor);
    if (!bits) return FALSE;
    if (!EnsureRootGC(screen, &priv->sourceGC)) return FALSE;
    if (!EnsureRootGC(screen, &priv->maskGC)) {
        (void)FreeGC(priv->sourceGC, 0);
        priv->sourceGC = nullptr;
        return FALSE;
    }
    PutBits(&RootOf(screen)->header, bits, cursor->image, priv->sourceGC, priv->maskGC, x, y, sourcePixel, maskPixel);
    return TRUE;
}

Bool DCSaveUnderCursor(ScreenPtr screen, int x, int y, int width, int height) {
    CursorDrawScreenPrivate* priv = PrivateOf(screen);
    WindowPtr root = RootOf(screen);
    if (!root || width <= 0 || height <= 0) return FALSE;
    // Remade at exactly the requested size when either side is too small: a 32x16 pixmap asked for
    // 16x32 becomes 16x32. A smaller request reuses the pixmap, and only its top left corner
    // counts.
    if (!priv->save || priv->save->header.width < width || priv->save->header.height < height) {
        if (priv->save) (void)screen->DestroyPixmap(priv->save);
        priv->save = screen->CreatePixmap(screen, width, height, root->header.depth);
        if (!priv->save) return FALSE;
    }
    // The destination is a pixmap, but the GC is a root GC because its IncludeInferiors mode also
    // governs reading the source, so child windows' pixels are saved too.
    if (!EnsureRootGC(screen, &priv->saveGC)) return FALSE;
    Copy(&root->header, &priv->save->header, priv->saveGC, x, y, width, height, 0, 0);
    return TRUE;
}

Bool DCRestoreUnderCursor(ScreenPtr screen, int x, int y, int width, int height) {
    CursorDrawScreenPrivate* priv = PrivateOf(screen);
    if (!priv->save || !EnsureRootGC(screen, &priv->restoreGC)) return FALSE;
    Copy(&priv->save->header, &RootOf(screen)->header, priv->restoreGC, 0, 0, width, height, x, y);
    return TRUE;
}

// Shifts the saved rectangle to (x, y) from its old place at (x + dx, y + dy). The sizes below
// stay non-negative only while dx and dy are no larger than width and height in magnitude. The
// order matters: old edges leave the save pixmap before the overlap overwrites them, and new edges
// fill the space it vacates.
Bool DCChangeSave(ScreenPtr screen, int x, int y, int width, int height, int dx, int dy) {
    CursorDrawScreenPrivate* priv = PrivateOf(screen);
    if (!priv->save || !EnsureRootGC(screen, &priv->restoreGC) || !EnsureRootGC(screen, &priv->saveGC)) {
        return FALSE;
    }
    DrawablePtr root = &RootOf(screen)->header;
    DrawablePtr save = &priv->save->header;
    // The parts of the old rectangle the new one leaves go back on the screen.
    if (dy > 0) {
        // For a 16x16 rectangle now at (100, 50) with dx 4 and dy 2, the old one was at (104, 52);
        // its saved rows 14 and 15 return to screen row 66.
        Copy(save, root, priv->restoreGC, 0, height - dy, width, dy, x + dx, y + height);
    } else if (dy < 0) {
        Copy(save, root, priv->restoreGC, 0, 0, width, -dy, x + dx, y + dy);
    }
    {
        // Leaves out the rows already restored, so corners are not copied twice. In the example,
        // columns 12 to 15 of 14 rows go to (116, 52).
        const int sy = dy >= 0 ? 0 : -dy;
        const int ty = dy >= 0 ? y + dy : y;
        const int ch = dy >= 0 ? height - dy : height + dy;
        if (dx > 0) {
            Copy(save, root, priv->restoreGC, width - dx, sy, dx, ch, x + width, ty);
        } else if (dx < 0) {
            Copy(save, root, priv->restoreGC, 0, sy, -dx, ch, x + dx, ty);
        }
    }
    // The still valid overlap moves to its new place in the save pixmap.
    {
        const int sx = dx >= 0 ? 0 : -dx, tx = dx >= 0 ? dx : 0, cw = dx >= 0 ? width - dx : width + dx;
        const int sy = dy >= 0 ? 0 : -dy, ty = dy >= 0 ? dy : 0, ch = dy >= 0 ? height - dy : height + dy;
        // Taken from the save pixmap because the screen may still show the cursor here. In the
        // example, 12x14 pixels move from (0, 0) to (4, 2).
        Copy(save, save, priv->saveGC, sx, sy, cw, ch, tx, ty);
    }
    // The parts of the new rectangle the old one did not hold come from the screen.
    if (dy > 0) {
        Copy(root, save, priv->saveGC, x, y, width, dy, 0, 0);
    } else if (dy < 0) {
        Copy(root, save, priv->saveGC, x, y + height + dy, width, -dy, 0, height + dy);
    }
    {
        const int sy = dy >= 0 ? y + dy : y;
        const int ty = dy >= 0 ? dy : 0;
        const int ch = dy >= 0 ? height - dy : height + dy;
        if (dx > 0) {
            Copy(root, save, priv->saveGC, x, sy, dx, ch, 0, ty);
        } else if (dx < 0) {
            Copy(root, save, priv->saveGC, x + width + dx, sy, -dx, ch, width + dx, ty);
        }
    }
    return TRUE;
}

// Here (x, y) is the saved rectangle's place on the root, and (dx, dy) the cursor's offset inside
// it. The save pixmap must already match that rectangle. Each failure returns before the final
// copy, leaving the screen unchanged.
Bool DCMoveCursor(ScreenPtr screen, CursorPtr cursor, int x, int y, int width, int height, int dx, int dy,
                  CARD32 sourcePixel, CARD32 maskPixel) {
    CursorDrawScreenPrivate* priv = PrivateOf(screen);
    const RealizedCursorBits* bits = Realize(screen, cursor);
    if (!bits || !priv->save) return FALSE;
    const int saveWidth = priv->save->header.width;
    const int saveHeight = priv->save->header.height;
    // The temporary pixmap takes the save pixmap's size, so that a save
    // pixmap larger than the rectangle does not remake it at every move.
    if (!priv->temp || priv->temp->header.width != saveWidth || priv->temp->header.height != saveHeight) {
        if (priv->temp) (void)screen->DestroyPixmap(priv->temp);
        // Its GCs were validated for the old pixmap; they follow it.
        for (GCPtr* gc : {&priv->moveGC, &priv->pixSourceGC, &priv->pixMaskGC}) {
            if (*gc) (void)FreeGC(*gc, 0);
            *gc = nullptr;
        }
        priv->temp = screen->CreatePixmap(screen, saveWidth, saveHeight, priv->save->header.depth);
        if (!priv->temp) return FALSE;
    }
    if (!EnsurePixmapGC(priv->temp, &priv->moveGC)) return FALSE;
    // Starting from the clean background erases the cursor's previous image without a separate
    // restore on the screen.
    Copy(&priv->save->header, &priv->temp->header, priv->moveGC, 0, 0, width, height, 0, 0);
    if (!EnsurePixmapGC(priv->temp, &priv->pixSourceGC) || !EnsurePixmapGC(priv->temp, &priv->pixMaskGC)) {
        return FALSE;
    }
    PutBits(&priv->temp->header, bits, cursor->image, priv->pixSourceGC, priv->pixMaskGC, dx, dy, sourcePixel,
            maskPixel);
    if (!EnsureRootGC(screen, &priv->restoreGC)) return FALSE;
    // One copy replaces old cursor and new together, so no state without a cursor appears between
    // them.
    Copy(&priv->temp->header, &RootOf(screen)->header, priv->restoreGC, 0, 0, width, height, x, y);
    return TRUE;
}

}  // namespace

const SpriteCursorFuncs miDCFuncs = {
    .RealizeCursor = DCRealizeCursor,
    .UnrealizeCursor = DCUnrealizeCursor,
    .PutUpCursor = DCPutUpCursor,
    .SaveUnderCursor = DCSaveUnderCursor,
    .RestoreUnderCursor = DCRestoreUnderCursor,
    .MoveCursor = DCMoveCursor,
    .ChangeSave = DCChangeSave,
};

Bool miDCInitialize(ScreenPtr screen, PointerScreenFuncs* screenFuncs) {
    // The generation is recorded only after the index was obtained, so a failed allocation is
    // tried again at the next call.
    if (miDCGeneration != serverGeneration) {
        miDCScreenIndex = AllocateScreenPrivateIndex();
        if (miDCScreenIndex < 0) return FALSE;
        miDCGeneration = serverGeneration;
    }
    auto* priv = static_cast<CursorDrawScreenPrivate*>(Xcalloc(sizeof(CursorDrawScreenPrivate)));
    if (!priv) return FALSE;
    priv->CloseScreen = screen->CloseScreen;
    // Installed before miSpriteInitialize, so a wrapper added there would sit on top of this one.
    // If that call fails, the saved hook is put back before priv is freed.
    screen->CloseScreen = miDCCloseScreen;
    screen->privates[miDCScreenIndex].ptr = priv;
    if (!miSpriteInitialize(screen, &miDCFuncs, screenFuncs)) {
        screen->CloseScreen = priv->CloseScreen;
        screen->privates[miDCScreenIndex].ptr = nullptr;
        Xfree(priv);
        return FALSE;
    }
    return TRUE;
}

Bool miDCCloseScreen(int index, ScreenPtr screen) {
    CursorDrawScreenPrivate* priv = miDCGetScreenPrivate(screen);
    // The saved hook returns to the screen first, so the last line can call it after priv is gone.
    screen->CloseScreen = priv->CloseScreen;
    for (GCPtr gc : {priv->sourceGC, priv->maskGC, priv->saveGC, priv->restoreGC, priv->moveGC, priv->pixSourceGC,
                     priv->pixMaskGC}) {
        if (gc) (void)FreeGC(gc, 0);
    }
    if (priv->save) screen->DestroyPixmap(priv->save);
    if (priv->temp) screen->DestroyPixmap(priv->temp);
    screen->privates[miDCScreenIndex].ptr = nullptr;
    Xfree(priv);
    return screen->CloseScreen(index, screen);
}

// The realized pixmaps hold shapes without colours, since the pixels are passed in at each
// drawing. Going through the screen's own hooks lets layers wrapped around them take part, and a
// cursor not displayed is not drawn.
void miRecolorCursor(ScreenPtr screen, CursorPtr cursor, Bool displayed) {
    screen->UnrealizeCursor(screen, cursor);
    screen->RealizeCursor(screen, cursor);
    if (displayed) screen->DisplayCursor(screen, cursor);
}
