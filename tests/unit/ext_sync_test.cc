// SYNC in-process: value arithmetic, the server-time clock, the requests
// through their vectors in both byte orders, alarms and awaits firing from
// counter changes, and counters released under the triggers that watch them.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "ext/sync.h"

#include <cstring>
#include <vector>

#include "core_services.h"
#include "request_driver.h"
#include "fake_clients.h"
#include "dix/extensions.h"
#include "dix/resources.h"
#include "dix/swap_requests.h"
#include "event_records.h"
#include "operating_system.h"
#include "resource_records.h"

namespace {

struct Seen {
    int client;
    xEvent event;
};
std::vector<Seen> seen;

void RecordEvents(CallbackListPtr*, pointer, pointer data) {
    auto* info = static_cast<EventInfoRec*>(data);
    for (int i = 0; i < info->count; i++) seen.push_back({info->client->index, info->events[i]});
}

CARD32 Word(const xEvent& e, int offset) {
    CARD32 w;
    std::memcpy(&w, reinterpret_cast<const char*>(&e) + offset, 4);
    return w;
}
CARD16 Half(const xEvent& e, int offset) {
    CARD16 h;
    std::memcpy(&h, reinterpret_cast<const char*>(&e) + offset, 2);
    return h;
}
CARD8 Byte(const xEvent& e, int offset) {
    return reinterpret_cast<const CARD8*>(&e)[offset];
}

SyncValue V(int64_t v) {
    return SyncValueFromInt64(v);
}
CARD32 Hi(int64_t v) {
    return static_cast<CARD32>(static_cast<uint64_t>(v) >> 32);
}
CARD32 Lo(int64_t v) {
    return static_cast<CARD32>(v);
}

TEST(SyncValueTest, OrderAndAddition) {
    struct Case {
        const char* name;
        SyncValue a, b;
        bool less;  // a < b
        SyncValue sum;
        bool overflow;
    };
    const Case cases[] = {
        {"low words compare unsigned", {0, 0xFFFFFFFFu}, {0, 1}, false, {1, 0}, false},
        {"high words compare signed", {-1, 0}, {0, 0}, true, {-1, 0}, false},
        {"carry into the high word", {0, 0xFFFFFFFFu}, {0, 1}, false, {1, 0}, false},
        {"greatest plus one overflows", {0x7FFFFFFF, 0xFFFFFFFFu}, {0, 1}, false, {INT32_MIN, 0}, true},
        {"least plus minus one overflows", {INT32_MIN, 0}, {-1, 0xFFFFFFFFu}, true, {0x7FFFFFFF, 0xFFFFFFFFu}, true},
        {"mixed signs never overflow",
         {0x7FFFFFFF, 0xFFFFFFFFu},
         {-1, 0xFFFFFFFFu},
         false,
         {0x7FFFFFFF, 0xFFFFFFFEu},
         false},
        {"equal values", {3, 4}, {3, 4}, false, {6, 8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncValueLessThan(c.a, c.b), c.less);
        bool overflow = !c.overflow;
        const SyncValue sum = SyncValueAdd(c.a, c.b, &overflow);
        EXPECT_EQ(overflow, c.overflow);
        EXPECT_EQ(sum.high, c.sum.high);
        EXPECT_EQ(sum.low, c.sum.low);
    }
}

TEST(SyncServerTime, ClockWrapRaisesTheHighWordOnce) {
    Now = SyncValue{0, 0xFFFFFFF0u};
    SyncUpdateServerTime(0xFFFFFFFFu);
    EXPECT_EQ(Now.high, 0);
    SyncUpdateServerTime(5);
    EXPECT_EQ(Now.high, 1);
    EXPECT_EQ(Now.low, 5u);
    SyncUpdateServerTime(6);
    EXPECT_EQ(Now.high, 1);
}

// A request in the client's byte order, built from 32-bit words; the first
// word holds major, minor and the length field as given.
struct Req {
    std::vector<CARD32> words;
};

class Sync : public testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        serverGeneration++;
        InitBlockAndWakeupHandlers();
        serverClient = &records[0];
        InstallFakeClients(records, kClients);
        for (int i = 0; i < kClients; i++) {
            records[i].sequence = 100 + i;
            ASSERT_TRUE(InitClientResources(&records[i]));
        }
        currentMaxClients = kClients;
        SyncExtensionInit();
        ASSERT_NE(SyncReqCode, 0u);
        ASSERT_TRUE(AddCallback(&EventCallback, RecordEvents, nullptr));
    }
    void TearDown() override {
        DeleteCallbackList(&EventCallback);
        CloseDownExtensions();
        FreeAllResources();
        EXPECT_EQ(SyncNumSystemCounters, 0);
        for (int i = 0; i < kClients; i++) clients[i] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
        InitBlockAndWakeupHandlers();
    }

    // Runs a request of client 1 (or another) as the dispatcher would.
    int Run(std::vector<CARD32> body, int minor, bool swapped = false, int who = 1, int lengthField = -1) {
        std::vector<CARD32> words;
        const CARD32 length =
            lengthField >= 0 ? static_cast<CARD32>(lengthField) : static_cast<CARD32>(body.size() + 1);
        words.push_back(0);
        for (CARD32 w : body) words.push_back(swapped ? Swap32(w) : w);
        auto* bytes = reinterpret_cast<unsigned char*>(words.data());
        bytes[0] = static_cast<unsigned char>(SyncReqCode);
        bytes[1] = static_cast<unsigned char>(minor);
        CARD16 len16 = static_cast<CARD16>(length);
        if (swapped) len16 = Swap16(len16);
        std::memcpy(bytes + 2, &len16, 2);
        ClientPtr client = &records[who];
        client->swapped = swapped;
        buffer = std::move(words);
        return requestdriver::DispatchRequest(client, buffer.data(), static_cast<CARD32>(buffer.size()));
    }

    CARD32 Id(int who, CARD32 n) const { return records[who].clientAsMask | n; }
    SyncCounterRecord* Counter(CARD32 id) { return static_cast<SyncCounterRecord*>(LookupIDByType(id, RTCounter)); }
    SyncAlarmRecord* Alarm(CARD32 id) { return static_cast<SyncAlarmRecord*>(LookupIDByType(id, RTAlarm)); }

    int CreateCounter(CARD32 id, int64_t v, int who = 1) { return Run({id, Hi(v), Lo(v)}, 2, false, who); }
    int SetCounter(CARD32 id, int64_t v, bool swapped = false) { return Run({id, Hi(v), Lo(v)}, 3, swapped); }

    static constexpr int kClients = 4;
    ClientRecord records[kClients];
    std::vector<CARD32> buffer;
};

TEST_F(Sync, RequestErrorsInBothByteOrders) {
    const CARD32 c = Id(1, 1);
    ASSERT_EQ(CreateCounter(c, 0x7FFFFFFFFFFFFFFFll), Success);
    const CARD32 server = SysCounterList[0]->id;
    struct Case {
        const char* name;
        int minor;
        std::vector<CARD32> body;
        int lengthField;  // -1: the right one
        int result;       // -1: Counter error, -2: Alarm error
        CARD32 errorValue;
    };
    const std::vector<Case> cases = {
        {"SetCounter of length 3", 3, {c, 0}, -1, BadLength, 0},
        {"ChangeCounter past the greatest value", 4, {c, 0, 1}, -1, BadValue, 0},
        {"Await with 4 body bytes", 7, {c}, -1, BadLength, 0},
        {"Await without conditions", 7, {}, -1, BadValue, 0},
        {"CreateAlarm with an unknown bit", 8, {Id(1, 2), 0x40, 0}, -1, BadValue, 0},
        {"CreateAlarm list too short", 8, {Id(1, 2), 0x4, 0}, -1, BadLength, 0},
        {"QueryCounter unknown", 5, {Id(1, 77)}, -1, -1, Id(1, 77)},
        {"QueryAlarm unknown", 10, {Id(1, 78)}, -1, -2, Id(1, 78)},
        {"SetCounter on SERVERTIME", 3, {server, 0, 0}, -1, BadAccess, server},
        {"ChangeCounter on SERVERTIME", 4, {server, 0, 1}, -1, BadAccess, server},
        {"DestroyCounter on SERVERTIME", 6, {server}, -1, BadAccess, server},
        {"Await on counter None", 7, {0, 0, 0, 5, 2, 0, 0}, -1, -1, 0},
        {"Await with test type 4", 7, {c, 0, 0, 5, 4, 0, 0}, -1, BadValue, 4},
        {"GetPriority of no client", 13, {Id(2, 55)}, -1, BadMatch, Id(2, 55)},
        {"minor 14", 14, {}, -1, BadRequest, 0},
        {"CreateCounter with a foreign id", 2, {Id(2, 1), 0, 0}, -1, BadIDChoice, Id(2, 1)},
    };
    for (bool swapped : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (swapped ? " (swapped)" : ""));
            const int want = k.result == -1   ? static_cast<int>(SyncErrorBase)
                             : k.result == -2 ? static_cast<int>(SyncErrorBase) + 1
                                              : k.result;
            EXPECT_EQ(Run(k.body, k.minor, swapped, 1, k.lengthField), want);
            if (k.result != BadLength && k.result != BadRequest) {
                EXPECT_EQ(records[1].errorValue, XID{k.errorValue});
            }
            EXPECT_EQ(SyncValueToInt64(Counter(c)->value), 0x7FFFFFFFFFFFFFFFll);
            EXPECT_FALSE(Alarm(Id(1, 2)));
        }
    }
    EXPECT_TRUE(seen.empty());
}

// CreateAlarm body: id, mask, counter, value type, value hi/lo, test type, delta hi/lo, events.
std::vector<CARD32> AlarmBody(CARD32 id, CARD32 counter, int64_t value, CARD32 test, int64_t delta,
                              CARD32 valueType = 0) {
    return {id, 0x1F, counter, valueType, Hi(value), Lo(value), test, Hi(delta), Lo(delta)};
}

TEST_F(Sync, AlarmsFireAndMoveOn) {
    struct Case {
        const char* name;
        CARD32 test;
        int64_t start, value, delta;
        std::vector<int64_t> moves;     // counter values set in turn
        std::vector<int64_t> notified;  // alarm values of the AlarmNotify events
        std::vector<CARD8> states;
        int64_t finalTest;
        CARD32 finalState;
    };
    const int64_t big = int64_t{0x40000000} << 32;
    const Case cases[] = {
        {"comparison moves past the counter", SyncPositiveComparison, 0, 10, 5, {23}, {10}, {0}, 25, SyncAlarmActive},
        {"transition moves one delta, then holds",
         SyncPositiveTransition,
         8,
         10,
         5,
         {23, 30},
         {10},
         {0},
         15,
         SyncAlarmActive},
        {"delta 0 comparison fires once", SyncPositiveComparison, 0, 10, 0, {11, 12}, {10}, {1}, 10, SyncAlarmInactive},
        {"far jump in one step", SyncPositiveComparison, -1, 0, 1, {big}, {0}, {0}, big + 1, SyncAlarmActive},
        {"negative comparison", SyncNegativeComparison, 20, 10, -3, {2}, {10}, {0}, 1, SyncAlarmActive},
        {"overflow turns inactive",
         SyncPositiveComparison,
         0,
         5,
         0x7FFFFFFFFFFFFFFFll,
         {6},
         {5},
         {1},
         5,
         SyncAlarmInactive},
    };
    CARD32 n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        const CARD32 counter = Id(1, n++);
        const CARD32 alarm = Id(1, n++);
        ASSERT_EQ(CreateCounter(counter, c.start), Success);
        ASSERT_EQ(Run(AlarmBody(alarm, counter, c.value, c.test, c.delta), 8), Success);
        for (int64_t m : c.moves) ASSERT_EQ(SetCounter(counter, m), Success);
        ASSERT_EQ(seen.size(), c.notified.size());
        for (size_t i = 0; i < seen.size(); i++) {
            const xEvent& e = seen[i].event;
            EXPECT_EQ(seen[i].client, 1);
            EXPECT_EQ(Byte(e, 0), SyncEventBase + 1);
            EXPECT_EQ(Byte(e, 1), 1);
            EXPECT_EQ(Half(e, 2), 101);
            EXPECT_EQ(Word(e, 4), alarm);
            EXPECT_EQ(SyncValueToInt64(SyncValue{static_cast<INT32>(Word(e, 16)), Word(e, 20)}), c.notified[i]);
            EXPECT_EQ(Byte(e, 28), c.states[i]);
        }
        EXPECT_EQ(SyncValueToInt64(Alarm(alarm)->trigger.testValue), c.finalTest);
        EXPECT_EQ(Alarm(alarm)->state, c.finalState);
    }
}

TEST_F(Sync, AlarmAttributeRules) {
    const CARD32 counter = Id(1, 1);
    ASSERT_EQ(CreateCounter(counter, 7), Success);
    struct Case {
        const char* name;
        CARD32 test;
        int64_t delta;
        int result;
    };
    const Case cases[] = {
        {"negative comparison, positive delta", SyncNegativeComparison, 1, BadMatch},
        {"positive comparison, negative delta", SyncPositiveComparison, -1, BadMatch},
        {"positive transition, negative delta", SyncPositiveTransition, -1, BadMatch},
        {"zero delta, negative transition", SyncNegativeTransition, 0, Success},
    };
    CARD32 n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CARD32 alarm = Id(1, n++);
        EXPECT_EQ(Run(AlarmBody(alarm, counter, 100, c.test, c.delta), 8), c.result);
        EXPECT_EQ(Alarm(alarm) != nullptr, c.result == Success);
    }

    // An empty mask: no counter, Inactive, silent; ChangeAlarm with an
    // empty mask then reports once.
    seen.clear();
    const CARD32 empty = Id(1, 30);
    ASSERT_EQ(Run({empty, 0}, 8), Success);
    EXPECT_EQ(Alarm(empty)->state, SyncAlarmInactive);
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(Run({empty, 0}, 9), Success);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(Word(seen[0].event, 8), 0u);
    EXPECT_EQ(Word(seen[0].event, 12), 0u);
    EXPECT_EQ(Byte(seen[0].event, 28), SyncAlarmInactive);

    // Relative value: the absolute test value is kept.
    const CARD32 relative = Id(1, 31);
    ASSERT_EQ(Run(AlarmBody(relative, counter, 5, SyncPositiveComparison, 1, SyncRelative), 8), Success);
    EXPECT_EQ(SyncValueToInt64(Alarm(relative)->trigger.testValue), 12);
}

TEST_F(Sync, FailedChangeAlarmNeverPointsAtAnUnlistedCounter) {
    const CARD32 c1 = Id(1, 1), c2 = Id(1, 2), alarm = Id(1, 3);
    ASSERT_EQ(CreateCounter(c1, 0), Success);
    ASSERT_EQ(CreateCounter(c2, 0), Success);
    ASSERT_EQ(Run(AlarmBody(alarm, c1, 10, SyncPositiveComparison, 1), 8), Success);
    // counter C2 and test type 7
    EXPECT_EQ(Run({alarm, 0x9, c2, 7}, 9), BadValue);
    EXPECT_EQ(records[1].errorValue, 7u);
    EXPECT_EQ(Alarm(alarm)->trigger.testType, 7u) << "the stored test type stays";
    ASSERT_EQ(Run({c2}, 6), Success);
    SyncAlarmRecord* a = Alarm(alarm);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->trigger.counter, Counter(c1));
    seen.clear();
    ASSERT_EQ(Run({alarm}, 10), Success);  // QueryAlarm reads the counter
    ASSERT_EQ(Run({c1}, 6), Success);
    EXPECT_EQ(Alarm(alarm)->trigger.counter, nullptr);
    ASSERT_EQ(seen.size(), 1u) << "the counter's release is reported";
}

TEST_F(Sync, SelectionsOfOtherClientsOutliveTheOwnersOwn) {
    const CARD32 counter = Id(1, 1), alarm = Id(1, 2);
    ASSERT_EQ(CreateCounter(counter, 0), Success);
    ASSERT_EQ(Run(AlarmBody(alarm, counter, 10, SyncPositiveComparison, 10), 8), Success);
    ASSERT_EQ(Run({alarm, 0x20, 1}, 9, false, 2), Success);  // client 2 selects
    ASSERT_EQ(Run({alarm, 0x20, 0}, 9, false, 1), Success);  // the owner unselects
    seen.clear();
    ASSERT_EQ(SetCounter(counter, 10), Success);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].client, 2);
    EXPECT_EQ(Half(seen[0].event, 2), 102);

    // The owner's disconnect destroys the alarm and tells nobody.
    seen.clear();
    records[1].clientGone = TRUE;
    FreeClientResources(&records[1]);
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(InitClientResources(&records[1]));
    records[1].clientGone = FALSE;
}

TEST_F(Sync, AwaitsWakeWithOneBatch) {
    const CARD32 a = Id(2, 1), b = Id(2, 2);
    ASSERT_EQ(CreateCounter(a, 0, 2), Success);
    ASSERT_EQ(CreateCounter(b, 0, 2), Success);
    struct Case {
        const char* name;
        std::vector<std::vector<CARD32>> conditions;  // counter, test type, value, threshold
        CARD32 setId;                                 // counter moved by client 2 (0: destroyed: a)
        int64_t setTo;
        std::vector<CARD32> reported;
        std::vector<CARD8> destroyed;
    };
    const Case cases[] = {
        {"two conditions on one counter", {{a, 2, 5, 0}, {a, 2, 3, 2}}, a, 5, {a, a}, {0, 0}},
        {"both counters past their thresholds",
         {{a, 2, 10, 0}, {b, 2, 1, static_cast<CARD32>(-1)}},
         a,
         10,
         {a, b},
         {0, 0}},
        {"threshold not met still wakes", {{a, 2, 20, 100}}, a, 20, {}, {}},
        {"counter destroyed", {{b, 2, 100, 0}, {a, 2, 100, 0}, {b, 1, 0, 0}}, 0, 0, {b, b}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        std::vector<CARD32> body;
        for (const auto& k : c.conditions) {
            const CARD32 thresholdHi = static_cast<INT32>(k[3]) < 0 ? 0xFFFFFFFFu : 0;
            const std::vector<CARD32> w = {k[0], 0, 0, k[2], k[1], thresholdHi, k[3]};
            body.insert(body.end(), w.begin(), w.end());
        }
        ASSERT_EQ(Run(body, 7, false, 1), Success);
        EXPECT_TRUE(seen.empty()) << "asleep";
        if (c.setId) {
            ASSERT_EQ(Run({c.setId, 0, static_cast<CARD32>(c.setTo)}, 3, false, 2), Success);
        } else {
            ASSERT_EQ(Run({b}, 6, false, 2), Success);
        }
        ASSERT_EQ(seen.size(), c.reported.size());
        for (size_t i = 0; i < seen.size(); i++) {
            EXPECT_EQ(seen[i].client, 1);
            EXPECT_EQ(Byte(seen[i].event, 0), SyncEventBase);
            EXPECT_EQ(Word(seen[i].event, 4), c.reported[i]);
            EXPECT_EQ(Half(seen[i].event, 28), seen.size() - 1 - i);
            EXPECT_EQ(Byte(seen[i].event, 30), c.destroyed[i]);
        }
        // The block is gone: a further change wakes nobody.
        seen.clear();
        ASSERT_EQ(Run({a, 0, 1000}, 3, false, 2), Success);
        ASSERT_EQ(Run({a, 0, 0}, 3, false, 2), Success);
        EXPECT_TRUE(seen.empty());
        if (!c.setId) {
            ASSERT_EQ(CreateCounter(b, 0, 2), Success);
        }
    }
    // A condition true at once wakes within the request.
    seen.clear();
    ASSERT_EQ(Run({a, 0, 0, 0, 2, 0, 0}, 7, false, 1), Success);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(Sync, CounterReleasedUnderManyTriggers) {
    const CARD32 c = Id(2, 1), other = Id(2, 2);
    ASSERT_EQ(CreateCounter(c, 0, 2), Success);
    ASSERT_EQ(CreateCounter(other, 0, 2), Success);
    // Two awaits of client 1 and 3, each with two conditions on c and one
    // on another counter; two alarms of client 2 on c.
    const std::vector<CARD32> await = {c, 0, 0, 50, 2, 0, 0, other, 0, 0, 50, 2, 0, 0, c, 0, 0, 60, 2, 0, 0};
    ASSERT_EQ(Run(await, 7, false, 1), Success);
    ASSERT_EQ(Run(await, 7, false, 3), Success);
    ASSERT_EQ(Run(AlarmBody(Id(2, 3), c, 10, SyncPositiveComparison, 1), 8, false, 2), Success);
    ASSERT_EQ(Run(AlarmBody(Id(2, 4), c, 20, SyncPositiveComparison, 1), 8, false, 2), Success);
    seen.clear();
    ASSERT_EQ(Run({c}, 6, false, 2), Success);
    int batches[kClients] = {};
    for (const Seen& s : seen) batches[s.client]++;
    EXPECT_EQ(batches[1], 2);
    EXPECT_EQ(batches[3], 2);
    EXPECT_EQ(batches[2], 2) << "each alarm tells of its counter's release";
    EXPECT_EQ(Counter(other)->triggers, nullptr) << "the awaits' other conditions left too";
}

// FNV-1a over what the clients saw: each event with its receiver (the time
// field, bytes 24-27, left out), then whatever state the case adds.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* p, size_t n) {
        for (size_t i = 0; i < n; i++) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
    }
    void Add(SyncValue v) { Add(&v.high, 4), Add(&v.low, 4); }
    void AddEvents() {
        for (Seen s : seen) {
            std::memset(reinterpret_cast<char*>(&s.event) + 24, 0, 4);
            Add(&s.client, sizeof s.client);
            Add(&s.event, sizeof s.event);
        }
    }
};

// A small generator, so that the mixed cases are data, not code.
struct Lcg {
    uint32_t x;
    uint32_t Next(uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    }
};

// The events of counter changes under many triggers, and their order, as
// the one-pass trigger walk must keep them: digests recorded from the walk
// that started over after each firing. The plain case is 1,000 alarms of
// one client waiting for i mod 100 with delta 1; the mixed cases put
// alarms of three clients with every test type, value type and delta
// (zero deltas go inactive, small deltas are moved past far jumps), other
// clients' selections, await blocks that release several conditions in
// mid-walk, and changes up, down and by zero on an ordinary and a system
// counter, ending with the counter's release.
TEST_F(Sync, CounterChangesTellEveryTriggerInListOrder) {
    struct Case {
        const char* name;
        int alarms;
        uint32_t seed;  // 0: the plain case
        bool system;
        size_t events;
        uint64_t digest;
    };
    const Case cases[] = {
        {"1,000 alarms waiting for i mod 100", 1000, 0, false, 4010, 4284213974570811536ull},
        {"mixed alarms and awaits, seed 1", 60, 1, false, 233, 14735582405261584977ull},
        {"mixed alarms and awaits, seed 2", 200, 2, false, 807, 6630988839220510467ull},
        {"mixed alarms and awaits, seed 3", 25, 3, false, 109, 6241370728706892578ull},
        {"mixed alarms and awaits on a system counter", 120, 4, true, 481, 135857560655119591ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        const CARD32 other = Id(1, 0x1000);
        ASSERT_EQ(CreateCounter(other, 0), Success);
        SyncCounterRecord* system = nullptr;
        CARD32 counter = Id(1, 0x1001);
        if (c.system) {
            system = SyncCreateSystemCounter("MIXED", V(0), V(1), SyncCounterUnrestricted, nullptr, nullptr);
            ASSERT_TRUE(system);
            counter = system->id;
        } else {
            ASSERT_EQ(CreateCounter(counter, 0), Success);
        }
        Digest d;
        Lcg rng{c.seed};
        std::vector<CARD32> alarms;
        CARD32 next = 1;
        // Await of client who: conditions on the counter, then one on the other counter.
        auto await = [&](int who, int conditions) {
            std::vector<CARD32> body;
            for (int k = 0; k <= conditions; k++) {
                const CARD32 test = rng.Next(4);
                const int64_t value = static_cast<int64_t>(rng.Next(61)) - 30;
                const std::vector<CARD32> w = {k < conditions ? counter : other, 0, Hi(value), Lo(value), test, 0, 0};
                body.insert(body.end(), w.begin(), w.end());
            }
            ASSERT_EQ(Run(body, 7, false, who), Success);
        };
        for (int i = 0; i < c.alarms; i++) {
            const int owner = c.seed ? 1 + static_cast<int>(rng.Next(3)) : 1;
            const CARD32 id = Id(owner, next++);
            if (!c.seed) {
                ASSERT_EQ(Run(AlarmBody(id, counter, i % 100, SyncPositiveComparison, 1), 8, false, owner), Success);
                alarms.push_back(id);
                continue;
            }
            const CARD32 test = rng.Next(4);
            const int64_t value = static_cast<int64_t>(rng.Next(41)) - 20;
            const CARD32 valueType = rng.Next(5) == 0 ? SyncRelative : SyncAbsolute;
            int64_t delta = rng.Next(4);
            if (test == SyncNegativeTransition || test == SyncNegativeComparison) delta = -delta;
            std::vector<CARD32> body = AlarmBody(id, counter, value, test, delta, valueType);
            body[1] = 0x3F;
            body.push_back(rng.Next(4) != 0 ? 1 : 0);
            ASSERT_EQ(Run(body, 8, false, owner), Success);
            alarms.push_back(id);
            if (rng.Next(3) == 0) {
                ASSERT_EQ(Run({id, 0x20, 1}, 9, false, owner % 3 + 1), Success);
            }
            if (rng.Next(10) == 0) await(1 + static_cast<int>(rng.Next(3)), 1 + static_cast<int>(rng.Next(3)));
        }
        const std::vector<int64_t> plainMoves = {100, 1, -50};
        const std::vector<int64_t> mixedMoves = {7, -15, 30, 0, -40, 3, 0, 25};
        int64_t value = 0;
        for (int64_t move : c.seed ? mixedMoves : plainMoves) {
            if (c.seed) await(1 + static_cast<int>(rng.Next(3)), 2);
            value += move;
            if (system) {
                SyncChangeCounter(system, V(value));
                d.Add(system->system->bracketGreater);
                d.Add(system->system->bracketLess);
            } else {
                ASSERT_EQ(Run({counter, Hi(move), Lo(move)}, 4), Success);
            }
        }
        if (system) {
            SyncDestroySystemCounter(system);
        } else {
            ASSERT_EQ(Run({counter}, 6), Success);
        }
        for (CARD32 id : alarms) {
            SyncAlarmRecord* alarm = Alarm(id);
            ASSERT_TRUE(alarm);
            d.Add(alarm->trigger.testValue);
            d.Add(&alarm->state, sizeof alarm->state);
            ASSERT_EQ(Run({id}, 11, false, CLIENT_ID(id)), Success);
        }
        ASSERT_EQ(Run({other}, 6), Success);
        d.AddEvents();
        EXPECT_EQ(seen.size(), c.events);
        EXPECT_EQ(d.h, c.digest);
    }
}

// Raw triggers whose procedures log what the walk asks of them: trigger k
// passes its check when k is even, and its firing releases its neighbours
// k - 1 (next in the list, added before it) and k + 1 (already passed).
constexpr int kLogged = 300;
SyncTriggerRecord logged[kLogged];
std::vector<int> checkedLog, firedLog;
int LoggedIndex(const SyncTriggerRecord* t) {
    return static_cast<int>(t - logged);
}
bool LogCheck(SyncTriggerRecord* t, SyncValue) {
    checkedLog.push_back(LoggedIndex(t));
    return LoggedIndex(t) % 2 == 0;
}
void LogFired(SyncTriggerRecord* t) {
    const int k = LoggedIndex(t);
    firedLog.push_back(k);
    if (k > 0) SyncDeleteTriggerFromCounter(&logged[k - 1]);
    if (k + 1 < kLogged) SyncDeleteTriggerFromCounter(&logged[k + 1]);
}

TEST_F(Sync, OneChangeChecksEachListedTriggerOnce) {
    const CARD32 id = Id(1, 1);
    ASSERT_EQ(CreateCounter(id, 0), Success);
    for (SyncTriggerRecord& t : logged) {
        t = SyncTriggerRecord{};
        t.testType = SyncPositiveComparison;
        t.fired = LogFired;
        ASSERT_EQ(SyncInitTrigger(&records[1], &t, id, 15), Success);
        t.check = LogCheck;
    }
    checkedLog.clear();
    firedLog.clear();
    ASSERT_EQ(SetCounter(id, 1), Success);
    // Newest first: the odd ones are released before they are reached,
    // except the head, which is checked before its neighbour fires.
    std::vector<int> checks = {kLogged - 1}, fired;
    for (int k = kLogged - 2; k >= 0; k -= 2) checks.push_back(k), fired.push_back(k);
    EXPECT_EQ(checkedLog, checks);
    EXPECT_EQ(firedLog, fired);
    int listed = 0;
    for (SyncTriggerListEntry* e = Counter(id)->triggers; e; e = e->next, listed++) {
        EXPECT_EQ(LoggedIndex(e->trigger) % 2, 0);
    }
    EXPECT_EQ(listed, kLogged / 2);
    for (SyncTriggerRecord& t : logged) SyncDeleteTriggerFromCounter(&t);
}

void NoteDestroyed(SyncTriggerRecord* trigger) {
    trigger->counter = nullptr;
}
void Ignore(SyncTriggerRecord*) {}

TEST_F(Sync, SystemCountersListedAndReleased) {
    ASSERT_EQ(SyncNumSystemCounters, 1);
    EXPECT_STREQ(SysCounterList[0]->system->name, "SERVERTIME");
    SyncCounterRecord* extra = SyncCreateSystemCounter("EXTRA", V(5), V(1), SyncCounterUnrestricted, nullptr, nullptr);
    ASSERT_TRUE(extra);
    ASSERT_EQ(SyncNumSystemCounters, 2);
    SyncTriggerRecord trigger{};
    trigger.testType = SyncPositiveComparison;
    trigger.waitValue = V(9);
    trigger.fired = Ignore;
    trigger.counterDestroyed = NoteDestroyed;
    ASSERT_EQ(SyncInitTrigger(&records[1], &trigger, extra->id, 15), Success);
    EXPECT_EQ(SyncValueToInt64(extra->system->bracketGreater), 9);
    SyncDestroySystemCounter(extra);
    EXPECT_EQ(trigger.counter, nullptr);
    ASSERT_EQ(SyncNumSystemCounters, 1);
    EXPECT_STREQ(SysCounterList[0]->system->name, "SERVERTIME");
}

// One pass of the wait: block handlers then wakeup handlers; the wait the
// block handlers asked for in milliseconds, -1 for none.
long RunWaitPass() {
    struct timeval* wait = nullptr;
    BlockHandler(&wait, nullptr);
    WakeupHandler(0, nullptr);
    if (!wait) return -1;
    return static_cast<long>(wait->tv_sec) * 1000 + wait->tv_usec / 1000;
}

TEST_F(Sync, ServerTimeHandlersOnlyWhileATriggerWaits) {
    const CARD32 server = SysCounterList[0]->id;
    EXPECT_EQ(RunWaitPass(), -1);
    EXPECT_EQ(pnext_time, nullptr);
    const CARD32 alarm = Id(1, 1);
    ASSERT_EQ(Run(AlarmBody(alarm, server, 5000, SyncPositiveComparison, 1, SyncRelative), 8), Success);
    ASSERT_NE(pnext_time, nullptr);
    const long wait = RunWaitPass();
    EXPECT_GT(wait, 4000);
    EXPECT_LE(wait, 5000);
    // An alarm due now fires at the next wakeup and its bracket moves on.
    seen.clear();
    ASSERT_EQ(Run({alarm, 0x6, 1, 0, 0}, 9), Success);  // value type Relative, value 0: fires at once
    EXPECT_EQ(seen.size(), 1u);
    const long after = RunWaitPass();
    EXPECT_GE(after, 0);
    EXPECT_LE(after, 1) << "the next bracket is one delta on";
    // The brackets are worked out again before the wait uses them.
    ASSERT_EQ(Run({alarm}, 11), Success);
    EXPECT_EQ(RunWaitPass(), -1) << "idle once the alarm is gone";
    EXPECT_EQ(pnext_time, nullptr);
}

// The server-time counter's brackets are worked out before the owner uses
// them (its block and wakeup handlers), however many triggers left it in
// between: alarms of three clients on SERVERTIME, some due at once, most
// far off, then alarms destroyed, moved to another counter and back, and
// two clients' disconnects, with a wait pass between the steps. The digest
// of the events and of the bracket the handlers wait for at each pass was
// recorded with the brackets worked out at every trigger's removal.
TEST_F(Sync, ServerTimeBracketsAreCurrentWhenTheWaitUsesThem) {
    const CARD32 server = SysCounterList[0]->id;
    const CARD32 other = Id(2, 0x1000);
    ASSERT_EQ(CreateCounter(other, 0, 2), Success);
    SyncUpdateServerTime(GetTimeInMillis());
    const int64_t base = SyncValueToInt64(Now);
    constexpr int64_t kFar = 1000000;  // milliseconds: never reached while the test runs
    Digest d;
    Lcg rng{7};
    auto pass = [&] {
        (void)RunWaitPass();
        const int64_t bracket = pnext_time ? SyncValueToInt64(*pnext_time) - base : -1;
        d.Add(&bracket, sizeof bracket);
    };
    std::vector<CARD32> alarms;
    for (int i = 0; i < 300; i++) {
        const int owner = 1 + static_cast<int>(rng.Next(3));
        const CARD32 id = Id(owner, static_cast<CARD32>(i + 1));
        const CARD32 test = rng.Next(4);
        const bool now = rng.Next(8) == 0;
        const int64_t value = base + (now ? -static_cast<int64_t>(rng.Next(100)) : kFar + rng.Next(1000) * 1000);
        int64_t delta = static_cast<int64_t>(rng.Next(3)) * 2 * kFar;
        if (test == SyncNegativeTransition || test == SyncNegativeComparison) delta = -delta;
        std::vector<CARD32> body = AlarmBody(id, server, value, test, delta);
        body[1] = 0x3F;
        body.push_back(1);
        ASSERT_EQ(Run(body, 8, false, owner), Success);
        alarms.push_back(id);
        if (rng.Next(4) == 0) {
            ASSERT_EQ(Run({id, 0x20, 1}, 9, false, owner % 3 + 1), Success);
        }
        if (i % 50 == 49) pass();
    }
    for (size_t i = 0; i < alarms.size(); i += 7) {
        if (CLIENT_ID(alarms[i]) != 2) continue;
        ASSERT_EQ(Run({alarms[i]}, 11, false, 2), Success);
        alarms[i] = 0;
    }
    pass();
    for (size_t i = 3; i < alarms.size(); i += 11) {
        if (CLIENT_ID(alarms[i]) != 3) continue;
        ASSERT_EQ(Run({alarms[i], 0x1, other}, 9, false, 3), Success);
        if (i % 2) {
            ASSERT_EQ(Run({alarms[i], 0x1, server}, 9, false, 3), Success);
        }
    }
    pass();
    for (int who : {1, 3}) {
        records[who].clientGone = TRUE;
        FreeClientResources(&records[who]);
        ASSERT_TRUE(InitClientResources(&records[who]));
        records[who].clientGone = FALSE;
        pass();
    }
    for (CARD32 id : alarms) {
        if (id && CLIENT_ID(id) == 2) {
            ASSERT_EQ(Run({id}, 11, false, 2), Success);
        }
    }
    pass();
    EXPECT_EQ(pnext_time, nullptr);
    for (Seen s : seen) {
        // The counter value and the time are the clock's; the alarm value
        // is kept as its distance from the start.
        const int64_t alarmValue =
            (static_cast<int64_t>(static_cast<int32_t>(Word(s.event, 16))) << 32 | Word(s.event, 20)) - base;
        std::memset(reinterpret_cast<char*>(&s.event) + 8, 0, 16);
        std::memset(reinterpret_cast<char*>(&s.event) + 24, 0, 4);
        d.Add(&s.client, sizeof s.client);
        d.Add(&s.event, sizeof s.event);
        d.Add(&alarmValue, sizeof alarmValue);
    }
    EXPECT_EQ(seen.size(), 194u);
    EXPECT_EQ(d.h, 17176769270139979480ull);
}

TEST_F(Sync, PriorityChangesYieldOnlyWhenDifferent) {
    isItTimeToYield = FALSE;
    dispatchException = 0;
    ASSERT_EQ(Run({0, 0}, 12), Success);
    EXPECT_FALSE(isItTimeToYield);
    const CARD32 counter = Id(2, 1);
    ASSERT_EQ(CreateCounter(counter, 0, 2), Success);
    ASSERT_EQ(Run({counter, static_cast<CARD32>(-7)}, 12, true), Success);
    EXPECT_EQ(records[2].priority, -7);
    EXPECT_TRUE(isItTimeToYield);
    EXPECT_TRUE(dispatchException & DE_PRIORITYCHANGE);
    isItTimeToYield = FALSE;
    dispatchException = 0;
}

}  // namespace
