// Small services of the protocol core: block and wakeup handlers around the
// wait for input, the work queue, client sleep, callback lists, time
// stamps, lookups of windows, drawables and clients through the client's
// one-entry cache, save sets, and the do-nothing filler of procedure slots.
//
// The public operations are declared in core_services.h (the OS layer calls them);
// this header adds the helpers the rest of the core uses.
#ifndef QZ_XSERVER_DIX_UTILITIES_H
#define QZ_XSERVER_DIX_UTILITIES_H

#include "callback_lists.h"
#include "core_services.h"

// The records of the handler table, the work and sleep queues and the
// callback lists are in callback_lists.h.

// The procedure table every callback list of this server uses.
extern const CallbackListProcs default_cbfuncs;

// The font library asks these of every client: all may use bitmap fonts and
// none is a print client.
Bool XpClientIsBitmapClient(ClientPtr client);
Bool XpClientIsPrintClient(ClientPtr client, pointer fpe);

// ---- Time stamps ---------------------------------------------------------------
enum TimeComparison { EARLIER = -1, SAMETIME = 0, LATER = 1 };
// Months first, then milliseconds, both unsigned.
[[nodiscard]] constexpr int CompareTimeStamps(TimeStamp a, TimeStamp b) {
    if (a.months != b.months) return a.months < b.months ? EARLIER : LATER;
    if (a.milliseconds != b.milliseconds) return a.milliseconds < b.milliseconds ? EARLIER : LATER;
    return SAMETIME;
}

// The server time stamp of a 32-bit protocol time (0: CurrentTime, the
// current time itself), in the month of currentTime unless the time lies
// more than half the millisecond range away from it.
[[nodiscard]] TimeStamp ClientTimeToServerTime(CARD32 c);

// ---- Lookups ----------------------------------------------------------------------
// The window named id, or null; the id becomes the client's error value.
// A window of kind DRAWABLE_WINDOW found becomes the client's cached
// drawable (and empties its GC cache); an input-only one is answered but
// not cached.
[[nodiscard]] WindowPtr LookupWindow(XID id, ClientPtr client);
// The window or pixmap named id (not an input-only window), or null;
// neither the error value nor the cache change.
[[nodiscard]] DrawablePtr LookupDrawable(XID id, ClientPtr client);

// Whether a request takes an input-only window for its drawable.
enum class InputOnlyWindows { Answered, Refused };
// The drawable a request names: the client's cached drawable when the cache
// holds one under id, else the window or pixmap of that id; the cache does
// not change. Success with *drawable set; BadDrawable with id as the error
// value when there is none; BadMatch, the error value left as it is, for an
// input-only window the request refuses.
[[nodiscard]] int LookupRequestDrawable(ClientPtr client, XID id, DrawablePtr* drawable, InputOnlyWindows inputOnly);

// The client owning id: null for identifiers of the server's own client,
// server-made identifiers and identifiers without a resource.
[[nodiscard]] ClientPtr LookupClient(XID id, ClientPtr client);

// ---- Save sets ----------------------------------------------------------------------
// Inserts (SetModeInsert) or deletes (SetModeDelete) the window in the
// client's save set, kept in insertion order; Success, or BadAlloc when the
// set cannot grow (nothing changes then).
[[nodiscard]] int AlterSaveSetForClient(ClientPtr client, WindowPtr window, unsigned mode);
// Removes a window being destroyed from every client's save set.
void DeleteWindowFromAnySaveSet(WindowPtr window);

// ---- The do-nothing procedure ---------------------------------------------------
// Fills procedure slots that have nothing to do (a screen's wakeup handler,
// the colormap destroy slot, bell and control procedures, the delete
// procedure of resource type 0). It takes its type from the slot it is
// stored into, so every slot keeps its own signature:
//     screen->WakeupHandler = NoopDDA;
template <typename Result = void, typename... Args>
Result NoopDDA(Args...) {
    return Result();
}

#endif
