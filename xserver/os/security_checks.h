// Site-policy and security checks of authorization data: stubs outside the
// protocol table that nothing calls.
#ifndef QZ_XSERVER_OS_SECURITY_CHECKS_H
#define QZ_XSERVER_OS_SECURITY_CHECKS_H

#include "operating_system.h"

// Does nothing.
void AuthCheckSitePolicy();
// Always ~0 with the reason "method not supported".
XID AuthSecurityCheck(unsigned short data_length, const char* data, ClientPtr client, const char** reason);

#endif
