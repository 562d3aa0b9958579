// Input devices: the device record with its key, button, valuator and focus
// classes and its feedback records, and the global device table.
#ifndef QZ_INCLUDES_INPUT_DEVICE_RECORDS_H
#define QZ_INCLUDES_INPUT_DEVICE_RECORDS_H

#include <cstdint>
#include "basic_types.h"
#include "grab_records.h"
#include "event_records.h"

// The argument of a device procedure.
enum DeviceCommand { DeviceInit = 0, DeviceOn = 1, DeviceOff = 2, DeviceClose = 3 };

// The sync state of a device (SyncThawBoth is only asked for by AllowEvents).
enum DeviceSyncState {
    SyncNotGrabbed = 0,  // no active grab; as an AllowEvents request: replay
    SyncThawed = 1,
    SyncThawBoth = 2,
    SyncFreezeNext = 3,
    SyncFreezeBothNext = 4,
    SyncFrozen = 5,           // no event saved
    SyncFrozenWithEvent = 6,  // the freezing event is saved for replay
};

// Focus window markers besides a real window.
inline WindowPtr FocusNoneWin() {
    return nullptr;
}
inline WindowPtr FocusPointerRootWin() {
    return reinterpret_cast<WindowPtr>(std::uintptr_t{PointerRoot});
}
inline WindowPtr FocusFollowKeyboardWin() {
    return reinterpret_cast<WindowPtr>(std::uintptr_t{3});
}

constexpr int MaxInputDevices = 9;
constexpr int DownMapBytes = 32;  // a 256-bit map by key code or button
constexpr int ModifierCount = 8;  // Shift, Lock, Control, Mod1 ... Mod5

// Takes count events for device.
using ProcessInputProc = void (*)(ProtocolEvent* events, DeviceIntPtr device, int count);
// Answers Success or an error code.
using DeviceProc = int (*)(DeviceIntPtr device, int command);
using ActivateGrabProc = void (*)(DeviceIntPtr device, GrabPtr grab, TimeStamp time, Bool autoGrab);
using DeactivateGrabProc = void (*)(DeviceIntPtr device);
// Fills buffer with the kept positions from start to stop milliseconds;
// answers their number.
using GetMotionEventsProc = int (*)(DeviceIntPtr device, xTimecoord* buffer, CARD32 start, CARD32 stop,
                                    ScreenPtr screen);

// ---- Keys ----------------------------------------------------------------------
// The keyboard's keysym table: row r holds the keysyms of key code
// minKeyCode + r, mapWidth of them; 0 is NoSymbol.
struct KeySymMap {
    CARD32* map;  // owned; 32-bit keysyms
    KeyCode minKeyCode;
    KeyCode maxKeyCode;
    int mapWidth;
};

struct KeyClassRecord {
    CARD8 down[DownMapBytes];  // keys down by key code
    KeyCode* modifierKeyMap;   // 8 * maxKeysPerModifier key codes, 0 for an empty place; owned
    KeySymMap curKeySyms;
    int modifierKeyCount[ModifierCount];  // keys down per modifier
    CARD8 modifierMap[256];               // bit m: the key is a key of modifier m
    CARD8 maxKeysPerModifier;
    CARD16 state;  // modifier state
    CARD16 prevState;
};
using KeyClassPtr = KeyClassRecord*;

// ---- Buttons -------------------------------------------------------------------
struct ButtonClassRecord {
    CARD8 numButtons;
    CARD8 buttonsDown;
    CARD16 state;  // Button1Mask ... Button5Mask
    CARD32 motionMask;
    CARD8 down[DownMapBytes];  // physical buttons down
    CARD8 map[256];            // entry b (1 ... numButtons): logical button of b, 0 disabled
};
using ButtonClassPtr = ButtonClassRecord*;

// ---- Valuators -----------------------------------------------------------------
struct AxisRecord {
    int resolution;
    int minResolution;
    int maxResolution;
    int minValue;
    int maxValue;
};

// The axes and the axis values lie in the same block, after the record.
struct ValuatorClassRecord {
    GetMotionEventsProc GetMotionProc;
    int numMotionEvents;  // the most records GetMotionProc answers
    WindowPtr motionHintWindow;
    AxisRecord* axes;
    CARD16 numAxes;
    int* axisVal;
    CARD8 mode;  // 0 relative
};
using ValuatorClassPtr = ValuatorClassRecord*;

// ---- Focus ---------------------------------------------------------------------
struct FocusClassRecord {
    WindowPtr win;     // a window, or FocusNoneWin/FocusPointerRootWin/FocusFollowKeyboardWin
    int revert;        // RevertToNone, RevertToPointerRoot, RevertToParent
    TimeStamp time;    // of the last change
    WindowPtr* trace;  // owned
    int traceSize;     // entries allocated
    int traceGood;     // entries in use
};
using FocusClassPtr = FocusClassRecord*;

// Never made by this server.
struct ProximityClassRecord {
    char pad;
};
using ProximityClassPtr = ProximityClassRecord*;

// ---- Feedbacks -----------------------------------------------------------------
struct KeyboardControl {
    int click;                        // key-click percent
    int bell;                         // percent
    int bellPitch;                    // Hz
    int bellDuration;                 // ms
    Bool autoRepeat;                  // global auto-repeat
    CARD8 autoRepeats[DownMapBytes];  // per-key auto-repeat
    CARD32 leds;
    CARD8 id;
};

struct PointerControl {
    int num;  // acceleration numerator
    int den;  // acceleration denominator
    int threshold;
    CARD8 id;
};

struct IntegerControl {
    int resolution;
    int minValue;
    int maxValue;
    int integerDisplayed;
    CARD8 id;
};

struct StringControl {
    int maxSymbols;
    int numSymbolsSupported;
    int numSymbolsDisplayed;
    CARD32* symbolsSupported;  // owned keysyms
    CARD32* symbolsDisplayed;  // owned keysyms
    CARD8 id;
};

struct BellControl {
    int percent;
    int pitch;     // Hz
    int duration;  // ms
    CARD8 id;
};

struct LedControl {
    CARD32 ledValues;
    CARD32 ledMask;
    CARD8 id;
};

// Bell procedures: (volume percent, device, controls, a word the Bell
// request passes as 0).
using BellProcPtr = void (*)(int percent, DeviceIntPtr device, pointer controls, int unused);
using KbdCtrlProcPtr = void (*)(DeviceIntPtr device, KeyboardControl* controls);
using PtrCtrlProcPtr = void (*)(DeviceIntPtr device, PointerControl* controls);
using IntegerCtrlProcPtr = void (*)(DeviceIntPtr device, IntegerControl* controls);
using StringCtrlProcPtr = void (*)(DeviceIntPtr device, StringControl* controls);
using BellCtrlProcPtr = void (*)(DeviceIntPtr device, BellControl* controls);
using LedCtrlProcPtr = void (*)(DeviceIntPtr device, LedControl* controls);

// Each feedback list is newest first.
struct KeyboardFeedbackRecord {
    BellProcPtr BellProc;
    KbdCtrlProcPtr CtrlProc;
    KeyboardControl ctrl;
    KeyboardFeedbackRecord* next;
};
using KbdFeedbackPtr = KeyboardFeedbackRecord*;

struct PointerFeedbackRecord {
    PtrCtrlProcPtr CtrlProc;
    PointerControl ctrl;
    PointerFeedbackRecord* next;
};
using PtrFeedbackPtr = PointerFeedbackRecord*;

struct IntegerFeedbackRecord {
    IntegerCtrlProcPtr CtrlProc;
    IntegerControl ctrl;
    IntegerFeedbackRecord* next;
};
using IntegerFeedbackPtr = IntegerFeedbackRecord*;

struct StringFeedbackRecord {
    StringCtrlProcPtr CtrlProc;
    StringControl ctrl;
    StringFeedbackRecord* next;
};
using StringFeedbackPtr = StringFeedbackRecord*;

struct BellFeedbackRecord {
    BellProcPtr BellProc;
    BellCtrlProcPtr CtrlProc;
    BellControl ctrl;
    BellFeedbackRecord* next;
};
using BellFeedbackPtr = BellFeedbackRecord*;

struct LedFeedbackRecord {
    LedCtrlProcPtr CtrlProc;
    LedControl ctrl;
    LedFeedbackRecord* next;
};
using LedFeedbackPtr = LedFeedbackRecord*;

// ---- The device ------------------------------------------------------------------
struct InputDeviceRecord {
    pointer devicePrivate;              // the device layer's word
    ProcessInputProc processInputProc;  // where the device's events go now
    ProcessInputProc realInputProc;
    ProcessInputProc enqueueInputProc;
    Bool on;
    InputDeviceRecord* next;  // in the enabled or off list
    TimeStamp grabTime;
    Bool startAtInit;  // enable at start-up
    DeviceProc deviceProc;
    Bool initialized;    // DeviceInit answered Success
    GrabPtr activeGrab;  // &storedGrab while grabbed, or none
    Bool frozen;
    int syncState;               // a DeviceSyncState
    GrabPtr freezingGrab;        // a grab on another device that keeps this one frozen
    ProtocolEvent* savedEvents;  // owned
    int savedEventCount;
    Atom type;
    char* name;  // owned, or none
    CARD8 id;
    KeyCode activatingKey;
    Bool fromPassiveGrab;
    GrabRecord storedGrab;  // the copy an active grab points to
    ActivateGrabProc ActivateGrab;
    DeactivateGrabProc DeactivateGrab;
    KeyClassPtr key;
    ValuatorClassPtr valuator;
    ButtonClassPtr button;
    FocusClassPtr focus;
    ProximityClassPtr proximity;  // never made here
    KbdFeedbackPtr kbdfeed;
    PtrFeedbackPtr ptrfeed;
    IntegerFeedbackPtr intfeed;
    StringFeedbackPtr stringfeed;
    BellFeedbackPtr bell;
    LedFeedbackPtr leds;
};

// A device is frozen exactly when another device's grab holds it or its own
// state is one of the frozen states.
inline bool IsDeviceFrozen(const InputDeviceRecord* device) {
    return device->freezingGrab != nullptr || device->syncState >= SyncFrozen;
}

// The global device table.
struct InputInfoRecord {
    int numDevices;           // added this generation; the next device id
    DeviceIntPtr devices;     // enabled, newest first
    DeviceIntPtr offDevices;  // added but not enabled, newest first
    DeviceIntPtr keyboard;    // core keyboard
    DeviceIntPtr pointer;     // core pointer
};

extern InputInfoRecord inputInfo;

#endif
