// File and picture requests of a device object against the emulated device:
// file search page by page (5101), search by time (5102), picture fetches
// (5133) with a picture made by the ffmpeg tool, and the channel titles
// answer (5100).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_req_util.h"

using namespace req_test;

namespace {

using FileTest = ReqTest;

// "2024-03-01 hh:mm:ss" of a count of seconds after 10:00:00.
std::string At(int seconds) {
    // Gives t in seconds of the day: for 7560 it is 36000 + 7560 = 43560, printed as 12:06:00. The
    // date does not advance, so |seconds| has to stay below 14 hours.
    const int t = 10 * 3600 + seconds;
    char buf[32];
    snprintf(buf, sizeof buf, "2024-03-01 %02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    return buf;
}

// |n| one-minute recordings of channel 0, one every two minutes from 10:00.
std::vector<devemu::ReqSim::File> Recordings(int n) {
    std::vector<devemu::ReqSim::File> files;
    for (int i = 0; i < n; ++i) {
        devemu::ReqSim::File f;
        f.channel = 0;
        f.begin = At(i * 120);
        f.end = At(i * 120 + 60);
        f.length = 0x400 + static_cast<uint32_t>(i);
        files.push_back(f);
    }
    return files;
}

// The span runs to the last second of |toHour|: Span(0, 20, 21) covers 20:00:00 to 21:59:59.
D264_AVI_FINDINFO Span(int channel, int fromHour, int toHour) {
    D264_AVI_FINDINFO f{};
    f.nChannelN0 = channel;
    f.nFileType = 0;
    f.startTime = {2024, 3, 1, fromHour, 0, 0};
    f.endTime = {2024, 3, 1, toHour, 59, 59};
    return f;
}

// Reads one text member of the "OPFileQuery" object in a recorded query. A missing or non-text
// member gives an empty string, so the caller's comparison fails instead of the test crashing.
std::string Query(const devemu::Packet& p, const char* key) {
    Json body(p.Text());
    const cJSON* q = body.Get("OPFileQuery");
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(q, key);
    return cJSON_IsString(v) ? v->valuestring : "";
}

// Copies the body into records. The division drops a partial record at the end, so the caller
// checks the body's size first when the count matters.
std::vector<D264_AVI_FILE_DATA> Records(const SGot& r) {
    std::vector<D264_AVI_FILE_DATA> out(r.body.size() / sizeof(D264_AVI_FILE_DATA));
    memcpy(out.data(), r.body.data(), out.size() * sizeof(D264_AVI_FILE_DATA));
    return out;
}

TEST_F(FileTest, SearchGoesPageByPageUpToTheLimit) {
    sim->SetFiles(Recordings(100));
    sim->SetPageSize(10);
    D264_AVI_FINDINFO span = Span(0, 0, 23);
    Request(EMSG_DEV_FIND_FILE, 0, 64, 5000, "", Bytes(span), 201);
    SGot r = Result(EMSG_DEV_FIND_FILE, 201);
    EXPECT_EQ(r.param1, 64);
    EXPECT_EQ(r.sender, hDev);
    EXPECT_EQ(r.text, addr);
    ASSERT_EQ(r.body.size(), 64 * sizeof(D264_AVI_FILE_DATA));
    std::vector<D264_AVI_FILE_DATA> recs = Records(r);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(DevFieldText(recs[i].sFileName), devemu::ReqSim::FileName(Recordings(100)[i])) << i;
        EXPECT_EQ(recs[i].ch, 0);
        EXPECT_EQ(recs[i].size, 0x400 + i);
    }
    EXPECT_EQ(recs[63].stBeginTime.hour, 12);
    EXPECT_EQ(recs[63].stBeginTime.minute, 6);

    // Seven queries; each after the first starts one second after the
    // latest end found so far, in the device's (local) time.
    std::vector<devemu::Packet> got = Received(DEVPTL_FILE_QUERY_REQ);
    // Six pages of 10 give 60 files and the seventh query brings the 4 still wanted.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(Query(got[0], "BeginTime"), "2024-03-01 00:00:00");
    // The tenth recording begins at 10:18 and ends at 10:19:00, hence 10:19:01. In the same way
    // the sixtieth ends at 11:59:00 before the seventh query.
    EXPECT_EQ(Query(got[1], "BeginTime"), "2024-03-01 10:19:01");
    EXPECT_EQ(Query(got[6], "BeginTime"), "2024-03-01 11:59:01");
    for (const auto& p : got) EXPECT_EQ(Query(p, "EndTime"), "2024-03-01 23:59:59");
}

TEST_F(FileTest, SearchEndsAtAPageWithoutFiles) {
    sim->SetFiles(Recordings(15));
    sim->SetPageSize(10);
    D264_AVI_FINDINFO span = Span(0, 0, 23);
    Request(EMSG_DEV_FIND_FILE, 0, 200, 5000, "", Bytes(span), 211);
    EXPECT_EQ(Result(EMSG_DEV_FIND_FILE, 211).param1, 15);
    // Pages of 10, 5 and 0 files: a page that is not full does not end the search, an empty one
    // does.
    EXPECT_EQ(Received(DEVPTL_FILE_QUERY_REQ).size(), 3u);

    // Nothing in the span: the integer result with 0.
    span = Span(0, 20, 21);
    Request(EMSG_DEV_FIND_FILE, 0, 200, 5000, "", Bytes(span), 212);
    SGot none = Result(EMSG_DEV_FIND_FILE, 212);
    EXPECT_EQ(none.param1, 0);
    EXPECT_TRUE(none.body.empty());
}

TEST_F(FileTest, SearchRefusalsAndEmptySpans) {
    ASSERT_EQ(LoginByRead().param1, 1);
    D264_AVI_FINDINFO span = Span(0, 10, 10);
    span.endTime = span.startTime;
    Request(EMSG_DEV_FIND_FILE, 0, 64, 5000, "", Bytes(span), 221);
    EXPECT_EQ(Result(EMSG_DEV_FIND_FILE, 221).param1, EE_PARAM);
    EXPECT_EQ(Received(DEVPTL_FILE_QUERY_REQ).size(), 0u);

    // A device refusal is not taken for "no files".
    emu->SetRet(DEVPTL_FILE_QUERY_REQ, 106);
    span = Span(0, 0, 23);
    Request(EMSG_DEV_FIND_FILE, 0, 64, 5000, "", Bytes(span), 222);
    EXPECT_EQ(Result(EMSG_DEV_FIND_FILE, 222).param1, -11301);
}

TEST_F(FileTest, SearchByTimeGivesTheWholeAnswerBlock) {
    std::vector<devemu::ReqSim::File> files = Recordings(3);
    files[1].channel = 1;
    sim->SetFiles(files);
    SDK_SearchByTime find{};
    // A bit for each channel: 0x3 asks for channels 0 and 1.
    find.LowChannel = 0x3;
    find.nFileType = 0;
    // Here the hour is the fifth value, behind a fourth that is left 0, unlike the times in Span.
    // The query's 09:00:00 below depends on it.
    find.stBeginTime = {2024, 3, 1, 0, 9, 0, 0, 0};
    find.stEndTime = {2024, 3, 1, 0, 23, 0, 0, 0};
    Request(EMSG_DEV_FIND_FILE_BY_TIME, 0, 0, 0, "", Bytes(find), 231);
    SGot r = Result(EMSG_DEV_FIND_FILE_BY_TIME, 0);
    EXPECT_EQ(r.param1, 0);
    // The device's minute map, whole: the recordings' minutes (10:00 and
    // 10:04 of channel 0, 10:02 of channel 1) hold the motion code 3 in the
    // low half of their byte; nothing else is set.
    ASSERT_EQ(r.body.size(), 23172u);
    std::string want(23172, '\0');
    // A byte covers two minutes: 10:00 is minute 600 of the day, byte 300, and 10:04 is byte 302.
    // The map of channel 0 starts at offset 8 and that of channel 1 lies 724 bytes further, where
    // 10:02 is byte 301. Each of these minutes is even, so the code goes into the low half.
    want[8 + 300] = 3;
    want[8 + 302] = 3;
    want[8 + 724 + 301] = 3;
    EXPECT_EQ(r.body, want);
    std::vector<devemu::Packet> got = Received(DEVPTL_FILE_QUERY_BY_TIME_REQ);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Query(got[0], "BeginTime"), "2024-03-01 09:00:00");
    EXPECT_EQ(Query(got[0], "Type"), "h264");

    // A refusal is reported as such.
    emu->SetRet(DEVPTL_FILE_QUERY_BY_TIME_REQ, 106);
    Request(EMSG_DEV_FIND_FILE_BY_TIME, 0, 0, 0, "", Bytes(find), 232);
    // This answer carries 0 as its sequence number like the first, so it is recognised by being
    // the second and last in the sink.
    ASSERT_TRUE(support::WaitUntil([&] { return sink.Count(EMSG_DEV_FIND_FILE_BY_TIME) >= 2; }));
    EXPECT_EQ(sink.Got().back().param1, -11301);

    // A reversed span is a parameter error.
    std::swap(find.stBeginTime, find.stEndTime);
    Request(EMSG_DEV_FIND_FILE_BY_TIME, 0, 0, 0, "", Bytes(find), 233);
    EXPECT_EQ(Result(EMSG_DEV_FIND_FILE_BY_TIME, 233).param1, EE_PARAM);
}

// Gives each picture test a folder of its own and an emulated device that serves one known JPEG,
// so a fetched file can be compared byte for byte. The picture is made once and shared by the
// tests through Fixture; PictureRequest builds the payload.
class PictureTest : public ReqTest {
protected:
    void SetUp() override {
        ReqTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function alone, so it is
        // checked here before |sim| is used.
        if (HasFatalFailure() || IsSkipped()) return;
        picture = Fixture();
        ASSERT_GT(picture.size(), 1000u);
        // A JPEG file begins with the bytes FF D8. The cast is needed because a signed char would
        // hold 0xFF as -1.
        ASSERT_EQ(static_cast<uint8_t>(picture[0]), 0xFF);
        ASSERT_EQ(static_cast<uint8_t>(picture[1]), 0xD8);
        sim->SetPicture(picture);
    }

    // A JPEG picture made by the ffmpeg tool, once per program.
    static const std::string& Fixture() {
        // A static local is initialised once, on the first call. The folder goes away when the
        // lambda ends, so the file's bytes are returned, not its path.
        static const std::string bytes = [] {
            support::TempDir tmp;
            const std::string jpg = tmp.File("fixture.jpg");
            const std::string cmd =
                "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 '" + jpg + "'";
            return system(cmd.c_str()) == 0 ? support::ReadFile(jpg) : std::string();
        }();
        return bytes;
    }

    static std::string PictureRequest(const std::string& deviceFile) {
        // The file name goes into the JSON without escaping, so it must not hold quotes or
        // backslashes.
        const std::string json = R"({"Name": "OPCompressPic", "OPCompressPic": {"FileName": ")" + deviceFile +
                                 R"(", "Width": 320, "Height": 240}})";
        SDevCmdRequest r{DEVPTL_COMPRESS_PIC_REQ, -1, 0, 5000, static_cast<int>(json.size())};
        return Bytes(r) + json;
    }

    support::TempDir dir;
    std::string picture;
};

// The picture takes its name whole: a screen that finds the file there
// before the answer comes shows all of it.
TEST_F(PictureTest, FetchedPictureIsWrittenToItsPath) {
    const std::string path = dir.File("a.jpg");
    // The watcher has to be set up before the request, or the file's first events would be missed.
    support::FolderEvents events(dir.Path());
    ASSERT_TRUE(events.Ok());
    Request(EMSG_DEV_SEARCH_PIC, 0, 10, 0, path, PictureRequest("/idea0/2024-03-01/001/10.00.00.jpg"), 241);
    SGot r = Result(EMSG_DEV_SEARCH_PIC, 241);
    EXPECT_EQ(r.param1, 0);
    EXPECT_EQ(r.text, path);
    EXPECT_EQ(support::ReadFile(path), picture);
    // One move into place and no other event under this name: the picture is completed under
    // another path first, then moved in.
    EXPECT_EQ(events.Of("a.jpg"), std::vector<std::string>{"moved-in"});
    EXPECT_EQ(support::ListDir(dir.Path()), std::vector<std::string>{"a.jpg"});
    ASSERT_EQ(sim->PictureRequests().size(), 1u);
    EXPECT_NE(sim->PictureRequests()[0].find("10.00.00.jpg"), std::string::npos);
}

TEST_F(PictureTest, CachedPicturesAnswerAtOnceUnlessBroken) {
    ASSERT_EQ(LoginByRead().param1, 1);
    const std::string kept = dir.File("kept.jpg");
    support::WriteFile(kept, std::string(100, 'k'));
    Request(EMSG_DEV_SEARCH_PIC, 0, 10, 0, kept, PictureRequest("/x.jpg"), 251);
    SGot r = Result(EMSG_DEV_SEARCH_PIC, 251);
    // A kept file answers with its size, 100 here, while a fetched picture answers 0. The content
    // is not looked at: 100 letters k are accepted although they are no JPEG.
    EXPECT_EQ(r.param1, 100);
    EXPECT_EQ(r.text, kept);
    EXPECT_EQ(Received(DEVPTL_COMPRESS_PIC_REQ).size(), 0u);

    // 99 bytes are taken for a broken fetch: fetched again.
    const std::string broken = dir.File("broken.jpg");
    support::WriteFile(broken, std::string(99, 'b'));
    Request(EMSG_DEV_SEARCH_PIC, 0, 10, 0, broken, PictureRequest("/y.jpg"), 252);
    EXPECT_EQ(Result(EMSG_DEV_SEARCH_PIC, 252).param1, 0);
    EXPECT_EQ(Received(DEVPTL_COMPRESS_PIC_REQ).size(), 1u);
    EXPECT_EQ(support::ReadFile(broken), picture);
}

TEST_F(PictureTest, RequestsDoNotWaitForEachOther) {
    ASSERT_EQ(LoginByRead().param1, 1);
    // The first fetch gets no answer from the device, so the second can arrive only if it does not
    // wait for the first.
    emu->SetSilent(DEVPTL_COMPRESS_PIC_REQ, true);
    Request(EMSG_DEV_SEARCH_PIC, 0, 10, 0, dir.File("1.jpg"), PictureRequest("/1.jpg"), 261);
    Request(EMSG_DEV_SEARCH_PIC, 0, 10, 0, dir.File("2.jpg"), PictureRequest("/2.jpg"), 262);
    EXPECT_TRUE(emu->WaitForRequests(DEVPTL_COMPRESS_PIC_REQ, 2, 10000));
}

TEST_F(PictureTest, UnwritablePathIsReported) {
    const std::string path = dir.File("no/such/folder/c.jpg");
    Request(EMSG_DEV_SEARCH_PIC, 0, 10, 0, path, PictureRequest("/c.jpg"), 271);
    EXPECT_EQ(Result(EMSG_DEV_SEARCH_PIC, 271).param1, EE_OPEN_FILE);
}

// The answer to a channel-title command: at most 32 titles of 64 bytes,
// the channel count of "SystemInfo" in param1.
TEST_F(FileTest, ChannelTitlesAnswer) {
    const int reqNo = 1016;
    // Instead of sending a command, the test enters a pending one under |reqNo| and posts the
    // device's answer by hand. The answer carries the same number, by which the object finds the
    // message id and the window to reply to.
    ASSERT_TRUE(dev->Run([&](CDeviceProbe& d) {
        d.systemInfo().Parse(R"({"SystemInfo": {"VideoInChannel": 4, "DigChannel": 2}})");
        SDevPtlCmdInfo& cmd = d.mapCmd()[reqNo];
        cmd.nMsgId = EMSG_DEV_GET_CHN_NAME;
        cmd.hReply = kWnd;
    }));
    cJSON* root = cJSON_CreateObject();
    cJSON* arr = cJSON_AddArrayToObject(root, "ChannelTitle");
    // 40 titles exceed the 32 slots, and title 1 with 70 characters exceeds its 64 bytes, so both
    // limits are met in one answer. The temporary strings live until the whole call ends, after
    // cJSON has copied them.
    for (int i = 0; i < 40; ++i)
        cJSON_AddItemToArray(arr, cJSON_CreateString(i == 1 ? std::string(70, 'L').c_str()
                                                            : ("CAM" + std::to_string(i)).c_str()));
    char* text = cJSON_PrintUnformatted(root);
    cJSON_Delete(root);
    auto* answer = new XMSG(-1, ECMD_DEV_PTL, 0, DEVPTL_CHANNEL_TITLE_GET_REQ, reqNo, nullptr, "ChannelTitle",
                            new XData(text, static_cast<int>(strlen(text))), 281);
    cJSON_free(text);
    // The test holds a reference of its own across PostMsg, so the message cannot go away during
    // the call.
    answer->AddRef();
    PostMsg(hDev, answer);
    answer->Release();
    SGot r = Result(EMSG_DEV_GET_CHN_NAME, 281);
    EXPECT_EQ(r.param1, 6) << "the channel count, not the number of titles";
    EXPECT_EQ(r.text, addr);
    ASSERT_EQ(r.body.size(), 2048u);
    EXPECT_STREQ(r.body.c_str(), "CAM0");
    EXPECT_EQ(r.body.substr(64, 64), std::string(64, 'L')) << "a full title has no NUL";
    // Slot 31, at offset 1984, is the last of the 2048 bytes; CAM32 to CAM39 are dropped.
    EXPECT_STREQ(r.body.c_str() + 64 * 31, "CAM31");
    ASSERT_TRUE(dev->Run([](CDeviceProbe& d) { EXPECT_TRUE(d.mapCmd().empty()); }));

    // A device refusal and an answer without titles.
    for (int i : {0, 1}) {
        ASSERT_TRUE(dev->Run([&](CDeviceProbe& d) {
            d.mapCmd()[reqNo + 8].nMsgId = EMSG_DEV_GET_CHN_NAME;
            d.mapCmd()[reqNo + 8].hReply = kWnd;
        }));
        const char* body = R"({"Name": "ChannelTitle", "Ret": 100})";
        // The first pass sets the message's own result to 5 and expects it as -400001. The second
        // reports success but has no "ChannelTitle" array, which gives EE_FAILED.
        auto* bad =
            new XMSG(-1, ECMD_DEV_PTL, i == 0 ? 5 : 0, DEVPTL_CHANNEL_TITLE_GET_REQ, reqNo + 8, nullptr,
                     "ChannelTitle", new XData(body, static_cast<int>(strlen(body))), 282 + i);
        bad->AddRef();
        PostMsg(hDev, bad);
        bad->Release();
        EXPECT_EQ(Result(EMSG_DEV_GET_CHN_NAME, 282 + i).param1, i == 0 ? -400001 : EE_FAILED);
    }
}

// The channel count of the titles answer comes from the device's
// "SystemInfo": a negative count is none, a sum past an int stops there.
TEST_F(FileTest, ChannelTitlesCountIsBoundedWhateverTheDeviceSays) {
    // VideoInChannel and DigChannel are raised to 0 one by one before they are added: -3 and 2
    // give 2, not -1. 2147483000 twice is 4294966000, past the largest int, so the result stays at
    // 2147483647.
    struct SCase {
        const char* systemInfo;
        int count;
    } cases[] = {
        {R"({"SystemInfo": {"VideoInChannel": 1, "DigChannel": 0}})", 1},
        {R"({"SystemInfo": {"VideoInChannel": -3, "DigChannel": 2}})", 2},
        {R"({"SystemInfo": {"VideoInChannel": -3, "DigChannel": -9}})", 0},
        {R"({"SystemInfo": {"VideoInChannel": 2147483647, "DigChannel": 1}})", 2147483647},
        {R"({"SystemInfo": {"VideoInChannel": 2147483000, "DigChannel": 2147483000}})", 2147483647},
    };
    const char* body = R"({"Name": "ChannelTitle", "Ret": 100, "ChannelTitle": ["A"]})";
    int seq = 290;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.systemInfo);
        const int reqNo = 1100 + seq;
        ASSERT_TRUE(dev->Run([&](CDeviceProbe& d) {
            d.systemInfo().Parse(c.systemInfo);
            d.mapCmd()[reqNo].nMsgId = EMSG_DEV_GET_CHN_NAME;
            d.mapCmd()[reqNo].hReply = kWnd;
        }));
        auto* answer = new XMSG(-1, ECMD_DEV_PTL, 0, DEVPTL_CHANNEL_TITLE_GET_REQ, reqNo, nullptr,
                                "ChannelTitle", new XData(body, static_cast<int>(strlen(body))), seq);
        answer->AddRef();
        PostMsg(hDev, answer);
        answer->Release();
        SGot r = Result(EMSG_DEV_GET_CHN_NAME, seq);
        EXPECT_EQ(r.param1, c.count);
        EXPECT_STREQ(r.body.c_str(), "A");
        ++seq;
    }
}

}  // namespace
