// The font library's records as the server shares them: the font, the
// glyph and the font path element, and the table of handlers the library
// registers for each kind of font path element.
#ifndef QZ_INCLUDES_FONT_RECORDS_H
#define QZ_INCLUDES_FONT_RECORDS_H

#include "basic_types.h"

// The library's headers are C, declare a ClientPtr of their own (basic_types.h has
// the server's) and name a field "private".
extern "C" {
#ifndef _XTYPEDEF_CLIENTPTR
#define _XTYPEDEF_CLIENTPTR
#endif
#define private private_
#include <X11/fonts/fontstruct.h>
#undef private
#include <X11/fonts/libxfont2.h>
}

// One element of the font path, allocated by the server and shared with the
// library, which keeps its state in private_. name is an owned,
// NUL-terminated copy; the element lives while refcount is above zero.
using FontPathElement = FontPathElementRec;
using FontRecord = FontRec;
using CharInfoRecord = CharInfoRec;

// Status codes of the library's element procedures.
constexpr int FontStatusAllocError = AllocError;        // 80
constexpr int FontStatusStillWorking = StillWorking;    // 81
constexpr int FontStatusNameAlias = FontNameAlias;      // 82
constexpr int FontStatusBadFontName = BadFontName;      // 83
constexpr int FontStatusSuspended = Suspended;          // 84
constexpr int FontStatusSuccessful = Successful;        // 85
constexpr int FontStatusBadFontPath = BadFontPath;      // 86
constexpr int FontStatusBadCharRange = BadCharRange;    // 87
constexpr int FontStatusBadFontFormat = BadFontFormat;  // 88

// The glyph format the server asks for: rows least significant byte and bit
// first, minimal image rectangle, padded to 32 bits, scanline unit 8; all
// five parts required.
constexpr fsBitmapFormat FontFormat = 0x200;
constexpr fsBitmapFormatMask FontFormatMask = 0x1F;

// Open flags of the server's own opens: load info, properties, metrics and
// bitmaps, synchronously.
constexpr Mask FontOpenServerFlags = 0x1F;

// The handlers of one kind of font path element, in slot order. Slots the
// library leaves NULL must be checked before a call (StartListWithAliases,
// NextFontOrAlias, WakeupElement, ClientDied, LoadElementGlyphs, SetPathHook).
struct FontPathTypeHandlers {
    NameCheckFunc CheckName;  // non-zero when this kind owns such names
    InitFpeFunc InitElement;
    ResetFpeFunc ResetElement;
    FreeFpeFunc FreeElement;
    OpenFontFunc OpenElementFont;
    CloseFontFunc CloseElementFont;
    ListFontsFunc ListElementFonts;
    StartLaFunc StartListWithAliases;
    NextLaFunc NextFontOrAlias;
    StartLfwiFunc StartListWithInfo;
    NextLfwiFunc NextFontWithInfo;
    WakeupFpe WakeupElement;
    ClientDiedFunc ClientDied;
    LoadGlyphsFunc LoadElementGlyphs;
    SetPathFunc SetPathHook;
};

#endif
