/*
 * Answers ListFonts and ListFontsWithInfo by walking the elements of the font path. A request
 * handler checks the request and calls a start function, which puts the pattern, the limit and the
 * referenced path into a closure and runs a worker on it. When an element answers Suspended, the
 * worker goes to sleep with itself as work procedure and is entered again later with the same
 * closure, so whatever must survive a sleep lives there. An alias makes the worker save its
 * position, search the path for the target, and then return to the saved position. A worker that
 * does not go to sleep frees the closure before it returns, so its caller must not touch the
 * closure afterwards.
 */
#include "dix/font_listing.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core_services.h"
#include "dix/font_directories.h"
#include "dix/font_state.h"
#include "dix/fonts.h"
#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "dix/swap_requests.h"
#include "operating_system.h"

// ============================================================================
// Listing fonts
// ============================================================================

namespace {

// The longest pattern or alias target a listing takes (its length must fit
// the one-byte counts of the replies).
constexpr int kMaxPatternLength = 255;
// The longest name a listing reply can carry in its one-byte length.
constexpr int kMaxListedNameLength = 255;
// The size of a ListFontsWithInfo or QueryFont reply before its properties.
constexpr size_t kFontInfoReplySize = sizeof(xListFontsWithInfoReply);
// Reply lengths are computed from these sizes. 60 bytes are the 32 of every reply and 28 more, so
// a reply with no properties and an empty name has length 28 / 4 = 7.
static_assert(sizeof(xListFontsWithInfoReply) == 60 && sizeof(xQueryFontReply) == 60);
static_assert(sizeof(xFontProp) == 8 && sizeof(xCharInfo) == 12);

// One listing position: the pattern (or alias target) and the element.
struct FontListState {
    // Not terminated when set: patlen alone says where it ends, and a shorter alias target leaves
    // bytes of the longer pattern behind it.
    char pattern[kMaxPatternLength + 1];
    int patlen;
    // Index into fpe_list. ListFonts sets it to -1 for a moment when it turns to an alias target.
    int current_fpe;
    // The two workers count differently. For ListFonts this is the total in names at which to
    // stop; for ListFontsWithInfo it is what may still be sent, and it goes down with each font.
    int max_names;
    Bool list_started;
    // The element's own state for its listing, handed back to it with each request for the next
    // answer. It belongs to the element at current_fpe and means nothing to another one.
    pointer private_;
};

// The state of one ListFonts request across sleeps. It owns names, savedName and the references in
// fpe_list, which the end of doListFontsAndAliases releases together.
struct ListFontsClosure {
    ClientPtr client;
    int num_fpes;
    FontPathElement** fpe_list;
    FontNamesPtr names;
    FontListState current;
    FontListState saved;  // where to go on after an alias was resolved
    // While TRUE, current searches for an alias's target and saved holds the position of the alias
    // itself. Once it is FALSE again, saved is a stale copy.
    Bool haveSaved;
    // Set by the first sleep and never cleared, so the end of the request knows that it owes a
    // ClientWakeup.
    Bool slept;
    char* savedName;  // the alias's own name
    int savedNameLen;
    // How many more aliases may be followed from the first one, so that aliases naming each other
    // come to an end.
    int aliasBudget;
};

// The counterpart for ListFontsWithInfo. It collects no names, as each font is sent when it is
// found; instead it keeps a reply buffer that is used again for every font.
struct ListWithInfoClosure {
    ClientPtr client;
    int num_fpes;
    FontPathElement** fpe_list;
    xListFontsWithInfoReply* reply;
    // Bytes allocated at reply. The buffer grows for a font with more properties and does not
    // shrink.
    size_t length;
    FontListState current;
    FontListState saved;
    // The font count that came with the alias. It is sent in place of the count from the target's
    // own listing.
    int savedNumFonts;
    Bool haveSaved;
    Bool slept;
    char* savedName;  // the alias's own name (a copy)
    int aliasBudget;
    int maxNames;  // as the request asked
    // The aliases of the current element that match the pattern, with
    // their targets, once asked for; aliasCursor is the next to match.
    bool aliasesListed;
    FontNamesPtr aliasNames;
    FontNamesPtr aliasTargets;
    int aliasCursor;
};

// Sets patlen to 0 for a length outside 0 to 255. The workers skip the whole walk then, so the
// client gets an empty listing and no error.
void SetPattern(FontListState* state, const unsigned char* pattern, int length) {
    // A pattern too long for the state matches nothing.
    if (length < 0 || length > kMaxPatternLength) length = 0;
    if (length > 0) std::memcpy(state->pattern, pattern, static_cast<size_t>(length));
    state->patlen = length;
}

// Puts the client to sleep with the closure unless it already sleeps for
// it; false when it cannot.
bool SleepOnce(ClientPtr client, WorkProc proc, pointer closure, Bool* slept) {
    // The flag stays set through later suspensions, so a request suspended five times still calls
    // ClientSleep once, which the single ClientWakeup at its end matches.
    if (*slept) return true;
    if (!ClientSleep(client, proc, closure)) return false;
    *slept = TRUE;
    return true;
}

// Runs a listing that will not be asked again to its end, on an element
// that keeps no per-client state, so that the element releases what it
// holds for it: the element interface has no other way to end a listing.
constexpr int kMaxDrainSteps = 1 << 20;

// The answers are thrown away. Any status but a font or an alias ends the loop, Suspended
// included, and the limit of 1048576 steps stops it on an element that never finishes.
void DrainAliasListing(ClientPtr client, FontPathElement* fpe, pointer state) {
    const FontPathTypeHandlers& type = TypeOf(fpe);
    if (!state || type.ClientDied || !type.NextFontOrAlias) return;
    for (int i = 0; i < kMaxDrainSteps; i++) {
        char* name = nullptr;
        int length = 0;
        char* target = nullptr;
        int targetLength = 0;
        const int status = type.NextFontOrAlias(client, fpe, &name, &length, &target, &targetLength, state);
        if (status != Successful && status != FontNameAlias) return;
    }
}

// Releases what an element put into the server's information record.
void ReleaseFontInfo(FontInfoRec* info) {
    Xfree(info->props);
    Xfree(info->isStringProp);
    info->props = nullptr;
    info->isStringProp = nullptr;
}

void DrainInfoListing(ClientPtr client, FontPathElement* fpe, pointer state) {
    const FontPathTypeHandlers& type = TypeOf(fpe);
    if (!state || type.ClientDied) return;
    for (int i = 0; i < kMaxDrainSteps; i++) {
        FontInfoRec info{};
        FontInfoPtr answer = &info;
        char* name = nullptr;
        int length = 0;
        int remaining = 0;
        const int status = type.NextFontWithInfo(client, fpe, &name, &length, &answer, &remaining, state);
        // The properties are freed only if the element filled the record given to it. If it
        // pointed answer elsewhere, the storage there is its own, and for an alias that may not be
        // a record at all.
        if (status == Successful && answer == &info) ReleaseFontInfo(&info);
        if (status != Successful && status != FontNameAlias) return;
    }
}

// The listings of a closure that ends early: the current one and, while an
// alias is resolved, the one to return to.
template <typename Closure>
void DrainListings(Closure* c, ClientPtr client, void (*drain)(ClientPtr, FontPathElement*, pointer)) {
    // A position may lie before or behind the path (-1 or num_fpes), or on an element whose
    // listing has not started; there is nothing to drain then.
    if (c->current.list_started && c->current.current_fpe >= 0 && c->current.current_fpe < c->num_fpes) {
        drain(client, c->fpe_list[c->current.current_fpe], c->current.private_);
    }
    // The test of haveSaved matters: after the return from an alias, saved still holds the same
    // private_ as current did, and that listing must not be run twice.
    if (c->haveSaved && c->saved.list_started && c->saved.current_fpe >= 0 && c->saved.current_fpe < c->num_fpes) {
        drain(client, c->fpe_list[c->saved.current_fpe], c->saved.private_);
    }
}

// The ListFonts reply: the names found, those too long for their length
// byte left out.
void SendListFontsReply(ClientPtr client, const FontNamesRec& names) {
    // The names are gone through twice, first to size the buffer and then to fill it. Both loops
    // must leave out the same names, or the second would write past the end. For "fixed" and
    // "9x15" total is 6 + 5 = 11, and the reply length is (11 + 3) / 4 = 3 words.
    size_t total = 0;
    int count = 0;
    for (int i = 0; i < names.nnames; i++) {
        if (names.length[i] < 0 || names.length[i] > kMaxListedNameLength) continue;
        total += static_cast<size_t>(names.length[i]) + 1;
        count++;
    }
    // At least one byte is asked for, so that null means lack of memory and not an empty list.
    auto* buffer = static_cast<unsigned char*>(Xalloc(std::max<size_t>(total, 1)));
    if (!buffer) {
        SendFontError(client, X_ListFonts, 0, BadAlloc);
        return;
    }
    unsigned char* p = buffer;
    for (int i = 0; i < names.nnames; i++) {
        if (names.length[i] < 0 || names.length[i] > kMaxListedNameLength) continue;
        *p++ = static_cast<unsigned char>(names.length[i]);
        std::memcpy(p, names.names[i], static_cast<size_t>(names.length[i]));
        p += names.length[i];
    }
    xListFontsReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = static_cast<CARD32>((total + 3) / 4);
    reply.nFonts = static_cast<CARD16>(count);
    WriteFontReply(client, X_ListFonts, sizeof reply, &reply);
    (void)WriteToClient(client, static_cast<int>(total), buffer);
    Xfree(buffer);
}

// Each turn of the loop asks the current element for one answer. A continue stays with the
// element; falling through to the bottom moves on to the next. TRUE is returned both when the
// client was put to sleep, with the closure kept, and at the end, with the closure freed.
Bool doListFontsAndAliases(ClientPtr client, pointer data) {
    auto* c = static_cast<ListFontsClosure*>(data);
    bool reply = true;

    // Nobody is left to answer, but the elements must still let go of their listings before the
    // references to them are dropped below.
    if (client->clientGone) {
        ElementClientDied(client, c->fpe_list, c->num_fpes, c->current.current_fpe);
        DrainListings(c, client, DrainAliasListing);
        reply = false;
    } else if (c->current.patlen > 0) {
        while (c->current.current_fpe < c->num_fpes) {
            FontPathElement* fpe = c->fpe_list[c->current.current_fpe];
            const FontPathTypeHandlers& type = TypeOf(fpe);
            // How many names are still missing. During an alias search with 3 names found,
            // max_names is 4 and this is 1.
            const int wanted = c->current.max_names - c->names->nnames;
            int err = Successful;
            if (!type.StartListWithAliases) {
                // An element without an alias listing adds its names straight to c->names, so one
                // completed call finishes it.
                err = type.ListElementFonts(client, fpe, c->current.pattern, c->current.patlen, wanted, c->names);
                if (err == Suspended) {
                    if (SleepOnce(client, doListFontsAndAliases, c, &c->slept)) return TRUE;
                    SendFontError(client, X_ListFonts, 0, BadAlloc);
                    reply = false;
                    break;
                }
            } else {
                err = Successful;
                // A worker entered again after NextFontOrAlias was suspended must not start the
                // listing a second time; it goes on with the private_ it has.
                if (!c->current.list_started) {
                    err = type.StartListWithAliases(client, fpe, c->current.pattern, c->current.patlen, wanted,
                                                    &c->current.private_);
                    if (err == Suspended) {
                        if (SleepOnce(client, doListFontsAndAliases, c, &c->slept)) return TRUE;
                        SendFontError(client, X_ListFonts, 0, BadAlloc);
                        reply = false;
                        break;
                    }
                    if (err == Successful) c->current.list_started = TRUE;
                }
                if (err == Successful) {
                    char* name = nullptr;
                    int nameLength = 0;
                    char* resolved = nullptr;
                    int resolvedLength = 0;
                    err = type.NextFontOrAlias(client, fpe, &name, &nameLength, &resolved, &resolvedLength,
                                               c->current.private_);
                    if (err == Suspended) {
                        if (SleepOnce(client, doListFontsAndAliases, c, &c->slept)) return TRUE;
                        SendFontError(client, X_ListFonts, 0, BadAlloc);
                        reply = false;
                        break;
                    }
                    if (err == Successful) {
                        // During an alias search a font found merely proves that the target
                        // exists. The client gets the name it can match against its pattern, the
                        // alias's own, and not the target's.
                        if (c->haveSaved) {
                            if (c->savedName) (void)xfont2_add_font_names_name(c->names, c->savedName, c->savedNameLen);
                        } else if (name && nameLength >= 0) {
                            (void)xfont2_add_font_names_name(c->names, name, nameLength);
                        }
                        continue;
                    }
                    if (err == FontNameAlias) {
                        if (!resolved || resolvedLength <= 0 || resolvedLength > kMaxPatternLength ||
                            (!c->haveSaved && (!name || nameLength < 0))) {
                            // A target that cannot be listed: this alias lists nothing.
                            continue;
                        }
                        // The element's next answer may reuse the target's storage.
                        char target[kMaxPatternLength];
                        std::memcpy(target, resolved, static_cast<size_t>(resolvedLength));
                        bool follow = true;
                        // The target is itself an alias. saved and savedName stay those of the
                        // first one, so a chain a to b to c is listed as a. The listing of b is
                        // run to its end here because current is about to lose its private_.
                        if (c->haveSaved) {
                            char* ignoredName = nullptr;
                            int ignoredLength = 0;
                            char* ignoredTarget = nullptr;
                            int ignoredTargetLength = 0;
                            (void)type.NextFontOrAlias(client, fpe, &ignoredName, &ignoredLength, &ignoredTarget,
                                                       &ignoredTargetLength, c->current.private_);
                            // This target's listing is left either way.
                            DrainAliasListing(client, fpe, c->current.private_);
                            // With a budget of n, n - 1 further aliases are followed after the
                            // first. When it is used up, the search goes on with the same target
                            // on the next element, and no new target is taken up.
                            if (--c->aliasBudget <= 0) follow = false;
                        } else {
                            // The copy includes list_started and private_, so the return continues
                            // the element's listing behind the alias instead of starting it again.
                            c->saved = c->current;
                            c->haveSaved = TRUE;
                            Xfree(c->savedName);
                            // Without memory for the name the target is still searched for, but
                            // nothing is added to the list for it.
                            c->savedName = static_cast<char*>(Xalloc(static_cast<size_t>(nameLength) + 1));
                            if (c->savedName) {
                                std::memcpy(c->savedName, name, static_cast<size_t>(nameLength));
                                c->savedName[nameLength] = '\0';
                            }
                            c->savedNameLen = nameLength;
                            c->aliasBudget = kAliasBudget;
                        }
                        if (follow) {
                            std::memcpy(c->current.pattern, target, static_cast<size_t>(resolvedLength));
                            c->current.patlen = resolvedLength;
                            // One match is enough to list the alias, so the search may stop as
                            // soon as the list has grown by one.
                            c->current.max_names = c->names->nnames + 1;
                            c->current.current_fpe = -1;  // the element step below makes it 0
                            c->current.private_ = nullptr;
                        }
                    }
                }
                // Every other answer ends this element's listing.
            }

            // The element is done.
            c->current.list_started = FALSE;
            c->current.current_fpe++;
            // An alias search ends when its one name was added or the path is exhausted. The
            // worker then returns to the saved element, not to the one after it, since that
            // listing is still open.
            if (c->haveSaved) {
                if (c->names->nnames >= c->current.max_names || c->current.current_fpe >= c->num_fpes) {
                    c->haveSaved = FALSE;
                    c->current = c->saved;
                }
            } else if (c->names->nnames >= c->current.max_names) {
                break;
            }
        }
    }

    if (reply) SendListFontsReply(client, *c->names);
    // Balances the one sleep of this request. A request that was never suspended must not wake a
    // client it did not put to sleep.
    if (c->slept) ClientWakeup(client);
    FreeElementList(c->fpe_list, c->num_fpes);
    Xfree(c->savedName);
    xfont2_free_font_names(c->names);
    Xfree(c);
    return TRUE;
}

// Tells whether the pattern can match names other than itself. It searches by length, as the
// pattern need not be terminated.
bool HasWildcards(const char* pattern, int length) {
    return std::memchr(pattern, '*', static_cast<size_t>(length)) ||
           std::memchr(pattern, '?', static_cast<size_t>(length));
}

// The two lists describe one element, so they are dropped when the walk leaves it. They must
// outlast the search for a target, because aliasCursor has to go on from there at the element's
// next alias.
void ForgetAliases(ListWithInfoClosure* c) {
    if (c->aliasNames) xfont2_free_font_names(c->aliasNames);
    if (c->aliasTargets) xfont2_free_font_names(c->aliasTargets);
    c->aliasNames = nullptr;
    c->aliasTargets = nullptr;
    c->aliasesListed = false;
    c->aliasCursor = 0;
}

// The alias an answer of target came from. The element answers an alias
// with its target alone, so the alias listing of the same pattern on the
// same element, which meets its aliases in the same order, supplies the
// alias's own name. Null when the element cannot tell.
const char* FindAliasName(ListWithInfoClosure* c, ClientPtr client, FontPathElement* fpe, const char* target,
                          int targetLength, int* nameLength) {
    const FontPathTypeHandlers& type = TypeOf(fpe);
    // The aliases are listed once per element, at the first alias whose name is needed. This runs
    // before current is replaced by the target, so the pattern is still the request's own. It asks
    // with maxNames because current.max_names has already gone down by the fonts sent.
    if (!c->aliasesListed) {
        c->aliasesListed = true;
        if (!type.StartListWithAliases) return nullptr;
        c->aliasNames = xfont2_make_font_names_record(8);
        c->aliasTargets = xfont2_make_font_names_record(8);
        pointer state = nullptr;
        bool ok = c->aliasNames && c->aliasTargets &&
                  type.StartListWithAliases(client, fpe, c->current.pattern, c->current.patlen, c->maxNames, &state) ==
                      Successful;
        while (ok) {
            char* name = nullptr;
            int length = 0;
            char* resolved = nullptr;
            int resolvedLength = 0;
            const int status = type.NextFontOrAlias(client, fpe, &name, &length, &resolved, &resolvedLength, state);
            if (status == Successful) continue;
            if (status != FontNameAlias) break;
            if (!name || !resolved || length < 0 || resolvedLength < 0) continue;
            // Index i in both lists is one alias and its target. If either cannot be added, both
            // lists are given up, as a shifted pair would report a wrong name.
            ok = xfont2_add_font_names_name(c->aliasNames, name, length) == Successful &&
                 xfont2_add_font_names_name(c->aliasTargets, resolved, resolvedLength) == Successful;
        }
        if (!ok) ForgetAliases(c);
        // ForgetAliases clears the flag. Setting it again keeps a failed listing from being
        // repeated for every further alias of this element.
        c->aliasesListed = true;
    }
    if (!c->aliasNames || !c->aliasTargets) return nullptr;
    // The cursor tells aliases with the same target apart. If a and b both lead to t, the first
    // answer t gives a and sets the cursor to 1, and the second gives b; a search from 0 would
    // report a twice.
    for (int i = c->aliasCursor; i < c->aliasTargets->nnames && i < c->aliasNames->nnames; i++) {
        if (c->aliasTargets->length[i] != targetLength ||
            std::memcmp(c->aliasTargets->names[i], target, static_cast<size_t>(targetLength)) != 0) {
            continue;
        }
        c->aliasCursor = i + 1;
        *nameLength = c->aliasNames->length[i];
        // The name still belongs to aliasNames, so the caller copies it before the lists can be
        // freed.
        return c->aliasNames->names[i];
    }
    return nullptr;
}

// Sends one ListFontsWithInfo reply; false when the reply buffer cannot grow.
bool SendFontInfoReply(ListWithInfoClosure* c, ClientPtr client, const char* name, int nameLength,
                       const FontInfoRec& info, int numFonts) {
    const size_t nprops = info.nprops > 0 ? static_cast<size_t>(info.nprops) : 0;
    const size_t size = kFontInfoReplySize + nprops * sizeof(xFontProp);
    // Leaves room for the longest name, so that the sizes stay within the range of an int.
    if (size > static_cast<size_t>(INT_MAX) - kMaxListedNameLength) return false;
    if (size > c->length) {
        auto* grown = static_cast<xListFontsWithInfoReply*>(Xrealloc(c->reply, size));
        // On failure the old buffer stays in c->reply, and the end of the worker frees it.
        if (!grown) return false;
        c->reply = grown;
        c->length = size;
    }
    xListFontsWithInfoReply* reply = c->reply;
    // The buffer still holds the previous font's reply, or fresh memory; clearing it keeps such
    // bytes out of unused fields.
    std::memset(reply, 0, size);
    reply->type = X_Reply;
    reply->nameLength = static_cast<CARD8>(nameLength);
    reply->sequenceNumber = static_cast<CARD16>(client->sequence);
    // 31 is the 28 bytes of the head behind the first 32, plus 3 to round up. A name of 5 bytes
    // with 2 properties gives (5 + 16 + 31) / 4 = 13 words: 28 for the head, 16 for the properties
    // and 8 for the padded name.
    reply->length = static_cast<CARD32>((static_cast<size_t>(nameLength) + nprops * sizeof(xFontProp) + 31) / 4);
    FillFontInfo(info, nprops, reply);
    reply->nReplies = static_cast<CARD32>(numFonts);
    WriteFontReply(client, X_ListFontsWithInfo, size, reply);
    (void)WriteToClient(client, nameLength, name);
    return true;
}

// Sends one reply per font as the elements answer, then a closing reply with an empty name.
// Sleeping, the return value and the release of the closure work as in doListFontsAndAliases.
Bool doListFontsWithInfo(ClientPtr client, pointer data) {
    auto* c = static_cast<ListWithInfoClosure*>(data);
    bool finalReply = true;

    if (client->clientGone) {
        ElementClientDied(client, c->fpe_list, c->num_fpes, c->current.current_fpe);
        DrainListings(c, client, DrainInfoListing);
        finalReply = false;
    } else if (c->current.patlen > 0) {
        client->pSwapReplyFunc = ReplySwapVector[X_ListFontsWithInfo];
        while (c->current.current_fpe < c->num_fpes) {
            FontPathElement* fpe = c->fpe_list[c->current.current_fpe];
            const FontPathTypeHandlers& type = TypeOf(fpe);
            int err = Successful;
            // An element that may not be asked gets BadFontName, which below counts as a listing
            // that is over, so the walk goes on with the next element. On an element with a record
            // of irregular files, the pattern "*" takes this way.
            if (!c->current.list_started) {
                // The information comes from opening each font listed.
                err = FontElementMayOpen(fpe, c->current.pattern, c->current.patlen)
                          ? type.StartListWithInfo(client, fpe, c->current.pattern, c->current.patlen,
                                                   c->current.max_names, &c->current.private_)
                          : BadFontName;
                if (err == Suspended) {
                    if (SleepOnce(client, doListFontsWithInfo, c, &c->slept)) return TRUE;
                    SendFontError(client, X_ListFontsWithInfo, 0, BadAlloc);
                    finalReply = false;
                    break;
                }
                if (err == Successful) c->current.list_started = TRUE;
            }
            FontInfoRec fontInfo{};
            // The element may fill this record or point info to another. The comparison with
            // &fontInfo later decides whether the properties are freed here.
            FontInfoPtr info = &fontInfo;
            char* name = nullptr;
            int nameLength = 0;
            int numFonts = 0;
            if (err == Successful) {
                err = type.NextFontWithInfo(client, fpe, &name, &nameLength, &info, &numFonts, c->current.private_);
                if (err == Suspended) {
                    if (SleepOnce(client, doListFontsWithInfo, c, &c->slept)) return TRUE;
                    SendFontError(client, X_ListFontsWithInfo, 0, BadAlloc);
                    finalReply = false;
                    break;
                }
            }

            if (err == FontNameAlias) {
                // The target comes as the name, the alias's own name in
                // place of the information record.
                if (!name || nameLength <= 0 || nameLength > kMaxPatternLength) continue;
                // Copied first, as the calls to the element below may reuse the storage of the
                // name.
                char target[kMaxPatternLength];
                std::memcpy(target, name, static_cast<size_t>(nameLength));
                const int targetLength = nameLength;
                bool follow = true;
                // The target is itself an alias. The first alias's name and count are kept, and
                // the listing being left is run to its end before its private_ is overwritten.
                if (c->haveSaved) {
                    FontInfoRec ignoredInfo{};
                    FontInfoPtr ignored = &ignoredInfo;
                    char* ignoredName = nullptr;
                    int ignoredLength = 0;
                    int ignoredCount = 0;
                    if (type.NextFontWithInfo(client, fpe, &ignoredName, &ignoredLength, &ignored, &ignoredCount,
                                              c->current.private_) == Successful &&
                        ignored == &ignoredInfo) {
                        ReleaseFontInfo(&ignoredInfo);
                    }
                    DrainInfoListing(client, fpe, c->current.private_);
                    if (--c->aliasBudget <= 0) follow = false;
                } else {
                    // The alias's own name: in place of the information
                    // record when the element puts it there, else from its
                    // alias listing; a literal pattern is the name itself.
                    const char* aliasName = nullptr;
                    int aliasLength = 0;
                    if (info && info != &fontInfo) {
                        aliasName = reinterpret_cast<const char*>(info);
                        // Counting stops at 256, so a longer name yields 256, fails the test for
                        // 255 below, and the alias is skipped.
                        aliasLength = static_cast<int>(strnlen(aliasName, kMaxListedNameLength + 1));
                    } else {
                        aliasName = FindAliasName(c, client, fpe, target, targetLength, &aliasLength);
                    }
                    if (!aliasName && !HasWildcards(c->current.pattern, c->current.patlen)) {
                        aliasName = c->current.pattern;
                        aliasLength = c->current.patlen;
                    }
                    // The last resort is to report the target's name, so that the font is still
                    // listed.
                    if (!aliasName) {
                        aliasName = target;
                        aliasLength = targetLength;
                    }
                    char* copy = aliasLength >= 0 && aliasLength <= kMaxListedNameLength
                                     ? static_cast<char*>(Xalloc(static_cast<size_t>(aliasLength) + 1))
                                     : nullptr;
                    if (!copy) continue;  // a name the reply cannot carry: skip this alias
                    std::memcpy(copy, aliasName, static_cast<size_t>(aliasLength));
                    copy[aliasLength] = '\0';
                    // Done only after the name was copied, so savedName is never null while
                    // haveSaved is TRUE.
                    c->saved = c->current;
                    c->haveSaved = TRUE;
                    c->savedNumFonts = numFonts;
                    Xfree(c->savedName);
                    c->savedName = copy;
                    c->aliasBudget = kAliasBudget;
                }
                if (follow) {
                    std::memcpy(c->current.pattern, target, static_cast<size_t>(targetLength));
                    c->current.patlen = targetLength;
                    c->current.max_names = 1;
                    // 0 here, where ListFonts uses -1: the continue below skips the element step
                    // that would add 1.
                    c->current.current_fpe = 0;
                    c->current.private_ = nullptr;
                    c->current.list_started = FALSE;
                    continue;
                }
                // The budget is used up. The answer is turned into the end of this element's
                // listing, and the search for the present target goes on with the next element.
                err = BadFontName;
            }

            if (err == Successful) {
                // Without a record there is nothing to send, so the answer is passed over and does
                // not count towards the limit.
                if (!info) continue;
                const char* reported = name;
                int reportedLength = nameLength;
                if (c->haveSaved) {
                    reported = c->savedName;
                    reportedLength = static_cast<int>(std::strlen(c->savedName));
                    numFonts = c->savedNumFonts;
                }
                bool sent = true;
                // A font whose name does not fit the one-byte length is not sent, yet it uses up
                // one of max_names.
                if (reported && reportedLength >= 0 && reportedLength <= kMaxListedNameLength) {
                    sent = SendFontInfoReply(c, client, reported, reportedLength, *info, numFonts);
                }
                // Must come after the sending, which reads the properties from this record.
                if (info == &fontInfo) ReleaseFontInfo(&fontInfo);
                // The open listings are drained and the walk stops, but finalReply is still true,
                // so the client learns that the series has ended.
                if (!sent) {
                    DrainListings(c, client, DrainInfoListing);
                    break;
                }
                c->current.max_names--;
                continue;
            }

            // 83, or any other answer: this element's listing is over.
            c->current.list_started = FALSE;
            c->current.current_fpe++;
            if (c->haveSaved) {
                if (c->current.max_names == 0 || c->current.current_fpe >= c->num_fpes) {
                    c->haveSaved = FALSE;
                    // Charges the alias to the request's own limit. A search starts with max_names
                    // 1: if a font was sent it is now 0 and saved loses 1 - 0 = 1; if none was
                    // found it is still 1 and saved loses nothing.
                    c->saved.max_names -= (1 - c->current.max_names);
                    c->current = c->saved;
                }
            } else {
                ForgetAliases(c);
                if (c->current.max_names <= 0) break;
            }
        }
    }

    // The client reads replies until one has an empty name, so this one is sent even if no font
    // matched. It is left out when the client is gone or was sent an error instead. Its length is
    // (60 - 32) / 4 = 7.
    if (finalReply) {
        xListFontsWithInfoReply last{};
        last.type = X_Reply;
        last.sequenceNumber = static_cast<CARD16>(client->sequence);
        last.length = (sizeof last - sizeof(xGenericReply)) / 4;
        WriteFontReply(client, X_ListFontsWithInfo, sizeof last, &last);
    }
    if (c->slept) ClientWakeup(client);
    FreeElementList(c->fpe_list, c->num_fpes);
    ForgetAliases(c);
    Xfree(c->reply);
    Xfree(c->savedName);
    Xfree(c);
    return TRUE;
}

}  // namespace

// Returns BadAlloc only if the listing could not be set up. Later errors are sent by the worker,
// so Success may also mean that the client is asleep or was already sent an error.
int ListFonts(ClientPtr client, const unsigned char* pattern, unsigned length, unsigned maxNames) {
    auto* c = static_cast<ListFontsClosure*>(Xcalloc(sizeof(ListFontsClosure)));
    if (!c) return BadAlloc;
    // The limit for the number of names is current.max_names; this merely sizes the record at
    // first, so a request for 65535 names starts with room for 100.
    c->names = xfont2_make_font_names_record(std::clamp(maxNames, 1u, 100u));
    c->fpe_list = c->names ? ReferencePath() : nullptr;
    if (!c->fpe_list) {
        if (c->names) xfont2_free_font_names(c->names);
        Xfree(c);
        return BadAlloc;
    }
    c->client = client;
    // Taken together with the references: the global path may change while the client sleeps, and
    // the closure must keep the length of its own list.
    c->num_fpes = num_fpes;
    // An overlong pattern is passed as -1, which SetPattern turns into one that matches nothing.
    SetPattern(&c->current, pattern, length > static_cast<unsigned>(kMaxPatternLength) ? -1 : static_cast<int>(length));
    c->current.current_fpe = 0;
    c->current.max_names = static_cast<int>(maxNames);
    c->current.list_started = FALSE;
    c->current.private_ = nullptr;
    c->haveSaved = FALSE;
    c->slept = FALSE;
    c->savedName = nullptr;
    (void)doListFontsAndAliases(client, c);
    return Success;
}

// Sets up the closure as ListFonts does, with the same meaning of the result. reply starts out
// null and is allocated with the first font sent.
int StartListFontsWithInfo(ClientPtr client, int length, const unsigned char* pattern, int maxNames) {
    auto* c = static_cast<ListWithInfoClosure*>(Xcalloc(sizeof(ListWithInfoClosure)));
    if (!c) return BadAlloc;
    c->fpe_list = ReferencePath();
    if (!c->fpe_list) {
        Xfree(c);
        return BadAlloc;
    }
    c->client = client;
    c->num_fpes = num_fpes;
    c->reply = nullptr;
    c->length = 0;
    SetPattern(&c->current, pattern, length);
    c->current.current_fpe = 0;
    c->current.max_names = maxNames;
    c->current.list_started = FALSE;
    c->current.private_ = nullptr;
    // Kept apart from current.max_names, which counts down, for the alias listing in
    // FindAliasName.
    c->maxNames = maxNames;
    c->savedNumFonts = 0;
    c->haveSaved = FALSE;
    c->slept = FALSE;
    c->savedName = nullptr;
    (void)doListFontsWithInfo(client, c);
    return Success;
}

// ============================================================================
// Listing requests
// ============================================================================

int ProcListFonts(ClientPtr client) {
    // Two checks in this order: the fixed part must have arrived before nbytes can be read from
    // it, and then the pattern's bytes must be there as well.
    const auto* stuff = RequestAtLeast<xListFontsReq>(client);
    if (!stuff) return BadLength;
    if (!RequestWithBytes<xListFontsReq>(client, stuff->nbytes)) return BadLength;
    return ListFonts(client, reinterpret_cast<const unsigned char*>(stuff + 1), stuff->nbytes, stuff->maxNames);
}

int ProcListFontsWithInfo(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xListFontsWithInfoReq>(client);
    if (!stuff) return BadLength;
    if (!RequestWithBytes<xListFontsWithInfoReq>(client, stuff->nbytes)) return BadLength;
    // A pattern longer than 255 bytes is no error: SetPattern empties it, and the client gets just
    // the closing reply.
    return StartListFontsWithInfo(client, stuff->nbytes, reinterpret_cast<const unsigned char*>(stuff + 1),
                                  stuff->maxNames);
}

int SProcListFonts(ClientPtr client) {
    // The request length is swapped before it is checked, and the fields are swapped only once
    // they are known to have arrived. The swap is done in place, so ProcListFonts must be entered
    // after it and reads native byte order.
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xListFontsReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->maxNames, stuff->nbytes);
    return ProcListFonts(client);
}

int SProcListFontsWithInfo(ClientPtr client) {
    // The same order as in SProcListFonts: length, check, fields, and then the native handler.
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xListFontsWithInfoReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->maxNames, stuff->nbytes);
    return ProcListFontsWithInfo(client);
}
