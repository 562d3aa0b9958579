#include "dix/dx_fonts.h"

// Until fonts are served the server opens no font path and no font; every
// step of the start-up sequence succeeds without touching the font library.

void InitGlyphCaching() {}

void ResetFontPrivateIndex() {}

void InitFonts() {}

int SetDefaultFontPath(const char*) {
    return Success;
}

Bool SetDefaultFont(const char*) {
    return TRUE;
}

void FreeFonts() {}

void DeleteClientFontStuff(ClientPtr) {}
