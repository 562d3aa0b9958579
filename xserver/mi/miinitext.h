// Start-up of the protocol extensions, once per generation.
#ifndef QZ_XSERVER_MI_MIINITEXT_H
#define QZ_XSERVER_MI_MIINITEXT_H

// One extension's initialisation procedure and the name it registers.
struct ExtensionInitRecord {
    const char* name;
    void (*init)();
};

// The extensions in the order they start. The registry hands out major
// opcodes, event and error codes in registration order, so this order fixes
// the numbers clients see (opcodes 128 to 135 once all are registered).
extern const ExtensionInitRecord miExtensionInits[8];

// Starts the extensions of miExtensionInits in order; the arguments are not
// used.
void InitExtensions(int argc, char** argv);

#endif
