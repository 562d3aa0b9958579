// The virtual keyboard and pointer.
#include "vfb/input_devices.h"

#include <X11/keysym.h>

#include <cstring>
#include <iterator>

#include "dix/devices.h"
#include "dix/utilities.h"
#include "mi/event_queue.h"
#include "mi/pointer.h"
#include "screen_records.h"

// Provides the server's core pointer and keyboard without any hardware behind them. InitInput adds
// both devices with their procedures, and the core later calls those procedures with commands:
// DeviceInit builds the class records, DeviceOn and DeviceOff switch the device's flag. The
// keyboard's DeviceInit takes its keysyms and modifiers from GetLK201Mappings, which expands the
// compact key list into a static table. Events wait in the mi event queue until ProcessInputEvents
// drains it. Entry 0 of the button map is a filler, because buttons count from 1.
const CARD8 vfbButtonMap[VFB_BUTTON_COUNT + 1] = {0, 1, 2, 3};

namespace {

// The keysyms of one keycode; NoSymbol where the key has no second symbol
// (letters carry only their upper-case keysym).
struct KeyEntry {
    int keycode;
    CARD32 first;
    CARD32 second;
};

// The LK201 layout.
constexpr KeyEntry kLK201[] = {
    {86, XK_F1, NoSymbol},
    {87, XK_F2, NoSymbol},
    {88, XK_F3, NoSymbol},
    {89, XK_F4, NoSymbol},
    {90, XK_F5, NoSymbol},
    {100, XK_F6, NoSymbol},
    {101, XK_F7, NoSymbol},
    {102, XK_F8, NoSymbol},
    {103, XK_F9, NoSymbol},
    {104, XK_F10, NoSymbol},
    {113, XK_Escape, NoSymbol},
    {114, XK_F12, NoSymbol},
    {115, XK_F13, NoSymbol},
    {116, XK_F14, NoSymbol},
    {124, XK_Help, NoSymbol},
    {125, XK_Menu, NoSymbol},
    {128, XK_F17, NoSymbol},
    {129, XK_F18, NoSymbol},
    {130, XK_F19, NoSymbol},
    {131, XK_F20, NoSymbol},
    {138, XK_Find, NoSymbol},
    {139, XK_Insert, NoSymbol},
    {140, XK_Delete, NoSymbol},
    {141, XK_Select, NoSymbol},
    {142, XK_Prior, NoSymbol},
    {143, XK_Next, NoSymbol},
    {146, XK_KP_0, NoSymbol},
    {148, XK_KP_Decimal, NoSymbol},
    {149, XK_KP_Enter, NoSymbol},
    {150, XK_KP_1, NoSymbol},
    {151, XK_KP_2, NoSymbol},
    {152, XK_KP_3, NoSymbol},
    {153, XK_KP_4, NoSymbol},
    {154, XK_KP_5, NoSymbol},
    {155, XK_KP_6, NoSymbol},
    {156, XK_KP_Separator, NoSymbol},
    {157, XK_KP_7, NoSymbol},
    {158, XK_KP_8, NoSymbol},
    {159, XK_KP_9, NoSymbol},
    {160, XK_KP_Subtract, NoSymbol},
    {161, XK_KP_F1, NoSymbol},
    {162, XK_KP_F2, NoSymbol},
    {163, XK_KP_F3, NoSymbol},
    {164, XK_KP_F4, NoSymbol},
    {167, XK_Left, NoSymbol},
    {168, XK_Right, NoSymbol},
    {169, XK_Down, NoSymbol},
    {170, XK_Up, NoSymbol},
    {174, XK_Shift_L, NoSymbol},
    {175, XK_Control_L, NoSymbol},
    {176, XK_Caps_Lock, NoSymbol},
    {177, XK_Multi_key, XK_Meta_L},
    {188, XK_Delete, NoSymbol},
    {189, XK_Return, NoSymbol},
    {190, XK_Tab, NoSymbol},
    {191, XK_grave, XK_asciitilde},
    {192, XK_1, XK_exclam},
    {193, XK_Q, NoSymbol},
    {194, XK_A, NoSymbol},
    {195, XK_Z, NoSymbol},
    {197, XK_2, XK_at},
    {198, XK_W, NoSymbol},
    {199, XK_S, NoSymbol},
    {200, XK_X, NoSymbol},
    {201, XK_less, XK_greater},
    {203, XK_3, XK_numbersign},
    {204, XK_E, NoSymbol},
    {205, XK_D, NoSymbol},
    {206, XK_C, NoSymbol},
    {208, XK_4, XK_dollar},
    {209, XK_R, NoSymbol},
    {210, XK_F, NoSymbol},
    {211, XK_V, NoSymbol},
    {212, XK_space, NoSymbol},
    {214, XK_5, XK_percent},
    {215, XK_T, NoSymbol},
    {216, XK_G, NoSymbol},
    {217, XK_B, NoSymbol},
    {219, XK_6, XK_asciicircum},
    {220, XK_Y, NoSymbol},
    {221, XK_H, NoSymbol},
    {222, XK_N, NoSymbol},
    {224, XK_7, XK_ampersand},
    {225, XK_U, NoSymbol},
    {226, XK_J, NoSymbol},
    {227, XK_M, NoSymbol},
    {229, XK_8, XK_asterisk},
    {230, XK_I, NoSymbol},
    {231, XK_K, NoSymbol},
    {232, XK_comma, XK_less},
    {234, XK_9, XK_parenleft},
    {235, XK_O, NoSymbol},
    {236, XK_L, NoSymbol},
    {237, XK_period, XK_greater},
    {239, XK_0, XK_parenright},
    {240, XK_P, NoSymbol},
    {242, XK_semicolon, XK_colon},
    {243, XK_slash, XK_question},
    {245, XK_equal, XK_plus},
    {246, XK_bracketright, XK_braceright},
    {247, XK_backslash, XK_bar},
    {249, XK_minus, XK_underscore},
    {250, XK_bracketleft, XK_braceleft},
    {251, XK_apostrophe, XK_quotedbl},
};
// Catches a row lost or added by accident at compile time. It does not notice two rows with the
// same keycode; the later one would then win in GetLK201Mappings.
static_assert(std::size(kLK201) == 104);

// These keycodes must agree with the rows of kLK201 that carry Shift_L, Control_L, Caps_Lock and
// Multi_key/Meta_L. If a row moves to another keycode, its constant has to move too, or the
// modifier bit lands on the wrong key.
constexpr int kShiftKey = 174;
constexpr int kControlKey = 175;
constexpr int kLockKey = 176;
constexpr int kMod1Key = 177;

// The keyboard's keysym table, rebuilt at every device initialisation.
CARD32 keySymTable[VFB_MAP_ENTRIES];
// Indexed by the keycode itself, not by its distance from VFB_MIN_KEYCODE as keySymTable is.
CARD8 modifierTable[256];

// Shared tail of both device procedures. Commands other than on and off, such as a close, leave
// the flag as it was and still succeed.
int SetOnOff(DeviceIntPtr device, int command) {
    if (command == DeviceOn) device->on = TRUE;
    if (command == DeviceOff) device->on = FALSE;
    return Success;
}

}  // namespace

// The map handed out points into keySymTable, so the caller must not free it, and a further call
// rewrites the table under every earlier holder of that pointer. The modifier map is the caller's
// and must have room for 256 bytes.
Bool GetLK201Mappings(KeySymMap* keySyms, CARD8* modifierMap) {
    std::memset(modifierMap, 0, 256);
    modifierMap[kShiftKey] = ShiftMask;
    modifierMap[kControlKey] = ControlMask;
    modifierMap[kLockKey] = LockMask;
    modifierMap[kMod1Key] = Mod1Mask;
    keySyms->minKeyCode = VFB_MIN_KEYCODE;
    keySyms->maxKeyCode = VFB_MAX_KEYCODE;
    keySyms->mapWidth = VFB_GLYPHS_PER_KEY;
    // NoSymbol is zero, so clearing the table leaves each keycode without a row in kLK201, such as
    // 8 or 91, with no symbols.
    std::memset(keySymTable, 0, sizeof keySymTable);
    for (const KeyEntry& key : kLK201) {
        // Keycode 86 (F1) gives (86 - 8) * 2 = 156, so its keysyms go to entries 156 and 157. The
        // highest keycode, 255, would use 494 and 495, still inside the 512 entries.
        const int row = (key.keycode - VFB_MIN_KEYCODE) * VFB_GLYPHS_PER_KEY;
        keySymTable[row] = key.first;
        keySymTable[row + 1] = key.second;
    }
    keySyms->map = keySymTable;
    return TRUE;
}

int vfbKeybdProc(DeviceIntPtr device, int command) {
    if (command == DeviceInit) {
        // Only this small record is local; the keysyms it points to are static and outlive the
        // call.
        KeySymMap keySyms{};
        GetLK201Mappings(&keySyms, modifierTable);
        // The bell never sounds and the controls have no effect: the core
        // only stores them. A keyboard without its classes must not be
        // started, so a failed allocation is reported.
        if (!InitKeyboardDeviceStruct(device, &keySyms, modifierTable, NoopDDA, NoopDDA)) return BadAlloc;
        return Success;
    }
    return SetOnOff(device, command);
}

int vfbMouseProc(DeviceIntPtr device, int command) {
    if (command == DeviceInit) {
        // The count is 3 although the map has 4 entries, since the unused entry 0 is not a button.
        // Motion history comes from the mi pointer layer, so its procedure and buffer size must be
        // passed as a pair.
        if (!InitPointerDeviceStruct(device, vfbButtonMap, VFB_BUTTON_COUNT, miPointerGetMotionEvents, NoopDDA,
                                     miPointerGetMotionBufferSize())) {
            return BadAlloc;
        }
        return Success;
    }
    return SetOnOff(device, command);
}

// Runs after the screens have been added, because the pointer is attached to screen 0 below.
void InitInput(int, char**) {
    DeviceIntPtr pointerDevice = AddInputDevice(vfbMouseProc, TRUE);
    DeviceIntPtr keyboard = AddInputDevice(vfbKeybdProc, TRUE);
    // Without both devices the start-up refuses to go on (InitAndStartDevices).
    if (pointerDevice) RegisterPointerDevice(pointerDevice);
    if (keyboard) RegisterKeyboardDevice(keyboard);
    if (pointerDevice) miRegisterPointerDevice(screenInfo.screens[0], pointerDevice);
    // Keyboard first, pointer second. Both arguments have the same type, so the compiler would not
    // notice a swap.
    mieqInit(keyboard, pointerDevice);
}

// The queue is drained before the pointer update, so the displayed cursor follows the position
// left by the whole batch of events.
void ProcessInputEvents() {
    mieqProcessInputEvents();
    miPointerUpdate();
}

// Any key may serve as a modifier on either device, so neither argument is looked at.
Bool LegalModifier(unsigned int, DeviceIntPtr) {
    return TRUE;
}
