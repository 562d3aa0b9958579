/*
 * Admits or refuses connections by host address and answers the requests that list, shrink or
 * switch off the access list. Two linked lists hold the state: selfhosts collects this machine's
 * addresses, and validhosts holds the hosts allowed in. A reset empties validhosts and refills it
 * from the hosts file; EnableLocalHost then copies selfhosts into it, so DefineSelf has to run
 * first for there to be anything to copy. InvalidHost turns a peer's socket address into family
 * and bytes with ConvertAddr and looks them up in validhosts. Request handlers check sizes and
 * modes, while the functions that change state ask AuthorizedClient first.
 */
#include "os/access_control.h"
#include "dix/swap_requests.h"

#include <X11/Xproto.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dix/dispatch.h"
#include "os/secure_rpc_auth.h"
#include "connection_records.h"

// The two lists share no memory: AddLocalHosts copies entries, so freeing validhosts leaves
// selfhosts intact.
HostEntry* selfhosts = nullptr;
HostEntry* validhosts = nullptr;
int AccessEnabled = 1;
int LocalHostEnabled = 0;
int UsingXdmcp = 0;
int defeatAccessControl = 0;

namespace {

// The interface query's buffer: records of 32 to 40 bytes, some 50 interfaces.
constexpr size_t kInterfaceBufferSize = 2048;
// Hosts-file lines are read in pieces of at most this many characters.
constexpr int kHostsLinePiece = 119;
// Large enough for "/etc/X" + a display text of this server + ".hosts".
constexpr size_t kHostsFileNameSize = 64;

bool SameHost(const HostEntry& entry, int family, int length, const void* addr) {
    // Family and length are compared before the bytes, so memcmp stays inside both addresses.
    // Length 0 skips it, because callers may pass a null addr for the local host entry.
    return entry.family == family && entry.len == length &&
           (length == 0 || std::memcmp(entry.addr, addr, static_cast<size_t>(length)) == 0);
}

HostEntry* FindHost(HostEntry* list, int family, int length, const void* addr) {
    for (HostEntry* host = list; host; host = host->next) {
        if (SameHost(*host, family, length, addr)) return host;
    }
    return nullptr;
}

// A new entry holding the host, pushed at the head of list; false without memory.
bool PushHost(HostEntry** list, int family, int length, const void* addr) {
    // The entry is filled completely before the list head changes, so a failed allocation leaves
    // the list as it was.
    HostEntry* host = MakeHost(length);
    if (!host) return false;
    host->family = static_cast<short>(family);
    host->len = static_cast<short>(length);
    if (length) std::memcpy(host->addr, addr, static_cast<size_t>(length));
    host->next = *list;
    *list = host;
    return true;
}

void FreeHosts(HostEntry** list) {
    while (*list) {
        // The next pointer is saved first because it lies in the block being freed. The address
        // bytes go with the entry, and the list head ends up null.
        HostEntry* next = (*list)->next;
        Xfree(*list);
        *list = next;
    }
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Adds every address a host name resolves to; unknown names and address
// types other than IPv4 are skipped.
void AddResolvedHost(const char* name, bool retry) {
    const struct hostent* entry = gethostbyname(name);
    // The second lookup happens only for names written with the inet: prefix; a plain name gets
    // one try.
    if (!entry && retry) entry = gethostbyname(name);
    if (!entry || !entry->h_addr_list) return;
    struct sockaddr_in probe {};
    probe.sin_family = static_cast<sa_family_t>(entry->h_addrtype);
    // The probe carries nothing but the family. ConvertAddr answers with the family constant and
    // the byte count it expects, 4 for IPv4, and h_length must agree before any address is copied.
    int length = sizeof probe;
    const void* unused = nullptr;
    const int family = ConvertAddr(reinterpret_cast<const struct sockaddr*>(&probe), &length, &unused);
    if (family != kFamilyInternet || entry->h_length != length) return;
    for (char** address = entry->h_addr_list; *address; address++) {
        (void)NewHost(family, *address, length);
    }
}

// One piece of a hosts-file line, newline already cut.
void ReadHostsLine(const char* line) {
    char lower[kHostsLinePiece + 1];
    size_t n = 0;
    for (; line[n] && n < kHostsLinePiece; n++) {
        // Only the copy used to compare prefixes is lowered. The name is taken from the original
        // line, so "INET:Foo" matches "inet:" and still yields "Foo".
        lower[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[n])));
    }
    lower[n] = '\0';

    int family = kFamilyWild;
    const char* name = line;
    // Whatever follows the prefix is ignored, since the local host entry has no address bytes.
    if (StartsWith(lower, "local:")) {
        (void)NewHost(kFamilyLocalHost, "", 0);
        return;
    }
    if (StartsWith(lower, "inet:")) {
        family = kFamilyInternet;
        name = line + 5;
    } else if (StartsWith(lower, "nis:")) {
        family = kFamilyNetname;
        name = line + 4;
    }
    // An @ marks a principal name even after the inet: prefix, so "inet:user@domain" is stored as
    // a netname and never looked up as a host.
    if (family == kFamilyNetname || std::strchr(name, '@')) {
        SecureRPCInit();
        (void)NewHost(kFamilyNetname, name, static_cast<int>(std::strlen(name)));
        return;
    }
    if (!*name) return;  // an empty line names no host
    AddResolvedHost(name, family == kFamilyInternet);
}

// Writes a reply's list part: swapped through the client's writer for a
// byte-swapped client.
void WriteListData(ClientPtr client, ReplySwapFunc swapper, int size, void* data) {
    // The swapper writes the data itself after swapping it in place, so just one of the two
    // branches writes.
    if (client->swapped) {
        client->pSwapReplyFunc = swapper;
        swapper(client, size, data);
    } else {
        WriteToClient(client, size, data);
    }
}

}  // namespace

// ============================================================================
// The server's own addresses and the access list
// ============================================================================

int ConvertAddr(const struct sockaddr* saddr, int* length, const void** addr) {
    // Tested before saddr is looked at, so a peer without an address may come with a null pointer.
    // The local answers leave *length and *addr untouched; callers must check the family before
    // using them.
    if (*length == 0) return kFamilyLocal;
    if (!saddr || *length < static_cast<int>(sizeof(sa_family_t))) return -1;
    switch (saddr->sa_family) {
    case AF_UNSPEC:
    case AF_UNIX: return kFamilyLocal;
    case AF_INET:
        // A truncated IPv4 address is refused here, before sin_addr is pointed to. On success
        // *addr points into the caller's structure and is valid only as long as that is.
        if (*length < static_cast<int>(sizeof(struct sockaddr_in))) return -1;
        *length = sizeof(struct in_addr);
        *addr = &reinterpret_cast<const struct sockaddr_in*>(saddr)->sin_addr;
        return kFamilyInternet;
    default: return -1;
    }
}

// Asks the system for the interface addresses through the socket fd and adds the IPv4 ones to
// selfhosts. Addresses already present are skipped, so a repeated call or two interfaces with one
// address add no duplicates.
void DefineSelf(int fd) {
    // Aligned for the interface records the system writes into it.
    alignas(struct ifreq) char buffer[kInterfaceBufferSize];
    struct ifconf ifc {};
    ifc.ifc_len = sizeof buffer;
    ifc.ifc_buf = buffer;
    if (ioctl(fd, SIOCGIFCONF, &ifc) < 0) {
        Error("Getting interface configuration");
        // With the length at zero the loop finds no records, but the local host entry below is
        // still added.
        ifc.ifc_len = 0;
    }
    const size_t used = ifc.ifc_len > 0 ? std::min(static_cast<size_t>(ifc.ifc_len), sizeof buffer) : 0;
    // Stops when less than a whole record is left: with 40-byte records and 100 bytes used, it
    // reads at 0 and 40 and leaves the last 20 bytes alone.
    for (size_t at = 0; at + sizeof(struct ifreq) <= used; at += sizeof(struct ifreq)) {
        struct ifreq request;
        std::memcpy(&request, buffer + at, sizeof request);
        int length = sizeof(struct sockaddr);
        const void* addr = nullptr;
        const int family = ConvertAddr(&request.ifr_addr, &length, &addr);
        if (family == -1 || family == kFamilyLocal) continue;
        if (FindHost(selfhosts, family, length, addr)) continue;
        (void)PushHost(&selfhosts, family, length, addr);
    }
    if (!FindHost(selfhosts, kFamilyLocalHost, 0, nullptr)) (void)PushHost(&selfhosts, kFamilyLocalHost, 0, nullptr);
}

bool HostsFileName(const char* displayNumber, char* out, size_t size) {
    if (size == 0) return false;
    const int n = std::snprintf(out, size, "/etc/X%s.hosts", displayNumber ? displayNumber : "");
    // snprintf returns the length the full text needs, so a result equal to size already means the
    // last character was cut. The fixed parts take 12 characters, so a 64-byte buffer has room for
    // 51 characters of display text.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

void ResetHosts(const char* displayNumber) {
    char path[kHostsFileNameSize];
    // A display text too long for the name reads no file.
    ResetHostsFromFile(HostsFileName(displayNumber, path, sizeof path) ? path : nullptr);
}

void ResetHostsFromFile(const char* path) {
    AccessEnabled = defeatAccessControl ? 0 : 1;
    LocalHostEnabled = 0;
    // The old list goes before the file is opened, so a missing or unreadable file leaves an empty
    // list, not the previous generation's hosts.
    FreeHosts(&validhosts);
    if (!path || !*path) return;

    FILE* file = std::fopen(path, "r");
    if (!file) return;
    char piece[kHostsLinePiece + 1];
    while (std::fgets(piece, sizeof piece, file)) {
        if (piece[0] == '#') continue;
        piece[std::strcspn(piece, "\n")] = '\0';
        ReadHostsLine(piece);
    }
    std::fclose(file);
}

// May be called repeatedly: NewHost skips hosts already listed. Own addresses that were removed in
// the meantime come back.
void EnableLocalHost() {
    if (UsingXdmcp) return;
    LocalHostEnabled = 1;
    AddLocalHosts();
}

void DisableLocalHost() {
    LocalHostEnabled = 0;
    // The walk is over selfhosts while RemoveHost frees entries of validhosts, so the loop's own
    // pointer stays valid. The null client stands for the server and passes the authorization
    // check.
    for (const HostEntry* self = selfhosts; self; self = self->next) {
        (void)RemoveHost(nullptr, self->family, static_cast<unsigned>(self->len), self->addr);
    }
}

void AccessUsingXdmcp() {
    UsingXdmcp = 1;
    LocalHostEnabled = 0;
}

void AddLocalHosts() {
    for (const HostEntry* self = selfhosts; self; self = self->next) {
        (void)NewHost(self->family, self->addr, self->len);
    }
}

HostEntry* MakeHost(int length) {
    // The upper bound keeps the length within the short field len.
    if (length < 0 || length > SHRT_MAX) return nullptr;
    auto* host = static_cast<HostEntry*>(Xalloc(sizeof(HostEntry) + static_cast<size_t>(length)));
    if (!host) return nullptr;
    // The address bytes start right behind the entry, so one Xfree releases both. The caller still
    // has to fill in family, len and the bytes.
    host->addr = reinterpret_cast<unsigned char*>(host + 1);
    host->next = nullptr;
    return host;
}

bool NewHost(int family, const void* addr, int length) {
    // Checking first keeps the access list free of duplicates, which lets RemoveHost stop at its
    // first match.
    if (FindHost(validhosts, family, length, addr)) return true;
    return PushHost(&validhosts, family, length, addr);
}

int AddHost(ClientPtr, int, unsigned, const void*) {
    return BadAccess;
}

int RemoveHost(ClientPtr client, int family, unsigned length, const void* addr) {
    // Comes before the family is examined, so a client without the right gets BadAccess even for a
    // malformed address.
    if (!AuthorizedClient(client)) return BadAccess;
    int len = 0;
    switch (family) {
    case kFamilyLocalHost:
        len = static_cast<int>(length);
        // Cleared whether or not an entry matches below. Local peers may still be admitted
        // afterwards if one of the machine's own addresses remains in the list; see InvalidHost.
        LocalHostEnabled = 0;
        break;
    case kFamilyNetname: len = static_cast<int>(length); break;
    case kFamilyInternet:
    case kFamilyDECnet:
    case kFamilyChaos:
        // CheckAddr accepts only Internet with 4 bytes, so the DECnet and Chaos families end in
        // BadValue with the length as the error value.
        len = CheckAddr(family, addr, length);
        if (len < 0) {
            if (client) client->errorValue = length;
            return BadValue;
        }
        break;
    default:
        if (client) client->errorValue = static_cast<XID>(family);
        return BadValue;
    }
    // Walks the links instead of the entries, so removing the head needs no special case. The link
    // is moved past the entry before the entry is freed.
    for (HostEntry** link = &validhosts; *link; link = &(*link)->next) {
        HostEntry* host = *link;
        if (SameHost(*host, family, len, addr)) {
            *link = host->next;
            Xfree(host);
            break;
        }
    }
    return Success;
}

int CheckAddr(int family, const void*, unsigned length) {
    if (family == kFamilyInternet && length == sizeof(struct in_addr)) return sizeof(struct in_addr);
    return -1;
}

// Returns 1 to refuse and 0 to admit. With access control off, the address is not examined at all;
// otherwise an address of an unsupported family is refused.
int InvalidHost(const void* addr, int len) {
    if (!AccessEnabled) return 0;
    int length = len;
    const void* bytes = nullptr;
    const int family = ConvertAddr(static_cast<const struct sockaddr*>(addr), &length, &bytes);
    if (family == -1) return 1;
    if (family == kFamilyLocal) {
        if (LocalHostEnabled) return 0;
        // A local-socket peer has no address to look up, so it is admitted when at least one of
        // the machine's own entries is in the access list.
        for (const HostEntry* self = selfhosts; self; self = self->next) {
            if (FindHost(validhosts, self->family, self->len, self->addr)) return 0;
        }
        return 1;
    }
    return FindHost(validhosts, family, length, bytes) ? 0 : 1;
}

bool LocalClient(ClientPtr client) {
    ClientConnection* oc = client ? client->osPrivate : nullptr;
    if (!oc || !oc->trans_conn) return false;
    int transportFamily = 0;
    int length = 0;
    Xtransaddr* from = nullptr;
    if (_XSERVTransGetPeerAddr(oc->trans_conn, &transportFamily, &length, &from) < 0) return false;
    const void* addr = nullptr;
    const int family = ConvertAddr(reinterpret_cast<const struct sockaddr*>(from), &length, &addr);
    bool local = false;
    if (family == kFamilyLocal) {
        local = true;
    } else if (family != -1) {
        // Compared with selfhosts, not the access list: a client on this machine counts as local
        // even after its address was removed from validhosts.
        local = FindHost(selfhosts, family, length, addr) != nullptr;
    }
    // For an Internet peer addr points into this block, so it is freed only after the lookup.
    std::free(from);  // the transport allocates the copy with malloc
    return local;
}

bool AuthorizedClient(ClientPtr client) {
    if (!client || defeatAccessControl) return true;
    return LocalClient(client);
}

bool ForEachHostInFamily(int family, HostFamilyProc proc, pointer closure) {
    for (const HostEntry* host = validhosts; host; host = host->next) {
        // The next pointer is read after proc returns, so proc must not free the current entry
        // unless it answers true and ends the walk.
        if (host->family == family && proc(host->addr, host->len, closure)) return true;
    }
    return false;
}

// Measures the list in a first pass and copies it in a second, so the list must not change in
// between. The caller owns the buffer and frees it with Xfree; *data is null on failure and for an
// empty list.
int GetHosts(unsigned char** data, int* count, int* length, Bool* enabled) {
    *enabled = AccessEnabled ? 1 : 0;
    size_t total = 0;
    int hosts = 0;
    for (const HostEntry* host = validhosts; host; host = host->next) {
        hosts++;
        // An IPv4 entry takes 4 bytes of head and 4 of address, the local host entry only its
        // head, so a list of these two comes to 12 bytes.
        total += sizeof(xHostEntry) + pad_to_4(static_cast<size_t>(host->len));
    }
    *data = nullptr;
    *count = hosts;
    *length = 0;
    if (total == 0) return Success;
    // The size is handed back as an int.
    if (total > INT_MAX) return BadAlloc;
    // Zeroed: the padding behind each address goes out as it is.
    auto* buffer = static_cast<unsigned char*>(Xcalloc(total));
    if (!buffer) return BadAlloc;
    unsigned char* at = buffer;
    for (const HostEntry* host = validhosts; host; host = host->next) {
        xHostEntry head{};
        head.family = static_cast<CARD8>(host->family);
        head.length = static_cast<CARD16>(host->len);
        std::memcpy(at, &head, sizeof head);
        if (host->len) std::memcpy(at + sizeof head, host->addr, static_cast<size_t>(host->len));
        at += sizeof head + pad_to_4(static_cast<size_t>(host->len));
    }
    *data = buffer;
    *length = static_cast<int>(total);
    return Success;
}

int ChangeAccessControl(ClientPtr client, int enable) {
    if (!AuthorizedClient(client)) return BadAccess;
    AccessEnabled = enable;
    return Success;
}

int GetAccessControl() {
    return AccessEnabled;
}

// ============================================================================
// Requests
// ============================================================================

int ProcChangeHosts(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xChangeHostsReq>(client);
    if (!stuff) return BadLength;
    // The first check guarantees the fixed part is there, so hostLength can be read; this one then
    // compares the request's size with the address bytes it announces.
    if (!RequestWithBytes<xChangeHostsReq>(client, stuff->hostLength)) return BadLength;
    const void* addr = stuff + 1;
    int result;
    switch (stuff->mode) {
    case HostInsert: result = AddHost(client, stuff->hostFamily, stuff->hostLength, addr); break;
    case HostDelete: result = RemoveHost(client, stuff->hostFamily, stuff->hostLength, addr); break;
    default: client->errorValue = stuff->mode; return BadValue;
    }
    return result == Success ? client->noClientException : result;
}

int ProcListHosts(ClientPtr client) {
    if (!RequestExactly<xListHostsReq>(client)) return BadLength;
    unsigned char* data = nullptr;
    int count = 0;
    int length = 0;
    Bool enabled = FALSE;
    const int result = GetHosts(&data, &count, &length, &enabled);
    // Nothing to free here: GetHosts leaves data null when it fails.
    if (result != Success) return result;

    xListHostsReply reply{};
    reply.type = X_Reply;
    reply.enabled = static_cast<BOOL>(enabled);
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // The protocol counts the extra data in 4-byte units: 12 bytes of entries give 3. The division
    // is exact because each entry is padded.
    reply.length = static_cast<CARD32>(length / 4);
    reply.nHosts = static_cast<CARD16>(count);
    WriteReplyToClient(client, sizeof reply, &reply);
    // For a swapped client this changes data in place, so the buffer is of no further use and is
    // freed next.
    if (length) WriteListData(client, SLHostsExtend, length, data);
    Xfree(data);
    return client->noClientException;
}

int ProcChangeAccessControl(ClientPtr client) {
    const auto* stuff = RequestExactly<xSetAccessControlReq>(client);
    if (!stuff) return BadLength;
    // The mode is checked before the right to change it, so a bad mode gives BadValue to every
    // client.
    if (stuff->mode != EnableAccess && stuff->mode != DisableAccess) {
        client->errorValue = stuff->mode;
        return BadValue;
    }
    const int result = ChangeAccessControl(client, stuff->mode == EnableAccess);
    return result == Success ? client->noClientException : result;
}

int SProcChangeHosts(ClientPtr client) {
    auto* header = reinterpret_cast<xReq*>(client->requestBuffer);
    // Swapping happens in the request buffer itself, so it must be done exactly once before the
    // normal handler runs. Mode and family are single bytes and the address is in network order;
    // only the two lengths need it.
    SwapField(header->length);
    auto* stuff = RequestAtLeast<xChangeHostsReq>(client);
    if (!stuff) return BadLength;
    SwapField(stuff->hostLength);
    return ProcVector[X_ChangeHosts](client);
}

void SListHostsReply(ClientPtr client, int size, void* reply) {
    // After this the fields no longer hold usable values, so the reply's length and count must be
    // read beforehand.
    auto* head = static_cast<xListHostsReply*>(reply);
    SwapFields(head->sequenceNumber, head->length, head->nHosts);
    WriteToClient(client, size, reply);
}

void SLHostsExtend(ClientPtr client, int size, void* data) {
    auto* bytes = static_cast<unsigned char*>(data);
    const size_t total = size > 0 ? static_cast<size_t>(size) : 0;
    // Each entry's length is read before it is swapped; the walk never
    // reads past the data.
    for (size_t at = 0; at + sizeof(xHostEntry) <= total;) {
        xHostEntry head;
        std::memcpy(&head, bytes + at, sizeof head);
        // Computed while the length is still in the server's byte order. For 12 bytes holding an
        // IPv4 entry and the local host entry, the walk visits offsets 0 and 8 and ends at 12.
        const size_t next = at + sizeof head + pad_to_4(head.length);
        SwapField(head.length);
        std::memcpy(bytes + at, &head, sizeof head);
        at = next;
    }
    WriteToClient(client, size, data);
}
