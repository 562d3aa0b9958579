// The window-management procedures of a screen: marking, moving, resizing
// with bit and window gravity, shape and border-width changes, save-unders
// and clearing to the background. Each follows one pattern: mark the
// windows whose clips may change, change the geometry, validate, copy the
// bits that survive, then paint and expose the rest.
#ifndef QZ_MI_MIWINDOW_H
#define QZ_MI_MIWINDOW_H

#include "basic_types.h"
#include "screen_records.h"
#include "window_records.h"

// MarkWindow: gives an unmarked window a ValidateRecord holding its
// present absolute inside corner. Out of memory stops the server.
void miMarkWindow(WindowPtr window);
// MarkOverlappedWindows: marks window (and its viewable subtree) when
// first is window itself, and every viewable window from first on whose
// border region meets window's border extents, then the parent when
// anything was marked. layerWindow, when given, receives window.
Bool miMarkOverlappedWindows(WindowPtr window, WindowPtr first, WindowPtr* layerWindow);
// ChangeSaveUnder: folds the pending save-under count in and updates the
// save-under marks below window's siblings; TRUE when PostChangeSaveUnder
// must follow.
Bool miChangeSaveUnder(WindowPtr window, WindowPtr first);
// PostChangeSaveUnder: drops the backing storage of windows that lost
// their save-under mark and do not want backing store themselves.
void miPostChangeSaveUnder(WindowPtr window, WindowPtr first);
// MoveWindow: x, y are the new outer corner relative to the parent's
// inside; the window is restacked directly above nextSibling (none: the
// bottom).
void miMoveWindow(WindowPtr window, int x, int y, WindowPtr nextSibling, ValidateKind kind);
// ResizeWindow: new outer corner (relative to the parent's inside) and
// inside size; children move by window gravity, bits by bit gravity.
void miSlideAndSizeWindow(WindowPtr window, int x, int y, unsigned int width, unsigned int height,
                          WindowPtr nextSibling);
// GetLayerWindow: the window's first child (this server has one layer).
WindowPtr miGetLayerWindow(WindowPtr window);
// HandleValidateExposures: paints the border exposed and exposes the
// exposed regions of every marked window of the subtree, then frees their
// records.
void miHandleValidateExposures(WindowPtr window);
// SetShape: after the window's bounding or clip shape changed.
void miSetShape(WindowPtr window);
// ChangeBorderWidth: gives the window the new border width.
void miChangeBorderWidth(WindowPtr window, unsigned int width);
// MarkUnrealizedWindow: empties child's clips while window's subtree is
// unrealized (the window itself keeps them unless fromConfigure).
void miMarkUnrealizedWindow(WindowPtr child, WindowPtr window, Bool fromConfigure);
// ClearToBackground: x, y relative to the window; a width or height of 0
// reaches the window's right or bottom edge. With generateExposures the
// area is exposed (painted and Expose sent), else only painted.
void miClearToBackground(WindowPtr window, int x, int y, int width, int height, Bool generateExposures);

// Installs a clip-change hook: once per server generation every screen's
// ClipNotify slot is saved and replaced by miClipNotifyWrapper, which calls
// the hook and then the saved slot.
void miClipNotify(ClipNotifyProcPtr notify);
void miClipNotifyWrapper(WindowPtr window, int dx, int dy);

#endif
