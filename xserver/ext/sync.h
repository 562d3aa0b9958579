// SYNC 3.0: counters and the triggers that watch them, the server-time
// system counter, alarms, await blocks and client priorities.
#ifndef QZ_XSERVER_EXT_SYNC_H
#define QZ_XSERVER_EXT_SYNC_H

#include "client_records.h"
#include "extension_records.h"
#include "basic_types.h"
#include "resource_records.h"

// ---- Values --------------------------------------------------------------------------

// A 64-bit signed counter value held as two words: high carries the sign.
struct SyncValue {
    INT32 high;
    CARD32 low;
};

constexpr SyncValue kSyncMaxValue{0x7FFFFFFF, 0xFFFFFFFFu};
constexpr SyncValue kSyncMinValue{static_cast<INT32>(0x80000000u), 0};

[[nodiscard]] constexpr bool SyncValueLessThan(SyncValue a, SyncValue b) {
    return a.high < b.high || (a.high == b.high && a.low < b.low);
}
[[nodiscard]] constexpr bool SyncValueEqual(SyncValue a, SyncValue b) {
    return a.high == b.high && a.low == b.low;
}
[[nodiscard]] constexpr bool SyncValueGreaterOrEqual(SyncValue a, SyncValue b) {
    return !SyncValueLessThan(a, b);
}
[[nodiscard]] constexpr bool SyncValueIsNegative(SyncValue a) {
    return a.high < 0;
}
// a + b; overflow is set when the signed 64-bit sum is not representable.
[[nodiscard]] constexpr SyncValue SyncValueAdd(SyncValue a, SyncValue b, bool* overflow) {
    SyncValue sum{};
    sum.low = a.low + b.low;
    const CARD32 carry = sum.low < a.low ? 1u : 0u;
    sum.high = static_cast<INT32>(static_cast<CARD32>(a.high) + static_cast<CARD32>(b.high) + carry);
    *overflow = (a.high < 0) == (b.high < 0) && (sum.high < 0) != (a.high < 0);
    return sum;
}
[[nodiscard]] constexpr int64_t SyncValueToInt64(SyncValue v) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<CARD32>(v.high)) << 32) | v.low);
}
[[nodiscard]] constexpr SyncValue SyncValueFromInt64(int64_t v) {
    const auto bits = static_cast<uint64_t>(v);
    return SyncValue{static_cast<INT32>(static_cast<CARD32>(bits >> 32)), static_cast<CARD32>(bits)};
}

// ---- Records -------------------------------------------------------------------------

struct SyncCounterRecord;
struct SyncTriggerRecord;
struct SyncSystemCounterRecord;

struct SyncTriggerListEntry {
    SyncTriggerRecord* trigger;
    SyncTriggerListEntry* next;
    SyncTriggerListEntry* prev;  // toward the head; null for the head
};

enum SyncValueType : CARD32 { SyncAbsolute = 0, SyncRelative = 1 };
enum SyncTestType : CARD32 {
    SyncPositiveTransition = 0,
    SyncNegativeTransition = 1,
    SyncPositiveComparison = 2,
    SyncNegativeComparison = 3,
};

struct SyncCounterRecord {
    ClientPtr client;  // creator; null for a system counter
    XID id;
    SyncValue value;
    SyncTriggerListEntry* triggers;  // newest first
    CARD32 beingDestroyed;
    SyncSystemCounterRecord* system;
};

using SyncCheckProc = bool (*)(SyncTriggerRecord* trigger, SyncValue oldValue);
using SyncTriggerProc = void (*)(SyncTriggerRecord* trigger);

struct SyncTriggerRecord {
    SyncCounterRecord* counter;
    SyncValue waitValue;
    CARD32 valueType;
    CARD32 testType;
    SyncValue testValue;
    SyncCheckProc check;
    SyncTriggerProc fired;
    SyncTriggerProc counterDestroyed;
    // The entry that lists it on its counter, null while unlisted: a trigger
    // leaves its counter without a search of the list.
    SyncTriggerListEntry* entry;
};

using SyncQueryProc = void (*)(SyncCounterRecord* counter, SyncValue* value);
using SyncBracketsProc = void (*)(SyncCounterRecord* counter, SyncValue* less, SyncValue* greater);

enum SyncCounterKind : CARD32 {
    SyncCounterNeverChanges = 0,
    SyncCounterNeverIncreases = 1,
    SyncCounterNeverDecreases = 2,
    SyncCounterUnrestricted = 3,
};

struct SyncSystemCounterRecord {
    const char* name;  // not copied
    SyncValue resolution;
    SyncValue bracketGreater;
    SyncValue bracketLess;
    CARD32 kind;
    SyncQueryProc query;
    SyncBracketsProc brackets;
    // Triggers left since the brackets were last worked out: they are
    // worked out once, before their owner next reads them, however many
    // triggers went meanwhile (a client's disconnect frees all its alarms).
    Bool bracketsStale;
};

enum SyncAlarmState : CARD32 { SyncAlarmActive = 0, SyncAlarmInactive = 1, SyncAlarmDestroyed = 2 };

struct SyncAlarmClientEntry {
    ClientPtr client;
    XID deleteId;
    SyncAlarmClientEntry* next;
};

struct SyncAlarmRecord {
    SyncTriggerRecord trigger;  // first: its address is the alarm's
    ClientPtr client;
    XID alarmId;
    SyncValue delta;
    CARD32 events;
    CARD32 state;
    SyncAlarmClientEntry* eventClients;
};

struct SyncAwaitHeader {
    ClientPtr client;
    XID deleteId;
    CARD32 count;
};

struct SyncAwaitRecord {
    SyncTriggerRecord trigger;  // first
    SyncValue eventThreshold;
    SyncAwaitHeader* header;
};

// One slot of an await block: slot 0 is the header, the others conditions.
union SyncAwaitBlock {
    SyncAwaitHeader header;
    SyncAwaitRecord await;
};

// ---- Globals -------------------------------------------------------------------------

extern RESTYPE RTCounter;
extern RESTYPE RTAlarm;
extern RESTYPE RTAwait;
extern RESTYPE RTAlarmClient;
extern SyncCounterRecord** SysCounterList;
extern int SyncNumSystemCounters;
extern CARD32 SyncReqCode;
extern CARD32 SyncEventBase;
extern CARD32 SyncErrorBase;
extern SyncValue Now;
extern SyncCounterRecord* ServertimeCounter;
extern SyncValue* pnext_time;

// ---- Counters and triggers -------------------------------------------------------------

[[nodiscard]] bool SyncCheckTriggerPositiveTransition(SyncTriggerRecord* trigger, SyncValue oldValue);
[[nodiscard]] bool SyncCheckTriggerNegativeTransition(SyncTriggerRecord* trigger, SyncValue oldValue);
[[nodiscard]] bool SyncCheckTriggerPositiveComparison(SyncTriggerRecord* trigger, SyncValue oldValue);
[[nodiscard]] bool SyncCheckTriggerNegativeComparison(SyncTriggerRecord* trigger, SyncValue oldValue);

// A counter registered under id for client (null: a system counter's);
// null when it cannot be made or registered.
SyncCounterRecord* SyncCreateCounter(ClientPtr client, XID id, SyncValue initial);
SyncCounterRecord* SyncCreateSystemCounter(const char* name, SyncValue initial, SyncValue resolution, CARD32 kind,
                                           SyncQueryProc query, SyncBracketsProc brackets);
void SyncDestroySystemCounter(SyncCounterRecord* counter);
// Stores the new value and fires every trigger whose test now holds.
void SyncChangeCounter(SyncCounterRecord* counter, SyncValue newValue);
// Checks and applies the trigger part named by changes (1 counter, 2 value
// type, 4 value, 8 test type); Success or an error with errorValue set.
[[nodiscard]] int SyncInitTrigger(ClientPtr client, SyncTriggerRecord* trigger, XID counterId, Mask changes);
[[nodiscard]] int SyncAddTriggerToCounter(SyncTriggerRecord* trigger);
void SyncDeleteTriggerFromCounter(SyncTriggerRecord* trigger);
void SyncComputeBracketValues(SyncCounterRecord* counter, Bool startOver);
int FreeCounter(pointer value, XID id);

// Reads the millisecond clock into Now, counting its wraps in the high word.
void SyncUpdateServerTime(CARD32 reading);

// ---- Alarms and awaits ---------------------------------------------------------------

[[nodiscard]] int SyncChangeAlarmAttributes(ClientPtr client, SyncAlarmRecord* alarm, Mask mask, const CARD32* values,
                                            size_t valueCount);
[[nodiscard]] int SyncEventSelectForAlarm(SyncAlarmRecord* alarm, ClientPtr client, Bool wantEvents);
void SyncAlarmTriggerFired(SyncTriggerRecord* trigger);
void SyncAlarmCounterDestroyed(SyncTriggerRecord* trigger);
void SyncSendAlarmNotifyEvents(SyncAlarmRecord* alarm);
void SyncAwaitTriggerFired(SyncTriggerRecord* trigger);
void SyncSendCounterNotifyEvents(ClientPtr client, SyncAwaitRecord** conditions, int n);
int FreeAlarm(pointer value, XID id);
int FreeAlarmClient(pointer value, XID id);
int FreeAwait(pointer value, XID id);
void SCounterNotifyEvent(xEvent* from, xEvent* to);
void SAlarmNotifyEvent(xEvent* from, xEvent* to);

// ---- Extension -----------------------------------------------------------------------

int ProcSyncDispatch(ClientPtr client);
int SProcSyncDispatch(ClientPtr client);
void SyncResetProc(ExtensionEntryPtr extension);

// Registers the extension SYNC, once per server generation.
void SyncExtensionInit();

#endif
