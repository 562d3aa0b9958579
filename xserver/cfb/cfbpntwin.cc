#include "cfb/cfbpntwin.h"

// FIXME: solid and tiled window painting. Until it exists windows are not
// painted.
void cfbPaintWindow(WindowPtr, RegionPtr, int) {}
