/*
 * Starts the extensions by running the table's procedures front to back and then an optional hook,
 * so what the hook registers comes after the table's entries.
 */
#include "mi/miinitext.h"

#include "ext/appgroup.h"
#include "ext/bigreq.h"
#include "ext/extmisc.h"
#include "ext/extmisc1.h"
#include "ext/extshape.h"
#include "ext/extshm.h"
#include "ext/extsync.h"
#include "ext/extxtest.h"

const ExtensionInitRecord miExtensionInits[8] = {
    {"SHAPE", ShapeExtensionInit},
    {"MIT-SHM", ShmExtensionInit},
    {"XTEST", XTestExtensionInit},
    {"BIG-REQUESTS", BigReqExtensionInit},
    {"MIT-SUNDRY-NONSTANDARD", MITMiscExtensionInit},
    {"SYNC", SyncExtensionInit},
    {"XC-MISC", XCMiscExtensionInit},
    {"XC-APPGROUP", XagExtensionInit},
};

// Null leaves the hook out; a procedure must be set before InitExtensions runs to take part.
void (*miExtraExtensionsInit)() = nullptr;

void InitExtensions(int, char**) {
    for (const ExtensionInitRecord& extension : miExtensionInits) extension.init();
    if (miExtraExtensionsInit) miExtraExtensionsInit();
}
