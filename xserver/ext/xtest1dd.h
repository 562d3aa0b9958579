// XTestExtension1's device side: parsing, playback timing and the packing
// of stolen input into action events.
#ifndef QZ_XSERVER_EXT_XTEST1DD_H
#define QZ_XSERVER_EXT_XTEST1DD_H

#endif
