// The OS layer's private records: a client connection with its input and
// output buffers, and the descriptor sets the connection code, the request
// reader and the wait share. Only xserver/os (and its tests) include this.
#ifndef QZ_INCLUDES_CONNECTION_RECORDS_H
#define QZ_INCLUDES_CONNECTION_RECORDS_H

#include <sys/select.h>

#include <cstdint>
#include <cstring>

#include "core_services.h"
#include "operating_system.h"
#include "server_limits.h"

// The transport library's server-side interface (C, names _XSERVTrans...).
#ifndef XSERV_t
#define XSERV_t
#endif
#ifndef TRANS_SERVER
#define TRANS_SERVER
#endif
#ifndef TRANS_REOPEN
#define TRANS_REOPEN
#endif
extern "C" {
#include <X11/Xtrans/Xtrans.h>
}

// ---- Limits -----------------------------------------------------------------
// The wait selects over descriptors 0 to 62; a client descriptor must also
// lie below lastfdesc.
constexpr int kMaxSelectDescriptors = 63;
// Input and output buffers start at this size ...
constexpr int kBufferSize = 4096;
// ... and one that grew beyond this is freed rather than kept for reuse.
constexpr int kBufferKeepLimit = 8192;
// The largest request the reader accepts, in bytes; a longer one closes
// the connection.
constexpr size_t kMaxReadRequestBytes = 4194304;
// Requests a client may have read in a row before it yields its turn.
constexpr int kMaxTimesPerTurn = 10;
// The bounds on a client's unsent output are in server_limits.h.

// ---- Buffers and the connection record ------------------------------------------
// A client's request bytes. Requests are framed in place: the read position
// marks the request last returned, which is consumed at the next read.
struct ConnectionInputBuffer {
    ConnectionInputBuffer* next;  // free-list link
    char* buffer;                 // the storage
    char* bufptr;                 // start of the current request
    int bufcnt;                   // bytes held, counted from the start of the storage
    int lenLastReq;               // bytes of the request last returned
    int size;                     // bytes allocated
};

// A client's unwritten output, padding included. A partial write advances
// start instead of moving the rest to the front, so the cost of sending
// output stays linear in its size; the bytes from start to count are the
// ones still to be written.
struct ConnectionOutputBuffer {
    ConnectionOutputBuffer* next;  // free-list link
    int size;                      // bytes allocated
    unsigned char* buf;            // the storage
    int count;                     // end of the buffered bytes, counted from the start of the storage
    int start;                     // first byte not yet written
};

// What the output-limit judge (os/output_limits.h) remembers of one
// connection: whether its unsent output is above the soft limit, and since
// when (a GetTimeInMillis value).
struct OutputLimitState {
    bool overSoft = false;
    CARD32 overSoftSince = 0;
    // The size of a reply larger than the hard limit's headroom that the
    // client asked for: it is let through whole, above the hard limit,
    // until the output drains below it.
    size_t replyAllowance = 0;
};

// The OS record of one client connection (the client record's osPrivate).
struct ClientConnection {
    int fd;                          // the connection's socket descriptor
    ConnectionInputBuffer* input;    // none until the first read
    ConnectionOutputBuffer* output;  // none until the first buffered write
    XID auth_id;                     // authorization used; 0 until authorized and when admitted by host
    CARD32 conn_time;                // clock value of the accept; 0 once authorized
    XtransConnInfo trans_conn;       // the transport's handle; none once closed after a write failure
    OutputLimitState output_limits;  // the output-limit judge's record
    bool past_output_limit;          // output dropped for good: closed at the next wait
};

// ---- Descriptor sets and connection state (os/connections.cc) -----------------------
extern fd_set WellKnownConnections;     // the listeners
extern fd_set AllSockets;               // everything the wait reads
extern fd_set AllClients;               // client connections currently listened to
extern fd_set ClientsWithInput;         // clients holding a complete request
extern fd_set LastSelectMask;           // read set of the current or last select()
extern fd_set EnabledDevices;           // device descriptors; always empty here
extern fd_set IgnoredClientsWithInput;  // ignored clients that held a complete request
extern fd_set GrabImperviousClients;    // read even during another client's grab
extern fd_set SavedAllSockets;          // during a grab: the sockets not read until it ends
extern fd_set SavedAllClients;
extern fd_set SavedClientsWithInput;
extern int ConnectionTranslation[kMaxSelectDescriptors];  // client index by descriptor
extern int lastfdesc;                                     // one past the highest client descriptor

// ---- Output state (os/client_io.cc) -------------------------------------------------
extern fd_set ClientsWriteBlocked;  // clients whose socket takes no more now
extern fd_set OutputPending;        // clients with buffered output
extern fd_set OutputHeldClients;    // clients not read until their output drains to the bound
extern int clientsPastOutputLimit;  // connections marked past_output_limit and not yet closed
extern Bool AnyClientsWriteBlocked;
extern Bool NewOutputPending;
extern Bool CriticalOutputPending;

// ---- Descriptor-set helpers ---------------------------------------------------------
// Out-of-range descriptors are never members: a set holds 0..FD_SETSIZE-1.
inline bool FdInRange(int fd) {
    return fd >= 0 && fd < FD_SETSIZE;
}
inline void FdSetAdd(fd_set* set, int fd) {
    if (FdInRange(fd)) FD_SET(fd, set);
}
inline void FdSetRemove(fd_set* set, int fd) {
    if (FdInRange(fd)) FD_CLR(fd, set);
}
inline bool FdSetHas(const fd_set* set, int fd) {
    return FdInRange(fd) && FD_ISSET(fd, set);
}
// The helpers below run several times on every wakeup: they are inline,
// so that the compiler folds each into a few word operations.
// fd_set is an array of longs on this platform; they walk it word by word.
namespace fd_set_words {
using FdWord = long;
constexpr int kFdWords = static_cast<int>(sizeof(fd_set) / sizeof(FdWord));
inline const FdWord* Words(const fd_set* set) {
    return reinterpret_cast<const FdWord*>(set);
}
inline FdWord* Words(fd_set* set) {
    return reinterpret_cast<FdWord*>(set);
}
}  // namespace fd_set_words

inline bool FdSetIsEmpty(const fd_set* set) {
    using namespace fd_set_words;
    FdWord any = 0;
    for (int i = 0; i < kFdWords; i++) any |= Words(set)[i];
    return any == 0;
}
// dst := a | b, a & b, a & ~b.
inline void FdSetUnion(fd_set* dst, const fd_set* a, const fd_set* b) {
    using namespace fd_set_words;
    for (int i = 0; i < kFdWords; i++) Words(dst)[i] = Words(a)[i] | Words(b)[i];
}
inline void FdSetIntersect(fd_set* dst, const fd_set* a, const fd_set* b) {
    using namespace fd_set_words;
    for (int i = 0; i < kFdWords; i++) Words(dst)[i] = Words(a)[i] & Words(b)[i];
}
inline void FdSetDifference(fd_set* dst, const fd_set* a, const fd_set* b) {
    using namespace fd_set_words;
    for (int i = 0; i < kFdWords; i++) Words(dst)[i] = Words(a)[i] & ~Words(b)[i];
}
int FdSetCount(const fd_set* set);
// The members of a set among the descriptors the wait watches (0 to 62),
// as one word: fd_set holds descriptors 0 to 63 in its first word here.
inline uint64_t WatchedMembers(const fd_set* set) {
    static_assert(kMaxSelectDescriptors < 64 && sizeof(fd_set) >= sizeof(uint64_t));
    uint64_t word;
    std::memcpy(&word, set, sizeof word);
    return word & ((uint64_t{1} << kMaxSelectDescriptors) - 1);
}

// ---- Provided by the protocol core ------------------------------------------------
struct KeyboardControl;
// The keyboard defaults new keyboards copy; the command line turns auto-repeat on.
extern KeyboardControl defaultKeyboardControl;

#endif
