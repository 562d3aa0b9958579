// The colour-name database: the named colours of AllocNamedColor,
// StoreNamedColors and LookupColor, resolved through the ndbm database at
// rgbPath. OsInitColors and OsLookupColor are declared in operating_system.h:
//
//   OsInitColors()  opens the database read-only unless it is already open;
//                   false (after logging "Couldn't open RGB_DB '<path>'")
//                   when it cannot be opened, so the next generation tries
//                   again. Once open it stays open for the process's life.
//   OsLookupColor() lower-cases the name (ISO 8859-1 capitals to small
//                   letters), looks it up and returns its 16-bit red, green
//                   and blue; 0 when the database is not open, the name is
//                   not in it, the name holds a NUL byte, or the work buffer
//                   for a long name cannot be allocated. The screen is not
//                   consulted.
#ifndef QZ_XSERVER_OS_COLOR_NAMES_H
#define QZ_XSERVER_OS_COLOR_NAMES_H

#include "operating_system.h"

// Closes the database, so that the next OsInitColors opens rgbPath afresh.
// The server never calls it; tests use it to switch between databases.
void OsCloseColors();

#endif
