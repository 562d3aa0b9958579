// The bounds that keep one client from holding up or exhausting the
// server: how much output it may leave unread, and how much pixmap memory
// all clients together may make. Each is named here with its reason.
#ifndef QZ_INCLUDES_SERVER_LIMITS_H
#define QZ_INCLUDES_SERVER_LIMITS_H

#include <cstddef>

#include "basic_types.h"

// ---- Output a client leaves unread ---------------------------------------------
// Unsent output a client may hold before the server stops reading its
// requests: well above any ordinary reply (a full-screen image is 1.3 MB).
// Reading resumes once the output drains to this bound; nothing is dropped,
// and a single reply larger than it is still buffered whole.
constexpr size_t kMaxClientOutputBytes = size_t{8} << 20;
// Past the bound above, only other clients' events (and the one reply that
// crossed it) still add to a client's output. A client holding more than
// this is closed at once: it is not reading, and every further event for it
// would be memory the server keeps for nobody. Eight full-screen images
// above the bound, so a client that reads at all never meets it. A single
// reply the client asked for counts above it (a GetImage of a pixmap
// larger than the limit), so only what is queued beyond that reply closes.
constexpr size_t kClientOutputHardLimit = size_t{64} << 20;
// A client that holds more than this for longer than the time below is
// closed too: a client that reads, even slowly, drains it within seconds,
// while one that has stopped would otherwise keep it for good.
constexpr size_t kClientOutputSoftLimit = size_t{16} << 20;
constexpr CARD32 kClientOutputSoftLimitMillis = 30 * 1000;

// ---- Pixmap memory -------------------------------------------------------------
// The pixmaps clients make may hold at most this share (1 / n) of the
// memory the server can have: the machine's physical memory, or its
// control group's limit when that is lower. Past it CreatePixmap answers
// BadAlloc, so that clients run out of pixmap memory before the machine
// runs out of memory and the kernel kills the server; the other half is
// left for the server's own needs and the rest of the machine.
constexpr unsigned kPixmapMemoryShare = 2;

// ---- Cursors -------------------------------------------------------------------
// The widest and highest cursor the server shows: the software cursor's
// saved box, 16 larger, must still fit a 16-bit box. CreateCursor and
// CreateGlyphCursor answer BadAlloc past it before they copy any bits.
constexpr int kMaxCursorSide = 32767 - 16;

#endif
