// Pixmaps of the colour framebuffer's screen (every announced depth), and
// the pattern procedures that turn a narrow tile or stipple into one word
// per row rotated to a drawable's origin.
#ifndef QZ_XSERVER_CFB_PIXMAPS_H
#define QZ_XSERVER_CFB_PIXMAPS_H

#include "basic_types.h"
#include "pixmap_records.h"

// The largest width or height of a pixmap: its bounds must fit a 16-bit box.
constexpr int CFB_MAX_PIXMAP_SIDE = 32767;

// The screen's CreatePixmap: one block holding the record and its pixels,
// which start cleared, so no client reads what an earlier pixmap held.
// Rows are padded as the depth's pixmap format says. None for a side
// outside 0 .. 32767, a depth outside 0 .. 32, or when memory is short.
PixmapPtr cfbCreatePixmap(ScreenPtr screen, int width, int height, int depth);
// The screen's DestroyPixmap: drops one reference; the last frees the
// block. Always TRUE.
Bool cfbDestroyPixmap(PixmapPtr pixmap);
// Second entry points of the two above, kept for the 32-bit variant of the
// screen set-up; nothing installs them.
PixmapPtr cfb32CreatePixmap(ScreenPtr screen, int width, int height, int depth);
Bool cfb32DestroyPixmap(PixmapPtr pixmap);

// A new pixmap with the size, depth and pixels of pixmap, made through its
// screen's CreatePixmap; none when that fails.
PixmapPtr cfbCopyPixmap(PixmapPtr pixmap);

// Widens a pattern whose row is narrower than 32 bits and divides 32 to a
// whole word per row by repeating it; the width becomes 32 / bits per
// pixel. Other pixmaps are left alone.
void cfbPadPixmap(PixmapPtr pixmap);
// Rotates a pattern right by offset pixels, modulo its width: pixel x moves
// to (x + offset) mod width. A depth-1 pattern must be 32 pixels wide and
// an eight-bit one exactly 4; other cases are logged and change nothing.
// None is ignored.
void cfbXRotatePixmap(PixmapPtr pixmap, int offset);
// Rotates a pattern down by offset rows, modulo its height: row y moves to
// (y + offset) mod height. None is ignored.
void cfbYRotatePixmap(PixmapPtr pixmap, int offset);
// Keeps in *rotated a copy of source widened to a word per row and rotated
// by (xoffset, yoffset). A held copy with the source's row size and height
// is refreshed in place; otherwise it is destroyed and a new copy made.
// When no copy can be made *rotated ends as none.
void cfbCopyRotatePixmap(PixmapPtr source, PixmapPtr* rotated, int xoffset, int yoffset);

#endif
