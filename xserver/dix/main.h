// The server's entry point: the display-number search and the server
// generations; screens and the pixmap padding table.
#ifndef QZ_XSERVER_DIX_MAIN_H
#define QZ_XSERVER_DIX_MAIN_H

#include "screen_records.h"

// Runs the whole server; the process's exit status.
int DixMain(int argc, char** argv);

// The default text font of every GC and the font of the root cursor.
extern const char defaultTextFont[];
extern const char defaultCursorFont[];
// The root window's cursor, made every generation.
extern CursorPtr rootCursor;

// Adds a screen during InitOutput: fills the padding table from the pixmap
// formats of screenInfo, then calls init. The new index, or -1 for a fourth
// screen, no memory, an invalid pixmap format or a failed init (the screen
// count and list are then as they were).
[[nodiscard]] int AddScreen(ScreenInitProcPtr init, int argc, char** argv);
// Frees a screen record and its private tables.
void FreeScreen(ScreenPtr screen);

#endif
