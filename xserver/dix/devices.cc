/*
 * Keeps the server's input devices with their state and answers the core requests that read or
 * change it. A device starts on the off list in AddInputDevice, receives its key, button,
 * valuator, focus and feedback records from the Init functions, and moves to the running list when
 * EnableDevice succeeds. The shared inputInfo holds both lists and the core keyboard and pointer,
 * through which the request handlers reach their maps and controls. Those handlers check the
 * request length first, and the ones that change something validate before they store. A changed
 * mapping is announced to the running clients through SendMappingNotify.
 */
#include "dix/devices.h"

#include <X11/Xproto.h>

#include <algorithm>
#include <cstring>

#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "dix/events.h"
#include "dix/swap_replies.h"
#include "operating_system.h"
#include "window_records.h"

// Holds the running list, the off list, the two core devices and numDevices, which AddInputDevice
// uses both for its limit check and as the next device id. The core pointers refer to records
// owned by the lists, so they must be cleared whenever such a record is freed.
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
// Pointer feedbacks start from a copy of this record, and ProcChangePointerControl returns to its
// num, den or threshold when a client sends -1 for one of them.
PointerControl defaultPointerControl = {.num = 2, .den = 1, .threshold = 4, .id = 0};
IntegerControl defaultIntegerControl = {
    .resolution = 1000, .minValue = 0, .maxValue = 100, .integerDisplayed = 0, .id = 0};
BellControl defaultBellControl = {.percent = 50, .pitch = 400, .duration = 100, .id = 0};
LedControl defaultLedControl = {.ledValues = 0, .ledMask = 0xFFFFFFFF, .id = 0};

namespace {

// An int, so that the signed loop counters and the products with perModifier need no casts.
constexpr int kModifierCount = ModifierCount;

// A zero-filled block from the allocator, or null.
void* AllocZeroed(size_t bytes) {
    // The zero fill is part of the contract: the class initializers leave some fields unset, such
    // as the down bits of the buttons, and count on them being 0.
    void* block = Xalloc(bytes);
    if (block) std::memset(block, 0, bytes);
    return block;
}

// Unlinks device from the list; true when it was there.
bool Unlink(DeviceIntPtr* list, DeviceIntPtr device) {
    // link is the address of the pointer that leads to the current record, so the head and a
    // middle element are removed by the same store and no previous record has to be remembered.
    for (DeviceIntPtr* link = list; *link; link = &(*link)->next) {
        if (*link == device) {
            *link = device->next;
            device->next = nullptr;
            return true;
        }
    }
    return false;
}

// Compares addresses only, so device need not be initialized. An empty list gives false.
bool OnList(DeviceIntPtr list, DeviceIntPtr device) {
    for (DeviceIntPtr d = list; d; d = d->next)
        if (d == device) return true;
    return false;
}

// The feedback id: 0 for the first of its list, else one more than the head's.
template <typename Feedback>
CARD8 NextFeedbackId(const Feedback* head) {
    // New feedbacks are pushed at the front, so the head carries the latest id: the first gets 0,
    // the second 1, the third 2.
    return head ? static_cast<CARD8>(head->ctrl.id + 1) : 0;
}

// For feedback records that own no further memory. String feedbacks hold two arrays of their own
// and are freed by a separate loop in CloseDevice.
template <typename Feedback>
void FreeFeedbackList(Feedback* head) {
    while (head) {
        // Read before the record is freed, because next lies inside it.
        Feedback* next = head->next;
        Xfree(head);
        head = next;
    }
}

// Frees the record with everything hanging from it but does not touch inputInfo. The caller must
// have unlinked the device or saved its next pointer, and must see to it that no list or core
// pointer still leads here.
void CloseDevice(DeviceIntPtr device) {
    // The driver is told first, while all class records still exist. A device whose DeviceInit
    // failed or never ran gets no DeviceClose, and the result is ignored because the record goes
    // away in either case.
    if (device->initialized) (void)device->deviceProc(device, DeviceClose);
    Xfree(device->name);
    if (KeyClassPtr key = device->key) {
        Xfree(key->curKeySyms.map);
        Xfree(key->modifierKeyMap);
        Xfree(key);
    }
    // The axes and axis values lie in the same block as the valuator record, so this one call
    // releases all three.
    Xfree(device->valuator);
    Xfree(device->button);
    if (FocusClassPtr focus = device->focus) {
        Xfree(focus->trace);
        Xfree(focus);
    }
    Xfree(device->proximity);
    FreeFeedbackList(device->kbdfeed);
    FreeFeedbackList(device->ptrfeed);
    FreeFeedbackList(device->intfeed);
    for (StringFeedbackPtr s = device->stringfeed; s;) {
        StringFeedbackPtr next = s->next;
        Xfree(s->ctrl.symbolsSupported);
        Xfree(s->ctrl.symbolsDisplayed);
        Xfree(s);
        s = next;
    }
    FreeFeedbackList(device->bell);
    FreeFeedbackList(device->leds);
    Xfree(device->savedEvents);
    Xfree(device);
}

// Builds the modifier key map from the modifier bits of key codes 8 ... 255:
// each modifier's keys in increasing order, unused places 0.
bool InitModMap(KeyClassPtr key) {
    // The first pass only counts. The modifier with the most keys sets the width of every row:
    // with codes 50 and 62 on modifier 0 and code 37 on modifier 2, perModifier becomes 2.
    int count[kModifierCount] = {};
    int perModifier = 0;
    for (int code = 8; code < 256; code++) {
        for (int m = 0; m < kModifierCount; m++) {
            if ((key->modifierMap[code] & (1u << m)) && ++count[m] > perModifier) perModifier = count[m];
        }
    }
    // Eight rows of equal width, 16 bytes in the example. When no key has a modifier bit the size
    // is 0, the map stays null and the width is 0, a valid state that readers recognize by the
    // width.
    const size_t bytes = size_t{kModifierCount} * static_cast<size_t>(perModifier);
    KeyCode* map = nullptr;
    if (bytes) {
        map = static_cast<KeyCode*>(AllocZeroed(bytes));
        if (!map) return false;
    }
    // The second pass fills each row from the left, used[m] being the next free place. The example
    // gives 50, 62 in row 0 and 37, 0 in row 2. A code with several modifier bits is entered in
    // several rows.
    int used[kModifierCount] = {};
    for (int code = 8; code < 256; code++) {
        for (int m = 0; m < kModifierCount; m++) {
            if (key->modifierMap[code] & (1u << m)) map[m * perModifier + used[m]++] = static_cast<KeyCode>(code);
        }
    }
    // The old map is released only after the new one is complete, so a failed allocation leaves
    // the key class as it was.
    Xfree(key->modifierKeyMap);
    key->modifierKeyMap = map;
    // Fits in a CARD8, as a row can hold at most the 248 codes from 8 to 255.
    key->maxKeysPerModifier = static_cast<CARD8>(perModifier);
    return true;
}

}  // namespace

// ---- Devices ----------------------------------------------------------------------

DeviceIntPtr AddInputDevice(DeviceProc deviceProc, Bool autoStart) {
    // Null means the device table is full or memory ran out. The count is raised only once the
    // record exists, so a failure uses up no id.
    if (inputInfo.numDevices >= MaxInputDevices) return nullptr;
    auto* device = static_cast<DeviceIntPtr>(AllocZeroed(sizeof(InputDeviceRecord)));
    if (!device) return nullptr;
    device->name = nullptr;
    device->type = 0;
    device->id = static_cast<CARD8>(inputInfo.numDevices++);
    device->on = FALSE;
    // Events are dropped until the device becomes a core device.
    device->processInputProc = NoopDDA;
    device->realInputProc = NoopDDA;
    device->enqueueInputProc = EnqueueEvent;
    device->deviceProc = deviceProc;
    device->startAtInit = autoStart;
    device->frozen = FALSE;
    device->syncState = SyncNotGrabbed;
    device->freezingGrab = nullptr;
    device->savedEvents = nullptr;
    device->savedEventCount = 0;
    device->activeGrab = nullptr;
    device->grabTime = currentTime;
    device->fromPassiveGrab = FALSE;
    // Pushed at the front, so InitAndStartDevices meets the devices from the newest to the oldest.
    device->next = inputInfo.offDevices;
    inputInfo.offDevices = device;
    return device;
}

namespace {

// Gives an unnamed core device its default name; it stays unnamed when the
// copy cannot be made.
void NameDevice(DeviceIntPtr device, const char* name) {
    // A name that is already set is kept, which also makes registering the same device twice
    // harmless to its name.
    if (device->name) return;
    const size_t length = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(Xalloc(length));
    if (!copy) return;
    std::memcpy(copy, name, length);
    device->name = copy;
}

}  // namespace

// Makes the device the core pointer in place of an earlier one, and replaces the procedures that
// dropped its events. It does not start the device: InitAndStartDevices does that and then checks
// that the core pointer is running.
void RegisterPointerDevice(DeviceIntPtr device) {
    inputInfo.pointer = device;
    device->processInputProc = ProcessPointerEvent;
    device->realInputProc = ProcessPointerEvent;
    device->ActivateGrab = ActivatePointerGrab;
    device->DeactivateGrab = DeactivatePointerGrab;
    NameDevice(device, "pointer");
}

// The keyboard counterpart of RegisterPointerDevice. The keyboard handlers also need a key class
// and a keyboard feedback, which InitKeyboardDeviceStruct supplies.
void RegisterKeyboardDevice(DeviceIntPtr device) {
    inputInfo.keyboard = device;
    device->processInputProc = ProcessKeyboardEvent;
    device->realInputProc = ProcessKeyboardEvent;
    device->ActivateGrab = ActivateKeyboardGrab;
    device->DeactivateGrab = DeactivateKeyboardGrab;
    NameDevice(device, "keyboard");
}

// Works in two passes, so every device has had its DeviceInit before the first one is turned on.
// The result speaks only for the core keyboard and pointer: other devices may fail without failing
// the start.
int InitAndStartDevices() {
    for (DeviceIntPtr d = inputInfo.offDevices; d; d = d->next)
        d->initialized = d->deviceProc(d, DeviceInit) == Success;
    for (DeviceIntPtr d = inputInfo.offDevices; d;) {
        // EnableDevice moves d to the running list and overwrites its next pointer, so the rest of
        // the off list must be remembered first.
        DeviceIntPtr next = d->next;
        // A device that refuses to start stays on the off list. The refusal is noticed only if it
        // is a core device, by the two checks below.
        if (d->initialized && d->startAtInit) (void)EnableDevice(d);
        d = next;
    }
    if (!inputInfo.keyboard || !OnList(inputInfo.devices, inputInfo.keyboard)) return BadImplementation;
    if (!inputInfo.pointer || !OnList(inputInfo.devices, inputInfo.pointer)) return BadImplementation;
    return Success;
}

// Accepts only an initialized device from the off list, so enabling a running device returns FALSE
// and does not reach the driver again.
Bool EnableDevice(DeviceIntPtr device) {
    if (!device->initialized || !OnList(inputInfo.offDevices, device)) return FALSE;
    // Asked before the lists change: if the driver refuses, the device is still properly on the
    // off list and can be tried again.
    if (device->deviceProc(device, DeviceOn) != Success) return FALSE;
    (void)Unlink(&inputInfo.offDevices, device);
    device->next = inputInfo.devices;
    inputInfo.devices = device;
    return TRUE;
}

// The driver's answer to DeviceOff is ignored, and the device moves to the off list regardless. It
// stays initialized, so EnableDevice can start it again. FALSE means that it was not running.
Bool DisableDevice(DeviceIntPtr device) {
    if (!OnList(inputInfo.devices, device)) return FALSE;
    (void)device->deviceProc(device, DeviceOff);
    (void)Unlink(&inputInfo.devices, device);
    device->next = inputInfo.offDevices;
    inputInfo.offDevices = device;
    return TRUE;
}

void CloseDownDevices() {
    for (DeviceIntPtr d = inputInfo.devices; d;) {
        // CloseDevice frees d, so its successor is taken beforehand. The devices are not unlinked
        // one by one, since the whole table is reset at the end.
        DeviceIntPtr next = d->next;
        CloseDevice(d);
        d = next;
    }
    for (DeviceIntPtr d = inputInfo.offDevices; d;) {
        DeviceIntPtr next = d->next;
        CloseDevice(d);
        d = next;
    }
    // The table would otherwise point at freed records until the next
    // generation's InitEvents clears it.
    inputInfo = InputInfoRecord{};
}

// Unlinks the device from whichever list has it before anything is freed. A device on neither list
// is only reported: it is not closed, and the count stays unchanged.
void RemoveDevice(DeviceIntPtr device) {
    if (!Unlink(&inputInfo.devices, device) && !Unlink(&inputInfo.offDevices, device)) {
        ErrorF("Internal Error! Attempt to remove a non-existent device\n");
        return;
    }
    // Cleared before the record is freed, so later requests find no core device and answer
    // BadImplementation instead of reading freed memory.
    if (inputInfo.keyboard == device) inputInfo.keyboard = nullptr;
    if (inputInfo.pointer == device) inputInfo.pointer = nullptr;
    CloseDevice(device);
    inputInfo.numDevices--;
}

DeviceIntPtr LookupKeyboardDevice() {
    return inputInfo.keyboard;
}

DeviceIntPtr LookupPointerDevice() {
    return inputInfo.pointer;
}

DeviceIntPtr LookupDevice(int id) {
    // Compared in the width of the stored id. Running devices are searched before those that are
    // off, and null means that neither list has the id.
    const CARD8 wanted = static_cast<CARD8>(id);
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next)
        if (d->id == wanted) return d;
    for (DeviceIntPtr d = inputInfo.offDevices; d; d = d->next)
        if (d->id == wanted) return d;
    return nullptr;
}

// The size of the motion history, in events. It is 0 when there is no core pointer or the pointer
// has no valuators, so callers need no check of their own.
int NumMotionEvents() {
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    return pointerDevice && pointerDevice->valuator ? pointerDevice->valuator->numMotionEvents : 0;
}

void QueryMinMaxKeyCodes(KeyCode* minCode, KeyCode* maxCode) {
    DeviceIntPtr keyboard = inputInfo.keyboard;
    // Without a core keyboard or key class both outputs are left untouched, so the caller has to
    // set them beforehand if it needs defined values.
    if (!keyboard || !keyboard->key) return;
    *minCode = keyboard->key->curKeySyms.minKeyCode;
    *maxCode = keyboard->key->curKeySyms.maxKeyCode;
}

// ---- Classes ----------------------------------------------------------------------

Bool SetKeySymsMap(KeySymMap* dst, const KeySymMap* src) {
    // A reversed range stands for no rows at all. ProcChangeKeyboardMapping produces one for a
    // count of 0, and the table then stays as it is. Otherwise the range of src must lie within
    // that of dst: nothing here checks it, and the row offsets rely on it.
    if (src->maxKeyCode < src->minKeyCode) return TRUE;
    const size_t srcWidth = static_cast<size_t>(src->mapWidth);
    // Both ends belong to the range, so codes 8 to 255 make 248 rows.
    const size_t srcRows = size_t{src->maxKeyCode} - src->minKeyCode + 1;
    // A narrower source keeps the width of dst and clears the rest of each row it touches. With
    // dst starting at code 8 with width 4 and src at code 38 with width 2, the row begins at word
    // 30 * 4 = 120: words 120 and 121 are copied, 122 and 123 become 0.
    if (src->mapWidth < dst->mapWidth) {
        const size_t dstWidth = static_cast<size_t>(dst->mapWidth);
        for (size_t r = 0; r < srcRows; r++) {
            CARD32* row = dst->map + (size_t{src->minKeyCode} - dst->minKeyCode + r) * dstWidth;
            if (srcWidth) std::memcpy(row, src->map + r * srcWidth, srcWidth * sizeof(CARD32));
            std::memset(row + srcWidth, 0, (dstWidth - srcWidth) * sizeof(CARD32));
        }
        return TRUE;
    }
    // A wider source widens the whole table, since all rows share one width. Rows outside the
    // source range keep their symbols on the left and get zeros on the right.
    if (src->mapWidth > dst->mapWidth) {
        const size_t dstRows = size_t{dst->maxKeyCode} - dst->minKeyCode + 1;
        auto* wider = static_cast<CARD32*>(AllocZeroed(dstRows * srcWidth * sizeof(CARD32)));
        // Nothing in dst has changed yet, so after FALSE the old table is still complete and
        // usable.
        if (!wider) return FALSE;
        const size_t oldWidth = static_cast<size_t>(dst->mapWidth);
        // A new key class arrives with a null map of width 0 and has nothing to carry over. This
        // is how InitKeyClassDeviceStruct obtains its first table.
        if (dst->map && oldWidth) {
            for (size_t r = 0; r < dstRows; r++)
                std::memcpy(wider + r * srcWidth, dst->map + r * oldWidth, oldWidth * sizeof(CARD32));
        }
        Xfree(dst->map);
        dst->map = wider;
        dst->mapWidth = src->mapWidth;
    }
    // Both widths are equal here, so the rows lie one after another in the same layout and a
    // single copy moves them all.
    if (srcWidth) {
        std::memcpy(dst->map + (size_t{src->minKeyCode} - dst->minKeyCode) * srcWidth, src->map,
                    srcRows * srcWidth * sizeof(CARD32));
    }
    return TRUE;
}

Bool InitKeyClassDeviceStruct(DeviceIntPtr device, const KeySymMap* keySyms, const CARD8* modifierMap) {
    auto* key = static_cast<KeyClassPtr>(AllocZeroed(sizeof(KeyClassRecord)));
    if (!key) return FALSE;
    // The empty table of width 0 makes SetKeySymsMap allocate one for the whole code range
    // whenever the source has a width above 0.
    key->curKeySyms.map = nullptr;
    key->curKeySyms.mapWidth = 0;
    key->curKeySyms.minKeyCode = keySyms->minKeyCode;
    key->curKeySyms.maxKeyCode = keySyms->maxKeyCode;
    key->modifierKeyMap = nullptr;
    // With a null modifier map the bits stay zero, and InitModMap then builds a mapping without
    // modifiers.
    if (modifierMap) std::memcpy(key->modifierMap, modifierMap, sizeof key->modifierMap);
    if (!SetKeySymsMap(&key->curKeySyms, keySyms) || !InitModMap(key)) {
        Xfree(key->curKeySyms.map);
        Xfree(key->modifierKeyMap);
        Xfree(key);
        return FALSE;
    }
    // Attached only when both maps are complete, so after a failure the device never holds a
    // half-built key class.
    device->key = key;
    return TRUE;
}

Bool InitButtonClassDeviceStruct(DeviceIntPtr device, int numButtons, const CARD8* map) {
    auto* button = static_cast<ButtonClassPtr>(AllocZeroed(sizeof(ButtonClassRecord)));
    if (!button) return FALSE;
    // Clamped to 0 to 255, the range of the CARD8 count and of the loop below, rather than
    // refused.
    if (numButtons < 0) numButtons = 0;
    if (numButtons > 255) numButtons = 255;
    button->numButtons = static_cast<CARD8>(numButtons);
    // Buttons are numbered from 1, so entry 0 is skipped on both sides and the caller's map must
    // reach up to index numButtons.
    for (int b = 1; b <= numButtons; b++) button->map[b] = map[b];
    device->button = button;
    return TRUE;
}

Bool InitValuatorClassDeviceStruct(DeviceIntPtr device, int numAxes, GetMotionEventsProc motionProc,
                                   int numMotionEvents, int mode) {
    // The upper bound is the largest value the CARD16 axis count can hold, and a negative number
    // must not reach the conversion to size_t.
    if (numAxes < 0 || numAxes > 0xFFFF) return FALSE;
    const size_t axes = static_cast<size_t>(numAxes);
    // One block holds the record, then numAxes axis records, then numAxes ints. The order fixes
    // the two pointers set below, and for the core pointer with 2 axes it means two of each behind
    // the record.
    const size_t bytes = sizeof(ValuatorClassRecord) + axes * sizeof(AxisRecord) + axes * sizeof(int);
    auto* valuator = static_cast<ValuatorClassPtr>(AllocZeroed(bytes));
    if (!valuator) return FALSE;
    valuator->GetMotionProc = motionProc;
    valuator->numMotionEvents = numMotionEvents;
    valuator->motionHintWindow = nullptr;
    valuator->numAxes = static_cast<CARD16>(numAxes);
    valuator->mode = static_cast<CARD8>(mode);
    valuator->axes = reinterpret_cast<AxisRecord*>(valuator + 1);
    valuator->axisVal = reinterpret_cast<int*>(valuator->axes + axes);
    device->valuator = valuator;
    return TRUE;
}

Bool InitFocusClassDeviceStruct(DeviceIntPtr device) {
    auto* focus = static_cast<FocusClassPtr>(AllocZeroed(sizeof(FocusClassRecord)));
    if (!focus) return FALSE;
    // Focus starts at the pointer root with an empty trace. No trace array is allocated here,
    // which the size 0 records.
    focus->win = FocusPointerRootWin();
    focus->revert = RevertToNone;
    focus->time = currentTime;
    focus->trace = nullptr;
    focus->traceSize = 0;
    focus->traceGood = 0;
    device->focus = focus;
    return TRUE;
}

Bool InitKbdFeedbackClassDeviceStruct(DeviceIntPtr device, BellProcPtr bellProc, KbdCtrlProcPtr controlProc) {
    auto* feedback = static_cast<KbdFeedbackPtr>(AllocZeroed(sizeof(KeyboardFeedbackRecord)));
    if (!feedback) return FALSE;
    feedback->BellProc = bellProc;
    feedback->CtrlProc = controlProc;
    // A copy, so changing the defaults later does not alter existing feedbacks. Changes meant for
    // all keyboards, such as global auto-repeat, must be made before this runs.
    feedback->ctrl = defaultKeyboardControl;
    feedback->ctrl.id = NextFeedbackId(device->kbdfeed);
    feedback->next = device->kbdfeed;
    device->kbdfeed = feedback;
    // Called last, when the feedback is filled in and linked, so the driver receives the starting
    // values and can already find the record through the device. The other feedback initializers
    // keep the same order.
    controlProc(device, &feedback->ctrl);
    return TRUE;
}

Bool InitPtrFeedbackClassDeviceStruct(DeviceIntPtr device, PtrCtrlProcPtr controlProc) {
    auto* feedback = static_cast<PtrFeedbackPtr>(AllocZeroed(sizeof(PointerFeedbackRecord)));
    if (!feedback) return FALSE;
    feedback->CtrlProc = controlProc;
    feedback->ctrl = defaultPointerControl;
    feedback->ctrl.id = NextFeedbackId(device->ptrfeed);
    feedback->next = device->ptrfeed;
    device->ptrfeed = feedback;
    controlProc(device, &feedback->ctrl);
    return TRUE;
}

Bool InitStringFeedbackClassDeviceStruct(DeviceIntPtr device, StringCtrlProcPtr controlProc, int maxSymbols,
                                         int numSymbolsSupported, const CARD32* symbols) {
    // Checked before the conversion to size_t, where a negative count would turn into a huge size.
    if (maxSymbols < 0 || numSymbolsSupported < 0) return FALSE;
    auto* feedback = static_cast<StringFeedbackPtr>(AllocZeroed(sizeof(StringFeedbackRecord)));
    if (!feedback) return FALSE;
    const size_t supported = static_cast<size_t>(numSymbolsSupported);
    feedback->CtrlProc = controlProc;
    feedback->ctrl.maxSymbols = maxSymbols;
    feedback->ctrl.numSymbolsSupported = numSymbolsSupported;
    feedback->ctrl.numSymbolsDisplayed = 0;
    // Never an empty request, so that null always means failure.
    feedback->ctrl.symbolsSupported =
        static_cast<CARD32*>(AllocZeroed(std::max<size_t>(supported, 1) * sizeof(CARD32)));
    feedback->ctrl.symbolsDisplayed =
        static_cast<CARD32*>(AllocZeroed(std::max<size_t>(size_t(maxSymbols), 1) * sizeof(CARD32)));
    // Either allocation may have failed while the other succeeded, so both are tested at once and
    // all three blocks are released together.
    if (!feedback->ctrl.symbolsSupported || !feedback->ctrl.symbolsDisplayed) {
        Xfree(feedback->ctrl.symbolsSupported);
        Xfree(feedback->ctrl.symbolsDisplayed);
        Xfree(feedback);
        return FALSE;
    }
    // symbols is read only when the count is above 0, so a caller that supports none may pass
    // null.
    if (supported) std::memcpy(feedback->ctrl.symbolsSupported, symbols, supported * sizeof(CARD32));
    feedback->ctrl.id = NextFeedbackId(device->stringfeed);
    feedback->next = device->stringfeed;
    device->stringfeed = feedback;
    controlProc(device, &feedback->ctrl);
    return TRUE;
}

Bool InitBellFeedbackClassDeviceStruct(DeviceIntPtr device, BellProcPtr bellProc, BellCtrlProcPtr controlProc) {
    auto* feedback = static_cast<BellFeedbackPtr>(AllocZeroed(sizeof(BellFeedbackRecord)));
    if (!feedback) return FALSE;
    feedback->BellProc = bellProc;
    feedback->CtrlProc = controlProc;
    feedback->ctrl = defaultBellControl;
    feedback->ctrl.id = NextFeedbackId(device->bell);
    feedback->next = device->bell;
    device->bell = feedback;
    controlProc(device, &feedback->ctrl);
    return TRUE;
}

Bool InitLedFeedbackClassDeviceStruct(DeviceIntPtr device, LedCtrlProcPtr controlProc) {
    auto* feedback = static_cast<LedFeedbackPtr>(AllocZeroed(sizeof(LedFeedbackRecord)));
    if (!feedback) return FALSE;
    feedback->CtrlProc = controlProc;
    // The default has every bit of ledMask set and all lights off.
    feedback->ctrl = defaultLedControl;
    feedback->ctrl.id = NextFeedbackId(device->leds);
    feedback->next = device->leds;
    device->leds = feedback;
    controlProc(device, &feedback->ctrl);
    return TRUE;
}

Bool InitIntegerFeedbackClassDeviceStruct(DeviceIntPtr device, IntegerCtrlProcPtr controlProc) {
    auto* feedback = static_cast<IntegerFeedbackPtr>(AllocZeroed(sizeof(IntegerFeedbackRecord)));
    if (!feedback) return FALSE;
    feedback->CtrlProc = controlProc;
    feedback->ctrl = defaultIntegerControl;
    feedback->ctrl.id = NextFeedbackId(device->intfeed);
    feedback->next = device->intfeed;
    device->intfeed = feedback;
    controlProc(device, &feedback->ctrl);
    return TRUE;
}

Bool InitPointerDeviceStruct(DeviceIntPtr device, const CARD8* map, int numButtons, GetMotionEventsProc motionProc,
                             PtrCtrlProcPtr controlProc, int numMotionEvents) {
    // The classes are made in turn, two axes for the valuator, and the first failure ends the
    // chain. Classes made before it stay attached to the device and are freed when CloseDevice
    // runs.
    return InitButtonClassDeviceStruct(device, numButtons, map) &&
           InitValuatorClassDeviceStruct(device, 2, motionProc, numMotionEvents, 0) &&
           InitPtrFeedbackClassDeviceStruct(device, controlProc);
}

Bool InitKeyboardDeviceStruct(DeviceIntPtr device, const KeySymMap* keySyms, const CARD8* modifierMap,
                              BellProcPtr bellProc, KbdCtrlProcPtr controlProc) {
    // Has the same stopping behaviour as InitPointerDeviceStruct: after FALSE the key or focus
    // class may already be attached.
    return InitKeyClassDeviceStruct(device, keySyms, modifierMap) && InitFocusClassDeviceStruct(device) &&
           InitKbdFeedbackClassDeviceStruct(device, bellProc, controlProc);
}

// ---- Mappings and controls ---------------------------------------------------------

namespace {

// A heap block freed when it goes out of scope.
struct HeapBlock {
    void* data = nullptr;
    // Has to be declared, because declaring the copy constructor suppresses the implicit default
    // one.
    HeapBlock() = default;
    // Copying is ruled out because two owners would free the same block twice.
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    ~HeapBlock() { Xfree(data); }
};

// The client's event mask on the window, 0 for no window.
Mask ClientMaskOnWindow(WindowPtr window, ClientPtr client) {
    // The null case is an ordinary one: MaybeStopHint passes the hint window without checking
    // whether there is one.
    return window ? EventMaskForClient(window, client) : 0;
}

constexpr Mask kPointerMotionHint = PointerMotionHintMask;

// Null covers both a missing core keyboard and a keyboard without a key class. The handlers turn
// either into BadImplementation.
KeyClassPtr CoreKeys() {
    return inputInfo.keyboard ? inputInfo.keyboard->key : nullptr;
}

}  // namespace

void SendMappingNotify(unsigned request, unsigned firstKeyCode, unsigned count) {
    xEvent event{};
    event.u.u.type = MappingNotify;
    event.u.mappingNotify.request = static_cast<CARD8>(request);
    // The key range has a meaning only for keyboard mappings. For modifier and pointer changes the
    // arguments are ignored and the fields stay 0.
    if (request == MappingKeyboard) {
        event.u.mappingNotify.firstKeyCode = static_cast<KeyCode>(firstKeyCode);
        event.u.mappingNotify.count = static_cast<CARD8>(count);
    }
    // Starts at 1 because entry 0 is the server's own client. Clients that are still connecting or
    // already going away are passed over.
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        if (!client || client->clientState != ClientStateRunning) continue;
        // The one event record is reused, so its sequence number must be set anew for each
        // receiver. It is the low 16 bits of that client's count.
        event.u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
        WriteEventsToClient(client, 1, &event);
    }
}

// Finds the first entry that is out of range or repeated and reports its value through errorValue.
// Zeros are skipped and may repeat: with limits 1 to 255, the map 1, 0, 3, 0 passes, while 1, 2, 1
// fails with 1.
Bool BadDeviceMap(const CARD8* map, int length, unsigned low, unsigned high, XID* errorValue) {
    for (int i = 0; i < length; i++) {
        if (!map[i]) continue;
        bool bad = map[i] < low || map[i] > high;
        // Comparing with later entries is enough, since an equal earlier one would have ended the
        // search already.
        for (int j = i + 1; !bad && j < length; j++) bad = map[j] == map[i];
        if (bad) {
            *errorValue = map[i];
            return TRUE;
        }
    }
    return FALSE;
}

// Checks one direction only: each held key of map1 must stand in the row of the same modifier in
// map2. ProcSetModifierMapping calls it twice with the maps exchanged, so that a held key may
// neither lose nor gain a modifier. The keyboard must have a key class.
Bool AllModifierKeysAreUp(DeviceIntPtr keyboard, const CARD8* map1, int perModifier1, const CARD8* map2,
                          int perModifier2) {
    const CARD8* down = keyboard->key->down;
    for (int m = 0; m < kModifierCount; m++) {
        for (int i = 0; i < perModifier1; i++) {
            // The down bits are packed eight to a byte: key 50 is bit 2 of byte 6. Unused places
            // hold 0 and are skipped.
            const CARD8 key = map1[m * perModifier1 + i];
            if (!key || !(down[key >> 3] & (1u << (key & 7)))) continue;
            bool found = false;
            for (int j = 0; !found && j < perModifier2; j++) found = map2[m * perModifier2 + j] == key;
            if (!found) return FALSE;
        }
    }
    return TRUE;
}

void NoteLedState(DeviceIntPtr keyboard, int led, Bool on) {
    // Lights are numbered 1 to 32 and kept in bits 0 to 31, so light 3 is the bit with value 4.
    // The range check also keeps the shift within the width of the word.
    if (!keyboard->kbdfeed || led < 1 || led > 32) return;
    const CARD32 bit = CARD32{1} << (led - 1);
    KeyboardControl& ctrl = keyboard->kbdfeed->ctrl;
    // Only the record changes; the control procedure is not called. Later reads and control
    // changes then start from the noted state.
    ctrl.leds = on ? (ctrl.leds | bit) : (ctrl.leds & ~bit);
}

void MaybeStopHint(DeviceIntPtr pointerDevice, ClientPtr client) {
    if (!pointerDevice->valuator) return;
    WindowPtr hint = pointerDevice->valuator->motionHintWindow;
    GrabPtr grab = pointerDevice->activeGrab;
    bool stop;
    // During a grab only the grabbing client counts: it must have asked for hints in the grab
    // itself or, with ownerEvents, on the hint window. Without a grab its selection on that window
    // decides alone.
    if (grab) {
        stop = (grab->resource & RESOURCE_CLIENT_MASK) == client->clientAsMask &&
               ((grab->eventMask & kPointerMotionHint) ||
                (grab->ownerEvents && (ClientMaskOnWindow(hint, client) & kPointerMotionHint)));
    } else {
        stop = (ClientMaskOnWindow(hint, client) & kPointerMotionHint) != 0;
    }
    // Forgetting the window ends the hint state, so further motion can be reported to the client.
    // When no hint was pending this changes nothing.
    if (stop) pointerDevice->valuator->motionHintWindow = nullptr;
}

// ---- Modifier mapping ----

int ProcSetModifierMapping(ClientPtr client) {
    auto* stuff = RequestAtLeast<xSetModifierMappingReq>(client);
    if (!stuff) return BadLength;
    const int perModifier = stuff->numKeyPerModifier;
    // The body must hold eight rows of perModifier codes. This has to be settled before the map
    // behind the header is read.
    if (!RequestWithBytes<xSetModifierMappingReq>(client, 8u * perModifier)) return BadLength;
    DeviceIntPtr keyboard = inputInfo.keyboard;
    KeyClassPtr keys = CoreKeys();
    if (!keys) return BadImplementation;
    const int count = kModifierCount * perModifier;
    const auto* map = reinterpret_cast<const CARD8*>(stuff + 1);
    // Runs from the end, so when several codes are out of range the last one in the request is
    // reported. Zeros mark unused places and are accepted.
    for (int i = count - 1; i >= 0; i--) {
        if (map[i] && (map[i] < keys->curKeySyms.minKeyCode || map[i] > keys->curKeySyms.maxKeyCode)) {
            client->errorValue = map[i];
            return BadValue;
        }
    }

    xSetModifierMappingReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.success = MappingSuccess;
    // The first call finds held keys that would lose a modifier, the second those that would gain
    // one. Busy and failed are results in a normal reply, not protocol errors, and leave the
    // mapping untouched.
    if (!AllModifierKeysAreUp(keyboard, keys->modifierKeyMap, keys->maxKeysPerModifier, map, perModifier) ||
        !AllModifierKeysAreUp(keyboard, map, perModifier, keys->modifierKeyMap, keys->maxKeysPerModifier)) {
        reply.success = MappingBusy;
    } else {
        for (int i = 0; i < count; i++) {
            if (map[i] && !LegalModifier(map[i], keyboard)) {
                reply.success = MappingFailed;
                break;
            }
        }
    }
    if (reply.success == MappingSuccess) {
        // Copied before any state changes, so BadAlloc leaves the old mapping in force. A request
        // with width 0 yields a null map and removes all modifiers.
        KeyCode* copy = nullptr;
        if (count) {
            copy = static_cast<KeyCode*>(Xalloc(size_t(count)));
            if (!copy) return BadAlloc;
            std::memcpy(copy, map, size_t(count));
        }
        Xfree(keys->modifierKeyMap);
        keys->modifierKeyMap = copy;
        keys->maxKeysPerModifier = static_cast<CARD8>(perModifier);
        // modifierMap holds the same mapping by key code and must agree with the rows just stored,
        // so it is cleared and rebuilt. With two keys per modifier, index 5 lies in row 5 / 2 = 2
        // and sets the bit with value 4.
        std::memset(keys->modifierMap, 0, sizeof keys->modifierMap);
        for (int i = 0; i < count; i++)
            if (map[i]) keys->modifierMap[map[i]] |= static_cast<CARD8>(1u << (i / perModifier));
        // Sent before the reply, so the requesting client is sent the event ahead of its own
        // answer.
        SendMappingNotify(MappingModifier, 0, 0);
    }
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcGetModifierMapping(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    KeyClassPtr keys = CoreKeys();
    if (!keys) return BadImplementation;
    xGetModifierMappingReply reply{};
    reply.type = X_Reply;
    reply.numKeyPerModifier = keys->maxKeysPerModifier;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // Reply lengths count 4-byte units: eight rows of n bytes are 2 * n units, with no padding
    // needed.
    reply.length = CARD32(2) * keys->maxKeysPerModifier;
    WriteReplyToClient(client, sizeof reply, &reply);
    const int bytes = kModifierCount * keys->maxKeysPerModifier;
    // Nothing is written for width 0, where the map is null. The codes are single bytes, so a
    // client of the other byte order needs no swapping.
    if (bytes) (void)WriteToClient(client, bytes, keys->modifierKeyMap);
    return client->noClientException;
}

// ---- Keyboard mapping ----

int ProcChangeKeyboardMapping(ClientPtr client) {
    auto* stuff = RequestAtLeast<xChangeKeyboardMappingReq>(client);
    if (!stuff) return BadLength;
    const unsigned count = stuff->keyCodes;
    const unsigned width = stuff->keySymsPerKeyCode;
    // One 4-byte symbol for each key code and column. Both factors are at most 255, so the product
    // cannot overflow.
    if (!RequestWithBytes<xChangeKeyboardMappingReq>(client, 4u * count * width)) return BadLength;
    KeyClassPtr keys = CoreKeys();
    if (!keys) return BadImplementation;
    const unsigned first = stuff->firstKeyCode;
    if (first < keys->curKeySyms.minKeyCode || first > keys->curKeySyms.maxKeyCode) {
        client->errorValue = first;
        return BadValue;
    }
    // The last code is first + count - 1: with a maximum of 255 and first 250, a count of 6 just
    // fits and 7 is refused. A width of 0 is refused as well.
    if (first + count - 1 > keys->curKeySyms.maxKeyCode || width == 0) {
        client->errorValue = width;
        return BadValue;
    }
    // This map only points into the request. SetKeySymsMap copies the symbols out of it, so it
    // must neither be kept nor freed.
    KeySymMap source{};
    source.map = reinterpret_cast<CARD32*>(stuff + 1);
    source.minKeyCode = static_cast<KeyCode>(first);
    // For a count of 0 this is first - 1, the empty range that SetKeySymsMap accepts without
    // changing anything.
    source.maxKeyCode = static_cast<KeyCode>(first + count - 1);
    source.mapWidth = static_cast<int>(width);
    if (!SetKeySymsMap(&keys->curKeySyms, &source)) return BadAlloc;
    SendMappingNotify(MappingKeyboard, first, count);
    return client->noClientException;
}

int ProcGetKeyboardMapping(ClientPtr client) {
    auto* stuff = RequestExactly<xGetKeyboardMappingReq>(client);
    if (!stuff) return BadLength;
    KeyClassPtr keys = CoreKeys();
    if (!keys) return BadImplementation;
    const KeySymMap& map = keys->curKeySyms;
    const unsigned first = stuff->firstKeyCode;
    const unsigned count = stuff->count;
    if (first < map.minKeyCode || first > map.maxKeyCode) {
        client->errorValue = first;
        return BadValue;
    }
    // Compares the code after the last one, so a count of 0 is valid and gives a reply without
    // symbols. With a maximum of 255 and first 250, a count of 6 gives 256 and passes.
    if (first + count > unsigned{map.maxKeyCode} + 1) {
        client->errorValue = count;
        return BadValue;
    }
    const size_t width = static_cast<size_t>(map.mapWidth);
    const size_t words = size_t{count} * width;
    // The offset is formed only when there is something to send, since a keyboard without symbols
    // has width 0 and may have no table.
    const CARD32* rows = words ? map.map + (first - map.minKeyCode) * width : nullptr;
    xGetKeyboardMappingReply reply{};
    reply.type = X_Reply;
    reply.keySymsPerKeyCode = static_cast<CARD8>(map.mapWidth);
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // Each symbol is one 4-byte unit, so the number of symbols is the reply length as it stands.
    reply.length = static_cast<CARD32>(words);
    WriteReplyToClient(client, sizeof reply, &reply);
    if (words) {
        const int bytes = static_cast<int>(words * sizeof(CARD32));
        // Symbols are 32-bit values and must be turned for a client of the other byte order,
        // unlike the byte maps of the modifier and pointer replies.
        if (client->swapped) {
            CopySwap32Write(client, bytes, const_cast<CARD32*>(rows));
        } else {
            (void)WriteToClient(client, bytes, rows);
        }
    }
    return client->noClientException;
}

// ---- Pointer mapping ----

int ProcSetPointerMapping(ClientPtr client) {
    auto* stuff = RequestAtLeast<xSetPointerMappingReq>(client);
    if (!stuff) return BadLength;
    const unsigned n = stuff->nElts;
    if (!RequestWithBytes<xSetPointerMappingReq>(client, n)) return BadLength;
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    ButtonClassPtr button = pointerDevice ? pointerDevice->button : nullptr;
    if (!button) return BadImplementation;
    // The map must name exactly as many buttons as the device has; a shorter one is not taken as a
    // partial change.
    if (n != button->numButtons) {
        client->errorValue = n;
        return BadValue;
    }
    const auto* map = reinterpret_cast<const CARD8*>(stuff + 1);
    // With limits 1 to 255 no byte can be out of range, so in effect only a number used twice is
    // refused. Zeros may repeat.
    if (BadDeviceMap(map, static_cast<int>(n), 1, 255, &client->errorValue)) return BadValue;

    xSetPointerMappingReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.success = MappingSuccess;
    for (unsigned i = 1; i <= n; i++) {
        // The request counts buttons from 0, the device from 1, hence the i - 1. A held button may
        // stay only if its number is unchanged; button 9 is bit 1 of down byte 1. All buttons are
        // checked before any entry is stored.
        if ((button->down[i >> 3] & (1u << (i & 7))) && button->map[i] != map[i - 1]) {
            reply.success = MappingBusy;
            break;
        }
    }
    if (reply.success == MappingSuccess) {
        for (unsigned i = 1; i <= n; i++) button->map[i] = map[i - 1];
        SendMappingNotify(MappingPointer, 0, 0);
    }
    WriteReplyToClient(client, sizeof reply, &reply);
    return Success;
}

int ProcGetPointerMapping(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    ButtonClassPtr button = pointerDevice ? pointerDevice->button : nullptr;
    if (!button) return BadImplementation;
    const unsigned n = button->numButtons;
    xGetPointerMappingReply reply{};
    reply.type = X_Reply;
    reply.nElts = static_cast<CARD8>(n);
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // Rounds up to whole 4-byte units: 5 buttons take 2 units, so 8 bytes follow the reply.
    reply.length = (n + 3) / 4;
    WriteReplyToClient(client, sizeof reply, &reply);
    if (n) {
        // Up to 255 bytes round up to 256, which fits. The zero fill supplies the padding, so no
        // stray memory reaches the client. Entry 0 of the button map is left out.
        CARD8 padded[256 + 4] = {};
        std::memcpy(padded, &button->map[1], n);
        (void)WriteToClient(client, static_cast<int>(pad_to_4(n)), padded);
    }
    return Success;
}

// ---- Keyboard controls ----

int ProcChangeKeyboardControl(ClientPtr client) {
    auto* stuff = RequestAtLeast<xChangeKeyboardControlReq>(client);
    if (!stuff) return BadLength;
    const CARD32 mask = stuff->mask;
    // The body has one 4-byte value for each bit set in the mask, whatever the width of the
    // control itself.
    if (!RequestWithBytes<xChangeKeyboardControlReq>(client, 4u * Ones(mask))) return BadLength;
    DeviceIntPtr keyboard = inputInfo.keyboard;
    KbdFeedbackPtr feedback = keyboard ? keyboard->kbdfeed : nullptr;
    KeyClassPtr keys = CoreKeys();
    if (!feedback || !keys) return BadImplementation;

    constexpr int kAll = -1;
    // All changes go to this copy. An error in any later value returns without touching the
    // feedback, so the request takes effect as a whole or not at all.
    KeyboardControl ctrl = feedback->ctrl;
    int led = kAll;
    int key = kAll;
    const auto* values = reinterpret_cast<const CARD32*>(stuff + 1);
    // Values are packed in the order of their bits, so the pointer advances only for bits that are
    // set. The rising order also ensures that a light or key number is read before the mode that
    // applies to it.
    for (int bit = 0; bit < 32; bit++) {
        const CARD32 which = CARD32{1} << bit;
        if (!(mask & which)) continue;
        const CARD32 value = *values++;
        switch (which) {
        case KBKeyClickPercent:
        case KBBellPercent: {
            // Only the low byte counts, taken as signed: 0xFF is -1 and asks for the default,
            // while 200 becomes -56 and is refused.
            int t = static_cast<INT8>(value & 0xFF);
            if (t == -1) {
                t = which == KBKeyClickPercent ? defaultKeyboardControl.click : defaultKeyboardControl.bell;
            } else if (t < 0 || t > 100) {
                client->errorValue = static_cast<XID>(t);
                return BadValue;
            }
            (which == KBKeyClickPercent ? ctrl.click : ctrl.bell) = t;
            break;
        }
        case KBBellPitch:
        case KBBellDuration: {
            // The same scheme in 16 bits: 0xFFFF asks for the default and other negative values
            // are refused. There is no further upper limit.
            int t = static_cast<INT16>(value & 0xFFFF);
            if (t == -1) {
                t = which == KBBellPitch ? defaultKeyboardControl.bellPitch : defaultKeyboardControl.bellDuration;
            } else if (t < 0) {
                client->errorValue = static_cast<XID>(t);
                return BadValue;
            }
            (which == KBBellPitch ? ctrl.bellPitch : ctrl.bellDuration) = t;
            break;
        }
        case KBLed:
            led = static_cast<int>(value & 0xFF);
            if (led < 1 || led > 32) {
                client->errorValue = static_cast<XID>(led);
                return BadValue;
            }
            // A light number without a mode says nothing about what to do with it, so this is a
            // mismatch between arguments rather than a bad value.
            if (!(mask & KBLedMode)) return BadMatch;
            break;
        case KBLedMode: {
            const int t = static_cast<int>(value & 0xFF);
            if (t != LedModeOff && t != LedModeOn) {
                client->errorValue = static_cast<XID>(t);
                return BadValue;
            }
            // A mode without a light number sets all 32 lights at once; otherwise only the bit of
            // the named light changes.
            if (led == kAll) {
                ctrl.leds = t == LedModeOn ? 0xFFFFFFFF : 0;
            } else {
                const CARD32 ledBit = CARD32{1} << (led - 1);
                ctrl.leds = t == LedModeOn ? (ctrl.leds | ledBit) : (ctrl.leds & ~ledBit);
            }
            break;
        }
        case KBKey:
            key = static_cast<int>(value & 0xFF);
            if (key < keys->curKeySyms.minKeyCode || key > keys->curKeySyms.maxKeyCode) {
                client->errorValue = static_cast<XID>(key);
                return BadValue;
            }
            // As with the lights, a key number needs its mode in the same request.
            if (!(mask & KBAutoRepeatMode)) return BadMatch;
            break;
        case KBAutoRepeatMode: {
            const int t = static_cast<int>(value & 0xFF);
            if (t != AutoRepeatModeOff && t != AutoRepeatModeOn && t != AutoRepeatModeDefault) {
                client->errorValue = static_cast<XID>(t);
                return BadValue;
            }
            // Without a key the mode changes the global switch and leaves the bits of the
            // individual keys alone.
            if (key == kAll) {
                ctrl.autoRepeat = t == AutoRepeatModeDefault ? defaultKeyboardControl.autoRepeat
                                                             : (t == AutoRepeatModeOn ? TRUE : FALSE);
            } else {
                // Key 38 is bit 6 of byte 4, with the value 0x40. The default mode takes that one
                // bit from the default record.
                const int byte = key >> 3;
                const CARD8 keyBit = static_cast<CARD8>(1u << (key & 7));
                const bool on = t == AutoRepeatModeDefault ? (defaultKeyboardControl.autoRepeats[byte] & keyBit) != 0
                                                           : t == AutoRepeatModeOn;
                ctrl.autoRepeats[byte] =
                    static_cast<CARD8>(on ? (ctrl.autoRepeats[byte] | keyBit) : (ctrl.autoRepeats[byte] & ~keyBit));
            }
            break;
        }
        // A mask bit that names no control. The whole mask is reported, not the single bit.
        default: client->errorValue = mask; return BadValue;
        }
    }
    // Stored before the driver is called, because the procedure is handed the feedback's own
    // record and must find the new values in it. It runs even when the mask is empty.
    feedback->ctrl = ctrl;
    feedback->CtrlProc(keyboard, &feedback->ctrl);
    return Success;
}

int ProcGetKeyboardControl(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    DeviceIntPtr keyboard = inputInfo.keyboard;
    KbdFeedbackPtr feedback = keyboard ? keyboard->kbdfeed : nullptr;
    if (!feedback) return BadImplementation;
    const KeyboardControl& ctrl = feedback->ctrl;
    xGetKeyboardControlReply reply{};
    reply.type = X_Reply;
    reply.globalAutoRepeat = static_cast<BOOL>(ctrl.autoRepeat ? 1 : 0);
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // The reply is 52 bytes long, 20 more than the basic 32, which makes 5 units of 4 bytes.
    reply.length = 5;
    reply.ledMask = ctrl.leds;
    reply.keyClickPercent = static_cast<CARD8>(ctrl.click);
    reply.bellPercent = static_cast<CARD8>(ctrl.bell);
    reply.bellPitch = static_cast<CARD16>(ctrl.bellPitch);
    reply.bellDuration = static_cast<CARD16>(ctrl.bellDuration);
    std::memcpy(reply.map, ctrl.autoRepeats, sizeof reply.map);
    WriteReplyToClient(client, sizeof reply, &reply);
    return Success;
}

int ProcBell(ClientPtr client) {
    auto* stuff = RequestExactly<xBellReq>(client);
    if (!stuff) return BadLength;
    const int percent = stuff->percent;
    if (percent < -100 || percent > 100) {
        client->errorValue = static_cast<XID>(percent);
        return BadValue;
    }
    DeviceIntPtr keyboard = inputInfo.keyboard;
    KbdFeedbackPtr feedback = keyboard ? keyboard->kbdfeed : nullptr;
    if (!feedback) return BadImplementation;
    const int base = feedback->ctrl.bell;
    // A positive percent moves the base volume towards 100, a negative one towards 0. With base
    // 50, percent 50 gives v = 25 and volume 50 - 25 + 50 = 75; percent -50 gives v = -25 and
    // volume 25. The extremes 100 and -100 give 100 and 0.
    const int v = base * percent / 100;
    const int volume = percent < 0 ? base + v : base - v + percent;
    feedback->BellProc(volume, keyboard, &feedback->ctrl, 0);
    return Success;
}

// ---- Pointer controls ----

int ProcChangePointerControl(ClientPtr client) {
    auto* stuff = RequestExactly<xChangePointerControlReq>(client);
    if (!stuff) return BadLength;
    if (stuff->doAccel != xFalse && stuff->doAccel != xTrue) {
        client->errorValue = stuff->doAccel;
        return BadValue;
    }
    if (stuff->doThresh != xFalse && stuff->doThresh != xTrue) {
        client->errorValue = stuff->doThresh;
        return BadValue;
    }
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    PtrFeedbackPtr feedback = pointerDevice ? pointerDevice->ptrfeed : nullptr;
    if (!feedback) return BadImplementation;
    // Edited as a copy, so a bad threshold also discards an acceleration that was already
    // accepted.
    PointerControl ctrl = feedback->ctrl;
    if (stuff->doAccel) {
        int num = stuff->accelNum;
        int den = stuff->accelDenum;
        // -1 restores the default for each half of the fraction separately. The numerator may be
        // 0, but the denominator must be above 0 because it is a divisor.
        if (num == -1) {
            num = defaultPointerControl.num;
        } else if (num < 0) {
            client->errorValue = static_cast<XID>(num);
            return BadValue;
        }
        if (den == -1) {
            den = defaultPointerControl.den;
        } else if (den <= 0) {
            client->errorValue = static_cast<XID>(den);
            return BadValue;
        }
        ctrl.num = num;
        ctrl.den = den;
    }
    if (stuff->doThresh) {
        int threshold = stuff->threshold;
        if (threshold == -1) {
            threshold = defaultPointerControl.threshold;
        } else if (threshold < 0) {
            client->errorValue = static_cast<XID>(threshold);
            return BadValue;
        }
        ctrl.threshold = threshold;
    }
    feedback->ctrl = ctrl;
    // Called even when neither flag is set; the driver then receives the unchanged values again.
    feedback->CtrlProc(pointerDevice, &feedback->ctrl);
    return Success;
}

int ProcGetPointerControl(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    PtrFeedbackPtr feedback = pointerDevice ? pointerDevice->ptrfeed : nullptr;
    if (!feedback) return BadImplementation;
    xGetPointerControlReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // All fields fit in the basic 32-byte reply, so nothing follows it.
    reply.length = 0;
    reply.accelNumerator = static_cast<CARD16>(feedback->ctrl.num);
    reply.accelDenominator = static_cast<CARD16>(feedback->ctrl.den);
    reply.threshold = static_cast<CARD16>(feedback->ctrl.threshold);
    WriteReplyToClient(client, sizeof reply, &reply);
    return Success;
}

// ---- Motion history and keymap ----

int ProcGetMotionEvents(ClientPtr client) {
    auto* stuff = RequestExactly<xGetMotionEventsReq>(client);
    if (!stuff) return BadLength;
    WindowPtr window = LookupWindow(stuff->window, client);
    if (!window) {
        client->errorValue = stuff->window;
        return BadWindow;
    }
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    ValuatorClassPtr valuator = pointerDevice ? pointerDevice->valuator : nullptr;
    if (!valuator) return BadImplementation;
    // Asking for the motion history is one of the ways a client answers a motion hint, so the hint
    // may end here, even if the reply turns out empty.
    if (valuator->motionHintWindow) MaybeStopHint(pointerDevice, client);

    TimeStamp start = ClientTimeToServerTime(stuff->start);
    TimeStamp stop = ClientTimeToServerTime(stuff->stop);
    CARD32 kept = 0;
    HeapBlock buffer;
    // A start later than stop or later than now, or a device without history, is no error: the
    // client gets a reply with no events.
    const bool none = CompareTimeStamps(start, stop) == LATER || CompareTimeStamps(start, currentTime) == LATER ||
                      valuator->numMotionEvents <= 0 || !valuator->GetMotionProc;
    if (!none) {
        // A stop time in the future means up to now.
        if (CompareTimeStamps(stop, currentTime) == LATER) stop = currentTime;
        // The motion procedure is not told how large the buffer is, so it is sized for the full
        // history the device declared.
        buffer.data = Xalloc(size_t(valuator->numMotionEvents) * sizeof(xTimecoord));
        if (!buffer.data) return BadAlloc;
        auto* coords = static_cast<xTimecoord*>(buffer.data);
        int count = valuator->GetMotionProc(pointerDevice, coords, start.milliseconds, stop.milliseconds,
                                            window->header.screen);
        // Limits the loop to the allocated entries. A negative count simply runs no iteration and
        // yields an empty reply.
        if (count > valuator->numMotionEvents) count = valuator->numMotionEvents;
        const int bw = window->borderWidth;
        const int x0 = window->header.x, y0 = window->header.y;
        const int w = window->header.width, h = window->header.height;
        // Filters in place: kept never exceeds i, so an entry is written only after it has been
        // read. Points on the border count as inside. With x0 = 100, width 50 and border 2, x from
        // 98 to 151 is kept, and 98 is reported as -2 relative to the window.
        for (int i = 0; i < count; i++) {
            const int x = coords[i].x, y = coords[i].y;
            if (x0 - bw <= x && x < x0 + w + bw && y0 - bw <= y && y < y0 + h + bw) {
                coords[kept] = coords[i];
                coords[kept].x = static_cast<INT16>(x - x0);
                coords[kept].y = static_cast<INT16>(y - y0);
                kept++;
            }
        }
    }
    xGetMotionEventsReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // Each event is 8 bytes long, or 2 units. Only the kept events are counted and sent, not all
    // that the driver returned.
    reply.length = 2 * kept;
    reply.nEvents = kept;
    WriteReplyToClient(client, sizeof reply, &reply);
    if (kept) {
        const int bytes = static_cast<int>(kept * sizeof(xTimecoord));
        if (client->swapped) {
            SwapTimeCoordWrite(client, bytes, buffer.data);
        } else {
            (void)WriteToClient(client, bytes, buffer.data);
        }
    }
    return Success;
}

int ProcQueryKeymap(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    KeyClassPtr keys = CoreKeys();
    if (!keys) return BadImplementation;
    xQueryKeymapReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // The 32 bytes of key bits follow an 8-byte header, making 40 bytes, 2 units beyond the basic
    // 32. The bits are sent as stored, with key code k in byte k / 8.
    reply.length = 2;
    std::memcpy(reply.map, keys->down, sizeof reply.map);
    WriteReplyToClient(client, sizeof reply, &reply);
    return Success;
}
