#include "ext/extshm.h"

// FIXME: the extension's requests. Until they are served the extension is
// not registered, so no client meets half of it.
void ShmExtensionInit() {}

// Nothing uses the registration until the extension serves requests.
void ShmRegisterFbFuncs(ScreenPtr) {}
