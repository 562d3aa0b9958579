// The sprite: the pointer's position, screen, window and cursor, its
// confinement, the time rule of device events, the crossing (Enter and
// Leave) and focus events, and the requests QueryPointer (38),
// WarpPointer (41), SetInputFocus (42), GetInputFocus (43) and
// RecolorCursor (96).
#ifndef QZ_XSERVER_DIX_SPRITE_H
#define QZ_XSERVER_DIX_SPRITE_H

#include "core_services.h"
#include "input_device_records.h"
#include "region_records.h"

// ---- The sprite --------------------------------------------------------------------
// Puts the sprite on the root window's screen at its centre.
void DefineInitialRootWindow(WindowPtr root);
// Moves the logical pointer to the event's position (clamped and written
// back) and finds the window under it; FALSE when that window changed (the
// crossing events were sent). Without an event only the window is looked
// up again.
Bool CheckMotion(xEvent* event);
// The window under the pointer may have changed.
void WindowsRestructured();
// The innermost window containing the point; rebuilds the sprite trace.
WindowPtr XYToWindow(int x, int y);
void ConfineCursorToWindow(WindowPtr window, Bool generateEvents, Bool confineToScreen);
void CheckPhysLimits(CursorPtr cursor, Bool generateEvents, Bool confineToScreen, ScreenPtr screen);
void ConfineToShape(RegionPtr shape, int* px, int* py);
// A pointer confinement involving the window may need redoing.
void CheckCursorConfinement(WindowPtr window);
void NewCurrentScreen(ScreenPtr screen, int x, int y);
void PostNewCursor();
void ChangeToCursor(CursorPtr cursor);
void WindowHasNewCursor(WindowPtr window);
[[nodiscard]] WindowPtr GetCurrentRootWindow();
[[nodiscard]] WindowPtr GetSpriteWindow();
[[nodiscard]] CursorPtr GetSpriteCursor();
void GetSpritePosition(int* px, int* py);
[[nodiscard]] Bool PointerConfinedToScreen();
// Feeds a motion to the root position (x, y) to the core pointer.
void SyntheticMotion(int x, int y);
// The time rule of device events.
void MonthChangedOrBadTime(xEvent* event);
void NoticeEventTime(xEvent* event);

// ---- Crossing and focus ---------------------------------------------------------------
void DoEnterLeaveEvents(WindowPtr from, WindowPtr to, int mode);
// from and to: windows or the markers FocusNoneWin() and FocusPointerRootWin().
void DoFocusEvents(DeviceIntPtr device, WindowPtr from, WindowPtr to, int mode);
[[nodiscard]] int SetInputFocus(ClientPtr client, DeviceIntPtr device, Window focusId, CARD8 revertTo, Time time,
                                Bool followOK);

// ---- Requests ------------------------------------------------------------------------
int ProcQueryPointer(ClientPtr client);   // 38
int ProcWarpPointer(ClientPtr client);    // 41
int ProcSetInputFocus(ClientPtr client);  // 42
int ProcGetInputFocus(ClientPtr client);  // 43
int ProcRecolorCursor(ClientPtr client);  // 96

#endif
