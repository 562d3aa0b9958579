// Basic types and limits shared by every layer of the server.
#ifndef QZ_INCLUDES_BASIC_TYPES_H
#define QZ_INCLUDES_BASIC_TYPES_H

// The font library's headers define their own ClientPtr unless told the
// server has one.
#define _XTYPEDEF_CLIENTPTR
#include <X11/X.h>
#include <X11/Xmd.h>
#include <X11/Xproto.h>
#include <cstddef>
#include <cstdint>

using Bool = int;  // protocol-style boolean: FALSE (0) or TRUE (1)
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

using pointer = void*;  // untyped closure and private datum

constexpr int MAXSCREENS = 3;    // screen limit of screenInfo and WindowTable
constexpr int MAXCLIENTS = 128;  // size of the client table, index 0 the server client
constexpr int MAXFORMATS = 8;    // pixmap formats screenInfo can hold
constexpr int MAXDEPTH = 32;     // deepest depth of the padding table
constexpr int MaxClients = 63;   // ready-list size: the descriptor limit of the connection layer

// Resource identifiers: bits 22-28 the client index, bits 0-21 the client's own part.
constexpr int CLIENTOFFSET = 22;
constexpr XID RESOURCE_ID_MASK = 0x3FFFFF;
constexpr XID RESOURCE_CLIENT_MASK = 0x7F << CLIENTOFFSET;
constexpr XID SERVER_BIT = 0x20000000;  // ids the server makes up inside a client's range
constexpr int CLIENT_ID(XID id) {
    return static_cast<int>((id & RESOURCE_CLIENT_MASK) >> CLIENTOFFSET);
}
constexpr XID CLIENT_BITS(int index) {
    return static_cast<XID>(index) << CLIENTOFFSET;
}

// A time stamp: months and milliseconds of server time.
struct TimeStamp {
    CARD32 months;
    CARD32 milliseconds;
};

// Result of the tree walkers of the window code.
enum TreeWalkResult { TreeWalkStop = 0, TreeWalkChildren = 1, TreeWalkSkipChildren = 2, TreeWalkDone = 3 };

// The protocol records, defined in their own headers; most code passes pointers.
struct ClientRecord;
using ClientPtr = ClientRecord*;  // client_records.h
struct ScreenRecord;
using ScreenPtr = ScreenRecord*;  // screen_records.h
struct DrawableHeader;
using DrawablePtr = DrawableHeader*;  // pixmap_records.h
struct PixmapRecord;
using PixmapPtr = PixmapRecord*;  // pixmap_records.h
struct WindowRecord;
using WindowPtr = WindowRecord*;  // window_records.h
struct GCRecord;
using GCPtr = GCRecord*;  // graphics_context_records.h
struct CursorRecord;
using CursorPtr = CursorRecord*;  // cursor_records.h
struct ColormapRecord;
using ColormapPtr = ColormapRecord*;  // colormap_records.h
struct InputDeviceRecord;
using DeviceIntPtr = InputDeviceRecord*;  // input_device_records.h
struct RegionRecord;
using RegionPtr = RegionRecord*;  // region_records.h
struct BoxRecord;
using BoxPtr = BoxRecord*;  // region_records.h

// One word of a record's private array, found by a per-generation index.
union PrivateSlot {
    pointer ptr;
    long val;
};

// Round n up to a multiple of four bytes (wire padding).
constexpr size_t pad_to_4(size_t n) {
    return (n + 3) & ~size_t{3};
}

#endif
