// One window property.
#ifndef QZ_INCLUDES_PROPERTY_RECORDS_H
#define QZ_INCLUDES_PROPERTY_RECORDS_H

#include "basic_types.h"

// Allocated on its own, its value in a second block. A window's properties
// hang from its optional record, newest first.
struct PropertyRecord {
    PropertyRecord* next;
    Atom name;
    Atom type;
    short format;  // 8, 16 or 32 bits per item
    CARD32 size;   // number of items; the value is size * format / 8 bytes
    pointer data;  // in the server's byte order
};
using PropertyPtr = PropertyRecord*;

#endif
