// The grab record shared by passive grabs and the active grab of a device.
#ifndef QZ_INCLUDES_GRAB_RECORDS_H
#define QZ_INCLUDES_GRAB_RECORDS_H

#include "basic_types.h"

// A key-or-button detail or a modifier detail of a grab.
struct GrabDetail {
    // A key code or button, 0 for AnyKey/AnyButton; or a modifier mask,
    // AnyModifier (0x8000) for any modifiers.
    CARD16 exact;
    // Used only while exact is the wildcard: 256 bits (eight words), bit v set
    // when v is still covered. None: every value is covered. Owned.
    CARD32* exceptions;
};

// Words of a GrabDetail exception map and the test of one value.
constexpr int GrabDetailMaskWords = 256 / 32;
constexpr bool GrabDetailMaskHas(const CARD32* map, unsigned value) {
    return (map[value >> 5] >> (value & 31)) & 1u;
}

struct GrabRecord {
    GrabRecord* next;  // next passive grab on the same window
    XID resource;      // FakeClientID in the owner's range
    DeviceIntPtr device;
    WindowPtr window;
    // Flags byte.
    unsigned int ownerEvents : 1;
    unsigned int keyboardMode : 1;  // GrabModeSync 0, GrabModeAsync 1
    unsigned int pointerMode : 1;
    unsigned int coreGrab : 1;       // device is the core keyboard or pointer
    unsigned int coreMods : 1;       // modifierDevice is the core keyboard or pointer
    unsigned int confineToGone : 1;  // the confine window was destroyed: never activates
    CARD8 type;                      // KeyPress for key grabs, ButtonPress for button grabs
    GrabDetail modifiersDetail;
    DeviceIntPtr modifierDevice;
    GrabDetail detail;    // key code or button
    WindowPtr confineTo;  // button grabs only, or none
    CursorPtr cursor;     // one reference, or none
    CARD32 eventMask;
};
using GrabPtr = GrabRecord*;

#endif
