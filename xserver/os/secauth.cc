/*
 * Refuses every security check without reading its data; site policy enforces nothing.
 */
#include "os/secauth.h"

#include "os/os_auth.h"

void AuthCheckSitePolicy() {}

XID AuthSecurityCheck(unsigned short, const char*, ClientPtr, const char** reason) {
    if (reason) *reason = "method not supported";
    return kNotAuthorized;
}
