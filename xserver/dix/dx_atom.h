// The atom table: names to atoms and back.
#ifndef QZ_XSERVER_DIX_DX_ATOM_H
#define QZ_XSERVER_DIX_DX_ATOM_H

#include "misc.h"

// Empties the table and enters the predefined atoms, once per generation.
void InitAtoms();

#endif
