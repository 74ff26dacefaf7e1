// Sharing, album and upload requests, the push-client and cloud-directory
// functions and the client-message reads through the function API: what a
// recording server object, cloud-storage client, push client and directory
// receive (ids, parameters, texts in payload order, bytes, reply targets,
// sequence numbers), the hex dump of alarm-picture requests in the log and
// the log file, and copies of client-message values taken from many threads.
#include <thread>

#include "api_objects_double.h"
#include "api_sdk_fixture.h"
#include "sdk/account/ClientMessage.h"
#include "sdk/runtime/XSettings.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;

namespace {

using V = std::vector<std::string>;

class SharePushTest : public ApiSdkTest {
protected:
    void StartWithObjects() {
        Start();
        if (HasFatalFailure()) return;
        SetApiObjects(&objects);
    }
    void TearDown() override {
        ApiSdkTest::TearDown();
        objects.ResetAll();
    }
    // Objects it made may outlive the fixture: it lives as long as the process.
    static CObjectsDouble& Doubles() {
        static CObjectsDouble* doubles = new CObjectsDouble();
        return *doubles;
    }
    CObjectsDouble& objects = Doubles();
};

// Each row as the server object receives it. Payload order differs from
// argument order: the XData text of 5029 and 8500 is the first text, of 5030
// the picture path, of 5031 the photo id, of 5033 the title; an XData of a
// text holds it without its NUL and is the message's data pointer.
TEST_F(SharePushTest, SharingRowsReachTheServerObjectInPayloadOrder) {
    StartWithObjects();
    EXPECT_EQ(KIV_SysGetPublicDevList(1, 0), -1) << "no server object before a mode";
    ASSERT_EQ(KIV_SysInitAsCloud("acc.example", 15010), 0);
    CServerDouble* server = account->Last();
    ASSERT_NE(server, nullptr);
    const int w = 777;
    struct SRow {
        int ret;
        int id;
        std::string kind;
        std::string data;  // the XData's bytes
        V texts;
        std::string text;
        int p1;
    };
    const SRow rows[] = {
        {KIV_SysGetPublicDevList(w, 1), 5017, "none", "", {}, "", 0},
        {KIV_SysGetShareDevList(w, 2), 5018, "none", "", {}, "", 0},
        {KIV_SysSetDevPublic(w, "SN1", "on the square", 3), 5019, "XData", "on the square", {}, "SN1", 13},
        {KIV_SysSetDevPublic(w, "SN1", "", 4), 5019, "XData", "", {}, "SN1", 0},
        {KIV_SysShareDevVideo(w, "SN2", "shared", 5), 5020, "XData", "shared", {}, "SN2", 6},
        {KIV_SysCancelDevPublic(w, "SN1", 6), 5021, "none", "", {}, "SN1", 0},
        {KIV_SysCancelShareDevVideo(w, "SN2", 7), 5022, "none", "", {}, "SN2", 0},
        {KIV_SysGetDevInfoForPlay(w, "SN3", 8), 5026, "none", "", {}, "SN3", 0},
        {KIV_SysGetUserPhotosList(w, 3, 9), 5028, "none", "", {}, "", 3},
        {KIV_SysCreateUserPhotos(w, "album", "place", "about", "3", 10),
         5029,
         "XRefObjS(XData,XString)",
         "album",
         {"place", "about", "3"},
         "",
         0},
        {KIV_SysEditUserPhotos(w, "album", "place", "about", "t3", "t4", 11),
         8500,
         "XRefObjS(XData,XString)",
         "album",
         {"place", "about", "t3", "t4"},
         "",
         0},
        {KIV_SysUpLoadPhoto(w, "A1", "title", "place", "about", "/pics/p.jpg", 1, 12),
         5030,
         "XRefObjS(XData,XString)",
         "/pics/p.jpg",
         {"title", "place", "about"},
         "A1",
         1},
        {KIV_SysEditPhotoInfo(w, "A1", "P9", "title", "place", "about", 13),
         5031,
         "XRefObjS(XData,XString)",
         "P9",
         {"title", "place", "about"},
         "A1",
         0},
        {KIV_SysGetPhotoList(w, "A1", 2, 14), 5034, "none", "", {}, "A1", 2},
        {KIV_SysDeletePhoto(w, "P9", 15), 5036, "none", "", {}, "P9", 0},
        {KIV_SysGetShortVideoList(w, 16), 5032, "none", "", {}, "", 0},
        {KIV_SysEditShortVideoInfo(w, "V5", "title", "about", "style", 17),
         5033,
         "XRefObjS(XData,XString)",
         "title",
         {"V5", "about", "style"},
         "",
         0},
        // A null text that would go into the XString ends its list.
        {KIV_SysCreateUserPhotos(w, "album", "place", nullptr, "3", 18),
         5029,
         "XRefObjS(XData,XString)",
         "album",
         {"place"},
         "",
         0},
    };
    const size_t n = sizeof rows / sizeof rows[0];
    ASSERT_TRUE(server->WaitCount(n));
    const std::vector<SRequest> got = server->Got();
    ASSERT_EQ(got.size(), n);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const SRow& row = rows[i];
        const SRequest& g = got[i];
        EXPECT_EQ(row.ret, 0);
        EXPECT_EQ(g.msg.id, row.id);
        EXPECT_EQ(g.msg.target, w);
        EXPECT_EQ(g.msg.seq, static_cast<int>(i + 1));
        EXPECT_EQ(g.msg.sender, -1);
        EXPECT_EQ(g.kind, row.kind);
        EXPECT_EQ(g.record, row.data);
        EXPECT_EQ(g.texts, row.texts);
        EXPECT_EQ(g.msg.text, row.text);
        EXPECT_EQ(g.msg.param1, row.p1);
        EXPECT_EQ(g.pDataNull, row.kind == "none");
    }

    // Texts that go into an XData must be given: the call is refused and nothing posted.
    const int refused[] = {
        KIV_SysSetDevPublic(w, "SN1", nullptr, 20),
        KIV_SysShareDevVideo(w, "SN1", nullptr, 21),
        KIV_SysCreateUserPhotos(w, nullptr, "place", "about", "3", 22),
        KIV_SysEditUserPhotos(w, nullptr, "place", "about", "t3", "t4", 23),
        KIV_SysUpLoadPhoto(w, "A1", "title", "place", "about", nullptr, 0, 24),
        KIV_SysEditPhotoInfo(w, "A1", nullptr, "title", "place", "about", 25),
        KIV_SysEditShortVideoInfo(w, "V5", nullptr, "about", "style", 26),
        KIV_KSSAPIUpLoadVideo(w, "u", "p", "t", "d", "l", "", "/v.mp4", nullptr, "2", 27),
    };
    for (int r : refused) EXPECT_EQ(r, -1);
    EXPECT_EQ(KIV_SysGetShareDevList(w, 28), 0);
    ASSERT_TRUE(server->WaitCount(n + 1));
    EXPECT_EQ(server->Got().size(), n + 1);
    EXPECT_EQ(server->Got().back().msg.seq, 28);
}

// Every upload makes a client of its own and sends it 6601: the video path as
// text, the picture path as XData and data pointer, seven texts with nulls
// made empty so that the user is always the fifth. The password is not logged.
TEST_F(SharePushTest, EachVideoUploadGoesToANewClientWithSevenTexts) {
    StartWithObjects();
    LogLines log;
    ASSERT_EQ(KIV_KSSAPIUpLoadVideo(31, "alice", "s3cr3t-pw", "title", "about", "place", "", "/v/1.mp4",
                                    "/v/1.jpg", "2", 1),
              0);
    ASSERT_EQ(KIV_KSSAPIUpLoadVideo(32, "bob", "pw2-secret", nullptr, nullptr, nullptr, nullptr, "/v/2.mp4",
                                    "/v/2.jpg", nullptr, 2),
              0);
    const std::vector<std::string> events = objects.Events();
    ASSERT_EQ(events, (V{"css", "css"}));
    struct SCase {
        int target, seq;
        std::string video, picture;
        V texts;
    };
    const SCase cases[] = {
        {31, 1, "/v/1.mp4", "/v/1.jpg", {"title", "about", "place", "", "alice", "s3cr3t-pw", "2"}},
        {32, 2, "/v/2.mp4", "/v/2.jpg", {"", "", "", "", "bob", "pw2-secret", ""}},
    };
    const std::vector<CMadeObject*> clients = objects.AllNamed("css");
    ASSERT_EQ(clients.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("upload " + std::to_string(i + 1));
        const SCase& c = cases[i];
        ASSERT_TRUE(clients[i]->WaitCount(1));
        const std::vector<SRequest> got = clients[i]->Requests();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].msg.id, 6601);
        EXPECT_EQ(got[0].msg.target, c.target);
        EXPECT_EQ(got[0].msg.seq, c.seq);
        EXPECT_EQ(got[0].msg.text, c.video);
        EXPECT_EQ(got[0].kind, "XRefObjS(XData,XString)");
        EXPECT_EQ(got[0].record, c.picture);
        EXPECT_FALSE(got[0].pDataNull);
        EXPECT_EQ(got[0].texts, c.texts);
    }
    EXPECT_EQ(log.With("KIV_KSSAPIUpLoadVideo000000000000000000000000000").size(), 2u);
    EXPECT_EQ(log.With("KIV_KSSAPIUpLoadVideo[title][about][place][][/v/1.mp4][/v/1.jpg]").size(), 1u);
    EXPECT_TRUE(log.Leaks("s3cr3t-pw").empty());
    EXPECT_TRUE(log.Leaks("pw2-secret").empty());
}

// The push client's rows: records copied at their sizes, the link texts, the
// alarm picture with and without a request; a request is logged (serial and
// alarm id, then its bytes in hex) before it goes. The link state is read
// without a message.
TEST_F(SharePushTest, PushRowsReachThePushClient) {
    StartWithObjects();
    LogLines log;
    const int w = 55;
    std::string init(328, '\0');
    for (size_t i = 0; i < init.size(); ++i) init[i] = static_cast<char>(i * 7);
    std::string search(212, '\0');
    for (size_t i = 0; i < search.size(); ++i) search[i] = static_cast<char>(255 - i);
    std::string pic(104, '\0');
    memcpy(&pic[0], "SNPUSH", 6);
    const uint64_t alarmId = 0x0102030405060708ULL;
    memcpy(&pic[64], &alarmId, sizeof alarmId);
    memcpy(&pic[72], "small", 5);
    auto* initRec = reinterpret_cast<const SMCInitInfo*>(init.data());
    auto* searchRec = reinterpret_cast<const Xpms_Search_AlarmInfo_Req*>(search.data());
    auto* picRec = reinterpret_cast<const Xpms_Search_AlarmPic_Req*>(pic.data());

    struct SRow {
        int ret;
        int id;
        std::string kind;
        std::string data;
        V texts;
        std::string text;
        int p1;
    };
    const SRow rows[] = {
        {KIV_MCInit(w, initRec, 1), 6011, "XData", init, {}, "", 328},
        {KIV_MCLinkDev(w, "SNPUSH", "admin", "devpw", 2),
         6000,
         "XString",
         "",
         {"admin", "devpw"},
         "SNPUSH",
         0},
        {KIV_MCUnlinkDev(w, "SNPUSH", 3), 6001, "none", "", {}, "SNPUSH", 0},
        {KIV_MCSearchAlarmInfo(w, searchRec, 4), 6003, "XData", search, {}, "", 0},
        {KIV_MCSearchAlarmPic(w, "/pics/a.jpg", picRec, 5), 6004, "XData", pic, {}, "/pics/a.jpg", 0},
        {KIV_MCSearchAlarmPic(w, "/pics/b.jpg", nullptr, 6), 6004, "none", "", {}, "/pics/b.jpg", 0},
    };
    const size_t n = sizeof rows / sizeof rows[0];
    ASSERT_NE(objects.push, nullptr);
    ASSERT_TRUE(objects.push->WaitCount(n));
    const std::vector<SRequest> got = objects.push->Requests();
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(rows[i].ret, 0);
        EXPECT_EQ(got[i].msg.id, rows[i].id);
        EXPECT_EQ(got[i].msg.target, w);
        EXPECT_EQ(got[i].msg.seq, static_cast<int>(i + 1));
        EXPECT_EQ(got[i].kind, rows[i].kind);
        EXPECT_EQ(got[i].record, rows[i].data);
        EXPECT_EQ(got[i].texts, rows[i].texts);
        EXPECT_EQ(got[i].msg.text, rows[i].text);
        EXPECT_EQ(got[i].msg.param1, rows[i].p1);
        EXPECT_EQ(got[i].pDataNull, rows[i].kind != "XData");
    }
    EXPECT_EQ(objects.Events(), V{"push"}) << "one push client, made on first use";

    // Only the request was logged, once: 104 bytes in eleven lines.
    EXPECT_EQ(log.With("KIV_MCSearchAlarmPic[").size(), 1u);
    EXPECT_EQ(log.With("KIV_MCSearchAlarmPic[SNPUSH][72623859790382856]").size(), 1u);
    EXPECT_EQ(log.With("[0][53 4E 50 55 53 48 00 00 00 00]").size(), 1u);
    EXPECT_EQ(log.With("[6][00 00 00 00 08 07 06 05 04 03]").size(), 1u);
    EXPECT_EQ(log.With("[10][00 00 00 00]").size(), 1u);
    EXPECT_TRUE(log.With("[11][").empty());
    EXPECT_TRUE(log.Leaks("devpw").empty());

    // Missing records are refused; the link state is read, nothing posted.
    EXPECT_EQ(KIV_MCInit(w, nullptr, 7), -1);
    EXPECT_EQ(KIV_MCSearchAlarmInfo(w, nullptr, 8), -1);
    objects.linked["SNPUSH"] = 1;
    EXPECT_EQ(KIV_MCIsLinked("SNPUSH"), 1);
    EXPECT_EQ(KIV_MCIsLinked("NEVER"), 0);
    EXPECT_EQ(KIV_MCIsLinked(nullptr), 0);
    EXPECT_EQ(KIV_MCUnlinkDev(w, "SNPUSH", 9), 0);
    ASSERT_TRUE(objects.push->WaitCount(n + 1));
    EXPECT_EQ(objects.push->Requests().back().msg.seq, 9);
}

TEST_F(SharePushTest, DirectoryRowsReachTheDirectoryAndLogoutDestroysIt) {
    StartWithObjects();
    const int w = 66;
    EXPECT_EQ(KIV_CloudGetMediaDates(w, "SNC", 0, 0, 1), 0);
    EXPECT_EQ(KIV_CloudGetMediaDates(w, "SNC", 2, 9, 2), 0);
    EXPECT_EQ(KIV_CloudSearchMediaByDay(w, "SNC", 1, 3, 1700006400, 3), 0);
    ASSERT_NE(objects.directory, nullptr);
    ASSERT_TRUE(objects.directory->WaitCount(3));
    const std::vector<support::SGot> got = objects.directory->Got();
    struct SRow {
        int id, p1, p2, p3;
    };
    const SRow rows[] = {{6201, 0, 0, 0}, {6201, 2, 9, 0}, {6200, 1, 3, 1700006400}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(got[i].id, rows[i].id);
        EXPECT_EQ(got[i].param1, rows[i].p1);
        EXPECT_EQ(got[i].param2, rows[i].p2);
        EXPECT_EQ(got[i].param3, rows[i].p3);
        EXPECT_EQ(got[i].text, "SNC");
        EXPECT_EQ(got[i].target, w);
        EXPECT_EQ(got[i].seq, static_cast<int>(i + 1));
        EXPECT_FALSE(got[i].hasObject);
    }
    EXPECT_EQ(objects.Events(), V{"directory"});
    KIV_UnInit();
    EXPECT_EQ(objects.Events().back(), "directory destroyed");
}

// Ten bytes a line in upper-case pairs, lines numbered from 0; nothing for
// an empty dump.
TEST_F(SharePushTest, HexDumpLinesInTheLogAndTheLogFile) {
    StartWithObjects();
    support::TempDir dir;
    const std::string file = dir.File("log.txt");
    ASSERT_EQ(KIV_InitLogServer(0, "", 0, file.c_str(), XLOG_FLAG_FILE | XLOG_FLAG_NO_SERVER), 0);
    std::string bytes(25, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA0 + i);
    LogHexData(bytes.data(), 0);
    LogHexData(bytes.data(), -1);
    LogHexData(nullptr, 5);
    LogHexData(bytes.data(), static_cast<int>(bytes.size()));
    const V lines = {"[0][A0 A1 A2 A3 A4 A5 A6 A7 A8 A9]", "[1][AA AB AC AD AE AF B0 B1 B2 B3]",
                     "[2][B4 B5 B6 B7 B8]"};
    ASSERT_TRUE(
        support::WaitUntil([&] { return support::ReadFile(file).find(lines[2]) != std::string::npos; }));
    const std::string text = support::ReadFile(file);
    size_t at = 0;
    for (const std::string& l : lines) {
        const size_t found = text.find(l, at);
        ASSERT_NE(found, std::string::npos) << l << "\n" << text;
        at = found + l.size();
    }
    // The empty dumps logged nothing before the first line.
    EXPECT_EQ(text.find("[0]["), text.find(lines[0]));
    EXPECT_EQ(text.find("[0][", text.find(lines[0]) + 1), std::string::npos);
}

}  // namespace
