// Fonts: the server's side of the font library. The element types the
// library registers, the font path with its reference-counted elements,
// opening fonts by name over the path (aliases followed, sleeping while an
// element is busy), closing them, the default text font, text extents,
// the font requests and the services the library calls back. Listing
// (dix/font_listing.h) and the font work of the text requests
// (dix/font_text.h) come along, so that a user of fonts sees all three.
#ifndef QZ_XSERVER_DIX_FONTS_H
#define QZ_XSERVER_DIX_FONTS_H

#include <sys/select.h>

#include <cstddef>

#include "font_records.h"
#include "client_records.h"
#include "dix/font_listing.h"
#include "dix/font_text.h"

// ---- State shared with the rest of the server ---------------------------------
// The font new GCs get; none until SetDefaultFont succeeded, cleared when
// that font closes.
extern FontPtr defaultFont;
// The element types of this generation, in registration order.
extern FontPathTypeHandlers* fpe_functions;
extern int num_fpe_types;

// ---- Generation set-up and teardown ---------------------------------------------
// The library's glyph cache, once per generation before the screens start.
void InitGlyphCaching();
// The library hands out font private indices for the life of the process,
// so there is nothing to reset; kept for the start-up order.
void ResetFontPrivateIndex();
// Creates the pattern cache and registers the library's element types
// (the library itself is started once per process; later generations
// register the same types again, in the same order).
void InitFonts();
// Frees the pattern cache, the font path (checking its reference counts)
// and the type table at the end of a generation, after every font closed.
void FreeFonts();

// ---- The font path -----------------------------------------------------------------
// Sets the path from a comma-separated text; empty elements stay in and
// are refused. A plain directory element (no attribute after a colon) is
// made absolute against the working directory and marked ":unscaled", so
// the library neither refuses a relative directory nor offers its bitmap
// fonts scaled. Success or an X error.
[[nodiscard]] int SetDefaultFontPath(const char* path);
// Sets the path from count counted strings (a length byte, then the
// bytes) held in the length bytes at paths. On failure *badIndex names the
// refused element (0 when the list cannot be allocated) and the current
// path is unchanged.
[[nodiscard]] int SetFontPathElements(int count, const unsigned char* paths, size_t length, int* badIndex);
// The body of SetFontPath: no names restores the default path (BadName
// when that fails); otherwise SetFontPathElements.
[[nodiscard]] int SetFontPath(ClientPtr client, int count, const unsigned char* paths, size_t length, int* badIndex);
// The path as counted strings in a buffer this unit keeps (overwritten by
// the next call); *count elements, *length name bytes (length bytes not
// counted). Null when the buffer cannot be allocated.
[[nodiscard]] const unsigned char* GetFontPath(int* count, int* length);

// References on path elements; the last FreeFPE frees the element.
void UseFPE(FontPathElement* fpe);
void FreeFPE(FontPathElement* fpe);

// ---- Opening and closing fonts ---------------------------------------------------
// Starts opening name under fid for client. Errors found later (name not
// found, allocation) are sent to the client as errors of OpenFont by the
// open's work procedure; the server's own client gets none.
[[nodiscard]] int OpenFont(ClientPtr client, XID fid, Mask flags, unsigned nameLength, const char* name);
// The delete procedure of font resources: drops one reference; the last
// one closes the font. Always Success.
int CloseFont(pointer value, XID fid);
// Opens name as the default font of new GCs; false on failure.
[[nodiscard]] Bool SetDefaultFont(const char* name);
// Makes sure the glyphs of a text request are present; a library status.
[[nodiscard]] int LoadGlyphs(ClientPtr client, FontPtr font, unsigned count, int itemSize, unsigned char* data);
// Tells every element of the path that a client is gone.
void DeleteClientFontStuff(ClientPtr client);
// A library status as an X error (statuses without one pass unchanged).
[[nodiscard]] int FontToXError(int status);

// ---- Replies -------------------------------------------------------------------------
// Fills the font part of a QueryFont reply (bounds, ranges, properties,
// then characterInfos character metrics) behind the reply head.
void QueryFont(FontPtr font, xQueryFontReply* reply, int characterInfos);
// The number of character metrics QueryFont sends: none when the ink
// bounds are equal, else one per cell of the column and row ranges.
[[nodiscard]] size_t QueryFontCharacterCount(FontPtr font);

// ---- Requests ------------------------------------------------------------------------
// OpenFont (45), CloseFont (46), QueryFont (47), QueryTextExtents (48),
// SetFontPath (51), GetFontPath (52); the listing requests are in
// dix/font_listing.h.
int ProcOpenFont(ClientPtr client);
int ProcCloseFont(ClientPtr client);
int ProcQueryFont(ClientPtr client);
int ProcQueryTextExtents(ClientPtr client);
int ProcSetFontPath(ClientPtr client);
int ProcGetFontPath(ClientPtr client);
// Swappers of the requests above that have fields of their own; CloseFont,
// QueryFont and QueryTextExtents use SProcResourceReq, GetFontPath
// SProcSimpleReq.
int SProcOpenFont(ClientPtr client);
int SProcSetFontPath(ClientPtr client);

// ---- What the font library calls -------------------------------------------------------
// Stores a new element type; its index, or -1 when the table cannot grow.
int RegisterFPEFunctions(const xfont2_fpe_funcs_rec* funcs);
int GetDefaultPointSize();
FontResolutionPtr GetClientResolutions(int* count);
FontPtr find_old_font(XID id);
Font GetNewFontClientID();
int StoreFontClientFont(FontPtr font, Font id);
void DeleteFontClientID(Font id);
int client_auth_generation(ClientPtr client);
int init_fs_handlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr blockHandler);
void remove_fs_handlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr blockHandler, Bool all);
// The wakeup handler installed while font servers are connected.
void FontWakeup(pointer data, int result, fd_set* readmask);
void QueueFontWakeup(FontPathElementPtr fpe);
void RemoveFontWakeup(FontPathElementPtr fpe);

#endif
