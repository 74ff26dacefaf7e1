// The cloud-storage requests against the emulated cloud services (which
// recompute every signature) and, where the exact bytes matter, against the
// scriptable HTTP peer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "sdk/account/http/HttpLogMask.h"
#include "sdk/cloud/CloudStorageRequests.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XTextCodec.h"
#include "support/LogLines.h"
#include "support/Recorder.h"
#include "tests/peers/httppeer/HttpPeer.h"
#include "tests/sdk/account/websrv_test_util.h"
#include "tests/sdk/cloud/cloud_test_util.h"

using namespace cloud_test;

namespace {

// Builds a UTC time from calendar numbers as people write them. struct tm counts years from 1900
// and months from 0, so Utc(2024, 3, 5, ...) stores 124 and 2.
time_t Utc(int y, int mo, int d, int h, int mi, int s) {
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC. mktime would apply the machine's time zone, and the fixed
    // date texts below would then match on some machines and not on others.
    return timegm(&tm);
}

// The ok flag is not passed on. The caller compares the decoded text with an expected policy, so
// input that does not decode shows up as a mismatch there.
std::string Decode(const std::string& b64) {
    bool ok = false;
    return cloudsrv::Base64Decode(b64, &ok);
}

std::string JsonStr(const std::string& json, const char* path0, const char* path1 = nullptr) {
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(root, path0);
    if (path1) v = cJSON_GetObjectItemCaseSensitive(v, path1);
    // valuestring belongs to the tree, so the text is copied into a std::string before
    // cJSON_Delete frees it.
    std::string out = cJSON_IsString(v) ? v->valuestring : "<none>";
    cJSON_Delete(root);
    return out;
}

}  // namespace

// ---------------------------------------------------------------- texts

TEST(CloudTexts, StreamNamesMarksAndSignature) {
    // Channels count from 0 and are printed from 1 with two digits: 0 gives ch01 and 11 gives
    // ch12. For the second argument 1 means sub, while 0 and 7 both give main. For the third, 1
    // means Mark, while 0, 5 and 109 give Normal, so neither is a plain test for non-zero.
    EXPECT_STREQ(CssStreamName(0, 1, 1).c_str(), "ch01subMark");
    EXPECT_STREQ(CssStreamName(0, 0, 0).c_str(), "ch01mainNormal");
    EXPECT_STREQ(CssStreamName(11, 7, 109).c_str(), "ch12mainMark");
    EXPECT_STREQ(CssStreamName(2, 1, 5).c_str(), "ch03subNormal");
    EXPECT_STREQ(CssMarkText(1).c_str(), "m");
    EXPECT_STREQ(CssMarkText(109).c_str(), "n");
    SZString sig;
    // This is the widely used HMAC-SHA1 sample for key "key". The 20-byte digest becomes 28 Base64
    // characters ending in one "=". A fixed outside value matters here because the other tests
    // compare the SDK with the emulated services, which could share a mistake.
    EXPECT_EQ(KSS_GetSignature("key", "The quick brown fox jumps over the lazy dog", sig), 0);
    EXPECT_STREQ(sig.c_str(), "3nybhbi3iqa8ino29wqQcBydtNk=");
}

// UTC dates; the file-storage table writes "Tues" and "Thur" and loses the
// last character of those 30-character dates.
TEST(CloudTexts, HttpDatesOfBothTables) {
    struct SCase {
        time_t t;
        const char* css;
        const char* cfs;
    };
    // Tuesday and Thursday are the days on which the two tables differ; Wednesday and Sunday show
    // that the other format is otherwise the same. The times close to midnight would land on
    // another day if a conversion used local time.
    const SCase cases[] = {
        {Utc(2024, 3, 5, 10, 11, 12), "Tue, 05 Mar 2024 10:11:12 GMT", "Tues, 05 Mar 2024 10:11:12 GM"},
        {Utc(2024, 3, 6, 23, 59, 59), "Wed, 06 Mar 2024 23:59:59 GMT", "Wed, 06 Mar 2024 23:59:59 GMT"},
        {Utc(2024, 3, 7, 0, 0, 1), "Thu, 07 Mar 2024 00:00:01 GMT", "Thur, 07 Mar 2024 00:00:01 GM"},
        {Utc(2023, 12, 31, 1, 2, 3), "Sun, 31 Dec 2023 01:02:03 GMT", "Sun, 31 Dec 2023 01:02:03 GMT"},
    };
    for (const SCase& c : cases) {
        EXPECT_STREQ(CssHttpDate(c.t).c_str(), c.css);
        EXPECT_STREQ(CfsHttpDate(c.t).c_str(), c.cfs);
    }
    // Now is the wall clock (UTC), whatever the SDK clock does.
    long long parsed = 0;
    // The false flag picks the standard day names that CssHttpDate writes; true would pick those
    // of the file-storage table. The assertion stops the test here, since parsed means nothing
    // when the text is not a date.
    ASSERT_TRUE(cloudsrv::ParseHttpDate(CssDateNow().c_str(), false, &parsed));
    // Two seconds of slack cover a clock tick between making the date text and reading time() for
    // the comparison.
    EXPECT_LE(std::llabs(parsed - static_cast<long long>(time(nullptr))), 2);
}

TEST(CloudTexts, PolicyAndParameterTexts) {
    // The expiration is one year after the given time: 2024-03-05 becomes 2025-03-05 at the same
    // time of day. The whole text is compared, because these exact bytes are Base64-encoded and
    // signed, so even a change in member order gives a different signature.
    EXPECT_EQ(KssPolicyText("b1", kKssVideoPrefix, Utc(2024, 3, 5, 10, 11, 12)),
              "{\"expiration\":\"2025-03-05T10:11:12.000Z\",\"conditions\":[{\"acl\":\"public-read\"},"
              "{\"bucket\":\"b1\"},[\"starts-with\",\"$key\",\"2015/01/Video/\"]]}");
    // A bucket text cannot leave its string.
    std::string evil = KssPolicyText("b\"},{\"acl\":\"private", kKssVideoPrefix, 0);
    cJSON* p = cJSON_Parse(evil.c_str());
    ASSERT_TRUE(p != nullptr);
    // Pasted in raw, this bucket text would close its own string and add a second acl object,
    // making four conditions. With the quotes escaped it stays one string value, and the count
    // remains three: acl, bucket and starts-with.
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(p, "conditions")), 3);
    cJSON_Delete(p);

    // CssStreamParam returns a cJSON object that the caller may extend before turning it into
    // text. In these tests the tree is neither used nor deleted after it was handed to
    // CssParamText, so do not touch it past that call.
    cJSON* param = CssStreamParam("ch01mainNormal", "n");
    cJSON_AddStringToObject(param, "date", "2024-03-05");
    cJSON_AddStringToObject(param, "seg", "s\"1\\");
    EXPECT_EQ(CssParamText(param),
              "{\"stream\":{\"name\":\"ch01mainNormal\",\"mark\":\"n\"},\"date\":\"2024-03-05\",\"seg\":"
              "\"s\\\"1\\\\\"}");
    // A null parameter becomes an empty object, which can still stand as the value of the
    // request's param member.
    EXPECT_EQ(CssParamText(nullptr), "{}");
}

// ---------------------------------------------------------------- CSS

class CssCommands : public CloudTest {};

TEST_F(CssCommands, ListCommandsAreSignedAndAnswered) {
    // The segment holds its id, its begin and end times, and its files as pairs of time and bytes.
    // The list reply checked below shows the id and the two times but not the files.
    cloudsrv::Segment seg{"s1", "10-00-00", "10-00-20", {{"10-00-00", "A"}, {"10-00-10", "B"}}};
    srv->AddSegment(kDev, "ch01mainNormal", "n", "2024-03-05", seg);

    SZString out;
    cJSON* param = CssStreamParam("ch01mainNormal", "n");
    cJSON_AddStringToObject(param, "date", "2024-03-05");
    ASSERT_EQ(
        AS_CssAPICommand(kDev, kCssCode, "css_list_seg", CssParamText(param).c_str(), out, Host(), Port()),
        0);
    ExpectAccepted();
    EXPECT_STREQ(out.c_str(),
                 "{\"segs\":[{\"id\":\"s1\",\"time\":{\"begin\":\"10-00-00\",\"end\":\"10-00-20\"}}]}");
    cloudsrv::Entry e = Last("css");
    EXPECT_EQ(e.line, "GET /list HTTP/1.1");
    // The member order is part of the check: the CSS envelope has cmd before date, while the
    // file-storage envelope tested further down has date before cmd.
    EXPECT_EQ(MemberNames(e), "uuid,auth,cmd,date,param");
    // The signed text is uuid, command and date joined by line feeds, with none at the end. The
    // date is read back from the logged request because it comes from the clock and cannot be
    // known beforehand.
    EXPECT_EQ(e.sigText, std::string(kDev) + "\ncss_list_seg\n" + Member(e, "date"));

    ASSERT_EQ(AS_CssAPICommand(kDev, kCssCode, "css_list_stream", "{}", out, Host(), Port()), 0);
    EXPECT_EQ(JsonStr(out.c_str(), "streams"), "<none>");  // an array
    EXPECT_NE(std::string(out.c_str()).find("\"dates\":[\"2024-03-05\"]"), std::string::npos);
    ExpectAccepted();
}

// "css_sig_common" also signs the verb and the bucket of its parameter.
TEST_F(CssCommands, SigCommonSignsVerbAndBucket) {
    // The third argument ties the new device to bucket b1, the same bucket the parameter below
    // names and the signature must cover.
    srv->AddDevice("1111222233334444", "code-two-xyz", "b1");
    const std::string param =
        "{\"verb\":\"GET\",\"bucket\":\"b1\",\"sig\":[{\"md5\":\"\",\"contenttype\":\"\",\"date\":\"" +
        std::string(CssDateNow().c_str()) + "\",\"xkss\":\"\",\"objectkey\":\"_k\",\"subresource\":\"\"}]}";
    SZString out;
    ASSERT_EQ(AS_CssAPICommand("1111222233334444", "code-two-xyz", "css_sig_common", param.c_str(), out,
                               Host(), Port()),
              0);
    ExpectAccepted();
    cloudsrv::Entry e = Last("css");
    EXPECT_EQ(e.line, "GET /sig HTTP/1.1");
    // Two lines follow the usual three, giving uuid, command, date, verb and bucket. The date here
    // is the envelope's own member, not the one inside the parameter's sig entry.
    EXPECT_EQ(e.sigText, "1111222233334444\ncss_sig_common\n" + Member(e, "date") + "\nGET\nb1");
    EXPECT_NE(std::string(out.c_str()).find("\"sig\":[\"KSS "), std::string::npos);
}

// A parameter that is not JSON signs empty verb and bucket texts.
TEST(CssCommandBytes, SigCommonWithoutJsonSignsTwoEmptyTexts) {
    // The scriptable peer keeps the raw request, so the test can check the body byte by byte. The
    // emulated service is not used because this envelope is not valid JSON.
    httppeer::HttpPeer peer;
    // The reply needs a body: a 200 with an empty one would make the command return -1, as
    // StatusAndBodyDecideTheResult shows.
    peer.Enqueue(httppeer::Reply::ContentLength(200, "{}"));
    SZString out;
    ASSERT_EQ(AS_CssAPICommand(kDev, "k1", "css_sig_common", "not json", out, "127.0.0.1", peer.Port()), 0);
    ASSERT_TRUE(peer.WaitRequests(1));
    const std::string req = peer.Requests()[0];
    // The body starts four bytes after the position found, past the two CRLF pairs that end the
    // headers.
    const std::string body = req.substr(req.find("\r\n\r\n") + 4);
    // The search text "date":" is eight characters long with its quotes and colon, so adding 8
    // lands on the first character of the date. The next line reads up to the closing quote.
    const size_t d = body.find("\"date\":\"") + 8;
    const std::string date = body.substr(d, body.find('"', d) - d);
    // Each of the two empty texts still gets its separator, so the signed text ends in two line
    // feeds. Dropping them when the values are empty would give a different signature.
    const std::string auth =
        cloudsrv::HmacSha1Base64("k1", std::string(kDev) + "\ncss_sig_common\n" + date + "\n\n");
    // The uuid, command and date are quoted strings, but the parameter is inserted exactly as
    // given. A caller must therefore pass text that is already JSON if the envelope is to be
    // valid.
    EXPECT_EQ(body, "{\"uuid\":\"" + std::string(kDev) + "\",\"auth\":\"" + auth +
                        "\",\"cmd\":\"css_sig_common\",\"date\":\"" + date + "\",\"param\":not json}");
    EXPECT_EQ(req.substr(0, req.find("\r\n")), "GET /sig HTTP/1.1");
}

// Success needs both a 200 status and a body. Whenever the server answers, its body replaces the
// output, even an empty one, so the "before" text is gone in all three cases. When no connection
// is made, the output stays as it was.
TEST_F(CssCommands, StatusAndBodyDecideTheResult) {
    struct SCase {
        int status;
        std::string body;
        int result;
    };
    const SCase cases[] = {{200, "", -1}, {500, "busy", -1}, {200, "{\"streams\":[]}", 0}};
    for (const SCase& c : cases) {
        cloudsrv::Scripted s;
        s.status = c.status;
        s.body = c.body;
        // The scripted reply is tied to the command name and serves one request. That is why the
        // wrong-code call after the loop, with the same command, gets the service's real answer.
        srv->Script("css_list_stream", s);
        SZString out = "before";
        EXPECT_EQ(AS_CssAPICommand(kDev, kCssCode, "css_list_stream", "{}", out, Host(), Port()), c.result);
        EXPECT_EQ(std::string(out.c_str()), c.body) << c.status;
    }
    // The server refuses a wrong code; its reason is the output.
    SZString out;
    // The code is the key of the HMAC and does not travel in the request, so a wrong one shows up
    // at the server as a signature that does not match.
    EXPECT_EQ(AS_CssAPICommand(kDev, "wrong-code", "css_list_stream", "{}", out, Host(), Port()), -1);
    EXPECT_STREQ(out.c_str(), "refused: signature");
    // No connection: the transport's code, the output untouched.
    out = "kept";
    account_test::ClosedPort closed;
    EXPECT_EQ(AS_CssAPICommand(kDev, kCssCode, "css_list_stream", "{}", out, Host(), closed.Port()), -99993);
    EXPECT_STREQ(out.c_str(), "kept");
}

// Without a host or port the settings' access server is used; its default
// port is 6605.
TEST_F(CssCommands, DefaultServerFromTheSettings) {
    // SDeploySettings() builds a fresh value and so shows the default port. DeploySettings(), used
    // by other tests, is the live instance that requests read and tests may change.
    EXPECT_EQ(SDeploySettings().cssServerPort, 6605);
    SZString out;
    // A null host with port 0, and an empty host with a negative port, both count as not given.
    // The log count below proves that both calls reached the emulated server.
    EXPECT_EQ(AS_CssAPICommand(kDev, kCssCode, "css_list_stream", "{}", out, nullptr, 0), 0);
    EXPECT_EQ(AS_CssAPICommand(kDev, kCssCode, "css_list_stream", "{}", out, "", -5), 0);
    EXPECT_EQ(srv->Log("css").size(), 2u);
    ExpectAccepted();
}

// Texts the server gave (segment ids) go back inside cJSON-built parameters:
// quotes and backslashes stay texts; the uuid is written as a JSON string.
TEST_F(CssCommands, ServerGivenIdsStayTexts) {
    // The id holds a quote, a backslash and text that looks like a further member "x":1. Pasted
    // unescaped into JSON, the quote after the s would end the string early.
    const std::string id = "s\"7\\,\"x\":1";
    cloudsrv::Segment seg{id, "08-00-00", "08-00-10", {{"08-00-00", "bytes"}}};
    srv->AddSegment(kDev, "ch01mainNormal", "n", "2024-03-05", seg);
    SZString list;
    cJSON* p = CssStreamParam("ch01mainNormal", "n");
    cJSON_AddStringToObject(p, "date", "2024-03-05");
    ASSERT_EQ(AS_CssAPICommand(kDev, kCssCode, "css_list_seg", CssParamText(p).c_str(), list, Host(), Port()),
              0);
    cJSON* reply = cJSON_Parse(list.c_str());
    // The id is copied out before the reply tree is deleted, because it is needed again for the
    // second request.
    const std::string gotId =
        cJSON_GetObjectItem(cJSON_GetArrayItem(cJSON_GetObjectItem(reply, "segs"), 0), "id")->valuestring;
    cJSON_Delete(reply);
    EXPECT_EQ(gotId, id);

    cJSON* q = CssStreamParam("ch01mainNormal", "n");
    cJSON_AddStringToObject(q, "date", "2024-03-05");
    cJSON_AddStringToObject(q, "seg", gotId.c_str());
    // The new array belongs to q, so it needs no delete of its own, and items may be added to it
    // until q is turned into text.
    cJSON* objs = cJSON_AddArrayToObject(q, "objs");
    cJSON_AddItemToArray(objs, cJSON_CreateString("08-00-00"));
    SZString sig;
    ASSERT_EQ(AS_CssAPICommand(kDev, kCssCode, "css_sig_get", CssParamText(q).c_str(), sig, Host(), Port()),
              0);
    ExpectAccepted();
    // This checks the text as it was sent: the quotes became \" and the backslash became \\, so
    // "x":1 is still part of the seg value.
    EXPECT_NE(Last("css").param.find("\"seg\":\"s\\\"7\\\\,\\\"x\\\":1\""), std::string::npos);

    // A uuid with a quote cannot add members to the envelope.
    SZString out;
    // Unescaped, this uuid would close its string and put a cmd member of its own ahead of the
    // real one. The server instead sees one long unknown uuid, and the command it records is still
    // css_list_stream.
    EXPECT_EQ(AS_CssAPICommand("dev\",\"cmd\":\"css_sig_location", kCssCode, "css_list_stream", "{}", out,
                               Host(), Port()),
              -1);
    EXPECT_EQ(Last("css").error, "unknown device");
    EXPECT_EQ(Last("css").name, "css_list_stream");
}

// ---------------------------------------------------------------- CFS

class CfsCommands : public CloudTest {};

TEST_F(CfsCommands, InfoAndPolicySignature) {
    SKssUploadInfo info;
    // The time is taken before the call because the policy's expiration is derived from the clock
    // in whole seconds. The comparison below accepts this second or the next, in case the clock
    // ticks in between.
    const long long before = static_cast<long long>(time(nullptr));
    // One call makes two requests: cfs_info brings bucket, access key and host, then cfs_sig has
    // the policy signed. The policy names the bucket, so the first reply must be read before the
    // second request can be built.
    EXPECT_EQ(AS_getCfsInfoSig(Host(), Port(), &info), 0);
    ExpectAccepted();
    EXPECT_EQ(info.port, Port());
    EXPECT_STREQ(info.bucket.c_str(), Bucket().c_str());
    EXPECT_STREQ(info.accessKey.c_str(), srv->GetSecrets().accessKey.c_str());
    EXPECT_STREQ(info.host.c_str(), "127.0.0.1");
    // The signature covers the policy in its Base64 form, the same text the upload form sends, not
    // the decoded JSON.
    EXPECT_EQ(std::string(info.signature.c_str()), srv->PolicySignature(info.policy.c_str()));
    const std::string policy = Decode(info.policy.c_str());
    EXPECT_TRUE(policy == KssPolicyText(Bucket().c_str(), kKssVideoPrefix, before) ||
                policy == KssPolicyText(Bucket().c_str(), kKssVideoPrefix, before + 1))
        << policy;

    std::vector<cloudsrv::Entry> log = srv->Log("cfs");
    ASSERT_EQ(log.size(), 2u);
    const std::string credential = DeploySettings().cfsCredential;
    // The request line carries the full URL, as a request to a proxy does, while the CSS commands
    // send just the path.
    EXPECT_EQ(log[0].line, "GET http://127.0.0.1:" + std::to_string(Port()) + "/cfs_info HTTP/1.1");
    EXPECT_EQ(MemberNames(log[0]), "uuid,auth,date,cmd,param");
    // The credential stands in both uuid and auth, and the date is empty. These requests carry no
    // HMAC of their own, unlike the CSS commands.
    EXPECT_EQ(Member(log[0], "uuid"), credential);
    EXPECT_EQ(Member(log[0], "auth"), credential);
    EXPECT_EQ(Member(log[0], "date"), "");
    EXPECT_EQ(Member(log[0], "cmd"), "cfs_info");
    // Raw line feeds inside the JSON string.
    EXPECT_NE(log[0].body.find("{\"sigstring\":\"GET\n\n\n"), std::string::npos);
    // The three line feeds after GET mean that two empty lines follow the verb in the text to be
    // signed.
    EXPECT_EQ(log[0].sigText.substr(0, 6), "GET\n\n\n");
    EXPECT_EQ(log[1].line, "GET http://127.0.0.1:" + std::to_string(Port()) + "/cfs_sig HTTP/1.1");
    // The path and the member differ on purpose in this protocol: the request goes to /cfs_sig but
    // its cmd is kss_sig. The service expects both spellings, so they must not be made alike.
    EXPECT_EQ(Member(log[1], "cmd"), "kss_sig");
    EXPECT_EQ(log[1].sigText, info.policy.c_str());
}

// A refused credential leaves the fields the replies did not give.
TEST_F(CfsCommands, RefusedCredentialLeavesTheInfo) {
    DeploySettings().cfsCredential = "0000000000000000";
    SKssUploadInfo info;
    info.bucket = "kept-bucket";
    info.signature = "kept-signature";
    // The result is 0 although both requests are refused, as the two recorded errors show. The
    // return value alone does not tell whether the fields were filled; a caller has to look at the
    // fields, which keep their earlier values here.
    EXPECT_EQ(AS_getCfsInfoSig(Host(), Port(), &info), 0);
    EXPECT_STREQ(info.bucket.c_str(), "kept-bucket");
    EXPECT_STREQ(info.signature.c_str(), "kept-signature");
    ASSERT_EQ(srv->Errors().size(), 2u);
    EXPECT_EQ(Last("cfs").error, "credential");
    EXPECT_EQ(Last("cfs").status, 403);
}

TEST_F(CfsCommands, NamedSigRequestCarriesKssSig) {
    const std::string cred = DeploySettings().cfsCredential;
    // Base64EncodeStr returns a char array the caller owns. The unique_ptr<char[]> releases it
    // with delete[] on each way out, including a failed assertion.
    std::unique_ptr<char[]> policy(
        Base64EncodeStr(KssPolicyText(Bucket().c_str(), kKssPhotoPrefix, time(nullptr)).c_str()));
    SZString out = "unchanged";
    // The policy may be pasted between quotes without escaping because Base64 text holds no
    // quotes, backslashes or line feeds of its own.
    const std::string param = std::string("{\"sigstring\":\"") + policy.get() + "\"}";
    ASSERT_EQ(
        AS_CssAPICommandCFS(Host(), Port(), cred.c_str(), cred.c_str(), "cfs_sig", param.c_str(), "", out),
        0);
    EXPECT_EQ(JsonStr(out.c_str(), "sig"), srv->PolicySignature(policy.get()));
    EXPECT_EQ(Member(Last("cfs"), "cmd"), "kss_sig");
    // An expired policy is not signed: -1 and the output as it was.
    std::unique_ptr<char[]> old(Base64EncodeStr(
        KssPolicyText(Bucket().c_str(), kKssPhotoPrefix, time(nullptr) - 2 * 366 * 86400).c_str()));
    out = "unchanged";
    const std::string oldParam = std::string("{\"sigstring\":\"") + old.get() + "\"}";
    EXPECT_EQ(
        AS_CssAPICommandCFS(Host(), Port(), cred.c_str(), cred.c_str(), "cfs_sig", oldParam.c_str(), "", out),
        -1);
    EXPECT_STREQ(out.c_str(), "unchanged");
    EXPECT_EQ(Last("cfs").error, "policy expired");
}

// ---------------------------------------------------------------- uploads

class Uploads : public CloudTest {
protected:
    // The base fixture comes first because Host(), Port() and srv depend on it. A failed assertion
    // in SetUp makes GoogleTest skip the test body, so the tests can rely on info holding a
    // bucket, key, policy and signature that the store accepts.
    void SetUp() override {
        CloudTest::SetUp();
        ASSERT_EQ(AS_getCfsInfoSig(Host(), Port(), &info), 0);
        ASSERT_TRUE(srv->Errors().empty());
    }
    // Signs a policy for |prefix| with the file-storage server.
    std::pair<std::string, std::string> SignedPolicy(const char* bucket, const char* prefix, time_t t) {
        // The signature comes straight from the emulator and not through cfs_sig, which refuses an
        // expired policy. This way a test can hold an expired policy with a correct signature.
        std::unique_ptr<char[]> policy(Base64EncodeStr(KssPolicyText(bucket, prefix, t).c_str()));
        // Both strings are built before the unique_ptr frees the buffer, so the returned pair does
        // not point into it.
        return {policy.get(), srv->PolicySignature(policy.get())};
    }
    SKssUploadInfo info;
};

// The key and URL: "<prefix><user>_<ms>_<random>_<name>" with the wall
// clock's milliseconds and a random number from 1 to 100000.
void ExpectKey(const std::string& url, const std::string& host, const std::string& prefix,
               const std::string& user, const std::string& name, std::string* key) {
    // The match results refer to positions inside url, so url must outlive m; a temporary string
    // could not be matched this way.
    std::smatch m;
    // Host, prefix, user and name are put into the pattern as regex text, so callers must escape
    // dots themselves, as in pic1\.jpg. Group 1 is the whole key, group 2 the milliseconds and
    // group 3 the random number.
    const std::regex re("http://" + host + "/(" + prefix + user + "_([0-9]+)_([0-9]+)_" + name + ")");
    ASSERT_TRUE(std::regex_match(url, m, re)) << url;
    *key = m[1];
    const long long ms = atoll(m[2].str().c_str());
    // time() gives whole seconds, so up to 999 ms of difference is normal; the one-minute limit
    // leaves room for slow uploads as well.
    EXPECT_LE(std::llabs(ms - static_cast<long long>(time(nullptr)) * 1000), 60000);
    const int random = atoi(m[3].str().c_str());
    EXPECT_GE(random, 1);
    EXPECT_LE(random, 100000);
}

TEST_F(Uploads, VideoAndCoverAreStoredWithProgressByTag) {
    struct SCase {
        const char* path;
        int tag;
        int progressId;  // 0: none
        const char* type;
        const char* name;
    };
    // The rows cover tag 1 with message 6601, tag 2 with 6603 and tag 0 with no messages. The last
    // row changes the file instead, to show that the content type follows the local file.
    const SCase cases[] = {
        {Media().clip.c_str(), 1, 6601, "video/mp4", "clip.mp4"},
        {Media().clip.c_str(), 2, 6603, "video/mp4", "clip.mp4"},
        {Media().clip.c_str(), 0, 0, "video/mp4", "clip.mp4"},
        {Media().cover.c_str(), 1, 6601, "image/jpeg", "cover.jpg"},
    };
    for (const SCase& c : cases) {
        // Each pass has its own sink, so messages from one upload cannot be counted for the next.
        support::ResultSink sink;
        SZString url;
        // The user "u%40x" is already percent-encoded and must appear unchanged in the key;
        // encoding it again would turn %40 into %2540. The value 77 is the window number that has
        // to come back in each progress message.
        ASSERT_EQ(AS_KssAPIUpLoadVideo(Host(), Port(), "u%40x", info.bucket.c_str(), info.accessKey.c_str(),
                                       info.signature.c_str(), info.policy.c_str(), c.path, url, 77, c.tag),
                  0);
        ExpectAccepted();
        std::string key;
        // The object's host is the bucket name in front of the server address, and the URL carries
        // no port even though the upload went to one.
        ExpectKey(url.c_str(), Bucket() + "\\.127\\.0\\.0\\.1", "2015/01/Video/", "u%40x", c.name, &key);
        cloudsrv::Object o;
        ASSERT_TRUE(srv->GetObject(Bucket(), key, &o)) << key;
        EXPECT_EQ(o.bytes, support::ReadFile(c.path));
        EXPECT_EQ(o.contentType, c.type);
        EXPECT_EQ(o.fileName, c.name);
        cloudsrv::Entry e = Last("upload");
        EXPECT_EQ(e.line, "POST / HTTP/1.1");
        EXPECT_EQ(HeaderNames(e), "Content-Length,Content-Type,Host");
        // The file is the last form member, after the policy and signature. S3-style form uploads
        // require that order, as fields after the file are ignored.
        EXPECT_EQ(MemberNames(e), "key,acl,KSSAccessKeyId,Policy,Signature,file");

        std::vector<support::SGot> got = sink.Got();
        if (c.progressId == 0) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_FALSE(got.empty());
        // Each message repeats the window and the tag, and its param1 stays from 0 to 99. A value
        // of 100 is not sent as progress; the return value reports the end of the upload.
        for (const support::SGot& g : got) {
            EXPECT_EQ(g.hWnd, 77);
            EXPECT_EQ(g.id, c.progressId);
            EXPECT_EQ(g.seq, c.tag);
            EXPECT_GE(g.param1, 0);
            EXPECT_LT(g.param1, 100);
        }
    }
}

TEST_F(Uploads, RefusedUploadsStoreNothing) {
    const auto photo = SignedPolicy(Bucket().c_str(), kKssPhotoPrefix, time(nullptr));
    const auto expired = SignedPolicy(Bucket().c_str(), kKssVideoPrefix, time(nullptr) - 2 * 366 * 86400);
    const auto other = SignedPolicy("other-bucket", kKssVideoPrefix, time(nullptr));
    struct SCase {
        std::string policy, signature, accessKey, error;
    };
    // Each row breaks one thing and leaves the rest valid, so the error text names the check that
    // refused it. The photo row has a good signature and the right bucket, but its policy allows
    // keys under the photo prefix while a video upload builds its key under 2015/01/Video/.
    const SCase cases[] = {
        {info.policy.c_str(), "c2lnbmF0dXJl", info.accessKey.c_str(), "signature"},
        {info.policy.c_str(), info.signature.c_str(), "AKOTHER", "access key"},
        {expired.first, expired.second, info.accessKey.c_str(), "policy expired"},
        {other.first, other.second, info.accessKey.c_str(), "policy names another bucket"},
        {photo.first, photo.second, info.accessKey.c_str(), "key outside the policy's prefix"},
    };
    for (const SCase& c : cases) {
        SZString url = "none";
        EXPECT_EQ(
            AS_KssAPIUpLoadVideo(Host(), Port(), "u", Bucket().c_str(), c.accessKey.c_str(),
                                 c.signature.c_str(), c.policy.c_str(), Media().cover.c_str(), url, 0, 0),
            -1)
            << c.error;
        // The URL is written on success alone, so a caller never receives the address of an object
        // that was not stored.
        EXPECT_STREQ(url.c_str(), "none");
        EXPECT_EQ(Last("upload").error, c.error);
        EXPECT_EQ(Last("upload").status, 403);
    }
    // A store that answers 204 (as S3 does) is not a success.
    cloudsrv::Scripted s;
    s.status = 204;
    srv->Script("upload", s);
    SZString url;
    EXPECT_EQ(
        AS_KssAPIUpLoadVideo(Host(), Port(), "u", Bucket().c_str(), info.accessKey.c_str(),
                             info.signature.c_str(), info.policy.c_str(), Media().cover.c_str(), url, 0, 0),
        -1);
    // A local file that cannot be read is not sent (the form would send it
    // as an empty part and the store keep an empty object).
    const size_t before = srv->Log("upload").size();
    EXPECT_EQ(
        AS_KssAPIUpLoadVideo(Host(), Port(), "u", Bucket().c_str(), info.accessKey.c_str(),
                             info.signature.c_str(), info.policy.c_str(), "/nonexistent/x.mp4", url, 0, 0),
        -99997);
    // The unchanged count shows that the file was checked before anything was sent. The next line
    // also looks through the stored keys, which end in the local file's name.
    EXPECT_EQ(srv->Log("upload").size(), before);
    for (const std::string& k : srv->Keys(Bucket())) EXPECT_EQ(k.find("x.mp4"), std::string::npos);
}

TEST_F(Uploads, PhotoUnderThePhotoPrefixWithItsName) {
    const auto photo = SignedPolicy(Bucket().c_str(), kKssPhotoPrefix, time(nullptr));
    support::ResultSink sink;
    SZString url;
    // The user is empty here, so the key becomes 2015/01/Photos/_<ms>_<random>_pic1.jpg, with the
    // first underscore kept. Tag 2 selects message 6603, as it does for videos.
    ASSERT_EQ(
        AS_KssAPIUpLoadPhoto(Host(), Port(), "", "pic1.jpg", Bucket().c_str(), info.accessKey.c_str(),
                             photo.second.c_str(), photo.first.c_str(), Media().cover.c_str(), url, 78, 2),
        0);
    ExpectAccepted();
    std::string key;
    ExpectKey(url.c_str(), Bucket() + "\\.127\\.0\\.0\\.1", "2015/01/Photos/", "", "pic1\\.jpg", &key);
    cloudsrv::Object o;
    ASSERT_TRUE(srv->GetObject(Bucket(), key, &o));
    EXPECT_EQ(o.contentType, "image/jpeg");
    // Two names are in play: the key ends in the given name pic1.jpg, while the form's file part
    // keeps the local name cover.jpg.
    EXPECT_EQ(o.fileName, "cover.jpg");
    EXPECT_EQ(o.bytes, support::ReadFile(Media().cover));
    EXPECT_GT(sink.Count(6603), 0);
}

// ---------------------------------------------------------------- object GETs

class ObjectGets : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        // The explicit length of 8 is needed because the text has a zero byte after the B, where a
        // plain C string would stop. With the 3000 letters the file has 3008 bytes, so a transfer
        // that treats the body as text is noticed.
        fileB = std::string("B\0inary\xff", 8) + std::string(3000, 'b');
        srv->AddSegment(kDev, "ch01mainNormal", "n", "2024-03-05",
                        {"s1", "10-00-00", "10-00-20", {{"10-00-00", "A"}, {"10-00-10", fileB}}});
    }
    // The authorization CSS issues for an object of the device (css_sig_common).
    std::string CommonAuth(const std::string& objectKey, const std::string& date) {
        // The object key is given without the device id, although the later GET names the object
        // with it. The date must be the very text the GET sends in its Date header, as it is part
        // of what gets signed. The values are pasted in unescaped, so they must hold no quotes.
        const std::string param = "{\"verb\":\"GET\",\"bucket\":\"" + Bucket() +
                                  "\",\"sig\":[{\"md5\":\"\",\"contenttype\":\"\",\"date\":\"" + date +
                                  "\",\"xkss\":\"\",\"objectkey\":\"" + objectKey +
                                  "\",\"subresource\":\"\"}]}";
        SZString out;
        EXPECT_EQ(AS_CssAPICommand(kDev, kCssCode, "css_sig_common", param.c_str(), out, Host(), Port()), 0);
        cJSON* reply = cJSON_Parse(out.c_str());
        const cJSON* first = cJSON_GetArrayItem(cJSON_GetObjectItem(reply, "sig"), 0);
        // A reply without a first signature gives an empty text instead of a crash, and the
        // request that uses it is then refused.
        std::string auth = cJSON_IsString(first) ? first->valuestring : "";
        cJSON_Delete(reply);
        return auth;
    }
    std::string fileB;
    const std::string listKey = "_plt_ch01mainNormal_n_2024-03-05_seg=s1.dat";
};

TEST_F(ObjectGets, ListTextAndSegmentFileWithIssuedAuthorizations) {
    // One date text serves both the signing request and the GET. Calling CssDateNow() twice could
    // cross a second and make the two differ.
    const SZString date = CssDateNow();
    const std::string auth = CommonAuth(listKey, date.c_str());
    SZString text;
    ASSERT_EQ(AS_KssGetListText(Host(), Port(), (kDev + listKey).c_str(), Bucket().c_str(), auth.c_str(),
                                date.c_str(), text),
              0);
    EXPECT_STREQ(text.c_str(), "[\"10-00-00\",\"10-00-10\"]");
    cloudsrv::Entry e = Last("get");
    EXPECT_EQ(e.line, "GET /" + std::string(kDev) + listKey + " HTTP/1.1");
    EXPECT_EQ(HeaderNames(e), "Authorization,Date,Host");

    cJSON* q = CssStreamParam("ch01mainNormal", "n");
    cJSON_AddStringToObject(q, "date", "2024-03-05");
    cJSON_AddStringToObject(q, "seg", "s1");
    cJSON_AddItemToArray(cJSON_AddArrayToObject(q, "objs"), cJSON_CreateString("10-00-10"));
    SZString sig;
    ASSERT_EQ(AS_CssAPICommand(kDev, kCssCode, "css_sig_get", CssParamText(q).c_str(), sig, Host(), Port()),
              0);
    // For segment files the server chooses the date: sig.time is the one it signed with, and it
    // must go unchanged into the GET as its date.
    const std::string time = JsonStr(sig.c_str(), "sig", "time");
    cJSON* reply = cJSON_Parse(sig.c_str());
    const std::string fileAuth =
        cJSON_GetObjectItem(
            cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(reply, "sig"), "objs"), 0), "auth")
            ->valuestring;
    cJSON_Delete(reply);
    XData* body = nullptr;
    // On success body receives an XData that the caller must give back with Release().
    ASSERT_EQ(AS_KssGetSegmentData(Host(), Port(), kDev, "ch01mainNormal", "n", "2024-03-05", "s1",
                                   "10-00-10", Bucket().c_str(), fileAuth.c_str(), time.c_str(), &body, 8000),
              0);
    ASSERT_TRUE(body != nullptr);
    // The string is built from pointer and length, so the zero byte at the second position does
    // not cut the comparison short.
    EXPECT_EQ(std::string(body->m_pBuf, body->m_nLen), fileB);
    body->Release();
    // The file time is split for the name: 10-00-10 becomes 10-00 followed by sec=10.
    EXPECT_EQ(Last("get").name,
              std::string(kDev) + "_css_ch01mainNormal_n_2024-03-05_seg=s1_10-00_sec=10.dat");
    ExpectAccepted();
}

// Segment ids come from the server's directory: whatever bytes they hold,
// they stay inside the object's name and never change the request's path.
TEST_F(ObjectGets, ServerGivenSegmentIdsAreEscapedInThePath) {
    // The id holds characters with a meaning in URLs: a space, slashes with two dots, a question
    // mark, a hash and a percent sign. The %25 is there to catch a sender that treats it as
    // already escaped.
    const std::string seg = "s 1/../x?y#z%25";
    srv->AddSegment(kDev, "ch01mainNormal", "n", "2024-03-06",
                    {seg, "10-00-00", "10-00-20", {{"10-00-10", "C"}}});
    cJSON* q = CssStreamParam("ch01mainNormal", "n");
    cJSON_AddStringToObject(q, "date", "2024-03-06");
    cJSON_AddStringToObject(q, "seg", seg.c_str());
    cJSON_AddItemToArray(cJSON_AddArrayToObject(q, "objs"), cJSON_CreateString("10-00-10"));
    SZString sig;
    ASSERT_EQ(AS_CssAPICommand(kDev, kCssCode, "css_sig_get", CssParamText(q).c_str(), sig, Host(), Port()),
              0);
    const std::string time = JsonStr(sig.c_str(), "sig", "time");
    cJSON* reply = cJSON_Parse(sig.c_str());
    const cJSON* auth = cJSON_GetObjectItem(
        cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(reply, "sig"), "objs"), 0), "auth");
    ASSERT_TRUE(cJSON_IsString(auth));
    const std::string fileAuth = auth->valuestring;
    cJSON_Delete(reply);
    XData* body = nullptr;
    ASSERT_EQ(AS_KssGetSegmentData(Host(), Port(), kDev, "ch01mainNormal", "n", "2024-03-06", seg.c_str(),
                                   "10-00-10", Bucket().c_str(), fileAuth.c_str(), time.c_str(), &body, 8000),
              0);
    ASSERT_TRUE(body != nullptr);
    EXPECT_EQ(std::string(body->m_pBuf, body->m_nLen), "C");
    body->Release();
    const cloudsrv::Entry e = Last("get");
    // The server's decoded name holds the id exactly as stored, which shows that escaping on one
    // side and decoding on the other cancel out.
    EXPECT_EQ(e.name,
              std::string(kDev) + "_css_ch01mainNormal_n_2024-03-06_seg=" + seg + "_10-00_sec=10.dat");
    // On the wire the space is %20, the slash %2F, the question mark %3F and the hash %23. The
    // percent sign is escaped too, so %25 goes out as %2525; left alone, the server would decode
    // it to a single percent sign. Dots stay as they are, harmless once the slashes around them
    // are escaped.
    EXPECT_EQ(
        e.line,
        "GET /" + std::string(kDev) +
            "_css_ch01mainNormal_n_2024-03-06_seg=s%201%2F..%2Fx%3Fy%23z%2525_10-00_sec=10.dat HTTP/1.1");
    ExpectAccepted();
}

TEST_F(ObjectGets, FailuresOfObjectGets) {
    const SZString date = CssDateNow();
    // A list entry of two parts: -1 and no request.
    const size_t before = srv->Log().size();
    XData* body = nullptr;
    // A time needs three parts, since the name is built from hour and minute on one side and
    // seconds on the other. "10-00" has no seconds, so the call fails before it builds a request.
    EXPECT_EQ(AS_KssGetSegmentData(Host(), Port(), kDev, "ch01mainNormal", "n", "2024-03-05", "s1", "10-00",
                                   "b", "a", date.c_str(), &body, 8000),
              -1);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(srv->Log().size(), before);
    // An authorization for another object: refused, -99995.
    const std::string auth = CommonAuth(listKey, date.c_str());
    SZString text = "kept";
    EXPECT_EQ(AS_KssGetListText(Host(), Port(), (kDev + std::string("_plt_other.dat")).c_str(),
                                Bucket().c_str(), auth.c_str(), date.c_str(), text),
              -99995);
    EXPECT_EQ(Last("get").error, "authorization");
    EXPECT_STREQ(text.c_str(), "kept");
    // A missing object with its own authorization: 404, -99995; the body copy still comes.
    const std::string missing = "_plt_ch01mainNormal_n_2024-03-05_seg=s9.dat";
    EXPECT_EQ(AS_KssGetListText(Host(), Port(), (kDev + missing).c_str(), Bucket().c_str(),
                                CommonAuth(missing, date.c_str()).c_str(), date.c_str(), text),
              -99995);
    // The authorization matches the name here, so the store gets as far as looking for the object.
    // The caller sees -99995 for this 404 just as for the refusal above, and cannot tell them
    // apart by the code.
    EXPECT_EQ(Last("get").status, 404);
}

// 6602's request: without a path the content decides; with a path the body
// goes to the file and success means a 2xx status with the file written.
TEST_F(ObjectGets, ObjectGetToMemoryAndToAFile) {
    support::TempDir dir;
    const SZString date = CssDateNow();
    const std::string auth = CommonAuth(listKey, date.c_str());
    const std::string object = kDev + listKey;
    SZString out;
    EXPECT_EQ(AS_KssAPICommand(Host(), Port(), object.c_str(), Bucket().c_str(), auth.c_str(), date.c_str(),
                               "", out),
              0);
    EXPECT_STREQ(out.c_str(), "[\"10-00-00\",\"10-00-10\"]");

    // This file is used twice: it receives a full download now, and further down a broken one must
    // leave its content alone.
    const std::string path = dir.File("list.dat");
    out = "";
    EXPECT_EQ(AS_KssAPICommand(Host(), Port(), object.c_str(), Bucket().c_str(), auth.c_str(), date.c_str(),
                               path.c_str(), out),
              0);
    EXPECT_EQ(support::ReadFile(path), "[\"10-00-00\",\"10-00-10\"]");
    EXPECT_STREQ(out.c_str(), "");

    // Cut short: an error, and nothing at the path (nor beside it) that a
    // later request could take for the object; the old file stays whole.
    cloudsrv::Scripted cut;
    cut.body = "[\"10-00-00\",\"10-00-10\"]";
    // The body has 23 characters and the connection ends after 10, so the client has a good status
    // and a part of the content.
    cut.cutAfter = 10;
    srv->Script("get", cut);
    EXPECT_NE(AS_KssAPICommand(Host(), Port(), object.c_str(), Bucket().c_str(), auth.c_str(), date.c_str(),
                               dir.File("cut.dat").c_str(), out),
              0);
    EXPECT_FALSE(support::FileExists(dir.File("cut.dat")));
    // A scripted reply serves one request, so it is set again for the attempt on the path that
    // already holds a file.
    srv->Script("get", cut);
    EXPECT_NE(AS_KssAPICommand(Host(), Port(), object.c_str(), Bucket().c_str(), auth.c_str(), date.c_str(),
                               path.c_str(), out),
              0);
    EXPECT_EQ(support::ReadFile(path), "[\"10-00-00\",\"10-00-10\"]");
    // The listing also rules out a leftover temporary file: after two broken downloads the
    // directory holds nothing but the first, complete one.
    EXPECT_EQ(support::ListDir(dir.Path()), std::vector<std::string>{"list.dat"});

    // Refused (403): the transport's code, no file.
    const std::string refused = dir.File("refused.dat");
    // With a path, a refusal gives -100000, while AS_KssGetListText above answers -99995 to one.
    // The error body must not be saved either, or it would pass for the object.
    EXPECT_EQ(AS_KssAPICommand(Host(), Port(), object.c_str(), Bucket().c_str(), "KSS wrong", date.c_str(),
                               refused.c_str(), out),
              -100000);
    EXPECT_FALSE(support::FileExists(refused));
    // A file that cannot be created.
    EXPECT_EQ(AS_KssAPICommand(Host(), Port(), object.c_str(), Bucket().c_str(), auth.c_str(), date.c_str(),
                               dir.File("no/such/dir/x.dat").c_str(), out),
              -99997);
}

// ---------------------------------------------------------------- square

class SquareUpload : public CloudTest {
protected:
    // The two objects are put into the store directly because the square service checks that the
    // URLs name stored objects. The tests can then publish without uploading first.
    void SetUp() override {
        CloudTest::SetUp();
        srv->PutObject(Bucket(), "2015/01/Video/v.mp4", "video");
        srv->PutObject(Bucket(), "2015/01/Video/c.jpg", "cover");
        videoUrl = "http://" + Bucket() + ".127.0.0.1/2015/01/Video/v.mp4";
        pictureUrl = "http://" + Bucket() + ".127.0.0.1/2015/01/Video/c.jpg";
    }
    // The caller encodes the user name, so "bob smith" is passed as bob%20smith. The URLs are read
    // from the members at call time, which lets a test change one and publish again.
    int Publish(SZString& out) {
        return AS_UpLoadLocalVideoKSS(Host(), Port(), UrlEncode("bob smith").c_str(), "My title", "Here",
                                      "A \"quoted\" text & more", "7", videoUrl.c_str(), pictureUrl.c_str(),
                                      "1", out, 0, 0);
    }
    std::string videoUrl, pictureUrl;
};

TEST_F(SquareUpload, PublishedWithTheWholeReply) {
    SZString out;
    ASSERT_EQ(Publish(out), 0);
    ExpectAccepted();
    const std::string self = "127.0.0.1:" + std::to_string(Port());
    // On success the output is the reply text untouched, with its slashes still written as \/. The
    // failing case with code 10005 below yields just the decoded url member.
    EXPECT_EQ(std::string(out.c_str()),
              "{\"code\":10001,\"msg\":\"ok\",\"url\":\"http:\\/\\/" + self + "\\/square\\/video\\/1\"}");
    std::vector<cloudsrv::Published> pub = srv->PublishedVideos();
    ASSERT_EQ(pub.size(), 1u);
    // The user arrives still encoded, while the description's quotes and ampersand arrive as plain
    // text. The two therefore take different paths through the request.
    EXPECT_EQ(pub[0].user, "bob%20smith");
    EXPECT_EQ(pub[0].url, videoUrl);
    EXPECT_EQ(pub[0].imageUrl, pictureUrl);
    EXPECT_EQ(pub[0].description, "A \"quoted\" text & more");
    EXPECT_EQ(pub[0].categoryId, "7");
    cloudsrv::Entry e = Last("square");
    EXPECT_EQ(MemberNames(e),
              "po.url,po.imageUrl,po.title,po.location,po.description,po.category_id,po.style");
    EXPECT_EQ(HeaderNames(e), "Accept,Accept-Language,Content-Length,Content-Type,Host,User-Agent");
}

TEST_F(SquareUpload, ServiceCodesAndEmptyReplies) {
    struct SCase {
        cloudsrv::Scripted s;
        int result;
        std::string out;
    };
    cloudsrv::Scripted code10005;
    code10005.code = 10005;
    code10005.members = "\"url\":\"http:\\/\\/x\\/e\"";
    cloudsrv::Scripted noCode;
    noCode.noCode = true;
    noCode.members = "\"msg\":\"?\"";
    cloudsrv::Scripted empty;
    empty.raw = true;
    // The service's code maps onto the result: 10005 gives -211705 and 10004, further down, gives
    // -211704. A reply without a code gives -211700, and an empty one gives -99993, the code also
    // seen when no connection is made. The output changes only where the reply has a url.
    const SCase cases[] = {
        {code10005, -211705, "http://x/e"}, {noCode, -211700, "kept"}, {empty, -99993, "kept"}};
    for (const SCase& c : cases) {
        srv->Script("v940", c.s);
        SZString out = "kept";
        EXPECT_EQ(Publish(out), c.result);
        EXPECT_EQ(std::string(out.c_str()), c.out);
    }
    // Objects the store does not hold: the service's code 10004.
    videoUrl += ".missing";
    SZString out;
    EXPECT_EQ(Publish(out), -211704);
    ExpectAccepted();
}

// ---------------------------------------------------------------- logs

// The credential, the policy, its signature, the access key and the CSS
// auth never reach the log in the clear.
TEST_F(Uploads, SecretsAreMaskedInTheLog) {
    // The capture must begin before the requests, since the fixture's own call in SetUp has
    // already run. Info is therefore fetched once more, into again, so that the credential, policy
    // and signature pass through the log while it is watched.
    support::LogLines log;
    SKssUploadInfo again;
    ASSERT_EQ(AS_getCfsInfoSig(Host(), Port(), &again), 0);
    SZString url, out;
    ASSERT_EQ(
        AS_KssAPIUpLoadVideo(Host(), Port(), "u", again.bucket.c_str(), again.accessKey.c_str(),
                             again.signature.c_str(), again.policy.c_str(), Media().cover.c_str(), url, 0, 0),
        0);
    ASSERT_EQ(AS_CssAPICommand(kDev, kCssCode, "css_list_stream", "{}", out, Host(), Port()), 0);
    // The auth value depends on the date of the request, so it is read back from what the server
    // received.
    const std::string cssAuth = Member(Last("css"), "auth");
    ASSERT_TRUE(log.Sync());
    const std::vector<std::string> lines = log.Lines();
    // These two checks show that the calls did write to the log; without them an empty log would
    // pass the search below.
    ASSERT_FALSE(log.With("AS_getCfsInfoSig:[sig:***]").empty());
    ASSERT_FALSE(log.With("AS_CssAPICommandCFS[").empty());
    // Each secret is looked for in each captured line. An empty secret would be found at position
    // 0 of any line and fail the test, so a field that was not filled cannot pass unnoticed.
    for (const std::string& l : lines) {
        for (const std::string& secret :
             {DeploySettings().cfsCredential, std::string(again.signature.c_str()),
              std::string(again.policy.c_str()), std::string(again.accessKey.c_str()), cssAuth})
            EXPECT_EQ(l.find(secret), std::string::npos) << l;
    }
}

TEST(CloudLogMask, SignaturesPoliciesAndTheCredential) {
    const std::string cred = DeploySettings().cfsCredential;
    // The uuid is masked too, because in file-storage requests it carries the credential. The
    // empty date is left as it is.
    EXPECT_EQ(HttpMaskSecrets("{\"uuid\":\"" + cred + "\",\"auth\":\"" + cred + "\",\"date\":\"\"}"),
              "{\"uuid\":\"***\",\"auth\":\"***\",\"date\":\"\"}");
    // An array or object under sig is replaced as a whole by *** without quotes, so the masked
    // line need not be valid JSON. What follows, here "n":1, must survive.
    EXPECT_EQ(HttpMaskSecrets("{\"sig\":[\"KSS AK1:abcdefghijklmnopqrstuvwxyzAB=\"],\"n\":1}"),
              "{\"sig\":***,\"n\":1}");
    // The auth text x]} holds closing brackets inside a string. Masking that counted brackets
    // without regard to quotes would stop there and leave the rest of the value in the log.
    EXPECT_EQ(HttpMaskSecrets("{\"sig\":{\"time\":\"Tue, 05 Mar\",\"objs\":[{\"auth\":\"x]}\"}]},\"n\":1}"),
              "{\"sig\":***,\"n\":1}");
    EXPECT_EQ(HttpMaskSecrets("{\"info\":{\"kss_accesskey\":\"AKEY1\",\"kss_bucket\":\"b\"}}"),
              "{\"info\":{\"kss_accesskey\":\"***\",\"kss_bucket\":\"b\"}}");
    // A plain string keeps its quotes around the ***, also when it is nested in another object.
    EXPECT_EQ(HttpMaskSecrets("{\"param\":{\"sigstring\":\"abc\"}}"), "{\"param\":{\"sigstring\":\"***\"}}");
}

// ---------------------------------------------------------------- the emulated services' own checks

namespace {

// Sends |request| to the server, ends the client's side (the server would
// keep an HTTP/1.1 connection open for the next request) and returns the
// whole reply.
std::string RawExchange(int port, const std::string& request) {
    // Failures are not reported separately: if the socket, the connection or the send fails, the
    // reply stays empty and the caller's comparison of the status line fails.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    // The request counts as sent when one send() took all its bytes, which holds for the short
    // texts used here. MSG_NOSIGNAL turns a closed connection into an error return instead of a
    // SIGPIPE that would end the test program.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        shutdown(fd, SHUT_WR);
        char buf[4096];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

}  // namespace

// The requests are written by hand because the SDK puts the current time into its own. Each has a
// signature that is right for its old date, so the date is the one thing left to refuse.
TEST_F(CssCommands, ServicesRefuseStaleDates) {
    const long long stale = static_cast<long long>(time(nullptr)) - 20 * 60;
    const std::string date = cloudsrv::HttpDate(stale, false);
    const std::string auth =
        cloudsrv::HmacSha1Base64(kCssCode, std::string(kDev) + "\ncss_list_stream\n" + date);
    const std::string body = "{\"uuid\":\"" + std::string(kDev) + "\",\"auth\":\"" + auth +
                             "\",\"cmd\":\"css_list_stream\",\"date\":\"" + date + "\",\"param\":{}}";
    const std::string self = "127.0.0.1:" + std::to_string(Port());
    // The GET has a body, so Content-Length must give its exact size; otherwise the server would
    // not know where the request ends.
    const std::string css =
        "GET /list HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-CN\r\nConnection: Keep-Alive\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nContent-Type: text/html\r\nCookie: \r\nHost: " + self +
        "\r\nUser-Agent: Moblie APP\r\n\r\n" + body;
    // Twelve characters cover "HTTP/1.1 " and the three-digit status. The command service answers
    // 400 to an old date, the object store below 403.
    EXPECT_EQ(RawExchange(Port(), css).substr(0, 12), "HTTP/1.1 400");
    EXPECT_EQ(Last("css").error, "date off the wall clock");

    srv->PutObject(Bucket(), "o", "x");
    const std::string get = "GET /o HTTP/1.1\r\nAuthorization: " + srv->Authorization(Bucket(), "o", date) +
                            "\r\nDate: " + date + "\r\nHost: " + Bucket() + ".127.0.0.1\r\n\r\n";
    EXPECT_EQ(RawExchange(Port(), get).substr(0, 12), "HTTP/1.1 403");
    EXPECT_EQ(Last("get").error, "Date");
    const std::string now = CssDateNow().c_str();
    // The same request with a current date succeeds, which shows that the refusal before it came
    // from the date and not from the hand-written headers.
    const std::string fresh = "GET /o HTTP/1.1\r\nAuthorization: " + srv->Authorization(Bucket(), "o", now) +
                              "\r\nDate: " + now + "\r\nHost: " + Bucket() + ".127.0.0.1\r\n\r\n";
    EXPECT_EQ(RawExchange(Port(), fresh).substr(0, 12), "HTTP/1.1 200");
}

// The file-storage server reads its dates with its own day names, a 30-
// character date cut by one.
TEST(CloudSrvDates, FileStorageDatesAsTheClientWritesThem) {
    long long t = 0;
    // The true flag selects the file-storage format. The expected time shows that the cut "GM" is
    // still read as UTC.
    EXPECT_TRUE(cloudsrv::ParseHttpDate("Tues, 05 Mar 2024 10:11:12 GM", true, &t));
    EXPECT_EQ(t, static_cast<long long>(Utc(2024, 3, 5, 10, 11, 12)));
    // The reader accepts just what the client writes: the full 30-character form is refused, and
    // so is the standard name Tue. Wednesday has the same text in both tables, so it passes uncut.
    EXPECT_FALSE(cloudsrv::ParseHttpDate("Tues, 05 Mar 2024 10:11:12 GMT", true, &t));
    EXPECT_FALSE(cloudsrv::ParseHttpDate("Tue, 05 Mar 2024 10:11:12 GMT", true, &t));
    EXPECT_TRUE(cloudsrv::ParseHttpDate("Wed, 06 Mar 2024 10:11:12 GMT", true, &t));
    EXPECT_TRUE(cloudsrv::ParseHttpDate("Tue, 05 Mar 2024 10:11:12 GMT", false, &t));
    // 5 March 2024 was a Tuesday, so a well-formed text with the wrong day is refused: the name is
    // checked against the date and not merely skipped.
    EXPECT_FALSE(cloudsrv::ParseHttpDate("Wed, 05 Mar 2024 10:11:12 GMT", false, &t));  // wrong day name
}
