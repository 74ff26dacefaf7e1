// minihttp against a client that writes raw bytes: what the handler is given
// and what the client reads back, for whole, kept, cut and oversized
// requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "MiniHttp.h"

namespace {

// Connects to 127.0.0.1:|port|, writes |bytes| (the part after |pauseAt|
// only once it has read |pauseUntil|), ends its side and reads until the
// server closes.
std::string Exchange(int port, const std::string& bytes, size_t pauseAt, const std::string& pauseUntil) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string got;
    char buf[4096];
    auto write = [&](const std::string& part) {
        EXPECT_EQ(send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    };
    write(bytes.substr(0, pauseAt));
    if (pauseAt < bytes.size()) {
        while (got.find(pauseUntil) == std::string::npos) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        write(bytes.substr(pauseAt));
    }
    shutdown(fd, SHUT_WR);
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return got;
}

const std::string kPost = "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello";

struct Case {
    const char* name;
    std::string bytes;  // what the client writes
    size_t pauseAt;     // the rest is written once the client read |pauseUntil| (npos: all at once)
    std::string pauseUntil;
    bool keepOpen;        // the handler keeps the connection for the next request
    std::string handled;  // "<target>|<body>|<extra>;" per request handled
    std::string partial;  // what onPartial was given
    std::string answer;   // what the client read
    std::string idle;     // onIdle calls in order: "1" idle, "0" no longer idle
};

TEST(MiniHttp, ServesRequestsAsTheyArrive) {
    const std::string next = "GET /b HTTP/1.1\r\n\r\n";
    const std::string expect = "POST /u HTTP/1.1\r\nexpect: 100-Continue\r\nContent-Length: 3\r\n\r\n";
    const std::vector<Case> cases = {
        {"whole", kPost, std::string::npos, "", false, "/a|hello|;", "", "A", ""},
        {"bytes past the body", kPost + "XY", std::string::npos, "", false, "/a|hello|XY;", "", "A", ""},
        {"kept connection", kPost + next, std::string::npos, "", true,
         "/a|hello|GET /b HTTP/1.1\r\n\r\n;/b||;", "", "AA", "10"},
        {"kept, next request later", kPost + next, kPost.size(), "A", true, "/a|hello|;/b||;", "", "AA",
         "1010"},
        {"cut in the body", kPost.substr(0, kPost.size() - 2), std::string::npos, "", false, "",
         kPost.substr(0, kPost.size() - 2), "", ""},
        {"100-continue before the body", expect + "abc", expect.size(), "HTTP/1.1 100 Continue\r\n\r\n",
         false, "/u|abc|;", "", "HTTP/1.1 100 Continue\r\n\r\nA", ""},
        {"head over the limit", "GET /" + std::string(300, 'x'), std::string::npos, "", false, "", "", "",
         ""},
        {"body over the limit", "POST / HTTP/1.1\r\nContent-Length: 1025\r\n\r\n", std::string::npos, "",
         false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mu;
        std::condition_variable cv;
        std::string handled, partial, idle;
        int open = 0, closed = 0;
        minihttp::Options options;
        options.limits.maxHead = 256;
        options.limits.maxBody = 1024;
        options.continue100 = true;
        options.onOpen = [&] {
            std::lock_guard<std::mutex> g(mu);
            ++open;
        };
        options.onClose = [&] {
            std::lock_guard<std::mutex> g(mu);
            ++closed;
            cv.notify_all();
        };
        options.onIdle = [&](bool now) {
            std::lock_guard<std::mutex> g(mu);
            idle += now ? "1" : "0";
        };
        options.onPartial = [&](const std::string& bytes) {
            std::lock_guard<std::mutex> g(mu);
            partial = bytes;
        };
        minihttp::Server server(
            "127.0.0.1",
            [&](minihttp::Conn& conn, minihttp::Request& req) {
                {
                    std::lock_guard<std::mutex> g(mu);
                    handled += req.target + "|" + req.body + "|" + req.extra + ";";
                }
                if (c.keepOpen) conn.KeepOpen();
                conn.Send("A");
            },
            options);
        ASSERT_TRUE(server.Start());
        const std::string answer = Exchange(server.Port(), c.bytes, c.pauseAt, c.pauseUntil);
        {
            // The connection is over on the server's side too.
            std::unique_lock<std::mutex> g(mu);
            ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(30), [&] { return closed == 1; }));
        }
        server.Stop();
        EXPECT_EQ(open, 1);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(partial, c.partial);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(idle, c.idle);
    }
}

}  // namespace
