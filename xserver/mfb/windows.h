// The window procedures of a depth-1 screen. They keep padded, rotated
// copies of pixmap backgrounds and borders (in the window private) so
// that painting them is a plain 32-wide tile fill, and move window bits
// after a window moves.
#ifndef QZ_XSERVER_MFB_WINDOWS_H
#define QZ_XSERVER_MFB_WINDOWS_H

#include "misc.h"
#include "pixmapstr.h"
#include "regionstr.h"
#include "windowstr.h"

// Paint kinds of mfbPaintWindow.
constexpr int MFB_PAINT_BACKGROUND = 0;
constexpr int MFB_PAINT_BORDER = 1;

// Screen slots; all answer true.
Bool mfbCreateWindow(WindowPtr window);
Bool mfbDestroyWindow(WindowPtr window);
// Realigns the rotated copies to the window's new position and gives the
// window a new serial number.
Bool mfbPositionWindow(WindowPtr window, int x, int y);
// Makes, refreshes or drops the rotated copies as the changed background
// and border attributes in mask require.
Bool mfbChangeWindowAttributes(WindowPtr window, CARD32 mask);
Bool mfbMapWindow(WindowPtr window);
Bool mfbUnmapWindow(WindowPtr window);

// Moves the window's surviving bits from their place before the move: the
// old region (absolute, translated here in place) moved with the window and
// cut to the border clip is copied from where it was.
void mfbCopyWindow(WindowPtr window, PointRecord oldOrigin, RegionPtr oldRegion);

// The screen's PaintWindowBackground (what 0) and PaintWindowBorder (what
// 1): fills the region (absolute) with the window's background or border.
void mfbPaintWindow(WindowPtr window, RegionPtr region, int what);

#endif
