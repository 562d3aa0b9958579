// The atom table: names (byte strings) to atoms and back, for one server
// generation. The n-th name interned in a generation is atom n; the 68
// predefined atoms come first, so they keep their protocol numbers. The
// font library calls MakeAtom and NameForAtom by these names.
#ifndef QZ_XSERVER_DIX_ATOMS_H
#define QZ_XSERVER_DIX_ATOMS_H

#include "client_records.h"

// The predefined atoms: PRIMARY (1) to WM_TRANSIENT_FOR (68).
constexpr Atom kLastPredefinedAtom = 68;

// The atom of the length bytes at name (a NUL ends the stored name):
// the existing one; else None when makeIt is false; else a new one.
// BAD_RESOURCE when an allocation failed (nothing changed then).
[[nodiscard]] Atom MakeAtom(const char* name, unsigned length, int makeIt);
// True for an atom in use (not None, not above the last one).
[[nodiscard]] int ValidAtom(Atom atom);
// The atom's NUL-terminated name, owned by the table; null for None or an
// atom not in use.
[[nodiscard]] const char* NameForAtom(Atom atom);

// Empties the table and enters the predefined atoms, once per generation;
// fatal when that fails.
void InitAtoms();
// Stops the server: the predefined atoms could not be made.
[[noreturn]] void AtomError();

// The search key of a name: bytes taken as signed, from both ends inward,
// in unsigned 32-bit arithmetic.
[[nodiscard]] CARD32 AtomFingerprint(const char* name, unsigned length);

// InternAtom (16) and GetAtomName (17).
int ProcInternAtom(ClientPtr client);
int ProcGetAtomName(ClientPtr client);

#endif
