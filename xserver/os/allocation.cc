#include "os/allocation.h"

#include <cstdlib>
#include <cstring>

int Must_have_memory = 0;

extern "C" {

void* Xalloc(unsigned long count) {
    return std::malloc(count);
}

void* Xrealloc(void* ptr, unsigned long count) {
    if (!ptr) return Xalloc(count);
    // realloc to zero bytes may free the block and answer null, which the
    // caller would take for a failure that left its block alone: keep one
    // byte instead, so a null result always means the old block survives.
    if (count == 0) count = 1;
    return std::realloc(ptr, count);
}

void Xfree(void* ptr) {
    if (ptr) std::free(ptr);
}

void* Xcalloc(unsigned long count) {
    void* block = Xalloc(count);
    if (block) std::memset(block, 0, count);
    return block;
}

void* XNFalloc(long count) {
    if (count <= 0) return nullptr;
    // Whole words: 1..4 bytes take 4, 5 take 8.
    const unsigned long rounded = (static_cast<unsigned long>(count) + 3) & ~3UL;
    void* block = std::malloc(rounded);
    if (!block) FatalError("Out of memory");
    return block;
}

void* XNFrealloc(void* ptr, unsigned long count) {
    void* block = Xrealloc(ptr, count);
    if (!block) FatalError("Out of memory");
    return block;
}

}  // extern "C"

void OsInitAllocator() {}
