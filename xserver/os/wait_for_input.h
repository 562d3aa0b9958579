// The wait for input (WaitForSomething) and the millisecond timer list it
// honours. The procedures are declared in os.h; this header adds the timer
// record and DoTimer.
#ifndef QZ_XSERVER_OS_WAIT_FOR_INPUT_H
#define QZ_XSERVER_OS_WAIT_FOR_INPUT_H

#include "os.h"

// One timer; armed while it is linked into the timer list.
struct OsTimerRec {
    OsTimerRec* next;          // next timer in the list, none when last or disarmed
    CARD32 expires;            // clock value (GetTimeInMillis) at which it is due
    OsTimerCallback callback;  // a non-zero result re-arms it that many ms later
    pointer arg;               // passed back to the callback
};

// Unlinks the timer (prev is the link pointing at it), runs its callback
// and re-arms it when the callback asks.
void DoTimer(OsTimerPtr timer, CARD32 now, OsTimerPtr* prev);

#endif
