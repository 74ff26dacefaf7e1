/*
 * Wraps the socket calls almost one to one, taking int lengths and returning int results.
 * Creating, binding, setting options and switching the blocking mode print an error line on
 * failure; closing, sending and receiving fail silently, so their callers have to check the result
 * themselves.
 */
#include "sdk/net/nat/ezsocket.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "sdk/net/nat/ezprint.h"

namespace {
constexpr const char* kMod = "ezsocket";
}

extern "C" {

int ezSocket(int family, int type, int protocol) {
    int fd = socket(family, type, protocol);
    if (fd < 0) {
        ezErrorL(kMod, "socket errorl=[%d]\n", errno);
        EZ_WHERE(kMod);
    }
    return fd;
}

int ezBind(int fd, const struct sockaddr* addr, int addrLen) {
    int rc = bind(fd, addr, static_cast<socklen_t>(addrLen));
    if (rc != 0) {
        ezErrorL(kMod, "bind errorl=[%d]\n", errno);
        EZ_WHERE(kMod);
    }
    return rc;
}

int ezClose(int fd) {
    return close(fd);
}

int ezSetSockOpt(int fd, int level, int option, const void* value, int len) {
    int rc = setsockopt(fd, level, option, value, static_cast<socklen_t>(len));
    if (rc != 0) {
        ezErrorL(kMod, "setsockopt errorl\n");
        EZ_WHERE(kMod);
    }
    return rc;
}

int ezSetNonBlock(int flag, int fd) {
    if (flag == 1) {
        // The current flags are read first so that adding O_NONBLOCK keeps the others.
        int fl = fcntl(fd, F_GETFL, 0);
        if (fl < 0) {
            ezErrorL(kMod, "fcntl(F_GETFL, O_NONBLOCK) \n");
            EZ_WHERE(kMod);
            return -1;
        }
        if (fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) {
            ezErrorL(kMod, "fcntl(F_SETFL, O_NONBLOCK) \n");
            EZ_WHERE(kMod);
            return -1;
        }
        return 0;
    }
    // Every flag value other than 1 lands here, and all changeable status flags are cleared,
    // O_APPEND for example, not just O_NONBLOCK.
    if (fcntl(fd, F_SETFL, 0) < 0) {
        ezErrorL(kMod, "fcntl(F_SETFL, 0) \n");
        EZ_WHERE(kMod);
        return -1;
    }
    return 0;
}

int ezSendTo(int fd, const void* data, int len, const struct sockaddr* to, int toLen) {
    // These checks return before the system call, so errno keeps its old value; a length of 0
    // passes and can send an empty datagram.
    if (!data || !to || len < 0) return -1;
    return static_cast<int>(sendto(fd, data, static_cast<size_t>(len), 0, to, static_cast<socklen_t>(toLen)));
}

int ezRecvFrom(int fd, void* buf, int size, struct sockaddr* from, int fromLen) {
    if (!buf || size < 0) return -1;
    socklen_t l = static_cast<socklen_t>(fromLen);
    return static_cast<int>(recvfrom(fd, buf, static_cast<size_t>(size), 0, from, from ? &l : nullptr));
}

}  // extern "C"
