#include "os/wait_for_input.h"

#include <poll.h>
#include <signal.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "core_services.h"
#include "os/connections.h"
#include "os/client_io.h"
#include "connection_records.h"

namespace {

OsTimerPtr timers = nullptr;  // armed timers, earliest expiry first
// Milliseconds past the screen-saver timeout at which the next saver
// action is due; -1: none until input arrives.
INT32 timeTilFrob = 0;

// Due when the expiry is not later than now, across the clock's wrap.
bool IsDue(const OsTimerRec* timer, CARD32 now) {
    return static_cast<INT32>(timer->expires - now) <= 0;
}

void SetWait(struct timeval* tv, CARD32 ms) {
    tv->tv_sec = ms / 1000;
    tv->tv_usec = (ms % 1000) * 1000;
}

void RunDueTimers(CARD32 now) {
    while (timers && IsDue(timers, now)) DoTimer(timers, now, &timers);
}

// ---- The signals that end or reset the server --------------------------------
// Their handlers (kServerSignalHandlers) only set dispatchException. One
// that came after the wait looked at it and before the sleep began would
// wait for the next wakeup (a timer, a client, or never): a server sent
// SIGTERM just as it became ready could run on for good. Once their
// handlers are installed they are therefore held for the life of the
// server and let in only by the sleep, which takes them atomically with
// its own mask: one that comes while a request runs or in that gap stays
// pending and ends the next sleep at once, and no sleep costs a change of
// the mask. The server starts no other process, so none inherits the
// held mask.

bool serverSignalsHeld = false;
// The mask the process had when they were held, with them let in.
sigset_t sleepingMask;

// A server kept busy by buffered requests does not sleep: the signals it
// holds are let in by a sleep of no length at most this often.
constexpr CARD32 kBusySignalLookMs = 10;
CARD32 lastSignalLook = 0;

// Lets in any held signal that is pending when a look is due; answers
// whether one of them asked to end or reset the generation.
bool BusyServerSignalled() {
    const CARD32 now = GetTimeInMillis();
    if (now - lastSignalLook >= kBusySignalLookMs) {
        lastSignalLook = now;
        const struct timespec none = {0, 0};
        (void)ppoll(nullptr, 0, &none, &sleepingMask);
    }
    return dispatchException != 0;
}

// ---- The sleep, and the connections it does not read ------------------------
// A client that is asleep (ClientSleep, ClientSleepUntil, an Await), waits
// out another client's server grab or is held back until its output
// drains is not in the read set, so select() alone would never see its
// peer go away: a dead sleeper would keep its slot and descriptor, and a
// dead grabbing sleeper its grab, for good. The wait therefore sleeps in
// one poll() that takes the read and write sets as select() would and,
// beside them, watches every connection it does not read for hang-up only.
// Hang-up is asked for without POLLIN, so the requests such a client
// already sent stay unread and never end the sleep.

// The clients the sleep watches without reading them, with their slots.
struct HangUpWatch {
    ClientPtr clients[MAXCLIENTS];
    int slots[MAXCLIENTS];
    bool hungUp[MAXCLIENTS];
    int count = 0;
};

// Events that end a watched connection. A client that is not listened to
// is closed as soon as its peer stops sending (POLLRDHUP): nothing more can
// arrive for it, and over TCP a peer that closes shows no more than that. A
// client held back for its output is still being written to and one whose
// peer only stopped sending may yet read what it asked for: it ends when
// the connection fails both ways (POLLHUP, POLLERR), which poll() reports
// unasked.
constexpr short kHangUp = POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;
constexpr short kFailedBothWays = POLLHUP | POLLERR | POLLNVAL;

// What select() reports readable and writable.
constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
constexpr short kWritable = POLLOUT | POLLERR;

// Sleeps as select() over descriptors 0 to 62 would on the read set and
// the write set (none: no write set), for at most the wait (none: no
// bound), watching the other client connections for hang-up meanwhile.
// The signal mask while asleep is the one given. Answers what select()
// would: the number of ready members left in the two sets, or -1 with errno
// (EBADF when a member is no open descriptor, EINTR after a signal).
int SleepWatchingUnread(fd_set* readable, fd_set* writable, const struct timeval* wait, HangUpWatch* watch,
                        const sigset_t* mask) {
    struct pollfd fds[kMaxSelectDescriptors + MAXCLIENTS + kMaxWaitingRefusals];
    nfds_t count = 0;
    const uint64_t reading = WatchedMembers(readable);
    const uint64_t writing = writable ? WatchedMembers(writable) : 0;
    for (uint64_t left = reading | writing; left; left &= left - 1) {
        const int fd = std::countr_zero(left);
        const uint64_t bit = uint64_t{1} << fd;
        fds[count++] = {fd, static_cast<short>(((reading & bit) ? POLLIN : 0) | ((writing & bit) ? POLLOUT : 0)), 0};
    }
    const nfds_t firstWatched = count;
    watch->count = 0;
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        const ClientConnection* oc = client && !client->clientGone ? client->osPrivate : nullptr;
        if (!oc || (FdInRange(oc->fd) && FD_ISSET(oc->fd, readable))) continue;
        const int n = watch->count++;
        watch->clients[n] = client;
        watch->slots[n] = i;
        // A transport closed after a failed write cannot be read again: its
        // client is as good as hung up. Its descriptor number may already
        // belong to another connection, so it is not polled.
        watch->hungUp[n] = !oc->trans_conn;
        const bool listened = FdSetHas(&AllSockets, oc->fd);
        fds[count++] = {oc->trans_conn ? oc->fd : -1, static_cast<short>(listened ? 0 : POLLRDHUP), 0};
    }

    // Connections refused as over the limit end the sleep when their
    // byte-order byte comes; the next cycle answers them.
    int refused[kMaxWaitingRefusals];
    const int refusedCount = WaitingRefusalDescriptors(refused);
    for (int i = 0; i < refusedCount; i++) fds[count++] = {refused[i], POLLIN, 0};

    struct timespec bound;
    if (wait) {
        bound.tv_sec = wait->tv_sec;
        bound.tv_nsec = wait->tv_usec * 1000;
    }
    const int result = ppoll(fds, count, wait ? &bound : nullptr, mask);
    if (result < 0) return -1;

    for (int n = 0; n < watch->count; n++) {
        const struct pollfd& p = fds[firstWatched + static_cast<nfds_t>(n)];
        if (p.revents & (p.events & POLLRDHUP ? kHangUp : kFailedBothWays)) watch->hungUp[n] = true;
    }
    int ready = 0;
    bool invalid = false;
    for (nfds_t i = 0; i < firstWatched; i++) {
        const struct pollfd& p = fds[i];
        invalid = invalid || (p.revents & POLLNVAL);
        if ((p.events & POLLIN) && !(p.revents & kReadable)) FD_CLR(p.fd, readable);
        if ((p.events & POLLOUT) && !(p.revents & kWritable)) FD_CLR(p.fd, writable);
        ready += ((p.events & POLLIN) && (p.revents & kReadable)) + ((p.events & POLLOUT) && (p.revents & kWritable));
    }
    if (invalid) {
        errno = EBADF;
        return -1;
    }
    return ready;
}

// Closes the watched clients whose connections were found closed, as any
// closed connection is closed: resources, grabs and sleep released, slot
// and descriptor given back. Their descriptors leave the writable set.
void CloseHungUpClients(const HangUpWatch& watch, fd_set* writable) {
    for (int n = 0; n < watch.count; n++) {
        ClientPtr client = watch.clients[n];
        // The slot is looked at before the record: had an earlier close
        // here taken this client with it, the record would be gone.
        if (!watch.hungUp[n] || clients[watch.slots[n]] != client || client->clientGone || !client->osPrivate) continue;
        FdSetRemove(writable, client->osPrivate->fd);
        CloseDownClient(client);
    }
}

}  // namespace

// ============================================================================
// The wait
// ============================================================================

void HoldServerSignals() {
    if (serverSignalsHeld) return;
    sigset_t server;
    sigemptyset(&server);
    for (const ServerSignalHandler& s : kServerSignalHandlers) sigaddset(&server, s.signal);
    sigprocmask(SIG_BLOCK, &server, &sleepingMask);
    for (const ServerSignalHandler& s : kServerSignalHandlers) sigdelset(&sleepingMask, s.signal);
    serverSignalsHeld = true;
}

int WaitForSomething(int* ready) {
    fd_set clientsReadable;
    fd_set clientsWritable;
    FD_ZERO(&clientsReadable);
    HoldServerSignals();

    for (;;) {
        ProcessWorkQueue();
        // Connections refused as over the limit wait aside for their byte.
        const int refusalWaitMs = ServeWaitingRefusals();
        // Clients past an output limit are closed here, between turns.
        const int outputLimitWaitMs = EnforceOutputLimits();

        // Clients with complete requests buffered are served without
        // sleeping, unless they are held back until their output drains.
        FdSetDifference(&clientsReadable, &ClientsWithInput, &OutputHeldClients);
        if (!FdSetIsEmpty(&clientsReadable)) {
            if (BusyServerSignalled()) return 0;
            break;
        }

        struct timeval waittime;
        struct timeval* wt = nullptr;
        CARD32 now = 0;
        if (ScreenSaverTime || timers) now = GetTimeInMillis();

        if (timers) {
            RunDueTimers(now);
            if (timers) {
                SetWait(&waittime, timers->expires - now);
                wt = &waittime;
            }
        }

        if (ScreenSaverTime) {
            int64_t timeout = static_cast<INT32>(ScreenSaverTime - (now - lastDeviceEventTime.milliseconds));
            if (timeout <= 0) {
                const int64_t t = -timeout;  // ms since the saver became due
                if (t >= timeTilFrob && timeTilFrob >= 0) {
                    ResetOsBuffers();
                    SaveScreens(SaverOn, ScreenSaverActive);
                    if (ScreenSaverInterval) {
                        const CARD32 interval = ScreenSaverInterval;
                        timeTilFrob = static_cast<INT32>(interval * ((static_cast<CARD32>(t) + interval) / interval));
                    } else {
                        timeTilFrob = -1;
                    }
                }
                timeout = timeTilFrob - t;
            } else {
                if (static_cast<CARD32>(timeout) > ScreenSaverTime) timeout = ScreenSaverTime;
                timeTilFrob = 0;
            }
            if (timeTilFrob >= 0 && timeout >= 0 && (!wt || static_cast<CARD32>(timeout) < timers->expires - now)) {
                SetWait(&waittime, static_cast<CARD32>(timeout));
                wt = &waittime;
            }
        }

        // A client held back for its output is not read; the wait still
        // watches for its socket to take more.
        const fd_set heldBefore = OutputHeldClients;
        FdSetDifference(&LastSelectMask, &AllSockets, &OutputHeldClients);
        BlockHandler(&wt, &LastSelectMask);
        if (NewOutputPending) FlushAllOutput();
        // The flush may have released held clients: they are read again,
        // and one that already holds a complete request is served without
        // sleeping.
        fd_set released;
        FdSetDifference(&released, &heldBefore, &OutputHeldClients);
        if (!FdSetIsEmpty(&released)) {
            fd_set readAgain;
            FdSetIntersect(&readAgain, &released, &AllSockets);
            FdSetUnion(&LastSelectMask, &LastSelectMask, &readAgain);
            FdSetIntersect(&readAgain, &released, &ClientsWithInput);
            if (!FdSetIsEmpty(&readAgain)) {
                SetWait(&waittime, 0);
                wt = &waittime;
            }
        }

        if (refusalWaitMs >= 0) AdjustWaitForDelay(&wt, static_cast<CARD32>(refusalWaitMs));
        if (outputLimitWaitMs >= 0) AdjustWaitForDelay(&wt, static_cast<CARD32>(outputLimitWaitMs));

        int result;
        int selecterr = 0;
        FD_ZERO(&clientsWritable);
        HangUpWatch watch;
        if (dispatchException) {
            result = -1;
        } else {
            fd_set* writeSet = nullptr;
            if (AnyClientsWriteBlocked) {
                clientsWritable = ClientsWriteBlocked;
                writeSet = &clientsWritable;
            }
            result = SleepWatchingUnread(&LastSelectMask, writeSet, wt, &watch, &sleepingMask);
            selecterr = errno;
        }
        // Closed before the wakeup handlers run, so that none of them
        // wakes a client whose connection is gone.
        CloseHungUpClients(watch, &clientsWritable);
        WakeupHandler(result, &LastSelectMask);

        if (result <= 0) {
            if (dispatchException) return 0;
            FD_ZERO(&clientsWritable);
            if (result < 0) {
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
        if (!FdSetIsEmpty(&listenersReady)) QueueWorkProc(EstablishNewConnections, nullptr, &LastSelectMask);
        if (!FdSetIsEmpty(&devicesReadable) || !FdSetIsEmpty(&clientsReadable)) break;
    }

    // Only the ready clients of the highest priority are returned; the
    // others stay readable and are found by the next wait.
    int nready = 0;
    int topPriority = 0;
    for (uint64_t left = WatchedMembers(&clientsReadable); left; left &= left - 1) {
        const int fd = std::countr_zero(left);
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
    timer->next = nullptr;
    const CARD32 again = timer->callback(timer, now, timer->arg);
    if (again) TimerSet(timer, 0, again, timer->callback, timer->arg);
}

namespace {

// Unlinks the timer; answers whether it was armed.
bool Unlink(OsTimerPtr timer) {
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
    if (!millis) return timer;
    if (!(flags & TimerAbsolute)) millis += now;
    timer->expires = millis;
    timer->callback = func;
    timer->arg = closure;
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

Bool TimerForce(OsTimerPtr timer) {
    for (OsTimerPtr* prev = &timers; *prev; prev = &(*prev)->next) {
        if (*prev == timer) {
            DoTimer(timer, GetTimeInMillis(), prev);
            return TRUE;
        }
    }
    return FALSE;
}

void TimerCancel(OsTimerPtr timer) {
    if (timer) Unlink(timer);
}

void TimerFree(OsTimerPtr timer) {
    if (!timer) return;
    TimerCancel(timer);
    Xfree(timer);
}

void TimerCheck() {
    RunDueTimers(GetTimeInMillis());
}

void TimerInit() {
    while (OsTimerPtr timer = timers) {
        timers = timer->next;
        Xfree(timer);
    }
}
