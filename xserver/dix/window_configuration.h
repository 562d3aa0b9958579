// Window configuration: restacking with gravity, ConfigureWindow (moves,
// resizes, border width, stacking with the redirect and resize-redirect
// events), CirculateWindow, ReparentWindow and the requests
// ReparentWindow (7), ConfigureWindow (12) and CirculateWindow (13).
#ifndef QZ_XSERVER_DIX_WINDOW_CONFIGURATION_H
#define QZ_XSERVER_DIX_WINDOW_CONFIGURATION_H

#include "core_services.h"
#include "window_records.h"

// ---- Stacking and gravity -----------------------------------------------------
// Restacks window directly above newNext (none: the bottom) and answers the
// topmost window whose place among its siblings changed (the window itself
// when nothing moved).
WindowPtr MoveWindowInStack(WindowPtr window, WindowPtr newNext);
// Where something anchored with gravity goes when a window whose inside
// corner moved from (oldx, oldy) to (x, y) changed size by (dw, dh); halves
// truncate toward zero. dw and dh are full integers, so size changes beyond
// 32767 still place things right.
void GravityTranslate(int x, int y, int oldx, int oldy, int dw, int dh, unsigned gravity, int* destx, int* desty);
// After window moved by (dx, dy) and changed size by (dw, dh): moves the
// children by window gravity (GravityNotify for those whose origin
// changed), then recomputes the position and regions of every descendant
// and calls the screen's PositionWindow for each.
void ResizeChildrenWinSize(WindowPtr window, int dx, int dy, int dw, int dh);

// ---- Configuration and reparenting ----------------------------------------------
// ConfigureWindow with the request's 16-bit mask and value list. Success or
// an X error code.
int ConfigureWindow(WindowPtr window, Mask mask, CARD32* values, ClientPtr client);
// RaiseLowest (0) or LowerHighest (1) among the parent's children. Success.
int CirculateWindow(WindowPtr parent, int direction, ClientPtr client);
// Moves the window under newParent with its outer corner at (x, y).
// Success, BadMatch or BadAlloc.
int ReparentWindow(WindowPtr window, WindowPtr newParent, int x, int y, ClientPtr client);

// ---- Requests ----------------------------------------------------------------------
int ProcReparentWindow(ClientPtr client);   //  7
int ProcConfigureWindow(ClientPtr client);  // 12
int ProcCirculateWindow(ClientPtr client);  // 13

#endif
