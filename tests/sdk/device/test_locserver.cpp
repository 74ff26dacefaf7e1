// CLocServer: the device list kept on the phone.
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <atomic>
#include <cstring>

#include "device_test_util.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/LocServer.h"
#include "tests/support/TreePaths.h"

using namespace dev_test;
using namespace support;

#if !defined(OLD_DEVLISTS_SCRIPT) || !defined(PYTHON3)
#error "OLD_DEVLISTS_SCRIPT and PYTHON3 name the generator of old-layout device lists and its interpreter"
#endif

namespace {

// Division drops a trailing partial record. The copy is skipped for empty input because data() of
// an empty vector may be null, which memcpy must not be given.
std::vector<SDBDeviceInfo> Records(const std::string& bytes) {
    std::vector<SDBDeviceInfo> out(bytes.size() / sizeof(SDBDeviceInfo));
    if (!out.empty()) memcpy(out.data(), bytes.data(), out.size() * sizeof(SDBDeviceInfo));
    return out;
}

// The records of a device file as stored.
std::vector<SDBDeviceInfo> FileRecords(const std::string& path, int* recSize = nullptr) {
    CStructDB db(path.c_str());
    SStructDBInfo info{};
    // The size starts at -1 and is read back after Load, so what the caller gets through recSize
    // is the size Load reported, not one assumed here.
    info.nRecordSize = -1;
    db.Load(&info);
    if (recSize) *recSize = info.nRecordSize;
    std::vector<SDBDeviceInfo> out;
    for (XData* rec : db.GetRecordList()) {
        SDBDeviceInfo d{};
        // The copy is bounded by both sizes: a stored record shorter than the struct leaves the
        // rest of d zero, a longer one is cut off.
        memcpy(&d, rec->m_pBuf, std::min<size_t>(sizeof(d), rec->m_nLen));
        out.push_back(d);
    }
    return out;
}

// Counts the times a file of the folder is replaced by a finished write.
class WriteCounter {
public:
    // Counts only what happens after construction, so create it before the code that writes. The
    // folder is watched instead of the file because the file need not exist yet, and a watch on it
    // would not follow a rename that replaces it.
    WriteCounter(const std::string& folder, std::string name) : m_name(std::move(name)) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Covers both ways a write can finish: a rename onto the name, or closing a file that was
        // opened for writing.
        inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~WriteCounter() { close(m_fd); }
    // Drains the queued events and returns the running total. Calling it again adds new events to
    // the earlier ones and does not start over.
    int Count() {
        char buf[8192];
        for (;;) {
            ssize_t n = read(m_fd, buf, sizeof(buf));
            // The descriptor is non-blocking, so an empty queue makes read return -1 and ends the
            // loop instead of hanging the test.
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                // Events for other names in the folder, such as a temporary file, are not counted.
                // An event without a name has len 0, and its name must not be read.
                if (ev->len && m_name == ev->name) ++m_count;
                // Events vary in size: len is the space the name takes including its padding, so
                // it has to be added to reach the next header.
                p += sizeof(inotify_event) + ev->len;
            }
        }
        return m_count;
    }

private:
    int m_fd;
    std::string m_name;
    int m_count = 0;
};

// Each test gets a fresh folder and registry, then calls Open to create the server under test.
// Requests go through Send, which posts to the server and blocks until the matching answer reaches
// sink, so a test can check state directly after each call.
class LocServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartRuntime();
        KeepLanSearchOnLoopback();
        center = new CDataCenter(nullptr);
        PostMsg(center->GetHandle(), new XMSG(-1, EMSG_BACK_SEARCH_DISABLE));
        path = dir.File("LocailDeviceInfo.txt");
    }
    void TearDown() override {
        // The server goes first because it was given the registry pointer. A test that destroys
        // the server itself must set the pointer to null, or this line would use a dead object.
        if (server) DestroyObj(server->GetHandle());
        DestroyObj(center->GetHandle());
    }
    // Replaces the pointer without destroying an earlier server, so a test that opens twice must
    // destroy the first one before.
    void Open(int apMode, const std::string& file = "") {
        server = new CLocServer((file.empty() ? path : file).c_str(), apMode, center);
    }
    // Sends one request and returns param1 of its answer. With a record the payload is a pair of
    // text and record bytes, without one it is the text alone. out must not be null, since the
    // result is read from it.
    int Send(int id, const SDBDeviceInfo* rec, SGot* out, const char* text = "") {
        // A new number per request keeps an answer to an earlier request with the same id from
        // being taken for this one.
        const int seq = ++m_seq;
        IReferable* payload = nullptr;
        if (rec) {
            payload = new XRefObjS(new XString(text), new XData(rec, sizeof(*rec)));
        } else {
            payload = new XString(text);
        }
        PostMsg(server->GetHandle(), new XMSG(-1, id, 0, 0, 0, nullptr, nullptr, payload, seq, 777));
        EXPECT_TRUE(sink.WaitIdSeq(id, seq, out));
        return out->param1;
    }
    int Add(const SDBDeviceInfo& rec, SGot* out = nullptr) {
        SGot r;
        return Send(EMSG_SYS_ADD_DEVICE, &rec, out ? out : &r);
    }
    std::vector<SDBDeviceInfo> List(SGot* out = nullptr) {
        SGot r;
        Send(EMSG_SYS_GET_DEV_LIST, nullptr, out ? out : &r);
        return Records((out ? out : &r)->body);
    }

    TempDir dir;
    std::string path;
    ResultSink sink;
    CDataCenter* center = nullptr;
    CLocServer* server = nullptr;
    int m_seq = 0;
};

}  // namespace

TEST_F(LocServerTest, ListIdsGrowAcrossListsAndFillTheRegistry) {
    LogLines log;
    Open(0);
    SGot empty;
    EXPECT_TRUE(List(&empty).empty());
    EXPECT_EQ(empty.param1, 0);
    EXPECT_EQ(empty.param2, 0);

    Add(Dev("0123456789abcdef", "door", "pw-one"));
    Add(Dev("192.168.1.10", "yard", "pw-two"));
    Add(Dev("00000000000000bb", "hall", "pw-three"));
    SGot r;
    auto first = List(&r);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(r.param1, 3);
    EXPECT_EQ(r.param2, 1);
    EXPECT_TRUE(r.pDataIsPayload);
    auto second = List();
    ASSERT_EQ(second.size(), 3u);
    // Ids are not reused between lists: the first answer numbers its records 0, 1, 2 and the
    // second 3, 4, 5.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(first[i].nID, i);
        EXPECT_EQ(second[i].nID, 3 + i);
    }
    EXPECT_STREQ(first[1].Devmac, "192.168.1.10");
    // Still three after two listings: listing again adds no duplicates to the registry.
    EXPECT_EQ(center->GetDevInfoCount(), 3);
    EXPECT_TRUE(log.WaitFor("DBINFO>>>Devname:[door], Devmac:[0123456789abcdef]"));
    EXPECT_TRUE(log.WaitFor("loginPsw:[***]"));
    EXPECT_TRUE(log.Leaks("pw-one").empty());
    EXPECT_TRUE(log.WaitFor("msgId=5000"));
}

TEST_F(LocServerTest, AddingAStoredIdAnswersAlreadyIn) {
    Open(0);
    EXPECT_EQ(Add(Dev("0123456789abcdef", "door", "a")), 0);
    SGot r;
    // Name and password differ from the stored record, so the match is on Devmac alone. The
    // refusal still carries a record in its body.
    EXPECT_EQ(Add(Dev("0123456789abcdef", "other", "b"), &r), EE_OBJ_EXIST);
    EXPECT_EQ(Records(r.body).size(), 1u);
    EXPECT_EQ(server->GetRecordCount(), 1);
    EXPECT_EQ(center->GetDevInfoCount(), 1);
}

TEST_F(LocServerTest, ThreeQuickAddsWriteTheFileOnceTwoSecondsAfterTheLast) {
    // At speed 10 the 2000 ms save delay passes in about 200 ms of real time. The checks below use
    // XClock too, so their limits stay in the scaled time.
    ClockSpeed speed(10);
    WriteCounter writes(dir.Path(), "LocailDeviceInfo.txt");
    Open(0);
    Add(Dev("0000000000000001", "a", "1"));
    Add(Dev("0000000000000002", "b", "2"));
    // Taken any later, the delay could already be running, and the measured time could fall just
    // under 2000 ms though the server waited long enough.
    const uint64_t last = XClock::NowMs();  // before the third add is sent
    Add(Dev("0000000000000003", "c", "3"));
    ASSERT_TRUE(WaitUntil([&] { return FileExists(path); }));
    EXPECT_GE(XClock::NowMs() - last, 2000u);
    // Let the two older saves come due too.
    const uint64_t until = XClock::NowMs() + 3000;
    ASSERT_TRUE(WaitUntil([&] { return XClock::NowMs() >= until; }));
    SGot r;
    Send(5001, nullptr, &r);  // the server has run everything queued before
    EXPECT_EQ(writes.Count(), 1);
    EXPECT_EQ(FileRecords(path).size(), 3u);
    EXPECT_EQ(FileMode(path), 0600);
}

TEST_F(LocServerTest, ChangeAndDelete) {
    LogLines log;
    Open(0);
    Add(Dev("0123456789abcdef", "door", "old-pw"));
    Add(Dev("00000000000000bb", "hall", "x"));
    // The handle is fetched while the device is still stored, so that the check after the delete
    // can show that its object is gone too.
    const int device = center->GetDevice("00000000000000bb");

    SGot r;
    SDBDeviceInfo changed = Dev("0123456789abcdef", "front door", "new-pw");
    EXPECT_EQ(Send(EMSG_SYS_CHANGEDEVINFO, &changed, &r), 0);
    SDBDeviceInfo got{};
    ASSERT_EQ(center->GetDevInfo("0123456789abcdef", &got), 0);
    EXPECT_STREQ(got.Devname, "front door");
    EXPECT_TRUE(log.WaitFor("EMSG_SYS_CHANGEDEVINFO[0123456789abcdef:admin,***]"));
    EXPECT_TRUE(log.Leaks("new-pw").empty());
    SDBDeviceInfo unknown = Dev("ffffffffffffffff", "none", "z");
    // Changing an unknown device answers 0 like a success but adds nothing, hence the count of 2
    // below.
    EXPECT_EQ(Send(EMSG_SYS_CHANGEDEVINFO, &unknown, &r), 0);
    EXPECT_EQ(server->GetRecordCount(), 2);

    EXPECT_EQ(Send(EMSG_SYS_DELETE_DEV, nullptr, &r, "00000000000000bb"), 0);
    EXPECT_EQ(server->GetRecordCount(), 1);
    EXPECT_EQ(center->GetDevInfo("00000000000000bb", nullptr), EE_FAILED);
    EXPECT_FALSE(IsObjValid(device));
    auto stored = FileRecords(path);  // written at once
    ASSERT_EQ(stored.size(), 1u);
    // The write made by the delete holds the whole list, so the password change made just before
    // is in the file as well.
    EXPECT_STREQ(stored[0].loginPsw, "new-pw");
    EXPECT_EQ(Send(EMSG_SYS_DELETE_DEV, nullptr, &r, "not-stored"), 0);
}

TEST_F(LocServerTest, HotspotModeKeepsTheOneDeviceByName) {
    const std::string ap = path + ".ap";
    Open(1, ap);
    auto none = List();
    ASSERT_EQ(none.size(), 1u);  // all zero until one is added
    EXPECT_STREQ(none[0].Devname, "");

    EXPECT_EQ(Add(Dev("192.168.10.1", "robot_cam_01", "first", "192.168.10.1")), 0);
    EXPECT_EQ(center->GetDevInfoCount(), 1);
    SGot r;
    // In this mode a repeated name is answered with 0, not EE_OBJ_EXIST, and the new password and
    // address are dropped in favour of the stored ones.
    EXPECT_EQ(Add(Dev("192.168.10.1", "robot_cam_01", "second", "10.0.0.1"), &r), 0);
    auto answered = Records(r.body);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_STREQ(answered[0].loginPsw, "first");  // the stored password
    EXPECT_STREQ(answered[0].devIP, "192.168.10.1");
    EXPECT_EQ(server->GetRecordCount(), 1);
    auto listed = List();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_STREQ(listed[0].Devname, "robot_cam_01");

    SDBDeviceInfo found{};
    EXPECT_EQ(server->FindByName("robot_cam_01", &found), 1);
    EXPECT_EQ(server->FindByName("robot_cam_02", &found), 0);

    // Deleting in hotspot mode only answers.
    EXPECT_EQ(Send(EMSG_SYS_DELETE_DEV, nullptr, &r, "192.168.10.1"), 0);
    EXPECT_EQ(server->GetRecordCount(), 1);
    // A change is matched by name.
    SDBDeviceInfo changed = Dev("192.168.10.9", "robot_cam_01", "third");
    // The record carries a different Devmac, so a match on that field would find nothing. The
    // check below shows the new Devmac was taken over.
    EXPECT_EQ(Send(EMSG_SYS_CHANGEDEVINFO, &changed, &r), 0);
    EXPECT_EQ(server->FindByName("robot_cam_01", &found), 1);
    EXPECT_STREQ(found.Devmac, "192.168.10.9");
}

TEST_F(LocServerTest, PendingChangesAreWrittenWhenTheServerGoes) {
    Open(0);
    Add(Dev("0123456789abcdef", "door", "a"));
    // The save is delayed after an add, so no file exists yet. This proves that the one found
    // below was written by the destruction.
    EXPECT_FALSE(FileExists(path));
    DestroyObj(server->GetHandle());
    server = nullptr;
    EXPECT_EQ(FileRecords(path).size(), 1u);
}

TEST_F(LocServerTest, OlderLayoutsAreConverted) {
    // The single quotes keep paths with spaces together as one shell argument each. The script
    // puts its files into the test's folder, where the cases below look for them.
    const std::string cmd = std::string("'") + PYTHON3 + "' '" + support::SourcePath(OLD_DEVLISTS_SCRIPT) +
                            "' '" + dir.Path() + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);

    struct SExpect {
        const char* mac;
        // Null stands for a name too long to spell out here: only its length of 127 is checked.
        const char* name;
        const char* user;
        const char* psw;
        int port;
    };
    struct {
        const char* file;
        std::vector<SExpect> devices;
    } cases[] = {
        {"old204.txt",
         {{"0123456789abcdef", "Front door", "admin", "pw204", 34567},
          {"192.168.1.20", "Garage", "guest", "", 34568}}},
        {"old236.txt",
         {{"0123456789abcdef", "Front door", "admin", "pw236a", 34567},
          {"cam.example.net", "Yard", "admin", "pw236b", 8000},
          {"abcdefghij0123456789", nullptr, "admin", "ppppppppppppppp", 34569}}},
        {"old268.txt",
         {{"0123456789abcdef", "Front door", "admin", "pw268", 34567},
          {"10.0.0.7", "Shed", "admin", "", 8000},
          {"10.0.0.8", "Porch", "admin", "", 34571}}},
    };
    for (auto& c : cases) {
        const std::string file = dir.File(c.file);
        // The file is read straight after construction with no message in between, so the
        // conversion has to be finished when the constructor returns.
        auto* s = new CLocServer(file.c_str(), 0, center);
        int recSize = 0;
        auto stored = FileRecords(file, &recSize);
        EXPECT_EQ(recSize, 300) << c.file;
        // The file is 56 bytes ahead of the records plus 300 for each: 656 for two devices, 956
        // for three.
        EXPECT_EQ(ReadFile(file).size(), 56u + 300u * c.devices.size()) << c.file;
        ASSERT_EQ(stored.size(), c.devices.size()) << c.file;
        for (size_t i = 0; i < stored.size(); ++i) {
            const SExpect& e = c.devices[i];
            EXPECT_STREQ(stored[i].Devmac, e.mac) << c.file << i;
            if (e.name) {
                EXPECT_STREQ(stored[i].Devname, e.name) << c.file << i;
            }
            EXPECT_EQ(strlen(stored[i].Devname), e.name ? strlen(e.name) : 127u) << c.file << i;
            EXPECT_STREQ(stored[i].loginName, e.user) << c.file << i;
            EXPECT_STREQ(stored[i].loginPsw, e.psw) << c.file << i;
            EXPECT_EQ(stored[i].nPort, e.port) << c.file << i;
            EXPECT_STREQ(stored[i].devIP, "");
            EXPECT_EQ(stored[i].nType, 0);
            EXPECT_EQ(stored[i].nID, 0);
        }
        // TearDown only knows the server member, so this one has to be destroyed here.
        DestroyObj(s->GetHandle());
    }
}

TEST_F(LocServerTest, AppUpdateTestGoesToTheAccountServices) {
    FakeAccount account;
    SetDevAccountServices(&account);
    Open(0);
    PostMsg(server->GetHandle(),
            new XMSG(-1, EMSG_SYS_CHECK_APP_UPDATE, 0, 0, 0, nullptr, "", nullptr, 41, 777));
    // The text holds the sequence number 41 and the window 777 of the message, which shows both
    // are passed on. The server handles the message on its own time, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return account.Count("StartTestAppUpdate 41 777") == 1; }));
    // The account object lives on this stack frame and must be unregistered before it goes. The
    // check above is an EXPECT so that this line runs even when it fails.
    SetDevAccountServices(nullptr);
}

// A device list whose header names a record size of no known layout (damaged
// or tampered) is set aside whole and the list starts empty: nothing of the
// size the header claims is allocated or written back.
TEST_F(LocServerTest, AListWithAnUnknownRecordSizeIsSetAsideAndNeverBelieved) {
    const std::string ap = path + ".ap";
    const std::string aside = ap + ".unreadable";
    // The values cover huge sizes, the direct neighbours 299 and 301 of the valid 300, a smaller
    // one, zero and negatives.
    const int32_t sizes[] = {0x7fffffff, 1 << 20, 301, 299, 100, 0, -1, INT32_MIN};
    for (int32_t size : sizes) {
        // Removes the copy set aside in the previous round, so the check below can only pass on
        // one made in this round.
        unlink(aside.c_str());
        // 356 bytes: the signature, the block and one stored 300-byte record.
        std::string bytes("StructDB_FILE\r\n", 16);
        SStructDBInfo info{};
        // Only the size is wrong: the count of 1 and the record that follows are valid, so the
        // size alone must cause the refusal.
        info.nRecordSize = size;
        info.nRecordCount = 1;
        bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
        SDBDeviceInfo stored = Dev("192.168.10.1", "robot_cam_01", "pw");
        bytes.append(reinterpret_cast<const char*>(&stored), sizeof stored);
        // 16 bytes of signature (15 characters and the closing zero), 40 of info and 300 of
        // record.
        ASSERT_EQ(bytes.size(), 356u);
        WriteFile(ap, bytes);

        Open(1, ap);
        EXPECT_EQ(server->GetRecordCount(), 0) << size;
        EXPECT_FALSE(FileExists(ap)) << size;
        EXPECT_EQ(ReadFile(aside), bytes) << size;  // kept whole for a person to look at

        // The hotspot login adds the device; the file is written in the
        // layout of today.
        EXPECT_EQ(Add(Dev("192.168.10.1", "robot_cam_01", "pw")), 0);
        // Destroying the server writes the pending add at once, so the file can be read below
        // without waiting for the delay.
        DestroyObj(server->GetHandle());
        server = nullptr;
        EXPECT_EQ(ReadFile(ap).size(), 56u + 300u) << size;
        int recSize = 0;
        auto back = FileRecords(ap, &recSize);
        EXPECT_EQ(recSize, 300) << size;
        ASSERT_EQ(back.size(), 1u) << size;
        EXPECT_STREQ(back[0].Devname, "robot_cam_01");
        unlink(ap.c_str());
    }
}
