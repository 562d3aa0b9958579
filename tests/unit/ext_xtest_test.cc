// The timed client sleep (wake order, month carry, clients freed while
// asleep) and the delayed FakeInput, which must leave the client's own
// request bytes in place for the later run.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "ext/xtest.h"

#include <cstring>
#include <vector>

#include <X11/Xproto.h>

#include "core_services.h"
#include "request_driver.h"
#include "fake_clients.h"
#include "dix/extensions.h"
#include "dix/resources.h"
#include "dix/swap_requests.h"
#include "operating_system.h"
#include "resource_records.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

// Client indices in the order their sleeps ended.
std::vector<int> woken;

void RecordWake(ClientPtr client, pointer) {
    woken.push_back(client->index);
}

// One pass of the wait: block handlers, (no select), wakeup handlers.
// Answers the wait the block handlers asked for, in milliseconds (-1: none).
long RunWaitPass() {
    struct timeval* wait = nullptr;
    BlockHandler(&wait, nullptr);
    WakeupHandler(0, nullptr);
    if (!wait) return -1;
    return static_cast<long>(wait->tv_sec) * 1000 + wait->tv_usec / 1000;
}

TimeStamp Offset(TimeStamp t, long ms) {
    const CARD32 old = t.milliseconds;
    t.milliseconds += static_cast<CARD32>(ms);
    if (ms > 0 && t.milliseconds < old) t.months++;
    if (ms < 0 && t.milliseconds > old) t.months--;
    return t;
}

// A generation's server client and clients 1 to 3 with resource tables and
// no connections (their reads and writes do nothing).
class Sleep : public testing::Test {
protected:
    void SetUp() override {
        woken.clear();
        serverGeneration++;
        InitBlockAndWakeupHandlers();
        serverClient = &records[0];
        InstallFakeClients(records, kClients);
        currentMaxClients = kClients;
        for (int i = 0; i < kClients; i++) ASSERT_TRUE(InitClientResources(&records[i]));
        currentTime = TimeStamp{5, GetTimeInMillis()};
    }
    void TearDown() override {
        FreeAllResources();
        for (int i = 0; i < kClients; i++) clients[i] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
        InitBlockAndWakeupHandlers();
    }

    static constexpr int kClients = 4;
    ClientRecord records[kClients];
};

TEST_F(Sleep, SleepersWakeByReviveTimeOnePerPass) {
    struct Case {
        const char* name;
        std::vector<long> offsets;  // revive time of clients 1, 2, 3 from now
        std::vector<int> order;     // the clients woken, in order
        bool futureLeft;            // a sleeper stays, bounding the wait
    };
    const Case cases[] = {
        {"equal times wake in the order they slept", {-1, -1, -1}, {1, 2, 3}, false},
        {"earlier revive first", {-5, -20, -1}, {2, 1, 3}, false},
        {"a sleeper in the future stays asleep", {-3, 3600000, -4}, {3, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        woken.clear();
        for (size_t i = 0; i < c.offsets.size(); i++) {
            const TimeStamp revive = Offset(currentTime, c.offsets[i]);
            ASSERT_TRUE(ClientSleepUntil(&records[i + 1], revive, RecordWake, nullptr));
        }
        for (size_t pass = 0; pass < c.offsets.size() + 1; pass++) {
            const size_t before = woken.size();
            const long wait = RunWaitPass();
            EXPECT_LE(woken.size(), before + 1) << "one client per pass";
            if (woken.size() > before) {
                EXPECT_EQ(wait, 0) << "a woken client is served without waiting";
            } else if (c.futureLeft) {
                EXPECT_GT(wait, 3500000);
                EXPECT_LE(wait, 3600000);
            }
        }
        EXPECT_EQ(woken, c.order);
        // The one left in the future goes with its client.
        for (int i = 1; i < kClients; i++) FreeClientResources(&records[i]);
        for (int i = 1; i < kClients; i++) ASSERT_TRUE(InitClientResources(&records[i]));
        woken.clear();
        EXPECT_EQ(RunWaitPass(), -1) << "nobody sleeps: the wait is not bounded";
    }
}

TEST_F(Sleep, ReviveInTheNextMonthIsHonoured) {
    // The millisecond clock has wrapped since currentTime was last updated:
    // now lies in the next month.
    const CARD32 clock = GetTimeInMillis();
    currentTime = TimeStamp{7, clock + 60000};
    ASSERT_TRUE(ClientSleepUntil(&records[1], TimeStamp{8, clock - 1000}, RecordWake, nullptr));
    ASSERT_TRUE(ClientSleepUntil(&records[2], TimeStamp{8, clock + 3600000}, RecordWake, nullptr));
    RunWaitPass();
    RunWaitPass();
    EXPECT_EQ(woken, std::vector<int>{1});
}

TEST_F(Sleep, ClientFreedWhileAsleepLeavesNoRecord) {
    const TimeStamp later = Offset(currentTime, 200);
    ASSERT_TRUE(ClientSleepUntil(&records[1], later, RecordWake, nullptr));
    ASSERT_TRUE(ClientSleepUntil(&records[2], later, RecordWake, nullptr));
    ASSERT_TRUE(ClientSleepUntil(&records[1], Offset(later, 1), RecordWake, nullptr));

    // A retaining close-down frees only never-retained resources: the
    // sleep records are among them.
    FreeClientNeverRetainResources(&records[1]);
    EXPECT_EQ(woken, (std::vector<int>{1, 1}));
    woken.clear();

    currentTime = Offset(currentTime, 1000);
    for (int pass = 0; pass < 3; pass++) RunWaitPass();
    EXPECT_EQ(woken, std::vector<int>{2});
    EXPECT_EQ(RunWaitPass(), -1);
}

TEST_F(Sleep, DefaultNotifyLeavesAGoneClientAlone) {
    ASSERT_TRUE(ClientSleepUntil(&records[1], Offset(currentTime, -1), nullptr, nullptr));
    records[1].clientGone = TRUE;
    RunWaitPass();  // ClientAwaken on a gone client: nothing to attend
    EXPECT_EQ(RunWaitPass(), -1);
}

// ---- Delayed FakeInput ----------------------------------------------------------------

struct FakeInputBytes {
    unsigned char bytes[36];
};

// A FakeInput request of the client's byte order: header, then the event
// with distinct bytes in every field and in the unused ones.
FakeInputBytes MakeRequest(int major, bool big, CARD8 code, CARD8 detail, CARD32 delay) {
    FakeInputBytes r{};
    for (int i = 0; i < 36; i++) r.bytes[i] = static_cast<unsigned char>(0xA0 + i);
    auto put16 = [&](int at, CARD16 v) {
        r.bytes[at] = static_cast<unsigned char>(big ? v >> 8 : v);
        r.bytes[at + 1] = static_cast<unsigned char>(big ? v : v >> 8);
    };
    auto put32 = [&](int at, CARD32 v) {
        for (int i = 0; i < 4; i++) {
            const int shift = big ? 24 - 8 * i : 8 * i;
            r.bytes[at + i] = static_cast<unsigned char>(v >> shift);
        }
    };
    r.bytes[0] = static_cast<unsigned char>(major);
    r.bytes[1] = 2;
    put16(2, 9);
    r.bytes[4] = code;
    r.bytes[5] = detail;
    put32(8, delay);
    put32(12, 0);  // root: the current one
    return r;
}

class DelayedFakeInput : public Sleep {
protected:
    void SetUp() override {
        Sleep::SetUp();
        XTestExtensionInit();
        const int index = FindExtension("XTEST", 5);
        ASSERT_GE(index, 0);
        major = extensions[index]->majorOpcode;
    }
    void TearDown() override {
        CloseDownExtensions();
        Sleep::TearDown();
    }
    int Run(ClientPtr client, FakeInputBytes& request) {
        client->sequence = 41;
        return requestdriver::DispatchRequest(client, request.bytes, 9);
    }
    int major = 0;
};

TEST_F(DelayedFakeInput, PutsTheClientsOwnBytesBack) {
    struct Case {
        const char* name;
        bool swapped;
        CARD8 code;
        CARD8 detail;
    };
    const Case cases[] = {
        {"key press, own byte order", false, KeyPress, 30},
        {"key press, swapped", true, KeyPress, 30},
        {"relative motion, swapped", true, MotionNotify, 1},
        {"button with bit 7, swapped", true, 0x80 | ButtonPress, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientPtr client = &records[1];
        client->swapped = c.swapped;
        FakeInputBytes request = MakeRequest(major, c.swapped, c.code, c.detail, 500);
        FakeInputBytes expected = request;
        std::memset(expected.bytes + 8, 0, 4);  // the delay, so it runs at once next time
        ASSERT_EQ(Run(client, request), Success);
        EXPECT_EQ(std::memcmp(request.bytes, expected.bytes, sizeof request.bytes), 0)
            << "the request put back is not the client's own";
        EXPECT_EQ(client->sequence, 40) << "the re-read request is counted again";
        FreeClientResources(client);
        ASSERT_TRUE(InitClientResources(client));
        client->swapped = FALSE;
    }
    EXPECT_EQ(RunWaitPass(), -1);
}

TEST_F(DelayedFakeInput, RefusalsBeforeAnyDelay) {
    struct Case {
        const char* name;
        bool swapped;
        CARD8 code;
        CARD32 length;  // request length in four-byte units
        int error;
        XID value;
    };
    const Case cases[] = {
        {"EnterNotify", false, EnterNotify, 9, BadValue, EnterNotify},
        {"EnterNotify, swapped", true, EnterNotify, 9, BadValue, EnterNotify},
        {"a reply code, swapped", true, 1, 9, BadValue, 1},
        {"no whole event", false, KeyPress, 8, BadLength, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientPtr client = &records[1];
        client->swapped = c.swapped;
        FakeInputBytes request = MakeRequest(major, c.swapped, c.code, 0, 500);
        request.bytes[c.swapped ? 3 : 2] = static_cast<unsigned char>(c.length);
        EXPECT_EQ(requestdriver::DispatchRequest(client, request.bytes, c.length), c.error);
        if (c.error == BadValue) {
            EXPECT_EQ(client->errorValue, c.value);
        }
        client->swapped = FALSE;
    }
    EXPECT_EQ(RunWaitPass(), -1) << "a refused event never sleeps";
}

}  // namespace
