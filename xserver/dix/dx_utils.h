// Small services of the protocol core: block and wakeup handlers around the
// wait for input, the work queue, client sleep, callback lists, time-stamp
// comparison and the do-nothing filler of procedure slots.
//
// The public operations are declared in dix.h (the OS layer calls them);
// this header adds the helpers the rest of the core uses.
#ifndef QZ_XSERVER_DIX_DX_UTILS_H
#define QZ_XSERVER_DIX_DX_UTILS_H

#include "callback.h"
#include "dix.h"

// The records of the handler table, the work and sleep queues and the
// callback lists are in callback.h.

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
