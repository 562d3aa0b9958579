#include "dix/dx_win.h"

// Screen-saver settings: the defaults are built in, and every generation
// starts from them.
CARD32 defaultScreenSaverTime = 600000;
CARD32 defaultScreenSaverInterval = 600000;
int defaultScreenSaverBlanking = PreferBlanking;
int defaultScreenSaverAllowExposures = AllowExposures;

CARD32 ScreenSaverTime = 600000;
CARD32 ScreenSaverInterval = 600000;
int ScreenSaverBlanking = PreferBlanking;
int ScreenSaverAllowExposures = AllowExposures;

int screenIsSaved = SaverOff;

// Until windows exist a screen has no root window: its WindowTable entry
// stays empty and there is nothing to map.
Bool CreateRootWindow(ScreenPtr) {
    return TRUE;
}

void InitRootWindow(WindowPtr) {}

// The screens have nothing to blank yet; only the saver's state is kept, so
// the wait and the end of a generation see it turn on and off.
void SaveScreens(int on, int) {
    screenIsSaved = (on == SaverOff) ? SaverOff : SaverOn;
}
