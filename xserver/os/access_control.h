// Host access control: the server's own addresses, the access list read
// from the display's hosts file at every generation, the access switch, and
// the requests ChangeHosts, ListHosts and SetAccessControl. A client that
// no authorization protocol admits connects only when its host is allowed
// here. Clients can never add hosts; a local client may remove hosts and
// switch access control off until the next generation. ResetHosts,
// DefineSelf and InvalidHost are declared in operating_system.h.
#ifndef QZ_XSERVER_OS_ACCESS_CONTROL_H
#define QZ_XSERVER_OS_ACCESS_CONTROL_H

#include <sys/socket.h>

#include "operating_system.h"

// Address families of host entries (X11's where it has one).
constexpr int kFamilyInternet = 0;     // 4-byte IPv4 address, network order
constexpr int kFamilyDECnet = 1;       // accepted in requests, never valid here
constexpr int kFamilyChaos = 2;        // accepted in requests, never valid here
constexpr int kFamilyLocalHost = 252;  // no bytes: this machine
constexpr int kFamilyNetname = 254;    // a secure-RPC principal name, no NUL
constexpr int kFamilyLocal = 256;      // a local-socket peer; never stored
constexpr int kFamilyWild = 65535;     // no family chosen yet

// One host: the address bytes live behind the entry in the same allocation.
struct HostEntry {
    short family;
    short len;  // address bytes
    unsigned char* addr;
    HostEntry* next;
};

// The server's own addresses plus the local-host entry, kept for the
// process; the access list, rebuilt at every generation; both newest first.
extern HostEntry* selfhosts;
extern HostEntry* validhosts;
// 0 lets every host in; reset to 1 at every generation.
extern int AccessEnabled;
// The local host may connect; set by every connection attempt.
extern int LocalHostEnabled;
// When set, enabling the local host does nothing; nothing sets it.
extern int UsingXdmcp;
// When set, access control starts disabled and every client may change
// it; nothing sets it.
extern int defeatAccessControl;

// The hosts file of a display, "/etc/X<display>.hosts", into out; false
// (out empty) when it does not fit.
[[nodiscard]] bool HostsFileName(const char* displayNumber, char* out, size_t size);
// The generation's reset with the hosts file at path (none: an empty list).
// ResetHosts is this with HostsFileName of the display.
void ResetHostsFromFile(const char* path);

void EnableLocalHost();
void DisableLocalHost();
void AccessUsingXdmcp();
// Puts every selfhosts entry into the access list.
void AddLocalHosts();

// A new entry with room for length address bytes, or null.
[[nodiscard]] HostEntry* MakeHost(int length);
// True when the host is in the access list afterwards; false without memory.
[[nodiscard]] bool NewHost(int family, const void* addr, int length);
// Always BadAccess: clients cannot add hosts.
[[nodiscard]] int AddHost(ClientPtr client, int family, unsigned length, const void* addr);
// Removes the first equal entry; Success (also when none matched), BadAccess
// for a client that may not change access control, BadValue for a bad
// family or address length (the error value is set). client may be null:
// the server itself.
[[nodiscard]] int RemoveHost(ClientPtr client, int family, unsigned length, const void* addr);
// The valid address length of the family, or -1.
[[nodiscard]] int CheckAddr(int family, const void* addr, unsigned length);
// The family of a socket address (kFamilyLocal for local sockets and
// length 0), with *length and *addr set to the address bytes for Internet;
// -1 for anything else.
[[nodiscard]] int ConvertAddr(const struct sockaddr* saddr, int* length, const void** addr);
// True when the client connects from this machine.
[[nodiscard]] bool LocalClient(ClientPtr client);
// True when the client may change access control (null: the server).
[[nodiscard]] bool AuthorizedClient(ClientPtr client);
// Calls proc for the access list's entries of the family; true as soon as
// one call answers true.
using HostFamilyProc = bool (*)(const unsigned char* addr, int length, pointer closure);
[[nodiscard]] bool ForEachHostInFamily(int family, HostFamilyProc proc, pointer closure);
// The ListHosts entries of the access list in a new buffer (null when
// there are none): Success or BadAlloc.
[[nodiscard]] int GetHosts(unsigned char** data, int* count, int* length, Bool* enabled);
[[nodiscard]] int ChangeAccessControl(ClientPtr client, int enable);
[[nodiscard]] int GetAccessControl();

// ChangeHosts (109), ListHosts (110), SetAccessControl (111), and the
// swapper of ChangeHosts (the other two need only their length swapped).
int ProcChangeHosts(ClientPtr client);
int ProcListHosts(ClientPtr client);
int ProcChangeAccessControl(ClientPtr client);
int SProcChangeHosts(ClientPtr client);

// For a byte-swapped client: the ListHosts reply head (sequence number,
// length and host count swapped in place) and the host entries (each
// address length swapped in place), each then written.
void SListHostsReply(ClientPtr client, int size, void* reply);
void SLHostsExtend(ClientPtr client, int size, void* data);

#endif
