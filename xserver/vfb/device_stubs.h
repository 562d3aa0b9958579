// Device hooks nothing in this server reaches: those of the first XTEST
// protocol and those an input extension would call.
#ifndef QZ_XSERVER_VFB_DEVICE_STUBS_H
#define QZ_XSERVER_VFB_DEVICE_STUBS_H

#include "input_device_records.h"
#include "basic_types.h"

// The first XTEST protocol's device hooks; they do nothing.
void XTestGetPointerPos(short* x, short* y);
void XTestJumpPointer(int x, int y, int deviceType);
void XTestGenerateEvent(int deviceType, int keycode, int keystate, int mousex, int mousey);

// Input-extension hooks; they do nothing.
void ChangeKeyboardDevice(DeviceIntPtr oldDevice, DeviceIntPtr newDevice);
int ChangePointerDevice(DeviceIntPtr oldDevice, DeviceIntPtr newDevice, unsigned char x, unsigned char y);
void CloseInputDevice(DeviceIntPtr device, ClientPtr client);
void AddOtherInputDevices();
void OpenInputDevice(DeviceIntPtr device, ClientPtr client, int* status);
// Input-extension requests this device refuses: BadMatch for every one.
int SetDeviceMode(ClientPtr client, DeviceIntPtr device, int mode);
int SetDeviceValuators(ClientPtr client, DeviceIntPtr device, int* valuators, int firstValuator, int numValuators);
int ChangeDeviceControl(ClientPtr client, DeviceIntPtr device, pointer control);

#endif
