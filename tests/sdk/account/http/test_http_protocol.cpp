// Request writing and reply parsing of CHttpProtocol, the request builders
// and the small reply helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpLogMask.h"
#include "sdk/account/http/HttpProtocol.h"
#include "sdk/runtime/XMD5.h"
#include "sdk/runtime/XSettings.h"
#include "support/TempDir.h"

namespace {

// The text is copied by its reported length and not up to a NUL, so binary bodies can be compared
// whole. A refused request becomes a marker that no real request equals.
std::string Request(CHttpProtocol& p) {
    int len = 0;
    const char* r = p.GetRequest(&len);
    return r ? std::string(r, static_cast<size_t>(len)) : std::string("<refused>");
}

std::string Md5(const std::string& s) {
    // An MD5 digest is 32 hex digits, and the last place is for the closing NUL.
    char out[33];
    MD5String(out, s.c_str(), 0);
    return out;
}

using support::ReadFile;

// Parses |reply| as the transports do: the buffer from the first byte, NUL after it.
int ParseAll(CHttpProtocol& p, const std::string& reply) {
    std::string buf = reply;
    // The buffer is gone when this returns, so whatever a test reads from p afterwards must be
    // held by p itself.
    return p.Parse(buf.c_str(), static_cast<int>(buf.size()));
}

}  // namespace

// ---------------------------------------------------------------- request writing

TEST(HttpRequest, BuildersWriteTheirFixedHeadersInNameOrder) {
    SZString t, k;
    struct Case {
        const char* name;
        std::unique_ptr<CHttpProtocol> req;
        std::string expected;
    };
    // The rows pin the whole text, so an added, lost or moved header fails. Port 0 is written as
    // 80 in the Host header, while the alarm centre keeps ":0" in its address and puts 80 only in
    // the Port header. The app requests leave the port out of Host.
    Case cases[] = {
        {"app api", std::unique_ptr<CHttpProtocol>(CreateAppApiRequest("acc.example", 8080)),
         "POST /api/app.php HTTP/1.1\r\nAccept: */*\r\nCache-Control: no-cache\r\nConnection: Keep-Alive\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nCookie: \r\nHost: acc.example\r\n"
         "User-Agent: Moblie APP\r\n\r\n"},
        {"app api token", std::unique_ptr<CHttpProtocol>(CreateAppApiTokenRequest("acc.example", 8080, t, k)),
         "POST /api/app.php HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-CN\r\nCache-Control: no-cache\r\n"
         "Connection: Keep-Alive\r\nContent-Type: application/x-www-form-urlencoded\r\nCookie: \r\n"
         "Host: acc.example\r\nUser-Agent: Moblie APP\r\n\r\n"},
        {"get", std::unique_ptr<CHttpProtocol>(CreateHttpGetRequest("H", 0, t, k)),
         "GET /p HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-CN\r\nConnection: Keep-Alive\r\nCookie: \r\n"
         "Host: H:80\r\nUser-Agent: Moblie APP\r\n\r\n"},
        {"post", std::unique_ptr<CHttpProtocol>(CreateHttpPostRequest("H", 81, t, k)),
         "POST /p HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-CN\r\nCache-Control: no-cache\r\n"
         "Connection: Keep-Alive\r\nCookie: \r\nHost: H:81\r\nUser-Agent: Moblie APP\r\n\r\n"},
        {"css sig", std::unique_ptr<CHttpProtocol>(CreateCssSigRequest("css", 9000, t, k)),
         "GET /sig HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-CN\r\nConnection: Keep-Alive\r\nCookie: "
         "\r\n"
         "Host: css:9000\r\nUser-Agent: Moblie APP\r\n\r\n"},
        {"css list", std::unique_ptr<CHttpProtocol>(CreateCssListRequest("css", 9000, t, k)),
         "GET /list HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-CN\r\nConnection: Keep-Alive\r\n"
         "Cookie: \r\nHost: css:9000\r\nUser-Agent: Moblie APP\r\n\r\n"},
        {"cloud get", std::unique_ptr<CHttpProtocol>(CreateCloudGetRequest("H", 0, t, k)),
         "GET /p HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-CN\r\nConnection: Keep-Alive\r\nCookie: \r\n"
         "Host: H:80\r\nUser-Agent: Moblie APP\r\n\r\n"},
        {"mi post", std::unique_ptr<CHttpProtocol>(CreateMiPostRequest("mi", 0, t, k)),
         "POST /p HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-CN\r\nHost: mi:80\r\n"
         "User-Agent: Moblie APP\r\n\r\n"},
        {"alarm centre, port 0", std::unique_ptr<CHttpProtocol>(CreateAlarmCenterRequest("alc", 0, t, k)),
         "POST http://alc:0/ HTTP/1.1\r\nAccept-Encoding: identity\r\nCSeq: 1\r\nHost: alc\r\nPort: "
         "80\r\n\r\n"},
        {"alarm centre", std::unique_ptr<CHttpProtocol>(CreateAlarmCenterRequest("alc", 6602, t, k)),
         "POST http://alc:6602/ HTTP/1.1\r\nAccept-Encoding: identity\r\nCSeq: 1\r\nHost: alc\r\nPort: "
         "6602\r\n\r\n"},
    };
    for (Case& c : cases) {
        // Builders that fix their own path, such as "/sig", keep it and the others get "/p". The
        // Host header was set by the builder and does not follow SetUrl: the "post" row still says
        // H:81 although 80 is passed here.
        if (std::string(c.req->GetPath()).empty()) c.req->SetUrl("/p", "H", 80);
        EXPECT_EQ(Request(*c.req), c.expected) << c.name;
    }
}

TEST(HttpRequest, HeadersFollowByteOrderOfTheirNames) {
    CHttpProtocol p;
    p.SetMethod("GET");
    p.SetUrl("/", "h", 1);
    // The names are given in the reverse of the expected order, so the output can only be right if
    // it is sorted. Upper case sorts before lower case, which puts CSeq ahead of Cache-Control.
    const char* names[] = {"User-Agent", "Port",          "Host", "Cookie",          "Content-Type",
                           "Connection", "Cache-Control", "CSeq", "Accept-Language", "Accept-Encoding",
                           "Accept"};
    for (const char* n : names) p.SetHeader(n, "v");
    p.SetHeader("Host", "last");   // set twice: written once, with the last value
    p.SetHeader("Port", nullptr);  // null removes
    EXPECT_EQ(Request(p),
              "GET / HTTP/1.1\r\nAccept: v\r\nAccept-Encoding: v\r\nAccept-Language: v\r\nCSeq: v\r\n"
              "Cache-Control: v\r\nConnection: v\r\nContent-Type: v\r\nCookie: v\r\nHost: last\r\n"
              "User-Agent: v\r\n\r\n");
}

TEST(HttpRequest, BodyKindsAddTheirLengthAndType) {
    CHttpProtocol get;
    get.SetMethod("GET");
    EXPECT_EQ(Request(get), "GET HTTP/1.1\r\n\r\n");  // no path: one blank; no body: no length

    // No method is set here or below, which makes the request a POST. Text content without a type
    // of its own is sent as text/html.
    CHttpProtocol text;
    text.SetUrl("/a", "h", 1);
    text.SetContent("data={}");
    EXPECT_EQ(Request(text),
              "POST /a HTTP/1.1\r\nContent-Length: 7\r\nContent-Type: text/html\r\n\r\ndata={}");

    CHttpProtocol typed;
    // A type set by the caller stays; text/html is only the fallback.
    typed.SetHeader("Content-Type", "application/json");
    typed.SetContent("{}");
    EXPECT_EQ(Request(typed),
              "POST HTTP/1.1\r\nContent-Length: 2\r\nContent-Type: application/json\r\n\r\n{}");

    CHttpProtocol bin;
    // A null buffer is refused even with a length, and the object can still be used afterwards.
    EXPECT_EQ(bin.SetBinaryContent(nullptr, 3), -1);
    // The NUL in the middle shows that the length given, 3, decides how much is sent.
    const char bytes[] = {'x', 0, 'y'};
    EXPECT_EQ(bin.SetBinaryContent(bytes, 3), 0);
    bin.SetUrl("/PrivateData", "relay", 6000);
    bin.SetHeaderInt("CSeq", 1);
    static const char kExpected[] =
        "POST /PrivateData HTTP/1.1\r\nCSeq: 1\r\nContent-Length: 3\r\n"
        "Content-Type: application/octet-stream\r\n\r\nx\0y";
    // The array size counts the NUL that closes the literal, so one is taken off; the NUL inside
    // the body remains part of the comparison.
    EXPECT_EQ(Request(bin), std::string(kExpected, sizeof kExpected - 1));
}

TEST(HttpRequest, FormOfOnePartAEqualsBHasLength139) {
    CHttpProtocol p;
    p.SetUrl("/up", "h", 1);
    p.SetHeader("Content-Type", "text/plain");  // replaced by the multipart type
    // The length of 139 is the delimiter line of 45 bytes, the part of 47 and the closing line of
    // 47. The boundary has 41 characters; the delimiter adds two dashes and CR LF, and the closing
    // line two dashes more.
    p.AddFormString(0, 0, "a", "b");
    // For a form the request text ends at the blank line. The parts are counted in Content-Length
    // but are not in this text.
    EXPECT_EQ(
        Request(p),
        "POST /up HTTP/1.1\r\nContent-Length: 139\r\n"
        "Content-Type: multipart/form-data; boundary=---------------------------30179124054131\r\n\r\n");
    EXPECT_EQ(std::string(p.GetPartDelimiter()), "-----------------------------30179124054131\r\n");
    EXPECT_EQ(std::string(p.GetCloseDelimiter()), "-----------------------------30179124054131--\r\n");
    // The cast holds because the only part was added by AddFormString.
    auto* part = static_cast<CFormStringData*>(p.GetFormParts()[0]);
    EXPECT_EQ(part->GetPartText(), "Content-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n");
    EXPECT_EQ(part->GetLength(), 47);
}

TEST(HttpRequest, TheFirstBuildIsCached) {
    CHttpProtocol p;
    p.SetUrl("/one", "h", 1);
    std::string first = Request(p);
    // This change comes too late: GetRequest keeps the text it built first. Everything must
    // therefore be set before the first call.
    p.SetUrl("/two", "h", 1);
    EXPECT_EQ(Request(p), first);
}

TEST(HttpRequest, QueryValuesAreEncodedWhereTheyWouldBreakTheRequest) {
    CHttpProtocol p;
    p.SetMethod("GET");
    p.SetUrl("/q", "h", 1);
    // A blank, "&", "+" and "#" would end or change the value, so they become %20, %26, %2B and
    // %23. The "=" is harmless in a value and stays, but in the name "n=m" it becomes %3D.
    p.SetParam("b", "x y&z=1+2#");
    // Percent signs pass through unchanged, so a value that is already encoded is not encoded
    // twice. The parameters are written in the order of their names, not in the order they were
    // set.
    p.SetParam("a", "%2Fkept/as-is");
    p.SetParam("n=m", "\xe4");
    p.SetParam("gone", "1");
    p.SetParam("gone", nullptr);
    EXPECT_EQ(Request(p), "GET /q?a=%2Fkept/as-is&b=x%20y%26z=1%2B2%23&n%3Dm=%E4 HTTP/1.1\r\n\r\n");
}

TEST(HttpRequest, LineBreaksInHeadTextsRefuseTheRequest) {
    struct Case {
        const char* what;
        void (*set)(CHttpProtocol&);
    };
    // Each case puts a line break into a different text of the head, where it would otherwise
    // begin a header line of its own. One refused text is enough to refuse the whole request.
    Case cases[] = {
        {"method", [](CHttpProtocol& p) { p.SetMethod("GET\r\nX: y"); }},
        {"path", [](CHttpProtocol& p) { p.SetUrl("/a\nb", "h", 1); }},
        {"query name", [](CHttpProtocol& p) { p.SetParam("a\r", "1"); }},
        {"query value", [](CHttpProtocol& p) { p.SetParam("a", "1\r\nHost: evil"); }},
        {"header name", [](CHttpProtocol& p) { p.SetHeader("X\n", "1"); }},
        {"header value", [](CHttpProtocol& p) { p.SetHeader("Cookie", "a\r\nSet: b"); }},
        {"form name", [](CHttpProtocol& p) { p.AddFormString(0, 0, "a\r\nX: y", "v"); }},
        {"form file name",
         [](CHttpProtocol& p) { p.AddFormFile(0, 0, "file", "a\n.jpg", "/nonexistent", "x"); }},
    };
    for (const Case& c : cases) {
        CHttpProtocol p;
        // The valid address comes first so that the path case can replace it.
        p.SetUrl("/", "h", 1);
        c.set(p);
        // Starting from 99 shows that a refusal really writes 0 to the length.
        int len = 99;
        EXPECT_EQ(p.GetRequest(&len), nullptr) << c.what;
        EXPECT_EQ(len, 0) << c.what;
        EXPECT_NE(std::string(p.GetRequestError()).find("CR or LF"), std::string::npos) << c.what;
    }
    // A line break in a form value is body content, not head.
    CHttpProtocol ok;
    ok.AddFormString(0, 0, "a", "line1\r\nline2");
    // The length pointer may be null when the caller does not need it.
    EXPECT_NE(ok.GetRequest(nullptr), nullptr);
}

// ---------------------------------------------------------------- form parts

TEST(HttpForm, FilePartTypeFollowsTheFileName) {
    // A known ending of the file name beats the type the caller gave, and for "a.jpg.mp4" the
    // video type wins. The ending is compared with its case, so "CLIP.MP4" keeps the given type,
    // and no type at all gives an empty string.
    struct Case {
        const char* fileName;
        const char* given;
        const char* sent;
    } cases[] = {
        {"clip.mp4", "image/jpeg", "video/mp4"},
        {"a.jpg.mp4", "x/y", "video/mp4"},
        {"pic.jpg", "video/mp4", "image/jpeg"},
        {"CLIP.MP4", "application/x", "application/x"},
        {"noext", nullptr, ""},
    };
    for (const Case& c : cases) {
        CFormFileData part(0, 0, "file", c.fileName, "/nonexistent", c.given);
        EXPECT_STREQ(part.GetContentType(), c.sent) << c.fileName;
    }
}

TEST(HttpForm, FilePartDeliversHeaderBytesAndCrLfInAnyPieceSize) {
    support::TempDir tmp;
    std::string dir = tmp.Path();
    std::string path = dir + "/f.bin";
    std::string content;
    // Steps of 7 run through all 256 byte values, so the content includes NUL, CR and LF.
    for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7);
    std::ofstream(path, std::ios::binary) << content;
    std::string header =
        "Content-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\nContent-Type: x/y\r\n\r\n";
    // The small sizes split the header and the closing CR LF between reads; 10000 is more than the
    // whole part, so one read takes it all.
    for (int piece : {1, 2, 7, 100, 1355, 1400, 10000}) {
        CFormFileData part(0, 0, "file", "f.bin", path.c_str(), "x/y");
        // Open returns the full length of the part: header, file content and the two bytes of the
        // closing CR LF.
        EXPECT_EQ(part.Open(), static_cast<int64_t>(header.size() + content.size() + 2));
        std::string got;
        std::vector<char> buf(static_cast<size_t>(piece));
        int n;
        while ((n = part.Read(buf.data(), piece)) > 0) got.append(buf.data(), static_cast<size_t>(n));
        // A clean end is 0, which tells it apart from the -1 of a failed read.
        EXPECT_EQ(n, 0);
        EXPECT_EQ(got, header + content + "\r\n") << piece;
        part.Close();
    }
    // A missing file: the header and the closing CR LF, as counted.
    CFormFileData missing(0, 0, "file", "m.jpg", (dir + "/missing").c_str(), "x");
    // The given type "x" gives way to image/jpeg because the name ends in ".jpg", even though
    // there is no such file.
    std::string mHeader =
        "Content-Disposition: form-data; name=\"file\"; filename=\"m.jpg\"\r\nContent-Type: "
        "image/jpeg\r\n\r\n";
    EXPECT_EQ(missing.Open(), static_cast<int64_t>(mHeader.size() + 2));
    char buf[4096];
    int n = missing.Read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), mHeader + "\r\n");
    // A file that shrinks after its length was counted fails instead of
    // sending fewer bytes than announced.
    CFormFileData shrinking(0, 0, "file", "f.bin", path.c_str(), "x/y");
    // Open counts 5000 bytes of content before the file is cut to 10.
    shrinking.Open();
    truncate(path.c_str(), 10);
    // The buffer is larger than the part, so a single read runs into the early end of the file.
    std::vector<char> big(100000);
    EXPECT_EQ(shrinking.Read(big.data(), static_cast<int>(big.size())), -1);
    shrinking.Close();
    unlink(path.c_str());
}

TEST(HttpForm, LongTextValuesAreSentWhole) {
    // The part comes to 3051 bytes, so a buffer of 1355 needs at least three reads and the value
    // is split between them.
    std::string value(3000, 'v');
    CFormStringData part(0, 0, "Policy", value.c_str());
    part.Open();
    std::string got;
    char buf[1355];
    int n;
    while ((n = part.Read(buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(got, "Content-Disposition: form-data; name=\"Policy\"\r\n\r\n" + value + "\r\n");
    // The length reported must equal the bytes delivered, or the Content-Length made from it would
    // not fit the body.
    EXPECT_EQ(static_cast<int64_t>(got.size()), part.GetLength());
}

// ---------------------------------------------------------------- reply parsing

TEST(HttpReply, FramingTable) {
    std::string many;
    // A reply may have at most 64 chunks with data; the closing chunk of size 0 does not count.
    // The second text has one chunk more and must be refused.
    for (int i = 0; i < 64; ++i) many += "1\r\nx\r\n";
    std::string chunked64 = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + many + "0\r\n\r\n";
    std::string chunked65 =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + many + "1\r\nx\r\n0\r\n\r\n";
    // Result 1 is a whole reply, 3 a body that needs more, 0 a header that needs more and -1 a
    // malformed reply. Status and body are compared only for result 1; in the other rows they are
    // not looked at.
    struct Case {
        const char* name;
        std::string reply;
        int result;
        int status;
        std::string body;
    } cases[] = {
        {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 1, 200, "hello"},
        {"lower case", "HTTP/1.1 201 Created\r\ncontent-length: 2\r\n\r\nok", 1, 201, "ok"},
        {"upper case, no blank", "HTTP/1.1 200 OK\r\nCONTENT-LENGTH:3\r\n\r\nabc", 1, 200, "abc"},
        {"body incomplete", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", 3, 200, ""},
        {"header incomplete", "HTTP/1.1 200 OK\r\nContent-Len", 0, 0, ""},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 12ab\r\n\r\n", -1, 0, ""},
        {"length over int", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", -1, 0, ""},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         1, 200, "abcde"},
        {"chunked, any case", "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n", 1,
         200, "z"},
        {"chunked without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", 3, 0,
         ""},
        {"chunk extension",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a;x=y\r\n" + std::string(26, 'q') +
             "\r\n0\r\n\r\n",
         1, 200, std::string(26, 'q')},
        {"chunk holding the end mark",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\n\r\n0\r\n\r\n\r\n0\r\n\r\n", 1, 200,
         "\r\n0\r\n\r\n"},
        {"trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\nX-T: 1\r\n\r\n", 1,
         200, "z"},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", -1,
         0, ""},
        {"chunk size overflow",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffff\r\nab\r\n0\r\n\r\n", -1, 0, ""},
        {"64 chunks", chunked64, 1, 200, std::string(64, 'x')},
        {"65 chunks", chunked65, -1, 0, ""},
        {"close-delimited waits", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\npart", 3, 200, ""},
        {"204 without length", "HTTP/1.1 204 No Content\r\n\r\n", 1, 204, ""},
        {"no blank line in 2048", std::string(2048, 'a'), 0, 0, ""},
        {"no blank line in 2049", std::string(2049, 'a'), -1, 0, ""},
    };
    for (const Case& c : cases) {
        CHttpProtocol p;
        int r = ParseAll(p, c.reply);
        EXPECT_EQ(r, c.result) << c.name;
        // Sizes are hexadecimal, so "1a" takes 26 bytes. The chunk of 7 bytes contains the very
        // text that ends a chunked body, which shows that data is skipped by its size and not
        // searched for the end mark.
        if (r == 1) {
            EXPECT_EQ(p.GetStatusCode(), c.status) << c.name;
            EXPECT_EQ(p.GetBody(), c.body) << c.name;
            // For a chunked reply this is the length of the joined data: chunks of 3 and 2 give 5.
            EXPECT_EQ(p.GetContentLength(), static_cast<int>(c.body.size())) << c.name;
            // GetContent is read as a C string, so the comparison goes only as far as the first
            // NUL.
            EXPECT_EQ(std::string(p.GetContent()), std::string(c.body.c_str())) << c.name;
        }
    }
}

TEST(HttpReply, CloseDelimitedBodyEndsWithTheConnection) {
    CHttpProtocol p;
    std::string reply = "HTTP/1.1 200 OK\r\n\r\nall of it";
    // With neither a length nor chunks, the parser cannot know that the body is over and asks for
    // more. Only ParseAtClose, given the same buffer from its first byte, may accept it.
    EXPECT_EQ(ParseAll(p, reply), 3);
    EXPECT_EQ(p.ParseAtClose(reply.c_str(), static_cast<int>(reply.size())), 1);
    EXPECT_EQ(p.GetBody(), "all of it");
    // A reply with a length that closes early is not complete.
    CHttpProtocol q;
    std::string cut = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc";
    // Three of ten announced bytes have arrived, and the close does not turn them into a whole
    // reply.
    EXPECT_EQ(q.ParseAtClose(cut.c_str(), static_cast<int>(cut.size())), 3);
}

TEST(HttpReply, BinaryBodyInModeZeroAndReplyBlock) {
    // The explicit count of 43, a header of 38 and a body of 5, keeps the literal from ending at
    // the NUL inside the body.
    std::string reply = std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab\0cd", 43);
    CHttpProtocol p;
    EXPECT_EQ(ParseAll(p, reply), 1);
    EXPECT_STREQ(p.GetContent(), "ab");
    EXPECT_EQ(p.GetContentLength(), 5);
    EXPECT_EQ(p.GetHeaderLength(), 38);
    // Without a receive mode set there is no block to hand over.
    EXPECT_EQ(p.TakeReplyData(), nullptr);

    CHttpProtocol m;
    m.SetRecvMode(2);
    EXPECT_EQ(ParseAll(m, reply), 1);
    // The block is the only copy kept: the body and its text read from it.
    EXPECT_EQ(m.GetBody(), std::string("ab\0cd", 5));
    EXPECT_STREQ(m.GetContent(), "ab");
    EXPECT_EQ(m.GetContentLength(), 5);
    XData* block = m.TakeReplyData();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block->m_pBuf, block->m_nLen), std::string("ab\0cd", 5));
    // The block can be taken once. It then belongs to the caller, who releases it.
    EXPECT_EQ(m.TakeReplyData(), nullptr);
    block->Release();
}

TEST(HttpReply, CheckHttpPacketFramesRelayMessages) {
    // The header length counts through the blank line: 17 + 13 + 2 gives 32 in the first row. A
    // message without a length has no body here, unlike in Parse, which waits for the close.
    struct Case {
        const char* name;
        std::string data;
        int result, header, body;
    } cases[] = {
        {"no length: complete at the blank line", "HTTP/1.1 200 OK\r\nDestUuid: x\r\n\r\nmore", 1, 32, 0},
        {"length", "POST / HTTP/1.1\r\ncontent-LENGTH: 4\r\n\r\nabcd", 1, 38, 4},
        {"length, incomplete", "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab", 2, 38, 4},
        {"two messages", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 200 OK\r\n\r\n", 1, 38, 1},
        {"chunked counts through the end mark",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", 1, 47, 11},
        {"chunked, incomplete", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n", 2, 47, 0},
        {"header incomplete", "HTTP/1.1 200", 0, -7, 0},
        {"2048 without blank line", std::string(2048, 'x'), 0, -7, 0},
        {"2049 without blank line", std::string(2049, 'x'), -1, -7, 0},
    };
    for (const Case& c : cases) {
        // The value -7 shows whether the outputs were written: they stay untouched until the blank
        // line has been found. After that, an incomplete body gives the announced length, or 0 if
        // it is chunked.
        int h = -7, b = -7;
        EXPECT_EQ(CHttpProtocol::CheckHttpPacket(c.data.c_str(), static_cast<int>(c.data.size()), &h, &b),
                  c.result)
            << c.name;
        EXPECT_EQ(h, c.header) << c.name;
        // The chunked body is counted as it came, with its size lines: 3 + 3 + 5 bytes make 11 for
        // a single byte of data.
        EXPECT_EQ(b, c.body) << c.name;
    }
}

// Checked again after every byte with the kept state, a message gives at
// each length what a fresh check gives; malformed chunks are found all the
// same, and state left from another message is not trusted.
TEST(HttpReply, CheckHttpPacketResumesWhereTheLastCheckStopped) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string replies[] = {
        head + "1\r\na\r\n10\r\n0123456789abcdef\r\n3;ext=1\r\nxyz\r\n0\r\nTrailer: t\r\n\r\nNEXT",
        head + "2\r\nab\r\nzz\r\n",   // malformed size line after a whole chunk
        head + "2\r\nabXX0\r\n\r\n",  // data not followed by CR LF
        "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcNEXT",
    };
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        // One state serves all lengths of a reply, while each fresh check starts from nothing and
        // gives the value to compare with.
        CHttpProtocol::SCheckState state;
        // Each step offers one more byte, as if the message arrived byte by byte, so every
        // possible place to stop and resume is tried.
        for (size_t n = 1; n <= reply.size(); ++n) {
            int h1 = -7, b1 = -7, h2 = -7, b2 = -7;
            const int fresh = CHttpProtocol::CheckHttpPacket(reply.data(), int(n), &h1, &b1);
            const int resumed = CHttpProtocol::CheckHttpPacket(reply.data(), int(n), &h2, &b2, &state);
            ASSERT_EQ(resumed, fresh) << n;
            ASSERT_EQ(h2, h1) << n;
            ASSERT_EQ(b2, b1) << n;
            // Only result 2, a body still incomplete, leaves a position worth resuming from.
            if (fresh != 2) state.Reset();  // taken or refused
        }
    }
    // A state from a longer body points past this one: the walk starts over.
    CHttpProtocol::SCheckState stale;
    // The whole reply is 58 bytes long, so position 500 cannot belong to it. Using it would read
    // past the end of the data.
    stale.chunkScan = 500;
    const std::string shortReply = head + "1\r\na\r\n0\r\n\r\n";
    int h = 0, b = 0;
    EXPECT_EQ(CHttpProtocol::CheckHttpPacket(shortReply.data(), int(shortReply.size()), &h, &b, &stale), 1);
    EXPECT_EQ(b, 11);
    std::string data;
    // JoinChunks takes only the body, so the header length is added to the start and b is the 11
    // bytes found above.
    EXPECT_TRUE(CHttpProtocol::JoinChunks(shortReply.data() + h, b, &data));
    EXPECT_EQ(data, "a");
    // Without the last line feed the closing chunk is not complete, and the body is refused.
    EXPECT_FALSE(CHttpProtocol::JoinChunks(shortReply.data() + h, b - 1, &data));
}

TEST(HttpReply, FindHeaderValue) {
    std::string head = "HTTP/1.1 200 OK\r\nETag: 12\r\nDestUuid:abc\r\n\r\n";
    SZString v("old");
    // The value is everything after the colon, including a leading blank, so "ETag: 12" gives "
    // 12" and "DestUuid:abc" gives "abc".
    EXPECT_EQ(CHttpProtocol::FindHeaderValue(head.c_str(), static_cast<int>(head.size()), "ETag", v), 0);
    EXPECT_STREQ(v.c_str(), " 12");
    EXPECT_EQ(CHttpProtocol::FindHeaderValue(head.c_str(), static_cast<int>(head.size()), "DestUuid", v), 0);
    EXPECT_STREQ(v.c_str(), "abc");
    EXPECT_EQ(CHttpProtocol::FindHeaderValue(head.c_str(), "ETag", v), 0);
    EXPECT_STREQ(v.c_str(), " 12");
    // Names are matched with their case. A name that is not found also empties the output, so an
    // old value cannot be taken for a new one.
    EXPECT_EQ(CHttpProtocol::FindHeaderValue(head.c_str(), static_cast<int>(head.size()), "etag", v), -3);
    EXPECT_STREQ(v.c_str(), "");
    EXPECT_EQ(CHttpProtocol::FindHeaderValue(head.c_str(), 0, "ETag", v), -1);
    EXPECT_EQ(CHttpProtocol::FindHeaderValue(nullptr, 5, "ETag", v), -1);
    // The header must be shorter than 1024 bytes: 1024 is refused as too long with -2, while 1023
    // is searched and ends in -3, not found.
    std::string big(1024, 'a');
    EXPECT_EQ(CHttpProtocol::FindHeaderValue(big.c_str(), 1024, "ETag", v), -2);
    EXPECT_EQ(CHttpProtocol::FindHeaderValue(big.c_str(), 1023, "ETag", v), -3);
}

TEST(HttpReply, NumberReaders) {
    EXPECT_EQ(CHttpProtocol::ParseNumber(nullptr), 0);
    EXPECT_EQ(CHttpProtocol::ParseNumber(""), 0);
    EXPECT_EQ(CHttpProtocol::ParseNumber("42abc"), 42);
    EXPECT_EQ(CHttpProtocol::ParseNumber(" 200 OK"), 200);
    // Characters ahead of the first digit are skipped, the minus sign among them, so the result is
    // 17. The search stops at a line break, which is why "x\r\n5" gives 0.
    EXPECT_EQ(CHttpProtocol::ParseNumber(": -17"), 17);
    EXPECT_EQ(CHttpProtocol::ParseNumber("x\r\n5"), 0);
    // A number too large for an int is held at the largest int instead of wrapping round.
    EXPECT_EQ(CHttpProtocol::ParseNumber("99999999999999"), 2147483647);
    EXPECT_EQ(CHttpProtocol::ParseHex("1a;ext"), 26);
    EXPECT_EQ(CHttpProtocol::ParseHex("FFff"), 65535);
    EXPECT_EQ(CHttpProtocol::ParseHex(""), 0);
    EXPECT_EQ(CHttpProtocol::ParseHex("7fffffff"), 2147483647);
    // Unlike ParseNumber, a hex value above 7fffffff is an error, so an oversized chunk cannot
    // pass as a large one.
    EXPECT_EQ(CHttpProtocol::ParseHex("80000000"), -1);
}

// ---------------------------------------------------------------- download mode

namespace {

// Feeds |reply| to a download in pieces of |piece| bytes the way the
// transports do: the buffer grows until the parser consumes it (result 2).
int FeedDownload(CHttpProtocol& p, const std::string& reply, size_t piece, bool closeAtEnd) {
    // Holds the bytes that the parser has not consumed yet. After any result but 2 they are
    // offered again together with the next piece.
    std::string buf;
    int r = 0;
    for (size_t off = 0; off < reply.size(); off += piece) {
        buf += reply.substr(off, piece);
        r = p.Parse(buf.c_str(), static_cast<int>(buf.size()));
        // An error or a whole reply ends the feeding, and the remaining pieces are not offered.
        if (r < 0 || r == 1) return r;
        if (r == 2) buf.clear();
    }
    // What is left may be empty here; the call then only reports that the connection has closed.
    if (closeAtEnd) r = p.ParseAtClose(buf.c_str(), static_cast<int>(buf.size()));
    return r;
}

}  // namespace

TEST(HttpDownload, EveryFramingWritesTheBodyWhateverThePieces) {
    support::TempDir tmp;
    std::string dir = tmp.Path();
    std::string path = dir + "/out.bin";
    std::string body;
    for (int i = 0; i < 3000; ++i) body += static_cast<char>((i * 31) & 0xff);
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The 3000 bytes make four chunks of 700 and one of 200, with the size lines "2bc" and "c8".
    for (size_t off = 0; off < body.size(); off += 700) {
        size_t n = std::min<size_t>(700, body.size() - off);
        char line[16];
        snprintf(line, sizeof line, "%zx\r\n", n);
        chunked += line + body.substr(off, n) + "\r\n";
    }
    chunked += "0\r\n\r\n";
    struct Case {
        const char* name;
        std::string reply;
        bool close;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + body, false},
        {"chunked", chunked, false},
        {"to close", "HTTP/1.1 200 OK\r\n\r\n" + body, true},
    };
    for (const Case& c : cases) {
        // Pieces of 1 and 3 bytes split the header, the size lines and the line breaks, while
        // 100000 delivers each reply at once.
        for (size_t piece : {1, 3, 64, 1000, 100000}) {
            CHttpProtocol p;
            p.SetDownloadFile(path.c_str());
            EXPECT_EQ(FeedDownload(p, c.reply, piece, c.close), 1) << c.name << " " << piece;
            EXPECT_EQ(ReadFile(path), body) << c.name << " " << piece;
            EXPECT_EQ(p.GetBytesWritten(), 3000) << c.name;
            EXPECT_EQ(p.GetContentLength(), 3000) << c.name;
            // The file is removed so that the next run cannot pass on what this one wrote.
            unlink(path.c_str());
        }
    }
}

TEST(HttpDownload, FailuresLeaveNoFalseSuccess) {
    support::TempDir tmp;
    std::string dir = tmp.Path();
    std::string path = dir + "/out.bin";
    // An error page is not written as the file.
    CHttpProtocol notFound;
    notFound.SetDownloadFile(path.c_str());
    EXPECT_EQ(ParseAll(notFound, "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"), -1);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    // A file that cannot be created.
    CHttpProtocol noDir;
    noDir.SetDownloadFile((dir + "/no/such/dir/f").c_str());
    // A target that cannot be written gives -2, apart from the -1 of a reply that is refused.
    EXPECT_EQ(ParseAll(noDir, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"), -2);
    // Cut short: more is still expected.
    CHttpProtocol cut;
    cut.SetDownloadFile(path.c_str());
    // The three body bytes were consumed, and 2 says that more are expected. It is not the 1 of a
    // whole reply, even though the connection has closed.
    EXPECT_EQ(FeedDownload(cut, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 5, true), 2);
    // ResetReply starts over from the first byte.
    cut.ResetReply();
    // The reset keeps the download target, so the same object writes to the same path without
    // being told again.
    EXPECT_EQ(ParseAll(cut, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nxy"), 1);
    EXPECT_EQ(ReadFile(path), "xy");
    unlink(path.c_str());
}

// The body goes to a temporary file beside the target and takes the
// target's name only when whole: a download cut short, dropped or refused
// leaves the folder as it was.
TEST(HttpDownload, OnlyAWholeBodyReachesTheTargetName) {
    support::TempDir tmp;
    const std::string path = tmp.File("pic.jpg");
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    // The first round has no file of that name and the second has an old one, which must stay
    // until a whole body replaces it.
    for (const bool oldFile : {false, true}) {
        SCOPED_TRACE(oldFile);
        if (oldFile) {
            ASSERT_TRUE(support::WriteFile(path, "old"));
        }
        // The folder listing would also show a leftover temporary file, which a check of the
        // target name alone would miss.
        const std::vector<std::string> before = support::ListDir(tmp.Path());
        {
            // Cut short, then dropped by its owner.
            CHttpProtocol cut;
            cut.SetDownloadFile(path.c_str());
            EXPECT_EQ(FeedDownload(cut, head + "abcde", 7, true), 2);
            EXPECT_EQ(support::ReadFile(path), oldFile ? "old" : "");
            EXPECT_EQ(support::FileExists(path), oldFile);
        }
        // The inner block has destroyed the request by now, so this shows that its destructor
        // removes the unfinished file.
        EXPECT_EQ(support::ListDir(tmp.Path()), before);
        {
            // Cut short, then tried again whole.
            CHttpProtocol retried;
            retried.SetDownloadFile(path.c_str());
            EXPECT_EQ(FeedDownload(retried, head + "abc", 100, true), 2);
            retried.ResetReply();
            // Here the request is still alive, so it is ResetReply itself that must remove the
            // unfinished file.
            EXPECT_EQ(support::ListDir(tmp.Path()), before);
            EXPECT_EQ(FeedDownload(retried, head + "0123456789", 4, false), 1);
            EXPECT_EQ(support::ReadFile(path), "0123456789");
            EXPECT_EQ(support::ListDir(tmp.Path()), std::vector<std::string>{"pic.jpg"});
        }
        {
            // A chunked body whose framing breaks half way.
            CHttpProtocol bad;
            bad.SetDownloadFile(path.c_str());
            // The chunk announces 3 bytes and "xyz" fills them, but "QQ" stands where CR LF must
            // follow.
            EXPECT_EQ(FeedDownload(bad, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nxyzQQ\r\n",
                                   5, false),
                      -1);
            // The content is still that of the retry above: a broken body does not touch the file
            // that is there.
            EXPECT_EQ(support::ReadFile(path), "0123456789");
            EXPECT_EQ(support::ListDir(tmp.Path()), std::vector<std::string>{"pic.jpg"});
        }
        // The next round must start without this file, so that its listing and its old text are
        // its own.
        unlink(path.c_str());
    }
}

// ---------------------------------------------------------------- helpers

TEST(HttpHelpers, GetJsonStrValue) {
    // One output serves all the calls, so each check shows that a success replaces what the call
    // before left.
    SZString v("untouched");
    EXPECT_EQ(GetJsonStrValue("{\"code\":10001,\"data\":\"x\"}", "code", v), 0);
    EXPECT_STREQ(v.c_str(), "10001");
    EXPECT_EQ(GetJsonStrValue("{\"code\":10001,\"data\":\"x\"}", "data", v), 0);
    EXPECT_STREQ(v.c_str(), "x");
    EXPECT_EQ(GetJsonStrValue("{\"n\":5}", "n", v), 0);
    EXPECT_STREQ(v.c_str(), "5");
    // The value ends at the first comma even between quotes, so "a,b" gives "a". Callers cannot
    // use this for texts that may contain commas.
    EXPECT_EQ(GetJsonStrValue("{\"msg\":\"a,b\"}", "msg", v), 0);
    EXPECT_STREQ(v.c_str(), "a");
    EXPECT_EQ(GetJsonStrValue("{\"e\":}", "e", v), 0);
    EXPECT_STREQ(v.c_str(), "");
    v = "kept";
    // A missing name returns -1 and leaves the output alone, so a default set beforehand survives.
    // FindHeaderValue differs here and empties it.
    EXPECT_EQ(GetJsonStrValue("{\"a\":1}", "b", v), -1);
    EXPECT_STREQ(v.c_str(), "kept");
}

TEST(HttpHelpers, ReplaceAll) {
    // Without the C escapes the text is http:\/\/h\/p \"q\", as JSON writes slashes and quotes.
    SZString s("http:\\/\\/h\\/p \\\"q\\\"");
    ReplaceAll(s, "\\/", "/");
    ReplaceAll(s, "\\\"", "\"");
    EXPECT_STREQ(s.c_str(), "http://h/p \"q\"");
    SZString grow("aXa");
    // If the new text holds the searched one, inserted text is not searched again; otherwise each
    // "a" would grow without end.
    ReplaceAll(grow, "a", "aa");  // holds the searched text: still ends
    EXPECT_STREQ(grow.c_str(), "aaXaa");
    SZString again("aab");
    // Here the replacement makes a new match: "aab" becomes "ab" and that becomes "b". A single
    // pass would stop at "ab".
    ReplaceAll(again, "ab", "b");  // searched again from the start
    EXPECT_STREQ(again.c_str(), "b");
}

TEST(HttpHelpers, TimeTokenMixesKeyAndTimeDigest) {
    SZString t, k;
    // A fixed time makes the token repeatable, so it can be worked out separately below.
    EXPECT_EQ(MakeTimeTokenAt(1700000000, t, k), 0);
    EXPECT_STREQ(t.c_str(), "1700000000");
    const SDeploySettings& cfg = DeploySettings();
    std::string d1 = Md5("1700000000");
    // The token is the MD5 of the key followed by 12 digits of the MD5 of the time text, taken
    // from timeTokenPos. That digest has 32 digits, so a position above 20 would give fewer than
    // 12.
    EXPECT_EQ(std::string(k.c_str()),
              Md5(cfg.timeTokenKey + d1.substr(static_cast<size_t>(cfg.timeTokenPos), 12)));
    EXPECT_EQ(cfg.timeTokenKey.size(), 13u);
    SZString now, tok;
    MakeTimeToken(now, tok);
    // The clock may move on between the two readings, so 2 seconds of difference are allowed.
    EXPECT_NEAR(atoll(now.c_str()), static_cast<long long>(time(nullptr)), 2);
}

TEST(HttpHelpers, LogMaskHidesSecrets) {
    // One text holds a query value, a header and JSON values, which end in different ways: at "&",
    // at the line break and at the closing quote. The escaped quote inside the pwd value must not
    // count as its end.
    std::string in =
        "POST /api?user=bob&password=hunter2&x=1 HTTP/1.1\r\nAuthCode: abc123\r\nHost: h\r\n\r\n"
        "data={\"pwd\":\"se\\\"cret\",\"name\":\"bob\",\"token\": \"t0k\"}";
    std::string out = HttpMaskSecrets(in);
    for (const char* secret : {"hunter2", "abc123", "se\\\"cret", "t0k"})
        EXPECT_EQ(out.find(secret), std::string::npos) << secret << "\n" << out;
    // The neighbours of a hidden value must stay readable, so masking too much fails as well.
    EXPECT_NE(out.find("user=bob"), std::string::npos);
    EXPECT_NE(out.find("password=***&x=1"), std::string::npos);
    EXPECT_NE(out.find("AuthCode: ***\r\n"), std::string::npos);
    EXPECT_NE(out.find("\"name\":\"bob\""), std::string::npos);
    // Verification codes of the account forms.
    EXPECT_EQ(HttpMaskSecrets("data={\"phone\":\"139\",\"ver_code\":\"246810\"}"),
              "data={\"phone\":\"139\",\"ver_code\":\"***\"}");
    // Encoded replies and digests go as a whole; plain words and numbers stay.
    std::string reply = "{\"code\":10001,\"data\":\"eyJhdXRoIjoiYWJjMTIzIiwic24iOiIxMjM0In0=\"}";
    EXPECT_EQ(HttpMaskSecrets(reply), "{\"code\":10001,\"data\":\"***\"}");
    // The long form type and the 20-digit number test the limit of the rule for encoded texts:
    // length alone must not hide them.
    std::string plain = "Content-Type: application/x-www-form-urlencoded\r\nTime: 17972366945771234567";
    EXPECT_EQ(HttpMaskSecrets(plain), plain);
    // The cloud services' auth codes, also inside a percent-encoded JSON reply.
    EXPECT_EQ(HttpMaskSecrets("{\"mac\":\"A1\",\"dss\":\"d-1\",\"p2p\":\"p-2\"}"),
              "{\"mac\":\"A1\",\"dss\":\"***\",\"p2p\":\"***\"}");
    // The output is the decoded text. The names to hide can be recognised only once the percent
    // codes are resolved, so the log shows plain JSON.
    EXPECT_EQ(HttpMaskSecrets("%7B%22code%22%3A2000%2C%22data%22%3A%5B%7B%22tps%22%3A%22t-code%22%7D%5D%7D"),
              "{\"code\":2000,\"data\":[{\"tps\":\"***\"}]}");
    // Auth codes that lead a path: HLS playlists and alarm pictures; a
    // download path without such a segment stays.
    EXPECT_EQ(HttpMaskSecrets("GET http://h:8082/download/pms-7/0123456789abcdef/42.jpeg HTTP/1.1"),
              "GET http://h:8082/download/***/0123456789abcdef/42.jpeg HTTP/1.1");
    EXPECT_EQ(HttpMaskSecrets("GET /hls/dss-1/0123456789abcdef/3.m3u8"),
              "GET /hls/***/0123456789abcdef/3.m3u8");
    // Nothing follows "download" here but the protocol version, which must not be taken for a
    // segment.
    EXPECT_EQ(HttpMaskSecrets("POST http://h:8083/download HTTP/1.1"),
              "POST http://h:8083/download HTTP/1.1");
}
