// Clip-list validation and the window-management procedures, judged by the
// ownership-map oracle of window_tree_model.h, a screen model for bit and
// window gravity, and tables of the cases that matter.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <random>
#include <set>

#include "region_model.h"
#include "window_tree_model.h"

using namespace wintree;

namespace {

constexpr Mask kExposeVisibility = ExposureMask | VisibilityChangeMask;

// The gravity rule, written out independently of the window code.
void Gravitate(unsigned g, int x, int y, int oldx, int oldy, int dw, int dh, int* nx, int* ny) {
    // Each table is indexed by the gravity value: 0 keeps the coordinate, 1 adds half of the size
    // change, 2 adds all of it. EastGravity has fx 2 and fy 1, so growth by 10 x 7 moves a point
    // by 10 and 3.
    static const int fx[11] = {0, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
    static const int fy[11] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 0};
    // Static gravity ignores the size change and hands back the old position. The caller chooses
    // the coordinate frame: screen coordinates for bits, parent-relative ones for child windows.
    if (g == StaticGravity) {
        *nx = oldx, *ny = oldy;
        return;
    }
    *nx = x + (fx[g] == 1 ? dw / 2 : fx[g] == 2 ? dw : 0);
    *ny = y + (fy[g] == 1 ? dh / 2 : fy[g] == 2 ? dh : 0);
}

// The harness and the model, changed in step.
struct Scene {
    // A window's index in h.windows must equal its index in m.win, since the tests pass one int to
    // both. Windows made straight through h.Create are absent from the model, so a test that does
    // this must not call Check.
    Harness h;
    Model m;
    Scene(int w, int hh) : h(w, hh), m(w, hh) {}

    WindowPtr Win(int i) { return h.windows[size_t(i)]; }
    // A parent of -1 stands for the root, in the model as well as here.
    WindowPtr Parent(int p) { return p < 0 ? &h.root : Win(p); }
    // Adds the window to the harness first and then to the model, and returns the index that is
    // valid for both. x and y are the outer corner, border included, relative to the inside of the
    // parent.
    int Create(int parent, int x, int y, int w, int hh, int bw, Mask mask) {
        h.Create(Parent(parent), x, y, w, hh, bw, mask);
        return m.Add(parent, x, y, w, hh, bw, mask);
    }
    // Turns the model's "next sibling" into the server's: -1 means the bottom of the stack, which
    // the server writes as a null sibling.
    WindowPtr ServerNext(int next) { return next < 0 ? nullptr : Win(next); }
};

// The state before an operation, read from the server (which the previous
// check found equal to the model).
struct Snapshot {
    std::vector<PixSet> clip, borderClip, inside;
    std::vector<long> x, y;
    std::vector<unsigned> visibility;
    PixSet rootClip;
};

// Must run before the operation under test, because Check derives the wanted exposures and
// visibility events from the difference between this state and the one afterwards.
Snapshot Take(Scene& s) {
    Snapshot snap;
    for (WindowPtr w : s.h.windows) {
        snap.clip.push_back(s.h.Pix(&w->clipList));
        snap.borderClip.push_back(s.h.Pix(&w->borderClip));
        snap.inside.push_back(s.h.Pix(&w->insideRegion));
        snap.x.push_back(w->header.x);
        snap.y.push_back(w->header.y);
        // A window that is not viewable is stored as VisibilityNotViewable whatever its field
        // holds, so that becoming viewable counts as a change of visibility in Check.
        snap.visibility.push_back(w->viewable ? w->visibility : VisibilityNotViewable);
    }
    snap.rootClip = s.h.Pix(&s.h.root.clipList);
    return snap;
}

// Walks up the parent links from i, so a window counts as part of its own subtree. The walk ends
// at -1, the root.
bool InSubtree(const Model& m, int i, int top) {
    for (int j = i; j >= 0; j = m.win[size_t(j)].parent)
        if (j == top) return true;
    return false;
}

// Every check of one step; the first failure is reported with the step.
std::string Check(Scene& s, const Snapshot& before, int resized) {
    Harness& h = s.h;
    const Model& m = s.m;
    // The whole expected state is derived afresh from the model, so nothing carries over from
    // earlier steps except the snapshot.
    Oracle oracle = Derive(m);
    std::ostringstream err;

    // Tree and geometry.
    for (int p = -1; p < int(m.win.size()); p++) {
        // Parent -1 is included, so the root's children are compared too. Stacking comes first
        // because the later region and pixel checks would only report the consequences of a wrong
        // order.
        WindowPtr parent = s.Parent(p);
        std::vector<int> got;
        for (WindowPtr c = parent->firstChild; c; c = c->nextSibling) got.push_back(h.Index(c));
        if (got != m.ChildrenOf(p)) return "stacking order of parent " + std::to_string(p) + " differs";
    }
    for (size_t i = 0; i < m.win.size(); i++) {
        WindowPtr w = h.windows[i];
        const ModelWindow& mw = m.win[i];
        long ax, ay;
        // Abs yields the inside origin on the screen, which is what header.x and header.y hold.
        // The model's x and y are the outer corner, hence the added border width in the originX
        // and originY comparison.
        m.Abs(int(i), &ax, &ay);
        const std::string id = "window " + std::to_string(i) + ": ";
        if (w->header.x != ax || w->header.y != ay || w->header.width != mw.w || w->header.height != mw.h ||
            w->borderWidth != mw.bw || w->originX != mw.x + mw.bw || w->originY != mw.y + mw.bw)
            return id + "geometry differs";
        if (bool(w->mapped) != mw.mapped || bool(w->viewable) != oracle.win[i].viewable)
            return id + "mapped or viewable differs";
        // Marks belong to a single validation pass. One that outlives the operation would be taken
        // up by the next pass.
        if (w->validation) return id + "still marked";
    }

    // Regions and visibility.
    for (size_t i = 0; i < m.win.size(); i++) {
        WindowPtr w = h.windows[i];
        const Expected& e = oracle.win[i];
        const std::string id = "window " + std::to_string(i) + ": ";
        // A region can hold the right pixels and still have badly ordered or unmerged boxes. The
        // pixel comparisons below cannot see that, so the form is checked by itself.
        for (const RegionRecord* r : {&w->clipList, &w->borderClip, &w->insideRegion, &w->borderRegion}) {
            std::string canon = regionmodel::CheckCanonical(r);
            if (!canon.empty()) return id + "region not canonical: " + canon;
        }
        if (!(h.Pix(&w->insideRegion) == e.inside))
            return id + "inside region " + Diff(h.Pix(&w->insideRegion), e.inside);
        if (!(h.Pix(&w->borderRegion) == e.border))
            return id + "border region " + Diff(h.Pix(&w->borderRegion), e.border);
        if (!(h.Pix(&w->clipList) == e.clip)) return id + "clip list " + Diff(h.Pix(&w->clipList), e.clip);
        if (!(h.Pix(&w->borderClip) == e.borderClip))
            return id + "border clip " + Diff(h.Pix(&w->borderClip), e.borderClip);
        if (e.viewable && w->visibility != e.visibility)
            return id + "visibility " + std::to_string(w->visibility) + " should be " + std::to_string(e.visibility);
        if (!e.viewable && w->visibility != VisibilityNotViewable) return id + "unviewable window not at 3";
    }
    if (!(h.Pix(&h.root.clipList) == oracle.rootClip))
        return "root clip list " + Diff(h.Pix(&h.root.clipList), oracle.rootClip);

    // Exposures: new clip less the old clip moved along; borders likewise.
    auto recorded = [&](std::map<WindowPtr, PixSet>& map, WindowPtr w) {
        auto it = map.find(w);
        return it == map.end() ? PixSet(h.width, h.height) : it->second;
    };
    {
        PixSet want = oracle.rootClip.Minus(before.rootClip);
        PixSet got = recorded(h.exposed, &h.root);
        if (!(got == want)) return "root exposure " + Diff(got, want);
    }
    for (size_t i = 0; i < m.win.size(); i++) {
        // After a resize, what survives in the window and its subtree depends on bit and window
        // gravity, which the plain shift below does not describe. The gravity tests further down
        // check those exposures; windows outside the subtree are still checked here.
        if (resized >= 0 && InSubtree(m, int(i), resized)) continue;
        WindowPtr w = h.windows[i];
        const Expected& e = oracle.win[i];
        const std::string id = "window " + std::to_string(i) + ": ";
        const int dx = int(w->header.x - before.x[i]), dy = int(w->header.y - before.y[i]);
        // Example: a window moved by (7, 5) whose old clip was x 10 to 50 has old bits for x 17 to
        // 57. Only the part of the new clip outside that shifted area needs exposing. Unviewable
        // windows must have no exposure at all.
        PixSet want = e.viewable ? e.clip.Minus(before.clip[i].Shifted(dx, dy)) : PixSet(h.width, h.height);
        PixSet got = recorded(h.exposed, w);
        if (!(got == want)) return id + "exposure " + Diff(got, want);
        // The visible border is the border clip without the inside. The old ring is shifted along
        // with the window, so a border that merely moved wants no repaint, while a widened one
        // wants just the added pixels.
        PixSet ring = e.borderClip.Minus(e.inside);
        PixSet oldRing = before.borderClip[i].Minus(before.inside[i]).Shifted(dx, dy);
        PixSet wantBorder = e.viewable ? ring.Minus(oldRing) : PixSet(h.width, h.height);
        PixSet gotBorder = recorded(h.borderPainted, w);
        if (!(gotBorder == wantBorder)) return id + "border exposure " + Diff(gotBorder, wantBorder);
    }

    // Events.
    for (size_t i = 0; i < m.win.size(); i++) {
        WindowPtr w = h.windows[i];
        const Expected& e = oracle.win[i];
        const std::string id = "window " + std::to_string(i) + ": ";
        auto vis = h.EventsOfType(VisibilityNotify, w->header.id);
        // Losing viewability is no reason for an event. A newly mapped window does get one, as its
        // snapshot value is VisibilityNotViewable and so differs from any viewable state.
        const bool changed = e.viewable && before.visibility[i] != e.visibility;
        const size_t wantVis = changed && (m.win[i].eventMask & VisibilityChangeMask) ? 1 : 0;
        if (vis.size() != wantVis) return id + std::to_string(vis.size()) + " VisibilityNotify events";
        if (wantVis && vis[0]->u.visibility.state != e.visibility) return id + "VisibilityNotify state";

        auto expose = h.EventsOfType(Expose, w->header.id);
        // Without the selection there must be no Expose event, although the exposure itself was
        // still recorded and checked above.
        if (!(m.win[i].eventMask & ExposureMask)) {
            if (!expose.empty()) return id + "Expose without selection";
            continue;
        }
        PixSet got(h.width, h.height);
        for (size_t k = 0; k < expose.size(); k++) {
            const auto& ex = expose[k]->u.expose;
            // Expose rectangles are relative to the window's inside origin, so that origin is
            // added to reach the screen coordinates of the recorded set.
            for (long y = 0; y < ex.height; y++)
                for (long x = 0; x < ex.width; x++) got.Set(w->header.x + ex.x + x, w->header.y + ex.y + y);
        }
        if (!expose.empty() && expose.back()->u.expose.count != 0) return id + "last Expose count not 0";
        // Compared with the recorded exposure, not with the oracle, so this check also holds for
        // the resized subtree that was skipped above.
        PixSet want = recorded(h.exposed, w);
        // Exposures flagged in manyRects are expected as their bounding box, which may include
        // pixels that were not exposed.
        if (h.manyRects[w]) {
            // One event of the bounding box.
            long x1 = h.width, y1 = h.height, x2 = 0, y2 = 0;
            for (int y = 0; y < h.height; y++)
                for (int x = 0; x < h.width; x++)
                    if (want.Has(x, y))
                        x1 = std::min<long>(x1, x), y1 = std::min<long>(y1, y), x2 = std::max<long>(x2, x + 1),
                        y2 = std::max<long>(y2, y + 1);
            PixSet box(h.width, h.height);
            for (long y = y1; y < y2; y++)
                for (long x = x1; x < x2; x++) box.Set(x, y);
            want = box;
        }
        if (!(got == want)) return id + "Expose rectangles " + Diff(got, want);
    }

    // Pixels: every pixel shows its owner's inside or border colour.
    for (int y = 0; y < h.height; y++)
        for (int x = 0; x < h.width; x++) {
            // A negative owner means that no window shows here and the root does. Each window has
            // one inside colour and one border colour, so this finds pixels left by the wrong
            // window but not a shift of bits within one window; the gravity tests use
            // position-coded content for that.
            const int o = oracle.owner[size_t(y) * h.width + x];
            const CARD32 want = o < 0                                    ? kRootColour
                                : oracle.win[size_t(o)].inside.Has(x, y) ? InsideColour(o)
                                                                         : BorderColour(o);
            if (h.pixels[size_t(y) * h.width + x] != want) {
                err << "pixel (" << x << "," << y << ") is " << h.pixels[size_t(y) * h.width + x] << ", owner " << o
                    << " wants " << want;
                return err.str();
            }
        }
    return "";
}

// ---- Random sequences ---------------------------------------------------------

struct Runner {
    // A reference, so the harness and model that the test prepared are the ones each step changes.
    Scene& s;
    // All random choices are drawn from this one generator. Adding, removing or reordering a draw
    // therefore changes every later step of a seed.
    std::mt19937 rng;
    Runner(Scene& scene, uint32_t seed) : s(scene), rng(seed) {}

    // Both ends are included, and lo must not exceed hi.
    int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool Chance(int percent) { return Rand(0, 99) < percent; }

    // A sibling of i other than i, or -1 for the bottom.
    int PickNext(int i) {
        const auto& c = s.m.ChildrenOf(s.m.win[size_t(i)].parent);
        // The size test also guards the loop below: with i as the only child, no other sibling
        // could ever be drawn and the loop would not end.
        if (c.size() < 2 || Chance(20)) return -1;
        int next;
        do next = c[size_t(Rand(0, int(c.size()) - 1))];
        while (next == i);
        return next;
    }

    // The outer extents of a mapped sibling, for CirculateWindow's choice.
    BoxRecord Extents(int i) {
        // Abs gives the inside origin, so the border width is taken off at the left and top and
        // added at the right and bottom. For an inside at 12, width 20 and border 2 the box runs
        // from 10 to 34.
        long ax, ay;
        s.m.Abs(i, &ax, &ay);
        const ModelWindow& w = s.m.win[size_t(i)];
        return BoxRecord{short(ax - w.bw), short(ay - w.bw), short(ax + w.w + w.bw), short(ay + w.h + w.bw)};
    }
    // The boxes are half-open, so two that merely touch, such as x 10 to 20 and x 20 to 30, do not
    // overlap.
    static bool Overlap(BoxRecord a, BoxRecord b) { return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2; }

    // Picks one window and one of ten operations, applies it to the server and to the model, and
    // lets Check compare them. An empty result means agreement, or that the drawn operation had
    // nothing to do.
    std::string Step(int step) {
        const int n = int(s.m.win.size());
        const int i = Rand(0, n - 1);
        WindowPtr w = s.Win(i);
        // The reference stays valid for the whole step because no operation here adds a window.
        ModelWindow& mw = s.m.win[size_t(i)];
        Snapshot before = Take(s);
        // Recordings must hold this step alone, since Check compares them with the change since
        // the snapshot.
        s.h.ClearRecordings();
        int resized = -1;
        std::ostringstream what;
        what << "step " << step << " window " << i << ": ";

        switch (Rand(0, 9)) {
        case 0:
            if (!mw.mapped) {
                what << "map";
                MapWindow(w, &s.h.client);
                mw.mapped = true;
            } else {
                what << "unmap";
                UnmapWindow(w, FALSE);
                mw.mapped = false;
            }
            break;
        case 1: {
            // The coordinates are the outer corner relative to the parent, as in the model. The
            // sibling passed is the present one, so the stacking stays as it is.
            const int x = mw.x + Rand(-25, 25), y = mw.y + Rand(-25, 25);
            what << "move to " << x << "," << y;
            s.h.screen.MoveWindow(w, x, y, w->nextSibling, VTMove);
            mw.x = x, mw.y = y;
            break;
        }
        case 2: {
            // Moves and restacks in one call. The range lets the window end up far from its old
            // place and partly beyond its parent's edges.
            const int x = Rand(-10, s.m.width - 10), y = Rand(-10, s.m.height - 10), next = PickNext(i);
            what << "move to " << x << "," << y << " above " << next;
            s.h.screen.MoveWindow(w, x, y, s.ServerNext(next), VTOther);
            mw.x = x, mw.y = y;
            if (next != i) s.m.Restack(i, next);
            break;
        }
        case 3: {
            const int next = PickNext(i);
            // A window already directly above the chosen sibling would not change place, so the
            // step is dropped before either side is touched.
            if (next >= 0 && w->nextSibling == s.Win(next)) return "";
            what << "restack above " << next;
            ReflectStackChange(w, s.ServerNext(next), VTOther);
            s.m.Restack(i, next);
            break;
        }
        case 4: {
            // CirculateWindow: raise the lowest obscured child, or lower
            // the highest one that obscures another.
            const int parent = Chance(30) ? -1 : mw.parent;
            const auto c = s.m.ChildrenOf(parent);
            const bool raise = Chance(50);
            int chosen = -1;
            for (size_t k = 0; k < c.size() && chosen < 0; k++) {
                // Children are listed from the top down. Raising searches from the end, lowering
                // from the front, and the first match wins.
                const size_t at = raise ? c.size() - 1 - k : k;
                if (!s.m.win[size_t(c[at])].mapped) continue;
                for (size_t o = 0; o < c.size(); o++) {
                    // When raising, only siblings above the candidate (o < at) can obscure it;
                    // when lowering, only those below (o > at) can be obscured by it. Unmapped
                    // siblings do neither.
                    if ((raise ? o >= at : o <= at) || !s.m.win[size_t(c[o])].mapped) continue;
                    if (Overlap(Extents(c[at]), Extents(c[o]))) chosen = c[at];
                }
            }
            if (chosen < 0) return "";
            what << "circulate " << (raise ? "raise " : "lower ") << chosen;
            // A child chosen for raising has a sibling above it, so the front child is never the
            // chosen one and can serve as the sibling to go above.
            const int next = raise ? c.front() : -1;
            ReflectStackChange(s.Win(chosen), s.ServerNext(next), VTStack);
            s.m.Restack(chosen, next);
            break;
        }
        case 5: {
            const int x = Chance(50) ? mw.x : mw.x + Rand(-15, 15);
            const int y = Chance(50) ? mw.y : mw.y + Rand(-15, 15);
            const int nw = Rand(1, 60), nh = Rand(1, 45);
            // Most resizes keep the present place in the stack; the others combine a resize with a
            // restack.
            const int next = Chance(70) ? (w->nextSibling ? s.h.Index(w->nextSibling) : -1) : PickNext(i);
            what << "resize to " << x << "," << y << " " << nw << "x" << nh << " above " << next;
            // Viewability and the absolute position must be read before the call, because the
            // child rules below compare the state before with the state after.
            const bool wasViewable = w->viewable;
            long oax, oay;
            s.m.Abs(i, &oax, &oay);
            s.h.screen.ResizeWindow(w, x, y, unsigned(nw), unsigned(nh), s.ServerNext(next));
            // The size change has to be taken before the next line overwrites the model's old
            // size.
            const int dw = nw - mw.w, dh = nh - mw.h;
            mw.x = x, mw.y = y, mw.w = nw, mw.h = nh;
            s.m.Restack(i, next);
            long nax, nay;
            s.m.Abs(i, &nax, &nay);
            for (int c : mw.children) {
                ModelWindow& cw = s.m.win[size_t(c)];
                // Children with UnmapGravity are unmapped even if the size stays the same, but
                // only if the resized window was viewable before the call.
                if (cw.windowGravity == UnmapGravity) {
                    if (wasViewable) cw.mapped = false;
                } else if (cw.windowGravity > NorthWestGravity && (dw || dh)) {
                    // Gravity acts on the child's inside origin, so the border width is added here
                    // and taken off again afterwards.
                    int ox = cw.x + cw.bw, oy = cw.y + cw.bw;
                    // For static gravity the old position is put into the parent's new frame: if
                    // the parent's inside moved right by 7, a child inside at 20 goes to 13 and
                    // stays where it was on the screen.
                    Gravitate(cw.windowGravity, ox, oy, ox - int(nax - oax), oy - int(nay - oay), dw, dh, &ox, &oy);
                    cw.x = ox - cw.bw, cw.y = oy - cw.bw;
                }
            }
            // Tells Check to leave out the exposure comparison for this window and its
            // descendants.
            resized = i;
            break;
        }
        case 6: {
            const int bw = Rand(0, 5);
            what << "border width " << bw << " in place";
            s.h.screen.ChangeBorderWidth(w, unsigned(bw));
            // The inside stays where it is, so the outer corner moves by the difference in width:
            // going from 2 to 5 with x at 10 gives 7, and the inside is at 12 both times. The old
            // width is needed here, so it is replaced afterwards.
            mw.x += mw.bw - bw, mw.y += mw.bw - bw;
            mw.bw = bw;
            break;
        }
        case 7: {
            const int bw = Rand(0, 5), x = mw.x + Rand(-8, 8), y = mw.y + Rand(-8, 8);
            what << "border width " << bw << " with move to " << x << "," << y;
            // The new width is stored directly and the move that follows has to carry it through
            // to the regions. Here x and y place the outer corner, so unlike the case above the
            // inside shifts with the width.
            w->borderWidth = CARD16(bw);
            s.h.screen.MoveWindow(w, x, y, w->nextSibling, VTOther);
            mw.x = x, mw.y = y, mw.bw = bw;
            break;
        }
        case 8: {
            std::vector<BoxRecord> boxes;
            const bool shaped = Chance(75);
            for (int k = Rand(1, 3); shaped && k > 0; k--) {
                // A box may start up to 3 pixels before the border's edge and may end past the far
                // side, so shapes reach outside the window, and several boxes may overlap.
                const int x1 = Rand(-mw.bw - 3, mw.w), y1 = Rand(-mw.bw - 3, mw.h);
                boxes.push_back(
                    BoxRecord{short(x1), short(y1), short(x1 + Rand(1, mw.w + 6)), short(y1 + Rand(1, mw.h + 6))});
            }
            what << (shaped ? "shape" : "unshape");
            s.h.SetBoundingShape(w, boxes, shaped);
            // SetBoundingShape stores the shape in the harness; SetShape then makes the server
            // recompute the window from it. When unshaped, the box list is empty and the model
            // ignores it through the shaped flag.
            s.h.screen.SetShape(w);
            mw.shaped = shaped;
            mw.shape = boxes;
            break;
        }
        // The remaining draw moves by at most 3 pixels each way, so old and new areas overlap
        // heavily. An offset of (0, 0) is possible and must leave everything as it is.
        default: {
            const int x = mw.x + Rand(-3, 3), y = mw.y + Rand(-3, 3);
            what << "small move to " << x << "," << y;
            s.h.screen.MoveWindow(w, x, y, w->nextSibling, VTMove);
            mw.x = x, mw.y = y;
            break;
        }
        }
        std::string error = Check(s, before, resized);
        return error.empty() ? "" : what.str() + ": " + error;
    }
};

void BuildRandomTree(Runner& r, int count) {
    for (int k = 0; k < count; k++) {
        // The parent is drawn from the windows already made, so the tree has no cycles. The first
        // window has to be a child of the root.
        const int parent = k == 0 || r.Chance(45) ? -1 : r.Rand(0, k - 1);
        const int pw = parent < 0 ? r.s.m.width : r.s.m.win[size_t(parent)].w;
        const int ph = parent < 0 ? r.s.m.height : r.s.m.win[size_t(parent)].h;
        const int bw = r.Chance(50) ? 0 : r.Rand(1, 4);
        // 70 percent of the windows select both event kinds, 15 percent exposures only and 15
        // percent nothing, so that events sent without a selection are found as well.
        Mask mask = r.Chance(70) ? kExposeVisibility : r.Chance(50) ? ExposureMask : 0;
        const int i =
            r.s.Create(parent, r.Rand(-8, pw - 4), r.Rand(-8, ph - 4), r.Rand(1, 50), r.Rand(1, 40), bw, mask);
        WindowPtr w = r.s.Win(i);
        // Bit gravity is set on the server alone. The model needs none, as Check skips the
        // exposures of a resized subtree and the colours of a window do not depend on position.
        w->bitGravity = unsigned(r.Rand(0, 10));
        if (r.Chance(25)) {
            w->windowGravity = unsigned(r.Rand(0, 10));
            // Window gravity moves or unmaps children, which changes the model's geometry, so both
            // sides must hold the same value.
            r.s.m.win[size_t(i)].windowGravity = w->windowGravity;
        }
    }
}

// Builds a random tree per seed, maps its windows one at a time and then runs up to 160 random
// operations, with the full comparison after each. The small screen forces much overlap and
// clipping at the edges.
TEST(MiWinmgmt, RandomSequencesMatchTheOwnershipOracle) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Scene s(112, 84);
        Runner r(s, seed);
        BuildRandomTree(r, r.Rand(8, 50));
        std::vector<int> order(s.m.win.size());
        for (size_t k = 0; k < order.size(); k++) order[k] = int(k);
        // In a shuffled order a child may be mapped before its parent. It then becomes viewable
        // only when its last unmapped ancestor is mapped.
        std::shuffle(order.begin(), order.end(), r.rng);
        bool ok = true;
        for (int i : order) {
            // About 15 percent of the windows stay unmapped at first, which leaves work for the
            // map operation of the random steps.
            if (!r.Chance(85)) continue;
            Snapshot before = Take(s);
            s.h.ClearRecordings();
            MapWindow(s.Win(i), &s.h.client);
            s.m.win[size_t(i)].mapped = true;
            std::string error = Check(s, before, -1);
            if (!error.empty()) {
                ADD_FAILURE() << "map " << i << ": " << error;
                // After a mismatch the server and the model have parted, so later checks of this
                // seed would only repeat the error. The remaining seeds still run.
                ok = false;
                break;
            }
        }
        for (int step = 0; ok && step < 160; step++) {
            std::string error = r.Step(step);
            if (!error.empty()) {
                ADD_FAILURE() << error;
                break;
            }
        }
    }
}

// ---- Validation cases ------------------------------------------------------------

std::vector<BoxRecord> BoxesOf(const RegionRecord* r) {
    return regionmodel::Boxes(r);
}

// Takes the boxes by value, so the caller's list remains as the state from before the move.
std::vector<BoxRecord> Translated(std::vector<BoxRecord> boxes, int dx, int dy) {
    for (BoxRecord& b : boxes) b.x1 += dx, b.x2 += dx, b.y1 += dy, b.y2 += dy;
    return boxes;
}

// Fixed situations with exact expected values, each run on a Scene of its own. They look at things
// the random test does not compare, such as serial numbers, the number of copies and 16-bit
// limits.
TEST(MiWinmgmt, ValidationCases) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> run;
    };
    const Case cases[] = {
        {"a pure move of an unobscured window translates its subtree and sends no VisibilityNotify",
         [](Scene& s) {
             int w = s.Create(-1, 10, 10, 40, 30, 2, kExposeVisibility);
             int c = s.Create(w, 5, 5, 10, 10, 1, kExposeVisibility);
             // The child is mapped first, while its parent is still unmapped, so both become
             // viewable with the second call.
             MapWindow(s.Win(c), &s.h.client);
             MapWindow(s.Win(w), &s.h.client);
             auto clipW = BoxesOf(&s.Win(w)->clipList), borderW = BoxesOf(&s.Win(w)->borderClip);
             auto clipC = BoxesOf(&s.Win(c)->clipList);
             const CARD32 serialW = s.Win(w)->header.serialNumber, serialC = s.Win(c)->header.serialNumber;
             s.h.ClearRecordings();
             s.h.screen.MoveWindow(s.Win(w), 17, 15, s.Win(w)->nextSibling, VTMove);
             // From (10, 10) to (17, 15) is a shift of (7, 5). Comparing box lists rather than
             // pixels demands that the boxes themselves moved unchanged.
             EXPECT_EQ(BoxesOf(&s.Win(w)->clipList), Translated(clipW, 7, 5));
             EXPECT_EQ(BoxesOf(&s.Win(w)->borderClip), Translated(borderW, 7, 5));
             EXPECT_EQ(BoxesOf(&s.Win(c)->clipList), Translated(clipC, 7, 5));
             // Clip lists that only shifted still need new serial numbers, since the serial number
             // is how drawing code notices that a clip has changed.
             EXPECT_NE(s.Win(w)->header.serialNumber, serialW);
             EXPECT_NE(s.Win(c)->header.serialNumber, serialC);
             EXPECT_TRUE(s.h.EventsOfType(VisibilityNotify).empty());
             EXPECT_TRUE(s.h.exposed[s.Win(w)].Empty());
             EXPECT_TRUE(s.h.exposed[s.Win(c)].Empty());
             // A single copy carries the window together with its child.
             EXPECT_EQ(s.h.copyWindowCalls, 1);
         }},
        {"a window covered by a sibling gets visibility 2, an empty clip and one VisibilityNotify",
         [](Scene& s) {
             int a = s.Create(-1, 20, 20, 20, 20, 0, kExposeVisibility);
             int b = s.Create(-1, 10, 10, 50, 50, 1, 0);
             MapWindow(s.Win(a), &s.h.client);
             s.h.ClearRecordings();
             MapWindow(s.Win(b), &s.h.client);
             // The cover spans 10 to 62 with its border, so the window at 20 to 40 lies wholly
             // beneath it and is fully obscured, which is state 2.
             EXPECT_EQ(s.Win(a)->visibility, 2u);
             EXPECT_TRUE(RegionNil(&s.Win(a)->clipList));
             auto vis = s.h.EventsOfType(VisibilityNotify, s.Win(a)->header.id);
             ASSERT_EQ(vis.size(), 1u);
             EXPECT_EQ(vis[0]->u.visibility.state, 2);
             EXPECT_TRUE(s.h.EventsOfType(Expose, s.Win(a)->header.id).empty());
             s.h.ClearRecordings();
             UnmapWindow(s.Win(b), FALSE);
             EXPECT_TRUE(s.h.exposed[s.Win(a)] == s.h.Pix(&s.Win(a)->clipList));
             // With the cover gone all 20 x 20 pixels are visible again, and all of them were lost
             // before, so the exposure equals the clip.
             EXPECT_EQ(s.h.Pix(&s.Win(a)->clipList).Count(), 400u);
         }},
        {"circulating keeps the parent's clip list and serial number",
         [](Scene& s) {
             int p = s.Create(-1, 5, 5, 80, 60, 0, 0);
             int a = s.Create(p, 5, 5, 30, 30, 1, kExposeVisibility);
             int b = s.Create(p, 20, 20, 30, 30, 1, kExposeVisibility);
             MapWindow(s.Win(a), &s.h.client);
             MapWindow(s.Win(b), &s.h.client);
             MapWindow(s.Win(p), &s.h.client);
             // The parent's clip is its inside less the union of its children. Reordering the
             // children only hands the overlap from one to the other, so neither the clip nor the
             // serial number may change.
             auto clip = BoxesOf(&s.Win(p)->clipList);
             const CARD32 serial = s.Win(p)->header.serialNumber;
             ReflectStackChange(s.Win(a), s.Win(p)->firstChild, VTStack);
             EXPECT_EQ(s.Win(p)->firstChild, s.Win(a));
             EXPECT_EQ(BoxesOf(&s.Win(p)->clipList), clip);
             EXPECT_EQ(s.Win(p)->header.serialNumber, serial);
             // The two windows overlap, so raising one to the top leaves it unobscured (0) and the
             // other partly obscured (1).
             EXPECT_EQ(s.Win(b)->visibility, 1u);
             EXPECT_EQ(s.Win(a)->visibility, 0u);
         }},
        {"a shape wholly inside the visible area makes the window unobscured, wholly outside obscured",
         [](Scene& s) {
             int low = s.Create(-1, 10, 10, 40, 40, 0, kExposeVisibility);
             int cover = s.Create(-1, 30, 0, 60, 80, 0, 0);
             // One shape box lies wholly left of the border box: it holds no
             // pixel of the window and says nothing about its visibility.
             s.h.SetBoundingShape(s.Win(low), {BoxRecord{-20, 0, -10, 40}, BoxRecord{0, 0, 10, 40}}, true);
             s.h.screen.SetShape(s.Win(low));
             MapWindow(s.Win(cover), &s.h.client);
             MapWindow(s.Win(low), &s.h.client);
             // The second box covers screen x 10 to 20, left of the cover, which starts at 30. All
             // that the shape holds of the window is visible.
             EXPECT_EQ(s.Win(low)->visibility, 0u);
             s.h.SetBoundingShape(s.Win(low), {BoxRecord{25, 0, 40, 40}}, true);
             s.h.screen.SetShape(s.Win(low));
             // The box from 25 to 40 lies at screen x 35 to 50, completely under the cover.
             EXPECT_EQ(s.Win(low)->visibility, 2u);
             s.h.SetBoundingShape(s.Win(low), {BoxRecord{15, 0, 25, 40}}, true);
             s.h.screen.SetShape(s.Win(low));
             // The box from 15 to 25 lies at screen x 25 to 35, so the cover's edge at 30 cuts it
             // in two.
             EXPECT_EQ(s.Win(low)->visibility, 1u);
         }},
        {"a moved window with a parent-relative background and a tiled border repaints its whole border",
         [](Scene& s) {
             int w = s.Create(-1, 10, 10, 20, 20, 3, 0);
             int over = s.Create(-1, 25, 0, 30, 30, 0, 0);
             WindowPtr win = s.Win(w);
             // With a parent-relative background the tile origin, which the border shares, stays
             // with the parent. Moved border bits would therefore be out of phase with the tile,
             // so copying them is not enough.
             win->backgroundKind = BackgroundParentRelative;
             win->borderIsPixel = 0;
             MapWindow(win, &s.h.client);
             for (int obscured = 0; obscured < 2; obscured++) {
                 SCOPED_TRACE(obscured ? "partly obscured" : "unobscured");
                 if (obscured) MapWindow(s.Win(over), &s.h.client);
                 s.h.ClearRecordings();
                 // The second target differs from the first by one pixel in y, so both rounds
                 // really move the window.
                 s.h.screen.MoveWindow(win, 12, 11 + obscured, win->nextSibling, VTMove);
                 // The whole visible ring is wanted, not just the part outside the shifted old
                 // ring as in the general rule of Check.
                 PixSet ring = s.h.Pix(&win->borderClip).Minus(s.h.Pix(&win->insideRegion));
                 EXPECT_FALSE(ring.Empty());
                 EXPECT_TRUE(s.h.borderPainted[win] == ring) << Diff(s.h.borderPainted[win], ring);
             }
         }},
        {"a border edge beyond 32767 is cut at 32767",
         [](Scene& s) {
             // The outer right edge would be 31900 + 100 + 700 + 100 = 32800, past the largest
             // 16-bit coordinate. The box has to be cut there, not wrapped to a negative value.
             WindowPtr w = s.h.Create(&s.h.root, 31900, 50, 700, 100, 100, kExposeVisibility);
             MapWindow(w, &s.h.client);
             EXPECT_EQ(w->visibility, 0u);
             EXPECT_EQ(w->borderClip.extents.x2, 32767);
         }},
        {"a border width of 65535 is classified by its clamped box",
         [](Scene& s) {
             // The border reaches far beyond the top-left of the screen.
             WindowPtr w = s.h.Create(&s.h.root, 100 - 65535, 100 - 65535, 50, 50, 65535, kExposeVisibility);
             MapWindow(w, &s.h.client);
             EXPECT_EQ(w->visibility, 1u);
             EXPECT_EQ(BoxesOf(&w->borderClip), (std::vector<BoxRecord>{{0, 0, 32767, 32767}}));
             WindowPtr cover = s.h.Create(&s.h.root, 0, 0, 32767, 32767, 0, 0);
             MapWindow(cover, &s.h.client);
             EXPECT_EQ(w->visibility, 2u);
         }},
        {"a border width change to the present width does nothing",
         [](Scene& s) {
             int w = s.Create(-1, 10, 10, 20, 20, 3, kExposeVisibility);
             MapWindow(s.Win(w), &s.h.client);
             const CARD32 serial = s.Win(w)->header.serialNumber;
             s.h.ClearRecordings();
             s.h.screen.ChangeBorderWidth(s.Win(w), 3);
             EXPECT_EQ(s.Win(w)->header.serialNumber, serial);
             // The map itself must be empty: not even an empty exposure may be recorded.
             EXPECT_TRUE(s.h.exposed.empty());
         }},
        {"MarkUnrealizedWindow leaves the unmapped window's own clips unless from a configure",
         [](Scene& s) {
             int w = s.Create(-1, 10, 10, 20, 20, 0, 0);
             int c = s.Create(w, 0, 0, 5, 5, 0, 0);
             MapWindow(s.Win(c), &s.h.client);
             MapWindow(s.Win(w), &s.h.client);
             // The first argument is the window being handled, the second the one whose unmapping
             // caused it. When they are the same and the last argument is FALSE, its clips stay.
             miMarkUnrealizedWindow(s.Win(w), s.Win(w), FALSE);
             EXPECT_FALSE(RegionNil(&s.Win(w)->clipList));
             // A descendant of the unmapped window loses both clips even without a configure.
             miMarkUnrealizedWindow(s.Win(c), s.Win(w), FALSE);
             EXPECT_TRUE(RegionNil(&s.Win(c)->clipList));
             EXPECT_TRUE(RegionNil(&s.Win(c)->borderClip));
             miMarkUnrealizedWindow(s.Win(w), s.Win(w), TRUE);
             EXPECT_TRUE(RegionNil(&s.Win(w)->clipList));
             EXPECT_TRUE(RegionNil(&s.Win(w)->borderClip));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name of a case selects its screen size: "32767" gives a wide screen and "65535" one
        // that is large both ways. Changing a name can therefore change what the case tests.
        const bool wide = std::string(c.name).find("32767") != std::string::npos;
        const bool huge = std::string(c.name).find("65535") != std::string::npos;
        Scene s(wide || huge ? 32767 : 400, huge ? 32767 : 400);
        c.run(s);
    }
}

// ---- Bit and window gravity on a screen model -----------------------------------

// Content of a window pixel: its position inside the window, so moved bits
// can be told apart.
CARD32 Content(long x, long y) {
    // Values are distinct as long as x stays within 0 to 999. Position (3, 2) gives 102003.
    return CARD32(100000 + x + 1000 * y);
}

// For every bit gravity and four resizes, compares each visible pixel with the content that should
// have been moved there, and requires that a pixel be either kept or exposed, not both. The
// sibling on top makes part of the old content unavailable.
TEST(MiWinmgmt, BitGravityKeepsSurvivingPixelsAndExposesTheRest) {
    struct Resize {
        const char* name;
        int dx, dy, w, h;
    };
    const Resize resizes[] = {
        {"grow", 0, 0, 47, 39},
        {"shrink by odd amounts", 0, 0, 33, 23},
        {"grow and move", -6, 4, 50, 31},
        {"shrink and move", 5, -3, 30, 26},
    };
    for (unsigned g = ForgetGravity; g <= StaticGravity; g++) {
        for (const Resize& r : resizes) {
            SCOPED_TRACE("bit gravity " + std::to_string(g) + ", " + r.name);
            Scene s(120, 100);
            const int w = s.Create(-1, 30, 30, 40, 30, 2, kExposeVisibility);
            const int over = s.Create(-1, 55, 20, 30, 20, 0, 0);
            WindowPtr win = s.Win(w);
            win->bitGravity = g;
            // The window is mapped before its cover. Both must be visible before the content is
            // painted, so that only pixels in the current clip are drawn.
            MapWindow(win, &s.h.client);
            MapWindow(s.Win(over), &s.h.client);
            // The client draws every visible pixel.
            const long oldx = win->header.x, oldy = win->header.y;
            // Taken before the resize, since a pixel can survive only if it was visible in the old
            // clip.
            PixSet oldClip = s.h.Pix(&win->clipList);
            for (int y = 0; y < s.h.height; y++)
                for (int x = 0; x < s.h.width; x++)
                    if (oldClip.Has(x, y)) s.h.pixels[size_t(y) * s.h.width + x] = Content(x - oldx, y - oldy);
            s.h.ClearRecordings();
            s.h.screen.ResizeWindow(win, 30 + r.dx, 30 + r.dy, unsigned(r.w), unsigned(r.h), win->nextSibling);

            const long newx = win->header.x, newy = win->header.y;
            int nx, ny;
            // Gives the place where the old inside origin should land. For CenterGravity in "grow
            // and move" the size changes by 10 and 1 and the window moves by (-6, 4), so the bits
            // shift by -6 + 5 = -1 and 4 + 0 = 4.
            Gravitate(g, int(newx), int(newy), int(oldx), int(oldy), r.w - 40, r.h - 30, &nx, &ny);
            const long offx = nx - oldx, offy = ny - oldy;
            PixSet clip = s.h.Pix(&win->clipList);
            const PixSet& exposed = s.h.exposed[win];
            EXPECT_TRUE(exposed.SubsetOf(clip));
            size_t kept = 0;
            for (int y = 0; y < s.h.height; y++)
                for (int x = 0; x < s.h.width; x++) {
                    if (!clip.Has(x, y)) continue;
                    const CARD32 pixel = s.h.pixels[size_t(y) * s.h.width + x];
                    // Looks back to where this pixel's bits came from. With ForgetGravity nothing
                    // counts as kept, wherever the window went.
                    const bool survives = g != ForgetGravity && oldClip.Has(x - offx, y - offy);
                    if (survives) {
                        kept++;
                        ASSERT_FALSE(exposed.Has(x, y)) << "kept pixel exposed at " << x << "," << y;
                        ASSERT_EQ(pixel, Content(x - offx - oldx, y - offy - oldy)) << "at " << x << "," << y;
                    } else {
                        ASSERT_TRUE(exposed.Has(x, y)) << "lost pixel not exposed at " << x << "," << y;
                        ASSERT_EQ(pixel, InsideColour(w)) << "at " << x << "," << y;
                    }
                }
            if (g != ForgetGravity) {
                // Guards against an empty proof: if no pixel survived, the comparisons above would
                // have passed without testing any move.
                EXPECT_GT(kept, 0u);
            }
        }
    }
}

// Resizes a parent whose corner stays put and checks where a child with the given gravity ends up,
// while a second child with UnmapGravity has to disappear.
TEST(MiWinmgmt, WindowGravityMovesAndUnmapsChildren) {
    struct Case {
        const char* name;
        unsigned gravity;
        int dw, dh;
        int moveX, moveY;  // expected inside move relative to the parent
    };
    const Case cases[] = {
        {"East on growth", EastGravity, 10, 7, 10, 3},
        {"East on shrink truncates toward zero", EastGravity, -9, -7, -9, -3},
        {"Center", CenterGravity, 5, -5, 2, -2},
        {"SouthWest", SouthWestGravity, 4, 6, 0, 6},
        {"NorthWest stays", NorthWestGravity, 10, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(140, 120);
        const int p = s.Create(-1, 10, 10, 80, 70, 1, 0);
        const int child = s.Create(p, 20, 20, 20, 15, 1, kExposeVisibility | StructureNotifyMask);
        const int gone = s.Create(p, 50, 40, 10, 10, 0, StructureNotifyMask);
        s.Win(child)->windowGravity = c.gravity;
        s.Win(gone)->windowGravity = UnmapGravity;
        MapWindow(s.Win(child), &s.h.client);
        MapWindow(s.Win(gone), &s.h.client);
        MapWindow(s.Win(p), &s.h.client);
        WindowPtr cw = s.Win(child);
        const long oldx = cw->header.x, oldy = cw->header.y;
        PixSet oldClip = s.h.Pix(&cw->clipList);
        // The child's content is coded by position, so a child whose bits were repainted or copied
        // to the wrong place is found below.
        for (int y = 0; y < s.h.height; y++)
            for (int x = 0; x < s.h.width; x++)
                if (oldClip.Has(x, y)) s.h.pixels[size_t(y) * s.h.width + x] = Content(x - oldx, y - oldy);
        s.h.ClearRecordings();
        s.h.screen.ResizeWindow(s.Win(p), 10, 10, unsigned(80 + c.dw), unsigned(70 + c.dh), nullptr);

        // The parent's inside origin does not move, so the change in screen position equals the
        // expected move within the parent.
        EXPECT_EQ(cw->header.x - oldx, c.moveX);
        EXPECT_EQ(cw->header.y - oldy, c.moveY);
        EXPECT_FALSE(s.Win(gone)->mapped);
        auto unmaps = s.h.EventsOfType(UnmapNotify);
        // Both children select StructureNotify, so a count of one also proves that the other child
        // was not unmapped.
        ASSERT_EQ(unmaps.size(), 1u);
        EXPECT_EQ(unmaps[0]->u.unmapNotify.window, s.Win(gone)->header.id);
        // The flag tells clients that the unmap resulted from the parent's resize and not from a
        // request of its own.
        EXPECT_EQ(unmaps[0]->u.unmapNotify.fromConfigure, 1);
        auto gravity = s.h.EventsOfType(GravityNotify);
        // A child that gravity leaves in place, as in the NorthWest case, must get no
        // GravityNotify.
        EXPECT_EQ(gravity.size(), c.moveX || c.moveY ? 1u : 0u);
        // The child keeps its pixels and nothing of it is exposed.
        EXPECT_TRUE(s.h.exposed[cw].Empty());
        PixSet clip = s.h.Pix(&cw->clipList);
        for (int y = 0; y < s.h.height; y++)
            for (int x = 0; x < s.h.width; x++)
                if (clip.Has(x, y)) {
                    ASSERT_EQ(s.h.pixels[size_t(y) * s.h.width + x], Content(x - cw->header.x, y - cw->header.y))
                        << "at " << x << "," << y;
                }
    }
}

// The width changes by 39900, which does not fit into 16 bits. The children's positions must be
// computed with wider numbers, both on shrinking and on growing back.
TEST(MiWinmgmt, SizeChangesBeyond32767PlaceChildrenByGravity) {
    Scene s(200, 150);
    WindowPtr parent = s.h.Create(&s.h.root, 0, 0, 40000, 100, 1, 0);
    WindowPtr north = s.h.Create(parent, 30000, 10, 50, 20, 0, 0);
    WindowPtr east = s.h.Create(parent, 30000, 40, 50, 20, 0, 0);
    north->windowGravity = NorthGravity;
    east->windowGravity = EastGravity;
    parent->bitGravity = CenterGravity;
    MapWindow(north, &s.h.client);
    MapWindow(east, &s.h.client);
    MapWindow(parent, &s.h.client);
    s.h.ClearRecordings();
    s.h.screen.ResizeWindow(parent, 0, 0, 100, 100, nullptr);
    // North gravity takes half of the change, -39900 / 2 = -19950, and East takes all of it.
    EXPECT_EQ(north->originX, 30000 - 19950);
    EXPECT_EQ(east->originX, 30000 - 39900);
    // The origin 10050 within the parent plus the parent's border of 1.
    EXPECT_EQ(north->header.x, 10051);
    // Keeping children's bits off the border shifts regions by the whole
    // size change; the window's own regions must come through intact.
    EXPECT_EQ(BoxesOf(&parent->insideRegion), (std::vector<BoxRecord>{{1, 1, 101, 101}}));
    // Nothing of the old content lands in the small window.
    EXPECT_TRUE(s.h.exposed[parent] == s.h.Pix(&parent->clipList))
        << Diff(s.h.exposed[parent], s.h.Pix(&parent->clipList));
    // Growing by the same amount adds 19950 and 39900 again, so both children return exactly to
    // their first positions.
    s.h.screen.ResizeWindow(parent, 0, 0, 40000, 100, nullptr);
    EXPECT_EQ(north->originX, 30000);
    EXPECT_EQ(east->originX, 30000);
}

// ---- Save-unders ----------------------------------------------------------------------

TEST(MiWinmgmt, SaveUndersMarkCoveredWindowsAndDropTheirStorage) {
    Scene s(200, 150);
    s.h.screen.saveUnderSupport = 0x40;
    // The save-under window made below spans x 30 to 80 and y 30 to 70. It overlaps a, keeps and
    // quiet, but not far.
    WindowPtr a = s.h.Create(&s.h.root, 10, 10, 40, 40, 0, ExposureMask);
    WindowPtr keeps = s.h.Create(&s.h.root, 60, 10, 40, 40, 0, ExposureMask);
    WindowPtr far = s.h.Create(&s.h.root, 140, 100, 30, 30, 0, ExposureMask);
    WindowPtr quiet = s.h.Create(&s.h.root, 20, 60, 30, 30, 0, 0);
    keeps->backingStore = WhenMapped;
    for (WindowPtr w : {a, keeps, far, quiet}) MapWindow(w, &s.h.client);
    // keeps asks for storage of its own.
    (void)s.h.RecordAttributes(keeps, CWBackingStore);

    WindowPtr su = s.h.Create(&s.h.root, 30, 30, 50, 40, 0, 0);
    su->saveUnder = 1;
    // Cleared just before mapping, so that the counts below cover the attribute changes of this
    // one operation.
    s.h.ClearRecordings();
    MapWindow(su, &s.h.client);
    // The counter is global, so this relies on no save-under window being viewable when the test
    // starts.
    EXPECT_EQ(numSaveUndersViewable, 1);
    EXPECT_TRUE(a->underSaveUnder);
    EXPECT_TRUE(keeps->underSaveUnder);
    EXPECT_FALSE(far->underSaveUnder);
    EXPECT_FALSE(quiet->underSaveUnder);  // selects no exposures
    EXPECT_NE(a->backingStoreRecord, nullptr);
    // Counts changes whose mask is exactly CWBackingStore; a change combined with other bits would
    // not match.
    auto changed = [&](WindowPtr w) {
        return std::count(s.h.attributeChanges.begin(), s.h.attributeChanges.end(),
                          std::make_pair(w, CARD32{CWBackingStore}));
    };
    EXPECT_EQ(changed(a), 1);
    EXPECT_EQ(changed(keeps), 1);

    // Moving it away clears the marks; storage goes only where it was not wanted.
    s.h.ClearRecordings();
    // At x 120 to 170 and y 0 to 40 the window covers none of the others.
    s.h.screen.MoveWindow(su, 120, 0, su->nextSibling, VTMove);
    EXPECT_FALSE(a->underSaveUnder);
    EXPECT_FALSE(keeps->underSaveUnder);
    EXPECT_EQ(changed(a), 1);
    EXPECT_EQ(a->backingStoreRecord, nullptr);
    // This window has a backing store setting of its own, so losing the mark must not touch its
    // storage.
    EXPECT_EQ(changed(keeps), 0);
    EXPECT_NE(keeps->backingStoreRecord, nullptr);

    // Over far now; unmapping it clears that mark too.
    s.h.screen.MoveWindow(su, 130, 90, su->nextSibling, VTMove);
    EXPECT_TRUE(far->underSaveUnder);
    UnmapWindow(su, FALSE);
    EXPECT_FALSE(far->underSaveUnder);
    EXPECT_EQ(numSaveUndersViewable, 0);
}

// ---- Clip-change hook ---------------------------------------------------------------

std::vector<std::string> clipCalls;

TEST(MiWinmgmt, ClipNotifyHookRunsBeforeTheSavedSlot) {
    Scene s(100, 100);
    ScreenInfoRecord saved = screenInfo;
    // miClipNotify is given no screen, so this one has to be entered in screenInfo before the
    // call. The old contents are put back at the end because screenInfo is global.
    screenInfo.numScreens = 1;
    screenInfo.screens[0] = &s.h.screen;
    // Set before the hook is installed, so that this is the function the wrapper finds in the slot
    // and has to call after the hook.
    s.h.screen.ClipNotify = [](WindowPtr, int, int) { clipCalls.push_back("screen"); };
    serverGeneration++;
    miClipNotify([](WindowPtr, int, int) { clipCalls.push_back("hook"); });
    EXPECT_EQ(s.h.screen.ClipNotify, miClipNotifyWrapper);
    WindowPtr w = s.h.Create(&s.h.root, 10, 10, 20, 20, 0, 0);
    // Drops whatever calls creating the window may have caused, so that the first two entries stem
    // from mapping it.
    clipCalls.clear();
    MapWindow(w, &s.h.client);
    ASSERT_GE(clipCalls.size(), 2u);
    EXPECT_EQ(clipCalls[0], "hook");
    EXPECT_EQ(clipCalls[1], "screen");
    screenInfo = saved;
}

// ---- Deep trees ------------------------------------------------------------------------

struct DeepResult {
    // The starting values cannot pass the test: a run that stops early leaves ran false, a pixel
    // count of -1 and a visibility of 9, which is no valid state.
    bool ran = false;
    long deepestClip = -1;
    unsigned topVisibility = 9;
    bool marksCleared = false;
};

// Body of the thread with the small stack. It makes no gtest assertions itself but hands its
// findings back through the result, which the test checks after joining.
void* RunDeepTree(void* arg) {
    auto* result = static_cast<DeepResult*>(arg);
    constexpr int kDepth = 100000;
    Harness h(200, 150);
    // No recordings: a hundred thousand exposure maps would not fit.
    h.screen.WindowExposures = miWindowExposures;
    h.screen.PaintWindowBackground = [](WindowPtr, RegionPtr, int) {};
    h.screen.PaintWindowBorder = [](WindowPtr, RegionPtr, int) {};
    h.screen.saveUnderSupport = 0x40;
    WindowPtr parent = &h.root;
    WindowPtr top = nullptr;
    for (int k = 0; k < kDepth; k++) {
        // The first window sits at (20, 20) and each further one at (0, 0) in its parent with the
        // same size, so every window covers its parent completely and the deepest one owns all the
        // visible pixels.
        parent = h.Create(parent, k == 0 ? 20 : 0, k == 0 ? 20 : 0, 60, 50, 0, ExposureMask);
        if (!top) top = parent;
    }
    WindowPtr deepest = parent;
    // Maps from the bottom up and stops short of the top. None of these windows is viewable yet,
    // so the whole chain becomes viewable in the single call that follows.
    for (WindowPtr w = deepest; w != top; w = w->parent) MapWindow(w, &h.client);
    MapWindow(top, &h.client);
    WindowPtr over = h.Create(&h.root, 50, 40, 40, 40, 0, 0);
    // Together with saveUnderSupport this takes the save-under handling through the deep tree as
    // well.
    over->saveUnder = 1;
    MapWindow(over, &h.client);
    h.screen.MoveWindow(top, 25, 22, top->nextSibling, VTMove);
    h.screen.MoveWindow(over, 60, 45, over->nextSibling, VTMove);
    // Only the top window grows. Its child keeps its 60 x 50 size, so the chain below it does too.
    h.screen.ResizeWindow(top, 25, 22, 70, 55, top->nextSibling);
    result->deepestClip = long(FromRegion(&deepest->clipList, 200, 150).Count());
    result->topVisibility = top->visibility;
    result->marksCleared = !deepest->validation && !top->validation;
    // Unmapping the viewable chain has to walk it once more, so it is done before the run counts
    // as complete.
    UnmapWindow(top, FALSE);
    result->ran = true;
    return nullptr;
}

TEST(MiWinmgmt, DeeplyNestedWindowsNeedNoStack) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KiB for 100000 levels is less than 3 bytes per level, so a tree walk that recurses even
    // once per level would overflow the stack.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    DeepResult result;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, RunDeepTree, &result), 0);
    // The result lives on this function's stack, so the thread must have ended before it is read
    // or goes out of scope.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_TRUE(result.ran);
    // The save-under window covers part of the chain; the rest is visible.
    EXPECT_EQ(result.topVisibility, 1u);
    // The deepest window ends at x 25 to 85 and y 22 to 72, the covering one at x 60 to 100 and y
    // 45 to 85. They share 25 x 27 pixels, which leaves 3000 - 675 = 2325.
    EXPECT_EQ(result.deepestClip, 60L * 50 - 25L * 27);
    EXPECT_TRUE(result.marksCleared);
}

}  // namespace
