#include "os/allocation.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// Zeroed by the system allocator: a large block comes straight from the
// kernel's zero pages, so it costs nothing until it is written.
void* Xcalloc(unsigned long count) {
    return std::calloc(count ? count : 1, 1);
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

// ============================================================================
// The memory the server can have
// ============================================================================

size_t CgroupLimitFromText(const char* text) {
    if (!text) return SIZE_MAX;
    while (*text == ' ' || *text == '\t') text++;
    if (*text < '0' || *text > '9') return SIZE_MAX;  // "max", or nothing usable
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || value == 0 || value > SIZE_MAX) return SIZE_MAX;
    return static_cast<size_t>(value);
}

namespace {

// The limit a control-group file gives, SIZE_MAX when it is absent or
// holds none.
size_t LimitInFile(const char* path) {
    FILE* file = std::fopen(path, "re");
    if (!file) return SIZE_MAX;
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    return read ? CgroupLimitFromText(text) : SIZE_MAX;
}

// The lowest limit of the group at path below root, and of every group
// above it up to root itself, whose limit is in the file name. path is
// shortened in place.
size_t LowestLimitUpward(const char* root, char* path, const char* name) {
    size_t lowest = SIZE_MAX;
    for (;;) {
        char file[PATH_MAX];
        const int length = std::snprintf(file, sizeof file, "%s%s/%s", root, path, name);
        if (length > 0 && static_cast<size_t>(length) < sizeof file) lowest = std::min(lowest, LimitInFile(file));
        char* slash = std::strrchr(path, '/');
        if (!slash) break;
        *slash = '\0';
    }
    return lowest;
}

// Whether the comma-separated list (length bytes) names the controller.
bool NamesController(const char* list, size_t length, const char* controller) {
    const size_t wanted = std::strlen(controller);
    size_t at = 0;
    while (at <= length) {
        const char* comma = static_cast<const char*>(std::memchr(list + at, ',', length - at));
        const size_t end = comma ? static_cast<size_t>(comma - list) : length;
        if (end - at == wanted && std::memcmp(list + at, controller, wanted) == 0) return true;
        at = end + 1;
    }
    return false;
}

// The memory limit of the server's control group and of the groups above
// it, in both the unified and the older per-controller layout; SIZE_MAX
// when none is set.
size_t ControlGroupLimit() {
    size_t lowest = SIZE_MAX;
    FILE* file = std::fopen("/proc/self/cgroup", "re");
    if (!file) return lowest;
    char line[PATH_MAX];
    while (std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\n")] = '\0';
        // hierarchy-id:controllers:path
        char* first = std::strchr(line, ':');
        char* second = first ? std::strchr(first + 1, ':') : nullptr;
        if (!second) continue;
        char* path = second + 1;
        if (std::strcmp(path, "/") == 0) *path = '\0';
        const size_t controllers = static_cast<size_t>(second - first - 1);
        if (controllers == 0) {
            lowest = std::min(lowest, LowestLimitUpward("/sys/fs/cgroup", path, "memory.max"));
        } else if (NamesController(first + 1, controllers, "memory")) {
            lowest = std::min(lowest, LowestLimitUpward("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes"));
        }
    }
    std::fclose(file);
    return lowest;
}

}  // namespace

size_t UsableMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    size_t physical = SIZE_MAX;
    if (pages > 0 && pageSize > 0 &&
        static_cast<unsigned long>(pages) <= SIZE_MAX / static_cast<unsigned long>(pageSize)) {
        physical = static_cast<size_t>(pages) * static_cast<size_t>(pageSize);
    }
    return std::min(physical, ControlGroupLimit());
}
