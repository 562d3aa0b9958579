/*
 * Gives the device hooks bodies that read no argument and keep no state, so position and status
 * outputs stay as the caller set them. A pointer change reports Success; mode, valuator and
 * control requests answer BadMatch.
 */
#include "vfb/device_stubs.h"

void XTestGetPointerPos(short*, short*) {}

void XTestJumpPointer(int, int, int) {}

void XTestGenerateEvent(int, int, int, int, int) {}

void ChangeKeyboardDevice(DeviceIntPtr, DeviceIntPtr) {}

int ChangePointerDevice(DeviceIntPtr, DeviceIntPtr, unsigned char, unsigned char) {
    return Success;
}

void CloseInputDevice(DeviceIntPtr, ClientPtr) {}

void AddOtherInputDevices() {}

void OpenInputDevice(DeviceIntPtr, ClientPtr, int*) {}

int SetDeviceMode(ClientPtr, DeviceIntPtr, int) {
    return BadMatch;
}

int SetDeviceValuators(ClientPtr, DeviceIntPtr, int*, int, int) {
    return BadMatch;
}

int ChangeDeviceControl(ClientPtr, DeviceIntPtr, pointer) {
    return BadMatch;
}
