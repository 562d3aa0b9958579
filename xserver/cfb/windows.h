// Window procedures of the eight-bit screen.
#ifndef QZ_XSERVER_CFB_WINDOWS_H
#define QZ_XSERVER_CFB_WINDOWS_H

#include "basic_types.h"
#include "region_records.h"
#include "window_records.h"

// Clears the window private: no fast tiles, rotation origin (0, 0).
Bool cfbCreateWindow(WindowPtr window);
// Releases the rotated tiles the private holds.
Bool cfbDestroyWindow(WindowPtr window);
Bool cfbMapWindow(WindowPtr window);
Bool cfbUnmapWindow(WindowPtr window);
// After a move: the rotated patterns follow the window (the border its
// pattern window).
Bool cfbPositionWindow(WindowPtr window, int x, int y);
// Keeps the rotated background and border in step with the window's new
// background or border (mask: the protocol's window value-mask bits).
Bool cfbChangeWindowAttributes(WindowPtr window, CARD32 mask);
// The window whose origin a window's patterns are aligned to: the window,
// or while its background is parent-relative its nearest ancestor whose
// background is not.
WindowPtr cfbPatternWindow(WindowPtr window);
// Moves the pixels of region (the window's area at its old place, screen
// coordinates; translated in place) with the window from its old inside
// origin to its present one, as far as the window's border clip shows
// them now.
void cfbCopyWindow(WindowPtr window, PointRecord oldOrigin, RegionPtr region);

#endif
