#include "dix/dx_atom.h"

// Nothing interns atoms yet, so the table needs no set-up.
void InitAtoms() {}
