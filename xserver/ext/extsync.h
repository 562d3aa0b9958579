// SYNC: counters, alarms and client priorities.
#ifndef QZ_XSERVER_EXT_EXTSYNC_H
#define QZ_XSERVER_EXT_EXTSYNC_H

#include "misc.h"

// Registers the extension SYNC, once per server generation.
void SyncExtensionInit();

#endif
