// Running request handlers in process, as the dispatcher hands them a
// request: the request put in the client's buffer with its length, the
// handler of the client's byte order, and what the client was sent back.
// The dispatcher's own count of requests (the sequence number) is the
// test's to move, as each test wants it.
#ifndef QZ_TESTS_UNIT_REQUEST_DRIVER_H
#define QZ_TESTS_UNIT_REQUEST_DRIVER_H

#include <algorithm>
#include <cstring>
#include <vector>

#include "dix.h"
#include "dixstruct.h"
#include "os.h"
#include "os_test_conn.h"

namespace requestdriver {

using ostest::Bytes;

// Hands client the request of units words at request, as the reader does,
// its error value cleared so the test reads what this request sets.
inline void HandRequest(ClientPtr client, void* request, CARD32 units) {
    client->requestBuffer = static_cast<char*>(request);
    client->req_len = units;
    client->errorValue = 0;
}

// Runs handler on the request of units words at request.
inline int RunRequest(ClientPtr client, ProcFunc handler, void* request, CARD32 units) {
    HandRequest(client, request, units);
    return handler(client);
}

// Runs handler on a request of whole words, as long as its words.
inline int RunRequest(ClientPtr client, ProcFunc handler, std::vector<CARD32>& words) {
    return RunRequest(client, handler, words.data(), static_cast<CARD32>(words.size()));
}

// Runs the request through the vector of the client's byte order, at the
// slot of its major opcode, as the dispatcher picks the handler.
inline int DispatchRequest(ClientPtr client, void* request, CARD32 units) {
    const auto major = *static_cast<const CARD8*>(request);
    return RunRequest(client, client->swapped ? SwappedProcVector[major] : ProcVector[major], request, units);
}

// The length field of a request header (bytes 2 and 3) in words, most
// significant byte first when mostSignificantFirst.
inline CARD32 LengthField(const Bytes& request, bool mostSignificantFirst) {
    return mostSignificantFirst ? request[2] << 8 | request[3] : request[3] << 8 | request[2];
}

// A copy of the request in whole words, zero-filled up to units words and
// one word past the longer of them and the bytes, as the reader's buffer
// holds a request with room behind it.
inline std::vector<CARD32> RequestWords(const Bytes& request, CARD32 units) {
    std::vector<CARD32> words(std::max<size_t>(units, (request.size() + 3) / 4) + 1, 0);
    std::memcpy(words.data(), request.data(), request.size());
    return words;
}

// Runs handler on a copy of the request bytes as a request of units words;
// the client's request pointer is cleared afterwards, the copy being gone.
inline int RunRequest(ClientPtr client, ProcFunc handler, const Bytes& request, CARD32 units) {
    std::vector<CARD32> words = RequestWords(request, units);
    const int result = RunRequest(client, handler, words.data(), units);
    client->requestBuffer = nullptr;
    return result;
}

// Everything the client of conn was sent: its output flushed, then what
// its peer reads.
inline Bytes Answer(ostest::TestClient& conn) {
    FlushAllOutput();
    return conn.Receive(0);
}

}  // namespace requestdriver

#endif
