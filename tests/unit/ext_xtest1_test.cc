// XTestExtension1 in-process: playback lists parsed into the playback
// array (both byte orders, bounded by the list and the array), stolen input
// packed into action events by packing mode, the playback timing sequence,
// and the roles of clients that go away.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "ext/xtest1_device.h"
#include "ext/xtest1.h"

#include <cstring>
#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "core_services.h"
#include "request_driver.h"
#include "fake_clients.h"
#include "dix/atoms.h"
#include "dix/extensions.h"
#include "dix/resources.h"
#include "dix/swap_requests.h"
#include "event_records.h"
#include "resource_records.h"

// ---- Device hooks: this program's definitions replace the empty ones ------------

namespace {
// One record type serves both device hooks, so a test can check the order of jumps and keys in a
// single list.
struct HookCall {
    std::string what;  // "jump" or "key"
    long at;           // clock in milliseconds
    // The meaning depends on what: a jump stores x, y, device, 0, 0, while a key stores device,
    // keycode, keystate, x, y. That is why the timing test reads b as the keycode of a key but as
    // the y of a jump.
    int a, b, c, d, e;
};
std::vector<HookCall> hookCalls;
// Fake time in microseconds, moved only by SetUp and Advance, so delays come out exact and no test
// has to sleep.
long clockMicros = 0;
// The position the fake device reports. The stealing tests rely on it: each steal opens with a
// jump to 100, 200, and a reported position that differs from the tracked one adds another jump.
short pointerX = 100;
short pointerY = 200;
}  // namespace

void XTestGetPointerPos(short* x, short* y) {
    *x = pointerX;
    *y = pointerY;
}
void XTestJumpPointer(int x, int y, int device) {
    hookCalls.push_back({"jump", clockMicros / 1000, x, y, device, 0, 0});
}
void XTestGenerateEvent(int device, int keycode, int keystate, int x, int y) {
    hookCalls.push_back({"key", clockMicros / 1000, device, keycode, keystate, x, y});
}

namespace {

using namespace xtest1;

// Splits the microsecond counter into the two timeval fields, so 1000100000 becomes 1000 s and
// 100000 us. SetUp installs it as the extension's clock.
void TestClock(struct timeval* now) {
    now->tv_sec = clockMicros / 1000000;
    now->tv_usec = clockMicros % 1000000;
}

struct SentEvent {
    int client;
    xEvent event;
};
std::vector<SentEvent> sent;

// Runs as an EventCallback, which is how the tests see events although the fake clients have no
// connections. One call may carry several events, and each gets its own record.
void RecordEvents(CallbackListPtr*, pointer, pointer data) {
    auto* info = static_cast<EventInfoRec*>(data);
    for (int i = 0; i < info->count; i++) {
        SentEvent e{info->client->index, {}};
        // The bytes are copied, so a record stays valid after the sender reuses or drops its event
        // buffer.
        std::memcpy(&e.event, &info->events[i], sizeof(xEvent));
        sent.push_back(e);
    }
}

using Bytes = std::vector<CARD8>;

// Bytes of actions in the server's byte order.
void Add16(Bytes& b, CARD16 v) {
    // Going through memcpy keeps the server's byte order, whatever it is. Swapping for a client of
    // the other order happens later, over the whole list.
    CARD8 raw[2];
    std::memcpy(raw, &v, 2);
    for (CARD8 byte : raw) b.push_back(byte);
}
void Add32(Bytes& b, CARD32 v) {
    CARD8 raw[4];
    std::memcpy(raw, &v, 4);
    for (CARD8 byte : raw) b.push_back(byte);
}
// Four bytes: the header holds the device in its high nibble, kind 1 in the low two bits and 4 for
// a release, then come the keycode and a 16-bit delay. Key(2, 38, true, 65535) starts with 0x25,
// 38.
Bytes Key(int device, int keycode, bool up, CARD16 delay) {
    Bytes b{static_cast<CARD8>((device << 4) | 1 | (up ? 4 : 0)), static_cast<CARD8>(keycode)};
    Add16(b, delay);
    return b;
}
// Magnitudes and signs are stored apart: 4 in the header marks a negative dx, 8 a negative dy, and
// the second byte holds dx in its low and dy in its high nibble. Motion(1, 15, -3, 8) starts with
// 0x1A, 0x3F. Each distance must be at most 15, or it spills out of its nibble.
Bytes Motion(int device, int dx, int dy, CARD16 delay) {
    const int ax = dx < 0 ? -dx : dx;
    const int ay = dy < 0 ? -dy : dy;
    Bytes b{static_cast<CARD8>((device << 4) | 2 | (dx < 0 ? 4 : 0) | (dy < 0 ? 8 : 0)),
            static_cast<CARD8>(ax | (ay << 4))};
    Add16(b, delay);
    return b;
}
// Eight bytes, twice a key or motion: header, a zero byte, then x, y and delay at 16 bits each.
// The length matters wherever a list or packet has only four bytes left.
Bytes Jump(int device, int x, int y, CARD16 delay) {
    Bytes b{static_cast<CARD8>((device << 4) | 3), 0};
    Add16(b, static_cast<CARD16>(x));
    Add16(b, static_cast<CARD16>(y));
    Add16(b, delay);
    return b;
}
// Kind 0 with a 32-bit delay, eight bytes in all. The header is a parameter because the bits for 4
// and 8 may be set as well: 0xFC is still read as a delay, whereas 0xE0 and 0 end a list.
Bytes Delay(CARD32 ms, CARD8 header = 0xF0) {
    Bytes b{header, 0, 0, 0};
    Add32(b, ms);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
Bytes Repeat(const Bytes& part, int n) {
    Bytes all;
    for (int i = 0; i < n; i++) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The server client and clients 1 to 3 with resource tables and no
// connections, and the extension registered.
class XTest1 : public testing::Test {
protected:
    // The order matters: the client records and their resource tables exist before the extension
    // is initialised, and the opcode and event base can only be looked up after it has registered.
    void SetUp() override {
        serverGeneration++;
        serverClient = &records[0];
        InstallFakeClients(records, kClients);
        currentMaxClients = kClients;
        for (int i = 0; i < kClients; i++) ASSERT_TRUE(InitClientResources(&records[i]));
        InitAtoms();
        XTestExtension1Init();
        const int index = FindExtension("XTestExtension1", 15);
        ASSERT_GE(index, 0);
        major = extensions[index]->majorOpcode;
        eventBase = extensions[index]->eventBase;
        // The clock restarts at 1000 seconds for each test. Only differences count, so expected
        // values are delays and never absolute times.
        clockMicros = 1000000000;
        XTestSetClock(TestClock);
        sent.clear();
        hookCalls.clear();
        // Hooked up last, after both logs are cleared, so a test starts with nothing recorded.
        ASSERT_TRUE(AddCallback(&EventCallback, RecordEvents, nullptr));
    }
    // Undoes SetUp, because the callback list, the clock and the client table are globals that
    // outlive the fixture. The clients entries must be cleared since they point into records,
    // which is destroyed with it.
    void TearDown() override {
        DeleteCallback(&EventCallback, RecordEvents, nullptr);
        XTestSetClock(nullptr);
        CloseDownExtensions();
        FreeAllResources();
        for (int i = 0; i < kClients; i++) clients[i] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
    }

    // Runs one request of this extension from client, built in the
    // client's byte order: minor, then the body's 32-bit words.
    int Request(int index, CARD8 minor, std::vector<CARD32> words, const Bytes& tail = {}) {
        ClientPtr client = &records[index];
        const bool swap = client->swapped;
        Bytes req{static_cast<CARD8>(major), minor, 0, 0};
        // Only the words are swapped here. The tail is appended as it is, so a caller that sends
        // actions for a swapped client has to swap them first, as FakeInput does.
        for (CARD32 w : words) Add32(req, swap ? Swap32(w) : w);
        req.insert(req.end(), tail.begin(), tail.end());
        // The length field counts 4-byte units including the header. A TestFakeInput has 4 header
        // bytes, 4 for ack and 64 of actions, which makes 72 bytes or 18 units.
        const CARD16 units = static_cast<CARD16>(req.size() / 4);
        const CARD16 field = swap ? Swap16(units) : units;
        std::memcpy(req.data() + 2, &field, 2);
        // Each request advances the sequence number, which the tests later compare with the one
        // stamped on events.
        client->sequence++;
        const int result = requestdriver::DispatchRequest(client, req.data(), units);
        // The request bytes live in a local vector, so the client must not keep a pointer to them
        // after the return.
        client->requestBuffer = nullptr;
        return result;
    }

    // TestFakeInput with the actions (in the server's order; swapped here
    // for a swapped client), zero-filled to 64 bytes.
    int FakeInput(int index, Bytes actions, CARD32 ack = 0) {
        // The zeros do more than pad: a zero header is an end marker, so a short list stops right
        // after its last action. A list of exactly 64 bytes has no marker and ends with the bytes.
        actions.resize(kXTestActionListBytes, 0);
        if (records[index].swapped) XTestSwapActions(actions.data(), actions.size());
        return Request(index, kXTestFakeInput, {ack}, actions);
    }

    // The actions of the events sent so far, one byte list per event.
    std::vector<Bytes> ActionEvents(int client) {
        std::vector<Bytes> out;
        for (const SentEvent& e : sent) {
            if (e.client != client) continue;
            // An acknowledgement has the type eventBase + 1, so one that turns up among the action
            // events fails here.
            EXPECT_EQ(e.event.u.u.type, eventBase);
            auto* raw = reinterpret_cast<const CARD8*>(&e.event);
            // Skips the type, detail and sequence number, leaving the 28 bytes of actions in a
            // 32-byte event.
            Bytes actions(raw + 4, raw + 32);
            out.push_back(actions);
        }
        // Drops the records of every client, not just the one asked for, so a second call returns
        // only what was sent in between.
        sent.clear();
        return out;
    }

    // Zero-fills the expected actions to the full 28 bytes, which also checks that the unused rest
    // of a packet is zero and holds nothing from the packet before.
    static Bytes Packet(Bytes actions) {
        actions.resize(kXTestPacketActionBytes, 0);
        return actions;
    }

    void Advance(long ms) { clockMicros += ms * 1000; }

    static constexpr int kClients = 4;
    ClientRecord records[kClients];
    int major = 0;
    int eventBase = 0;
};

// ---- Parsing playback lists -------------------------------------------------------------

TEST_F(XTest1, ParseFakeInputFillsThePlaybackArray) {
    struct Entry {
        CARD8 type, device, keycode, keystate;
        INT32 x, y;
        CARD32 delay;
    };
    struct Case {
        const char* name;
        Bytes list;
        std::vector<Entry> entries;
    };
    // Motions are relative on the wire but expected as absolute positions of type 3: after the
    // jump to 500, 400, the motion 15, -3 gives 515, 397, and -15, 15 then gives 500, 412. In the
    // last case fifteen keys take 60 bytes, so only half of the 8-byte jump lies inside the list
    // and no sixteenth entry appears.
    const Case cases[] = {
        {"key down and up with their delays",
         Cat({Key(2, 38, false, 300), Key(2, 38, true, 65535)}),
         {{1, 2, 38, 0, 0, 0, 300}, {1, 2, 38, 4, 0, 0, 65535}}},
        {"motions move from the last jump, both signs",
         Cat({Jump(1, 500, 400, 7), Motion(1, 15, -3, 8), Motion(1, -15, 15, 9)}),
         {{3, 1, 0, 0, 500, 400, 7}, {3, 1, 0, 0, 515, 397, 8}, {3, 1, 0, 0, 500, 412, 9}}},
        {"delay actions of every kind-0 header from 0xF0",
         Cat({Delay(100000), Delay(1, 0xFC), Key(0, 10, false, 0)}),
         {{0, 15, 0, 0, 0, 0, 100000}, {0, 15, 0, 0, 0, 0, 1}, {1, 0, 10, 0, 0, 0, 0}}},
        {"an end marker stops the list",
         Cat({Key(0, 9, false, 1), Bytes{0xE0, 0, 0, 0}, Key(0, 10, false, 1)}),
         {{1, 0, 9, 0, 0, 0, 1}}},
        {"no end marker: sixteen keys fill the 64 bytes", Repeat(Key(0, 11, true, 2), 16),
         std::vector<Entry>(16, Entry{1, 0, 11, 4, 0, 0, 2})},
        {"a jump that does not lie wholly inside the 64 bytes is left out",
         Cat({Repeat(Key(0, 12, false, 3), 15), Jump(0, 1, 2, 3)}),
         std::vector<Entry>(15, Entry{1, 0, 12, 0, 0, 0, 3})},
    };
    // Both byte orders must give the same entries, since the array holds values in the server's
    // order whatever the client uses.
    for (bool swapped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (swapped ? ", swapped" : ""));
            records[1].swapped = swapped;
            // The parser adds motions to this stored position, which would otherwise carry over
            // from the previous case.
            pmousex = pmousey = 0;
            Bytes list = c.list;
            // The list is cut to 64 bytes: the request's own length.
            if (list.size() > kXTestActionListBytes) list.resize(kXTestActionListBytes);
            ASSERT_EQ(FakeInput(1, list, 0), Success);
            ASSERT_EQ(write_index, static_cast<int>(c.entries.size()));
            for (size_t i = 0; i < c.entries.size(); i++) {
                SCOPED_TRACE(i);
                const XTestActionEntry& got = action_array[i];
                const Entry& want = c.entries[i];
                EXPECT_EQ(got.type, want.type);
                EXPECT_EQ(got.device, want.device);
                EXPECT_EQ(got.keycode, want.keycode);
                EXPECT_EQ(got.keystate, want.keystate);
                // For key and delay entries the coordinates are not part of the expectation, so
                // the zeros in the table are mere placeholders there.
                if (want.type == kXTestEntryPosition) {
                    EXPECT_EQ(got.x, want.x);
                    EXPECT_EQ(got.y, want.y);
                }
                EXPECT_EQ(got.delay, want.delay);
            }
            EXPECT_TRUE(playback_on);
            EXPECT_EQ(playback_client, &records[1]);
            // The reset also empties the array. Without it the next list would be appended and
            // write_index would no longer match the case.
            EXPECT_EQ(Request(1, kXTestReset, {}), Success);
            EXPECT_FALSE(playback_on);
            EXPECT_EQ(write_index, 0);
        }
    }
}

TEST_F(XTest1, PlaybackArrayStopsAtOneHundredEntries) {
    // Seven lists of sixteen keys offer 112 entries. Six fill 96 slots, so the seventh, with
    // keycode 26, gets only slots 96 to 99. The request still succeeds, and the surplus is dropped
    // without an error.
    for (int i = 0; i < 7; i++) ASSERT_EQ(FakeInput(1, Repeat(Key(0, 20 + i, false, 1), 16)), Success);
    EXPECT_EQ(write_index, kXTestActionArraySize);
    EXPECT_EQ(action_array[99].keycode, 26) << "the seventh list adds its first four keys only";
    ASSERT_EQ(FakeInput(1, Key(0, 90, false, 1)), Success);
    EXPECT_EQ(write_index, kXTestActionArraySize);
}

// An empty list has nothing to play: it is acknowledged at once and leaves
// playback free for others.
TEST_F(XTest1, EmptyListIsAcknowledgedAtOnce) {
    ASSERT_EQ(FakeInput(1, {}, 1), Success);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].client, 1);
    EXPECT_EQ(sent[0].event.u.u.type, eventBase + 1);
    EXPECT_EQ(sent[0].event.u.u.sequenceNumber, records[1].sequence);
    EXPECT_EQ(playback_client, nullptr);
    // A BadAccess here would mean that client 1 had kept the player role although it had nothing
    // to play.
    EXPECT_EQ(FakeInput(2, Key(0, 10, false, 0)), Success);
}

// The swappers walk whole actions only, to the end marker or the end of
// the bytes: the buffers are exactly as long as the list, so a step past
// it is caught.
TEST(XTest1Swap, SwappersStayInsideTheirBytes) {
    struct Case {
        const char* name;
        Bytes list;
        size_t bytes;        // bytes handed to the swapper
        // Always a sum of whole actions: fifteen keys before a cut jump give 60 of 64 bytes, six
        // keys before a cut delay give 24 of 28, and a leading end marker gives 0.
        size_t swappedUpTo;  // bytes that change (the rest stays)
    };
    const Case cases[] = {
        {"eight jumps, no end marker", Repeat(Jump(0, 0x0102, 0x0304, 0x0506), 8), 64, 64},
        {"jump cut by the end of the list", Cat({Repeat(Key(0, 1, false, 0x0A0B), 15), Jump(0, 7, 8, 9)}), 64, 60},
        {"end marker first", Cat({Bytes{0, 0, 0, 0}, Repeat(Key(0, 1, false, 0x0A0B), 15)}), 64, 0},
        {"action event: seven keys", Repeat(Key(0, 1, false, 0x0C0D), 7), 28, 28},
        {"action event: delay cut at 28", Cat({Repeat(Key(0, 1, false, 0x0C0D), 6), Delay(0x01020304)}), 28, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes only the bytes handed over, which is what cuts the last action: the list with the
        // cut jump is 68 bytes long, of which 64 are used.
        std::vector<CARD8> original(c.list.begin(), c.list.begin() + c.bytes);
        auto* buffer = new CARD8[c.bytes];
        std::memcpy(buffer, original.data(), c.bytes);
        XTestSwapActions(buffer, c.bytes);
        for (size_t i = c.swappedUpTo; i < c.bytes; i++) EXPECT_EQ(buffer[i], original[i]) << "byte " << i;
        // Swapping twice gives the list back.
        XTestSwapActions(buffer, c.bytes);
        EXPECT_EQ(std::memcmp(buffer, original.data(), c.bytes), 0);
        // A swapper that did nothing would pass both checks above, so this one demands a change.
        // The values have unequal bytes, such as 0x0A0B, to make a swap visible. With nothing to
        // swap there is no change to look for.
        if (c.swappedUpTo > 0) {
            std::memcpy(buffer, original.data(), c.bytes);
            XTestSwapActions(buffer, c.bytes);
            EXPECT_NE(std::memcmp(buffer, original.data(), c.swappedUpTo), 0);
        }
        delete[] buffer;
    }
}

// ---- Stealing ----------------------------------------------------------------------------

TEST_F(XTest1, StealingPacksByMode) {
    // Starting to steal records the current pointer position first, so the client knows where
    // later relative motions begin. It takes 8 of a packet's 28 bytes.
    const Bytes start = Jump(0, 100, 200, 0);
    struct Step {
        enum Kind { Key, Motion, Stop } kind;
        long after;  // milliseconds since the previous step
        int a, b;    // keycode and state, or dx and dy
        int x, y;    // reported pointer position
    };
    struct Case {
        const char* name;
        // Bit 1 makes the steal exclusive and the rest choose the packing, so 3 is packing mode 2
        // with exclusive set.
        CARD32 mode;
        std::vector<Step> steps;
        // With 8 bytes for the start jump, five keys fill a packet exactly: 8 + 5 * 4 = 28. After
        // four keys only 4 bytes are left, so an 8-byte delay has to open a new packet.
        std::vector<Bytes> events;  // the actions of each event sent
    };
    // A delay is stored once, on the first action that can hold it. A key reported at 300, 310
    // after 6 ms becomes a jump with delay 6 and a key with delay 0. At 65536 ms the 16-bit field
    // no longer suffices, so a delay action precedes a key with delay 0, while 65535 still fits in
    // the key itself. A motion of 16 exceeds its 4-bit field and becomes a jump to the reported
    // position plus the distance: 100 + 16 gives 116.
    const Case cases[] = {
        {"mode 0 sends each action at once",
         0,
         {{Step::Key, 5, 38, KeyPress, 100, 200}, {Step::Motion, 3, 2, -1, 100, 200}},
         {Packet(start), Packet(Key(0, 38, false, 5)), Packet(Motion(0, 2, -1, 3))}},
        {"mode 2 (exclusive) packs everything until full, the stop flushes the rest",
         3,
         {{Step::Key, 1, 10, KeyPress, 100, 200},
          {Step::Key, 1, 10, KeyRelease, 100, 200},
          {Step::Key, 1, 11, ButtonPress, 100, 200},
          {Step::Key, 1, 11, ButtonRelease, 100, 200},
          {Step::Key, 1, 12, KeyPress, 100, 200},
          {Step::Motion, 1, 1, 1, 100, 200},
          {Step::Stop, 0, 0, 0, 0, 0}},
         {Packet(Cat({start, Key(0, 10, false, 1), Key(0, 10, true, 1), Key(0, 11, false, 1), Key(0, 11, true, 1),
                      Key(0, 12, false, 1)})),
          Packet(Motion(0, 1, 1, 1))}},
        {"mode 4 packs motions, a key sends the packet",
         4,
         {{Step::Motion, 2, 1, 0, 100, 200},
          {Step::Motion, 2, 0, 1, 101, 200},
          {Step::Key, 2, 9, KeyPress, 101, 201},
          {Step::Motion, 2, -1, 0, 101, 201},
          {Step::Stop, 0, 0, 0, 0, 0}},
         {Packet(Cat({start, Motion(0, 1, 0, 2), Motion(0, 0, 1, 2), Key(0, 9, false, 2)})),
          Packet(Motion(0, -1, 0, 2))}},
        {"motions over 15 become jumps to the new position",
         2,
         {{Step::Motion, 4, 16, 0, 100, 200},
          {Step::Motion, 4, 0, -16, 116, 200},
          {Step::Motion, 4, -15, 15, 116, 184},
          {Step::Stop, 0, 0, 0, 0, 0}},
         {Packet(Cat({start, Jump(0, 116, 200, 4), Jump(0, 116, 184, 4), Motion(0, -15, 15, 4)}))}},
        {"a report elsewhere jumps there first, with the delay",
         2,
         {{Step::Key, 6, 30, KeyPress, 300, 310}, {Step::Stop, 0, 0, 0, 0, 0}},
         {Packet(Cat({start, Jump(0, 300, 310, 6), Key(0, 30, false, 0)}))}},
        {"65536 ms or more: a delay action, sent on its own outside mode 2",
         0,
         {{Step::Key, 65536, 40, KeyPress, 100, 200}, {Step::Key, 65535, 40, KeyRelease, 100, 200}},
         {Packet(start), Packet(Delay(65536)), Packet(Key(0, 40, false, 0)), Packet(Key(0, 40, true, 65535))}},
        {"a long delay in mode 2 is packed; no room for 8 bytes flushes first",
         2,
         {{Step::Key, 1, 1, KeyPress, 100, 200},
          {Step::Key, 1, 1, KeyRelease, 100, 200},
          {Step::Key, 1, 1, KeyPress, 100, 200},
          {Step::Key, 1, 1, KeyRelease, 100, 200},
          {Step::Key, 100000, 2, KeyPress, 100, 200},
          {Step::Stop, 0, 0, 0, 0, 0}},
         {Packet(Cat({start, Key(0, 1, false, 1), Key(0, 1, true, 1), Key(0, 1, false, 1), Key(0, 1, true, 1)})),
          Packet(Cat({Delay(100000), Key(0, 2, false, 0)}))}},
        {"an invalid key state adds nothing", 0, {{Step::Key, 1, 5, MotionNotify, 100, 200}}, {Packet(start)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        ASSERT_EQ(Request(2, kXTestGetInput, {c.mode}), Success);
        for (const Step& s : c.steps) {
            // Time moves before the report, so the step's after value is the delay its action
            // should carry.
            Advance(s.after);
            switch (s.kind) {
            case Step::Key:
                // Only an exclusive steal keeps the event from normal processing.
                EXPECT_EQ(XTestStealKeyData(s.a, s.b, 0, s.x, s.y), (c.mode & 1) ? FALSE : TRUE);
                break;
            case Step::Motion: XTestStealMotionData(s.a, s.b, 0, s.x, s.y); break;
            case Step::Stop: EXPECT_EQ(Request(2, kXTestStopInput, {}), Success); break;
            }
        }
        std::vector<Bytes> events = ActionEvents(2);
        ASSERT_EQ(events.size(), c.events.size());
        for (size_t i = 0; i < events.size(); i++) EXPECT_EQ(events[i], c.events[i]) << "event " << i;
        // Ends the steal for cases without a Stop step, so that the next case can begin with its
        // own mode and an empty packet.
        ASSERT_EQ(Request(2, kXTestReset, {}), Success);
        sent.clear();
    }
}

TEST_F(XTest1, StolenEventsReachTheClientInItsOrder) {
    // Exclusive bit clear: the device processes the events normally too.
    ASSERT_EQ(Request(1, kXTestGetInput, {2}), Success);
    EXPECT_TRUE(XTestStealKeyData(50, KeyPress, 3, 100, 200));
    XTestStealMotionData(-2, 3, 3, 100, 200);
    ASSERT_EQ(Request(1, kXTestStopInput, {}), Success);
    ASSERT_EQ(sent.size(), 1u);
    xEvent& event = sent[0].event;
    EXPECT_EQ(event.u.u.sequenceNumber, records[1].sequence);
    xEvent swapped;
    // Builds the swapped copy through the same table by event type that delivery to a swapped
    // client would use, which shows that the extension registered its swapper there.
    EventSwapVector[eventBase](&event, &swapped);
    auto* raw = reinterpret_cast<const CARD8*>(&swapped);
    // The delays are 0 because the clock does not move in this test. Together the actions take 8 +
    // 4 + 4 = 16 bytes, so one packet holds them until the stop sends it.
    Bytes expected = Cat({Jump(0, 100, 200, 0), Key(3, 50, false, 0), Motion(3, -2, 3, 0)});
    XTestSwapActions(expected.data(), expected.size());
    EXPECT_EQ(Bytes(raw + 4, raw + 32), Packet(expected));
    EXPECT_EQ(raw[0], eventBase);
    EXPECT_EQ(swapped.u.u.sequenceNumber, Swap16(event.u.u.sequenceNumber));
    // Without stealing nothing is taken.
    sent.clear();
    EXPECT_TRUE(XTestStealKeyData(50, KeyPress, 0, 0, 0));
    EXPECT_TRUE(sent.empty());
}

// ---- Playback timing ----------------------------------------------------------------------

TEST_F(XTest1, PlaybackTimingSequence) {
    // The four actions give three hook calls, at 100, 5120 and 5120 ms after the start, since the
    // delay entry only adds its 5000 ms to the 20 ms of the key behind it.
    ASSERT_EQ(FakeInput(1, Cat({Key(0, 38, false, 100), Delay(5000), Key(0, 38, true, 20), Jump(0, 7, 9, 0)}), 1),
              Success);
    ASSERT_TRUE(playback_on);
    const long start = clockMicros / 1000;
    // A value no playback wait in this test matches, so finding it again at the end proves that it
    // was restored.
    const struct timeval deviceWait = {3, 250000};
    struct timeval wait = deviceWait;
    auto waitMs = [&] { return static_cast<long>(wait.tv_sec) * 1000 + wait.tv_usec / 1000; };

    // Nothing is due before its time has been set.
    EXPECT_EQ(XTestProcessInputAction(0, &wait), 1);
    EXPECT_TRUE(hookCalls.empty());

    // This call gives the next entry its due time and replaces the device's wait with the time
    // left. Processing alone never plays an entry that has not been through it, so the calls must
    // alternate.
    XTestComputeWaitTime(&wait);
    EXPECT_EQ(waitMs(), 100);
    Advance(60);
    EXPECT_EQ(XTestProcessInputAction(0, &wait), 1) << "a ready count of 0 becomes 1 while playing";
    EXPECT_TRUE(hookCalls.empty());
    XTestComputeWaitTime(&wait);
    // 60 of the 100 ms have passed. The due time stays fixed and only the remainder is returned,
    // so early wakeups do not stretch the delay.
    EXPECT_EQ(waitMs(), 40) << "the time left";
    Advance(40);
    // A ready count that is already above 0 is passed through, even when an entry is played.
    EXPECT_EQ(XTestProcessInputAction(2, &wait), 2);
    ASSERT_EQ(hookCalls.size(), 1u);

    // The delay entry runs into the key behind it: one wait of 5020 ms.
    XTestComputeWaitTime(&wait);
    EXPECT_EQ(waitMs(), 5020);
    XTestComputeWaitTime(&wait);
    EXPECT_EQ(waitMs(), 5020) << "a second look sets no new due time";
    Advance(5020);
    (void)XTestProcessInputAction(1, &wait);
    XTestComputeWaitTime(&wait);
    // The jump has no delay of its own and is due at once, yet it still needs its own round of
    // computing and processing.
    EXPECT_EQ(waitMs(), 0);
    EXPECT_TRUE(sent.empty()) << "no acknowledgement before the last action";
    (void)XTestProcessInputAction(1, &wait);

    ASSERT_EQ(hookCalls.size(), 3u);
    EXPECT_EQ(hookCalls[0].what, "key");
    EXPECT_EQ(hookCalls[0].at - start, 100);
    EXPECT_EQ(hookCalls[0].b, 38);
    EXPECT_EQ(hookCalls[0].c, 0);
    EXPECT_EQ(hookCalls[1].what, "key");
    EXPECT_EQ(hookCalls[1].at - start, 5120);
    EXPECT_EQ(hookCalls[1].c, kXTestKeyUp);
    EXPECT_EQ(hookCalls[2].what, "jump");
    EXPECT_EQ(hookCalls[2].at - start, 5120);
    EXPECT_EQ(hookCalls[2].a, 7);
    EXPECT_EQ(hookCalls[2].b, 9);

    // The end: the device's own wait is back, the ack went out, playback
    // is free for another client.
    EXPECT_EQ(wait.tv_sec, deviceWait.tv_sec);
    EXPECT_EQ(wait.tv_usec, deviceWait.tv_usec);
    EXPECT_FALSE(playback_on);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].client, 1);
    EXPECT_EQ(sent[0].event.u.u.type, eventBase + 1);
    EXPECT_EQ(playback_client, nullptr);
    EXPECT_EQ(XTestProcessInputAction(0, &wait), 0) << "not playing: the count is left alone";
    EXPECT_EQ(FakeInput(2, Key(0, 1, false, 0)), Success);
}

// A reset does not receive the caller's timeval, so it cannot restore it. The saved 7 seconds come
// back when XTestComputeWaitTime next gets hold of it.
TEST_F(XTest1, AbortGivesTheWaitBackOnTheNextCall) {
    ASSERT_EQ(FakeInput(1, Key(0, 38, false, 1000)), Success);
    struct timeval wait = {7, 0};
    XTestComputeWaitTime(&wait);
    EXPECT_EQ(wait.tv_sec, 1);
    // Sent by a client that is not the player: a reset needs no role.
    ASSERT_EQ(Request(2, kXTestReset, {}), Success);
    XTestComputeWaitTime(&wait);
    EXPECT_EQ(wait.tv_sec, 7);
    EXPECT_EQ(wait.tv_usec, 0);
    // Well past the 1000 ms at which the key was due, so a leftover due time or entry would show
    // up as a hook call.
    Advance(2000);
    (void)XTestProcessInputAction(0, &wait);
    EXPECT_TRUE(hookCalls.empty());
}

// ---- Clients and their roles -------------------------------------------------------------

TEST_F(XTest1, ClientGoneEndsOnlyItsOwnRoles) {
    struct Case {
        const char* name;
        bool retain;  // the player leaves in a retaining close-down mode
    };
    for (const Case& c : {Case{"destroy all", false}, Case{"retained", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(FakeInput(1, Cat({Key(0, 10, false, 50), Key(0, 10, true, 50)})), Success);
        // Playing and stealing are separate roles with one holder each. Client 2 is refused as
        // player here but may still become the stealer two lines on.
        EXPECT_EQ(FakeInput(2, Key(0, 11, false, 0)), BadAccess);
        EXPECT_EQ(records[2].errorValue, 0u);
        ASSERT_EQ(Request(2, kXTestGetInput, {0}), Success);
        EXPECT_EQ(Request(3, kXTestGetInput, {0}), BadAccess);
        EXPECT_EQ(Request(3, kXTestStopInput, {}), BadAccess);

        // The player goes: its playback is aborted, the stealer keeps stealing.
        if (c.retain) {
            // Frees only what does not survive a retaining close-down. The playback has to end
            // here too, because nobody is left to control it.
            FreeClientNeverRetainResources(&records[1]);
        } else {
            FreeClientResources(&records[1]);
        }
        EXPECT_FALSE(playback_on);
        EXPECT_EQ(write_index, 0);
        EXPECT_EQ(playback_client, nullptr);
        EXPECT_TRUE(on_steal_input);
        EXPECT_EQ(current_xtest_client, &records[2]);

        // A new player; the stealer goes, the playback stays.
        ASSERT_EQ(FakeInput(3, Key(0, 12, false, 50)), Success);
        // The mirror image of the first half: now the stealer leaves while another client is
        // playing, so neither role's cleanup may touch the other.
        FreeClientResources(&records[2]);
        EXPECT_FALSE(on_steal_input);
        EXPECT_EQ(current_xtest_client, nullptr);
        EXPECT_TRUE(playback_on);
        EXPECT_EQ(playback_client, &records[3]);
        FreeClientResources(&records[3]);
        EXPECT_FALSE(playback_on);
        // A retained client's other resources stay until it is freed for good.
        if (c.retain) FreeClientResources(&records[1]);
        // Freeing the clients took their resource tables away, so they are built again for the
        // next case and for TearDown. The server client was never freed and is left out.
        for (int i = 1; i < kClients; i++) ASSERT_TRUE(InitClientResources(&records[i]));
    }
}

TEST_F(XTest1, StoppingStealingLeavesTheSameClientsPlayback) {
    ASSERT_EQ(FakeInput(1, Key(0, 10, false, 50)), Success);
    // Client 1 holds both roles here. Several rounds show that ending one role, even repeatedly,
    // does not release the other with it.
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(Request(1, kXTestGetInput, {0}), Success);
        ASSERT_EQ(Request(1, kXTestStopInput, {}), Success);
    }
    EXPECT_TRUE(playback_on);
    EXPECT_EQ(playback_client, &records[1]);
    EXPECT_EQ(FakeInput(2, Key(0, 11, false, 0)), BadAccess);
    // TestReset from anyone ends both.
    ASSERT_EQ(Request(1, kXTestGetInput, {0}), Success);
    ASSERT_EQ(Request(3, kXTestReset, {}), Success);
    EXPECT_FALSE(on_steal_input);
    EXPECT_FALSE(playback_on);
    // Client 2 was refused as player before the reset. Getting both roles now shows that they are
    // free and not merely switched off.
    EXPECT_EQ(Request(2, kXTestGetInput, {0}), Success);
    EXPECT_EQ(FakeInput(2, Key(0, 11, false, 0)), Success);
}

TEST_F(XTest1, CloseDownPutsTheSwappersBack) {
    // First makes sure that the extension's own swappers are installed, as the checks after the
    // close-down would otherwise pass without anything having been put back.
    EXPECT_NE(ReplySwapVector[major], static_cast<ReplySwapFunc>(NotImplemented));
    EXPECT_NE(EventSwapVector[eventBase + 1], static_cast<EventSwapFunc>(NotImplemented));
    // Leaves a playback running, so that the close-down has live state and a tracking resource to
    // deal with.
    ASSERT_EQ(FakeInput(1, Key(0, 10, false, 50)), Success);
    CloseDownExtensions();
    EXPECT_EQ(ReplySwapVector[major], static_cast<ReplySwapFunc>(NotImplemented));
    EXPECT_EQ(EventSwapVector[eventBase], static_cast<EventSwapFunc>(NotImplemented));
    EXPECT_EQ(EventSwapVector[eventBase + 1], static_cast<EventSwapFunc>(NotImplemented));
    EXPECT_EQ(XTestReqCode, 0);
    EXPECT_FALSE(playback_on);
    // The tracking resource goes with all others and changes nothing.
    FreeClientResources(&records[1]);
    ASSERT_TRUE(InitClientResources(&records[1]));
    // Registers the extension again, so that TearDown closes down a live one as it does after the
    // other tests.
    XTestExtension1Init();
}

}  // namespace
