/*
 * Turns the screen saver on and off on the server's screens and lets clients set, read and force
 * it. SaveScreens turns a requested state into one step for each screen; SaveOneScreen then either
 * blanks through the screen's own hook or has TileScreenSaver cover the root with a server-owned
 * window, on which DrawLogo paints. How a screen was saved stays in savedScreenInfo, because
 * turning the saver off must undo exactly that. The state common to the screens is screenIsSaved,
 * which is updated only after the screens have been handled. The request procedures check their
 * input first, then write the settings or call SaveScreens.
 */
#include "dix/screen_saver.h"

#include <cstdlib>
#include <cstring>

#include "dix/colormaps.h"
#include "dix/cursors.h"
#include "dix/events.h"
#include "dix/graphics_contexts.h"
#include "dix/main.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "graphics_context_records.h"
#include "operating_system.h"
#include "screen_records.h"

// Screen-saver settings: the defaults are built in, and every generation
// starts from them.
CARD32 defaultScreenSaverTime = 600000;
// Both times are in milliseconds, while the requests carry seconds: 600000 is 600 seconds, or ten
// minutes.
CARD32 defaultScreenSaverInterval = 600000;
int defaultScreenSaverBlanking = PreferBlanking;
int defaultScreenSaverAllowExposures = AllowExposures;

// The settings in force. ProcSetScreenSaver overwrites them, copying from the defaults above where
// a request asks for the default.
CARD32 ScreenSaverTime = 600000;
CARD32 ScreenSaverInterval = 600000;
int ScreenSaverBlanking = PreferBlanking;
int ScreenSaverAllowExposures = AllowExposures;

// The state reached by the last completed SaveScreens. A cycle step lowers it to SaverOff for a
// moment and must put it back.
int screenIsSaved = SaverOff;

// Indexed by screen number. A null saverWindow means that no saver window exists, while
// saverWindowId is used again for each new window.
ScreenSaverRecord savedScreenInfo[MAXSCREENS];

// Nonzero draws the logo, on tiled savers only; a black saver window stays plain.
int logoScreenSaver = 1;

namespace {

// The saver's window and cursor are the server's own.
constexpr int kServerClientIndex = 0;

// An invisible 16x16 cursor registered under a server id, or None. Each
// bitmap is 16 rows of 32 bits.
XID MakeInvisibleCursor() {
    // Each of the 16 rows is padded to 32 bits, so a bitmap takes 16 * 4 = 64 bytes.
    constexpr size_t kBitmapBytes = 16 * 4;
    auto* source = static_cast<unsigned char*>(Xalloc(kBitmapBytes));
    auto* mask = static_cast<unsigned char*>(Xalloc(kBitmapBytes));
    if (!source || !mask) {
        Xfree(source);
        Xfree(mask);
        return None;
    }
    std::memset(source, 0, kBitmapBytes);
    // A mask of zeros paints no pixel of the cursor, whatever the source bitmap or the colours
    // are.
    std::memset(mask, 0, kBitmapBytes);
    const CursorMetrics metrics{16, 16, 8, 8};
    // AllocCursor owns both bitmaps from here on, failure included.
    CursorPtr cursor = AllocCursor(source, mask, &metrics, 0, 0, 0, 0, 0, 0);
    if (!cursor) return None;
    const XID id = FakeClientID(kServerClientIndex);
    // A failed registration has already freed the cursor.
    if (!AddResource(id, ResourceTypeCursor, cursor)) return None;
    return id;
}

// The change of one saver state step on one screen.
void SaveOneScreen(ScreenPtr screen, int kind) {
    ScreenSaverRecord& saver = savedScreenInfo[screen->index];
    switch (kind) {
    case SaverOn:
        // The ways to save are tried in order: the screen's own blanking, a black window, a tiled
        // window, and finally nothing. Both windows need exposures to be allowed, since removing
        // one makes clients repaint. With blanking preferred, a hook that returns false and
        // exposures disallowed, the result is SaverNotSaved.
        if (ScreenSaverBlanking != DontPreferBlanking) {
            if (screen->SaveScreen(screen, SaverOn)) {
                saver.saveKind = SaverBlanked;
                return;
            }
            if (ScreenSaverAllowExposures != DontAllowExposures && TileScreenSaver(screen->index, SaverBlack)) {
                saver.saveKind = SaverBlack;
                return;
            }
        }
        if (ScreenSaverAllowExposures != DontAllowExposures && TileScreenSaver(screen->index, SaverTiled))
            saver.saveKind = SaverTiled;
        else
            saver.saveKind = SaverNotSaved;
        return;
    case SaverOff:
        if (saver.saveKind == SaverBlanked) {
            (void)screen->SaveScreen(screen, SaverOff);
        } else if (saver.saverWindow) {
            // Forget the window first: its destruction exposes what lies
            // beneath as though the saver were gone already.
            saver.saverWindow = nullptr;
            // Freeing the identifier destroys the window through its delete procedure and also
            // removes the entry, so that the next activation can register the same saverWindowId
            // again. ResourceTypeNone matches no window entry, so the delete procedure is not
            // skipped.
            FreeResource(saver.saverWindowId, ResourceTypeNone);
        }
        return;
    case SaverCycle: {
        // Only a tiled saver window moves; a client may have destroyed it.
        WindowPtr window = saver.saverWindow;
        if (saver.saveKind != SaverTiled || !window) return;
        // Off for the moment, so that the root underneath paints as usual.
        screenIsSaved = SaverOff;
        // The old logo is erased before the move; a new one of another size and place is drawn
        // afterwards.
        if (logoScreenSaver) screen->ClearToBackground(window, 0, 0, 0, 0, FALSE);
        // The offset runs from -31 to 0. As the window is 32 pixels larger than the screen each
        // way, it covers the screen at every offset: on a 1024 pixel wide screen its right edge
        // lies between 1025 and 1056.
        const auto x = static_cast<INT16>(-(rand() % 32));
        const auto y = static_cast<INT16>(-(rand() % 32));
        screen->MoveWindow(window, x, y, window->nextSibling, VTMove);
        // The record is read again instead of the local pointer, so that nothing is drawn if the
        // move led to its being cleared.
        if (logoScreenSaver && saver.saverWindow) DrawLogo(saver.saverWindow);
        // SaveScreens compares this state again for the next screen, so it has to be restored
        // before returning.
        screenIsSaved = SaverOn;
        return;
    }
    default: return;
    }
}

}  // namespace

// Asking for the state already reached means a cycle step: SaverOn while the saver is on moves a
// tiled window instead of creating another. mode is read only when on is SaverForced.
void SaveScreens(int on, int mode) {
    int what = on;
    int kind = on;
    if (on == SaverForced) {
        UpdateCurrentTimeIf();
        // A forced change counts as input arriving now, whether it activates or resets the saver.
        lastDeviceEventTime = currentTime;
        what = mode == ScreenSaverReset ? SaverOff : SaverOn;
        kind = what;
    } else if (what == screenIsSaved) {
        kind = SaverCycle;
    }
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        // The hook hears of a forced request even when the state does not change and the step
        // below is skipped.
        if (on == SaverForced) (void)screen->SaveScreen(screen, on);
        // Reached only by forced requests that change nothing. Without it, a second forced
        // activation could create another saver window under an identifier still in use.
        if (kind == screenIsSaved) continue;
        SaveOneScreen(screen, kind);
    }
    screenIsSaved = what;
}

// Creates, registers and maps the saver window above the root. On failure it returns FALSE with
// saverWindow null, or untouched if the screen has no root, and SaveOneScreen moves on to its next
// choice.
Bool TileScreenSaver(int screenIndex, int kind) {
    ScreenPtr screen = screenInfo.screens[screenIndex];
    WindowPtr root = WindowTable[screenIndex];
    ScreenSaverRecord& saver = savedScreenInfo[screenIndex];
    if (!root) return FALSE;

    // Attribute values in mask order.
    Mask mask = 0;
    // At most three are filled: one background, override-redirect and the cursor. They must follow
    // the order of the mask bits, lowest first.
    CARD32 values[4];
    int count = 0;
    bool tileAfterwards = false;
    if (kind == SaverTiled) {
        if (root->backgroundKind == BackgroundPixel) {
            mask |= CWBackPixel;
            values[count++] = root->background.pixel;
        } else if (root->backgroundKind == BackgroundPixmap) {
            mask |= CWBackPixmap;
            // The window starts without a background; the root tile is put in once the window
            // exists.
            values[count++] = None;
            tileAfterwards = true;
        }
    } else {
        mask |= CWBackPixel;
        values[count++] = screen->blackPixel;
    }
    mask |= CWOverrideRedirect;
    values[count++] = xTrue;
    // CreateWindow takes the cursor by identifier, hence the temporary registration. Without a
    // cursor the saver still works, only the attribute is left out.
    const XID cursorId = MakeInvisibleCursor();
    if (cursorId != None) {
        mask |= CWCursor;
        values[count++] = cursorId;
    }

    int error = Success;
    // Starting at -32 with 32 extra pixels leaves room for the cycle steps: a 1024x768 screen gets
    // a 1056x800 window.
    saver.saverWindow = CreateWindow(saver.saverWindowId, root, -32, -32, screen->width + 32u, screen->height + 32u, 0,
                                     InputOutput, mask, values, 0, serverClient, EffectiveVisual(root), &error);
    // The window holds its own reference to the cursor.
    if (cursorId != None) FreeResource(cursorId, ResourceTypeNone);
    WindowPtr window = saver.saverWindow;
    if (!window) return FALSE;
    if (!AddResource(saver.saverWindowId, ResourceTypeWindow, window)) {
        // The resource layer has destroyed the window already.
        saver.saverWindow = nullptr;
        return FALSE;
    }
    if (tileAfterwards) {
        MakeRootTile(window);
        (void)screen->ChangeWindowAttributes(window, CWBackPixmap);
    }
    (void)MapWindow(window, serverClient);
    if (kind == SaverTiled && logoScreenSaver) DrawLogo(window);
    return TRUE;
}

// Paints the logo at a random size and place, using a scratch GC that is switched between the
// foreground and the window's background. Parts of a stroke are cut away by painting background
// over them.
void DrawLogo(WindowPtr window) {
    ScreenPtr screen = window->header.screen;
    const unsigned width = screen->width;
    const unsigned height = screen->height;
    // The logo's size is drawn from the range above 32 pixels.
    if (width <= 32 || height <= 32) return;
    GCPtr gc = GetScratchGC(screen->rootDepth, screen);
    if (!gc) return;

    // Remainders 0 to 17 pick white, 18 cases in 100; the others pick black.
    CARD32 fore = (rand() % 100 <= 17) ? screen->whitePixel : screen->blackPixel;
    if (window->backgroundKind == BackgroundPixel) {
        // Colours are compared, not pixel values, because two different pixels may show the same
        // colour. If the colormap is not found, the first pick stands.
        auto* colormap = static_cast<ColormapPtr>(LookupIDByType(EffectiveColormap(window), ResourceTypeColormap));
        if (colormap) {
            const CARD32 pixels[2] = {fore, window->background.pixel};
            xrgb colours[2]{};
            // The same colour as the background would hide the logo.
            if (QueryColors(colormap, 2, pixels, colours) == Success && colours[0].red == colours[1].red &&
                colours[0].green == colours[1].green && colours[0].blue == colours[1].blue)
                fore = fore == screen->whitePixel ? screen->blackPixel : screen->whitePixel;
        }
    }

    // The fill style is set again each time, since useBackground may have left the GC tiled. The
    // GC must be validated after a change and before drawing.
    auto useForeground = [&] {
        CARD32 v[2] = {fore, FillSolid};
        (void)dixChangeGC(nullptr, gc, GCForeground | GCFillStyle, v, nullptr);
        ValidateGC(&window->header, gc);
    };
    auto useBackground = [&] {
        if (window->backgroundKind == BackgroundPixmap) {
            // A tile origin of 0, 0 lines the tile up with the window's own background, so that
            // the cut parts blend in.
            CARD32 origin[2] = {0, 0};
            (void)dixChangeGC(nullptr, gc, GCTileStipXOrigin | GCTileStipYOrigin, origin, nullptr);
            // The tile is passed as a pixmap pointer, which needs the ChangeGCVal form instead of
            // the CARD32 list.
            ChangeGCVal v[2];
            v[0].val = FillTiled;
            v[1].ptr = window->background.pixmap;
            (void)dixChangeGC(nullptr, gc, GCFillStyle | GCTile, nullptr, v);
        } else {
            const CARD32 pixel =
                window->backgroundKind == BackgroundPixel ? window->background.pixel : screen->blackPixel;
            CARD32 v[2] = {pixel, FillSolid};
            (void)dixChangeGC(nullptr, gc, GCForeground | GCFillStyle, v, nullptr);
        }
        ValidateGC(&window->header, gc);
    };

    // Window coordinates of the screen's left edge: with an origin of -32, x starts at 32, which
    // keeps the logo on the visible part.
    int x = -window->originX;
    int y = -window->originY;
    unsigned size = width < height ? width : height;
    // With a smaller side of 768 this gives 32 to 767, made even below. The size stays below both
    // sides, so neither remainder divides by zero.
    size = 32 + static_cast<unsigned>(rand()) % (size - 32);
    size &= ~1u;
    x += static_cast<int>(static_cast<unsigned>(rand()) % (width - size));
    y += static_cast<int>(static_cast<unsigned>(rand()) % (height - size));
    const int s = static_cast<int>(size);
    int thin = s / 11;
    if (thin < 1) thin = 1;
    const int gap = (thin + 3) / 4;
    // The width of the thin stroke before cutting, two thin parts and a gap: size 110 gives thin
    // 10, gap 3 and d 23.
    const int d = 2 * thin + gap;

    auto fill = [&](int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3) {
        PointRecord points[4] = {{static_cast<INT16>(x0), static_cast<INT16>(y0)},
                                 {static_cast<INT16>(x1), static_cast<INT16>(y1)},
                                 {static_cast<INT16>(x2), static_cast<INT16>(y2)},
                                 {static_cast<INT16>(x3), static_cast<INT16>(y3)}};
        gc->ops->FillPolygon(&window->header, gc, Convex, CoordModeOrigin, 4, points);
    };
    // The thin stroke from upper right to lower left, cut through the middle.
    useForeground();
    fill(x + s, y, x + s - d, y, x, y + s, x + d, y + s);
    useBackground();
    // Keeps only the left part of the stroke's lower half. The next cut keeps only the right part
    // of the upper half, so the two remaining pieces are offset at the middle.
    fill(x + d / 2, y + s, x + s / 2, y + s / 2, x + s / 2 + (d - d / 2), y + s / 2, x + d, y + s);
    ValidateGC(&window->header, gc);
    fill(x + s - d / 2, y, x + s / 2, y + s / 2, x + s / 2 - (d - d / 2), y + s / 2, x + s - d, y);
    // The thick stroke from upper left to lower right, split by a gap.
    useForeground();
    fill(x, y, x + s / 4, y, x + s, y + s, x + s - s / 4, y + s);
    useBackground();
    // Clears a band gap pixels wide, parallel to the thin stroke, right across the thick one.
    fill(x + s - thin, y, x + s - (thin + gap), y, x + thin, y + s, x + thin + gap, y + s);
    FreeScratchGC(gc);
}

// ---- Requests 107, 108, 115 ----

int ProcSetScreenSaver(ClientPtr client) {
    auto* stuff = RequestExactly<xSetScreenSaverReq>(client);
    if (!stuff) return BadLength;
    // All four values are checked before any setting is stored, so a request that fails changes
    // nothing.
    const int blanking = stuff->preferBlank;
    const int exposures = stuff->allowExpose;
    if (blanking != DontPreferBlanking && blanking != PreferBlanking && blanking != DefaultBlanking) {
        client->errorValue = static_cast<XID>(blanking);
        return BadValue;
    }
    if (exposures != DontAllowExposures && exposures != AllowExposures && exposures != DefaultExposures) {
        client->errorValue = static_cast<XID>(exposures);
        return BadValue;
    }
    const int timeout = stuff->timeout;
    const int interval = stuff->interval;
    if (timeout < -1) {
        client->errorValue = static_cast<XID>(timeout);
        return BadValue;
    }
    if (interval < -1) {
        client->errorValue = static_cast<XID>(interval);
        return BadValue;
    }
    ScreenSaverBlanking = blanking == DefaultBlanking ? defaultScreenSaverBlanking : blanking;
    ScreenSaverAllowExposures = exposures == DefaultExposures ? defaultScreenSaverAllowExposures : exposures;
    // -1 selects the default and 0 is stored as 0; a timeout of 300 becomes 300000 milliseconds.
    ScreenSaverTime = timeout >= 0 ? static_cast<CARD32>(timeout) * 1000 : defaultScreenSaverTime;
    ScreenSaverInterval = interval >= 0 ? static_cast<CARD32>(interval) * 1000 : defaultScreenSaverInterval;
    return client->noClientException;
}

int ProcGetScreenSaver(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    xGetScreenSaverReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    // Back to whole seconds: the built-in 600000 is reported as 600.
    reply.timeout = static_cast<CARD16>(ScreenSaverTime / 1000);
    reply.interval = static_cast<CARD16>(ScreenSaverInterval / 1000);
    reply.preferBlanking = static_cast<BOOL>(ScreenSaverBlanking);
    reply.allowExposures = static_cast<BOOL>(ScreenSaverAllowExposures);
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

// Only the two known modes get through, because SaveScreens treats anything other than a reset as
// an activation.
int ProcForceScreenSaver(ClientPtr client) {
    auto* stuff = RequestExactly<xForceScreenSaverReq>(client);
    if (!stuff) return BadLength;
    if (stuff->mode != ScreenSaverReset && stuff->mode != ScreenSaverActive) {
        client->errorValue = stuff->mode;
        return BadValue;
    }
    SaveScreens(SaverForced, stuff->mode);
    return client->noClientException;
}
