// Depth-1 pixmaps, and the pattern procedures both framebuffers use to
// turn a small tile or stipple into a 32-pixel-wide copy rotated to an
// origin.
#ifndef QZ_XSERVER_MFB_PIXMAPS_H
#define QZ_XSERVER_MFB_PIXMAPS_H

#include <cstddef>

#include "basic_types.h"
#include "pixmap_records.h"

// The largest width or height of a pixmap: its bounds must fit a 16-bit box.
constexpr int MFB_MAX_PIXMAP_SIDE = 32767;

// Fills in the header of a pixmap whose pixels follow its record in one
// block, as both framebuffers' CreatePixmap make them: a pixmap drawable
// at (0, 0) without an identifier, of the given depth, pixel size and
// extent, reference count 1 and a fresh serial number.
void mfbSetUpPixmapHeader(PixmapPtr pixmap, ScreenPtr screen, int depth, int bitsPerPixel, int width, int height,
                          std::size_t rowBytes);

// The CreatePixmap procedure of a depth-1 screen: one block holding the
// record and its pixels (not cleared), reference count 1, a fresh serial
// number. None for a depth other than 1, a side outside 0 .. 32767, or
// when memory is short.
PixmapPtr mfbCreatePixmap(ScreenPtr screen, int width, int height, int depth);
// Drops one reference; the last one frees the pixmap. Always true.
Bool mfbDestroyPixmap(PixmapPtr pixmap);
// A new pixmap with the same size, depth and pixels, made through the
// pixmap's screen's CreatePixmap; none when that fails.
PixmapPtr mfbCopyPixmap(PixmapPtr pixmap);

// Widens a pattern narrower than 32 pixels whose width divides 32 to
// exactly 32 pixels by repeating each row; other pixmaps are left alone.
void mfbPadPixmap(PixmapPtr pixmap);
// Rotates a 32-wide pattern right by dx pixels (taken modulo the width, so
// negative amounts rotate left). Any other width is left alone and logged.
// None is ignored.
void mfbXRotatePixmap(PixmapPtr pixmap, int dx);
// Rotates a pattern down by dy rows (modulo the height). None is ignored.
void mfbYRotatePixmap(PixmapPtr pixmap, int dy);
// Makes or refreshes in *copy a padded copy of source rotated by (xrot,
// yrot): pixel (x, y) of the copy is source pixel ((x - xrot) mod width,
// (y - yrot) mod height). A held copy of the same row length and height is
// refreshed in place; otherwise it is destroyed and replaced. When no copy
// can be made *copy ends as none.
void mfbCopyRotatePixmap(PixmapPtr source, PixmapPtr* copy, int xrot, int yrot);

#endif
