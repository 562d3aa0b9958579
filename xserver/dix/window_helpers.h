// The small helpers the window units share (dix/windows.cc and
// dix/window_configuration.cc): event selections, the redirection of
// MapRequest and ConfigureRequest, save-unders through the screen, and
// shapes placed on a window. Only those units include this.
#ifndef QZ_XSERVER_DIX_WINDOW_HELPERS_H
#define QZ_XSERVER_DIX_WINDOW_HELPERS_H

#include "core_services.h"
#include "client_records.h"
#include "screen_records.h"
#include "window_records.h"
#include "dix/windows.h"

inline bool Selects(WindowPtr window, Mask mask) {
    return (AllEventMasks(window) & mask) != 0;
}

// How a MapRequest or ConfigureRequest for window travels when its owner
// is in an application group whose leader manages the group's top-level
// windows: `redirect` when such a request is made at all (the parent
// redirects its substructure, or the group's leader controls the parent),
// `toLeader` when it goes to the leader alone instead of through the parent.
struct Redirection {
    bool redirect = false;
    bool toLeader = false;
    ClientPtr leader = nullptr;
    XID groupId = 0;
};
Redirection RedirectionFor(WindowPtr window, WindowPtr parent, ClientPtr client);
// Hands a redirected MapRequest or ConfigureRequest to the group's leader
// (with the group in the event's parent field) or to the parent's
// SubstructureRedirect client; true when it went to one of them, and the
// request itself is then not carried out.
bool DeliverRedirected(const Redirection& r, WindowPtr parent, xEvent* event, CARD32* parentField, ClientPtr client);

inline bool SaveUndersThroughScreen(ScreenPtr screen) {
    return screen->saveUnderSupport == 0x40;
}

inline short ClampShort(long v) {
    if (v < -32768) return -32768;
    if (v > 32767) return 32767;
    return static_cast<short>(v);
}

// region = region ∩ shape placed at the window's inside corner. The shape's
// copy moves, not the region: what a move cuts off at the edge of the
// coordinate range lies off the screen.
void IntersectShape(WindowPtr window, RegionPtr region, RegionPtr shape);

#endif
