// The window record, the part of a window that is usually inherited
// (WindowOptionalRecord) and the validation record a window carries while
// its clip is being recomputed.
#ifndef QZ_INCLUDES_WINDOW_RECORDS_H
#define QZ_INCLUDES_WINDOW_RECORDS_H

#include <cstdint>
#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"

struct OtherClientRecord;  // event_records.h
struct GrabRecord;         // grab_records.h
struct PropertyRecord;     // property_records.h

// What a window carries while marked for one ValidateTree pass. The fields
// before validation are read before the regions after it are initialised,
// so the two may share storage.
union ValidateRecord {
    struct {
        PointRecord oldAbsCorner;  // absolute inside corner when marked
        RegionPtr borderVisible;   // visible border before a shape change, owned
        Bool resized;              // unclipped size changed: no SaveDoomedAreas
    } before;
    struct {
        RegionRecord exposed;        // newly visible inside, absolute
        RegionRecord borderExposed;  // newly visible border to repaint, absolute
    } after;
};

// The validation field of a window being unmapped: never read through,
// never freed.
inline ValidateRecord* UnmapValData() {
    return reinterpret_cast<ValidateRecord*>(std::uintptr_t{1});
}

// Values of backgroundKind.
constexpr unsigned BackgroundNone = 0;
constexpr unsigned BackgroundParentRelative = 1;
constexpr unsigned BackgroundPixel = 2;
constexpr unsigned BackgroundPixmap = 3;

// Values of the 2-bit visibility field (0 to 2 are the VisibilityNotify states).
constexpr unsigned VisibilityNotViewable = 3;

// A window's usually inherited or absent attributes.
struct WindowOptionalRecord {
    VisualID visualId;
    CursorPtr cursor;     // counted reference, or none
    Colormap colormapId;  // None (0) or a colormap id
    CARD32 dontPropagateMask;
    CARD32 otherEventMasks;           // union of the otherClients masks
    OtherClientRecord* otherClients;  // newest first
    GrabRecord* passiveGrabs;
    PropertyRecord* properties;  // newest first
    CARD32 backingBitPlanes;
    CARD32 backingPixel;
    RegionPtr boundingShape;  // relative to the inside origin, or none
    RegionPtr clipShape;
};
using WindowOptPtr = WindowOptionalRecord*;

// A window. One block of the screen's totalWindowSize: the record, its
// private slots, then the private areas.
struct WindowRecord {
    DrawableHeader header;       // kind DRAWABLE_WINDOW or UNDRAWABLE_WINDOW
    WindowPtr parent;            // none for a root
    WindowPtr nextSibling;       // next lower
    WindowPtr prevSibling;       // next higher
    WindowPtr firstChild;        // top of the stacking order
    WindowPtr lastChild;         // bottom
    RegionRecord clipList;       // visible inside, clipped by siblings and children
    RegionRecord borderClip;     // visible window and border, not clipped by children
    ValidateRecord* validation;  // none, a record, or UnmapValData()
    RegionRecord insideRegion;   // inside box clipped to the parent, shaped
    RegionRecord borderRegion;   // window plus border clipped to the parent, shaped
    INT16 originX, originY;      // inside corner relative to the parent's inside
    CARD16 borderWidth;
    CARD16 deliverableEvents;    // kept by the event code
    CARD32 eventMask;            // the creator's selection
    PixUnion background;         // as backgroundKind says; one reference on a pixmap
    PixUnion border;             // as borderIsPixel says; one reference on a pixmap
    pointer backingStoreRecord;  // owned by the backing-store layer
    WindowOptPtr optional;
    // Flags word: bit fields from bit 0 upward.
    unsigned int backgroundKind : 2;  // BackgroundNone ... BackgroundPixmap
    unsigned int borderIsPixel : 1;
    unsigned int cursorIsNone : 1;  // clear: the cursor is in optional or inherited
    unsigned int backingStore : 2;  // NotUseful, WhenMapped, Always
    unsigned int saveUnder : 1;
    unsigned int underSaveUnder : 1;  // lies under a viewable save-under window
    unsigned int bitGravity : 4;
    unsigned int windowGravity : 4;
    unsigned int overrideRedirect : 1;
    unsigned int visibility : 2;  // Unobscured, PartiallyObscured, FullyObscured, NotViewable
    unsigned int mapped : 1;
    unsigned int realized : 1;            // mapped and every ancestor mapped
    unsigned int viewable : 1;            // realized and InputOutput
    unsigned int dontPropagateIndex : 3;  // into DontPropagateMasks; 0 none shared
    unsigned int forcedBackingStore : 1;
    unsigned int unusedFlags : 6;
    PrivateSlot* privates;
};

#endif
