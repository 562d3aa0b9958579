// SHAPE: non-rectangular window bounding and clip shapes.
//
// A window's shapes live in its optional record (boundingShape, clipShape;
// none means the default shape of that kind). This unit stores them, tells
// the window code through the screen's SetShape procedure, and sends
// ShapeNotify to the clients that selected it for the window. The rest of
// the server reaches it only through the request vectors, the resource
// delete procedures and the event swapper that ShapeExtensionInit
// registers; the other procedures are declared here for the tests.
#ifndef QZ_XSERVER_EXT_SHAPE_H
#define QZ_XSERVER_EXT_SHAPE_H

#include "core_services.h"
#include "basic_types.h"
#include "region_records.h"
#include "window_records.h"

// Shape kinds and combining operations of the protocol.
enum ShapeKindValue { ShapeBoundingKind = 0, ShapeClipKind = 1 };
enum ShapeOperationValue {
    ShapeSetOp = 0,
    ShapeUnionOp = 1,
    ShapeIntersectOp = 2,
    ShapeSubtractOp = 3,
    ShapeInvertOp = 4,
};

// The extension's major opcode and ShapeNotify code; 0 before registration.
extern CARD8 ShapeReqCode;
extern int ShapeEventBase;

// Registers the extension SHAPE, once per server generation.
void ShapeExtensionInit();

// Makes the default shape of a kind for the window as a new region
// (window coordinates); null when memory runs out.
using CreateDftPtr = RegionPtr (*)(WindowPtr window);
// Bounding: (-bw, -bw) to (width + bw, height + bw).
[[nodiscard]] RegionPtr CreateBoundingShape(WindowPtr window);
// Clip: (0, 0) to (width, height).
[[nodiscard]] RegionPtr CreateClipShape(WindowPtr window);

// Combines source (moved by the offsets; may be null, which stands for an
// empty source except under ShapeSetOp, where it removes the shape) into
// *slot, one of the window's two shape slots, by operation, then calls the
// screen's SetShape and sends ShapeNotify. Always takes over source. On a
// root window nothing changes and no event goes out. A bad operation gives
// BadValue, a region that cannot be made BadAlloc; either way the shape and
// the selections stay as they were and no event is sent.
[[nodiscard]] int RegionOperate(ClientPtr client, WindowPtr window, int kind, RegionPtr* slot, RegionPtr source,
                                int operation, int xOffset, int yOffset, CreateDftPtr create);

// Sends ShapeNotify of the kind to every client that selected it on the
// window, newest selection first, skipping the server's own client and
// clients already gone.
void SendShapeNotify(WindowPtr window, int kind);

// The major-opcode handlers for both byte orders and the event swapper.
int ProcShapeDispatch(ClientPtr client);
int SProcShapeDispatch(ClientPtr client);
void SShapeNotifyEvent(xEvent* from, xEvent* to);

#endif
