// Window-management procedures of a screen. Tree walks follow parent links
// or keep their state on the heap, so the nesting depth of a client's
// windows never costs C stack.
#include "mi/window_management.h"

#include <cstring>

#include "dix/windows.h"
#include "region/regions.h"
#include "operating_system.h"

namespace {

constexpr CARD8 SaveUndersThroughBackingStore = 0x40;

// The validation field has three states: null for an unmarked window, the unmap marker, and a real
// record. Only the last may be dereferenced, so code that reads a record's fields goes through
// this test first.
bool IsRecord(const ValidateRecord* v) {
    return v && v != UnmapValData();
}

// Exposure interest counts from two sources: the window's own eventMask and the masks kept in the
// optional block. A window without that block is judged by eventMask alone.
bool SelectsExposure(WindowPtr window) {
    Mask all = window->eventMask;
    if (window->optional) all |= window->optional->otherEventMasks;
    return (all & ExposureMask) != 0;
}

// Gives an empty region, since no box is passed. The result may be null when memory is short,
// which is why callers test it before use.
RegionPtr NewRegion() {
    return miRegionCreate(nullptr, 1);
}

// A new region holding a copy of source; none when memory is short.
RegionPtr CopyOf(RegionPtr source) {
    RegionPtr r = NewRegion();
    if (r && !miRegionCopy(r, source)) {
        miRegionDestroy(r);
        return nullptr;
    }
    return r;
}

bool SaveUnderWork(ScreenPtr screen) {
    return screen->saveUnderSupport == SaveUndersThroughBackingStore;
}

}  // namespace

// Marking twice is harmless and keeps the first record. The procedures below rely on this: they
// mark before and after changing geometry, and oldAbsCorner must still hold the position from
// before the change. A window carrying the unmap marker returns here too and gets no record.
void miMarkWindow(WindowPtr window) {
    if (window->validation) return;
    auto* record = static_cast<ValidateRecord*>(XNFalloc(sizeof(ValidateRecord)));
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    record->before.oldAbsCorner.x = window->header.x;
    record->before.oldAbsCorner.y = window->header.y;
    record->before.borderVisible = nullptr;
    record->before.resized = FALSE;
    window->validation = record;
}

// Callers pass first == window to mark the window's own subtree as well as the siblings below it;
// another first marks only overlapping windows from that sibling on. The layer handed back is the
// window itself. The return value tells whether a validation pass is needed.
Bool miMarkOverlappedWindows(WindowPtr window, WindowPtr first, WindowPtr* layerWindow) {
    if (layerWindow) *layerWindow = window;
    ScreenPtr screen = window->header.screen;
    Bool anyMarked = FALSE;

    if (first == window) {
        // The window and its viewable subtree.
        WindowPtr child = window;
        // Preorder walk without recursion: go down while there are children, otherwise climb until
        // a sibling exists. Reaching window again ends it, so the window's siblings are not
        // touched by this pass. An unviewable child is skipped with its whole subtree.
        for (;;) {
            if (child->viewable) {
                screen->MarkWindow(child);
                if (child->firstChild) {
                    child = child->firstChild;
                    continue;
                }
            }
            while (!child->nextSibling && child != window) child = child->parent;
            if (child == window) break;
            child = child->nextSibling;
        }
        anyMarked = TRUE;
        first = window->nextSibling;
    }
    if (first) {
        // The box is the window's border extents at the time of the call. This is why a moving
        // window needs two calls, one for the area it leaves and one for the area it enters. A
        // bounding box may mark more than a shaped window really covers, which costs work but
        // misses nothing.
        BoxRecord box = window->borderRegion.extents;
        WindowPtr last = first->parent->lastChild;
        WindowPtr child = first;
        for (;;) {
            if (child->viewable && miRectIn(&child->borderRegion, &box) != RectOutside) {
                screen->MarkWindow(child);
                anyMarked = TRUE;
                if (child->firstChild) {
                    child = child->firstChild;
                    continue;
                }
            }
            while (!child->nextSibling && child != last) child = child->parent;
            // Only the parent's last child ends the walk. The climb above stops there too, so
            // leaving the last child's subtree does not run on into the parent's own siblings.
            if (child == last) break;
            child = child->nextSibling;
        }
    }
    // The parent's visible area changes whenever a child covers or uncovers part of it, so it
    // needs a record as well. A root window has no parent to mark.
    if (anyMarked && window->parent) screen->MarkWindow(window->parent);
    return anyMarked;
}

namespace {

// One level of the save-under walk.
struct SaveUnderFrame {
    // The window whose children this level walks. Its own mark is checked last, when region also
    // includes its save-under children.
    WindowPtr parent;
    RegionPtr region;  // save-under area above the current child
    RegionPtr copy;    // the children's own copy of region, or none
    WindowPtr child;   // next child to handle
    // Set once a mark has been cleared at this level or below; it is merged into the level above
    // when this one is popped.
    Bool result;
    bool childPending;  // child's subtree has just been walked
};

// The first 16 levels live inside the object, and deeper trees move to a heap block that doubles
// in size. A push may therefore move the frames, and a reference obtained earlier must not be used
// after it.
class SaveUnderStack {
public:
    SaveUnderStack() = default;
    // Copying is ruled out because frames_ may point into the object's own inline_ array, or own a
    // heap block that two destructors would then free.
    SaveUnderStack(const SaveUnderStack&) = delete;
    SaveUnderStack& operator=(const SaveUnderStack&) = delete;
    ~SaveUnderStack() {
        if (frames_ != inline_) Xfree(frames_);
    }
    size_t size() const { return size_; }
    SaveUnderFrame& operator[](size_t i) { return frames_[i]; }
    SaveUnderFrame& push() {
        if (size_ == capacity_) {
            // Checked before doubling, so that the byte count of the new block cannot wrap around
            // and yield a block that is too small.
            if (capacity_ > SIZE_MAX / 2 / sizeof(SaveUnderFrame)) FatalError("window tree too deep\n");
            const size_t capacity = capacity_ * 2;
            auto* frames = static_cast<SaveUnderFrame*>(XNFalloc(static_cast<long>(capacity * sizeof(SaveUnderFrame))));
            std::memcpy(static_cast<void*>(frames), frames_, size_ * sizeof(SaveUnderFrame));
            if (frames_ != inline_) Xfree(frames_);
            frames_ = frames;
            capacity_ = capacity;
        }
        SaveUnderFrame& f = frames_[size_++];
        // Slots are reused after pop, so the old contents have to go. Zero means no child, no
        // copy, nothing pending and no cleared mark.
        std::memset(&f, 0, sizeof f);
        return f;
    }
    void pop() { --size_; }

private:
    static constexpr size_t kInline = 16;
    SaveUnderFrame inline_[kInline];
    SaveUnderFrame* frames_ = inline_;
    size_t capacity_ = kInline;
    size_t size_ = 0;
};

// Sets or clears the save-under mark of one window against the save-under
// area above it; TRUE when a mark was cleared.
Bool CheckSaveUnderMark(WindowPtr window, RegionPtr region) {
    // A mark needs all four conditions: the window is viewable, someone wants its exposures, its
    // border region is not empty, and its extents touch the save-under area.
    if (window->viewable && SelectsExposure(window) && miRegionNotEmpty(&window->borderRegion) &&
        miRectIn(region, miRegionExtents(&window->borderRegion)) != RectOutside) {
        if (!window->underSaveUnder) {
            window->underSaveUnder = 1;
            // A new mark is announced at once. A cleared one is only reported through the return
            // value, and the storage is dropped later by miPostChangeSaveUnder, after exposures
            // have been handled.
            window->header.screen->ChangeWindowAttributes(window, CWBackingStore);
        }
        return FALSE;
    }
    if (window->underSaveUnder) {
        window->underSaveUnder = 0;
        return TRUE;
    }
    return FALSE;
}

// Begins one level: the viewable save-under children above first add their
// border regions to region; the walk goes on from first.
void BeginSaveUnderLevel(SaveUnderFrame& f, WindowPtr first) {
    // A null child lets the caller go straight to the check of the parent. That happens when there
    // are no children, and also when first is null, after every child has added its area.
    f.child = nullptr;
    if (!f.parent->firstChild) return;
    for (WindowPtr c = f.parent->firstChild; c && c != first; c = c->nextSibling)
        if (c->viewable && c->saveUnder) (void)miUnion(f.region, f.region, &c->borderRegion);
    f.child = first;
}

// Updates the save-under marks of parent's subtree from first downward
// against the save-under area region (changed on the way); TRUE when some
// window lost its mark.
Bool CheckSubSaveUnder(WindowPtr parent, WindowPtr first, RegionPtr region) {
    // Children are walked from the top of the stacking order down, and a parent is checked after
    // its children. Each level works on its own region, so save-unders inside one child do not
    // count against that child's siblings; only the child's own border region does.
    SaveUnderStack stack;
    SaveUnderFrame& root = stack.push();
    root.parent = parent;
    root.region = region;
    BeginSaveUnderLevel(root, first);
    Bool result = FALSE;
    while (stack.size() > 0) {
        const size_t level = stack.size() - 1;
        bool descended = false;
        while (WindowPtr c = stack[level].child) {
            SaveUnderFrame& f = stack[level];
            // Back from the child's subtree: its mark was settled when that level ended, so only
            // its area is added below before moving on to the next sibling.
            if (f.childPending) {
                f.childPending = false;
            } else if (c->viewable) {
                if (c->firstChild) {
                    // One copy is allocated per level and refilled for each child that has
                    // children. If the allocation fails, that child's subtree is skipped and its
                    // marks stay as they were.
                    if (!f.copy) f.copy = NewRegion();
                    if (f.copy) {
                        (void)miRegionCopy(f.copy, f.region);
                        f.childPending = true;
                        // Read before the push, because growing the stack may move the frame that
                        // f refers to.
                        RegionPtr copy = f.copy;
                        SaveUnderFrame& next = stack.push();
                        next.parent = c;
                        next.region = copy;
                        BeginSaveUnderLevel(next, c->firstChild);
                        descended = true;
                        break;
                    }
                } else {
                    f.result |= CheckSaveUnderMark(c, f.region);
                }
            }
            // The child joins the area only after it has been checked, so it never counts as lying
            // under itself. With siblings A, B and C from the top and only A a save-under, A is
            // tested against nothing of its own, B and C against A.
            if (c->viewable && c->saveUnder) (void)miUnion(f.region, f.region, &c->borderRegion);
            f.child = c->nextSibling;
        }
        if (descended) continue;
        SaveUnderFrame& f = stack[level];
        miRegionDestroy(f.copy);
        // The plain | is deliberate in effect: || would skip the check, and with it the update of
        // the parent's mark, once a child had already reported a cleared one.
        Bool levelResult = f.result | CheckSaveUnderMark(f.parent, f.region);
        stack.pop();
        if (stack.size() > 0)
            stack[stack.size() - 1].result |= levelResult;
        else
            result = levelResult;
    }
    return result;
}

// A window that lost its save-under mark and does not want backing store
// itself gives its storage back.
void DropUnneededStorage(WindowPtr window) {
    if (!window->underSaveUnder && window->backingStore == NotUseful && window->backingStoreRecord)
        window->header.screen->ChangeWindowAttributes(window, CWBackingStore);
}

}  // namespace

Bool miChangeSaveUnder(WindowPtr window, WindowPtr first) {
    // Both counters must be zero to skip the walk. With a total of 1 and a delta of -1 the total
    // becomes 0, yet this walk still has to run to clear the marks the last save-under window left
    // behind.
    if (!deltaSaveUndersViewable && !numSaveUndersViewable) return FALSE;
    numSaveUndersViewable += deltaSaveUndersViewable;
    deltaSaveUndersViewable = 0;
    if (!window->parent) return FALSE;
    RegionRecord region;
    miRegionInit(&region, nullptr, 1);
    // Children above the starting window only contribute their areas and keep their marks. A
    // save-under window starts the walk at first, another window at itself.
    Bool result = CheckSubSaveUnder(window->parent, window->saveUnder ? first : window, &region);
    miRegionUninit(&region);
    return result;
}

// Second half of miChangeSaveUnder, run after the exposures are done. It visits the parent, then
// first, its later siblings and their subtrees, so it reaches the windows whose marks that walk
// could have cleared.
void miPostChangeSaveUnder(WindowPtr window, WindowPtr first) {
    WindowPtr parent = window->parent;
    if (!parent) return;
    DropUnneededStorage(parent);
    if (!first) return;
    WindowPtr child = first;
    for (;;) {
        DropUnneededStorage(child);
        if (child->firstChild) {
            child = child->firstChild;
            continue;
        }
        while (!child->nextSibling && child->parent != parent) child = child->parent;
        // Here child is a direct child of parent with nothing below it in the stack, which ends
        // the walk. The climb above stops at that level and does not go past parent.
        if (!child->nextSibling) return;
        child = child->nextSibling;
    }
}

// Consumes the records that marking created and ValidateTree filled in. Every record visited is
// freed and its pointer cleared, so the next operation can mark the window afresh.
void miHandleValidateExposures(WindowPtr window) {
    ScreenPtr screen = window->header.screen;
    WindowPtr child = window;
    for (;;) {
        bool descend = false;
        if (IsRecord(child->validation)) {
            ValidateRecord* record = child->validation;
            if (miRegionNotEmpty(&record->after.borderExposed))
                screen->PaintWindowBorder(child, &record->after.borderExposed, 1);
            // The regions are embedded in the record but may own rectangle storage outside it.
            // They have to be released before the record itself is freed.
            miRegionUninit(&record->after.borderExposed);
            screen->WindowExposures(child, &record->after.exposed, nullptr);
            miRegionUninit(&record->after.exposed);
            Xfree(record);
            child->validation = nullptr;
            // Only a window that had a record is descended into; a subtree below an unmarked
            // window is passed over.
            descend = child->firstChild != nullptr;
        } else if (child->validation) {
            child->validation = nullptr;  // an unmap marker nobody cleared
        }
        if (descend) {
            child = child->firstChild;
            continue;
        }
        while (!child->nextSibling && child != window) child = child->parent;
        if (child == window) return;
        child = child->nextSibling;
    }
}

// The order matters throughout: save the old visible area, mark, change geometry and stacking,
// mark again, validate, copy the old bits, and only then paint exposures.
void miMoveWindow(WindowPtr window, int x, int y, WindowPtr nextSibling, ValidateKind kind) {
    WindowPtr parent = window->parent;
    if (!parent) return;
    ScreenPtr screen = window->header.screen;
    const bool wasViewable = window->viewable;
    const PointRecord oldpt{window->header.x, window->header.y};
    const int bw = window->borderWidth;
    WindowPtr layer = window;
    Bool anyMarked = FALSE;
    RegionPtr oldRegion = nullptr;

    if (wasViewable) {
        // Taken before validation recomputes borderClip, because it describes where the window's
        // bits are on the screen now and serves as the source of CopyWindow.
        oldRegion = CopyOf(&window->borderClip);
        anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
    }
    // The given position is that of the outer border corner, while the origin is inside the
    // border. With x = 10, a border of 2 and a parent at 100, originX becomes 12 and header.x 112.
    window->originX = static_cast<INT16>(x + bw);
    window->originY = static_cast<INT16>(y + bw);
    window->header.x = static_cast<INT16>(parent->header.x + x + bw);
    window->header.y = static_cast<INT16>(parent->header.y + y + bw);
    SetWinSize(window);
    SetBorderSize(window);
    screen->PositionWindow(window, window->header.x, window->header.y);
    WindowPtr firstChange = MoveWindowInStack(window, nextSibling);
    ResizeChildrenWinSize(window, window->header.x - oldpt.x, window->header.y - oldpt.y, 0, 0);

    if (wasViewable) {
        // Covers the new place and the new stacking position. Windows already marked keep the
        // record with their old corner.
        anyMarked |= screen->MarkOverlappedWindows(window, layer == window ? firstChange : layer, nullptr);
        Bool doSave = FALSE;
        if (SaveUnderWork(screen)) doSave = screen->ChangeSaveUnder(layer, firstChange);
        if (anyMarked) {
            screen->ValidateTree(layer->parent, nullptr, kind);
            // The copy comes before the exposures are handled, since painting first could
            // overwrite the pixels that are still to be moved.
            if (oldRegion) screen->CopyWindow(window, oldpt, oldRegion);
            screen->HandleValidateExposures(layer->parent);
        }
        miRegionDestroy(oldRegion);
        if (doSave) screen->PostChangeSaveUnder(layer, firstChange);
        if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(layer->parent, nullptr, kind);
    }
    if (window->realized) WindowsRestructured();
}

namespace {

// TraverseTree visit: a marked window's exposures are what is visible and
// not among the bits the resize kept.
int RecomputeExposures(WindowPtr window, pointer data) {
    auto* valid = static_cast<RegionPtr>(data);
    if (!IsRecord(window->validation)) return TreeWalkDone;
    ValidateRecord* record = window->validation;
    (void)miSubtract(&record->after.exposed, &window->clipList, valid);
    (void)miSubtract(&record->after.borderExposed, &window->borderClip, &window->insideRegion);
    (void)miSubtract(&record->after.borderExposed, &record->after.borderExposed, valid);
    return TreeWalkChildren;
}

// The arrays below are indexed directly by gravity value, and StaticGravity is the highest one, so
// one more slot than its value is needed.
constexpr int kGravities = StaticGravity + 1;

}  // namespace

// Moves and resizes in one step while keeping as many pixels as the gravities allow. Old visible
// bits are gathered per gravity before the change, copied group by group after validation, and
// whatever no copy recovered is then exposed.
void miSlideAndSizeWindow(WindowPtr window, int x, int y, unsigned int width, unsigned int height,
                          WindowPtr nextSibling) {
    WindowPtr parent = window->parent;
    if (!parent) return;
    ScreenPtr screen = window->header.screen;
    const bool wasViewable = window->viewable;
    const int oldw = window->header.width, oldh = window->header.height;
    const int oldx = window->header.x, oldy = window->header.y;
    const int bw = window->borderWidth;
    const int newx = parent->header.x + x + bw;
    const int newy = parent->header.y + y + bw;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const unsigned bitGravity = window->bitGravity;

    // One region of source bits per gravity. Children fill the slot of their window gravity; the
    // window's own bits join the slot of its bit gravity later.
    RegionPtr gravitate[kGravities] = {};
    RegionPtr oldRegion = nullptr, oldWinClip = nullptr, borderVisible = nullptr;
    WindowPtr layer = window;
    Bool anyMarked = FALSE;

    if (wasViewable) {
        // The source pixels still intact. It shrinks as copies overwrite parts of the old inside
        // area.
        oldRegion = CopyOf(&window->insideRegion);
        // Sort the children by window gravity; Unmap children go now.
        for (WindowPtr child = window->firstChild; child;) {
            WindowPtr next = child->nextSibling;
            const unsigned g = child->windowGravity;
            if (g != UnmapGravity) {
                if (!gravitate[g]) gravitate[g] = NewRegion();
                if (gravitate[g]) (void)miUnion(gravitate[g], gravitate[g], &child->borderClip);
            } else {
                UnmapWindow(child, TRUE);
                anyMarked = TRUE;
            }
            child = next;
        }
        anyMarked |= screen->MarkOverlappedWindows(window, window, &layer);
        // Saved before validation replaces clipList. With ForgetGravity it stays null, and none of
        // the window's own bits are kept.
        if (bitGravity != ForgetGravity) oldWinClip = CopyOf(&window->clipList);
        const bool shrunk = oldh > h || oldw > w;
        const bool moved = oldx != newx || oldy != newy;
        if ((oldw != w || oldh != h) && HasBorder(window)) {
            // A moving tiled border is repainted whole, so it keeps nothing.
            borderVisible = NewRegion();
            if (borderVisible && (window->borderIsPixel || !moved)) {
                // Shrinking or moving keeps only the old border ring. A window that merely grew in
                // place records its full old border clip, interior included.
                if (shrunk || moved)
                    (void)miSubtract(borderVisible, &window->borderClip, &window->insideRegion);
                else
                    (void)miRegionCopy(borderVisible, &window->borderClip);
            }
        }
    }

    window->originX = static_cast<INT16>(x + bw);
    window->originY = static_cast<INT16>(y + bw);
    window->header.width = static_cast<CARD16>(w);
    window->header.height = static_cast<CARD16>(h);
    window->header.x = static_cast<INT16>(newx);
    window->header.y = static_cast<INT16>(newy);
    SetWinSize(window);
    SetBorderSize(window);
    // Full integers: a size change beyond 32767 must not wrap.
    const int dw = w - oldw, dh = h - oldh;
    ResizeChildrenWinSize(window, newx - oldx, newy - oldy, dw, dh);
    screen->PositionWindow(window, newx, newy);
    WindowPtr firstChange = MoveWindowInStack(window, nextSibling);

    RegionPtr workRegion = nullptr;
    Bool doSave = FALSE;
    if (wasViewable) {
        // Validation has not run yet, so clipList is still the old one and is kept for the backing
        // store. Without backing store the region is just scratch space.
        workRegion = window->backingStoreRecord ? CopyOf(&window->clipList) : NewRegion();
        anyMarked |= screen->MarkOverlappedWindows(window, layer == window ? firstChange : layer, nullptr);
        if (IsRecord(window->validation)) {
            window->validation->before.resized = TRUE;
            // The record takes ownership. Clearing the local pointer keeps the destroy call below
            // from freeing a region the record still uses; without a record the region is freed
            // there.
            window->validation->before.borderVisible = borderVisible;
            borderVisible = nullptr;
        }
        if (SaveUnderWork(screen)) doSave = screen->ChangeSaveUnder(layer, firstChange);
        if (anyMarked) {
            screen->ValidateTree(layer->parent, firstChange, VTOther);
            // The whole window counts as exposed until bit gravity recovers
            // parts of it.
            if (IsRecord(window->validation)) (void)miRegionCopy(&window->validation->after.exposed, &window->clipList);
        }
    }
    miRegionDestroy(borderVisible);

    int nx = 0, ny = 0;
    // Yields where the old origin lands under the bit gravity. A bit at p thus moves to p + nx -
    // oldx, and likewise for y.
    GravityTranslate(newx, newy, oldx, oldy, dw, dh, bitGravity, &nx, &ny);

    RegionPtr bsExposed = nullptr;
    // An unviewable window takes part only when its backing store is kept Always. It then has no
    // saved old clip, and its current clipList serves instead.
    if (window->backingStoreRecord && (window->backingStore == Always || wasViewable)) {
        RegionPtr oldClip = wasViewable ? workRegion : &window->clipList;
        if (bitGravity == ForgetGravity)
            bsExposed = screen->TranslateBackingStore(window, 0, 0, nullptr, oldx, oldy);
        else
            bsExposed = screen->TranslateBackingStore(window, nx - newx, ny - newy, oldClip, oldx, oldy);
    }

    if (wasViewable) {
        // Shifted copies, never the window's own regions: a shift far
        // enough to leave the coordinate range would cut them for good.
        RegionRecord shifted;
        miRegionInit(&shifted, nullptr, 1);
        if (HasBorder(window)) {
            // Children's bits may only land inside the new inside region
            // (never on the border): keep those whose destination lies there.
            for (int g = 0; g < kGravities; g++) {
                if (!gravitate[g]) continue;
                int gx = 0, gy = 0;
                GravityTranslate(newx, newy, oldx, oldy, dw, dh, static_cast<unsigned>(g), &gx, &gy);
                (void)miRegionCopy(&shifted, &window->insideRegion);
                // Moves the new inside region back into source coordinates, so that it can be
                // intersected with the children's old positions.
                miTranslateRegion(&shifted, oldx - gx, oldy - gy);
                (void)miIntersect(gravitate[g], gravitate[g], &shifted);
            }
        }

        if (oldWinClip) {
            // The window's own bits: those landing in the new clip list
            // and not over the sources of later copies.
            if (workRegion) {
                (void)miRegionCopy(workRegion, oldWinClip);
                // Here the kept bits are in destination coordinates, as the comparison with the
                // new clip list requires. They are shifted back below because gravitate holds
                // source positions.
                miTranslateRegion(workRegion, nx - oldx, ny - oldy);
                (void)miIntersect(oldWinClip, workRegion, &window->clipList);
            } else {
                miRegionEmpty(oldWinClip);  // nothing kept: all of it is exposed
            }
            // Only higher gravities matter, since lower ones have been copied by the time the
            // window's own bits move. Landing on a source still to be read would spoil that later
            // copy.
            for (unsigned g = bitGravity + 1; g < kGravities; g++)
                if (gravitate[g]) (void)miSubtract(oldWinClip, oldWinClip, gravitate[g]);
            miTranslateRegion(oldWinClip, oldx - nx, oldy - ny);
            if (gravitate[bitGravity]) {
                (void)miUnion(gravitate[bitGravity], gravitate[bitGravity], oldWinClip);
                miRegionDestroy(oldWinClip);
            } else {
                // The slot takes over the region itself, or a merged copy above; either way
                // oldWinClip must be cleared so that it is not freed again at the end.
                gravitate[bitGravity] = oldWinClip;
            }
            oldWinClip = nullptr;
        }

        // Copy in gravity order; a later copy never overwrites an earlier
        // copy's destination.
        RegionPtr destClip = nullptr;
        for (int g = 0; g < kGravities; g++) {
            if (!gravitate[g]) continue;
            int gx = 0, gy = 0;
            GravityTranslate(newx, newy, oldx, oldy, dw, dh, static_cast<unsigned>(g), &gx, &gy);
            const PointRecord oldpt{static_cast<short>(oldx + newx - gx), static_cast<short>(oldy + newy - gy)};
            // CopyWindow derives the shift from the window's new position less oldpt. For oldx =
            // newx = 100 and gx = 200, ox is 0 and bits move right by 100. The int versions avoid
            // the wrap that the short fields of oldpt can have.
            const int ox = oldx + newx - gx, oy = oldy + newy - gy;
            if (oldRegion) (void)miIntersect(gravitate[g], gravitate[g], oldRegion);
            if (destClip) {
                (void)miRegionCopy(&shifted, destClip);
                // Brings finished destinations back to source coordinates: in the example above by
                // -100, so a destination at 350 excludes the source bit at 250.
                miTranslateRegion(&shifted, ox - newx, oy - newy);
                (void)miSubtract(gravitate[g], gravitate[g], &shifted);
            }
            // Equal positions mean that the bits already are where they belong. The steps after
            // this treat gravitate[g] as the destination, relying on CopyWindow to leave the
            // region shifted by the same amount.
            if (ox != newx || oy != newy) screen->CopyWindow(window, oldpt, gravitate[g]);
            if (oldRegion) (void)miSubtract(oldRegion, oldRegion, gravitate[g]);
            for (WindowPtr child = window->firstChild; child; child = child->nextSibling) {
                if (child->windowGravity != static_cast<unsigned>(g)) continue;
                if (!workRegion) continue;
                (void)miIntersect(workRegion, &child->borderClip, gravitate[g]);
                // Validation computed exposures without knowing about these copies, so they are
                // redone for the child's subtree with the bits that have just been moved taken
                // out.
                TraverseTree(child, RecomputeExposures, workRegion);
            }
            if (static_cast<unsigned>(g) == bitGravity && IsRecord(window->validation))
                (void)miSubtract(&window->validation->after.exposed, &window->validation->after.exposed, gravitate[g]);
            if (!destClip) {
                // The first group's region becomes the accumulator and later ones are merged into
                // it and freed. Clearing the slot afterwards leaves a single owner.
                destClip = gravitate[g];
            } else {
                (void)miUnion(destClip, destClip, gravitate[g]);
                miRegionDestroy(gravitate[g]);
            }
            gravitate[g] = nullptr;
        }
        miRegionUninit(&shifted);
        miRegionDestroy(oldRegion);
        miRegionDestroy(workRegion);
        miRegionDestroy(destClip);
        workRegion = nullptr;

        if (bsExposed) {
            RegionPtr exposed = IsRecord(window->validation) ? &window->validation->after.exposed : nullptr;
            screen->WindowExposures(window, exposed, bsExposed);
            // These exposures have just been delivered together with those of the backing store.
            // Emptying the region keeps miHandleValidateExposures from delivering them a second
            // time.
            if (exposed) miRegionEmpty(exposed);
            miRegionDestroy(bsExposed);
        }
        if (anyMarked) screen->HandleValidateExposures(layer->parent);
        if (doSave) screen->PostChangeSaveUnder(layer, firstChange);
        if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(layer->parent, firstChange, VTOther);
    } else if (bsExposed) {
        screen->WindowExposures(window, nullptr, bsExposed);
        miRegionDestroy(bsExposed);
    }
    for (RegionPtr r : gravitate) miRegionDestroy(r);
    miRegionDestroy(workRegion);
    miRegionDestroy(oldWinClip);
    if (window->realized) WindowsRestructured();
}

WindowPtr miGetLayerWindow(WindowPtr window) {
    return window->firstChild;
}

// The window neither moves nor changes size here, only its regions do, so there is no CopyWindow
// step and the backing store is translated by zero.
void miSetShape(WindowPtr window) {
    if (!window->parent) return;
    ScreenPtr screen = window->header.screen;
    const bool wasViewable = window->viewable;
    WindowPtr layer = window;
    Bool anyMarked = FALSE;
    Bool doSave = FALSE;
    RegionPtr oldClip = nullptr;

    if (wasViewable) {
        anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
        if (IsRecord(window->validation)) {
            if (HasBorder(window)) {
                RegionPtr borderVisible = NewRegion();
                // Has to happen before the regions are rebuilt below, while insideRegion still
                // describes the old shape.
                if (borderVisible) (void)miSubtract(borderVisible, &window->borderClip, &window->insideRegion);
                window->validation->before.borderVisible = borderVisible;
            }
            window->validation->before.resized = TRUE;
        }
    }
    SetWinSize(window);
    SetBorderSize(window);
    // With zero deltas the children keep their place and size; the call is there to rebuild their
    // regions.
    ResizeChildrenWinSize(window, 0, 0, 0, 0);

    if (wasViewable) {
        // Kept for the backing store, because ValidateTree replaces clipList a few steps further
        // on.
        if (window->backingStoreRecord) oldClip = CopyOf(&window->clipList);
        anyMarked |= screen->MarkOverlappedWindows(window, window, nullptr);
        if (SaveUnderWork(screen)) doSave = screen->ChangeSaveUnder(layer, layer);
        if (anyMarked) screen->ValidateTree(layer->parent, nullptr, VTOther);
    }
    if (window->backingStoreRecord && (window->backingStore == Always || wasViewable)) {
        RegionPtr exposures = screen->TranslateBackingStore(window, 0, 0, wasViewable ? oldClip : &window->clipList,
                                                            window->header.x, window->header.y);
        if (exposures) {
            RegionPtr exposed = IsRecord(window->validation) ? &window->validation->after.exposed : nullptr;
            screen->WindowExposures(window, exposed, exposures);
            if (exposed) miRegionEmpty(exposed);
            miRegionDestroy(exposures);
        }
    }
    if (wasViewable) miRegionDestroy(oldClip);
    if (wasViewable) {
        if (anyMarked) screen->HandleValidateExposures(layer->parent);
        if (doSave) screen->PostChangeSaveUnder(layer, layer);
        if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(layer->parent, nullptr, VTOther);
    }
    if (window->realized) WindowsRestructured();
    CheckCursorConfinement(window);
}

void miChangeBorderWidth(WindowPtr window, unsigned int width) {
    const unsigned oldWidth = window->borderWidth;
    if (width == oldWidth) return;
    ScreenPtr screen = window->header.screen;
    const bool hadBorder = HasBorder(window);
    // A root window counts as not viewable here, since the marking and validation below work from
    // the layer's parent.
    const bool wasViewable = window->viewable && window->parent;
    WindowPtr layer = window;
    Bool anyMarked = FALSE;

    // A shrinking border is marked first, so the old, wider area is covered.
    if (wasViewable && width < oldWidth) anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
    window->borderWidth = static_cast<CARD16>(width);
    SetBorderSize(window);

    if (wasViewable) {
        if (width > oldWidth) {
            // A growing border is marked after SetBorderSize, so that the box used for overlap
            // tests is the new, wider one.
            anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
            if (IsRecord(window->validation) && hadBorder) {
                RegionPtr borderVisible = NewRegion();
                // Validation has not run yet, so borderClip still describes the old border and the
                // difference is the old visible ring.
                if (borderVisible) (void)miSubtract(borderVisible, &window->borderClip, &window->insideRegion);
                window->validation->before.borderVisible = borderVisible;
            }
        }
        Bool doSave = FALSE;
        if (SaveUnderWork(screen)) doSave = screen->ChangeSaveUnder(layer, window->nextSibling);
        if (anyMarked) {
            screen->ValidateTree(layer->parent, layer, VTOther);
            screen->HandleValidateExposures(layer->parent);
        }
        if (doSave) screen->PostChangeSaveUnder(layer, window->nextSibling);
        if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(layer->parent, layer, VTOther);
    }
    if (window->realized) WindowsRestructured();
}

// The top window of a plain unmap keeps its clips. Its descendants lose theirs, and so does the
// top window itself when the call comes from a configure request.
void miMarkUnrealizedWindow(WindowPtr child, WindowPtr window, Bool fromConfigure) {
    if (child == window && !fromConfigure) return;
    miRegionEmpty(&child->clipList);
    if (ScreenPtr screen = child->header.screen; screen->ClipNotify) screen->ClipNotify(child, 0, 0);
    miRegionEmpty(&child->borderClip);
}

void miClearToBackground(WindowPtr window, int x, int y, int width, int height, Bool generateExposures) {
    ScreenPtr screen = window->header.screen;
    // Computed in long, because a 16-bit origin plus a request offset may leave the range of
    // short. The clamping below brings the values back into range before they are narrowed.
    long x1 = long{window->header.x} + x, y1 = long{window->header.y} + y;
    // A zero width or height reaches to the window's far edge. With the window at 100 and 300
    // wide, x = 50 and width 0 give 150 to 400, while width 20 gives 150 to 170.
    long x2 = width ? x1 + width : long{window->header.x} + window->header.width;
    long y2 = height ? y1 + height : long{window->header.y} + window->header.height;
    const BoxRecord& ext = window->clipList.extents;
    if (x1 < ext.x1) x1 = ext.x1;
    if (y1 < ext.y1) y1 = ext.y1;
    if (x2 > ext.x2) x2 = ext.x2;
    if (y2 > ext.y2) y2 = ext.y2;
    // If nothing remains after clamping, the box stays empty and so does the region built from it.
    BoxRecord box{0, 0, 0, 0};
    if (x2 > x1 && y2 > y1)
        box = BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};

    RegionRecord region;
    miRegionInit(&region, &box, 1);
    RegionPtr bsExposed = nullptr;
    // The backing store receives the request as given, not the clamped box, because it may also
    // hold parts of the window that are hidden on the screen.
    if (window->backingStoreRecord)
        bsExposed = screen->ClearBackingStore(window, x, y, width, height, generateExposures);
    (void)miIntersect(&region, &region, &window->clipList);
    if (generateExposures)
        screen->WindowExposures(window, &region, bsExposed);
    else if (window->backgroundKind != BackgroundNone)
        screen->PaintWindowBackground(window, &region, 0);
    miRegionUninit(&region);
    miRegionDestroy(bsExposed);
}

// ============================================================================
// Clip-change hook
// ============================================================================

namespace {

ClipNotifyProcPtr clipNotify = nullptr;
// The hook each screen had before wrapping, indexed by screen number, so that the wrapper can pass
// calls on.
ClipNotifyProcPtr ClipNotifies[MAXSCREENS] = {};
// The server generation in which the screens were last wrapped.
int clipGeneration = 0;

}  // namespace

// The callback is shared by all screens and replaced on every call, but wrapping happens once per
// server generation. Wrapping twice would save the wrapper as its own predecessor, and it would
// then call itself without end.
void miClipNotify(ClipNotifyProcPtr notify) {
    clipNotify = notify;
    if (clipGeneration == serverGeneration) return;
    clipGeneration = serverGeneration;
    for (int i = 0; i < screenInfo.numScreens && i < MAXSCREENS; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (!screen) continue;
        ClipNotifies[i] = screen->ClipNotify;
        screen->ClipNotify = miClipNotifyWrapper;
    }
}

// The registered callback runs first, then the screen's earlier hook if it had one. The lookup
// relies on screen->index matching the position in screenInfo.screens under which the hook was
// saved.
void miClipNotifyWrapper(WindowPtr window, int dx, int dy) {
    if (clipNotify) clipNotify(window, dx, dy);
    const int index = window->header.screen->index;
    if (index >= 0 && index < MAXSCREENS && ClipNotifies[index]) ClipNotifies[index](window, dx, dy);
}
