#include "dix/utilities.h"

#include <cstring>

#include "dix/lookup_cache.h"
#include "dix/resources.h"
#include "operating_system.h"
#include "resource_records.h"
#include "screen_records.h"
#include "window_records.h"

// ============================================================================
// Block and wakeup handlers
// ============================================================================

namespace {

BlockWakeupEntry* handlers = nullptr;
int numHandlers = 0;
int sizeHandlers = 0;
int inHandler = 0;  // non-zero while BlockHandler or WakeupHandler runs
bool handlerDeleted = false;

// Drops the entries marked during a run, keeping the order of the others.
void RemoveDeletedHandlers() {
    int kept = 0;
    for (int i = 0; i < numHandlers; i++) {
        if (!handlers[i].deleted) handlers[kept++] = handlers[i];
    }
    numHandlers = kept;
    handlerDeleted = false;
}

}  // namespace

void InitBlockAndWakeupHandlers() {
    Xfree(handlers);
    handlers = nullptr;
    numHandlers = 0;
    sizeHandlers = 0;
    inHandler = 0;
    handlerDeleted = false;
}

Bool RegisterBlockAndWakeupHandlers(BlockHandlerProc block, WakeupHandlerProc wakeup, pointer data) {
    if (numHandlers >= sizeHandlers) {
        // One entry at a time suits the handful of handlers the server has.
        auto* grown = static_cast<BlockWakeupEntry*>(
            Xrealloc(handlers, sizeof(BlockWakeupEntry) * static_cast<size_t>(numHandlers + 1)));
        if (!grown) return FALSE;
        handlers = grown;
        sizeHandlers = numHandlers + 1;
    }
    handlers[numHandlers] = BlockWakeupEntry{block, wakeup, data, FALSE};
    numHandlers++;
    return TRUE;
}

void RemoveBlockAndWakeupHandlers(BlockHandlerProc block, WakeupHandlerProc wakeup, pointer data) {
    for (int i = 0; i < numHandlers; i++) {
        BlockWakeupEntry& e = handlers[i];
        // An entry already marked during this run is gone for its caller;
        // a second removal of the same triple must reach the next one.
        if (e.deleted) continue;
        if (e.BlockHandler != block || e.WakeupHandler != wakeup || e.blockData != data) continue;
        if (inHandler) {
            e.deleted = TRUE;
            handlerDeleted = true;
        } else {
            std::memmove(&handlers[i], &handlers[i + 1],
                         sizeof(BlockWakeupEntry) * static_cast<size_t>(numHandlers - i - 1));
            numHandlers--;
        }
        return;
    }
}

void BlockHandler(struct timeval** wait, fd_set* readmask) {
    ++inHandler;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (screen && screen->BlockHandler) screen->BlockHandler(i, screen->blockData, wait, readmask);
    }
    // numHandlers and handlers are read afresh at every step: a handler may
    // register another one, which then runs in this same pass.
    for (int i = 0; i < numHandlers; i++) {
        handlers[i].BlockHandler(handlers[i].blockData, wait, readmask);
    }
    if (handlerDeleted) RemoveDeletedHandlers();
    --inHandler;
}

void WakeupHandler(int result, fd_set* readmask) {
    ++inHandler;
    // A handler registered during this pass lies behind the starting point
    // of the walk and waits for the next pass; removals are only marked.
    for (int i = numHandlers - 1; i >= 0; i--) {
        handlers[i].WakeupHandler(handlers[i].blockData, result, readmask);
    }
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (screen && screen->WakeupHandler) screen->WakeupHandler(i, screen->wakeupData, result, readmask);
    }
    if (handlerDeleted) RemoveDeletedHandlers();
    --inHandler;
}

// ============================================================================
// Work queue
// ============================================================================

namespace {

WorkQueueEntry* workQueue = nullptr;
WorkQueueEntry** workQueueLast = &workQueue;
// True while ProcessWorkQueue walks the queue. A work procedure may close a
// client (accepting a connection closes clients whose setup timed out), and
// closing runs ProcessWorkQueueZombies: during a walk that must not unlink
// entries, or the walk's own link could point into freed memory. It retires
// them instead: their procedure becomes RetiredWork, which the walk finds
// done and unlinks.
bool walkingWorkQueue = false;

Bool RetiredWork(ClientPtr, pointer) {
    return TRUE;
}

}  // namespace

Bool QueueWorkProc(WorkProc proc, ClientPtr client, pointer closure) {
    auto* q = static_cast<WorkQueueEntry*>(Xalloc(sizeof(WorkQueueEntry)));
    if (!q) return FALSE;
    *q = WorkQueueEntry{nullptr, proc, client, closure};
    *workQueueLast = q;
    workQueueLast = &q->next;
    return TRUE;
}

void ProcessWorkQueue() {
    walkingWorkQueue = true;
    WorkQueueEntry** link = &workQueue;
    while (WorkQueueEntry* q = *link) {
        // The next link is read only after the procedure returned, so work
        // queued meanwhile (appended behind the last entry) runs in this walk.
        if (q->function(q->client, q->closure)) {
            *link = q->next;
            Xfree(q);
        } else {
            link = &q->next;
        }
    }
    workQueueLast = link;
    walkingWorkQueue = false;
}

void ProcessWorkQueueZombies() {
    WorkQueueEntry** link = &workQueue;
    while (WorkQueueEntry* q = *link) {
        if (q->function != RetiredWork && q->client && q->client->clientGone) {
            // Called once, then dropped whatever it answers.
            q->function(q->client, q->closure);
            if (walkingWorkQueue) {
                q->function = RetiredWork;  // the walk in progress unlinks it
                link = &q->next;
            } else {
                *link = q->next;
                Xfree(q);
            }
        } else {
            link = &q->next;
        }
    }
    workQueueLast = link;
}

// ============================================================================
// Client sleep
// ============================================================================

namespace {

SleepQueueEntry* sleepQueue = nullptr;  // newest first

}  // namespace

Bool ClientSleep(ClientPtr client, WorkProc proc, pointer closure) {
    // Allocate first: on failure the client must go on running.
    auto* q = static_cast<SleepQueueEntry*>(Xalloc(sizeof(SleepQueueEntry)));
    if (!q) return FALSE;
    IgnoreClient(client);
    *q = SleepQueueEntry{sleepQueue, client, proc, closure};
    sleepQueue = q;
    return TRUE;
}

Bool ClientSignal(ClientPtr client) {
    for (SleepQueueEntry* q = sleepQueue; q; q = q->next) {
        if (q->client == client) return QueueWorkProc(q->function, q->client, q->closure);
    }
    return FALSE;
}

void ClientWakeup(ClientPtr client) {
    for (SleepQueueEntry** link = &sleepQueue; *link; link = &(*link)->next) {
        SleepQueueEntry* q = *link;
        if (q->client != client) continue;
        *link = q->next;
        Xfree(q);
        if (client->clientGone) {
            CloseDownClient(client);  // it died while asleep: finish closing it
        } else {
            AttendClient(client);
        }
        return;
    }
}

Bool ClientIsAsleep(ClientPtr client) {
    for (SleepQueueEntry* q = sleepQueue; q; q = q->next) {
        if (q->client == client) return TRUE;
    }
    return FALSE;
}

// ============================================================================
// Callback lists
// ============================================================================

CallbackListPtr ClientStateCallback = nullptr;
CallbackListPtr ServerGrabCallback = nullptr;
CallbackListPtr EventCallback = nullptr;
CallbackListPtr DeviceEventCallback = nullptr;
CallbackListPtr ReplyCallback = nullptr;
CallbackListPtr FlushCallback = nullptr;
CallbackListPtr SkippedRequestsCallback = nullptr;

namespace {

// Addresses of the list variables created in this generation; a slot is
// null once its list was deleted.
CallbackListPtr** listsToCleanup = nullptr;
int numCallbackListsToCleanup = 0;

void FreeCallbackList(CallbackListPtr* list) {
    CallbackEntry* e = (*list)->list;
    while (e) {
        CallbackEntry* next = e->next;
        Xfree(e);
        e = next;
    }
    Xfree(*list);
    *list = nullptr;
}

Bool DefaultAddCallback(CallbackListPtr* list, CallbackProcPtr proc, pointer closure) {
    auto* e = static_cast<CallbackEntry*>(Xalloc(sizeof(CallbackEntry)));
    if (!e) return FALSE;
    *e = CallbackEntry{proc, closure, FALSE, (*list)->list};
    (*list)->list = e;  // newest first
    return TRUE;
}

Bool DefaultDeleteCallback(CallbackListPtr* list, CallbackProcPtr proc, pointer closure) {
    CallbackListPtr l = *list;
    for (CallbackEntry** link = &l->list; *link; link = &(*link)->next) {
        CallbackEntry* e = *link;
        // An entry already marked in this call is gone for its caller.
        if (e->deleted || e->proc != proc || e->closure != closure) continue;
        if (l->inCallback) {
            e->deleted = TRUE;
            l->numDeleted++;
        } else {
            *link = e->next;
            Xfree(e);
        }
        return TRUE;
    }
    return FALSE;
}

void DefaultCallCallbacks(CallbackListPtr* list, pointer call_data) {
    CallbackListPtr l = *list;
    l->inCallback++;
    // Entries marked deleted in this call are still called: only the end of
    // the outermost call removes them.
    for (CallbackEntry* e = l->list; e; e = e->next) e->proc(list, e->closure, call_data);
    l->inCallback--;
    if (l->inCallback) return;
    if (l->deleted) {
        DeleteCallbackList(list);
        return;
    }
    for (CallbackEntry** link = &l->list; *link && l->numDeleted > 0;) {
        CallbackEntry* e = *link;
        if (e->deleted) {
            *link = e->next;
            Xfree(e);
            l->numDeleted--;
        } else {
            link = &e->next;
        }
    }
}

void DefaultDeleteCallbackList(CallbackListPtr* list) {
    if ((*list)->inCallback) {
        (*list)->deleted = TRUE;  // the outermost call finishes the deletion
        return;
    }
    for (int i = 0; i < numCallbackListsToCleanup; i++) {
        if (listsToCleanup[i] == list) {
            listsToCleanup[i] = nullptr;
            break;
        }
    }
    FreeCallbackList(list);
}

}  // namespace

const CallbackListProcs default_cbfuncs = {
    .AddCallback = DefaultAddCallback,
    .DeleteCallback = DefaultDeleteCallback,
    .CallCallbacks = DefaultCallCallbacks,
    .DeleteCallbackList = DefaultDeleteCallbackList,
};

Bool CreateCallbackList(CallbackListPtr* list, const CallbackListProcs* procs) {
    if (!list) return FALSE;
    auto* l = static_cast<CallbackListPtr>(Xalloc(sizeof(CallbackListRecord)));
    if (!l) return FALSE;
    *l = CallbackListRecord{procs ? *procs : default_cbfuncs, 0, FALSE, 0, nullptr};
    *list = l;
    for (int i = 0; i < numCallbackListsToCleanup; i++) {
        if (!listsToCleanup[i]) {
            listsToCleanup[i] = list;
            return TRUE;
        }
    }
    listsToCleanup = static_cast<CallbackListPtr**>(
        XNFrealloc(listsToCleanup, sizeof(CallbackListPtr*) * static_cast<size_t>(numCallbackListsToCleanup + 1)));
    listsToCleanup[numCallbackListsToCleanup++] = list;
    return TRUE;
}

Bool AddCallback(CallbackListPtr* list, CallbackProcPtr proc, pointer closure) {
    if (!list) return FALSE;
    if (!*list && !CreateCallbackList(list, nullptr)) return FALSE;
    return (*list)->procs.AddCallback(list, proc, closure);
}

Bool DeleteCallback(CallbackListPtr* list, CallbackProcPtr proc, pointer closure) {
    if (!list || !*list) return FALSE;
    return (*list)->procs.DeleteCallback(list, proc, closure);
}

void CallCallbacks(CallbackListPtr* list, pointer call_data) {
    if (!list || !*list) return;
    (*list)->procs.CallCallbacks(list, call_data);
}

void DeleteCallbackList(CallbackListPtr* list) {
    if (!list || !*list) return;
    (*list)->procs.DeleteCallbackList(list);
}

void InitCallbackManager() {
    for (int i = 0; i < numCallbackListsToCleanup; i++) DeleteCallbackList(listsToCleanup[i]);
    Xfree(listsToCleanup);
    listsToCleanup = nullptr;
    numCallbackListsToCleanup = 0;
}

bool CallbackListHasEntries(CallbackListPtr list) {
    return list && list->list;
}

Bool XpClientIsBitmapClient(ClientPtr) {
    return TRUE;
}

Bool XpClientIsPrintClient(ClientPtr, pointer) {
    return FALSE;
}

// ============================================================================
// Time stamps
// ============================================================================

TimeStamp ClientTimeToServerTime(CARD32 c) {
    if (c == 0) return currentTime;
    constexpr CARD32 kHalfRange = 0x80000000u;
    TimeStamp ts{currentTime.months, c};
    const CARD32 now = currentTime.milliseconds;
    if (c > now && c - now > kHalfRange) {
        ts.months--;  // before the last wrap of the millisecond clock
    } else if (c < now && now - c > kHalfRange) {
        ts.months++;  // after the next wrap
    }
    return ts;
}

// ============================================================================
// Lookups
// ============================================================================

WindowPtr LookupWindow(XID id, ClientPtr client) {
    client->errorValue = id;
    if (id == 0) return nullptr;
    if (DrawablePtr cached = nullptr; CacheHoldsDrawable(client, id, &cached)) {
        return cached && cached->kind == DRAWABLE_WINDOW ? reinterpret_cast<WindowPtr>(cached) : nullptr;
    }
    auto* window = static_cast<WindowPtr>(LookupIDByType(id, ResourceTypeWindow));
    if (window && window->header.kind == DRAWABLE_WINDOW) {
        CacheDrawable(client, &window->header, id);
    }
    return window;
}

namespace {

// The cached drawable when the cache holds one under id, else the resource
// of the drawable class, or null. The cache only ever holds drawable windows
// and pixmaps.
DrawablePtr DrawableThroughCache(ClientPtr client, XID id) {
    if (DrawablePtr cached = nullptr; CacheHoldsDrawable(client, id, &cached) && cached) return cached;
    return static_cast<DrawablePtr>(LookupIDByClass(id, ResourceClassDrawable));
}

}  // namespace

DrawablePtr LookupDrawable(XID id, ClientPtr client) {
    if (id == 0) return nullptr;
    DrawablePtr drawable = DrawableThroughCache(client, id);
    if (drawable && drawable->kind == UNDRAWABLE_WINDOW) return nullptr;
    return drawable;
}

int LookupRequestDrawable(ClientPtr client, XID id, DrawablePtr* drawable, InputOnlyWindows inputOnly) {
    DrawablePtr found = DrawableThroughCache(client, id);
    if (!found) {
        client->errorValue = id;
        return BadDrawable;
    }
    if (inputOnly == InputOnlyWindows::Refused && found->kind == UNDRAWABLE_WINDOW) return BadMatch;
    *drawable = found;
    return Success;
}

ClientPtr LookupClient(XID id, ClientPtr) {
    const pointer found = LookupIDByClass(id, ResourceClassAny);
    const int index = CLIENT_ID(id);
    if (index == 0 || !found || !clients[index] || IS_SERVER_ID(id)) return nullptr;
    return clients[index];
}

// ============================================================================
// Save sets
// ============================================================================

int AlterSaveSetForClient(ClientPtr client, WindowPtr window, unsigned mode) {
    int j = 0;
    while (j < client->numSaved && client->saveSet[j] != window) j++;
    const bool present = j < client->numSaved;

    if (mode == SetModeInsert) {
        if (present) return Success;
        auto* grown = static_cast<WindowPtr*>(
            Xrealloc(client->saveSet, sizeof(WindowPtr) * (static_cast<size_t>(client->numSaved) + 1)));
        if (!grown) return BadAlloc;
        client->saveSet = grown;
        client->saveSet[client->numSaved++] = window;
        return Success;
    }
    if (mode == SetModeDelete && present) {
        for (int k = j; k + 1 < client->numSaved; k++) client->saveSet[k] = client->saveSet[k + 1];
        client->numSaved--;
        if (client->numSaved > 0) {
            // A failed shrink keeps the larger array.
            auto* shrunk = static_cast<WindowPtr*>(
                Xrealloc(client->saveSet, sizeof(WindowPtr) * static_cast<size_t>(client->numSaved)));
            if (shrunk) client->saveSet = shrunk;
        } else {
            Xfree(client->saveSet);
            client->saveSet = nullptr;
        }
    }
    return Success;
}

void DeleteWindowFromAnySaveSet(WindowPtr window) {
    for (int i = 0; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        if (client && client->numSaved > 0) (void)AlterSaveSetForClient(client, window, SetModeDelete);
    }
}
