// The virtual framebuffer device's input side: a keyboard and a pointer
// that only injected input moves, their keymap, and the drain of the input
// event queue. InitInput, ProcessInputEvents and LegalModifier are declared
// in core_services.h.
#ifndef QZ_XSERVER_VFB_INPUT_DEVICES_H
#define QZ_XSERVER_VFB_INPUT_DEVICES_H

#include "core_services.h"
#include "input_device_records.h"

// The keyboard's keycodes and keysyms per keycode.
constexpr int VFB_MIN_KEYCODE = 8;
constexpr int VFB_MAX_KEYCODE = 255;
constexpr int VFB_GLYPHS_PER_KEY = 2;
constexpr int VFB_MAP_ENTRIES = 512;

// The pointer's buttons, mapped to themselves.
constexpr int VFB_BUTTON_COUNT = 3;
extern const CARD8 vfbButtonMap[VFB_BUTTON_COUNT + 1];

// Fills the keyboard's keysym map (keycodes 8 to 255, two keysyms each,
// in a static table cleared first) and its 256-byte modifier map: Shift
// 174, Control 175, Lock 176, Mod1 177. TRUE.
Bool GetLK201Mappings(KeySymMap* keySyms, CARD8* modifierMap);

// The two device procedures; any command answers Success, except a
// DeviceInit whose class records cannot be allocated (BadAlloc).
int vfbKeybdProc(DeviceIntPtr device, int command);
int vfbMouseProc(DeviceIntPtr device, int command);

#endif
