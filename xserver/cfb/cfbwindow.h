// Window procedures of the eight-bit screen.
#ifndef QZ_XSERVER_CFB_CFBWINDOW_H
#define QZ_XSERVER_CFB_CFBWINDOW_H

#include "misc.h"
#include "regionstr.h"
#include "windowstr.h"

// Sets up the window private: no fast tiles yet, aligned to the window.
Bool cfbCreateWindow(WindowPtr window);
// Releases the rotated tiles the private holds.
Bool cfbDestroyWindow(WindowPtr window);
Bool cfbMapWindow(WindowPtr window);
Bool cfbUnmapWindow(WindowPtr window);
Bool cfbPositionWindow(WindowPtr window, int x, int y);
Bool cfbChangeWindowAttributes(WindowPtr window, CARD32 mask);
// Moves the pixels of region (old screen coordinates) with the window from
// its old inside origin to its present one.
void cfbCopyWindow(WindowPtr window, PointRecord oldOrigin, RegionPtr region);

#endif
