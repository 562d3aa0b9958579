#include "ext/extxtest.h"

// FIXME: the extension's requests. Until they are served the extension is
// not registered, so no client meets half of it.
void XTestExtensionInit() {}
