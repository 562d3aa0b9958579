// The memory allocator: thin rules over malloc, realloc and free. The
// procedures themselves are declared in os.h (the font library calls them
// by name as well).
#ifndef QZ_XSERVER_OS_ALLOCATION_H
#define QZ_XSERVER_OS_ALLOCATION_H

#include "os.h"

// Set and cleared around some allocations by window, event and region code;
// the allocator never reads it.
extern int Must_have_memory;

#endif
