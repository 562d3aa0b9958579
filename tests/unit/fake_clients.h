// Client records for in-process tests and benchmarks: each record fresh,
// running, with its index and resource-id bits, and standing in the
// client table at its index.
#ifndef QZ_TESTS_UNIT_FAKE_CLIENTS_H
#define QZ_TESTS_UNIT_FAKE_CLIENTS_H

#include "core_services.h"

inline void InstallFakeClients(ClientRecord* records, int count) {
    for (int i = 0; i < count; i++) {
        records[i] = ClientRecord{};
        records[i].index = i;
        records[i].clientAsMask = CLIENT_BITS(i);
        records[i].clientState = ClientStateRunning;
        clients[i] = &records[i];
    }
}

#endif
