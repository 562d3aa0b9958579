// The extension registry: major opcodes, event and error ranges of the
// registered extensions, the two core requests that find them
// (QueryExtension, ListExtensions), and a small per-screen table of named
// procedures. Extensions register once per generation during start-up;
// CloseDownExtensions forgets them at the end of it, so every generation
// numbers them afresh in the same order.
#ifndef QZ_XSERVER_DIX_EXTENSIONS_H
#define QZ_XSERVER_DIX_EXTENSIONS_H

#include "client_records.h"
#include "extension_records.h"

// The registry: records by index (null while empty), their number, and the
// next free event and error codes.
extern ExtensionEntryPtr* extensions;
extern int NumExtensions;
extern int lastEvent;
extern int lastError;

// Request vectors have 256 slots: majors 128 to 255 fit 128 extensions.
constexpr int kMaxExtensions = 256 - EXTENSION_BASE;
// A name is listed by ListExtensions behind a one-byte length.
constexpr size_t kMaxExtensionNameLength = 255;

// Registers an extension: the next major opcode from 128, eventCount codes
// from the next free event code (64..127) and errorCount codes from the
// next free error code (128..254). Stores dispatch in ProcVector and
// swappedDispatch in SwappedProcVector at the major opcode. Null, with the
// registry and the vectors unchanged, when a procedure is missing, a range
// or the opcode space would be exceeded, the name is longer than 255 bytes
// or memory ran out. The name is copied.
[[nodiscard]] ExtensionEntryPtr AddExtension(const char* name, int eventCount, int errorCount, ProcFunc dispatch,
                                             ProcFunc swappedDispatch, ExtensionCloseDownProc closeDown,
                                             ExtensionMinorOpcodeProc minorOpcode);

// A further name under which FindExtension finds the extension; false when
// memory ran out.
[[nodiscard]] Bool AddExtensionAlias(const char* alias, ExtensionEntryPtr extension);

// The index of the extension whose name or alias is exactly the length
// bytes at name (case-sensitive), or -1.
[[nodiscard]] int FindExtension(const char* name, int length);

// Has no effect in this server; BIG-REQUESTS and XC-MISC call it.
void DeclareExtensionSecurity(const char* name, Bool trusted);

// The second byte of the client's current request: the minor opcode of an
// extension request.
[[nodiscard]] unsigned short StandardMinorOpcode(ClientPtr client);

// The minor opcode of the client's current request: 0 for core requests and
// majors that no extension holds, else the extension's own answer.
[[nodiscard]] unsigned short MinorOpcodeOfRequest(ClientPtr client);

// Calls every close-down procedure (last registered first) and empties the
// registry and the named-procedure tables, at the end of every generation.
void CloseDownExtensions();

// QueryExtension (98) and ListExtensions (99), and the swapper of
// QueryExtension (ListExtensions needs only its length swapped).
int ProcQueryExtension(ClientPtr client);
int ProcListExtensions(ClientPtr client);
int SProcQueryExtension(ClientPtr client);

// The reply head of ListExtensions for a byte-swapped client: sequence
// number and reply length swapped in place, then written.
void SListExtensionsReply(ClientPtr client, int size, void* reply);

// Named procedures per screen. Nothing in this server registers or looks
// one up; the tables are emptied at every close-down.
using ScreenNamedProc = void (*)();
[[nodiscard]] Bool RegisterScreenProc(const char* name, int screenIndex, ScreenNamedProc proc);
[[nodiscard]] Bool RegisterProc(const char* name, ScreenPtr screen, ScreenNamedProc proc);
[[nodiscard]] ScreenNamedProc LookupProc(const char* name, ScreenPtr screen);

#endif
