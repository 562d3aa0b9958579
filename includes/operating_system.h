// The OS layer's interface to the rest of the server: allocation, logging
// and fatal errors, connections, request input and reply output, the wait
// for input and its timers, the command line, the gateway notice and the
// display file. The connection layer's private state lives in xserver/os.
#ifndef QZ_INCLUDES_OPERATING_SYSTEM_H
#define QZ_INCLUDES_OPERATING_SYSTEM_H

#include <sys/select.h>
#include <sys/time.h>
#include <sys/types.h>
#include <cstdarg>
#include "basic_types.h"

struct ClientRecord;
using ClientPtr = ClientRecord*;

// ---- Memory allocator -------------------------------------------------
// Thin rules over malloc/realloc/free, exported unmangled for the font library.
extern "C" {
void* Xalloc(unsigned long count);
void* Xrealloc(void* ptr, unsigned long count);
void Xfree(void* ptr);
void* Xcalloc(unsigned long count);
// Never fail: stop the server with "Out of memory" instead. Counts below 1 give null.
void* XNFalloc(long count);
void* XNFrealloc(void* ptr, unsigned long count);
}
void OsInitAllocator();

// ---- Logging, fatal errors, signals, clock ----------------------------
extern "C" {
[[gnu::format(printf, 1, 2)]] void ErrorF(const char* format, ...);
[[gnu::format(printf, 1, 0)]] void VErrorF(const char* format, va_list args);
[[noreturn, gnu::format(printf, 1, 2)]] void FatalError(const char* format, ...);
}
[[gnu::format(printf, 1, 2)]] void AuditF(const char* format, ...);
void AuditPrefix(const char* format);
void Error(const char* text);
[[noreturn]] void AbortServer();
void OsInit();
// First thing at start, before anything is opened: closes every descriptor
// above standard error that the process inherited, so that whatever
// launched it, the server has the same descriptors and client capacity.
void CloseInheritedDescriptors();
using OsSigHandler = void (*)(int);
OsSigHandler OsSignal(int sig, OsSigHandler handler);
void AutoResetServer(int sig);
void GiveUp(int sig);
CARD32 GetTimeInMillis();
void AdjustWaitForDelay(struct timeval** wait, CARD32 delay_ms);
void UseMsg();
extern "C" int set_font_authorizations(char** authorizations, int* authlen, pointer client);

extern int CoreDump;
extern int auditTrailLevel;
extern int OsDelayInitColors;

// ---- Command line ------------------------------------------------------
constexpr size_t kPathTextSize = 1025;
// The paths main hands to ProcessCommandLine, in this order.
struct PathBlock {
    char display_file[kPathTextSize];
    char font_path[kPathTextSize];
    char rgb_path[kPathTextSize];
};
void ProcessCommandLine(int argc, char** argv, PathBlock* block);
extern int argcGlobal;
extern char** argvGlobal;
extern char defaultFontPath[1024];
extern char rgbPath[1024];

// ---- Gateway notice and display file -----------------------------------
void QzNotifyGateway(int failure);
void QzCreateDisplayfile(char* path);

// ---- Listening sockets and client connections --------------------------
int CreateWellKnownSockets();
void ResetWellKnownSockets();
// At termination and at a fatal error: removes the local socket file the
// listeners made, if the file at its path is still that one.
void RemoveOwnSocketFile();
Bool EstablishNewConnections(ClientPtr client, pointer closure);
void CloseDownConnection(ClientPtr client);
void CheckConnections();
const char* ClientAuthorized(ClientPtr client, unsigned int proto_n, const char* auth_proto, unsigned int string_n,
                             const char* auth_string);
XID AuthorizationIDOfClient(ClientPtr client);
void OnlyListenToOneClient(ClientPtr client);
void ListenToAllClients();
void IgnoreClient(ClientPtr client);
void AttendClient(ClientPtr client);
void MakeClientGrabImpervious(ClientPtr client);
void MakeClientGrabPervious(ClientPtr client);
// The effective user and group of the process at the other end of the
// client's local (Unix-domain, path or abstract) connection, from the
// socket's peer credentials. False, with uid and gid untouched, for a TCP
// connection, a closed one and the server's own client.
[[nodiscard]] Bool ClientPeerIdentity(ClientPtr client, uid_t* uid, gid_t* gid);
void AddEnabledDevice(int fd);
void RemoveEnabledDevice(int fd);
extern int GrabInProgress;
extern CARD32 TimeOutValue;
extern int PartialNetwork;

// ---- Request input and reply output -------------------------------------
// Length in bytes of the next complete request (> 0), 0 when none is
// complete, -1 when the client must be closed.
int ReadRequestFromClient(ClientPtr client);
Bool InsertFakeRequest(ClientPtr client, const char* data, int count);
void ResetCurrentRequest(ClientPtr client);
int WriteToClient(ClientPtr client, int count, const void* buf);
void FlushAllOutput();
void FlushIfCriticalOutputPending();
void SetCriticalOutputPending();
void ResetOsBuffers();
// The complete request that follows req in the client's input buffer, or
// the one after the current request when req is null; null when that
// request is not complete in the buffer yet (nothing is read to complete
// it) or req does not lie in the buffer. A big request is returned in its
// wire form, the 32-bit length after a zero length field.
xReq* PeekNextRequest(xReq* req, ClientPtr client);
// Makes req, a complete request in the client's input buffer (as found by
// PeekNextRequest), the last one read, so that reading goes on after it;
// the numskipped requests up to it count in the sequence number, and the
// SkippedRequestsCallback hears of them. A req outside the buffer is
// ignored.
void SkipRequests(xReq* req, ClientPtr client, int numskipped);

// ---- Waiting for input and timers ----------------------------------------
int WaitForSomething(int* ready);

struct OsTimerRec;
using OsTimerPtr = OsTimerRec*;
using OsTimerCallback = CARD32 (*)(OsTimerPtr timer, CARD32 now, pointer closure);
constexpr int TimerAbsolute = 1;
constexpr int TimerForceOld = 2;
OsTimerPtr TimerSet(OsTimerPtr timer, int flags, CARD32 millis, OsTimerCallback func, pointer closure);
void TimerCancel(OsTimerPtr timer);
void TimerFree(OsTimerPtr timer);
void TimerCheck();
Bool TimerForce(OsTimerPtr timer);
void TimerInit();

// ---- Colour-name database ---------------------------------------------------
Bool OsInitColors();
Bool OsLookupColor(int screen, const char* name, unsigned len, unsigned short* red, unsigned short* green,
                   unsigned short* blue);

// ---- Host access and authorization --------------------------------------------
void ResetHosts(const char* displayNumber);
void DefineSelf(int fd);
int InvalidHost(const void* addr, int len);
XID CheckAuthorization(unsigned int name_length, const char* name, unsigned int data_length, const char* data,
                       ClientPtr client, const char** reason);
void ResetAuthorization();

#endif
