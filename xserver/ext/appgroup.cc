#include "ext/appgroup.h"

// The extension is not registered yet, so no application group exists and
// no client joins one.
void XagCallClientStateChange(ClientPtr) {}
