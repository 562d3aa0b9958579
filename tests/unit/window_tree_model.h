// A window-tree harness for the window-management procedures: a test
// screen whose slots are the procedures under test plus recording stand-ins
// (background and border painting, CopyWindow moving pixels of a screen
// model), windows made and changed the way the window code does, and an
// ownership-map oracle that derives every clip, visibility and exposure
// from geometry alone.
//
// The oracle paints the viewable windows in stacking order into a grid of
// owners. A window's clip list is then the inside pixels it owns, its
// border clip the border-region pixels owned by it or a descendant, its
// visibility follows from how much of its border box (its shape, when
// shaped) the border clip holds, and its exposure is the new clip list less
// the old one moved by the window's displacement.
#ifndef QZ_TESTS_UNIT_WINDOW_TREE_MODEL_H
#define QZ_TESTS_UNIT_WINDOW_TREE_MODEL_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core_services.h"
#include "dix/windows.h"
#include "event_records.h"
#include "mi/exposures.h"
#include "region/regions.h"
#include "mi/clip_validation.h"
#include "mi/window_management.h"
#include "operating_system.h"
#include "screen_records.h"
#include "window_records.h"

namespace wintree {

// ---- Pixel sets on the screen grid -----------------------------------------------

struct PixSet {
    int w = 0, h = 0;
    std::vector<uint8_t> bits;
    bool outside = false;  // a pixel beyond the grid was asked to be set

    PixSet() = default;
    PixSet(int width, int height) : w(width), h(height), bits(size_t(width) * height, 0) {}
    bool Has(long x, long y) const { return x >= 0 && y >= 0 && x < w && y < h && bits[y * w + x]; }
    void Set(long x, long y, bool v = true) {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            outside = true;
            return;
        }
        bits[y * w + x] = v;
    }
    size_t Count() const { return size_t(std::count(bits.begin(), bits.end(), 1)); }
    bool Empty() const { return Count() == 0; }
    bool operator==(const PixSet& o) const { return bits == o.bits && outside == o.outside; }
    PixSet Minus(const PixSet& o) const {
        PixSet r = *this;
        for (size_t i = 0; i < bits.size(); i++) r.bits[i] = bits[i] && !o.bits[i];
        return r;
    }
    PixSet And(const PixSet& o) const {
        PixSet r = *this;
        for (size_t i = 0; i < bits.size(); i++) r.bits[i] = bits[i] && o.bits[i];
        return r;
    }
    PixSet Or(const PixSet& o) const {
        PixSet r = *this;
        for (size_t i = 0; i < bits.size(); i++) r.bits[i] = bits[i] || o.bits[i];
        r.outside = outside || o.outside;
        return r;
    }
    PixSet Shifted(int dx, int dy) const {
        PixSet r(w, h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (bits[y * w + x] && x + dx >= 0 && y + dy >= 0 && x + dx < w && y + dy < h)
                    r.bits[(y + dy) * w + x + dx] = 1;
        return r;
    }
    bool SubsetOf(const PixSet& o) const { return Minus(o).Empty(); }
};

inline PixSet FromRegion(const RegionRecord* region, int w, int h) {
    PixSet p(w, h);
    const long n = RegionNumRects(region);
    const BoxRecord* b = RegionRects(region);
    for (long i = 0; i < n; i++)
        for (long y = b[i].y1; y < b[i].y2; y++)
            for (long x = b[i].x1; x < b[i].x2; x++) p.Set(x, y);
    return p;
}

// A short description of how two sets differ.
inline std::string Diff(const PixSet& got, const PixSet& want) {
    std::ostringstream s;
    size_t extra = 0, missing = 0;
    long fx = -1, fy = -1;
    for (int y = 0; y < got.h; y++)
        for (int x = 0; x < got.w; x++) {
            const bool g = got.Has(x, y), e = want.Has(x, y);
            if (g == e) continue;
            (g ? extra : missing)++;
            if (fx < 0) fx = x, fy = y;
        }
    s << extra << " extra, " << missing << " missing";
    if (fx >= 0) s << ", first at (" << fx << "," << fy << ")";
    if (got.outside) s << ", got pixels beyond the grid";
    return s.str();
}

// ---- The test screen and its recordings ------------------------------------------

struct CapturedEvent {
    int client;
    xEvent event;
};

struct Harness;
inline Harness* current = nullptr;

// Colours of the screen model: each window's inside and border get their own.
inline CARD32 InsideColour(int n) {
    return CARD32(2 * n + 2);
}
inline CARD32 BorderColour(int n) {
    return CARD32(2 * n + 3);
}
constexpr CARD32 kRootColour = 1;

struct Harness {
    static constexpr int kClient = 1;
    int width, height;
    ScreenRecord screen{};
    WindowRecord root{};
    std::vector<WindowPtr> windows;  // made by Create, in creation order
    ClientRecord client{};
    ClientPtr savedClient = nullptr;
    std::vector<CARD32> pixels;  // the screen model
    // Recordings of the current operation.
    std::map<WindowPtr, PixSet> exposed;        // regions handed to WindowExposures
    std::map<WindowPtr, PixSet> borderPainted;  // regions handed to PaintWindowBorder
    std::map<WindowPtr, PixSet> background;     // regions handed to PaintWindowBackground
    std::map<WindowPtr, bool> manyRects;        // an exposure of more than 25 rectangles
    std::vector<CapturedEvent> events;
    std::vector<std::pair<WindowPtr, CARD32>> attributeChanges;
    int copyWindowCalls = 0;
    bool paintWithMi = false;  // background painting through miPaintWindow's GC path

    // Screens of more than a million pixels get no screen model.
    static constexpr size_t kModelLimit = size_t{1} << 20;

    Harness(int w, int h) : width(w), height(h), pixels(size_t(w) * h <= kModelLimit ? size_t(w) * h : 0, kRootColour) {
        current = this;
        screen.index = 0;
        screen.width = static_cast<short>(w);
        screen.height = static_cast<short>(h);
        screen.rootDepth = 8;
        screen.PositionWindow = [](WindowPtr, int, int) -> Bool { return TRUE; };
        screen.RealizeWindow = [](WindowPtr) -> Bool { return TRUE; };
        screen.UnrealizeWindow = [](WindowPtr) -> Bool { return TRUE; };
        screen.ChangeWindowAttributes = RecordAttributes;
        screen.ValidateTree = miValidateTree;
        screen.WindowExposures = RecordExposures;
        screen.PaintWindowBackground = PaintBackground;
        screen.PaintWindowBorder = PaintBorder;
        screen.CopyWindow = CopyPixels;
        screen.ClearToBackground = miClearToBackground;
        screen.SaveDoomedAreas = [](WindowPtr, RegionPtr, int, int) {};
        screen.RestoreAreas = [](WindowPtr, RegionPtr region) -> RegionPtr { return region; };
        screen.ExposeCopy = [](WindowPtr, DrawablePtr, GCPtr, RegionPtr, int, int, int, int, CARD32) {};
        screen.TranslateBackingStore = [](WindowPtr, int, int, RegionPtr, int, int) -> RegionPtr { return nullptr; };
        screen.ClearBackingStore = [](WindowPtr, int, int, int, int, Bool) -> RegionPtr { return nullptr; };
        screen.DrawGuarantee = [](WindowPtr, GCPtr, int) {};
        screen.SendGraphicsExpose = miSendGraphicsExpose;
        screen.MarkWindow = miMarkWindow;
        screen.MarkOverlappedWindows = miMarkOverlappedWindows;
        screen.ChangeSaveUnder = miChangeSaveUnder;
        screen.PostChangeSaveUnder = miPostChangeSaveUnder;
        screen.MoveWindow = miMoveWindow;
        screen.ResizeWindow = miSlideAndSizeWindow;
        screen.GetLayerWindow = miGetLayerWindow;
        screen.HandleValidateExposures = miHandleValidateExposures;
        screen.SetShape = miSetShape;
        screen.ChangeBorderWidth = miChangeBorderWidth;
        screen.MarkUnrealizedWindow = miMarkUnrealizedWindow;

        root.header.kind = DRAWABLE_WINDOW;
        root.header.windowClass = InputOutput;
        root.header.depth = 8;
        root.header.bitsPerPixel = 8;
        root.header.id = CLIENT_BITS(kClient) | 0x1000;
        root.header.width = static_cast<CARD16>(w);
        root.header.height = static_cast<CARD16>(h);
        root.header.screen = &screen;
        root.header.serialNumber = NEXT_SERIAL_NUMBER();
        BoxRecord box{0, 0, static_cast<short>(w), static_cast<short>(h)};
        miRegionInit(&root.clipList, &box, 1);
        miRegionInit(&root.borderClip, &box, 1);
        miRegionInit(&root.insideRegion, &box, 1);
        miRegionInit(&root.borderRegion, &box, 1);
        root.backgroundKind = BackgroundPixel;
        root.background.pixel = kRootColour;
        root.borderIsPixel = 1;
        root.mapped = root.realized = root.viewable = 1;
        root.visibility = 0;
        root.windowGravity = NorthWestGravity;

        client.index = kClient;
        client.clientAsMask = CLIENT_BITS(kClient);
        savedClient = clients[kClient];
        clients[kClient] = &client;
        (void)AddCallback(&EventCallback, CaptureEvents, nullptr);
        numSaveUndersViewable = 0;
        deltaSaveUndersViewable = 0;
    }

    ~Harness() {
        (void)DeleteCallback(&EventCallback, CaptureEvents, nullptr);
        clients[kClient] = savedClient;
        for (WindowPtr w : windows) FreeWindow(w);
        miRegionUninit(&root.clipList);
        miRegionUninit(&root.borderClip);
        miRegionUninit(&root.insideRegion);
        miRegionUninit(&root.borderRegion);
        numSaveUndersViewable = 0;
        deltaSaveUndersViewable = 0;
        current = nullptr;
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    static void FreeWindow(WindowPtr w) {
        miRegionUninit(&w->clipList);
        miRegionUninit(&w->borderClip);
        miRegionUninit(&w->insideRegion);
        miRegionUninit(&w->borderRegion);
        if (w->optional) {
            miRegionDestroy(w->optional->boundingShape);
            miRegionDestroy(w->optional->clipShape);
            std::free(w->optional);
        }
        std::free(w);
    }

    int Index(WindowPtr w) const {
        for (size_t i = 0; i < windows.size(); i++)
            if (windows[i] == w) return int(i);
        return -1;
    }

    // A new unmapped InputOutput window on top of its siblings; x, y is
    // its outer corner relative to the parent's inside.
    WindowPtr Create(WindowPtr parent, int x, int y, int w, int h, int bw, Mask eventMask) {
        auto* win = static_cast<WindowPtr>(std::calloc(1, sizeof(WindowRecord)));
        const int n = int(windows.size());
        win->header.kind = DRAWABLE_WINDOW;
        win->header.windowClass = InputOutput;
        win->header.depth = 8;
        win->header.bitsPerPixel = 8;
        win->header.id = CLIENT_BITS(kClient) | XID(n + 1);
        win->header.x = static_cast<INT16>(parent->header.x + x + bw);
        win->header.y = static_cast<INT16>(parent->header.y + y + bw);
        win->header.width = static_cast<CARD16>(w);
        win->header.height = static_cast<CARD16>(h);
        win->header.screen = &screen;
        win->header.serialNumber = NEXT_SERIAL_NUMBER();
        win->parent = parent;
        win->nextSibling = parent->firstChild;
        if (parent->firstChild)
            parent->firstChild->prevSibling = win;
        else
            parent->lastChild = win;
        parent->firstChild = win;
        miRegionInit(&win->clipList, nullptr, 1);
        miRegionInit(&win->borderClip, nullptr, 1);
        miRegionInit(&win->insideRegion, nullptr, 1);
        miRegionInit(&win->borderRegion, nullptr, 1);
        win->originX = static_cast<INT16>(x + bw);
        win->originY = static_cast<INT16>(y + bw);
        win->borderWidth = static_cast<CARD16>(bw);
        win->eventMask = static_cast<CARD32>(eventMask);
        win->backgroundKind = BackgroundPixel;
        win->background.pixel = InsideColour(n);
        win->borderIsPixel = 1;
        win->border.pixel = BorderColour(n);
        win->cursorIsNone = 1;
        win->visibility = VisibilityNotViewable;
        win->windowGravity = NorthWestGravity;
        win->bitGravity = ForgetGravity;
        SetWinSize(win);
        SetBorderSize(win);
        windows.push_back(win);
        return win;
    }

    // Gives the window a bounding shape (boxes relative to its inside
    // corner), or none.
    void SetBoundingShape(WindowPtr w, const std::vector<BoxRecord>& boxes, bool shaped) {
        if (!w->optional) w->optional = static_cast<WindowOptPtr>(std::calloc(1, sizeof(WindowOptionalRecord)));
        miRegionDestroy(w->optional->boundingShape);
        w->optional->boundingShape = nullptr;
        if (!shaped) return;
        RegionPtr shape = miRegionCreate(nullptr, 1);
        for (BoxRecord b : boxes) {
            RegionRecord one;
            miRegionInit(&one, &b, 1);
            (void)miUnion(shape, shape, &one);
            miRegionUninit(&one);
        }
        w->optional->boundingShape = shape;
    }

    void ClearRecordings() {
        exposed.clear();
        borderPainted.clear();
        background.clear();
        manyRects.clear();
        events.clear();
        attributeChanges.clear();
        copyWindowCalls = 0;
    }

    PixSet Pix(const RegionRecord* r) const { return FromRegion(r, width, height); }

    void Paint(const RegionRecord* region, CARD32 colour) {
        if (pixels.empty()) return;
        const long n = RegionNumRects(region);
        const BoxRecord* b = RegionRects(region);
        for (long i = 0; i < n; i++)
            for (long y = std::max<long>(b[i].y1, 0); y < std::min<long>(b[i].y2, height); y++)
                for (long x = std::max<long>(b[i].x1, 0); x < std::min<long>(b[i].x2, width); x++)
                    pixels[y * width + x] = colour;
    }

    std::vector<const xEvent*> EventsOfType(int type, XID window = 0) const {
        std::vector<const xEvent*> out;
        for (const CapturedEvent& e : events) {
            if ((e.event.u.u.type & 0x7F) != type) continue;
            if (window && e.event.u.expose.window != window) continue;
            out.push_back(&e.event);
        }
        return out;
    }

    // ---- Slot stand-ins ----
    // Screens too large for a screen model are not recorded either.
    static void Record(std::map<WindowPtr, PixSet>& into, WindowPtr w, RegionPtr r) {
        if (!r || current->pixels.empty()) return;
        auto it = into.find(w);
        PixSet p = current->Pix(r);
        if (it == into.end())
            into.emplace(w, p);
        else
            it->second = it->second.Or(p);
    }
    static void RecordExposures(WindowPtr w, RegionPtr region, RegionPtr other) {
        const long rects = (region ? RegionNumRects(region) : 0) + (other ? RegionNumRects(other) : 0);
        if (rects > RECTLIMIT) current->manyRects[w] = true;
        Record(current->exposed, w, region);
        Record(current->exposed, w, other);
        miWindowExposures(w, region, other);
    }
    static void PaintBackground(WindowPtr w, RegionPtr region, int what) {
        Record(current->background, w, region);
        if (current->paintWithMi) {
            miPaintWindow(w, region, what);
            return;
        }
        WindowPtr source = w;
        while (source->backgroundKind == BackgroundParentRelative && source->parent) source = source->parent;
        if (source->backgroundKind == BackgroundPixel) current->Paint(region, source->background.pixel);
    }
    static void PaintBorder(WindowPtr w, RegionPtr region, int) {
        Record(current->borderPainted, w, region);
        if (w->borderIsPixel) current->Paint(region, w->border.pixel);
    }
    // Moves the pixels of region (old screen coordinates) by the window's
    // displacement, inside its border clip.
    static void CopyPixels(WindowPtr w, PointRecord oldOrigin, RegionPtr region) {
        Harness& h = *current;
        h.copyWindowCalls++;
        const int dx = w->header.x - oldOrigin.x, dy = w->header.y - oldOrigin.y;
        miTranslateRegion(region, dx, dy);
        (void)miIntersect(region, region, &w->borderClip);
        if (h.pixels.empty()) return;
        const std::vector<CARD32> before = h.pixels;
        const long n = RegionNumRects(region);
        const BoxRecord* b = RegionRects(region);
        for (long i = 0; i < n; i++)
            for (long y = b[i].y1; y < b[i].y2; y++)
                for (long x = b[i].x1; x < b[i].x2; x++) {
                    const long sx = x - dx, sy = y - dy;
                    if (x < 0 || y < 0 || x >= h.width || y >= h.height) continue;
                    if (sx < 0 || sy < 0 || sx >= h.width || sy >= h.height) continue;
                    h.pixels[y * h.width + x] = before[sy * h.width + sx];
                }
    }
    // Stands in for the backing-store layer's attribute wrapper: a window
    // gets storage while it asks for it or lies under a save-under.
    static Bool RecordAttributes(WindowPtr w, CARD32 mask) {
        current->attributeChanges.emplace_back(w, mask);
        if (mask & CWBackingStore) {
            static int storage;
            w->backingStoreRecord = (w->backingStore != NotUseful || w->underSaveUnder) ? &storage : nullptr;
        }
        return TRUE;
    }
    static void CaptureEvents(CallbackListPtr*, pointer, pointer data) {
        auto* info = static_cast<EventInfoRec*>(data);
        for (int i = 0; i < info->count; i++) current->events.push_back({info->client->index, info->events[i]});
    }
};

// ---- The window code's restacking, as ConfigureWindow and CirculateWindow do it ----

inline void ReflectStackChange(WindowPtr w, WindowPtr newNext, ValidateKind kind) {
    if (!w->parent) return;
    ScreenPtr screen = w->header.screen;
    WindowPtr firstChange = MoveWindowInStack(w, newNext);
    if (w->viewable) {
        WindowPtr layer = w;
        Bool anyMarked = screen->MarkOverlappedWindows(w, firstChange, &layer);
        if (layer != w) firstChange = layer;
        Bool doSave = FALSE;
        if (screen->saveUnderSupport == 0x40) doSave = screen->ChangeSaveUnder(layer, firstChange);
        if (anyMarked) {
            screen->ValidateTree(layer->parent, firstChange, kind);
            screen->HandleValidateExposures(layer->parent);
        }
        if (doSave) screen->PostChangeSaveUnder(layer, firstChange);
    }
}

// ---- The geometric model --------------------------------------------------------

// One window as the model keeps it, independent of the records under test.
struct ModelWindow {
    int parent = -1;            // model index, -1: the root
    std::vector<int> children;  // top first
    int x = 0, y = 0;           // outer corner relative to the parent's inside
    int w = 1, h = 1, bw = 0;
    bool mapped = false;
    bool shaped = false;
    std::vector<BoxRecord> shape;  // relative to the inside corner
    unsigned windowGravity = NorthWestGravity;
    Mask eventMask = 0;
};

struct Model {
    int width, height;
    std::vector<ModelWindow> win;
    std::vector<int> rootChildren;  // top first

    Model(int w, int h) : width(w), height(h) {}

    std::vector<int>& ChildrenOf(int parent) { return parent < 0 ? rootChildren : win[parent].children; }
    const std::vector<int>& ChildrenOf(int parent) const { return parent < 0 ? rootChildren : win[parent].children; }

    int Add(int parent, int x, int y, int w, int h, int bw, Mask mask) {
        ModelWindow m;
        m.parent = parent;
        m.x = x, m.y = y, m.w = w, m.h = h, m.bw = bw;
        m.eventMask = mask;
        win.push_back(m);
        const int n = int(win.size()) - 1;
        auto& c = ChildrenOf(parent);
        c.insert(c.begin(), n);
        return n;
    }
    // Absolute inside corner.
    void Abs(int i, long* ax, long* ay) const {
        long px = 0, py = 0;
        if (win[i].parent >= 0) Abs(win[i].parent, &px, &py);
        *ax = px + win[i].x + win[i].bw;
        *ay = py + win[i].y + win[i].bw;
    }
    bool Viewable(int i) const {
        for (int j = i; j >= 0; j = win[j].parent)
            if (!win[j].mapped) return false;
        return true;
    }
    // Places i directly above next (-1: the bottom).
    void Restack(int i, int next) {
        auto& c = ChildrenOf(win[i].parent);
        c.erase(std::find(c.begin(), c.end(), i));
        if (next < 0)
            c.push_back(i);
        else
            c.insert(std::find(c.begin(), c.end(), next), i);
    }
    bool InShape(int i, long px, long py) const {
        if (!win[i].shaped) return true;
        long ax, ay;
        Abs(i, &ax, &ay);
        for (const BoxRecord& b : win[i].shape)
            if (px - ax >= b.x1 && px - ax < b.x2 && py - ay >= b.y1 && py - ay < b.y2) return true;
        return false;
    }
};

// What the oracle derives for one window.
struct Expected {
    PixSet inside;  // inside region
    PixSet border;  // border region
    PixSet clip;
    PixSet borderClip;
    unsigned visibility = VisibilityNotViewable;
    bool viewable = false;
};

// Everything the oracle derives: each window's expectations, the root's
// clip list and the owner of every pixel (-1: the root).
struct Oracle {
    std::vector<Expected> win;
    PixSet rootClip;
    std::vector<int> owner;
};

inline Oracle Derive(const Model& m) {
    const int W = m.width, H = m.height;
    const size_t n = m.win.size();
    Oracle result;
    std::vector<Expected>& e = result.win;
    e.resize(n);
    PixSet all(W, H);
    std::fill(all.bits.begin(), all.bits.end(), 1);

    // Inside and border regions, parents before children.
    std::vector<int> order;
    std::vector<int> stack(m.rootChildren.rbegin(), m.rootChildren.rend());
    while (!stack.empty()) {
        int i = stack.back();
        stack.pop_back();
        order.push_back(i);
        for (auto it = m.win[i].children.rbegin(); it != m.win[i].children.rend(); ++it) stack.push_back(*it);
    }
    for (int i : order) {
        const ModelWindow& mw = m.win[i];
        const PixSet& parentInside = mw.parent >= 0 ? e[mw.parent].inside : all;
        long ax, ay;
        m.Abs(i, &ax, &ay);
        PixSet in(W, H), bd(W, H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (!parentInside.Has(x, y) || !m.InShape(i, x, y)) continue;
                if (x >= ax && x < ax + mw.w && y >= ay && y < ay + mw.h) in.Set(x, y);
                if (x >= ax - mw.bw && x < ax + mw.w + mw.bw && y >= ay - mw.bw && y < ay + mw.h + mw.bw) bd.Set(x, y);
            }
        e[i].inside = in;
        e[i].border = mw.bw ? bd.Or(in) : in;
        e[i].viewable = m.Viewable(i);
    }

    // Owners: the viewable windows painted bottom to top, parents first.
    std::vector<int>& owner = result.owner;
    owner.assign(size_t(W) * H, -1);
    std::vector<int> paint;
    for (auto it = m.rootChildren.rbegin(); it != m.rootChildren.rend(); ++it) paint.push_back(*it);
    std::reverse(paint.begin(), paint.end());
    // paint is a stack whose back is the next window to paint.
    while (!paint.empty()) {
        int i = paint.back();
        paint.pop_back();
        if (!m.win[i].mapped) continue;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (e[i].border.Has(x, y)) owner[size_t(y) * W + x] = i;
        // Children bottom first: push top first so the bottom comes off first.
        for (int c : m.win[i].children) paint.push_back(c);
    }

    auto inSubtree = [&](int o, int i) {
        for (int j = o; j >= 0; j = m.win[j].parent)
            if (j == i) return true;
        return false;
    };
    for (size_t i = 0; i < n; i++) {
        e[i].clip = PixSet(W, H);
        e[i].borderClip = PixSet(W, H);
        if (!e[i].viewable) continue;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const int o = owner[size_t(y) * W + x];
                if (o == int(i) && e[i].inside.Has(x, y)) e[i].clip.Set(x, y);
                if (o >= 0 && e[i].border.Has(x, y) && inSubtree(o, int(i))) e[i].borderClip.Set(x, y);
            }
        // Visibility: how much of the border box (or its shaped part) the
        // border clip holds.
        const ModelWindow& mw = m.win[i];
        long ax, ay;
        m.Abs(int(i), &ax, &ay);
        bool boxInside = true;
        bool shapeInside = true;
        for (long y = ay - mw.bw; y < ay + mw.h + mw.bw; y++)
            for (long x = ax - mw.bw; x < ax + mw.w + mw.bw; x++) {
                const bool held = e[i].borderClip.Has(x, y);
                if (!held) {
                    boxInside = false;
                    if (m.InShape(int(i), x, y)) shapeInside = false;
                }
            }
        if (boxInside)
            e[i].visibility = 0;
        else if (e[i].borderClip.Empty())
            e[i].visibility = 2;
        else if (mw.shaped && shapeInside)
            e[i].visibility = 0;
        else
            e[i].visibility = 1;
    }
    result.rootClip = PixSet(W, H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (owner[size_t(y) * W + x] < 0) result.rootClip.Set(x, y);
    return result;
}

}  // namespace wintree

#endif
