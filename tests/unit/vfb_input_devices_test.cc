// The virtual keyboard's keymap and modifiers, and the pointer's buttons
// and motion history size.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstring>
#include <iterator>
#include <map>
#include <utility>

#include "alloc_fault.h"
#include "dix/devices.h"
#include "input_device_records.h"
#include "mi/pointer.h"
#include "vfb/input_devices.h"
#include "vfb/device_stubs.h"

namespace {

// The LK201 layout as the keyboard must report it: keycode, first and
// second keysym (0 for NoSymbol), written out independently of the device.
struct KeyRow {
    int keycode;
    CARD32 first, second;
};
// Rows run in ascending keycode order for reading only, since the test loads them into a map. A
// keysym may occur twice (0xFFFF sits on 140 and 188), but a repeated keycode would silently
// replace the earlier row.
constexpr KeyRow kExpected[] = {
    {86, 0xFFBE, 0},   {87, 0xFFBF, 0},       {88, 0xFFC0, 0},   {89, 0xFFC1, 0},   {90, 0xFFC2, 0},
    {100, 0xFFC3, 0},  {101, 0xFFC4, 0},      {102, 0xFFC5, 0},  {103, 0xFFC6, 0},  {104, 0xFFC7, 0},
    {113, 0xFF1B, 0},  {114, 0xFFC9, 0},      {115, 0xFFCA, 0},  {116, 0xFFCB, 0},  {124, 0xFF6A, 0},
    {125, 0xFF67, 0},  {128, 0xFFCE, 0},      {129, 0xFFCF, 0},  {130, 0xFFD0, 0},  {131, 0xFFD1, 0},
    {138, 0xFF68, 0},  {139, 0xFF63, 0},      {140, 0xFFFF, 0},  {141, 0xFF60, 0},  {142, 0xFF55, 0},
    {143, 0xFF56, 0},  {146, 0xFFB0, 0},      {148, 0xFFAE, 0},  {149, 0xFF8D, 0},  {150, 0xFFB1, 0},
    {151, 0xFFB2, 0},  {152, 0xFFB3, 0},      {153, 0xFFB4, 0},  {154, 0xFFB5, 0},  {155, 0xFFB6, 0},
    {156, 0xFFAC, 0},  {157, 0xFFB7, 0},      {158, 0xFFB8, 0},  {159, 0xFFB9, 0},  {160, 0xFFAD, 0},
    {161, 0xFF91, 0},  {162, 0xFF92, 0},      {163, 0xFF93, 0},  {164, 0xFF94, 0},  {167, 0xFF51, 0},
    {168, 0xFF53, 0},  {169, 0xFF54, 0},      {170, 0xFF52, 0},  {174, 0xFFE1, 0},  {175, 0xFFE3, 0},
    {176, 0xFFE5, 0},  {177, 0xFF20, 0xFFE7}, {188, 0xFFFF, 0},  {189, 0xFF0D, 0},  {190, 0xFF09, 0},
    {191, 0x60, 0x7E}, {192, 0x31, 0x21},     {193, 0x51, 0},    {194, 0x41, 0},    {195, 0x5A, 0},
    {197, 0x32, 0x40}, {198, 0x57, 0},        {199, 0x53, 0},    {200, 0x58, 0},    {201, 0x3C, 0x3E},
    {203, 0x33, 0x23}, {204, 0x45, 0},        {205, 0x44, 0},    {206, 0x43, 0},    {208, 0x34, 0x24},
    {209, 0x52, 0},    {210, 0x46, 0},        {211, 0x56, 0},    {212, 0x20, 0},    {214, 0x35, 0x25},
    {215, 0x54, 0},    {216, 0x47, 0},        {217, 0x42, 0},    {219, 0x36, 0x5E}, {220, 0x59, 0},
    {221, 0x48, 0},    {222, 0x4E, 0},        {224, 0x37, 0x26}, {225, 0x55, 0},    {226, 0x4A, 0},
    {227, 0x4D, 0},    {229, 0x38, 0x2A},     {230, 0x49, 0},    {231, 0x4B, 0},    {232, 0x2C, 0x3C},
    {234, 0x39, 0x28}, {235, 0x4F, 0},        {236, 0x4C, 0},    {237, 0x2E, 0x3E}, {239, 0x30, 0x29},
    {240, 0x50, 0},    {242, 0x3B, 0x3A},     {243, 0x2F, 0x3F}, {245, 0x3D, 0x2B}, {246, 0x5D, 0x7D},
    {247, 0x5C, 0x7C}, {249, 0x2D, 0x5F},     {250, 0x5B, 0x7B}, {251, 0x27, 0x22},
};
// Stops the build when a row is dropped or added by accident. It counts rows, so it does not
// notice a repeated keycode.
static_assert(std::size(kExpected) == 104);

// Walks all 248 keycodes rather than just the listed ones, so a key that reports a symbol it
// should not have fails as surely as a missing one.
TEST(VirtualKeyboard, KeymapCoversKeycodes8To255AsTheLayoutSays) {
    std::map<int, std::pair<CARD32, CARD32>> expected;
    for (const KeyRow& k : kExpected) expected[k.keycode] = {k.first, k.second};

    KeySymMap map{};
    // Left unfilled because this test never reads it; the modifier test checks its contents.
    CARD8 modifiers[256];
    ASSERT_TRUE(GetLK201Mappings(&map, modifiers));
    EXPECT_EQ(map.minKeyCode, 8);
    EXPECT_EQ(map.maxKeyCode, 255);
    EXPECT_EQ(map.mapWidth, 2);
    for (int keycode = 8; keycode <= 255; keycode++) {
        SCOPED_TRACE(keycode);
        // Each keycode owns mapWidth = 2 consecutive entries, starting at keycode 8. Keycode 194
        // is at (194 - 8) * 2 = 372, where 0x41 and 0 are expected.
        const CARD32* row = map.map + (keycode - 8) * 2;
        const auto it = expected.find(keycode);
        // A keycode without a row, such as 8, must report no symbol in both columns.
        const std::pair<CARD32, CARD32> want = it == expected.end() ? std::pair<CARD32, CARD32>{0, 0} : it->second;
        EXPECT_EQ(row[0], want.first);
        EXPECT_EQ(row[1], want.second);
    }
    // The table's 16 entries past keycode 255 stay empty.
    for (int i = 248 * 2; i < VFB_MAP_ENTRIES; i++) EXPECT_EQ(map.map[i], 0u) << i;
}

TEST(VirtualKeyboard, FourKeysAreModifiers) {
    KeySymMap map{};
    CARD8 modifiers[256];
    // The filler makes an entry that GetLK201Mappings leaves unwritten show up as 0xEE instead of
    // passing by chance as 0.
    std::memset(modifiers, 0xEE, sizeof modifiers);
    ASSERT_TRUE(GetLK201Mappings(&map, modifiers));
    const std::map<int, CARD8> expected = {{174, ShiftMask}, {176, LockMask}, {175, ControlMask}, {177, Mod1Mask}};
    // Starts at 0, not at the smallest keycode 8, because the modifier array is indexed by the
    // keycode itself and its first eight entries must be cleared too.
    for (int keycode = 0; keycode < 256; keycode++) {
        const auto it = expected.find(keycode);
        EXPECT_EQ(modifiers[keycode], it == expected.end() ? 0 : it->second) << keycode;
    }
    // Both ends of the keycode range are accepted, and the answer must not depend on a device, as
    // none is passed.
    EXPECT_TRUE(LegalModifier(8, nullptr));
    EXPECT_TRUE(LegalModifier(255, nullptr));
}

TEST(VirtualPointer, HasThreeButtonsMappedToThemselvesAndA256MotionHistory) {
    EXPECT_EQ(VFB_BUTTON_COUNT, 3);
    // Button numbers start at 1, so entry 0 of the map is not examined.
    for (int b = 1; b <= VFB_BUTTON_COUNT; b++) EXPECT_EQ(vfbButtonMap[b], b);
    EXPECT_EQ(miPointerGetMotionBufferSize(), 256);
}

TEST(VirtualDevices, InitGivesTheClassesAndOnAndOffFollowTheCommands) {
    // The device list is global; starting from an empty record keeps devices of other tests out of
    // this one.
    inputInfo = InputInfoRecord{};
    DeviceIntPtr pointer = AddInputDevice(vfbMouseProc, TRUE);
    DeviceIntPtr keyboard = AddInputDevice(vfbKeybdProc, TRUE);
    ASSERT_TRUE(pointer && keyboard);
    for (DeviceIntPtr device : {pointer, keyboard}) {
        EXPECT_EQ(device->deviceProc(device, DeviceInit), Success);
        // The test calls the device procedure directly, so it also has to record the outcome in
        // the device itself.
        device->initialized = TRUE;
    }

    // Fatal on purpose: the checks below dereference all three classes.
    ASSERT_TRUE(keyboard->key && keyboard->focus && keyboard->kbdfeed);
    const KeySymMap& syms = keyboard->key->curKeySyms;
    EXPECT_EQ(syms.minKeyCode, 8);
    EXPECT_EQ(syms.maxKeyCode, 255);
    EXPECT_EQ(syms.mapWidth, 2);
    // The same index rule as in the layout table: entry 372 is the first keysym of keycode 194,
    // the letter A.
    EXPECT_EQ(syms.map[(194 - 8) * 2], CARD32{XK_A});
    // The device keeps its own copy: refilling the layout's table leaves it.
    KeySymMap layout{};
    CARD8 layoutModifiers[256];
    ASSERT_TRUE(GetLK201Mappings(&layout, layoutModifiers));
    EXPECT_NE(syms.map, layout.map);
    // With one key per modifier the map is eight single-byte keycodes, one for each modifier in
    // protocol order: Shift, Lock, Control, Mod1 to Mod5. That is why 176 (Lock) comes before 175
    // (Control), and why the comparison below covers exactly eight bytes.
    ASSERT_EQ(keyboard->key->maxKeysPerModifier, 1);
    const KeyCode modifierKeys[8] = {174, 176, 175, 177, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(keyboard->key->modifierKeyMap, modifierKeys, sizeof modifierKeys), 0);
    EXPECT_EQ(keyboard->focus->win, FocusPointerRootWin());

    ASSERT_TRUE(pointer->button && pointer->valuator && pointer->ptrfeed);
    EXPECT_EQ(pointer->button->numButtons, VFB_BUTTON_COUNT);
    for (int b = 1; b <= VFB_BUTTON_COUNT; b++) EXPECT_EQ(pointer->button->map[b], b);
    EXPECT_EQ(pointer->valuator->numAxes, 2);
    EXPECT_EQ(pointer->valuator->numMotionEvents, 256);
    EXPECT_EQ(pointer->valuator->GetMotionProc, &miPointerGetMotionEvents);

    // The flag is checked after each command, so a procedure that returns Success without changing
    // the state fails.
    for (DeviceIntPtr device : {pointer, keyboard}) {
        EXPECT_EQ(device->deviceProc(device, DeviceOn), Success);
        EXPECT_TRUE(device->on);
        EXPECT_EQ(device->deviceProc(device, DeviceOff), Success);
        EXPECT_FALSE(device->on);
    }
    CloseDownDevices();
}

TEST(VirtualDevices, InitWithoutMemoryIsReportedSoTheDeviceStaysOff) {
    // Both procedures get the same treatment, each with a fresh device list, so one device's
    // failure cannot affect the other's.
    for (DeviceProc proc : {DeviceProc{vfbKeybdProc}, DeviceProc{vfbMouseProc}}) {
        inputInfo = InputInfoRecord{};
        DeviceIntPtr device = AddInputDevice(proc, TRUE);
        ASSERT_TRUE(device);
        const long injected = allocfault::Injected();
        // Armed only after AddInputDevice, so the failing allocation is the first one made by the
        // device's own initialisation. It is disarmed right after the call, before the assertions
        // can allocate.
        allocfault::FailNth(1);
        const int result = proc(device, DeviceInit);
        allocfault::FailNth(0);
        // An unchanged counter means no failure was injected, so the result says nothing about
        // running out of memory and the test is skipped instead of failed.
        if (allocfault::Injected() == injected) GTEST_SKIP() << "the allocator cannot be made to fail here";
        EXPECT_EQ(result, BadAlloc);
        // No class may be left half made: the keyboard must have no key class and the pointer no
        // button class.
        EXPECT_EQ(device->key, nullptr);
        EXPECT_EQ(device->button, nullptr);
        CloseDownDevices();
    }
}

// All arguments are null or zero, so the refusal has to come before any of them is used.
TEST(VirtualDevices, InputExtensionRequestsAreRefused) {
    EXPECT_EQ(SetDeviceMode(nullptr, nullptr, 0), BadMatch);
    EXPECT_EQ(SetDeviceValuators(nullptr, nullptr, nullptr, 0, 0), BadMatch);
    EXPECT_EQ(ChangeDeviceControl(nullptr, nullptr, nullptr), BadMatch);
}

}  // namespace
