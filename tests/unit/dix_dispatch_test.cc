// The dispatcher's own handlers, its clock and the lookup caches.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/dispatch.h"

#include <cstdint>
#include <cstring>
#include <thread>

#include "dix/utilities.h"
#include "operating_system.h"
#include "os_test_conn.h"
#include "request_driver.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

// A request buffer of whole words, header first.
struct RequestBuffer {
    // Word alignment lets handlers read these bytes as 32-bit fields. The 64 bytes hold 16 words;
    // a test that claims a longer request fills in no more than this, so there the claimed length
    // is only a number.
    alignas(4) unsigned char bytes[64] = {};
};

// The exception case uses a valid length of one word, so its -1 can only come from the client's
// exception and not from the length check.
TEST(DxDsptch, NoOperationAcceptsAnyLengthOfAtLeastOneWord) {
    struct Case {
        const char* name;
        CARD32 lengthWords;
        int exception;
        int expected;
    };
    const Case cases[] = {
        {"one word", 1, Success, Success},
        {"padding words", 9, Success, Success},
        {"no word", 0, Success, BadLength},
        {"a failed connection answers its exception", 1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRecord client{};
        RequestBuffer req;
        req.bytes[0] = X_NoOperation;
        client.noClientException = c.exception;
        // The handler is taken from ProcVector and not called by name, so this also checks which
        // handler the table holds for the opcode.
        EXPECT_EQ(requestdriver::RunRequest(&client, ProcVector[X_NoOperation], req.bytes, c.lengthWords), c.expected);
    }
}

// The fixed part is 2 words and the tail is rounded up to whole words. Five bytes pad to 8, so the
// request needs 2 + 2 = 4 words and a length of 3 is refused.
TEST(DxDsptch, RequestWithBytesWantsTheFixedPartAndThePaddedTail) {
    // A request of an 8-byte fixed part and a counted tail.
    struct Fixed {
        CARD8 reqType, data;
        CARD16 length;
        CARD32 value;
    };
    struct Case {
        const char* name;
        CARD32 lengthWords;
        std::uint64_t bytes;
        bool accepted;
        std::size_t tailBytes;
    };
    // 2^34 bytes are 2^32 words, which truncate to 0 in 32 bits; the sum would then be 2 and match
    // the length, so it must be formed in a wider type. In the big request, 0x3FFFF8 bytes are
    // 0xFFFFE words, and the 2 fixed words make exactly 0x100000.
    const Case cases[] = {
        {"no tail", 2, 0, true, 0},
        {"one byte padded to a word", 3, 1, true, 4},
        {"a whole word", 3, 4, true, 4},
        {"one byte more needs a word more", 3, 5, false, 4},
        {"a padding word too many", 4, 4, false, 8},
        {"2^34 bytes more do not wrap round to the length", 2, std::uint64_t{1} << 34, false, 0},
        {"a big request", 0x100000, 0x3FFFF8, true, 0x3FFFF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRecord client{};
        RequestBuffer req;
        requestdriver::HandRequest(&client, req.bytes, c.lengthWords);
        Fixed* fixed = RequestWithBytes<Fixed>(&client, c.bytes);
        EXPECT_EQ(fixed != nullptr, c.accepted);
        if (fixed) {
            // An accepted request is returned in place: the result is the caller's buffer, seen
            // through the struct.
            EXPECT_EQ(static_cast<void*>(fixed), static_cast<void*>(req.bytes));
        }
        // The tail size comes from the request's length alone, so it is checked for refused
        // requests too: 4 words less the 2 fixed ones give 8 bytes, although the count asked for
        // 4.
        EXPECT_EQ(RequestTailBytes<Fixed>(&client), c.tailBytes);
    }
}

// The request goes through DispatchRequest with the client marked as swapped, and the whole buffer
// is compared afterwards, so a stray write to the padding would show as well.
TEST(DxDsptch, SwappedNoOperationSwapsOnlyTheLength) {
    ClientRecord client{};
    RequestBuffer req;
    // A byte-swapped NoOperation of 3 words, with padding the swapper must
    // leave alone.
    const unsigned char wire[12] = {X_NoOperation, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(req.bytes, wire, sizeof wire);
    client.swapped = TRUE;
    EXPECT_EQ(requestdriver::DispatchRequest(&client, req.bytes, 3), Success);
    // Only bytes 2 and 3 trade places, turning the length 00 03 into 03 00, which is 3 on a
    // little-endian server.
    const unsigned char expected[12] = {X_NoOperation, 0, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(req.bytes, expected, sizeof expected), 0);
}

TEST(DxDsptch, OpcodesWithoutHandlerAnswerBadRequest) {
    ClientRecord client{};
    RequestBuffer req;
    // NoOperation is 127, so 126 and 128 are its direct neighbours; 120 and 126 bound the gap
    // below it, and 0 and 255 are the ends of the opcode range. Both tables must refuse each of
    // them, whatever the client's byte order.
    for (int opcode : {0, 120, 126, 128, 255}) {
        SCOPED_TRACE(opcode);
        req.bytes[0] = static_cast<unsigned char>(opcode);
        EXPECT_EQ(requestdriver::RunRequest(&client, ProcVector[opcode], req.bytes, 1), BadRequest);
        EXPECT_EQ(requestdriver::RunRequest(&client, SwappedProcVector[opcode], req.bytes, 1), BadRequest);
    }
}

TEST(DxDsptch, UpdateCurrentTimeMovesOnlyForward) {
    // Static: the check keeps pointing at the pair after the test.
    static volatile CARD32 idle[2] = {7, 7};
    // Differing values stand for waiting input and equal ones for none. The numbers themselves
    // carry no meaning here.
    static volatile CARD32 pending[2] = {7, 8};
    struct Case {
        const char* name;
        bool inputPending;
        bool conditional;  // UpdateCurrentTimeIf
        TimeStamp start;   // milliseconds relative to the clock when marked
        // When set, the present clock is added to the start value. An offset of 100000 puts the
        // stamp 100 seconds ahead, far enough that the clock cannot catch up during the test; the
        // clock then looks as if it had wrapped, and the month goes from 3 to 4.
        bool startRelative;
        CARD32 expectedMonths;
        bool expectClock;  // the milliseconds are the clock's
    };
    const Case cases[] = {
        {"an earlier stamp takes the clock", false, false, {3, 0}, false, 3, true},
        {"clock below the stamp: the 32-bit clock wrapped, one month on", false, false, {3, 100000}, true, 4, true},
        {"conditional form, no input: takes the clock", false, true, {3, 0}, false, 3, true},
        {"conditional form, input pending: unchanged", true, true, {3, 5}, false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetInputCheck(c.inputPending ? &pending[0] : &idle[0], c.inputPending ? &pending[1] : &idle[1]);
        currentTime = c.start;
        if (c.startRelative) currentTime.milliseconds += GetTimeInMillis();
        const TimeStamp before = currentTime;
        // Reading the clock before and after the call brackets the value the call may have stored,
        // since its exact millisecond can't be predicted.
        const CARD32 clockBefore = GetTimeInMillis();
        if (c.conditional) {
            UpdateCurrentTimeIf();
        } else {
            UpdateCurrentTime();
        }
        const CARD32 clockAfter = GetTimeInMillis();
        EXPECT_EQ(currentTime.months, c.expectedMonths);
        if (c.expectClock) {
            // Unsigned differences test the bracket in one comparison, even across a wrap of the
            // clock. With readings of 1000 and 1002, a stamp of 1001 gives 1 <= 2, while 999 gives
            // 0xFFFFFFFF and fails.
            EXPECT_LE(currentTime.milliseconds - clockBefore, clockAfter - clockBefore);
        } else {
            EXPECT_EQ(currentTime.milliseconds, before.milliseconds);
        }
    }
    // Later tests must not inherit the pair that reports waiting input.
    SetInputCheck(&idle[0], &idle[1]);
}

TEST(DxDsptch, FlushClientCachesDropsTheFreedId) {
    WindowRecord root{};
    root.header.id = 0x20;
    // Screen 0 has the only root window, and the flushed drawable cache is expected to fall back
    // to it.
    WindowPtr table[MAXSCREENS] = {&root, nullptr, nullptr};
    WindowPtr* savedTable = WindowTable;
    WindowTable = table;

    ClientRecord owner{}, other{};
    owner.index = 1;
    other.index = 2;
    DrawableHeader drawable{};
    // The id carries client 1's bits. Client 2 caches it as well, because a client may use another
    // client's resources, so both caches have to be flushed.
    const XID freed = CLIENT_BITS(1) | 5;
    clients[1] = &owner;
    clients[2] = &other;
    const int savedMax = currentMaxClients;
    // Slots 1 and 2 must lie below this bound to count as clients in use.
    currentMaxClients = 3;

    struct Case {
        const char* name;
        XID id;
        bool drawableCached;  // else the GC cache holds the id
        bool expectDropped;
    };
    const Case cases[] = {
        {"a cached drawable falls back to root 0", freed, true, true},
        {"a cached GC empties", freed, false, true},
        {"an id of no client changes nothing", CLIENT_BITS(9) | 5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (ClientRecord* cl : {&owner, &other}) {
            cl->lookupCache.drawable = c.drawableCached ? &drawable : nullptr;
            cl->lookupCache.drawableId = c.drawableCached ? c.id : 0;
            // The test never reads through this pointer; any non-null address shows whether the
            // entry was cleared.
            cl->lookupCache.gc = c.drawableCached ? nullptr : reinterpret_cast<GCPtr>(&drawable);
            cl->lookupCache.gcId = c.drawableCached ? 0 : c.id;
        }
        FlushClientCaches(c.id);
        for (ClientRecord* cl : {&owner, &other}) {
            // The unchanged case caches a drawable, so that pointer is the one to compare.
            if (!c.expectDropped) {
                EXPECT_EQ(cl->lookupCache.drawable, &drawable);
            } else if (c.drawableCached) {
                // Pointer and id have to change together; a root pointer left under the freed id
                // would answer a later lookup of that id with the wrong drawable.
                EXPECT_EQ(cl->lookupCache.drawable, &root.header);
                EXPECT_EQ(cl->lookupCache.drawableId, root.header.id);
            } else {
                EXPECT_EQ(cl->lookupCache.gc, nullptr);
                EXPECT_EQ(cl->lookupCache.gcId, 0u);
            }
        }
    }
    // Both records live on this test's stack, so the global table must let go of them before it
    // returns.
    clients[1] = clients[2] = nullptr;
    currentMaxClients = savedMax;
    WindowTable = savedTable;
}

// ---------------------------------------------------------------------------
// The loop itself, over socketpair clients
// ---------------------------------------------------------------------------

using ostest::Bytes;
using ostest::Request;

constexpr unsigned char kFailingOpcode = 201;  // BadValue with a known value
constexpr unsigned char kStopOpcode = 203;     // ends the loop as SIGTERM would
// Its four bytes all differ, so a wrong byte order in the packet can't go unnoticed.
constexpr XID kBadValue = 0xDEADBEEF;

int FailingRequest(ClientPtr client) {
    // The value is left in the client record and only the code is returned; the loop joins the two
    // into the packet.
    client->errorValue = kBadValue;
    return BadValue;
}

int StopRequest(ClientPtr) {
    // Clients the loop already closed are retained records of the test;
    // they must not be freed at the end of the loop.
    for (int i = 1; i < MAXCLIENTS; i++) {
        // Only the table slot is cleared. The record stays with the test, which still reads
        // clientGone from it after the loop.
        if (clients[i] && clients[i]->clientGone) clients[i] = nullptr;
    }
    // The flag is added with OR so that other pending exception bits survive.
    dispatchException = static_cast<char>(dispatchException | DE_TERMINATE);
    return Success;
}

// The 32-byte error packet the loop must write, in the server's order.
Bytes ErrorPacket(int code, int sequence, XID value, int major) {
    // Bytes not set below stay zero, among them byte 0, which marks a packet as an error, and the
    // minor opcode.
    Bytes p(32, 0);
    p[1] = static_cast<unsigned char>(code);
    p[2] = static_cast<unsigned char>(sequence);
    p[3] = static_cast<unsigned char>(sequence >> 8);
    // The low byte goes first: 0xDEADBEEF becomes EF BE AD DE in bytes 4 to 7.
    for (int i = 0; i < 4; i++) p[4 + i] = static_cast<unsigned char>(value >> (8 * i));
    p[10] = static_cast<unsigned char>(major);
    return p;
}

class DispatchLoop : public testing::Test {
protected:
    void SetUp() override {
        ostest::ResetOsState();
        ScreenSaverTime = 0;  // no saver timeout bounds the wait
        static volatile CARD32 noInput[2] = {0, 0};
        SetInputCheck(&noInput[0], &noInput[1]);
        // A terminate flag left from an earlier run would end the loop before it served the test's
        // requests.
        dispatchException = 0;
        ProcVector[kFailingOpcode] = FailingRequest;
        ProcVector[kStopOpcode] = StopRequest;
    }
    void TearDown() override {
        // The table is global, so both opcodes go back to the bad-request handler; this also
        // undoes a handler that a test installed itself.
        ProcVector[kFailingOpcode] = ProcBadRequest;
        ProcVector[kStopOpcode] = ProcBadRequest;
        dispatchException = 0;
    }

    // A client whose record the loop may close but never frees.
    static void Prepare(ostest::TestClient& c) {
        // The loop takes handlers from the client's own vector, so it must point at the table that
        // SetUp changed.
        c.client()->requestVector = ProcVector;
        c.client()->closeDownMode = RetainPermanent;
    }
};

TEST_F(DispatchLoop, ErrorsBecomePacketsAndEndTheTurn) {
    struct Case {
        const char* name;
        std::vector<Bytes> requests;  // the stop request follows
        Bytes expected;
    };
    // Sequence numbers start at 1 and count every request, including those without a reply. In the
    // last case the errors therefore carry 1 and 3, with the NoOperation as number 2.
    const Case cases[] = {
        {"an unused opcode gets BadRequest, minor opcode 0", {Request(120, 1)}, ErrorPacket(BadRequest, 1, 0, 120)},
        {"NoOperation of any length gets no reply", {Request(X_NoOperation, 1), Request(X_NoOperation, 5)}, {}},
        {"the packet carries the handler's value and the request's sequence number",
         {Request(X_NoOperation, 1), Request(X_NoOperation, 1), Request(kFailingOpcode, 1)},
         ErrorPacket(BadValue, 3, kBadValue, kFailingOpcode)},
        {"requests after an error are still served",
         {Request(kFailingOpcode, 1), Request(X_NoOperation, 1), Request(kFailingOpcode, 2)},
         ostest::Join({ErrorPacket(BadValue, 1, kBadValue, kFailingOpcode),
                       ErrorPacket(BadValue, 3, kBadValue, kFailingOpcode)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ostest::TestClient client(1);
        ASSERT_TRUE(client.ok());
        Prepare(client);
        for (const Bytes& r : c.requests) client.Send(r);
        // Everything is queued before the loop starts, which works on one thread because these
        // requests are small. Without the stop request Dispatch would wait for more input and not
        // return.
        client.Send(Request(kStopOpcode, 1));
        Dispatch();
        EXPECT_EQ(dispatchException, DE_TERMINATE);  // termination stays for main
        EXPECT_EQ(client.Receive(), c.expected);
        EXPECT_TRUE(client.client()->clientGone);  // the end of the loop closed it
        // SetUp runs once for the test and not for each case, so the flag and the OS state are
        // reset here before the next client takes index 1.
        dispatchException = 0;
        ostest::ResetOsState();
    }
}

TEST_F(DispatchLoop, LengthLimitIsTheLargestBigRequest) {
    ostest::TestClient client(1);
    ASSERT_TRUE(client.ok());
    Prepare(client);
    // Lengths above 0xFFFF words don't fit the 16-bit length field; the client must have the
    // extended form enabled.
    client.client()->big_requests = TRUE;
    // 8 MB do not fit in the socket: the peer writes while the loop reads.
    std::thread writer([&client] {
        client.Send(ostest::BigRequest(X_NoOperation, 0xFFFFF));   // executed
        client.Send(ostest::BigRequest(X_NoOperation, 0x100000));  // one word too long
        client.Send(Request(kStopOpcode, 1));
    });
    Dispatch();
    writer.join();
    // The single packet carries sequence 2, so the first request ran without an error. That the
    // stop request is understood afterwards shows the loop skipped the oversized body and stayed
    // in step with the stream.
    EXPECT_EQ(client.Receive(), ErrorPacket(BadLength, 2, 0, X_NoOperation));
}

TEST_F(DispatchLoop, FailedConnectionIsClosedInsteadOfAnswered) {
    // The failing client is served first (its descriptor is higher); the
    // other one stops the loop once the first one's connection is gone.
    ostest::TestClient stopper(1);
    ostest::TestClient failing(2);
    ASSERT_TRUE(stopper.ok() && failing.ok());
    Prepare(stopper);
    Prepare(failing);
    // The handler returns an error and marks the connection as failed at the same time; the mark
    // has to win, so BadAlloc must not reach the peer.
    ProcVector[kFailingOpcode] = [](ClientPtr client) {
        MarkClientException(client);  // as a failed write does
        return BadAlloc;
    };
    failing.Send(Request(kFailingOpcode, 1));
    std::thread closer([&] {
        // No error packet: the connection ends at once.
        struct pollfd p {
            failing.peer(), POLLIN, 0
        };
        EXPECT_EQ(poll(&p, 1, 5000), 1);
        unsigned char byte;
        // A read of 0 means end of stream. An error packet would have made it return 1.
        EXPECT_EQ(read(failing.peer(), &byte, 1), 0);
        // Sent only after the connection was seen to end, so the close can't be put down to the
        // loop's own shutdown. The checks above don't abort, so the loop is stopped even when they
        // fail.
        stopper.Send(Request(kStopOpcode, 1));
    });
    Dispatch();
    closer.join();
    EXPECT_EQ(stopper.Receive(), Bytes{});
    EXPECT_TRUE(failing.client()->clientGone);
    failing.Forget();
}

}  // namespace
