/*
 * Implements the SYNC extension: 64-bit counters, triggers that test them, and the alarms and
 * awaits built on triggers. SyncInitTrigger resolves a request's counter and binds a trigger to
 * it; SyncChangeCounter later stores a new value, walks the counter's list and runs the fired
 * procedure of the triggers whose test holds. An alarm then sends events and moves its test value
 * on, while an await wakes its suspended client and frees itself. System counters also keep
 * brackets, values their owner should watch for, and server time uses them to limit how long the
 * server sleeps. Records are released through the resource system's Free procedures.
 */
#include "ext/sync.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "core_services.h"
#include "dix/extensions.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "dix/swap_requests.h"
#include "ext/version_replies.h"
#include "operating_system.h"
#include "resource_records.h"

// SyncExtensionInit makes the resource types for each generation. RTCounter can exist earlier,
// when SyncCreateSystemCounter runs first, so it has to be 0 when a generation starts;
// SyncResetProc sees to that.
RESTYPE RTCounter = 0;
RESTYPE RTAlarm = 0;
RESTYPE RTAwait = 0;
RESTYPE RTAlarmClient = 0;
// Holds SyncNumSystemCounters pointers in order of creation and without gaps, as FreeCounter
// closes up the list. It is only a directory: the counters themselves belong to the resource
// system.
SyncCounterRecord** SysCounterList = nullptr;
int SyncNumSystemCounters = 0;
CARD32 SyncReqCode = 0;
CARD32 SyncEventBase = 0;
CARD32 SyncErrorBase = 0;
// The server time in milliseconds as 64 bits: low is the last reading of the 32-bit clock, high
// counts how often that clock wrapped.
SyncValue Now{};
SyncCounterRecord* ServertimeCounter = nullptr;
// Points at bracketGreater inside the server-time counter's system record, or is null when no
// trigger waits for a later time. FreeCounter clears it because that record is freed with the
// counter.
SyncValue* pnext_time = nullptr;

namespace {

constexpr CARD8 kMajorVersion = 3;
constexpr CARD8 kMinorVersion = 0;

// Trigger-part bits of a change mask, and the alarm's own bits.
constexpr Mask kCACounter = 1;
constexpr Mask kCAValueType = 2;
constexpr Mask kCAValue = 4;
constexpr Mask kCATestType = 8;
constexpr Mask kCADelta = 16;
constexpr Mask kCAEvents = 32;
// Counter, value type, value and test type, 1 + 2 + 4 + 8 = 15: the part of a change mask that
// SyncInitTrigger acts on. SyncChangeAlarmAttributes deals with the delta and events bits itself.
constexpr Mask kTriggerBits = 15;

// Errors are numbered from the base that AddExtension assigned: Counter comes first and Alarm
// second, so a base of 140 would give 140 and 141.
int CounterError() {
    return static_cast<int>(SyncErrorBase);
}
int AlarmError() {
    return static_cast<int>(SyncErrorBase + 1);
}

// A counter without a client is a system counter. Null is not one, so the counter of an unbound
// trigger can be passed. While SyncCreateSystemCounter is at work a counter can pass this test
// with system still null, so code that needs the system part checks for it too.
bool IsSystemCounter(const SyncCounterRecord* counter) {
    return counter && !counter->client;
}

// Refreshes the stored value from the counter's source, so that a test or reply uses the present
// one. No trigger is run by this. Null, a client's counter and a counter without a query procedure
// are left alone.
void QuerySystemCounter(SyncCounterRecord* counter) {
    if (IsSystemCounter(counter) && counter->system && counter->system->query) {
        counter->system->query(counter, &counter->value);
    }
}

// Null stands for an unknown test type, which SyncInitTrigger turns into BadValue before it binds
// anything.
SyncCheckProc CheckProcFor(CARD32 testType) {
    switch (testType) {
    case SyncPositiveTransition: return SyncCheckTriggerPositiveTransition;
    case SyncNegativeTransition: return SyncCheckTriggerNegativeTransition;
    case SyncPositiveComparison: return SyncCheckTriggerPositiveComparison;
    case SyncNegativeComparison: return SyncCheckTriggerNegativeComparison;
    default: return nullptr;
    }
}

// Declared ahead because FreeCounter has to remove the handlers that ServertimeBracketValues
// registers further down.
void ServertimeBlockHandler(pointer, struct timeval** wait, fd_set*);
void ServertimeWakeupHandler(pointer, int, fd_set*);
// Tells whether the pair is registered at the moment, so that it is neither registered twice nor
// removed when it is not there.
bool servertimeHandlersRegistered = false;

// A trigger walk of SyncChangeCounter in progress, with the entry it takes
// next. A fired procedure may release triggers of the walked counter (an
// await block drops all its conditions); every entry unlinked meanwhile
// moves the walks that would take it next on to its successor, so a walk
// never reaches a released trigger and still reaches every listed one.
struct TriggerWalk {
    const SyncCounterRecord* counter;
    SyncTriggerListEntry* next;
    // Chains the walks in progress, innermost first, so that a walk started while another one runs
    // is kept up to date as well.
    TriggerWalk* outer;
};
TriggerWalk* activeWalks = nullptr;

bool BeingWalked(const SyncCounterRecord* counter) {
    for (const TriggerWalk* w = activeWalks; w; w = w->outer) {
        if (w->counter == counter) return true;
    }
    return false;
}

// Puts the trigger at the head of the counter's list in the given entry.
void LinkTriggerEntry(SyncCounterRecord* counter, SyncTriggerRecord* trigger, SyncTriggerListEntry* entry) {
    entry->trigger = trigger;
    entry->prev = nullptr;
    entry->next = counter->triggers;
    if (entry->next) entry->next->prev = entry;
    counter->triggers = entry;
    // The back pointer lets a trigger be unlinked without a search, and while it is not null it
    // marks the trigger as listed.
    trigger->entry = entry;
}

// Unlinks and frees an entry of the counter's list; its trigger is then
// unlisted.
void UnlinkTriggerEntry(SyncCounterRecord* counter, SyncTriggerListEntry* gone) {
    if (gone->prev) {
        gone->prev->next = gone->next;
    } else {
        counter->triggers = gone->next;
    }
    if (gone->next) gone->next->prev = gone->prev;
    for (TriggerWalk* w = activeWalks; w; w = w->outer) {
        if (w->next == gone) w->next = gone->next;
    }
    // Cleared before the entry is freed, so that SyncDeleteTriggerFromCounter and FreeAwait see an
    // unlisted trigger and do not unlink it a second time.
    gone->trigger->entry = nullptr;
    Xfree(gone);
}

// After a trigger left a system counter. Losing a trigger can only take a
// bracket away, never bring one nearer, so the brackets are marked out of
// date and worked out once before their owner next reads them (the
// server-time handlers, before the server sleeps): a batch of triggers
// leaving costs one pass over the rest, not one each. A walk over the
// counter works them out when it ends; a counter being released needs none.
void BracketsAfterRemoval(SyncCounterRecord* counter) {
    if (IsSystemCounter(counter) && counter->system && !counter->beingDestroyed && !BeingWalked(counter)) {
        counter->system->bracketsStale = TRUE;
    }
}

// Works out brackets marked out of date.
void SettleBrackets(SyncCounterRecord* counter) {
    if (counter && counter->system && counter->system->bracketsStale) SyncComputeBracketValues(counter, TRUE);
}

}  // namespace

// ---- Tests ----------------------------------------------------------------------------

bool SyncCheckTriggerPositiveTransition(SyncTriggerRecord* trigger, SyncValue oldValue) {
    // Holds when the change crossed the test value upwards, from below it to it or beyond. With a
    // test value of 10, a change from 5 to 12 holds, but one from 10 to 12 does not, as it did not
    // start below. In all four tests a trigger without a counter holds.
    const SyncCounterRecord* counter = trigger->counter;
    return !counter || (SyncValueLessThan(oldValue, trigger->testValue) &&
                        SyncValueGreaterOrEqual(counter->value, trigger->testValue));
}

// The same crossing downwards: the counter was above the test value and is now at or below it.
// With a test value of 10, a change from 12 to 10 holds and one from 10 to 8 does not.
bool SyncCheckTriggerNegativeTransition(SyncTriggerRecord* trigger, SyncValue oldValue) {
    const SyncCounterRecord* counter = trigger->counter;
    return !counter ||
           (SyncValueLessThan(trigger->testValue, oldValue) && !SyncValueLessThan(trigger->testValue, counter->value));
}

// A comparison looks at the present value alone, so it holds again at every change for as long as
// the counter stays at or above the test value.
bool SyncCheckTriggerPositiveComparison(SyncTriggerRecord* trigger, SyncValue) {
    const SyncCounterRecord* counter = trigger->counter;
    return !counter || SyncValueGreaterOrEqual(counter->value, trigger->testValue);
}

bool SyncCheckTriggerNegativeComparison(SyncTriggerRecord* trigger, SyncValue) {
    const SyncCounterRecord* counter = trigger->counter;
    // Not (test value < counter) is the same as counter <= test value, so equality holds here too.
    return !counter || !SyncValueLessThan(trigger->testValue, counter->value);
}

// ---- Triggers -------------------------------------------------------------------------

int SyncAddTriggerToCounter(SyncTriggerRecord* trigger) {
    // Lists the trigger with the counter it already points at. An unbound or already listed
    // trigger counts as success without a change, so a trigger has at most one entry. On BadAlloc
    // nothing was linked.
    SyncCounterRecord* counter = trigger->counter;
    if (!counter || trigger->entry) return Success;
    auto* entry = static_cast<SyncTriggerListEntry*>(Xalloc(sizeof(SyncTriggerListEntry)));
    if (!entry) return BadAlloc;
    LinkTriggerEntry(counter, trigger, entry);
    // A new trigger can lie nearer than the present bracket, so the brackets are worked out at
    // once and not just marked out of date as after a removal.
    if (IsSystemCounter(counter)) SyncComputeBracketValues(counter, TRUE);
    return Success;
}

// Takes the trigger off the list but leaves trigger->counter set. A caller that keeps the trigger
// has to rebind it afterwards, as SyncInitTrigger does; FreeAlarm and DiscardAlarm free it.
void SyncDeleteTriggerFromCounter(SyncTriggerRecord* trigger) {
    SyncCounterRecord* counter = trigger->counter;
    if (!counter) return;
    if (trigger->entry) UnlinkTriggerEntry(counter, trigger->entry);
    BracketsAfterRemoval(counter);
}

// Every check runs before anything is bound: a trigger only ever points at
// a counter that lists it, so releasing that counter always reaches it.
// The caller's stored wait value, value type and test type stay also when
// a check fails.
int SyncInitTrigger(ClientPtr client, SyncTriggerRecord* trigger, XID counterId, Mask changes) {
    // Starts from the present binding, so a change without the counter bit is checked against the
    // counter the trigger already has.
    SyncCounterRecord* counter = trigger->counter;
    if (changes & kCACounter) {
        if (counterId == None) {
            counter = nullptr;
        } else {
            counter = static_cast<SyncCounterRecord*>(LookupIDByType(counterId, RTCounter));
            if (!counter) {
                client->errorValue = counterId;
                return CounterError();
            }
        }
    }
    // A relative wait value is added to the counter's value below, so a system counter has to be
    // read first.
    QuerySystemCounter(counter);

    if ((changes & kCAValueType) && trigger->valueType != SyncAbsolute && trigger->valueType != SyncRelative) {
        client->errorValue = trigger->valueType;
        return BadValue;
    }
    SyncCheckProc check = trigger->check;
    if (changes & kCATestType) {
        check = CheckProcFor(trigger->testType);
        if (!check) {
            client->errorValue = trigger->testType;
            return BadValue;
        }
    }
    // Without the value or value type bit the old test value stays, even when the trigger moves to
    // another counter.
    SyncValue testValue = trigger->testValue;
    if (changes & (kCAValueType | kCAValue)) {
        // A relative value is resolved once, here: with the counter at 100 and a wait value of 5
        // the test value becomes 105 and does not follow the counter afterwards. This needs a
        // counter, hence BadMatch for an unbound trigger, and a sum outside 64 bits is refused.
        if (trigger->valueType == SyncAbsolute) {
            testValue = trigger->waitValue;
        } else {
            if (!counter) return BadMatch;
            bool overflow = false;
            testValue = SyncValueAdd(counter->value, trigger->waitValue, &overflow);
            if (overflow) {
                client->errorValue = static_cast<XID>(trigger->waitValue.high);
                return BadValue;
            }
        }
    }

    if (counter != trigger->counter) {
        // The entry is had before the old binding goes, so a failure
        // leaves the trigger as it was.
        SyncTriggerListEntry* entry = nullptr;
        if (counter) {
            entry = static_cast<SyncTriggerListEntry*>(Xalloc(sizeof(SyncTriggerListEntry)));
            if (!entry) return BadAlloc;
        }
        // Has to run while trigger->counter still names the old counter, whose list and brackets
        // it updates.
        SyncDeleteTriggerFromCounter(trigger);
        trigger->counter = counter;
        trigger->check = check;
        trigger->testValue = testValue;
        if (counter) {
            LinkTriggerEntry(counter, trigger, entry);
            if (IsSystemCounter(counter)) SyncComputeBracketValues(counter, TRUE);
        }
        return Success;
    }
    trigger->check = check;
    trigger->testValue = testValue;
    // The counter is the same, but a new test value or test type can move a bracket either way.
    if (IsSystemCounter(counter)) SyncComputeBracketValues(counter, TRUE);
    return Success;
}

// ---- Counters -------------------------------------------------------------------------

void SyncChangeCounter(SyncCounterRecord* counter, SyncValue newValue) {
    // The transition tests need both sides of the change, so the old value is kept. The new one is
    // stored before the walk, because the checks and the events sent by fired procedures read it
    // from the counter.
    const SyncValue oldValue = counter->value;
    counter->value = newValue;
    // One pass from the head: each trigger is checked once, and a firing
    // only changes its own alarm's test value or releases triggers, which
    // cannot make an earlier check come out otherwise, so the triggers fire
    // in list order. Releases on the way keep the walk's next entry valid.
    TriggerWalk walk{counter, counter->triggers, activeWalks};
    activeWalks = &walk;
    while (SyncTriggerListEntry* entry = walk.next) {
        // Moved on before the trigger runs, because a firing await frees its own entry and record.
        // After fired returns, neither entry nor trigger may be used.
        walk.next = entry->next;
        SyncTriggerRecord* trigger = entry->trigger;
        if (trigger->check && trigger->check(trigger, oldValue) && trigger->fired) trigger->fired(trigger);
    }
    // The walk record lives in this stack frame, so it has to leave the chain before the function
    // returns.
    activeWalks = walk.outer;
    // The brackets are worked out afresh after every change: a bracket the
    // counter has reached must not stay in force.
    if (IsSystemCounter(counter)) SyncComputeBracketValues(counter, TRUE);
}

// Works out, in one pass over the listed triggers, the values above and below the present one that
// the owner should watch for, and calls the owner when either has changed. A counter without a
// system part has no brackets.
void SyncComputeBracketValues(SyncCounterRecord* counter, Bool startOver) {
    if (!counter || !counter->system) return;
    SyncSystemCounterRecord* sys = counter->system;
    // A counter that never changes cannot come to any other value, so there is nothing to watch
    // for.
    if (sys->kind == SyncCounterNeverChanges) return;
    (void)startOver;  // always recomputed from scratch, see SyncChangeCounter
    sys->bracketsStale = FALSE;
    const SyncValue oldGreater = sys->bracketGreater;
    const SyncValue oldLess = sys->bracketLess;
    // The extremes are where the search starts, so a test value inside them can replace them. When
    // nothing is found the owner gets a null pointer and not the extreme.
    SyncValue greater = kSyncMaxValue;
    SyncValue less = kSyncMinValue;
    bool haveGreater = false;
    bool haveLess = false;
    const SyncValue v = counter->value;
    for (SyncTriggerListEntry* e = counter->triggers; e; e = e->next) {
        const SyncTriggerRecord* trigger = e->trigger;
        const SyncValue t = trigger->testValue;
        switch (trigger->testType) {
        case SyncPositiveComparison:
            // Takes the smallest test value still ahead: at value 100, triggers at 150 and 120
            // give 120. One at 100 or below already holds and needs no watching, and a counter
            // that never increases cannot come to a higher one.
            if (sys->kind != SyncCounterNeverIncreases && SyncValueLessThan(v, t) && SyncValueLessThan(t, greater)) {
                greater = t;
                haveGreater = true;
            }
            break;
        case SyncNegativeComparison:
            // The same downwards, taking the largest test value below: at 100, triggers at 40 and
            // 70 give 70.
            if (sys->kind != SyncCounterNeverDecreases && SyncValueLessThan(t, v) && SyncValueLessThan(less, t)) {
                less = t;
                haveLess = true;
            }
            break;
        case SyncPositiveTransition:
        case SyncNegativeTransition:
            // A transition against the counter's fixed direction cannot happen, so it adds no
            // bracket.
            if ((trigger->testType == SyncPositiveTransition && sys->kind == SyncCounterNeverIncreases) ||
                (trigger->testType == SyncNegativeTransition && sys->kind == SyncCounterNeverDecreases)) {
                break;
            }
            if (SyncValueLessThan(v, t)) {
                if (SyncValueLessThan(t, greater)) {
                    greater = t;
                    haveGreater = true;
                } else if (SyncValueLessThan(less, t)) {
                    less = t;
                    haveLess = true;
                }
            }
            break;
        default: break;
        }
    }
    sys->bracketGreater = greater;
    sys->bracketLess = less;
    // The owner hears of every change of a bracket, also when none is
    // left (no pointer), so that it never keeps waiting for a stale one.
    const bool greaterChanged = !SyncValueEqual(greater, oldGreater);
    const bool lessChanged = !SyncValueEqual(less, oldLess);
    if ((greaterChanged || lessChanged) && sys->brackets) {
        // The pointers lead into the system record itself. An owner that keeps one, as the server
        // time does, sees later values through it and has to drop it when the counter is freed.
        sys->brackets(counter, haveLess ? &sys->bracketLess : nullptr, haveGreater ? &sys->bracketGreater : nullptr);
    }
}

// A null client makes a system counter, whose system part the caller adds afterwards. Once
// registered, the counter belongs to the resource system and is released by FreeCounter.
SyncCounterRecord* SyncCreateCounter(ClientPtr client, XID id, SyncValue initial) {
    auto* counter = static_cast<SyncCounterRecord*>(Xalloc(sizeof(SyncCounterRecord)));
    if (!counter) return nullptr;
    counter->client = client;
    counter->id = id;
    counter->value = initial;
    counter->triggers = nullptr;
    counter->beingDestroyed = FALSE;
    counter->system = nullptr;
    // The fields above are set before this call because a failed registration runs FreeCounter,
    // which reads the trigger list and system. For the same reason the counter is not freed here.
    if (!AddResource(id, RTCounter, counter)) return nullptr;
    return counter;
}

SyncCounterRecord* SyncCreateSystemCounter(const char* name, SyncValue initial, SyncValue resolution, CARD32 kind,
                                           SyncQueryProc query, SyncBracketsProc brackets) {
    // The list is grown before the counter exists, so the store at the end cannot fail. If a later
    // step fails, the spare slot is simply not counted.
    const size_t count = static_cast<size_t>(SyncNumSystemCounters) + 1;
    auto* list = static_cast<SyncCounterRecord**>(Xrealloc(SysCounterList, count * sizeof(SyncCounterRecord*)));
    if (!list) return nullptr;
    SysCounterList = list;
    // Lets a system counter be made before SyncExtensionInit has run, which then keeps the type
    // created here.
    if (RTCounter == 0) {
        RTCounter = CreateNewResourceType(FreeCounter);
        if (RTCounter == 0) return nullptr;
    }
    // The null client marks it as a system counter, and the identifier comes from the range of
    // client 0, the server itself.
    SyncCounterRecord* counter = SyncCreateCounter(nullptr, FakeClientID(0), initial);
    if (!counter) return nullptr;
    auto* sys = static_cast<SyncSystemCounterRecord*>(Xalloc(sizeof(SyncSystemCounterRecord)));
    if (!sys) {
        // counter->system is still null at this point, so FreeCounter leaves the system counter
        // list and its count alone.
        FreeResource(counter->id, ResourceTypeNone);
        return nullptr;
    }
    // Only the pointer is stored, so the name has to live as long as the counter.
    sys->name = name;
    sys->resolution = resolution;
    // These are the values that stand for no bracket in SyncComputeBracketValues, so the owner is
    // not called until a real bracket appears.
    sys->bracketGreater = kSyncMaxValue;
    sys->bracketLess = kSyncMinValue;
    sys->kind = kind;
    sys->query = query;
    sys->brackets = brackets;
    sys->bracketsStale = FALSE;
    counter->system = sys;
    SysCounterList[SyncNumSystemCounters++] = counter;
    return counter;
}

void SyncDestroySystemCounter(SyncCounterRecord* counter) {
    FreeResource(counter->id, ResourceTypeNone);
}

// Each trigger is taken off the head before it is told, and a procedure
// that releases further triggers of this counter (an await block dropping
// its other conditions) unlinks them, so the walk never meets a released one.
int FreeCounter(pointer value, XID) {
    auto* counter = static_cast<SyncCounterRecord*>(value);
    // Set before any trigger is told: CounterNotify events report the counter as destroyed,
    // SyncAwaitTriggerFired reports conditions on it whatever their threshold, and
    // BracketsAfterRemoval passes it over.
    counter->beingDestroyed = TRUE;
    while (SyncTriggerListEntry* entry = counter->triggers) {
        SyncTriggerRecord* trigger = entry->trigger;
        UnlinkTriggerEntry(counter, entry);
        // An await frees its whole block in here, this trigger included, so the trigger must not
        // be used afterwards.
        if (trigger->counterDestroyed) trigger->counterDestroyed(trigger);
    }
    if (counter->system) {
        // The handlers serve this counter alone, so they go with it; otherwise they would keep
        // running at every sleep and wakeup.
        if (counter == ServertimeCounter && servertimeHandlersRegistered) {
            RemoveBlockAndWakeupHandlers(ServertimeBlockHandler, ServertimeWakeupHandler, nullptr);
            servertimeHandlersRegistered = false;
        }
        Xfree(counter->system);
        // SyncResetProc frees the list and sets it to null, and a system counter released after
        // that still has to be counted off.
        if (SysCounterList) {
            for (int i = 0; i < SyncNumSystemCounters; i++) {
                if (SysCounterList[i] != counter) continue;
                // Closes the gap and keeps the order: with A, B and C listed, releasing B leaves A
                // and C.
                for (int j = i + 1; j < SyncNumSystemCounters; j++) SysCounterList[j - 1] = SysCounterList[j];
                break;
            }
        }
        SyncNumSystemCounters--;
    }
    if (counter == ServertimeCounter) {
        ServertimeCounter = nullptr;
        pnext_time = nullptr;
    }
    Xfree(counter);
    return Success;
}

// ---- Server time ----------------------------------------------------------------------

void SyncUpdateServerTime(CARD32 reading) {
    // A reading below the last one means that the 32-bit clock wrapped: from high 0 and low
    // 4294967290, a reading of 10 gives high 1 and low 10. One call can notice only one wrap, so
    // readings must not lie 2^32 milliseconds, about 49.7 days, or more apart.
    if (reading < Now.low) Now.high++;
    Now.low = reading;
}

namespace {

void ServertimeQueryValue(SyncCounterRecord*, SyncValue* value) {
    // Goes through SyncUpdateServerTime and not straight to the clock, so that a wrap is counted
    // here as well.
    SyncUpdateServerTime(GetTimeInMillis());
    *value = Now;
}

// The lower bracket is ignored because this counter never decreases. The handlers are registered
// only while a trigger waits for a later time, so without one the server's main loop does no work
// for this counter.
void ServertimeBracketValues(SyncCounterRecord*, SyncValue*, SyncValue* greater) {
    if (greater && !servertimeHandlersRegistered) {
        if (!RegisterBlockAndWakeupHandlers(ServertimeBlockHandler, ServertimeWakeupHandler, nullptr)) {
            ErrorF("SYNC: cannot watch the server time\n");
            // Without the handlers nothing would act on the bracket, so none is recorded.
            pnext_time = nullptr;
            return;
        }
        servertimeHandlersRegistered = true;
    } else if (!greater && servertimeHandlersRegistered) {
        RemoveBlockAndWakeupHandlers(ServertimeBlockHandler, ServertimeWakeupHandler, nullptr);
        servertimeHandlersRegistered = false;
    }
    pnext_time = greater;
}

void ServertimeBlockHandler(pointer, struct timeval** wait, fd_set*) {
    // Triggers that left since the last sleep may have marked the brackets out of date. Settling
    // them can set pnext_time to null, so it is tested only after this.
    SettleBrackets(ServertimeCounter);
    if (!pnext_time) return;
    SyncUpdateServerTime(GetTimeInMillis());
    // The unsigned difference of the low words also holds across a wrap: a bracket with low 100
    // and Now.low 4294967200 give 196. For a bracket 2^32 milliseconds or more away the delay
    // comes out too short; the server then wakes early, finds the bracket not reached and computes
    // a new delay at the next sleep.
    const CARD32 delay = SyncValueGreaterOrEqual(Now, *pnext_time) ? 0 : pnext_time->low - Now.low;
    AdjustWaitForDelay(wait, delay);
}

void ServertimeWakeupHandler(pointer, int, fd_set*) {
    SettleBrackets(ServertimeCounter);
    if (!pnext_time || !ServertimeCounter) return;
    SyncUpdateServerTime(GetTimeInMillis());
    // The triggers are walked only once the bracket has been reached, so an ordinary wakeup costs
    // a clock reading and a comparison. SyncChangeCounter then works out the next bracket.
    if (SyncValueGreaterOrEqual(Now, *pnext_time)) SyncChangeCounter(ServertimeCounter, Now);
}

void SyncInitServerTime() {
    // Starts with no wraps counted. It comes before the counter is made, which takes Now as its
    // initial value.
    Now = SyncValue{0, GetTimeInMillis()};
    pnext_time = nullptr;
    servertimeHandlersRegistered = false;
    ServertimeCounter = SyncCreateSystemCounter("SERVERTIME", Now, SyncValue{0, 4}, SyncCounterNeverDecreases,
                                                ServertimeQueryValue, ServertimeBracketValues);
}

}  // namespace

// ---- Events ---------------------------------------------------------------------------

namespace {

// Has the layout of the event on the wire. The assertion keeps it as large as an xEvent, over
// which it is copied whole. A 64-bit value travels as a signed high word and an unsigned low word.
struct CounterNotifyEvent {
    CARD8 type;
    CARD8 kind;
    CARD16 sequenceNumber;
    CARD32 counter;
    INT32 waitValueHi;
    CARD32 waitValueLo;
    INT32 counterValueHi;
    CARD32 counterValueLo;
    CARD32 time;
    CARD16 count;
    CARD8 destroyed;
    CARD8 pad;
};
static_assert(sizeof(CounterNotifyEvent) == sizeof(xEvent));

struct AlarmNotifyEvent {
    CARD8 type;
    CARD8 kind;
    CARD16 sequenceNumber;
    CARD32 alarm;
    INT32 counterValueHi;
    CARD32 counterValueLo;
    INT32 alarmValueHi;
    CARD32 alarmValueLo;
    CARD32 time;
    CARD8 state;
    CARD8 pad[3];
};
static_assert(sizeof(AlarmNotifyEvent) == sizeof(xEvent));

constexpr CARD8 kCounterNotify = 0;
constexpr CARD8 kAlarmNotify = 1;

// One alarm event can go to several clients, so the sequence number is filled in anew for each
// receiver.
void WriteAlarmEvent(ClientPtr client, AlarmNotifyEvent* event) {
    event->sequenceNumber = static_cast<CARD16>(client->sequence);
    xEvent wire;
    std::memcpy(&wire, event, sizeof wire);
    WriteEventsToClient(client, 1, &wire);
}

// This cast and the one in AwaitOf hold only while the trigger is the first member of its record.
// Nothing in the trigger names its kind: the fired and counterDestroyed procedures set in it
// decide which cast is used.
SyncAlarmRecord* AlarmOf(SyncTriggerRecord* trigger) {
    return reinterpret_cast<SyncAlarmRecord*>(trigger);
}
SyncAwaitRecord* AwaitOf(SyncTriggerRecord* trigger) {
    return reinterpret_cast<SyncAwaitRecord*>(trigger);
}

}  // namespace

void SyncSendAlarmNotifyEvents(SyncAlarmRecord* alarm) {
    ClientPtr owner = alarm->client;
    if (!owner || owner->clientGone) return;
    UpdateCurrentTime();
    AlarmNotifyEvent event{};
    event.type = static_cast<CARD8>(SyncEventBase + kAlarmNotify);
    event.kind = kAlarmNotify;
    event.alarm = alarm->alarmId;
    // Without a counter the event reports a counter value of 0. A counter that is being destroyed
    // is still bound at this point, so its last value goes out.
    if (alarm->trigger.counter) {
        event.counterValueHi = alarm->trigger.counter->value.high;
        event.counterValueLo = alarm->trigger.counter->value.low;
    }
    event.alarmValueHi = alarm->trigger.testValue.high;
    event.alarmValueLo = alarm->trigger.testValue.low;
    event.time = currentTime.milliseconds;
    event.state = static_cast<CARD8>(alarm->state);
    if (alarm->events) WriteAlarmEvent(owner, &event);
    for (SyncAlarmClientEntry* e = alarm->eventClients; e; e = e->next) {
        if (!e->client->clientGone) WriteAlarmEvent(e->client, &event);
    }
}

void SyncSendCounterNotifyEvents(ClientPtr client, SyncAwaitRecord** conditions, int n) {
    if (!client || client->clientGone || n <= 0) return;
    std::unique_ptr<xEvent[]> events(new (std::nothrow) xEvent[static_cast<size_t>(n)]);
    // Lack of memory costs the client its events but not its wakeup, which SyncAwaitTriggerFired
    // does separately.
    if (!events) return;
    UpdateCurrentTime();
    for (int i = 0; i < n; i++) {
        const SyncTriggerRecord& trigger = conditions[i]->trigger;
        CounterNotifyEvent event{};
        event.type = static_cast<CARD8>(SyncEventBase + kCounterNotify);
        event.kind = kCounterNotify;
        event.sequenceNumber = static_cast<CARD16>(client->sequence);
        event.counter = trigger.counter ? trigger.counter->id : None;
        // The resolved test value is sent, also when the client asked for a relative one.
        event.waitValueHi = trigger.testValue.high;
        event.waitValueLo = trigger.testValue.low;
        if (trigger.counter) {
            event.counterValueHi = trigger.counter->value.high;
            event.counterValueLo = trigger.counter->value.low;
            event.destroyed = trigger.counter->beingDestroyed ? 1 : 0;
        }
        event.time = currentTime.milliseconds;
        // Tells how many events of this batch are still to come: three events carry 2, 1 and 0.
        event.count = static_cast<CARD16>(n - 1 - i);
        std::memcpy(&events[static_cast<size_t>(i)], &event, sizeof event);
    }
    WriteEventsToClient(client, n, events.get());
}

// Puts a CounterNotify event into the other byte order. The input is copied first and the result
// written last, so from and to may be the same event. Single-byte fields are carried over as they
// are.
void SCounterNotifyEvent(xEvent* from, xEvent* to) {
    CounterNotifyEvent in;
    std::memcpy(&in, from, sizeof in);
    CounterNotifyEvent out{};
    out.type = in.type;
    out.kind = in.kind;
    out.sequenceNumber = Swap16(in.sequenceNumber);
    out.counter = Swap32(in.counter);
    out.waitValueHi = static_cast<INT32>(Swap32(static_cast<CARD32>(in.waitValueHi)));
    out.waitValueLo = Swap32(in.waitValueLo);
    out.counterValueHi = static_cast<INT32>(Swap32(static_cast<CARD32>(in.counterValueHi)));
    out.counterValueLo = Swap32(in.counterValueLo);
    out.time = Swap32(in.time);
    out.count = Swap16(in.count);
    out.destroyed = in.destroyed;
    std::memcpy(to, &out, sizeof out);
}

void SAlarmNotifyEvent(xEvent* from, xEvent* to) {
    AlarmNotifyEvent in;
    std::memcpy(&in, from, sizeof in);
    AlarmNotifyEvent out{};
    out.type = in.type;
    out.kind = in.kind;
    out.sequenceNumber = Swap16(in.sequenceNumber);
    out.alarm = Swap32(in.alarm);
    // The signed high word passes through CARD32, so that the swap works on its bits and not on a
    // signed number.
    out.counterValueHi = static_cast<INT32>(Swap32(static_cast<CARD32>(in.counterValueHi)));
    out.counterValueLo = Swap32(in.counterValueLo);
    out.alarmValueHi = static_cast<INT32>(Swap32(static_cast<CARD32>(in.alarmValueHi)));
    out.alarmValueLo = Swap32(in.alarmValueLo);
    out.time = Swap32(in.time);
    out.state = in.state;
    std::memcpy(to, &out, sizeof out);
}

// ---- Alarms ---------------------------------------------------------------------------

int SyncEventSelectForAlarm(SyncAlarmRecord* alarm, ClientPtr client, Bool wantEvents) {
    // The owner's selection is a flag in the alarm, while other clients get an entry in
    // eventClients. The owner is therefore never added to that list and does not get the same
    // event twice.
    if (client == alarm->client) {
        alarm->events = wantEvents ? TRUE : FALSE;
        return Success;
    }
    for (SyncAlarmClientEntry* e = alarm->eventClients; e; e = e->next) {
        // A client has at most one entry, so selecting again changes nothing. Deselecting frees
        // the resource, and FreeAlarmClient then unlinks and frees this entry, so the loop has to
        // stop here.
        if (e->client != client) continue;
        if (!wantEvents) FreeResource(e->deleteId, ResourceTypeNone);
        return Success;
    }
    if (!wantEvents) return Success;
    auto* entry = static_cast<SyncAlarmClientEntry*>(Xalloc(sizeof(SyncAlarmClientEntry)));
    if (!entry) return BadAlloc;
    entry->client = client;
    // The identifier belongs to the selecting client, so the selection goes when that client's
    // resources are freed. The resource's value is the alarm, in which FreeAlarmClient finds the
    // entry by this identifier.
    entry->deleteId = FakeClientID(client->index);
    // Listed before it is registered: a failed registration runs
    // FreeAlarmClient, which takes it off again, leaving the list as it was.
    entry->next = alarm->eventClients;
    alarm->eventClients = entry;
    if (!AddResource(entry->deleteId, RTAlarmClient, alarm)) return BadAlloc;
    return Success;
}

int SyncChangeAlarmAttributes(ClientPtr client, SyncAlarmRecord* alarm, Mask mask, const CARD32* values,
                              size_t valueCount) {
    SyncTriggerRecord* trigger = &alarm->trigger;
    // The present counter stands in when the mask has no counter bit.
    XID counterId = trigger->counter ? trigger->counter->id : None;
    const Mask origMask = mask;
    size_t at = 0;
    // The caller has matched the list's length to the mask; the reads stay
    // checked all the same.
    auto take = [&](CARD32* out) {
        if (at >= valueCount) return false;
        *out = values[at++];
        return true;
    };
    while (mask) {
        // Isolates the lowest set bit, so the values are read in rising bit order. A mask of 20
        // gives 4 first, with two words for the wait value, and then 16, with two words for the
        // delta. Each value goes straight into the alarm, so one read before an error stays.
        const Mask bit = mask & (~mask + 1);
        mask &= ~bit;
        CARD32 a = 0;
        CARD32 b = 0;
        switch (bit) {
        case kCACounter:
            if (!take(&a)) return BadLength;
            counterId = a;
            break;
        case kCAValueType:
            if (!take(&a)) return BadLength;
            trigger->valueType = a;
            break;
        case kCAValue:
            if (!take(&a) || !take(&b)) return BadLength;
            trigger->waitValue = SyncValue{static_cast<INT32>(a), b};
            break;
        case kCATestType:
            if (!take(&a)) return BadLength;
            trigger->testType = a;
            break;
        case kCADelta:
            if (!take(&a) || !take(&b)) return BadLength;
            alarm->delta = SyncValue{static_cast<INT32>(a), b};
            break;
        case kCAEvents: {
            if (!take(&a)) return BadLength;
            if (a != 0 && a != 1) {
                client->errorValue = a;
                return BadValue;
            }
            const int status = SyncEventSelectForAlarm(alarm, client, a ? TRUE : FALSE);
            if (status != Success) return status;
            break;
        }
        default: client->errorValue = mask; return BadValue;
        }
    }
    // Checked after all values were read, so that a test type and a delta changed together are
    // judged together. The delta may not be negative for a positive test nor positive for a
    // negative one; 0 passes for both. SyncAlarmTriggerFired relies on this when it steps the test
    // value away from the counter.
    if (origMask & (kCATestType | kCADelta)) {
        const SyncValue d = alarm->delta;
        const bool negative = SyncValueIsNegative(d);
        const bool positive = d.high > 0 || (d.high == 0 && d.low > 0);
        switch (trigger->testType) {
        case SyncPositiveComparison:
        case SyncPositiveTransition:
            if (negative) return BadMatch;
            break;
        case SyncNegativeComparison:
        case SyncNegativeTransition:
            if (positive) return BadMatch;
            break;
        default: break;
        }
    }
    const int status = SyncInitTrigger(client, trigger, counterId, origMask & kTriggerBits);
    if (status != Success) return status;
    // Any successful change makes the alarm active again, even one that only touched the event
    // selection. The callers then see whether it has to fire at once or, for a new alarm without a
    // counter, be inactive.
    alarm->state = SyncAlarmActive;
    return Success;
}

void SyncAlarmTriggerFired(SyncTriggerRecord* trigger) {
    SyncAlarmRecord* alarm = AlarmOf(trigger);
    // An alarm that went inactive stays on its counter's list and still gets here when its test
    // holds, so it has to be turned away.
    if (alarm->state != SyncAlarmActive) return;
    const bool comparison = trigger->testType == SyncPositiveComparison || trigger->testType == SyncNegativeComparison;
    const bool zeroDelta = alarm->delta.high == 0 && alarm->delta.low == 0;
    // With a delta of 0 a comparison could never be made false by stepping, and without a counter
    // there is nothing left to wait for. Either way the alarm stops, and the event below already
    // shows the new state.
    if (!trigger->counter || (zeroDelta && comparison)) alarm->state = SyncAlarmInactive;

    const SyncValue reached = trigger->testValue;
    SyncValue next = reached;
    if (alarm->state == SyncAlarmActive) {
        // The smallest number of deltas that makes the test false, found by
        // one division: a counter may have moved far past the alarm value.
        const __int128 t = SyncValueToInt64(reached);
        const __int128 d = SyncValueToInt64(alarm->delta);
        const __int128 v = SyncValueToInt64(trigger->counter->value);
        __int128 k = 1;
        // With test value 10, delta 3 and the counter at 17, k is 7 / 3 + 1 = 3 and the new test
        // value 19, the first step above 17. Downwards, 10 with delta -3 and the counter at 2
        // gives k = 8 / 3 + 1 = 3 and a test value of 1. Transitions move on by one delta.
        if (comparison && d != 0) {
            if (trigger->testType == SyncPositiveComparison && v >= t) k = (v - t) / d + 1;
            if (trigger->testType == SyncNegativeComparison && v <= t) k = (t - v) / -d + 1;
        }
        const __int128 moved = t + k * d;
        // The 128-bit sum shows when the step would leave the 64-bit range. The alarm then goes
        // inactive and keeps the test value it reached.
        if (moved > INT64_MAX || moved < INT64_MIN) {
            alarm->state = SyncAlarmInactive;
        } else {
            next = SyncValueFromInt64(static_cast<int64_t>(moved));
        }
    }
    // Sent before the test value is replaced, so the event carries the value that was reached
    // together with the state that follows from it.
    SyncSendAlarmNotifyEvents(alarm);
    trigger->testValue = next;
}

// The event is sent while the trigger still names the counter, so that it can report the last
// value. The pointer has to be cleared afterwards because FreeCounter goes on to free the counter;
// it has already unlinked the entry.
void SyncAlarmCounterDestroyed(SyncTriggerRecord* trigger) {
    SyncAlarmRecord* alarm = AlarmOf(trigger);
    alarm->state = SyncAlarmInactive;
    SyncSendAlarmNotifyEvents(alarm);
    trigger->counter = nullptr;
}

// The order matters. The event for the destroyed state goes out while the other clients'
// selections still exist; then these are freed, each FreeResource unlinking the head entry through
// FreeAlarmClient; then the trigger leaves its counter, so that no list keeps a pointer to the
// freed alarm.
int FreeAlarm(pointer value, XID) {
    auto* alarm = static_cast<SyncAlarmRecord*>(value);
    alarm->state = SyncAlarmDestroyed;
    SyncSendAlarmNotifyEvents(alarm);
    while (alarm->eventClients) FreeResource(alarm->eventClients->deleteId, ResourceTypeNone);
    SyncDeleteTriggerFromCounter(&alarm->trigger);
    Xfree(alarm);
    return Success;
}

int FreeAlarmClient(pointer value, XID id) {
    auto* alarm = static_cast<SyncAlarmRecord*>(value);
    // link addresses the pointer that leads to the entry, so the first entry is unlinked in the
    // same way as a later one.
    for (SyncAlarmClientEntry** link = &alarm->eventClients; *link; link = &(*link)->next) {
        if ((*link)->deleteId != id) continue;
        SyncAlarmClientEntry* gone = *link;
        *link = gone->next;
        Xfree(gone);
        return Success;
    }
    // Nothing refers to an entry that is not listed; stopping the whole
    // server for it would serve nobody.
    assert(!"alarm client not on event list");
    ErrorF("SYNC: alarm client not on event list\n");
    return Success;
}

// ---- Awaits ---------------------------------------------------------------------------

void SyncAwaitTriggerFired(SyncTriggerRecord* trigger) {
    // Ends the whole await, whether one condition was met or its counter is going away, as this
    // serves as both the fired and the counterDestroyed procedure. It reports conditions, wakes
    // the client and frees the block with every condition in it, so the caller must not use the
    // trigger again.
    SyncAwaitHeader* header = AwaitOf(trigger)->header;
    // The header is element 0 of the block and the conditions are elements 1 to count, so the
    // header's address is also that of the block.
    auto* block = reinterpret_cast<SyncAwaitBlock*>(header);
    const CARD32 count = header->count;
    std::unique_ptr<SyncAwaitRecord*[]> reported(new (std::nothrow) SyncAwaitRecord*[count ? count : 1]);
    int n = 0;
    // If the array cannot be had, no events are sent, but the client is still woken and the block
    // released.
    if (reported) {
        for (CARD32 i = 1; i <= count; i++) {
            SyncAwaitRecord* condition = &block[i].await;
            const SyncCounterRecord* counter = condition->trigger.counter;
            if (!counter) continue;
            bool report = counter->beingDestroyed;
            if (!report) {
                // The distance from test value to counter is weighed against the condition's own
                // threshold. With the counter at 110 and a test value of 100, a positive test is
                // reported for a threshold of 5 but not for 20; negative tests need the distance
                // to be at or below the threshold. A distance outside 64 bits is not reported.
                const __int128 diff = static_cast<__int128>(SyncValueToInt64(counter->value)) -
                                      SyncValueToInt64(condition->trigger.testValue);
                if (diff <= INT64_MAX && diff >= INT64_MIN) {
                    const __int128 threshold = SyncValueToInt64(condition->eventThreshold);
                    switch (condition->trigger.testType) {
                    case SyncPositiveTransition:
                    case SyncPositiveComparison: report = diff >= threshold; break;
                    case SyncNegativeTransition:
                    case SyncNegativeComparison: report = diff <= threshold; break;
                    default: break;
                    }
                }
            }
            if (report) reported[static_cast<size_t>(n++)] = condition;
        }
    }
    ClientPtr client = header->client;
    if (n > 0) SyncSendCounterNotifyEvents(client, reported.get(), n);
    // Undoes the IgnoreClient of ProcSyncAwait. The block is released last because client and
    // deleteId are read from its header.
    if (!client->clientGone) AttendClient(client);
    FreeResource(header->deleteId, ResourceTypeNone);
}

int FreeAwait(pointer value, XID) {
    auto* block = static_cast<SyncAwaitBlock*>(value);
    // Counts the conditions that were begun and not those requested, so a block that ProcSyncAwait
    // gives up halfway is released correctly too.
    const CARD32 count = block[0].header.count;
    // Conditions on a counter being released are taken off too: that
    // counter's walk then never reaches a condition freed here.
    for (CARD32 i = 1; i <= count; i++) {
        SyncTriggerRecord* trigger = &block[i].await.trigger;
        // A counter without an entry occurs when FreeCounter has already unlinked the condition
        // that it is telling.
        if (trigger->counter && trigger->entry) UnlinkTriggerEntry(trigger->counter, trigger->entry);
    }
    // Each system counter that lost conditions works its brackets out
    // once, however many conditions it lost.
    for (int s = 0; SysCounterList && s < SyncNumSystemCounters; s++) {
        for (CARD32 i = 1; i <= count; i++) {
            if (block[i].await.trigger.counter != SysCounterList[s]) continue;
            BracketsAfterRemoval(SysCounterList[s]);
            break;
        }
    }
    Xfree(block);
    return Success;
}

// ---- Requests -------------------------------------------------------------------------

namespace {

enum SyncMinor : CARD8 {
    MinorInitialize = 0,
    MinorListSystemCounters = 1,
    MinorCreateCounter = 2,
    MinorSetCounter = 3,
    MinorChangeCounter = 4,
    MinorQueryCounter = 5,
    MinorDestroyCounter = 6,
    MinorAwait = 7,
    MinorCreateAlarm = 8,
    MinorChangeAlarm = 9,
    MinorQueryAlarm = 10,
    MinorDestroyAlarm = 11,
    MinorSetPriority = 12,
    MinorGetPriority = 13,
};

struct InitializeRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD8 majorVersion;
    CARD8 minorVersion;
    CARD16 pad;
};
static_assert(sizeof(InitializeRequest) == 8);

struct CounterValueRequest {  // CreateCounter, SetCounter, ChangeCounter
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 id;
    CARD32 valueHi;
    CARD32 valueLo;
};
static_assert(sizeof(CounterValueRequest) == 16);

struct IdRequest {  // QueryCounter, DestroyCounter, QueryAlarm, DestroyAlarm, GetPriority
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 id;
};
static_assert(sizeof(IdRequest) == 8);

struct AlarmRequest {  // CreateAlarm, ChangeAlarm
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 id;
    CARD32 valueMask;
};
static_assert(sizeof(AlarmRequest) == 12);

struct SetPriorityRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 id;
    INT32 priority;
};
static_assert(sizeof(SetPriorityRequest) == 12);

// One condition of an Await request, seven words of 4 bytes. The request body is an array of these
// whose length gives their number. As every field is 32 bits wide, SProcSyncAwait can swap the
// body as one run of words.
struct WaitCondition {
    CARD32 counter;
    CARD32 valueType;
    CARD32 waitValueHi;
    CARD32 waitValueLo;
    CARD32 testType;
    CARD32 thresholdHi;
    CARD32 thresholdLo;
};
static_assert(sizeof(WaitCondition) == 28);

struct ListSystemCountersReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 nCounters;
    CARD32 pad[5];
};
static_assert(sizeof(ListSystemCountersReply) == 32);

struct QueryCounterReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    INT32 valueHi;
    CARD32 valueLo;
    CARD32 pad[4];
};
static_assert(sizeof(QueryCounterReply) == 32);

// At 40 bytes it is 8 longer than the basic reply of 32, which is why ProcSyncQueryAlarm sets the
// length to 2 words.
struct QueryAlarmReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 counter;
    CARD32 valueType;
    INT32 waitValueHi;
    CARD32 waitValueLo;
    CARD32 testType;
    INT32 deltaHi;
    CARD32 deltaLo;
    CARD8 events;
    CARD8 state;
    CARD16 pad;
};
static_assert(sizeof(QueryAlarmReply) == 40);

struct GetPriorityReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    INT32 priority;
    CARD32 pad[5];
};
static_assert(sizeof(GetPriorityReply) == 32);

// Serves the signed fields: the bits are swapped as CARD32 and then given back the field's own
// type.
template <typename T>
void Swap32Field(T& field) {
    field = static_cast<T>(Swap32(static_cast<CARD32>(field)));
}

SyncValue ValueOf(CARD32 high, CARD32 low) {
    return SyncValue{static_cast<INT32>(high), low};
}

int ProcSyncInitialize(ClientPtr client) {
    if (!RequestExactly<InitializeRequest>(client)) return BadLength;
    return WriteVersionReply(client, kMajorVersion, kMinorVersion);
}

// Identifier, resolution and name length take 4 + 8 + 2 = 14 bytes; the name follows, and the sum
// is rounded up to a multiple of 4. SERVERTIME with 10 characters gives 24, and a name of 11 would
// give 28.
size_t SystemCounterEntrySize(const SyncCounterRecord* counter) {
    return (14 + std::strlen(counter->system->name) + 3) & ~size_t{3};
}

int ProcSyncListSystemCounters(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    // The list is measured in one pass and filled in a second. Both use SystemCounterEntrySize, so
    // the writing ends exactly at total.
    size_t total = 0;
    for (int i = 0; i < SyncNumSystemCounters; i++) total += SystemCounterEntrySize(SysCounterList[i]);
    std::unique_ptr<char[]> list;
    if (total) {
        list.reset(new (std::nothrow) char[total]);
        if (!list) return BadAlloc;
        // The padding after a name is sent as well, so it has to hold zeros and not old memory.
        std::memset(list.get(), 0, total);
    }
    char* at = list.get();
    for (int i = 0; i < SyncNumSystemCounters; i++) {
        const SyncCounterRecord* counter = SysCounterList[i];
        const SyncSystemCounterRecord* sys = counter->system;
        CARD32 id = counter->id;
        CARD32 hi = static_cast<CARD32>(sys->resolution.high);
        CARD32 lo = sys->resolution.low;
        const size_t nameLength = std::strlen(sys->name);
        CARD16 length = static_cast<CARD16>(nameLength);
        if (client->swapped) {
            SwapFields(id, hi, lo, length);
        }
        std::memcpy(at, &id, 4);
        std::memcpy(at + 4, &hi, 4);
        std::memcpy(at + 8, &lo, 4);
        std::memcpy(at + 12, &length, 2);
        // The name goes out without its terminating null, as the length before it says where it
        // ends.
        std::memcpy(at + 14, sys->name, nameLength);
        at += SystemCounterEntrySize(counter);
    }
    ListSystemCountersReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // Counted in words of 4 bytes: a single entry of 24 bytes gives 6. The division leaves no rest
    // because each entry was rounded up.
    reply.length = static_cast<CARD32>(total / 4);
    reply.nCounters = static_cast<CARD32>(SyncNumSystemCounters);
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length, reply.nCounters);
    }
    WriteToClient(client, sizeof reply, &reply);
    if (total) WriteToClient(client, static_cast<int>(total), list.get());
    return client->noClientException;
}

int ProcSyncCreateCounter(ClientPtr client) {
    auto* req = RequestExactly<CounterValueRequest>(client);
    if (!req) return BadLength;
    if (!LegalNewID(req->id, client)) {
        client->errorValue = req->id;
        return BadIDChoice;
    }
    if (!SyncCreateCounter(client, req->id, ValueOf(req->valueHi, req->valueLo))) return BadAlloc;
    return client->noClientException;
}

// The client's counter named by id, for a change: the Counter error or
// BadAccess (system counters) with the identifier as error value.
int LookupClientCounter(ClientPtr client, XID id, SyncCounterRecord** out) {
    auto* counter = static_cast<SyncCounterRecord*>(LookupIDByType(id, RTCounter));
    client->errorValue = id;
    if (!counter) return CounterError();
    if (IsSystemCounter(counter)) return BadAccess;
    *out = counter;
    return Success;
}

int ProcSyncSetCounter(ClientPtr client) {
    auto* req = RequestExactly<CounterValueRequest>(client);
    if (!req) return BadLength;
    SyncCounterRecord* counter = nullptr;
    const int status = LookupClientCounter(client, req->id, &counter);
    if (status != Success) return status;
    // Alarms on this counter can fire and awaiting clients can be woken before this returns.
    SyncChangeCounter(counter, ValueOf(req->valueHi, req->valueLo));
    return client->noClientException;
}

int ProcSyncChangeCounter(ClientPtr client) {
    auto* req = RequestExactly<CounterValueRequest>(client);
    if (!req) return BadLength;
    SyncCounterRecord* counter = nullptr;
    const int status = LookupClientCounter(client, req->id, &counter);
    if (status != Success) return status;
    bool overflow = false;
    // The high word is signed, so a client can also count down: two words with all bits set add
    // -1. When the sum leaves 64 bits, the counter keeps its value and no trigger is checked.
    const SyncValue value = SyncValueAdd(counter->value, ValueOf(req->valueHi, req->valueLo), &overflow);
    if (overflow) {
        client->errorValue = req->valueHi;
        return BadValue;
    }
    SyncChangeCounter(counter, value);
    return client->noClientException;
}

int ProcSyncQueryCounter(ClientPtr client) {
    auto* req = RequestExactly<IdRequest>(client);
    if (!req) return BadLength;
    auto* counter = static_cast<SyncCounterRecord*>(LookupIDByType(req->id, RTCounter));
    if (!counter) {
        client->errorValue = req->id;
        return CounterError();
    }
    // A client's counter is answered with its stored value; only a system counter is read afresh.
    QuerySystemCounter(counter);
    QueryCounterReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.valueHi = counter->value.high;
    reply.valueLo = counter->value.low;
    if (client->swapped) {
        SwapField(reply.sequenceNumber);
        Swap32Field(reply.valueHi);
        SwapField(reply.valueLo);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcSyncDestroyCounter(ClientPtr client) {
    auto* req = RequestExactly<IdRequest>(client);
    if (!req) return BadLength;
    SyncCounterRecord* counter = nullptr;
    const int status = LookupClientCounter(client, req->id, &counter);
    if (status != Success) return status;
    // Runs FreeCounter, which tells the alarms and awaits on this counter before it frees it.
    FreeResource(req->id, ResourceTypeNone);
    return client->noClientException;
}

int ProcSyncAwait(ClientPtr client) {
    auto* req = RequestAtLeast<xReq>(client);
    if (!req) return BadLength;
    const uint64_t bodyBytes = RequestTailBytes<xReq>(client);
    // Only whole conditions are accepted: 56 bytes hold two of them, while 60 bytes give
    // BadLength.
    if (bodyBytes % sizeof(WaitCondition) != 0) return BadLength;
    const uint64_t n = bodyBytes / sizeof(WaitCondition);
    if (n == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    const auto* conditions = reinterpret_cast<const WaitCondition*>(reinterpret_cast<const char*>(req) + 4);

    auto* block = static_cast<SyncAwaitBlock*>(Xalloc((n + 1) * sizeof(SyncAwaitBlock)));
    if (!block) return BadAlloc;
    block[0].header.client = client;
    block[0].header.deleteId = FakeClientID(client->index);
    // Raised condition by condition below. FreeAwait goes by this count, so when registration or a
    // condition fails it does not look at elements that were never set up.
    block[0].header.count = 0;
    const XID deleteId = block[0].header.deleteId;
    if (!AddResource(deleteId, RTAwait, block)) return BadAlloc;

    for (uint64_t i = 0; i < n; i++) {
        const WaitCondition& c = conditions[i];
        // SyncInitTrigger would accept None and leave the trigger unbound, so an await has to
        // refuse it here.
        if (c.counter == None) {
            FreeResource(deleteId, ResourceTypeNone);
            client->errorValue = 0;
            return CounterError();
        }
        SyncAwaitRecord* await = &block[i + 1].await;
        // The zeros tell SyncInitTrigger that the trigger has no counter yet, and FreeAwait that
        // it has no list entry.
        std::memset(await, 0, sizeof *await);
        await->trigger.valueType = c.valueType;
        await->trigger.waitValue = ValueOf(c.waitValueHi, c.waitValueLo);
        await->trigger.testType = c.testType;
        await->header = &block[0].header;
        // Counted before it is set: a failing condition may already sit on
        // a counter's list, and the release below must take it off.
        block[0].header.count++;
        const int status = SyncInitTrigger(client, &await->trigger, c.counter, kTriggerBits);
        if (status != Success) {
            FreeResource(deleteId, ResourceTypeNone);
            return status;
        }
        await->trigger.fired = SyncAwaitTriggerFired;
        await->trigger.counterDestroyed = SyncAwaitTriggerFired;
        await->eventThreshold = ValueOf(c.thresholdHi, c.thresholdLo);
    }

    // Has to come before the check below, because a condition that already holds attends the
    // client again. In the other order the client would stay ignored after its await was gone.
    IgnoreClient(client);
    const CARD32 count = block[0].header.count;
    for (CARD32 i = 1; i <= count; i++) {
        SyncTriggerRecord* trigger = &block[i].await.trigger;
        QuerySystemCounter(trigger->counter);
        // The present value is also passed as the old one, so only comparisons can hold at once; a
        // transition waits for a later change. The first condition that holds ends the await, and
        // with the block gone the loop has to stop.
        if (trigger->check && trigger->counter && trigger->check(trigger, trigger->counter->value)) {
            trigger->fired(trigger);  // releases the block
            break;
        }
    }
    return client->noClientException;
}

// One word for each bit and a second one for wait value and delta, which are 64 bits wide. A mask
// of 20, which selects these two, needs 2 + 2 = 4 words.
size_t AlarmValueWords(Mask mask) {
    return static_cast<size_t>(std::popcount(mask)) + static_cast<size_t>(std::popcount(mask & (kCAValue | kCADelta)));
}

// An alarm never registered: its selections and its trigger go, without the
// Destroyed notification of a registered alarm.
void DiscardAlarm(SyncAlarmRecord* alarm) {
    while (alarm->eventClients) FreeResource(alarm->eventClients->deleteId, ResourceTypeNone);
    SyncDeleteTriggerFromCounter(&alarm->trigger);
    Xfree(alarm);
}

// Runs the alarm's fired procedure outside a counter change; a system
// counter then learns the alarm's new test value.
void FireAlarmNow(SyncAlarmRecord* alarm) {
    alarm->trigger.fired(&alarm->trigger);
    if (IsSystemCounter(alarm->trigger.counter)) SyncComputeBracketValues(alarm->trigger.counter, TRUE);
}

// Whether the alarm has no counter or its test already holds.
bool AlarmHoldsNow(SyncAlarmRecord* alarm) {
    SyncTriggerRecord* trigger = &alarm->trigger;
    if (!trigger->counter) return true;
    QuerySystemCounter(trigger->counter);
    // As old and new value are the same here, a transition test cannot hold; such an alarm waits
    // for the next change.
    return trigger->check && trigger->check(trigger, trigger->counter->value);
}

int ProcSyncCreateAlarm(ClientPtr client) {
    auto* req = RequestAtLeast<AlarmRequest>(client);
    if (!req) return BadLength;
    if (!LegalNewID(req->id, client)) {
        client->errorValue = req->id;
        return BadIDChoice;
    }
    const size_t words = AlarmValueWords(req->valueMask);
    if (!RequestWithBytes<AlarmRequest>(client, 4 * uint64_t{words})) return BadLength;

    auto* alarm = static_cast<SyncAlarmRecord*>(Xalloc(sizeof(SyncAlarmRecord)));
    if (!alarm) return BadAlloc;
    // The zeros matter: SyncInitTrigger must find no counter and no entry, and the wait value
    // starts at 0.
    std::memset(alarm, 0, sizeof *alarm);
    SyncTriggerRecord* trigger = &alarm->trigger;
    trigger->valueType = SyncAbsolute;
    trigger->testType = SyncPositiveComparison;
    trigger->fired = SyncAlarmTriggerFired;
    trigger->counterDestroyed = SyncAlarmCounterDestroyed;
    // Turns the defaults into a complete unbound trigger, with a check procedure and a test value,
    // before the request's values are applied to it.
    int status = SyncInitTrigger(client, trigger, None, kTriggerBits);
    if (status != Success) {
        Xfree(alarm);
        return status;
    }
    alarm->client = client;
    alarm->alarmId = req->id;
    alarm->delta = SyncValue{0, 1};
    alarm->events = TRUE;
    alarm->state = SyncAlarmInactive;
    alarm->eventClients = nullptr;
    const auto* values = reinterpret_cast<const CARD32*>(reinterpret_cast<const char*>(req) + sizeof(AlarmRequest));
    status = SyncChangeAlarmAttributes(client, alarm, req->valueMask, values, words);
    if (status != Success) {
        // The alarm is not registered yet, so it cannot be released through FreeResource.
        DiscardAlarm(alarm);
        return status;
    }
    // From here on the alarm belongs to the resource system. A failed registration runs FreeAlarm
    // on it, so nothing is released here.
    if (!AddResource(req->id, RTAlarm, alarm)) return BadAlloc;
    // SyncChangeAlarmAttributes has just made the alarm active. Without a counter a new alarm is
    // inactive from the start, and no event is sent.
    if (!trigger->counter) {
        alarm->state = SyncAlarmInactive;
    } else if (AlarmHoldsNow(alarm)) {
        FireAlarmNow(alarm);
    }
    return client->noClientException;
}

int ProcSyncChangeAlarm(ClientPtr client) {
    auto* req = RequestAtLeast<AlarmRequest>(client);
    if (!req) return BadLength;
    auto* alarm = static_cast<SyncAlarmRecord*>(LookupIDByType(req->id, RTAlarm));
    if (!alarm) {
        client->errorValue = req->id;
        return AlarmError();
    }
    const size_t words = AlarmValueWords(req->valueMask);
    if (!RequestWithBytes<AlarmRequest>(client, 4 * uint64_t{words})) return BadLength;
    const auto* values = reinterpret_cast<const CARD32*>(reinterpret_cast<const char*>(req) + sizeof(AlarmRequest));
    const int status = SyncChangeAlarmAttributes(client, alarm, req->valueMask, values, words);
    if (status != Success) return status;
    // Unlike at creation, an alarm left without a counter counts as holding here, so it fires: it
    // goes inactive and an event reports that.
    if (AlarmHoldsNow(alarm)) FireAlarmNow(alarm);
    return client->noClientException;
}

int ProcSyncQueryAlarm(ClientPtr client) {
    auto* req = RequestExactly<IdRequest>(client);
    if (!req) return BadLength;
    auto* alarm = static_cast<SyncAlarmRecord*>(LookupIDByType(req->id, RTAlarm));
    if (!alarm) {
        client->errorValue = req->id;
        return AlarmError();
    }
    QueryAlarmReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 2;
    reply.counter = alarm->trigger.counter ? alarm->trigger.counter->id : None;
    // A relative value was resolved when it was set, so the test value is reported and the type is
    // absolute. After the alarm has fired, this is the value already moved on by its delta.
    reply.valueType = SyncAbsolute;
    reply.waitValueHi = alarm->trigger.testValue.high;
    reply.waitValueLo = alarm->trigger.testValue.low;
    reply.testType = alarm->trigger.testType;
    reply.deltaHi = alarm->delta.high;
    reply.deltaLo = alarm->delta.low;
    reply.events = alarm->events ? 1 : 0;
    reply.state = static_cast<CARD8>(alarm->state);
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length, reply.counter, reply.valueType);
        Swap32Field(reply.waitValueHi);
        SwapFields(reply.waitValueLo, reply.testType);
        Swap32Field(reply.deltaHi);
        SwapField(reply.deltaLo);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcSyncDestroyAlarm(ClientPtr client) {
    auto* req = RequestExactly<IdRequest>(client);
    if (!req) return BadLength;
    if (!LookupIDByType(req->id, RTAlarm)) {
        client->errorValue = req->id;
        return AlarmError();
    }
    // Runs FreeAlarm, which also sends the last event.
    FreeResource(req->id, ResourceTypeNone);
    return client->noClientException;
}

// The client named by a resource of it (None: the requester); BadMatch with
// the identifier as error value when there is none.
ClientPtr PriorityClient(ClientPtr client, XID id) {
    if (id == None) return client;
    ClientPtr owner = LookupClient(id, client);
    if (!owner) client->errorValue = id;
    return owner;
}

int ProcSyncSetPriority(ClientPtr client) {
    auto* req = RequestExactly<SetPriorityRequest>(client);
    if (!req) return BadLength;
    ClientPtr target = PriorityClient(client, req->id);
    if (!target) return BadMatch;
    if (target->priority != req->priority) {
        target->priority = req->priority;
        // Ends this round of the dispatcher, which picks its clients again
        // by priority.
        isItTimeToYield = TRUE;
        dispatchException = static_cast<char>(dispatchException | DE_PRIORITYCHANGE);
    }
    return client->noClientException;
}

int ProcSyncGetPriority(ClientPtr client) {
    auto* req = RequestExactly<IdRequest>(client);
    if (!req) return BadLength;
    ClientPtr target = PriorityClient(client, req->id);
    if (!target) return BadMatch;
    GetPriorityReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.priority = target->priority;
    if (client->swapped) {
        SwapField(reply.sequenceNumber);
        Swap32Field(reply.priority);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

// ---- Byte-swapped requests ------------------------------------------------------------

int SProcSyncSimple(ClientPtr client, ProcFunc handler, CARD32 words) {
    // The length comes first because the check after it needs it in the server's byte order. The
    // requests that come this way have no other field that needs swapping.
    SwapRequestLength(client);
    if (client->req_len != words) return BadLength;
    return handler(client);
}

// Swaps the request in place and then runs the ordinary handler on it. The length is checked
// before the fields are touched, so that a request that is too short has nothing beyond its end
// swapped.
int SProcSyncCounterValue(ClientPtr client, ProcFunc handler) {
    SwapRequestLength(client);
    auto* req = RequestExactly<CounterValueRequest>(client);
    if (!req) return BadLength;
    SwapFields(req->id, req->valueHi, req->valueLo);
    return handler(client);
}

int SProcSyncId(ClientPtr client, ProcFunc handler) {
    SwapRequestLength(client);
    auto* req = RequestExactly<IdRequest>(client);
    if (!req) return BadLength;
    SwapField(req->id);
    return handler(client);
}

int SProcSyncAwait(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestAtLeast<xReq>(client);
    if (!req) return BadLength;
    // The body is made of 32-bit words only, so it is swapped in one go; ProcSyncAwait checks
    // afterwards that it holds whole conditions.
    SwapLongs(reinterpret_cast<CARD32*>(req + 1), RequestTailBytes<xReq>(client) / 4);
    return ProcSyncAwait(client);
}

int SProcSyncAlarm(ClientPtr client, ProcFunc handler) {
    SwapRequestLength(client);
    auto* req = RequestAtLeast<AlarmRequest>(client);
    if (!req) return BadLength;
    SwapFields(req->id, req->valueMask);
    // High and low halves are separate 32-bit words, so the value list can be swapped without
    // looking at the mask.
    SwapLongs(reinterpret_cast<CARD32*>(req + 1), RequestTailBytes<AlarmRequest>(client) / 4);
    return handler(client);
}

int SProcSyncSetPriority(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestExactly<SetPriorityRequest>(client);
    if (!req) return BadLength;
    SwapField(req->id);
    Swap32Field(req->priority);
    return ProcSyncSetPriority(client);
}

}  // namespace

int ProcSyncDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorInitialize: return ProcSyncInitialize(client);
    case MinorListSystemCounters: return ProcSyncListSystemCounters(client);
    case MinorCreateCounter: return ProcSyncCreateCounter(client);
    case MinorSetCounter: return ProcSyncSetCounter(client);
    case MinorChangeCounter: return ProcSyncChangeCounter(client);
    case MinorQueryCounter: return ProcSyncQueryCounter(client);
    case MinorDestroyCounter: return ProcSyncDestroyCounter(client);
    case MinorAwait: return ProcSyncAwait(client);
    case MinorCreateAlarm: return ProcSyncCreateAlarm(client);
    case MinorChangeAlarm: return ProcSyncChangeAlarm(client);
    case MinorQueryAlarm: return ProcSyncQueryAlarm(client);
    case MinorDestroyAlarm: return ProcSyncDestroyAlarm(client);
    case MinorSetPriority: return ProcSyncSetPriority(client);
    case MinorGetPriority: return ProcSyncGetPriority(client);
    default: return BadRequest;
    }
}

int SProcSyncDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    // The word counts are the request sizes: 8 bytes for InitializeRequest are 2 words, and the 4
    // bytes of xReq in the next case are 1.
    case MinorInitialize: return SProcSyncSimple(client, ProcSyncInitialize, 2);
    case MinorListSystemCounters: return SProcSyncSimple(client, ProcSyncListSystemCounters, 1);
    case MinorCreateCounter: return SProcSyncCounterValue(client, ProcSyncCreateCounter);
    case MinorSetCounter: return SProcSyncCounterValue(client, ProcSyncSetCounter);
    case MinorChangeCounter: return SProcSyncCounterValue(client, ProcSyncChangeCounter);
    case MinorQueryCounter: return SProcSyncId(client, ProcSyncQueryCounter);
    case MinorDestroyCounter: return SProcSyncId(client, ProcSyncDestroyCounter);
    case MinorAwait: return SProcSyncAwait(client);
    case MinorCreateAlarm: return SProcSyncAlarm(client, ProcSyncCreateAlarm);
    case MinorChangeAlarm: return SProcSyncAlarm(client, ProcSyncChangeAlarm);
    case MinorQueryAlarm: return SProcSyncId(client, ProcSyncQueryAlarm);
    case MinorDestroyAlarm: return SProcSyncId(client, ProcSyncDestroyAlarm);
    case MinorSetPriority: return SProcSyncSetPriority(client);
    case MinorGetPriority: return SProcSyncId(client, ProcSyncGetPriority);
    default: return BadRequest;
    }
}

// ---- Registration ---------------------------------------------------------------------

void SyncResetProc(ExtensionEntryPtr) {
    Xfree(SysCounterList);
    // Null tells FreeCounter that the list is gone, and makes the next generation's Xrealloc start
    // a new one.
    SysCounterList = nullptr;
    // SyncExtensionInit makes a new counter type only when this is 0, so a type of the old
    // generation must not be left here.
    RTCounter = 0;
}

void SyncExtensionInit() {
    if (RTCounter == 0) RTCounter = CreateNewResourceType(FreeCounter);
    RTAlarm = CreateNewResourceType(FreeAlarm);
    RTAwait = CreateNewResourceType(FreeAwait);
    // The class bit is added only to a type that was really made; otherwise the result would not
    // be 0 and the test below would miss the failure. With it, awaits and event selections go when
    // their client closes, even if the client asked to retain its resources.
    if (RTAwait) RTAwait |= ResourceClassNeverRetain;
    RTAlarmClient = CreateNewResourceType(FreeAlarmClient);
    if (RTAlarmClient) RTAlarmClient |= ResourceClassNeverRetain;
    ExtensionEntryPtr extension = nullptr;
    if (RTCounter && RTAlarm && RTAwait && RTAlarmClient) {
        extension = AddExtension("SYNC", 2, 2, ProcSyncDispatch, SProcSyncDispatch, SyncResetProc, StandardMinorOpcode);
    }
    if (!extension) {
        ErrorF("Sync Extension %d.%d failed to Initialise\n", kMajorVersion, kMinorVersion);
        return;
    }
    SyncReqCode = static_cast<CARD32>(extension->majorOpcode);
    SyncEventBase = static_cast<CARD32>(extension->eventBase);
    SyncErrorBase = static_cast<CARD32>(extension->errorBase);
    // Registered for both event numbers, so that clients of the other byte order get their events
    // swapped.
    EventSwapVector[SyncEventBase + kCounterNotify] = SCounterNotifyEvent;
    EventSwapVector[SyncEventBase + kAlarmNotify] = SAlarmNotifyEvent;
    // Comes last because it creates a system counter, for which the counter type has to exist;
    // when the extension could not be added, no such counter is made.
    SyncInitServerTime();
}
