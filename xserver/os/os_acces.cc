#include "os/os_acces.h"

int defeatAccessControl = 0;

// FIXME: read the display's hosts file into the access list.
void ResetHosts(const char*) {}

// FIXME: record the server's own addresses for the listener.
void DefineSelf(int) {}

// Every host is allowed while there is no access list.
int InvalidHost(const void*, int) {
    return 0;
}
