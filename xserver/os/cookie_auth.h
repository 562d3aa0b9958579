// MIT-MAGIC-COOKIE-1: a shared secret compared byte for byte with the
// cookies of the store. Nothing adds a cookie in this server, so the store
// stays empty and every cookie is refused.
#ifndef QZ_XSERVER_OS_COOKIE_AUTH_H
#define QZ_XSERVER_OS_COOKIE_AUTH_H

#include "operating_system.h"

// Keeps a copy of the cookie under id; 0 when memory ran out.
int MitAddCookie(unsigned short data_length, const char* data, XID id);
// The identifier of an equal cookie; otherwise ~0 with the reason
// "Invalid MIT-MAGIC-COOKIE-1 key".
XID MitCheckCookie(unsigned short data_length, const char* data, ClientPtr client, const char** reason);
// Forgets every cookie; 0.
int MitResetCookie();
XID MitToID(unsigned short data_length, const char* data);
// The cookie of id (not copied): 1, or 0 when there is none.
int MitFromID(XID id, unsigned short* data_length, const char** data);
// Forgets the first equal cookie: 1, or 0 when there is none.
int MitRemoveCookie(unsigned short data_length, const char* data);

#endif
