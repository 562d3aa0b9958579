// The connection layer: the refusal of a full server, closing, the
// authorization audit, the listening sets of the server grab, the gateway
// notice's layout and the display file.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "os/connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "os_test_conn.h"

namespace {

using ostest::Bytes;
using ostest::TestClient;

constexpr int kIndex = 5;

class OsConn : public ::testing::Test {
protected:
    void SetUp() override { ostest::ResetOsState(); }
    void TearDown() override { ostest::ResetOsState(); }
};

CARD32 Word(const unsigned char* p) {
    return CARD32{p[0]} << 24 | CARD32{p[1]} << 16 | CARD32{p[2]} << 8 | p[3];
}

Bytes Refusal(bool msb_first) {
    const unsigned char lsb[8] = {0, 33, 11, 0, 0, 0, 9, 0};
    const unsigned char msb[8] = {0, 33, 0, 11, 0, 0, 0, 9};
    Bytes out(8 + 33 + 3, 0);
    std::memcpy(out.data(), msb_first ? msb : lsb, 8);
    std::memcpy(out.data() + 8, "Maximum number of clients reached", 33);
    return out;
}

TEST_F(OsConn, FullServerRefusesInTheClientsByteOrder) {
    struct Case {
        const char* name;
        Bytes sent;      // what the client sends before the refusal
        Bytes expected;  // what it then receives
        bool done;       // the connection is done with (else its byte is awaited)
    };
    Bytes setupLsb = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes setupMsb = {'B', 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"least significant byte first", setupLsb, Refusal(false), true},
        {"most significant byte first", setupMsb, Refusal(true), true},
        {"byte-order byte alone", {'B'}, Refusal(true), true},
        {"not a byte-order byte: nothing", {'x', 0, 11, 0}, {}, true},
        {"silent client: nothing yet, and no wait", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClient tc(kIndex, false);
        ASSERT_TRUE(tc.ok());
        tc.Send(c.sent);
        EXPECT_EQ(ErrorConnMax(tc.oc()->trans_conn), c.done ? TRUE : FALSE);
        EXPECT_EQ(tc.Receive(), c.expected);
    }
}

TEST_F(OsConn, RefusedClientReadsTheWholeRefusalAfterTheClose) {
    TestClient tc(kIndex, false);
    ASSERT_TRUE(tc.ok());
    // The client's whole setup is already there when the server refuses.
    Bytes setup = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    tc.Send(setup);
    ErrorConnMax(tc.oc()->trans_conn);
    CloseDownFileDescriptor(tc.oc());
    tc.Forget();
    EXPECT_EQ(tc.Receive(1000), Refusal(false));
}

TEST_F(OsConn, CloseDownConnectionFlushesThenForgetsTheConnection) {
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    const int fd = tc.fd();
    const char reply[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(WriteToClient(tc.client(), 5, reply), 5);
    FD_SET(fd, &ClientsWithInput);
    CloseDownConnection(tc.client());
    EXPECT_EQ(tc.client()->osPrivate, nullptr);
    EXPECT_EQ(tc.Receive(1000), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
    for (const fd_set* set : {&AllClients, &AllSockets, &ClientsWithInput, &OutputPending}) {
        EXPECT_FALSE(FD_ISSET(fd, set));
    }
    EXPECT_EQ(ConnectionTranslation[fd], 0);
}

TEST_F(OsConn, HostCheckAdmitsAndEndsTheSetupTimeOut) {
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    tc.oc()->conn_time = 1234;
    EXPECT_EQ(ClientAuthorized(tc.client(), 0, "", 0, ""), nullptr);
    EXPECT_EQ(tc.oc()->conn_time, 0u);
    EXPECT_EQ(AuthorizationIDOfClient(tc.client()), 0u);
}

std::string CaptureStderr(void (*body)(ClientPtr), ClientPtr client) {
    std::fflush(stderr);
    char path[] = "/tmp/os_conn_test_XXXXXX";
    const int file = mkstemp(path);
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    body(client);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    lseek(file, 0, SEEK_SET);
    char chunk[4096];
    ssize_t n;
    while ((n = read(file, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    close(file);
    unlink(path);
    return text;
}

TEST_F(OsConn, AuditNamesThePeer) {
    struct Case {
        const char* name;
        void (*body)(ClientPtr);
        const char* expected;  // after the audit prefix
    };
    const Case cases[] = {
        {"rejected TCP peer",
         [](ClientPtr client) {
             struct sockaddr_in in {};
             in.sin_family = AF_INET;
             in.sin_port = htons(4242);
             inet_pton(AF_INET, "10.1.2.3", &in.sin_addr);
             AuthAudit(client, FALSE, reinterpret_cast<sockaddr*>(&in), sizeof in, 18, "MIT-MAGIC-COOKIE-1", -1);
         },
         "client 5 rejected from IP 10.1.2.3 port 4242\n  Auth name: MIT-MAGIC-COOKIE-1 ID: -1\n"},
        {"local peer let in",
         [](ClientPtr client) {
             struct sockaddr_un un {};
             un.sun_family = AF_UNIX;
             AuthAudit(client, TRUE, reinterpret_cast<sockaddr*>(&un), sizeof un, 0, "", 0);
         },
         "client 5 connected from local host\n"},
        {"unknown family",
         [](ClientPtr client) {
             struct sockaddr other {};
             other.sa_family = AF_APPLETALK;
             AuthAudit(client, FALSE, &other, sizeof other, 0, "", 0);
         },
         "client 5 rejected from unknown address\n"},
    };
    ClientRecord client{};
    client.index = kIndex;
    argvGlobal = nullptr;  // no program name in the prefix
    argcGlobal = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = CaptureStderr(c.body, &client);
        // Each line but the indented one starts with the audit prefix,
        // ending in the process id and the (here empty) program name.
        const std::string prefixEnd = ": " + std::to_string(getpid()) + " : ";
        const size_t at = text.find(prefixEnd);
        ASSERT_EQ(text.compare(0, 7, "AUDIT: "), 0) << text;
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(at + prefixEnd.size()), c.expected);
    }
}

TEST_F(OsConn, ServerGrabListensToTheGrabberAndImperviousClientsOnly) {
    TestClient grabber(3);
    TestClient impervious(4);
    TestClient other(5);
    TestClient turned(6);  // impervious, made pervious during the grab
    ASSERT_TRUE(grabber.ok() && impervious.ok() && other.ok() && turned.ok());
    MakeClientGrabImpervious(impervious.client());
    MakeClientGrabImpervious(turned.client());
    FD_SET(other.fd(), &ClientsWithInput);
    FD_SET(turned.fd(), &ClientsWithInput);

    OnlyListenToOneClient(grabber.client());
    EXPECT_EQ(GrabInProgress, 3);
    auto listened = [](const TestClient& c) { return FD_ISSET(c.fd(), &AllClients) && FD_ISSET(c.fd(), &AllSockets); };
    EXPECT_TRUE(listened(grabber));
    EXPECT_TRUE(listened(impervious));
    EXPECT_TRUE(listened(turned));
    EXPECT_FALSE(listened(other));
    EXPECT_FALSE(FD_ISSET(other.fd(), &ClientsWithInput));  // its input waits for the grab's end

    isItTimeToYield = FALSE;
    MakeClientGrabPervious(turned.client());
    EXPECT_FALSE(listened(turned));
    EXPECT_FALSE(FD_ISSET(turned.fd(), &ClientsWithInput));
    EXPECT_TRUE(isItTimeToYield);

    // A client ignored during the grab and attended again stays unread
    // until the grab ends.
    IgnoreClient(other.client());
    AttendClient(other.client());
    EXPECT_FALSE(listened(other));

    ListenToAllClients();
    EXPECT_EQ(GrabInProgress, 0);
    for (const TestClient* c : {&grabber, &impervious, &other, &turned}) EXPECT_TRUE(listened(*c));
    EXPECT_TRUE(FD_ISSET(other.fd(), &ClientsWithInput));
    EXPECT_TRUE(FD_ISSET(turned.fd(), &ClientsWithInput));
}

TEST_F(OsConn, IgnoredClientKeepsItsPendingInput) {
    struct Case {
        const char* name;
        bool hadInput;
    };
    const Case cases[] = {{"with a complete request", true}, {"without", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ostest::ResetOsState();
        TestClient tc(kIndex);
        ASSERT_TRUE(tc.ok());
        if (c.hadInput) FD_SET(tc.fd(), &ClientsWithInput);
        IgnoreClient(tc.client());
        EXPECT_TRUE(isItTimeToYield);
        EXPECT_FALSE(FD_ISSET(tc.fd(), &AllClients));
        EXPECT_FALSE(FD_ISSET(tc.fd(), &ClientsWithInput));
        AttendClient(tc.client());
        EXPECT_TRUE(FD_ISSET(tc.fd(), &AllClients));
        EXPECT_EQ(FD_ISSET(tc.fd(), &ClientsWithInput) != 0, c.hadInput);
    }
}

TEST_F(OsConn, GatewayNoticeLayout) {
    struct Case {
        const char* name;
        const char* displayName;
        int count;
        CARD32 countWord;
    };
    const Case cases[] = {
        {"ready, no clients", "h:3.0", 0, 0},
        {"one client", "h:3.0", 1, 1},
        {"failure mark", "h:3.0", -1, 0xFFFFFFFF},
        {"unknown host", ":12.0", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t L = std::strlen(c.displayName);
        unsigned char notice[128];
        std::memset(notice, 0xEE, sizeof notice);
        ASSERT_EQ(BuildGatewayNotice(c.displayName, c.count, notice), L + 45);
        EXPECT_EQ(Word(notice), L + 41);
        const CARD32 fixed[] = {4, 3, 1, 25, 4, 2, 1};
        for (size_t i = 0; i < 7; i++) EXPECT_EQ(Word(notice + 4 + 4 * i), fixed[i]) << "word " << i + 1;
        EXPECT_EQ(Word(notice + 32), c.countWord);
        EXPECT_EQ(Word(notice + 36), 2u);
        EXPECT_EQ(Word(notice + 40), L + 1);
        EXPECT_EQ(std::memcmp(notice + 44, c.displayName, L + 1), 0);
        EXPECT_EQ(notice[L + 45], 0xEE);  // nothing written past the notice
    }
}

TEST_F(OsConn, DisplayFileIsWrittenOnceAndMissingDirectoriesAreSkipped) {
    char dir[] = "/tmp/os_conn_test_dir_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::snprintf(display, sizeof display, "%s", "7");
    char host[1025] = "";
    gethostname(host, sizeof host);

    char path[1025];
    std::snprintf(path, sizeof path, "%s/display", dir);
    const std::string file = path;
    QzCreateDisplayfile(path);
    EXPECT_STREQ(path, "");  // emptied: later generations write nothing
    FILE* f = std::fopen(file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[1100] = "";
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    EXPECT_EQ(std::string(line), std::string(host) + ":7.0\n");

    char missing[1025];
    std::snprintf(missing, sizeof missing, "%s/no/such/dir/display", dir);
    QzCreateDisplayfile(missing);
    EXPECT_STREQ(missing, "");

    unlink(file.c_str());
    rmdir(dir);
    std::snprintf(display, sizeof display, "%s", "1");
}

}  // namespace
