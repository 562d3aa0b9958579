// Font listing: ListFonts and ListFontsWithInfo over the font path, with
// aliases followed and the client asleep while an element is busy; the
// requests ListFonts (49) and ListFontsWithInfo (50) with their swappers.
#ifndef QZ_XSERVER_DIX_FONT_LISTING_H
#define QZ_XSERVER_DIX_FONT_LISTING_H

#include "client_records.h"

// Lists the names matching a pattern (at most maxNames); the reply is sent
// by the listing's work procedure. Success or BadAlloc.
[[nodiscard]] int ListFonts(ClientPtr client, const unsigned char* pattern, unsigned length, unsigned maxNames);
// Sends one reply per matching font with its information, then the final
// reply. Success or BadAlloc.
[[nodiscard]] int StartListFontsWithInfo(ClientPtr client, int length, const unsigned char* pattern, int maxNames);

// ---- Requests ------------------------------------------------------------------------
int ProcListFonts(ClientPtr client);           // 49
int ProcListFontsWithInfo(ClientPtr client);   // 50
int SProcListFonts(ClientPtr client);          // 49
int SProcListFontsWithInfo(ClientPtr client);  // 50

#endif
