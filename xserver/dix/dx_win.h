// Windows: the root window of each screen, the tree walks, the inside and
// border regions of a window, stacking and gravity, mapping and unmapping,
// the screen saver, and (for now) the least event delivery the window
// management code needs.
#ifndef QZ_XSERVER_DIX_DX_WIN_H
#define QZ_XSERVER_DIX_DX_WIN_H

#include "dix.h"
#include "events.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "dix/dxevents.h"

// ---- Root windows -------------------------------------------------------------
// Builds the root window of the screen into WindowTable; false when it
// cannot be made.
[[nodiscard]] Bool CreateRootWindow(ScreenPtr screen);
// Gives a root window its cursor and background and maps it.
void InitRootWindow(WindowPtr root);

// ---- Save-under bookkeeping ---------------------------------------------------
// Viewable save-under windows, and the change to that count not yet folded
// in by the screen's ChangeSaveUnder.
extern int numSaveUndersViewable;
extern int deltaSaveUndersViewable;

// ---- Tree walks ---------------------------------------------------------------
// Visits one window: answers TreeWalkStop, TreeWalkChildren (descend) or
// anything else (go on with the next sibling).
using VisitWindowProcPtr = int (*)(WindowPtr window, pointer data);
// Pre-order walk of window and its descendants, top to bottom, never
// leaving the subtree; TreeWalkStop when a visit stopped it, else
// TreeWalkDone (also for no window). Uses parent links, so the depth of the
// tree costs no stack.
int TraverseTree(WindowPtr window, VisitWindowProcPtr visit, pointer data);
// TraverseTree from the screen's root window (none yet: nothing to walk).
int WalkTree(ScreenPtr screen, VisitWindowProcPtr visit, pointer data);

// ---- Regions of a window ------------------------------------------------------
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

// ---- Stacking and gravity -----------------------------------------------------
// Restacks window directly above newNext (none: the bottom) and answers the
// topmost window whose place among its siblings changed (the window itself
// when nothing moved).
WindowPtr MoveWindowInStack(WindowPtr window, WindowPtr newNext);
// Where something anchored with gravity goes when a window whose inside
// corner moved from (oldx, oldy) to (x, y) changed size by (dw, dh); halves
// truncate toward zero. dw and dh are full integers, so size changes beyond
// 32767 still place things right.
void GravityTranslate(int x, int y, int oldx, int oldy, int dw, int dh, unsigned gravity, int* destx,
                      int* desty);
// After window moved by (dx, dy) and changed size by (dw, dh): moves the
// children by window gravity (GravityNotify for those whose origin
// changed), then recomputes the position and regions of every descendant
// and calls the screen's PositionWindow for each.
void ResizeChildrenWinSize(WindowPtr window, int dx, int dy, int dw, int dh);

// ---- Mapping ------------------------------------------------------------------
// Maps the window: realizes its mapped subtree when the parent is realized,
// then validates and exposes. Success.
int MapWindow(WindowPtr window, ClientPtr client);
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

#endif
