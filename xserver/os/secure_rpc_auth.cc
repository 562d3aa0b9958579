#include "os/secure_rpc_auth.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "os/access_control.h"
#include "os/authorization.h"

XID rpc_id = kNotAuthorized;

namespace {

// The result code of the last credential check and the refusal texts built
// from it or from the principal.
int why = kAuthFailed;
char rpc_error[305];

constexpr CARD32 kFlavourDes = 3;
constexpr CARD32 kMaxAuthBytes = 400;

struct XfreeDeleter {
    void operator()(void* p) const { Xfree(p); }
};

// Reads big-endian words and opaque bodies from a byte range; any read
// past its end fails.
struct XdrReader {
    const unsigned char* at;
    const unsigned char* end;

    [[nodiscard]] bool Word(CARD32* out) {
        if (end - at < 4) return false;
        *out = CARD32{at[0]} << 24 | CARD32{at[1]} << 16 | CARD32{at[2]} << 8 | at[3];
        at += 4;
        return true;
    }

    // One opaque authentication record: flavour, length, padded body.
    [[nodiscard]] bool OpaqueAuth(CARD32* flavour) {
        CARD32 length = 0;
        if (!Word(flavour) || !Word(&length) || length > kMaxAuthBytes) return false;
        const size_t padded = pad_to_4(length);
        if (static_cast<size_t>(end - at) < padded) return false;
        at += padded;
        return true;
    }
};

bool CheckNetName(const unsigned char* addr, int length, pointer closure) {
    const auto* principal = static_cast<const char*>(closure);
    return length >= 0 && std::strlen(principal) == static_cast<size_t>(length) &&
           std::memcmp(addr, principal, static_cast<size_t>(length)) == 0;
}

}  // namespace

const char* authdes_ezdecode(const char* data, unsigned length, int* why_out) {
    *why_out = kAuthFailed;
    if (!data || length == 0) return nullptr;
    // Work on a private copy: the records are read where they lie.
    std::unique_ptr<unsigned char, XfreeDeleter> copy(static_cast<unsigned char*>(Xalloc(length)));
    if (!copy) return nullptr;
    std::memcpy(copy.get(), data, length);

    XdrReader reader{copy.get(), copy.get() + length};
    CARD32 credential = 0;
    CARD32 verifier = 0;
    if (!reader.OpaqueAuth(&credential) || !reader.OpaqueAuth(&verifier)) return nullptr;
    if (credential != kFlavourDes) {
        *why_out = kAuthTooWeak;
        return nullptr;
    }
    // FIXME: verifying a DES credential needs the platform's RPC key
    // services, which this server does not use: it stays a failure.
    return nullptr;
}

void SecureRPCInit() {
    if (rpc_id == kNotAuthorized) (void)AddAuthorization(9, "SUN-DES-1", 0, nullptr);
}

int SecureRPCAdd(unsigned short data_length, const char* data, XID id) {
    // Clients cannot add hosts, so a principal given here is never stored.
    if (data_length) (void)AddHost(nullptr, kFamilyNetname, data_length, data);
    rpc_id = id;
    return 1;
}

XID SecureRPCCheck(unsigned short data_length, const char* data, ClientPtr, const char** reason) {
    if (rpc_id == kNotAuthorized) {
        if (reason) *reason = "Secure RPC authorization not initialized";
        return kNotAuthorized;
    }
    const char* principal = authdes_ezdecode(data, data_length, &why);
    if (!principal) {
        std::snprintf(rpc_error, sizeof rpc_error, "Unable to authenticate secure RPC client (why=%d)", why);
        if (reason) *reason = rpc_error;
        return kNotAuthorized;
    }
    if (ForEachHostInFamily(kFamilyNetname, CheckNetName, const_cast<char*>(principal))) return rpc_id;
    std::snprintf(rpc_error, sizeof rpc_error, "Principal \"%.*s\" is not authorized to connect", 255, principal);
    if (reason) *reason = rpc_error;
    return kNotAuthorized;
}

int SecureRPCReset() {
    rpc_id = kNotAuthorized;
    return 1;
}

XID SecureRPCToID(unsigned short, const char*) {
    return rpc_id;
}

int SecureRPCFromID(XID, unsigned short*, const char**) {
    return 0;
}

int SecureRPCRemove(unsigned short, const char*) {
    return 0;
}
