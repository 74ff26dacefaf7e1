// The emulated device's shell side: control socket commands and the JSON-lines
// request log (secrets masked). Driven with raw sockets and its own framing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "AccessorySim.h"
#include "DevEmu.h"
#include "support/TempDir.h"

namespace {

int ConnectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends one control line and reads the one-line answer.
std::string Ask(int fd, const std::string& line) {
    std::string l = line + "\n";
    send(fd, l.data(), l.size(), MSG_NOSIGNAL);
    std::string out;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 5000) == 1 && recv(fd, &c, 1, 0) == 1 && c != '\n') out += c;
    return out;
}

// Reads one packet: msg id and body text.
bool ReadPacket(int fd, int* msgId, std::string* body) {
    std::string buf;
    char tmp[4096];
    pollfd p{fd, POLLIN, 0};
    while (true) {
        if (buf.size() >= 20) {
            uint32_t len = uint8_t(buf[16]) | uint8_t(buf[17]) << 8 | uint8_t(buf[18]) << 16 |
                           uint32_t(uint8_t(buf[19])) << 24;
            if (buf.size() >= 20 + len) {
                *msgId = uint8_t(buf[14]) | uint8_t(buf[15]) << 8;
                *body = buf.substr(20, len);
                return true;
            }
        }
        if (poll(&p, 1, 5000) != 1) return false;
        ssize_t n = recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf.append(tmp, size_t(n));
    }
}

std::string LoginBody(const std::string& user, const std::string& hash) {
    return "{\"EncryptType\": \"MD5\", \"LoginType\": \"DVRIP-Web\", \"UserName\": \"" + user +
           "\", \"PassWord\": \"" + hash + "\"}" + std::string(1, '\0');
}

}  // namespace

TEST(DevEmu, ControlSocketAndRequestLog) {
    char logPath[] = "/tmp/devemuXXXXXX";
    int lf = mkstemp(logPath);
    close(lf);
    devemu::Options o;
    o.port = 0;
    o.controlPort = 0;
    o.password = "pw";
    o.logPath = logPath;
    devemu::DevEmu emu(o);
    ASSERT_TRUE(emu.Start());
    int ctl = ConnectTo(emu.ControlPort());
    ASSERT_GE(ctl, 0);
    EXPECT_EQ(Ask(ctl, "port"), "OK " + std::to_string(emu.Port()));
    EXPECT_EQ(Ask(ctl, "config set Camera.Param.[0] {\"a\": 1}"), "OK");
    EXPECT_EQ(Ask(ctl, "config get Camera.Param.[0]"), "OK {\"a\": 1}");
    EXPECT_EQ(Ask(ctl, "config set Bad not-json"), "ERR not JSON");
    EXPECT_EQ(Ask(ctl, "ret 1000 205"), "OK");
    EXPECT_EQ(Ask(ctl, "bogus").rfind("ERR", 0), 0u);

    int dev = ConnectTo(emu.Port());
    ASSERT_GE(dev, 0);
    const std::string hash = devemu::DevEmu::PasswordHash("pw");
    std::string pkt = devemu::EncodePacket(DEVPTL_LOGIN_REQ, 0, 16, LoginBody("admin", hash));
    send(dev, pkt.data(), pkt.size(), MSG_NOSIGNAL);
    int id;
    std::string body;
    ASSERT_TRUE(ReadPacket(dev, &id, &body));
    EXPECT_EQ(id, DEVPTL_LOGIN_RSP);
    EXPECT_NE(body.find("205"), std::string::npos);  // the scripted refusal

    EXPECT_EQ(Ask(ctl, "ret 1000 clear"), "OK");
    send(dev, pkt.data(), pkt.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(ReadPacket(dev, &id, &body));
    EXPECT_NE(body.find("\"Ret\":\t100"), std::string::npos) << body;
    EXPECT_EQ(Ask(ctl, "requests"), "OK 2");
    EXPECT_EQ(Ask(ctl, "links"), "OK 1");
    EXPECT_EQ(Ask(ctl, "drop"), "OK");
    EXPECT_TRUE(emu.WaitForLinkCount(0, 5000));
    close(dev);
    close(ctl);
    emu.Stop();

    std::ifstream f(logPath);
    std::string line, all;
    int lines = 0;
    while (std::getline(f, line)) {
        ++lines;
        all += line;
        EXPECT_NE(line.find("\"msgId\":1000"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(all.find(hash), std::string::npos) << all;
    EXPECT_NE(all.find("\"PassWord\":\"***\""), std::string::npos) << all;
    unlink(logPath);
}

// "reset next" resets the coming links (at once, or once they have sent
// something) with an RST; the link after them is served as usual.
TEST(DevEmu, ResetsTheNextLinks) {
    devemu::Options o;
    o.port = 0;
    o.controlPort = 0;
    o.password = "pw";
    devemu::DevEmu emu(o);
    ASSERT_TRUE(emu.Start());
    int ctl = ConnectTo(emu.ControlPort());
    ASSERT_GE(ctl, 0);
    EXPECT_EQ(Ask(ctl, "reset next 2 sideways").rfind("ERR", 0), 0u);
    const std::string pkt =
        devemu::EncodePacket(1000, 0, 16, LoginBody("admin", devemu::DevEmu::PasswordHash("pw")));
    // Reads until the peer ends the link; the errno of the end (0: a FIN).
    auto endOf = [](int fd) {
        char tmp[256];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 5000) == 1) {
            ssize_t n = recv(fd, tmp, sizeof tmp, 0);
            if (n == 0) return 0;
            if (n < 0) return errno;
        }
        return -1;
    };
    for (const char* when : {"accept", "read"}) {
        SCOPED_TRACE(when);
        EXPECT_EQ(Ask(ctl, std::string("reset next 1 ") + when), "OK");
        int dev = ConnectTo(emu.Port());
        ASSERT_GE(dev, 0);
        if (std::string(when) == "read") {
            // Nothing happens before the first bytes.
            ASSERT_TRUE(emu.WaitForLinkCount(1, 5000));
            send(dev, pkt.data(), pkt.size(), MSG_NOSIGNAL);
        }
        EXPECT_EQ(endOf(dev), ECONNRESET);
        close(dev);
    }
    EXPECT_EQ(emu.ResetCount(), 2);
    EXPECT_TRUE(emu.Requests().empty());  // the reset link's bytes are not taken
    // The next link is served; "reset" then resets it.
    int dev = ConnectTo(emu.Port());
    send(dev, pkt.data(), pkt.size(), MSG_NOSIGNAL);
    int id;
    std::string body;
    ASSERT_TRUE(ReadPacket(dev, &id, &body));
    EXPECT_EQ(id, 1001);
    EXPECT_EQ(Ask(ctl, "reset"), "OK");
    EXPECT_EQ(endOf(dev), ECONNRESET);
    EXPECT_EQ(emu.ResetCount(), 3);
    close(dev);
    close(ctl);
}

// --config-dir: each whole answer is stored as its member; a file that is
// not such an answer refuses the folder and stores nothing.
TEST(DevEmu, LoadsAFolderOfRecordedAnswers) {
    support::TempDir tmp;
    const std::string dir = tmp.Path();
    std::ofstream(dir + "/A.B.json")
        << R"({"Name": "A.B", "Ret": 100, "SessionID": "0x1", "A.B": {"x": [1, 2]}})";
    std::ofstream(dir + "/notes.txt") << "not a configuration";
    devemu::DevEmu emu;
    std::string error, json;
    ASSERT_TRUE(emu.LoadConfigDir(dir, &error)) << error;
    ASSERT_TRUE(emu.GetConfig("A.B", &json));
    EXPECT_EQ(json, R"({"x":[1,2]})");

    std::ofstream(dir + "/C.json") << R"({"Name": "C", "Ret": 100})";
    devemu::DevEmu other;
    EXPECT_FALSE(other.LoadConfigDir(dir, &error));
    EXPECT_NE(error.find("C.json"), std::string::npos) << error;
    EXPECT_FALSE(other.GetConfig("A.B", &json));
    EXPECT_FALSE(other.LoadConfigDir(dir + "/missing", &error));
}

// The accessory persona: its store from the fixture, members set over the
// control socket, a failure per name, and the clock its writes set.
TEST(DevEmu, AccessoryPersonaAnswersFromItsStoreAndFailsPerName) {
    devemu::Options o;
    o.port = 0;
    o.controlPort = 0;
    devemu::DevEmu emu(o);
    bool ok = false;
    devemu::AccessorySim sim(emu, devemu::AccessorySim::Kind::kSocket, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(emu.Start());
    int ctl = ConnectTo(emu.ControlPort());
    ASSERT_GE(ctl, 0);
    EXPECT_EQ(Ask(ctl, "port"), "OK " + std::to_string(emu.Port()));  // the device's own commands still work
    EXPECT_EQ(Ask(ctl, "acc set OPPowerSocketGet Light 1"), "OK");
    EXPECT_EQ(Ask(ctl, "acc set NoSuch.Thing Light 1").rfind("ERR", 0), 0u);
    EXPECT_EQ(Ask(ctl, "acc fail PowerSocket.Authority ret -11"), "OK");
    EXPECT_EQ(Ask(ctl, "acc fail PowerSocket.DelaySwitch garbage"), "OK");
    EXPECT_EQ(Ask(ctl, "acc fail PowerSocket.DelaySwitch sideways").rfind("ERR", 0), 0u);
    EXPECT_EQ(Ask(ctl, "acc clock"), "OK unset");

    int dev = ConnectTo(emu.Port());
    ASSERT_GE(dev, 0);
    auto ask = [&](int msgId, const std::string& json, int* answerId) {
        std::string pkt = devemu::EncodePacket(uint16_t(msgId), 0, 7, json + std::string(1, '\0'));
        send(dev, pkt.data(), pkt.size(), MSG_NOSIGNAL);
        std::string body, compact;
        EXPECT_TRUE(ReadPacket(dev, answerId, &body));
        for (char c : body)
            if (c != ' ' && c != '\t' && c != '\n') compact += c;
        return compact;
    };
    int id = 0;
    std::string state = ask(DEVPTL_CONFIG_GET_REQ, R"({"Name": "OPPowerSocketGet"})", &id);
    EXPECT_EQ(id, DEVPTL_CONFIG_GET_RSP);
    EXPECT_NE(state.find("\"Light\":1"), std::string::npos) << state;
    EXPECT_NE(state.find("\"Switch\":1"), std::string::npos) << state;  // from the fixture
    std::string refused = ask(DEVPTL_CONFIG_GET_REQ, R"({"Name": "PowerSocket.Authority"})", &id);
    EXPECT_NE(refused.find("-11"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("Ability"), std::string::npos) << refused;
    std::string garbage = ask(DEVPTL_CONFIG_GET_REQ, R"({"Name": "PowerSocket.DelaySwitch"})", &id);
    EXPECT_EQ(garbage.rfind("notjson{", 0), 0u) << garbage;
    ask(DEVPTL_CONFIG_SET_REQ,
        R"({"Name": "System.TimeZone", "SessionID": "0x1234", "System.TimeZone": {"FirstUserTimeZone": -480, "timeMin": 0}})",
        &id);
    EXPECT_EQ(id, DEVPTL_CONFIG_SET_RSP);
    ask(DEVPTL_CONFIG_SET_REQ, R"({"Name": "System.Time", "SessionID": "0x2", "System.Time": 1700028800})",
        &id);
    EXPECT_EQ(Ask(ctl, "acc clock"), "OK -480 1700028800");
    EXPECT_EQ(Ask(ctl, "acc fail PowerSocket.Authority off"), "OK");
    EXPECT_NE(ask(DEVPTL_CONFIG_GET_REQ, R"({"Name": "PowerSocket.Authority"})", &id).find("\"Ability\":1"),
              std::string::npos);
    close(dev);
    close(ctl);
    emu.Stop();
}
