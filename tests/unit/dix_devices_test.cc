// The input device table and its class records, and the keyboard and
// pointer mapping and control requests, run in-process on the virtual
// keyboard and pointer with the answers judged from the X11 wire layout.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/devices.h"

#include <X11/Xproto.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "alloc_fault.h"
#include "core_services.h"
#include "dix/utilities.h"
#include "dix/swap_replies.h"
#include "os_test_conn.h"
#include "vfb/input_devices.h"
#include "window_records.h"
#include "request_driver.h"

namespace {

using ostest::Bytes;
using ostest::TestClient;

// ---- Device table ----------------------------------------------------------------

int initCalls = 0;
// Fails at initialisation and answers Success to the other commands, so shutting the device down
// still works.
int FailingInit(DeviceIntPtr, int command) {
    if (command == DeviceInit) {
        initCalls++;
        return BadImplementation;
    }
    return Success;
}
// Marks the device as on when told to and sets up no class records, which leaves a test free to
// add just the ones it needs.
int PlainProc(DeviceIntPtr device, int command) {
    if (command == DeviceOn) device->on = TRUE;
    return Success;
}

// The tests work on the global inputInfo. It is blanked before each test so that ids start at 0
// again, and the devices are closed afterwards.
class DeviceTable : public testing::Test {
protected:
    void SetUp() override { inputInfo = InputInfoRecord{}; }
    void TearDown() override { CloseDownDevices(); }
};

// A new device goes to the head of the off list and stays there until it is started, so the on
// list is still empty here.
TEST_F(DeviceTable, AddedDevicesTakeIdsInOrderAndListNewestFirst) {
    DeviceIntPtr pointer = AddInputDevice(PlainProc, TRUE);
    DeviceIntPtr keyboard = AddInputDevice(PlainProc, TRUE);
    ASSERT_TRUE(pointer && keyboard);
    EXPECT_EQ(pointer->id, 0);
    EXPECT_EQ(keyboard->id, 1);
    EXPECT_EQ(inputInfo.offDevices, keyboard);
    EXPECT_EQ(keyboard->next, pointer);
    EXPECT_EQ(inputInfo.devices, nullptr);
    // Two slots are already taken, so this fills the table up to MaxInputDevices. The next request
    // gets null, and the device count must not move past the limit.
    for (int i = 2; i < MaxInputDevices; i++) EXPECT_NE(AddInputDevice(PlainProc, FALSE), nullptr) << i;
    EXPECT_EQ(AddInputDevice(PlainProc, FALSE), nullptr);
    EXPECT_EQ(inputInfo.numDevices, MaxInputDevices);
}

// Start-up succeeds when a registered pointer and a registered keyboard both come on. In the last
// row both devices could start, but neither was registered as a core device, and that alone is an
// error.
TEST_F(DeviceTable, StartUpNeedsBothCoreDevicesOn) {
    struct Case {
        const char* name;
        DeviceProc pointerProc, keyboardProc;
        bool registerBoth;
        int expected;
    };
    const Case cases[] = {
        {"both start", vfbMouseProc, vfbKeybdProc, true, Success},
        {"keyboard init fails", vfbMouseProc, FailingInit, true, BadImplementation},
        {"pointer init fails", FailingInit, vfbKeybdProc, true, BadImplementation},
        {"no core devices registered", vfbMouseProc, vfbKeybdProc, false, BadImplementation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row begins with an empty table. Without this the devices of one row would take up
        // ids in the next.
        inputInfo = InputInfoRecord{};
        DeviceIntPtr pointer = AddInputDevice(c.pointerProc, TRUE);
        DeviceIntPtr keyboard = AddInputDevice(c.keyboardProc, TRUE);
        ASSERT_TRUE(pointer && keyboard);
        if (c.registerBoth) {
            RegisterPointerDevice(pointer);
            RegisterKeyboardDevice(keyboard);
        }
        EXPECT_EQ(InitAndStartDevices(), c.expected);
        if (c.expected == Success) {
            EXPECT_EQ(inputInfo.offDevices, nullptr);
            EXPECT_TRUE(pointer->on && keyboard->on);
            EXPECT_STREQ(pointer->name, "pointer");
            EXPECT_STREQ(keyboard->name, "keyboard");
            // The keyboard's id is 1, so this looks up 0x101: the bits above the low byte do not
            // take part in the search.
            EXPECT_EQ(LookupDevice(0x100 | keyboard->id), keyboard);
            EXPECT_EQ(NumMotionEvents(), 256);
            KeyCode low = 0, high = 0;
            QueryMinMaxKeyCodes(&low, &high);
            EXPECT_EQ(low, 8);
            EXPECT_EQ(high, 255);
        }
        // Closing has to cope with a start that failed halfway, so it runs for the failing rows
        // too and must leave neither a keyboard nor a device list behind.
        CloseDownDevices();
        EXPECT_EQ(inputInfo.keyboard, nullptr);
        EXPECT_EQ(inputInfo.devices, nullptr);
    }
}

TEST_F(DeviceTable, ModifierKeyMapListsEachModifiersKeysInOrder) {
    DeviceIntPtr device = AddInputDevice(PlainProc, FALSE);
    ASSERT_TRUE(device);
    CARD32 syms[2] = {0x61, 0x41};
    const KeySymMap map{syms, 8, 8, 2};
    // Indexed by key code, each entry holding a modifier mask. The list built from it is ordered
    // the other way round, by modifier and then by key.
    CARD8 modifiers[256] = {};
    modifiers[62] = ShiftMask;
    modifiers[50] = ShiftMask;
    modifiers[66] = LockMask;
    modifiers[3] = ControlMask;  // key codes below 8 never become modifier keys
    ASSERT_TRUE(InitKeyClassDeviceStruct(device, &map, modifiers));
    // The list has the same number of slots for each modifier, set by the one with the most keys:
    // Shift has two here.
    ASSERT_EQ(device->key->maxKeysPerModifier, 2);
    // Two slots for each of eight modifiers make 16 bytes. Shift's keys come out in key code
    // order, 50 before 62, whatever the order of assignment. Lock has 66 and an empty slot, and
    // Control's row is zero because its key code 3 is ignored.
    const KeyCode expected[16] = {50, 62, 66, 0};
    EXPECT_EQ(std::memcmp(device->key->modifierKeyMap, expected, sizeof expected), 0);
}

// A new feedback record is put in front of the older ones and takes the next id, so the head of
// the list has id 1 and the first record, with id 0, follows it.
TEST_F(DeviceTable, SecondKeyboardFeedbackGetsIdOneAndTheDefaults) {
    DeviceIntPtr device = AddInputDevice(PlainProc, FALSE);
    ASSERT_TRUE(device);
    ASSERT_TRUE(InitKbdFeedbackClassDeviceStruct(device, NoopDDA, NoopDDA));
    ASSERT_TRUE(InitKbdFeedbackClassDeviceStruct(device, NoopDDA, NoopDDA));
    EXPECT_EQ(device->kbdfeed->ctrl.id, 1);
    EXPECT_EQ(device->kbdfeed->next->ctrl.id, 0);
    EXPECT_EQ(device->kbdfeed->ctrl.bell, 50);
    ASSERT_TRUE(InitLedFeedbackClassDeviceStruct(device, NoopDDA));
    EXPECT_EQ(device->leds->ctrl.ledMask, 0xFFFFFFFFu);
    const CARD32 supported[2] = {0x41, 0x42};
    ASSERT_TRUE(InitStringFeedbackClassDeviceStruct(device, NoopDDA, 4, 2, supported));
    // The second entry is checked because a copy of just the first symbol would pass a test on
    // entry 0.
    EXPECT_EQ(device->stringfeed->ctrl.symbolsSupported[1], 0x42u);
}

// ---- Keysym tables ------------------------------------------------------------------

// A destination of key codes 8 ... 11 at width 2, rows k*10 + column.
struct KeyTable {
    CARD32* syms;
    KeySymMap map;
    KeyTable() {
        // The array comes from Xalloc because SetKeySymsMap may replace it when the table has to
        // grow.
        syms = static_cast<CARD32*>(Xalloc(4 * 2 * sizeof(CARD32)));
        // The entries are row * 10 + column + 1, so none of them is 0 and padding can be told from
        // old contents: key code 10, column 1 holds 22.
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 2; c++) syms[r * 2 + c] = CARD32(r * 10 + c + 1);
        map = {syms, 8, 11, 2};
    }
    // Frees map.map and not syms: after a widening syms may still point to the former array.
    ~KeyTable() { Xfree(map.map); }
    // Uses the map's present width, so it reads correctly before and after a widening. The key
    // code must be in 8 ... 11.
    CARD32 At(int code, int column) const { return map.map[(code - 8) * map.mapWidth + column]; }
};

TEST(KeySymMaps, NarrowerSourcePadsRowsWiderSourceWidensAllRows) {
    {
        KeyTable t;
        CARD32 one[1] = {0x99};
        // One key, code 9, with a single keysym. Its second column must become 0 and not keep the
        // old 12, while the row of key code 10 is left alone.
        const KeySymMap narrow{one, 9, 9, 1};
        ASSERT_TRUE(SetKeySymsMap(&t.map, &narrow));
        EXPECT_EQ(t.map.mapWidth, 2);
        EXPECT_EQ(t.At(9, 0), 0x99u);
        EXPECT_EQ(t.At(9, 1), 0u);
        EXPECT_EQ(t.At(10, 1), 22u);
    }
    {
        KeyTable t;
        CARD32 three[3] = {7, 8, 9};
        // One key with three keysyms, against a table of width 2. The whole table has to move to
        // width 3, since one width applies to all rows.
        const KeySymMap wide{three, 10, 10, 3};
        ASSERT_TRUE(SetKeySymsMap(&t.map, &wide));
        ASSERT_EQ(t.map.mapWidth, 3);
        // The rows of codes 8, 9 and 11 keep their two values and gain a 0. The row of code 10 is
        // replaced by the source.
        const CARD32 expected[4][3] = {{1, 2, 0}, {11, 12, 0}, {7, 8, 9}, {31, 32, 0}};
        for (int code = 8; code <= 11; code++)
            for (int c = 0; c < 3; c++) EXPECT_EQ(t.At(code, c), expected[code - 8][c]) << code << "," << c;
    }
}

// Widening needs a new array. If that cannot be had, the call must report failure with the old
// array, width and contents still in place.
TEST(KeySymMaps, FailedWideningKeepsTheTable) {
    KeyTable t;
    CARD32* before = t.map.map;
    CARD32 three[3] = {7, 8, 9};
    const KeySymMap wide{three, 10, 10, 3};
    // Makes the next allocation fail. It is switched off again straight after the call, before the
    // test framework has reason to allocate.
    allocfault::FailNth(1);
    const long injected = allocfault::Injected();
    const Bool ok = SetKeySymsMap(&t.map, &wide);
    allocfault::FailNth(0);
    // An unchanged count means that no failure was injected, so the result says nothing about the
    // failure path and the test is skipped.
    if (allocfault::Injected() == injected) GTEST_SKIP() << "the allocator cannot be made to fail here";
    EXPECT_FALSE(ok);
    EXPECT_EQ(t.map.map, before);
    EXPECT_EQ(t.map.mapWidth, 2);
    EXPECT_EQ(t.At(10, 1), 22u);
}

// ---- Requests ------------------------------------------------------------------------

using requestdriver::Wire;

// A little-endian request header; done() sets its length.
Wire Head(unsigned opcode, unsigned data = 0) {
    Wire w(false);
    w.head(opcode, 0, data);
    return w;
}
// A request that is nothing but its four-byte header, with any argument carried in the data byte.
Bytes Simple(unsigned opcode, unsigned data = 0) {
    return Head(opcode, data).done();
}

// -1 means that no bell has rung since the last reset. It cannot be mistaken for a volume, as 0 is
// a valid one.
int bellVolume = -1;
// Takes the place of the keyboard's bell procedure, so the volume worked out by ProcBell can be
// read back.
void RecordBell(int volume, DeviceIntPtr, pointer, int) {
    bellVolume = volume;
}

// Brings up the virtual pointer and keyboard through the same calls as a server start, then lets
// each test drive request handlers directly through Run.
class DeviceRequests : public testing::Test {
protected:
    void SetUp() override {
        ostest::ResetOsState();
        inputInfo = InputInfoRecord{};
        DeviceIntPtr pointer = AddInputDevice(vfbMouseProc, TRUE);
        DeviceIntPtr keyboard = AddInputDevice(vfbKeybdProc, TRUE);
        ASSERT_TRUE(pointer && keyboard);
        RegisterPointerDevice(pointer);
        RegisterKeyboardDevice(keyboard);
        ASSERT_EQ(InitAndStartDevices(), Success);
        // This must follow InitAndStartDevices, because the feedback record is created while the
        // keyboard initialises.
        keyboard->kbdfeed->BellProc = RecordBell;
        bellVolume = -1;
    }
    void TearDown() override {
        CloseDownDevices();
        ostest::ResetOsState();
    }

    // Runs one request; its length field gives req_len. Answers the result
    // and fills *answer with what the client received.
    static int Run(TestClient& tc, ProcFunc handler, const Bytes& request, Bytes* answer = nullptr) {
        // The sequence number is advanced by hand for each request, since the handler is called
        // without the dispatch loop. Replies and events carry it, which is why a client's first
        // request is answered with number 1.
        tc.client()->sequence++;
        const int result =
            requestdriver::RunRequest(tc.client(), handler, request, requestdriver::LengthField(request, false));
        // The output is collected even when the caller does not want it; otherwise it would turn
        // up in the answer to the next request.
        const Bytes got = requestdriver::Answer(tc);
        if (answer) *answer = got;
        return result;
    }

    // The last byte is widened to CARD32 before the shift, because 24 places would push a high
    // byte into the sign bit of an int.
    static CARD32 U32(const Bytes& b, size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | CARD32(b[at + 3]) << 24;
    }
    static unsigned U16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
};

TEST_F(DeviceRequests, ReadRequestsAnswerTheDevicesDefaults) {
    TestClient tc(3);
    Bytes r;
    ASSERT_EQ(Run(tc, ProcGetKeyboardControl, Simple(X_GetKeyboardControl), &r), Success);
    ASSERT_EQ(r.size(), 52u);
    EXPECT_EQ(r[0], X_Reply);
    // The length field counts four-byte units beyond the first 32 bytes: 52 - 32 = 20 bytes, or 5.
    EXPECT_EQ(U32(r, 4), 5u);
    EXPECT_EQ(U32(r, 8), 0u);  // LEDs
    EXPECT_EQ(r[12], 0);       // click
    EXPECT_EQ(r[13], 50);      // bell percent
    // Bell pitch, followed by bell duration at offset 16.
    EXPECT_EQ(U16(r, 14), 400u);
    EXPECT_EQ(U16(r, 16), 100u);

    ASSERT_EQ(Run(tc, ProcGetPointerControl, Simple(X_GetPointerControl), &r), Success);
    ASSERT_EQ(r.size(), 32u);
    // Acceleration is the fraction 2/1, applied past a threshold of 4.
    EXPECT_EQ(U16(r, 8), 2u);
    EXPECT_EQ(U16(r, 10), 1u);
    EXPECT_EQ(U16(r, 12), 4u);

    ASSERT_EQ(Run(tc, ProcGetPointerMapping, Simple(X_GetPointerMapping), &r), Success);
    ASSERT_EQ(r.size(), 36u);
    // Three buttons are reported, but the list is padded to a multiple of four bytes, so the body
    // is one word ending in a 0.
    EXPECT_EQ(r[1], 3);
    EXPECT_EQ(U32(r, 4), 1u);
    EXPECT_EQ(Bytes(r.begin() + 32, r.end()), (Bytes{1, 2, 3, 0}));

    ASSERT_EQ(Run(tc, ProcGetModifierMapping, Simple(X_GetModifierMapping), &r), Success);
    ASSERT_EQ(r.size(), 40u);
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(U32(r, 4), 2u);
    // One key for each of the eight modifiers, in the order Shift, Lock, Control, Mod1 and so on.
    // Zeros mark modifiers without a key.
    EXPECT_EQ(Bytes(r.begin() + 32, r.end()), (Bytes{174, 176, 175, 177, 0, 0, 0, 0}));

    Wire w{Head(X_GetKeyboardMapping)};
    // Asks for two keys starting at 192. At two keysyms per key that is 2 * 2 * 4 = 16 bytes after
    // the header.
    ASSERT_EQ(Run(tc, ProcGetKeyboardMapping, w.u8(192).u8(2).u16(0).done(), &r), Success);
    ASSERT_EQ(r.size(), 32u + 16);
    EXPECT_EQ(r[1], 2);
    EXPECT_EQ(U32(r, 4), 4u);
    // Key 192 gives 1 and the exclamation mark; key 193 gives Q with an empty second column.
    EXPECT_EQ(U32(r, 32), 0x31u);
    EXPECT_EQ(U32(r, 36), 0x21u);
    EXPECT_EQ(U32(r, 40), 0x51u);
    EXPECT_EQ(U32(r, 44), 0u);

    ASSERT_EQ(Run(tc, ProcQueryKeymap, Simple(X_QueryKeymap), &r), Success);
    ASSERT_EQ(r.size(), 40u);
    // The key bitmap is 32 bytes but starts at offset 8 inside the basic reply, so just 8 of its
    // bytes count as extra length.
    EXPECT_EQ(U32(r, 4), 2u);
}

TEST_F(DeviceRequests, KeysymListGoesOutInTheClientsByteOrder) {
    TestClient tc(3);
    tc.client()->swapped = TRUE;
    // The table of reply swappers is global, so the old entry is saved and put back for the tests
    // that follow.
    const ReplySwapFunc saved = ReplySwapVector[X_GetKeyboardMapping];
    ReplySwapVector[X_GetKeyboardMapping] = SGetKeyboardMappingReply;
    Wire w{Head(X_GetKeyboardMapping)};
    Bytes r;
    // The handler sees the request already in the server's byte order.
    ASSERT_EQ(Run(tc, ProcGetKeyboardMapping, w.u8(177).u8(1).u16(0).done(), &r), Success);
    ReplySwapVector[X_GetKeyboardMapping] = saved;
    ASSERT_EQ(r.size(), 40u);
    // The length 2 and the keysyms 0xFF20 and 0xFFE7 arrive with their high bytes first. Both the
    // header and the list have to be swapped, and they are handled separately.
    EXPECT_EQ(Bytes(r.begin() + 4, r.begin() + 8), (Bytes{0, 0, 0, 2}));
    EXPECT_EQ(Bytes(r.begin() + 32, r.end()), (Bytes{0, 0, 0xFF, 0x20, 0, 0, 0xFF, 0xE7}));
    // The keyboard's own table is untouched.
    EXPECT_EQ(inputInfo.keyboard->key->curKeySyms.map[(177 - 8) * 2], 0xFF20u);
}

TEST_F(DeviceRequests, BadRequestsFailWithTheirValueAndChangeNothing) {
    struct Case {
        const char* name;
        ProcFunc handler;
        Bytes request;
        int result;
        XID errorValue;
    };
    // The number of values is left to the caller, independent of the mask, so that requests with
    // too few or too many values can be built.
    auto kbdControl = [](CARD32 mask, std::initializer_list<CARD32> values) {
        Wire w{Head(X_ChangeKeyboardControl)};
        w.u32(mask);
        for (CARD32 v : values) w.u32(v);
        return w.done();
    };
    // Negative numbers are cut to 16 bits on the wire: -2 is sent as 0xFFFE, and the handler has
    // to read it back as signed.
    auto ptrControl = [](int num, int den, int threshold, unsigned doAccel, unsigned doThresh) {
        Wire w{Head(X_ChangePointerControl)};
        return w.u16(unsigned(num)).u16(unsigned(den)).u16(unsigned(threshold)).u8(doAccel).u8(doThresh).done();
    };
    // The data normally holds count * width keysyms, and extraWords puts it out of step: 2 * 2 - 1
    // = 3 keysyms where the header promises four.
    auto kbdMapping = [](unsigned first, unsigned count, unsigned width, int extraWords = 0) {
        Wire w{Head(X_ChangeKeyboardMapping, count)};
        w.u8(first).u8(width).u16(0);
        for (long i = 0; i < long(count) * width + extraWords; i++) w.u32(0x61);
        return w.done();
    };
    // The data byte holds the number of entries, while done() pads the body. The handler therefore
    // learns the true count from the header.
    auto ptrMapping = [](Bytes map) {
        Wire w{Head(X_SetPointerMapping, unsigned(map.size()))};
        for (unsigned char b : map) w.u8(b);
        return w.done();
    };
    // The keys per modifier are given apart from the key bytes; a consistent request needs eight
    // times that many bytes.
    auto modMapping = [](unsigned perModifier, Bytes keys) {
        Wire w{Head(X_SetModifierMapping, perModifier)};
        for (unsigned char b : keys) w.u8(b);
        return w.done();
    };
    auto getMapping = [](unsigned first, unsigned count) {
        Wire w{Head(X_GetKeyboardMapping)};
        return w.u8(first).u8(count).u16(0).done();
    };
    // Signed fields come back sign-extended in errorValue: the bell byte 0x9B is -101. For key
    // codes 250 to 256 the two mapping requests differ: the change reports its keysyms per key, 2,
    // and the read reports its count, 7.
    const Case cases[] = {
        {"do-acceleration 2", ProcChangePointerControl, ptrControl(1, 1, 1, 2, 0), BadValue, 2},
        {"do-threshold 3", ProcChangePointerControl, ptrControl(1, 1, 1, 0, 3), BadValue, 3},
        {"denominator 0", ProcChangePointerControl, ptrControl(1, 0, 1, 1, 0), BadValue, 0},
        {"threshold -2", ProcChangePointerControl, ptrControl(1, 1, -2, 0, 1), BadValue, XID(-2)},
        {"pointer control too long", ProcChangePointerControl, Wire(false).raw(ptrControl(1, 1, 1, 0, 0)).u32(0).done(),
         BadLength, 0},
        {"bell 101", ProcBell, Simple(X_Bell, 101), BadValue, 101},
        {"bell -101", ProcBell, Simple(X_Bell, 0x9B), BadValue, XID(-101)},
        {"repeated button", ProcSetPointerMapping, ptrMapping({1, 3, 3}), BadValue, 3},
        {"two buttons of three", ProcSetPointerMapping, ptrMapping({1, 2}), BadValue, 2},
        {"pointer map length", ProcSetPointerMapping, Wire(false).raw(ptrMapping({1, 2, 3})).u32(0).done(), BadLength,
         0},
        {"mapping past 255", ProcChangeKeyboardMapping, kbdMapping(250, 7, 2), BadValue, 2},
        {"first key code 7", ProcChangeKeyboardMapping, kbdMapping(7, 1, 2), BadValue, 7},
        {"zero keysyms per key", ProcChangeKeyboardMapping, kbdMapping(10, 1, 0), BadValue, 0},
        {"mapping one keysym short", ProcChangeKeyboardMapping, kbdMapping(10, 2, 2, -1), BadLength, 0},
        {"mapping one keysym over", ProcChangeKeyboardMapping, kbdMapping(10, 2, 2, 1), BadLength, 0},
        {"get mapping past the end", ProcGetKeyboardMapping, getMapping(250, 7), BadValue, 7},
        {"get mapping from 7", ProcGetKeyboardMapping, getMapping(7, 1), BadValue, 7},
        {"LED without LED mode", ProcChangeKeyboardControl, kbdControl(KBLed, {3}), BadMatch, 0},
        {"LED 33", ProcChangeKeyboardControl, kbdControl(KBLed | KBLedMode, {33, 1}), BadValue, 33},
        {"key without auto-repeat mode", ProcChangeKeyboardControl, kbdControl(KBKey, {10}), BadMatch, 0},
        {"key 7", ProcChangeKeyboardControl, kbdControl(KBKey | KBAutoRepeatMode, {7, 1}), BadValue, 7},
        {"click 101", ProcChangeKeyboardControl, kbdControl(KBKeyClickPercent, {101}), BadValue, 101},
        {"bell pitch -2", ProcChangeKeyboardControl, kbdControl(KBBellPitch, {0xFFFE}), BadValue, XID(-2)},
        {"auto-repeat mode 3", ProcChangeKeyboardControl, kbdControl(KBAutoRepeatMode, {3}), BadValue, 3},
        {"unknown mask bit", ProcChangeKeyboardControl, kbdControl(KBBellPercent | 0x100, {60, 0}), BadValue,
         KBBellPercent | 0x100},
        // The values must be exactly as many as the mask's bits.
        {"missing value", ProcChangeKeyboardControl, kbdControl(KBBellPercent | KBBellPitch, {60}), BadLength, 0},
        {"extra value", ProcChangeKeyboardControl, kbdControl(KBBellPercent, {60, 1}), BadLength, 0},
        {"modifier key code 7", ProcSetModifierMapping, modMapping(1, {174, 176, 175, 7, 0, 0, 0, 0}), BadValue, 7},
        {"modifier map short", ProcSetModifierMapping, Wire{Head(X_SetModifierMapping, 2)}.u32(0).done(), BadLength, 0},
        {"keyboard control read too long", ProcGetKeyboardControl, Wire{Head(X_GetKeyboardControl)}.u32(0).done(),
         BadLength, 0},
    };
    TestClient tc(3);
    // A bystander that would receive a MappingNotify if a refused request still announced a
    // change.
    TestClient other(4);
    // Copies, not references, so that they keep the state from before the first request.
    const KeyboardControl kbdBefore = inputInfo.keyboard->kbdfeed->ctrl;
    const PointerControl ptrBefore = inputInfo.pointer->ptrfeed->ctrl;
    // The rows share one set of devices without a reset, so a change that slipped through in one
    // row would also show in those after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes answer;
        EXPECT_EQ(Run(tc, c.handler, c.request, &answer), c.result);
        // The value is compared for BadValue alone; rows that expect another error hold a 0 that
        // is not checked.
        if (c.result == BadValue) {
            EXPECT_EQ(tc.client()->errorValue, c.errorValue);
        }
        EXPECT_TRUE(answer.empty());
        EXPECT_TRUE(other.Receive(0).empty());
        EXPECT_EQ(std::memcmp(&inputInfo.keyboard->kbdfeed->ctrl, &kbdBefore, sizeof kbdBefore), 0);
        EXPECT_EQ(std::memcmp(&inputInfo.pointer->ptrfeed->ctrl, &ptrBefore, sizeof ptrBefore), 0);
        // A refused mapping must not have widened the keysym table before its error was found.
        EXPECT_EQ(inputInfo.keyboard->key->curKeySyms.mapWidth, 2);
        EXPECT_EQ(bellVolume, -1);
    }
}

TEST_F(DeviceRequests, ControlsChangeAndMinusOneRestoresTheDefault) {
    TestClient tc(3);
    // A reference to the live settings, so the checks below see each change without fetching the
    // record again.
    KeyboardControl& kbd = inputInfo.keyboard->kbdfeed->ctrl;
    Wire w{Head(X_ChangeKeyboardControl)};
    // Values must follow in the order of the mask bits from the lowest up, whatever order the mask
    // is written in here: click, bell percent, pitch, LED, LED mode, key, repeat mode.
    w.u32(KBKeyClickPercent | KBBellPercent | KBBellPitch | KBLed | KBLedMode | KBKey | KBAutoRepeatMode);
    w.u32(30).u32(70).u32(1000).u32(3).u32(LedModeOn).u32(200).u32(AutoRepeatModeOn);
    ASSERT_EQ(Run(tc, ProcChangeKeyboardControl, w.done()), Success);
    EXPECT_EQ(kbd.click, 30);
    EXPECT_EQ(kbd.bell, 70);
    EXPECT_EQ(kbd.bellPitch, 1000);
    // LEDs are numbered from 1, so LED 3 is bit 2, which is 4.
    EXPECT_EQ(kbd.leds, 4u);
    // Key 200 is bit 0 of byte 25, so the byte must read exactly 1: no neighbouring key may
    // repeat.
    EXPECT_EQ(kbd.autoRepeats[200 / 8], 1 << (200 % 8));

    // 0x1FF is -1 in its low byte: the default click.
    Wire back{Head(X_ChangeKeyboardControl)};
    // An LED mode without an LED number applies to all LEDs, and a repeat mode without a key sets
    // the global repeat flag instead of a key's bit.
    back.u32(KBKeyClickPercent | KBLedMode | KBAutoRepeatMode).u32(0x1FF).u32(LedModeOn).u32(AutoRepeatModeOff);
    ASSERT_EQ(Run(tc, ProcChangeKeyboardControl, back.done()), Success);
    EXPECT_EQ(kbd.click, 0);
    EXPECT_EQ(kbd.leds, 0xFFFFFFFFu);
    EXPECT_FALSE(kbd.autoRepeat);

    PointerControl& ptr = inputInfo.pointer->ptrfeed->ctrl;
    Wire p{Head(X_ChangePointerControl)};
    // The last two bytes say which parts to apply. Acceleration is on and threshold is off, so the
    // 9 is ignored and the threshold stays at 4.
    ASSERT_EQ(Run(tc, ProcChangePointerControl, p.u16(5).u16(3).u16(9).u8(1).u8(0).done()), Success);
    EXPECT_EQ(ptr.num, 5);
    EXPECT_EQ(ptr.den, 3);
    EXPECT_EQ(ptr.threshold, 4);
    Wire q{Head(X_ChangePointerControl)};
    // 0xFFFF is -1 in each field and brings back the defaults 2/1 and 4.
    ASSERT_EQ(Run(tc, ProcChangePointerControl, q.u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u8(1).u8(1).done()), Success);
    EXPECT_EQ(ptr.num, 2);
    EXPECT_EQ(ptr.den, 1);
    EXPECT_EQ(ptr.threshold, 4);
}

TEST_F(DeviceRequests, BellVolumeScalesTheBasePercent) {
    struct Case {
        int percent, base, volume;
    };
    // A percent of 0 or more moves the base towards 100: with both at 50 it is 50 - 25 + 50 = 75.
    // A negative percent scales the base down towards 0: -50 on a base of 80 gives 80 - 40 = 40.
    const Case cases[] = {{-100, 50, 0}, {100, 50, 100}, {50, 50, 75}, {0, 50, 50}, {-50, 80, 40}, {0, 0, 0}};
    TestClient tc(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        inputInfo.keyboard->kbdfeed->ctrl.bell = c.base;
        // The percent travels in a single byte, so -50 is sent as 0xCE and has to be read back as
        // signed.
        ASSERT_EQ(Run(tc, ProcBell, Simple(X_Bell, static_cast<unsigned char>(c.percent))), Success);
        EXPECT_EQ(bellVolume, c.volume);
    }
}

// The pointer's motion history as the test sets it.
std::vector<xTimecoord> history;
int historyCalls = 0;
CARD32 historyStart = 0, historyStop = 0;
// Hands back the whole list whatever range is asked for and just notes the range. Dropping
// positions outside the window is thus left to the request handler. The buffer must have room for
// the full history.
int FakeHistory(DeviceIntPtr, xTimecoord* buffer, CARD32 start, CARD32 stop, ScreenPtr) {
    historyCalls++;
    historyStart = start;
    historyStop = stop;
    std::copy(history.begin(), history.end(), buffer);
    return static_cast<int>(history.size());
}

TEST_F(DeviceRequests, MotionHistoryKeepsPositionsOverTheWindowInItsCoordinates) {
    TestClient tc(3);
    // A window at (100, 50), 20 x 10 inside a border of 2, found through the
    // client's lookup cache.
    WindowRecord window{};
    window.header.kind = DRAWABLE_WINDOW;
    window.header.x = 100;
    window.header.y = 50;
    window.header.width = 20;
    window.header.height = 10;
    window.borderWidth = 2;
    constexpr XID kWindow = 0x00600001;
    // With the cache filled, the handler finds the window by its identifier although it was never
    // added to the resource table.
    tc.client()->lookupCache.drawableId = kWindow;
    tc.client()->lookupCache.drawable = &window.header;
    inputInfo.pointer->valuator->GetMotionProc = FakeHistory;
    currentTime = TimeStamp{0, 500000};
    // The border counts as part of the window, so x may be 98 to 121 and y 48 to 61. The entries
    // at x = 97, x = 122 and y = 62 each lie one pixel outside and are dropped, which leaves
    // three.
    history = {{1000, 100, 50}, {1001, 98, 48}, {1002, 97, 50}, {1003, 121, 61}, {1004, 122, 55}, {1005, 110, 62}};
    historyCalls = 0;

    auto request = [](CARD32 start, CARD32 stop) {
        Wire w{Head(X_GetMotionEvents)};
        return w.u32(kWindow).u32(start).u32(stop).done();
    };
    Bytes r;
    ASSERT_EQ(Run(tc, ProcGetMotionEvents, request(900, 0), &r), Success);
    EXPECT_EQ(historyCalls, 1);
    EXPECT_EQ(historyStart, 900u);
    EXPECT_EQ(historyStop, 500000u);  // 0 is the current time
    ASSERT_EQ(r.size(), 32u + 3 * 8);
    EXPECT_EQ(U32(r, 4), 6u);
    EXPECT_EQ(U32(r, 8), 3u);
    // Positions are relative to the inside of the border: (98, 48) becomes (-2, -2) and (121, 61)
    // becomes (21, 11).
    const int expected[3][3] = {{1000, 0, 0}, {1001, -2, -2}, {1003, 21, 11}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(U32(r, 32 + 8 * i), CARD32(expected[i][0]));
        // U16 returns an unsigned number, so the cast is needed to turn 0xFFFE back into -2.
        EXPECT_EQ(static_cast<INT16>(U16(r, 36 + 8 * i)), expected[i][1]);
        EXPECT_EQ(static_cast<INT16>(U16(r, 38 + 8 * i)), expected[i][2]);
    }

    // A start after the stop or after now asks the history nothing.
    for (const Bytes& empty : {request(2000, 1000), request(600000, 0)}) {
        ASSERT_EQ(Run(tc, ProcGetMotionEvents, empty, &r), Success);
        ASSERT_EQ(r.size(), 32u);
        EXPECT_EQ(U32(r, 8), 0u);
    }
    EXPECT_EQ(historyCalls, 1);
    // The window is destroyed before the client is, as it was declared later, so the cache must
    // not go on pointing at it.
    tc.client()->lookupCache.drawable = nullptr;
}

// One MappingNotify as every running client must get it.
Bytes MappingEvent(unsigned request, unsigned first, unsigned count, unsigned sequence) {
    // Starts from zeros because the comparison covers all 32 bytes, the unused ones included.
    Bytes e(32, 0);
    e[0] = MappingNotify;
    e[2] = static_cast<unsigned char>(sequence);
    e[3] = static_cast<unsigned char>(sequence >> 8);
    e[4] = static_cast<unsigned char>(request);
    e[5] = static_cast<unsigned char>(first);
    e[6] = static_cast<unsigned char>(count);
    return e;
}

TEST_F(DeviceRequests, MappingChangesNotifyEveryRunningClientOnce) {
    TestClient tc(3);
    TestClient other(5);
    TestClient connecting(6);
    // A client that has not finished connecting must not be sent events.
    connecting.client()->clientState = ClientStateInitial;
    // An event carries the sequence number of the client that receives it, not of the one that
    // made the change. 41 differs from the requester's number, so a mix-up would show.
    other.client()->sequence = 41;

    // keycode 10 = a A
    Wire w{Head(X_ChangeKeyboardMapping, 1)};
    w.u8(10).u8(2).u16(0).u32(0x61).u32(0x41);
    Bytes answer;
    ASSERT_EQ(Run(tc, ProcChangeKeyboardMapping, w.done(), &answer), Success);
    // This request has no reply, so the notification is the whole answer, and the requester gets
    // it like the others.
    EXPECT_EQ(answer, MappingEvent(MappingKeyboard, 10, 1, 1));
    EXPECT_EQ(other.Receive(0), MappingEvent(MappingKeyboard, 10, 1, 41));
    EXPECT_TRUE(connecting.Receive(0).empty());
    // Bound to the record itself and not to its array, so it stays usable when the widening below
    // changes map and mapWidth.
    const KeySymMap& map = inputInfo.keyboard->key->curKeySyms;
    EXPECT_EQ(map.map[(10 - 8) * 2], 0x61u);
    EXPECT_EQ(map.map[(10 - 8) * 2 + 1], 0x41u);

    // Three keysyms for one key widen the table; other keys keep theirs.
    Wire wide{Head(X_ChangeKeyboardMapping, 1)};
    wide.u8(20).u8(3).u16(0).u32(1).u32(2).u32(3);
    ASSERT_EQ(Run(tc, ProcChangeKeyboardMapping, wide.done(), &answer), Success);
    EXPECT_EQ(map.mapWidth, 3);
    // The index now uses width 3. Key 192 still has its exclamation mark in the second column, and
    // the new third column is 0.
    EXPECT_EQ(map.map[(192 - 8) * 3 + 1], 0x21u);
    EXPECT_EQ(map.map[(192 - 8) * 3 + 2], 0u);
    EXPECT_EQ(map.map[(20 - 8) * 3 + 2], 3u);
    EXPECT_EQ(other.Receive(0), MappingEvent(MappingKeyboard, 20, 1, 41));

    Wire ptr{Head(X_SetPointerMapping, 3)};
    ASSERT_EQ(Run(tc, ProcSetPointerMapping, ptr.u8(3).u8(0).u8(1).done(), &answer), Success);
    // 32 bytes of event followed by 32 bytes of reply: the notification goes out first, so the
    // reply's fields start at offset 32.
    ASSERT_EQ(answer.size(), 64u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 32), MappingEvent(MappingPointer, 0, 0, 3));
    EXPECT_EQ(answer[32], X_Reply);
    EXPECT_EQ(answer[33], MappingSuccess);
    EXPECT_EQ(other.Receive(0), MappingEvent(MappingPointer, 0, 0, 41));
    const CARD8* buttons = inputInfo.pointer->button->map;
    // The map is indexed by button number, counted from 1, so the comparison skips entry 0. A
    // value of 0 turns a button off.
    EXPECT_EQ(Bytes(buttons + 1, buttons + 4), (Bytes{3, 0, 1}));

    // No keys per modifier empties the modifier map.
    ASSERT_EQ(Run(tc, ProcSetModifierMapping, Simple(X_SetModifierMapping, 0), &answer), Success);
    ASSERT_EQ(answer.size(), 64u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 32), MappingEvent(MappingModifier, 0, 0, 4));
    EXPECT_EQ(answer[33], MappingSuccess);
    EXPECT_EQ(other.Receive(0), MappingEvent(MappingModifier, 0, 0, 41));
    EXPECT_EQ(inputInfo.keyboard->key->maxKeysPerModifier, 0);
    // Key 174 was the Shift key before, so this shows that the table by key code was cleared along
    // with the list.
    EXPECT_EQ(inputInfo.keyboard->key->modifierMap[174], 0);
}

TEST_F(DeviceRequests, MappingOfAHeldKeyOrButtonAnswersBusy) {
    TestClient tc(3);
    TestClient other(5);
    KeyClassPtr keys = inputInfo.keyboard->key;
    // Two keys for each of eight modifiers, so both lists below hold 16 bytes, grouped in pairs
    // from Shift onwards.
    auto modMapping = [](Bytes keycodes) {
        Wire w{Head(X_SetModifierMapping, 2)};
        for (unsigned char b : keycodes) w.u8(b);
        return w.done();
    };
    // Shift gets 174 and 50, Control loses nothing: with 174 down that is
    // allowed; moving 174 to Lock is not.
    const Bytes keep = modMapping({174, 50, 176, 0, 175, 0, 177, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Bytes move = modMapping({50, 0, 174, 176, 175, 0, 177, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The state of the keys is a bitmap by key code: 174 is byte 21, bit 6.
    keys->down[174 >> 3] |= 1 << (174 & 7);
    Bytes answer;
    ASSERT_EQ(Run(tc, ProcSetModifierMapping, move, &answer), Success);
    // A busy answer is a normal reply with Success as the handler's result. It comes alone,
    // because nothing changed that clients would need to hear of.
    ASSERT_EQ(answer.size(), 32u);
    EXPECT_EQ(answer[1], MappingBusy);
    // The request asked for two keys per modifier, so a width still at 1 shows that no part of it
    // was applied.
    EXPECT_EQ(keys->maxKeysPerModifier, 1);
    EXPECT_EQ(keys->modifierMap[174], ShiftMask);
    EXPECT_TRUE(other.Receive(0).empty());

    // Key 174 is still down. The request passes because 174 stays with Shift, although other keys
    // are added around it.
    ASSERT_EQ(Run(tc, ProcSetModifierMapping, keep, &answer), Success);
    ASSERT_EQ(answer.size(), 64u);
    EXPECT_EQ(answer[33], MappingSuccess);
    EXPECT_EQ(keys->maxKeysPerModifier, 2);
    EXPECT_EQ(keys->modifierMap[50], ShiftMask);
    EXPECT_EQ(keys->modifierMap[176], LockMask);
    EXPECT_EQ(other.Receive(0).size(), 32u);

    ButtonClassPtr button = inputInfo.pointer->button;
    button->down[0] |= 1 << 2;  // physical button 2 held
    Wire swap{Head(X_SetPointerMapping, 3)};
    // This would change what held button 2 reports from 2 to 3, so it is put off.
    ASSERT_EQ(Run(tc, ProcSetPointerMapping, swap.u8(1).u8(3).u8(2).done(), &answer), Success);
    ASSERT_EQ(answer.size(), 32u);
    EXPECT_EQ(answer[1], MappingBusy);
    EXPECT_EQ(button->map[2], 2);
    Wire same{Head(X_SetPointerMapping, 3)};
    // Button 1 is turned off here, which is allowed because the held button 2 keeps its mapping.
    ASSERT_EQ(Run(tc, ProcSetPointerMapping, same.u8(0).u8(2).u8(3).done(), &answer), Success);
    // The status is at 33 and not at 1 because a successful change puts its notification in front
    // of the reply.
    EXPECT_EQ(answer[33], MappingSuccess);
    EXPECT_EQ(button->map[1], 0);
}

}  // namespace
