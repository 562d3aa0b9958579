#include "dix/dx_curs.h"

// Until fonts and cursors are served, the root cursor is one fixed record
// without an image; nothing draws it and nothing frees it.
CursorPtr CreateRootCursor(const char*, unsigned) {
    static CursorRecord standInCursor{};
    standInCursor.refCount = 1;
    return &standInCursor;
}
