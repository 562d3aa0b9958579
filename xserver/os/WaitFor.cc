/*
 * Puts the server to sleep until there is work, and keeps the timers that bound that sleep. Each
 * pass of WaitForSomething runs queued work, looks for requests already buffered, derives a
 * timeout from the timers, the screen saver and waiting refusals, then calls select and sorts out
 * what became ready. It returns the number of client indexes stored in ready, or 0 when the caller
 * has something other than a client to see to. The timer functions share one linked list with the
 * wait, sorted by expiry, and a timer is taken off it before its callback is called.
 */
#include "os/WaitFor.h"

#include <cerrno>
#include <cstdint>

#include "dix.h"
#include "os/os_conn.h"
#include "os/os_io.h"
#include "osdep.h"

namespace {

OsTimerPtr timers = nullptr;   // armed timers, earliest expiry first
// Milliseconds past the screen-saver timeout at which the next saver
// action is due; -1: none until input arrives.
INT32 timeTilFrob = 0;

// Due when the expiry is not later than now, across the clock's wrap.
bool IsDue(const OsTimerRec* timer, CARD32 now) {
    // The signed difference holds for times less than 2^31 ms apart: expires = 5 with now =
    // 0xFFFFFFFB gives 10, so the timer is not yet due.
    return static_cast<INT32>(timer->expires - now) <= 0;
}

void SetWait(struct timeval* tv, CARD32 ms) {
    tv->tv_sec = ms / 1000;
    tv->tv_usec = (ms % 1000) * 1000;
}

// The head is read afresh each round because a callback may change the list. A timer that asks to
// run again is set past now, so the loop moves on.
void RunDueTimers(CARD32 now) {
    while (timers && IsDue(timers, now)) DoTimer(timers, now, &timers);
}

}  // namespace

// ============================================================================
// The wait
// ============================================================================

int WaitForSomething(int* ready) {
    fd_set clientsReadable;
    fd_set clientsWritable;
    FD_ZERO(&clientsReadable);

    for (;;) {
        // Must run before LastSelectMask is rebuilt below: a queued EstablishNewConnections was
        // given a pointer to that mask.
        ProcessWorkQueue();
        // Connections refused as over the limit wait aside for their byte.
        const int refusalWaitMs = ServeWaitingRefusals();

        // Clients with complete requests buffered are served without
        // sleeping, unless they are held back until their output drains.
        FdSetDifference(&clientsReadable, &ClientsWithInput, &OutputHeldClients);
        if (!FdSetIsEmpty(&clientsReadable)) break;

        struct timeval waittime;
        struct timeval* wt = nullptr;
        CARD32 now = 0;
        if (ScreenSaverTime || timers) now = GetTimeInMillis();

        if (timers) {
            RunDueTimers(now);
            // The list is sorted, so the head alone bounds the sleep; whatever is left after the
            // due timers ran expires after now.
            if (timers) {
                SetWait(&waittime, timers->expires - now);
                wt = &waittime;
            }
        }

        if (ScreenSaverTime) {
            // Signed time left: a timeout of 600000 ms with the last input 650000 ms ago gives
            // -50000, so t below is 50000.
            int64_t timeout = static_cast<INT32>(ScreenSaverTime - (now - lastDeviceEventTime.milliseconds));
            if (timeout <= 0) {
                const int64_t t = -timeout;   // ms since the saver became due
                if (t >= timeTilFrob && timeTilFrob >= 0) {
                    ResetOsBuffers();
                    SaveScreens(SaverOn, ScreenSaverActive);
                    if (ScreenSaverInterval) {
                        const CARD32 interval = ScreenSaverInterval;
                        // The next multiple of the interval strictly above t: with an interval of
                        // 60000 and t = 130000 this is 180000, leaving a wait of 50000.
                        timeTilFrob = static_cast<INT32>(interval * ((static_cast<CARD32>(t) + interval) / interval));
                    } else {
                        timeTilFrob = -1;
                    }
                }
                timeout = timeTilFrob - t;
            } else {
                // An input time later than now makes the subtraction wrap and the time left exceed
                // the full timeout, so it is capped.
                if (static_cast<CARD32>(timeout) > ScreenSaverTime) timeout = ScreenSaverTime;
                // Input has arrived since, so the saver acts as soon as it next falls due.
                timeTilFrob = 0;
            }
            // The sooner of saver and timer wins. A set wt implies a timer at the head of the
            // list, so timers is not null here; a timeTilFrob of -1 adds no saver wait.
            if (timeTilFrob >= 0 && timeout >= 0 &&
                (!wt || static_cast<CARD32>(timeout) < timers->expires - now)) {
                SetWait(&waittime, static_cast<CARD32>(timeout));
                wt = &waittime;
            }
        }

        // A client held back for its output is not read; the wait still
        // watches for its socket to take more.
        const fd_set heldBefore = OutputHeldClients;
        FdSetDifference(&LastSelectMask, &AllSockets, &OutputHeldClients);
        BlockHandler(&wt, &LastSelectMask);
        // Output goes out before the sleep, or clients would wait for replies that sit in buffers.
        if (NewOutputPending) FlushAllOutput();
        // The flush may have released held clients: they are read again,
        // and one that already holds a complete request is served without
        // sleeping.
        fd_set released;
        FdSetDifference(&released, &heldBefore, &OutputHeldClients);
        if (!FdSetIsEmpty(&released)) {
            fd_set readAgain;
            // Only sockets still in AllSockets are added back, since a closed descriptor would
            // make select fail with EBADF.
            FdSetIntersect(&readAgain, &released, &AllSockets);
            FdSetUnion(&LastSelectMask, &LastSelectMask, &readAgain);
            FdSetIntersect(&readAgain, &released, &ClientsWithInput);
            if (!FdSetIsEmpty(&readAgain)) {
                // A zero timeout makes select poll; the next pass then finds the buffered request
                // at the top of the loop.
                SetWait(&waittime, 0);
                wt = &waittime;
            }
        }

        if (refusalWaitMs >= 0) AdjustWaitForDelay(&wt, static_cast<CARD32>(refusalWaitMs));

        int result;
        int selecterr = 0;
        FD_ZERO(&clientsWritable);
        // A pending exception skips the sleep, but WakeupHandler still runs to match BlockHandler.
        if (dispatchException) {
            result = -1;
        } else {
            fd_set* writeSet = nullptr;
            if (AnyClientsWriteBlocked) {
                // A copy is passed because select overwrites its sets.
                clientsWritable = ClientsWriteBlocked;
                writeSet = &clientsWritable;
            }
            result = select(kMaxSelectDescriptors, &LastSelectMask, writeSet, nullptr, wt);
            // Saved at once, as WakeupHandler may change errno.
            selecterr = errno;
        }
        WakeupHandler(result, &LastSelectMask);

        if (result <= 0) {
            if (dispatchException) return 0;
            FD_ZERO(&clientsWritable);
            if (result < 0) {
                // EBADF means some descriptor in the sets is no longer open. EINTR is an ordinary
                // signal and goes on to the timer and input checks below.
                if (selecterr == EBADF) {
                    CheckConnections();
                    if (FdSetIsEmpty(&AllClients)) return 0;
                } else if (selecterr != EINTR) {
                    ErrorF("WaitForSomething(): select: errno=%d\n", selecterr);
                }
            }
            if (timers) RunDueTimers(GetTimeInMillis());
            if (InputCheckPending()) return 0;
            continue;
        }

        if (AnyClientsWriteBlocked && !FdSetIsEmpty(&clientsWritable)) {
            // Sockets that can take data again move from the blocked set to the pending one, so a
            // later flush retries them.
            NewOutputPending = TRUE;
            FdSetUnion(&OutputPending, &OutputPending, &clientsWritable);
            FdSetDifference(&ClientsWriteBlocked, &ClientsWriteBlocked, &clientsWritable);
            if (FdSetIsEmpty(&ClientsWriteBlocked)) AnyClientsWriteBlocked = FALSE;
        }

        fd_set devicesReadable;
        FdSetIntersect(&devicesReadable, &LastSelectMask, &EnabledDevices);
        FdSetIntersect(&clientsReadable, &LastSelectMask, &AllClients);
        fd_set listenersReady;
        FdSetIntersect(&listenersReady, &LastSelectMask, &WellKnownConnections);
        // A new connection alone does not end the wait; it is accepted when the work queue next
        // runs.
        if (!FdSetIsEmpty(&listenersReady)) QueueWorkProc(EstablishNewConnections, nullptr, &LastSelectMask);
        if (!FdSetIsEmpty(&devicesReadable) || !FdSetIsEmpty(&clientsReadable)) break;
    }

    // Only the ready clients of the highest priority are returned; the
    // others stay readable and are found by the next wait.
    int nready = 0;
    // A higher priority restarts the list: ready clients of priority 0, 5 and 5 leave just the
    // last two.
    int topPriority = 0;
    for (int fd = 0; fd < kMaxSelectDescriptors; fd++) {
        if (!FD_ISSET(fd, &clientsReadable)) continue;
        const int index = ConnectionTranslation[fd];
        if (index <= 0 || index >= MAXCLIENTS || !clients[index]) continue;
        const int priority = clients[index]->priority;
        if (nready == 0 || priority > topPriority) {
            ready[0] = index;
            nready = 1;
            topPriority = priority;
        } else if (priority == topPriority) {
            ready[nready++] = index;
        }
    }
    return nready;
}

// ============================================================================
// Timers
// ============================================================================

void DoTimer(OsTimerPtr timer, CARD32 now, OsTimerPtr* prev) {
    *prev = timer->next;
    // Already unlinked through prev, which must be the link that points at this timer, so the
    // callback may arm it again.
    timer->next = nullptr;
    // A callback that frees its own timer must return 0, since any other value makes TimerSet use
    // the record again.
    const CARD32 again = timer->callback(timer, now, timer->arg);
    if (again) TimerSet(timer, 0, again, timer->callback, timer->arg);
}

namespace {

// Unlinks the timer; answers whether it was armed.
bool Unlink(OsTimerPtr timer) {
    // Walking the links rather than the records lets the head and later timers be removed the same
    // way.
    for (OsTimerPtr* prev = &timers; *prev; prev = &(*prev)->next) {
        if (*prev == timer) {
            *prev = timer->next;
            timer->next = nullptr;
            return true;
        }
    }
    return false;
}

}  // namespace

// Arms a timer, allocating it when none is given; null comes back only if that allocation fails. A
// timer already armed is disarmed first, and TimerForceOld runs its old callback at that point.
OsTimerPtr TimerSet(OsTimerPtr timer, int flags, CARD32 millis, OsTimerCallback func, pointer closure) {
    CARD32 now = GetTimeInMillis();
    if (!timer) {
        timer = static_cast<OsTimerPtr>(Xalloc(sizeof(OsTimerRec)));
        if (!timer) return nullptr;
        timer->next = nullptr;
        timer->callback = nullptr;
        timer->arg = nullptr;
        timer->expires = 0;
    } else if (Unlink(timer) && (flags & TimerForceOld)) {
        (void)timer->callback(timer, now, timer->arg);
    }
    // Zero disarms only, and leaves the old callback and argument in the record.
    if (!millis) return timer;
    if (!(flags & TimerAbsolute)) millis += now;
    timer->expires = millis;
    timer->callback = func;
    timer->arg = closure;
    // A time already reached runs the callback before returning. If it asks for more, the new
    // expiry counts from the now read on entry, not from when the callback finished.
    if (IsDue(timer, now)) {
        const CARD32 again = timer->callback(timer, now, timer->arg);
        if (!again) return timer;
        timer->expires = now + again;
    }
    // After every earlier timer, before the equal ones.
    OsTimerPtr* prev = &timers;
    while (*prev && static_cast<INT32>((*prev)->expires - timer->expires) < 0) prev = &(*prev)->next;
    timer->next = *prev;
    *prev = timer;
    return timer;
}

// Runs an armed timer ahead of its time; one that is not armed is left alone and gives FALSE.
Bool TimerForce(OsTimerPtr timer) {
    for (OsTimerPtr* prev = &timers; *prev; prev = &(*prev)->next) {
        if (*prev == timer) {
            DoTimer(timer, GetTimeInMillis(), prev);
            return TRUE;
        }
    }
    return FALSE;
}

// The record stays allocated and can be armed again.
void TimerCancel(OsTimerPtr timer) {
    if (timer) Unlink(timer);
}

void TimerFree(OsTimerPtr timer) {
    if (!timer) return;
    // Unlinked before it is freed, or the list would keep a pointer to released memory.
    TimerCancel(timer);
    Xfree(timer);
}

void TimerCheck() {
    RunDueTimers(GetTimeInMillis());
}

// Frees the armed timers without running their callbacks, so pointers to them held elsewhere
// become invalid. Unarmed timers are not on the list and stay allocated.
void TimerInit() {
    while (OsTimerPtr timer = timers) {
        timers = timer->next;
        Xfree(timer);
    }
}
