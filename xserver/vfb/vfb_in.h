// The virtual framebuffer's input side: its keyboard and pointer and the
// drain of the input event queue. InitInput and ProcessInputEvents are
// declared in dix.h.
#ifndef QZ_XSERVER_VFB_VFB_IN_H
#define QZ_XSERVER_VFB_VFB_IN_H

#include "dix.h"

#endif
