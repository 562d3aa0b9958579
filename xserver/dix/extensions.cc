/*
 * Keeps the registry of protocol extensions for one server generation and answers the two core
 * requests that ask about it. Registration copies the name, assigns a major opcode plus ranges of
 * event and error codes, and puts the handlers into the dispatch vectors; name lookup and minor
 * opcode queries then read the same record array. Closing down runs through that array backwards
 * and resets the counters, so the next generation numbers its extensions from the start again. A
 * separate table holds named procedures for each screen, which close-down also empties.
 */
#include "dix/extensions.h"
#include "dix/swap_requests.h"

#include <X11/Xproto.h>

#include <cstring>

#include "core_services.h"
#include "dix/dispatch.h"
#include "operating_system.h"
#include "screen_records.h"

// Slot i holds the extension whose index is i and whose major opcode is EXTENSION_BASE + i. The
// array and its records are owned here and live until CloseDownExtensions, so pointers returned by
// AddExtension end there too.
ExtensionEntryPtr* extensions = nullptr;
int NumExtensions = 0;
// The next free event code, and below it the next free error code; both only grow until close-down
// resets them.
int lastEvent = EXTENSION_EVENT_BASE;
int lastError = EXTENSION_ERROR_BASE;

namespace {

// One named procedure of a screen, and a screen's table of them.
struct ScreenProcEntry {
    char* name;  // the table's own copy
    ScreenNamedProc proc;
};

struct ScreenProcTable {
    int count;
    ScreenProcEntry* procs;
};

ScreenProcTable AuxillaryScreenProcs[MAXSCREENS] = {};

// A NUL-terminated copy of the first length bytes of text, or null.
char* CopyName(const char* text, size_t length) {
    auto* copy = static_cast<char*>(Xalloc(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// True when the NUL-terminated name is exactly the length bytes at text.
bool NameIs(const char* name, const char* text, size_t length) {
    // The length test comes first, so memcmp stays inside the stored name. "SYN" with length 3
    // does not match a stored "SYNC".
    return std::strlen(name) == length && std::memcmp(name, text, length) == 0;
}

// Also serves a half-built record, as long as name is set and the alias fields are 0 and null. The
// record's slot in extensions is left to the caller.
void FreeExtensionRecord(ExtensionEntryPtr extension) {
    Xfree(extension->name);
    for (int i = extension->aliasCount - 1; i >= 0; i--) Xfree(extension->aliases[i]);
    Xfree(extension->aliases);
    Xfree(extension);
}

// Calls visit(name) for the extension's name and then its aliases, newest
// alias first: the order of lookup and of ListExtensions.
template <typename Visit>
void ForEachName(const ExtensionRecord& extension, Visit&& visit) {
    visit(extension.name);
    for (int i = extension.aliasCount - 1; i >= 0; i--) visit(extension.aliases[i]);
}

}  // namespace

// ============================================================================
// Registration
// ============================================================================

ExtensionEntryPtr AddExtension(const char* name, int eventCount, int errorCount, ProcFunc dispatch,
                               ProcFunc swappedDispatch, ExtensionCloseDownProc closeDown,
                               ExtensionMinorOpcodeProc minorOpcode) {
    // All refusals come before the first allocation or counter change, so a refused extension
    // leaves no trace.
    if (!name || !dispatch || !swappedDispatch || !closeDown || !minorOpcode) return nullptr;
    if (eventCount < 0 || errorCount < 0) return nullptr;
    // The ranges are half open: a sum equal to the limit still passes, and the highest code given
    // out is then the limit minus 1. With lastEvent at LAST_EVENT - 2, two events fit and three
    // are refused.
    if (lastEvent + eventCount > LAST_EVENT || lastError + errorCount > LAST_ERROR) return nullptr;
    // Majors end at 255: the vectors have no slot for a 129th extension.
    if (NumExtensions >= kMaxExtensions) return nullptr;
    const size_t nameLength = std::strlen(name);
    if (nameLength > kMaxExtensionNameLength) return nullptr;

    auto* extension = static_cast<ExtensionEntryPtr>(Xcalloc(sizeof(ExtensionRecord)));
    if (!extension) return nullptr;
    extension->name = CopyName(name, nameLength);
    extension->aliasCount = 0;
    extension->aliases = nullptr;
    if (!extension->name) {
        Xfree(extension);
        return nullptr;
    }
    // The result goes to a separate pointer because the old array stays valid when growing fails,
    // and the registered extensions still need it.
    auto* grown = static_cast<ExtensionEntryPtr*>(
        Xrealloc(extensions, sizeof(ExtensionEntryPtr) * static_cast<size_t>(NumExtensions + 1)));
    if (!grown) {
        FreeExtensionRecord(extension);
        return nullptr;
    }
    extensions = grown;

    // Nothing can fail from here on, so the count rises only for a complete record. The first
    // extension gets index 0 and major EXTENSION_BASE, the next one EXTENSION_BASE + 1.
    const int i = NumExtensions++;
    extensions[i] = extension;
    extension->index = i;
    extension->majorOpcode = EXTENSION_BASE + i;
    extension->CloseDown = closeDown;
    extension->MinorOpcode = minorOpcode;
    ProcVector[EXTENSION_BASE + i] = dispatch;
    SwappedProcVector[EXTENSION_BASE + i] = swappedDispatch;
    // Without events or errors the bases keep the zeros from Xcalloc, and QueryExtension reports 0
    // for them.
    if (eventCount) {
        extension->eventBase = lastEvent;
        extension->eventEnd = lastEvent + eventCount;
        lastEvent += eventCount;
    }
    if (errorCount) {
        extension->errorBase = lastError;
        extension->errorEnd = lastError + errorCount;
        lastError += errorCount;
    }
    return extension;
}

Bool AddExtensionAlias(const char* alias, ExtensionEntryPtr extension) {
    if (!alias || !extension) return FALSE;
    auto* grown = static_cast<char**>(
        Xrealloc(extension->aliases, sizeof(char*) * static_cast<size_t>(extension->aliasCount + 1)));
    if (!grown) return FALSE;
    // Stored before the copy is made, since the old array may be gone by now. If the copy then
    // fails, aliasCount is unchanged and the extra slot is simply unused.
    extension->aliases = grown;
    char* copy = CopyName(alias, std::strlen(alias));
    if (!copy) return FALSE;
    extension->aliases[extension->aliasCount++] = copy;
    return TRUE;
}

// Answers the index, not the major opcode, or -1. The name is measured by length because request
// data carries no terminator; comparison is case-sensitive, and if two extensions share a name the
// earlier one is found.
int FindExtension(const char* name, int length) {
    if (!name || length < 0) return -1;
    const auto wanted = static_cast<size_t>(length);
    for (int i = 0; i < NumExtensions; i++) {
        const ExtensionRecord& extension = *extensions[i];
        if (NameIs(extension.name, name, wanted)) return i;
        for (int a = extension.aliasCount - 1; a >= 0; a--) {
            if (NameIs(extension.aliases[a], name, wanted)) return i;
        }
    }
    return -1;
}

void DeclareExtensionSecurity(const char*, Bool) {}

unsigned short StandardMinorOpcode(ClientPtr client) {
    // The cast prevents sign extension: byte 0x80 gives 128, not 65408, where char is signed.
    return static_cast<unsigned char>(client->requestBuffer[1]);
}

// Answers 0 for core requests and for majors without an extension; otherwise the extension's own
// procedure decides, given the whole client.
unsigned short MinorOpcodeOfRequest(ClientPtr client) {
    if (!client || !client->requestBuffer) return 0;
    const int major = static_cast<unsigned char>(client->requestBuffer[0]);
    if (major < EXTENSION_BASE) return 0;
    const int index = major - EXTENSION_BASE;
    if (index >= NumExtensions) return 0;
    return extensions[index]->MinorOpcode(client);
}

void CloseDownExtensions() {
    // Newest first, so an extension can still use those registered before it while it closes down.
    for (int i = NumExtensions - 1; i >= 0; i--) {
        ExtensionEntryPtr extension = extensions[i];
        extension->CloseDown(extension);
        // A close-down procedure sees itself and the earlier ones only.
        NumExtensions = i;
        // Freed only after NumExtensions has dropped, so no lookup reaches the dead record.
        FreeExtensionRecord(extension);
    }
    NumExtensions = 0;
    Xfree(extensions);
    extensions = nullptr;
    lastEvent = EXTENSION_EVENT_BASE;
    lastError = EXTENSION_ERROR_BASE;

    for (ScreenProcTable& table : AuxillaryScreenProcs) {
        while (table.count > 0) Xfree(table.procs[--table.count].name);
        Xfree(table.procs);
        // With count 0 and a null array the table is back in its initial state, and the next
        // registration starts a new array.
        table.procs = nullptr;
    }
}

// ============================================================================
// QueryExtension and ListExtensions
// ============================================================================

int ProcQueryExtension(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xQueryExtensionReq>(client);
    if (!stuff) return BadLength;
    // The length must be exactly the header and the padded name.
    if (!RequestWithBytes<xQueryExtensionReq>(client, stuff->nbytes)) return BadLength;

    xQueryExtensionReply reply{};
    reply.type = X_Reply;
    // The wire field has 16 bits, so sequence 65537 travels as 1.
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    const char* name = client->requestBuffer + sizeof(xQueryExtensionReq);
    const int index = NumExtensions ? FindExtension(name, stuff->nbytes) : -1;
    if (index < 0) {
        // The opcode and base fields stay 0 from the initialisation.
        reply.present = xFalse;
    } else {
        const ExtensionRecord& extension = *extensions[index];
        reply.present = xTrue;
        reply.major_opcode = static_cast<CARD8>(extension.majorOpcode);
        reply.first_event = static_cast<CARD8>(extension.eventBase);
        reply.first_error = static_cast<CARD8>(extension.errorBase);
    }
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcListExtensions(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;

    // The name count travels in one byte: at most 255 names are listed, so
    // the count always matches the list.
    constexpr int kMaxListedNames = 255;
    // The first pass counts and measures, the second fills. Both use ForEachName in the same order
    // and stop at the same name, so the writes fit the allocation exactly.
    int count = 0;
    size_t total = 0;
    for (int i = 0; i < NumExtensions; i++) {
        ForEachName(*extensions[i], [&](const char* name) {
            if (count == kMaxListedNames) return;
            count++;
            // One length byte plus the characters, without the terminator: "SHAPE" and "SYNC" give
            // 6 + 5 = 11.
            total += 1 + std::strlen(name);
        });
    }

    char* list = nullptr;
    if (total) {
        list = static_cast<char*>(Xalloc(total));
        // Returned before any output, so the client gets an error instead of a partial reply.
        if (!list) return BadAlloc;
        char* at = list;
        int listed = 0;
        for (int i = 0; i < NumExtensions; i++) {
            ForEachName(*extensions[i], [&](const char* name) {
                if (listed == count) return;
                listed++;
                const size_t length = std::strlen(name);
                *at++ = static_cast<char>(length);
                std::memcpy(at, name, length);
                at += length;
            });
        }
    }

    xListExtensionsReply reply{};
    reply.type = X_Reply;
    reply.nExtensions = static_cast<CARD8>(count);
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // Counted in 4-byte units, rounded up: 11 bytes give (11 + 3) / 4 = 3.
    reply.length = static_cast<CARD32>((total + 3) / 4);
    WriteReplyToClient(client, sizeof reply, &reply);
    if (total) WriteToClient(client, static_cast<int>(total), list);
    Xfree(list);
    return client->noClientException;
}

// The size is checked before nbytes is swapped, so a short request is not touched past its end.
// The call then goes through ProcVector with the fields in host order.
int SProcQueryExtension(ClientPtr client) {
    auto* header = reinterpret_cast<xReq*>(client->requestBuffer);
    SwapField(header->length);
    auto* stuff = RequestAtLeast<xQueryExtensionReq>(client);
    if (!stuff) return BadLength;
    SwapField(stuff->nbytes);
    return ProcVector[X_QueryExtension](client);
}

// Swaps the header in place, so the caller must not read those fields afterwards. The names follow
// in a separate write and, being single bytes, need no swapping.
void SListExtensionsReply(ClientPtr client, int size, void* reply) {
    auto* head = static_cast<xListExtensionsReply*>(reply);
    SwapFields(head->sequenceNumber, head->length);
    WriteToClient(client, size, reply);
}

// ============================================================================
// Named procedures per screen
// ============================================================================

Bool RegisterScreenProc(const char* name, int screenIndex, ScreenNamedProc proc) {
    if (!name || screenIndex < 0 || screenIndex >= MAXSCREENS) return FALSE;
    ScreenProcTable& table = AuxillaryScreenProcs[screenIndex];
    for (int i = 0; i < table.count; i++) {
        if (std::strcmp(table.procs[i].name, name) == 0) {
            // A known name gets the new procedure in place, so names stay unique within a screen.
            table.procs[i].proc = proc;
            return TRUE;
        }
    }
    char* copy = CopyName(name, std::strlen(name));
    if (!copy) return FALSE;
    auto* grown = static_cast<ScreenProcEntry*>(
        Xrealloc(table.procs, sizeof(ScreenProcEntry) * static_cast<size_t>(table.count + 1)));
    if (!grown) {
        // The copy has no owner yet and must be released here; the table is as it was before the
        // call.
        Xfree(copy);
        return FALSE;
    }
    table.procs = grown;
    table.procs[table.count++] = ScreenProcEntry{copy, proc};
    return TRUE;
}

Bool RegisterProc(const char* name, ScreenPtr screen, ScreenNamedProc proc) {
    if (!screen) return FALSE;
    return RegisterScreenProc(name, screen->index, proc);
}

// Null means a bad argument, an unknown name or a name registered with a null procedure; the
// caller cannot tell these apart.
ScreenNamedProc LookupProc(const char* name, ScreenPtr screen) {
    if (!name || !screen || screen->index < 0 || screen->index >= MAXSCREENS) return nullptr;
    const ScreenProcTable& table = AuxillaryScreenProcs[screen->index];
    for (int i = 0; i < table.count; i++) {
        if (std::strcmp(table.procs[i].name, name) == 0) return table.procs[i].proc;
    }
    return nullptr;
}
