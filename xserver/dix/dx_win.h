// Windows: the root window of each screen and the screen saver.
#ifndef QZ_XSERVER_DIX_DX_WIN_H
#define QZ_XSERVER_DIX_DX_WIN_H

#include "dix.h"

// Builds the root window of the screen into WindowTable; false when it
// cannot be made.
[[nodiscard]] Bool CreateRootWindow(ScreenPtr screen);
// Gives a root window its cursor and background and maps it.
void InitRootWindow(WindowPtr root);

#endif
