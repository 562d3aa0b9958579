// Input devices: the device table of a generation, the construction of the
// devices' class and feedback records, their start-up and close-down, and
// the core requests that read and change the keyboard and pointer mappings
// and controls.
#ifndef QZ_XSERVER_DIX_DEVICES_H
#define QZ_XSERVER_DIX_DEVICES_H

#include "core_services.h"
#include "input_device_records.h"

// The controls new feedback records copy; a setting of -1 in a control
// request takes the value from here.
extern KeyboardControl defaultKeyboardControl;
extern PointerControl defaultPointerControl;
extern IntegerControl defaultIntegerControl;
extern BellControl defaultBellControl;
extern LedControl defaultLedControl;

// ---- For the device layer ------------------------------------------------------
// A new device on the off list, with the next id; none when nine devices
// exist already or no memory can be had. Its events are dropped until it
// is registered as a core device.
[[nodiscard]] DeviceIntPtr AddInputDevice(DeviceProc deviceProc, Bool autoStart);
// Make the device the core pointer or keyboard: its events go to the core's
// event processing, its grabs through the core's grab procedures.
void RegisterPointerDevice(DeviceIntPtr device);
void RegisterKeyboardDevice(DeviceIntPtr device);

// The class constructors; each answers FALSE when it cannot allocate and
// leaves the device without that class.
[[nodiscard]] Bool InitKeyClassDeviceStruct(DeviceIntPtr device, const KeySymMap* keySyms, const CARD8* modifierMap);
[[nodiscard]] Bool InitButtonClassDeviceStruct(DeviceIntPtr device, int numButtons, const CARD8* map);
[[nodiscard]] Bool InitValuatorClassDeviceStruct(DeviceIntPtr device, int numAxes, GetMotionEventsProc motionProc,
                                                 int numMotionEvents, int mode);
[[nodiscard]] Bool InitFocusClassDeviceStruct(DeviceIntPtr device);
[[nodiscard]] Bool InitKbdFeedbackClassDeviceStruct(DeviceIntPtr device, BellProcPtr bellProc,
                                                    KbdCtrlProcPtr controlProc);
[[nodiscard]] Bool InitPtrFeedbackClassDeviceStruct(DeviceIntPtr device, PtrCtrlProcPtr controlProc);
[[nodiscard]] Bool InitStringFeedbackClassDeviceStruct(DeviceIntPtr device, StringCtrlProcPtr controlProc,
                                                       int maxSymbols, int numSymbolsSupported, const CARD32* symbols);
[[nodiscard]] Bool InitBellFeedbackClassDeviceStruct(DeviceIntPtr device, BellProcPtr bellProc,
                                                     BellCtrlProcPtr controlProc);
[[nodiscard]] Bool InitLedFeedbackClassDeviceStruct(DeviceIntPtr device, LedCtrlProcPtr controlProc);
[[nodiscard]] Bool InitIntegerFeedbackClassDeviceStruct(DeviceIntPtr device, IntegerCtrlProcPtr controlProc);
// Buttons (map indexed from 1), two relative axes and a pointer feedback.
[[nodiscard]] Bool InitPointerDeviceStruct(DeviceIntPtr device, const CARD8* map, int numButtons,
                                           GetMotionEventsProc motionProc, PtrCtrlProcPtr controlProc,
                                           int numMotionEvents);
// Keys with their modifier map, focus and a keyboard feedback.
[[nodiscard]] Bool InitKeyboardDeviceStruct(DeviceIntPtr device, const KeySymMap* keySyms, const CARD8* modifierMap,
                                            BellProcPtr bellProc, KbdCtrlProcPtr controlProc);

// ---- For the rest of the server ------------------------------------------------
// Initialises and turns on the devices the device layer added; Success, or
// BadImplementation when the core keyboard or pointer does not end up on.
[[nodiscard]] int InitAndStartDevices();
[[nodiscard]] Bool EnableDevice(DeviceIntPtr device);
[[nodiscard]] Bool DisableDevice(DeviceIntPtr device);
// Closes and frees every device at the end of a generation.
void CloseDownDevices();
void RemoveDevice(DeviceIntPtr device);
[[nodiscard]] DeviceIntPtr LookupKeyboardDevice();
[[nodiscard]] DeviceIntPtr LookupPointerDevice();
[[nodiscard]] DeviceIntPtr LookupDevice(int id);
// The core pointer's motion buffer size, 0 without a core pointer.
[[nodiscard]] int NumMotionEvents();
// The core keyboard's key code range; the outputs stay as they are without
// a core keyboard.
void QueryMinMaxKeyCodes(KeyCode* minCode, KeyCode* maxCode);
// Copies the source rows into the destination map (whose range holds the
// source's), widening the whole destination when the source is wider.
// FALSE, with nothing changed, when the wider table cannot be allocated.
[[nodiscard]] Bool SetKeySymsMap(KeySymMap* dst, const KeySymMap* src);

// ---- Mappings and controls ------------------------------------------------------
// Writes a MappingNotify to every running client.
void SendMappingNotify(unsigned request, unsigned firstKeyCode, unsigned count);
// TRUE, with the value in *errorValue, when a non-zero entry of the map lies
// outside low ... high or occurs again later.
[[nodiscard]] Bool BadDeviceMap(const CARD8* map, int length, unsigned low, unsigned high, XID* errorValue);
// FALSE when a key of map1 that is down is not in the same modifier row of
// map2.
[[nodiscard]] Bool AllModifierKeysAreUp(DeviceIntPtr keyboard, const CARD8* map1, int perModifier1, const CARD8* map2,
                                        int perModifier2);
void NoteLedState(DeviceIntPtr keyboard, int led, Bool on);
// The number of set bits of a value mask.
[[nodiscard]] constexpr int Ones(unsigned long mask) {
    return __builtin_popcount(static_cast<CARD32>(mask));
}
// Clears the pointer's motion-hint window when this client asked for hints.
void MaybeStopHint(DeviceIntPtr pointerDevice, ClientPtr client);

int ProcGetMotionEvents(ClientPtr client);        // 39
int ProcQueryKeymap(ClientPtr client);            // 44
int ProcChangeKeyboardMapping(ClientPtr client);  // 100
int ProcGetKeyboardMapping(ClientPtr client);     // 101
int ProcChangeKeyboardControl(ClientPtr client);  // 102
int ProcGetKeyboardControl(ClientPtr client);     // 103
int ProcBell(ClientPtr client);                   // 104
int ProcChangePointerControl(ClientPtr client);   // 105
int ProcGetPointerControl(ClientPtr client);      // 106
int ProcSetPointerMapping(ClientPtr client);      // 116
int ProcGetPointerMapping(ClientPtr client);      // 117
int ProcSetModifierMapping(ClientPtr client);     // 118
int ProcGetModifierMapping(ClientPtr client);     // 119

#endif
