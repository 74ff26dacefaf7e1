// Square, sharing and album requests and the product check against the
// emulated square server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "sdk/account/SquareRequests.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/account/http/RequestSign.h"
#include "sdk/runtime/XTextCodec.h"
#include "support/LogLines.h"
#include "support/Recorder.h"
#include "support/TempDir.h"
#include "tests/peers/httppeer/HttpPeer.h"
#include "tests/sdk/account/websrv_test_util.h"

using namespace account_test;

namespace {

// The square user, percent-encoded by the caller as the account server does.
const char kSqUser[] = "ann@x.org";
// The lambdas in Cases() capture a raw pointer into this string, so it has to stay at namespace
// scope and unchanged while the tests run.
const std::string kEnc = UrlEncode(kSqUser);

using Call = std::function<int(const char* h, int p, SZString& out)>;

// One row holds a call and what it must send and return.
// EveryCallSendsItsArgumentsAndPartsAndMapsItsCodes runs each row four times: success, failing
// code, reply without a code, empty reply.
struct SCase {
    const char* code;
    // Wraps calls with different signatures into one shape; the output string comes last and
    // receives what the call hands back.
    Call call;
    // The order is that of the request path, which can differ from the parameter order of the
    // call.
    std::vector<std::string> args;  // decoded, before the time and the signature
    // Empty for a request that carries no parts. The order counts, as the text is compared whole
    // with the result of Parts().
    std::string parts;              // "name=value,..."
    // "data" and "url" name the one member handed back, whatever the code. "decoded" is the whole
    // reply text, also whatever the code. "url+decoded" is the whole reply on success and the
    // "url" member on failure.
    const char* handBack;           // "data", "url", "decoded", "url+decoded"
    // A failing code is returned as -(base + code - 10000): with base 210700, code 10037 gives
    // -210737. A reply without a code gives -base.
    int base;
};

std::vector<SCase> Cases() {
    const char* u = kEnc.c_str();
    return {
        {"v925",
         [u](const char* h, int p, SZString& o) { return GetPublicDevList(h, p, u, "pw", o); },
         {kSqUser},
         "",
         "decoded",
         210700},
        {"v926",
         [u](const char* h, int p, SZString& o) { return GetShareDevList(h, p, u, "pw", o); },
         {kSqUser},
         "",
         "decoded",
         210800},
        {"v927",
         [u](const char* h, int p, SZString& o) {
             // The serial is passed raw and the title already encoded, yet both must arrive
             // decoded. The call therefore encodes the serial itself and sends the title as it is;
             // encoding the title again would make it arrive as "my%20cam".
             return SetDevPublic(h, p, u, "pw", "S/1 &2", "my%20cam", o);
         },
         {kSqUser, "S/1 &2", "my cam"},
         "",
         "url",
         210900},
        {"v928",
         [u](const char* h, int p, SZString& o) { return ShareDevVideo(h, p, u, "pw", "SER", "t%26x", o); },
         {kSqUser, "SER", "t&x"},
         "",
         "url",
         211000},
        {"v929",
         [u](const char* h, int p, SZString& o) { return CancelDevPublic(h, p, u, "pw", "SER", o); },
         {kSqUser, "SER"},
         "",
         "data",
         211100},
        {"v930",
         [u](const char* h, int p, SZString& o) { return CancelShareDevVideo(h, p, u, "pw", "SER", o); },
         {kSqUser, "SER"},
         "",
         "data",
         211200},
        {"v931",
         [u](const char* h, int p, SZString& o) { return AS_DevRegister(h, p, u, "pw", "SER", o); },
         {kSqUser, "SER"},
         "",
         "data",
         211300},
        {"v932",
         [](const char* h, int p, SZString& o) {
             // Unlike most rows, this one passes the user unencoded. The text goes in raw as well,
             // and its '&' would split the path arguments if the call did not encode it. On the
             // path the text comes before the item id, the reverse of the parameter order.
             return AS_SendComment(h, p, kSqUser, "pw", "ITEM-1", "nice & fine?", o);
         },
         {kSqUser, "nice & fine?", "ITEM-1"},
         "",
         "data",
         211400},
        {"v933",
         [](const char* h, int p, SZString& o) { return AS_GetCommentList(h, p, "ITEM #1", 3, o); },
         {"ITEM #1", "3"},
         "",
         "decoded",
         211500},
        {"v934",
         [](const char* h, int p, SZString& o) { return AS_GetDevInfo(h, p, "SER", o); },
         {"SER"},
         "",
         "url+decoded",
         211600},
        {"v936",
         [u](const char* h, int p, SZString& o) { return AS_GetShortVideoList(h, p, u, "pw", o); },
         {kSqUser},
         "",
         "decoded",
         211800},
        {"v937",
         [u](const char* h, int p, SZString& o) {
             // The video id travels as the part po.id, so the path holds the user alone. The '&'
             // in the title checks that a part's value arrives unchanged.
             return AS_EditShortVideoInfo(h, p, u, "pw", "VID", "Ti&tle", "De", "ST", o, 0, 0);
         },
         {kSqUser},
         "po.id=VID,po.title=Ti&tle,po.description=De,po.style=ST",
         "decoded",
         211900},
        {"v938",
         [u](const char* h, int p, SZString& o) { return AS_DeleteShortVideo(h, p, u, "pw", "VID", o); },
         {kSqUser, "VID"},
         "",
         "decoded",
         212000},
        {"v939",
         [u](const char* h, int p, SZString& o) { return AS_SelectDevAuthCode(h, p, u, "pw", "SER", o); },
         {kSqUser, "SER"},
         "",
         "decoded",
         212100},
        {"p825",
         [u](const char* h, int p, SZString& o) { return AS_GetUserPhotosList(h, p, u, "pw", 2, o); },
         {kSqUser, "2"},
         "",
         "decoded",
         212200},
        {"p826",
         [u](const char* h, int p, SZString& o) {
             return AS_CreateUserPhotos(h, p, u, "pw", "N", "L", "D", "ST", o, 0, 0);
         },
         {kSqUser},
         "po.name=N,po.location=L,po.description=D,po.style=ST",
         "decoded",
         212300},
        {"p828",
         [u](const char* h, int p, SZString& o) {
             // The picture id goes into the path and the album id into the part po.categoryId. The
             // parts carry the description before the location, although the call takes them the
             // other way round.
             return AS_EditPhotoInfo(h, p, u, "pw", "ALB", "PIC", "T", "L", "D", o, 0, 0);
         },
         {kSqUser, "PIC"},
         "po.categoryId=ALB,po.title=T,po.description=D,po.location=L",
         "decoded",
         212500},
        {"p829",
         [u](const char* h, int p, SZString& o) { return AS_GetPhotoList(h, p, u, "pw", "ALB", 4, o); },
         {kSqUser, "ALB", "4"},
         "",
         "decoded",
         212600},
        {"p830",
         [u](const char* h, int p, SZString& o) { return AS_DeletePhoto(h, p, u, "pw", "PIC", o); },
         {kSqUser, "PIC"},
         "",
         "decoded",
         212700},
        {"p831",
         [u](const char* h, int p, SZString& o) { return AS_DeletePhotos(h, p, u, "pw", "P1,P2", o); },
         {kSqUser, "P1,P2"},
         "",
         "decoded",
         212800},
        {"p832",
         [u](const char* h, int p, SZString& o) {
             // The album id is the path argument here and the four texts are parts. The base of
             // this row, 213900, does not continue the steps of 100 seen in the rows before it, so
             // it can't be derived from its neighbours.
             return AS_EditUserPhotos(h, p, u, "pw", "N", "L", "D", "ST", "ALB", o, 0, 0);
         },
         {kSqUser, "ALB"},
         "po.name=N,po.location=L,po.description=D,po.style=ST",
         "decoded",
         213900},
    };
}

// Joins the parts in the order they arrived, for example "po.name=N,po.location=L", so that
// comparing the text checks names, values and order at once.
std::string Parts(const websrv::Entry& e) {
    std::string out;
    for (const auto& p : e.parts) out += (out.empty() ? "" : ",") + p.first + "=" + p.second;
    return out;
}

const char kMembers[] = "\"data\":\"D-val\",\"url\":\"U-val\"";
// The complete success reply, {"code":10001,"data":"D-val","url":"U-val"}, which "decoded" calls
// must hand back unchanged.
const std::string kDecoded = std::string("{\"code\":10001,") + kMembers + "}";

}  // namespace

class SquareRequests : public WebServerTest {};

TEST_F(SquareRequests, EveryCallSendsItsArgumentsAndPartsAndMapsItsCodes) {
    for (const SCase& c : Cases()) {
        SCOPED_TRACE(c.code);
        websrv::Scripted ok;
        ok.members = kMembers;
        // The reply has to be scripted before the call that is to receive it; the three further
        // exchanges below do the same.
        srv->Script(c.code, ok);
        SZString out;
        EXPECT_EQ(c.call(Host().c_str(), Port(), out), 0);
        websrv::Entry e = Last(c.code);
        // The two extra arguments are the time and the signature. This must be an ASSERT, because
        // the next line steps back two from the end, which is invalid on a shorter list.
        ASSERT_EQ(e.args.size(), c.args.size() + 2) << e.line;
        EXPECT_EQ(std::vector<std::string>(e.args.begin(), e.args.end() - 2), c.args);
        EXPECT_EQ(Parts(e), c.parts);
        const bool pathOnly = std::string(c.code) == "v927" || std::string(c.code) == "v928";
        EXPECT_EQ(e.line.find(" /webservice/") != std::string::npos, pathOnly) << e.line;
        const std::string h = c.handBack;
        // On success "url+decoded" takes the last branch, like "decoded"; the two differ only in
        // the failing exchange below.
        const std::string want = h == "data" ? "D-val" : h == "url" ? "U-val" : kDecoded;
        EXPECT_EQ(std::string(out.c_str()), want);

        websrv::Scripted failed;
        failed.code = 10037;
        failed.members = kMembers;
        srv->Script(c.code, failed);
        SZString out2;
        EXPECT_EQ(c.call(Host().c_str(), Port(), out2), -37 - c.base);
        // The output is written whatever the code; a decoded-only-on-success
        // call keeps its "url".
        const std::string want2 = h == "data"          ? "D-val"
                                  : h == "url"         ? "U-val"
                                  : h == "url+decoded" ? "U-val"
                                                       : std::string("{\"code\":10037,") + kMembers + "}";
        EXPECT_EQ(std::string(out2.c_str()), want2);

        // With no code in the reply the result is -base alone, such as -210700 for v925.
        websrv::Scripted none;
        none.noCode = true;
        srv->Script(c.code, none);
        EXPECT_EQ(c.call(Host().c_str(), Port(), out2), -c.base);
        websrv::Scripted empty;
        empty.raw = true;
        srv->Script(c.code, empty);
        // The output starts with a text of its own so that an empty reply can be seen to leave it
        // untouched, unlike the failing code above, which overwrites it.
        SZString out3("kept");
        EXPECT_EQ(c.call(Host().c_str(), Port(), out3), -99993);
        EXPECT_STREQ(out3.c_str(), "kept");
    }
    // Errors are gathered over the whole loop, so one check at the end covers every row.
    ExpectAccepted();
}

// Codes from 20001 up don't follow the usual mapping: for v927 it would turn 20001 into -220901,
// but the call must return -210902, the same result as for 10002.
TEST_F(SquareRequests, SpecialCodesOfPublishingAndSharing) {
    const char* u = kEnc.c_str();
    SZString out;
    // The first element names std::pair so that the list's type can be deduced; the bare braces
    // after it then convert to that type.
    for (auto [code, want] : {std::pair{20001, -210902}, {10002, -210902}, {20002, -210902}}) {
        websrv::Scripted s;
        s.code = code;
        srv->Script("v927", s);
        EXPECT_EQ(SetDevPublic(Host().c_str(), Port(), u, "pw", "SER", "t", out), want) << code;
    }
    websrv::Scripted s;
    s.code = 20001;
    srv->Script("v928", s);
    EXPECT_EQ(ShareDevVideo(Host().c_str(), Port(), u, "pw", "SER", "t", out), -211002);
    // This one follows the usual mapping: 212100 + 10002 - 10000 = 212102, negated.
    s.code = 10002;
    srv->Script("v939", s);
    EXPECT_EQ(AS_SelectDevAuthCode(Host().c_str(), Port(), u, "pw", "SER", out), -212102);
    // A success without members: nothing to hand back.
    s.code = 10001;
    // The same bare reply gives two different outputs: a "data" call finds no member and hands
    // back an empty string with result 0, while the v925 call below hands back the whole text.
    srv->Script("v929", s);
    SZString empty;
    EXPECT_EQ(CancelDevPublic(Host().c_str(), Port(), u, "pw", "SER", empty), 0);
    EXPECT_STREQ(empty.c_str(), "");
    srv->Script("v925", s);
    EXPECT_EQ(GetPublicDevList(Host().c_str(), Port(), u, "pw", empty), 0);
    EXPECT_STREQ(empty.c_str(), "{\"code\":10001}");
    ExpectAccepted();
}

TEST_F(SquareRequests, DeviceInfoHandsBackTheUrlOrTheWholeReply) {
    // Nothing is scripted for the first call, so the emulated server answers from its own record
    // of this device.
    srv->RegisterSquareDevice("SER");
    SZString out;
    EXPECT_EQ(AS_GetDevInfo(Host().c_str(), Port(), "SER", out), 0);
    // The reply as sent, before unescaping.
    EXPECT_STREQ(out.c_str(),
                 "{\"code\":10001,\"url\":\"rtsp:\\/\\/127.0.0.1\\/SER\",\"data\":{\"serial\":\"SER\"}}");
    websrv::Scripted s;
    s.code = 10003;
    // The slashes are escaped in the reply but not in the expected output: a single member is
    // handed back unescaped, whereas the whole reply above keeps its backslashes.
    s.members = "\"url\":\"rtsp:\\/\\/h\\/x\"";
    srv->Script("v934", s);
    SZString out2;
    EXPECT_EQ(AS_GetDevInfo(Host().c_str(), Port(), "SER", out2), -211603);
    EXPECT_STREQ(out2.c_str(), "rtsp://h/x");
    ExpectAccepted();
}

// Runs on the state the emulated server keeps between requests, so the order of the calls matters:
// both the code query and the publishing fail until AS_DevRegister has made the serial known.
TEST_F(SquareRequests, PublishAfterRegisteringTheDevice) {
    const char* u = kEnc.c_str();
    SZString out;
    EXPECT_EQ(AS_SelectDevAuthCode(Host().c_str(), Port(), u, "pw", "CAM-9", out), -212102);
    EXPECT_EQ(SetDevPublic(Host().c_str(), Port(), u, "pw", "CAM-9", "hello", out), -210902);
    EXPECT_EQ(AS_DevRegister(Host().c_str(), Port(), u, "pw", "CAM-9", out), 0);
    SZString url;
    EXPECT_EQ(SetDevPublic(Host().c_str(), Port(), u, "pw", "CAM-9", "hello", url), 0);
    EXPECT_STREQ(url.c_str(), "http://127.0.0.1/live/CAM-9");
    SZString list;
    EXPECT_EQ(GetPublicDevList(Host().c_str(), Port(), u, "pw", list), 0);
    EXPECT_NE(std::string(list.c_str()).find("\"serial\":\"CAM-9\""), std::string::npos);
    SZString data;
    EXPECT_EQ(CancelDevPublic(Host().c_str(), Port(), u, "pw", "CAM-9", data), 0);
    EXPECT_STREQ(data.c_str(), "withdrawn");
    ExpectAccepted();
}

TEST_F(SquareRequests, UploadSendsThePictureAsTheFourthPartWithProgress) {
    // Created before the upload so that it can collect the progress messages sent while the upload
    // runs.
    support::ResultSink sink;
    support::TempDir dir;
    std::string picture(300000, '\0');
    // As 7 and 256 have no common factor, the pattern passes through all 256 byte values. The
    // first zero byte is at index 219 (219 * 7 + 3 = 1536 = 6 * 256), so code that treated the
    // picture as a C string would cut it there.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7 + 3);
    ASSERT_TRUE(support::WriteFile(dir.File("shot 1.jpg"), picture));
    const char* u = kEnc.c_str();
    SZString album;
    ASSERT_EQ(AS_CreateUserPhotos(Host().c_str(), Port(), u, "pw", "Trip", "Oslo", "D", "1", album, 0, 0), 0);
    std::smatch m;
    // The match results point into the searched string, so it needs a named variable that outlives
    // them, not a temporary.
    std::string albumReply = album.c_str();
    ASSERT_TRUE(std::regex_search(albumReply, m, std::regex("\"id\":\"([0-9]+)\"")));
    const std::string albumId = m[1];

    SZString out;
    const int kTarget = 0x10203, kTag = 77;
    EXPECT_EQ(AS_UpLoadPhoto(Host().c_str(), Port(), u, "pw", albumId.c_str(), "T", "L", "D",
                             dir.File("shot 1.jpg").c_str(), 1, out, kTarget, kTag),
              0);
    websrv::Entry e = Last("p827");
    ASSERT_EQ(e.parts.size(), 5u);
    EXPECT_EQ(e.parts[0].first, "po.title");
    EXPECT_EQ(e.parts[1].first, "po.description");
    EXPECT_EQ(e.parts[2].first, "po.location");
    EXPECT_EQ(e.parts[3].first, "file");
    EXPECT_EQ(e.partFiles[3], "shot 1.jpg");
    // A plain truth check keeps a mismatch from printing two strings of 300000 bytes.
    EXPECT_TRUE(e.parts[3].second == picture);
    EXPECT_EQ(e.parts[4], (std::pair<std::string, std::string>("coverPic", "1")));
    // Argument 0 is the user; the album id follows it in the path.
    EXPECT_EQ(e.args[1], albumId);
    // Waits for the message that reports 100 before the loop below looks at what was collected.
    ASSERT_TRUE(sink.WaitFor(
        [](const support::SGot& g) { return g.id == EMSG_SYS_UPLOAD_PHOTO && g.param1 == 100; }));
    // Each message must carry the target and the tag given to the call, since a receiver has
    // nothing else here to match progress to its upload.
    for (const support::SGot& g : sink.Got()) {
        EXPECT_EQ(g.hWnd, kTarget);
        EXPECT_EQ(g.seq, kTag);
    }
    SZString photos;
    EXPECT_EQ(AS_GetPhotoList(Host().c_str(), Port(), u, "pw", albumId.c_str(), 1, photos), 0);
    // The list's "data" is a text that holds the records.
    EXPECT_NE(std::string(photos.c_str()).find("\\\"size\\\":300000"), std::string::npos) << photos.c_str();

    // Cover flag 2 sends "0"; a path without '/' is its own file name.
    char cwd[4096];
    // The working directory belongs to the whole process, so it is saved first and restored before
    // the upload's result is checked; a failed check then can't leave later tests in the temporary
    // directory.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    int r = AS_UpLoadPhoto(Host().c_str(), Port(), u, "pw", albumId.c_str(), "T", "L", "D", "shot 1.jpg", 2,
                           out, kTarget, kTag);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(r, 0);
    e = Last("p827");
    EXPECT_EQ(e.partFiles[3], "shot 1.jpg");
    EXPECT_EQ(e.parts[4].second, "0");
    ExpectAccepted();
}

// AS_CheckDeviceReal takes no host or port: it reads them from the deploy settings, which the
// fixture has pointed at the emulated server. An unknown code gives plain -1, without a base.
TEST_F(SquareRequests, ProductCheck) {
    // The '&' and '=' would break the code apart in a request if the call did not encode it.
    srv->AddProductCode("PC-1&x=2");
    SZString out;
    EXPECT_EQ(AS_CheckDeviceReal("PC-1&x=2", out), 0);
    EXPECT_STREQ(out.c_str(), "{\"result\":\"genuine\"}");
    SZString none;
    EXPECT_EQ(AS_CheckDeviceReal("PC-2", none), -1);
    EXPECT_STREQ(none.c_str(), "");
    ExpectAccepted();
    ClosedPort closed;
    // Changed after ExpectAccepted, as nothing reaches the server from here on; TearDown puts the
    // setting back. A refused connection gives -99993, the same result as an empty reply.
    DeploySettings().productCheckPort = closed.Port();
    EXPECT_EQ(AS_CheckDeviceReal("PC-1", none), -99993);
}

TEST_F(SquareRequests, LogsShowNoSignatures) {
    support::LogLines logs;
    SZString out;
    EXPECT_EQ(GetPublicDevList(Host().c_str(), Port(), kEnc.c_str(), "pw", out), 0);
    // Proves that the request was logged at all; without it the loop below would also pass on an
    // empty log.
    ASSERT_TRUE(logs.WaitFor("[v925][code:10001]"));
    // The signature is the last path argument.
    std::string sig = Last("v925").args.back();
    logs.Sync();
    for (const std::string& l : logs.Lines()) EXPECT_EQ(l.find(sig), std::string::npos) << l;
}

// Talks to a bare HTTP peer that keeps the raw request text, because exact header order and
// spacing can't be seen in the parsed entries of the emulated web server.
TEST(SquareRequestBytes, PublishingCarriesThePathAloneOthersTheWholeUrl) {
    httppeer::HttpPeer peer;
    peer.SetDefault(httppeer::Reply::ContentLength(200, "eyJjb2RlIjoxMDAwMX0="));  // {"code":10001}
    SZString out;
    EXPECT_EQ(SetDevPublic("127.0.0.1", peer.Port(), "bob", "pw", "S1", "t%20x", out), 0);
    EXPECT_EQ(CancelDevPublic("127.0.0.1", peer.Port(), "bob", "pw", "S1", out), 0);
    ASSERT_TRUE(peer.WaitRequests(2));
    const std::string port = std::to_string(peer.Port());
    std::vector<std::string> got = peer.Requests();
    for (size_t i = 0; i < 2; ++i) {
        std::smatch m;
        // The time comes from the clock and can't be known beforehand, so it is read out of the
        // request and the signature is worked out again from it.
        ASSERT_TRUE(std::regex_search(got[i], m, std::regex("&([0-9]+)&([0-9a-f]{32}) HTTP")));
        SZString sig;
        // Only the user name is signed, together with the time; the serial and the title don't
        // enter the signature.
        Get_EncryptStrAt("bob", sig, std::stoll(m[1]));
        const std::string tail = "&" + m[1].str() + "&" + sig.c_str() + " HTTP/1.1\r\n";
        // Request 0 is the publishing call, with the path alone and the title's "%20" as the
        // caller wrote it. Request 1 carries the absolute URL.
        const std::string head = i == 0 ? "GET /webservice/v927/bob&S1&t%20x" + tail
                                        : "GET http://127.0.0.1:" + port + "/webservice/v929/bob&S1" + tail;
        EXPECT_EQ(got[i], head +
                              "Accept: */*\r\n"
                              "Accept-Language: zh-CN\r\n"
                              "Connection: Keep-Alive\r\n"
                              "Cookie: \r\n"
                              "Host: 127.0.0.1:" +
                              port +
                              "\r\n"
                              "User-Agent: Moblie APP\r\n"
                              "\r\n");
    }
}
