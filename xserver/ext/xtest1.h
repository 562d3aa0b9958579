// XTestExtension1: the first input-synthesis protocol, with input stealing
// and timed playback. The server does not start it; a test build does.
//
// One client at a time may steal input, and one client at a time may play
// back a list. Each role is tracked by a resource in that client's range,
// so that the role ends when the client goes away; a client that goes
// away ends only the roles it held.
#ifndef QZ_XSERVER_EXT_XTEST1_H
#define QZ_XSERVER_EXT_XTEST1_H

#include "basic_types.h"
#include "resource_records.h"

// Registers the extension XTestExtension1, once per server generation.
void XTestExtension1Init();

// Minor opcodes.
constexpr CARD8 kXTestFakeInput = 1;
constexpr CARD8 kXTestGetInput = 2;
constexpr CARD8 kXTestStopInput = 3;
constexpr CARD8 kXTestReset = 4;
constexpr CARD8 kXTestQueryInputSize = 5;

// The protocol side's state.
namespace xtest1 {
extern int XTestReqCode;          // major opcode; 0 while not registered
extern int XTestInputActionType;  // first event code
extern int XTestFakeAckType;      // first event code + 1
extern RESTYPE XTestType;         // tracking resources
extern Bool on_steal_input;
extern Bool exclusive_steal;
extern ClientPtr current_xtest_client;  // the stealing client
extern XID current_client_id;           // its tracking resource, or 0
extern ClientPtr playback_client;       // the client whose list plays
extern XID playback_client_id;          // its tracking resource, or 0
}  // namespace xtest1

// The delete procedure of tracking resources: the tracked client went
// away (or its resource was freed). Ends the role the resource tracks.
int XTestCurrentClientGone(pointer value, XID id);

// Ends the playback client's role: forgets the client and frees its
// tracking resource. The device side calls it when playback ends.
void XTestReleasePlaybackClient();

#endif
