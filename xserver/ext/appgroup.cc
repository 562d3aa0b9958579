#include "ext/appgroup.h"

// The extension is not registered yet, so no application group exists and
// no client joins one.
void XagCallClientStateChange(ClientPtr) {}

// FIXME: the extension's requests. Until they are served the extension is
// not registered, so no client meets half of it.
void XagExtensionInit() {}
