// Selections (the server-wide table of selection owners), the server grab
// and coordinate translation between windows.
#ifndef QZ_XSERVER_DIX_SELECTIONS_H
#define QZ_XSERVER_DIX_SELECTIONS_H

#include "client_records.h"
#include "window_records.h"

// One selection atom, its owner and the time of the last accepted change.
// Entries stay for the whole generation; an owner that goes leaves None.
struct SelectionRecord {
    Atom selection;
    TimeStamp lastTimeChanged;
    Window window;          // owner window id, or None
    WindowPtr ownerWindow;  // owner window record, or null
    ClientPtr client;       // owner client, or null whenever window is None
};

// The table, in the order in which the selections were first owned.
extern SelectionRecord* CurrentSelections;
extern int NumCurrentSelections;

// Clients suspended in GrabServer while another client holds the grab:
// one bit per client index, word k holding clients 32k .. 32k + 31.
constexpr int kGrabWaiterWords = 4;
extern CARD32 grabWaiters[kGrabWaiterWords];

// Frees the selection table (the body of InitSelections, once per generation).
void ResetSelections();
// A destroyed window stops owning any selection (no event, times stay).
void DeleteWindowFromAnySelections(WindowPtr window);
// A closing client stops owning any selection and stops waiting for the
// server grab (the body of DeleteClientFromAnySelections).
void DropClientFromSelections(ClientPtr client);
// After an ungrab: resumes one client waiting for the grab, the lowest
// index of the highest non-empty word; false when none waits.
bool WakeOneGrabWaiter();

// SetSelectionOwner (22), GetSelectionOwner (23), ConvertSelection (24),
// GrabServer (36), UngrabServer (37), TranslateCoordinates (40).
int ProcSetSelectionOwner(ClientPtr client);
int ProcGetSelectionOwner(ClientPtr client);
int ProcConvertSelection(ClientPtr client);
int ProcGrabServer(ClientPtr client);
int ProcUngrabServer(ClientPtr client);
int ProcTranslateCoords(ClientPtr client);

#endif
