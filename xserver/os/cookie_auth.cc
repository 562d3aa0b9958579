/*
 * Holds cookies in a singly linked list that owns a copy of each, and finds them by exact length
 * and bytes or by identifier. Additions go to the head and a search stops at its first match, so
 * of two equal cookies the later one answers.
 */
#include "os/cookie_auth.h"

#include <cstring>

#include "os/authorization.h"

namespace {

// One cookie of the store, newest first.
struct CookieEntry {
    CookieEntry* next;
    unsigned short len;
    char* data;  // its own allocation
    XID cid;
};

CookieEntry* mit_auth = nullptr;

bool SameCookie(const CookieEntry& entry, unsigned short data_length, const char* data) {
    // Equal lengths are established first, so memcmp stays inside both buffers; two empty cookies
    // match without their data being read.
    return entry.len == data_length && (data_length == 0 || std::memcmp(entry.data, data, data_length) == 0);
}

}  // namespace

int MitAddCookie(unsigned short data_length, const char* data, XID id) {
    auto* entry = static_cast<CookieEntry*>(Xalloc(sizeof(CookieEntry)));
    if (!entry) return 0;
    // An empty cookie still gets one byte, so null here means only a failed allocation.
    entry->data = static_cast<char*>(Xalloc(data_length ? data_length : 1));
    if (!entry->data) {
        Xfree(entry);
        return 0;
    }
    if (data_length) std::memcpy(entry->data, data, data_length);
    entry->len = data_length;
    entry->cid = id;
    entry->next = mit_auth;
    mit_auth = entry;
    return 1;
}

XID MitCheckCookie(unsigned short data_length, const char* data, ClientPtr, const char** reason) {
    for (const CookieEntry* entry = mit_auth; entry; entry = entry->next) {
        if (SameCookie(*entry, data_length, data)) return entry->cid;
    }
    // Set only on refusal; a match leaves the caller's reason untouched.
    if (reason) *reason = "Invalid MIT-MAGIC-COOKIE-1 key";
    return kNotAuthorized;
}

int MitResetCookie() {
    while (mit_auth) {
        CookieEntry* next = mit_auth->next;
        Xfree(mit_auth->data);
        Xfree(mit_auth);
        mit_auth = next;
    }
    return 0;
}

XID MitToID(unsigned short data_length, const char* data) {
    for (const CookieEntry* entry = mit_auth; entry; entry = entry->next) {
        if (SameCookie(*entry, data_length, data)) return entry->cid;
    }
    return kNotAuthorized;
}

// The pointer handed out stays valid only until that entry is removed or the store reset; a miss
// leaves both outputs unchanged.
int MitFromID(XID id, unsigned short* data_length, const char** data) {
    for (const CookieEntry* entry = mit_auth; entry; entry = entry->next) {
        if (entry->cid == id) {
            *data_length = entry->len;
            *data = entry->data;
            return 1;
        }
    }
    return 0;
}

int MitRemoveCookie(unsigned short data_length, const char* data) {
    // Walking the links themselves lets the head be unlinked like any other entry. An older
    // duplicate stays and still matches.
    for (CookieEntry** link = &mit_auth; *link; link = &(*link)->next) {
        CookieEntry* entry = *link;
        if (SameCookie(*entry, data_length, data)) {
            *link = entry->next;
            Xfree(entry->data);
            Xfree(entry);
            return 1;
        }
    }
    return 0;
}
