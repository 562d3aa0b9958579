// Start-up of the protocol extensions, once per generation.
#ifndef QZ_XSERVER_EXT_EXTENSION_INIT_H
#define QZ_XSERVER_EXT_EXTENSION_INIT_H

#include "extension_services.h"

// One extension's initialisation procedure and the name it registers.
struct ExtensionInitRecord {
    const char* name;
    void (*init)();
};

// The extensions in the order they start. The registry hands out major
// opcodes, event and error codes in registration order, so this order fixes
// the numbers clients see (opcodes 128 to 135 once all are registered).
extern const ExtensionInitRecord miExtensionInits[8];

// InitExtensions (declared in extension_services.h) starts the extensions
// of miExtensionInits in order, then calls miExtraExtensionsInit when it is
// set.

// Null in the server. A program built for testing sets it before DixMain
// to start extensions the server does not offer, after the usual eight
// (so they take the opcodes, events and errors after theirs).
extern void (*miExtraExtensionsInit)();

#endif
