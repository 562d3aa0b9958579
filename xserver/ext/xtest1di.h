// XTestExtension1: the first input-synthesis protocol, with input stealing
// and timed playback. The server does not start it; a test build does.
#ifndef QZ_XSERVER_EXT_XTEST1DI_H
#define QZ_XSERVER_EXT_XTEST1DI_H

// Registers the extension XTestExtension1, once per server generation.
void XTestExtension1Init();

#endif
