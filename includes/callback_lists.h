// Callback lists, the block and wakeup handler table entries, the work
// queue and the client sleep queue. The procedures working on them are
// declared in core_services.h.
#ifndef QZ_INCLUDES_CALLBACK_LISTS_H
#define QZ_INCLUDES_CALLBACK_LISTS_H

#include "core_services.h"

// ---- Block and wakeup handlers ---------------------------------------------
// One registered pair. An entry removed while the handlers run is only
// marked and leaves the table when the run ends.
struct BlockWakeupEntry {
    BlockHandlerProc BlockHandler;
    WakeupHandlerProc WakeupHandler;
    pointer blockData;  // passed to both
    Bool deleted;
};

// ---- Work queue and client sleep ---------------------------------------------
// The work queue runs first in, first out.
struct WorkQueueEntry {
    WorkQueueEntry* next;
    WorkProc function;  // answers true when the work is done
    ClientPtr client;   // may be none
    pointer closure;
};

// The sleep queue holds the newest entry first.
struct SleepQueueEntry {
    SleepQueueEntry* next;
    ClientPtr client;
    WorkProc function;
    pointer closure;
};

// ---- Callback lists ------------------------------------------------------------
// The four operations of a list, in this order.
struct CallbackListProcs {
    Bool (*AddCallback)(CallbackListPtr* list, CallbackProcPtr proc, pointer closure);
    Bool (*DeleteCallback)(CallbackListPtr* list, CallbackProcPtr proc, pointer closure);
    void (*CallCallbacks)(CallbackListPtr* list, pointer call_data);
    void (*DeleteCallbackList)(CallbackListPtr* list);
};

struct CallbackEntry {
    CallbackProcPtr proc;
    pointer closure;  // the data word given when added
    Bool deleted;     // removed during a call; unlinked when the outermost call ends
    CallbackEntry* next;
};

struct CallbackListRecord {
    CallbackListProcs procs;  // a copy of the list's table
    int inCallback;           // calls of this list in progress (nested calls count)
    Bool deleted;             // the whole list was deleted during a call
    int numDeleted;           // entries marked deleted during a call
    CallbackEntry* list;      // newest first
};

#endif
