#include "dix/dx_devcs.h"

#include "inputstr.h"

InputInfoRecord inputInfo;

// The keyboard controls every keyboard starts from; the command line turns
// global auto-repeat on.
KeyboardControl defaultKeyboardControl = {
    .click = 0,
    .bell = 50,
    .bellPitch = 400,
    .bellDuration = 100,
    .autoRepeat = FALSE,
    .autoRepeats = {},
    .leds = 0,
    .id = 0,
};

// The device layer adds no devices yet, so there is nothing to start or
// close.

int InitAndStartDevices() {
    return Success;
}

void CloseDownDevices() {}
