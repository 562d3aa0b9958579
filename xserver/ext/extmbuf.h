// Multi-Buffering: image buffers behind a window, displayed in turn. The
// server does not start it; a test build does.
#ifndef QZ_XSERVER_EXT_EXTMBUF_H
#define QZ_XSERVER_EXT_EXTMBUF_H

// Registers the extension Multi-Buffering, once per server generation.
void MultibufferExtensionInit();

#endif
