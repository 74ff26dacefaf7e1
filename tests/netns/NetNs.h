// Private network namespace for tests that need fixed ports, broadcast or
// multicast.
//
// A test program that puts
//
//     BRINDLE_PRIVATE_NETNS();
//
// at namespace scope of one of its files moves itself, while it is still
// single-threaded (static initialisation, before main), into a network
// namespace of its own: only a loopback interface, brought up with multicast
// on, the limited broadcast 255.255.255.255 and the multicast range
// 224.0.0.0/4 routed to it. Fixed ports (34569, 8001, ...) collide with
// nothing there, and whatever the test sends stays inside. As root this is
// unshare(CLONE_NEWNET); otherwise a user namespace comes with it (as
// `unshare -rn` does) when the system allows one.
//
// Tests that need the namespace start with REQUIRE_PRIVATE_NETNS(), which
// skips them (with the reason) when the namespace could not be made, so that
// nothing is ever sent on the host's own network.
//
// The namespace belongs to the whole process: put only such tests in the
// program (ctest runs each test in a process of its own anyway).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace testns {

inline std::string& NetNsError() {
    static std::string why = "BRINDLE_PRIVATE_NETNS() was not used in this program";
    return why;
}

inline bool& NetNsActive() {
    static bool active = false;
    return active;
}

namespace detail {

inline bool WriteFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

inline bool AddRoute(int sock, const char* dst, const char* mask, short flags) {
    rtentry rt{};
    auto set = [](sockaddr* sa, const char* text) {
        sockaddr_in* in = reinterpret_cast<sockaddr_in*>(sa);
        in->sin_family = AF_INET;
        inet_pton(AF_INET, text, &in->sin_addr);
    };
    set(&rt.rt_dst, dst);
    set(&rt.rt_genmask, mask);
    rt.rt_flags = static_cast<unsigned short>(RTF_UP | flags);
    char dev[] = "lo";
    rt.rt_dev = dev;
    return ioctl(sock, SIOCADDRT, &rt) == 0 || errno == EEXIST;
}

}  // namespace detail

// Enters the namespace once; true when the process is in one.
inline bool EnterPrivateNetNs() {
    if (NetNsActive()) return true;
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNET) != 0) {
            NetNsError() = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
            return false;
        }
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            NetNsError() = std::string("unshare(CLONE_NEWUSER|CLONE_NEWNET): ") + strerror(errno);
            return false;
        }
        detail::WriteFile("/proc/self/setgroups", "deny");
        if (!detail::WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !detail::WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            NetNsError() = "cannot map the user into the new user namespace";
            return false;
        }
    }
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        NetNsError() = std::string("socket: ") + strerror(errno);
        return false;
    }
    ifreq ifr{};
    snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "lo");
    bool ok = ioctl(sock, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_MULTICAST);
    ok = ok && ioctl(sock, SIOCSIFFLAGS, &ifr) == 0;
    ok = ok && detail::AddRoute(sock, "255.255.255.255", "255.255.255.255", RTF_HOST);
    ok = ok && detail::AddRoute(sock, "224.0.0.0", "240.0.0.0", 0);
    if (!ok) NetNsError() = std::string("setting up lo: ") + strerror(errno);
    close(sock);
    // Even half set up, the process is inside its own namespace: nothing it
    // sends reaches the host's network. The tests need the full set-up.
    NetNsActive() = ok;
    return ok;
}

}  // namespace testns

#define BRINDLE_PRIVATE_NETNS() \
    [[maybe_unused]] static const bool brindle_private_netns_entered_ = ::testns::EnterPrivateNetNs()

#define REQUIRE_PRIVATE_NETNS() \
    if (!::testns::NetNsActive()) GTEST_SKIP() << "no private network namespace: " << ::testns::NetNsError()
