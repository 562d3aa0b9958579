// Input devices: the core keyboard and pointer of a generation.
#ifndef QZ_XSERVER_DIX_DX_DEVCS_H
#define QZ_XSERVER_DIX_DX_DEVCS_H

#include "misc.h"

// Initialises and turns on the devices the device layer added; Success, or
// an error when the core keyboard or pointer is missing.
[[nodiscard]] int InitAndStartDevices();
// Turns off and frees every device at the end of a generation.
void CloseDownDevices();

#endif
