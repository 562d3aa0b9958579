// XTestExtension1's device side: parsing, playback timing and the packing
// of stolen input into action events.
//
// Input actions are the common format of stolen input and of playback
// lists: a header byte (bits 0-1 the kind, bits 4-7 the device), then the
// kind's fields in the byte order of the client that sends or receives them
// (the protocol side swaps them; everything here is in the server's order).
//
//   key     4 bytes: header (bit 2 set: up), keycode, 16-bit delay
//   motion  4 bytes: header (bit 2: x negative, bit 3: y negative),
//           distances (x low nibble, y high nibble), 16-bit delay
//   jump    8 bytes: header, unused, 16-bit x, 16-bit y, 16-bit delay
//   delay   8 bytes: header 0xF0..0xFF of kind 0, 3 unused, 32-bit delay
//
// A header of kind 0 below 0xF0 ends a list.
//
// Nothing in this server calls the device-layer entry points: the device
// layer has no real input to steal and never drives playback. They are
// complete so that a device layer can.
#ifndef QZ_XSERVER_EXT_XTEST1_DEVICE_H
#define QZ_XSERVER_EXT_XTEST1_DEVICE_H

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "basic_types.h"

// Action kinds (bits 0-1 of the header).
constexpr CARD8 kXTestDelayAction = 0;
constexpr CARD8 kXTestKeyAction = 1;
constexpr CARD8 kXTestMotionAction = 2;
constexpr CARD8 kXTestJumpAction = 3;
constexpr CARD8 kXTestKindMask = 0x03;
constexpr CARD8 kXTestKeyUp = 0x04;        // key action: released
constexpr CARD8 kXTestXNegative = 0x04;    // motion action
constexpr CARD8 kXTestYNegative = 0x08;    // motion action
constexpr CARD8 kXTestDelayHeader = 0xF0;  // kind 0 of device 15: a delay action
constexpr int kXTestMotionMax = 15;        // larger moves are sent as jumps

// Bytes of a playback list in TestFakeInput, of the actions in one action
// event, and entries of the playback array.
constexpr size_t kXTestActionListBytes = 64;
constexpr size_t kXTestPacketActionBytes = 28;
constexpr int kXTestActionArraySize = 100;

// Packing modes of TestGetInput (the mode without its exclusive bit).
constexpr int kXTestPackNothing = 0;  // every action is sent at once
constexpr int kXTestPackAll = 2;      // actions wait until the packet is full

// Kinds of playback entries.
constexpr CARD8 kXTestEntryDelay = 0;
constexpr CARD8 kXTestEntryKey = 1;
constexpr CARD8 kXTestEntryPosition = 3;

// One parsed playback action.
struct XTestActionEntry {
    CARD8 type;  // kXTestEntryDelay, kXTestEntryKey or kXTestEntryPosition
    CARD8 device;
    CARD8 keycode;
    CARD8 keystate;  // 0 down, kXTestKeyUp up
    INT32 x;
    INT32 y;
    CARD32 delay;  // milliseconds after the previous action
};

// The size of the action whose header is given; 0 for the end marker.
[[nodiscard]] size_t XTestActionSize(CARD8 header);

// Swaps the multi-byte fields of the actions at list in place, from the
// first action to the end marker or to the last action that lies wholly
// inside the bytes, whichever comes first.
void XTestSwapActions(CARD8* list, size_t bytes);

// The unit's state, in the server's byte order.
namespace xtest1 {
// Stealing.
extern CARD8 input_action_packet[32];  // the action event under construction
extern size_t packet_index;            // bytes of actions in it
extern Bool input_action_event_full;   // the last flush was for lack of room
extern int packed_mode;
extern int xtest_mousex;  // the last pointer position reported
extern int xtest_mousey;
extern std::uint64_t current_time;  // milliseconds of the last action
extern int xtest_command_key;       // a keycode whose release is special; never set
// Playback.
extern XTestActionEntry action_array[kXTestActionArraySize];
extern int write_index;
extern int read_index;
extern int pmousex;  // position reached by the parsed list
extern int pmousey;
extern Bool acknowledge;
extern Bool playback_on;
extern Bool play_clock;
extern struct timeval play_time;  // when the next action is due
extern Bool go_for_next;          // the next action's due time is still to be set
extern Bool time_saved;
extern long saved_sec;  // the device layer's wait before playback
extern long saved_usec;
extern Bool restore_pending;  // the saved wait is to be given back
}  // namespace xtest1

// The clock of stealing and playback; null puts gettimeofday back. Tests
// set their own.
using XTestClockProc = void (*)(struct timeval* now);
void XTestSetClock(XTestClockProc clock);

// ---- Device-layer entry points --------------------------------------------------

// Steals one key or button event (state: KeyPress, KeyRelease, ButtonPress,
// ButtonRelease) at pointer position x, y. Answers whether the device layer
// processes the event normally as well. Without stealing it does nothing
// and answers TRUE.
[[nodiscard]] Bool XTestStealKeyData(unsigned keycode, int keystate, int device, int x, int y);

// Steals one pointer motion by dx, dy from position x, y.
void XTestStealMotionData(int dx, int dy, int device, int x, int y);

// Before the device layer's wait: while playback runs, sets the wait to the
// time until the next action is due. The wait saved at the start of
// playback is given back in the first call after playback was aborted.
// A null wait is left alone.
void XTestComputeWaitTime(struct timeval* waittime);

// After the wait: plays the action that is due, if any, and ends playback
// after the last one (giving the saved wait back into waittime and sending
// the acknowledgement that was asked for). Answers the ready count, at
// least 1 while playing.
[[nodiscard]] int XTestProcessInputAction(int readyCount, struct timeval* waittime);

// ---- Called by the protocol side ------------------------------------------------------

// Appends the playback list of a TestFakeInput request (ack flag and the
// 64 action bytes, in the server's byte order) to the playback array and
// turns playback on when something is left to play.
void parse_fake_input(CARD32 ack, const CARD8* actions);

// Starts stealing for client with the mode of TestGetInput.
void steal_input(ClientPtr client, CARD32 mode);

// Writes a partly filled action packet to the stealing client.
void flush_input_actions();

// Forgets a partly filled action packet.
void discard_input_actions();

// Stops playback and forgets the playback array.
void abort_play_back();

#endif
