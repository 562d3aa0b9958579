// The predefined atoms of the protocol, in their standard order.
#ifndef QZ_XSERVER_DIX_BUILTIN_ATOMS_H
#define QZ_XSERVER_DIX_BUILTIN_ATOMS_H

// Interns the 68 predefined names; any atom off its standard number stops
// the server.
void MakePredeclaredAtoms();

// The predefined name of atom n (1 to 68).
[[nodiscard]] const char* PredefinedAtomName(unsigned n);

#endif
