// Services of the protocol core that the OS layer, the device layer and the
// extensions call: the client table, dispatch flags and vectors, errors,
// block and wakeup handlers, the work queue, client sleep and callbacks.
#ifndef QZ_INCLUDES_CORE_SERVICES_H
#define QZ_INCLUDES_CORE_SERVICES_H

#include <sys/select.h>
#include <sys/time.h>
#include "client_records.h"

// ---- Generations, client table ------------------------------------------
extern int serverGeneration;
extern char display[1024];  // the display number as decimal text
extern ClientPtr clients[MAXCLIENTS];
extern ClientPtr serverClient;
extern int currentMaxClients;

// ---- Dispatch -------------------------------------------------------------
constexpr int DE_RESET = 1;
constexpr int DE_TERMINATE = 2;
constexpr int DE_PRIORITYCHANGE = 4;
extern volatile char dispatchException;
extern volatile char isItTimeToYield;
extern ClientPtr requestingClient;
extern TimeStamp currentTime;
extern ProcFunc ProcVector[256];
extern ProcFunc SwappedProcVector[256];
extern ReplySwapFunc ReplySwapVector[256];
extern EventSwapFunc EventSwapVector[128];
extern const ProcFunc InitialVector[3];

void Dispatch();
void SetInputCheck(volatile CARD32* c0, volatile CARD32* c1);
// Device input is pending while the two input-check words differ.
bool InputCheckPending();
void UpdateCurrentTime();
void UpdateCurrentTimeIf();
void FlushClientCaches(XID id);
void InitProcVectors();
void SendErrorToClient(ClientPtr client, unsigned major, unsigned minor, XID value, int code);
int ProcBadRequest(ClientPtr client);
int ProcNoOperation(ClientPtr client);
[[noreturn]] void NotImplemented(xEvent* from, xEvent* to);
// The same stop for the reply-swap slots of requests that have no reply swapper.
[[noreturn]] void NotImplemented(ClientPtr client, int size, void* data);

// ---- Clients ------------------------------------------------------------------
ClientPtr NextAvailableClient(ClientConnection* connection);
void InitClient(ClientPtr client, int index, ClientConnection* connection);
void CloseDownClient(ClientPtr client);
void KillAllClients();
void MarkClientException(ClientPtr client);
void WriteEventsToClient(ClientPtr client, int count, xEvent* events);

// ---- Screen saver and device time (window and input code) -------------------
constexpr int SaverOn = 0;  // SaveScreens "on" values and screenIsSaved
constexpr int SaverOff = 1;
constexpr int SaverForced = 2;
constexpr int SaverCycle = 3;        // internal: asked to go on while already on
void SaveScreens(int on, int mode);  // mode: ScreenSaverReset or ScreenSaverActive (X.h)
extern CARD32 ScreenSaverTime;
extern CARD32 ScreenSaverInterval;
extern int ScreenSaverBlanking;
extern int ScreenSaverAllowExposures;
extern CARD32 defaultScreenSaverTime;
extern CARD32 defaultScreenSaverInterval;
extern int defaultScreenSaverBlanking;
extern int defaultScreenSaverAllowExposures;
extern int screenIsSaved;
extern TimeStamp lastDeviceEventTime;

// ---- Device layer entry points (xserver/vfb) ------------------------------------
struct ScreenInfoRecord;
void vfbInitialize();  // sets the device defaults from the command line
void InitOutput(ScreenInfoRecord* info, int argc, char** argv);
void InitInput(int argc, char** argv);
void ProcessInputEvents();
// Every keycode may be a modifier (the SetModifierMapping check).
Bool LegalModifier(unsigned int key, DeviceIntPtr device);
void OsVendorInit();
void AbortDDX();
void ddxGiveUp();

// ---- Block and wakeup handlers, work queue, client sleep ------------------------
using BlockHandlerProc = void (*)(pointer data, struct timeval** wait, fd_set* readmask);
using WakeupHandlerProc = void (*)(pointer data, int result, fd_set* readmask);
void InitBlockAndWakeupHandlers();
Bool RegisterBlockAndWakeupHandlers(BlockHandlerProc block, WakeupHandlerProc wakeup, pointer data);
void RemoveBlockAndWakeupHandlers(BlockHandlerProc block, WakeupHandlerProc wakeup, pointer data);
void BlockHandler(struct timeval** wait, fd_set* readmask);
void WakeupHandler(int result, fd_set* readmask);

using WorkProc = Bool (*)(ClientPtr client, pointer closure);
Bool QueueWorkProc(WorkProc proc, ClientPtr client, pointer closure);
void ProcessWorkQueue();
void ProcessWorkQueueZombies();
Bool ClientSleep(ClientPtr client, WorkProc proc, pointer closure);
extern "C" Bool ClientSignal(ClientPtr client);
void ClientWakeup(ClientPtr client);
Bool ClientIsAsleep(ClientPtr client);

// ---- Callback lists -------------------------------------------------------------
struct CallbackListRecord;
using CallbackListPtr = CallbackListRecord*;
using CallbackProcPtr = void (*)(CallbackListPtr* list, pointer closure, pointer call_data);
struct CallbackListProcs;
Bool CreateCallbackList(CallbackListPtr* list, const CallbackListProcs* procs);
Bool AddCallback(CallbackListPtr* list, CallbackProcPtr proc, pointer closure);
Bool DeleteCallback(CallbackListPtr* list, CallbackProcPtr proc, pointer closure);
void CallCallbacks(CallbackListPtr* list, pointer call_data);
void DeleteCallbackList(CallbackListPtr* list);
void InitCallbackManager();
// True when the list exists and holds at least one entry.
bool CallbackListHasEntries(CallbackListPtr list);

extern CallbackListPtr ClientStateCallback;
extern CallbackListPtr ServerGrabCallback;
extern CallbackListPtr EventCallback;
extern CallbackListPtr DeviceEventCallback;
extern CallbackListPtr ReplyCallback;
extern CallbackListPtr FlushCallback;
extern CallbackListPtr SkippedRequestsCallback;

// Call records of the named lists.
struct NewClientInfoRec {
    ClientPtr client;
    xConnSetupPrefix* prefix;
    xConnSetup* setup;
};
struct ServerGrabInfoRec {
    ClientPtr client;
    int grabstate;
};  // 0 grabbed, 1 ungrabbed, 2 pervious, 3 impervious
struct ReplyInfoRec {
    ClientPtr client;
    const void* replyData;
    int dataLenBytes;
    int bytesRemaining;
    Bool startOfReply;
};
struct SkippedRequestInfoRec {
    xReq* req;
    ClientPtr client;
    int numskipped;
};

#endif
