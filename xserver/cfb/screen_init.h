// Screen set-up of the colour framebuffer: fills a screen record with the
// eight-bit procedures, the visuals and the generic defaults, and starts
// backing store.
#ifndef QZ_XSERVER_CFB_SCREEN_INIT_H
#define QZ_XSERVER_CFB_SCREEN_INIT_H

#include "basic_types.h"
#include "screen_records.h"

// The set-up the device layer calls: cfbSetupScreen, then
// cfbFinishScreenInit; false as soon as one fails. framebuffer is the
// first pixel row; rowWidth the row length in pixels.
[[nodiscard]] Bool cfb32ScreenInit(ScreenPtr screen, pointer framebuffer, int width, int height, int dpix, int dpiy,
                                   int rowWidth);
// The same set-up behind a one-line trace on standard output; nothing calls
// it.
[[nodiscard]] Bool cfbScreenInit(ScreenPtr screen, pointer framebuffer, int width, int height, int dpix, int dpiy,
                                 int rowWidth);

// Reserves the privates, takes the default colormap identifier, zeroes the
// white and black pixels and fills the framebuffer's 21 procedure slots.
[[nodiscard]] Bool cfbSetupScreen(ScreenPtr screen);
// Builds visuals and depths, runs the generic screen set-up, takes over
// CloseScreen and installs backing store.
[[nodiscard]] Bool cfbFinishScreenInit(ScreenPtr screen, pointer framebuffer, int width, int height, int dpix, int dpiy,
                                       int rowWidth);

// The screen's CloseScreen under the wrapping layers: releases the visual
// and depth arrays and the screen pixmap's header (the pixels belong to the
// device). TRUE.
Bool cfbCloseScreen(int index, ScreenPtr screen);

#endif
