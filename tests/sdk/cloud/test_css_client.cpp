// The cloud-storage client CCssClient against the emulated cloud services:
// the video upload with its progress and publication, the CSS command with
// and without an auth code, object GETs and photo uploads, the client's end
// after an upload, uploads side by side on the blocking-request pool, and
// what reaches the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "sdk/account/DevListRequests.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/cloud/CloudStorageRequests.h"
#include "sdk/cloud/CssClient.h"
#include "sdk/runtime/BlockingPool.h"
#include "sdk/runtime/XTextCodec.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "support/Recorder.h"
#include "support/Wait.h"
#include "tests/sdk/account/websrv_test_util.h"
#include "tests/sdk/cloud/cloud_test_util.h"

using namespace cloud_test;
using ZVAccountAPI::IZVAccount;
using ZVAccountAPI::SDevAuthCodeInfo;

namespace {

constexpr int kScreen = 4242;
constexpr char kUserId[] = "uid 7001";
constexpr char kUserName[] = "bob smith";
constexpr char kPassword[] = "pw-Bob.9";

struct SUpload {
    std::string video, cover;
    std::string title = "Title", location = "Here", description = "About it", category = "3";
    std::string user = kUserName, password = kPassword, style = "1";
};

// What the function API does for an upload: a new client, message 6601.
int PostUpload(const SUpload& u, int seq) {
    auto* client = new CCssClient();
    XData* cover = new XData(u.cover.c_str(), static_cast<int>(u.cover.size()) + 1);
    XString* texts = new XString(u.title.c_str(), u.location.c_str(), u.description.c_str(),
                                 u.category.c_str(), u.user.c_str(), u.password.c_str(), u.style.c_str());
    XMSG* m = new XMSG(-1, EMSG_KSS_API_UP_LOAD_VIDEO, 0, 0, 0, nullptr, u.video.c_str(),
                       new XRefObjS(cover, texts), seq, kScreen,
                       static_cast<int64_t>(reinterpret_cast<uintptr_t>(cover->m_pBuf)));
    EXPECT_EQ(PostMsg(client->GetHandle(), m), 0);
    return client->GetHandle();
}

// A message whose first extra points at |extra| (held by the message's
// first object) and whose second object holds |texts|.
XMSG* Request(int id, const std::string& extra, const std::vector<std::string>& texts, const std::string& str,
              int seq) {
    XData* first = new XData(extra.c_str(), static_cast<int>(extra.size()) + 1);
    XString* list = new XString;
    std::vector<const char*> p;
    for (const std::string& t : texts) p.push_back(t.c_str());
    list->Init(static_cast<int>(p.size()), p.data());
    return new XMSG(-1, id, 0, 0, 0, nullptr, str.c_str(), new XRefObjS(first, list), seq, kScreen,
                    static_cast<int64_t>(reinterpret_cast<uintptr_t>(first->m_pBuf)));
}

bool IsFinal(const support::SGot& g) {
    return g.id == EMSG_KSS_API_UP_LOAD_VIDEO && (g.param1 == 100 || g.param1 < 0);
}

}  // namespace

class CssClientTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        SetAccountUserId(kUserId);
    }
    void TearDown() override {
        SetAccountUserId("");
        CloudTest::TearDown();
    }
    std::vector<std::string> UploadedKeys() {
        std::vector<std::string> out;
        for (const cloudsrv::Entry& e : srv->Log("upload"))
            if (e.error.empty()) out.push_back(e.name);
        return out;
    }
    support::ResultSink sink;
};

// Cover (no progress), video (progress with the id chosen by the sequence
// number), publication; the answer carries 100 and the square's reply, and
// the client is gone afterwards.
TEST_F(CssClientTest, UploadProgressAnswerAndEnd) {
    struct SCase {
        int seq;
        int progressId;
    };
    for (SCase c : {SCase{1, 6601}, SCase{2, 6603}, SCase{0, 0}}) {
        sink.Clear();
        const size_t published = srv->PublishedVideos().size();
        const int h = PostUpload({Media().clip, Media().cover}, c.seq);
        support::SGot answer;
        ASSERT_TRUE(sink.WaitFor(IsFinal, &answer, 60000));
        EXPECT_EQ(answer.param1, 100);
        EXPECT_EQ(answer.sender, -1);
        EXPECT_EQ(answer.seq, c.seq);
        EXPECT_EQ(answer.hWnd, kScreen);
        EXPECT_NE(answer.text.find("\"code\":10001"), std::string::npos) << answer.text;
        EXPECT_TRUE(support::WaitUntil([&] { return IsObjValid(h) == 0; }));
        ExpectAccepted();

        int progress = 0;
        for (const support::SGot& g : sink.Got()) {
            if (IsFinal(g)) continue;
            ++progress;
            EXPECT_EQ(g.id, c.progressId);
            EXPECT_EQ(g.seq, c.seq);
            EXPECT_EQ(g.hWnd, kScreen);
            EXPECT_LT(g.param1, 100);
        }
        if (c.progressId == 0)
            EXPECT_EQ(progress, 0);
        else
            EXPECT_GT(progress, 0);

        std::vector<cloudsrv::Published> pub = srv->PublishedVideos();
        ASSERT_EQ(pub.size(), published + 1);
        EXPECT_EQ(pub.back().user, "bob%20smith");
        EXPECT_EQ(pub.back().title, "Title");
        EXPECT_EQ(pub.back().categoryId, "3");
        std::vector<std::string> keys = UploadedKeys();
        ASSERT_GE(keys.size(), 2u);
        const std::regex cover("2015/01/Video/uid%207001_[0-9]+_[0-9]+_cover\\.jpg");
        const std::regex video("2015/01/Video/uid%207001_[0-9]+_[0-9]+_clip\\.mp4");
        EXPECT_TRUE(std::regex_match(keys[keys.size() - 2], cover)) << keys[keys.size() - 2];
        EXPECT_TRUE(std::regex_match(keys.back(), video)) << keys.back();
        EXPECT_EQ(pub.back().url, "http://" + Bucket() + ".127.0.0.1/" + keys.back());
        EXPECT_EQ(pub.back().imageUrl, "http://" + Bucket() + ".127.0.0.1/" + keys[keys.size() - 2]);
    }
}

// A failed step ends the chain with its code: the cover first (the video
// is then not touched), the square's code last.
TEST_F(CssClientTest, FirstFailureEndsTheChain) {
    SUpload noCover{Media().clip, "/nonexistent/cover.jpg"};
    PostUpload(noCover, 1);
    support::SGot answer;
    ASSERT_TRUE(sink.WaitFor(IsFinal, &answer));
    EXPECT_EQ(answer.param1, -99997);
    EXPECT_EQ(answer.text, "");
    EXPECT_TRUE(srv->Log("upload").empty());
    EXPECT_EQ(sink.Count(6601), 1);

    cloudsrv::Scripted refused;
    refused.status = 500;
    srv->Script("upload", refused);
    sink.Clear();
    PostUpload({Media().clip, Media().cover}, 1);
    ASSERT_TRUE(sink.WaitFor(IsFinal, &answer));
    EXPECT_EQ(answer.param1, -1);
    EXPECT_EQ(srv->Log("upload").size(), 1u);

    cloudsrv::Scripted code;
    code.code = 10005;
    code.members = "\"url\":\"http:\\/\\/sq\\/x\"";
    srv->Script("v940", code);
    sink.Clear();
    PostUpload({Media().clip, Media().cover}, 1);
    ASSERT_TRUE(sink.WaitFor(IsFinal, &answer));
    EXPECT_EQ(answer.param1, -211705);
    EXPECT_EQ(answer.text, "http://sq/x");
}

class CssClientAccount : public CssClientTest {
protected:
    void SetUp() override {
        CssClientTest::SetUp();
        web = std::make_unique<websrv::WebSrv>(account_test::SecretsFromSettings());
        ASSERT_TRUE(web->Start());
        XLockObject<IZVAccount> a = IZVAccount::Instance();
        a->SetLoginInfo(UrlEncode(kUserName).c_str(), kPassword, kUserId, "127.0.0.1", web->Port());
        a->ClearAuthCodes();
        SDevAuthCodeInfo codes{};
        strcpy(codes.css, kCssCode);
        a->SetAuthCode(kDev, &codes);
        client = new CCssClient();
    }
    void TearDown() override {
        DestroyObj(client->GetHandle());
        IZVAccount::Instance()->ClearAuthCodes();
        web->Stop();
        CssClientTest::TearDown();
    }
    std::unique_ptr<websrv::WebSrv> web;
    CCssClient* client = nullptr;
};

TEST_F(CssClientAccount, CssCommandWithTheDevicesCode) {
    // Dates are the wall clock's, whatever speed the SDK clock runs at.
    support::ClockSpeed fast(4);
    PostMsg(client->GetHandle(), Request(EMSG_CSS_API_CMD, kDev, {"css_list_stream", "{}"}, "", 5));
    support::SGot answer;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_CSS_API_CMD, 5, &answer));
    EXPECT_EQ(answer.param1, 0);
    EXPECT_EQ(answer.sender, -1);
    EXPECT_EQ(answer.text, "{\"streams\":[]}");
    ExpectAccepted();
    EXPECT_TRUE(IsObjValid(client->GetHandle()));
}

// A device without a CSS code: answered by the client itself, no request
// to the access server.
TEST_F(CssClientAccount, CssCommandWithoutCode) {
    const char kOther[] = "1111222233334444";
    websrv::Device none;
    none.mac = kOther;
    none.dss = "dss-code-1";
    web->SetCodes(none);
    PostMsg(client->GetHandle(), Request(EMSG_CSS_API_CMD, kOther, {"css_list_stream", "{}"}, "", 6));
    support::SGot answer;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_CSS_API_CMD, 6, &answer));
    EXPECT_EQ(answer.sender, client->GetHandle());
    EXPECT_EQ(answer.param1, -100000);
    EXPECT_EQ(answer.text, "GetAuthCodeError");
    EXPECT_TRUE(srv->Log("css").empty());
    // A message without its texts is refused as a parameter error.
    PostMsg(client->GetHandle(), new XMSG(-1, EMSG_CSS_API_CMD, 0, 0, 0, nullptr, "", nullptr, 7, kScreen));
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_CSS_API_CMD, 7, &answer));
    EXPECT_EQ(answer.param1, -99999);
}

// 6602: with a path, success is a 2xx status with the file written, and
// the answer names the path.
TEST_F(CssClientAccount, ObjectGetToAFile) {
    srv->PutObject(Bucket(), std::string(kDev) + "_plt_x.dat", std::string("list\0bytes", 10));
    const SZString date = CssDateNow();
    const std::string object = std::string(kDev) + "_plt_x.dat";
    const std::string auth = srv->Authorization(Bucket(), object, date.c_str());
    support::TempDir dir;
    const std::string path = dir.File("x.dat");
    PostMsg(client->GetHandle(),
            Request(EMSG_KSS_API_CMD_GET, object, {Bucket(), auth, date.c_str()}, path.c_str(), 8));
    support::SGot answer;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_KSS_API_CMD_GET, 8, &answer));
    EXPECT_EQ(answer.param1, 0);
    EXPECT_EQ(answer.text, path);
    EXPECT_EQ(support::ReadFile(path), std::string("list\0bytes", 10));

    PostMsg(client->GetHandle(), Request(EMSG_KSS_API_CMD_GET, object, {Bucket(), "KSS bad", date.c_str()},
                                         dir.File("y.dat").c_str(), 9));
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_KSS_API_CMD_GET, 9, &answer));
    EXPECT_EQ(answer.param1, -100000);
    EXPECT_FALSE(support::FileExists(dir.File("y.dat")));
}

// 6603 before any 6601: the key has an empty user text.
TEST_F(CssClientAccount, PhotoBeforeAnyVideoUpload) {
    std::unique_ptr<char[]> policy(
        Base64EncodeStr(KssPolicyText(Bucket().c_str(), kKssPhotoPrefix, time(nullptr)).c_str()));
    const std::string signature = srv->PolicySignature(policy.get());
    PostMsg(client->GetHandle(),
            Request(EMSG_KSS_API_UP_LOAD_PHOTO, "p.jpg",
                    {Bucket(), srv->GetSecrets().accessKey, policy.get(), signature}, Media().cover, 2));
    support::SGot answer;
    ASSERT_TRUE(
        sink.WaitFor([](const support::SGot& g) { return g.id == 6603 && g.text.size() > 0; }, &answer));
    EXPECT_EQ(answer.param1, 0);
    ExpectAccepted();
    const std::string key = Last("upload").name;
    EXPECT_TRUE(std::regex_match(key, std::regex("2015/01/Photos/_[0-9]+_[0-9]+_p\\.jpg"))) << key;
    EXPECT_EQ(answer.text, "http://" + Bucket() + ".127.0.0.1/" + key);
}

// The 6601 log line and every other line keep the credential, the policy,
// its signature, the access key and the password out.
TEST_F(CssClientTest, UploadLogsNoSecrets) {
    support::LogLines log;
    PostUpload({Media().clip, Media().cover}, 0);
    ASSERT_TRUE(sink.WaitFor(IsFinal));
    const std::string line = log.First("EMSG_KSS_API_UP_LOAD_VIDEO:[buctk:");
    EXPECT_NE(line.find("accesskey:***,port:" + std::to_string(Port()) + ",sig:***,policy:***]"),
              std::string::npos)
        << line;
    std::vector<cloudsrv::Entry> uploads = srv->Log("upload");
    ASSERT_FALSE(uploads.empty());
    const std::string policy = Member(uploads[0], "Policy");
    const std::string signature = Member(uploads[0], "Signature");
    ASSERT_TRUE(log.Sync());
    for (const std::string& l : log.Lines())
        for (const std::string& secret : {DeploySettings().cfsCredential, policy, signature,
                                          srv->GetSecrets().accessKey, std::string(kPassword)})
            EXPECT_EQ(l.find(secret), std::string::npos) << l;
}

// Uploads side by side: each holds a worker of the blocking-request pool for
// its whole file, the SDK's shared workers stay free, and every client
// answers once and ends.
TEST_F(CssClientTest, UploadsSideBySide) {
    // The first upload's answer is held back until another request is being
    // served beside it: that happens only while the first upload's worker
    // is blocked (the bound only matters when the uploads run one by one).
    cloudsrv::Scripted slow;
    slow.delayMs = 60000;
    slow.untilInFlight = 2;
    srv->Script("upload", slow);
    std::vector<int> handles;
    for (int i = 0; i < kBlockingPoolThreads; ++i)
        handles.push_back(PostUpload({Media().bigClip, Media().cover}, 10 + i));
    auto* shared = new support::CRecorder;
    PostMsg(shared->GetHandle(), new XMSG(-1, 1));
    EXPECT_TRUE(shared->WaitId(1));
    DestroyObj(shared->GetHandle());
    for (int i = 0; i < kBlockingPoolThreads; ++i) {
        support::SGot answer;
        ASSERT_TRUE(sink.WaitFor([i](const support::SGot& g) { return IsFinal(g) && g.seq == 10 + i; },
                                 &answer, 120000));
        EXPECT_EQ(answer.param1, 100);
    }
    for (int h : handles) EXPECT_TRUE(support::WaitUntil([&] { return IsObjValid(h) == 0; }));
    ExpectAccepted();
    EXPECT_EQ(srv->PublishedVideos().size(), static_cast<size_t>(kBlockingPoolThreads));
    EXPECT_GE(srv->MaxInFlight(), 2);
    int answers = 0;
    for (const support::SGot& g : sink.Got()) answers += IsFinal(g);
    EXPECT_EQ(answers, kBlockingPoolThreads);
}
