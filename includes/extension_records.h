// A registered protocol extension.
#ifndef QZ_INCLUDES_EXTENSION_RECORDS_H
#define QZ_INCLUDES_EXTENSION_RECORDS_H

#include "basic_types.h"

struct ExtensionRecord;
using ExtensionEntryPtr = ExtensionRecord*;

// Called once at the end of every generation.
using ExtensionCloseDownProc = void (*)(ExtensionRecord* extension);
// The minor opcode of the client's current request.
using ExtensionMinorOpcodeProc = unsigned short (*)(ClientPtr client);

// Where the registry starts numbering, and the exclusive ends of its ranges.
constexpr int EXTENSION_BASE = 128;        // first major opcode
constexpr int EXTENSION_EVENT_BASE = 64;   // first event code
constexpr int LAST_EVENT = 128;            // event codes end (exclusive)
constexpr int EXTENSION_ERROR_BASE = 128;  // first error code
constexpr int LAST_ERROR = 255;            // error codes end (exclusive)

struct ExtensionRecord {
    int index;  // position in the registry, from 0
    ExtensionCloseDownProc CloseDown;
    char* name;       // the registry's own copy
    int majorOpcode;  // EXTENSION_BASE + index
    int eventBase;    // 0 without events
    int eventEnd;     // eventBase + number of events; 0 without events
    int errorBase;    // 0 without errors
    int errorEnd;     // errorBase + number of errors; 0 without errors
    int aliasCount;
    char** aliases;      // the registry's own copies, or none
    pointer extPrivate;  // the extension's; the registry never touches it
    ExtensionMinorOpcodeProc MinorOpcode;
};

#endif
