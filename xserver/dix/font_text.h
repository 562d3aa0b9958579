// The font side of the text requests: the resumable PolyText and
// ImageText closures that load glyphs (the client asleep while an element
// is busy) and draw through the GC's text operations.
#ifndef QZ_XSERVER_DIX_FONT_TEXT_H
#define QZ_XSERVER_DIX_FONT_TEXT_H

#include "client_records.h"
#include "basic_types.h"

// The font and glyph work of PolyText8/16 and ImageText8/16 after the
// request's length, drawable and GC were checked: loads the glyphs (the
// client sleeps while an element is busy) and draws through the GC's text
// operations. Errors are sent by the closures; always Success.
int PolyText(ClientPtr client, DrawablePtr drawable, GCPtr gc, unsigned char* first, unsigned char* end, int x, int y,
             int requestCode, XID drawableId);
int ImageText(ClientPtr client, DrawablePtr drawable, GCPtr gc, int count, unsigned char* chars, int x, int y,
              int requestCode, XID drawableId);

#endif
