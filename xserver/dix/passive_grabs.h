// Passive grab records: creating and freeing grabs, the matching rules of
// their key-or-button and modifier details with wildcards and exception
// maps, and a window's list of passive grabs: adding a grab against other
// clients' grabs, and taking a combination out of a client's grabs, which
// may narrow a wildcard grab or split it in two.
#ifndef QZ_XSERVER_DIX_PASSIVE_GRABS_H
#define QZ_XSERVER_DIX_PASSIVE_GRABS_H

#include "core_services.h"
#include "grab_records.h"

// A new grab (resource id from the client's range, a reference on the
// cursor when there is one), or null when no memory can be had. The mode
// and owner-events arguments keep their low bit.
[[nodiscard]] GrabPtr CreateGrab(int clientIndex, DeviceIntPtr device, WindowPtr window, Mask eventMask,
                                 Bool ownerEvents, Bool keyboardMode, Bool pointerMode, DeviceIntPtr modifierDevice,
                                 unsigned modifiers, int type, KeyCode keyOrButton, WindowPtr confineTo,
                                 CursorPtr cursor);
// Frees the exception maps, drops the cursor reference and frees the record.
void FreeGrab(GrabPtr grab);
// The delete procedure of ResourceTypePassiveGrab: takes the grab off its
// window's list (when it is there) and frees it. Success.
int DeletePassiveGrab(pointer value, XID id);
// A new exception map: map (all ones when null) with the bit of value
// cleared; null when no memory can be had. map is not changed.
[[nodiscard]] CARD32* DeleteDetailFromMask(const CARD32* map, unsigned value);
// TRUE when the two grabs compete for some key-or-button and modifier combination.
[[nodiscard]] Bool GrabMatchesSecond(const GrabRecord* first, const GrabRecord* second);
// TRUE when first covers every combination second covers.
[[nodiscard]] Bool GrabSupersedesSecond(const GrabRecord* first, const GrabRecord* second);
// Puts the grab at the head of its window's list and registers it as a
// resource. Success, BadAccess (another client's grab matches) or BadAlloc;
// on failure the grab has been freed and the list is as before.
[[nodiscard]] int AddPassiveGrabToList(GrabPtr grab);
// Takes the combination minuend describes out of the grabs of minuend's
// client on minuend's window: superseded grabs go, wildcard grabs are
// narrowed or split. FALSE, with nothing changed, when memory runs out.
// Minuend stays the caller's.
[[nodiscard]] Bool DeletePassiveGrabFromList(const GrabRecord* minuend);
// The window is being destroyed: passive grabs confined to it forget it
// and can no longer activate (as with a confine window that is not viewable).
void PassiveGrabsLoseConfineWindow(WindowPtr window);

#endif
