/*
 * Turns real input into packed action events for the stealing client, and a playback client's
 * action list into input at the right times. Stolen input passes from XTestStealKeyData or
 * XTestStealMotionData through Append into one packet, which SendPacket writes out. For playback,
 * parse_fake_input fills action_array; XTestComputeWaitTime then sets the due time of the next
 * entry and XTestProcessInputAction plays it once due, so the two have to be called in turn.
 * FinishPlayback or abort_play_back empties the array and gives up the playback role.
 */
#include "ext/xtest1_device.h"

#include <cstdio>
#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "core_services.h"
#include "dix/events.h"
#include "dix/swap_requests.h"
#include "ext/xtest1.h"
#include "vfb/device_stubs.h"

namespace xtest1 {
CARD8 input_action_packet[32] = {};
size_t packet_index = 0;
Bool input_action_event_full = FALSE;
int packed_mode = 0;
int xtest_mousex = 0;
int xtest_mousey = 0;
std::uint64_t current_time = 0;
int xtest_command_key = 0;

// Entries from read_index up to, but not including, write_index are still to be played. Both
// indexes go back to 0 when playback ends.
XTestActionEntry action_array[kXTestActionArraySize] = {};
int write_index = 0;
int read_index = 0;
// The position at the end of the parsed list, carried from one request to the next, so that
// relative motions can be stored as absolute positions.
int pmousex = 0;
int pmousey = 0;
Bool acknowledge = FALSE;
Bool playback_on = FALSE;
Bool play_clock = FALSE;
struct timeval play_time = {};
// TRUE when the entry at read_index has no due time yet; FALSE while play_time holds it.
Bool go_for_next = TRUE;
Bool time_saved = FALSE;
long saved_sec = 0;
long saved_usec = 0;
Bool restore_pending = FALSE;
}  // namespace xtest1

using namespace xtest1;

namespace {

// The actions of an event start behind code, unused byte and sequence number.
constexpr size_t kPacketHeadBytes = 4;

XTestClockProc clock_proc = nullptr;

void ReadClock(struct timeval* now) {
    if (clock_proc) {
        clock_proc(now);
    } else {
        gettimeofday(now, nullptr);
    }
}

std::int64_t Micros(const struct timeval& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_usec;
}

struct timeval FromMicros(std::int64_t us) {
    struct timeval t {};
    t.tv_sec = static_cast<time_t>(us / 1000000);
    t.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return t;
}

std::uint64_t NowMillis() {
    struct timeval now {};
    ReadClock(&now);
    const std::int64_t us = Micros(now);
    // 1234567 microseconds give 1234. A negative time gives 0 instead of a huge unsigned number.
    return us > 0 ? static_cast<std::uint64_t>(us) / 1000 : 0;
}

CARD16 Get16(const CARD8* p) {
    CARD16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

CARD32 Get32(const CARD8* p) {
    CARD32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Put16(CARD8* p, CARD16 v) {
    std::memcpy(p, &v, sizeof v);
}
void Put32(CARD8* p, CARD32 v) {
    std::memcpy(p, &v, sizeof v);
}

void Swap16At(CARD8* p) {
    Put16(p, Swap16(Get16(p)));
}
void Swap32At(CARD8* p) {
    Put32(p, Swap32(Get32(p)));
}

// ---- Stealing ------------------------------------------------------------------------

// Writes the packet, if it holds anything, to the stealing client and
// starts a new one. The packet is dropped when nobody steals any more.
void SendPacket() {
    if (packet_index == 0) return;
    ClientPtr client = current_xtest_client;
    if (client && !client->clientGone) {
        xEvent event;
        static_assert(sizeof event == sizeof input_action_packet);
        input_action_packet[0] = static_cast<CARD8>(XTestInputActionType);
        input_action_packet[1] = 0;
        Put16(input_action_packet + 2, static_cast<CARD16>(client->sequence));
        std::memcpy(&event, input_action_packet, sizeof event);
        WriteEventsToClient(client, 1, &event);
    }
    std::memset(input_action_packet, 0, sizeof input_action_packet);
    packet_index = 0;
}

// Adds one action to the packet, flushing it first when the action does
// not fit.
void Append(const CARD8* action, size_t size) {
    if (packet_index + size > kXTestPacketActionBytes) {
        SendPacket();
        input_action_event_full = TRUE;
    } else {
        input_action_event_full = FALSE;
    }
    std::memcpy(input_action_packet + kPacketHeadBytes + packet_index, action, size);
    packet_index += size;
}

void AppendJump(int device, int x, int y, CARD16 delay) {
    CARD8 action[8] = {};
    action[0] = static_cast<CARD8>(((device & 0x0F) << 4) | kXTestJumpAction);
    Put16(action + 2, static_cast<CARD16>(x));
    Put16(action + 4, static_cast<CARD16>(y));
    Put16(action + 6, delay);
    Append(action, sizeof action);
    if (packed_mode == kXTestPackNothing) SendPacket();
}

// The delay since the last action, which becomes now. A delay too long
// for the 16-bit field of an action goes out as a delay action of its own,
// and the action then carries none.
CARD16 TakeDelay() {
    const std::uint64_t now = NowMillis();
    std::uint64_t elapsed = now >= current_time ? now - current_time : 0;
    current_time = now;
    // A wait of 30 ms is returned as it is. 70000 ms exceeds 65535, so it goes out in a delay
    // action with a 32-bit field, and the caller's action gets 0.
    if (elapsed <= 0xFFFF) return static_cast<CARD16>(elapsed);
    if (elapsed > 0xFFFFFFFFu) elapsed = 0xFFFFFFFFu;
    CARD8 action[8] = {};
    action[0] = kXTestDelayHeader;
    Put32(action + 4, static_cast<CARD32>(elapsed));
    if (packet_index + sizeof action > kXTestPacketActionBytes) SendPacket();
    Append(action, sizeof action);
    if (packed_mode != kXTestPackAll) SendPacket();
    return 0;
}

// A report at another pointer position than the last one first moves the
// receiver there. Answers the delay left for the next action.
CARD16 CatchUpPosition(int device, int x, int y, CARD16 delay) {
    if (x == xtest_mousex && y == xtest_mousey) return delay;
    xtest_mousex = x;
    xtest_mousey = y;
    AppendJump(device, x, y, delay);
    return 0;
}

bool Stealing() {
    return on_steal_input && current_xtest_client;
}

// ---- Playback --------------------------------------------------------------------------

bool HasUnplayed() {
    return read_index < write_index;
}

// Gives the saved wait back and forgets it.
void RestoreWait(struct timeval* waittime) {
    if (time_saved && waittime) {
        waittime->tv_sec = static_cast<time_t>(saved_sec);
        waittime->tv_usec = static_cast<suseconds_t>(saved_usec);
    }
    time_saved = FALSE;
    restore_pending = FALSE;
}

void SendAck(ClientPtr client) {
    if (!client || client->clientGone) return;
    xEvent event{};
    event.u.u.type = static_cast<BYTE>(XTestFakeAckType);
    event.u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
    WriteEventsToClient(client, 1, &event);
}

// The last entry has been played: the playback client's role ends.
void FinishPlayback(struct timeval* waittime) {
    RestoreWait(waittime);
    playback_on = FALSE;
    play_clock = FALSE;
    go_for_next = TRUE;
    // Has to run before the release below, which forgets playback_client.
    if (acknowledge) SendAck(playback_client);
    acknowledge = FALSE;
    write_index = 0;
    read_index = 0;
    XTestReleasePlaybackClient();
}

}  // namespace

// The size follows from the first byte alone: 4 for a key or motion, 8 for a jump or delay. 0
// stands for an unknown header, and a loop over a list must stop on it, since it would not
// advance.
size_t XTestActionSize(CARD8 header) {
    switch (header & kXTestKindMask) {
    case kXTestKeyAction:
    case kXTestMotionAction: return 4;
    case kXTestJumpAction: return 8;
    default: return header >= kXTestDelayHeader ? 8 : 0;
    }
}

void XTestSwapActions(CARD8* list, size_t bytes) {
    for (size_t at = 0; at < bytes;) {
        const size_t size = XTestActionSize(list[at]);
        if (size == 0 || size > bytes - at) return;
        CARD8* action = list + at;
        switch (action[0] & kXTestKindMask) {
        case kXTestKeyAction:
        case kXTestMotionAction: Swap16At(action + 2); break;
        case kXTestJumpAction:
            Swap16At(action + 2);
            Swap16At(action + 4);
            Swap16At(action + 6);
            break;
        default: Swap32At(action + 4); break;
        }
        at += size;
    }
}

void XTestSetClock(XTestClockProc clock) {
    clock_proc = clock;
}

// ---- Stealing ------------------------------------------------------------------------

Bool XTestStealKeyData(unsigned keycode, int keystate, int device, int x, int y) {
    if (!Stealing()) return TRUE;
    const bool commandRelease = xtest_command_key != 0 && keycode == static_cast<unsigned>(xtest_command_key) &&
                                (keystate == KeyRelease || keystate == ButtonRelease);
    // The answer tells the caller whether to process the event itself. In exclusive mode that
    // holds for nothing but the command key's release; otherwise it holds for everything but that
    // release. With xtest_command_key 0 there is no such key.
    const Bool processNormally = exclusive_steal ? commandRelease : !commandRelease;
    CARD8 up = 0;
    switch (keystate) {
    case KeyPress:
    case ButtonPress: up = 0; break;
    case KeyRelease:
    case ButtonRelease: up = kXTestKeyUp; break;
    default:
        // Neither press nor release: no action could say what happened.
        std::printf("%s: invalid key/button state %d.\n", "XTestExtension1", keystate);
        std::fflush(stdout);
        return processNormally;
    }
    // Time first, then position, then the key: if 30 ms have passed and the pointer has moved, the
    // jump carries 30 and the key 0. TakeDelay may itself add a delay action, which has to stand
    // before both.
    CARD16 delay = TakeDelay();
    delay = CatchUpPosition(device, x, y, delay);
    CARD8 action[4] = {};
    action[0] = static_cast<CARD8>(((device & 0x0F) << 4) | kXTestKeyAction | up);
    action[1] = static_cast<CARD8>(keycode);
    Put16(action + 2, delay);
    Append(action, sizeof action);
    // The command key's release is sent at once even when packing, so it does not wait for a full
    // packet.
    if (packed_mode != kXTestPackAll || commandRelease) SendPacket();
    return processNormally;
}

void XTestStealMotionData(int dx, int dy, int device, int x, int y) {
    if (!Stealing()) return;
    CARD16 delay = TakeDelay();
    // x and y are taken as the position before the motion: the receiver is brought there first,
    // and dx and dy are then applied to it.
    delay = CatchUpPosition(device, x, y, delay);
    // A motion too large for its fields goes out as a jump to the end position. Its delay is
    // already 0 if CatchUpPosition had to jump as well.
    if (dx > kXTestMotionMax || dx < -kXTestMotionMax || dy > kXTestMotionMax || dy < -kXTestMotionMax) {
        xtest_mousex = x + dx;
        xtest_mousey = y + dy;
        AppendJump(device, xtest_mousex, xtest_mousey, delay);
        return;
    }
    xtest_mousex += dx;
    xtest_mousey += dy;
    CARD8 action[4] = {};
    action[0] = static_cast<CARD8>(((device & 0x0F) << 4) | kXTestMotionAction | (dx < 0 ? kXTestXNegative : 0) |
                                   (dy < 0 ? kXTestYNegative : 0));
    const int ax = dx < 0 ? -dx : dx;
    const int ay = dy < 0 ? -dy : dy;
    // The magnitudes share a byte, x low and y high, with the signs in the header: dx -3 and dy 5
    // give 0x53 and kXTestXNegative.
    action[1] = static_cast<CARD8>(ax | (ay << 4));
    Put16(action + 2, delay);
    Append(action, sizeof action);
    if (packed_mode == kXTestPackNothing) SendPacket();
}

void steal_input(ClientPtr client, CARD32 mode) {
    // A packet left from earlier stealing goes to its own receiver.
    SendPacket();
    packed_mode = static_cast<int>(mode & 0xFE);
    // The device hook may leave the position alone: start from the sprite's.
    int sx = 0;
    int sy = 0;
    GetSpritePosition(&sx, &sy);
    short px = static_cast<short>(sx);
    short py = static_cast<short>(sy);
    XTestGetPointerPos(&px, &py);
    current_xtest_client = client;
    current_time = NowMillis();
    xtest_mousex = px;
    xtest_mousey = py;
    // The first action tells the receiver where the pointer starts, so that later relative motions
    // have a base.
    AppendJump(0, px, py, 0);
}

void flush_input_actions() {
    SendPacket();
}

void discard_input_actions() {
    std::memset(input_action_packet, 0, sizeof input_action_packet);
    packet_index = 0;
    input_action_event_full = FALSE;
}

// ---- Playback --------------------------------------------------------------------------

void parse_fake_input(CARD32 ack, const CARD8* actions) {
    // The latest request decides for the whole queue; one acknowledgement is sent when all of it
    // has been played.
    acknowledge = ack != 0;
    // Entries are added behind those still unplayed, so a client can send a long list in several
    // requests. A full array or a malformed action ends the parsing, and what follows in the
    // request is dropped.
    for (size_t at = 0; at < kXTestActionListBytes && write_index < kXTestActionArraySize;) {
        const CARD8 header = actions[at];
        const size_t size = XTestActionSize(header);
        if (size == 0 || size > kXTestActionListBytes - at) break;
        const CARD8* action = actions + at;
        XTestActionEntry& entry = action_array[write_index];
        entry = XTestActionEntry{};
        entry.device = static_cast<CARD8>(header >> 4);
        switch (header & kXTestKindMask) {
        case kXTestKeyAction:
            entry.type = kXTestEntryKey;
            entry.keycode = action[1];
            entry.keystate = header & kXTestKeyUp;
            entry.delay = Get16(action + 2);
            break;
        case kXTestMotionAction: {
            // Undoes the packing of XTestStealMotionData: 0x53 with kXTestXNegative moves the
            // position by -3 and 5.
            const int dx = action[1] & 0x0F;
            const int dy = action[1] >> 4;
            pmousex += (header & kXTestXNegative) ? -dx : dx;
            pmousey += (header & kXTestYNegative) ? -dy : dy;
            entry.type = kXTestEntryPosition;
            entry.x = pmousex;
            entry.y = pmousey;
            entry.delay = Get16(action + 2);
            break;
        }
        case kXTestJumpAction:
            pmousex = static_cast<INT16>(Get16(action + 2));
            pmousey = static_cast<INT16>(Get16(action + 4));
            entry.type = kXTestEntryPosition;
            entry.x = pmousex;
            entry.y = pmousey;
            entry.delay = Get16(action + 6);
            break;
        default:
            entry.type = kXTestEntryDelay;
            entry.delay = Get32(action + 4);
            break;
        }
        write_index++;
        at += size;
    }
    if (HasUnplayed()) {
        playback_on = TRUE;
    } else if (!playback_on) {
        // Nothing to play: the list has been played as soon as it came, and
        // the client does not keep others from playing theirs.
        FinishPlayback(nullptr);
    }
}

void XTestComputeWaitTime(struct timeval* waittime) {
    // Comes before the early return, because after an abort playback_on is FALSE and the saved
    // wait still has to be given back.
    if (restore_pending) RestoreWait(waittime);
    if (!playback_on || !waittime || !HasUnplayed()) return;
    struct timeval now {};
    ReadClock(&now);
    if (!play_clock) {
        play_time = now;
        play_clock = TRUE;
    }
    // Saved once per playback, since waittime is overwritten below; a later call must not put
    // another wait in place of the first.
    if (!time_saved) {
        saved_sec = static_cast<long>(waittime->tv_sec);
        saved_usec = static_cast<long>(waittime->tv_usec);
        time_saved = TRUE;
    }
    if (go_for_next) {
        // A pure delay runs into the action behind it: one wait for both.
        std::uint64_t delay = action_array[read_index].delay;
        if (action_array[read_index].type == kXTestEntryDelay && read_index + 1 < write_index) {
            // read_index moves on to the action itself, so a 500 ms delay entry before a key with
            // delay 20 makes the key due after 520 ms. One delay entry is joined this way; if a
            // second follows it, that one is played as an entry that does nothing.
            read_index++;
            delay += action_array[read_index].delay;
        }
        play_time = FromMicros(Micros(now) + static_cast<std::int64_t>(delay) * 1000);
        go_for_next = FALSE;
    }
    // While go_for_next is FALSE the due time stands: a call 200 ms into a 520 ms wait gives 320.
    // A time already past gives 0, not a negative wait.
    std::int64_t left = Micros(play_time) - Micros(now);
    if (left < 0) left = 0;
    *waittime = FromMicros(left);
}

int XTestProcessInputAction(int readyCount, struct timeval* waittime) {
    if (!playback_on) return readyCount;
    // At least 1 is answered for a count of 0 while a list plays, even when nothing is due yet.
    if (readyCount == 0) readyCount = 1;
    // Nothing is due before its time was set by XTestComputeWaitTime.
    if (go_for_next || !HasUnplayed()) return readyCount;
    struct timeval now {};
    ReadClock(&now);
    if (Micros(now) < Micros(play_time)) return readyCount;
    play_time = now;
    // The next XTestComputeWaitTime sets the due time of the following entry, counted from that
    // call and not from this entry's due time.
    go_for_next = TRUE;
    const XTestActionEntry& entry = action_array[read_index];
    switch (entry.type) {
    case kXTestEntryPosition: XTestJumpPointer(entry.x, entry.y, entry.device); break;
    case kXTestEntryKey: {
        int x = 0;
        int y = 0;
        GetSpritePosition(&x, &y);
        XTestGenerateEvent(entry.device, entry.keycode, entry.keystate, x, y);
        break;
    }
    default: break;
    }
    read_index++;
    if (!HasUnplayed()) FinishPlayback(waittime);
    return readyCount;
}

void abort_play_back() {
    // The wait to give back belongs to the device layer's next call: the
    // one it was saved from may be gone by now.
    if (time_saved) restore_pending = TRUE;
    // Empties the list and withdraws the acknowledgement, so an aborted playback, unlike one that
    // reaches FinishPlayback, sends no event.
    write_index = 0;
    read_index = 0;
    playback_on = FALSE;
    play_clock = FALSE;
    go_for_next = TRUE;
    acknowledge = FALSE;
    XTestReleasePlaybackClient();
}
