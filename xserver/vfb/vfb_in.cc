#include "vfb/vfb_in.h"

namespace {

// Head and tail of the input event queue; equal while it is empty. No
// device exists yet, so nothing ever enters it.
volatile CARD32 eventQueueHead = 0;
volatile CARD32 eventQueueTail = 0;

}  // namespace

void InitInput(int, char**) {
    SetInputCheck(&eventQueueHead, &eventQueueTail);
}

void ProcessInputEvents() {
    eventQueueTail = eventQueueHead;
}
