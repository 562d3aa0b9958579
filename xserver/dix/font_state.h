// The font path as the font units share it (opening in dix/fonts.cc,
// listing in dix/font_listing.cc, text in dix/font_text.cc): the current
// elements, references on a copy of the path, and the small helpers of the
// work procedures that finish a request later. Only those units include
// this.
#ifndef QZ_XSERVER_DIX_FONT_STATE_H
#define QZ_XSERVER_DIX_FONT_STATE_H

#include <cstddef>

#include "dix/fonts.h"
#include "font_records.h"
#include "client_records.h"

// An open, or a listing that meets an alias, follows at most this many
// renamings before it gives up.
inline constexpr int kAliasBudget = 20;

// The current path.
extern FontPathElement** font_path_elements;
extern int num_fpes;

// The handlers of the element's type.
inline const FontPathTypeHandlers& TypeOf(const FontPathElement* fpe) {
    return fpe_functions[fpe->type];
}

// The font-wide part of a QueryFont or ListFontsWithInfo reply (the two
// share its layout) from the font's information, and its nprops
// properties after the reply head; answers the end of the properties.
template <class Reply>
xFontProp* FillFontInfo(const FontInfoRec& info, size_t nprops, Reply* reply) {
    reply->minBounds = info.ink_minbounds;
    reply->maxBounds = info.ink_maxbounds;
    reply->minCharOrByte2 = info.firstCol;
    reply->maxCharOrByte2 = info.lastCol;
    reply->defaultChar = info.defaultCh;
    reply->nFontProps = static_cast<CARD16>(nprops);
    reply->drawDirection = static_cast<CARD8>(info.drawDirection);
    reply->minByte1 = static_cast<CARD8>(info.firstRow);
    reply->maxByte1 = static_cast<CARD8>(info.lastRow);
    reply->allCharsExist = static_cast<BOOL>(info.allExist);
    reply->fontAscent = info.fontAscent;
    reply->fontDescent = info.fontDescent;
    auto* props = reinterpret_cast<xFontProp*>(reply + 1);
    for (size_t i = 0; i < nprops; i++) {
        props[i].name = static_cast<CARD32>(info.props[i].name);
        props[i].value = static_cast<CARD32>(info.props[i].value);
    }
    return props + nprops;
}

// Drops the list's references (last first) and the list.
void FreeElementList(FontPathElement** list, int count);
// The current path with a reference taken on each element; null when the
// list cannot be allocated.
FontPathElement** ReferencePath();

// The client-died handler of the element a font came from, when it has one.
void FontElementClientDied(ClientPtr client, FontPtr font);
void ElementClientDied(ClientPtr client, FontPathElement** list, int count, int index);

// The X error a closure sends for a library status; statuses that have no
// core error of their own become BadImplementation, so a client never sees
// a code the protocol does not define.
int ReportedError(int status);

// Sends an error of a font request that ends in a work procedure; nothing
// goes to the server's own client or to a client that is gone.
void SendFontError(ClientPtr client, int major, XID value, int error);

// A reply head (and what is swapped with it) in the client's byte order,
// through the reply swapper of the request it answers.
void WriteFontReply(ClientPtr client, int major, size_t size, void* data);

#endif
