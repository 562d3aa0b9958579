/*
 * Keeps the font path and the table of element types, opens and closes fonts, and answers the core
 * font requests that concern them. InitFonts must fill the type table through the font library
 * before a path is set, because an element refers to its handlers by index in that table. An open
 * works on its own referenced copy of the path, so it can sleep and resume while another client
 * replaces the path. Elements and fonts are both counted: a font new to the server holds its
 * element, and CloseFont gives that hold back. The library calls back through one table of
 * functions for ids, atoms, time and waiting on font servers. FreeFonts empties the path, then the
 * types, so that InitFonts can build both again in the next generation.
 */
#include "dix/fonts.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core_services.h"
#include "dix/atoms.h"
#include "dix/font_directories.h"
#include "dix/font_state.h"
#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "dix/swap_requests.h"
#include "graphics_context_records.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "resource_records.h"
#include "screen_records.h"
// Holds no count of its own: CloseFont sets it back to null when the font behind it goes.
FontPtr defaultFont = nullptr;
// Grown with Xrealloc at each registration, so a reference into it, such as one from TypeOf, must
// not be kept across RegisterFPEFunctions.
FontPathTypeHandlers* fpe_functions = nullptr;
int num_fpe_types = 0;

// Owns one reference for each entry. SetFontPathElements replaces the whole array at once and does
// not edit it in place.
FontPathElement** font_path_elements = nullptr;
int num_fpes = 0;

namespace {

// The names the library's compiled-in fonts answer to; never put in a path.
constexpr char kBuiltinsElementName[] = "built-ins";
// The attribute of a directory element whose bitmap fonts are not scaled.
constexpr char kUnscaledAttribute[] = ":unscaled";

// ---- Path and library state ---------------------------------------------------------

xfont2_pattern_cache_ptr patternCache = nullptr;
// The buffer GetFontPath answers from, reused by the next call and released by FreeFonts.
unsigned char* font_path_string = nullptr;

// The library starts once per process: it registers its renderers then and
// warns when asked again. Each generation after the first registers the
// element types it handed over then, in the same order, so every type
// keeps its index.
constexpr int kMaxLibraryTypes = 16;
// Filled only while libraryRegistering is set, so the replay in a later InitFonts does not record
// the types a second time.
const xfont2_fpe_funcs_rec* libraryTypes[kMaxLibraryTypes];
int numLibraryTypes = 0;
// Outlives FreeFonts on purpose: it is what makes a later InitFonts replay the recorded types
// instead of starting the library again.
bool libraryStarted = false;
bool libraryRegistering = false;
// Types (by index, below 64) whose names are the library's built-in fonts.
unsigned long long builtinTypes = 0;

// Elements that asked for wake-ups while a font server is connected.
FontPathElement** slept_fpes = nullptr;
// Entries in use; size_slept_fpes is how many the array has room for.
int num_slept_fpes = 0;
int size_slept_fpes = 0;
// Either 0 or 1 here: it tells whether FontBlockHandler and FontWakeup are registered in the
// current generation.
int fs_handlers_installed = 0;
// The generation fs_handlers_installed speaks for. Once serverGeneration passes it, the flag is
// out of date and is cleared.
unsigned long last_server_gen = 0;
// The last block handler the library gave; FontBlockHandler passes the wait on to it.
FontBlockHandlerProcPtr fsBlockHandler = nullptr;

// Descriptors of font-server connections and their handlers.
struct FontServerFd {
    // The key for removal: RemoveFontServerFd takes out the first entry with this descriptor.
    int fd;
    FontFdHandlerProcPtr handler;
    // Handed back to the handler unchanged when the descriptor is readable.
    void* data;
};
FontServerFd* fsFds = nullptr;
int numFsFds = 0;

// The answer GetClientResolutions points to when the client has no resolutions of its own. It is
// rewritten on each such call.
FontResolutionRec clientResolution = {75, 75, 120};

// ---- Small helpers -------------------------------------------------------------------

// The first registered type that takes the name, skipping the library's
// built-in fonts; -1 when none does.
int DetermineFPEType(const char* name) {
    // Types are asked in the order they were registered, so the earlier one wins when two accept a
    // name.
    for (int i = 0; i < num_fpe_types; i++) {
        // builtinTypes has 64 bits, so the index is tested before the shift; shifting by 64 or
        // more would be undefined.
        if (i < 64 && (builtinTypes & (1ull << i))) continue;
        if (fpe_functions[i].CheckName(name)) return i;
    }
    return -1;
}

// Drops one reference of every element of a path; with check, first puts
// right a count that disagrees with the occurrences in the list.
void FreeFontPath(FontPathElement** list, int count, bool check) {
    // With check, only the entries from i on are counted, since each earlier occurrence has
    // already dropped its reference. For the list A, B, A the first A should have 2 and the last A
    // 1. The corrected count knows only this list, so no font or sleeping request may still hold
    // an element by then.
    for (int i = 0; i < count; i++) {
        if (check) {
            int found = 1;
            for (int j = i + 1; j < count; j++) {
                if (list[j] == list[i]) found++;
            }
            if (list[i]->refcount != found) {
                ErrorF("FreeFontPath: FPE \"%.*s\" refcount is %d, should be %d; fixing.\n", list[i]->name_length,
                       list[i]->name, list[i]->refcount, found);
                list[i]->refcount = found;
            }
        }
        FreeFPE(list[i]);
    }
    Xfree(list);
}

// The font named id, or the font of the GC named id; null when neither.
FontPtr LookupFontOrGCFont(XID id) {
    // The font is tried first, then the GC. A GC's font may itself be null, which callers treat
    // like an unknown id.
    if (auto* font = static_cast<FontPtr>(LookupIDByType(id, ResourceTypeFont))) return font;
    if (auto* gc = static_cast<GCPtr>(LookupIDByType(id, ResourceTypeGC))) return gc->font;
    return nullptr;
}

// ---- What the library calls: adapters to its exact signatures -----------------------

FontPtr FindOldFontForLibrary(FSID id) {
    // The adapters from here on differ from the server's functions only in parameter or return
    // types; the library's table needs the exact signatures.
    return find_old_font(static_cast<XID>(id));
}

uint32_t TimeInMillisForLibrary() {
    return static_cast<uint32_t>(GetTimeInMillis());
}

void* ServerClientForLibrary() {
    return serverClient;
}

unsigned long ServerGenerationForLibrary() {
    return static_cast<unsigned long>(serverGeneration);
}

// Runs before the server waits, and lets the library shorten the wait through the pointer it is
// given.
void FontBlockHandler(pointer, struct timeval** wait, fd_set*) {
    if (fsBlockHandler) fsBlockHandler(wait);
}

// The block and wakeup pair font servers need, once per generation.
bool InstallFontServerHandlers(FontBlockHandlerProcPtr blockHandler) {
    // A new generation starts with nothing registered, so the flag left from the previous one must
    // not suppress the registration below.
    if (last_server_gen < static_cast<unsigned long>(serverGeneration)) {
        last_server_gen = static_cast<unsigned long>(serverGeneration);
        fs_handlers_installed = 0;
    }
    // A null handler means the caller only needs the pair registered, as AddFontServerFd does; the
    // handler already stored then stays.
    if (blockHandler) fsBlockHandler = blockHandler;
    if (fs_handlers_installed == 0) {
        if (!RegisterBlockAndWakeupHandlers(FontBlockHandler, FontWakeup, nullptr)) return false;
        fs_handlers_installed = 1;
    }
    return true;
}

// Answers 1 when the descriptor is watched and 0 when it is refused or something could not be had.
// The entry is counted only after both the memory and the handlers are there, so a failure leaves
// the list as it was.
int AddFontServerFd(int fd, FontFdHandlerProcPtr handler, void* data) {
    if (fd < 0 || !handler) return 0;
    auto* grown = static_cast<FontServerFd*>(Xrealloc(fsFds, sizeof(FontServerFd) * static_cast<size_t>(numFsFds + 1)));
    if (!grown) return 0;
    // Stored before the next step can fail, because Xrealloc may have moved the array and the old
    // pointer is then dead.
    fsFds = grown;
    if (!InstallFontServerHandlers(nullptr)) return 0;
    fsFds[numFsFds++] = FontServerFd{fd, handler, data};
    // Makes the server's wait include this descriptor, so that FontWakeup can find it in the read
    // mask.
    AddEnabledDevice(fd);
    return 1;
}

void RemoveFontServerFd(int fd) {
    for (int i = 0; i < numFsFds; i++) {
        if (fsFds[i].fd != fd) continue;
        RemoveEnabledDevice(fd);
        // Closes the gap and keeps the order of the rest. With 5 entries and i at 1, the 3 after
        // it move down; for the last entry nothing moves.
        std::memmove(&fsFds[i], &fsFds[i + 1], sizeof(FontServerFd) * static_cast<size_t>(numFsFds - i - 1));
        numFsFds--;
        return;
    }
}

// The library passes the wait as a plain pointer; it is the same pointer to a timeval pointer that
// FontBlockHandler handed out.
void AdjustFontServerWait(void* wait, unsigned long delay) {
    AdjustWaitForDelay(static_cast<struct timeval**>(wait), static_cast<CARD32>(delay));
}

Atom MakeAtomForLibrary(const char* name, unsigned length, int makeIt) {
    return MakeAtom(name, length, makeIt);
}

int ValidAtomForLibrary(Atom atom) {
    return ValidAtom(atom);
}

const char* NameForAtomForLibrary(Atom atom) {
    return NameForAtom(atom);
}

// What the library may call in the server. InitFonts hands it over at the library's start, and
// register_fpe_funcs is how the element types arrive during that same call.
const xfont2_client_funcs_rec kClientFuncs = {
    .version = XFONT2_CLIENT_FUNCS_VERSION,
    .client_auth_generation = client_auth_generation,
    .client_signal = ClientSignal,
    .delete_font_client_id = DeleteFontClientID,
    .verrorf = VErrorF,
    .find_old_font = FindOldFontForLibrary,
    .get_client_resolutions = GetClientResolutions,
    .get_default_point_size = GetDefaultPointSize,
    .get_new_font_client_id = GetNewFontClientID,
    .get_time_in_millis = TimeInMillisForLibrary,
    .init_fs_handlers = init_fs_handlers,
    .register_fpe_funcs = RegisterFPEFunctions,
    .remove_fs_handlers = remove_fs_handlers,
    .get_server_client = ServerClientForLibrary,
    .set_font_authorizations = set_font_authorizations,
    .store_font_client_font = StoreFontClientFont,
    .make_atom = MakeAtomForLibrary,
    .valid_atom = ValidAtomForLibrary,
    .name_for_atom = NameForAtomForLibrary,
    .get_server_generation = ServerGenerationForLibrary,
    .add_fs_fd = AddFontServerFd,
    .remove_fs_fd = RemoveFontServerFd,
    .adjust_fs_wait_for_delay = AdjustFontServerWait,
};

}  // namespace
// Drops the list's references (last first) and the list.
void FreeElementList(FontPathElement** list, int count) {
    // A null list is accepted, whatever the count, so callers need not test a failed ReferencePath
    // first.
    if (!list) return;
    for (int i = count - 1; i >= 0; i--) FreeFPE(list[i]);
    Xfree(list);
}

// The current path with a reference taken on each element; null when the
// list cannot be allocated.
FontPathElement** ReferencePath() {
    // At least one slot is asked for, so an empty path still gives a list that is not null and
    // callers can read null as a failed allocation.
    auto** list =
        static_cast<FontPathElement**>(Xalloc(sizeof(FontPathElement*) * static_cast<size_t>(std::max(num_fpes, 1))));
    if (!list) return nullptr;
    for (int i = 0; i < num_fpes; i++) {
        list[i] = font_path_elements[i];
        // This reference keeps the element alive for a sleeping request even if a SetFontPath
        // drops it from the current path meanwhile.
        UseFPE(list[i]);
    }
    return list;
}

// The client-died handler of the element a font came from, when it has one.
void FontElementClientDied(ClientPtr client, FontPtr font) {
    // A font may be missing, or not yet belong to an element; neither has anyone to tell.
    if (!font || !font->fpe) return;
    const FontPathTypeHandlers& type = TypeOf(font->fpe);
    if (type.ClientDied) type.ClientDied(client, font->fpe);
}

void ElementClientDied(ClientPtr client, FontPathElement** list, int count, int index) {
    // An index equal to the count means the search had run past the last element, so no element is
    // working for the client.
    if (index < 0 || index >= count) return;
    const FontPathTypeHandlers& type = TypeOf(list[index]);
    if (type.ClientDied) type.ClientDied(client, list[index]);
}

// The X error a closure sends for a library status; statuses that have no
// core error of their own become BadImplementation, so a client never sees
// a code the protocol does not define.
int ReportedError(int status) {
    const int error = FontToXError(status);
    // FontToXError passes unknown statuses through unchanged, so the range is tested after it.
    // Library statuses such as Suspended must not reach a client as error codes.
    return error >= BadRequest && error <= BadImplementation ? error : BadImplementation;
}

// Sends an error of a font request that ends in a work procedure; nothing
// goes to the server's own client or to a client that is gone.
void SendFontError(ClientPtr client, int major, XID value, int error) {
    // The server's own opens, as in SetDefaultFont, find out about a failure by looking for the
    // resource instead.
    if (client == serverClient || client->clientGone) return;
    SendErrorToClient(client, static_cast<unsigned>(major), 0, value, error);
}

// A reply head (and what is swapped with it) in the client's byte order,
// through the reply swapper of the request it answers.
void WriteFontReply(ClientPtr client, int major, size_t size, void* data) {
    if (client->swapped) {
        // The swapper is picked by the major opcode, since each reply has its own layout; it also
        // does the writing.
        ReplySwapVector[major](client, static_cast<int>(size), data);
    } else {
        (void)WriteToClient(client, static_cast<int>(size), data);
    }
}

// ============================================================================
// Element types and the library's start
// ============================================================================

int RegisterFPEFunctions(const xfont2_fpe_funcs_rec* funcs) {
    // A type without its mandatory handlers could not be used safely.
    if (!funcs || !funcs->name_check || !funcs->init_fpe || !funcs->reset_fpe || !funcs->free_fpe ||
        !funcs->open_font || !funcs->close_font || !funcs->list_fonts || !funcs->start_list_fonts_with_info ||
        !funcs->list_next_font_with_info) {
        return -1;
    }
    // Grows by one entry. If that fails the old table is untouched and -1 is answered, with no
    // type added.
    auto* grown = static_cast<FontPathTypeHandlers*>(
        Xrealloc(fpe_functions, sizeof(FontPathTypeHandlers) * static_cast<size_t>(num_fpe_types + 1)));
    if (!grown) return -1;
    fpe_functions = grown;
    const int index = num_fpe_types;
    FontPathTypeHandlers& type = fpe_functions[index];
    type.CheckName = funcs->name_check;
    type.InitElement = funcs->init_fpe;
    type.ResetElement = funcs->reset_fpe;
    type.FreeElement = funcs->free_fpe;
    type.OpenElementFont = funcs->open_font;
    type.CloseElementFont = funcs->close_font;
    type.ListElementFonts = funcs->list_fonts;
    // The alias listing needs both of its handlers.
    const bool aliases = funcs->start_list_fonts_and_aliases && funcs->list_next_font_or_alias;
    // Either both alias handlers are set or neither, so testing one of them is enough before an
    // alias listing starts.
    type.StartListWithAliases = aliases ? funcs->start_list_fonts_and_aliases : nullptr;
    type.NextFontOrAlias = aliases ? funcs->list_next_font_or_alias : nullptr;
    type.StartListWithInfo = funcs->start_list_fonts_with_info;
    type.NextFontWithInfo = funcs->list_next_font_with_info;
    // This handler and the three after it may be null; each caller tests them before the call.
    type.WakeupElement = funcs->wakeup_fpe;
    type.ClientDied = funcs->client_died;
    type.LoadElementGlyphs = funcs->load_glyphs;
    type.SetPathHook = funcs->set_path_hook;
    // A type that accepts the built-in name is marked so that DetermineFPEType passes it over. The
    // test is made on behaviour, since the table carries no name for a type.
    if (index < 64 && type.CheckName(kBuiltinsElementName)) builtinTypes |= 1ull << index;
    // Only the registrations made inside xfont2_init are recorded. The pointer is kept, not a
    // copy, so the library's record must outlive the generation.
    if (libraryRegistering && numLibraryTypes < kMaxLibraryTypes) libraryTypes[numLibraryTypes++] = funcs;
    num_fpe_types++;
    // The index becomes the type of the elements that use these handlers, so entries are not moved
    // or removed while elements exist.
    return index;
}

void InitGlyphCaching() {
    xfont2_init_glyph_caching();
}

void ResetFontPrivateIndex() {}

// Called once per generation, after FreeFonts has cleared the one before. The first call starts
// the library, which registers its types by calling back into RegisterFPEFunctions; later calls
// replay the recorded ones.
void InitFonts() {
    patternCache = xfont2_make_font_pattern_cache();
    if (!libraryStarted) {
        libraryStarted = true;
        libraryRegistering = true;
        if (xfont2_init(&kClientFuncs) != Successful) ErrorF("the font library did not start\n");
        libraryRegistering = false;
        return;
    }
    for (int i = 0; i < numLibraryTypes; i++) (void)RegisterFPEFunctions(libraryTypes[i]);
}

void FreeFonts() {
    if (patternCache) {
        xfont2_free_font_pattern_cache(patternCache);
        patternCache = nullptr;
    }
    // Must come before the type table is freed: dropping the last reference on an element calls
    // its FreeElement handler through that table.
    FreeFontPath(font_path_elements, num_fpes, true);
    font_path_elements = nullptr;
    num_fpes = 0;
    Xfree(font_path_string);
    font_path_string = nullptr;
    Xfree(fpe_functions);
    fpe_functions = nullptr;
    num_fpe_types = 0;
    // The bits go by index in the table just freed; registration sets them again.
    builtinTypes = 0;
}

// Two library statuses can share one core error, such as a bad name and a bad path, so the
// translation cannot be reversed. A status not listed comes back as it is, which is why
// ReportedError checks the result.
int FontToXError(int status) {
    switch (status) {
    case Successful: return Success;
    case AllocError: return BadAlloc;
    case BadFontName: return BadName;
    case BadFontPath: return BadName;
    case BadCharRange: return BadValue;
    case BadFontFormat: return BadValue;
    default: return status;
    }
}

// ============================================================================
// The font path
// ============================================================================

void UseFPE(FontPathElement* fpe) {
    fpe->refcount++;
}

void FreeFPE(FontPathElement* fpe) {
    // A kept element in SetFontPathElements goes from 1 to 2 and, when the old path is dropped,
    // back to 1, so it stops here and survives.
    if (--fpe->refcount > 0) return;
    // The element's own records go first, while the element and its name can still be read; the
    // type's handler follows, and the memory is last.
    ForgetFontPathElement(fpe);
    TypeOf(fpe).FreeElement(fpe);
    Xfree(fpe->name);
    Xfree(fpe);
}

// Reads count names, each a length byte followed by that many characters, and replaces the path
// only when every one of them is accepted. Otherwise the current path stays and badIndex tells
// which name failed, counted from 0.
int SetFontPathElements(int count, const unsigned char* paths, size_t length, int* badIndex) {
    *badIndex = 0;
    if (count < 0) return BadValue;
    auto** list =
        static_cast<FontPathElement**>(Xalloc(sizeof(FontPathElement*) * static_cast<size_t>(std::max(count, 1))));
    if (!list) return BadAlloc;
    // The types hear of the coming change before any element is reset or made, and also when the
    // new path is refused later.
    for (int t = 0; t < num_fpe_types; t++) {
        if (fpe_functions[t].SetPathHook) fpe_functions[t].SetPathHook();
    }

    int error = Success;
    int made = 0;
    size_t offset = 0;
    for (; made < count; made++) {
        if (offset >= length) {
            error = BadValue;
            break;
        }
        // One byte, so a name has at most 255 characters. For the bytes 2 '/' 'a' the offset goes
        // from 0 to 1 here and to 3 after the name.
        const size_t nameLength = paths[offset++];
        // Compared with what is left after the length byte, so a name cannot reach past the end of
        // the data. The subtraction cannot wrap, since offset is at most length here.
        if (nameLength == 0 || nameLength > length - offset) {
            error = BadValue;
            break;
        }
        const char* name = reinterpret_cast<const char*>(paths + offset);
        offset += nameLength;

        // An element of the current path with this name is kept when its
        // type lets it be reset.
        FontPathElement* fpe = nullptr;
        // Only the current path is searched, not the list being built, so a new name given twice
        // makes two separate elements.
        for (int j = 0; j < num_fpes; j++) {
            FontPathElement* old = font_path_elements[j];
            if (static_cast<size_t>(old->name_length) == nameLength && std::memcmp(old->name, name, nameLength) == 0) {
                fpe = old;
                break;
            }
        }
        // The library reads the element's files again at its reset and
        // for a new element: the server looks at them first.
        if (fpe && !CheckFontPathElement(fpe)) {
            error = BadValue;
            break;
        }
        // A type that cannot reset its element is no error: the code below makes a fresh element
        // of the same name, and the old one goes with the old path.
        if (fpe && TypeOf(fpe).ResetElement(fpe) == Successful) {
            // The new list takes its own reference, because the old path still holds one until it
            // is dropped at the end.
            UseFPE(fpe);
            list[made] = fpe;
            continue;
        }

        fpe = static_cast<FontPathElement*>(Xcalloc(sizeof(FontPathElement)));
        char* copy = static_cast<char*>(Xalloc(nameLength + 1));
        // Both allocations are tested together; Xfree is called on both, as either may be the one
        // that failed.
        if (!fpe || !copy) {
            Xfree(fpe);
            Xfree(copy);
            error = BadAlloc;
            break;
        }
        std::memcpy(copy, name, nameLength);
        copy[nameLength] = '\0';
        fpe->name = copy;
        fpe->name_length = static_cast<int>(nameLength);
        fpe->refcount = 1;
        fpe->private_ = nullptr;
        fpe->type = DetermineFPEType(copy);
        // The order matters: a type of -1 must not index the table, and the server's own check
        // comes before InitElement lets the library read the files.
        if (fpe->type < 0 || !CheckFontPathElement(fpe) || fpe_functions[fpe->type].InitElement(fpe) != Successful) {
            // Never initialised, so its type is not asked to free it.
            ForgetFontPathElement(fpe);
            Xfree(copy);
            Xfree(fpe);
            error = BadValue;
            break;
        }
        list[made] = fpe;
    }

    // Entries 0 to made - 1 each hold a reference and are dropped; the one that failed was already
    // cleaned up above.
    if (error != Success) {
        *badIndex = made;
        FreeElementList(list, made);
        return error;
    }
    // Up to here the old path was complete, so a refused request changes none of its entries.
    FreeFontPath(font_path_elements, num_fpes, false);
    font_path_elements = list;
    num_fpes = count;
    // The cache maps names to fonts found on the old path, and the same name may now lead to
    // another font.
    if (patternCache) xfont2_empty_font_pattern_cache(patternCache);
    return Success;
}

// Turns a comma-separated text into the counted form of a SetFontPath request and hands it to
// SetFontPathElements. With the working directory /srv, the text "fonts,/a" becomes the names
// "/srv/fonts:unscaled" and "/a:unscaled".
int SetDefaultFontPath(const char* path) {
    // Each comma ends an element; empty elements stay in and are refused.
    // A plain directory (no attributes after a colon) is made absolute,
    // since the library reads only absolute directories, and marked
    // unscaled: the server's fonts are bitmaps made at their sizes, which
    // the library would otherwise also offer (and list) scaled.
    char cwd[PATH_MAX];
    // Without a working directory a relative name goes on unchanged.
    const bool haveCwd = getcwd(cwd, sizeof cwd) != nullptr;
    const size_t cwdLength = haveCwd ? std::strlen(cwd) : 0;
    const size_t textLength = std::strlen(path);
    size_t elements = 1;
    for (size_t i = 0; i < textLength; i++) elements += path[i] == ',';
    // The most one element can gain: the directory, a slash, the attribute and, in the place of
    // its terminating null, the length byte.
    const size_t perElement = cwdLength + 1 + sizeof kUnscaledAttribute;
    auto* counted = static_cast<unsigned char*>(Xalloc(textLength + 1 + elements * perElement));
    if (!counted) return BadAlloc;
    int count = 0;
    size_t out = 0;
    size_t start = 0;
    // Goes one step past the text, so the last element, which no comma follows, is ended as well.
    for (size_t i = 0; i <= textLength; i++) {
        if (i < textLength && path[i] != ',') continue;
        const char* element = path + start;
        const size_t elementLength = i - start;
        // A colon means the name has attributes or is not a directory, and then neither prefix nor
        // suffix is added.
        const bool directory = elementLength > 0 && std::memchr(element, ':', elementLength) == nullptr;
        const bool relative = directory && haveCwd && element[0] != '/';
        const size_t prefixLength = relative ? cwdLength + 1 : 0;
        const size_t suffixLength = directory ? sizeof kUnscaledAttribute - 1 : 0;
        // For "fonts" in /srv that is 5 + 5 + 9 = 19, the length byte written before the name. An
        // empty element gives 0, which SetFontPathElements refuses.
        const size_t total = prefixLength + elementLength + suffixLength;
        if (total > UCHAR_MAX) {
            // Its length cannot be counted in one byte.
            Xfree(counted);
            return BadValue;
        }
        counted[out++] = static_cast<unsigned char>(total);
        if (relative) {
            std::memcpy(counted + out, cwd, cwdLength);
            counted[out + cwdLength] = '/';
            out += prefixLength;
        }
        std::memcpy(counted + out, element, elementLength);
        out += elementLength;
        std::memcpy(counted + out, kUnscaledAttribute, suffixLength);
        out += suffixLength;
        count++;
        start = i + 1;
    }
    int bad = 0;
    const int error = SetFontPathElements(count, counted, out, &bad);
    Xfree(counted);
    return error;
}

int SetFontPath(ClientPtr, int count, const unsigned char* paths, size_t length, int* badIndex) {
    // An empty request brings back the default path. Any failure in it is answered as BadName, and
    // badIndex is not written, so the caller must have set it.
    if (count == 0) return SetDefaultFontPath(defaultFontPath) == Success ? Success : BadName;
    return SetFontPathElements(count, paths, length, badIndex);
}

// Answers the path as counted names, one length byte before each. The length reported is that of
// the names alone, so the bytes in the buffer number length plus count. Null means no memory, as
// an empty path still gets a buffer of one byte.
const unsigned char* GetFontPath(int* count, int* length) {
    size_t size = 0;
    for (int i = 0; i < num_fpes; i++) size += static_cast<size_t>(font_path_elements[i]->name_length) + 1;
    auto* buffer = static_cast<unsigned char*>(Xrealloc(font_path_string, std::max<size_t>(size, 1)));
    if (!buffer) return nullptr;
    font_path_string = buffer;
    int total = 0;
    unsigned char* p = buffer;
    for (int i = 0; i < num_fpes; i++) {
        const FontPathElement* fpe = font_path_elements[i];
        // Fits in a byte, because the names came from a list with one-byte lengths.
        const auto nameLength = static_cast<unsigned char>(fpe->name_length);
        *p++ = nameLength;
        std::memcpy(p, fpe->name, nameLength);
        p += nameLength;
        total += nameLength;
    }
    *count = num_fpes;
    *length = total;
    return buffer;
}

// ============================================================================
// Opening and closing fonts
// ============================================================================

namespace {

// One font open in progress.
struct OpenFontClosure {
    // The client the open is for; the font becomes its resource under fontid when the open
    // succeeds.
    ClientPtr client;
    // Stays on the element that suspended, so a resumed open asks that one again; an alias sets it
    // back to 0.
    int current_fpe;  // index into fpe_list
    int num_fpes;
    // Owned by the closure, like both names, and released when doOpenFont finishes.
    FontPathElement** fpe_list;  // a reference on each
    Mask flags;
    // Tells the end of doOpenFont whether the client must be woken, and keeps a resumed run from
    // putting it to sleep twice.
    Bool slept;
    char* origFontName;  // the name as asked for, kept for the pattern cache
    int origFontNameLen;
    XID fontid;
    char* fontname;  // the name being opened: the request's, then each alias target
    int fnamelen;
    FontPtr non_cachable_font;  // what the pattern cache held for the name, when not cachable
};

// Asks each element in turn for the font, following aliases. The first run comes straight from
// OpenFont; if an element is busy, the client sleeps and the same closure runs again later. Every
// path that does not sleep reaches the common end, which reports the error and frees the closure,
// so the closure must not be touched after the call.
Bool doOpenFont(ClientPtr client, pointer data) {
    auto* c = static_cast<OpenFontClosure*>(data);
    int err = BadFontName;
    FontPtr font = nullptr;

    if (client->clientGone) {
        ElementClientDied(client, c->fpe_list, c->num_fpes, c->current_fpe);
        // Nobody is left to receive an error; with no font set, this status also skips the part
        // that adds the resource.
        err = Successful;
    } else {
        int aliasBudget = kAliasBudget;
        while (c->current_fpe < c->num_fpes) {
            FontPathElement* fpe = c->fpe_list[c->current_fpe];
            // The element is offered the font from the pattern cache only if that font is its own.
            FontPtr cached = c->non_cachable_font && c->non_cachable_font->fpe == fpe ? c->non_cachable_font : nullptr;
            char* alias = nullptr;
            font = nullptr;
            // An element that may not open the name counts as not having it, so the search goes on
            // to the next one.
            err = FontElementMayOpen(fpe, c->fontname, c->fnamelen)
                      ? TypeOf(fpe).OpenElementFont(client, fpe, c->flags, c->fontname, c->fnamelen, FontFormat,
                                                    FontFormatMask, c->fontid, &font, &alias, cached)
                      : BadFontName;
            if (err == FontNameAlias && alias) {
                // Every renaming starts again at the first element.
                const size_t newLength = std::strlen(alias);
                // Copied before the old name is freed, so a failed allocation leaves the closure
                // with a valid name for the cleanup.
                auto* renamed = static_cast<char*>(Xalloc(newLength + 1));
                if (!renamed) {
                    err = AllocError;
                    break;
                }
                std::memcpy(renamed, alias, newLength + 1);
                Xfree(c->fontname);
                c->fontname = renamed;
                c->fnamelen = static_cast<int>(newLength);
                c->current_fpe = 0;
                // Stops aliases that lead to each other. With a budget of 20, nineteen renamings
                // are followed and the twentieth ends the open as an unknown name.
                if (--aliasBudget <= 0) {
                    err = BadFontName;
                    break;
                }
                continue;
            }
            if (err == BadFontName || err == FontNameAlias) {
                // An alias without a target names nothing here either.
                err = BadFontName;
                // Only a name that is not found moves on to the next element; any other failure
                // ends the search at once.
                c->current_fpe++;
                continue;
            }
            if (err == Suspended) {
                // The client is already asleep and still has its procedure, so the run simply ends
                // and waits for the next signal.
                if (c->slept) return TRUE;
                // On success the closure belongs to the sleeping client and nothing may be freed
                // here. If the client cannot sleep, the open ends as out of memory.
                if (ClientSleep(client, doOpenFont, c)) {
                    c->slept = TRUE;
                    return TRUE;
                }
                err = AllocError;
            }
            break;
        }
        if (err == Successful && !font) err = BadFontName;
    }

    if (err == Successful && font) {
        // The loop left current_fpe on the element that answered, so the font is tied to that one
        // unless the library already set it.
        if (!font->fpe) font->fpe = c->fpe_list[c->current_fpe];
        // The count for the resource about to be added. A font that is already open elsewhere goes
        // above 1 and is neither tied to its element nor prepared again.
        font->refcnt++;
        if (font->refcnt == 1) {
            // A font new to the server: it keeps its element and every
            // screen may prepare it.
            UseFPE(font->fpe);
            for (int i = 0; i < screenInfo.numScreens; i++) {
                ScreenPtr screen = screenInfo.screens[i];
                // A screen without the handler needs no preparation. If one fails, the font is
                // closed, which also drops the element's reference, and no resource is made.
                if (screen->RealizeFont && !screen->RealizeFont(screen, font)) {
                    (void)CloseFont(font, 0);
                    err = AllocError;
                    break;
                }
            }
        }
        if (err == Successful) {
            // A failed AddResource has dropped the reference again.
            if (!AddResource(c->fontid, ResourceTypeFont, font)) {
                err = AllocError;
            } else if (patternCache && font != c->non_cachable_font) {
                // Stored under the name the client asked for, not the alias target, so the next
                // open of that name skips the search. A font that was already in the cache is not
                // stored again.
                xfont2_cache_font_pattern(patternCache, c->origFontName, c->origFontNameLen, font);
            }
        }
    }

    if (err != Successful) SendFontError(client, X_OpenFont, c->fontid, ReportedError(err));
    // Only after the resource exists or the error is sent, so the client's next request already
    // sees the outcome.
    if (c->slept) ClientWakeup(client);
    FreeElementList(c->fpe_list, c->num_fpes);
    Xfree(c->fontname);
    Xfree(c->origFontName);
    Xfree(c);
    return TRUE;
}

}  // namespace

// Answers from the pattern cache when it can, else builds a closure and runs it. Success then only
// means that the open was started: doOpenFont sends its failures itself, perhaps much later.
int OpenFont(ClientPtr client, XID fid, Mask flags, unsigned nameLength, const char* name) {
    if (nameLength == 0) return BadName;
    FontPtr nonCachable = nullptr;
    if (patternCache) {
        FontPtr cached = xfont2_find_cached_font_pattern(patternCache, name, static_cast<int>(nameLength));
        if (cached && cached->info.cachable) {
            // The reference comes first: a failed AddResource closes it.
            cached->refcnt++;
            if (!AddResource(fid, ResourceTypeFont, cached)) return BadAlloc;
            return Success;
        }
        // A font found but not cachable is no answer yet; it goes to its element, which decides
        // whether it can be used again.
        nonCachable = cached;
    }
    auto* c = static_cast<OpenFontClosure*>(Xcalloc(sizeof(OpenFontClosure)));
    // Two copies of the name, because an alias replaces the current one while the pattern cache
    // needs the requested one.
    char* requested = static_cast<char*>(Xalloc(nameLength + 1));
    char* current = static_cast<char*>(Xalloc(nameLength + 1));
    // References are taken last, once the three blocks are there, so the failure branch has only
    // memory to free.
    FontPathElement** list = (c && requested && current) ? ReferencePath() : nullptr;
    if (!list) {
        Xfree(c);
        Xfree(requested);
        Xfree(current);
        return BadAlloc;
    }
    std::memcpy(requested, name, nameLength);
    requested[nameLength] = '\0';
    std::memcpy(current, name, nameLength);
    current[nameLength] = '\0';
    *c = OpenFontClosure{client,
                         0,
                         num_fpes,
                         list,
                         flags,
                         FALSE,
                         requested,
                         static_cast<int>(nameLength),
                         fid,
                         current,
                         static_cast<int>(nameLength),
                         nonCachable};
    (void)doOpenFont(client, c);
    return Success;
}

// Drops one count and releases the font at zero. The second parameter is there for the shape of a
// resource's delete function; callers that hold a plain count pass 0.
int CloseFont(pointer value, XID) {
    auto* font = static_cast<FontPtr>(value);
    if (!font) return Success;
    if (--font->refcnt > 0) return Success;
    // Must happen while the font still exists, or a later OpenFont could be handed a font that is
    // gone.
    if (patternCache) xfont2_remove_cached_font_pattern(patternCache, font);
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (screen->UnrealizeFont) (void)screen->UnrealizeFont(screen, font);
    }
    // Otherwise the default would point to freed memory once the element closes the font.
    if (font == defaultFont) defaultFont = nullptr;
    // The library's BDF reader never frees the per-property string flags
    // it allocates, while its other readers do: the server releases them
    // itself and leaves a null pointer, which every unload path frees
    // harmlessly. Without this each open of a BDF font leaks a few dozen
    // bytes.
    std::free(font->info.isStringProp);
    font->info.isStringProp = nullptr;
    // Read out now, since CloseElementFont may free the font. The element's reference is dropped
    // last because its handler is still needed for that call.
    FontPathElement* fpe = font->fpe;
    TypeOf(fpe).CloseElementFont(fpe, font);
    FreeFPE(fpe);
    return Success;
}

Bool SetDefaultFont(const char* name) {
    const XID fid = FakeClientID(0);
    const size_t length = std::strlen(name);
    if (length > USHRT_MAX) return FALSE;
    if (OpenFont(serverClient, fid, FontOpenServerFlags, static_cast<unsigned>(length), name) != Success) return FALSE;
    // OpenFont answers Success even when no font was found, and sends no error to the server's
    // client. Whether the id now names a font is the real outcome; an open that went to sleep also
    // counts as a failure here.
    auto* font = static_cast<FontPtr>(LookupIDByType(fid, ResourceTypeFont));
    if (!font) return FALSE;
    defaultFont = font;
    return TRUE;
}

int LoadGlyphs(ClientPtr client, FontPtr font, unsigned count, int itemSize, unsigned char* data) {
    // No element, or one without a glyph loader, means that there is nothing to wait for, so the
    // text can be drawn at once.
    if (!font || !font->fpe) return Successful;
    const FontPathTypeHandlers& type = TypeOf(font->fpe);
    if (!type.LoadElementGlyphs) return Successful;
    return type.LoadElementGlyphs(client, font, FALSE, count, itemSize, data);
}

// Covers the elements of the current path. A sleeping request tells the element it waits for
// itself, as that one may have left the path.
void DeleteClientFontStuff(ClientPtr client) {
    for (int i = 0; i < num_fpes; i++) {
        FontPathElement* fpe = font_path_elements[i];
        if (TypeOf(fpe).ClientDied) TypeOf(fpe).ClientDied(client, fpe);
    }
}

// ============================================================================
// What the library calls
// ============================================================================

int GetDefaultPointSize() {
    // The same point size as in the record that GetClientResolutions fills.
    return 120;
}

FontResolutionPtr GetClientResolutions(int* count) {
    // A client that has set its own resolutions is answered with those; the screen decides for the
    // others.
    if (requestingClient && !requestingClient->clientGone && requestingClient->fontResFunc) {
        return static_cast<FontResolutionPtr>(requestingClient->fontResFunc(requestingClient, count));
    }
    // Screen 0's resolution, rounded to one of the two the bitmap fonts
    // are made for.
    unsigned short x = 75;
    unsigned short y = 75;
    if (screenInfo.numScreens > 0 && screenInfo.screens[0]) {
        const ScreenRecord& screen = *screenInfo.screens[0];
        // Pixels times 25.4 over millimetres gives dots per inch, and 88 is about midway between
        // 75 and 100. A width of 1024 pixels on 260 mm gives 100 and answers 100; on 347 mm it
        // gives 74 and answers 75. A size of 0 mm is skipped, which avoids the division and leaves
        // 75.
        if (screen.mmWidth > 0) x = static_cast<int>(screen.width * 25.4 / screen.mmWidth) < 88 ? 75 : 100;
        if (screen.mmHeight > 0) y = static_cast<int>(screen.height * 25.4 / screen.mmHeight) < 88 ? 75 : 100;
    }
    clientResolution = FontResolutionRec{x, y, 120};
    *count = 1;
    return &clientResolution;
}

FontPtr find_old_font(XID id) {
    // Finds what StoreFontClientFont stored: both use ResourceTypeNone, while fonts opened by
    // clients are stored under ResourceTypeFont.
    return static_cast<FontPtr>(LookupIDByType(id, ResourceTypeNone));
}

Font GetNewFontClientID() {
    return FakeClientID(0);
}

int StoreFontClientFont(FontPtr font, Font id) {
    // Takes no count on the font, so the id is only a way for the library to find it again.
    return AddResource(id, ResourceTypeNone, font);
}

void DeleteFontClientID(Font id) {
    FreeResourceByType(id, ResourceTypeNone, FALSE);
}

int client_auth_generation(ClientPtr) {
    // Never changes, so the library sees no new generation of authorizations.
    return 0;
}

int init_fs_handlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr blockHandler) {
    if (!InstallFontServerHandlers(blockHandler)) return AllocError;
    // Queued only after the handlers are registered, because FontWakeup is what serves the queue.
    QueueFontWakeup(fpe);
    return Successful;
}

void remove_fs_handlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr, Bool all) {
    // Only the last user unregisters the pair; otherwise just this element leaves the queue. The
    // count is tested first so that it cannot fall below 0.
    if (all && fs_handlers_installed > 0 && --fs_handlers_installed == 0) {
        RemoveBlockAndWakeupHandlers(FontBlockHandler, FontWakeup, nullptr);
    }
    RemoveFontWakeup(fpe);
}

void QueueFontWakeup(FontPathElementPtr fpe) {
    for (int i = 0; i < num_slept_fpes; i++) {
        // An element is queued once, so a wake-up calls its handler once and a single
        // RemoveFontWakeup is enough.
        if (slept_fpes[i] == fpe) return;
    }
    // Room grows by four entries at a time: 0, 4, 8.
    if (num_slept_fpes == size_slept_fpes) {
        auto* grown = static_cast<FontPathElement**>(
            Xrealloc(slept_fpes, sizeof(FontPathElement*) * static_cast<size_t>(size_slept_fpes + 4)));
        if (!grown) return;
        slept_fpes = grown;
        size_slept_fpes += 4;
    }
    slept_fpes[num_slept_fpes++] = fpe;
}

void RemoveFontWakeup(FontPathElementPtr fpe) {
    for (int i = 0; i < num_slept_fpes; i++) {
        if (slept_fpes[i] != fpe) continue;
        // Keeps the order of the others; an element that was not queued is simply not found.
        std::memmove(&slept_fpes[i], &slept_fpes[i + 1],
                     sizeof(FontPathElement*) * static_cast<size_t>(num_slept_fpes - i - 1));
        num_slept_fpes--;
        return;
    }
}

void FontWakeup(pointer, int result, fd_set* readmask) {
    // A negative result means the wait failed, and the descriptor set then says nothing.
    if (result < 0) return;
    for (int i = 0; i < num_slept_fpes; i++) {
        FontPathElement* fpe = slept_fpes[i];
        if (TypeOf(fpe).WakeupElement) TypeOf(fpe).WakeupElement(fpe);
    }
    for (int i = 0; i < numFsFds; i++) {
        // A handler runs only for a descriptor that is marked readable; without a mask no handler
        // runs.
        if (readmask && FD_ISSET(fsFds[i].fd, readmask)) fsFds[i].handler(fsFds[i].fd, fsFds[i].data);
    }
}

// ============================================================================
// Font requests
// ============================================================================

size_t QueryFontCharacterCount(FontPtr font) {
    // When the smallest and largest metrics agree in all five fields, every character has the same
    // ones, so the reply's bounds say it all and no per-character list is sent.
    const xCharInfo& lo = font->info.ink_minbounds;
    const xCharInfo& hi = font->info.ink_maxbounds;
    if (lo.leftSideBearing == hi.leftSideBearing && lo.rightSideBearing == hi.rightSideBearing &&
        lo.characterWidth == hi.characterWidth && lo.ascent == hi.ascent && lo.descent == hi.descent) {
        return 0;
    }
    const FontInfoRec& info = font->info;
    // An empty range would wrap in the unsigned arithmetic below.
    if (info.lastCol < info.firstCol || info.lastRow < info.firstRow) return 0;
    // Columns times rows: first column 32, last column 126 and the single row 0 give 95 * 1 = 95.
    return size_t{info.lastCol - info.firstCol + 1u} * size_t{info.lastRow - info.firstRow + 1u};
}

// Fills a reply whose buffer the caller sized for the properties and characterInfos metrics, and
// zeroed: this writes neither the head's type, sequence and length nor metrics the font does not
// give.
void QueryFont(FontPtr font, xQueryFontReply* reply, int characterInfos) {
    const FontInfoRec& info = font->info;
    const int nprops = std::max(info.nprops, 0);
    xFontProp* propertiesEnd = FillFontInfo(info, static_cast<size_t>(nprops), reply);
    reply->nCharInfos = static_cast<CARD32>(characterInfos);

    // Row by row, the font's metrics of every column as two-byte
    // characters; a row has at most 256 columns.
    auto* out = reinterpret_cast<xCharInfo*>(propertiesEnd);
    // Counts down over all rows, so no more metrics are written than the caller made room for.
    int remaining = characterInfos;
    unsigned char chars[2 * 256];
    xCharInfo* metrics[256];
    for (unsigned row = info.firstRow; row <= info.lastRow && remaining > 0; row++) {
        unsigned columns = 0;
        // The limit of 256 protects the two arrays above, whatever column range the font claims.
        for (unsigned col = info.firstCol; col <= info.lastCol && columns < 256; col++) {
            // Row first, then column, the byte order of a two-byte character in the TwoD16Bit
            // encoding.
            chars[2 * columns] = static_cast<unsigned char>(row);
            chars[2 * columns + 1] = static_cast<unsigned char>(col);
            columns++;
        }
        unsigned long found = 0;
        (void)font->get_metrics(font, columns, chars, TwoD16Bit, &found, metrics);
        // Bounded by what was found, since metrics holds valid pointers only that far.
        for (unsigned long i = 0; i < found && i < columns && remaining > 0; i++) {
            *out++ = *metrics[i];
            remaining--;
        }
    }
}

int ProcOpenFont(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xOpenFontReq>(client);
    if (!stuff) return BadLength;
    // Checked before the name is used, so nbytes cannot point past the request.
    if (!RequestWithBytes<xOpenFontReq>(client, stuff->nbytes)) return BadLength;
    client->errorValue = stuff->fid;
    if (!LegalNewID(stuff->fid, client)) return BadIDChoice;
    // Only failures met before the search come back here; those of the search itself are sent by
    // doOpenFont.
    const int err = OpenFont(client, stuff->fid, 0, stuff->nbytes, reinterpret_cast<const char*>(stuff + 1));
    return err == Success ? client->noClientException : err;
}

int ProcCloseFont(ClientPtr client) {
    const auto* stuff = RequestExactly<xResourceReq>(client);
    if (!stuff) return BadLength;
    if (!LookupIDByType(stuff->id, ResourceTypeFont)) {
        client->errorValue = stuff->id;
        return BadFont;
    }
    // Frees the id, not always the font: a GC that uses the font holds its own count and keeps it
    // open.
    FreeResource(stuff->id, ResourceTypeNone);
    return client->noClientException;
}

int ProcQueryFont(ClientPtr client) {
    const auto* stuff = RequestExactly<xResourceReq>(client);
    if (!stuff) return BadLength;
    client->errorValue = stuff->id;
    FontPtr font = LookupFontOrGCFont(stuff->id);
    if (!font) return BadFont;
    const size_t characters = QueryFontCharacterCount(font);
    const size_t nprops = static_cast<size_t>(std::max(font->info.nprops, 0));
    const size_t size = sizeof(xQueryFontReply) + nprops * sizeof(xFontProp) + characters * sizeof(xCharInfo);
    // Sizes are passed on as int from here, so a larger reply is refused instead of being cut
    // short.
    if (size > static_cast<size_t>(INT_MAX)) return BadAlloc;
    // Zeroed, so that padding and fields left unset do not carry old server memory to the client.
    auto* reply = static_cast<xQueryFontReply*>(Xcalloc(size));
    if (!reply) return BadAlloc;
    reply->type = X_Reply;
    reply->sequenceNumber = static_cast<CARD16>(client->sequence);
    // Counted in four-byte units beyond the 32 bytes every reply has. With 2 properties and 95
    // characters the size is 60 + 16 + 1140 = 1216, and the length 296.
    reply->length = static_cast<CARD32>((size - sizeof(xGenericReply)) / 4);
    QueryFont(font, reply, static_cast<int>(characters));
    WriteReplyToClient(client, static_cast<int>(size), reply);
    Xfree(reply);
    return client->noClientException;
}

int ProcQueryTextExtents(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xQueryTextExtentsReq>(client);
    if (!stuff) return BadLength;
    client->errorValue = stuff->fid;
    FontPtr font = LookupFontOrGCFont(stuff->fid);
    if (!font) return BadFont;
    unsigned long count = RequestTailBytes<xQueryTextExtentsReq>(client) / 2;
    // Characters have two bytes and requests are padded to four, so an odd count leaves one extra.
    // Three characters arrive as 8 bytes, count is 4, and the flag brings it back to 3. The flag
    // on an empty text is an error, as there is nothing to take off.
    if (stuff->oddLength) {
        if (count == 0) return BadLength;
        count--;
    }
    ExtentInfoRec info{};
    auto* chars = reinterpret_cast<unsigned char*>(const_cast<xQueryTextExtentsReq*>(stuff) + 1);
    if (!xfont2_query_text_extents(font, count, chars, &info)) return BadAlloc;
    xQueryTextExtentsReply reply{};
    reply.type = X_Reply;
    reply.drawDirection = static_cast<CARD8>(info.drawDirection);
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    reply.fontAscent = static_cast<INT16>(info.fontAscent);
    reply.fontDescent = static_cast<INT16>(info.fontDescent);
    reply.overallAscent = static_cast<INT16>(info.overallAscent);
    reply.overallDescent = static_cast<INT16>(info.overallDescent);
    reply.overallWidth = info.overallWidth;
    reply.overallLeft = info.overallLeft;
    reply.overallRight = info.overallRight;
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcSetFontPath(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xSetFontPathReq>(client);
    if (!stuff) return BadLength;
    const auto* names = reinterpret_cast<const unsigned char*>(stuff + 1);
    const size_t total = RequestTailBytes<xSetFontPathReq>(client);
    size_t offset = 0;
    // Walks the names once, only to prove that the nFonts counted names lie inside the request;
    // the path itself is changed later.
    for (unsigned n = stuff->nFonts; n > 0; n--) {
        if (offset >= total) return BadLength;
        const size_t length = names[offset];
        if (length + 1 > total - offset) return BadLength;
        offset += length + 1;
    }
    // At most three bytes of padding may follow the names. One name of 2 characters takes 3 bytes
    // of a 4-byte tail, which leaves 1.
    if (total - offset >= 4) return BadLength;
    int bad = 0;
    const int err = SetFontPath(client, stuff->nFonts, names, offset, &bad);
    if (err != Success) {
        // The error carries the index of the refused name as its value.
        client->errorValue = static_cast<XID>(bad);
        return err;
    }
    return client->noClientException;
}

int ProcGetFontPath(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    int count = 0;
    int length = 0;
    const unsigned char* paths = GetFontPath(&count, &length);
    if (!paths) return BadAlloc;
    xGetFontPathReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // Length bytes and names together, rounded up to four-byte units: two names of 19 and 11
    // characters give (30 + 2 + 3) / 4 = 8.
    reply.length = static_cast<CARD32>((length + count + 3) / 4);
    reply.nPaths = static_cast<CARD16>(count);
    WriteReplyToClient(client, sizeof reply, &reply);
    // The names are plain bytes, so they need no swapping and go out directly after the head.
    if (count || length) (void)WriteToClient(client, length + count, paths);
    return client->noClientException;
}

// ============================================================================
// Byte-swapped requests
// ============================================================================

int SProcOpenFont(ClientPtr client) {
    // The length must be in the server's order before the size check that follows. The fields are
    // then swapped in place, so ProcOpenFont reads the request as if it had come in native order.
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xOpenFontReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->fid, stuff->nbytes);
    return ProcOpenFont(client);
}

int SProcSetFontPath(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xSetFontPathReq>(client);
    if (!stuff) return BadLength;
    // Only the count needs swapping; the names and their length bytes are single bytes.
    SwapField(stuff->nFonts);
    return ProcSetFontPath(client);
}
