// The reply of an extension's version query that carries nothing but the
// two version numbers, and its writer: 16-bit numbers for SHAPE, XC-MISC
// and XC-APPGROUP, one-byte numbers for SYNC and Multi-Buffering.
#ifndef QZ_XSERVER_EXT_VERSION_REPLIES_H
#define QZ_XSERVER_EXT_VERSION_REPLIES_H

#include <X11/Xproto.h>

#include "dix/swap_requests.h"
#include "client_records.h"
#include "operating_system.h"

// 32 bytes: reply code, unused byte, sequence number, length 0, the major
// and the minor version, unused bytes to the end.
template <typename Version>
struct VersionReply {
    static_assert(sizeof(Version) == 1 || sizeof(Version) == 2);
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    Version majorVersion;
    Version minorVersion;
    CARD8 pad[24 - 2 * sizeof(Version)];
};
static_assert(sizeof(VersionReply<CARD8>) == 32);
static_assert(sizeof(VersionReply<CARD16>) == 32);

// Answers the client's version query with major and minor; for a
// byte-swapped client the sequence number, the length and 16-bit version
// numbers are swapped. The client's exception value.
template <typename Version>
int WriteVersionReply(ClientPtr client, Version major, Version minor) {
    VersionReply<Version> reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.majorVersion = major;
    reply.minorVersion = minor;
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length);
        if constexpr (sizeof(Version) == 2) SwapFields(reply.majorVersion, reply.minorVersion);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

#endif
