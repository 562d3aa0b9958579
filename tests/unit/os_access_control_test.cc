// Host access control: hosts-file lines, the host check of connecting
// peers, who may change the access list, and the ChangeHosts, ListHosts and
// SetAccessControl requests in both byte orders, judged against bytes built
// here from the X11 wire layout.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "os/access_control.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core_services.h"
#include "dix/resources.h"
#include "dix/swap_requests.h"
#include "os/authorization.h"
#include "os/secure_rpc_auth.h"
#include "os_test_conn.h"
#include "request_driver.h"

namespace {

using ostest::Bytes;
using ostest::TestClient;
using requestdriver::Wire;

// Slot for the test's client. Slot 0 belongs to the server's own client, and the next slot up is
// used when a test needs a TCP client at the same time.
constexpr int kIndex = 4;

// A host as a test states it.
struct Host {
    // The numbers seen here are 0 for Internet, 1 for DECnet, 252 for the local host and 254 for a
    // netname. The address is raw bytes, empty for the local host.
    int family;
    std::string addr;
    bool operator==(const Host&) const = default;
};

std::string Inet(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return std::string(reinterpret_cast<const char*>(&a), 4);
}

// Copies the entries in list order, head first, so tests can compare order as well as content.
// Each address is taken by its length and never read as a terminated string.
std::vector<Host> ListOf(const HostEntry* list) {
    std::vector<Host> out;
    for (; list; list = list->next) {
        out.push_back(
            {list->family, std::string(reinterpret_cast<const char*>(list->addr), static_cast<size_t>(list->len))});
    }
    return out;
}

// The next pointer is read before the entry is freed, and the caller's head ends up null, so
// calling it again on the same list does nothing.
void FreeList(HostEntry** list) {
    while (*list) {
        HostEntry* next = (*list)->next;
        Xfree(*list);
        *list = next;
    }
}

// Builds a list whose head is hosts[0].
void SetList(HostEntry** list, const std::vector<Host>& hosts) {
    FreeList(list);
    // Each entry is pushed on the front, so walking backwards leaves hosts[0] at the head. A
    // failed assertion here returns from this helper only; the calling test goes on.
    for (auto it = hosts.rbegin(); it != hosts.rend(); ++it) {
        HostEntry* host = MakeHost(static_cast<int>(it->addr.size()));
        ASSERT_NE(host, nullptr);
        host->family = static_cast<short>(it->family);
        host->len = static_cast<short>(it->addr.size());
        std::memcpy(host->addr, it->addr.data(), it->addr.size());
        host->next = *list;
        *list = host;
    }
}

// Gives each test empty host lists, access control switched on and a server client of its own. The
// lists, the flags and the dispatch tables are globals, so what SetUp changes TearDown must put
// back, or later tests would inherit it.
class HostAccess : public testing::Test {
protected:
    void SetUp() override {
        ostest::ResetOsState();
        // Both tables are saved whole before the entries for these requests are replaced. TearDown
        // copies them back.
        std::memcpy(savedProcs, ProcVector, sizeof savedProcs);
        std::memcpy(savedReplies, ReplySwapVector, sizeof savedReplies);
        ProcVector[X_ChangeHosts] = ProcChangeHosts;
        ProcVector[X_ListHosts] = ProcListHosts;
        ProcVector[X_SetAccessControl] = ProcChangeAccessControl;
        // A swapped client gets its ListHosts reply through this table, so without the entry the
        // reply tests in the other byte order could not work.
        ReplySwapVector[X_ListHosts] = SListHostsReply;
        // SUN-DES-1 takes an identifier of the server's own client.
        server = ClientRecord{};
        serverClient = &server;
        clients[0] = &server;
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(InitClientResources(&server));
        selfhosts = nullptr;
        validhosts = nullptr;
        AccessEnabled = 1;
        LocalHostEnabled = 0;
        UsingXdmcp = 0;
        defeatAccessControl = 0;
    }
    void TearDown() override {
        ResetAuthorization();
        FreeList(&selfhosts);
        FreeList(&validhosts);
        AccessEnabled = 1;
        LocalHostEnabled = 0;
        UsingXdmcp = 0;
        defeatAccessControl = 0;
        FreeClientResources(&server);
        // These globals point into the fixture object, which is about to be destroyed.
        clients[0] = nullptr;
        serverClient = nullptr;
        std::memcpy(ProcVector, savedProcs, sizeof savedProcs);
        std::memcpy(ReplySwapVector, savedReplies, sizeof savedReplies);
        ostest::ResetOsState();
    }

    // A hosts file with the text; removed at the end of the test.
    std::string HostsFile(const std::string& text) {
        // A writable array, because mkstemp replaces the X characters in place with the name it
        // chose. The checks below are EXPECT ones, since ASSERT cannot be used in a function that
        // returns a value.
        char path[] = "/tmp/os_acces_test_XXXXXX";
        const int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        files.emplace_back(path);
        return path;
    }

    // Runs one request (in the client's byte order; its length field gives
    // req_len) and answers the result and what was written back.
    static int Run(ClientPtr client, ProcFunc handler, const Bytes& request, Bytes* answer = nullptr,
                   TestClient* tc = nullptr) {
        // The ListHosts test expects this sequence number in its replies. The request length comes
        // from the request's own length field, so a test can send a wrong length simply by writing
        // it there.
        client->sequence = 0x2345;
        const int result =
            requestdriver::RunRequest(client, handler, request, requestdriver::LengthField(request, client->swapped));
        // A caller that passes tc must pass answer as well, because the answer is written without
        // a check.
        if (tc) *answer = requestdriver::Answer(*tc);
        return result;
    }

    // Builds a request whose length field matches its bytes: 8 fixed bytes plus the address,
    // rounded up to units of four. A 4-byte address gives (8+4+3)/4 = 3 units and "a@b" also gives
    // 3. extraUnits adds that many units to the field and as many zero bytes to the end, so the
    // request is too long but consistent.
    static Bytes ChangeHosts(bool msb, int mode, int family, const std::string& addr, int extraUnits = 0) {
        Wire w(msb);
        const unsigned units = static_cast<unsigned>((8 + addr.size() + 3) / 4 + extraUnits);
        w.u8(X_ChangeHosts).u8(mode).u16(units).u8(family).u8(0).u16(static_cast<unsigned>(addr.size()));
        w.text(addr).pad().zeros(4 * static_cast<size_t>(extraUnits));
        return w.out;
    }

    ~HostAccess() override {
        for (const std::string& f : files) unlink(f.c_str());
    }

    // serverClient and clients[0] point at this record between SetUp and TearDown.
    ClientRecord server{};
    ProcFunc savedProcs[256];
    ReplySwapFunc savedReplies[256];
    std::vector<std::string> files;
};

TEST_F(HostAccess, HostsFileLinesBecomeEntriesNewestFirst) {
    // With "nis:" in front, 115 characters make 119, which is where the reader cuts the line. The
    // remaining "b@c" is then read as a line of its own and becomes a netname because of its at
    // sign.
    const std::string longNetname(115, 'a');
    struct Case {
        const char* name;
        std::string text;  // empty: no file at all
        std::vector<Host> hosts;
        bool secureRpc;  // SUN-DES-1 switched on
    };
    // The last line of a file ends up at the head of the list. A repeated line is dropped where it
    // reappears, so in the duplicate case the local host stays ahead of 10.1.2.3. The first case
    // has an at sign inside a comment, which must not switch SUN-DES-1 on.
    const Case cases[] = {
        {"comment, local host and addresses",
         "# not a host: someone@example\nlocal:\nINET:127.0.0.1\n10.1.2.3\n",
         {{0, Inet("10.1.2.3")}, {0, Inet("127.0.0.1")}, {252, ""}},
         false},
        {"prefixes in any case, names keep theirs",
         "LOCAL:\ninet:10.0.0.7\nNIS:Someone@Example\n",
         {{254, "Someone@Example"}, {0, Inet("10.0.0.7")}, {252, ""}},
         true},
        {"an at sign makes a netname", "user@host.example\n", {{254, "user@host.example"}}, true},
        {"an entry is kept once", "10.1.2.3\nlocal:\n10.1.2.3\nlocal:\n", {{252, ""}, {0, Inet("10.1.2.3")}}, false},
        {"a long line goes on as the next piece",
         "nis:" + longNetname + "b@c\n",
         {{254, "b@c"}, {254, longNetname}},
         true},
        {"empty lines and the rest of a local line name nothing", "\n\nlocal:whatever\n", {{252, ""}}, false},
        {"no file", "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAuthorization();
        // Each value is the opposite of what the reset must leave behind, and the list holds a
        // stale host, so a reset that skipped one of them would show.
        AccessEnabled = 0;
        LocalHostEnabled = 1;
        SetList(&validhosts, {{0, Inet("10.200.0.1")}});
        // The temporary string lives until the end of the whole statement, so the pointer stays
        // valid during the call.
        ResetHostsFromFile(c.text.empty() ? "/nonexistent/qz.hosts" : HostsFile(c.text).c_str());
        EXPECT_EQ(ListOf(validhosts), c.hosts);
        EXPECT_EQ(rpc_id != kNotAuthorized, c.secureRpc);
        EXPECT_EQ(AccessEnabled, 1);
        EXPECT_EQ(LocalHostEnabled, 0);
    }
}

TEST_F(HostAccess, HostsFileNameIsBounded) {
    char name[64];
    EXPECT_TRUE(HostsFileName("1", name, sizeof name));
    EXPECT_STREQ(name, "/etc/X1.hosts");
    // A name of 200 digits cannot fit the 64-byte buffer. The result must be false with an empty
    // name, not a cut-off path that might name some other file.
    const std::string longDisplay(200, '9');
    EXPECT_FALSE(HostsFileName(longDisplay.c_str(), name, sizeof name));
    EXPECT_STREQ(name, "");
    // Even when no file name can be formed, the old list has to go; otherwise hosts of the last
    // generation would stay admitted.
    SetList(&validhosts, {{0, Inet("10.200.0.1")}});
    ResetHosts(longDisplay.c_str());
    EXPECT_EQ(validhosts, nullptr);
}

TEST_F(HostAccess, InvalidHostDecidesByFamilyAndList) {
    struct Case {
        const char* name;
        int sa_family;
        const char* dotted;  // Internet peers
        int length;          // address length given to the check
        int accessEnabled, localHostEnabled;
        std::vector<Host> valid;
        int expected;  // 0 allowed, 1 refused
    };
    const int in = sizeof(sockaddr_in);
    const int un = sizeof(sockaddr_un);
    const Case cases[] = {
        {"local socket, local host enabled", AF_UNIX, nullptr, un, 1, 1, {}, 0},
        {"local socket, list holds an own address", AF_UNIX, nullptr, un, 1, 0, {{0, Inet("127.0.0.1")}}, 0},
        {"local socket, list holds no own address", AF_UNIX, nullptr, un, 1, 0, {{0, Inet("10.1.2.3")}}, 1},
        {"empty address counts as local", AF_INET, nullptr, 0, 1, 0, {}, 1},
        {"empty address, local host enabled", AF_INET, nullptr, 0, 1, 1, {}, 0},
        {"listed Internet peer", AF_INET, "10.1.2.3", in, 1, 1, {{0, Inet("10.1.2.3")}}, 0},
        {"unlisted Internet peer", AF_INET, "10.1.2.4", in, 1, 1, {{0, Inet("10.1.2.3")}}, 1},
        {"own address, not listed", AF_INET, "127.0.0.1", in, 1, 1, {}, 1},
        {"access control off lets anyone in", AF_INET, "10.1.2.4", in, 0, 0, {}, 0},
        {"truncated Internet address", AF_INET, "10.1.2.3", in - 1, 1, 1, {{0, Inet("10.1.2.3")}}, 1},
        {"other family", AF_INET6, nullptr, sizeof(sockaddr_in6), 1, 1, {}, 1},
    };
    SetList(&selfhosts, {{252, ""}, {0, Inet("127.0.0.1")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sockaddr_storage peer{};
        peer.ss_family = static_cast<sa_family_t>(c.sa_family);
        // Only the Internet cases with a dotted address fill this in; the rest of the peer record
        // stays zero.
        if (c.dotted) inet_pton(AF_INET, c.dotted, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr);
        AccessEnabled = c.accessEnabled;
        LocalHostEnabled = c.localHostEnabled;
        SetList(&validhosts, c.valid);
        EXPECT_EQ(InvalidHost(&peer, c.length), c.expected);
    }
}

TEST_F(HostAccess, LocalHostComesBackWithEveryEnable) {
    SetList(&selfhosts, {{252, ""}, {0, Inet("127.0.0.1")}});
    SetList(&validhosts, {{0, Inet("10.1.2.3")}});
    EnableLocalHost();
    EnableLocalHost();
    EXPECT_EQ(LocalHostEnabled, 1);
    // The own hosts are pushed on the front one by one, so they appear in reverse order, and the
    // second call adds nothing.
    EXPECT_EQ(ListOf(validhosts), (std::vector<Host>{{0, Inet("127.0.0.1")}, {252, ""}, {0, Inet("10.1.2.3")}}));
    DisableLocalHost();
    EXPECT_EQ(LocalHostEnabled, 0);
    // Disabling takes out the server's own hosts and leaves the other entry in place.
    EXPECT_EQ(ListOf(validhosts), (std::vector<Host>{{0, Inet("10.1.2.3")}}));
    // After this call enabling the local host has no effect, on the flag or on the list.
    AccessUsingXdmcp();
    EnableLocalHost();
    EXPECT_EQ(LocalHostEnabled, 0);
    EXPECT_EQ(ListOf(validhosts), (std::vector<Host>{{0, Inet("10.1.2.3")}}));
}

TEST_F(HostAccess, DefineSelfListsTheMachinesAddressesOnce) {
    // A set, because two interfaces may carry the same address while the server's list must hold
    // it once.
    std::set<std::string> expected;
    ifaddrs* all = nullptr;
    ASSERT_EQ(getifaddrs(&all), 0);
    for (ifaddrs* i = all; i; i = i->ifa_next) {
        // An interface can have no address at all, so the pointer is checked before the family is
        // read.
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
            expected.insert(
                std::string(reinterpret_cast<const char*>(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr), 4));
        }
    }
    freeifaddrs(all);

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    DefineSelf(fd);
    // The second call must not add the addresses again; the insert check below would report a
    // repeated one.
    DefineSelf(fd);
    close(fd);
    const std::vector<Host> self = ListOf(selfhosts);
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.front(), (Host{252, ""}));
    std::set<std::string> found;
    // Starts after the local host entry at the head. The other entries must all be family 0, so
    // their addresses can be compared directly with the IPv4 ones collected above.
    for (size_t i = 1; i < self.size(); i++) {
        EXPECT_EQ(self[i].family, 0);
        EXPECT_TRUE(found.insert(self[i].addr).second) << "listed twice";
    }
    EXPECT_EQ(found, expected);
}

TEST_F(HostAccess, ChangeHostsNeverAddsAndRemovesOnlyValidHosts) {
    struct Case {
        const char* name;
        int mode, family;
        std::string addr;
        int extraUnits;
        int result;
        // Looked at only for BadValue. A bad mode or an unknown family is reported as itself. For
        // the 6-byte Internet address and the DECnet one it is the address length: 6 and 2.
        XID errorValue;
        std::vector<Host> after;
        int localHostEnabled;
    };
    // One entry of each family, so a deletion that compared only the family or only the address
    // would disturb the wrong one.
    const std::vector<Host> before = {{0, Inet("10.1.2.3")}, {252, ""}, {254, "a@b"}};
    const Case cases[] = {
        {"insert is refused for every client", HostInsert, 0, Inet("10.7.7.7"), 0, BadAccess, 0, before, 1},
        {"mode 2", 2, 0, Inet("10.1.2.3"), 0, BadValue, 2, before, 1},
        {"Internet address of 6 bytes", HostDelete, 0, "\x0a\x01\x02\x03\x04\x05", 0, BadValue, 6, before, 1},
        {"DECnet address", HostDelete, 1, "\x01\x02", 0, BadValue, 2, before, 1},
        {"unknown family", HostDelete, 5, "x", 0, BadValue, 5, before, 1},
        {"listed Internet address", HostDelete, 0, Inet("10.1.2.3"), 0, Success, 0, {{252, ""}, {254, "a@b"}}, 1},
        {"unlisted Internet address", HostDelete, 0, Inet("10.9.9.9"), 0, Success, 0, before, 1},
        {"netname", HostDelete, 254, "a@b", 0, Success, 0, {{0, Inet("10.1.2.3")}, {252, ""}}, 1},
        {"local host also turns it off", HostDelete, 252, "", 0, Success, 0, {{0, Inet("10.1.2.3")}, {254, "a@b"}}, 0},
        {"one unit longer than the address", HostDelete, 0, Inet("10.1.2.3"), 1, BadLength, 0, before, 1},
    };
    // Requests for a swapped client are written most significant byte first and the others least
    // significant byte first, which fits a server running on a little-endian machine.
    for (bool msb : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (msb ? " (swapped client)" : ""));
            TestClient tc(kIndex);
            ASSERT_TRUE(tc.ok());
            tc.client()->swapped = msb;
            // List and flag are set up again for every case, since successful deletions change
            // them. Deleting a host that is not listed also succeeds and leaves the list as it
            // was.
            SetList(&validhosts, before);
            LocalHostEnabled = 1;
            EXPECT_EQ(Run(tc.client(), msb ? SProcChangeHosts : ProcChangeHosts,
                          ChangeHosts(msb, c.mode, c.family, c.addr, c.extraUnits)),
                      c.result);
            if (c.result == BadValue) {
                EXPECT_EQ(tc.client()->errorValue, c.errorValue);
            }
            EXPECT_EQ(ListOf(validhosts), c.after);
            EXPECT_EQ(LocalHostEnabled, c.localHostEnabled);
        }
        SCOPED_TRACE(msb ? "header only, swapped client" : "header only");
        ClientRecord bare{};
        bare.swapped = msb;
        // One unit is shorter than the fixed part of the request. The client has no connection and
        // so is not local, yet the answer is BadLength and not BadAccess: the length is judged
        // first.
        EXPECT_EQ(Run(&bare, msb ? SProcChangeHosts : ProcChangeHosts, Wire(msb).u8(X_ChangeHosts).u8(1).u16(1).out),
                  BadLength);
    }
}

TEST_F(HostAccess, OnlyClientsOfThisMachineChangeAccess) {
    struct Case {
        const char* name;
        bool tcp;            // else a local-socket client
        bool loopbackIsOwn;  // 127.0.0.1 is among the server's addresses
        int defeat;
        int result;
    };
    const Case cases[] = {
        {"local socket", false, false, 0, Success},
        {"TCP from an address of another machine", true, false, 0, BadAccess},
        {"TCP from an own address", true, true, 0, Success},
        {"access control defeated", true, false, 1, Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClient local(kIndex);
        // This peer comes from 127.0.0.1. Whether it counts as this machine depends only on the
        // own addresses set below, so one real connection can play both parts.
        ostest::TcpPeerClient remote(kIndex + 1, ClientStateRunning);
        ASSERT_TRUE(local.ok());
        ASSERT_TRUE(remote.ok());
        ClientPtr client = c.tcp ? remote.client() : local.client();
        SetList(&selfhosts,
                c.loopbackIsOwn ? std::vector<Host>{{252, ""}, {0, Inet("127.0.0.1")}} : std::vector<Host>{{252, ""}});
        SetList(&validhosts, {{0, Inet("10.1.2.3")}});
        defeatAccessControl = c.defeat;
        AccessEnabled = 1;
        // Defeating access control does not make a client local. In the last case this is false
        // although both requests succeed.
        EXPECT_EQ(LocalClient(client), c.tcp ? c.loopbackIsOwn : true);
        EXPECT_EQ(Run(client, ProcChangeHosts, ChangeHosts(false, HostDelete, 0, Inet("10.1.2.3"))), c.result);
        // The list held only the deleted host, so it is empty exactly when the request went
        // through.
        EXPECT_EQ(validhosts == nullptr, c.result == Success);
        EXPECT_EQ(Run(client, ProcChangeAccessControl, Wire(false).u8(X_SetAccessControl).u8(DisableAccess).u16(1).out),
                  c.result);
        EXPECT_EQ(AccessEnabled, c.result == Success ? 0 : 1);
    }
    // A client without a connection is not on this machine.
    ClientRecord gone{};
    EXPECT_FALSE(LocalClient(&gone));
    // A null client is authorized, unlike a client record that merely lacks a connection, which is
    // not even local.
    EXPECT_TRUE(AuthorizedClient(nullptr));
}

TEST_F(HostAccess, ListHostsAnswersInBothByteOrders) {
    struct Case {
        const char* name;
        std::vector<Host> hosts;
        int accessEnabled;
    };
    const Case cases[] = {
        {"no hosts", {}, 1},
        {"addresses of 4, 5 and 0 bytes", {{0, Inet("10.1.2.3")}, {254, "a@b.c"}, {252, ""}}, 1},
        {"access control off", {{254, "someone@example"}}, 0},
    };
    for (bool msb : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (msb ? " (swapped client)" : ""));
            TestClient tc(kIndex);
            ASSERT_TRUE(tc.ok());
            tc.client()->swapped = msb;
            SetList(&validhosts, c.hosts);
            AccessEnabled = c.accessEnabled;

            // Each entry is a 4-byte head and the address padded to four bytes. Addresses of 4, 5
            // and 0 bytes take 8, 12 and 4 bytes, 24 in all, so the reply's length field is 6
            // units.
            Wire entries(msb);
            for (const Host& h : c.hosts) {
                entries.u8(h.family).u8(0).u16(static_cast<unsigned>(h.addr.size())).text(h.addr).pad();
            }
            Wire expected(msb);
            expected.u8(X_Reply).u8(c.accessEnabled).u16(0x2345).u32(static_cast<CARD32>(entries.out.size() / 4));
            // The 22 zero bytes fill the fixed part of the reply up to 32 bytes.
            expected.u16(static_cast<unsigned>(c.hosts.size())).zeros(22);
            expected.out.insert(expected.out.end(), entries.out.begin(), entries.out.end());

            Bytes answer;
            const Bytes request = Wire(msb).u8(X_ListHosts).u8(0).u16(1).out;
            // The swapped path goes through the general handler for simple requests, which relies
            // on the ProcVector entry set up by the fixture.
            EXPECT_EQ(Run(tc.client(), msb ? SProcSimpleReq : ProcListHosts, request, &answer, &tc), Success);
            EXPECT_EQ(answer, expected.out);
            // The stored entries keep the server's order.
            EXPECT_EQ(ListOf(validhosts), c.hosts);

            // The request is a bare header, so a second unit makes it too long. It must be refused
            // without any bytes being sent.
            const Bytes tooLong = Wire(msb).u8(X_ListHosts).u8(0).u16(2).zeros(4).out;
            EXPECT_EQ(Run(tc.client(), msb ? SProcSimpleReq : ProcListHosts, tooLong, &answer, &tc), BadLength);
            EXPECT_TRUE(answer.empty());
        }
    }
}

TEST_F(HostAccess, SwappedHostListStopsAtTheEndOfItsData) {
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    // One whole entry of 4 address bytes, then a head claiming 5 bytes with
    // only 2 present: both heads are swapped, nothing past the data is read.
    const size_t size = 8 + 6;
    // Allocated at exactly the 14 bytes of data, with no slack after the short second entry.
    auto* data = static_cast<unsigned char*>(Xalloc(size));
    const unsigned char bytes[size] = {0, 0, 4, 0, 10, 1, 2, 3, 254, 0, 5, 0, 'a', '@'};
    std::memcpy(data, bytes, size);
    SLHostsExtend(tc.client(), static_cast<int>(size), data);
    // Output is buffered, so it has to be flushed before the test reads from its end of the
    // connection. The 14 bytes arrive padded to 16.
    FlushAllOutput();
    const Bytes expected = {0, 0, 0, 4, 10, 1, 2, 3, 254, 0, 0, 5, 'a', '@', 0, 0};
    EXPECT_EQ(tc.Receive(0), expected);
    Xfree(data);
}

TEST_F(HostAccess, SetAccessControlLastsUntilTheNextGeneration) {
    struct Case {
        const char* name;
        int mode;
        unsigned units;
        int result;
        int accessEnabled;
    };
    // The order matters, because each case starts from the state the one before it left. The
    // refused requests follow a disable and must keep the 0, and the last disable leaves access
    // control off for the reset after the loop.
    const Case cases[] = {
        {"disable", DisableAccess, 1, Success, 0},       {"mode 2", 2, 1, BadValue, 0},
        {"length 2", EnableAccess, 2, BadLength, 0},     {"enable", EnableAccess, 1, Success, 1},
        {"disable again", DisableAccess, 1, Success, 0},
    };
    for (bool msb : {false, true}) {
        AccessEnabled = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (msb ? " (swapped client)" : ""));
            TestClient tc(kIndex);
            ASSERT_TRUE(tc.ok());
            tc.client()->swapped = msb;
            const Bytes request = Wire(msb).u8(X_SetAccessControl).u8(c.mode).u16(c.units).zeros(4 * (c.units - 1)).out;
            EXPECT_EQ(Run(tc.client(), msb ? SProcSimpleReq : ProcChangeAccessControl, request), c.result);
            if (c.result == BadValue) {
                EXPECT_EQ(tc.client()->errorValue, static_cast<XID>(c.mode));
            }
            EXPECT_EQ(AccessEnabled, c.accessEnabled);
        }
        // Stands for the start of a new generation, here without a hosts file: access control is
        // on again although a client had just switched it off.
        ResetHostsFromFile(nullptr);
        EXPECT_EQ(AccessEnabled, 1);
    }
}

}  // namespace
