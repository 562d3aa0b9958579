// SUN-DES-1: a secure-RPC DES credential whose principal must be named by
// a netname line of the display's hosts file. The protocol is switched on
// by the first such line of a generation (SecureRPCInit). This server has
// no RPC library: the credential and verifier records are decoded by hand,
// and since the DES credential cannot be verified without one, no client is
// ever authorized by this protocol; the refusal gives the reason.
#ifndef QZ_XSERVER_OS_SECURE_RPC_AUTH_H
#define QZ_XSERVER_OS_SECURE_RPC_AUTH_H

#include "operating_system.h"

// The identifier the protocol hands out, ~0 while it is off.
extern XID rpc_id;

// Switches the protocol on once per generation (from the hosts file).
void SecureRPCInit();

int SecureRPCAdd(unsigned short data_length, const char* data, XID id);
// Refuses with "Secure RPC authorization not initialized" while the
// protocol is off, "Unable to authenticate secure RPC client (why=N)" when
// the credential gives no principal, and "Principal "..." is not authorized
// to connect" when no netname entry names it.
XID SecureRPCCheck(unsigned short data_length, const char* data, ClientPtr client, const char** reason);
int SecureRPCReset();
XID SecureRPCToID(unsigned short data_length, const char* data);
int SecureRPCFromID(XID id, unsigned short* data_length, const char** data);
int SecureRPCRemove(unsigned short data_length, const char* data);

// Result codes of a credential check (the RPC authentication status).
constexpr int kAuthTooWeak = 5;
constexpr int kAuthFailed = 7;

// The verified principal of a credential and verifier (two RPC opaque
// authentication records: 32-bit big-endian flavour and length, body padded
// to four bytes, at most 400 bytes), or null with *why set: kAuthTooWeak
// for a credential that is not DES, kAuthFailed for malformed records and
// for every DES credential, which this server cannot verify.
[[nodiscard]] const char* authdes_ezdecode(const char* data, unsigned length, int* why);

#endif
