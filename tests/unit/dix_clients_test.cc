// Client records and connection setup: the refusal's one-byte reason
// length, and the slot a new client takes while a retained record holds a
// lower one.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/clients.h"

#include <string>

#include "dix/resources.h"
#include "os_test_conn.h"

namespace {

using ostest::Bytes;
using ostest::TestClient;

class Clients : public testing::Test {
protected:
    void SetUp() override {
        ostest::ResetOsState();
        server = ClientRecord{};
        serverClient = &server;
        clients[0] = &server;
        currentMaxClients = 1;
        ASSERT_TRUE(InitClientResources(&server));
    }
    void TearDown() override {
        FreeAllResources();
        clients[0] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
        ostest::ResetOsState();
    }
    ClientRecord server{};
};

// The refusal as the client must read it: prefix in its byte order, the
// reason cut to 255 bytes, zero padding to four.
Bytes ExpectedRefusal(const std::string& reason, bool msbFirst) {
    const size_t length = std::min<size_t>(reason.size(), 255);
    const unsigned units = static_cast<unsigned>((length + 3) / 4);
    Bytes out = {0, static_cast<unsigned char>(length)};
    for (unsigned v : {11u, 0u, units}) {
        if (msbFirst) {
            out.push_back(static_cast<unsigned char>(v >> 8));
            out.push_back(static_cast<unsigned char>(v));
        } else {
            out.push_back(static_cast<unsigned char>(v));
            out.push_back(static_cast<unsigned char>(v >> 8));
        }
    }
    out.insert(out.end(), reason.begin(), reason.begin() + static_cast<long>(length));
    out.resize(8 + units * 4, 0);
    return out;
}

TEST_F(Clients, RefusalSendsAtMost255BytesOfItsReason) {
    struct Case {
        const char* name;
        std::string reason;
        bool swapped;
    };
    const Case cases[] = {
        {"a short reason", "Protocol version mismatch", false},
        {"a 300-byte reason is cut to 255", std::string(300, 'r'), false},
        {"a 300-byte reason to a byte-swapped client", std::string(300, 's'), true},
        {"exactly 255 bytes", std::string(255, 't'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClient tc(3);
        ASSERT_TRUE(tc.ok());
        tc.client()->swapped = c.swapped;
        EXPECT_EQ(SendConnSetup(tc.client(), c.reason.c_str()), -1);
        EXPECT_EQ(tc.client()->noClientException, -1);
        FlushAllOutput();
        EXPECT_EQ(tc.Receive(1000), ExpectedRefusal(c.reason, c.swapped));
    }
}

TEST_F(Clients, ANewClientTakesTheFirstEmptySlot) {
    // Slot 1 holds a client retained across a reset; the next free index
    // still starts at 1.
    TestClient connection(100);
    ASSERT_TRUE(connection.ok());
    clients[100] = nullptr;  // only its connection is used
    currentMaxClients = 2;
    ClientRecord retained{};
    retained.index = 1;
    retained.clientGone = TRUE;
    retained.clientState = ClientStateRetained;
    clients[1] = &retained;
    ResetClientTableForGeneration();

    ClientPtr client = NextAvailableClient(connection.oc());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->index, 2);
    EXPECT_EQ(client->clientAsMask, XID{2} << 22);
    EXPECT_EQ(clients[2], client);
    EXPECT_EQ(currentMaxClients, 3);
    EXPECT_EQ(clientTable[2].bucketCount, INITBUCKETS);

    FreeClientResources(client);
    clients[2] = nullptr;
    Xfree(client);
    clients[1] = nullptr;
}

}  // namespace
