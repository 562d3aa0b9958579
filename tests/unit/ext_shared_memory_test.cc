// MIT-SHM in process: the Attach permission rule over owner, group and
// other bits with and without a peer identity, the peer identity of local
// and TCP sockets, and what QueryVersion offers when a screen has no
// shared-pixmap procedure or asks for another pixmap format.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cfb_fixture.h"

#include "dix/extensions.h"
#include "client_records.h"
#include "ext/shared_memory.h"
#include "operating_system.h"
#include "connection_records.h"

namespace {

// The record is value-initialised so that the fields not passed in stay zero, and the mode is cast
// to the field's own type, which differs between platforms.
struct ipc_perm Perm(uid_t uid, gid_t gid, uid_t cuid, gid_t cgid, unsigned mode) {
    struct ipc_perm perm {};
    perm.uid = uid;
    perm.gid = gid;
    perm.cuid = cuid;
    perm.cgid = cgid;
    perm.mode = static_cast<decltype(perm.mode)>(mode);
    return perm;
}

// One class of bits decides alone: owner if the uid matches uid or cuid, else group if the gid
// matches gid or cgid, else other. With mode 0066 and identity 100:200 the owner bits are 0, so
// the attach is refused although the group and other bits would grant it.
TEST(ShmAttach, PermissionFollowsTheSystemVRule) {
    struct Case {
        const char* name;
        unsigned mode;
        bool known;
        uid_t uid;
        gid_t gid;
        // True needs r alone, false needs r and w: the group bits of 0640 satisfy the first and
        // fail the second.
        bool readOnly;
        bool allowed;
    };
    // Segment owner 100:200, created by 101:201.
    const Case cases[] = {
        {"root attaches anything", 0000, true, 0, 0, false, true},
        {"owner read-write by owner bits", 0600, true, 100, 999, false, true},
        {"owner read-only needs r", 0200, true, 100, 999, true, false},
        {"creator judged as owner", 0400, true, 101, 999, true, true},
        {"owner not helped by other bits", 0066, true, 100, 200, true, false},
        {"group member by group bits", 0640, true, 555, 200, true, true},
        {"creator's group by group bits", 0660, true, 555, 201, false, true},
        {"group read-write needs w", 0640, true, 555, 200, false, false},
        {"group not helped by other bits", 0606, true, 555, 200, false, false},
        {"other by other bits", 0604, true, 555, 555, true, true},
        {"other read-write needs r and w", 0602, true, 555, 555, false, false},
        {"no identity: other bits even for the owner's ids", 0600, false, 100, 200, true, false},
        {"no identity: uid 0 is not assumed", 0600, false, 0, 0, false, false},
        {"no identity: other bits grant", 0606, false, 100, 200, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShmAttachPermitted(Perm(100, 200, 101, 201, c.mode), c.known, c.uid, c.gid, c.readOnly), c.allowed);
    }
}

// A client record over one socket of ours.
struct SocketClient {
    ClientConnection connection{};
    ClientRecord client{};
    // The record points into this same object, so a copy would still refer to the original's
    // connection. The descriptor is borrowed: the test closes it.
    explicit SocketClient(int fd) {
        connection.fd = fd;
        client.osPrivate = &connection;
    }
};

TEST(ShmAttach, PeerIdentityOnlyForLocalSockets) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    SocketClient local(pair[0]);
    uid_t uid = 12345;
    gid_t gid = 12345;
    ASSERT_TRUE(ClientPeerIdentity(&local.client, &uid, &gid));
    // This process made both ends of the pair, so the peer's identity is its own effective uid and
    // gid.
    EXPECT_EQ(uid, geteuid());
    EXPECT_EQ(gid, getegid());
    close(pair[0]);
    close(pair[1]);

    // TCP over loopback: no identity, outputs untouched.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 from the zeroed address, so the kernel picks a free one; getsockname
    // then writes it into address for the connect below.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    const int peer = socket(AF_INET, SOCK_STREAM, 0);
    // One thread can play both ends, because the kernel completes the handshake into the listen
    // queue and connect returns before accept is called.
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    SocketClient remote(accepted);
    // The local socket's answer overwrote both variables, so they get fresh, distinct values that
    // any write would disturb.
    uid = 777;
    gid = 888;
    EXPECT_FALSE(ClientPeerIdentity(&remote.client, &uid, &gid));
    EXPECT_EQ(uid, 777u);
    EXPECT_EQ(gid, 888u);
    close(accepted);
    close(peer);
    close(listener);

    // The server's own client has no connection.
    ClientRecord none{};
    // osPrivate is null here, so the lookup has to give up before it reaches a descriptor.
    EXPECT_FALSE(ClientPeerIdentity(&none, &uid, &gid));
}

// Serves only as a non-null CreatePixmap; the test sends no request that would create a pixmap.
PixmapPtr MakeNoPixmap(ScreenPtr, int, int, int, char*) {
    return nullptr;
}

TEST(ShmExtension, SharedPixmapsFollowTheScreenProcedures) {
    constexpr ShmFuncs genericOnly = {.CreatePixmap = nullptr, .PutImage = miShmPutImage};
    constexpr ShmFuncs withPixmaps = {.CreatePixmap = MakeNoPixmap, .PutImage = miShmPutImage};
    struct Case {
        const char* name;
        ShmFuncsPtr funcs;  // null: the framebuffer procedures of the screen set-up
        int format;         // ShmSetPixmapFormat, 0 for none
        bool shared;
        int pixmapFormat;
    };
    const Case cases[] = {
        {"framebuffer screen", nullptr, 0, true, 2},
        {"no CreatePixmap turns shared pixmaps off", &genericOnly, 0, false, 2},
        {"the screen's own format is announced", &withPixmaps, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cfbtest::EightBitScreen s{64, 8};
        // Both settings are made before ShmExtensionInit, so that they count when the offer is
        // worked out; a null or 0 in the case leaves the new screen's defaults in place.
        if (c.funcs) ShmRegisterFuncs(s.screen, c.funcs);
        if (c.format) ShmSetPixmapFormat(s.screen, c.format);
        ShmExtensionInit();
        EXPECT_GE(FindExtension("MIT-SHM", 7), 0);
        EXPECT_EQ(ShmSharedPixmapsOffered(), c.shared);
        EXPECT_EQ(ShmPixmapFormat(), c.pixmapFormat);
        // The extension is taken down while this case's screen still exists, and the next case
        // starts it afresh.
        CloseDownExtensions();
    }
}

}  // namespace
