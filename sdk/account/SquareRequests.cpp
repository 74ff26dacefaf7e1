/*
 * Turns square, sharing and album operations into blocking web-service calls that share one code
 * path. Each exported function but the last picks a constant row describing its call, prepares the
 * arguments and hands over to WebCall, directly or through UserCall. WebCall signs, builds the
 * request target, adds form parts, talks to the server, decodes the reply and maps the server code
 * to a result. Nothing is kept between calls: the rows are constant and each call builds its own
 * request. AS_CheckDeviceReal goes its own way, unsigned and judged by the HTTP status.
 */
#include "sdk/account/SquareRequests.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/account/WebReqUtil.h"
#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/RequestSign.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"

namespace {

const char kTag[] = "SDK_LOG";
constexpr int kCodeOk = 10001;

// Selects what WebCall stores in the output. The choice is acted on before the server code is
// turned into a result, so a call that returns an error can still fill the output.
enum class HandBack { kData, kUrl, kDecoded, kUrlThenDecoded };

struct SPart {
    const char* name;
    std::string value;
};

// How one call is made.
struct SCall {
    const char* code;
    bool post;
    bool pathOnly;  // the request line carries the path alone
    bool unescape;  // read code and "url" from the unescaped reply
    int urlSize;    // buffer of the request target, terminator included
    HandBack handBack;
    // Start of the call's block of results. Only the last two digits of a server code count: with
    // base 210700, code 10002 gives -210702 and 10102 gives the same. The bases in the table lie
    // at least 100 apart, which keeps the blocks distinct for non-negative codes.
    int base;
    int code20001;  // result for server code 20001 (0: the formula)
};

std::string Encoded(const char* text) {
    return webreq::UriEncode(text);
}

std::string Decimal(int v) {
    return std::to_string(v);
}

// The file name of a path: the text after its last '/'.
const char* BaseName(const char* path) {
    // "/sd/a.jpg" gives "a.jpg", a path without '/' is returned whole, and one ending in '/' gives
    // an empty name. The result points into the given path, which must not be null.
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

struct SFile {
    const char* path = nullptr;
    const char* cover = "0";
};

// Runs one exchange from signing to result. The signed text is separate from the arguments because
// some calls sign a raw text but send its percent-encoded form. The arguments must already be
// encoded, since they are joined as they are. A null file means no file part, and target and tag
// matter only when parts are added.
int WebCall(const SCall& call, const char* host, int port, const std::string& toSign,
            const std::vector<std::string>& args, const std::vector<SPart>& parts, const SFile* file,
            SZString& out, int target = 0, int tag = 0) {
    SZString time, token;
    CAutoRelease<CHttpProtocol> req(call.post ? CreateHttpPostRequest(host, port, time, token)
                                              : CreateHttpGetRequest(host, port, time, token));
    SZString signature;
    // The returned time has to stand in the path beside the signature made with it, so both come
    // from this one call.
    long long ms = Get_EncryptStr(toSign.c_str(), signature);
    std::string path = std::string("/webservice/") + call.code + "/";
    // With "bob" and "a%20b" for v929 the path becomes "/webservice/v929/bob&a%20b&"; the next
    // line adds the time, another '&' and the signature.
    for (const std::string& a : args) path += a + "&";
    path += std::to_string(ms) + "&" + signature.c_str();
    std::vector<char> buf(static_cast<size_t>(call.urlSize));
    if (call.pathOnly)
        snprintf(buf.data(), buf.size(), "%s", path.c_str());
    else
        snprintf(buf.data(), buf.size(), "http://%s:%d%s", host ? host : "", port, path.c_str());
    req->SetUrl(buf.data(), host, port);
    XLog(XLOG_TRACE, 0, kTag, "[%s][url:%s]\n", call.code, webreq::Masked(buf.data()).c_str());

    for (const SPart& p : parts) req->AddFormString(target, tag, p.name, p.value.c_str());
    // The file follows the strings. p827 passes three of them, which makes the picture the fourth
    // part, the one whose progress is reported; another string there would move it.
    if (file != nullptr) {
        req->AddFormFile(target, tag, "file", BaseName(file->path), file->path, "image/jpeg");
        req->AddFormString(target, tag, "coverPic", file->cover);
    }

    int r = webreq::Talk(req.get());
    if (r != 0) {
        XLog(XLOG_TRACE, 0, kTag, "[%s] failed[%d]\n", call.code, r);
        return r;
    }
    std::string decoded;
    if (!webreq::DecodeReply(req.get(), &decoded)) return webreq::kEmptyReply;
    SZString text = decoded.c_str();
    if (call.unescape) {
        ReplaceAll(text, "\\/", "/");
        ReplaceAll(text, "\\\"", "\"");
    }
    int code = webreq::ReplyCode(text.c_str());
    XLog(XLOG_TRACE, 0, kTag, "[%s][code:%d][%s]\n", call.code, code, webreq::Masked(decoded).c_str());
    switch (call.handBack) {
        case HandBack::kData:
            GetJsonStrValue(text.c_str(), "data", out);
            break;
        case HandBack::kUrl:
            GetJsonStrValue(text.c_str(), "url", out);
            break;
        case HandBack::kDecoded:
            out = decoded.c_str();
            break;
        case HandBack::kUrlThenDecoded:
            GetJsonStrValue(text.c_str(), "url", out);
            // Replaces the "url" just stored, so that value survives only on a code other than
            // 10001.
            if (code == kCodeOk) out = decoded.c_str();
            break;
    }
    if (code == kCodeOk) return 0;
    // For v927 the formula would turn 20001 into -(20001 % 100) - 210900 = -210901; the row asks
    // for -210902 instead. Rows with 0 here go on to the formula.
    if (code == 20001 && call.code20001 != 0) return call.code20001;
    return webreq::CodeResult(code, call.base);
}

constexpr int kUrl = 256;
// An escaped byte takes three characters, so 100 of them already need 300 and exceed kUrl. The
// rows for v927, v928 and v932, whose paths carry a further text, use this size.
constexpr int kLongUrl = 4096;

// The rows are filled by position, so a change in the order of SCall's fields must be made in each
// row too. Neighbouring bools or ints that are swapped would still compile.
const SCall kV925{"v925", false, false, false, kUrl, HandBack::kDecoded, 210700, 0};
const SCall kV926{"v926", false, false, false, kUrl, HandBack::kDecoded, 210800, 0};
const SCall kV927{"v927", false, true, true, kLongUrl, HandBack::kUrl, 210900, -210902};
const SCall kV928{"v928", false, true, true, kLongUrl, HandBack::kUrl, 211000, -211002};
const SCall kV929{"v929", false, false, false, kUrl, HandBack::kData, 211100, 0};
const SCall kV930{"v930", false, false, false, kUrl, HandBack::kData, 211200, 0};
const SCall kV931{"v931", false, false, false, kUrl, HandBack::kData, 211300, 0};
const SCall kV932{"v932", false, false, false, kLongUrl, HandBack::kData, 211400, 0};
const SCall kV933{"v933", false, false, false, kUrl, HandBack::kDecoded, 211500, 0};
const SCall kV934{"v934", false, false, true, kUrl, HandBack::kUrlThenDecoded, 211600, 0};
const SCall kV936{"v936", true, false, false, kUrl, HandBack::kDecoded, 211800, 0};
const SCall kV937{"v937", true, false, false, kUrl, HandBack::kDecoded, 211900, 0};
const SCall kV938{"v938", true, false, false, kUrl, HandBack::kDecoded, 212000, 0};
const SCall kV939{"v939", true, false, false, kUrl, HandBack::kDecoded, 212100, 0};
const SCall kP825{"p825", true, false, false, kUrl, HandBack::kDecoded, 212200, 0};
const SCall kP826{"p826", true, false, false, kUrl, HandBack::kDecoded, 212300, 0};
const SCall kP827{"p827", true, false, false, kUrl, HandBack::kDecoded, 212400, 0};
const SCall kP828{"p828", true, false, false, kUrl, HandBack::kDecoded, 212500, 0};
const SCall kP829{"p829", true, false, false, kUrl, HandBack::kDecoded, 212600, 0};
const SCall kP830{"p830", true, false, false, kUrl, HandBack::kDecoded, 212700, 0};
const SCall kP831{"p831", true, false, false, kUrl, HandBack::kDecoded, 212800, 0};
const SCall kP832{"p832", true, false, false, kUrl, HandBack::kDecoded, 213900, 0};

std::string S(const char* text) {
    return text ? text : "";
}

// A call whose only arguments are the user and, optionally, one text.
int UserCall(const SCall& call, const char* host, int port, const char* user, const char* arg,
             SZString& out) {
    // The user is joined as given because it arrives percent-encoded; encoding it again would turn
    // "%20" into "%2520".
    std::vector<std::string> args = {S(user)};
    // Null leaves the argument out, while an empty text still adds an empty one. Callers that have
    // a second argument pass it through S, so a null serial keeps its place: the path then holds
    // "bob&&" before the time.
    if (arg != nullptr) args.push_back(Encoded(arg));
    return WebCall(call, host, port, S(user), args, {}, nullptr, out);
}

}  // namespace

int GetPublicDevList(const char* host, int port, const char* user, const char*, SZString& out) {
    return UserCall(kV925, host, port, user, nullptr, out);
}

int GetShareDevList(const char* host, int port, const char* user, const char*, SZString& out) {
    return UserCall(kV926, host, port, user, nullptr, out);
}

int SetDevPublic(const char* host, int port, const char* user, const char*, const char* serial,
                 const char* text, SZString& out) {
    return WebCall(kV927, host, port, S(user), {S(user), Encoded(serial), S(text)}, {}, nullptr, out);
}

int ShareDevVideo(const char* host, int port, const char* user, const char*, const char* serial,
                  const char* text, SZString& out) {
    return WebCall(kV928, host, port, S(user), {S(user), Encoded(serial), S(text)}, {}, nullptr, out);
}

int CancelDevPublic(const char* host, int port, const char* user, const char*, const char* serial,
                    SZString& out) {
    return UserCall(kV929, host, port, user, S(serial).c_str(), out);
}

int CancelShareDevVideo(const char* host, int port, const char* user, const char*, const char* serial,
                        SZString& out) {
    return UserCall(kV930, host, port, user, S(serial).c_str(), out);
}

int AS_DevRegister(const char* host, int port, const char* user, const char*, const char* serial,
                   SZString& out) {
    return UserCall(kV931, host, port, user, S(serial).c_str(), out);
}

int AS_SendComment(const char* host, int port, const char* userName, const char*, const char* msgText,
                   const char* payloadText, SZString& out) {
    // The user name is used in two forms: "a b" is signed as it is and sent as "a%20b". The other
    // two texts go out in the reverse of their parameter order.
    return WebCall(kV932, host, port, S(userName),
                   {Encoded(userName), Encoded(payloadText), Encoded(msgText)}, {}, nullptr, out);
}

int AS_GetCommentList(const char* host, int port, const char* item, int page, SZString& out) {
    return WebCall(kV933, host, port, S(item), {Encoded(item), Decimal(page)}, {}, nullptr, out);
}

int AS_GetDevInfo(const char* host, int port, const char* serial, SZString& out) {
    return WebCall(kV934, host, port, S(serial), {Encoded(serial)}, {}, nullptr, out);
}

int AS_GetShortVideoList(const char* host, int port, const char* user, const char*, SZString& out) {
    return UserCall(kV936, host, port, user, nullptr, out);
}

int AS_EditShortVideoInfo(const char* host, int port, const char* user, const char*, const char* videoId,
                          const char* title, const char* description, const char* style, SZString& out,
                          int progressTarget, int progressTag) {
    // Form values are passed as given, without Encoded, because they do not enter the request
    // line. Only the user goes into the path, and the video is named by the "po.id" part.
    return WebCall(kV937, host, port, S(user), {S(user)},
                   {{"po.id", S(videoId)},
                    {"po.title", S(title)},
                    {"po.description", S(description)},
                    {"po.style", S(style)}},
                   nullptr, out, progressTarget, progressTag);
}

int AS_DeleteShortVideo(const char* host, int port, const char* user, const char*, const char* videoId,
                        SZString& out) {
    return UserCall(kV938, host, port, user, S(videoId).c_str(), out);
}

int AS_SelectDevAuthCode(const char* host, int port, const char* user, const char*, const char* serial,
                         SZString& out) {
    return UserCall(kV939, host, port, user, S(serial).c_str(), out);
}

int AS_GetUserPhotosList(const char* host, int port, const char* user, const char*, int page, SZString& out) {
    return WebCall(kP825, host, port, S(user), {S(user), Decimal(page)}, {}, nullptr, out);
}

int AS_CreateUserPhotos(const char* host, int port, const char* user, const char*, const char* name,
                        const char* location, const char* description, const char* style, SZString& out,
                        int progressTarget, int progressTag) {
    return WebCall(kP826, host, port, S(user), {S(user)},
                   {{"po.name", S(name)},
                    {"po.location", S(location)},
                    {"po.description", S(description)},
                    {"po.style", S(style)}},
                   nullptr, out, progressTarget, progressTag);
}

int AS_UpLoadPhoto(const char* host, int port, const char* user, const char*, const char* albumId,
                   const char* title, const char* location, const char* description, const char* picturePath,
                   int coverFlag, SZString& out, int progressTarget, int progressTag) {
    SFile file;
    std::string path = S(picturePath);
    // The local string owns the text that file.path points to, so it must live until WebCall
    // returns. S also keeps a null picture path from reaching BaseName.
    file.path = path.c_str();
    file.cover = coverFlag == 1 ? "1" : "0";
    return WebCall(kP827, host, port, S(user), {S(user), Encoded(albumId)},
                   {{"po.title", S(title)}, {"po.description", S(description)}, {"po.location", S(location)}},
                   &file, out, progressTarget, progressTag);
}

int AS_EditPhotoInfo(const char* host, int port, const char* user, const char*, const char* albumId,
                     const char* pictureId, const char* title, const char* location, const char* description,
                     SZString& out, int progressTarget, int progressTag) {
    // Here the path names the picture and the album travels as a form part, whereas AS_UpLoadPhoto
    // puts the album in the path.
    return WebCall(kP828, host, port, S(user), {S(user), Encoded(pictureId)},
                   {{"po.categoryId", S(albumId)},
                    {"po.title", S(title)},
                    {"po.description", S(description)},
                    {"po.location", S(location)}},
                   nullptr, out, progressTarget, progressTag);
}

int AS_GetPhotoList(const char* host, int port, const char* user, const char*, const char* albumId, int page,
                    SZString& out) {
    return WebCall(kP829, host, port, S(user), {S(user), Encoded(albumId), Decimal(page)}, {}, nullptr, out);
}

int AS_DeletePhoto(const char* host, int port, const char* user, const char*, const char* pictureId,
                   SZString& out) {
    return UserCall(kP830, host, port, user, S(pictureId).c_str(), out);
}

int AS_DeletePhotos(const char* host, int port, const char* user, const char*, const char* pictureIds,
                    SZString& out) {
    // The whole list is one argument: a comma in it is escaped, so "1,2" goes out as "1%2C2".
    return UserCall(kP831, host, port, user, S(pictureIds).c_str(), out);
}

int AS_EditUserPhotos(const char* host, int port, const char* user, const char*, const char* name,
                      const char* location, const char* description, const char* style, const char* albumId,
                      SZString& out, int progressTarget, int progressTag) {
    return WebCall(kP832, host, port, S(user), {S(user), Encoded(albumId)},
                   {{"po.name", S(name)},
                    {"po.location", S(location)},
                    {"po.description", S(description)},
                    {"po.style", S(style)}},
                   nullptr, out, progressTarget, progressTag);
}

int AS_CheckDeviceReal(const char* code, SZString& out) {
    const SDeploySettings& cfg = DeploySettings();
    SZString time, token;
    CAutoRelease<CHttpProtocol> req(
        CreateHttpPostRequest(cfg.productCheckHost.c_str(), cfg.productCheckPort, time, token));
    char url[256];
    // The code sits in the query although the request is a POST; percent-encoding keeps an '&' or
    // '#' in it from ending the value.
    snprintf(url, sizeof url, "http://%s:%d/jni/pvcchecker.jsp?code=%s", cfg.productCheckHost.c_str(),
             cfg.productCheckPort, Encoded(code).c_str());
    req->SetUrl(url, cfg.productCheckHost.c_str(), cfg.productCheckPort);
    int r = webreq::Talk(req.get());
    if (r != 0) return r;
    // Unlike in WebCall, the HTTP status decides, and the body is handed out without Base64
    // decoding or a look at a server code.
    if (req->GetStatusCode() != 200) return -1;
    out = req->GetContent();
    return 0;
}
