// The command line, the log writers and the fatal-error path, the signal
// handlers, the millisecond clock, the wait-delay helper and the font
// library's authorization block. The procedures are declared in operating_system.h; this
// header adds the unit's limits.
#ifndef QZ_XSERVER_OS_UTILITIES_H
#define QZ_XSERVER_OS_UTILITIES_H

#include "operating_system.h"

// The longest program directory, font path and colour database path kept,
// in characters; longer ones are cut.
constexpr size_t kMaxPathChars = 1023;
// The longest display file path kept, in characters.
constexpr size_t kMaxDisplayFileChars = 1024;
// The host text of the font authorization block is cut to this many
// characters so that the block fits its 1024 bytes.
constexpr size_t kMaxFontAuthHostChars = 1005;

#endif
