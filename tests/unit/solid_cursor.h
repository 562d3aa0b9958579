// A cursor for tests that need one but not its shape: 8x8, every source and
// mask bit set, hot spot at the corner, black on white.
#ifndef QZ_TESTS_UNIT_SOLID_CURSOR_H
#define QZ_TESTS_UNIT_SOLID_CURSOR_H

#include <cstring>

#include "dix/cursors.h"
#include "operating_system.h"

namespace {

// Null when the allocation failed; the caller registers or frees the cursor.
CursorPtr SolidCursor() {
    const CursorMetrics metrics{8, 8, 0, 0};
    auto* source = static_cast<unsigned char*>(Xalloc(32));
    auto* mask = static_cast<unsigned char*>(Xalloc(32));
    if (!source || !mask) {
        Xfree(source);
        Xfree(mask);
        return nullptr;
    }
    std::memset(source, 0xFF, 32);
    std::memset(mask, 0xFF, 32);
    return AllocCursor(source, mask, &metrics, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
}

}  // namespace

#endif  // QZ_TESTS_UNIT_SOLID_CURSOR_H
