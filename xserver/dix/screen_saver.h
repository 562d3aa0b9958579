// The screen saver: its settings and state, the saver window with its
// invisible cursor and its logo, the changes of state that SaveScreens
// makes on every screen, and the requests SetScreenSaver (107),
// GetScreenSaver (108) and ForceScreenSaver (115). The settings and
// SaveScreens are declared in core_services.h.
#ifndef QZ_XSERVER_DIX_SCREEN_SAVER_H
#define QZ_XSERVER_DIX_SCREEN_SAVER_H

#include "core_services.h"
#include "client_records.h"
#include "window_records.h"

// ---- Screen saver state ------------------------------------------------------------
// How a screen is saved.
enum SaveKind : CARD8 { SaverBlanked = 0, SaverNotSaved = 1, SaverTiled = 2, SaverBlack = 3 };
struct ScreenSaverRecord {
    WindowPtr saverWindow;  // the saver window while one exists
    XID saverWindowId;      // reserved when the root is made
    CARD8 saveKind;
};
extern ScreenSaverRecord savedScreenInfo[MAXSCREENS];
// When non-zero the tiled saver draws the logo; built-in 1.
extern int logoScreenSaver;
// Makes and maps the saver window of the screen, of kind SaverTiled (the
// root's background and the logo) or SaverBlack; true when it exists and
// is mapped.
[[nodiscard]] Bool TileScreenSaver(int screenIndex, int kind);
// Draws the logo at a random place and size inside the part of the saver
// window that lies on the screen.
void DrawLogo(WindowPtr window);

// ---- Requests ----------------------------------------------------------------------
int ProcSetScreenSaver(ClientPtr client);    // 107
int ProcGetScreenSaver(ClientPtr client);    // 108
int ProcForceScreenSaver(ClientPtr client);  // 115

#endif
