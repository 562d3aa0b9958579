// The memory allocator: thin rules over malloc, realloc and free. The
// procedures themselves are declared in operating_system.h (the font library calls them
// by name as well).
#ifndef QZ_XSERVER_OS_ALLOCATION_H
#define QZ_XSERVER_OS_ALLOCATION_H

#include "operating_system.h"

// Set and cleared around some allocations by window, event and region code;
// the allocator never reads it.
extern int Must_have_memory;

// The memory the server can have: the machine's physical memory, or the
// memory limit of its control group (or of a group above it) when that is
// lower.
size_t UsableMemoryBytes();

// The limit a control group's memory file states ("memory.max" holds a
// byte count or "max"; "memory.limit_in_bytes" a byte count): SIZE_MAX
// for none.
size_t CgroupLimitFromText(const char* text);

#endif
