// XTEST: injected key and pointer input, the server's only input, and the
// timed client sleep it uses to hold an event back.
#ifndef QZ_XSERVER_EXT_XTEST_H
#define QZ_XSERVER_EXT_XTEST_H

#include "basic_types.h"

// Called with the client and the closure when a sleep ends: when it is due
// or when the client's resources are freed.
using ClientSleepNotifyProc = void (*)(ClientPtr client, pointer closure);

// Registers the extension XTEST, once per server generation.
void XTestExtensionInit();

// Stops reading the client until the server time revive, then calls notify
// (null: ClientAwaken, which reads the client again). The time is copied.
// True when the client now sleeps; false when nothing could be arranged,
// and the client is then still being read.
[[nodiscard]] Bool ClientSleepUntil(ClientPtr client, const TimeStamp& revive, ClientSleepNotifyProc notify,
                                    pointer closure);

// The default notify procedure: reads the client again unless it is gone.
void ClientAwaken(ClientPtr client, pointer closure);

#endif
