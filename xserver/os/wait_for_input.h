// The wait for input (WaitForSomething) and the millisecond timer list it
// honours. The procedures are declared in operating_system.h; this header adds the timer
// record and DoTimer.
#ifndef QZ_XSERVER_OS_WAIT_FOR_INPUT_H
#define QZ_XSERVER_OS_WAIT_FOR_INPUT_H

#include <csignal>

#include "operating_system.h"

// The signals whose handlers end or reset the server. The handlers only set
// dispatchException; once they are installed these signals stay held, and
// the wait lets them in through its sleep alone.
struct ServerSignalHandler {
    int signal;
    OsSigHandler handler;
};
inline constexpr ServerSignalHandler kServerSignalHandlers[] = {
    {SIGHUP, AutoResetServer}, {SIGINT, GiveUp}, {SIGTERM, GiveUp}};

// Holds the server's signals from now on, for the life of the process;
// the wait's sleep lets them in with the mask the process had at the
// first call (later calls do nothing). Called once their handlers are
// installed; the first wait calls it too.
void HoldServerSignals();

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
