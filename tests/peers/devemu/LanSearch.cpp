/*
 * Answers UDP search requests from a background thread, playing a device that can be found on the
 * network. Start opens the socket and a wake pipe, then launches Run, which counts each request
 * under m_mu, signals m_cv and broadcasts the text built by AnswerJson. Stop writes to the pipe to
 * end the thread and closes everything, so Start can be called again. The counters outlive a Stop
 * and keep adding up.
 */
#include "LanSearch.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "DevEmu.h"

namespace devemu {

namespace {

constexpr int kHeadSize = 20;
constexpr uint16_t kSearchReq = DEVPTL_IP_SEARCH_REQ;
constexpr uint16_t kSearchAnswer = DEVPTL_IP_SEARCH_RSP;

}  // namespace

std::string LanHexAddr(const std::string& dotted) {
    in_addr a{};
    uint32_t v = 0;
    if (inet_pton(AF_INET, dotted.c_str(), &a) == 1) {
        const auto* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
        v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
    char text[16];
    snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

LanResponder::LanResponder(LanOptions options) : m_opt(std::move(options)) {}

LanResponder::~LanResponder() {
    Stop();
}

bool LanResponder::Start() {
    // A second Start on a running responder reports success without a second thread.
    if (m_fd >= 0) return true;
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (m_fd < 0) return false;
    int on = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(m_opt.port));
    // The pipe is made last, so a bad address or a failed bind leaves only the socket to close.
    if (inet_pton(AF_INET, m_opt.bindAddr.c_str(), &a.sin_addr) != 1 ||
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || pipe(m_wake) != 0) {
        close(m_fd);
        m_fd = -1;
        return false;
    }
    // Run reads m_fd and m_wake without a lock, so both must be set before the thread exists.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void LanResponder::Stop() {
    if (m_thread.joinable()) {
        char c = 'q';
        (void)!write(m_wake[1], &c, 1);
        // The join comes before the descriptors are closed, since Run may still be polling them.
        m_thread.join();
    }
    // Setting each descriptor to -1 lets a repeated Stop skip it and a later Start open new ones.
    for (int* fd : {&m_fd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void LanResponder::SetAnswering(bool on) {
    m_answering.store(on);
}

std::string LanResponder::AnswerJson() const {
    cJSON* net = cJSON_CreateObject();
    cJSON_AddStringToObject(net, "HostName", m_opt.hostName.c_str());
    cJSON_AddStringToObject(net, "HostIP", LanHexAddr(m_opt.hostIP).c_str());
    cJSON_AddStringToObject(net, "Submask", LanHexAddr("255.0.0.0").c_str());
    cJSON_AddStringToObject(net, "GateWay", LanHexAddr(m_opt.hostIP).c_str());
    cJSON_AddNumberToObject(net, "HttpPort", 80);
    cJSON_AddNumberToObject(net, "TCPPort", m_opt.tcpPort);
    cJSON_AddNumberToObject(net, "SSLPort", 8443);
    cJSON_AddNumberToObject(net, "UDPPort", 34568);
    cJSON_AddNumberToObject(net, "TCPMaxConn", 10);
    cJSON_AddStringToObject(net, "MonMode", "TCP");
    cJSON_AddNumberToObject(net, "MaxBps", 0);
    cJSON_AddBoolToObject(net, "UseHSDownLoad", 0);
    cJSON_AddStringToObject(net, "MAC", m_opt.mac.c_str());
    cJSON_AddStringToObject(net, "SN", m_opt.sn.c_str());
    cJSON_AddNumberToObject(net, "DeviceType", m_opt.deviceType);
    cJSON_AddNumberToObject(net, "ChannelNum", m_opt.channelNum);
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "Name", "NetWork.NetCommon");
    cJSON_AddItemToObject(root, "NetWork.NetCommon", net);
    cJSON_AddNumberToObject(root, "Ret", 100);
    cJSON_AddStringToObject(root, "SessionID", "0x00000000");
    char* text = cJSON_Print(root);
    std::string json = text ? text : "{}";
    cJSON_free(text);
    cJSON_Delete(root);
    if (m_opt.brokenDeviceType) {
        // cJSON_Print writes "\"DeviceType\":\t<n>,"; devices with the fault
        // write a spaced form with a leading zero.
        const std::string key = "\"DeviceType\":";
        size_t at = json.find(key);
        if (at != std::string::npos) {
            // "ChannelNum" follows in the object, so a comma ends the number, and the replaced
            // range takes that comma in.
            size_t end = json.find(',', at);
            json.replace(at, end + 1 - at, "\"DeviceType\" : 00,");
        }
    }
    return json;
}

int LanResponder::Requests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_requests;
}

int LanResponder::LastRequestPort() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_lastPort;
}

bool LanResponder::WaitForRequests(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    // The count covers the whole life of the object, so a number already reached returns at once.
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_requests >= count; });
}

void LanResponder::Run() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(m_opt.port));
    inet_pton(AF_INET, m_opt.answerAddr.c_str(), &to.sin_addr);
    char buf[2048];
    for (;;) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        // The pipe is checked before the socket, so Stop takes effect even while datagrams are
        // waiting.
        if (p[1].revents) return;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // This also drops a failed receive, which gives -1.
        if (n < kHeadSize) continue;
        // The message id is little-endian at bytes 14 and 15: FA 05 reads as 1530. The casts keep
        // a byte of 0x80 or more from being sign-extended.
        const uint16_t id = uint16_t(uint8_t(buf[14]) | (uint8_t(buf[15]) << 8));
        if (id != kSearchReq) continue;  // our own answers and anything else
        int number = 0;
        {
            std::lock_guard<std::mutex> g(m_mu);
            // The request's own number is kept for the check below. With answerFrom 3, requests 1
            // and 2 are counted but get no answer.
            number = ++m_requests;
            m_lastPort = ntohs(from.sin_port);
        }
        m_cv.notify_all();
        if (!m_answering.load() || number < m_opt.answerFrom) continue;
        std::string body = AnswerJson();
        body.push_back('\0');
        const std::string packet = EncodePacket(kSearchAnswer, 0, 0, body);
        // The answer goes to the configured address and port, not to the sender's.
        sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
}

}  // namespace devemu
