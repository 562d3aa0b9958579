/*
 * Refuses every check and keeps no state.
 */
#include "os/security_checks.h"

#include "os/authorization.h"

void AuthCheckSitePolicy() {}

XID AuthSecurityCheck(unsigned short, const char*, ClientPtr, const char** reason) {
    // Null skips the text, which callers must not free.
    if (reason) *reason = "method not supported";
    return kNotAuthorized;
}
