// Running request handlers in process, as the dispatcher hands them a
// request: the request's bytes in either byte order, the request put in the
// client's buffer with its length, the handler of the client's byte order,
// and what the client was sent back.
// The dispatcher's own count of requests (the sequence number) is the
// test's to move, as each test wants it.
#ifndef QZ_TESTS_UNIT_REQUEST_DRIVER_H
#define QZ_TESTS_UNIT_REQUEST_DRIVER_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core_services.h"
#include "client_records.h"
#include "operating_system.h"
#include "os_test_conn.h"

namespace requestdriver {

using ostest::Bytes;

// Bytes of a request or reply in one byte order, most significant byte
// first when msb.
struct Wire {
    bool msb;
    Bytes out;

    explicit Wire(bool msb_first) : msb(msb_first) {}
    Wire& u8(unsigned v) {
        out.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    Wire& u16(unsigned v) { return msb ? u8(v >> 8).u8(v) : u8(v).u8(v >> 8); }
    Wire& u32(CARD32 v) { return msb ? u16(v >> 16).u16(v & 0xFFFF) : u16(v & 0xFFFF).u16(v >> 16); }
    // The request header: opcode, data byte, length in words.
    Wire& head(unsigned opcode, unsigned units, unsigned data = 0) { return u8(opcode).u8(data).u16(units); }
    // Bytes as they are, in either order (no swapper may touch them).
    Wire& raw(const Bytes& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Wire& text(const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        return *this;
    }
    Wire& zeros(size_t n) {
        out.insert(out.end(), n, 0);
        return *this;
    }
    // Zeros up to a whole word.
    Wire& pad() { return zeros((4 - out.size() % 4) % 4); }
    // The request written so far, padded to a whole word, with the 16-bit
    // length field of its header (bytes 2 and 3) set to its size in words.
    Bytes done() {
        pad();
        const size_t units = out.size() / 4;
        out[msb ? 2 : 3] = static_cast<unsigned char>(units >> 8);
        out[msb ? 3 : 2] = static_cast<unsigned char>(units);
        return out;
    }
};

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
