/*
 * Supplies a Multi-Buffering start-up procedure that does nothing when called.
 */
#include "ext/extmbuf.h"

void MultibufferExtensionInit() {}
