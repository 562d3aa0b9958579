// Multi-Buffering: image buffers behind a window, displayed in turn. The
// server does not start it; a test build does.
//
// Each buffer is a pixmap of the window's size and depth reached by the
// buffer's own identifier. The buffer shown in the window is not copied
// back and forth: while it is shown its identifier stands for the window.
// The buffers follow the window's size through a wrapper around the
// screen's PositionWindow procedure.
#ifndef QZ_XSERVER_EXT_MULTIBUFFER_H
#define QZ_XSERVER_EXT_MULTIBUFFER_H

#include <cstdint>

#include "client_records.h"
#include "basic_types.h"
#include "resource_records.h"

struct MultibuffersRecord;

// A further client's event selection on a buffer, registered under an
// identifier FakeClientID made in that client's range.
struct MultibufferOtherClient {
    MultibufferOtherClient* next;
    XID resource;
    Mask mask;
};

// One buffer.
struct MultibufferRecord {
    MultibuffersRecord* owner;
    Mask eventMask;       // the creating client's selection
    Mask otherEventMask;  // union of the other clients' masks
    MultibufferOtherClient* otherClients;
    int number;        // index among the window's buffers
    int side;          // always 0 (mono)
    int clobber;       // what ClobberNotify carries
    PixmapPtr pixmap;  // the image; null once destroyed
    // The buffer identifier, and whether its buffer entry is registered.
    // The record keeps both so that the pixmap is destroyed exactly once
    // whatever the order in which the identifier's two entries are freed.
    XID id;
    bool registered;
};

// The buffers of one window: one allocation with the buffer array behind.
struct MultibuffersRecord {
    WindowPtr window;
    int count;             // buffers made
    int refCount;          // buffer entries still registered
    int displayed;         // index shown, -1 before any
    int updateAction;      // Undefined, Background, Untouched, Copied
    int updateHint;        // stored and reported only
    int windowMode;        // always 0 (mono)
    TimeStamp lastUpdate;  // when a buffer was last shown
    CARD16 width, height;  // size of the buffers' pixmaps
    INT16 x, y;            // window position when they took it
    MultibufferRecord* buffers;
    // Marks the window as named once in the DisplayImageBuffers lookup in
    // progress, so that a repeated window is found without a quadratic scan.
    uint64_t displayMark;
};

// Protocol values.
constexpr int MultibufferUpdateActionUndefined = 0;
constexpr int MultibufferUpdateActionBackground = 1;
constexpr int MultibufferUpdateActionUntouched = 2;
constexpr int MultibufferUpdateActionCopied = 3;
constexpr Mask MultibufferExposureMask = 0x00008000;
constexpr Mask MultibufferClobberNotifyMask = 0x02000000;
constexpr Mask MultibufferUpdateNotifyMask = 0x04000000;
constexpr Mask MultibufferValidEventMask = 0x06008000;

// CreateImageBuffers refuses with BadAlloc, before the window's buffers
// change, when count x (pixel bytes of one buffer + kMultibufferRecordBytes)
// exceeds kMultibufferMaxBytes, or when count exceeds kMultibufferMaxCount
// (the largest number the replies can carry). A resize that would take the
// buffers past the same limit drops them, as a failed pixmap does.
constexpr uint64_t kMultibufferMaxBytes = uint64_t{256} << 20;
constexpr uint64_t kMultibufferRecordBytes = 256;
constexpr int kMultibufferMaxCount = 0xFFFF;

// Set by MultibufferExtensionInit in each generation it runs.
extern CARD8 MultibufferReqCode;
extern int MultibufferEventBase;
extern int MultibufferErrorBase;
extern int MultibufferScreenIndex;
extern int MultibufferWindowIndex;
extern RESTYPE MultibufferDrawableResType;
extern RESTYPE MultibufferResType;
extern RESTYPE MultibuffersResType;
extern RESTYPE OtherClientResType;

// Registers the extension Multi-Buffering, once per server generation,
// after the screens exist and before the first window is made: it wraps
// each screen's PositionWindow and gives every window a private slot.
void MultibufferExtensionInit();

// The request dispatchers (by minor opcode) and the two event swappers.
int ProcMultibufferDispatch(ClientPtr client);
int SProcMultibufferDispatch(ClientPtr client);
void SClobberNotifyEvent(xEvent* from, xEvent* to);
void SUpdateNotifyEvent(xEvent* from, xEvent* to);

// The window's buffers, or null.
[[nodiscard]] MultibuffersRecord* MultibuffersOfWindow(WindowPtr window);

// Replaces the window's buffers by count new ones under the identifiers
// (distinct, and checked by the caller with LegalNewID). Success, also when fewer
// buffers could be made (the window's record tells how many), or BadAlloc:
// over the size limit (nothing changed) or the record could not be made
// (the old buffers are gone then).
int CreateImageBuffers(WindowPtr window, int count, const XID* ids, int updateAction, int updateHint);
// Frees the window's buffers, if it has any.
void DestroyImageBuffers(WindowPtr window);
// Shows the buffers at once, without any delay: Success, BadBuffer for an
// identifier that names no buffer or BadMatch for a second buffer of one
// window; nothing is shown then. *badId receives the offending identifier.
int DisplayImageBuffers(const XID* ids, int count, XID* badId = nullptr);
// The pixmap of buffer index of the window; null when the window has no
// buffers or no such buffer.
[[nodiscard]] PixmapPtr GetBufferPointer(WindowPtr window, int index);

// Event senders: Expose per box of the region (nothing for a missing or
// empty one), UpdateNotify with the time, ClobberNotify with the buffer's
// clobber state; each to the clients that selected it.
void MultibufferExpose(MultibufferRecord* buffer, RegionPtr region);
void MultibufferUpdate(MultibufferRecord* buffer, CARD32 time);
void MultibufferClobber(MultibufferRecord* buffer);

#endif
