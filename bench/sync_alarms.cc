// One SYNC ChangeCounter under N alarms of one client on one counter,
// alarm i waiting for i mod 100 with delta 1 (the hostile client's case):
// every change fires all N alarms and moves each past the counter. The
// figure is the time per request and per alarm fired, beside a memset of
// the AlarmNotify bytes the change sends (32 per alarm) in the same run.
// The events go through the event callback into a buffer, as the output
// buffer would take them; the server-time counter's tick is measured the
// same way, its alarms on SERVERTIME.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core_services.h"
#include "dix/extensions.h"
#include "dix/resources.h"
#include "event_records.h"
#include "ext/sync.h"
#include "operating_system.h"
#include "resource_records.h"
#include "../tests/unit/fake_clients.h"

namespace {

constexpr int kClients = 2;
ClientRecord records[kClients];
std::vector<CARD32> request;

// The AlarmNotify events, copied out as the output buffer would take them.
std::vector<xEvent> sent;
size_t sentCount = 0;

void TakeEvents(CallbackListPtr*, pointer, pointer data) {
    auto* info = static_cast<EventInfoRec*>(data);
    for (int i = 0; i < info->count; i++) {
        if (sentCount >= sent.size()) sentCount = 0;
        std::memcpy(&sent[sentCount++], &info->events[i], sizeof(xEvent));
    }
}

bool BeginGeneration() {
    serverGeneration++;
    sentCount = 0;
    InitBlockAndWakeupHandlers();
    serverClient = &records[0];
    InstallFakeClients(records, kClients);
    for (int i = 0; i < kClients; i++) {
        if (!InitClientResources(&records[i])) return false;
    }
    currentMaxClients = kClients;
    SyncExtensionInit();
    return SyncReqCode != 0 && AddCallback(&EventCallback, TakeEvents, nullptr);
}

void EndGeneration() {
    DeleteCallbackList(&EventCallback);
    CloseDownExtensions();
    FreeAllResources();
    for (int i = 0; i < kClients; i++) clients[i] = nullptr;
    serverClient = nullptr;
    currentMaxClients = 0;
    InitBlockAndWakeupHandlers();
}

// Runs one SYNC request of client 1, as the dispatcher would.
int Run(int minor, std::vector<CARD32> body) {
    request.assign(1, 0);
    request.insert(request.end(), body.begin(), body.end());
    auto* bytes = reinterpret_cast<unsigned char*>(request.data());
    bytes[0] = static_cast<unsigned char>(SyncReqCode);
    bytes[1] = static_cast<unsigned char>(minor);
    const auto length = static_cast<CARD16>(request.size());
    std::memcpy(bytes + 2, &length, 2);
    ClientPtr client = &records[1];
    client->requestBuffer = reinterpret_cast<char*>(request.data());
    client->req_len = static_cast<CARD32>(request.size());
    return ProcVector[SyncReqCode](client);
}

// N alarms waiting for i mod 100, PositiveComparison, delta 1, events on.
bool CreateAlarms(CARD32 counter, int n) {
    for (int i = 0; i < n; i++) {
        const CARD32 id = records[1].clientAsMask | static_cast<CARD32>(0x100 + i);
        const auto value = static_cast<CARD32>(i % 100);
        if (Run(8, {id, 0x3F, counter, SyncAbsolute, 0, value, SyncPositiveComparison, 0, 1, 1}) != Success) {
            return false;
        }
    }
    return true;
}

void PerAlarm(benchmark::State& state, int alarms) {
    const double requests = static_cast<double>(state.iterations());
    state.counters["ms_per_request"] =
        benchmark::Counter(requests * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_alarm"] =
        benchmark::Counter(requests * alarms * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Args: the number of alarms; 0 for a client's counter changed by
// ChangeCounter, 1 for the server-time counter's tick.
void ChangeUnderAlarms(benchmark::State& state) {
    const int alarms = static_cast<int>(state.range(0));
    const bool servertime = state.range(1) != 0;
    if (!BeginGeneration()) {
        state.SkipWithError("no SYNC generation");
        return;
    }
    sent.assign(static_cast<size_t>(alarms), xEvent{});
    const CARD32 counter =
        servertime ? (ServertimeCounter ? ServertimeCounter->id : None) : records[1].clientAsMask | 1;
    if ((!servertime && Run(2, {counter, 0, 0}) != Success) || counter == None || !CreateAlarms(counter, alarms)) {
        state.SkipWithError("set-up refused");
        EndGeneration();
        return;
    }
    // The server time is moved far ahead of the clock, so that only the
    // bench moves it.
    SyncValue now = SyncValueFromInt64(int64_t{1} << 40);
    for (auto _ : state) {
        sentCount = 0;
        if (servertime) {
            now.low += 100;
            SyncChangeCounter(ServertimeCounter, now);
        } else {
            Run(4, {counter, 0, 100});
        }
        benchmark::ClobberMemory();
    }
    if (sentCount != static_cast<size_t>(alarms)) state.SkipWithError("not every alarm fired");
    PerAlarm(state, alarms);
    EndGeneration();
}
BENCHMARK(ChangeUnderAlarms)
    ->ArgsProduct({{1000, 4000, 16000, 64000}, {0}})
    ->ArgsProduct({{1000, 16000}, {1}})
    ->ArgNames({"alarms", "servertime"})
    ->Unit(benchmark::kMillisecond);

// The physical limit beside them: writing the events' bytes once.
void MemsetEvents(benchmark::State& state) {
    const auto alarms = static_cast<size_t>(state.range(0));
    sent.assign(alarms, xEvent{});
    for (auto _ : state) {
        std::memset(sent.data(), 1, alarms * sizeof(xEvent));
        benchmark::ClobberMemory();
    }
    PerAlarm(state, static_cast<int>(alarms));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * alarms * sizeof(xEvent)));
}
BENCHMARK(MemsetEvents)->Arg(1000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
