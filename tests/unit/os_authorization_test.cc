// Connection authorization: which protocol name is recognised and what it
// answers, the cookie store, the hand decoding of SUN-DES-1 credentials,
// SUN-DES-1 following the hosts file across resets, and the decision of
// ClientAuthorized for local and remote peers.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "os/authorization.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core_services.h"
#include "dix/resources.h"
#include "os/cookie_auth.h"
#include "os/access_control.h"
#include "os/secure_rpc_auth.h"
#include "os_test_conn.h"

namespace {

using ostest::TestClient;

constexpr int kIndex = 6;
// The direct calls below pass 16 as its length, so the two must be changed together.
const std::string kCookie = "0123456789abcdef";  // 16 bytes, as clients send

void FreeList(HostEntry** list) {
    while (*list) {
        HostEntry* next = (*list)->next;
        Xfree(*list);
        *list = next;
    }
}

// Each test starts with no cookies, SUN-DES-1 switched off, empty host lists and a server client
// that can hand out identifiers. All of this is global state, which TearDown clears again.
class Authorization : public testing::Test {
protected:
    void SetUp() override {
        ostest::ResetOsState();
        // Identifiers handed out by the protocols come from the server's client.
        server = ClientRecord{};
        serverClient = &server;
        clients[0] = &server;
        ASSERT_TRUE(InitClientResources(&server));
        ResetAuthorization();
        selfhosts = nullptr;
        validhosts = nullptr;
        AccessEnabled = 1;
        LocalHostEnabled = 0;
    }
    void TearDown() override {
        ResetAuthorization();
        FreeList(&selfhosts);
        FreeList(&validhosts);
        AccessEnabled = 1;
        LocalHostEnabled = 0;
        FreeClientResources(&server);
        clients[0] = nullptr;
        serverClient = nullptr;
        for (const std::string& f : files) unlink(f.c_str());
        ostest::ResetOsState();
    }

    // Reads a hosts file with the text, as a generation's reset does.
    void ResetWithHostsFile(const std::string& text) {
        char path[] = "/tmp/os_auth_test_XXXXXX";
        const int fd = mkstemp(path);
        // A fatal failure here only leaves this helper, so the calling test would carry on with
        // the old state.
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        files.emplace_back(path);
        // Authorization is reset before the file is read, because a netname in the file switches
        // SUN-DES-1 on for the new generation and that must outlast the reset.
        ResetAuthorization();
        ResetHostsFromFile(path);
    }

    ClientRecord server{};
    std::vector<std::string> files;
};

// Passes the strings with explicit lengths and no client. The reason is written only when a
// protocol recognises its name and refuses the data, so callers must give it a starting value.
XID Check(const std::string& name, const std::string& data, const char** reason) {
    return CheckAuthorization(static_cast<unsigned>(name.size()), name.data(), static_cast<unsigned>(data.size()),
                              data.data(), nullptr, reason);
}

TEST_F(Authorization, OnlyAnExactProtocolNameGivesAReason) {
    // A starting value that no protocol would produce. It tells a reason that was never written
    // from one that was, which matters for the names that are not recognised.
    const char* const untouched = "untouched";
    struct Case {
        const char* name;
        std::string protocol;
        std::string data;
        const char* reason;
    };
    // A name must match in both length and bytes. The prefix has 16 characters instead of 18, and
    // the name ending in 2 has the right length but differs in its last byte.
    const Case cases[] = {
        {"no name", "", "", untouched},
        {"MIT-MAGIC-COOKIE-1 with 16 bytes", "MIT-MAGIC-COOKIE-1", kCookie, "Invalid MIT-MAGIC-COOKIE-1 key"},
        {"MIT-MAGIC-COOKIE-1 without data", "MIT-MAGIC-COOKIE-1", "", "Invalid MIT-MAGIC-COOKIE-1 key"},
        {"prefix of a protocol name", "MIT-MAGIC-COOKIE", kCookie, untouched},
        {"same length, other name", "MIT-MAGIC-COOKIE-2", kCookie, untouched},
        {"unknown protocol", "XDM-AUTHORIZATION-1", kCookie, untouched},
        {"SUN-DES-1 while no netname is listed", "SUN-DES-1", "anything", "Secure RPC authorization not initialized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Switched off before each case, so the value 1 found after the check must come from that
        // attempt, even when no protocol name was given.
        LocalHostEnabled = 0;
        const char* reason = untouched;
        EXPECT_EQ(Check(c.protocol, c.data, &reason), kNotAuthorized);
        EXPECT_STREQ(reason, c.reason);
        // Every attempt enables the local host for the host check after it.
        EXPECT_EQ(LocalHostEnabled, 1);
    }
}

TEST_F(Authorization, CookieStoreMatchesWholeCookiesOnly) {
    // The identifier 77 is chosen by the test, so the lookups below can show that exactly this
    // cookie was found.
    ASSERT_EQ(MitAddCookie(static_cast<unsigned short>(kCookie.size()), kCookie.data(), 77), 1);
    const char* reason = nullptr;
    EXPECT_EQ(Check("MIT-MAGIC-COOKIE-1", kCookie, &reason), 77u);
    EXPECT_EQ(reason, nullptr);
    // The first 15 bytes are right, but a shorter cookie must not match the start of a stored one.
    EXPECT_EQ(Check("MIT-MAGIC-COOKIE-1", kCookie.substr(0, 15), &reason), kNotAuthorized);
    EXPECT_STREQ(reason, "Invalid MIT-MAGIC-COOKIE-1 key");
    EXPECT_EQ(AuthorizationToID(18, "MIT-MAGIC-COOKIE-1", 16, kCookie.data()), 77u);

    unsigned short nameLength = 0, dataLength = 0;
    const char* name = nullptr;
    const char* data = nullptr;
    // The lookup from identifier to cookie answers pointers with separate lengths, so the strings
    // are built from both and no terminator is assumed.
    ASSERT_EQ(AuthorizationFromID(77, &nameLength, &name, &dataLength, &data), 1);
    EXPECT_EQ(std::string(name, nameLength), "MIT-MAGIC-COOKIE-1");
    EXPECT_EQ(std::string(data, dataLength), kCookie);

    EXPECT_EQ(RemoveAuthorization(18, "MIT-MAGIC-COOKIE-1", 16, kCookie.data()), 1);
    // The cookie is already gone, so a second removal reports 0 instead of succeeding again.
    EXPECT_EQ(RemoveAuthorization(18, "MIT-MAGIC-COOKIE-1", 16, kCookie.data()), 0);
    EXPECT_EQ(Check("MIT-MAGIC-COOKIE-1", kCookie, &reason), kNotAuthorized);

    // A reset forgets every cookie, including one added with a server id.
    ASSERT_EQ(AddAuthorization(18, "MIT-MAGIC-COOKIE-1", 16, kCookie.data()), 1);
    // This time the server picks the identifier, so the test can only require that it is a valid
    // one.
    EXPECT_NE(Check("MIT-MAGIC-COOKIE-1", kCookie, &reason), kNotAuthorized);
    ResetAuthorization();
    EXPECT_EQ(Check("MIT-MAGIC-COOKIE-1", kCookie, &reason), kNotAuthorized);
    // A protocol name the server does not know cannot be given a new authorization.
    EXPECT_EQ(AddAuthorization(4, "NONE", 0, nullptr), 0);
}

// An RPC opaque authentication record: big-endian flavour and length, then
// the body padded to four bytes (the padding may be cut off with cut).
std::string Record(CARD32 flavour, CARD32 length, size_t body, size_t cut = 0) {
    std::string out;
    for (CARD32 word : {flavour, length}) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(word >> shift));
    }
    // The length written in the head and the body actually present are separate, so a record can
    // claim more than it holds. A body of 5 is padded to (5+3) & ~3 = 8 bytes. cut must not exceed
    // the padded size, or the subtraction would wrap.
    out.append(((body + 3) & ~size_t{3}) - cut, 'x');
    return out;
}

TEST_F(Authorization, SunDesCredentialsNeverAuthenticate) {
    struct Case {
        const char* name;
        std::string data;
        int why;
    };
    // Reason 5 goes to whole records whose credential is not flavour 3. Cut or oversized data gets
    // 7, and so does a well-formed DES credential. The length near 4 GiB is there because rounding
    // it up in 32 bits wraps: 0xFFFFFFFF + 3 becomes 2, which rounds to 0 and would pass for an
    // empty body.
    const Case cases[] = {
        {"no data", "", 7},
        {"Unix credential", Record(1, 20, 20) + Record(0, 0, 0), 5},
        {"no credential flavour", Record(0, 0, 0) + Record(0, 0, 0), 5},
        {"DES credential", Record(3, 40, 40) + Record(3, 12, 12), 7},
        {"DES credential with an unpadded body", Record(3, 5, 5) + Record(3, 12, 12), 7},
        {"credential longer than 400 bytes", Record(3, 401, 401) + Record(3, 12, 12), 7},
        {"credential body cut short", Record(1, 20, 20, 4), 7},
        {"verifier missing", Record(1, 20, 20), 7},
        {"verifier length cut short", Record(1, 20, 20) + Record(3, 12, 0).substr(0, 6), 7},
        {"length near 4 GiB", Record(1, 0xFFFFFFFF, 0) + Record(0, 0, 0), 7},
    };
    // Without this, each case would be answered with the "not initialized" reason before its
    // credentials were looked at.
    SecureRPCInit();
    ASSERT_NE(rpc_id, kNotAuthorized);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* reason = nullptr;
        EXPECT_EQ(Check("SUN-DES-1", c.data, &reason), kNotAuthorized);
        // A std::string cannot be built from a null pointer, so a missing reason is compared as an
        // empty one.
        EXPECT_EQ(std::string(reason ? reason : ""),
                  "Unable to authenticate secure RPC client (why=" + std::to_string(c.why) + ")");
    }
}

TEST_F(Authorization, SunDesFollowsTheHostsFileOfEachGeneration) {
    struct Step {
        const char* name;
        std::string hostsFile;
        const char* reason;
    };
    // The steps build on each other: the last one shows that SUN-DES-1, switched on by the two
    // files before it, is off again once a file names no netname.
    const Step steps[] = {
        {"netname listed", "# hosts\nnis:someone@example\n", "Unable to authenticate secure RPC client (why=5)"},
        {"netname through an at sign", "someone@example\n", "Unable to authenticate secure RPC client (why=5)"},
        {"netname gone after the reset", "local:\n", "Secure RPC authorization not initialized"},
    };
    const XID before = rpc_id;
    EXPECT_EQ(before, kNotAuthorized);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ResetWithHostsFile(s.hostsFile);
        const char* reason = nullptr;
        // Two whole records with empty bodies and no DES credential. They are refused either way,
        // so only the reason shows whether SUN-DES-1 is switched on.
        EXPECT_EQ(Check("SUN-DES-1", Record(1, 0, 0) + Record(0, 0, 0), &reason), kNotAuthorized);
        EXPECT_STREQ(reason, s.reason);
    }
}

TEST_F(Authorization, ClientAuthorizedAdmitsByHostWhenNoProtocolDoes) {
    struct Case {
        const char* name;
        // The peer connects from 127.0.0.1. It counts as foreign because the fixture leaves the
        // server's own address list empty.
        bool remote;  // a TCP peer from an address not of this machine
        std::string hostsFile;
        std::string protocol, data;
        const char* reason;  // null: admitted
    };
    const char* const notAuthorized = "Client is not authorized to connect to Server";
    // No cookie is ever stored, so no protocol admits anyone here and the host check decides.
    // Local clients pass because the attempt itself enables the local host. A refused remote
    // client gets the protocol's reason if there is one, otherwise the general message. A listed
    // address is admitted in spite of its wrong cookie.
    const Case cases[] = {
        {"local, cookie", false, "", "MIT-MAGIC-COOKIE-1", kCookie, nullptr},
        {"local, SUN-DES-1", false, "", "SUN-DES-1", "x", nullptr},
        {"local, no name", false, "", "", "", nullptr},
        {"remote, no name", true, "", "", "", notAuthorized},
        {"remote, cookie", true, "", "MIT-MAGIC-COOKIE-1", kCookie, "Invalid MIT-MAGIC-COOKIE-1 key"},
        {"remote, unknown name", true, "", "MIT-MAGIC-COOKIE", kCookie, notAuthorized},
        {"remote, SUN-DES-1", true, "", "SUN-DES-1", "x", "Secure RPC authorization not initialized"},
        {"remote, listed in the hosts file", true, "INET:127.0.0.1\n", "MIT-MAGIC-COOKIE-1", kCookie, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty text still makes a file, just one without hosts. The reset also undoes the
        // local host enabling of the case before.
        ResetWithHostsFile(c.hostsFile);
        TestClient local(kIndex);
        ostest::TcpPeerClient remote(kIndex + 1);
        ASSERT_TRUE(local.ok());
        ASSERT_TRUE(remote.ok());
        ClientPtr client = c.remote ? remote.client() : local.client();
        // A marker that is not 0, so that an identifier written on admission can be told from one
        // left alone on refusal.
        client->osPrivate->auth_id = 12345;
        const char* reason = ClientAuthorized(client, static_cast<unsigned>(c.protocol.size()), c.protocol.data(),
                                              static_cast<unsigned>(c.data.size()), c.data.data());
        // EXPECT_STREQ takes two null pointers as equal and a null against a string as different,
        // so null can stand for "admitted" in the table.
        EXPECT_STREQ(reason, c.reason);
        // Admitted by host: identifier 0; refused: untouched.
        EXPECT_EQ(client->osPrivate->auth_id, c.reason ? 12345u : 0u);
    }
}

}  // namespace
