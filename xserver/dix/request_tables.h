// The request vectors by major opcode, the reply-swap vector and the
// event-swap vector, declared in core_services.h. Each is a constant-initialised
// table; the extension registry fills the request slots from 128 and an
// extension with events stores its swapper at its first event code.
#ifndef QZ_XSERVER_DIX_REQUEST_TABLES_H
#define QZ_XSERVER_DIX_REQUEST_TABLES_H

#include "core_services.h"

// Slots of InitialVector, the request vector of a client whose connection
// setup is not answered yet.
constexpr int kInitialConnectionSlot = 1;    // the fake first request: byte order
constexpr int kEstablishConnectionSlot = 2;  // the connection prefix with its name and data

#endif
