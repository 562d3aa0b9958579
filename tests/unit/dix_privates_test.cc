// Private storage: the size tables the layers fill, the layout of slots
// and areas in a record's block, and the reset of a generation.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/privates.h"

#include <cstdint>
#include <vector>

#include "operating_system.h"

namespace {

// A screen with empty window and GC tables, as AddScreen makes it.
ScreenRecord EmptyScreen() {
    ScreenRecord screen{};
    screen.totalWindowSize = 1000;
    screen.totalGCSize = 500;
    return screen;
}

void FreeTables(ScreenRecord& screen) {
    Xfree(screen.windowPrivateSizes);
    Xfree(screen.gcPrivateSizes);
}

TEST(DxPrvt, SizeTablesGrowBySlotsAndTheLargestAreaWins) {
    constexpr unsigned kSlot = sizeof(PrivateSlot);
    struct Request {
        int index;
        unsigned amount;
    };
    struct Case {
        const char* name;
        std::vector<Request> requests;
        std::vector<unsigned> sizes;  // the table afterwards
        unsigned added;               // bytes added to the total
    };
    const Case cases[] = {
        {"index 3 on a table of length 1 adds entries 1 to 3", {{0, 16}, {3, 8}}, {16, 0, 0, 8}, 4 * kSlot + 16 + 8},
        {"two layers asking 16 and 20 bytes leave 20", {{0, 16}, {0, 20}}, {20}, kSlot + PrivateAreaBytes(20)},
        {"a smaller second request changes nothing", {{0, 20}, {0, 16}}, {20}, kSlot + PrivateAreaBytes(20)},
        {"a slot without an area", {{1, 0}}, {0, 0}, 2 * kSlot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenRecord screen = EmptyScreen();
        for (const Request& r : c.requests) {
            ASSERT_TRUE(AllocateWindowPrivate(&screen, r.index, r.amount));
            ASSERT_TRUE(AllocateGCPrivate(&screen, r.index, r.amount));
        }
        ASSERT_EQ(screen.windowPrivateLen, static_cast<int>(c.sizes.size()));
        ASSERT_EQ(screen.gcPrivateLen, static_cast<int>(c.sizes.size()));
        for (size_t i = 0; i < c.sizes.size(); i++) {
            EXPECT_EQ(screen.windowPrivateSizes[i], c.sizes[i]) << i;
            EXPECT_EQ(screen.gcPrivateSizes[i], c.sizes[i]) << i;
        }
        EXPECT_EQ(screen.totalWindowSize, 1000 + c.added);
        EXPECT_EQ(screen.totalGCSize, 500 + c.added);
        FreeTables(screen);
    }
}

TEST(DxPrvt, SlotsPointIntoTheBlockBehindTheSlotArray) {
    // Indices 0 (16 bytes), 1 (no area) and 2 (12 bytes, rounded to whole
    // slots so that the next area would start on a slot boundary).
    const unsigned sizes[] = {16, 0, 12};
    alignas(PrivateSlot) unsigned char block[3 * sizeof(PrivateSlot) + 16 + 16] = {};
    auto* slots = reinterpret_cast<PrivateSlot*>(block);
    LayOutPrivates(slots, 3, sizes);
    EXPECT_EQ(slots[0].ptr, block + 3 * sizeof(PrivateSlot));
    EXPECT_EQ(slots[1].ptr, nullptr);
    EXPECT_EQ(slots[2].ptr, block + 3 * sizeof(PrivateSlot) + 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slots[2].ptr) % alignof(PrivateSlot), 0u);
}

TEST(DxPrvt, ClientBlocksCarryTheirSlots) {
    ResetClientPrivates();
    ClientRecord plain{};
    plain.index = 4;
    ASSERT_TRUE(InitClientPrivates(&plain));
    EXPECT_EQ(plain.devPrivates, nullptr);  // no index taken: no slots at all

    const int first = AllocateClientPrivateIndex();
    const int second = AllocateClientPrivateIndex();
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 1);
    ASSERT_TRUE(AllocateClientPrivate(first, 8));
    ASSERT_TRUE(AllocateClientPrivate(second, 24));
    ASSERT_EQ(totalClientSize, sizeof(ClientRecord) + 2 * sizeof(PrivateSlot) + 8 + 24);

    // An ordinary client's slots lie right behind the record.
    auto* client = static_cast<ClientPtr>(Xalloc(totalClientSize));
    *client = ClientRecord{};
    client->index = 5;
    ASSERT_TRUE(InitClientPrivates(client));
    auto* behind = reinterpret_cast<PrivateSlot*>(client + 1);
    EXPECT_EQ(client->devPrivates, behind);
    EXPECT_EQ(client->devPrivates[0].ptr, reinterpret_cast<char*>(behind + 2));
    EXPECT_EQ(client->devPrivates[1].ptr, reinterpret_cast<char*>(behind + 2) + 8);
    Xfree(client);

    // The server client's are a block of their own.
    ClientRecord server{};
    server.index = 0;
    ASSERT_TRUE(InitClientPrivates(&server));
    ASSERT_NE(server.devPrivates, nullptr);
    EXPECT_EQ(server.devPrivates[1].ptr, reinterpret_cast<char*>(server.devPrivates + 2) + 8);
    Xfree(server.devPrivates);

    ResetClientPrivates();
    EXPECT_EQ(totalClientSize, sizeof(ClientRecord));
    EXPECT_EQ(AllocateClientPrivateIndex(), 0);
}

TEST(DxPrvt, AResetStartsEveryCounterAtZero) {
    (void)AllocateWindowPrivateIndex();
    (void)AllocateGCPrivateIndex();
    (void)AllocateGCPrivateIndex();
    ResetWindowPrivates();
    ResetGCPrivates();
    ResetScreenPrivates();
    ResetColormapPrivates();
    EXPECT_EQ(AllocateWindowPrivateIndex(), 0);
    EXPECT_EQ(AllocateGCPrivateIndex(), 0);
    EXPECT_EQ(screenPrivateCount, 0);
    EXPECT_EQ(colormapPrivateCount, 0);
}

TEST(DxPrvt, ScreenIndicesGrowEveryScreensSlots) {
    ResetScreenPrivates();
    ScreenRecord a = EmptyScreen(), b = EmptyScreen();
    const int savedCount = screenInfo.numScreens;
    ScreenPtr saved[2] = {screenInfo.screens[0], screenInfo.screens[1]};
    screenInfo.screens[0] = &a;
    screenInfo.screens[1] = &b;
    screenInfo.numScreens = 2;
    for (int expected = 0; expected < 3; expected++) {
        const int index = AllocateScreenPrivateIndex();
        ASSERT_EQ(index, expected);
        a.privates[index].val = 10 + index;
        b.privates[index].val = 20 + index;
    }
    // Earlier slots survive every growth.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(a.privates[i].val, 10 + i);
        EXPECT_EQ(b.privates[i].val, 20 + i);
    }
    Xfree(a.privates);
    Xfree(b.privates);
    screenInfo.screens[0] = saved[0];
    screenInfo.screens[1] = saved[1];
    screenInfo.numScreens = savedCount;
    ResetScreenPrivates();
}

}  // namespace
