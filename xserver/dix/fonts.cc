#include "dix/fonts.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dix.h"
#include "dix/atoms.h"
#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "dix/swap_requests.h"
#include "gcstruct.h"
#include "os.h"
#include "pixmapstr.h"
#include "resource.h"
#include "scrnintstr.h"

FontPtr defaultFont = nullptr;
FontPathTypeHandlers* fpe_functions = nullptr;
int num_fpe_types = 0;

namespace {

// An open, or a listing that meets an alias, follows at most this many
// renamings before it gives up.
constexpr int kAliasBudget = 20;
// The longest pattern or alias target a listing takes (its length must fit
// the one-byte counts of the replies).
constexpr int kMaxPatternLength = 255;
// The longest name a listing reply can carry in its one-byte length.
constexpr int kMaxListedNameLength = 255;
// The names the library's compiled-in fonts answer to; never put in a path.
constexpr char kBuiltinsElementName[] = "built-ins";
// The attribute of a directory element whose bitmap fonts are not scaled.
constexpr char kUnscaledAttribute[] = ":unscaled";
// The text requests' item layout: a count byte and a delta byte before the
// characters, or a font change of the marker byte and a four-byte id.
constexpr unsigned char kFontChangeMarker = 255;
constexpr ptrdiff_t kTextItemHeader = 2;
constexpr ptrdiff_t kFontChangeSize = 5;
// The size of a ListFontsWithInfo or QueryFont reply before its properties.
constexpr size_t kFontInfoReplySize = sizeof(xListFontsWithInfoReply);
static_assert(sizeof(xListFontsWithInfoReply) == 60 && sizeof(xQueryFontReply) == 60);
static_assert(sizeof(xFontProp) == 8 && sizeof(xCharInfo) == 12);

// The components of the client's GC that a sleeping text request draws
// with, on a scratch GC of its own.
constexpr CARD32 kTextGCComponents = GCFunction | GCPlaneMask | GCForeground | GCBackground | GCFillStyle | GCTile |
                                     GCStipple | GCTileStipXOrigin | GCTileStipYOrigin | GCFont | GCSubwindowMode |
                                     GCClipXOrigin | GCClipYOrigin | GCClipMask;
static_assert(kTextGCComponents == 0xEFD0F);

// ---- Path and library state ---------------------------------------------------------

FontPathElement** font_path_elements = nullptr;
int num_fpes = 0;
xfont2_pattern_cache_ptr patternCache = nullptr;
unsigned char* font_path_string = nullptr;

// The library starts once per process: it registers its renderers then and
// warns when asked again. Each generation after the first registers the
// element types it handed over then, in the same order, so every type
// keeps its index.
constexpr int kMaxLibraryTypes = 16;
const xfont2_fpe_funcs_rec* libraryTypes[kMaxLibraryTypes];
int numLibraryTypes = 0;
bool libraryStarted = false;
bool libraryRegistering = false;
// Types (by index, below 64) whose names are the library's built-in fonts.
unsigned long long builtinTypes = 0;

// Elements that asked for wake-ups while a font server is connected.
FontPathElement** slept_fpes = nullptr;
int num_slept_fpes = 0;
int size_slept_fpes = 0;
int fs_handlers_installed = 0;
unsigned long last_server_gen = 0;
FontBlockHandlerProcPtr fsBlockHandler = nullptr;

// Descriptors of font-server connections and their handlers.
struct FontServerFd {
    int fd;
    FontFdHandlerProcPtr handler;
    void* data;
};
FontServerFd* fsFds = nullptr;
int numFsFds = 0;

FontResolutionRec clientResolution = {75, 75, 120};

// ---- Small helpers -------------------------------------------------------------------

const FontPathTypeHandlers& TypeOf(const FontPathElement* fpe) {
    return fpe_functions[fpe->type];
}

// The first registered type that takes the name, skipping the library's
// built-in fonts; -1 when none does.
int DetermineFPEType(const char* name) {
    for (int i = 0; i < num_fpe_types; i++) {
        if (i < 64 && (builtinTypes & (1ull << i))) continue;
        if (fpe_functions[i].CheckName(name)) return i;
    }
    return -1;
}

// Drops the list's references (last first) and the list.
void FreeElementList(FontPathElement** list, int count) {
    if (!list) return;
    for (int i = count - 1; i >= 0; i--) FreeFPE(list[i]);
    Xfree(list);
}

// The current path with a reference taken on each element; null when the
// list cannot be allocated.
FontPathElement** ReferencePath() {
    auto** list =
        static_cast<FontPathElement**>(Xalloc(sizeof(FontPathElement*) * static_cast<size_t>(std::max(num_fpes, 1))));
    if (!list) return nullptr;
    for (int i = 0; i < num_fpes; i++) {
        list[i] = font_path_elements[i];
        UseFPE(list[i]);
    }
    return list;
}

// Drops one reference of every element of a path; with check, first puts
// right a count that disagrees with the occurrences in the list.
void FreeFontPath(FontPathElement** list, int count, bool check) {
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

// The client-died handler of the element a font came from, when it has one.
void FontElementClientDied(ClientPtr client, FontPtr font) {
    if (!font || !font->fpe) return;
    const FontPathTypeHandlers& type = TypeOf(font->fpe);
    if (type.ClientDied) type.ClientDied(client, font->fpe);
}

void ElementClientDied(ClientPtr client, FontPathElement** list, int count, int index) {
    if (index < 0 || index >= count) return;
    const FontPathTypeHandlers& type = TypeOf(list[index]);
    if (type.ClientDied) type.ClientDied(client, list[index]);
}

// The X error a closure sends for a library status; statuses that have no
// core error of their own become BadImplementation, so a client never sees
// a code the protocol does not define.
int ReportedError(int status) {
    const int error = FontToXError(status);
    return error >= BadRequest && error <= BadImplementation ? error : BadImplementation;
}

// Sends an error of a font request that ends in a work procedure; nothing
// goes to the server's own client or to a client that is gone.
void SendFontError(ClientPtr client, int major, XID value, int error) {
    if (client == serverClient || client->clientGone) return;
    SendErrorToClient(client, static_cast<unsigned>(major), 0, value, error);
}

// A reply head (and what is swapped with it) in the client's byte order,
// through the reply swapper of the request it answers.
void WriteFontReply(ClientPtr client, int major, size_t size, void* data) {
    if (client->swapped) {
        ReplySwapVector[major](client, static_cast<int>(size), data);
    } else {
        (void)WriteToClient(client, static_cast<int>(size), data);
    }
}

// The font named id, or the font of the GC named id; null when neither.
FontPtr LookupFontOrGCFont(XID id) {
    if (auto* font = static_cast<FontPtr>(LookupIDByType(id, ResourceTypeFont))) return font;
    if (auto* gc = static_cast<GCPtr>(LookupIDByType(id, ResourceTypeGC))) return gc->font;
    return nullptr;
}

// ---- What the library calls: adapters to its exact signatures -----------------------

FontPtr FindOldFontForLibrary(FSID id) {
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

void FontBlockHandler(pointer, struct timeval** wait, fd_set*) {
    if (fsBlockHandler) fsBlockHandler(wait);
}

// The block and wakeup pair font servers need, once per generation.
bool InstallFontServerHandlers(FontBlockHandlerProcPtr blockHandler) {
    if (last_server_gen < static_cast<unsigned long>(serverGeneration)) {
        last_server_gen = static_cast<unsigned long>(serverGeneration);
        fs_handlers_installed = 0;
    }
    if (blockHandler) fsBlockHandler = blockHandler;
    if (fs_handlers_installed == 0) {
        if (!RegisterBlockAndWakeupHandlers(FontBlockHandler, FontWakeup, nullptr)) return false;
        fs_handlers_installed = 1;
    }
    return true;
}

int AddFontServerFd(int fd, FontFdHandlerProcPtr handler, void* data) {
    if (fd < 0 || !handler) return 0;
    auto* grown = static_cast<FontServerFd*>(Xrealloc(fsFds, sizeof(FontServerFd) * static_cast<size_t>(numFsFds + 1)));
    if (!grown) return 0;
    fsFds = grown;
    if (!InstallFontServerHandlers(nullptr)) return 0;
    fsFds[numFsFds++] = FontServerFd{fd, handler, data};
    AddEnabledDevice(fd);
    return 1;
}

void RemoveFontServerFd(int fd) {
    for (int i = 0; i < numFsFds; i++) {
        if (fsFds[i].fd != fd) continue;
        RemoveEnabledDevice(fd);
        std::memmove(&fsFds[i], &fsFds[i + 1], sizeof(FontServerFd) * static_cast<size_t>(numFsFds - i - 1));
        numFsFds--;
        return;
    }
}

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
    type.StartListWithAliases = aliases ? funcs->start_list_fonts_and_aliases : nullptr;
    type.NextFontOrAlias = aliases ? funcs->list_next_font_or_alias : nullptr;
    type.StartListWithInfo = funcs->start_list_fonts_with_info;
    type.NextFontWithInfo = funcs->list_next_font_with_info;
    type.WakeupElement = funcs->wakeup_fpe;
    type.ClientDied = funcs->client_died;
    type.LoadElementGlyphs = funcs->load_glyphs;
    type.SetPathHook = funcs->set_path_hook;
    if (index < 64 && type.CheckName(kBuiltinsElementName)) builtinTypes |= 1ull << index;
    if (libraryRegistering && numLibraryTypes < kMaxLibraryTypes) libraryTypes[numLibraryTypes++] = funcs;
    num_fpe_types++;
    return index;
}

void InitGlyphCaching() {
    xfont2_init_glyph_caching();
}

void ResetFontPrivateIndex() {}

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
    FreeFontPath(font_path_elements, num_fpes, true);
    font_path_elements = nullptr;
    num_fpes = 0;
    Xfree(font_path_string);
    font_path_string = nullptr;
    Xfree(fpe_functions);
    fpe_functions = nullptr;
    num_fpe_types = 0;
    builtinTypes = 0;
}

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
    if (--fpe->refcount > 0) return;
    TypeOf(fpe).FreeElement(fpe);
    Xfree(fpe->name);
    Xfree(fpe);
}

int SetFontPathElements(int count, const unsigned char* paths, size_t length, int* badIndex) {
    *badIndex = 0;
    if (count < 0) return BadValue;
    auto** list =
        static_cast<FontPathElement**>(Xalloc(sizeof(FontPathElement*) * static_cast<size_t>(std::max(count, 1))));
    if (!list) return BadAlloc;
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
        const size_t nameLength = paths[offset++];
        if (nameLength == 0 || nameLength > length - offset) {
            error = BadValue;
            break;
        }
        const char* name = reinterpret_cast<const char*>(paths + offset);
        offset += nameLength;

        // An element of the current path with this name is kept when its
        // type lets it be reset.
        FontPathElement* fpe = nullptr;
        for (int j = 0; j < num_fpes; j++) {
            FontPathElement* old = font_path_elements[j];
            if (static_cast<size_t>(old->name_length) == nameLength && std::memcmp(old->name, name, nameLength) == 0) {
                fpe = old;
                break;
            }
        }
        if (fpe && TypeOf(fpe).ResetElement(fpe) == Successful) {
            UseFPE(fpe);
            list[made] = fpe;
            continue;
        }

        fpe = static_cast<FontPathElement*>(Xcalloc(sizeof(FontPathElement)));
        char* copy = static_cast<char*>(Xalloc(nameLength + 1));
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
        if (fpe->type < 0 || fpe_functions[fpe->type].InitElement(fpe) != Successful) {
            // Never initialised, so its type is not asked to free it.
            Xfree(copy);
            Xfree(fpe);
            error = BadValue;
            break;
        }
        list[made] = fpe;
    }

    if (error != Success) {
        *badIndex = made;
        FreeElementList(list, made);
        return error;
    }
    FreeFontPath(font_path_elements, num_fpes, false);
    font_path_elements = list;
    num_fpes = count;
    if (patternCache) xfont2_empty_font_pattern_cache(patternCache);
    return Success;
}

int SetDefaultFontPath(const char* path) {
    // Each comma ends an element; empty elements stay in and are refused.
    // A plain directory (no attributes after a colon) is made absolute,
    // since the library reads only absolute directories, and marked
    // unscaled: the server's fonts are bitmaps made at their sizes, which
    // the library would otherwise also offer (and list) scaled.
    char cwd[PATH_MAX];
    const bool haveCwd = getcwd(cwd, sizeof cwd) != nullptr;
    const size_t cwdLength = haveCwd ? std::strlen(cwd) : 0;
    const size_t textLength = std::strlen(path);
    size_t elements = 1;
    for (size_t i = 0; i < textLength; i++) elements += path[i] == ',';
    const size_t perElement = cwdLength + 1 + sizeof kUnscaledAttribute;
    auto* counted = static_cast<unsigned char*>(Xalloc(textLength + 1 + elements * perElement));
    if (!counted) return BadAlloc;
    int count = 0;
    size_t out = 0;
    size_t start = 0;
    for (size_t i = 0; i <= textLength; i++) {
        if (i < textLength && path[i] != ',') continue;
        const char* element = path + start;
        const size_t elementLength = i - start;
        const bool directory = elementLength > 0 && std::memchr(element, ':', elementLength) == nullptr;
        const bool relative = directory && haveCwd && element[0] != '/';
        const size_t prefixLength = relative ? cwdLength + 1 : 0;
        const size_t suffixLength = directory ? sizeof kUnscaledAttribute - 1 : 0;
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
    if (count == 0) return SetDefaultFontPath(defaultFontPath) == Success ? Success : BadName;
    return SetFontPathElements(count, paths, length, badIndex);
}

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
    ClientPtr client;
    int current_fpe;  // index into fpe_list
    int num_fpes;
    FontPathElement** fpe_list;  // a reference on each
    Mask flags;
    Bool slept;
    char* origFontName;  // the name as asked for, kept for the pattern cache
    int origFontNameLen;
    XID fontid;
    char* fontname;  // the name being opened: the request's, then each alias target
    int fnamelen;
    FontPtr non_cachable_font;  // what the pattern cache held for the name, when not cachable
};

Bool doOpenFont(ClientPtr client, pointer data) {
    auto* c = static_cast<OpenFontClosure*>(data);
    int err = BadFontName;
    FontPtr font = nullptr;

    if (client->clientGone) {
        ElementClientDied(client, c->fpe_list, c->num_fpes, c->current_fpe);
        err = Successful;
    } else {
        int aliasBudget = kAliasBudget;
        while (c->current_fpe < c->num_fpes) {
            FontPathElement* fpe = c->fpe_list[c->current_fpe];
            FontPtr cached = c->non_cachable_font && c->non_cachable_font->fpe == fpe ? c->non_cachable_font : nullptr;
            char* alias = nullptr;
            font = nullptr;
            err = TypeOf(fpe).OpenElementFont(client, fpe, c->flags, c->fontname, c->fnamelen, FontFormat,
                                              FontFormatMask, c->fontid, &font, &alias, cached);
            if (err == FontNameAlias && alias) {
                // Every renaming starts again at the first element.
                const size_t newLength = std::strlen(alias);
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
                if (--aliasBudget <= 0) {
                    err = BadFontName;
                    break;
                }
                continue;
            }
            if (err == BadFontName || err == FontNameAlias) {
                // An alias without a target names nothing here either.
                err = BadFontName;
                c->current_fpe++;
                continue;
            }
            if (err == Suspended) {
                if (c->slept) return TRUE;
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
        if (!font->fpe) font->fpe = c->fpe_list[c->current_fpe];
        font->refcnt++;
        if (font->refcnt == 1) {
            // A font new to the server: it keeps its element and every
            // screen may prepare it.
            UseFPE(font->fpe);
            for (int i = 0; i < screenInfo.numScreens; i++) {
                ScreenPtr screen = screenInfo.screens[i];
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
                xfont2_cache_font_pattern(patternCache, c->origFontName, c->origFontNameLen, font);
            }
        }
    }

    if (err != Successful) SendFontError(client, X_OpenFont, c->fontid, ReportedError(err));
    if (c->slept) ClientWakeup(client);
    FreeElementList(c->fpe_list, c->num_fpes);
    Xfree(c->fontname);
    Xfree(c->origFontName);
    Xfree(c);
    return TRUE;
}

}  // namespace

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
        nonCachable = cached;
    }
    auto* c = static_cast<OpenFontClosure*>(Xcalloc(sizeof(OpenFontClosure)));
    char* requested = static_cast<char*>(Xalloc(nameLength + 1));
    char* current = static_cast<char*>(Xalloc(nameLength + 1));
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

int CloseFont(pointer value, XID) {
    auto* font = static_cast<FontPtr>(value);
    if (!font) return Success;
    if (--font->refcnt > 0) return Success;
    if (patternCache) xfont2_remove_cached_font_pattern(patternCache, font);
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (screen->UnrealizeFont) (void)screen->UnrealizeFont(screen, font);
    }
    if (font == defaultFont) defaultFont = nullptr;
    // The library's BDF reader never frees the per-property string flags
    // it allocates, while its other readers do: the server releases them
    // itself and leaves a null pointer, which every unload path frees
    // harmlessly. Without this each open of a BDF font leaks a few dozen
    // bytes.
    std::free(font->info.isStringProp);
    font->info.isStringProp = nullptr;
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
    auto* font = static_cast<FontPtr>(LookupIDByType(fid, ResourceTypeFont));
    if (!font) return FALSE;
    defaultFont = font;
    return TRUE;
}

int LoadGlyphs(ClientPtr client, FontPtr font, unsigned count, int itemSize, unsigned char* data) {
    if (!font || !font->fpe) return Successful;
    const FontPathTypeHandlers& type = TypeOf(font->fpe);
    if (!type.LoadElementGlyphs) return Successful;
    return type.LoadElementGlyphs(client, font, FALSE, count, itemSize, data);
}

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
    return 120;
}

FontResolutionPtr GetClientResolutions(int* count) {
    if (requestingClient && !requestingClient->clientGone && requestingClient->fontResFunc) {
        return static_cast<FontResolutionPtr>(requestingClient->fontResFunc(requestingClient, count));
    }
    // Screen 0's resolution, rounded to one of the two the bitmap fonts
    // are made for.
    unsigned short x = 75;
    unsigned short y = 75;
    if (screenInfo.numScreens > 0 && screenInfo.screens[0]) {
        const ScreenRecord& screen = *screenInfo.screens[0];
        if (screen.mmWidth > 0) x = static_cast<int>(screen.width * 25.4 / screen.mmWidth) < 88 ? 75 : 100;
        if (screen.mmHeight > 0) y = static_cast<int>(screen.height * 25.4 / screen.mmHeight) < 88 ? 75 : 100;
    }
    clientResolution = FontResolutionRec{x, y, 120};
    *count = 1;
    return &clientResolution;
}

FontPtr find_old_font(XID id) {
    return static_cast<FontPtr>(LookupIDByType(id, ResourceTypeNone));
}

Font GetNewFontClientID() {
    return FakeClientID(0);
}

int StoreFontClientFont(FontPtr font, Font id) {
    return AddResource(id, ResourceTypeNone, font);
}

void DeleteFontClientID(Font id) {
    FreeResourceByType(id, ResourceTypeNone, FALSE);
}

int client_auth_generation(ClientPtr) {
    return 0;
}

int init_fs_handlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr blockHandler) {
    if (!InstallFontServerHandlers(blockHandler)) return AllocError;
    QueueFontWakeup(fpe);
    return Successful;
}

void remove_fs_handlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr, Bool all) {
    if (all && fs_handlers_installed > 0 && --fs_handlers_installed == 0) {
        RemoveBlockAndWakeupHandlers(FontBlockHandler, FontWakeup, nullptr);
    }
    RemoveFontWakeup(fpe);
}

void QueueFontWakeup(FontPathElementPtr fpe) {
    for (int i = 0; i < num_slept_fpes; i++) {
        if (slept_fpes[i] == fpe) return;
    }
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
        std::memmove(&slept_fpes[i], &slept_fpes[i + 1],
                     sizeof(FontPathElement*) * static_cast<size_t>(num_slept_fpes - i - 1));
        num_slept_fpes--;
        return;
    }
}

void FontWakeup(pointer, int result, fd_set* readmask) {
    if (result < 0) return;
    for (int i = 0; i < num_slept_fpes; i++) {
        FontPathElement* fpe = slept_fpes[i];
        if (TypeOf(fpe).WakeupElement) TypeOf(fpe).WakeupElement(fpe);
    }
    for (int i = 0; i < numFsFds; i++) {
        if (readmask && FD_ISSET(fsFds[i].fd, readmask)) fsFds[i].handler(fsFds[i].fd, fsFds[i].data);
    }
}

// ============================================================================
// Listing fonts
// ============================================================================

namespace {

// One listing position: the pattern (or alias target) and the element.
struct FontListState {
    char pattern[kMaxPatternLength + 1];
    int patlen;
    int current_fpe;
    int max_names;
    Bool list_started;
    pointer private_;
};

struct ListFontsClosure {
    ClientPtr client;
    int num_fpes;
    FontPathElement** fpe_list;
    FontNamesPtr names;
    FontListState current;
    FontListState saved;  // where to go on after an alias was resolved
    Bool haveSaved;
    Bool slept;
    char* savedName;  // the alias's own name
    int savedNameLen;
    int aliasBudget;
};

struct ListWithInfoClosure {
    ClientPtr client;
    int num_fpes;
    FontPathElement** fpe_list;
    xListFontsWithInfoReply* reply;
    size_t length;
    FontListState current;
    FontListState saved;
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

void SetPattern(FontListState* state, const unsigned char* pattern, int length) {
    // A pattern too long for the state matches nothing.
    if (length < 0 || length > kMaxPatternLength) length = 0;
    if (length > 0) std::memcpy(state->pattern, pattern, static_cast<size_t>(length));
    state->patlen = length;
}

// Puts the client to sleep with the closure unless it already sleeps for
// it; false when it cannot.
bool SleepOnce(ClientPtr client, WorkProc proc, pointer closure, Bool* slept) {
    if (*slept) return true;
    if (!ClientSleep(client, proc, closure)) return false;
    *slept = TRUE;
    return true;
}

// Runs a listing that will not be asked again to its end, on an element
// that keeps no per-client state, so that the element releases what it
// holds for it: the element interface has no other way to end a listing.
constexpr int kMaxDrainSteps = 1 << 20;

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
        if (status == Successful && answer == &info) ReleaseFontInfo(&info);
        if (status != Successful && status != FontNameAlias) return;
    }
}

// The listings of a closure that ends early: the current one and, while an
// alias is resolved, the one to return to.
template <typename Closure>
void DrainListings(Closure* c, ClientPtr client, void (*drain)(ClientPtr, FontPathElement*, pointer)) {
    if (c->current.list_started && c->current.current_fpe >= 0 && c->current.current_fpe < c->num_fpes) {
        drain(client, c->fpe_list[c->current.current_fpe], c->current.private_);
    }
    if (c->haveSaved && c->saved.list_started && c->saved.current_fpe >= 0 && c->saved.current_fpe < c->num_fpes) {
        drain(client, c->fpe_list[c->saved.current_fpe], c->saved.private_);
    }
}

// The ListFonts reply: the names found, those too long for their length
// byte left out.
void SendListFontsReply(ClientPtr client, const FontNamesRec& names) {
    size_t total = 0;
    int count = 0;
    for (int i = 0; i < names.nnames; i++) {
        if (names.length[i] < 0 || names.length[i] > kMaxListedNameLength) continue;
        total += static_cast<size_t>(names.length[i]) + 1;
        count++;
    }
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

Bool doListFontsAndAliases(ClientPtr client, pointer data) {
    auto* c = static_cast<ListFontsClosure*>(data);
    bool reply = true;

    if (client->clientGone) {
        ElementClientDied(client, c->fpe_list, c->num_fpes, c->current.current_fpe);
        DrainListings(c, client, DrainAliasListing);
        reply = false;
    } else if (c->current.patlen > 0) {
        while (c->current.current_fpe < c->num_fpes) {
            FontPathElement* fpe = c->fpe_list[c->current.current_fpe];
            const FontPathTypeHandlers& type = TypeOf(fpe);
            const int wanted = c->current.max_names - c->names->nnames;
            int err = Successful;
            if (!type.StartListWithAliases) {
                err = type.ListElementFonts(client, fpe, c->current.pattern, c->current.patlen, wanted, c->names);
                if (err == Suspended) {
                    if (SleepOnce(client, doListFontsAndAliases, c, &c->slept)) return TRUE;
                    SendFontError(client, X_ListFonts, 0, BadAlloc);
                    reply = false;
                    break;
                }
            } else {
                err = Successful;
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
                        if (c->haveSaved) {
                            char* ignoredName = nullptr;
                            int ignoredLength = 0;
                            char* ignoredTarget = nullptr;
                            int ignoredTargetLength = 0;
                            (void)type.NextFontOrAlias(client, fpe, &ignoredName, &ignoredLength, &ignoredTarget,
                                                       &ignoredTargetLength, c->current.private_);
                            // This target's listing is left either way.
                            DrainAliasListing(client, fpe, c->current.private_);
                            if (--c->aliasBudget <= 0) follow = false;
                        } else {
                            c->saved = c->current;
                            c->haveSaved = TRUE;
                            Xfree(c->savedName);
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
    if (c->slept) ClientWakeup(client);
    FreeElementList(c->fpe_list, c->num_fpes);
    Xfree(c->savedName);
    xfont2_free_font_names(c->names);
    Xfree(c);
    return TRUE;
}

bool HasWildcards(const char* pattern, int length) {
    return std::memchr(pattern, '*', static_cast<size_t>(length)) ||
           std::memchr(pattern, '?', static_cast<size_t>(length));
}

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
            ok = xfont2_add_font_names_name(c->aliasNames, name, length) == Successful &&
                 xfont2_add_font_names_name(c->aliasTargets, resolved, resolvedLength) == Successful;
        }
        if (!ok) ForgetAliases(c);
        c->aliasesListed = true;
    }
    if (!c->aliasNames || !c->aliasTargets) return nullptr;
    for (int i = c->aliasCursor; i < c->aliasTargets->nnames && i < c->aliasNames->nnames; i++) {
        if (c->aliasTargets->length[i] != targetLength ||
            std::memcmp(c->aliasTargets->names[i], target, static_cast<size_t>(targetLength)) != 0) {
            continue;
        }
        c->aliasCursor = i + 1;
        *nameLength = c->aliasNames->length[i];
        return c->aliasNames->names[i];
    }
    return nullptr;
}

// Sends one ListFontsWithInfo reply; false when the reply buffer cannot grow.
bool SendFontInfoReply(ListWithInfoClosure* c, ClientPtr client, const char* name, int nameLength,
                       const FontInfoRec& info, int numFonts) {
    const size_t nprops = info.nprops > 0 ? static_cast<size_t>(info.nprops) : 0;
    const size_t size = kFontInfoReplySize + nprops * sizeof(xFontProp);
    if (size > static_cast<size_t>(INT_MAX) - kMaxListedNameLength) return false;
    if (size > c->length) {
        auto* grown = static_cast<xListFontsWithInfoReply*>(Xrealloc(c->reply, size));
        if (!grown) return false;
        c->reply = grown;
        c->length = size;
    }
    xListFontsWithInfoReply* reply = c->reply;
    std::memset(reply, 0, size);
    reply->type = X_Reply;
    reply->nameLength = static_cast<CARD8>(nameLength);
    reply->sequenceNumber = static_cast<CARD16>(client->sequence);
    reply->length = static_cast<CARD32>((static_cast<size_t>(nameLength) + nprops * sizeof(xFontProp) + 31) / 4);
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
    reply->nReplies = static_cast<CARD32>(numFonts);
    auto* props = reinterpret_cast<xFontProp*>(reply + 1);
    for (size_t i = 0; i < nprops; i++) {
        props[i].name = static_cast<CARD32>(info.props[i].name);
        props[i].value = static_cast<CARD32>(info.props[i].value);
    }
    WriteFontReply(client, X_ListFontsWithInfo, size, reply);
    (void)WriteToClient(client, nameLength, name);
    return true;
}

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
            if (!c->current.list_started) {
                err = type.StartListWithInfo(client, fpe, c->current.pattern, c->current.patlen, c->current.max_names,
                                             &c->current.private_);
                if (err == Suspended) {
                    if (SleepOnce(client, doListFontsWithInfo, c, &c->slept)) return TRUE;
                    SendFontError(client, X_ListFontsWithInfo, 0, BadAlloc);
                    finalReply = false;
                    break;
                }
                if (err == Successful) c->current.list_started = TRUE;
            }
            FontInfoRec fontInfo{};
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
                char target[kMaxPatternLength];
                std::memcpy(target, name, static_cast<size_t>(nameLength));
                const int targetLength = nameLength;
                bool follow = true;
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
                        aliasLength = static_cast<int>(strnlen(aliasName, kMaxListedNameLength + 1));
                    } else {
                        aliasName = FindAliasName(c, client, fpe, target, targetLength, &aliasLength);
                    }
                    if (!aliasName && !HasWildcards(c->current.pattern, c->current.patlen)) {
                        aliasName = c->current.pattern;
                        aliasLength = c->current.patlen;
                    }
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
                    c->current.current_fpe = 0;
                    c->current.private_ = nullptr;
                    c->current.list_started = FALSE;
                    continue;
                }
                err = BadFontName;
            }

            if (err == Successful) {
                if (!info) continue;
                const char* reported = name;
                int reportedLength = nameLength;
                if (c->haveSaved) {
                    reported = c->savedName;
                    reportedLength = static_cast<int>(std::strlen(c->savedName));
                    numFonts = c->savedNumFonts;
                }
                bool sent = true;
                if (reported && reportedLength >= 0 && reportedLength <= kMaxListedNameLength) {
                    sent = SendFontInfoReply(c, client, reported, reportedLength, *info, numFonts);
                }
                if (info == &fontInfo) ReleaseFontInfo(&fontInfo);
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
                    c->saved.max_names -= (1 - c->current.max_names);
                    c->current = c->saved;
                }
            } else {
                ForgetAliases(c);
                if (c->current.max_names <= 0) break;
            }
        }
    }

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

int ListFonts(ClientPtr client, const unsigned char* pattern, unsigned length, unsigned maxNames) {
    auto* c = static_cast<ListFontsClosure*>(Xcalloc(sizeof(ListFontsClosure)));
    if (!c) return BadAlloc;
    c->names = xfont2_make_font_names_record(std::clamp(maxNames, 1u, 100u));
    c->fpe_list = c->names ? ReferencePath() : nullptr;
    if (!c->fpe_list) {
        if (c->names) xfont2_free_font_names(c->names);
        Xfree(c);
        return BadAlloc;
    }
    c->client = client;
    c->num_fpes = num_fpes;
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
    c->maxNames = maxNames;
    c->savedNumFonts = 0;
    c->haveSaved = FALSE;
    c->slept = FALSE;
    c->savedName = nullptr;
    (void)doListFontsWithInfo(client, c);
    return Success;
}

// ============================================================================
// Text
// ============================================================================

namespace {

struct PolyTextClosure {
    ClientPtr client;
    DrawablePtr drawable;  // none once it must not be drawn on
    GCPtr gc;
    unsigned char* next;  // the next item
    unsigned char* end;
    unsigned char* data;  // the closure's own copy of the items, once asleep
    int x;
    int y;
    CARD8 requestCode;
    int itemSize;  // 1 (PolyText8) or 2 (PolyText16)
    XID drawableId;
    int error;  // found while going to sleep, reported at the end
    XID errorValue;
    Bool slept;
};

struct ImageTextClosure {
    ClientPtr client;
    DrawablePtr drawable;
    GCPtr gc;
    int count;
    unsigned char* data;
    int x;
    int y;
    CARD8 requestCode;
    int itemSize;
    XID drawableId;
    Bool slept;
};

// Gives a scratch GC of a sleeping text request back to its pool.
void ReleaseScratchGC(GCPtr gc) {
    XID none = None;
    (void)ChangeGC(gc, GCClipMask, &none);
    if (gc->font) {
        (void)CloseFont(gc->font, 0);
        gc->font = nullptr;
    }
    FreeScratchGC(gc);
}

// A scratch GC with the client's text components, validated for the
// drawable; none when no scratch GC can be had.
GCPtr ScratchTextGC(GCPtr from, DrawablePtr drawable) {
    GCPtr gc = GetScratchGC(from->depth, from->screen);
    if (!gc) return nullptr;
    if (CopyGC(from, gc, kTextGCComponents) != Success) {
        ReleaseScratchGC(gc);
        return nullptr;
    }
    ValidateGC(drawable, gc);
    return gc;
}

Bool doPolyText(ClientPtr client, pointer data);

// The closure a PolyText continues in while the client sleeps: its own copy
// of the remaining items and a scratch GC. None (and nothing kept) when
// any part, the sleep included, cannot be had.
PolyTextClosure* PutPolyTextToSleep(const PolyTextClosure* c) {
    auto* asleep = static_cast<PolyTextClosure*>(Xalloc(sizeof(PolyTextClosure)));
    if (!asleep) return nullptr;
    *asleep = *c;
    const size_t length = static_cast<size_t>(c->end - c->next);
    asleep->data = static_cast<unsigned char*>(Xalloc(std::max<size_t>(length, 1)));
    if (!asleep->data) {
        Xfree(asleep);
        return nullptr;
    }
    std::memcpy(asleep->data, c->next, length);
    asleep->next = asleep->data;
    asleep->end = asleep->data + length;
    asleep->gc = ScratchTextGC(c->gc, c->drawable);
    if (!asleep->gc) {
        Xfree(asleep->data);
        Xfree(asleep);
        return nullptr;
    }
    asleep->slept = TRUE;
    if (!ClientSleep(c->client, doPolyText, asleep)) {
        ReleaseScratchGC(asleep->gc);
        Xfree(asleep->data);
        Xfree(asleep);
        return nullptr;
    }
    return asleep;
}

int DrawTextItem(PolyTextClosure* c, int count, unsigned char* chars) {
    if (c->itemSize == 1)
        return c->gc->ops->PolyText8(c->drawable, c->gc, c->x, c->y, count, reinterpret_cast<char*>(chars));
    return c->gc->ops->PolyText16(c->drawable, c->gc, c->x, c->y, count, reinterpret_cast<unsigned short*>(chars));
}

// The text walk. Normal: the request runs at once. Going to sleep: the
// rest of the items is walked once without drawing, to reference its fonts
// and leave the client's GC with the font the request ends with. Resumed:
// the sleeping copy runs again on its scratch GC.
Bool doPolyText(ClientPtr client, pointer data) {
    enum class Mode { Normal, GoingToSleep, Resumed };
    auto* c = static_cast<PolyTextClosure*>(data);
    Mode mode = c->slept ? Mode::Resumed : Mode::Normal;
    FontPtr font = c->gc->font;  // the font the walk has reached
    XID fontId = 0;
    GCPtr clientGC = nullptr;
    int err = Success;
    XID errValue = 0;

    if (client->clientGone) {
        FontElementClientDied(client, c->gc->font);
        if (!c->slept) return TRUE;
        // Walk the rest only to release what going to sleep referenced.
        c->drawable = nullptr;
    }
    if (c->slept && c->drawable && c->drawable != LookupIDByClass(c->drawableId, ResourceClassDrawable)) {
        FontElementClientDied(client, c->gc->font);
        c->drawable = nullptr;
    }

    while (c->end - c->next > kTextItemHeader) {
        if (*c->next == kFontChangeMarker) {
            if (c->end - c->next < kFontChangeSize) {
                err = BadLength;
                break;
            }
            const XID fid =
                (XID{c->next[1]} << 24) | (XID{c->next[2]} << 16) | (XID{c->next[3]} << 8) | XID{c->next[4]};
            auto* found = static_cast<FontPtr>(LookupIDByType(fid, ResourceTypeFont));
            if (!found) {
                err = BadFont;
                errValue = fid;
                c->error = BadFont;
                c->errorValue = fid;
                c->end = c->next;  // a later pass stops here
                break;
            }
            if (mode == Mode::GoingToSleep) {
                found->refcnt++;
            } else {
                if (found != c->gc->font && c->drawable) {
                    XID value = fid;
                    (void)ChangeGC(c->gc, GCFont, &value);
                    ValidateGC(c->drawable, c->gc);
                }
                if (mode == Mode::Resumed) (void)CloseFont(found, 0);
            }
            font = found;
            fontId = fid;
            c->next += kFontChangeSize;
            continue;
        }

        const int count = c->next[0];
        const ptrdiff_t itemLength = kTextItemHeader + static_cast<ptrdiff_t>(count) * c->itemSize;
        if (c->end - c->next < itemLength) {
            err = BadLength;
            break;
        }
        if (mode == Mode::GoingToSleep) {
            c->next += itemLength;
            continue;
        }
        unsigned char* chars = c->next + kTextItemHeader;
        const int status = c->drawable
                               ? LoadGlyphs(client, c->gc->font, static_cast<unsigned>(count), c->itemSize, chars)
                               : Successful;
        if (status == Suspended) {
            if (c->slept) return TRUE;  // still asleep: the next run resumes at this item
            PolyTextClosure* asleep = PutPolyTextToSleep(c);
            if (!asleep) {
                err = BadAlloc;
                break;
            }
            clientGC = c->gc;
            c = asleep;
            mode = Mode::GoingToSleep;
            continue;
        }
        if (status != Successful) {
            err = ReportedError(status);
            break;
        }
        if (c->drawable && c->gc->font) {
            c->x += static_cast<signed char>(c->next[1]);
            c->x = DrawTextItem(c, count, chars);
        }
        c->next += itemLength;
    }

    if (mode == Mode::GoingToSleep) {
        if (err != Success && c->error == Success) {
            c->error = err;
            c->errorValue = errValue;
            c->end = c->next;
        }
        // Other clients see the request as done: the client's GC ends with
        // the request's last font.
        if (font != clientGC->font) {
            XID value = fontId;
            (void)ChangeGC(clientGC, GCFont, &value);
            ValidateGC(c->drawable, clientGC);
        }
        c->next = c->data;
        return TRUE;
    }

    if (c->error != Success) {
        err = c->error;
        errValue = c->errorValue;
    }
    if (err != Success) SendFontError(client, c->requestCode, err == BadFont ? errValue : 0, err);
    if (c->slept) {
        ClientWakeup(client);
        ReleaseScratchGC(c->gc);
        Xfree(c->data);
        Xfree(c);
    }
    return TRUE;
}

Bool doImageText(ClientPtr client, pointer data) {
    auto* c = static_cast<ImageTextClosure*>(data);
    int err = Success;
    if (client->clientGone) {
        FontElementClientDied(client, c->gc->font);
    } else if (c->slept && c->drawable && c->drawable != LookupIDByClass(c->drawableId, ResourceClassDrawable)) {
        FontElementClientDied(client, c->gc->font);
    } else {
        const int status = LoadGlyphs(client, c->gc->font, static_cast<unsigned>(c->count), c->itemSize, c->data);
        if (status == Suspended) {
            if (c->slept) return TRUE;
            auto* asleep = static_cast<ImageTextClosure*>(Xalloc(sizeof(ImageTextClosure)));
            const size_t length = static_cast<size_t>(c->count) * static_cast<size_t>(c->itemSize);
            auto* chars = static_cast<unsigned char*>(Xalloc(std::max<size_t>(length, 1)));
            GCPtr scratch = asleep && chars ? ScratchTextGC(c->gc, c->drawable) : nullptr;
            if (scratch) {
                *asleep = *c;
                std::memcpy(chars, c->data, length);
                asleep->data = chars;
                asleep->gc = scratch;
                asleep->slept = TRUE;
                if (ClientSleep(client, doImageText, asleep)) return TRUE;
                ReleaseScratchGC(scratch);
            }
            Xfree(chars);
            Xfree(asleep);
            err = BadAlloc;
        } else if (status != Successful) {
            err = ReportedError(status);
        } else if (c->drawable && c->gc->font) {
            if (c->itemSize == 1) {
                c->gc->ops->ImageText8(c->drawable, c->gc, c->x, c->y, c->count, reinterpret_cast<char*>(c->data));
            } else {
                c->gc->ops->ImageText16(c->drawable, c->gc, c->x, c->y, c->count,
                                        reinterpret_cast<unsigned short*>(c->data));
            }
        }
    }
    if (err != Success) SendFontError(client, c->requestCode, 0, err);
    if (c->slept) {
        ClientWakeup(client);
        ReleaseScratchGC(c->gc);
        Xfree(c->data);
        Xfree(c);
    }
    return TRUE;
}

}  // namespace

int PolyText(ClientPtr client, DrawablePtr drawable, GCPtr gc, unsigned char* first, unsigned char* end, int x, int y,
             int requestCode, XID drawableId) {
    PolyTextClosure local{client,
                          drawable,
                          gc,
                          first,
                          end,
                          nullptr,
                          x,
                          y,
                          static_cast<CARD8>(requestCode),
                          requestCode == X_PolyText8 ? 1 : 2,
                          drawableId,
                          Success,
                          0,
                          FALSE};
    (void)doPolyText(client, &local);
    return Success;
}

int ImageText(ClientPtr client, DrawablePtr drawable, GCPtr gc, int count, unsigned char* chars, int x, int y,
              int requestCode, XID drawableId) {
    ImageTextClosure local{client,
                           drawable,
                           gc,
                           count,
                           chars,
                           x,
                           y,
                           static_cast<CARD8>(requestCode),
                           requestCode == X_ImageText8 ? 1 : 2,
                           drawableId,
                           FALSE};
    (void)doImageText(client, &local);
    return Success;
}

// ============================================================================
// Font requests
// ============================================================================

size_t QueryFontCharacterCount(FontPtr font) {
    const xCharInfo& lo = font->info.ink_minbounds;
    const xCharInfo& hi = font->info.ink_maxbounds;
    if (lo.leftSideBearing == hi.leftSideBearing && lo.rightSideBearing == hi.rightSideBearing &&
        lo.characterWidth == hi.characterWidth && lo.ascent == hi.ascent && lo.descent == hi.descent) {
        return 0;
    }
    const FontInfoRec& info = font->info;
    if (info.lastCol < info.firstCol || info.lastRow < info.firstRow) return 0;
    return size_t{info.lastCol - info.firstCol + 1u} * size_t{info.lastRow - info.firstRow + 1u};
}

void QueryFont(FontPtr font, xQueryFontReply* reply, int characterInfos) {
    const FontInfoRec& info = font->info;
    const int nprops = std::max(info.nprops, 0);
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
    reply->nCharInfos = static_cast<CARD32>(characterInfos);

    auto* props = reinterpret_cast<xFontProp*>(reply + 1);
    for (int i = 0; i < nprops; i++) {
        props[i].name = static_cast<CARD32>(info.props[i].name);
        props[i].value = static_cast<CARD32>(info.props[i].value);
    }

    // Row by row, the font's metrics of every column as two-byte
    // characters; a row has at most 256 columns.
    auto* out = reinterpret_cast<xCharInfo*>(props + nprops);
    int remaining = characterInfos;
    unsigned char chars[2 * 256];
    xCharInfo* metrics[256];
    for (unsigned row = info.firstRow; row <= info.lastRow && remaining > 0; row++) {
        unsigned columns = 0;
        for (unsigned col = info.firstCol; col <= info.lastCol && columns < 256; col++) {
            chars[2 * columns] = static_cast<unsigned char>(row);
            chars[2 * columns + 1] = static_cast<unsigned char>(col);
            columns++;
        }
        unsigned long found = 0;
        (void)font->get_metrics(font, columns, chars, TwoD16Bit, &found, metrics);
        for (unsigned long i = 0; i < found && i < columns && remaining > 0; i++) {
            *out++ = *metrics[i];
            remaining--;
        }
    }
}

int ProcOpenFont(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xOpenFontReq>(client);
    if (!stuff) return BadLength;
    if (!RequestWithBytes<xOpenFontReq>(client, stuff->nbytes)) return BadLength;
    client->errorValue = stuff->fid;
    if (!LegalNewID(stuff->fid, client)) return BadIDChoice;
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
    if (size > static_cast<size_t>(INT_MAX)) return BadAlloc;
    auto* reply = static_cast<xQueryFontReply*>(Xcalloc(size));
    if (!reply) return BadAlloc;
    reply->type = X_Reply;
    reply->sequenceNumber = static_cast<CARD16>(client->sequence);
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

int ProcListFonts(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xListFontsReq>(client);
    if (!stuff) return BadLength;
    if (!RequestWithBytes<xListFontsReq>(client, stuff->nbytes)) return BadLength;
    return ListFonts(client, reinterpret_cast<const unsigned char*>(stuff + 1), stuff->nbytes, stuff->maxNames);
}

int ProcListFontsWithInfo(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xListFontsWithInfoReq>(client);
    if (!stuff) return BadLength;
    if (!RequestWithBytes<xListFontsWithInfoReq>(client, stuff->nbytes)) return BadLength;
    return StartListFontsWithInfo(client, stuff->nbytes, reinterpret_cast<const unsigned char*>(stuff + 1),
                                  stuff->maxNames);
}

int ProcSetFontPath(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xSetFontPathReq>(client);
    if (!stuff) return BadLength;
    const auto* names = reinterpret_cast<const unsigned char*>(stuff + 1);
    const size_t total = RequestTailBytes<xSetFontPathReq>(client);
    size_t offset = 0;
    for (unsigned n = stuff->nFonts; n > 0; n--) {
        if (offset >= total) return BadLength;
        const size_t length = names[offset];
        if (length + 1 > total - offset) return BadLength;
        offset += length + 1;
    }
    if (total - offset >= 4) return BadLength;
    int bad = 0;
    const int err = SetFontPath(client, stuff->nFonts, names, offset, &bad);
    if (err != Success) {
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
    reply.length = static_cast<CARD32>((length + count + 3) / 4);
    reply.nPaths = static_cast<CARD16>(count);
    WriteReplyToClient(client, sizeof reply, &reply);
    if (count || length) (void)WriteToClient(client, length + count, paths);
    return client->noClientException;
}

// ============================================================================
// Byte-swapped requests
// ============================================================================

int SProcOpenFont(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xOpenFontReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->fid, stuff->nbytes);
    return ProcOpenFont(client);
}

int SProcListFonts(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xListFontsReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->maxNames, stuff->nbytes);
    return ProcListFonts(client);
}

int SProcListFontsWithInfo(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xListFontsWithInfoReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->maxNames, stuff->nbytes);
    return ProcListFontsWithInfo(client);
}

int SProcSetFontPath(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xSetFontPathReq>(client);
    if (!stuff) return BadLength;
    SwapField(stuff->nFonts);
    return ProcSetFontPath(client);
}
