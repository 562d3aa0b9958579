// MIT-SUNDRY-NONSTANDARD: the old-bugs compatibility switch.
#ifndef QZ_XSERVER_EXT_SUNDRY_NONSTANDARD_H
#define QZ_XSERVER_EXT_SUNDRY_NONSTANDARD_H

#include "misc.h"

// The server-wide bug-compatibility flag (0 or 1, 0 at start): under it some
// core request checks accept values that old clients used to send. It is
// kept across server generations: a value set by a client stays until a
// client changes it.
extern int permitOldBugs;

// Registers the extension MIT-SUNDRY-NONSTANDARD, once per server generation.
void MITMiscExtensionInit();

#endif
