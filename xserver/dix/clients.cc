#include "dix/clients.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dix/colormaps.h"
#include "dix/devices.h"
#include "dix/fonts.h"
#include "dix/lookup_cache.h"
#include "dix/privates.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "dix/events.h"
#include "dix/swap_replies.h"
#include "dix/swap_requests.h"
#include "extension_services.h"
#include "input_device_records.h"
#include "operating_system.h"
#include "screen_records.h"
#include "window_records.h"

static_assert(sizeof(xConnClientPrefix) == 12);
static_assert(sizeof(xConnSetupPrefix) == 8);
static_assert(sizeof(xConnSetup) == 32);
static_assert(sizeof(xPixmapFormat) == 8);
static_assert(sizeof(xWindowRoot) == 40);
static_assert(sizeof(xDepth) == 8);
static_assert(sizeof(xVisualType) == 24);

ClientPtr clients[MAXCLIENTS];
ClientPtr serverClient = nullptr;
int currentMaxClients = 0;
char* ConnectionInfo = nullptr;
xConnSetupPrefix connSetupPrefix;
int connBlockScreenStart = 0;

namespace {

int nextFreeClientID = 1;  // search for a free slot starts here
int nClients = 0;          // clients that completed setup, neither closed nor retained
// The client whose close is running its sleeping continuation. That
// continuation wakes the gone client, and waking a gone client closes it:
// from inside its own close that would free the record under the close
// (or free a client that is to be retained), so the close finishes alone.
ClientPtr closingAsleep = nullptr;

constexpr size_t kVendorLength = sizeof kVendorString - 1;
constexpr int kFakeRequestUnits = 4;  // the 4-byte header and the 12-byte prefix

void CallClientStateCallback(ClientPtr client) {
    if (!CallbackListHasEntries(ClientStateCallback)) return;
    NewClientInfoRec info{client, nullptr, nullptr};
    CallCallbacks(&ClientStateCallback, &info);
}

// The masks every client selected on a root window.
CARD32 RootInputMasks(WindowPtr root) {
    if (!root) return 0;
    return AllEventMasks(root);
}

// A growing byte block for the setup block.
struct BlockBuilder {
    char* data = nullptr;
    size_t size = 0;
    bool failed = false;

    // Room for n more bytes at the end, zero-filled; null on failure.
    char* Append(size_t n) {
        if (failed) return nullptr;
        auto* grown = static_cast<char*>(Xrealloc(data, size + n));
        if (!grown) {
            failed = true;
            return nullptr;
        }
        data = grown;
        char* at = data + size;
        std::memset(at, 0, n);
        size += n;
        return at;
    }

    template <typename T>
    bool Put(const T& record) {
        char* at = Append(sizeof(T));
        if (!at) return false;
        std::memcpy(at, &record, sizeof(T));
        return true;
    }
};

// Appends one root description with its depths and visuals.
bool AppendRoot(BlockBuilder& block, int index) {
    const ScreenRecord& screen = *screenInfo.screens[index];
    WindowPtr root = WindowTable ? WindowTable[index] : nullptr;
    xWindowRoot desc{};
    desc.windowId = root ? static_cast<CARD32>(root->header.id) : 0;
    desc.defaultColormap = static_cast<CARD32>(screen.defaultColormap);
    desc.whitePixel = screen.whitePixel;
    desc.blackPixel = screen.blackPixel;
    desc.currentInputMask = 0;  // filled per client
    desc.pixWidth = static_cast<CARD16>(screen.width);
    desc.pixHeight = static_cast<CARD16>(screen.height);
    desc.mmWidth = static_cast<CARD16>(screen.mmWidth);
    desc.mmHeight = static_cast<CARD16>(screen.mmHeight);
    desc.minInstalledMaps = static_cast<CARD16>(screen.minInstalledCmaps);
    desc.maxInstalledMaps = static_cast<CARD16>(screen.maxInstalledCmaps);
    desc.rootVisualID = static_cast<CARD32>(screen.rootVisual);
    desc.backingStore = screen.backingStoreSupport;
    desc.saveUnders = screen.saveUnderSupport != 0;
    desc.rootDepth = screen.rootDepth;
    desc.nDepths = static_cast<CARD8>(screen.numDepths);
    if (!block.Put(desc)) return false;

    for (int d = 0; d < screen.numDepths; d++) {
        const DepthRecord& depth = screen.allowedDepths[d];
        xDepth head{};
        head.depth = depth.depth;
        head.nVisuals = static_cast<CARD16>(depth.numVisuals);
        if (!block.Put(head)) return false;
        for (int v = 0; v < depth.numVisuals; v++) {
            const VisualRecord* visual = FindVisual(screen, depth.visualIds[v]);
            if (!visual) return false;
            xVisualType out{};
            out.visualID = static_cast<CARD32>(visual->vid);
            out.c_class = static_cast<CARD8>(visual->visualClass);
            out.bitsPerRGB = static_cast<CARD8>(visual->bitsPerRGBValue);
            out.colormapEntries = static_cast<CARD16>(visual->colormapEntries);
            out.redMask = visual->redMask;
            out.greenMask = visual->greenMask;
            out.blueMask = visual->blueMask;
            if (!block.Put(out)) return false;
        }
    }
    return true;
}

// The server host stores the least significant byte first exactly when a
// client announcing 'l' needs no swapping.
constexpr char kServerByteOrder = std::endian::native == std::endian::little ? 'l' : 'B';

CARD16 Swapped16(CARD16 v) {
    return static_cast<CARD16>((v << 8) | (v >> 8));
}

}  // namespace

void ResetClientTableForGeneration() {
    nextFreeClientID = 1;
    nClients = 0;
    // A connection that was still in its setup when the last generation
    // ended lives on into this one (see KillAllClients): it gets a fresh
    // resource table and lookup caches, and the client-state callbacks of
    // this generation learn of it as of a new client.
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        if (!client || client->clientGone) continue;
        ResetLookupCache(client);
        if (!InitClientResources(client)) {
            CloseDownClient(client);
            continue;
        }
        CallClientStateCallback(client);
    }
}

void InitClient(ClientPtr client, int index, ClientConnection* connection) {
    client->index = index;
    client->sequence = 0;
    client->clientAsMask = CLIENT_BITS(index);
    client->clientGone = FALSE;
    client->closeDownMode = index == 0 ? RetainPermanent : DestroyAll;
    ResetLookupCache(client);
    client->saveSet = nullptr;
    client->numSaved = 0;
    client->noClientException = Success;
    client->requestVector = InitialVector;
    client->osPrivate = connection;
    client->swapped = FALSE;
    client->big_requests = FALSE;
    client->priority = 0;
    client->clientState = ClientStateInitial;
    client->replyBytesRemaining = 0;
    client->authId = 0;
    client->appgroup = nullptr;
    client->fontResFunc = nullptr;
    client->requestBuffer = nullptr;
    client->pSwapReplyFunc = nullptr;
    client->errorValue = 0;
    client->req_len = 0;
    client->devPrivates = nullptr;
}

ClientPtr NextAvailableClient(ClientConnection* connection) {
    // A record retained across a reset may still hold a slot at or above
    // the next free index: take the first empty one.
    int i = nextFreeClientID;
    while (i < MAXCLIENTS && clients[i]) i++;
    if (i >= MAXCLIENTS) return nullptr;

    auto* client = static_cast<ClientPtr>(Xalloc(totalClientSize));
    if (!client) return nullptr;
    clients[i] = client;
    InitClient(client, i, connection);
    if (!InitClientPrivates(client) || !InitClientResources(client)) {
        clients[i] = nullptr;
        Xfree(client);
        return nullptr;
    }

    // The 12-byte connection prefix is read as the first request, behind
    // this header: opcode 1 of InitialVector, 4 units in all.
    xReq fake{};
    fake.reqType = 1;
    fake.data = 0;
    fake.length = kFakeRequestUnits;
    if (!InsertFakeRequest(client, reinterpret_cast<const char*>(&fake), sizeof fake)) {
        FreeClientResources(client);
        clients[i] = nullptr;
        Xfree(client);
        return nullptr;
    }

    if (i >= currentMaxClients) currentMaxClients = i + 1;
    nextFreeClientID = i + 1;
    while (nextFreeClientID < MAXCLIENTS && clients[nextFreeClientID]) nextFreeClientID++;
    CallClientStateCallback(client);
    return client;
}

int ProcInitialConnection(ClientPtr client) {
    if (client->req_len < kFakeRequestUnits) return (client->noClientException = -1);
    auto* fake = reinterpret_cast<xReq*>(client->requestBuffer);
    auto* prefix = reinterpret_cast<xConnClientPrefix*>(client->requestBuffer + sizeof(xReq));
    if (prefix->byteOrder != 'l' && prefix->byteOrder != 'B') return (client->noClientException = -1);
    if (prefix->byteOrder != kServerByteOrder) {
        client->swapped = TRUE;
        SwapConnClientPrefix(prefix);
    }
    // Read the request again, now with the authorization name and data.
    fake->reqType = 2;
    const unsigned units = kFakeRequestUnits + (prefix->nbytesAuthProto + 3u) / 4 + (prefix->nbytesAuthString + 3u) / 4;
    fake->length = static_cast<CARD16>(units);
    // The reader takes the length in the client's byte order from now on.
    if (client->swapped) fake->length = Swapped16(fake->length);
    ResetCurrentRequest(client);
    return client->noClientException;
}

int ProcEstablishConnection(ClientPtr client) {
    const size_t have = size_t{client->req_len} * 4;
    if (have < sizeof(xReq) + sizeof(xConnClientPrefix)) return (client->noClientException = -1);
    const auto* prefix = reinterpret_cast<const xConnClientPrefix*>(client->requestBuffer + sizeof(xReq));
    const unsigned nameLength = prefix->nbytesAuthProto;
    const unsigned dataLength = prefix->nbytesAuthString;
    if (sizeof(xReq) + sizeof(xConnClientPrefix) + pad_to_4(nameLength) + pad_to_4(dataLength) > have) {
        return (client->noClientException = -1);
    }
    const char* name = reinterpret_cast<const char*>(prefix + 1);
    const char* data = name + pad_to_4(nameLength);

    const char* reason = nullptr;
    if (prefix->majorVersion != X_PROTOCOL || prefix->minorVersion != X_PROTOCOL_REVISION) {
        reason = "Protocol version mismatch";
    } else {
        reason = ClientAuthorized(client, nameLength, name, dataLength, data);
    }

    int result;
    if (client->clientState == ClientStateCheckingSecurity) {
        client->clientState = ClientStateCheckedSecurity;
        result = client->noClientException;
    } else if (client->clientState == ClientStateAuthenticating) {
        result = client->noClientException;
    } else {
        result = SendConnSetup(client, reason);
    }
    // Every setup, accepted or refused, is reported with the connections
    // that now exist.
    QzNotifyGateway(0);
    return result;
}

int SendConnSetup(ClientPtr client, const char* reason) {
    if (reason) {
        const size_t length = std::min(std::strlen(reason), kMaxReasonLength);
        xConnSetupPrefix refusal{};
        refusal.success = xFalse;
        refusal.lengthReason = static_cast<BYTE>(length);
        refusal.majorVersion = X_PROTOCOL;
        refusal.minorVersion = X_PROTOCOL_REVISION;
        refusal.length = static_cast<CARD16>((length + 3) / 4);
        if (client->swapped) {
            WriteSConnSetupPrefix(client, &refusal);
        } else {
            WriteToClient(client, sizeof refusal, &refusal);
        }
        WriteToClient(client, static_cast<int>(length), reason);
        return (client->noClientException = -1);
    }

    nClients++;
    client->requestVector = client->swapped ? SwappedProcVector : ProcVector;
    client->sequence = 0;
    // A client of an application group gets the group's own prefix and
    // block (its roots); every other client the server's.
    xConnSetupPrefix* prefix = &connSetupPrefix;
    char* block = ConnectionInfo;
    int numRoots = screenInfo.numScreens;
    XagConnectionInfo(client, &prefix, &block, &numRoots);

    auto* setup = reinterpret_cast<xConnSetup*>(block);
    setup->ridBase = static_cast<CARD32>(client->clientAsMask);
    setup->ridMask = static_cast<CARD32>(RESOURCE_ID_MASK);
    char* at = block + connBlockScreenStart;
    for (int i = 0; i < numRoots; i++) {
        auto* root = reinterpret_cast<xWindowRoot*>(at);
        root->currentInputMask = RootInputMasks(WindowTable ? WindowTable[i] : nullptr);
        at += sizeof(xWindowRoot);
        for (int d = 0; d < root->nDepths; d++) {
            const auto* depth = reinterpret_cast<const xDepth*>(at);
            at += sizeof(xDepth) + size_t{depth->nVisuals} * sizeof(xVisualType);
        }
    }

    const int blockBytes = prefix->length * 4;
    if (client->swapped) {
        WriteSConnSetupPrefix(client, prefix);
        WriteSConnectionInfo(client, blockBytes, block);
    } else {
        WriteToClient(client, sizeof *prefix, prefix);
        WriteToClient(client, blockBytes, block);
    }
    client->clientState = ClientStateRunning;
    if (CallbackListHasEntries(ClientStateCallback)) {
        NewClientInfoRec info{client, prefix, setup};
        CallCallbacks(&ClientStateCallback, &info);
    }
    return client->noClientException;
}

Bool CreateConnectionBlock() {
    xConnSetup setup{};
    setup.release = kReleaseNumber;
    setup.ridBase = 0;  // both resource-id fields are written per client
    setup.ridMask = 0;
    setup.motionBufferSize = static_cast<CARD32>(NumMotionEvents());
    setup.nbytesVendor = static_cast<CARD16>(kVendorLength);
    setup.maxRequestSize = kMaxRequestUnits;
    setup.numRoots = static_cast<CARD8>(screenInfo.numScreens);
    setup.numFormats = static_cast<CARD8>(screenInfo.numPixmapFormats);
    setup.imageByteOrder = static_cast<CARD8>(screenInfo.imageByteOrder);
    setup.bitmapBitOrder = static_cast<CARD8>(screenInfo.bitmapBitOrder);
    setup.bitmapScanlineUnit = static_cast<CARD8>(screenInfo.bitmapScanlineUnit);
    setup.bitmapScanlinePad = static_cast<CARD8>(screenInfo.bitmapScanlinePad);
    KeyCode minKey = 0;
    KeyCode maxKey = 0;
    QueryMinMaxKeyCodes(&minKey, &maxKey);
    setup.minKeyCode = minKey;
    setup.maxKeyCode = maxKey;

    BlockBuilder block;
    block.Put(setup);
    if (char* vendor = block.Append(pad_to_4(kVendorLength))) std::memcpy(vendor, kVendorString, kVendorLength);
    for (int f = 0; f < screenInfo.numPixmapFormats; f++) {
        xPixmapFormat format{};
        format.depth = screenInfo.formats[f].depth;
        format.bitsPerPixel = screenInfo.formats[f].bitsPerPixel;
        format.scanLinePad = screenInfo.formats[f].scanlinePad;
        block.Put(format);
    }
    const size_t screenStart = block.size;
    bool ok = !block.failed;
    for (int i = 0; ok && i < screenInfo.numScreens; i++) ok = AppendRoot(block, i);
    // The prefix counts the block in four-byte units in 16 bits.
    if (!ok || block.size / 4 > 0xFFFF) {
        Xfree(block.data);
        return FALSE;
    }

    Xfree(ConnectionInfo);
    ConnectionInfo = block.data;
    connBlockScreenStart = static_cast<int>(screenStart);
    connSetupPrefix = xConnSetupPrefix{};
    connSetupPrefix.success = xTrue;
    connSetupPrefix.lengthReason = 0;
    connSetupPrefix.majorVersion = X_PROTOCOL;
    connSetupPrefix.minorVersion = X_PROTOCOL_REVISION;
    connSetupPrefix.length = static_cast<CARD16>(block.size / 4);
    return TRUE;
}

void MarkClientException(ClientPtr client) {
    client->noClientException = -1;
}

void CloseDownClient(ClientPtr client) {
    if (client == closingAsleep) return;
    const bool really = client->clientGone || client->closeDownMode == DestroyAll;

    if (!client->clientGone) {
        if (grabState != GrabNone && grabClient == client) UngrabServer(client);
        DeleteClientFromAnySelections(client);
        ReleaseActiveGrabs(client);
        DeleteClientFontStuff(client);
        if (!really) {
            // Retained: the connection goes, the resources stay.
            FreeClientNeverRetainResources(client);
            client->clientState = ClientStateRetained;
            CallClientStateCallback(client);
        }
        client->clientGone = TRUE;
        // A sleeping client's continuation runs once more and sees it gone.
        ClientPtr outer = closingAsleep;
        closingAsleep = client;
        if (ClientIsAsleep(client)) ClientSignal(client);
        ProcessWorkQueueZombies();
        closingAsleep = outer;
        CloseDownConnection(client);
        if (client->clientState != ClientStateInitial && client->clientState != ClientStateAuthenticating) {
            --nClients;
        }
    }

    if (!really) return;

    // The last client that completed setup going away for good resets the
    // server; a client that never completed setup does not count.
    if (client->clientState == ClientStateRunning && nClients == 0) {
        dispatchException = static_cast<char>(dispatchException | DE_RESET);
    }
    client->clientState = ClientStateGone;
    CallClientStateCallback(client);
    FreeClientResources(client);
    if (client->index < nextFreeClientID) nextFreeClientID = client->index;
    clients[client->index] = nullptr;
    Xfree(client);
    while (currentMaxClients > 1 && !clients[currentMaxClients - 1]) currentMaxClients--;
}

namespace {

// A connection that has not finished its setup and has not failed: it
// holds no resources and no state of the generation.
bool StillInSetup(const ClientRecord* client) {
    return !client->clientGone && client->noClientException == Success &&
           (client->clientState == ClientStateInitial || client->clientState == ClientStateAuthenticating);
}

}  // namespace

void KillAllClients() {
    // At a reset a connection still in its setup survives: it keeps its
    // slot and what it has sent of its setup, and is answered in the next
    // generation, so that a client that connects while the last one leaves
    // is not dropped. Termination closes every client.
    const bool resetting = !(dispatchException & DE_TERMINATE);
    // currentMaxClients is read again after every close.
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        if (!client || (resetting && StillInSetup(client))) continue;
        CloseDownClient(client);
    }
}

void CloseDownRetainedResources() {
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        if (client && client->closeDownMode == RetainTemporary && client->clientGone) CloseDownClient(client);
    }
}

int ProcKillClient(ClientPtr client) {
    const auto* stuff = RequestExactly<xResourceReq>(client);
    if (!stuff) return BadLength;
    if (stuff->id == AllTemporary) {
        CloseDownRetainedResources();
        return client->noClientException;
    }
    ClientPtr owner = LookupClient(stuff->id, client);
    if (!owner) {
        client->errorValue = stuff->id;
        return BadValue;
    }
    const bool itself = owner == client;
    CloseDownClient(owner);
    // The requester may be freed now, or a reset asked for: the turn ends
    // without touching the record again.
    if (isItTimeToYield || itself) {
        isItTimeToYield = TRUE;
        return Success;
    }
    return client->noClientException;
}

int ProcChangeCloseDownMode(ClientPtr client) {
    const auto* stuff = RequestExactly<xSetCloseDownModeReq>(client);
    if (!stuff) return BadLength;
    if (stuff->mode != DestroyAll && stuff->mode != RetainPermanent && stuff->mode != RetainTemporary) {
        client->errorValue = stuff->mode;
        return BadValue;
    }
    client->closeDownMode = stuff->mode;
    return client->noClientException;
}
