// XC-APPGROUP: application groups and their connection-setup data.
//
// A group is a set of clients that share a view of the server: a default
// root, root visual and colormap, a single-screen setup block, and
// optionally a leader. Clients join a group only through their
// authorization, which comes from a security layer this server does not
// have, so no client ever joins one: every accessor answers as for a
// client without a group, while the requests and the group records work
// in full.
#ifndef QZ_XSERVER_EXT_APPLICATION_GROUPS_H
#define QZ_XSERVER_EXT_APPLICATION_GROUPS_H

#include <X11/Xproto.h>

#include "core_services.h"
#include "client_records.h"
#include "extension_services.h"
#include "resource_records.h"

// One application group. Owned by the resource table under appGroupId and
// released only by XagAppGroupFree.
struct AppGroupRecord {
    AppGroupRecord* next;  // next on appGrpList (newer to older)
    XID appGroupId;
    ClientPtr* clients;  // members in joining order
    int clientCount;
    ClientPtr leader;  // none unless the leader attribute was given
    Bool singleScreen;
    Window defaultRoot;        // None: screen 0
    VisualID rootVisual;       // 0: none
    Colormap defaultColormap;  // None: none
    CARD32 blackPixel;
    CARD32 whitePixel;
    xConnSetupPrefix setupPrefix;  // the members' setup prefix (single screen only)
    char* connectionInfo;          // the members' setup block, or none
};
using AppGroupPtr = AppGroupRecord*;

// XagCreate attribute mask bits, one value word per set bit in bit order.
constexpr CARD32 XagSingleScreenMask = 1 << 0;
constexpr CARD32 XagDefaultRootMask = 1 << 1;
constexpr CARD32 XagRootVisualMask = 1 << 2;
constexpr CARD32 XagDefaultColormapMask = 1 << 3;
constexpr CARD32 XagBlackPixelMask = 1 << 4;
constexpr CARD32 XagWhitePixelMask = 1 << 5;
constexpr CARD32 XagAppGroupLeaderMask = 1 << 6;
constexpr CARD32 XagAttributeMask = 0x7F;

// The groups, newest first; the resource type of groups; the extension's
// major opcode and its one error code (a request naming no group); the
// groups made by XagCreate less those destroyed by XagDestroy, while above
// 0 XagClientStateChange is on ClientStateCallback; the resource type of
// the absent security layer's authorization records (always 0 here).
extern AppGroupPtr appGrpList;
extern RESTYPE RT_APPGROUP;
extern CARD8 XagReqCode;
extern int XagErrorBase;
extern int XagCallbackRefCount;
extern RESTYPE SecurityAuthorizationResType;

// Registers the extension XC-APPGROUP, once per server generation.
void XagExtensionInit();

// ---- Accessors the core asks ---------------------------------------------------
// Declared in extension_services.h: XagDefaultColormap, XagRootVisual,
// XagLeader, XagIsControlledRoot, XagId, XagConnectionInfo and
// XagCallClientStateChange.
// Writes the group's defaultRoot, rootVisual, defaultColormap, blackPixel
// and whitePixel into values[0..4]; nothing for a client without a group.
void XagGetDeltaInfo(ClientPtr client, CARD32* values);

// ---- The extension's own procedures, for the tests -----------------------------
// A new group with the defaults, linked at the head of appGrpList, with the
// attributes of mask and values applied (values holds one word per set bit
// among the seven attribute bits); none when memory runs out.
[[nodiscard]] AppGroupPtr CreateAppGroup(ClientPtr client, XID id, CARD32 mask, const CARD32* values);
// Stores the attribute values of mask into the group.
void ProcessAttr(AppGroupPtr group, ClientPtr client, CARD32 mask, const CARD32* values);
// Checks the group's root, visual and colormap against the screen of its
// default root (screen 0 without one); Success or an X error code.
[[nodiscard]] int AttrValidate(ClientPtr client, CARD32 mask, AppGroupPtr group);
// Builds the group's setup prefix and single-screen setup block from the
// core's; false when the block cannot be allocated.
[[nodiscard]] Bool CreateConnectionInfo(AppGroupPtr group);
// The delete procedure of RT_APPGROUP: lets the members go (closing them
// when the group has a leader), unlinks the group and frees it. Success.
int XagAppGroupFree(pointer value, XID id);
// On ClientStateCallback: a client joins its group when it is created or
// authorized and leaves it when it is retained or gone. info's first word
// is the client.
void XagClientStateChange(CallbackListPtr* list, pointer data, pointer info);
// The request handlers by minor opcode, for both byte orders.
int ProcXagDispatch(ClientPtr client);
int SProcXagDispatch(ClientPtr client);

#endif
