// Fonts: the font path, the default font and the font library's set-up.
#ifndef QZ_XSERVER_DIX_DX_FONTS_H
#define QZ_XSERVER_DIX_DX_FONTS_H

#include "dixstruct.h"

// The font library's glyph cache and font private indices, once per
// generation before the screens are initialised.
void InitGlyphCaching();
void ResetFontPrivateIndex();

// Registers the font path element types, once per generation.
void InitFonts();
// Sets the font path from a comma-separated text; an X status.
[[nodiscard]] int SetDefaultFontPath(const char* path);
// Opens the named font as the default font of new GCs; false on failure.
[[nodiscard]] Bool SetDefaultFont(const char* name);
// Frees the font path and the default font at the end of a generation.
void FreeFonts();
// Drops the font work in progress of a closing client.
void DeleteClientFontStuff(ClientPtr client);

#endif
