/* The server's side of the transport unit: the transport's messages of one
 * listener attempt can be held and then written to the log or dropped. */
#ifndef QZ_XSERVER_OS_TRANSPORT_H
#define QZ_XSERVER_OS_TRANSPORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* From now on the transport's messages are kept instead of written. */
void QzTransHoldMessages(void);

/* Writes the kept messages to the log, or drops them when drop is
 * non-zero; later messages are written as they come. */
void QzTransReleaseMessages(int drop);

#ifdef __cplusplus
}
#endif

#endif
