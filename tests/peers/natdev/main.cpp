// natdev: the device end of a peer-to-peer connection.
//
//   natdev --server IP --uuid UUID [--port 8000] [--kind 0] [--local-port N]
//          [--speed X] [--events-fd N] [--local-ips A,B|-] [--echo] [--cache 0|1]
//
// Initialises the NAT-traversal library as a device (client kind 0) under
// UUID, so that it registers with the NAT server and accepts connects. Event
// lines go to the events descriptor (default standard error):
//   init RC | registered | connected ID | disconnected ID REASON |
//   received ID LEN | echo-failed ID RC
// With --echo every message received is sent back on the same connection.
// Reads commands from standard input: "close ID", "quit"; ends at "quit" or
// at the end of the input.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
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

bool g_echo = false;

struct Msg {
    int id;
    std::vector<char> data;
};
std::mutex g_qLock;
std::condition_variable g_qCv;
std::deque<Msg> g_queue;
bool g_quit = false;

using peers::Event;

void OnConnected(int id) {
    Event("connected %d", id);
}
void OnDisconnected(int id, int reason) {
    Event("disconnected %d %d", id, reason);
}
void OnReceived(int id, const char* data, int len) {
    Event("received %d %d", id, len);
    if (!g_echo) return;
    std::lock_guard<std::mutex> g(g_qLock);
    g_queue.push_back(Msg{id, std::vector<char>(data, data + len)});
    g_qCv.notify_one();
}

// Sends the received messages back; waits while the send side has no room.
void EchoLoop() {
    for (;;) {
        Msg m;
        {
            std::unique_lock<std::mutex> l(g_qLock);
            g_qCv.wait(l, [] { return g_quit || !g_queue.empty(); });
            if (g_quit) return;
            m = std::move(g_queue.front());
            g_queue.pop_front();
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            int rc = jx_nat_send(m.id, m.data.data(), static_cast<int>(m.data.size()), 1, 1);
            if (rc == static_cast<int>(m.data.size())) break;
            if (rc < 0 || std::chrono::steady_clock::now() > deadline) {
                Event("echo-failed %d %d", m.id, rc);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no room yet
        }
    }
}

int Usage() {
    fprintf(stderr,
            "usage: natdev --server IP --uuid UUID [--port 8000] [--kind 0] [--local-port N]\n"
            "              [--speed X] [--events-fd N] [--local-ips A,B|-] [--echo] [--cache 0|1]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server, uuid, localIps;
    bool haveLocalIps = false;
    int port = 8000, kind = 0, localPort = 0, cache = 1;
    double speed = 1;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        if (k == "--echo") {
            g_echo = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        std::string v = argv[++i];
        if (k == "--server")
            server = v;
        else if (k == "--uuid")
            uuid = v;
        else if (k == "--port")
            port = atoi(v.c_str());
        else if (k == "--kind")
            kind = atoi(v.c_str());
        else if (k == "--local-port")
            localPort = atoi(v.c_str());
        else if (k == "--speed")
            speed = atof(v.c_str());
        else if (k == "--events-fd")
            peers::EventsFd() = atoi(v.c_str());
        else if (k == "--cache")
            cache = atoi(v.c_str());
        else if (k == "--local-ips") {
            haveLocalIps = true;
            localIps = v == "-" ? "" : v;
        } else
            return Usage();
    }
    if (server.empty()) return Usage();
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
    jx_nat_set_cache_enable(cache);
    jx_nat_callbacks cb{};
    cb.connected = OnConnected;
    cb.disconnected = OnDisconnected;
    cb.received = OnReceived;
    std::thread echo(EchoLoop);
    int rc = jx_nat_init(server.c_str(), port, uuid.empty() ? nullptr : uuid.c_str(), localPort, &cb, kind);
    Event("init %d", rc);
    if (rc == 1) {
        std::thread status([] {
            // Reports the first registration answer.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (std::chrono::steady_clock::now() < deadline) {
                if (jx_nat_get_server_status() == 1) {
                    Event("registered");
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        status.detach();
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::stringstream ss(line);
        std::string cmd;
        ss >> cmd;
        if (cmd == "quit") break;
        if (cmd == "close") {
            int id = 0;
            ss >> id;
            Event("close %d %d", id, jx_nat_close(id));
        }
    }
    {
        std::lock_guard<std::mutex> g(g_qLock);
        g_quit = true;
    }
    g_qCv.notify_all();
    echo.join();
    jx_nat_deinit();
    // Connection threads may still run; leave without running destructors under them.
    fflush(stdout);
    _exit(0);
}
