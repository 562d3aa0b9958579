// The dispatch loop, the lookup caches, replies, the selection table and
// the server grab. The operations the OS layer calls are declared in core_services.h;
// the client table and connection setup are in dix/clients.h, included here
// for the units that reach them through the dispatcher.
#ifndef QZ_XSERVER_DIX_DISPATCH_H
#define QZ_XSERVER_DIX_DISPATCH_H

#include <cstddef>
#include <cstdint>

#include "core_services.h"
#include "dix/clients.h"

// The largest request the dispatcher executes, in bytes: 0xFFFFF four-byte
// units, the BIG-REQUESTS maximum. Longer ones are answered with BadLength.
constexpr int kMaxRequestBytes = 0x3FFFFC;

// Who may be read while a client holds the server grab.
enum GrabStateValue {
    GrabNone = 0,
    GrabActive = 1,
    GrabKickout = 2,  // the grab just started: abandon the ready list and wait again
};
extern int grabState;
extern ClientPtr grabClient;

// Ends the server grab held by client.
void UngrabServer(ClientPtr client);

// Empties the selection table; the dispatch loop calls it once per generation.
void InitSelections();
// Drops the selection ownership of a closing client.
void DeleteClientFromAnySelections(ClientPtr client);

// Writes a reply head built in the server's byte order: through the
// reply-swap entry of the current request's major opcode for a
// byte-swapped client (which swaps it in place), as it is otherwise.
void WriteReplyToClient(ClientPtr client, int size, void* reply);

// The current request as its fixed record T when the request is exactly
// that long (in four-byte units), else null. The reader keeps requests on
// word boundaries.
template <typename T>
T* RequestExactly(ClientPtr client) {
    static_assert(sizeof(T) % 4 == 0, "requests are whole words");
    if (client->req_len != sizeof(T) / 4) return nullptr;
    return reinterpret_cast<T*>(client->requestBuffer);
}

// The current request's fixed record T when the request holds at least
// that much (a list or string may follow), else null.
template <typename T>
T* RequestAtLeast(ClientPtr client) {
    static_assert(sizeof(T) % 4 == 0, "requests are whole words");
    if (client->req_len < sizeof(T) / 4) return nullptr;
    return reinterpret_cast<T*>(client->requestBuffer);
}

// The current request's fixed record T when the request is exactly T and
// bytes more (a string or list the fixed part counts), padded to whole
// words, else null. The length is computed in 64 bits, so no count from a
// client wraps it.
template <typename T>
T* RequestWithBytes(ClientPtr client, std::uint64_t bytes) {
    static_assert(sizeof(T) % 4 == 0, "requests are whole words");
    if (client->req_len != (sizeof(T) + bytes + 3) / 4) return nullptr;
    return reinterpret_cast<T*>(client->requestBuffer);
}

// The bytes of the current request after its fixed record T; the request
// holds at least T (RequestAtLeast passed).
template <typename T>
std::size_t RequestTailBytes(ClientPtr client) {
    return std::size_t{client->req_len} * 4 - sizeof(T);
}

#endif
