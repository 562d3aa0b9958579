/*
 * Defines the extension's start-up entry point, whose body is empty.
 */
#include "ext/xtest1di.h"

void XTestExtension1Init() {}
