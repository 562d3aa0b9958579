// Connection authorization: the table of authorization protocols a
// connecting client may name (MIT-MAGIC-COOKIE-1 and SUN-DES-1) and the
// check of its data. A client no protocol authorizes may still be admitted
// by host (os/access_control.cc); ClientAuthorized (os/connections.cc) decides and audits.
// CheckAuthorization and ResetAuthorization are declared in operating_system.h.
#ifndef QZ_XSERVER_OS_AUTHORIZATION_H
#define QZ_XSERVER_OS_AUTHORIZATION_H

#include "operating_system.h"

// The identifier of "not authorized".
constexpr XID kNotAuthorized = static_cast<XID>(~0L);

// The procedures of one protocol. Data lengths are 16-bit, as on the wire.
using AuthAddCookieFunc = int (*)(unsigned short data_length, const char* data, XID id);
// The identifier the data authorizes, or kNotAuthorized with *reason set.
using AuthCheckCookieFunc = XID (*)(unsigned short data_length, const char* data, ClientPtr client,
                                    const char** reason);
using AuthResetCookieFunc = int (*)();
using AuthToIDFunc = XID (*)(unsigned short data_length, const char* data);
using AuthFromIDFunc = int (*)(XID id, unsigned short* data_length, const char** data);
using AuthRemCookieFunc = int (*)(unsigned short data_length, const char* data);

struct AuthorizationProtocol {
    unsigned short name_length;
    const char* name;  // no terminating NUL counted
    AuthAddCookieFunc Add;
    AuthCheckCookieFunc Check;
    AuthResetCookieFunc Reset;
    AuthToIDFunc ToID;
    AuthFromIDFunc FromID;
    AuthRemCookieFunc Remove;
};

// MIT-MAGIC-COOKIE-1, then SUN-DES-1.
constexpr int kNumAuthorizationProtocols = 2;
extern const AuthorizationProtocol protocols[kNumAuthorizationProtocols];

// Set only by InitAuthorization, which nothing calls; no file is read.
extern const char* authorization_file;
// Set by every reset; nothing reads it.
extern Bool ShouldLoadAuth;

// The protocol's Add with a fresh identifier of the server's own client;
// 0 for an unknown name.
int AddAuthorization(unsigned name_length, const char* name, unsigned data_length, const char* data);
// The protocol's Remove; 0 for an unknown name. Nothing calls it.
int RemoveAuthorization(unsigned name_length, const char* name, unsigned data_length, const char* data);
// The protocol's identifier for the data, or kNotAuthorized. Nothing calls it.
XID AuthorizationToID(unsigned name_length, const char* name, unsigned data_length, const char* data);
// 1 with the name and data of the protocol that knows the identifier, else
// 0. Nothing calls it.
int AuthorizationFromID(XID id, unsigned short* name_length, const char** name, unsigned short* data_length,
                        const char** data);
void InitAuthorization(const char* file_name);

#endif
