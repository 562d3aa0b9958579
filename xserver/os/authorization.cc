/*
 * Finds the authorization protocol a client names and passes its data to that protocol's procedure
 * through a table of function pointers. The entry points that take a name share one lookup and
 * refuse unknown names and oversized data before calling a protocol; AuthorizationFromID instead
 * asks the rows in turn. CheckAuthorization also refreshes the host access list, whatever the
 * outcome of the check.
 */
#include "os/authorization.h"

#include <cstring>

#include "dix/resources.h"
#include "os/cookie_auth.h"
#include "os/access_control.h"
#include "os/secure_rpc_auth.h"

// Each count must equal the length of its name, since the lookup compares exactly that many bytes.
// The order matters to AuthorizationFromID, where the first row that knows an identifier wins.
const AuthorizationProtocol protocols[kNumAuthorizationProtocols] = {
    {18, "MIT-MAGIC-COOKIE-1", MitAddCookie, MitCheckCookie, MitResetCookie, MitToID, MitFromID, MitRemoveCookie},
    {9, "SUN-DES-1", SecureRPCAdd, SecureRPCCheck, SecureRPCReset, SecureRPCToID, SecureRPCFromID, SecureRPCRemove},
};

const char* authorization_file = nullptr;
Bool ShouldLoadAuth = TRUE;

namespace {

// The row whose name is exactly the name_length bytes at name, or null: a
// name that only starts like a protocol's matches nothing.
const AuthorizationProtocol* FindProtocol(unsigned name_length, const char* name) {
    // A client that offers no authorization sends an empty name and matches no protocol.
    if (name_length == 0 || !name) return nullptr;
    for (const AuthorizationProtocol& protocol : protocols) {
        if (protocol.name_length == name_length && std::memcmp(protocol.name, name, name_length) == 0) {
            return &protocol;
        }
    }
    return nullptr;
}

// Protocol data lengths travel in 16 bits.
constexpr unsigned kMaxDataLength = 0xFFFF;

}  // namespace

XID CheckAuthorization(unsigned int name_length, const char* name, unsigned int data_length, const char* data,
                       ClientPtr client, const char** reason) {
    // Every attempt puts the machine's own addresses back into the access
    // list, so that local clients are admitted by host.
    EnableLocalHost();
    const AuthorizationProtocol* protocol = FindProtocol(name_length, name);
    // The length is narrowed to 16 bits below; without this test 65537 would arrive as 1. This
    // return leaves *reason as the caller set it.
    if (!protocol || data_length > kMaxDataLength) return kNotAuthorized;
    return protocol->Check(static_cast<unsigned short>(data_length), data, client, reason);
}

void ResetAuthorization() {
    for (const AuthorizationProtocol& protocol : protocols) {
        if (protocol.Reset) (void)protocol.Reset();
    }
    ShouldLoadAuth = TRUE;
}

int AddAuthorization(unsigned name_length, const char* name, unsigned data_length, const char* data) {
    const AuthorizationProtocol* protocol = FindProtocol(name_length, name);
    if (!protocol || !protocol->Add || data_length > kMaxDataLength) return 0;
    // The identifier is made only after the checks have passed, so a refused call uses none.
    return protocol->Add(static_cast<unsigned short>(data_length), data, FakeClientID(0));
}

int RemoveAuthorization(unsigned name_length, const char* name, unsigned data_length, const char* data) {
    const AuthorizationProtocol* protocol = FindProtocol(name_length, name);
    if (!protocol || !protocol->Remove || data_length > kMaxDataLength) return 0;
    return protocol->Remove(static_cast<unsigned short>(data_length), data);
}

XID AuthorizationToID(unsigned name_length, const char* name, unsigned data_length, const char* data) {
    const AuthorizationProtocol* protocol = FindProtocol(name_length, name);
    if (!protocol || !protocol->ToID || data_length > kMaxDataLength) return kNotAuthorized;
    return protocol->ToID(static_cast<unsigned short>(data_length), data);
}

int AuthorizationFromID(XID id, unsigned short* name_length, const char** name, unsigned short* data_length,
                        const char** data) {
    for (const AuthorizationProtocol& protocol : protocols) {
        // FromID fills in the data outputs itself; the name is set only on a match. It points to
        // the table's own string, so the caller must not free it.
        if (protocol.FromID && protocol.FromID(id, data_length, data)) {
            *name_length = protocol.name_length;
            *name = protocol.name;
            return 1;
        }
    }
    return 0;
}

void InitAuthorization(const char* file_name) {
    // Only the pointer is kept, so the string must outlive its use.
    authorization_file = file_name;
}
