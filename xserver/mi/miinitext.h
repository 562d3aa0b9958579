// Start-up of the protocol extensions, once per generation.
#ifndef QZ_XSERVER_MI_MIINITEXT_H
#define QZ_XSERVER_MI_MIINITEXT_H

// Registers the server's extensions in their fixed order.
void InitExtensions(int argc, char** argv);

#endif
