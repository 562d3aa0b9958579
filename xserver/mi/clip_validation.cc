// Clip-list validation.
//
// The universe of a window is the area available to it and its border:
// the parent's area minus the border regions of the higher siblings. A
// window's border clip is its universe; its clip list is the universe cut
// to its inside region less the border regions of its viewable children.
// Recomputing the clips walks the marked part of the tree top-down; the
// walk keeps its per-level state in a heap stack rather than recursing, so
// a client's deeply nested windows cannot exhaust the C stack.
#include "mi/clip_validation.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "mi/drawing_helpers.h"
#include "dix/windows.h"
#include "region/regions.h"
#include "operating_system.h"

namespace {

constexpr unsigned VisibilityUnobscuredState = 0;
constexpr unsigned VisibilityPartialState = 1;
constexpr unsigned VisibilityObscuredState = 2;

bool IsRecord(const ValidateRecord* v) {
    return v && v != UnmapValData();
}

bool SelectsVisibility(WindowPtr window) {
    Mask all = window->eventMask;
    if (window->optional) all |= window->optional->otherEventMasks;
    return (all & VisibilityChangeMask) != 0;
}

// The border shows the parent's background and must be repainted whenever
// the window moves.
bool HasParentRelativeBorder(WindowPtr window) {
    return !window->borderIsPixel && HasBorder(window) && window->backgroundKind == BackgroundParentRelative;
}

void NewSerial(WindowPtr window) {
    window->header.serialNumber = NEXT_SERIAL_NUMBER();
}

void NotifyClip(ScreenPtr screen, WindowPtr window, int dx, int dy) {
    if (screen->ClipNotify) screen->ClipNotify(window, dx, dy);
}

// The before-contents of a record, read once before the after-regions
// overwrite them.
struct Before {
    int oldx = 0, oldy = 0;
    RegionPtr borderVisible = nullptr;
    bool resized = false;
};

Before ReadBefore(WindowPtr window) {
    Before b;
    if (!IsRecord(window->validation)) return b;
    const ValidateRecord* record = window->validation;
    b.oldx = record->before.oldAbsCorner.x;
    b.oldy = record->before.oldAbsCorner.y;
    b.borderVisible = record->before.borderVisible;
    b.resized = record->before.resized != FALSE;
    return b;
}

void InitAfter(ValidateRecord* record) {
    miRegionInit(&record->after.exposed, nullptr, 1);
    miRegionInit(&record->after.borderExposed, nullptr, 1);
}

// Classifies a shaped window's border box against its universe by the
// boxes of its bounding shape (relative to the inside corner x, y). A shape
// box with no pixel inside the border box says nothing about visibility
// and is passed over.
int ShapedWindowIn(RegionPtr universe, RegionPtr bounding, const BoxRecord& box, int x, int y) {
    bool sawInside = false, sawOutside = false;
    const long n = RegionNumRects(bounding);
    const BoxRecord* boxes = RegionRects(bounding);
    for (long i = 0; i < n; i++) {
        const long x1 = std::max<long>(boxes[i].x1 + long{x}, box.x1);
        const long y1 = std::max<long>(boxes[i].y1 + long{y}, box.y1);
        const long x2 = std::min<long>(boxes[i].x2 + long{x}, box.x2);
        const long y2 = std::min<long>(boxes[i].y2 + long{y}, box.y2);
        if (x1 >= x2 || y1 >= y2) continue;
        BoxRecord part{miClampToShort(x1), miClampToShort(y1), miClampToShort(x2), miClampToShort(y2)};
        switch (miRectIn(universe, &part)) {
        case RectPartial: return RectPartial;
        case RectInside:
            if (sawOutside) return RectPartial;
            sawInside = true;
            break;
        default:
            if (sawInside) return RectPartial;
            sawOutside = true;
            break;
        }
    }
    return sawInside ? RectInside : RectOutside;
}

// Gives every viewable window of the subtree visibility fully obscured.
void TreeObscured(WindowPtr window) {
    VisitSubtree(window, [](WindowPtr child) {
        if (!child->viewable) return false;
        const unsigned old = child->visibility;
        child->visibility = VisibilityObscuredState;
        if (old != VisibilityObscuredState && SelectsVisibility(child)) SendVisibilityNotify(child);
        return true;
    });
}

// A pure move of a window that stays unobscured (or stays fully
// obscured): its subtree keeps its shape, so the clips only move with it
// and nothing becomes exposed, except a parent-relative border, which shows
// different parent pixels at the new place.
void TranslateSubtree(ScreenPtr screen, WindowPtr window, int dx, int dy) {
    VisitSubtree(window, [screen, dx, dy](WindowPtr child) {
        if (!child->viewable) return false;
        if (child->visibility != VisibilityObscuredState) {
            miTranslateRegion(&child->borderClip, dx, dy);
            miTranslateRegion(&child->clipList, dx, dy);
            NewSerial(child);
            NotifyClip(screen, child, dx, dy);
        }
        if (IsRecord(child->validation)) {
            Before before = ReadBefore(child);
            miRegionDestroy(before.borderVisible);
            ValidateRecord* record = child->validation;
            InitAfter(record);
            if (HasParentRelativeBorder(child))
                (void)miSubtract(&record->after.borderExposed, &child->borderClip, &child->insideRegion);
        }
        return true;
    });
}

// Appends the border regions of the viewable (and, with markedOnly, marked)
// windows from first to last along the sibling list in the given direction.
void AppendBorders(RegionPtr dst, WindowPtr first, WindowPtr last, bool forward, bool markedOnly) {
    for (WindowPtr w = forward ? first : last;; w = forward ? w->nextSibling : w->prevSibling) {
        if (w->viewable && (!markedOnly || IsRecord(w->validation))) (void)miRegionAppend(dst, &w->borderRegion);
        if (w == (forward ? last : first)) break;
    }
}

// Windows whose first child lies above (or left of) the last are gathered
// top to bottom, which keeps appends in y order.
bool GatherForward(WindowPtr first, WindowPtr last) {
    return first->header.y < last->header.y || (first->header.y == last->header.y && first->header.x < last->header.x);
}

// One level of the clip computation.
struct Frame {
    WindowPtr window;
    RegionRecord childUnion;     // viewable children's border regions
    RegionRecord childUniverse;  // universe of the child being computed
    WindowPtr child;             // next child to handle
    int dx, dy;
    unsigned oldVis, newVis;
    bool resized;
    bool overlap;       // the children's border regions overlap
    bool hasChildren;   // childUnion and childUniverse are live
    bool childPending;  // child's own computation has just ended
};

// The frames of the walk: a few levels inline, deeper trees on the heap.
class FrameStack {
public:
    FrameStack() = default;
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;
    ~FrameStack() {
        if (frames_ != inline_) Xfree(frames_);
    }
    size_t size() const { return size_; }
    Frame& operator[](size_t i) { return frames_[i]; }
    Frame& top() { return frames_[size_ - 1]; }
    Frame& push() {
        if (size_ == capacity_) Grow();
        Frame& f = frames_[size_++];
        std::memset(&f, 0, sizeof f);
        return f;
    }
    void pop() { --size_; }

private:
    void Grow() {
        if (capacity_ > SIZE_MAX / 2 / sizeof(Frame)) FatalError("window tree too deep to validate\n");
        const size_t capacity = capacity_ * 2;
        auto* frames = static_cast<Frame*>(XNFalloc(static_cast<long>(capacity * sizeof(Frame))));
        std::memcpy(static_cast<void*>(frames), frames_, size_ * sizeof(Frame));
        if (frames_ != inline_) Xfree(frames_);
        frames_ = frames;
        capacity_ = capacity;
    }

    static constexpr size_t kInline = 16;
    Frame inline_[kInline];
    Frame* frames_ = inline_;
    size_t capacity_ = kInline;
    size_t size_ = 0;
};

// Steps before the children: border box and visibility, translation of the
// old clips, the border clip and border exposures, then the universe cut to
// the inside. False when a pure move finished the whole subtree.
bool EnterWindow(ScreenPtr screen, Frame& f, RegionPtr universe, ValidateKind kind, RegionPtr scratch) {
    WindowPtr w = f.window;
    const long bw = w->borderWidth;
    BoxRecord box{miClampToShort(w->header.x - bw), miClampToShort(w->header.y - bw),
                  miClampToShort(w->header.x + long{w->header.width} + bw),
                  miClampToShort(w->header.y + long{w->header.height} + bw)};

    f.oldVis = w->visibility;
    switch (miRectIn(universe, &box)) {
    case RectInside: f.newVis = VisibilityUnobscuredState; break;
    case RectPartial:
        f.newVis = VisibilityPartialState;
        if (RegionPtr bounding = BoundingShape(w)) {
            switch (ShapedWindowIn(universe, bounding, box, w->header.x, w->header.y)) {
            case RectInside: f.newVis = VisibilityUnobscuredState; break;
            case RectOutside: f.newVis = VisibilityObscuredState; break;
            default: break;
            }
        }
        break;
    default: f.newVis = VisibilityObscuredState; break;
    }
    w->visibility = f.newVis;
    if (f.newVis != f.oldVis && SelectsVisibility(w)) SendVisibilityNotify(w);

    Before before = ReadBefore(w);
    f.dx = w->header.x - before.oldx;
    f.dy = w->header.y - before.oldy;
    f.resized = before.resized;

    switch (kind) {
    case VTMap:
    case VTStack:
    case VTUnmap: break;
    case VTMove:
        if (f.oldVis == f.newVis && (f.newVis == VisibilityUnobscuredState || f.newVis == VisibilityObscuredState)) {
            TranslateSubtree(screen, w, f.dx, f.dy);
            return false;
        }
        [[fallthrough]];
    default:
        // Old and new clips must correspond for the exposure arithmetic.
        if (f.dx || f.dy) {
            miTranslateRegion(&w->borderClip, f.dx, f.dy);
            miTranslateRegion(&w->clipList, f.dx, f.dy);
        }
        break;
    }

    ValidateRecord* record = w->validation;
    InitAfter(record);
    if (HasBorder(w)) {
        if (before.borderVisible) {
            (void)miSubtract(scratch, universe, before.borderVisible);
            miRegionDestroy(before.borderVisible);
        } else {
            (void)miSubtract(scratch, universe, &w->borderClip);
        }
        if (HasParentRelativeBorder(w) && (f.dx || f.dy))
            (void)miSubtract(&record->after.borderExposed, universe, &w->insideRegion);
        else
            (void)miSubtract(&record->after.borderExposed, scratch, &w->insideRegion);
        (void)miRegionCopy(&w->borderClip, universe);
        (void)miIntersect(universe, universe, &w->insideRegion);
    } else {
        // A border that just went away leaves nothing to repaint.
        miRegionDestroy(before.borderVisible);
        (void)miRegionCopy(&w->borderClip, universe);
    }

    f.hasChildren = w->mapped && w->firstChild;
    f.child = nullptr;
    if (f.hasChildren) {
        miRegionInit(&f.childUnion, nullptr, 1);
        miRegionInit(&f.childUniverse, nullptr, 1);
        AppendBorders(&f.childUnion, w->firstChild, w->lastChild, GatherForward(w->firstChild, w->lastChild), false);
        Bool overlap = TRUE;
        if (!miRegionValidate(&f.childUnion, &overlap)) overlap = TRUE;
        f.overlap = overlap != FALSE;
        f.child = w->firstChild;
    }
    return true;
}

// Steps after the children: exposures, backing store, and the exchange of
// the new clip list with the caller's region.
void LeaveWindow(ScreenPtr screen, Frame& f, RegionPtr universe, RegionPtr scratch) {
    WindowPtr w = f.window;
    if (f.hasChildren) {
        if (!f.overlap) (void)miSubtract(universe, universe, &f.childUnion);
        miRegionUninit(&f.childUnion);
        miRegionUninit(&f.childUniverse);
    }
    ValidateRecord* record = w->validation;
    if (f.oldVis == VisibilityObscuredState || f.oldVis == VisibilityNotViewable) {
        (void)miRegionCopy(&record->after.exposed, universe);
    } else if (f.newVis != VisibilityObscuredState && f.newVis != VisibilityNotViewable) {
        (void)miSubtract(&record->after.exposed, universe, &w->clipList);
    }
    if (w->backingStoreRecord && !f.resized) {
        (void)miSubtract(scratch, &w->clipList, universe);
        screen->SaveDoomedAreas(w, scratch, f.dx, f.dy);
    }
    std::swap(w->clipList, *universe);
    NewSerial(w);
    NotifyClip(screen, w, f.dx, f.dy);
}

// Computes the clips of the marked window and its marked descendants from
// the universe, which on return holds the window's previous clip list.
void ComputeClips(WindowPtr window, ScreenPtr screen, RegionPtr universe, ValidateKind kind, RegionPtr scratch) {
    FrameStack stack;
    // The universe of frame i: the caller's for the first, else the
    // childUniverse of the frame above it (found by index, as the frames
    // may move when the stack grows).
    auto universeOf = [&](size_t i) { return i == 0 ? universe : &stack[i - 1].childUniverse; };

    stack.push().window = window;
    if (!EnterWindow(screen, stack.top(), universe, kind, scratch)) return;
    while (stack.size() > 0) {
        const size_t level = stack.size() - 1;
        bool descended = false;
        // References into the stack are taken afresh after every push.
        while (WindowPtr c = stack[level].child) {
            Frame& f = stack[level];
            RegionPtr u = universeOf(level);
            if (f.childPending) {
                f.childPending = false;
                if (f.overlap) (void)miSubtract(u, u, &c->borderRegion);
                f.child = c->nextSibling;
                continue;
            }
            if (c->viewable) {
                if (IsRecord(c->validation)) {
                    if (miRectIn(u, &c->borderRegion.extents) != RectOutside)
                        (void)miIntersect(&f.childUniverse, u, &c->borderRegion);
                    else
                        miRegionEmpty(&f.childUniverse);
                    f.childPending = true;
                    stack.push().window = c;
                    if (EnterWindow(screen, stack.top(), &stack[level].childUniverse, kind, scratch)) {
                        descended = true;
                        break;
                    }
                    stack.pop();
                    continue;  // the pending step subtracts its border
                }
                if (f.overlap) (void)miSubtract(u, u, &c->borderRegion);
            }
            f.child = c->nextSibling;
        }
        if (descended) continue;
        LeaveWindow(screen, stack[level], universeOf(level), scratch);
        stack.pop();
    }
}

}  // namespace

int miValidateTree(WindowPtr parent, WindowPtr child, ValidateKind kind) {
    ScreenPtr screen = parent->header.screen;
    if (!parent->validation && screen->MarkWindow) screen->MarkWindow(parent);
    if (!child) child = parent->firstChild;

    // totalClip is the area the marked children share out: their old border
    // clips and, except when only the stacking changed, the parent's visible
    // area. Of the parent's area only the part inside the marked windows'
    // border regions (borders) can change hands, so only that part goes
    // into totalClip; the rest stays with the parent untouched. This keeps
    // totalClip, which every marked window is cut from, as small as the
    // change.
    RegionRecord totalClip, childClip, scratch, borders, parentShare;
    miRegionInit(&totalClip, nullptr, 1);
    miRegionInit(&childClip, nullptr, 1);
    miRegionInit(&scratch, nullptr, 1);
    miRegionInit(&borders, nullptr, 1);
    miRegionInit(&parentShare, nullptr, 1);
    const bool shareParent = kind != VTStack && child;
    bool overlap = true;

    if (child) {
        WindowPtr last = parent->lastChild;
        const bool forward = GatherForward(child, last);
        int viewvals = 0;
        for (WindowPtr w = forward ? child : last;; w = forward ? w->nextSibling : w->prevSibling) {
            if (w->validation) {
                (void)miRegionAppend(&totalClip, &w->borderClip);
                if (w->viewable) viewvals++;
            }
            if (w == (forward ? last : child)) break;
        }
        Bool unused = FALSE;
        (void)miRegionValidate(&totalClip, &unused);

        if (shareParent) {
            AppendBorders(&borders, child, last, forward, true);
            Bool o = TRUE;
            if (!miRegionValidate(&borders, &o)) o = TRUE;
            // With one marked window there is nothing to overlap.
            if (viewvals > 1) overlap = o != FALSE;
            (void)miIntersect(&parentShare, &parent->clipList, &borders);
            (void)miUnion(&totalClip, &totalClip, &parentShare);
        }

        for (WindowPtr w = child; w; w = w->nextSibling) {
            if (w->viewable) {
                if (IsRecord(w->validation)) {
                    // Most marked windows of a large pile share nothing of
                    // totalClip; a box test spares them both region passes.
                    const bool meets = miRectIn(&totalClip, &w->borderRegion.extents) != RectOutside;
                    if (meets)
                        (void)miIntersect(&childClip, &totalClip, &w->borderRegion);
                    else
                        miRegionEmpty(&childClip);
                    ComputeClips(w, screen, &childClip, kind, &scratch);
                    if (overlap && meets) (void)miSubtract(&totalClip, &totalClip, &w->borderRegion);
                } else if (w->visibility == VisibilityNotViewable) {
                    TreeObscured(w);
                }
            } else if (w->validation) {
                if (IsRecord(w->validation)) {
                    // Only the unmap marker is expected here; a record left
                    // on a window that stopped being viewable is released.
                    miRegionDestroy(ReadBefore(w).borderVisible);
                    Xfree(w->validation);
                }
                miRegionEmpty(&w->clipList);
                NotifyClip(screen, w, 0, 0);
                miRegionEmpty(&w->borderClip);
                w->validation = nullptr;
            }
        }
        miRegionUninit(&childClip);
        if (!overlap) (void)miSubtract(&totalClip, &totalClip, &borders);
    }

    // totalClip now holds the parent's new area where it could change.
    if (IsRecord(parent->validation)) {
        miRegionDestroy(ReadBefore(parent).borderVisible);
        ValidateRecord* record = parent->validation;
        InitAfter(record);
        if (shareParent) {
            if (kind != VTMap) (void)miSubtract(&record->after.exposed, &totalClip, &parentShare);
            if (parent->backingStoreRecord) {
                (void)miSubtract(&scratch, &parentShare, &totalClip);
                screen->SaveDoomedAreas(parent, &scratch, 0, 0);
            }
            (void)miSubtract(&parent->clipList, &parent->clipList, &borders);
            (void)miUnion(&parent->clipList, &parent->clipList, &totalClip);
            NewSerial(parent);
        }
    }
    miRegionUninit(&totalClip);
    miRegionUninit(&scratch);
    miRegionUninit(&borders);
    miRegionUninit(&parentShare);
    NotifyClip(screen, parent, 0, 0);
    return 1;
}
