// Windows: the window blocks and their optional records, the root window
// of each screen, the tree walks, the inside and border regions of a
// window, creation, attributes and destruction, stacking and gravity,
// mapping and unmapping with save-unders and save sets. Stacking,
// configuration and reparenting are in dix/window_configuration.h, which
// comes along.
#ifndef QZ_XSERVER_DIX_WINDOWS_H
#define QZ_XSERVER_DIX_WINDOWS_H

#include "core_services.h"
#include "event_records.h"
#include "screen_records.h"
#include "window_records.h"
#include "dix/events.h"
#include "dix/window_configuration.h"

// ---- Settings ------------------------------------------------------------------
// When non-zero, the backing-store value of the root and of every window
// created without one (marked forced); built-in 0.
extern int defaultBackingStore;
// When non-zero the screens get no backing-store, respectively no
// save-under, support; built-in 0.
extern int disableBackingStore;
extern int disableSaveUnders;

// ---- Window blocks and optional records ----------------------------------------
// One block of the screen's total window size: the record, its private
// slots, the private areas (slots laid out, nothing else cleared); null
// when out of memory.
[[nodiscard]] WindowPtr AllocateWindow(ScreenPtr screen);
// The defaults of a new window's links, masks and flags; leaves parent,
// nextSibling, header, background and border alone.
void SetWindowToDefaults(WindowPtr window);
// The nearest proper ancestor with an optional record (never the window;
// not for roots).
[[nodiscard]] WindowPtr FindWindowWithOptional(WindowPtr window);
// Gives the window an optional record holding its inherited values; false
// when it had none and none could be allocated.
[[nodiscard]] Bool MakeWindowOptional(WindowPtr window);
// Frees the optional record when it holds only inherited or default values.
void CheckWindowOptionalNeed(WindowPtr window);
// Frees the optional record (its cursor reference too).
void DisposeWindowOptional(WindowPtr window);

// ---- Effective (inherited) values -----------------------------------------------
// The window's effective optional record: its own or the nearest ancestor's.
inline WindowOptPtr EffectiveOptional(WindowPtr window) {
    return window->optional ? window->optional : FindWindowWithOptional(window)->optional;
}
inline VisualID EffectiveVisual(WindowPtr window) {
    return EffectiveOptional(window)->visualId;
}
// None for an InputOnly window.
inline Colormap EffectiveColormap(WindowPtr window) {
    if (window->header.windowClass == InputOnly) return None;
    return EffectiveOptional(window)->colormapId;
}

// ---- Root windows -------------------------------------------------------------
// Builds the root window of the screen into WindowTable; false when it
// cannot be made.
[[nodiscard]] Bool CreateRootWindow(ScreenPtr screen);
// Gives a root window its cursor and background and maps it.
void InitRootWindow(WindowPtr root);
// Makes the 4x4 root tile the window's background; fatal when the pixmap
// or a scratch GC cannot be had.
void MakeRootTile(WindowPtr window);
// The saver window while the screen saver shows it on this root, else null.
[[nodiscard]] WindowPtr RealChildHead(WindowPtr window);

// ---- Save-under bookkeeping ---------------------------------------------------
// Viewable save-under windows, and the change to that count not yet folded
// in by the screen's ChangeSaveUnder.
extern int numSaveUndersViewable;
extern int deltaSaveUndersViewable;

// ---- Tree walks ---------------------------------------------------------------
// Visits one window: answers TreeWalkStop, TreeWalkChildren (descend) or
// anything else (go on with the next sibling).
using VisitWindowProcPtr = int (*)(WindowPtr window, pointer data);
// The pre-order walk of window and its descendants, top to bottom, never
// leaving the subtree, inlined for the window code's own loops: visit(child)
// answers as a VisitWindowProcPtr does. TreeWalkStop when a visit stopped
// it, else TreeWalkDone. Uses parent links, so the depth of the tree costs
// no stack.
template <class Visit>
inline int TraverseTree(WindowPtr window, Visit visit) {
    WindowPtr child = window;
    for (;;) {
        const int result = visit(child);
        if (result == TreeWalkStop) return TreeWalkStop;
        if (result == TreeWalkChildren && child->firstChild) {
            child = child->firstChild;
            continue;
        }
        while (!child->nextSibling && child != window) child = child->parent;
        if (child == window) return TreeWalkDone;
        child = child->nextSibling;
    }
}
// The same walk through a procedure and its data (no window: nothing to
// walk).
int TraverseTree(WindowPtr window, VisitWindowProcPtr visit, pointer data);
// TraverseTree from the screen's root window (none yet: nothing to walk).
int WalkTree(ScreenPtr screen, VisitWindowProcPtr visit, pointer data);
// The walk for loops that never stop: visit(child) answers whether to go
// down into child's children.
template <class Visit>
inline void VisitSubtree(WindowPtr window, Visit visit) {
    TraverseTree(window, [&visit](WindowPtr child) { return visit(child) ? TreeWalkChildren : TreeWalkSkipChildren; });
}

// ---- A window's clients -------------------------------------------------------
// The client whose id bits the resource id carries; none when that slot
// is empty.
inline ClientPtr ClientOfId(XID id) {
    const int index = CLIENT_ID(id);
    return index < MAXCLIENTS ? clients[index] : nullptr;
}

// The client that created the window.
inline ClientPtr WindowCreator(WindowPtr window) {
    return ClientOfId(window->header.id);
}

// Every client's event selection on the window, its creator's and the others'.
inline Mask AllEventMasks(WindowPtr window) {
    return window->eventMask | (window->optional ? window->optional->otherEventMasks : 0);
}

// ---- Regions of a window ------------------------------------------------------
// The window's bounding and clip shapes; none when it is not shaped.
inline RegionPtr BoundingShape(WindowPtr window) {
    return window->optional ? window->optional->boundingShape : nullptr;
}
inline RegionPtr ClipShape(WindowPtr window) {
    return window->optional ? window->optional->clipShape : nullptr;
}
// True when the window has a border: a non-zero border width or a clip shape.
bool HasBorder(WindowPtr window);
// region = the box (x, y, w, h; screen coordinates, sums in 32 bits) cut
// to window's inside region.
void ClippedRegionFromBox(WindowPtr window, RegionPtr region, int x, int y, int w, int h);
// Recomputes the inside region: the inside box cut to the parent's inside
// region, limited by the bounding and clip shapes.
void SetWinSize(WindowPtr window);
// Recomputes the border region: with a border, the border box cut to the
// parent's inside region, limited by the bounding shape and united with the
// inside region; without one, a copy of the inside region.
void SetBorderSize(WindowPtr window);
// A new region the caller destroys: the border clip cut to the inside
// region (the visible inside with the children's areas included).
[[nodiscard]] RegionPtr NotClippedByChildren(WindowPtr window);
// A new region the caller destroys: the inside box limited by the shapes,
// not clipped by the parent; null when out of memory.
[[nodiscard]] RegionPtr CreateUnclippedWinSize(WindowPtr window);
// For a realized window: whether (x, y) lies in its clip list, with box the
// rectangle holding it.
[[nodiscard]] Bool VisibleBoundingBoxFromPoint(WindowPtr window, int x, int y, BoxPtr box);
// True when the window is realized and (x, y) lies in its border clip.
[[nodiscard]] Bool PointInWindowIsVisible(WindowPtr window, int x, int y);

// ---- Creation, attributes, destruction ------------------------------------------
// Makes an unmapped window (x, y: outer corner relative to the parent's
// inside); null with *error set. The caller registers the resource. Value
// lists here and below hold one 32-bit word per mask bit, as on the wire.
[[nodiscard]] WindowPtr CreateWindow(Window id, WindowPtr parent, int x, int y, unsigned width, unsigned height,
                                     unsigned borderWidth, unsigned windowClass, Mask valueMask, CARD32* values,
                                     int depth, ClientPtr client, VisualID visual, int* error);
// Applies the attribute values in mask order; stops at the first error,
// keeping what changed before it. Success or an X error code.
int ChangeWindowAttributes(WindowPtr window, Mask valueMask, CARD32* values, ClientPtr client);
// Fills the 44-byte reply (sequence number included).
void GetWindowAttributes(WindowPtr window, ClientPtr client, xGetWindowAttributesReply* reply);
// The delete procedure of window resources (value a window; id 0 for a
// window never registered). Success.
int DeleteWindow(pointer value, XID id);
// Destroys every child, bottom of the stack first.
void DestroySubwindows(WindowPtr window, ClientPtr client);
// Destroys the window's descendants, deepest and highest first.
void CrushTree(WindowPtr window);
// Releases what a dying window holds (save sets, selections, events,
// regions, shapes, pixmaps, properties, the screen's data, the optional record).
void FreeWindowResources(WindowPtr window);
// GetGeometry of the drawable the current request names.
int GetGeometry(ClientPtr client, xGetGeometryReply* reply);

// ---- Mapping ------------------------------------------------------------------
// Maps the window: realizes its mapped subtree when the parent is realized,
// then validates and exposes; a map redirected to the parent's
// SubstructureRedirect client only sends MapRequest. Success.
int MapWindow(WindowPtr window, ClientPtr client);
// Maps the unmapped children, top first, validating once.
void MapSubwindows(WindowPtr parent, ClientPtr client);
// Unmaps the mapped children from the bottom up, validating once.
void UnmapSubwindows(WindowPtr parent);
// Takes the client's mapped windows whose parents belong to other clients
// off the screen, each parent's together (one validation, one round of
// exposures), so that freeing them afterwards costs no validation each.
void UnmapClientWindows(ClientPtr client);
// Returns a closing client's save-set windows to an ancestor of another
// client, mapped, and empties the set.
void HandleSaveSet(ClientPtr client);
// Unmaps a mapped child window. With fromConfigure the caller (a resize
// with Unmap window gravity) does the marking and validation. Success.
int UnmapWindow(WindowPtr window, Bool fromConfigure);
// Marks the mapped subtree realized and viewable.
void RealizeTree(WindowPtr window);
// Marks the realized subtree unrealized, saving backing-store contents and
// emptying the clips through the screen's MarkUnrealizedWindow.
void UnrealizeTree(WindowPtr window, Bool fromConfigure);

// ---- Events the window code raises --------------------------------------------
// VisibilityNotify with the window's present visibility.
void SendVisibilityNotify(WindowPtr window);

// ---- Requests ----------------------------------------------------------------------
int ProcCreateWindow(ClientPtr client);            //  1
int ProcChangeWindowAttributes(ClientPtr client);  //  2
int ProcGetWindowAttributes(ClientPtr client);     //  3
int ProcDestroyWindow(ClientPtr client);           //  4
int ProcDestroySubwindows(ClientPtr client);       //  5
int ProcChangeSaveSet(ClientPtr client);           //  6
int ProcMapWindow(ClientPtr client);               //  8
int ProcMapSubwindows(ClientPtr client);           //  9
int ProcUnmapWindow(ClientPtr client);             // 10
int ProcUnmapSubwindows(ClientPtr client);         // 11
int ProcGetGeometry(ClientPtr client);             // 14
int ProcQueryTree(ClientPtr client);               // 15

#endif
