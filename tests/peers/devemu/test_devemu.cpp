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
#include "MediaSim.h"
#include "ReqSim.h"
#include "TitleSim.h"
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

// Logs in as admin with the empty password on a control link (*ctl) and claims
// a data link (*data) for |op| ("OPPlayBack", "OPMonitor") with |claimReq|.
void OpenMediaLinks(devemu::DevEmu& emu, uint32_t session, int claimReq, const std::string& op, int* ctl,
                    int* data) {
    *ctl = ConnectTo(emu.Port());
    ASSERT_GE(*ctl, 0);
    const std::string login =
        devemu::EncodePacket(DEVPTL_LOGIN_REQ, 0, 1, LoginBody("admin", devemu::DevEmu::PasswordHash("")));
    send(*ctl, login.data(), login.size(), MSG_NOSIGNAL);
    int id = 0;
    std::string body;
    ASSERT_TRUE(ReadPacket(*ctl, &id, &body));
    ASSERT_NE(body.find("\"Ret\":\t100"), std::string::npos) << body;
    *data = ConnectTo(emu.Port());
    ASSERT_GE(*data, 0);
    const std::string claim = devemu::EncodePacket(
        claimReq, session, 2, "{\"Name\": \"" + op + "\", \"" + op + "\": {\"Action\": \"Claim\"}}" + '\0');
    send(*data, claim.data(), claim.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(ReadPacket(*data, &id, &body));
    ASSERT_EQ(id, claimReq + 1);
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

// The title bitmap 1050: a body whose 16-byte header does not match its
// length is refused and noted; a good one is kept, answered with Ret 100 and
// dumped as PBM (white title on black) by the control line.
TEST(DevEmu, TitleBitmapsAreCheckedKeptAndDumped) {
    auto body = [](int w, int h, size_t bitmap, uint8_t headerByte = 0) {
        std::string b(16 + bitmap, '\0');
        b[0] = char(w & 0xFF), b[1] = char(w >> 8), b[2] = char(h & 0xFF), b[3] = char(h >> 8);
        b[10] = char(headerByte);
        return b;
    };
    struct Case {
        std::string body;
        bool good;
    };
    const Case cases[] = {{body(72, 24, 216), true},     {body(72, 24, 215), false},
                          {body(72, 24, 217), false},    {body(0, 24, 0), false},
                          {body(72, 24, 216, 1), false}, {std::string(15, '\0'), false},
                          {body(-8, 24, 0), false},      {body(12, 2, 3), true}};
    for (const Case& c : cases) {
        devemu::TitleSim::Bitmap b;
        EXPECT_EQ(devemu::TitleSim::Parse(c.body, &b).empty(), c.good) << c.body.size();
    }

    devemu::Options o;
    o.port = 0;
    o.controlPort = 0;
    devemu::DevEmu emu(o);
    devemu::TitleSim titles(emu);
    ASSERT_TRUE(emu.Start());
    int ctl = ConnectTo(emu.ControlPort());
    int dev = ConnectTo(emu.Port());
    ASSERT_GE(ctl, 0);
    ASSERT_GE(dev, 0);
    EXPECT_EQ(Ask(ctl, "channeldot"), "ERR none");
    int id;
    std::string answer;
    // 16 x 2: the first pixel of each row and the last of the second set.
    std::string good = body(16, 2, 4);
    good[16] = char(0x80), good[18] = char(0x80), good[19] = char(0x01);
    for (const std::string& b : {body(16, 2, 3), good}) {
        const std::string pkt = devemu::EncodePacket(devemu::TitleSim::kCommand, 0, 1, b);
        send(dev, pkt.data(), pkt.size(), MSG_NOSIGNAL);
        ASSERT_TRUE(ReadPacket(dev, &id, &answer));
        EXPECT_EQ(id, devemu::TitleSim::kCommand + 1);
    }
    EXPECT_NE(answer.find("\"Ret\":\t100"), std::string::npos) << answer;
    ASSERT_EQ(titles.Faults().size(), 1u);
    EXPECT_EQ(Ask(ctl, "channeldot"), "OK 16 2 1");
    support::TempDir dir;
    EXPECT_EQ(Ask(ctl, "channeldot pbm " + dir.File("t.pbm")), "OK");
    std::ifstream f(dir.File("t.pbm"), std::ios::binary);
    std::stringstream pbm;
    pbm << f.rdbuf();
    EXPECT_EQ(pbm.str(), std::string("P4\n16 2\n") + "\x7F\xFF\x7F\xFE");
    close(dev);
    close(ctl);
    emu.Stop();
}

// The file store through the control socket, and the minute map its files
// give: each minute a recording overlaps (its end minute only when it runs
// into it) holds its kind's code, the first file of a minute wins.
TEST(DevEmu, FileStoreCommandsAndTheirMinuteMap) {
    devemu::Options o;
    o.port = 0;
    o.controlPort = 0;
    devemu::DevEmu emu(o);
    devemu::ReqSim files(emu);
    ASSERT_TRUE(emu.Start());
    int ctl = ConnectTo(emu.ControlPort());
    ASSERT_GE(ctl, 0);
    const std::pair<const char*, const char*> asks[] = {
        {"files add 0 2024-03-01T10:00:00 2024-03-01T10:01:00 R", "OK"},
        {"files add 0 2024-03-01T10:00:30 2024-03-01T10:03:00 A", "OK"},
        {"files add 1 2024-03-01T23:59:00 2024-03-02T00:30:00 H 4096", "OK"},
        {"files add 2 2024-03-01T10:00:00 2024-03-01T10:02:00", "OK"},
        {"files add 3 2024-03-01T10:00:00 2024-03-01T11:00:00 X", "ERR marks are letters of R, A, M, H"},
        {"files add 3 2024-03-01T11:00:00 2024-03-01T10:00:00",
         "ERR times are YYYY-MM-DDThh:mm:ss, begin before end"},
        {"files add 64 2024-03-01T10:00:00 2024-03-01T11:00:00",
         "ERR usage: files add <channel> <begin> <end> [marks [length]]"},
        {"files list", "OK 4"},
    };
    for (const auto& [line, want] : asks) EXPECT_EQ(Ask(ctl, line), want) << line;
    EXPECT_EQ(devemu::ReqSim::FileName(files.Files()[3]),
              "/idea0/2024-03-01/002/23.59.00-00.30.00[H][@1000][0].h264");

    const std::string map = files.DayMap(0x7, "2024-03-01 00:00:00");
    ASSERT_EQ(map.size(), 23172u);
    auto code = [&](int channel, int minute) {
        const uint8_t b = uint8_t(map[8 + 724 * size_t(channel) + size_t(minute / 2)]);
        return minute % 2 ? b >> 4 : b & 0x0F;
    };
    EXPECT_EQ(code(0, 600), 1);  // R, first in the minute
    EXPECT_EQ(code(0, 601), 2);  // A
    EXPECT_EQ(code(0, 602), 2);
    EXPECT_EQ(code(0, 603), 0);
    EXPECT_EQ(code(1, 1439), 5);  // H, up to the day's end
    EXPECT_EQ(code(2, 600), 3);   // M by default
    EXPECT_EQ(code(2, 601), 3);
    int set = 0;
    for (char b : map) set += b != 0;
    EXPECT_EQ(set, 4);  // bytes 300 and 301 of channel 0, 719 of channel 1, 300 of channel 2
    // The next day sees only the H recording's half hour; channels outside the mask nothing.
    const std::string next = files.DayMap(0x2, "2024-03-02 00:00:00");
    EXPECT_EQ(uint8_t(next[8 + 724 + 0]), 0x55);
    EXPECT_EQ(uint8_t(next[8 + 724 + 14]), 0x55);
    EXPECT_EQ(uint8_t(next[8 + 724 + 15]), 0x00);
    EXPECT_EQ(files.DayMap(0x1, "2024-03-02 00:00:00"), std::string(23172, '\0'));
    EXPECT_EQ(Ask(ctl, "files clear"), "OK");
    EXPECT_EQ(Ask(ctl, "files list"), "OK 0");
    close(ctl);
    emu.Stop();
}

// A playback by time begins at the first key frame stamped at or after the
// asked time; the end when none is; anything but a device stream from 0.
TEST(DevEmu, PlaybackByTimeBeginsAtTheAskedKeyFrame) {
    auto key = [](int h, int m, int s) {
        std::string f("\x00\x00\x01\xFC\x02\x19\x28\x1E", 8);
        const uint32_t t =
            uint32_t(s) | uint32_t(m) << 6 | uint32_t(h) << 12 | 1u << 17 | 3u << 22 | 24u << 26;
        for (int i = 0; i < 4; ++i) f.push_back(char(t >> (8 * i)));
        f += std::string("\x04\x00\x00\x00", 4) + "IIII";
        return f;
    };
    const std::string p = std::string("\x00\x00\x01\xFD\x03\x00\x00\x00", 8) + "PPP";
    const std::string a = std::string("\x00\x00\x01\xFA\x0E\x02\x02\x00", 8) + "AA";
    const std::string stream = key(10, 0, 0) + p + a + key(10, 0, 1) + p + key(11, 0, 0) + p;
    const size_t second = key(10, 0, 0).size() + p.size() + a.size();
    const size_t third = second + key(10, 0, 1).size() + p.size();
    const std::pair<const char*, size_t> cases[] = {
        {"2024-03-01 00:00:00", 0},
        {"2024-03-01 10:00:00", 0},
        {"2024-03-01 10:00:01", second},
        {"2024-03-01 10:20:00", third},
        {"2024-03-01 11:00:01", stream.size()},
        {"bad", 0},
    };
    for (const auto& [when, at] : cases)
        EXPECT_EQ(devemu::MediaSim::PlaybackOffset(stream, when), at) << when;
    EXPECT_EQ(devemu::MediaSim::PlaybackOffset(std::string(100, 'p'), "2024-03-01 10:00:00"), 0u);
}

// The password change 1488: refused for a wrong hash or another user, else
// the device holds the new hash, which its user list shows and logins then
// need. "dropafter" closes the link once its answer is written.
TEST(DevEmu, PasswordChangeAndDropAfterAnswering) {
    devemu::Options o;
    o.port = 0;
    o.controlPort = 0;
    o.password = "pw";
    devemu::DevEmu emu(o);
    devemu::ReqSim reqs(emu);
    ASSERT_TRUE(emu.Start());
    int dev = ConnectTo(emu.Port());
    ASSERT_GE(dev, 0);
    using devemu::DevEmu;
    auto ask = [&](int msgId, const std::string& json) {
        const std::string pkt = devemu::EncodePacket(uint16_t(msgId), 0, 1, json + std::string(1, '\0'));
        send(dev, pkt.data(), pkt.size(), MSG_NOSIGNAL);
        int id = 0;
        std::string body;
        EXPECT_TRUE(ReadPacket(dev, &id, &body)) << msgId;
        EXPECT_EQ(id, msgId + 1);
        return body;
    };
    auto change = [](const std::string& user, const std::string& old, const std::string& next) {
        return R"({"EncryptType":"MD5","NewPassWord":")" + next + R"(","PassWord":")" + old +
               R"(","UserName":")" + user + R"("})";
    };
    const std::string pw = DevEmu::PasswordHash("pw"), fresh = DevEmu::PasswordHash("fresh");
    struct Case {
        std::string command;
        const char* ret;
    } cases[] = {
        {change("admin", DevEmu::PasswordHash("bad"), fresh), "203"},
        {change("guest", pw, fresh), "205"},
        {change("admin", pw, ""), "102"},
    };
    for (const Case& c : cases)
        EXPECT_NE(ask(DEVPTL_MODIFY_PASSWORD_REQ, c.command).find(c.ret), std::string::npos) << c.command;
    EXPECT_EQ(emu.CurrentPasswordHash(), pw);
    // Inside a "ModifyPassword" object too.
    EXPECT_NE(ask(DEVPTL_MODIFY_PASSWORD_REQ,
                  R"({"Name":"ModifyPassword","ModifyPassword":)" + change("admin", pw, fresh) + "}")
                  .find("100"),
              std::string::npos);
    EXPECT_EQ(emu.CurrentPasswordHash(), fresh);
    EXPECT_NE(ask(DEVPTL_USERS_REQ, "{}").find(fresh), std::string::npos);
    EXPECT_NE(ask(DEVPTL_LOGIN_REQ, LoginBody("admin", pw)).find("203"), std::string::npos);
    EXPECT_NE(ask(DEVPTL_LOGIN_REQ, LoginBody("admin", fresh)).find("100"), std::string::npos);

    int ctl = ConnectTo(emu.ControlPort());
    ASSERT_GE(ctl, 0);
    EXPECT_EQ(Ask(ctl, "dropafter 1040"), "OK");
    EXPECT_NE(
        ask(DEVPTL_CONFIG_SET_REQ, R"({"Name":"Frequent.Wifi","Frequent.Wifi":{"Enable":0}})").find("100"),
        std::string::npos);
    EXPECT_TRUE(emu.WaitForLinkCount(0, 5000));
    EXPECT_EQ(Ask(ctl, "dropafter off"), "OK");
    close(ctl);
    close(dev);
    emu.Stop();
}

// Reads one kind of media packet (|msgId|) off a media data link: the
// bodies in order, the end marks seen and how many bytes had come at each.
struct MediaPackets {
    MediaPackets(int fd, uint16_t msgId) : fd(fd), msgId(msgId) {}
    // Until |want| bytes or an end mark came (or 30 s without data), in
    // reads of up to |chunk| bytes.
    void ReadTo(size_t want, size_t chunk = 1 << 16) {
        std::vector<char> buf(chunk);
        pollfd p{fd, POLLIN, 0};
        while (got.size() < want && marks == 0 && poll(&p, 1, 30000) == 1) {
            const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) return;
            in.append(buf.data(), size_t(n));
            size_t off = 0;
            while (in.size() - off >= 20) {
                const uint8_t* h = reinterpret_cast<const uint8_t*>(in.data() + off);
                const uint32_t len = h[16] | h[17] << 8 | h[18] << 16 | uint32_t(h[19]) << 24;
                if (in.size() - off < 20 + size_t(len)) break;
                if ((h[14] | h[15] << 8) == msgId) {
                    got.append(in, off + 20, len);
                    if (h[13] == 1) {
                        ++marks;
                        bytesAtMarks.push_back(got.size());
                    }
                }
                off += 20 + len;
            }
            in.erase(0, off);
        }
    }
    const int fd;
    const uint16_t msgId;
    std::string got, in;
    int marks = 0;
    std::vector<size_t> bytesAtMarks;
};

// A download without a byte rate goes at the reader's pace: the service loop
// refills the media link as soon as its socket has room, rather than 512 KiB
// per 5 ms tick (which held a 300 MB download to about 100 MB/s and counted
// the emulator, not the reader, in a download's time). The loop's waits that
// ran out while the link could take more show it: one per refill before,
// none now. The bytes arrive whole, in order, with the end
// mark on the last packet only.
TEST(DevEmu, DownloadWithoutARateGoesAtTheReadersPace) {
    devemu::Options o;
    o.port = 0;
    devemu::DevEmu emu(o);
    devemu::MediaSim media(emu);
    constexpr size_t kBytes = 16u << 20;
    constexpr int kPacket = 32 * 1024;
    std::string bytes(kBytes, '\0');
    for (size_t i = 0; i < kBytes; ++i) bytes[i] = char(i * 131 >> 7);
    media.SetDownload(bytes, kPacket);
    ASSERT_TRUE(emu.Start());

    const uint32_t session = o.firstSession;
    int ctl = -1, data = -1;
    ASSERT_NO_FATAL_FAILURE(OpenMediaLinks(emu, session, DEVPTL_PLAY_CLAIM_REQ, "OPPlayBack", &ctl, &data));

    const int64_t waitsBefore = emu.IdleWaitsWithRoom();
    const std::string start = devemu::EncodePacket(
        DEVPTL_PLAY_REQ, session, 3,
        std::string("{\"Name\": \"OPPlayBack\", \"OPPlayBack\": {\"Action\": \"DownloadStart\"}}") + '\0');
    send(ctl, start.data(), start.size(), MSG_NOSIGNAL);

    // Reads the packets of the data link until the end mark.
    MediaPackets reader(data, DEVPTL_DOWNLOAD_DATA);
    reader.ReadTo(SIZE_MAX, 1 << 20);
    const std::string& got = reader.got;
    const bool ended = reader.marks > 0;
    const int64_t waits = emu.IdleWaitsWithRoom() - waitsBefore;
    ASSERT_TRUE(ended);
    EXPECT_EQ(reader.bytesAtMarks, std::vector<size_t>{kBytes}) << "the end mark on the last packet only";
    EXPECT_TRUE(got == bytes) << got.size() << " of " << kBytes << " bytes";
    // Refilled per 5 ms tick, nearly every 512 KiB waited so (about 30 here,
    // even on a busy machine); fed on the socket's room, none do.
    EXPECT_LT(waits, int64_t(kBytes / (512 * 1024) / 4)) << waits << " idle waits with room";
    close(data);
    close(ctl);
}

// A held download (the control line "media download-hold") stops at its
// share of the data, without the end mark, however long it is held: a test
// can look at a download that is running and not yet done. A larger share
// lets it on to that point; lifting the hold lets it end, every byte in
// order with the end mark on the last packet only. Bad shares are refused.
TEST(DevEmu, HeldDownloadStopsAtItsShareUntilLifted) {
    devemu::Options o;
    o.port = 0;
    o.controlPort = 0;
    devemu::DevEmu emu(o);
    devemu::MediaSim media(emu);
    constexpr size_t kBytes = 100000;
    std::string bytes(kBytes, '\0');
    for (size_t i = 0; i < kBytes; ++i) bytes[i] = char(i * 131 >> 7);
    media.SetDownload(bytes, 4096);
    ASSERT_TRUE(emu.Start());
    const int control = ConnectTo(emu.ControlPort());
    ASSERT_GE(control, 0);
    for (const char* bad : {"101", "-1", "x", "25%", ""})
        EXPECT_EQ(Ask(control, std::string("media download-hold ") + bad).rfind("ERR", 0), 0u) << bad;
    ASSERT_EQ(Ask(control, "media download-hold 25"), "OK");

    const uint32_t session = o.firstSession;
    int ctl = -1, data = -1;
    ASSERT_NO_FATAL_FAILURE(OpenMediaLinks(emu, session, DEVPTL_PLAY_CLAIM_REQ, "OPPlayBack", &ctl, &data));
    const std::string start = devemu::EncodePacket(
        DEVPTL_PLAY_REQ, session, 3,
        std::string("{\"Name\": \"OPPlayBack\", \"OPPlayBack\": {\"Action\": \"DownloadStart\"}}") + '\0');
    send(ctl, start.data(), start.size(), MSG_NOSIGNAL);

    MediaPackets reader(data, DEVPTL_DOWNLOAD_DATA);
    std::string& got = reader.got;
    const int& marks = reader.marks;
    auto readTo = [&](size_t want) { reader.ReadTo(want); };
    readTo(kBytes / 4);
    ASSERT_EQ(got.size(), kBytes / 4);
    // Held there: nothing past the share has been sent, and the stream runs on.
    EXPECT_EQ(media.BytesSent(), int64_t(kBytes / 4));
    EXPECT_EQ(media.StreamingCount(), 1);
    EXPECT_EQ(marks, 0);

    ASSERT_EQ(Ask(control, "media download-hold 60"), "OK");
    readTo(kBytes * 60 / 100);
    ASSERT_EQ(got.size(), kBytes * 60 / 100);
    EXPECT_EQ(media.BytesSent(), int64_t(kBytes * 60 / 100));
    EXPECT_EQ(marks, 0);

    ASSERT_EQ(Ask(control, "media download-hold off"), "OK");
    readTo(kBytes);
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(reader.bytesAtMarks, std::vector<size_t>{kBytes}) << "the end mark on the last packet only";
    EXPECT_TRUE(got == bytes) << got.size() << " of " << kBytes << " bytes";
    close(data);
    close(ctl);
    close(control);
}

// A held playback (the control line "media playback-hold") sends that many
// bytes from where it began and no more, however long it is held, without
// ending; lifting the hold lets it on to its end, every byte in order with
// the end mark on the last packet only. Bad counts are refused.
TEST(DevEmu, HeldPlaybackStopsAfterItsBytesUntilLifted) {
    devemu::Options o;
    o.port = 0;
    o.controlPort = 0;
    devemu::DevEmu emu(o);
    devemu::MediaSim media(emu);
    constexpr size_t kBytes = 100000, kHeld = 30000;
    std::string bytes(kBytes, '\0');
    for (size_t i = 0; i < kBytes; ++i) bytes[i] = char(i * 131 >> 7);
    media.SetPlayback(bytes, 4096);
    ASSERT_TRUE(emu.Start());
    const int control = ConnectTo(emu.ControlPort());
    ASSERT_GE(control, 0);
    for (const char* bad : {"-1", "x", "10k", ""})
        EXPECT_EQ(Ask(control, std::string("media playback-hold ") + bad).rfind("ERR", 0), 0u) << bad;
    ASSERT_EQ(Ask(control, "media playback-hold " + std::to_string(kHeld)), "OK");

    const uint32_t session = o.firstSession;
    int ctl = -1, data = -1;
    ASSERT_NO_FATAL_FAILURE(OpenMediaLinks(emu, session, DEVPTL_PLAY_CLAIM_REQ, "OPPlayBack", &ctl, &data));
    const std::string start = devemu::EncodePacket(
        DEVPTL_PLAY_REQ, session, 3,
        std::string("{\"Name\": \"OPPlayBack\", \"OPPlayBack\": {\"Action\": \"Start\"}}") + '\0');
    send(ctl, start.data(), start.size(), MSG_NOSIGNAL);

    MediaPackets reader(data, DEVPTL_PLAY_DATA);
    std::string& got = reader.got;
    const int& marks = reader.marks;
    auto readTo = [&](size_t want) { reader.ReadTo(want); };
    readTo(kHeld);
    ASSERT_EQ(got.size(), kHeld);
    // Held there: nothing more has been sent, and the stream runs on.
    EXPECT_EQ(media.BytesSent(), int64_t(kHeld));
    EXPECT_EQ(media.StreamingCount(), 1);
    EXPECT_EQ(marks, 0);

    ASSERT_EQ(Ask(control, "media playback-hold off"), "OK");
    readTo(kBytes);
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(got.size(), kBytes);
    EXPECT_TRUE(got == bytes) << got.size() << " of " << kBytes << " bytes";
    close(data);
    close(ctl);
    close(control);
}

// Live data replaced while a live stream runs, by data shorter than where
// the stream was: the stream goes on with the new data from its start.
TEST(DevEmu, NewLiveDataShorterThanTheRunningStreamsPlace) {
    devemu::Options o;
    o.port = 0;
    devemu::DevEmu emu(o);
    devemu::MediaSim media(emu);
    media.SetLive(std::string(1000000, 'a'), 1000, 0);
    ASSERT_TRUE(emu.Start());

    const uint32_t session = o.firstSession;
    int ctl = -1, data = -1;
    ASSERT_NO_FATAL_FAILURE(OpenMediaLinks(emu, session, DEVPTL_MONITOR_CLAIM_REQ, "OPMonitor", &ctl, &data));
    std::string body;
    const std::string start = devemu::EncodePacket(
        DEVPTL_MONITOR_REQ, session, 3,
        std::string("{\"Name\": \"OPMonitor\", \"OPMonitor\": {\"Action\": \"Start\"}}") + '\0');
    send(ctl, start.data(), start.size(), MSG_NOSIGNAL);

    // The live packets' bodies, one at a time.
    std::string in;
    auto nextLive = [&](std::string* out) {
        std::vector<char> buf(1 << 16);
        pollfd p{data, POLLIN, 0};
        for (;;) {
            while (in.size() >= 20) {
                const uint8_t* h = reinterpret_cast<const uint8_t*>(in.data());
                const uint32_t len = h[16] | h[17] << 8 | h[18] << 16 | uint32_t(h[19]) << 24;
                if (in.size() < 20 + size_t(len)) break;
                const bool live = (h[14] | h[15] << 8) == DEVPTL_MONITOR_DATA;
                *out = in.substr(20, len);
                in.erase(0, 20 + len);
                if (live) return true;
            }
            if (poll(&p, 1, 10000) != 1) return false;
            const ssize_t n = recv(data, buf.data(), buf.size(), 0);
            if (n <= 0) return false;
            in.append(buf.data(), size_t(n));
        }
    };
    // Well into the first data, then the new one.
    size_t got = 0;
    while (got < 50000) {
        ASSERT_TRUE(nextLive(&body));
        got += body.size();
    }
    media.SetLive("bbbbbbbbbb", 4, 0);
    do {
        ASSERT_TRUE(nextLive(&body)) << "the stream goes on";
    } while (body.find('a') != std::string::npos);
    std::string after = body;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(nextLive(&body));
        EXPECT_LE(body.size(), 4u);
        after += body;
    }
    EXPECT_EQ(after.find_first_not_of('b'), std::string::npos) << after;
    EXPECT_GE(after.size(), 6u * 2);
    close(data);
    close(ctl);
}
