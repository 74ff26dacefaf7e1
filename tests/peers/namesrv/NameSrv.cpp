/*
 * Answers name queries over UDP from a table that tests can change while it runs. One thread waits
 * on the socket and on a pipe; Stop writes to the pipe to end it. Each well-formed query is
 * recorded before the table and the mode decide on an answer, so names that get none are still
 * listed. The table, the mode and the records are shared under one mutex.
 */
#include "NameSrv.h"

#include <arpa/inet.h>
#include <endian.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace namesrv {

namespace {
constexpr uint32_t kQueryWord = 0x05F42014;
constexpr uint32_t kAnswerWord = 0x05F52014;
}  // namespace

NameSrv::NameSrv(std::string bindAddr, int port) : m_bind(std::move(bindAddr)), m_port(port) {}

NameSrv::~NameSrv() {
    Stop();
}

bool NameSrv::Start() {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_port));
    if (inet_pton(AF_INET, m_bind.c_str(), &addr.sin_addr) != 1 ||
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(m_fd);
        m_fd = -1;
        return false;
    }
    socklen_t len = sizeof(addr);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // Stores the port really bound, so after Stop another Start asks for the same number even if
    // the first asked for 0.
    m_port = ntohs(addr.sin_port);
    if (pipe2(m_wake, O_CLOEXEC) != 0) return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void NameSrv::Stop() {
    if (m_thread.joinable()) {
        char c = 1;
        (void)!write(m_wake[1], &c, 1);
        m_thread.join();
    }
    // Closed only after the thread that uses them has ended. Setting them to -1 lets Stop run
    // again, as the destructor does after an explicit Stop.
    for (int* fd : {&m_fd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void NameSrv::SetEntry(const std::string& name, const std::string& address) {
    std::lock_guard<std::mutex> g(m_mu);
    m_entries[name] = address;
}

void NameSrv::SetMode(Mode mode) {
    std::lock_guard<std::mutex> g(m_mu);
    m_mode = mode;
}

std::vector<std::string> NameSrv::Requests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_requests;
}

bool NameSrv::WaitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    // Bad datagrams also wake this wait, but only recorded names count towards |count|.
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_requests.size() >= count; });
}

int NameSrv::BadRequests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_bad;
}

void NameSrv::Run() {
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        unsigned char buf[2048];
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        ssize_t n = recvfrom(m_fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n <= 0) continue;
        uint32_t word = 0;
        if (n >= 4) memcpy(&word, buf, 4);
        // Takes any length from 5 bytes, the word and at least one more; the full 104 are not
        // required.
        if (n < 5 || le32toh(word) != kQueryWord) {
            std::lock_guard<std::mutex> g(m_mu);
            ++m_bad;
            m_cv.notify_all();
            continue;
        }
        // strnlen stops at the datagram's end when there is no NUL, so 104 bytes yield a name of
        // at most 100 characters.
        const std::string name(reinterpret_cast<char*>(buf) + 4,
                               strnlen(reinterpret_cast<char*>(buf) + 4, n - 4));
        std::string address;
        Mode mode;
        bool known;
        {
            // The address and mode are copied out here so that the answer is built and sent
            // without the lock.
            std::lock_guard<std::mutex> g(m_mu);
            m_requests.push_back(name);
            m_cv.notify_all();
            auto it = m_entries.find(name);
            known = it != m_entries.end();
            if (known) address = it->second;
            mode = m_mode;
        }
        if (!known || mode == Mode::Silent) continue;
        std::string out(4, '\0');
        uint32_t answer = htole32(mode == Mode::WrongWord ? kQueryWord : kAnswerWord);
        memcpy(out.data(), &answer, 4);
        if (mode == Mode::Short) {
            out.resize(2);
        } else if (mode == Mode::LongText) {
            out += std::string(40, '9');
        } else {
            std::string text = address.substr(0, 20);
            text.resize(20, '\0');
            out += text;
        }
        sendto(m_fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}

}  // namespace namesrv
