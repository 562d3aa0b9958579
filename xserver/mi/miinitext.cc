#include "mi/miinitext.h"

// No extension is built yet, so none is registered.
void InitExtensions(int, char**) {}
