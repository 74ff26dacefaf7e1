/*
 * Collects the host's IPv4 address texts, drops empty ones and the loopback address, and joins the
 * rest into one comma-separated string for the caller's buffer. The list comes from a process-wide
 * replaceable function, or from the kernel's interface list when none is set. One mutex guards
 * that function and is held only while it is swapped or copied, not while it runs.
 */
#include "sdk/net/nat/NatLocalAddr.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "sdk/net/nat/ezprint.h"

namespace {

constexpr const char* kMod = "vaded";
constexpr size_t kListMax = 100;

// Never deleted, so it stays usable by code that runs during static destruction.
std::mutex& SourceLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

NatLocalAddrSource& Source() {
    static NatLocalAddrSource* s = new NatLocalAddrSource;
    return *s;
}

}  // namespace

void NatSetLocalAddrSource(NatLocalAddrSource source) {
    std::lock_guard<std::mutex> g(SourceLock());
    Source() = std::move(source);
}

int NatReadInterfaceAddrs(std::vector<std::string>& out) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        ezErrorL(kMod, "create socket failed \n");
        return -1;
    }
    // The kernel stores the whole entries that fit and writes the used byte count back to ifc_len;
    // with the 40-byte ifreq of 64-bit Linux, 12 fit.
    char buf[512];
    ifconf ifc{};
    ifc.ifc_len = sizeof buf;
    ifc.ifc_buf = buf;
    if (ioctl(fd, SIOCGIFCONF, &ifc) != 0) {
        close(fd);
        return -1;
    }
    close(fd);
    int n = ifc.ifc_len / static_cast<int>(sizeof(ifreq));
    const ifreq* req = reinterpret_cast<const ifreq*>(buf);
    for (int i = 0; i < n; ++i) {
        if (req[i].ifr_addr.sa_family != AF_INET) continue;
        sockaddr_in a;
        memcpy(&a, &req[i].ifr_addr, sizeof a);
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &a.sin_addr, text, sizeof text)) out.emplace_back(text);
    }
    return 0;
}

int NatGetLocalIpList(char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    std::vector<std::string> addrs;
    // Calling a copy lets a source install another one without deadlocking on the mutex.
    NatLocalAddrSource src;
    {
        std::lock_guard<std::mutex> g(SourceLock());
        src = Source();
    }
    int rc = src ? src(addrs) : NatReadInterfaceAddrs(addrs);
    if (rc != 0) return -1;
    std::string list;
    for (const std::string& a : addrs) {
        if (a.empty() || a == "127.0.0.1") continue;
        list = list.empty() ? a : list + "," + a;
    }
    if (list.size() > kListMax) list.resize(kListMax);
    size_t n = list.size() < size - 1 ? list.size() : size - 1;
    memcpy(out, list.data(), n);
    out[n] = '\0';
    ezInfoL(kMod, "The Computer iplist is: %s\n", out);
    return 0;
}
