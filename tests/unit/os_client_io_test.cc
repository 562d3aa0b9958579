// Request framing and reply output over a real socket: the reader's
// framing of split, packed, big and oversized requests, the turn limit,
// fake and reset requests, padding, held-back output and write-blocked
// clients.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "os_test_conn.h"

#include <algorithm>
#include <thread>

namespace {

using ostest::BigRequest;
using ostest::Bytes;
using ostest::Join;
using ostest::Request;
using ostest::TestClient;

constexpr int kIndex = 5;

class OsIo : public ::testing::Test {
protected:
    void SetUp() override { ostest::ResetOsState(); }
    void TearDown() override { ostest::ResetOsState(); }
};

Bytes Prefix(const Bytes& bytes, size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n));
}
Bytes Suffix(const Bytes& bytes, size_t n) {
    return Bytes(bytes.begin() + static_cast<long>(n), bytes.end());
}

// A read that finds nothing resets the turn count, so each test starts a
// fresh turn.
void StartTurn(TestClient& c) {
    ASSERT_EQ(ReadRequestFromClient(c.client()), 0);
    isItTimeToYield = FALSE;
}

TEST_F(OsIo, FramesRequestsAsTheyArrive) {
    struct Step {
        Bytes send;         // what the peer sends before this read
        int result;         // ReadRequestFromClient's answer
        CARD32 reqLen = 0;  // the client's request length when result > 0
        int opcode = -1;    // first byte of the request buffer when result > 0
        bool closePeer = false;
    };
    struct Case {
        const char* name;
        bool bigRequests;
        bool swapped;
        std::vector<Step> steps;
    };
    const Bytes three = Request(11, 3);
    const Bytes bigThree = BigRequest(23, 3);
    const Case cases[] = {
        {"header split across reads",
         false,
         false,
         {{Prefix(Request(10, 2), 2), 0}, {Suffix(Request(10, 2), 2), 8, 2, 10}}},
        {"body split across reads", false, false, {{Prefix(three, 6), 0}, {Suffix(three, 6), 12, 3, 11}}},
        {"several requests in one read",
         false,
         false,
         {{Join({Request(1, 1), Request(2, 2), Request(3, 3)}), 4, 1, 1}, {{}, 8, 2, 2}, {{}, 12, 3, 3}, {{}, 0}}},
        {"zero length is passed on as length 0 and skipped by one word",
         false,
         false,
         {{Join({Request(5, 0), Request(6, 1)}), 4, 0, 5}, {{}, 4, 1, 6}}},
        {"swapped client's length", false, true, {{Request(22, 3, true), 12, 3, 22}}},
        {"big form", true, false, {{BigRequest(20, 5), 20, 4, 20}}},
        {"big form of a swapped client", true, true, {{BigRequest(21, 5, true), 20, 4, 21}}},
        {"big header split across reads", true, false, {{Prefix(bigThree, 6), 0}, {Suffix(bigThree, 6), 12, 2, 23}}},
        {"length 0 is not big without big requests", false, false, {{BigRequest(24, 3), 4, 0, 24}}},
        {"big length over the 4 MB maximum closes", true, false, {{BigRequest(25, 0x100001, false, true), -1}}},
        {"big length 0 closes", true, false, {{BigRequest(26, 0), -1}}},
        {"big length 1 closes", true, false, {{BigRequest(27, 1), -1}}},
        {"end of file closes", false, false, {{{}, -1, 0, -1, true}}},
        {"end of file after half a request closes", false, false, {{Prefix(three, 5), 0}, {{}, -1, 0, -1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClient tc(kIndex);
        ASSERT_TRUE(tc.ok());
        tc.client()->big_requests = c.bigRequests;
        tc.client()->swapped = c.swapped;
        for (size_t i = 0; i < c.steps.size(); i++) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (!step.send.empty()) tc.Send(step.send);
            if (step.closePeer) tc.ClosePeer();
            const int result = ReadRequestFromClient(tc.client());
            ASSERT_EQ(result, step.result);
            if (result > 0) {
                EXPECT_EQ(tc.client()->req_len, step.reqLen);
                EXPECT_EQ(static_cast<unsigned char>(tc.client()->requestBuffer[0]), step.opcode);
            }
        }
    }
}

TEST_F(OsIo, BigRequestIsFoldedIntoAnOrdinaryHeader) {
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    tc.client()->big_requests = TRUE;
    constexpr unsigned kWords = 70000;  // beyond the 16-bit length
    const Bytes big = BigRequest(30, kWords);

    std::thread writer([&] { tc.Send(big); });
    int result = 0;
    for (int tries = 0; tries < 10000 && result == 0; tries++) {
        struct pollfd p {
            tc.fd(), POLLIN, 0
        };
        poll(&p, 1, 100);
        result = ReadRequestFromClient(tc.client());
    }
    writer.join();

    ASSERT_EQ(result, static_cast<int>(kWords * 4));
    EXPECT_EQ(tc.client()->req_len, kWords - 1);
    const auto* req = reinterpret_cast<const unsigned char*>(tc.client()->requestBuffer);
    EXPECT_EQ(req[0], 30);
    EXPECT_EQ(req[2], 0);
    EXPECT_EQ(req[3], 0);
    // The body follows the folded 4-byte header, unmoved.
    EXPECT_EQ(std::memcmp(req + 4, big.data() + 8, big.size() - 8), 0);

    // The buffer that grew for it shrinks back once the next read comes in.
    tc.Send(Request(31, 1));
    ASSERT_EQ(ReadRequestFromClient(tc.client()), 4);
    EXPECT_EQ(static_cast<unsigned char>(tc.client()->requestBuffer[0]), 31);
    EXPECT_EQ(tc.oc()->input->size, kBufferSize);
}

TEST_F(OsIo, TurnEndsAfterTenRequests) {
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    StartTurn(tc);
    Bytes eleven;
    for (int i = 0; i < 11; i++) eleven = Join({eleven, Request(static_cast<unsigned char>(100 + i), 1)});
    tc.Send(eleven);

    int served = 0;
    while (!isItTimeToYield) {
        ASSERT_EQ(ReadRequestFromClient(tc.client()), 4);
        served++;
    }
    EXPECT_EQ(served, 10);
    // The eleventh is complete and waits for the next turn.
    EXPECT_TRUE(FD_ISSET(tc.fd(), &ClientsWithInput));
    isItTimeToYield = FALSE;
    ASSERT_EQ(ReadRequestFromClient(tc.client()), 4);
    EXPECT_EQ(static_cast<unsigned char>(tc.client()->requestBuffer[0]), 110);
    EXPECT_TRUE(isItTimeToYield);
    EXPECT_FALSE(FD_ISSET(tc.fd(), &ClientsWithInput));
}

TEST_F(OsIo, DrainedBufferPassesToTheNextReader) {
    TestClient a(kIndex);
    TestClient b(kIndex + 1);
    ASSERT_TRUE(a.ok() && b.ok());
    a.Send(Request(1, 2));
    ASSERT_EQ(ReadRequestFromClient(a.client()), 8);  // a's buffer is now empty
    b.Send(Request(2, 3));
    ASSERT_EQ(ReadRequestFromClient(b.client()), 12);
    EXPECT_EQ(static_cast<unsigned char>(b.client()->requestBuffer[0]), 2);
    EXPECT_EQ(a.oc()->input, nullptr);  // taken back from a
    // a frames its next request from a fresh buffer.
    a.Send(Request(3, 1));
    ASSERT_EQ(ReadRequestFromClient(a.client()), 4);
    EXPECT_EQ(static_cast<unsigned char>(a.client()->requestBuffer[0]), 3);
}

// A buffer that was drained and then filled again is its owner's: another
// client's read must not take it while requests wait in it.
TEST_F(OsIo, RefilledBufferKeepsItsUnreadRequests) {
    TestClient a(kIndex);
    TestClient b(kIndex + 1);
    ASSERT_TRUE(a.ok() && b.ok());
    a.Send(Request(1, 1));
    ASSERT_EQ(ReadRequestFromClient(a.client()), 4);  // drained
    a.Send(Join({Request(2, 1), Request(3, 2)}));
    ASSERT_EQ(ReadRequestFromClient(a.client()), 4);  // request 2; request 3 waits
    // a's turn ends here (an error, say); b is served next.
    b.Send(Request(4, 1));
    ASSERT_EQ(ReadRequestFromClient(b.client()), 4);
    ASSERT_NE(a.oc()->input, nullptr);
    ASSERT_EQ(ReadRequestFromClient(a.client()), 8);
    EXPECT_EQ(static_cast<unsigned char>(a.client()->requestBuffer[0]), 3);
}

TEST_F(OsIo, FakeRequestIsReadAheadOfTheConnectionPrefix) {
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    // Connection setup: a 4-byte fake header makes the 12-byte prefix the
    // body of a 4-word request.
    const char fake[4] = {1, 0, 4, 0};
    ASSERT_TRUE(InsertFakeRequest(tc.client(), fake, 4));
    EXPECT_FALSE(FD_ISSET(tc.fd(), &ClientsWithInput));  // the prefix has not come yet
    const Bytes prefix = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    tc.Send(prefix);
    ASSERT_EQ(ReadRequestFromClient(tc.client()), 16);
    char* req = tc.client()->requestBuffer;
    EXPECT_EQ(req[0], 1);
    EXPECT_EQ(req[4], 'l');

    // The setup handler rewrites the header and has the request read again.
    req[0] = 2;
    ResetCurrentRequest(tc.client());
    EXPECT_TRUE(FD_ISSET(tc.fd(), &ClientsWithInput));
    EXPECT_TRUE(isItTimeToYield);
    ASSERT_EQ(ReadRequestFromClient(tc.client()), 16);
    EXPECT_EQ(tc.client()->requestBuffer[0], 2);
    EXPECT_EQ(tc.client()->requestBuffer[4], 'l');
}

TEST_F(OsIo, ResetBigRequestIsReadAgainAsSent) {
    struct Case {
        const char* name;
        bool swapped;
        bool grabWaiter;  // put back, then ignored until attended again
    };
    const Case cases[] = {
        {"ordinary client", false, false},
        {"swapped client", true, false},
        {"grab waiter keeps it until attended", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ostest::ResetOsState();
        TestClient tc(kIndex);
        ASSERT_TRUE(tc.ok());
        tc.client()->big_requests = TRUE;
        tc.client()->swapped = c.swapped;
        tc.Send(Join({BigRequest(40, 2, c.swapped), Request(41, 1, c.swapped)}));
        ASSERT_EQ(ReadRequestFromClient(tc.client()), 8);
        EXPECT_EQ(tc.client()->req_len, 1u);

        ResetCurrentRequest(tc.client());
        EXPECT_TRUE(FD_ISSET(tc.fd(), &ClientsWithInput));
        if (c.grabWaiter) {
            IgnoreClient(tc.client());
            EXPECT_FALSE(FD_ISSET(tc.fd(), &ClientsWithInput));
            EXPECT_FALSE(FD_ISSET(tc.fd(), &AllClients));
            AttendClient(tc.client());
            EXPECT_TRUE(FD_ISSET(tc.fd(), &ClientsWithInput));
            EXPECT_TRUE(FD_ISSET(tc.fd(), &AllClients));
        }

        ASSERT_EQ(ReadRequestFromClient(tc.client()), 8);
        EXPECT_EQ(tc.client()->req_len, 1u);
        EXPECT_EQ(tc.client()->requestBuffer[0], 40);
        ASSERT_EQ(ReadRequestFromClient(tc.client()), 4);
        EXPECT_EQ(tc.client()->requestBuffer[0], 41);
    }
}

TEST_F(OsIo, RepliesArePaddedWithZeros) {
    struct Case {
        const char* name;
        std::vector<size_t> writes;  // sizes of consecutive writes
    };
    const Case cases[] = {
        {"1 byte", {1}},
        {"3 bytes", {3}},
        {"whole word", {4}},
        {"5 bytes become 8", {5}},
        {"writes keep their order and each is padded", {3, 5, 8, 1}},
        {"larger than the buffer goes out directly", {10001}},
        {"buffered bytes precede a large write", {6, 9999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClient tc(kIndex);
        ASSERT_TRUE(tc.ok());
        Bytes expected;
        unsigned char next = 1;
        for (size_t size : c.writes) {
            Bytes data(size);
            for (auto& byte : data) {  // never 0, so padding stands out
                byte = next;
                next = next == 255 ? 1 : static_cast<unsigned char>(next + 1);
            }
            ASSERT_EQ(WriteToClient(tc.client(), static_cast<int>(size), data.data()), static_cast<int>(size));
            expected.insert(expected.end(), data.begin(), data.end());
            expected.resize(pad_to_4(expected.size()), 0);
        }
        FlushAllOutput();
        EXPECT_EQ(tc.Receive(1000), expected);
        EXPECT_EQ(tc.oc()->output, nullptr);  // returned to the free list once empty
    }
}

TEST_F(OsIo, OutputWaitsWhileTheClientHasRequestsToServe) {
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    const char reply[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(WriteToClient(tc.client(), 8, reply), 8);
    FD_SET(tc.fd(), &ClientsWithInput);
    FlushAllOutput();
    EXPECT_TRUE(tc.Receive().empty());
    EXPECT_TRUE(FD_ISSET(tc.fd(), &OutputPending));
    EXPECT_TRUE(NewOutputPending);

    FD_CLR(tc.fd(), &ClientsWithInput);
    FlushAllOutput();
    EXPECT_EQ(tc.Receive(1000), Bytes(reply, reply + 8));
}

TEST_F(OsIo, WriteBlockedClientKeepsItsOutputInOrder) {
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    // A small socket buffer so that the peer, which does not read, blocks
    // the server early.
    const int small = 4096;
    setsockopt(tc.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    constexpr size_t kTotal = 100 * 1024;
    constexpr size_t kChunk = 1000;  // not a multiple of 4: padding is interleaved
    Bytes expected;
    bool blocked = false;
    for (size_t sent = 0; sent < kTotal; sent += kChunk) {
        Bytes chunk(kChunk);
        for (size_t i = 0; i < kChunk; i++) chunk[i] = static_cast<unsigned char>((sent + i) % 251 + 1);
        ASSERT_EQ(WriteToClient(tc.client(), kChunk, chunk.data()), static_cast<int>(kChunk));
        expected.insert(expected.end(), chunk.begin(), chunk.end());
        expected.resize(pad_to_4(expected.size()), 0);
        FlushAllOutput();
        blocked = blocked || FD_ISSET(tc.fd(), &ClientsWriteBlocked);
    }
    ASSERT_TRUE(blocked);
    ASSERT_TRUE(AnyClientsWriteBlocked);
    ASSERT_NE(tc.oc()->output, nullptr);
    EXPECT_EQ(tc.client()->noClientException, Success);
    const int unsent = tc.oc()->output->count - tc.oc()->output->start;
    EXPECT_GT(unsent, 0);
    EXPECT_GE(tc.oc()->output->size, tc.oc()->output->count);

    // The peer reads again; as its socket turns writable the wait moves it
    // to the pending set and the next flush writes more.
    Bytes received;
    for (int rounds = 0; rounds < 100000 && received.size() < expected.size(); rounds++) {
        Bytes got = tc.Receive(10);
        received.insert(received.end(), got.begin(), got.end());
        if (FD_ISSET(tc.fd(), &ClientsWriteBlocked)) {
            FD_CLR(tc.fd(), &ClientsWriteBlocked);
            AnyClientsWriteBlocked = !FdSetIsEmpty(&ClientsWriteBlocked);
            FD_SET(tc.fd(), &OutputPending);
            NewOutputPending = TRUE;
        }
        FlushAllOutput();
    }
    ASSERT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_FALSE(AnyClientsWriteBlocked);
}

// Looking ahead in the buffer returns the complete requests after the
// current one as they lie there, and nothing past what has arrived.
TEST_F(OsIo, PeekNextRequestWalksTheCompleteRequestsAhead) {
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    tc.client()->big_requests = TRUE;
    const Bytes partial = Request(14, 2);
    tc.Send(Join({Request(11, 2), Request(12, 3), BigRequest(13, 3), Request(15, 1), Prefix(partial, 6)}));
    ASSERT_EQ(ReadRequestFromClient(tc.client()), 8);

    xReq* second = PeekNextRequest(nullptr, tc.client());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->reqType, 12);
    xReq* big = PeekNextRequest(second, tc.client());
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->reqType, 13);
    EXPECT_EQ(big->length, 0);  // its wire form: the 32-bit length follows
    xReq* fourth = PeekNextRequest(big, tc.client());
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->reqType, 15);
    // The next one has 6 of its 8 bytes: not complete, and nothing is read.
    EXPECT_EQ(PeekNextRequest(fourth, tc.client()), nullptr);
    // A pointer that does not lie in the client's buffer names nothing.
    xReq outside{};
    EXPECT_EQ(PeekNextRequest(&outside, tc.client()), nullptr);

    // The reader still goes on with the request after the current one.
    ASSERT_EQ(ReadRequestFromClient(tc.client()), 12);
    EXPECT_EQ(tc.client()->requestBuffer[0], 12);
}

// Skipping makes the given request the last one read: reading goes on after
// it, the skipped requests count in the sequence, and the callback hears.
TEST_F(OsIo, SkipRequestsGoesOnAfterTheGivenRequest) {
    struct Heard {
        xReq* req = nullptr;
        ClientPtr client = nullptr;
        int numskipped = -1;
    } heard;
    auto listen = [](CallbackListPtr*, pointer closure, pointer data) {
        const auto* info = static_cast<const SkippedRequestInfoRec*>(data);
        *static_cast<Heard*>(closure) = Heard{info->req, info->client, info->numskipped};
    };
    InitCallbackManager();
    ASSERT_TRUE(AddCallback(&SkippedRequestsCallback, listen, &heard));

    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    tc.Send(Join({Request(21, 1), Request(22, 2), Request(23, 1), Request(24, 3)}));
    ASSERT_GT(ReadRequestFromClient(tc.client()), 0);
    tc.client()->sequence = 7;
    xReq* third = PeekNextRequest(PeekNextRequest(nullptr, tc.client()), tc.client());
    ASSERT_NE(third, nullptr);
    SkipRequests(third, tc.client(), 2);
    EXPECT_EQ(heard.req, third);
    EXPECT_EQ(heard.client, tc.client());
    EXPECT_EQ(heard.numskipped, 2);
    EXPECT_EQ(tc.client()->sequence, 9);
    EXPECT_TRUE(FD_ISSET(tc.fd(), &ClientsWithInput));
    ASSERT_EQ(ReadRequestFromClient(tc.client()), 12);
    EXPECT_EQ(tc.client()->requestBuffer[0], 24);

    // Skipping to the last request held leaves nothing to serve.
    tc.Send(Join({Request(25, 1), Request(26, 1)}));
    ASSERT_GT(ReadRequestFromClient(tc.client()), 0);
    xReq* last = PeekNextRequest(nullptr, tc.client());
    ASSERT_NE(last, nullptr);
    SkipRequests(last, tc.client(), 1);
    EXPECT_FALSE(FD_ISSET(tc.fd(), &ClientsWithInput));
    EXPECT_EQ(tc.client()->sequence, 10);
    // And a request outside the buffer is ignored.
    xReq outside{};
    SkipRequests(&outside, tc.client(), 5);
    EXPECT_EQ(tc.client()->sequence, 10);
    InitCallbackManager();
}

// A client that asks for full-screen images and does not read: the server
// stops reading its requests once the unsent output passes the bound, keeps
// every reply, and serves the rest once the client reads again.
TEST_F(OsIo, ClientPastTheOutputBoundIsNotReadUntilItDrains) {
    constexpr int kRequests = 300;
    constexpr size_t kImageBytes = 1280 * 1024;
    constexpr size_t kReplyBytes = 32 + kImageBytes;
    constexpr size_t kChunk = 7680;  // six rows of the screen, as GetImage writes them
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    Bytes requests;
    for (int i = 0; i < kRequests; i++) {
        const Bytes r = Request(73, 5);
        requests.insert(requests.end(), r.begin(), r.end());
    }
    tc.Send(requests);

    // Reply n: a 32-byte head naming n, then chunk k filled with n + k.
    auto chunkByte = [](int n, size_t k) { return static_cast<unsigned char>(n * 7 + k + 1); };
    int answered = 0;
    size_t mostUnsent = 0;
    size_t mostAllocated = 0;
    auto serveTurn = [&] {
        isItTimeToYield = FALSE;
        while (!isItTimeToYield) {
            if (ReadRequestFromClient(tc.client()) <= 0) break;
            unsigned char head[32] = {1};
            head[2] = static_cast<unsigned char>(answered);
            head[3] = static_cast<unsigned char>(answered >> 8);
            ASSERT_EQ(WriteToClient(tc.client(), sizeof head, head), 32);
            unsigned char chunk[kChunk];
            for (size_t k = 0; k * kChunk < kImageBytes; k++) {
                const size_t n = std::min(kChunk, kImageBytes - k * kChunk);
                std::memset(chunk, chunkByte(answered, k), n);
                ASSERT_EQ(WriteToClient(tc.client(), static_cast<int>(n), chunk), static_cast<int>(n));
            }
            answered++;
            if (const ConnectionOutputBuffer* co = tc.oc()->output) {
                mostUnsent = std::max(mostUnsent, static_cast<size_t>(co->count - co->start));
                mostAllocated = std::max(mostAllocated, static_cast<size_t>(co->size));
            }
        }
        FlushAllOutput();
    };

    // The client does not read: a few turns reach the bound and stop there.
    for (int turn = 0; turn < 50; turn++) serveTurn();
    ASSERT_TRUE(FD_ISSET(tc.fd(), &OutputHeldClients));
    const int heldAt = answered;
    EXPECT_GT(heldAt, 0);
    EXPECT_LT(heldAt, kRequests);
    EXPECT_LE(mostUnsent, kMaxClientOutputBytes + kReplyBytes);
    EXPECT_LE(mostAllocated, kMaxClientOutputBytes + kReplyBytes);
    EXPECT_EQ(ReadRequestFromClient(tc.client()), 0);
    EXPECT_EQ(answered, heldAt);
    EXPECT_EQ(tc.client()->noClientException, Success);

    // The client reads: every reply arrives whole and in order.
    Bytes pending;
    int checked = 0;
    size_t offset = 0;  // bytes of the current reply already checked
    for (int rounds = 0; rounds < 1000000 && checked < kRequests; rounds++) {
        Bytes got = tc.Receive(0);
        for (unsigned char byte : got) {
            bool ok;
            if (offset < 32) {
                ok = offset == 0   ? byte == 1
                     : offset == 2 ? byte == static_cast<unsigned char>(checked)
                     : offset == 3 ? byte == static_cast<unsigned char>(checked >> 8)
                                   : byte == 0;
            } else {
                ok = byte == chunkByte(checked, (offset - 32) / kChunk);
            }
            ASSERT_TRUE(ok) << "reply " << checked << " byte " << offset;
            if (++offset == kReplyBytes) {
                offset = 0;
                checked++;
            }
        }
        if (FD_ISSET(tc.fd(), &ClientsWriteBlocked)) {
            FD_CLR(tc.fd(), &ClientsWriteBlocked);
            AnyClientsWriteBlocked = !FdSetIsEmpty(&ClientsWriteBlocked);
            FD_SET(tc.fd(), &OutputPending);
            NewOutputPending = TRUE;
        }
        FlushAllOutput();
        serveTurn();
    }
    EXPECT_EQ(checked, kRequests);
    EXPECT_EQ(answered, kRequests);
    EXPECT_LE(mostUnsent, kMaxClientOutputBytes + kReplyBytes);
    EXPECT_FALSE(FD_ISSET(tc.fd(), &OutputHeldClients));
}

// A reply larger than the bound is taken whole, and the next request waits.
TEST_F(OsIo, ReplyLargerThanTheBoundIsKeptWhole) {
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    tc.Send(Join({Request(1, 1), Request(2, 1)}));
    ASSERT_GT(ReadRequestFromClient(tc.client()), 0);
    const size_t size = kMaxClientOutputBytes + kMaxClientOutputBytes / 2;
    Bytes reply(size);
    for (size_t i = 0; i < size; i++) reply[i] = static_cast<unsigned char>(i % 253 + 1);
    ASSERT_EQ(WriteToClient(tc.client(), static_cast<int>(size), reply.data()), static_cast<int>(size));
    FlushAllOutput();
    EXPECT_TRUE(FD_ISSET(tc.fd(), &OutputHeldClients));
    EXPECT_EQ(ReadRequestFromClient(tc.client()), 0);

    // As the client reads, the output drains to the bound and the next
    // request is read; the rest of the reply follows.
    Bytes received;
    bool readNext = false;
    for (int rounds = 0; rounds < 100000 && received.size() < size; rounds++) {
        Bytes got = tc.Receive(10);
        received.insert(received.end(), got.begin(), got.end());
        FD_CLR(tc.fd(), &ClientsWriteBlocked);
        FD_SET(tc.fd(), &OutputPending);
        NewOutputPending = TRUE;
        FlushAllOutput();
        if (!readNext && !FD_ISSET(tc.fd(), &OutputHeldClients)) {
            EXPECT_LE(received.size(), size - kMaxClientOutputBytes);
            ASSERT_GT(ReadRequestFromClient(tc.client()), 0);
            EXPECT_EQ(tc.client()->requestBuffer[0], 2);
            readNext = true;
        }
    }
    EXPECT_TRUE(readNext);
    EXPECT_TRUE(received == reply);
}

TEST_F(OsIo, VanishedPeerClosesTheTransportAndMarksTheClient) {
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    tc.ClosePeer();
    const char reply[32] = {1};
    ASSERT_EQ(WriteToClient(tc.client(), 32, reply), 32);  // buffered
    FlushAllOutput();
    EXPECT_EQ(tc.client()->noClientException, -1);
    EXPECT_EQ(tc.oc()->trans_conn, nullptr);
    // The reader then gives up on it.
    EXPECT_EQ(ReadRequestFromClient(tc.client()), -1);
}

}  // namespace

// Events for a client that reads nothing: once its unsent output passes the
// hard limit it is closed, its output dropped at once rather than kept for
// nobody; nothing more is written for it and none of its requests is read.
namespace {

TEST_F(OsIo, ClientPastTheHardOutputLimitIsDroppedAndMarkedForClosing) {
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    tc.Send(Request(1, 1));
    unsigned char event[32] = {33};
    size_t written = 0;
    while (!tc.oc()->past_output_limit && written <= 2 * kClientOutputHardLimit) {
        ASSERT_EQ(WriteToClient(tc.client(), sizeof event, event), static_cast<int>(sizeof event));
        written += sizeof event;
        // The buffer never holds more than the limit and one event.
        if (const ConnectionOutputBuffer* co = tc.oc()->output) {
            ASSERT_LE(static_cast<size_t>(co->count - co->start), kClientOutputHardLimit + sizeof event);
        }
    }
    ASSERT_TRUE(tc.oc()->past_output_limit);
    EXPECT_GT(written, kClientOutputHardLimit);
    EXPECT_EQ(clientsPastOutputLimit, 1);
    EXPECT_EQ(tc.oc()->output, nullptr);
    EXPECT_FALSE(FD_ISSET(tc.fd(), &OutputPending));
    EXPECT_EQ(tc.client()->noClientException, -1);
    EXPECT_EQ(WriteToClient(tc.client(), sizeof event, event), -1);
    EXPECT_EQ(ReadRequestFromClient(tc.client()), -1);
    // What the socket took before the limit is all the peer gets.
    EXPECT_LT(tc.Receive(0).size(), kClientOutputHardLimit);
}

}  // namespace
