/* The few server services the transport layer calls when it is compiled
 * into the server: its messages go to the server's log. Only the
 * transport's C unit includes this file, ahead of the server's own operating_system.h. */
#ifndef QZ_XSERVER_OS_TRANS_OS_H
#define QZ_XSERVER_OS_TRANS_OS_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

void ErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VErrorF(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

#ifdef __cplusplus
}
#endif

#endif
