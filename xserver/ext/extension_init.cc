/*
 * Holds the table of the eight built-in extensions and runs their start-up procedures in table
 * order, then calls the optional hook, which comes last so that what it registers cannot shift the
 * numbers of the table's extensions.
 */
#include "ext/extension_init.h"

#include "ext/application_groups.h"
#include "ext/big_requests.h"
#include "ext/sundry_nonstandard.h"
#include "ext/xc_misc.h"
#include "ext/shape.h"
#include "ext/shared_memory.h"
#include "ext/sync.h"
#include "ext/xtest.h"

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

void (*miExtraExtensionsInit)() = nullptr;

void InitExtensions(int, char**) {
    for (const ExtensionInitRecord& extension : miExtensionInits) extension.init();
    if (miExtraExtensionsInit) miExtraExtensionsInit();
}
