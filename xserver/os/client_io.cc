#include "os/client_io.h"

#include <sys/uio.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core_services.h"
#include "os/output_limits.h"

fd_set ClientsWriteBlocked;
fd_set OutputPending;
fd_set OutputHeldClients;
Bool AnyClientsWriteBlocked = FALSE;
Bool NewOutputPending = FALSE;
Bool CriticalOutputPending = FALSE;
int clientsPastOutputLimit = 0;

namespace {

ConnectionInputBuffer* FreeInputs = nullptr;
ConnectionOutputBuffer* FreeOutputs = nullptr;
// The connection whose input buffer became empty at its last read; another
// client's next read takes the buffer back.
ClientConnection* AvailableInput = nullptr;
// Requests read since the last yield or give-up.
int timesThisConnection = 0;
// Connections whose output has been above the soft limit since their
// last judgement; while there are any, the wait wakes for their deadline.
int clientsOverSoftLimit = 0;

constexpr int padlength[4] = {0, 3, 2, 1};
constexpr size_t kHeaderBytes = 4;     // opcode, data byte, 16-bit length
constexpr size_t kBigHeaderBytes = 8;  // the same with length 0, then a 32-bit length
constexpr char padBytes[3] = {0, 0, 0};

// ---- Yields ---------------------------------------------------------------------

void Yield() {
    isItTimeToYield = TRUE;
    timesThisConnection = 0;
}

void YieldWithoutInput(const ClientConnection* oc) {
    Yield();
    FdSetRemove(&ClientsWithInput, oc->fd);
}

int GiveUp() {
    timesThisConnection = 0;
    return -1;
}

// ---- Wire fields in the client's byte order ------------------------------------------

// Fields are decoded byte by byte in the client's order: most significant
// byte first when big is set.
CARD32 Read16(const char* p, bool big) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return big ? (CARD32{b[0]} << 8 | b[1]) : (CARD32{b[1]} << 8 | b[0]);
}

void Write32(char* p, CARD32 value, bool big) {
    auto* b = reinterpret_cast<unsigned char*>(p);
    for (int i = 0; i < 4; i++) {
        const int shift = big ? 24 - 8 * i : 8 * i;
        b[i] = static_cast<unsigned char>(value >> shift);
    }
}

// A swapped client sends the opposite of this host's byte order.
bool ClientIsBigEndian(const ClientRecord* client) {
    constexpr bool kHostIsBig = std::endian::native == std::endian::big;
    return client->swapped ? !kHostIsBig : kHostIsBig;
}

// ---- Buffer lists -------------------------------------------------------------------

void FreeInputBuffer(ConnectionInputBuffer* ci) {
    Xfree(ci->buffer);
    Xfree(ci);
}

void FreeOutputBuffer(ConnectionOutputBuffer* co) {
    Xfree(co->buf);
    Xfree(co);
}

// A buffer that grew large is freed; a normal one goes on the free list.
void RecycleInputBuffer(ConnectionInputBuffer* ci) {
    if (ci->size > kBufferKeepLimit) {
        FreeInputBuffer(ci);
        return;
    }
    ci->bufptr = ci->buffer;
    ci->bufcnt = 0;
    ci->lenLastReq = 0;
    ci->next = FreeInputs;
    FreeInputs = ci;
}

void RecycleOutputBuffer(ConnectionOutputBuffer* co) {
    if (co->size > kBufferKeepLimit) {
        FreeOutputBuffer(co);
        return;
    }
    co->count = co->start = 0;
    co->next = FreeOutputs;
    FreeOutputs = co;
}

// Takes the input buffer back from the connection that left it empty,
// unless that connection is oc, and clears the mark in either case: once
// oc reads again its buffer may fill, and a mark left on it would let the
// next reader recycle bytes oc has not yet handled.
void ReclaimAvailableInput(const ClientConnection* oc) {
    if (!AvailableInput) return;
    if (AvailableInput != oc) {
        if (ConnectionInputBuffer* ci = AvailableInput->input) {
            AvailableInput->input = nullptr;
            RecycleInputBuffer(ci);
        }
    }
    AvailableInput = nullptr;
}

// The connection's input buffer, taken from the free list or made; none
// when there is no memory.
ConnectionInputBuffer* InputBufferOf(ClientConnection* oc) {
    if (oc->input) return oc->input;
    ConnectionInputBuffer* ci = FreeInputs;
    if (ci) {
        FreeInputs = ci->next;
        ci->next = nullptr;
    } else {
        ci = AllocateInputBuffer();
        if (!ci) return nullptr;
    }
    oc->input = ci;
    return ci;
}

// A closing connection leaves the output-limit counts.
void ForgetOutputLimits(ClientConnection* oc) {
    if (oc->past_output_limit) {
        oc->past_output_limit = false;
        clientsPastOutputLimit--;
    }
    if (oc->output_limits.overSoft) {
        oc->output_limits.overSoft = false;
        clientsOverSoftLimit--;
    }
}

void CloseTransportAfterFailure(ClientPtr client, ClientConnection* oc) {
    if (oc->trans_conn) {
        _XSERVTransDisconnect(oc->trans_conn);
        _XSERVTransClose(oc->trans_conn);
        oc->trans_conn = nullptr;
    }
    MarkClientException(client);
}

// ---- Framing ------------------------------------------------------------------------

enum class Header { Complete, Missing };

struct Framed {
    Header header;
    bool big;
    uint64_t units;  // request length in four-byte units, header included
};

// Reads the length of the request at p (gotnow bytes held). A big request
// (length field 0, BIG-REQUESTS on) carries its 32-bit length in bytes 4-7.
Framed FrameRequest(const ClientRecord* client, const char* p, size_t gotnow) {
    const bool big = ClientIsBigEndian(client);
    if (gotnow < kHeaderBytes) return {Header::Missing, false, 1};
    const CARD32 units = Read16(p + 2, big);
    if (units != 0 || !client->big_requests) return {Header::Complete, false, units};
    if (gotnow < kBigHeaderBytes) return {Header::Missing, true, 2};
    return {Header::Complete, true, Read32(p + 4, big)};
}

// Whether the r bytes at p hold one complete request.
bool HoldsCompleteRequest(const ClientRecord* client, const char* p, size_t r) {
    if (r < kHeaderBytes) return false;
    const bool big = ClientIsBigEndian(client);
    const uint64_t units = Read16(p + 2, big);
    if (units != 0) return r >= units * 4;
    if (!client->big_requests || r < kBigHeaderBytes) return false;
    return r >= uint64_t{Read32(p + 4, big)} * 4;
}

}  // namespace

CARD32 Read32(const char* p, bool big) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    if (big) return CARD32{b[0]} << 24 | CARD32{b[1]} << 16 | CARD32{b[2]} << 8 | b[3];
    return CARD32{b[3]} << 24 | CARD32{b[2]} << 16 | CARD32{b[1]} << 8 | b[0];
}

// ============================================================================
// Buffers
// ============================================================================

ConnectionInputBuffer* AllocateInputBuffer() {
    auto* ci = static_cast<ConnectionInputBuffer*>(Xalloc(sizeof(ConnectionInputBuffer)));
    if (!ci) return nullptr;
    ci->buffer = static_cast<char*>(Xalloc(kBufferSize));
    if (!ci->buffer) {
        Xfree(ci);
        return nullptr;
    }
    ci->next = nullptr;
    ci->size = kBufferSize;
    ci->bufptr = ci->buffer;
    ci->bufcnt = 0;
    ci->lenLastReq = 0;
    return ci;
}

ConnectionOutputBuffer* AllocateOutputBuffer() {
    auto* co = static_cast<ConnectionOutputBuffer*>(Xalloc(sizeof(ConnectionOutputBuffer)));
    if (!co) return nullptr;
    co->buf = static_cast<unsigned char*>(Xalloc(kBufferSize));
    if (!co->buf) {
        Xfree(co);
        return nullptr;
    }
    co->next = nullptr;
    co->size = kBufferSize;
    co->count = 0;
    co->start = 0;
    return co;
}

void FreeOsBuffers(ClientConnection* oc) {
    if (AvailableInput == oc) AvailableInput = nullptr;
    ForgetOutputLimits(oc);
    if (ConnectionInputBuffer* ci = oc->input) {
        oc->input = nullptr;
        if (FreeInputs) {
            FreeInputBuffer(ci);
        } else {
            ci->next = nullptr;
            ci->bufptr = ci->buffer;
            ci->bufcnt = 0;
            ci->lenLastReq = 0;
            FreeInputs = ci;
        }
    }
    if (ConnectionOutputBuffer* co = oc->output) {
        oc->output = nullptr;
        if (FreeOutputs) {
            FreeOutputBuffer(co);
        } else {
            co->next = nullptr;
            co->count = co->start = 0;
            FreeOutputs = co;
        }
    }
}

void ResetOsBuffers() {
    while (ConnectionInputBuffer* ci = FreeInputs) {
        FreeInputs = ci->next;
        FreeInputBuffer(ci);
    }
    while (ConnectionOutputBuffer* co = FreeOutputs) {
        FreeOutputs = co->next;
        FreeOutputBuffer(co);
    }
}

// ============================================================================
// Request input
// ============================================================================

int ReadRequestFromClient(ClientPtr client) {
    ClientConnection* oc = client->osPrivate;
    if (!oc || oc->past_output_limit) return GiveUp();
    // Too much unsent output: no request is read until it drains; the
    // requests already received stay where they are.
    if (FdSetHas(&OutputHeldClients, oc->fd)) {
        Yield();
        return 0;
    }

    ReclaimAvailableInput(oc);
    ConnectionInputBuffer* ci = InputBufferOf(oc);
    if (!ci) return GiveUp();

    // The request returned last time is consumed now.
    ci->bufptr += ci->lenLastReq;
    size_t gotnow = static_cast<size_t>(ci->bufcnt - (ci->bufptr - ci->buffer));

    Framed framed = FrameRequest(client, ci->bufptr, gotnow);
    // A big request shorter than its own 8-byte header has no sound
    // length: the connection is closed.
    if (framed.header == Header::Complete && framed.big && framed.units < 2) return GiveUp();
    // In 64 bits: every 32-bit length above the limit compares as larger.
    uint64_t needed = framed.units * 4;

    if (gotnow < needed) {
        ci->lenLastReq = 0;
        if (needed > kMaxReadRequestBytes) return GiveUp();

        const size_t offset = static_cast<size_t>(ci->bufptr - ci->buffer);
        if (gotnow == 0 || offset + needed > static_cast<size_t>(ci->size)) {
            // Move what is held to the start, growing the storage for a
            // request larger than it.
            if (gotnow > 0 && offset > 0) std::memmove(ci->buffer, ci->bufptr, gotnow);
            if (needed > static_cast<size_t>(ci->size)) {
                auto* grown = static_cast<char*>(Xrealloc(ci->buffer, needed));
                if (!grown) return GiveUp();
                ci->buffer = grown;
                ci->size = static_cast<int>(needed);
            }
            ci->bufptr = ci->buffer;
            ci->bufcnt = static_cast<int>(gotnow);
        }

        if (!oc->trans_conn) return GiveUp();
        const int result = _XSERVTransRead(oc->trans_conn, ci->buffer + ci->bufcnt, ci->size - ci->bufcnt);
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            YieldWithoutInput(oc);
            return 0;
        }
        if (result <= 0) return GiveUp();  // end of file or a read error
        ci->bufcnt += result;
        gotnow += static_cast<size_t>(result);

        // Shrink a buffer that grew for a huge request once it is consumed.
        if (ci->size > kBufferKeepLimit && ci->bufcnt < kBufferSize && needed < kBufferSize) {
            const ptrdiff_t at = ci->bufptr - ci->buffer;
            if (auto* shrunk = static_cast<char*>(Xrealloc(ci->buffer, kBufferSize))) {
                ci->buffer = shrunk;
                ci->size = kBufferSize;
            }
            ci->bufptr = ci->buffer + at;
        }

        if (framed.header == Header::Missing && gotnow >= needed) {
            framed = FrameRequest(client, ci->bufptr, gotnow);
            if (framed.header == Header::Complete && framed.big && framed.units < 2) return GiveUp();
            needed = framed.units * 4;
            // Too long to ever be served: close now rather than at the next read.
            if (needed > kMaxReadRequestBytes) return GiveUp();
        }
        if (gotnow < needed) {
            YieldWithoutInput(oc);
            return 0;
        }
    }

    client->req_len = static_cast<CARD32>(framed.units);
    // A zero length that is not a big request: the handler sees a request
    // of length 0 (and answers BadLength); the reader moves past its header.
    if (needed == 0) needed = kHeaderBytes;
    ci->lenLastReq = static_cast<int>(needed);

    // Is another complete request behind this one?
    const size_t rest = gotnow - needed;
    if (HoldsCompleteRequest(client, ci->bufptr + needed, rest)) {
        FdSetAdd(&ClientsWithInput, oc->fd);
    } else {
        if (rest == 0) AvailableInput = oc;
        YieldWithoutInput(oc);
    }

    if (++timesThisConnection >= kMaxTimesPerTurn) Yield();

    if (framed.big) {
        // Fold the big header: the 4 header bytes move over the 32-bit
        // length, so handlers see an ordinary header with length field 0.
        std::memmove(ci->bufptr + 4, ci->bufptr, 4);
        ci->bufptr += 4;
        ci->lenLastReq -= 4;
        client->req_len -= 1;
    }
    client->requestBuffer = ci->bufptr;
    return static_cast<int>(needed);
}

Bool InsertFakeRequest(ClientPtr client, const char* data, int count) {
    ClientConnection* oc = client->osPrivate;
    if (!oc || count < 0) return FALSE;

    ReclaimAvailableInput(oc);
    ConnectionInputBuffer* ci = InputBufferOf(oc);
    if (!ci) return FALSE;

    ci->bufptr += ci->lenLastReq;
    ci->lenLastReq = 0;
    const size_t gotnow = static_cast<size_t>(ci->bufcnt - (ci->bufptr - ci->buffer));
    const size_t total = gotnow + static_cast<size_t>(count);
    if (total > static_cast<size_t>(INT32_MAX)) return FALSE;

    if (total > static_cast<size_t>(ci->size)) {
        const ptrdiff_t at = ci->bufptr - ci->buffer;
        auto* grown = static_cast<char*>(Xrealloc(ci->buffer, total));
        if (!grown) return FALSE;
        ci->buffer = grown;
        ci->size = static_cast<int>(total);
        ci->bufptr = ci->buffer + at;
    }
    const ptrdiff_t room = ci->bufptr - ci->buffer;  // free space before the read position
    if (count > room) {
        const ptrdiff_t shift = count - room;
        std::memmove(ci->bufptr + shift, ci->bufptr, gotnow);
        ci->bufptr += shift;
        ci->bufcnt += static_cast<int>(shift);
    }
    ci->bufptr -= count;
    std::memcpy(ci->bufptr, data, static_cast<size_t>(count));

    if (total >= kHeaderBytes && total >= Read16(ci->bufptr + 2, ClientIsBigEndian(client)) * size_t{4}) {
        FdSetAdd(&ClientsWithInput, oc->fd);
    } else {
        YieldWithoutInput(oc);
    }
    return TRUE;
}

void ResetCurrentRequest(ClientPtr client) {
    ClientConnection* oc = client->osPrivate;
    if (!oc) return;
    ConnectionInputBuffer* ci = oc->input;
    if (!ci) return;
    if (AvailableInput == oc) AvailableInput = nullptr;
    ci->lenLastReq = 0;

    const size_t gotnow = static_cast<size_t>(ci->bufcnt - (ci->bufptr - ci->buffer));
    if (gotnow < kHeaderBytes) {
        YieldWithoutInput(oc);
        return;
    }
    const bool big = ClientIsBigEndian(client);
    const CARD32 units = Read16(ci->bufptr + 2, big);
    bool covered;
    if (units == 0 && client->big_requests && ci->bufptr - ci->buffer >= 4) {
        // Undo the fold: header back in front of a rebuilt 32-bit length
        // that counts the whole request with its 8-byte header.
        ci->bufptr -= 4;
        std::memmove(ci->bufptr, ci->bufptr + 4, 4);
        Write32(ci->bufptr + 4, client->req_len + 1, big);
        covered = true;
    } else {
        covered = gotnow >= units * size_t{4};
    }
    if (covered) {
        if (FdSetHas(&AllClients, oc->fd)) {
            FdSetAdd(&ClientsWithInput, oc->fd);
        } else {
            FdSetAdd(&IgnoredClientsWithInput, oc->fd);
        }
        Yield();
    } else {
        YieldWithoutInput(oc);
    }
}

// ============================================================================
// Looking ahead and skipping
// ============================================================================

namespace {

// The size in bytes of the complete request at p, one of the held bytes
// from p to the end of the client's data; 0 when it is not complete there
// or its length has no sound value (a big request shorter than its own
// 8-byte header). A zero length that is not a big request counts as its
// header alone, as the reader treats it.
size_t CompleteRequestSize(const ClientRecord* client, const char* p, size_t held) {
    const Framed framed = FrameRequest(client, p, held);
    if (framed.header == Header::Missing) return 0;
    if (framed.big && framed.units < 2) return 0;
    const uint64_t bytes = framed.units == 0 ? kHeaderBytes : framed.units * 4;
    return bytes <= held ? static_cast<size_t>(bytes) : 0;
}

// The offset of p in the held input, or -1 when p does not point into it.
ptrdiff_t HeldOffset(const ConnectionInputBuffer* ci, const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto first = reinterpret_cast<uintptr_t>(ci->buffer);
    if (at < first || at >= first + static_cast<uintptr_t>(ci->bufcnt)) return -1;
    return static_cast<ptrdiff_t>(at - first);
}

}  // namespace

xReq* PeekNextRequest(xReq* req, ClientPtr client) {
    const ClientConnection* oc = client->osPrivate;
    const ConnectionInputBuffer* ci = oc ? oc->input : nullptr;
    if (!ci) return nullptr;
    ptrdiff_t next;
    if (!req) {
        // Reading goes on after the request returned last.
        next = (ci->bufptr - ci->buffer) + ci->lenLastReq;
    } else {
        const ptrdiff_t at = HeldOffset(ci, req);
        if (at < 0) return nullptr;
        const size_t size = CompleteRequestSize(client, ci->buffer + at, static_cast<size_t>(ci->bufcnt - at));
        if (size == 0) return nullptr;
        next = at + static_cast<ptrdiff_t>(size);
    }
    if (next < 0 || next >= ci->bufcnt) return nullptr;
    const size_t held = static_cast<size_t>(ci->bufcnt - next);
    if (CompleteRequestSize(client, ci->buffer + next, held) == 0) return nullptr;
    return reinterpret_cast<xReq*>(ci->buffer + next);
}

void SkipRequests(xReq* req, ClientPtr client, int numskipped) {
    ClientConnection* oc = client->osPrivate;
    ConnectionInputBuffer* ci = oc ? oc->input : nullptr;
    if (!ci || !req || numskipped < 0) return;
    const ptrdiff_t at = HeldOffset(ci, req);
    if (at < 0) return;
    const size_t size = CompleteRequestSize(client, ci->buffer + at, static_cast<size_t>(ci->bufcnt - at));
    if (size == 0) return;

    if (CallbackListHasEntries(SkippedRequestsCallback)) {
        SkippedRequestInfoRec info{req, client, numskipped};
        CallCallbacks(&SkippedRequestsCallback, &info);
    }
    client->sequence += numskipped;
    if (AvailableInput == oc) AvailableInput = nullptr;
    ci->bufptr = ci->buffer + at;
    ci->lenLastReq = static_cast<int>(size);

    // As after a read: served again at once when another complete request
    // follows, and the buffer offered to others when nothing does.
    const size_t rest = static_cast<size_t>(ci->bufcnt - at) - size;
    if (HoldsCompleteRequest(client, ci->bufptr + size, rest)) {
        FdSetAdd(&ClientsWithInput, oc->fd);
    } else {
        if (rest == 0) AvailableInput = oc;
        YieldWithoutInput(oc);
    }
}

// ============================================================================
// Reply output
// ============================================================================

namespace {

// Output gathered in the buffer before it is written: about what a local
// socket takes in one write.
constexpr size_t kGatherBytes = 256 * 1024;

size_t Unsent(const ConnectionOutputBuffer* co) {
    return co ? static_cast<size_t>(co->count - co->start) : 0;
}

// Drops a client's output for good and marks it to be closed by the next
// wait, which is where a client can be closed safely: this may run while
// another client's request delivers an event to it. Until then nothing
// more is written for it and none of its requests is read.
void ClosePastOutputLimit(ClientPtr client, ClientConnection* oc, size_t unsent) {
    if (oc->past_output_limit) return;
    ErrorF("client %d closed: %zu bytes of output left unread\n", client->index, unsent);
    oc->past_output_limit = true;
    clientsPastOutputLimit++;
    if (oc->output_limits.overSoft) {
        oc->output_limits.overSoft = false;
        clientsOverSoftLimit--;
    }
    if (ConnectionOutputBuffer* co = oc->output) {
        oc->output = nullptr;
        FreeOutputBuffer(co);
    }
    FdSetRemove(&OutputPending, oc->fd);
    FdSetRemove(&OutputHeldClients, oc->fd);
    FdSetRemove(&ClientsWithInput, oc->fd);
    FdSetRemove(&ClientsWriteBlocked, oc->fd);
    if (FdSetIsEmpty(&ClientsWriteBlocked)) AnyClientsWriteBlocked = FALSE;
    MarkClientException(client);
}

// Brings the connection's state in line with its unsent output. A client
// whose unsent output passed the bound is not read (its pending input is
// kept) until the output drains to the bound; one past an output limit is
// closed.
void UpdateOutputState(ClientPtr client, ClientConnection* oc) {
    const size_t unsent = Unsent(oc->output);
    if (unsent > kMaxClientOutputBytes) {
        FdSetAdd(&OutputHeldClients, oc->fd);
    } else {
        FdSetRemove(&OutputHeldClients, oc->fd);
    }
    const bool wasOver = oc->output_limits.overSoft;
    // The clock matters only past the soft limit; below it, as after
    // nearly every reply, no time is asked for.
    const CARD32 now = unsent > kClientOutputSoftLimit ? GetTimeInMillis() : 0;
    const OutputVerdict verdict = JudgeClientOutput(&oc->output_limits, unsent, now, client->replyBytesRemaining != 0);
    clientsOverSoftLimit += static_cast<int>(oc->output_limits.overSoft) - static_cast<int>(wasOver);
    if (verdict == OutputVerdict::Close) ClosePastOutputLimit(client, oc, unsent);
}

// Makes room for n more bytes after the buffered ones; false without
// memory. The written bytes at the front are dropped by moving the unsent
// ones down only when they are no more than the written ones, so a byte is
// moved at most once before it is written. Otherwise the storage grows
// geometrically, so that a stream of small appends to a client that does
// not read costs time linear in their total: it doubles up to the output
// bound, and past the bound (where only the reply that crossed it and
// events are added before the client is held) by a sixteenth of what it
// must hold, so the storage stays close to the bytes it holds.
bool MakeOutputRoom(ConnectionOutputBuffer* co, size_t n) {
    if (static_cast<size_t>(co->size - co->count) >= n) return true;
    const size_t unsent = Unsent(co);
    const size_t start = static_cast<size_t>(co->start);
    if (start > 0 && start >= unsent && unsent + n <= static_cast<size_t>(co->size)) {
        std::memmove(co->buf, co->buf + start, unsent);
        co->start = 0;
        co->count = static_cast<int>(unsent);
        return true;
    }
    const size_t needed = unsent + n;
    if (needed < unsent || needed > static_cast<size_t>(INT32_MAX) / 2) return false;
    const size_t grown =
        needed <= kMaxClientOutputBytes
            ? std::max(needed + kBufferSize, std::min(2 * static_cast<size_t>(co->size), kMaxClientOutputBytes))
            : needed + std::max<size_t>(kBufferSize, needed / 16);
    unsigned char* storage;
    if (start == 0) {
        storage = static_cast<unsigned char*>(Xrealloc(co->buf, grown));
        if (!storage) return false;
    } else {
        // Only the unsent bytes are worth copying.
        storage = static_cast<unsigned char*>(Xalloc(grown));
        if (!storage) return false;
        std::memcpy(storage, co->buf + start, unsent);
        Xfree(co->buf);
    }
    co->buf = storage;
    co->size = static_cast<int>(grown);
    co->start = 0;
    co->count = static_cast<int>(unsent);
    return true;
}

// The connection failed or its output cannot be kept: the transport is
// closed, the client marked, and the buffered output dropped.
int FailOutput(ClientPtr client, ClientConnection* oc) {
    CloseTransportAfterFailure(client, oc);
    if (ConnectionOutputBuffer* co = oc->output) co->count = co->start = 0;
    UpdateOutputState(client, oc);
    return -1;
}

}  // namespace

int WriteToClient(ClientPtr client, int count, const void* buf) {
    if (count == 0) return 0;
    ClientConnection* oc = client->osPrivate;
    if (!oc || count < 0 || oc->past_output_limit) return -1;

    if (!oc->output) {
        ConnectionOutputBuffer* co = FreeOutputs;
        if (co) {
            FreeOutputs = co->next;
            co->next = nullptr;
        } else {
            co = AllocateOutputBuffer();
        }
        if (!co) {
            CloseTransportAfterFailure(client, oc);
            return -1;
        }
        oc->output = co;
    }
    ConnectionOutputBuffer* co = oc->output;
    const int pad = padlength[count & 3];
    const auto* data = static_cast<const char*>(buf);

    // One count of the reply being queued serves the output limits and the
    // reply callbacks.
    if (client->clientState == ClientStateRunning) {
        const ReplyPiece piece = NoteOutputPiece(
            &oc->output_limits, &client->replyBytesRemaining, reinterpret_cast<const unsigned char*>(data),
            static_cast<size_t>(count), static_cast<size_t>(count + pad), Unsent(co), ClientIsBigEndian(client));
        if (piece != ReplyPiece::NotAReply && CallbackListHasEntries(ReplyCallback)) {
            ReplyInfoRec info{client, buf, count + pad, static_cast<int>(client->replyBytesRemaining),
                              piece == ReplyPiece::Start ? TRUE : FALSE};
            CallCallbacks(&ReplyCallback, &info);
        }
    }

    // Small pieces (a reply head, the rows of an image) are gathered in the
    // buffer, which grows for them, and go out in writes of a useful size:
    // a write per piece would cost a system call and a wakeup of the
    // client for every few kilobytes.
    const size_t piece = static_cast<size_t>(count + pad);
    const bool gathered = static_cast<size_t>(co->size - co->count) >= piece ||
                          (Unsent(co) + piece <= kGatherBytes && MakeOutputRoom(co, piece));
    if (!gathered) {
        // Written from the caller's data, in one gather-write beside what
        // is buffered.
        FdSetRemove(&OutputPending, oc->fd);
        if (FdSetIsEmpty(&OutputPending)) {
            CriticalOutputPending = FALSE;
            NewOutputPending = FALSE;
        }
        return FlushClient(client, oc, data, count);
    }

    NewOutputPending = TRUE;
    FdSetAdd(&OutputPending, oc->fd);
    std::memcpy(co->buf + co->count, data, static_cast<size_t>(count));
    std::memset(co->buf + co->count + count, 0, static_cast<size_t>(pad));
    co->count += count + pad;
    UpdateOutputState(client, oc);
    return count;
}

int FlushClient(ClientPtr client, ClientConnection* oc, const char* extra, int extra_count) {
    ConnectionOutputBuffer* co = oc->output;
    if (!co) return 0;
    if (extra_count < 0) extra_count = 0;

    const size_t padsize = static_cast<size_t>(padlength[extra_count & 3]);
    const size_t extraCount = static_cast<size_t>(extra_count);
    const size_t buffered = Unsent(co);
    size_t notWritten = buffered + extraCount + padsize;
    size_t written = 0;
    size_t todo = notWritten;

    while (notWritten) {
        // Gather the unwritten parts of the three pieces, at most todo bytes.
        struct iovec iov[3];
        int pieces = 0;
        size_t skip = written;
        size_t room = todo;
        auto add = [&](const void* p, size_t n) {
            if (skip >= n) {
                skip -= n;
                return;
            }
            size_t take = n - skip;
            if (take > room) take = room;
            if (take == 0) return;
            iov[pieces].iov_base = const_cast<char*>(static_cast<const char*>(p) + skip);
            iov[pieces].iov_len = take;
            pieces++;
            room -= take;
            skip = 0;
        };
        add(co->buf + co->start, buffered);
        add(extra, extraCount);
        add(padBytes, padsize);

        if (!oc->trans_conn) return FailOutput(client, oc);
        errno = 0;
        const int n = _XSERVTransWritev(oc->trans_conn, iov, pieces);
        if (n > 0) {
            written += static_cast<size_t>(n);
            notWritten -= static_cast<size_t>(n);
            todo = notWritten;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EMSGSIZE && todo > 1) {
            todo >>= 1;
            continue;
        }
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EMSGSIZE) {
            // The socket takes no more now: keep the rest, in order, and
            // wait for the client to become writable. The written part of
            // the buffer is skipped, not moved.
            FdSetAdd(&ClientsWriteBlocked, oc->fd);
            AnyClientsWriteBlocked = TRUE;
            size_t extraWritten = 0;
            if (written < buffered) {
                co->start += static_cast<int>(written);
            } else {
                extraWritten = written - buffered;
                co->start = co->count = 0;
            }
            const size_t extraLeft = extraCount - std::min(extraWritten, extraCount);
            const size_t padLeft = notWritten - Unsent(co) - extraLeft;
            // Output past the hard limit is never copied in first.
            if (PastHardLimit(oc->output_limits, notWritten)) {
                ClosePastOutputLimit(client, oc, notWritten);
                return -1;
            }
            if (!MakeOutputRoom(co, extraLeft + padLeft)) return FailOutput(client, oc);
            if (extraLeft) std::memcpy(co->buf + co->count, extra + (extraCount - extraLeft), extraLeft);
            std::memset(co->buf + co->count + extraLeft, 0, padLeft);
            co->count += static_cast<int>(extraLeft + padLeft);
            UpdateOutputState(client, oc);
            return extra_count;
        }
        // Any other error: the connection is lost.
        return FailOutput(client, oc);
    }

    // Everything went out.
    co->count = co->start = 0;
    if (AnyClientsWriteBlocked) {
        FdSetRemove(&ClientsWriteBlocked, oc->fd);
        if (FdSetIsEmpty(&ClientsWriteBlocked)) AnyClientsWriteBlocked = FALSE;
    }
    oc->output = nullptr;
    RecycleOutputBuffer(co);
    UpdateOutputState(client, oc);
    return extra_count;
}

void FlushAllOutput() {
    if (CallbackListHasEntries(FlushCallback)) CallCallbacks(&FlushCallback, nullptr);
    if (!NewOutputPending) return;
    CriticalOutputPending = FALSE;
    NewOutputPending = FALSE;

    const uint64_t pending = WatchedMembers(&OutputPending);
    FD_ZERO(&OutputPending);
    for (uint64_t left = pending; left; left &= left - 1) {
        const int fd = std::countr_zero(left);
        const int index = ConnectionTranslation[fd];
        if (index <= 0 || index >= MAXCLIENTS) continue;
        ClientPtr client = clients[index];
        if (!client || client->clientGone || !client->osPrivate) continue;
        if (FD_ISSET(fd, &ClientsWithInput) && !FD_ISSET(fd, &OutputHeldClients)) {
            // It still has requests to serve; its output waits for them.
            // A client held back for its output is not served until that
            // output drains, so it is written now.
            FD_SET(fd, &OutputPending);
            NewOutputPending = TRUE;
        } else {
            FlushClient(client, client->osPrivate, nullptr, 0);
        }
    }
}

void FlushIfCriticalOutputPending() {
    if (CriticalOutputPending) FlushAllOutput();
}

void SetCriticalOutputPending() {
    CriticalOutputPending = TRUE;
}

int EnforceOutputLimits() {
    if (clientsPastOutputLimit == 0 && clientsOverSoftLimit == 0) return -1;
    const CARD32 now = GetTimeInMillis();
    CARD32 nearest = 0;
    bool waiting = false;
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        ClientConnection* oc = client ? client->osPrivate : nullptr;
        if (!oc) continue;
        if (!oc->past_output_limit && oc->output_limits.overSoft) UpdateOutputState(client, oc);
        if (oc->past_output_limit) {
            CloseDownClient(client);
            continue;
        }
        if (oc->output_limits.overSoft) {
            const CARD32 left = SoftLimitMillisLeft(oc->output_limits, now);
            if (!waiting || left < nearest) nearest = left;
            waiting = true;
        }
    }
    return waiting ? static_cast<int>(nearest) : -1;
}
