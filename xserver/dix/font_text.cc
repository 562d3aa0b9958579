#include "dix/font_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core_services.h"
#include "dix/font_state.h"
#include "dix/fonts.h"
#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "graphics_context_records.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "screen_records.h"

// ============================================================================
// Text
// ============================================================================

namespace {

// The text requests' item layout: a count byte and a delta byte before the
// characters, or a font change of the marker byte and a four-byte id.
constexpr unsigned char kFontChangeMarker = 255;
constexpr ptrdiff_t kTextItemHeader = 2;
constexpr ptrdiff_t kFontChangeSize = 5;
// The components of the client's GC that a sleeping text request draws
// with, on a scratch GC of its own.
constexpr CARD32 kTextGCComponents = GCFunction | GCPlaneMask | GCForeground | GCBackground | GCFillStyle | GCTile |
                                     GCStipple | GCTileStipXOrigin | GCTileStipYOrigin | GCFont | GCSubwindowMode |
                                     GCClipXOrigin | GCClipYOrigin | GCClipMask;
static_assert(kTextGCComponents == 0xEFD0F);

struct PolyTextClosure {
    ClientPtr client;
    DrawablePtr drawable;  // none once it must not be drawn on
    GCPtr gc;
    unsigned char* next;  // the next item
    unsigned char* end;
    unsigned char* data;  // the closure's own copy of the items, once asleep
    int x;
    int y;
    CARD8 requestCode;
    int itemSize;  // 1 (PolyText8) or 2 (PolyText16)
    XID drawableId;
    int error;  // found while going to sleep, reported at the end
    XID errorValue;
    Bool slept;
};

struct ImageTextClosure {
    ClientPtr client;
    DrawablePtr drawable;
    GCPtr gc;
    int count;
    unsigned char* data;
    int x;
    int y;
    CARD8 requestCode;
    int itemSize;
    XID drawableId;
    Bool slept;
};

// Gives a scratch GC of a sleeping text request back to its pool.
void ReleaseScratchGC(GCPtr gc) {
    XID none = None;
    (void)ChangeGC(gc, GCClipMask, &none);
    if (gc->font) {
        (void)CloseFont(gc->font, 0);
        gc->font = nullptr;
    }
    FreeScratchGC(gc);
}

// A text closure that slept ends: the client wakes, and the closure's
// scratch GC, its copy of the characters and the closure itself go.
template <class Closure>
void EndSleepingText(ClientPtr client, Closure* c) {
    if (!c->slept) return;
    ClientWakeup(client);
    ReleaseScratchGC(c->gc);
    Xfree(c->data);
    Xfree(c);
}

// A text closure on the request's own stack, with the fields both kinds
// share; the rest starts empty.
template <class Closure>
Closure TextClosure(ClientPtr client, DrawablePtr drawable, GCPtr gc, int x, int y, int requestCode, int itemSize,
                    XID drawableId) {
    Closure c{};
    c.client = client;
    c.drawable = drawable;
    c.gc = gc;
    c.x = x;
    c.y = y;
    c.requestCode = static_cast<CARD8>(requestCode);
    c.itemSize = itemSize;
    c.drawableId = drawableId;
    return c;
}

// A scratch GC with the client's text components, validated for the
// drawable; none when no scratch GC can be had.
GCPtr ScratchTextGC(GCPtr from, DrawablePtr drawable) {
    GCPtr gc = GetScratchGC(from->depth, from->screen);
    if (!gc) return nullptr;
    if (CopyGC(from, gc, kTextGCComponents) != Success) {
        ReleaseScratchGC(gc);
        return nullptr;
    }
    ValidateGC(drawable, gc);
    return gc;
}

Bool doPolyText(ClientPtr client, pointer data);

// The closure a PolyText continues in while the client sleeps: its own copy
// of the remaining items and a scratch GC. None (and nothing kept) when
// any part, the sleep included, cannot be had.
PolyTextClosure* PutPolyTextToSleep(const PolyTextClosure* c) {
    auto* asleep = static_cast<PolyTextClosure*>(Xalloc(sizeof(PolyTextClosure)));
    if (!asleep) return nullptr;
    *asleep = *c;
    const size_t length = static_cast<size_t>(c->end - c->next);
    asleep->data = static_cast<unsigned char*>(Xalloc(std::max<size_t>(length, 1)));
    if (!asleep->data) {
        Xfree(asleep);
        return nullptr;
    }
    std::memcpy(asleep->data, c->next, length);
    asleep->next = asleep->data;
    asleep->end = asleep->data + length;
    asleep->gc = ScratchTextGC(c->gc, c->drawable);
    if (!asleep->gc) {
        Xfree(asleep->data);
        Xfree(asleep);
        return nullptr;
    }
    asleep->slept = TRUE;
    if (!ClientSleep(c->client, doPolyText, asleep)) {
        ReleaseScratchGC(asleep->gc);
        Xfree(asleep->data);
        Xfree(asleep);
        return nullptr;
    }
    return asleep;
}

int DrawTextItem(PolyTextClosure* c, int count, unsigned char* chars) {
    if (c->itemSize == 1)
        return c->gc->ops->PolyText8(c->drawable, c->gc, c->x, c->y, count, reinterpret_cast<char*>(chars));
    return c->gc->ops->PolyText16(c->drawable, c->gc, c->x, c->y, count, reinterpret_cast<unsigned short*>(chars));
}

// The text walk. Normal: the request runs at once. Going to sleep: the
// rest of the items is walked once without drawing, to reference its fonts
// and leave the client's GC with the font the request ends with. Resumed:
// the sleeping copy runs again on its scratch GC.
Bool doPolyText(ClientPtr client, pointer data) {
    enum class Mode { Normal, GoingToSleep, Resumed };
    auto* c = static_cast<PolyTextClosure*>(data);
    Mode mode = c->slept ? Mode::Resumed : Mode::Normal;
    FontPtr font = c->gc->font;  // the font the walk has reached
    XID fontId = 0;
    GCPtr clientGC = nullptr;
    int err = Success;
    XID errValue = 0;

    if (client->clientGone) {
        FontElementClientDied(client, c->gc->font);
        if (!c->slept) return TRUE;
        // Walk the rest only to release what going to sleep referenced.
        c->drawable = nullptr;
    }
    if (c->slept && c->drawable && c->drawable != LookupIDByClass(c->drawableId, ResourceClassDrawable)) {
        FontElementClientDied(client, c->gc->font);
        c->drawable = nullptr;
    }

    while (c->end - c->next > kTextItemHeader) {
        if (*c->next == kFontChangeMarker) {
            if (c->end - c->next < kFontChangeSize) {
                err = BadLength;
                break;
            }
            const XID fid =
                (XID{c->next[1]} << 24) | (XID{c->next[2]} << 16) | (XID{c->next[3]} << 8) | XID{c->next[4]};
            auto* found = static_cast<FontPtr>(LookupIDByType(fid, ResourceTypeFont));
            if (!found) {
                err = BadFont;
                errValue = fid;
                c->error = BadFont;
                c->errorValue = fid;
                c->end = c->next;  // a later pass stops here
                break;
            }
            if (mode == Mode::GoingToSleep) {
                found->refcnt++;
            } else {
                if (found != c->gc->font && c->drawable) {
                    XID value = fid;
                    (void)ChangeGC(c->gc, GCFont, &value);
                    ValidateGC(c->drawable, c->gc);
                }
                if (mode == Mode::Resumed) (void)CloseFont(found, 0);
            }
            font = found;
            fontId = fid;
            c->next += kFontChangeSize;
            continue;
        }

        const int count = c->next[0];
        const ptrdiff_t itemLength = kTextItemHeader + static_cast<ptrdiff_t>(count) * c->itemSize;
        if (c->end - c->next < itemLength) {
            err = BadLength;
            break;
        }
        if (mode == Mode::GoingToSleep) {
            c->next += itemLength;
            continue;
        }
        unsigned char* chars = c->next + kTextItemHeader;
        const int status = c->drawable
                               ? LoadGlyphs(client, c->gc->font, static_cast<unsigned>(count), c->itemSize, chars)
                               : Successful;
        if (status == Suspended) {
            if (c->slept) return TRUE;  // still asleep: the next run resumes at this item
            PolyTextClosure* asleep = PutPolyTextToSleep(c);
            if (!asleep) {
                err = BadAlloc;
                break;
            }
            clientGC = c->gc;
            c = asleep;
            mode = Mode::GoingToSleep;
            continue;
        }
        if (status != Successful) {
            err = ReportedError(status);
            break;
        }
        if (c->drawable && c->gc->font) {
            c->x += static_cast<signed char>(c->next[1]);
            c->x = DrawTextItem(c, count, chars);
        }
        c->next += itemLength;
    }

    if (mode == Mode::GoingToSleep) {
        if (err != Success && c->error == Success) {
            c->error = err;
            c->errorValue = errValue;
            c->end = c->next;
        }
        // Other clients see the request as done: the client's GC ends with
        // the request's last font.
        if (font != clientGC->font) {
            XID value = fontId;
            (void)ChangeGC(clientGC, GCFont, &value);
            ValidateGC(c->drawable, clientGC);
        }
        c->next = c->data;
        return TRUE;
    }

    if (c->error != Success) {
        err = c->error;
        errValue = c->errorValue;
    }
    if (err != Success) SendFontError(client, c->requestCode, err == BadFont ? errValue : 0, err);
    EndSleepingText(client, c);
    return TRUE;
}

Bool doImageText(ClientPtr client, pointer data) {
    auto* c = static_cast<ImageTextClosure*>(data);
    int err = Success;
    if (client->clientGone) {
        FontElementClientDied(client, c->gc->font);
    } else if (c->slept && c->drawable && c->drawable != LookupIDByClass(c->drawableId, ResourceClassDrawable)) {
        FontElementClientDied(client, c->gc->font);
    } else {
        const int status = LoadGlyphs(client, c->gc->font, static_cast<unsigned>(c->count), c->itemSize, c->data);
        if (status == Suspended) {
            if (c->slept) return TRUE;
            auto* asleep = static_cast<ImageTextClosure*>(Xalloc(sizeof(ImageTextClosure)));
            const size_t length = static_cast<size_t>(c->count) * static_cast<size_t>(c->itemSize);
            auto* chars = static_cast<unsigned char*>(Xalloc(std::max<size_t>(length, 1)));
            GCPtr scratch = asleep && chars ? ScratchTextGC(c->gc, c->drawable) : nullptr;
            if (scratch) {
                *asleep = *c;
                std::memcpy(chars, c->data, length);
                asleep->data = chars;
                asleep->gc = scratch;
                asleep->slept = TRUE;
                if (ClientSleep(client, doImageText, asleep)) return TRUE;
                ReleaseScratchGC(scratch);
            }
            Xfree(chars);
            Xfree(asleep);
            err = BadAlloc;
        } else if (status != Successful) {
            err = ReportedError(status);
        } else if (c->drawable && c->gc->font) {
            if (c->itemSize == 1) {
                c->gc->ops->ImageText8(c->drawable, c->gc, c->x, c->y, c->count, reinterpret_cast<char*>(c->data));
            } else {
                c->gc->ops->ImageText16(c->drawable, c->gc, c->x, c->y, c->count,
                                        reinterpret_cast<unsigned short*>(c->data));
            }
        }
    }
    if (err != Success) SendFontError(client, c->requestCode, 0, err);
    EndSleepingText(client, c);
    return TRUE;
}

}  // namespace

int PolyText(ClientPtr client, DrawablePtr drawable, GCPtr gc, unsigned char* first, unsigned char* end, int x, int y,
             int requestCode, XID drawableId) {
    auto local = TextClosure<PolyTextClosure>(client, drawable, gc, x, y, requestCode,
                                              requestCode == X_PolyText8 ? 1 : 2, drawableId);
    local.next = first;
    local.end = end;
    (void)doPolyText(client, &local);
    return Success;
}

int ImageText(ClientPtr client, DrawablePtr drawable, GCPtr gc, int count, unsigned char* chars, int x, int y,
              int requestCode, XID drawableId) {
    auto local = TextClosure<ImageTextClosure>(client, drawable, gc, x, y, requestCode,
                                               requestCode == X_ImageText8 ? 1 : 2, drawableId);
    local.count = count;
    local.data = chars;
    (void)doImageText(client, &local);
    return Success;
}
