// natbridge: the device end of peer-to-peer connections, bridged to TCP.
//
//   natbridge --server IP --uuid UUID --device HOST:PORT [--port 8000]
//             [--speed X] [--events-fd N] [--local-ips A,B|-]
//
// Initialises the NAT-traversal library as a device (client kind 0) under
// UUID. Every connection made to it gets a TCP connection of its own to
// HOST:PORT; messages received on the peer-to-peer connection are written to
// the TCP connection, bytes read from it are sent back as messages. A TCP
// connection that ends closes its peer-to-peer connection and the other way
// round. Event lines go to the events descriptor (default standard error):
//   init RC | registered | connected ID | bridged ID | disconnected ID |
//   tcp-closed ID
// Ends at "quit" or the end of standard input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peers/EventLine.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatLocalAddr.h"
#include "sdk/net/nat/jx_nat.h"

namespace {

std::string g_devHost;
int g_devPort = 0;

using peers::Event;

// One bridged connection.
struct Bridge {
    int id = 0;
    int fd = -1;
    std::atomic<bool> closed{false};
    std::thread reader;
};

std::mutex g_lock;
std::map<int, std::shared_ptr<Bridge>> g_bridges;  // by connection id
std::vector<std::shared_ptr<Bridge>> g_ended;      // joined at exit

int ConnectDevice() {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(g_devPort));
    if (inet_pton(AF_INET, g_devHost.c_str(), &sa.sin_addr) != 1) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Device bytes back to the phone, as messages of at most 16 KB.
void ReadDevice(std::shared_ptr<Bridge> b) {
    char buf[16384];
    for (;;) {
        ssize_t n = recv(b->fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            int rc = jx_nat_send(b->id, buf, static_cast<int>(n), 1, 1);
            if (rc == n) break;
            if (rc < 0 || b->closed || std::chrono::steady_clock::now() > deadline) {
                b->closed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no room yet
        }
        if (b->closed) break;
    }
    if (!b->closed.exchange(true)) {
        Event("tcp-closed %d", b->id);
        jx_nat_close(b->id);
    }
}

void OnConnected(int id) {
    Event("connected %d", id);
    auto b = std::make_shared<Bridge>();
    b->id = id;
    b->fd = ConnectDevice();
    if (b->fd < 0) {
        Event("tcp-closed %d", id);
        return;
    }
    // Started under the lock, so that whoever finds the bridge sees its thread.
    {
        std::lock_guard<std::mutex> g(g_lock);
        b->reader = std::thread(ReadDevice, b);
        g_bridges[id] = b;
    }
    Event("bridged %d", id);
}

void OnDisconnected(int id, int) {
    Event("disconnected %d", id);
    std::shared_ptr<Bridge> b;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_bridges.find(id);
        if (it == g_bridges.end()) return;
        b = it->second;
        g_bridges.erase(it);
        g_ended.push_back(b);
    }
    b->closed = true;
    shutdown(b->fd, SHUT_RDWR);
}

void OnReceived(int id, const char* data, int len) {
    std::shared_ptr<Bridge> b;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_bridges.find(id);
        if (it != g_bridges.end()) b = it->second;
    }
    if (!b) return;
    for (int off = 0; off < len;) {
        ssize_t w = send(b->fd, data + off, static_cast<size_t>(len - off), MSG_NOSIGNAL);
        if (w <= 0) return;
        off += static_cast<int>(w);
    }
}

int Usage() {
    fprintf(stderr,
            "usage: natbridge --server IP --uuid UUID --device HOST:PORT [--port 8000] [--speed X]\n"
            "                 [--events-fd N] [--local-ips A,B|-]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server, uuid, localIps;
    bool haveLocalIps = false;
    int port = 8000;
    double speed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--server") {
            server = v;
        } else if (k == "--uuid") {
            uuid = v;
        } else if (k == "--device") {
            size_t colon = v.rfind(':');
            if (colon == std::string::npos) return Usage();
            g_devHost = v.substr(0, colon);
            g_devPort = atoi(v.c_str() + colon + 1);
        } else if (k == "--port") {
            port = atoi(v.c_str());
        } else if (k == "--speed") {
            speed = atof(v.c_str());
        } else if (k == "--events-fd") {
            peers::EventsFd() = atoi(v.c_str());
        } else if (k == "--local-ips") {
            haveLocalIps = true;
            localIps = v == "-" ? "" : v;
        } else {
            return Usage();
        }
    }
    if (argc % 2 == 0 || server.empty() || uuid.empty() || g_devPort <= 0) return Usage();
    NatClock::SetSpeed(speed);
    if (haveLocalIps) {
        NatSetLocalAddrSource([localIps](std::vector<std::string>& out) {
            std::stringstream ss(localIps);
            std::string ip;
            while (std::getline(ss, ip, ','))
                if (!ip.empty()) out.push_back(ip);
            return 0;
        });
    }
    jx_nat_callbacks cb{};
    cb.connected = OnConnected;
    cb.disconnected = OnDisconnected;
    cb.received = OnReceived;
    int rc = jx_nat_init(server.c_str(), port, uuid.c_str(), 0, &cb, JX_NAT_CLIENT_DEVICE);
    Event("init %d", rc);
    std::atomic<bool> quit{false};
    std::thread status;
    if (rc == 1) {
        status = std::thread([&quit] {
            while (!quit && jx_nat_get_server_status() != 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!quit) Event("registered");
        });
    }
    std::string line;
    while (std::getline(std::cin, line))
        if (line == "quit") break;
    quit = true;
    if (status.joinable()) status.join();
    jx_nat_deinit();
    std::vector<std::shared_ptr<Bridge>> all;
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (auto& kv : g_bridges) g_ended.push_back(kv.second);
        g_bridges.clear();
        all = g_ended;
    }
    for (auto& b : all) {
        b->closed = true;
        shutdown(b->fd, SHUT_RDWR);
    }
    for (auto& b : all)
        if (b->reader.joinable()) b->reader.join();
    // Connection threads of the library may still run: leave without
    // destructors under them.
    fflush(stdout);
    _exit(0);
}
