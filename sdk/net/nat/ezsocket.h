// Thin C layer of socket calls used by the NAT-traversal library (and by the
// auth client). Each failure prints an error line (module "ezsocket") followed
// by the source location.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

// Descriptor or -1.
int ezSocket(int family, int type, int protocol);
// bind's result.
int ezBind(int fd, const struct sockaddr* addr, int addrLen);
// close's result.
int ezClose(int fd);
// setsockopt's result.
int ezSetSockOpt(int fd, int level, int option, const void* value, int len);
// flag 1 adds O_NONBLOCK to the file status flags; flag 0 sets them to 0
// (blocking). 0 or -1.
int ezSetNonBlock(int flag, int fd);
// sendto's result (flags 0); -1 when data or address is null.
int ezSendTo(int fd, const void* data, int len, const struct sockaddr* to, int toLen);
// recvfrom's result (flags 0). |from| may be null; the address length is
// passed in and what recvfrom writes back is not returned.
int ezRecvFrom(int fd, void* buf, int size, struct sockaddr* from, int fromLen);

#ifdef __cplusplus
}
#endif
