// Event selection and delivery, the sprite, crossing and focus events and
// the processing of keyboard and pointer events, run in-process on a small
// window tree of one 1280x1024 screen with the virtual keyboard and
// pointer. What each client receives is recorded through EventCallback.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/events.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "core_services.h"
#include "cursor_records.h"
#include "dix/cursors.h"
#include "dix/devices.h"
#include "dix/passive_grabs.h"
#include "dix/resources.h"
#include "region/regions.h"
#include "os_test_conn.h"
#include "request_driver.h"
#include "screen_records.h"
#include "solid_cursor.h"
#include "vfb/input_devices.h"
#include "window_records.h"

namespace {

using ostest::TestClient;

// One event as a client got it.
struct Got {
    // The index of the receiving client in the server's client table: 1 or 2 for the fixture's two
    // clients, 0 for the server's own.
    int client;
    int type;
    XID window;  // event window (focus: the window)
    int detail;
    // A whole copy of the event, so that a test can still check fields such as child, state or
    // mode after the delivery is over.
    xEvent event;
};

// RecordEvents appends here in delivery order. SetUp empties the list, and tests empty it again
// after their preparing moves, so that what remains comes from the step under test.
std::vector<Got> received;

// Runs through EventCallback when events go to a client. The callback data may carry several
// events at once, and one entry is stored per event, so the size of the list counts events and not
// calls.
void RecordEvents(CallbackListPtr*, pointer, pointer data) {
    auto* info = static_cast<EventInfoRec*>(data);
    for (int i = 0; i < info->count; i++) {
        const xEvent& e = info->events[i];
        // Bit 7 of the type byte marks an event sent by SendEvent. Masking with 0x7F lets the
        // comparisons below and in the tests use the plain type.
        const int type = e.u.u.type & 0x7F;
        // This field is right for key, button, motion and crossing events, which share the layout.
        // For other types it picks up whatever those four bytes hold, which is why the structure
        // event test reads the saved event and not the window recorded here.
        XID window = e.u.keyButtonPointer.event;
        if (type == FocusIn || type == FocusOut) window = e.u.focus.window;
        // A KeymapNotify holds key bits from byte 1 on and names no window. The detail stored for
        // it is therefore its first map byte and has no meaning as a detail.
        if (type == KeymapNotify) window = 0;
        received.push_back({info->client->index, type, window, e.u.u.detail, e});
    }
}

// A short text for a failing comparison: "Enter(w3,Nonlinear)".
std::string Describe(const std::vector<Got>& events) {
    // Writes client:type/window/detail for each event, all as decimal numbers. The window is cut
    // to its low 16 bits, which drops the client part of the id. An EnterNotify (7) with
    // NotifyNonlinear (3) on window 0x200001 for client 1 reads "1:7/1/3 ", and the root shows as
    // 32.
    std::string out;
    for (const Got& g : events)
        out += std::to_string(g.client) + ":" + std::to_string(g.type) + "/" + std::to_string(g.window & 0xFFFF) + "/" +
               std::to_string(g.detail) + " ";
    return out;
}

// One expected event. There is no client field, since ExpectEvents does not compare clients; tests
// in which the receiver matters check it on the received list themselves.
struct Expect {
    int type;
    int window;  // index into the fixture's windows
    int detail;
};

// The client part of this id is 0, so Make does not enter the root in the resource table and
// TearDown does not try to free it from there.
constexpr XID kRootId = 0x20;  // a server identifier: the root's creator is the server

// The fixture builds the little server state that event code works on: a screen, a root window,
// two core devices, the server's client and two test clients. Much of it is global and points into
// the fixture, so TearDown has to put the globals back before the members go away.
class Events : public testing::Test {
protected:
    // A failing ASSERT leaves SetUp at once, yet gtest still calls TearDown. The steps are
    // therefore ordered so that registered_ is set last, and TearDown looks at it before it
    // touches the clients' resources.
    void SetUp() override {
        ostest::ResetOsState();
        received.clear();
        ASSERT_TRUE(AddCallback(&EventCallback, RecordEvents, nullptr));

        screen_ = ScreenRecord{};
        screen_.index = 0;
        screen_.width = 1280;
        screen_.height = 1024;
        screenInfo.numScreens = 1;
        screenInfo.screens[0] = &screen_;
        table_.fill(nullptr);
        // WindowTable now points into the fixture. TearDown sets it back to null because table_
        // does not outlive the test.
        WindowTable = table_.data();

        InitEvents();
        root_ = Make(nullptr, kRootId, 0, 0, 1280, 1024);
        // Every root has an optional record; the windows inherit from it.
        root_->optional = static_cast<WindowOptPtr>(Xalloc(sizeof(WindowOptionalRecord)));
        *root_->optional = WindowOptionalRecord{};
        // The record was just set to all zeros, so the planes have to be filled in afterwards.
        root_->optional->backingBitPlanes = ~0u;
        table_[0] = root_;

        DeviceIntPtr pointer = AddInputDevice(vfbMouseProc, TRUE);
        DeviceIntPtr keyboard = AddInputDevice(vfbKeybdProc, TRUE);
        ASSERT_TRUE(pointer && keyboard);
        // From here on inputInfo.pointer and inputInfo.keyboard name these devices, and the
        // accessors pointer() and keyboard() below depend on that.
        RegisterPointerDevice(pointer);
        RegisterKeyboardDevice(keyboard);
        ASSERT_EQ(InitAndStartDevices(), Success);
        // The core devices' procedures, as the device code installs them.
        pointer->realInputProc = pointer->processInputProc = ProcessPointerEvent;
        // The procedure for a device that is held back: events fed to it are queued and not
        // delivered until the device thaws. The tests reach it through processInputProc.
        pointer->enqueueInputProc = EnqueueEvent;
        pointer->ActivateGrab = ActivatePointerGrab;
        pointer->DeactivateGrab = DeactivatePointerGrab;
        keyboard->realInputProc = keyboard->processInputProc = ProcessKeyboardEvent;
        keyboard->enqueueInputProc = EnqueueEvent;
        keyboard->ActivateGrab = ActivateKeyboardGrab;
        keyboard->DeactivateGrab = DeactivateKeyboardGrab;
        // Needs the finished root, for the sprite starts at its centre: 1280x1024 gives (640,
        // 512), which a test below checks.
        DefineInitialRootWindow(root_);

        // Window lookups and other clients' selections go through the
        // resource tables; the server's own client owns the root.
        serverRecord_ = ClientRecord{};
        // The old value is kept because serverClient is about to point at a member of this
        // fixture, which would dangle after the test.
        savedServerClient_ = serverClient;
        serverClient = clients[0] = &serverRecord_;
        ASSERT_TRUE(InitClientResources(serverClient));
        // Selections made by a client that did not create the window are resources of that client.
        // With this procedure in place, freeing the client's resources also takes its selection
        // off the window.
        DeleteFuncs[ResourceTypeOtherClient & TypeMask] = OtherClientGone;
        // Starts at 1 so that the position in tc_ equals the client index; slot 0 stays empty
        // because index 0 is the server's client.
        for (int i = 1; i <= 2; i++) {
            tc_[i] = std::make_unique<TestClient>(i);
            ASSERT_TRUE(tc_[i]->ok());
            // The same bits mark the ids a client owns. Grabs in this file name their client in
            // this form too, through their resource field.
            tc_[i]->client()->clientAsMask = CLIENT_BITS(i);
            ASSERT_TRUE(InitClientResources(tc_[i]->client()));
        }
        // From now on Make enters new client windows in the resource table. The root was made
        // earlier and is left out.
        registered_ = true;
    }

    // Undoes SetUp in an order that matters: first the fault injection and the recorder, then the
    // devices, then the resources while the windows still exist, and the windows last. It also
    // runs after a SetUp that failed half way.
    void TearDown() override {
        // Disarms an allocation failure that a test may have left pending, for example when it was
        // skipped, so that the cleanup does not run into it.
        allocfault::FailNth(0);
        // The recorder goes before the devices close, so nothing sent during the cleanup is added
        // to the list.
        DeleteCallback(&EventCallback, RecordEvents, nullptr);
        CloseDownDevices();
        if (registered_) {
            // The windows are the test's own: their entries go without the
            // window delete procedure.
            for (WindowPtr w : made_)
                if (CLIENT_ID(w->header.id) != 0) FreeResource(w->header.id, ResourceTypeWindow);
            // The windows must still be alive here, since the selection records that go with a
            // client's resources hang on them. They are deleted further down.
            for (int i = 1; i <= 2; i++) FreeClientResources(tc_[i]->client());
            FreeClientResources(serverClient);
        }
        clients[0] = nullptr;
        // Also must happen before serverRecord_ is destroyed, because serverClient points at it
        // until this line.
        serverClient = savedServerClient_;
        for (auto& t : tc_) t.reset();
        for (WindowPtr w : made_) {
            if (w->optional) {
                // Frees selection records still on the window. The next pointer is read before the
                // record is freed, as the record cannot be read afterwards.
                for (OtherClientsPtr o = w->optional->otherClients; o;) {
                    OtherClientsPtr next = o->next;
                    Xfree(o);
                    o = next;
                }
                Xfree(w->optional);
            }
            // The window came from new in Make and goes back through delete, while its optional
            // record and the selection records belong to Xalloc and Xfree. The two must not be
            // mixed.
            delete w;
        }
        WindowTable = nullptr;
        ostest::ResetOsState();
    }

    // A window of client 1 (id 0x200000 + n) at (x, y) in its parent, on
    // top of its siblings.
    WindowPtr Make(WindowPtr parent, XID id, int x, int y, int w, int h, bool mapped = true) {
        // Makes a bare window record and links it into the tree by hand, without the server's own
        // window creation. The caller gives a position in the parent; ownership goes to made_, so
        // a test never deletes a window itself.
        auto* win = new WindowRecord{};
        win->header.kind = DRAWABLE_WINDOW;
        win->header.id = id;
        // Drawable positions are absolute on the screen. A child at (130, 140) in a parent at (20,
        // 10) ends up at (150, 150).
        win->header.x = static_cast<INT16>((parent ? parent->header.x : 0) + x);
        win->header.y = static_cast<INT16>((parent ? parent->header.y : 0) + y);
        win->header.width = static_cast<CARD16>(w);
        win->header.height = static_cast<CARD16>(h);
        win->header.screen = &screen_;
        win->parent = parent;
        win->mapped = mapped;
        // A window is realized when it and its whole chain of parents are mapped. A mapped child
        // of an unmapped parent is therefore mapped but not realized, a case the sprite and focus
        // tests rely on.
        win->realized = mapped && (!parent || parent->realized);
        win->viewable = win->realized;
        if (parent) {
            // The new window goes to the head of the child list, which is the top of the stack.
            // Among overlapping siblings the one made last therefore covers the others.
            win->nextSibling = parent->firstChild;
            if (parent->firstChild) parent->firstChild->prevSibling = win;
            parent->firstChild = win;
            // Set for the first child alone, which stays the bottom one since later windows are
            // put in front of it.
            if (!parent->lastChild) parent->lastChild = win;
        }
        made_.push_back(win);
        // Calls that take a window id, such as SetInputFocus and GrabDevice, find the window
        // through this entry. The root has a server id and is passed over.
        if (registered_ && CLIENT_ID(id) != 0) {
            EXPECT_TRUE(AddResource(id, ResourceTypeWindow, win));
        }
        return win;
    }
    // Makes a window owned by client 1, so client 2 counts as the other client in selections. Use
    // a different n for each window of a test: the id is the key in the resource table and also
    // what received events are compared by.
    WindowPtr Child(WindowPtr parent, int n, int x, int y, int w, int h, bool mapped = true) {
        return Make(parent, CLIENT_BITS(1) | static_cast<XID>(n), x, y, w, h, mapped);
    }

    // Takes 1 or 2. Slot 0 holds no client, so index 0 would dereference an empty pointer.
    ClientPtr client(int i) { return tc_[i]->client(); }
    DeviceIntPtr pointer() { return inputInfo.pointer; }
    DeviceIntPtr keyboard() { return inputInfo.keyboard; }

    // Moves the pointer to a root position by feeding a MotionNotify as the device would. The move
    // may end as a motion, a crossing or a queued event, depending on the window reached and on
    // whether the device is frozen.
    void Motion(int x, int y) {
        xEvent e{};
        e.u.u.type = MotionNotify;
        e.u.keyButtonPointer.rootX = static_cast<INT16>(x);
        e.u.keyButtonPointer.rootY = static_cast<INT16>(y);
        // An event that carries the server's present time leaves the clock as it is, so feeding
        // events does not disturb the time checks of grabs and focus.
        e.u.keyButtonPointer.time = currentTime.milliseconds;
        // The call goes through the device's procedure pointer, not straight to
        // ProcessPointerEvent. That way a frozen device receives the event in its queue, as in the
        // running server.
        pointer()->processInputProc(&e, pointer(), 1);
    }
    // Feeds one key or button event; detail is the key code or the button number. No position is
    // given, since the event is reported at the sprite's place: tests call Motion first and then
    // see that position in the key event.
    void Device(DeviceIntPtr device, int type, int detail) {
        xEvent e{};
        e.u.u.type = static_cast<BYTE>(type);
        e.u.u.detail = static_cast<BYTE>(detail);
        e.u.keyButtonPointer.time = currentTime.milliseconds;
        device->processInputProc(&e, device, 1);
    }

    ScreenRecord screen_{};
    std::array<WindowPtr, MAXSCREENS> table_{};
    WindowPtr root_ = nullptr;
    // Owns every window that Make created, in order of creation, the root first.
    std::vector<WindowPtr> made_;
    std::unique_ptr<TestClient> tc_[3];
    ClientRecord serverRecord_{};
    ClientPtr savedServerClient_ = nullptr;
    bool registered_ = false;
};

// Compares the received events (type, window, detail, in order) with rows
// naming windows by index into wins.
void ExpectEvents(const std::vector<Expect>& want, const std::vector<WindowPtr>& wins) {
    std::string wanted;
    std::vector<Got> w;
    // Builds the expected rows as received entries just to print them with Describe. Client 1 is a
    // filler here and is not compared.
    for (const Expect& e : want) w.push_back({1, e.type, wins[e.window]->header.id, e.detail, {}});
    // The sizes are compared first so that the loop can index both lists. A failed ASSERT returns
    // from this helper alone; the calling test goes on, so code after the call has to guard its
    // own indexing.
    ASSERT_EQ(received.size(), want.size()) << "got " << Describe(received) << "\nwant " << Describe(w);
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].type, want[i].type) << Describe(received);
        EXPECT_EQ(received[i].window, wins[want[i].window]->header.id) << Describe(received);
        EXPECT_EQ(received[i].detail, want[i].detail) << Describe(received);
    }
}

// ---- Tables ------------------------------------------------------------------------

TEST_F(Events, FiltersSelectEachTypeByItsMaskBit) {
    // Each row pairs an event type with its expected filter. Filter 0 stands for events that need
    // no selection, such as ClientMessage. Types 0 and 1 carry the top bit, which is not a valid
    // selection bit. DestroyNotify has 0xA0000, StructureNotify 0x20000 plus SubstructureNotify
    // 0x80000, since it is reported on the window and on its parent; CreateNotify has just the
    // second.
    struct Case {
        int type;
        Mask filter;
    } cases[] = {
        {0, 0x80000000},
        {1, 0x80000000},
        {KeyPress, 0x1},
        {ButtonRelease, 0x8},
        {MotionNotify, 0x40},
        {LeaveNotify, 0x20},
        {FocusOut, 0x200000},
        {KeymapNotify, 0x4000},
        {Expose, 0x8000},
        {GraphicsExpose, 0},
        {NoExpose, 0},
        {VisibilityNotify, 0x10000},
        {CreateNotify, 0x80000},
        {DestroyNotify, 0xA0000},
        {MapRequest, 0x100000},
        {GravityNotify, 0xA0000},
        {ResizeRequest, 0x40000},
        {CirculateRequest, 0x100000},
        {PropertyNotify, 0x400000},
        {SelectionNotify, 0},
        {ColormapNotify, 0x800000},
        {ClientMessage, 0},
        {MappingNotify, 0},
        {127, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(filters[c.type], c.filter);
    }
}

// The filter of MotionNotify is not constant: the held buttons widen it, so that a client which
// selected motion for one button gets motions while that button is down.
TEST_F(Events, MotionFilterFollowsTheButtons) {
    Device(pointer(), ButtonPress, 1);
    // Worked out: PointerMotion 0x40, Button1Motion 0x100 and ButtonMotion 0x2000 give 0x2140.
    // Pressing button 3 as well adds 0x400.
    EXPECT_EQ(filters[MotionNotify], Mask{PointerMotionMask | Button1MotionMask | ButtonMotionMask});
    Device(pointer(), ButtonPress, 3);
    EXPECT_EQ(filters[MotionNotify],
              Mask{PointerMotionMask | Button1MotionMask | Button3MotionMask | ButtonMotionMask});
    Device(pointer(), ButtonRelease, 1);
    Device(pointer(), ButtonRelease, 3);
    // ButtonMotionMask has to go with the last button, not the first one released, so the check
    // comes after both releases.
    EXPECT_EQ(filters[MotionNotify], Mask{PointerMotionMask});
}

// ---- Selection -------------------------------------------------------------------------

TEST_F(Events, SelectionRulesForSingleClientBits) {
    WindowPtr w = Child(root_, 1, 10, 10, 100, 100);
    // The rows run in order on one window and build on each other: what one client holds decides
    // whether the next call is refused. ButtonPress and SubstructureRedirect may each be held by
    // one client at a time, so client 2 is refused ButtonPress while client 1 has it, and client 1
    // is refused SubstructureRedirect once client 2 holds that.
    struct Case {
        const char* name;
        int client;
        Mask mask;
        int result;
    } cases[] = {
        {"bit beyond OwnerGrabButton", 1, 0x2000000, BadValue},
        {"creator takes ButtonPress", 1, ButtonPressMask | ExposureMask, Success},
        {"other client wants ButtonPress", 2, ButtonPressMask, BadAccess},
        {"other client wants SubstructureRedirect too", 2, ButtonPressMask | SubstructureRedirectMask, BadAccess},
        {"other client takes the rest", 2, SubstructureRedirectMask | KeyPressMask, Success},
        {"creator wants SubstructureRedirect", 1, ButtonPressMask | SubstructureRedirectMask, BadAccess},
        {"holder selects again", 2, SubstructureRedirectMask, Success},
        {"creator keeps ButtonPress", 1, ButtonPressMask, Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused call has to leave the earlier selection in place. After the row in which the
        // creator is refused SubstructureRedirect it still holds its old mask, and the last row
        // then narrows that to ButtonPress.
        EXPECT_EQ(EventSelectForWindow(w, client(c.client), c.mask), c.result);
    }
    // This is the bad mask of the first row. The BadAccess that client 1 got later did not
    // overwrite it.
    EXPECT_EQ(client(1)->errorValue, 0x2000000u);
    EXPECT_EQ(w->eventMask, Mask{ButtonPressMask});
    EXPECT_EQ(EventMaskForClient(w, client(2)), Mask{SubstructureRedirectMask});
    // The field is 16 bits wide, so client 2's SubstructureRedirect, 0x100000, cannot show in it.
    // KeyPress is gone too, because client 2 replaced its mask with SubstructureRedirect alone in
    // a later row.
    EXPECT_EQ(w->deliverableEvents, CARD16(ButtonPressMask));
    // An empty mask from the other client drops its record.
    EXPECT_EQ(EventSelectForWindow(w, client(2), 0), Success);
    EXPECT_EQ(EventMaskForClient(w, client(2)), 0u);
    // Both outcomes are fine: the optional record may have been dropped, or it may remain with an
    // empty client list.
    EXPECT_TRUE(!w->optional || !w->optional->otherClients);
    // Selecting again after the record was removed must work and create a new one.
    EXPECT_EQ(EventSelectForWindow(w, client(2), SubstructureRedirectMask), Success);
    // A non-creator without a selection that selects nothing still gets a record.
    WindowPtr bare = Child(root_, 2, 200, 10, 10, 10);
    EXPECT_EQ(EventSelectForWindow(bare, client(2), 0), Success);
    ASSERT_NE(bare->optional, nullptr);
    ASSERT_NE(bare->optional->otherClients, nullptr);
    // The record exists with an empty mask, unlike the case above, where a client that already had
    // a record loses it by selecting nothing.
    EXPECT_EQ(bare->optional->otherClients->mask, 0u);
}

// Windows share do-not-propagate masks through a small table with reference counts. Index 0 means
// that the window uses no shared entry; its mask is then empty or kept in its own optional record.
TEST_F(Events, DoNotPropagateMasksShareIndicesAndOverflowIntoTheWindow) {
    std::vector<WindowPtr> wins;
    for (int i = 0; i < 9; i++) wins.push_back(Child(root_, i + 1, i * 10, 0, 5, 5));
    Bool check = FALSE;
    // 0x10000 is VisibilityChange, which is not a device event and so cannot be kept from
    // propagating.
    EXPECT_EQ(EventSuppressForWindow(wins[0], client(1), 0x10000, &check), BadValue);
    // Seven distinct masks fill the shared entries from the lowest free index.
    const Mask masks[] = {KeyPressMask,      KeyReleaseMask,    ButtonPressMask,  ButtonReleaseMask,
                          PointerMotionMask, Button1MotionMask, Button2MotionMask};
    for (int i = 0; i < 7; i++) ASSERT_EQ(EventSuppressForWindow(wins[i], client(1), masks[i], &check), Success);
    EXPECT_EQ(wins[0]->dontPropagateIndex, 1u);
    EXPECT_EQ(wins[6]->dontPropagateIndex, 7u);
    // The same mask reuses its entry; an eighth mask goes to the window's own record.
    ASSERT_EQ(EventSuppressForWindow(wins[7], client(1), ButtonReleaseMask, &check), Success);
    EXPECT_EQ(wins[7]->dontPropagateIndex, 4u);
    // ButtonRelease was the fourth mask stored and sits at index 4, where windows 3 and 7 now both
    // count as users.
    EXPECT_EQ(DontPropagateRefCnts[4], 2);
    ASSERT_EQ(EventSuppressForWindow(wins[8], client(1), KeyPressMask | KeyReleaseMask, &check), Success);
    // Index 0 together with a mask in the optional record marks the overflow case. Code that reads
    // a window's mask has to look in both places.
    EXPECT_EQ(wins[8]->dontPropagateIndex, 0u);
    ASSERT_NE(wins[8]->optional, nullptr);
    EXPECT_EQ(wins[8]->optional->dontPropagateMask, Mask{KeyPressMask | KeyReleaseMask});
    // Clearing frees the entry for a new mask.
    ASSERT_EQ(EventSuppressForWindow(wins[0], client(1), 0, &check), Success);
    EXPECT_EQ(DontPropagateRefCnts[1], 0);
    ASSERT_EQ(EventSuppressForWindow(wins[0], client(1), ButtonMotionMask, &check), Success);
    // Entry 1 lost its last user when window 0 was cleared, so the new mask takes it as the lowest
    // free index. Window 8 keeps its mask in its own record.
    EXPECT_EQ(wins[0]->dontPropagateIndex, 1u);
    EXPECT_EQ(DontPropagateMasks[1], Mask{ButtonMotionMask});
}

TEST_F(Events, DeviceEventsPropagateUntilTakenOrStopped) {
    // root > outer(1) > middle(2) > inner(3); the pointer sits in inner.
    WindowPtr outer = Child(root_, 1, 100, 100, 400, 400);
    WindowPtr middle = Child(outer, 2, 10, 10, 300, 300);
    WindowPtr inner = Child(middle, 3, 10, 10, 100, 100);
    // On the screen outer starts at (100, 100), middle at (110, 110) and inner at (120, 120), so
    // (150, 150) lies in inner. The focus is still PointerRoot, which makes the window under the
    // pointer the source of key events.
    Motion(150, 150);
    struct Case {
        const char* name;
        Mask outerMask, middleMask;
        Mask innerDontPropagate, middleDontPropagate;
        int receiver;  // 0 none, else the window index 1 outer, 2 middle
    } cases[] = {
        {"reaches the first selecting ancestor", KeyPressMask, KeyPressMask, 0, 0, 2},
        {"passes windows that select nothing", KeyPressMask, 0, 0, 0, 1},
        {"stopped by the source's do-not-propagate", KeyPressMask, KeyPressMask, KeyPressMask, 0, 0},
        {"stopped on the way up", KeyPressMask, 0, 0, KeyPressMask, 0},
        {"another bit does not stop it", KeyPressMask, 0, ButtonPressMask, KeyReleaseMask, 1},
    };
    WindowPtr byIndex[] = {nullptr, outer, middle, inner};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bool check;
        // The four calls replace what the row before set; a mask of 0 clears it. The rows
        // therefore do not depend on each other.
        ASSERT_EQ(EventSelectForWindow(outer, client(1), c.outerMask), Success);
        ASSERT_EQ(EventSelectForWindow(middle, client(1), c.middleMask), Success);
        ASSERT_EQ(EventSuppressForWindow(inner, client(1), c.innerDontPropagate, &check), Success);
        ASSERT_EQ(EventSuppressForWindow(middle, client(1), c.middleDontPropagate, &check), Success);
        received.clear();
        Device(keyboard(), KeyPress, 194);
        // The release keeps the key from staying down into the next row. The client selects
        // KeyPress alone, so the release adds no event to the list.
        Device(keyboard(), KeyRelease, 194);
        if (c.receiver == 0) {
            EXPECT_TRUE(received.empty()) << Describe(received);
            continue;
        }
        ASSERT_EQ(received.size(), 1u) << Describe(received);
        const auto& k = received[0].event.u.keyButtonPointer;
        WindowPtr w = byIndex[c.receiver];
        EXPECT_EQ(k.event, w->header.id);
        // The child field names the window below w on the way from the source.
        EXPECT_EQ(k.child, (c.receiver == 1 ? middle : inner)->header.id);
        EXPECT_EQ(k.rootX, 150);
        // For outer this gives 150 - 100 = 50 and for middle 150 - 110 = 40: the position is
        // relative to the window reported on, not to the source.
        EXPECT_EQ(k.eventX, 150 - w->header.x);
        EXPECT_EQ(k.sameScreen, xTrue);
        EXPECT_EQ(k.root, kRootId);
    }
}

// With the hint bit a client gets a single MotionNotify and then silence until something resets
// the hint. motionHintWindow keeps the state: null means that the next motion is sent, a window
// means that its hint was already sent.
TEST_F(Events, PointerMotionHintSendsOneMotionPerWindow) {
    WindowPtr a = Child(root_, 1, 0, 0, 200, 200);
    WindowPtr b = Child(root_, 2, 300, 0, 200, 200);
    ASSERT_EQ(EventSelectForWindow(a, client(1), PointerMotionMask | PointerMotionHintMask), Success);
    ASSERT_EQ(EventSelectForWindow(b, client(1), PointerMotionMask), Success);
    Motion(10, 10);  // enters a: a crossing, and no motion yet
    EXPECT_EQ(pointer()->valuator->motionHintWindow, nullptr);
    Motion(11, 10);  // the first motion inside is the one hint
    Motion(12, 10);
    Motion(13, 10);
    ASSERT_EQ(received.size(), 1u) << Describe(received);
    EXPECT_EQ(received[0].detail, NotifyHint);
    // Position 11 shows that the first of the three motions was sent and the later two were held
    // back.
    EXPECT_EQ(received[0].event.u.keyButtonPointer.rootX, 11);
    EXPECT_EQ(pointer()->valuator->motionHintWindow, a);
    // A button clears the hint: the next motion is sent again.
    Device(pointer(), ButtonPress, 2);
    Device(pointer(), ButtonRelease, 2);
    Motion(14, 10);
    EXPECT_EQ(received.size(), 2u) << Describe(received);
    // Without the hint bit every motion goes out with detail Normal.
    Motion(310, 10);
    received.clear();
    // The move to 310 crossed from a into b and was no motion. These two stay inside b, so both
    // are delivered.
    Motion(311, 10);
    Motion(312, 10);
    ASSERT_EQ(received.size(), 2u) << Describe(received);
    EXPECT_EQ(received[1].detail, NotifyNormal);
}

TEST_F(Events, TryClientEventsAnswers) {
    xEvent e{};
    e.u.u.type = KeyPress;
    GrabRecord grab{};
    // A grab names its client by the client bits of its resource id, and this one therefore
    // belongs to client 2.
    grab.resource = CLIENT_BITS(2);
    struct Case {
        const char* name;
        ClientPtr target;
        Mask mask, filter;
        GrabPtr grab;
        int result;
    } cases[] = {
        {"selected", client(1), KeyPressMask, KeyPressMask, nullptr, 1},
        {"not selected", client(1), KeyReleaseMask, KeyPressMask, nullptr, 0},
        {"filter 0 always", client(1), 0, 0, nullptr, 1},
        {"grab of another client", client(1), KeyPressMask, KeyPressMask, &grab, -1},
        {"grab of this client", client(2), KeyPressMask, KeyPressMask, &grab, 1},
        {"no client", nullptr, KeyPressMask, KeyPressMask, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three answers mean different things to the caller: 1 for delivered, 0 for not wanted
        // or no client, and -1 for held back because another client has the grab.
        EXPECT_EQ(TryClientEvents(c.target, &e, 1, c.mask, c.filter, c.grab), c.result);
    }
    // An extension type with a filter reaches nobody; with filter 0 only the creator.
    WindowPtr w = Child(root_, 1, 0, 0, 10, 10);
    // Selects all 25 event bits, so a refusal below cannot come from a missing selection.
    ASSERT_EQ(EventSelectForWindow(w, client(1), ~0u & 0x1FFFFFF), Success);
    e.u.u.type = 70;
    received.clear();
    // Type 70 lies beyond the core events. The window's masks speak about core events, so even the
    // full selection does not match when a filter is given.
    EXPECT_EQ(DeliverEventsToWindow(w, &e, 1, KeyPressMask, nullptr, 0), 0);
    EXPECT_EQ(DeliverEventsToWindow(w, &e, 1, 0, nullptr, 0), 1);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(Events, StructureEventsNameTheWindowTheyAreReportedOn) {
    WindowPtr parent = Child(root_, 1, 0, 0, 100, 100);
    WindowPtr child = Child(parent, 2, 0, 0, 10, 10);
    WindowPtr other = Child(root_, 3, 200, 0, 100, 100);
    ASSERT_EQ(EventSelectForWindow(child, client(1), StructureNotifyMask | ExposureMask), Success);
    ASSERT_EQ(EventSelectForWindow(parent, client(2), SubstructureNotifyMask), Success);
    ASSERT_EQ(EventSelectForWindow(other, client(2), SubstructureNotifyMask), Success);
    // Client 2 selects both kinds on the root, so a structure event of the root that was wrongly
    // reported twice would show up as a second entry.
    ASSERT_EQ(EventSelectForWindow(root_, client(2), StructureNotifyMask | SubstructureNotifyMask), Success);
    struct Case {
        const char* name;
        int type;
        WindowPtr window, otherParent;
        // The expected receivers in delivery order, with the window id each should find in bytes 4
        // to 7. Structure events put the window they are reported on there, so the same event
        // differs from receiver to receiver.
        std::vector<std::pair<int, XID>> got;  // client, bytes 4-7
    } cases[] = {
        {"map: the window, then its parent",
         MapNotify,
         child,
         nullptr,
         {{1, child->header.id}, {2, parent->header.id}}},
        {"reparent: also the other parent",
         ReparentNotify,
         child,
         other,
         {{1, child->header.id}, {2, parent->header.id}, {2, other->header.id}}},
        {"create, raised on the parent, keeps its parent field", CreateNotify, parent, nullptr, {{2, 0x1234}}},
        {"expose: the window only", Expose, child, nullptr, {{1, child->header.id}}},
        {"a root's structure event stays on the root", ConfigureNotify, root_, nullptr, {{2, kRootId}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        xEvent e{};
        e.u.u.type = static_cast<BYTE>(c.type);
        e.u.createNotify.parent = 0x1234;  // bytes 4-7: overwritten except for CreateNotify
        e.u.createNotify.window = child->header.id;
        // In an Expose event bytes 4 to 7 are the exposed window itself and the caller fills them
        // in, so the marker value from above has to be replaced.
        if (c.type == Expose) e.u.expose.window = child->header.id;
        // The return value counts deliveries. The reparent row expects 3: the window itself, its
        // parent and the other parent.
        EXPECT_EQ(DeliverEvents(c.window, &e, 1, c.otherParent), static_cast<int>(c.got.size()));
        ASSERT_EQ(received.size(), c.got.size()) << Describe(received);
        for (size_t i = 0; i < c.got.size(); i++) {
            EXPECT_EQ(received[i].client, c.got[i].first) << i;
            EXPECT_EQ(received[i].event.u.createNotify.parent, c.got[i].second) << i;
        }
    }
}

TEST_F(Events, DyingWindowDropsOtherClientsSelections) {
    WindowPtr w = Child(root_, 1, 0, 0, 100, 100);
    Bool check;
    // Client 2 did not create the window, so its selection lives in a separate record on the
    // window, not in the window's own mask.
    ASSERT_EQ(EventSelectForWindow(w, client(2), KeyPressMask), Success);
    ASSERT_EQ(EventSuppressForWindow(w, client(1), KeyPressMask, &check), Success);
    const unsigned index = w->dontPropagateIndex;
    ASSERT_NE(index, 0u);
    ASSERT_EQ(DontPropagateRefCnts[index], 1);
    // The dying window must give up both things it shares with others: the selection records of
    // other clients and its use of the do-not-propagate entry. A count that was left behind would
    // keep the entry occupied for good.
    DeleteWindowFromAnyEvents(w, TRUE);
    EXPECT_TRUE(!w->optional || !w->optional->otherClients);
    EXPECT_EQ(DontPropagateRefCnts[index], 0);
}

// ---- The sprite ------------------------------------------------------------------------

TEST_F(Events, SpriteStartsAtTheCentreAndFindsOnlyMappedPaths) {
    // Values the sprite can never have, so that the checks prove that the call wrote both of them.
    int x = -1, y = -1;
    GetSpritePosition(&x, &y);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 512);
    EXPECT_EQ(GetSpriteWindow(), root_);
    WindowPtr hidden = Child(root_, 1, 0, 0, 100, 100, false);
    // This window is mapped itself but lies under an unmapped parent. The search must stop at the
    // parent, so (10, 10) belongs to the root.
    WindowPtr inHidden = Child(hidden, 2, 0, 0, 50, 50);
    WindowPtr shown = Child(root_, 3, 200, 0, 100, 100);
    // Covers x from 250 to 349 and overlaps the window shown between 250 and 299. It was made
    // later and is therefore on top.
    WindowPtr top = Child(root_, 4, 250, 0, 100, 100);
    struct Case {
        int x, y;
        WindowPtr want;
    } cases[] = {
        {10, 10, root_},                                     // inside an unmapped parent
        {210, 10, shown}, {260, 10, top},                    // the higher sibling wins
        {299, 99, top},   {349, 99, top}, {350, 10, root_},  // right edge is outside
    };
    (void)inHidden;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(XYToWindow(c.x, c.y), c.want);
    }
    // Motion beyond the screen is clamped and the event carries the clamped position.
    ASSERT_EQ(EventSelectForWindow(root_, client(1), PointerMotionMask), Success);
    received.clear();
    // The largest valid position is one less than the size, so 5000 becomes 1279, and -20 becomes
    // 0.
    Motion(5000, -20);
    GetSpritePosition(&x, &y);
    EXPECT_EQ(x, 1279);
    EXPECT_EQ(y, 0);
}

TEST_F(Events, TimeRuleRaisesStaleEventsAndTurnsTheMonth) {
    struct Case {
        // How many milliseconds the event lies behind the server's time of 1000000.
        CARD32 behind;
        CARD32 months;
        // True if the event keeps its own time; otherwise it is raised to the server's time.
        bool keepsTime;
    } cases[] = {
        {1, 0, false},
        {300000, 0, false},
        {300001, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behind);
        currentTime = TimeStamp{0, 1000000};
        xEvent e{};
        // An event up to 300000 ms late counts as merely stale. One that is 300001 ms late has the
        // time 699999 and is read as a wrap of the 32-bit millisecond counter: the month goes up
        // by one and the event's time becomes the current one.
        e.u.keyButtonPointer.time = 1000000 - c.behind;
        NoticeEventTime(&e);
        EXPECT_EQ(currentTime.months, c.months);
        EXPECT_EQ(e.u.keyButtonPointer.time, c.keepsTime ? 1000000 - c.behind : 1000000u);
        EXPECT_EQ(lastDeviceEventTime.milliseconds, currentTime.milliseconds);
    }
}

TEST_F(Events, SpriteTraceThatCannotGrowEndsAtTheDeepestWindowItHolds) {
    WindowPtr w = root_;
    std::vector<WindowPtr> chain;
    // Each window is the child of the one before, so with the root the path holds 41 windows, more
    // than the trace starts out with.
    for (int i = 0; i < 40; i++) chain.push_back(w = Child(w, i + 1, 0, 0, 100, 100));
    const long before = allocfault::Injected();
    // Arms a failure for the next allocation, which should be the one that enlarges the trace
    // during the search.
    allocfault::FailNth(1);
    WindowPtr found = XYToWindow(5, 5);
    if (allocfault::Injected() == before) GTEST_SKIP() << "the trace had room already, or no fault was injected";
    EXPECT_EQ(found, chain[30]);  // 32 entries: the root and 31 windows
    allocfault::FailNth(0);
    // With the fault disarmed the trace can grow, and the same search reaches the last window. The
    // earlier failure must not have left the trace unusable.
    EXPECT_EQ(XYToWindow(5, 5), chain[39]);
}

TEST_F(Events, ConfineToShapeTakesTheFirstPointOfTheSearchOrder) {
    // Two boxes: (10,10)-(20,20) and (30,40)-(40,50), exclusive edges.
    BoxRecord first{10, 10, 20, 20};
    BoxRecord second{30, 40, 40, 50};
    RegionRecord a, b;
    miRegionInit(&a, &first, 1);
    miRegionInit(&b, &second, 1);
    // The union goes back into the first region, whose extents are then (10, 10)-(40, 50). The gap
    // between the boxes is inside the extents but outside the shape, so checking the extents alone
    // would not be enough.
    ASSERT_TRUE(miUnion(&a, &a, &b));
    struct Case {
        int x, y, wantX, wantY;
    } cases[] = {
        {15, 15, 15, 15},  // inside: unchanged
        {25, 15, 19, 15},  // nothing to the right on its row, then leftwards
        {5, 45, 30, 45},   // rightwards on its own row first
        {35, 5, 19, 10},   // above the extents: the first row below, right then left
        {35, 60, 35, 49},  // below: rows upwards from the last one
        {45, 60, 39, 49},  // ... each scanned right, then left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // The procedure changes the position through the pointers, so it works on copies and the
        // table row stays intact.
        int x = c.x, y = c.y;
        ConfineToShape(&a, &x, &y);
        EXPECT_EQ(x, c.wantX);
        EXPECT_EQ(y, c.wantY);
    }
    miRegionUninit(&a);
    miRegionUninit(&b);
}

// ---- Crossing ----------------------------------------------------------------------------

TEST_F(Events, CrossingEventsAlongThePath) {
    // root > A(1) > B(2) > C(3);  A > D(4) > E(5);  root > F(6)
    WindowPtr a = Child(root_, 1, 0, 0, 600, 600);
    WindowPtr b = Child(a, 2, 0, 0, 200, 200);
    WindowPtr c = Child(b, 3, 0, 0, 100, 100);
    WindowPtr d = Child(a, 4, 300, 300, 200, 200);
    WindowPtr e = Child(d, 5, 0, 0, 100, 100);
    WindowPtr f = Child(root_, 6, 700, 0, 100, 100);
    const std::vector<WindowPtr> wins = {root_, a, b, c, d, e, f};
    for (WindowPtr w : wins)
        if (w != root_) {
            // The root selects nothing, so crossings that end on it are not recorded. Motion is
            // selected as well, to prove that a move into another window does not also send a
            // MotionNotify.
            ASSERT_EQ(EventSelectForWindow(w, client(1), EnterWindowMask | LeaveWindowMask | PointerMotionMask),
                      Success);
        }
    struct Point {
        int x, y;
    };
    // Point i lies in window i of the list and in none of its children. For example (150, 150) is
    // in B but outside C, and (450, 450) is in D but outside E.
    const Point at[] = {{650, 650}, {550, 550}, {150, 150}, {50, 50}, {450, 450}, {310, 310}, {750, 50}};
    struct Case {
        const char* name;
        int from, to;
        std::vector<Expect> events;
    } cases[] = {
        {"into a child", 1, 2, {{LeaveNotify, 1, NotifyInferior}, {EnterNotify, 2, NotifyAncestor}}},
        {"two levels down",
         1,
         3,
         {{LeaveNotify, 1, NotifyInferior}, {EnterNotify, 2, NotifyVirtual}, {EnterNotify, 3, NotifyAncestor}}},
        {"up to an ancestor",
         3,
         1,
         {{LeaveNotify, 3, NotifyAncestor}, {LeaveNotify, 2, NotifyVirtual}, {EnterNotify, 1, NotifyInferior}}},
        {"siblings", 2, 4, {{LeaveNotify, 2, NotifyNonlinear}, {EnterNotify, 4, NotifyNonlinear}}},
        {"cousins",
         3,
         5,
         {{LeaveNotify, 3, NotifyNonlinear},
          {LeaveNotify, 2, NotifyNonlinearVirtual},
          {EnterNotify, 4, NotifyNonlinearVirtual},
          {EnterNotify, 5, NotifyNonlinear}}},
        {"across top-level windows",
         5,
         6,
         {{LeaveNotify, 5, NotifyNonlinear},
          {LeaveNotify, 4, NotifyNonlinearVirtual},
          {LeaveNotify, 1, NotifyNonlinearVirtual},
          {EnterNotify, 6, NotifyNonlinear}}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        Motion(at[cs.from].x, at[cs.from].y);
        ASSERT_EQ(GetSpriteWindow(), wins[cs.from]);
        received.clear();
        // Windows left are reported from the inside out and windows entered from the outside in.
        // From C to E that is C, B, then D, E; their common ancestor A gets nothing.
        Motion(at[cs.to].x, at[cs.to].y);
        ExpectEvents(cs.events, wins);  // and no MotionNotify for the move
    }
    // Motion inside one window is a MotionNotify.
    received.clear();
    // The last row ended in F, and one pixel further is still inside it. A new row added at the
    // end of the table would change where this move starts.
    Motion(at[6].x + 1, at[6].y);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].type, MotionNotify);
}

// The mi pointer's limits: the hot spot may go wherever the logical limits allow.
void LimitsAsTheHotBox(ScreenPtr, CursorPtr, BoxPtr hot, BoxPtr phys) {
    *phys = *hot;
}

TEST_F(Events, MotionThatEndsInAnotherWindowIsOnlyACrossing) {
    // root > A(1) > C(3);  root > B(2)
    WindowPtr a = Child(root_, 1, 20, 10, 300, 300);
    WindowPtr c = Child(a, 3, 130, 140, 100, 100);  // 150..249 on the screen
    WindowPtr b = Child(root_, 2, 340, 0, 300, 300);
    // The index follows this list and not the order of creation: 1 is A, 2 is B and 3 is C.
    const std::vector<WindowPtr> wins = {root_, a, b, c};
    // A confining grab needs the windows' border regions, limits from the
    // screen and a cursor on show.
    root_->borderRegion.extents = BoxRecord{0, 0, 1280, 1024};
    a->borderRegion.extents = BoxRecord{20, 10, 320, 310};
    screen_.CursorLimits = LimitsAsTheHotBox;
    CursorPtr cursor = SolidCursor();
    ASSERT_NE(cursor, nullptr);
    ChangeToCursor(cursor);

    constexpr Mask kCross = EnterWindowMask | LeaveWindowMask;
    // How the pointer is held during a row: not at all, by the grab that a button press starts, or
    // by a grab confined to A.
    enum GrabKind { kNoGrab, kImplicit, kConfining };
    struct Select {
        int client, window;
        Mask mask;
    };
    struct Point {
        int x, y;
    };
    struct Row {
        int client, type, window, detail;
        // Crossing rows leave this at its default, as the position is checked for motions alone.
        Point at{-1, -1};  // a motion's root position
    };
    struct Case {
        const char* name;
        std::vector<Select> selects;
        GrabKind grab;
        Point start;
        std::vector<Point> path;
        std::vector<Row> events;
    } cases[] = {
        {"stay: motion inside one window",
         {{1, 1, kCross | PointerMotionMask}},
         kNoGrab,
         {120, 100},
         {{130, 100}},
         {{1, MotionNotify, 1, NotifyNormal, {130, 100}}}},
        // Each crossing move below is followed by one motion inside the
        // window it ended in: that one is a MotionNotify again.
        {"to a sibling",
         {{1, 1, kCross | PointerMotionMask}, {2, 2, kCross | PointerMotionMask}},
         kNoGrab,
         {130, 100},
         {{350, 100}, {360, 100}},
         {{1, LeaveNotify, 1, NotifyNonlinear},
          {2, EnterNotify, 2, NotifyNonlinear},
          {2, MotionNotify, 2, NotifyNormal, {360, 100}}}},
        {"into a child",
         {{1, 1, kCross | PointerMotionMask}, {1, 3, kCross | PointerMotionMask}},
         kNoGrab,
         {120, 100},
         {{200, 200}, {205, 200}},
         {{1, LeaveNotify, 1, NotifyInferior},
          {1, EnterNotify, 3, NotifyAncestor},
          {1, MotionNotify, 3, NotifyNormal, {205, 200}}}},
        {"into a child that selects nothing: the motion inside goes up to its parent",
         {{1, 1, kCross | PointerMotionMask}},
         kNoGrab,
         {120, 100},
         {{200, 200}, {205, 200}},
         {{1, LeaveNotify, 1, NotifyInferior}, {1, MotionNotify, 1, NotifyNormal, {205, 200}}}},
        {"into the parent",
         {{1, 1, kCross | PointerMotionMask}, {1, 3, kCross | PointerMotionMask}},
         kNoGrab,
         {200, 200},
         {{120, 100}, {125, 100}},
         {{1, LeaveNotify, 3, NotifyAncestor},
          {1, EnterNotify, 1, NotifyInferior},
          {1, MotionNotify, 1, NotifyNormal, {125, 100}}}},
        {"onto the root",
         {{1, 1, kCross | PointerMotionMask}, {1, 0, kCross | PointerMotionMask}},
         kNoGrab,
         {120, 100},
         {{800, 600}, {810, 600}},
         {{1, LeaveNotify, 1, NotifyAncestor},
          {1, EnterNotify, 0, NotifyInferior},
          {1, MotionNotify, 0, NotifyNormal, {810, 600}}}},
        {"in from the root, as a warp brings it",
         {{1, 1, EnterWindowMask | PointerMotionMask}},
         kNoGrab,
         {800, 600},
         {{120, 100}, {125, 100}},
         {{1, EnterNotify, 1, NotifyAncestor}, {1, MotionNotify, 1, NotifyNormal, {125, 100}}}},
        // A drag under the press's grab: the motions that end in another
        // window are dropped, those inside one reach the grab window's
        // client wherever the pointer is; B's client hears nothing.
        {"a drag across a sibling and the root under the implicit grab",
         {{1, 1, kCross | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask}, {2, 2, kCross | PointerMotionMask}},
         kImplicit,
         {110, 100},
         {{120, 100}, {350, 100}, {360, 110}, {800, 600}, {810, 600}, {130, 100}, {135, 100}},
         {{1, MotionNotify, 1, NotifyNormal, {120, 100}},
          {1, LeaveNotify, 1, NotifyNonlinear},
          {1, MotionNotify, 1, NotifyNormal, {360, 110}},
          {1, MotionNotify, 1, NotifyNormal, {810, 600}},
          {1, EnterNotify, 1, NotifyAncestor},
          {1, MotionNotify, 1, NotifyNormal, {135, 100}}}},
        // The grab on A confines the pointer to A: a move towards B stops
        // at A's edge, a crossing out of C; the next move towards B stays
        // at that edge, a motion inside A.
        {"under a confining grab",
         {{2, 2, kCross | PointerMotionMask}},
         kConfining,
         {200, 200},
         {{700, 100}, {705, 100}, {200, 200}, {205, 200}},
         {{1, EnterNotify, 1, NotifyInferior},
          {1, MotionNotify, 1, NotifyNormal, {319, 100}},
          {1, LeaveNotify, 1, NotifyInferior},
          {1, MotionNotify, 1, NotifyNormal, {205, 200}}}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        // The same selections are set back to 0 at the end of the row, so each row starts with
        // windows that select nothing.
        for (const Select& sel : cs.selects) {
            ASSERT_EQ(EventSelectForWindow(wins[sel.window], client(sel.client), sel.mask), Success);
        }
        // Moves to the start before any grab exists. The crossings this causes are dropped by the
        // clear further down.
        Motion(cs.start.x, cs.start.y);
        GrabRecord grab{};
        if (cs.grab == kImplicit) {
            // The press lands in A, where client 1 selects ButtonPress, and that is what starts
            // the implicit grab.
            Device(pointer(), ButtonPress, 1);
            ASSERT_NE(pointer()->activeGrab, nullptr);
        } else if (cs.grab == kConfining) {
            grab.resource = CLIENT_BITS(1);
            grab.window = a;
            grab.confineTo = a;
            grab.device = pointer();
            // Under this grab the events are chosen by the grab's own mask and reported on A, so
            // client 1 receives them without having selected anything in this row.
            grab.eventMask = kCross | PointerMotionMask;
            grab.pointerMode = grab.keyboardMode = GrabModeAsync;
            ActivatePointerGrab(pointer(), &grab, currentTime, FALSE);
        }
        received.clear();
        // In the confined row A ends at x = 320, exclusive, so the move to 700 stops at 319. That
        // leaves C for A, an Enter with Inferior. The move to 705 stops at 319 again, stays in A
        // and is a motion. Going back to (200, 200) enters C, a Leave on A, and (205, 200) is a
        // motion inside C reported on the grab window A.
        for (const Point& p : cs.path) Motion(p.x, p.y);
        std::vector<Got> want;
        for (const Row& r : cs.events) want.push_back({r.client, r.type, wins[r.window]->header.id, r.detail, {}});
        ASSERT_EQ(received.size(), want.size()) << "got " << Describe(received) << "\nwant " << Describe(want);
        for (size_t i = 0; i < want.size(); i++) {
            SCOPED_TRACE(i);
            const Got& got = received[i];
            EXPECT_EQ(got.client, want[i].client) << Describe(received);
            EXPECT_EQ(got.type, want[i].type) << Describe(received);
            EXPECT_EQ(got.window, want[i].window) << Describe(received);
            EXPECT_EQ(got.detail, want[i].detail) << Describe(received);
            if (got.type != MotionNotify) continue;
            // A motion carries its own position, relative to the window it
            // is reported on, and the buttons held.
            const auto& k = got.event.u.keyButtonPointer;
            const WindowPtr on = wins[cs.events[i].window];
            EXPECT_EQ(k.rootX, cs.events[i].at.x);
            EXPECT_EQ(k.rootY, cs.events[i].at.y);
            // During the drag this can lie outside the window: the motion at (360, 110) is
            // reported on A at (340, 100), although A is 300 wide.
            EXPECT_EQ(k.eventX, cs.events[i].at.x - on->header.x);
            EXPECT_EQ(k.eventY, cs.events[i].at.y - on->header.y);
            EXPECT_EQ(k.root, kRootId);
            EXPECT_EQ(k.sameScreen, xTrue);
            EXPECT_EQ(k.state, cs.grab == kImplicit ? Button1Mask : 0);
        }
        if (cs.grab == kImplicit) Device(pointer(), ButtonRelease, 1);
        // The grab has to end within the row, since its record and the selections belong to this
        // row.
        if (cs.grab == kConfining) DeactivatePointerGrab(pointer());
        EXPECT_EQ(pointer()->activeGrab, nullptr);
        for (const Select& sel : cs.selects) {
            ASSERT_EQ(EventSelectForWindow(wins[sel.window], client(sel.client), 0), Success);
        }
    }
    // Takes the cursor off the sprite before the test gives up its reference, so that the sprite
    // is not left with a freed cursor.
    ChangeToCursor(nullptr);
    FreeCursor(cursor, 0);
}

TEST_F(Events, KeymapStateAloneStillGetsTheKeymapAfterEnter) {
    WindowPtr w = Child(root_, 1, 0, 0, 100, 100);
    // Enter events are deliberately not selected: the keymap has to come even if the EnterNotify
    // it follows is not delivered to the client.
    ASSERT_EQ(EventSelectForWindow(w, client(1), KeymapStateMask), Success);
    // Pressed while the pointer is still outside w, so the key is already down on entry and no key
    // event reaches the client.
    Device(keyboard(), KeyPress, 194);
    Motion(10, 10);
    ASSERT_EQ(received.size(), 1u) << Describe(received);
    EXPECT_EQ(received[0].type, KeymapNotify);
    // Byte 1 + n carries keys 8n ... 8n + 7 from key 8 on: key 194 is bit 2 of byte 24.
    const auto* keymap = reinterpret_cast<const xKeymapEvent*>(&received[0].event);
    // 194 is 8 * 24 + 2. The map array begins at byte 1 of the event, so byte 24 of the event is
    // map[23].
    EXPECT_EQ(keymap->map[23], 1u << 2);
}

// ---- Focus --------------------------------------------------------------------------------

TEST_F(Events, FocusFromPointerRootToAWindowAboveThePointer) {
    // root > A(1) > W(2) > B(3) > P(4): the pointer is in P.
    WindowPtr a = Child(root_, 1, 0, 0, 600, 600);
    WindowPtr w = Child(a, 2, 0, 0, 500, 500);
    WindowPtr b = Child(w, 3, 0, 0, 400, 400);
    WindowPtr p = Child(b, 4, 0, 0, 300, 300);
    WindowPtr other = Child(root_, 5, 700, 0, 100, 100);
    const std::vector<WindowPtr> wins = {root_, a, w, b, p, other};
    // The root is the server's: a second client selects there.
    for (WindowPtr x : wins) ASSERT_EQ(EventSelectForWindow(x, client(x == root_ ? 2 : 1), FocusChangeMask), Success);
    Motion(10, 10);
    ASSERT_EQ(GetSpriteWindow(), p);
    // The rows form a chain, each starting from the focus that the one before left. The first
    // leaves PointerRoot, which is why its windows from P up to the root get a FocusOut with
    // NotifyPointer before the new path is entered. The failing last row must leave the focus at
    // None.
    struct Case {
        const char* name;
        Window focus;
        int result;
        std::vector<Expect> events;
    } cases[] = {
        {"PointerRoot to W",
         w->header.id,
         Success,
         {{FocusOut, 4, NotifyPointer},
          {FocusOut, 3, NotifyPointer},
          {FocusOut, 2, NotifyPointer},
          {FocusOut, 1, NotifyPointer},
          {FocusOut, 0, NotifyPointer},
          {FocusOut, 0, NotifyPointerRoot},
          {FocusIn, 0, NotifyNonlinearVirtual},
          {FocusIn, 1, NotifyNonlinearVirtual},
          {FocusIn, 2, NotifyNonlinear},
          {FocusIn, 3, NotifyPointer},
          {FocusIn, 4, NotifyPointer}}},
        {"W to its child B", b->header.id, Success, {{FocusOut, 2, NotifyInferior}, {FocusIn, 3, NotifyAncestor}}},
        {"B to an unrelated window",
         other->header.id,
         Success,
         {{FocusOut, 4, NotifyPointer},
          {FocusOut, 3, NotifyNonlinear},
          {FocusOut, 2, NotifyNonlinearVirtual},
          {FocusOut, 1, NotifyNonlinearVirtual},
          {FocusIn, 5, NotifyNonlinear}}},
        {"to None",
         None,
         Success,
         {{FocusOut, 5, NotifyNonlinear}, {FocusOut, 0, NotifyNonlinearVirtual}, {FocusIn, 0, NotifyDetailNone}}},
        {"unknown window", 0x1234567, BadWindow, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        EXPECT_EQ(SetInputFocus(client(1), keyboard(), c.focus, RevertToParent, CurrentTime, FALSE), c.result);
        ExpectEvents(c.events, wins);
    }
    // An unviewable window is BadMatch; an earlier time changes nothing.
    WindowPtr hidden = Child(root_, 6, 0, 0, 10, 10, false);
    EXPECT_EQ(SetInputFocus(client(1), keyboard(), hidden->header.id, RevertToParent, CurrentTime, FALSE), BadMatch);
    received.clear();
    // One millisecond before the last focus change. Such a request is ignored without an error, so
    // it returns Success and the checks after it have to show that nothing happened.
    const CARD32 earlier = keyboard()->focus->time.milliseconds - 1;
    EXPECT_EQ(SetInputFocus(client(1), keyboard(), w->header.id, RevertToParent, earlier, FALSE), Success);
    EXPECT_TRUE(received.empty());
    // Still None from the table: neither the BadMatch nor the early request may have changed it.
    EXPECT_EQ(keyboard()->focus->win, FocusNoneWin());
    EXPECT_EQ(SetInputFocus(client(1), keyboard(), w->header.id, 4, CurrentTime, FALSE), BadValue);
    EXPECT_EQ(client(1)->errorValue, 4u);
}

TEST_F(Events, FocusTraceThatCannotGrowLeavesTheFocusAlone) {
    WindowPtr w = root_;
    // Five nested windows make a focus path of six with the root, so the trace has to grow.
    for (int i = 0; i < 5; i++) w = Child(w, i + 1, 0, 0, 100, 100);
    ASSERT_EQ(EventSelectForWindow(w, client(1), FocusChangeMask), Success);
    const long before = allocfault::Injected();
    allocfault::FailNth(1);
    // The result is kept first, because whether the fault was hit at all is known after the call.
    const int result = SetInputFocus(client(1), keyboard(), w->header.id, RevertToNone, CurrentTime, FALSE);
    if (allocfault::Injected() == before) GTEST_SKIP() << "the allocator does not inject faults here";
    EXPECT_EQ(result, BadAlloc);
    EXPECT_EQ(keyboard()->focus->win, FocusPointerRootWin());
    // No FocusOut may have gone out either. The room for the trace has to be secured before the
    // first event is sent, or clients would hear of a change that then fails.
    EXPECT_TRUE(received.empty());
    // The armed failure hit one allocation and is used up, so this call succeeds without disarming
    // it. The trace then runs from the root at 0 to the focus window at 5.
    EXPECT_EQ(SetInputFocus(client(1), keyboard(), w->header.id, RevertToNone, CurrentTime, FALSE), Success);
    EXPECT_EQ(keyboard()->focus->traceGood, 6);
    EXPECT_EQ(keyboard()->focus->trace[0], root_);
    EXPECT_EQ(keyboard()->focus->trace[5], w);
}

TEST_F(Events, DestroyedFocusWindowRevertsToItsRealizedAncestor) {
    WindowPtr a = Child(root_, 1, 0, 0, 100, 100);
    WindowPtr b = Child(a, 2, 0, 0, 50, 50);
    ASSERT_EQ(SetInputFocus(client(1), keyboard(), b->header.id, RevertToParent, CurrentTime, FALSE), Success);
    // Takes b out of the focus while its parent stays realized, so RevertToParent moves the focus
    // to a. The revert mode then becomes None, so a later loss of a does not climb further, and
    // the trace shrinks to the root and a.
    DeleteWindowFromAnyEvents(b, FALSE);
    EXPECT_EQ(keyboard()->focus->win, a);
    EXPECT_EQ(keyboard()->focus->revert, RevertToNone);
    EXPECT_EQ(keyboard()->focus->traceGood, 2);
}

// ---- Device state --------------------------------------------------------------------------

constexpr int kKeyA = 194;
// A key that the virtual keyboard treats as Shift: while it is down, events carry ShiftMask.
constexpr int kShift = 174;

TEST_F(Events, DeviceStateCases) {
    WindowPtr w = Child(root_, 1, 0, 0, 400, 400);
    WindowPtr inner = Child(w, 2, 100, 100, 100, 100);
    const std::vector<WindowPtr> wins = {root_, w, inner};
    constexpr Mask kAll = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask;
    struct Step {
        int type, detail;
    };
    struct Case {
        const char* name;
        Window focus;  // None or PointerRoot
        std::vector<Step> steps;
        std::vector<Expect> events;
        // The state is the one just before the event. A Shift press thus carries 0 and its release
        // ShiftMask; in the button row the release of button 3 still carries both buttons.
        std::vector<CARD16> states;  // state field of each expected event
    } cases[] = {
        {"held key pressed again repeats",
         PointerRoot,
         {{KeyPress, kKeyA}, {KeyPress, kKeyA}, {KeyRelease, kKeyA}},
         {{KeyPress, 1, kKeyA}, {KeyRelease, 1, kKeyA}, {KeyPress, 1, kKeyA}, {KeyRelease, 1, kKeyA}},
         {0, 0, 0, 0}},
        {"held modifier pressed again is ignored",
         PointerRoot,
         {{KeyPress, kShift}, {KeyPress, kShift}, {KeyRelease, kShift}},
         {{KeyPress, 1, kShift}, {KeyRelease, 1, kShift}},
         {0, ShiftMask}},
        {"release of a key not down", PointerRoot, {{KeyRelease, kKeyA}}, {}, {}},
        {"shifted key carries Shift",
         PointerRoot,
         {{KeyPress, kShift}, {KeyPress, kKeyA}, {KeyRelease, kKeyA}, {KeyRelease, kShift}},
         {{KeyPress, 1, kShift}, {KeyPress, 1, kKeyA}, {KeyRelease, 1, kKeyA}, {KeyRelease, 1, kShift}},
         {0, ShiftMask, ShiftMask, ShiftMask}},
        {"focus None delivers keys to nobody", None, {{KeyPress, kKeyA}, {KeyRelease, kKeyA}}, {}, {}},
        {"button state follows the press",
         PointerRoot,
         {{ButtonPress, 1}, {ButtonPress, 3}, {ButtonRelease, 3}, {ButtonRelease, 1}},
         {{ButtonPress, 1, 1}, {ButtonPress, 1, 3}, {ButtonRelease, 1, 3}, {ButtonRelease, 1, 1}},
         {0, Button1Mask, Button1Mask | Button3Mask, Button1Mask}},
    };
    ASSERT_EQ(EventSelectForWindow(w, client(1), kAll), Success);
    // Inside w but outside inner, which starts at (100, 100), so events are reported on w
    // directly.
    Motion(50, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SetInputFocus(client(1), keyboard(), c.focus, RevertToNone, CurrentTime, FALSE), Success);
        received.clear();
        // KeyPress and KeyRelease are the two lowest device event types, so this comparison sends
        // keys to the keyboard and the rest to the pointer. In the repeat row the second press of
        // a held key comes out as a release and a press, so three steps give four events.
        for (const Step& s : c.steps) Device(s.type <= KeyRelease ? keyboard() : pointer(), s.type, s.detail);
        ExpectEvents(c.events, wins);
        // Bounded by the received list too, because a size mismatch in ExpectEvents does not stop
        // this test.
        for (size_t i = 0; i < c.states.size() && i < received.size(); i++)
            EXPECT_EQ(received[i].event.u.keyButtonPointer.state, c.states[i]) << i;
        // Rows must release everything they press. A key or button left down would change the
        // states expected in the next row.
        EXPECT_EQ(keyboard()->key->state, 0);
        EXPECT_EQ(pointer()->button->state, 0);
    }
}

TEST_F(Events, DisabledButtonIsDownButSendsNothing) {
    WindowPtr w = Child(root_, 1, 0, 0, 400, 400);
    ASSERT_EQ(EventSelectForWindow(w, client(1), ButtonPressMask | ButtonReleaseMask), Success);
    Motion(50, 50);
    // A map entry of 0 turns the button off logically. The device still counts it as physically
    // down, but no client hears of it and no grab starts.
    pointer()->button->map[2] = 0;
    received.clear();
    Device(pointer(), ButtonPress, 2);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(pointer()->button->buttonsDown, 1);
    EXPECT_EQ(pointer()->activeGrab, nullptr);
    Device(pointer(), ButtonRelease, 2);
    EXPECT_EQ(pointer()->button->buttonsDown, 0);
}

TEST_F(Events, PressStartsTheImplicitGrabAndTheLastReleaseEndsIt) {
    // The press in inner goes up to w (client 1); client 2 watches crossings on other.
    WindowPtr w = Child(root_, 1, 0, 0, 400, 400);
    WindowPtr inner = Child(w, 2, 100, 100, 100, 100);
    WindowPtr other = Child(root_, 3, 500, 0, 100, 100);
    const std::vector<WindowPtr> wins = {root_, w, inner, other};
    ASSERT_EQ(
        EventSelectForWindow(
            w, client(1), ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask),
        Success);
    ASSERT_EQ(EventSelectForWindow(other, client(2), EnterWindowMask | LeaveWindowMask | ButtonReleaseMask), Success);
    Motion(150, 150);
    received.clear();
    Device(pointer(), ButtonPress, 1);
    ASSERT_NE(pointer()->activeGrab, nullptr);
    // The grab is on w, where the press was delivered after going up, and not on inner, where the
    // pointer was.
    EXPECT_EQ(pointer()->activeGrab->window, w);
    EXPECT_EQ(pointer()->activeGrab->resource, CLIENT_BITS(1));
    EXPECT_EQ(pointer()->fromPassiveGrab, TRUE);
    // While grabbed, crossings go to the grabbing client only, for the grab
    // window, and the move into other is no motion; other's client hears
    // nothing.
    Motion(550, 50);
    Device(pointer(), ButtonPress, 2);
    Device(pointer(), ButtonRelease, 1);
    // Releasing the first button is not enough: button 2 is still down, and the grab lasts until
    // no button is held.
    EXPECT_NE(pointer()->activeGrab, nullptr);
    Device(pointer(), ButtonRelease, 2);
    EXPECT_EQ(pointer()->activeGrab, nullptr);
    // While grabbed, crossings reach only the grabbing client and only for
    // the grab window; the ungrab then crosses from w to other.
    ExpectEvents({{ButtonPress, 1, 1},
                  {EnterNotify, 1, NotifyInferior},
                  {LeaveNotify, 1, NotifyNonlinearVirtual},
                  {ButtonPress, 1, 2},
                  {ButtonRelease, 1, 1},
                  {ButtonRelease, 1, 2},
                  {LeaveNotify, 1, NotifyNonlinear},
                  {EnterNotify, 3, NotifyNonlinear}},
                 wins);
    // Leaves out the last event, the Enter on other, which is sent after the ungrab and therefore
    // belongs to client 2.
    for (size_t i = 0; i + 1 < received.size(); i++) EXPECT_EQ(received[i].client, 1) << i;
    EXPECT_EQ(received.back().client, 2);
    // Entry 1 comes from starting the grab, as if the pointer had moved from inner to w. Entry 6
    // comes from ending it, as if it had moved from w to other. The Leave in between is from the
    // real move.
    EXPECT_EQ(received[1].event.u.enterLeave.mode, NotifyGrab);
    EXPECT_EQ(received[6].event.u.enterLeave.mode, NotifyUngrab);
}

TEST_F(Events, FreezingGrabWhoseStoreCannotGrowStaysFrozenWithoutTheEvent) {
    WindowPtr w = Child(root_, 1, 0, 0, 400, 400);
    Motion(50, 50);
    GrabRecord grab{};
    grab.resource = CLIENT_BITS(1);
    grab.window = w;
    grab.device = pointer();
    grab.eventMask = ButtonPressMask | ButtonReleaseMask;
    grab.pointerMode = GrabModeAsync;
    grab.keyboardMode = GrabModeAsync;
    ActivatePointerGrab(pointer(), &grab, currentTime, FALSE);
    // In this state the next event is delivered, then the device freezes and the event is stored
    // for a later replay.
    pointer()->syncState = SyncFreezeNext;
    // A first event gives the client its output buffer, so that the one
    // allocation that fails below is the store's.
    xEvent first{};
    first.u.u.type = ClientMessage;
    ASSERT_EQ(TryClientEvents(client(1), &first, 1, 0, 0, nullptr), 1);
    const long before = allocfault::Injected();
    allocfault::FailNth(1);
    Device(pointer(), ButtonPress, 1);
    if (allocfault::Injected() == before) GTEST_SKIP() << "the allocator does not inject faults here";
    // The ClientMessage and the press: the event still reaches the client, although storing it for
    // a replay failed.
    ASSERT_EQ(received.size(), 2u);
    // The state must say frozen without a stored event, and no saved events may be left, so that a
    // later replay does not use an event that was never kept.
    EXPECT_EQ(pointer()->syncState, SyncFrozen);
    EXPECT_EQ(pointer()->savedEvents, nullptr);
    EXPECT_TRUE(pointer()->frozen);
    DeactivatePointerGrab(pointer());
    EXPECT_FALSE(pointer()->frozen);
}

// ---- Freezing, AllowEvents and replay --------------------------------------------------

// One device event fed through the device's current input procedure.
struct Step {
    int type;
    // The mode of a motion step is not given here; feed ignores this field for motions.
    int detail;  // key or button
    int x, y;    // motion
};
// One event a client got: -1 for x means any position.
struct Out {
    int client;
    int type;
    int detail;
    // Set in the two rows that are about merged motions, where the position tells which motion
    // survived.
    int x = -1;
};
// An AllowEvents: when -1 a time before the grab, 1 after the server time,
// 0 CurrentTime.
struct Allow {
    int mode;
    // Matters because AllowEvents ignores a time outside the span from the last grab to the
    // present server time.
    int when = 0;
};

constexpr int kKey = 194;

TEST_F(Events, FreezeThawAndReplayStateMachine) {
    // w (client 1) selects the device events; the pointer sits in its child c.
    WindowPtr w = Child(root_, 1, 0, 0, 400, 400);
    WindowPtr c = Child(w, 2, 100, 100, 100, 100);
    ASSERT_EQ(
        EventSelectForWindow(w, client(1),
                             KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask),
        Success);
    Motion(150, 150);
    ASSERT_EQ(GetSpriteWindow(), c);
    const Step press{ButtonPress, 1, 0, 0}, release{ButtonRelease, 1, 0, 0};
    const Step press2{ButtonPress, 2, 0, 0}, release2{ButtonRelease, 2, 0, 0};
    const Step key{KeyPress, kKey, 0, 0}, keyUp{KeyRelease, kKey, 0, 0};
    auto motion = [](int x, int y) { return Step{MotionNotify, 0, x, y}; };
    // Lies outside the grab modes, whose values are 0 and 1, so it can mark a grab that is not
    // made.
    constexpr int kNone = -1;
    struct Case {
        const char* name;
        int pointerMode, keyboardMode;  // client 1's pointer grab on w, kNone: none
        int keyboardGrabMode;           // client 1's keyboard grab (other mode async), kNone: none
        bool passiveOnChild;            // client 2's asynchronous button grab on c
        std::vector<Step> steps;
        // Run one after the other once the first steps are queued. The replay rows need
        // SyncPointer first: it delivers the press and keeps it, and ReplayPointer has nothing to
        // replay without a kept event.
        std::vector<Allow> allows;
        std::vector<Step> after;
        // The events over the whole row. In the replay with a passive grab, client 1 gets the
        // press from its grab on w. The replay ends that grab and runs the press again below w,
        // where client 2's grab on c takes it and the release. Without the passive grab client 1
        // gets the press twice, the second time through its selection on w.
        std::vector<Out> out;
        // Whether the pointer is still frozen after the last step, before the cleanup at the end
        // of the row.
        bool pointerFrozen;
    } cases[] = {
        {"AsyncPointer releases the held events",
         GrabModeSync,
         GrabModeAsync,
         kNone,
         false,
         {press, release},
         {{AsyncPointer}},
         {},
         {{1, ButtonPress, 1}, {1, ButtonRelease, 1}},
         false},
        {"SyncPointer lets one event through and freezes again",
         GrabModeSync,
         GrabModeAsync,
         kNone,
         false,
         {press, release},
         {{SyncPointer}},
         {},
         {{1, ButtonPress, 1}},
         true},
        {"ReplayPointer gives the press to a passive grab below the grab window",
         GrabModeSync,
         GrabModeAsync,
         kNone,
         true,
         {press},
         {{SyncPointer}, {ReplayPointer}},
         {release},
         {{1, ButtonPress, 1}, {2, ButtonPress, 1}, {2, ButtonRelease, 1}},
         false},
        {"ReplayPointer without a passive grab delivers normally",
         GrabModeSync,
         GrabModeAsync,
         kNone,
         false,
         {press},
         {{SyncPointer}, {ReplayPointer}},
         {release},
         {{1, ButtonPress, 1}, {1, ButtonPress, 1}, {1, ButtonRelease, 1}},
         false},
        {"ReplayPointer of a device frozen without an event does nothing",
         GrabModeSync,
         GrabModeAsync,
         kNone,
         false,
         {press, release},
         {{ReplayPointer}},
         {},
         {},
         true},
        {"AsyncKeyboard",
         kNone,
         kNone,
         GrabModeSync,
         false,
         {key, keyUp},
         {{AsyncKeyboard}},
         {},
         {{1, KeyPress, kKey}, {1, KeyRelease, kKey}},
         false},
        {"SyncKeyboard",
         kNone,
         kNone,
         GrabModeSync,
         false,
         {key, keyUp},
         {{SyncKeyboard}},
         {},
         {{1, KeyPress, kKey}},
         false},
        {"AsyncBoth thaws both in queue order",
         GrabModeSync,
         GrabModeSync,
         kNone,
         false,
         {press, key, release, keyUp},
         {{AsyncBoth}},
         {},
         {{1, ButtonPress, 1}, {1, KeyPress, kKey}, {1, ButtonRelease, 1}, {1, KeyRelease, kKey}},
         false},
        {"SyncBoth lets one event through and freezes both",
         GrabModeSync,
         GrabModeSync,
         kNone,
         false,
         {press, key, release, keyUp},
         {{SyncBoth}},
         {},
         {{1, ButtonPress, 1}},
         true},
        {"AsyncBoth does nothing while the keyboard is not frozen",
         GrabModeSync,
         GrabModeAsync,
         kNone,
         false,
         {press, release},
         {{AsyncBoth}},
         {},
         {},
         true},
        {"a thawed keyboard's events pass the frozen pointer's",
         GrabModeSync,
         GrabModeSync,
         kNone,
         false,
         {press, key, keyUp, release},
         {{AsyncKeyboard}, {AsyncPointer}},
         {},
         {{1, KeyPress, kKey}, {1, KeyRelease, kKey}, {1, ButtonPress, 1}, {1, ButtonRelease, 1}},
         false},
        {"motion merges at the tail",
         GrabModeSync,
         GrabModeAsync,
         kNone,
         false,
         {motion(160, 160), motion(170, 170), motion(180, 180)},
         {{AsyncPointer}},
         {},
         {{1, MotionNotify, NotifyNormal, 180}},
         false},
        {"a key between two motions keeps both",
         GrabModeSync,
         GrabModeSync,
         kNone,
         false,
         {motion(160, 160), key, keyUp, motion(180, 180)},
         {{AsyncBoth}},
         {},
         {{1, MotionNotify, NotifyNormal, 160},
          {1, KeyPress, kKey},
          {1, KeyRelease, kKey},
          {1, MotionNotify, NotifyNormal, 180}},
         false},
        {"AllowEvents before the grab or after the server time does nothing",
         GrabModeSync,
         GrabModeAsync,
         kNone,
         false,
         {press, release},
         {{AsyncPointer, -1}, {AsyncPointer, 1}},
         {},
         {},
         true},
        {"a passive grab activates on the press and ends with the last release",
         kNone,
         kNone,
         kNone,
         true,
         {press, press2, release, release2},
         {},
         {},
         {{2, ButtonPress, 1}, {2, ButtonPress, 2}, {2, ButtonRelease, 1}, {2, ButtonRelease, 2}},
         false},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        GrabPtr passive = nullptr;
        if (cs.passiveOnChild) {
            // Client 2's grab matches any button with any modifiers, has no confining window or
            // cursor, and freezes neither device.
            passive = CreateGrab(2, pointer(), c, ButtonPressMask | ButtonReleaseMask, FALSE, GrabModeAsync,
                                 GrabModeAsync, keyboard(), AnyModifier, ButtonPress, AnyButton, nullptr, nullptr);
            ASSERT_EQ(AddPassiveGrabToList(passive), Success);
        }
        if (cs.pointerMode != kNone) {
            GrabRecord grab{};
            grab.resource = CLIENT_BITS(1);
            grab.window = w;
            grab.device = pointer();
            grab.eventMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
            grab.pointerMode = static_cast<unsigned>(cs.pointerMode);
            grab.keyboardMode = static_cast<unsigned>(cs.keyboardMode);
            // A synchronous mode freezes the device it is given for from this call on, so the
            // steps fed next are queued.
            ActivatePointerGrab(pointer(), &grab, currentTime, FALSE);
        }
        if (cs.keyboardGrabMode != kNone) {
            CARD8 status = 0xFF;
            ASSERT_EQ(GrabDevice(client(1), keyboard(), static_cast<unsigned>(cs.keyboardGrabMode), GrabModeAsync,
                                 w->header.id, FALSE, CurrentTime, KeyPressMask | KeyReleaseMask, &status),
                      Success);
            ASSERT_EQ(status, GrabSuccess);
        }
        received.clear();
        auto feed = [&](const std::vector<Step>& steps) {
            for (const Step& s : steps) {
                if (s.type == MotionNotify)
                    Motion(s.x, s.y);
                else
                    Device(s.type <= KeyRelease ? keyboard() : pointer(), s.type, s.detail);
            }
        };
        feed(cs.steps);
        // Rows with an active grab begin frozen, so nothing may have come through yet. The row
        // with the passive grab alone has no frozen device and delivers at once.
        if (cs.pointerMode != kNone || cs.keyboardGrabMode != kNone) {
            EXPECT_TRUE(received.empty()) << "before AllowEvents: " << Describe(received);
        }
        for (const Allow& a : cs.allows) {
            xAllowEventsReq req{};
            req.reqType = X_AllowEvents;
            // The length counts 4-byte units: a 4-byte header and the 4-byte time.
            req.length = 2;
            req.mode = static_cast<CARD8>(a.mode);
            // The modes up to ReplayPointer concern the pointer. For the others, including the
            // Both modes, the keyboard's grab time is the reference.
            const TimeStamp grabTime = (a.mode <= ReplayPointer ? pointer() : keyboard())->grabTime;
            req.time = a.when < 0 ? grabTime.milliseconds - 1 : a.when > 0 ? currentTime.milliseconds + 1000 : 0;
            // A request that comes too early or too late, or that does not fit the device's state,
            // still returns Success. What it did shows only in the events and in the frozen state.
            EXPECT_EQ(requestdriver::RunRequest(client(1), ProcAllowEvents, &req, 2), Success);
        }
        feed(cs.after);
        std::string got = Describe(received);
        ASSERT_EQ(received.size(), cs.out.size()) << got;
        for (size_t i = 0; i < cs.out.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(received[i].client, cs.out[i].client) << got;
            EXPECT_EQ(received[i].type, cs.out[i].type) << got;
            EXPECT_EQ(received[i].detail, cs.out[i].detail) << got;
            if (cs.out[i].x >= 0) {
                EXPECT_EQ(received[i].event.u.keyButtonPointer.rootX, cs.out[i].x) << got;
            }
        }
        EXPECT_EQ(pointer()->frozen != 0, cs.pointerFrozen);
        if (!cs.pointerFrozen && cs.pointerMode == kNone && cs.keyboardGrabMode == kNone) {
            EXPECT_EQ(pointer()->activeGrab, nullptr);
        }
        // Leave nothing held: ending the grabs plays what is still queued.
        for (DeviceIntPtr d : {pointer(), keyboard(), pointer()})
            if (d->activeGrab) d->DeactivateGrab(d);
        // The loop above visits the pointer a second time, so a grab that started while the queued
        // events were played is ended as well. A row that left a device frozen would hold back the
        // events of the next one.
        EXPECT_FALSE(pointer()->frozen || keyboard()->frozen);
        EXPECT_EQ(pointer()->button->buttonsDown, 0);
        EXPECT_EQ(keyboard()->key->state, 0);
        // Removes the passive grab through its resource, so that the next row does not find it on
        // c. ResourceTypeNone means that no type's delete procedure is skipped.
        if (passive) FreeResource(passive->resource, ResourceTypeNone);
    }
}

TEST_F(Events, AllowEventsRejectsAnUnknownMode) {
    xAllowEventsReq req{};
    req.reqType = X_AllowEvents;
    req.length = 2;
    // One more than SyncBoth, 7, the highest mode.
    req.mode = 8;
    EXPECT_EQ(requestdriver::RunRequest(client(1), ProcAllowEvents, &req, 2), BadValue);
    EXPECT_EQ(client(1)->errorValue, 8u);
    // The mode is still wrong, but BadLength is returned: the length is checked before the mode.
    EXPECT_EQ(requestdriver::RunRequest(client(1), ProcAllowEvents, &req, 3), BadLength);
}

TEST_F(Events, GrabDeviceStatuses) {
    WindowPtr w = Child(root_, 1, 0, 0, 100, 100);
    WindowPtr hidden = Child(root_, 2, 200, 0, 100, 100, false);
    // Not one of the grab statuses, so a call that fails to write the status cannot pass by
    // chance.
    CARD8 status = 0xFF;
    struct Case {
        const char* name;
        int client;
        Window window;
        CARD32 time;  // 0: CurrentTime; 1: after the server time
        unsigned thisMode;
        int result;
        // -1 means that the status is not checked, since a request that ends in an error has no
        // status to report.
        int status;
    } cases[] = {
        {"a bad mode is an error", 1, w->header.id, 0, 2, BadValue, -1},
        {"an unknown window is an error", 1, 0x1234567, 0, GrabModeAsync, BadWindow, -1},
        {"an unmapped window is NotViewable", 1, hidden->header.id, 0, GrabModeAsync, Success, GrabNotViewable},
        {"a time after the server's is InvalidTime", 1, w->header.id, 1, GrabModeAsync, Success, GrabInvalidTime},
        {"the grab", 1, w->header.id, 0, GrabModeAsync, Success, GrabSuccess},
        {"another client meets AlreadyGrabbed", 2, w->header.id, 0, GrabModeAsync, Success, AlreadyGrabbed},
        {"the holder may grab again", 1, w->header.id, 0, GrabModeAsync, Success, GrabSuccess},
    };
    // The order matters: the grab made by client 1 is what client 2 then meets, and its holder may
    // take it again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status = 0xFF;
        const CARD32 time = c.time ? currentTime.milliseconds + 1000 : CurrentTime;
        EXPECT_EQ(GrabDevice(client(c.client), keyboard(), c.thisMode, GrabModeAsync, c.window, FALSE, time,
                             KeyPressMask, &status),
                  c.result);
        if (c.status >= 0) {
            EXPECT_EQ(status, c.status);
        }
    }
    // A time before the last grab is InvalidTime.
    const CARD32 before = keyboard()->grabTime.milliseconds - 1;
    EXPECT_EQ(GrabDevice(client(1), keyboard(), GrabModeAsync, GrabModeAsync, w->header.id, FALSE, before, KeyPressMask,
                         &status),
              Success);
    EXPECT_EQ(status, GrabInvalidTime);
    DeactivateKeyboardGrab(keyboard());
}

TEST_F(Events, PassiveGrabWhoseConfineWindowIsDestroyedNeverActivates) {
    // The grab on w confines to c; once c is destroyed the grab must not
    // reach for it (it would be freed memory) and never activates.
    WindowPtr w = Child(root_, 1, 0, 0, 400, 400);
    WindowPtr c = Child(root_, 2, 500, 0, 100, 100);
    // Client 1 selects the buttons on the same window, so the events still have a receiver if
    // client 2's grab does not activate.
    ASSERT_EQ(EventSelectForWindow(w, client(1), ButtonPressMask | ButtonReleaseMask), Success);
    GrabPtr grab = CreateGrab(2, pointer(), w, ButtonPressMask | ButtonReleaseMask, FALSE, GrabModeAsync, GrabModeAsync,
                              keyboard(), AnyModifier, ButtonPress, AnyButton, c, nullptr);
    ASSERT_EQ(AddPassiveGrabToList(grab), Success);
    Motion(50, 50);
    DeleteWindowFromAnyEvents(c, TRUE);
    // The grab itself stays in the list of w; just its pointer to the destroyed window is cleared.
    // The press below has to tell this from a grab that never had a confining window, which would
    // activate.
    EXPECT_EQ(grab->confineTo, nullptr);
    received.clear();
    Device(pointer(), ButtonPress, 1);
    Device(pointer(), ButtonRelease, 1);
    ASSERT_EQ(received.size(), 2u) << Describe(received);
    // Client 1 got the press through its selection. Had the passive grab activated, the events
    // would have gone to client 2.
    EXPECT_EQ(received[0].client, 1);
    EXPECT_EQ(pointer()->activeGrab, nullptr);
}

// The screen's recolour procedure: which cursor, and whether it is shown.
std::vector<std::pair<CursorPtr, Bool>> recolored;
// Stands in for the screen's procedure and notes its arguments, so the test can count the calls
// and see whether the cursor was reported as displayed.
void RecordRecolor(ScreenPtr, CursorPtr cursor, Bool displayed) {
    recolored.push_back({cursor, displayed});
}

TEST_F(Events, RecolorCursorStoresTheColoursAndTellsTheScreen) {
    CursorPtr cursor = SolidCursor();
    ASSERT_NE(cursor, nullptr);
    const XID id = CLIENT_BITS(1) | 9;
    // The table now holds the cursor under an id of client 1, and it goes with that client's
    // resources in TearDown. The test must not free it as well.
    ASSERT_TRUE(AddResource(id, ResourceTypeCursor, cursor));
    screen_.RecolorCursor = RecordRecolor;
    recolored.clear();
    xRecolorCursorReq req{};
    req.reqType = X_RecolorCursor;
    // Five 4-byte units: the header, the cursor id and six 16-bit colour values, 20 bytes in all.
    req.length = 5;
    req.cursor = id;
    req.foreRed = 1;
    req.foreGreen = 2;
    req.foreBlue = 3;
    req.backRed = 4;
    req.backGreen = 5;
    req.backBlue = 6;
    ASSERT_EQ(requestdriver::RunRequest(client(1), ProcRecolorCursor, &req, 5), Success);
    // Six different values, so that a colour stored in the wrong field would show.
    EXPECT_EQ((std::vector<int>{cursor->foreRed, cursor->foreGreen, cursor->foreBlue, cursor->backRed,
                                cursor->backGreen, cursor->backBlue}),
              (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // Not the cursor on show: the screen recolours it undisplayed.
    ASSERT_EQ(recolored.size(), 1u);
    EXPECT_EQ(recolored[0].first, cursor);
    EXPECT_FALSE(recolored[0].second);
    // No resource has this id, so the lookup fails and the id itself is reported as the error
    // value.
    req.cursor = id + 1;
    EXPECT_EQ(requestdriver::RunRequest(client(1), ProcRecolorCursor, &req, 5), BadCursor);
    EXPECT_EQ(client(1)->errorValue, id + 1);
    EXPECT_EQ(requestdriver::RunRequest(client(1), ProcRecolorCursor, &req, 4), BadLength);
    screen_.RecolorCursor = nullptr;
}

}  // namespace
