#include "ext/xtest.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "cursor_records.h"
#include "dix/devices.h"
#include "dix/extensions.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "dix/events.h"
#include "dix/swap_requests.h"
#include "input_device_records.h"
#include "operating_system.h"
#include "connection_records.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

// ---- Wire formats ------------------------------------------------------------------

constexpr CARD8 kMajorVersion = 2;
constexpr CARD16 kMinorVersion = 2;

enum XTestMinor : CARD8 {
    MinorGetVersion = 0,
    MinorCompareCursor = 1,
    MinorFakeInput = 2,
    MinorGrabControl = 3,
};

struct GetVersionRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD8 majorVersion;
    CARD8 pad;
    CARD16 minorVersion;
};
static_assert(sizeof(GetVersionRequest) == 8);

struct CompareCursorRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 window;
    CARD32 cursor;
};
static_assert(sizeof(CompareCursorRequest) == 12);

struct FakeInputRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    xEvent event;
};
static_assert(sizeof(FakeInputRequest) == 36);

struct GrabControlRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD8 impervious;
    CARD8 pad[3];
};
static_assert(sizeof(GrabControlRequest) == 8);

struct VersionReply {
    CARD8 type;
    CARD8 majorVersion;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 minorVersion;
    CARD16 pad0;
    CARD32 pad[5];
};
static_assert(sizeof(VersionReply) == 32);

struct CompareCursorReply {
    CARD8 type;
    CARD8 same;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 pad[6];
};
static_assert(sizeof(CompareCursorReply) == 32);

// CompareCursor's stand-ins for a cursor identifier.
constexpr CARD32 kCursorNone = 0;
constexpr CARD32 kCursorCurrent = 1;

// ---- Timed client sleep -----------------------------------------------------------

// One pending wake-up, owned by the resource system under id.
struct SertafiedRecord {
    SertafiedRecord* next;
    TimeStamp revive;
    ClientPtr client;
    XID id;
    ClientSleepNotifyProc notify;
    pointer closure;
};

// Sorted by revive time, earliest first; equal times in the order added.
SertafiedRecord* pPending = nullptr;
RESTYPE SertafiedResType = 0;
int SertafiedGeneration = 0;
bool BlockHandlerRegistered = false;

int SertafiedDelete(pointer value, XID) {
    auto* record = static_cast<SertafiedRecord*>(value);
    for (SertafiedRecord** link = &pPending; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            break;
        }
    }
    if (record->notify) record->notify(record->client, record->closure);
    Xfree(record);
    return TRUE;
}

// The server time now, carried into the next month when the millisecond
// clock wrapped since currentTime was last updated.
TimeStamp SleepClockNow() {
    TimeStamp now{currentTime.months, GetTimeInMillis()};
    if (static_cast<INT32>(now.milliseconds - currentTime.milliseconds) < 0) now.months++;
    return now;
}

// Frees the earliest record when it is due, which wakes its client;
// answers whether it was. One client wakes per pass of the wait: the
// dispatcher serves the ready clients of a pass in its own order, so
// clients woken together could run out of the order of their revive times.
bool WakeDueSleeper(const TimeStamp& now) {
    if (!pPending || CompareTimeStamps(pPending->revive, now) == LATER) return false;
    FreeResource(pPending->id, ResourceTypeNone);
    return true;
}

// Whether the block handler of this pass has woken a client already.
bool wokeThisPass = false;

// True when the peer of a sleeping client has closed its end. The client is
// not read while it sleeps, so without this look its close would only be
// seen once it wakes, after its held-back event had taken effect.
bool PeerHasClosed(ClientPtr client) {
    const ClientConnection* oc = client->osPrivate;
    if (client->clientGone || !oc || oc->fd < 0) return false;
    pollfd pfd{oc->fd, POLLIN, 0};
#ifdef POLLRDHUP
    pfd.events |= POLLRDHUP;
#endif
    if (poll(&pfd, 1, 0) <= 0) return false;
    if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
#ifdef POLLRDHUP
    if (pfd.revents & POLLRDHUP) return true;
#endif
    if (!(pfd.revents & POLLIN)) return false;
    char byte;
    return recv(oc->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Closes the sleeping clients whose peers went away, so that their
// held-back requests never run. The list is walked afresh after each
// close, which frees that client's records.
void CloseDepartedSleepers() {
    for (bool again = true; again;) {
        again = false;
        for (SertafiedRecord* record = pPending; record; record = record->next) {
            if (!PeerHasClosed(record->client)) continue;
            CloseDownClient(record->client);
            again = true;
            break;
        }
    }
}

void SertafiedBlockHandler(pointer, struct timeval** wait, fd_set*) {
    CloseDepartedSleepers();
    wokeThisPass = false;
    if (!pPending) return;
    const TimeStamp now = SleepClockNow();
    // A woken client is served at once: the coming wait must not block.
    wokeThisPass = WakeDueSleeper(now);
    if (wokeThisPass || (pPending && CompareTimeStamps(pPending->revive, now) != LATER)) {
        AdjustWaitForDelay(wait, 0);
    } else if (pPending) {
        AdjustWaitForDelay(wait, pPending->revive.milliseconds - now.milliseconds);
    }
}

void SertafiedWakeupHandler(pointer, int, fd_set*) {
    // A peer that closed during the wait is closed before its revive time
    // could run its held-back request.
    CloseDepartedSleepers();
    if (pPending && !wokeThisPass) WakeDueSleeper(SleepClockNow());
    wokeThisPass = false;
    if (!pPending && BlockHandlerRegistered) {
        RemoveBlockAndWakeupHandlers(SertafiedBlockHandler, SertafiedWakeupHandler, nullptr);
        BlockHandlerRegistered = false;
    }
}

// ---- Requests -----------------------------------------------------------------------

int ProcXTestGetVersion(ClientPtr client) {
    if (!RequestExactly<GetVersionRequest>(client)) return BadLength;
    VersionReply reply{};
    reply.type = X_Reply;
    reply.majorVersion = kMajorVersion;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.minorVersion = kMinorVersion;
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.minorVersion);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcXTestCompareCursor(ClientPtr client) {
    auto* req = RequestExactly<CompareCursorRequest>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->window, client);
    if (!window) return BadWindow;

    CursorPtr asked = nullptr;
    if (req->cursor == kCursorCurrent) {
        asked = GetSpriteCursor();
    } else if (req->cursor != kCursorNone) {
        asked = static_cast<CursorPtr>(LookupIDByType(req->cursor, ResourceTypeCursor));
        if (!asked) {
            client->errorValue = req->cursor;
            return BadCursor;
        }
    }

    CursorPtr own = nullptr;
    if (!window->cursorIsNone) {
        WindowPtr holder = window->optional ? window : FindWindowWithOptional(window);
        if (holder && holder->optional) own = holder->optional->cursor;
    }

    CompareCursorReply reply{};
    reply.type = X_Reply;
    reply.same = own == asked ? 1 : 0;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    if (client->swapped) SwapField(reply.sequenceNumber);
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcXTestGrabControl(ClientPtr client) {
    auto* req = RequestExactly<GrabControlRequest>(client);
    if (!req) return BadLength;
    switch (req->impervious) {
    case 1: MakeClientGrabImpervious(client); break;
    case 0: MakeClientGrabPervious(client); break;
    default: client->errorValue = req->impervious; return BadValue;
    }
    return client->noClientException;
}

// Swaps the multi-byte fields of a device event in place, between the
// client's byte order and the server's (both ways). Every other byte stays
// as the client sent it, so a request put back for a later run holds the
// client's own bytes.
void SwapDeviceEventFieldsInPlace(xEvent* event) {
    auto& e = event->u.keyButtonPointer;
    SwapFields(event->u.u.sequenceNumber, e.time, e.root, e.event, e.child, e.rootX, e.rootY, e.eventX, e.eventY,
               e.state);
}

// Holds the event back for its delay: the same request runs again once the
// client wakes, with its time field 0 so that it is not held a second time.
int DelayFakeInput(ClientPtr client, FakeInputRequest* req) {
    TimeStamp activate = currentTime;
    const CARD32 delay = req->event.u.keyButtonPointer.time;
    activate.milliseconds += delay;
    if (activate.milliseconds < currentTime.milliseconds) activate.months++;
    req->event.u.keyButtonPointer.time = 0;
    if (!ClientSleepUntil(client, activate, nullptr, nullptr)) return BadAlloc;
    // The swapper runs again on the re-read request: give it back the
    // client's byte order (PutBackRequest turns the length back).
    if (client->swapped) SwapDeviceEventFieldsInPlace(&req->event);
    PutBackRequest(client);
    // The dispatcher counts the request again when it is re-read.
    client->sequence--;
    return Success;
}

int ProcXTestFakeInput(ClientPtr client) {
    // One event per request; a request in the BIG-REQUESTS form (length
    // field 0) carries none.
    auto* req = RequestExactly<FakeInputRequest>(client);
    if (!req || req->length == 0) return BadLength;
    UpdateCurrentTime();

    xEvent* event = &req->event;
    const int type = event->u.u.type & 0x7F;
    if (type < KeyPress || type > MotionNotify) {
        client->errorValue = event->u.u.type;
        return BadValue;
    }

    if (event->u.keyButtonPointer.time != 0) return DelayFakeInput(client, req);

    DeviceIntPtr device = nullptr;
    switch (type) {
    case KeyPress:
    case KeyRelease: {
        device = LookupKeyboardDevice();
        if (!device || !device->key) return BadImplementation;
        const KeySymMap& keys = device->key->curKeySyms;
        const CARD8 code = event->u.u.detail;
        if (code < keys.minKeyCode || code > keys.maxKeyCode) {
            client->errorValue = code;
            return BadValue;
        }
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        device = LookupPointerDevice();
        if (!device || !device->button) return BadImplementation;
        const CARD8 button = event->u.u.detail;
        if (button < 1 || button > device->button->numButtons) {
            client->errorValue = button;
            return BadValue;
        }
        break;
    }
    case MotionNotify: {
        device = LookupPointerDevice();
        if (!device) return BadImplementation;
        auto& motion = event->u.keyButtonPointer;
        WindowPtr root;
        if (motion.root == None) {
            root = GetCurrentRootWindow();
            if (!root) return BadImplementation;
        } else {
            root = LookupWindow(motion.root, client);
            if (!root) return BadWindow;
            if (root->parent) {
                client->errorValue = motion.root;
                return BadValue;
            }
        }
        // Sum and clamp in int: a 16-bit sum would wrap before the clamp.
        int x = motion.rootX;
        int y = motion.rootY;
        if (event->u.u.detail == 1) {
            int spriteX = 0;
            int spriteY = 0;
            GetSpritePosition(&spriteX, &spriteY);
            x += spriteX;
            y += spriteY;
        } else if (event->u.u.detail != 0) {
            client->errorValue = event->u.u.detail;
            return BadValue;
        }
        const int width = root->header.width;
        const int height = root->header.height;
        if (x < 0)
            x = 0;
        else if (x >= width)
            x = width - 1;
        if (y < 0)
            y = 0;
        else if (y >= height)
            y = height - 1;
        motion.rootX = static_cast<INT16>(x);
        motion.rootY = static_cast<INT16>(y);

        ScreenPtr screen = root->header.screen;
        WindowPtr current = GetCurrentRootWindow();
        if (!current || current->header.screen != screen) {
            NewCurrentScreen(screen, x, y);
            return client->noClientException;
        }
        if (screen->SetCursorPosition) screen->SetCursorPosition(screen, x, y, FALSE);
        break;
    }
    }

    if (screenIsSaved == SaverOn) SaveScreens(SaverOff, ScreenSaverReset);
    // The devices switch on the whole code byte: bit 7 left in would reach
    // their "impossible event" stop. It would also mark the delivered
    // events as sent by SendEvent, which they are not.
    event->u.u.type = static_cast<BYTE>(type);
    event->u.keyButtonPointer.time = currentTime.milliseconds;
    if (device->processInputProc) device->processInputProc(event, device, 1);
    return client->noClientException;
}

int ProcXTestDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorGetVersion: return ProcXTestGetVersion(client);
    case MinorCompareCursor: return ProcXTestCompareCursor(client);
    case MinorFakeInput: return ProcXTestFakeInput(client);
    case MinorGrabControl: return ProcXTestGrabControl(client);
    default: return BadRequest;
    }
}

// ---- Byte-swapped requests ----------------------------------------------------------

int SProcXTestGetVersion(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestExactly<GetVersionRequest>(client);
    if (!req) return BadLength;
    SwapField(req->minorVersion);
    return ProcXTestGetVersion(client);
}

int SProcXTestCompareCursor(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestExactly<CompareCursorRequest>(client);
    if (!req) return BadLength;
    SwapFields(req->window, req->cursor);
    return ProcXTestCompareCursor(client);
}

// Swaps the request's events through the core's event swappers. The count
// comes from the length field, bounded by the request's real length; a
// request in the BIG-REQUESTS form has none to swap.
int XTestSwapFakeInput(ClientPtr client, xReq* req) {
    const uint64_t fieldBytes = uint64_t{req->length} * 4;
    const uint64_t heldBytes = uint64_t{client->req_len} * 4;
    const uint64_t bytes = fieldBytes < heldBytes ? fieldBytes : heldBytes;
    const uint64_t count = bytes >= 4 ? (bytes - 4) / sizeof(xEvent) : 0;
    auto* events = reinterpret_cast<xEvent*>(reinterpret_cast<char*>(req) + 4);
    for (uint64_t i = 0; i < count; i++) {
        const CARD8 code = events[i].u.u.type;
        EventSwapFunc swapper = EventSwapVector[code & 0x7F];
        if (!swapper || swapper == static_cast<EventSwapFunc>(NotImplemented)) {
            client->errorValue = code;
            return BadValue;
        }
        const int type = code & 0x7F;
        if (type >= KeyPress && type <= MotionNotify) {
            // The fields of the core swapper, swapped where they lie: its
            // copy would clear the unused bytes, and a delayed request must
            // come back with the client's own bytes.
            SwapDeviceEventFieldsInPlace(&events[i]);
            continue;
        }
        xEvent swapped;
        swapper(&events[i], &swapped);
        std::memcpy(&events[i], &swapped, sizeof swapped);
    }
    return Success;
}

int SProcXTestFakeInput(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestAtLeast<xReq>(client);
    if (!req) return BadLength;
    const int result = XTestSwapFakeInput(client, req);
    if (result != Success) return result;
    return ProcXTestFakeInput(client);
}

int SProcXTestGrabControl(ClientPtr client) {
    SwapRequestLength(client);
    if (!RequestExactly<GrabControlRequest>(client)) return BadLength;
    return ProcXTestGrabControl(client);
}

int SProcXTestDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorGetVersion: return SProcXTestGetVersion(client);
    case MinorCompareCursor: return SProcXTestCompareCursor(client);
    case MinorFakeInput: return SProcXTestFakeInput(client);
    case MinorGrabControl: return SProcXTestGrabControl(client);
    default: return BadRequest;
    }
}

void XTestResetProc(ExtensionEntryPtr) {}

}  // namespace

void XTestExtensionInit() {
    (void)AddExtension("XTEST", 0, 0, ProcXTestDispatch, SProcXTestDispatch, XTestResetProc, StandardMinorOpcode);
}

Bool ClientSleepUntil(ClientPtr client, const TimeStamp& revive, ClientSleepNotifyProc notify, pointer closure) {
    if (SertafiedGeneration != serverGeneration) {
        // Never retained: a sleeper that closes in a retaining close-down
        // mode leaves no record (and no held-back request) behind.
        const RESTYPE type = CreateNewResourceType(SertafiedDelete);
        if (!type) return FALSE;
        SertafiedResType = type | ResourceClassNeverRetain;
        SertafiedGeneration = serverGeneration;
        // The core's handler list starts empty in each generation.
        BlockHandlerRegistered = false;
        pPending = nullptr;
    }
    auto* record = static_cast<SertafiedRecord*>(Xalloc(sizeof(SertafiedRecord)));
    if (!record) return FALSE;
    record->next = nullptr;
    record->revive = revive;
    record->client = client;
    record->id = FakeClientID(client->index);
    record->closure = closure;
    if (!BlockHandlerRegistered) {
        if (!RegisterBlockAndWakeupHandlers(SertafiedBlockHandler, SertafiedWakeupHandler, nullptr)) {
            Xfree(record);
            return FALSE;
        }
        BlockHandlerRegistered = true;
    }
    // No notify yet: a failing AddResource deletes the record without
    // waking the client.
    record->notify = nullptr;
    if (!AddResource(record->id, SertafiedResType, record)) return FALSE;
    record->notify = notify ? notify : ClientAwaken;

    SertafiedRecord** link = &pPending;
    while (*link && CompareTimeStamps((*link)->revive, record->revive) != LATER) link = &(*link)->next;
    record->next = *link;
    *link = record;
    IgnoreClient(client);
    return TRUE;
}

void ClientAwaken(ClientPtr client, pointer) {
    if (!client->clientGone) AttendClient(client);
}
