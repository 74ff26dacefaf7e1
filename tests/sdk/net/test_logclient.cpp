// Log client: lines and files to the log server peer, the log file cut,
// forwarding, and reconfiguration.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "LogSrv.h"
#include "net_test_util.h"
#include "sdk/net/XLogClient.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XWndSink.h"
#include "support/TempDir.h"

using namespace net_test;

namespace {

using support::ReadFile;

// Waits until the log server holds a line packet containing |text|.
bool WaitLine(logsrv::LogSrv& srv, const std::string& text, logsrv::LogPacket* out = nullptr) {
    // Up to 200 rounds of at most 50 ms give a limit of about ten seconds.
    for (int i = 0; i < 200; ++i) {
        for (auto& p : srv.Packets())
            if (p.type == LOG_PACKET_LINE && p.payload.find(text) != std::string::npos) {
                if (out) *out = p;
                return true;
            }
        // Asks for one packet more than are held now, so a new arrival ends the wait early. A
        // packet that slips in after the scan is already counted in that number; the short
        // time-out then brings the loop back to find it.
        srv.WaitForPackets(srv.Packets().size() + 1, 50);
    }
    return false;
}

// Waits until the log client has handled everything queued so far: a file
// upload request comes back to the sink after the messages before it.
void Sync(CRecorder* sink) {
    static int n = 0;
    // Each call uses a new number from 50000 to 50999, so the answer to an earlier call is not
    // taken for this one. The numbers repeat after 1000 calls.
    int id = 50000 + (++n % 1000);
    // The file does not exist, so the request uploads nothing but is still answered. It works as a
    // marker at the end of the client's queue.
    PostMsg(GetLogClientHandle(),
            new XMSG(sink->GetHandle(), XLOGCLIENT_MSG_SEND_FILE, 0, 0, id, nullptr, "/nonexistent/file"));
    ASSERT_TRUE(sink->WaitFor([id](const SGot& g) { return g.param3 == id; }));
}

class LogClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    void SetUp() override {
        srv = std::make_unique<logsrv::LogSrv>();
        ASSERT_TRUE(srv->Start());
        tmp = std::make_unique<support::TempDir>();
        dir = tmp->Path();
        // The "sub" directory is not created here. LinesGoToServerAndFile leaves that to the
        // client; tests that place files beforehand make it themselves.
        log = dir + "/sub/app.log";
        sink = new CRecorder();
    }
    void TearDown() override {
        // Back to printing only: the client stays (it lives to the end of the process).
        XLogClient_Config(0, "", 0, "", XLOG_FLAG_PRINT | XLOG_FLAG_NO_SERVER);
        // Waits until the client has taken over the new settings. Only then may the sink that
        // receives the answer be destroyed and the directory holding the log file be removed.
        Sync(sink);
        DestroyObj(sink->GetHandle());
        XClock::SetSpeed(1);
        tmp.reset();
    }
    std::unique_ptr<logsrv::LogSrv> srv;
    std::unique_ptr<support::TempDir> tmp;
    std::string dir, log;
    // Owned by the object table: TearDown destroys it through its handle and not with delete.
    CRecorder* sink;
};

}  // namespace

TEST_F(LogClient, LinesGoToServerAndFile) {
    ASSERT_EQ(XLogClient_Config(0, "127.0.0.1", srv->Port(), log.c_str(), XLOG_FLAG_PRINT | XLOG_FLAG_FILE),
              0);
    Sync(sink);
    for (int i = 0; i < 5; ++i) XLog(XLOG_TRACE, 0, "SDK_LOG", "numbered line %d\n", i);
    logsrv::LogPacket last;
    ASSERT_TRUE(WaitLine(*srv, "numbered line 4", &last));
    // Lines arrive in order with rising sequence numbers, each with its NUL.
    std::vector<logsrv::LogPacket> lines;
    for (auto& p : srv->Packets())
        if (p.payload.find("numbered line") != std::string::npos) lines.push_back(p);
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].magic, 121209u);
        EXPECT_EQ(lines[i].type, 1u);
        EXPECT_EQ(lines[i].payload, "numbered line " + std::to_string(i) + "\n" + std::string(1, '\0'));
        // Only rising numbers are required, not consecutive ones, because other log lines may be
        // sent in between.
        if (i) {
            EXPECT_GT(lines[i].seq, lines[i - 1].seq);
        }
    }
    EXPECT_EQ(srv->Connections(), 1);
    EXPECT_EQ(srv->BadBytes(), 0u);
    Sync(sink);
    std::string text = ReadFile(log);
    EXPECT_NE(text.find("numbered line 3\n"), std::string::npos);
    EXPECT_NE(text.find(">>"), std::string::npos);
    EXPECT_NE(text.find("-Time:"), std::string::npos);

    // The same address again keeps the connection; a new port closes it.
    XLogClient_Config(0, "127.0.0.1", srv->Port(), log.c_str(), XLOG_FLAG_FILE);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "after same config\n");
    ASSERT_TRUE(WaitLine(*srv, "after same config"));
    EXPECT_EQ(srv->Connections(), 1);

    logsrv::LogSrv other;
    ASSERT_TRUE(other.Start());
    XLogClient_Config(0, "127.0.0.1", other.Port(), log.c_str(), XLOG_FLAG_FILE);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "to the new server\n");
    ASSERT_TRUE(WaitLine(other, "to the new server"));
    for (auto& p : srv->Packets()) EXPECT_EQ(p.payload.find("to the new server"), std::string::npos);
}

TEST_F(LogClient, NoServerFlagKeepsLinesLocal) {
    XLogClient_Config(0, "127.0.0.1", srv->Port(), log.c_str(), XLOG_FLAG_FILE | XLOG_FLAG_NO_SERVER);
    // The first Sync puts the settings in force before the line is logged; the second makes sure
    // the line has been written before the file is read. A server address is given on purpose, so
    // zero connections must come from the flag.
    Sync(sink);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "local only\n");
    Sync(sink);
    EXPECT_NE(ReadFile(log).find("local only"), std::string::npos);
    EXPECT_EQ(srv->Connections(), 0);
}

TEST_F(LogClient, LogFileIsCut) {
    mkdir((dir + "/sub").c_str(), 0755);
    // 500,001 bytes: byte i is 'a' + (i / 1000) % 26, so each part is recognisable.
    std::string big(500001, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + (i / 1000) % 26);
    {
        std::ofstream f(log, std::ios::binary);
        f << big;
    }
    XLogClient_Config(0, "", 0, log.c_str(), XLOG_FLAG_FILE | XLOG_FLAG_NO_SERVER);
    Sync(sink);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "line after the cut\n");
    Sync(sink);
    std::string text = ReadFile(log);
    ASSERT_GT(text.size(), 250000u);
    // The cut keeps 250,000 bytes starting at offset 250,000, where the pattern is at 'q' (250 %
    // 26 = 16). The new entry's ">>" must follow directly.
    EXPECT_EQ(text.substr(0, 250000), big.substr(250000, 250000));
    std::string tail = text.substr(250000);
    EXPECT_EQ(tail.rfind(">>", 0), 0u) << tail;
    EXPECT_NE(tail.find("<<\nline after the cut\n"), std::string::npos) << tail;
    // Below the limit nothing is cut.
    XLog(XLOG_TRACE, 0, "SDK_LOG", "second line\n");
    Sync(sink);
    EXPECT_EQ(ReadFile(log).substr(0, 250000), big.substr(250000, 250000));
}

TEST_F(LogClient, CrashFilesAreUploadedInParts) {
    mkdir((dir + "/sub").c_str(), 0755);
    std::string crash(2500, 'c');
    // The pattern repeats every 23 bytes, which does not divide 1000, so swapped or repeated parts
    // would not match when joined.
    for (size_t i = 0; i < crash.size(); ++i) crash[i] = char('A' + i % 23);
    {
        std::ofstream f(log + ".crash_3.txt", std::ios::binary);
        f << crash;
    }
    {
        std::ofstream f(log + ".crash_5.txt", std::ios::binary);  // empty file
    }
    // The no-server flag keeps log lines local, yet crash files are still uploaded. No lines mix
    // in, so exactly four packets are expected: three for the first file and one for the empty
    // one.
    XLogClient_Config(0, "127.0.0.1", srv->Port(), log.c_str(), XLOG_FLAG_FILE | XLOG_FLAG_NO_SERVER);
    ASSERT_TRUE(srv->WaitForPackets(4, 10000));
    auto pk = srv->Packets();
    ASSERT_EQ(pk.size(), 4u);
    EXPECT_EQ(pk[0].type, 2u);
    EXPECT_EQ(pk[1].type, 3u);
    EXPECT_EQ(pk[2].type, 4u);
    // 2500 bytes travel as 1000, 1000 and 500. The first and last parts have a 128-byte field
    // before the data, the middle part has none, so joining them must skip it twice.
    EXPECT_EQ(pk[0].payload.size(), 128u + 1000u);
    EXPECT_EQ(pk[1].payload.size(), 1000u);
    EXPECT_EQ(pk[2].payload.size(), 128u + 500u);
    EXPECT_EQ(pk[0].payload.substr(0, 128), std::string(128, '\0'));
    EXPECT_EQ(pk[0].payload.substr(128) + pk[1].payload + pk[2].payload.substr(128), crash);
    EXPECT_EQ(pk[3].type, 4u);  // the empty file: one last part without payload
    EXPECT_TRUE(pk[3].payload.empty());
    for (size_t i = 1; i < pk.size(); ++i) EXPECT_EQ(pk[i].seq, pk[i - 1].seq + 1);
    // Receiving the packets does not prove that the client has finished with the files, so the
    // test waits before it looks for them.
    Sync(sink);
    EXPECT_NE(access((log + ".crash_3.txt").c_str(), F_OK), 0);  // deleted once sent
    EXPECT_NE(access((log + ".crash_5.txt").c_str(), F_OK), 0);
}

TEST_F(LogClient, ForwardsLinesToTheReceiver) {
    auto results = std::make_unique<support::ResultSink>();
    XLogClient_Config(4242, "", 0, "", XLOG_FLAG_PRINT | XLOG_FLAG_NO_SERVER);
    Sync(sink);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "to the console\n");
    Sync(sink);
    std::vector<std::string> got;
    // Keeps only texts addressed to receiver 4242. They are copied, so the result sink can go
    // before the check.
    for (const SGot& g : results->Got())
        if (g.hWnd == 4242 && g.id == 1) got.push_back(g.text);
    results.reset();
    EXPECT_NE(std::find(got.begin(), got.end(), "to the console\n"), got.end());
}

TEST(LogPacket, Layout) {
    int total = 0;
    char* p = MakeLogPacket(&total, 1, 7, "ab", 3);
    // 36 bytes of head and 3 of payload with its NUL. The head starts with four numbers, low byte
    // first: 121209 (0x1D979), type 1, sequence 7 and size 3. Twenty zero bytes follow.
    ASSERT_EQ(total, 39);
    const uint8_t expect[16] = {0x79, 0xD9, 0x01, 0, 1, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(memcmp(p, expect, 16), 0);
    EXPECT_EQ(std::string(p + 16, 20), std::string(20, '\0'));
    EXPECT_STREQ(p + 36, "ab");
    // The packet is a plain array that belongs to the caller.
    delete[] p;
}
