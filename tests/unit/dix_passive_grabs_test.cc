// Passive grab records: matching, adding against other clients' grabs, and
// taking combinations out of a client's grabs (narrowing, splitting,
// removal), all or nothing when memory runs out; a grab's cursor reference.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/passive_grabs.h"

#include <cstring>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "cursor_records.h"
#include "core_services.h"
#include "dix/cursors.h"
#include "dix/resources.h"
#include "client_records.h"
#include "input_device_records.h"
#include "resource_records.h"
#include "screen_records.h"
#include "solid_cursor.h"
#include "window_records.h"

namespace {

constexpr CARD16 kAny = AnyModifier;
constexpr CARD16 kShift = ShiftMask;
constexpr CARD16 kControl = ControlMask;
constexpr CARD16 kShiftControl = ShiftMask | ControlMask;

// One key combination a grab may cover.
struct Combo {
    // AnyModifier is the wildcard; 0 is an exact value, the combination with no modifier held.
    CARD16 modifiers;
    // Here 0 is the wildcard and stands for any key, unlike a modifiers value of 0.
    CARD8 key;
};

class Grabs : public testing::Test {
protected:
    void SetUp() override {
        screenInfo.numScreens = 0;
        savedServer_ = serverClient;
        server_ = ClientRecord{};
        // Slot 0 belongs to the server client; clients 1 and 2 play the two competing owners. All
        // three need a resource table, because an added grab is registered as a resource of its
        // client.
        serverClient = clients[0] = &server_;
        ASSERT_TRUE(InitClientResources(serverClient));
        for (int i = 1; i <= 2; i++) {
            client_[i] = ClientRecord{};
            client_[i].index = i;
            client_[i].clientAsMask = CLIENT_BITS(i);
            clients[i] = &client_[i];
            ASSERT_TRUE(InitClientResources(&client_[i]));
        }
        inputInfo.keyboard = &keyboard_;
        inputInfo.pointer = &pointer_;
        rootOptional_ = WindowOptionalRecord{};
        rootOptional_.backingBitPlanes = ~0u;
        root_.optional = &rootOptional_;
        // The window starts without an optional record of its own. The first grab added to it has
        // to allocate one, which the out-of-memory test for adding relies on.
        window_.parent = &root_;
        window_.cursorIsNone = 1;
    }

    void TearDown() override {
        // Comes first so that a test that stopped early with a fault still armed cannot make the
        // cleanup fail.
        allocfault::FailNth(0);
        for (int i = 1; i <= 2; i++) {
            FreeClientResources(&client_[i]);
            clients[i] = nullptr;
        }
        FreeClientResources(serverClient);
        clients[0] = nullptr;
        serverClient = savedServer_;
        inputInfo.keyboard = inputInfo.pointer = nullptr;
        // The list of grabs hangs off this record, so it may go only after freeing the clients'
        // resources has taken their grabs out of it.
        if (window_.optional) Xfree(window_.optional);
    }

    // Builds a grab without putting it on the window. The caller owns the result and must either
    // pass it to FreeGrab or hand it to AddPassiveGrabToList.
    GrabPtr KeyGrab(int client, CARD16 modifiers, CARD8 key) {
        return CreateGrab(client, &keyboard_, &window_, KeyPressMask | KeyReleaseMask, FALSE, GrabModeAsync,
                          GrabModeAsync, &keyboard_, modifiers, KeyPress, key, nullptr, nullptr);
    }
    int GrabKey(int client, CARD16 modifiers, CARD8 key) {
        GrabPtr grab = KeyGrab(client, modifiers, key);
        if (!grab) return BadAlloc;
        // The add takes over the grab whether or not it succeeds: a refused grab is freed there,
        // so freeing it here as well would be a double free.
        return AddPassiveGrabToList(grab);
    }
    // Returns FALSE only when memory runs out. Finding nothing to remove counts as success, as the
    // ungrab on an empty list at the end of the narrowing test shows.
    Bool UngrabKey(int client, CARD16 modifiers, CARD8 key) {
        GrabRecord probe{};
        // Holds just the client's bits and no real resource id, since the removal needs only the
        // owner from it. The probe lives on the stack and is never linked into the list.
        probe.resource = CLIENT_BITS(client);
        probe.device = &keyboard_;
        probe.window = &window_;
        probe.modifierDevice = &keyboard_;
        probe.type = KeyPress;
        probe.modifiersDetail = GrabDetail{modifiers, nullptr};
        probe.detail = GrabDetail{key, nullptr};
        return DeletePassiveGrabFromList(&probe);
    }
    // A window without an optional record has no grabs, so Count gives 0 and Covered gives false
    // for it.
    GrabPtr List() { return window_.optional ? window_.optional->passiveGrabs : nullptr; }
    int Count() {
        int n = 0;
        for (GrabPtr g = List(); g; g = g->next) n++;
        return n;
    }
    // Whether any grab of the client on the window covers the combination,
    // asked the way a key press asks.
    bool Covered(int client, Combo combo) {
        // The combination has to be exact. With a wildcard in the probe, a match would only mean
        // that the two overlap, not that the grab covers all of it.
        GrabRecord probe{};
        probe.device = &keyboard_;
        probe.modifierDevice = &keyboard_;
        probe.type = KeyPress;
        probe.modifiersDetail = GrabDetail{combo.modifiers, nullptr};
        probe.detail = GrabDetail{combo.key, nullptr};
        for (GrabPtr g = List(); g; g = g->next)
            if (CLIENT_ID(g->resource) == client && GrabMatchesSecond(&probe, g)) return true;
        return false;
    }

    ClientRecord server_{};
    // Slot 0 stays unused so that the array index equals the client number.
    ClientRecord client_[3]{};
    ClientPtr savedServer_ = nullptr;
    InputDeviceRecord keyboard_{};
    InputDeviceRecord pointer_{};
    WindowOptionalRecord rootOptional_{};
    WindowRecord root_{};
    WindowRecord window_{};
};

TEST_F(Grabs, MatchingFollowsWildcardsAndMaps) {
    struct Case {
        const char* name;
        Combo first, second;
        bool matches;
    } cases[] = {
        {"same exact combination", {kShift, 10}, {kShift, 10}, true},
        {"other modifiers", {kShift, 10}, {kControl, 10}, false},
        {"other key", {kShift, 10}, {kShift, 11}, false},
        {"any modifiers covers Shift", {kAny, 10}, {kShift, 10}, true},
        {"any key covers key 10", {kShift, 0}, {kShift, 10}, true},
        {"crossed wildcards share Shift with key 10", {kAny, 10}, {kShift, 0}, true},
        {"crossed wildcards, other key cannot meet", {kAny, 10}, {kShift, 11}, false},
        {"no modifiers is an exact value", {0, 10}, {0, 10}, true},
    };
    // Two grabs match when at least one combination belongs to both. (any, 10) and (Shift, any)
    // share (Shift, 10), while (any, 10) and (Shift, 11) share nothing because the keys differ.
    // The relation is symmetric, so each pair is asked both ways.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrabPtr a = KeyGrab(1, c.first.modifiers, c.first.key);
        GrabPtr b = KeyGrab(1, c.second.modifiers, c.second.key);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(GrabMatchesSecond(a, b) != 0, c.matches);
        EXPECT_EQ(GrabMatchesSecond(b, a) != 0, c.matches);
        // These grabs were never added to a window, so no resource owns them and the test frees
        // them itself.
        FreeGrab(a);
        FreeGrab(b);
    }
    // Another device or event type never matches.
    GrabPtr a = KeyGrab(1, kAny, 0);
    // Both grabs are full wildcards and would match as they stand, so only the field changed below
    // can make the match fail.
    GrabPtr b = KeyGrab(1, kAny, 0);
    b->device = &pointer_;
    EXPECT_FALSE(GrabMatchesSecond(a, b));
    // The device is put back so that the event type is the only difference left.
    b->device = &keyboard_;
    b->type = ButtonPress;
    EXPECT_FALSE(GrabMatchesSecond(a, b));
    FreeGrab(a);
    FreeGrab(b);
}

TEST_F(Grabs, ConflictsWithAnotherClientsGrabs) {
    struct Step {
        const char* name;
        int client;
        bool ungrab;
        Combo combo;
        // Compared for grabs only; an ungrab step has to return TRUE.
        int result;
    } steps[] = {
        {"A holds (Shift, 10)", 1, false, {kShift, 10}, Success},
        {"B's (any, 10) meets it", 2, false, {kAny, 10}, BadAccess},
        {"B's (Control, 10) does not", 2, false, {kControl, 10}, Success},
        {"B's (Shift, any key) meets it", 2, false, {kShift, 0}, BadAccess},
        {"A's own second grab is allowed", 1, false, {kShift, 10}, Success},
        {"A drops (any, 10)", 1, true, {kAny, 10}, Success},
        {"A holds (any, 20)", 1, false, {kAny, 20}, Success},
        {"A takes Shift out of it", 1, true, {kShift, 20}, Success},
        {"B's (Shift, 20) now succeeds", 2, false, {kShift, 20}, Success},
        {"B's (Shift|Control, 20) still meets A", 2, false, {kShiftControl, 20}, BadAccess},
    };
    // The steps build on each other's list. Dropping (any, 10) removes both of A's (Shift, 10)
    // grabs and leaves B's. Taking Shift out of (any, 20) removes exactly that modifier set, so B
    // may then have (Shift, 20), but Shift|Control is a different set that A still holds.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const int before = Count();
        if (s.ungrab) {
            EXPECT_TRUE(UngrabKey(s.client, s.combo.modifiers, s.combo.key));
        } else {
            EXPECT_EQ(GrabKey(s.client, s.combo.modifiers, s.combo.key), s.result);
            // A refused grab is freed and leaves the list as it was.
            if (s.result != Success) {
                EXPECT_EQ(Count(), before);
            }
        }
    }
}

// Repeating a combination neither merges with nor replaces the older grab: both records stay on
// the list, and the newer one is linked in front.
TEST_F(Grabs, NewerGrabOfTheSameClientComesFirst) {
    ASSERT_EQ(GrabKey(1, kShift, 10), Success);
    GrabPtr first = List();
    ASSERT_EQ(GrabKey(1, kShift, 10), Success);
    ASSERT_EQ(Count(), 2);
    EXPECT_NE(List(), first);
    EXPECT_EQ(List()->next, first);
}

// The edge cases of removing a combination: each row sets up A's grab,
// ungrabs one combination and checks what is still covered.
TEST_F(Grabs, UngrabNarrowsSplitsRemovesOrKeeps) {
    // The first four vary the modifiers on key 10, the rest move to other keys. 255 and 8 are the
    // ends of the protocol's keycode range, so a map that misses its edges is noticed.
    const std::vector<Combo> probes = {{kShift, 10}, {kControl, 10}, {0, 10},       {kShiftControl, 10},
                                       {kShift, 11}, {kControl, 11}, {kShift, 255}, {0, 8}};
    struct Case {
        const char* name;
        Combo held, removed;
        // Narrowing keeps the count at 1, because the grab only records an exception. (any, any)
        // without (Shift, 10) cannot be written as one grab: it becomes every key but 10 with any
        // modifiers, plus key 10 with any modifiers but Shift, so 2.
        int grabsAfter;
        std::vector<bool> covered;  // by probe, after the ungrab
    } cases[] = {
        {"narrowing: any modifiers loses Shift",
         {kAny, 10},
         {kShift, 10},
         1,
         {false, true, true, true, false, false, false, false}},
        {"narrowing: any key loses key 10",
         {kShift, 0},
         {kShift, 10},
         1,
         {false, false, false, false, true, false, true, false}},
        {"split: both wildcards lose (Shift, 10)",
         {kAny, 0},
         {kShift, 10},
         2,
         {false, true, true, true, true, true, true, true}},
        {"full removal by a wider combination",
         {kShift, 10},
         {kAny, 10},
         0,
         {false, false, false, false, false, false, false, false}},
        {"no change for another combination",
         {kShift, 10},
         {kControl, 10},
         1,
         {true, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(GrabKey(1, c.held.modifiers, c.held.key), Success);
        // After a full removal this points to a freed grab, so it may be used only in the split
        // case below.
        GrabPtr original = List();
        ASSERT_TRUE(UngrabKey(1, c.removed.modifiers, c.removed.key));
        EXPECT_EQ(Count(), c.grabsAfter);
        for (size_t i = 0; i < probes.size(); i++) EXPECT_EQ(Covered(1, probes[i]), c.covered[i]) << "probe " << i;
        if (c.grabsAfter == 2) {
            // The new grab covers the rest of key 10 and stands at the head.
            GrabPtr head = List();
            EXPECT_NE(head, original);
            EXPECT_EQ(head->next, original);
            EXPECT_EQ(head->detail.exact, 10);
            EXPECT_EQ(head->modifiersDetail.exact, kAny);
            EXPECT_EQ(CLIENT_ID(head->resource), 1);
            ASSERT_NE(original->detail.exceptions, nullptr);
            // The original gives up key 10 altogether, including the modifiers still grabbed on
            // it; those are now covered by the new grab alone.
            EXPECT_FALSE(GrabDetailMaskHas(original->detail.exceptions, 10));
        }
        // Everything left goes with the client's ungrab of all.
        ASSERT_TRUE(UngrabKey(1, kAny, 0));
        EXPECT_EQ(Count(), 0);
    }
    // No grabs at all: nothing to do.
    EXPECT_TRUE(UngrabKey(1, kShift, 10));
}

TEST_F(Grabs, UngrabTouchesOnlyTheClientsOwnGrabs) {
    ASSERT_EQ(GrabKey(1, kShift, 10), Success);
    ASSERT_EQ(GrabKey(2, kControl, 10), Success);
    // The wildcard also matches client 1's (Shift, 10), so ownership is the only thing that keeps
    // that grab on the list.
    ASSERT_TRUE(UngrabKey(2, kAny, 0));
    EXPECT_EQ(Count(), 1);
    EXPECT_TRUE(Covered(1, {kShift, 10}));
}

TEST_F(Grabs, UngrabThatRunsOutOfMemoryChangesNothing) {
    // Two wildcard grabs: the split needs work arrays, two maps, a grab and
    // its resource entry; every one of those failing must leave both grabs
    // exactly as they were.
    ASSERT_EQ(GrabKey(1, kAny, 0), Success);
    ASSERT_EQ(GrabKey(1, kAny, 20), Success);
    long before = allocfault::Injected();
    // Each round fails one allocation further into the ungrab. The loop ends in the first round
    // where n is larger than the number of allocations made, so the ungrab completes.
    for (int n = 1;; n++) {
        SCOPED_TRACE(n);
        allocfault::FailNth(n);
        const Bool ok = UngrabKey(1, kShift, 20);
        // Injection is switched off before anything is checked, because the checks may allocate as
        // well.
        allocfault::FailNth(0);
        // An unchanged total means the nth allocation was never asked for. In the first round that
        // can only mean that faults are not injected at all, as the split does allocate.
        if (allocfault::Injected() == before) {
            if (n == 1) GTEST_SKIP() << "the allocator does not inject faults here";
            EXPECT_TRUE(ok);  // no allocation failed: the ungrab went through
            break;
        }
        before = allocfault::Injected();
        EXPECT_FALSE(ok);
        ASSERT_EQ(Count(), 2);
        for (GrabPtr g = List(); g; g = g->next) {
            // A null map means no exceptions, so neither grab has been narrowed, not even the one
            // that could have been finished before the failure.
            EXPECT_EQ(g->detail.exceptions, nullptr);
            EXPECT_EQ(g->modifiersDetail.exceptions, nullptr);
        }
        EXPECT_TRUE(Covered(1, {kShift, 20}));
    }
    // (any, any) was split into two grabs and (any, 20) was narrowed in place, which makes 3.
    EXPECT_EQ(Count(), 3);
    EXPECT_FALSE(Covered(1, {kShift, 20}));
    EXPECT_TRUE(Covered(1, {kControl, 20}));
}

TEST_F(Grabs, AddThatRunsOutOfMemoryFreesTheGrab) {
    for (int n = 1; n <= 2; n++) {
        SCOPED_TRACE(n);
        // Built before the fault is armed, so that its own allocation does not count towards n.
        GrabPtr grab = KeyGrab(1, kShift, 10);
        ASSERT_NE(grab, nullptr);
        const long before = allocfault::Injected();
        allocfault::FailNth(n);  // the optional record, then the resource entry
        const int result = AddPassiveGrabToList(grab);
        allocfault::FailNth(0);
        if (allocfault::Injected() == before) GTEST_SKIP() << "the allocator does not inject faults here";
        EXPECT_EQ(result, BadAlloc);
        // The first round leaves the window without an optional record, so the second makes the
        // same allocations in the same order and reaches the resource entry.
        EXPECT_EQ(Count(), 0);
    }
}

TEST_F(Grabs, GrabKeepsItsCursorAliveAfterTheResourceIsFreed) {
    CursorPtr cursor = SolidCursor();
    ASSERT_NE(cursor, nullptr);
    // Carries client 1's bits, so the cursor is registered in that client's resource table.
    const XID id = CLIENT_BITS(1) | 5;
    ASSERT_TRUE(AddResource(id, ResourceTypeCursor, cursor));
    GrabPtr grab = CreateGrab(1, &pointer_, &window_, ButtonPressMask, FALSE, GrabModeAsync, GrabModeAsync, &keyboard_,
                              kAny, ButtonPress, 1, nullptr, cursor);
    ASSERT_NE(grab, nullptr);
    ASSERT_EQ(AddPassiveGrabToList(grab), Success);
    // One reference is the resource's, the other the grab's. Freeing the resource must drop only
    // its own, or the grab would be left pointing at a freed cursor.
    EXPECT_EQ(cursor->refCount, 2);
    FreeResource(id, ResourceTypeNone);
    EXPECT_EQ(cursor->refCount, 1);
    EXPECT_EQ(List()->cursor, cursor);
    // Freeing the grab's resource drops the last reference (the sanitizer
    // build sees it freed).
    FreeResource(grab->resource, ResourceTypeNone);
    // Freeing the resource must also unlink the grab from its window, or the list would keep a
    // pointer to freed memory.
    EXPECT_EQ(Count(), 0);
}

}  // namespace
