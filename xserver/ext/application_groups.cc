/*
 * Serves the XC-APPGROUP requests and keeps the application groups, a list whose entries are also
 * resources of type RT_APPGROUP. XagCreate links a new group, checks its attributes, prepares a
 * private connection setup block when it is single-screen, and only then registers the resource.
 * Clients join and leave through XagClientStateChange, run as a client-state callback or directly
 * by XagCallClientStateChange; the accessors then read the group from client->appgroup. Requests,
 * failed creations and the reset all release a group through XagAppGroupFree. XagExtensionInit has
 * to run before groups can exist, since it creates their resource type.
 */
#include "ext/application_groups.h"

#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "colormap_records.h"
#include "dix/clients.h"
#include "dix/extensions.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "dix/swap_requests.h"
#include "ext/version_replies.h"
#include "operating_system.h"
#include "screen_records.h"
#include "window_records.h"

// Head of the list linked through next, newest group first. A group is on it from CreateAppGroup
// until XagAppGroupFree, so already before its attributes have been checked.
AppGroupPtr appGrpList = nullptr;
// While this is 0 there is no type to file groups under: LookupGroup finds nothing and XagCreate
// answers BadAlloc.
RESTYPE RT_APPGROUP = 0;
CARD8 XagReqCode = 0;
int XagErrorBase = 0;
// Raised by a successful XagCreate and lowered by XagDestroy. XagClientStateChange is installed
// when the count leaves 0 and removed when it returns to 0.
int XagCallbackRefCount = 0;
RESTYPE SecurityAuthorizationResType = 0;

namespace {

// ---- Wire formats ------------------------------------------------------------------

constexpr CARD16 kMajorVersion = 1;
constexpr CARD16 kMinorVersion = 0;

// The minor opcodes both dispatch procedures switch on. Clients send these numbers, so they cannot
// be renumbered.
enum XagMinor : CARD8 {
    MinorQueryVersion = 0,
    MinorCreate = 1,
    MinorDestroy = 2,
    MinorGetAttr = 3,
    MinorQuery = 4,
    MinorCreateAssoc = 5,
    MinorDestroyAssoc = 6,
};

// The request structs are laid directly over the client's bytes, so field order and width are the
// protocol itself. The size assertions catch padding that would shift the fields.
struct QueryVersionRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD16 clientMajorVersion;
    CARD16 clientMinorVersion;
};
static_assert(sizeof(QueryVersionRequest) == 8);

// A list of CARD32 values follows, one for each known bit set in attribMask, lowest bit first.
struct CreateRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 appGroup;
    CARD32 attribMask;
};
static_assert(sizeof(CreateRequest) == 12);

// XagDestroy, XagGetAttr, XagQuery and XagDestroyAssoc: one identifier.
struct ResourceRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 id;
};
static_assert(sizeof(ResourceRequest) == 8);

struct CreateAssocRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 window;
    CARD16 windowType;
    CARD16 systemWindowLength;
};
static_assert(sizeof(CreateAssocRequest) == 12);

// Written to the client just as it lies in memory; the pads bring it to the 32 bytes of a basic X
// reply. The length field stays 0 because nothing follows.
struct GetAttrReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 defaultRoot;
    CARD32 rootVisual;
    CARD32 defaultColormap;
    CARD32 pad1;
    CARD32 pad2;
    CARD8 singleScreen;
    CARD8 appGroupLeader;
    CARD16 pad3;
};
static_assert(sizeof(GetAttrReply) == 32);

struct QueryReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 appGroup;
    CARD32 pad[5];
};
static_assert(sizeof(QueryReply) == 32);

// Offsets inside the setup block: the root count of the fixed part, and
// the fields of a root description that a group overrides.
constexpr size_t kRootCountOffset = 20;
static_assert(sizeof(xWindowRoot) == 40 && sizeof(xDepth) == 8 && sizeof(xVisualType) == 24);

// Null for a null client as well as for one outside any group, so the accessors can pass their
// argument on unchecked.
AppGroupPtr GroupOf(ClientPtr client) {
    return client ? static_cast<AppGroupPtr>(client->appgroup) : nullptr;
}

AppGroupPtr LookupGroup(XID id) {
    return RT_APPGROUP ? static_cast<AppGroupPtr>(LookupIDByType(id, RT_APPGROUP)) : nullptr;
}

bool IsMember(AppGroupPtr group, ClientPtr client) {
    for (int i = 0; i < group->clientCount; i++)
        if (group->clients[i] == client) return true;
    return false;
}

// The first group, newest first, that an authorization record names. The
// records belong to a security layer this server does not contain: while
// its resource type is 0 no record exists and no group is found.
AppGroupPtr GroupOfAuthorization(ClientPtr client) {
    if (!SecurityAuthorizationResType) return nullptr;
    const XID authId = AuthorizationIDOfClient(client);
    if (!authId) return nullptr;
    const auto* record = static_cast<const CARD32*>(LookupIDByType(authId, SecurityAuthorizationResType));
    if (!record) return nullptr;
    // The record's fourth word names the group it was issued for.
    const XID groupId = record[3];
    // Searching the live list means that an id whose group is already gone gives null, and the
    // client simply stays ungrouped.
    for (AppGroupPtr group = appGrpList; group; group = group->next)
        if (group->appGroupId == groupId) return group;
    return nullptr;
}

// The size of the root description at offset, with its depths and
// visuals, when it lies wholly inside a block of blockBytes; else 0.
size_t RootDescriptionSize(const char* block, size_t offset, size_t blockBytes) {
    // The first test has to come first: the sizes are unsigned, so blockBytes - offset would wrap
    // to a huge number for an offset past the end.
    if (offset > blockBytes || blockBytes - offset < sizeof(xWindowRoot)) return 0;
    xWindowRoot root;
    // Copied out because a position in a char block need not be aligned for the struct.
    std::memcpy(&root, block + offset, sizeof root);
    size_t at = offset + sizeof(xWindowRoot);
    for (int d = 0; d < root.nDepths; d++) {
        // At the top of each turn at is no greater than blockBytes, which keeps this subtraction
        // from wrapping. The test on the visuals below preserves that for the next depth.
        if (blockBytes - at < sizeof(xDepth)) return 0;
        xDepth depth;
        std::memcpy(&depth, block + at, sizeof depth);
        const size_t visuals = size_t{depth.nVisuals} * sizeof(xVisualType);
        if (blockBytes - at - sizeof(xDepth) < visuals) return 0;
        // A root with one depth of 2 visuals takes 40 + 8 + 2 * 24 = 96 bytes; a depth without
        // visuals still takes its 8.
        at += sizeof(xDepth) + visuals;
    }
    return at - offset;
}

// ---- Requests -----------------------------------------------------------------------

int ProcXagQueryVersion(ClientPtr client) {
    if (!RequestExactly<QueryVersionRequest>(client)) return BadLength;
    return WriteVersionReply(client, kMajorVersion, kMinorVersion);
}

int ProcXagCreate(ClientPtr client) {
    auto* req = RequestAtLeast<CreateRequest>(client);
    if (!req) return BadLength;
    const CARD32 mask = req->attribMask;
    // Bits outside XagAttributeMask are not counted and carry no value word. With two known bits
    // set, the request must be at least 3 + 2 = 5 words long; extra words are accepted and
    // ignored.
    const unsigned valueCount = static_cast<unsigned>(__builtin_popcount(mask & XagAttributeMask));
    if (client->req_len < sizeof(CreateRequest) / 4 + valueCount) return BadLength;
    if (!LegalNewID(req->appGroup, client)) {
        client->errorValue = req->appGroup;
        return BadIDChoice;
    }
    // Without its resource type the generation cannot keep groups.
    if (!RT_APPGROUP) return BadAlloc;
    const auto* values = reinterpret_cast<const CARD32*>(req + 1);
    AppGroupPtr group = CreateAppGroup(client, req->appGroup, mask, values);
    if (!group) return BadAlloc;
    // The group is linked and filled before it is checked, so each failure from here to the
    // registration must go through XagAppGroupFree, which also unlinks it; a plain Xfree would
    // leave a dangling list entry.
    const int result = AttrValidate(client, mask, group);
    if (result != Success) {
        XagAppGroupFree(group, 0);
        return result;
    }
    // Only a single-screen group gets its own setup block; the members of other groups get nothing
    // from XagConnectionInfo. This waits for AttrValidate because the block is built from the
    // checked root, visual and colormap.
    if (group->singleScreen && !CreateConnectionInfo(group)) {
        XagAppGroupFree(group, 0);
        return BadAlloc;
    }
    // On failure the resource layer has already released the group.
    if (!AddResource(req->appGroup, RT_APPGROUP, group)) return BadAlloc;
    // Only the first group installs the callback, since one callback serves all groups and a
    // second copy would handle each state change twice.
    if (XagCallbackRefCount == 0) (void)AddCallback(&ClientStateCallback, XagClientStateChange, nullptr);
    XagCallbackRefCount++;
    return client->noClientException;
}

int ProcXagDestroy(ClientPtr client) {
    auto* req = RequestExactly<ResourceRequest>(client);
    if (!req) return BadLength;
    // The extension registers a single error, so its error base is itself the code for an unknown
    // group.
    if (!LookupGroup(req->id)) return XagErrorBase;
    // Runs XagAppGroupFree through the resource type, which closes the members when the group has
    // a leader. The group pointer is dead after this call.
    FreeResource(req->id, ResourceTypeNone);
    // The test for a positive count keeps it from going below 0, where a later XagCreate would no
    // longer see 0 and would not install the callback.
    if (XagCallbackRefCount > 0 && --XagCallbackRefCount == 0)
        (void)DeleteCallback(&ClientStateCallback, XagClientStateChange, nullptr);
    return client->noClientException;
}

int ProcXagGetAttr(ClientPtr client) {
    auto* req = RequestExactly<ResourceRequest>(client);
    if (!req) return BadLength;
    AppGroupPtr group = LookupGroup(req->id);
    if (!group) return XagErrorBase;
    GetAttrReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.defaultRoot = static_cast<CARD32>(group->defaultRoot);
    reply.rootVisual = static_cast<CARD32>(group->rootVisual);
    reply.defaultColormap = static_cast<CARD32>(group->defaultColormap);
    reply.singleScreen = static_cast<CARD8>(group->singleScreen);
    reply.appGroupLeader = group->leader ? 1 : 0;
    // The single-byte fields need no swapping, and the pads are zero in either byte order.
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length, reply.defaultRoot, reply.rootVisual, reply.defaultColormap);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcXagQuery(ClientPtr client) {
    auto* req = RequestExactly<ResourceRequest>(client);
    if (!req) return BadLength;
    // The id may be one that belongs to the client asked about, not a group id; the search then
    // looks for that client in the member arrays.
    ClientPtr owner = LookupClient(req->id, client);
    AppGroupPtr found = nullptr;
    if (owner) {
        for (AppGroupPtr group = appGrpList; group && !found; group = group->next)
            if (IsMember(group, owner)) found = group;
    }
    // An id that leads to no client and a client in no group get the same answer.
    if (!found) return BadMatch;
    QueryReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.appGroup = static_cast<CARD32>(found->appGroupId);
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length, reply.appGroup);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcXagCreateAssoc(ClientPtr client) {
    auto* req = RequestExactly<CreateAssocRequest>(client);
    if (!req) return BadLength;
    // Only the one window type exists; nothing is stored for it.
    if (req->windowType != 0) return BadMatch;
    return client->noClientException;
}

int ProcXagDestroyAssoc(ClientPtr client) {
    if (!RequestExactly<ResourceRequest>(client)) return BadLength;
    return client->noClientException;
}

// ---- Byte-swapped requests ----------------------------------------------------------

int SProcXagQueryVersion(ClientPtr client) {
    SwapRequestLength(client);
    // The two version fields stay unswapped because the procedure does not read them.
    return ProcXagQueryVersion(client);
}

int SProcXagCreate(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestAtLeast<CreateRequest>(client);
    if (!req) return BadLength;
    SwapFields(req->appGroup, req->attribMask);
    // Swaps the whole tail as CARD32 words, before the mask is compared with the length. The count
    // comes from the request's real size, so a mask claiming too many values cannot push the swap
    // past the end.
    SwapLongs(reinterpret_cast<CARD32*>(req + 1), RequestTailBytes<CreateRequest>(client) / 4);
    return ProcXagCreate(client);
}

// XagDestroy, XagGetAttr, XagQuery, XagDestroyAssoc.
int SProcXagResource(ClientPtr client, ProcFunc proc) {
    // The length is swapped first and the identifier only after the size check, so a short request
    // is refused before its missing field is touched. The unswapped procedure then repeats the
    // check and finds everything in host order.
    SwapRequestLength(client);
    auto* req = RequestExactly<ResourceRequest>(client);
    if (!req) return BadLength;
    SwapField(req->id);
    return proc(client);
}

int SProcXagCreateAssoc(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestExactly<CreateAssocRequest>(client);
    if (!req) return BadLength;
    SwapFields(req->window, req->windowType, req->systemWindowLength);
    return ProcXagCreateAssoc(client);
}

// Called at reset, before all resources are released. Each group leaves
// through its own resource entry, so that the release of all resources
// that follows cannot release a retained client's group a second time.
void XagResetProc(ExtensionEntryPtr) {
    (void)DeleteCallback(&ClientStateCallback, XagClientStateChange, nullptr);
    XagCallbackRefCount = 0;
    // The head is read afresh on each turn because both branches unlink the group, the first by
    // way of its resource. The second serves a group whose id no longer leads back to it.
    while (AppGroupPtr group = appGrpList) {
        if (LookupGroup(group->appGroupId) == group) {
            FreeResource(group->appGroupId, ResourceTypeNone);
        } else {
            XagAppGroupFree(group, 0);
        }
    }
}

}  // namespace

void XagExtensionInit() {
    ExtensionEntryPtr extension =
        AddExtension("XC-APPGROUP", 0, 1, ProcXagDispatch, SProcXagDispatch, XagResetProc, StandardMinorOpcode);
    // Without an extension entry no request can arrive, and the globals keep their previous
    // values.
    if (!extension) return;
    XagReqCode = static_cast<CARD8>(extension->majorOpcode);
    XagErrorBase = extension->errorBase;
    // Making XagAppGroupFree the delete procedure ties a group's life to its resource: it goes
    // with XagDestroy or when its creator's resources are released.
    RT_APPGROUP = CreateNewResourceType(XagAppGroupFree);
    appGrpList = nullptr;
    XagCallbackRefCount = 0;
}

int ProcXagDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorQueryVersion: return ProcXagQueryVersion(client);
    case MinorCreate: return ProcXagCreate(client);
    case MinorDestroy: return ProcXagDestroy(client);
    case MinorGetAttr: return ProcXagGetAttr(client);
    case MinorQuery: return ProcXagQuery(client);
    case MinorCreateAssoc: return ProcXagCreateAssoc(client);
    case MinorDestroyAssoc: return ProcXagDestroyAssoc(client);
    default: return BadRequest;
    }
}

int SProcXagDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorQueryVersion: return SProcXagQueryVersion(client);
    case MinorCreate: return SProcXagCreate(client);
    // The four requests that carry just one identifier share a swapper and differ only in the
    // procedure it calls afterwards.
    case MinorDestroy: return SProcXagResource(client, ProcXagDestroy);
    case MinorGetAttr: return SProcXagResource(client, ProcXagGetAttr);
    case MinorQuery: return SProcXagResource(client, ProcXagQuery);
    case MinorCreateAssoc: return SProcXagCreateAssoc(client);
    case MinorDestroyAssoc: return SProcXagResource(client, ProcXagDestroyAssoc);
    default: return BadRequest;
    }
}

// ---- Groups -----------------------------------------------------------------------

AppGroupPtr CreateAppGroup(ClientPtr client, XID id, CARD32 mask, const CARD32* values) {
    auto* group = static_cast<AppGroupPtr>(Xalloc(sizeof(AppGroupRecord)));
    if (!group) return nullptr;
    *group = AppGroupRecord{};
    // The defaults below stand for attributes the client does not send. None and 0 mean "not set"
    // to AttrValidate and CreateConnectionInfo, which then fall back on the screen's own values.
    group->appGroupId = id;
    group->defaultRoot = None;
    group->rootVisual = 0;
    group->defaultColormap = None;
    group->blackPixel = 0xFFFFFFFF;
    group->whitePixel = 0xFFFFFFFF;
    group->next = appGrpList;
    appGrpList = group;
    ProcessAttr(group, client, mask, values);
    return group;
}

void ProcessAttr(AppGroupPtr group, ClientPtr client, CARD32 mask, const CARD32* values) {
    // Walks the bits from lowest to highest, in step with the value list: values moves on only for
    // a bit that is set. With just the root visual and white pixel bits set, the first word goes
    // to rootVisual and the second to whitePixel. The caller must have checked that the list is
    // long enough.
    for (CARD32 bit = 1; bit <= XagAppGroupLeaderMask; bit <<= 1) {
        if (!(mask & bit)) continue;
        switch (bit) {
        case XagSingleScreenMask: group->singleScreen = *values != 0; break;
        case XagDefaultRootMask: group->defaultRoot = *values; break;
        case XagRootVisualMask: group->rootVisual = *values; break;
        case XagDefaultColormapMask: group->defaultColormap = *values; break;
        case XagBlackPixelMask: group->blackPixel = *values; break;
        case XagWhitePixelMask: group->whitePixel = *values; break;
        // The leader is the requesting client; its value word is skipped.
        case XagAppGroupLeaderMask: group->leader = client; break;
        }
        values++;
    }
}

// Looks at the stored fields and not at the mask, so a None or 0 sent explicitly passes just like
// an attribute left out. The screen settled by the first step is the one the visual and the
// colormap are then checked against.
int AttrValidate(ClientPtr client, CARD32, AppGroupPtr group) {
    ScreenPtr screen = nullptr;
    if (group->defaultRoot != None) {
        WindowPtr window = LookupWindow(group->defaultRoot, client);
        if (!window) return BadWindow;
        screen = window->header.screen;
        // An existing window is not enough: it must be the very root recorded for its screen, so a
        // child window is refused too.
        if (!WindowTable || !screen || WindowTable[screen->index] != window) {
            client->errorValue = group->defaultRoot;
            return BadWindow;
        }
    } else {
        // Without a default root the group's setup block takes screen 0.
        if (screenInfo.numScreens < 1) return BadWindow;
        screen = screenInfo.screens[0];
    }

    if (group->rootVisual != 0) {
        bool found = false;
        // The visual must be listed under one of the screen's depths; a visual known only to
        // another screen is a mismatch.
        for (int d = 0; d < screen->numDepths && !found; d++) {
            const DepthRecord& depth = screen->allowedDepths[d];
            for (int v = 0; v < depth.numVisuals && !found; v++) found = depth.visualIds[v] == group->rootVisual;
        }
        if (!found) {
            client->errorValue = group->rootVisual;
            return BadMatch;
        }
    }

    if (group->defaultColormap != None) {
        auto* colormap = static_cast<ColormapPtr>(LookupIDByType(group->defaultColormap, ResourceTypeColormap));
        if (!colormap || colormap->screen != screen) {
            client->errorValue = group->defaultColormap;
            return BadColor;
        }
        // The colormap has to fit the visual the group will really use: its own when given,
        // otherwise the screen's root visual.
        const VisualID wanted = group->rootVisual ? group->rootVisual : screen->rootVisual;
        if (!colormap->visual || colormap->visual->vid != wanted) {
            client->errorValue = group->defaultColormap;
            return BadMatch;
        }
    }
    return Success;
}

// Builds the group's cut-down copy of the server's setup block: the fixed part, one video screen's
// root description and those of the screens after the video screens. Any failure returns before
// the group is changed, so an earlier block would survive.
Bool CreateConnectionInfo(AppGroupPtr group) {
    if (!ConnectionInfo || connBlockScreenStart < 0) return FALSE;
    const size_t blockBytes = size_t{connSetupPrefix.length} * 4;
    const size_t start = static_cast<size_t>(connBlockScreenStart);
    // The copied fixed part must reach past the root-count byte at offset 20, because that byte is
    // rewritten in the copy; hence start must be at least 21.
    if (start < kRootCountOffset + 1 || start > blockBytes) return FALSE;

    int numScreens = screenInfo.numScreens;
    if (numScreens > MAXSCREENS) numScreens = MAXSCREENS;
    if (numScreens < 1) return FALSE;
    int numVideo = screenInfo.numVideoScreens;
    // A count outside 1 to numScreens is taken to mean that all screens are video screens.
    if (numVideo < 1 || numVideo > numScreens) numVideo = numScreens;

    // Measure every root description of the core block.
    size_t offsets[MAXSCREENS];
    size_t sizes[MAXSCREENS];
    // Root descriptions vary in length, so each one's position is known only after the one before
    // it has been measured.
    size_t at = start;
    for (int i = 0; i < numScreens; i++) {
        const size_t size = RootDescriptionSize(ConnectionInfo, at, blockBytes);
        if (!size) return FALSE;
        offsets[i] = at;
        sizes[i] = size;
        at += size;
    }

    // The video screen whose root is the group's default root; screen 0
    // without one.
    int picked = 0;
    // A default root that matches none of the video screens leaves screen 0 picked.
    for (int i = 0; i < numVideo && group->defaultRoot != None; i++) {
        xWindowRoot root;
        std::memcpy(&root, ConnectionInfo + offsets[i], sizeof root);
        if (root.windowId == group->defaultRoot) {
            picked = i;
            break;
        }
    }

    size_t total = start + sizes[picked];
    for (int i = numVideo; i < numScreens; i++) total += sizes[i];
    // The setup prefix holds the length in 4-byte units in 16 bits; a larger block could not be
    // described, so it is refused before allocating.
    if (total / 4 > 0xFFFF) return FALSE;
    auto* block = static_cast<char*>(Xalloc(total));
    if (!block) return FALSE;

    std::memcpy(block, ConnectionInfo, start);
    // One video screen is kept and the later ones are all kept. With 3 screens of which 2 are
    // video, the count is 3 - 2 + 1 = 2: the picked one and screen 2.
    block[kRootCountOffset] = static_cast<char>(numScreens - numVideo + 1);
    char* out = block + start;
    std::memcpy(out, ConnectionInfo + offsets[picked], sizes[picked]);
    xWindowRoot root;
    std::memcpy(&root, out, sizeof root);
    // The pixel values go in only along with a colormap, since a pixel value has meaning only in
    // the colormap it was chosen for.
    if (group->defaultColormap != None) {
        root.defaultColormap = static_cast<CARD32>(group->defaultColormap);
        root.whitePixel = group->whitePixel;
        root.blackPixel = group->blackPixel;
    }
    if (group->rootVisual != 0) root.rootVisualID = static_cast<CARD32>(group->rootVisual);
    // The edited struct replaces only the first 40 bytes; the depths and visuals copied behind it
    // stay as they were.
    std::memcpy(out, &root, sizeof root);
    out += sizes[picked];
    for (int i = numVideo; i < numScreens; i++) {
        std::memcpy(out, ConnectionInfo + offsets[i], sizes[i]);
        out += sizes[i];
    }

    Xfree(group->connectionInfo);
    group->connectionInfo = block;
    // The prefix is a copy with its own length, so the shared connSetupPrefix still describes the
    // full block for clients outside the group.
    group->setupPrefix = connSetupPrefix;
    group->setupPrefix.length = static_cast<CARD16>(total / 4);
    return TRUE;
}

// The delete procedure of group resources, also called directly for a group that has no resource;
// the id is not used. It returns Success in every case.
int XagAppGroupFree(pointer value, XID) {
    auto* group = static_cast<AppGroupPtr>(value);
    // The members' fields are cleared first, so the state callback of a
    // close does not touch the array. A member already going away (the
    // creator, when its own close releases the group) is not closed again.
    for (int i = 0; i < group->clientCount; i++) {
        ClientPtr member = group->clients[i];
        member->appgroup = nullptr;
        // Members are closed only when the group has a leader; otherwise they keep running and
        // merely lose their group.
        if (group->leader && !member->clientGone) CloseDownClient(member);
    }
    // Following the address of each link lets the head and a middle entry be removed the same way.
    // It must happen before the record is freed, as the next pointer is read from it.
    for (AppGroupPtr* link = &appGrpList; *link; link = &(*link)->next) {
        if (*link == group) {
            *link = group->next;
            break;
        }
    }
    Xfree(group->clients);
    Xfree(group->connectionInfo);
    Xfree(group);
    return Success;
}

void XagClientStateChange(CallbackListPtr*, pointer, pointer info) {
    // Relies on the client pointer being the first field of the NewClientInfoRec that info points
    // to.
    ClientPtr client = *static_cast<ClientPtr*>(info);
    if (!client) return;
    const ClientState state = client->clientState;
    const bool joining = state == ClientStateInitial || state == ClientStateCheckedSecurity;
    AppGroupPtr group = GroupOf(client);
    if (!group) {
        // A client without a group cannot leave one.
        if (!joining) return;
        group = GroupOfAuthorization(client);
        if (!group) return;
    }

    if (joining) {
        // A client can be reported in both joining states; this keeps it from being entered twice.
        if (IsMember(group, client)) return;
        const size_t bytes = (size_t{static_cast<unsigned>(group->clientCount)} + 1) * sizeof(ClientPtr);
        // The result goes into a separate variable so that a failed call does not lose the old
        // array, which the group still owns.
        auto* grown = static_cast<ClientPtr*>(Xrealloc(group->clients, bytes));
        if (!grown) return;  // the client stays out of the group
        group->clients = grown;
        group->clients[group->clientCount++] = client;
        client->appgroup = group;
    } else if (state == ClientStateRetained || state == ClientStateGone) {
        for (int i = 0; i < group->clientCount; i++) {
            if (group->clients[i] != client) continue;
            // Closes the gap and keeps the order. With 4 members and i = 1, the 4 - 1 - 1 = 2
            // pointers behind it move down one place; for the last member nothing moves.
            std::memmove(&group->clients[i], &group->clients[i + 1],
                         size_t(group->clientCount - i - 1) * sizeof(ClientPtr));
            group->clientCount--;
            break;
        }
        // Cleared even for a retained client, whose record lives on, so that it holds no pointer
        // to a group that may be freed before it.
        client->appgroup = nullptr;
    }
}

// ---- Accessors --------------------------------------------------------------------

Colormap XagDefaultColormap(ClientPtr client) {
    AppGroupPtr group = GroupOf(client);
    // None can mean either that the client has no group or that its group sets no colormap;
    // callers cannot tell the two apart.
    return group ? group->defaultColormap : Colormap{None};
}

VisualID XagRootVisual(ClientPtr client) {
    AppGroupPtr group = GroupOf(client);
    return group ? group->rootVisual : VisualID{0};
}

ClientPtr XagLeader(ClientPtr client) {
    AppGroupPtr group = GroupOf(client);
    return group ? group->leader : nullptr;
}

// For a member of a group, any window without a parent counts as controlled, whatever its screen;
// a client outside all groups controls none.
Bool XagIsControlledRoot(ClientPtr client, WindowPtr window) {
    AppGroupPtr group = GroupOf(client);
    if (!group || !window) return FALSE;
    if (group->singleScreen && window->header.id == group->defaultRoot) return TRUE;
    return window->parent == nullptr;
}

XID XagId(ClientPtr client) {
    AppGroupPtr group = GroupOf(client);
    return group ? group->appGroupId : XID{0};
}

void XagConnectionInfo(ClientPtr client, xConnSetupPrefix** prefix, char** block, int* numRoots) {
    AppGroupPtr group = GroupOf(client);
    // The outputs are left untouched here, so a caller can preset them with the server's ordinary
    // setup data. Otherwise it receives pointers into the group, not copies: it must not free
    // them, and they last only as long as the group.
    if (!group || !group->connectionInfo) return;
    *prefix = &group->setupPrefix;
    *block = group->connectionInfo;
    *numRoots = static_cast<unsigned char>(group->connectionInfo[kRootCountOffset]);
}

// The caller provides room for five words and must preset them, since nothing is written for a
// client without a group.
void XagGetDeltaInfo(ClientPtr client, CARD32* values) {
    AppGroupPtr group = GroupOf(client);
    if (!group) return;
    values[0] = static_cast<CARD32>(group->defaultRoot);
    values[1] = static_cast<CARD32>(group->rootVisual);
    values[2] = static_cast<CARD32>(group->defaultColormap);
    values[3] = group->blackPixel;
    values[4] = group->whitePixel;
}

void XagCallClientStateChange(ClientPtr client) {
    // With no group in existence there is nothing to join or leave, so the record need not be
    // built.
    if (!appGrpList) return;
    NewClientInfoRec info{client, nullptr, nullptr};
    // The record lives on the stack, which is enough because the callback reads the client from it
    // and keeps no pointer to it.
    XagClientStateChange(&ClientStateCallback, nullptr, &info);
}
