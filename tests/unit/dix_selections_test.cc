// The server grab and the selection table in-process: which waiting client
// each ungrab resumes, the request put back for a byte-swapped client, and
// ownership dropped with a window or a client.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/selections.h"

#include <cstring>
#include <vector>

#include "core_services.h"
#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "operating_system.h"
#include "request_driver.h"

namespace {

constexpr int kSlots = 128;

// Client records without connections in chosen slots of the client table,
// each with a GrabServer request of its own byte order in its buffer.
class Grab : public testing::Test {
protected:
    void SetUp() override {
        records.resize(kSlots);
        for (int i = 0; i < kSlots; i++) saved[i] = i < MAXCLIENTS ? clients[i] : nullptr;
        ResetSelections();
        grabState = GrabNone;
        grabClient = nullptr;
    }
    void TearDown() override {
        grabState = GrabNone;
        grabClient = nullptr;
        ResetSelections();
        for (int i = 0; i < kSlots && i < MAXCLIENTS; i++) clients[i] = saved[i];
    }

    ClientPtr Client(int slot, bool swapped = false) {
        ClientRecord& c = records[slot].record;
        c = ClientRecord{};
        c.index = slot;
        c.swapped = swapped;
        c.clientState = ClientStateRunning;
        c.sequence = 10;
        unsigned char* bytes = records[slot].request;
        const unsigned char header[4] = {X_GrabServer, 0, static_cast<unsigned char>(swapped ? 0 : 1),
                                         static_cast<unsigned char>(swapped ? 1 : 0)};
        std::memcpy(bytes, header, 4);
        requestdriver::HandRequest(&c, bytes, 1);
        clients[slot] = &c;
        return &c;
    }

    static bool Waiting(int slot) { return (grabWaiters[slot / 32] >> (slot % 32)) & 1u; }

    struct Slot {
        ClientRecord record{};
        alignas(4) unsigned char request[4] = {};
    };
    std::vector<Slot> records;
    ClientPtr saved[kSlots] = {};
};

TEST_F(Grab, EachUngrabResumesTheLowestWaiterOfTheHighestWord) {
    struct Case {
        const char* name;
        std::vector<int> waiters;  // in the order they ask
        std::vector<int> resumed;  // in the order the ungrabs resume them
    };
    const Case cases[] = {
        {"slots 5 and 40", {5, 40}, {40, 5}},
        {"one word after the other", {3, 127, 31, 32, 64}, {127, 64, 32, 3, 31}},
        {"asking order does not matter", {40, 5}, {40, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientPtr holder = Client(1);
        ASSERT_EQ(ProcGrabServer(holder), Success);
        ASSERT_EQ(grabState, GrabKickout);
        ASSERT_EQ(grabClient, holder);
        grabState = GrabActive;  // what the dispatch loop does next
        for (int slot : c.waiters) {
            ClientPtr waiter = Client(slot);
            ASSERT_EQ(ProcGrabServer(waiter), Success);
            EXPECT_TRUE(Waiting(slot));
            EXPECT_EQ(waiter->sequence, 9) << "the request is counted again when it is read again";
            EXPECT_EQ(grabClient, holder);
        }
        // The holder grabbing again is no waiter.
        ASSERT_EQ(ProcGrabServer(holder), Success);
        EXPECT_FALSE(Waiting(1));

        for (int slot : c.resumed) {
            SCOPED_TRACE(slot);
            ASSERT_EQ(ProcUngrabServer(grabClient), Success);
            EXPECT_EQ(grabState, GrabNone);
            EXPECT_FALSE(Waiting(slot));
            // The resumed client's GrabServer is read again and takes the grab.
            ASSERT_EQ(ProcGrabServer(clients[slot]), Success);
            EXPECT_EQ(grabClient, clients[slot]);
        }
        for (CARD32 word : grabWaiters) EXPECT_EQ(word, 0u);
        ASSERT_EQ(ProcUngrabServer(grabClient), Success);
        EXPECT_EQ(grabState, GrabNone);
    }
}

TEST_F(Grab, PutBackRequestIsInTheClientsByteOrder) {
    ClientPtr holder = Client(1);
    ASSERT_EQ(ProcGrabServer(holder), Success);
    struct Case {
        const char* name;
        int slot;
        bool swapped;
    };
    const Case cases[] = {
        {"client of the server's order", 7, false},
        {"byte-swapped client", 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientPtr waiter = Client(c.slot, c.swapped);
        unsigned char wire[4];
        std::memcpy(wire, waiter->requestBuffer, 4);
        // Through the client's own vector: the swapped one turns the length
        // into the server's order before GrabServer sees it.
        ASSERT_EQ(requestdriver::DispatchRequest(waiter, records[c.slot].request, 1), Success);
        EXPECT_TRUE(Waiting(c.slot));
        EXPECT_EQ(std::memcmp(waiter->requestBuffer, wire, 4), 0) << "the reader frames the stream from these bytes";
    }
}

TEST(Selections, OwnersGoWithTheirWindowOrClient) {
    ResetSelections();
    ClientRecord one{}, two{};
    one.index = 3;
    two.index = 40;
    WindowRecord a{}, b{};
    const TimeStamp stamp{2, 5000};
    const SelectionRecord table[] = {
        {1, stamp, 0x100, &a, &one},
        {2, stamp, 0x200, &b, &two},
        {3, stamp, 0x101, &a, &one},
        {4, stamp, None, nullptr, nullptr},
    };
    CurrentSelections = static_cast<SelectionRecord*>(Xalloc(sizeof table));
    ASSERT_NE(CurrentSelections, nullptr);
    std::memcpy(CurrentSelections, table, sizeof table);
    NumCurrentSelections = 4;
    grabWaiters[1] = 1u << 8;  // client 40 waits for the grab

    auto owned = [](int i) { return CurrentSelections[i].window != None; };
    DeleteWindowFromAnySelections(&a);
    EXPECT_FALSE(owned(0));
    EXPECT_TRUE(owned(1));
    EXPECT_FALSE(owned(2));
    EXPECT_EQ(CurrentSelections[0].client, nullptr);
    EXPECT_EQ(CurrentSelections[2].ownerWindow, nullptr);

    DropClientFromSelections(&two);
    EXPECT_FALSE(owned(1));
    EXPECT_EQ(grabWaiters[1], 0u) << "a closed client waits no more";
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CurrentSelections[i].selection, table[i].selection) << "entries stay";
        EXPECT_EQ(CompareTimeStamps(CurrentSelections[i].lastTimeChanged, stamp), 0) << "times stay";
    }
    ResetSelections();
    EXPECT_EQ(NumCurrentSelections, 0);
    EXPECT_EQ(CurrentSelections, nullptr);
}

}  // namespace
