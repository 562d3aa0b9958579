// Painting window backgrounds and borders on the eight-bit screen.
#ifndef QZ_XSERVER_CFB_CFBPNTWIN_H
#define QZ_XSERVER_CFB_CFBPNTWIN_H

#include "misc.h"
#include "regionstr.h"
#include "windowstr.h"

// Fills region (screen coordinates) with the window's background (what 0)
// or border (what 1).
void cfbPaintWindow(WindowPtr window, RegionPtr region, int what);

#endif
