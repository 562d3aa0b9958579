/* The server's side of the transport unit: the transport's messages of one
 * listener attempt can be held and then written to the log or dropped, and
 * the listener attempts leave nothing behind when they fail. */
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

/* What the server finds at the path of the local socket file before its
 * listener is made there. */
enum QzSocketPath {
    QZ_SOCKET_PATH_FREE,  /* nothing, or a socket the listener may replace */
    QZ_SOCKET_PATH_TAKEN, /* another server's: the display number is taken */
    QZ_SOCKET_PATH_FAILED /* no listener can be made there (already logged) */
};
typedef enum QzSocketPath (*QzSocketPathJudge)(const char* path);

/* From now on a listener the transport could not make has its connection
 * record closed and freed at once, and judge is asked about the socket
 * file's path before the local socket file's listener is made: a path
 * found taken fails that attempt as an address in use. A later call only
 * replaces the judge. */
void QzTransWatchListenerAttempts(QzSocketPathJudge judge);

#ifdef __cplusplus
}
#endif

#endif
