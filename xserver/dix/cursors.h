// Cursors: cursors from bitmaps and from font glyphs (glyph images shared
// between cursors of the same glyphs of one font), their release, the root
// cursor, and the requests CreateCursor (93), CreateGlyphCursor (94),
// FreeCursor (95) and QueryBestSize (97).
#ifndef QZ_XSERVER_DIX_CURSORS_H
#define QZ_XSERVER_DIX_CURSORS_H

#include "cursor_records.h"
#include "client_records.h"

// A cursor (refCount 1) over the two bitmaps, realized on every screen.
// Takes ownership of both bitmaps: on failure (null) they are freed already.
// The caller registers the cursor as a resource.
[[nodiscard]] CursorPtr AllocCursor(unsigned char* source, unsigned char* mask, const CursorMetrics* metrics,
                                    unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                                    unsigned backGreen, unsigned backBlue);

// A cursor from a glyph of the source font and one of the mask font (None:
// a mask of all ones over the source glyph). Source and mask of one font
// share their image with earlier cursors of the same two characters.
// Success with *cursor set; BadFont, BadValue (client's errorValue set) or
// BadAlloc.
[[nodiscard]] int AllocGlyphCursor(Font sourceFont, unsigned sourceChar, Font maskFont, unsigned maskChar,
                                   unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                                   unsigned backGreen, unsigned backBlue, CursorPtr* cursor, ClientPtr client);

// Drops one reference; the last unrealizes the cursor on every screen and
// frees it with its image reference. The delete procedure of cursor
// resources; holders call it with id 0. Always Success.
int FreeCursor(pointer value, XID id);

// The cursor of glyph (with glyph + 1 as its mask) of the named font,
// registered under a server identifier, or null when it cannot be made.
[[nodiscard]] CursorPtr CreateRootCursor(const char* fontName, unsigned glyph);

// Requests CreateCursor (93), CreateGlyphCursor (94), FreeCursor (95) and
// QueryBestSize (97).
int ProcCreateCursor(ClientPtr client);
int ProcCreateGlyphCursor(ClientPtr client);
int ProcFreeCursor(ClientPtr client);
int ProcQueryBestSize(ClientPtr client);

#endif
