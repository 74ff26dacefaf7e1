/*
 * Builds the HTTP requests for cloud recordings, uploads and the video square, runs each exchange
 * on the calling thread and turns transport code, status and reply into one int. To read
 * recordings, a caller obtains an authorization through AS_CssAPICommand and hands it, with its
 * date, to the object GETs. To upload, AS_getCfsInfoSig must come first: it fills in the bucket,
 * access key, policy and signature that the form uploads send. The URL an upload returns can then
 * be published with AS_UpLoadLocalVideoKSS. The functions share constants and the deployment
 * settings, and the random generator belongs to its thread.
 */
#include "sdk/cloud/CloudStorageRequests.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "sdk/account/WebReqUtil.h"
#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/account/http/RequestSign.h"
#include "sdk/cloud/Sha1.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XTextCodec.h"

// Fixed texts, not derived from the upload date. AS_getCfsInfoSig writes the video prefix into the
// policy's "starts-with" condition and AS_KssAPIUpLoadVideo puts the same constant in front of its
// keys, so the two must stay equal for the signed policy to cover the key.
const char kKssVideoPrefix[] = "2015/01/Video/";
const char kKssPhotoPrefix[] = "2015/01/Photos/";

namespace {

const char kTag[] = "SDK_LOG";
constexpr int kReplyBuffer = 4096000;
// Time limits in milliseconds handed to the transport. Video uploads get a longer one than
// commands and photos, since a whole recording goes out in one request.
constexpr int kCommandMs = 8000;
constexpr int kVideoUploadMs = 30000;
constexpr int kPhotoUploadMs = 8000;
constexpr int kSquareCodeOk = 10001;
constexpr int kSquareBase = 211700;
// An object GET that brought no object.
constexpr int kNoObject = EE_START_FAILED;

// Fixed English names indexed by tm_mon and tm_wday. HTTP dates need English whatever the locale,
// which strftime would not guarantee.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kCssDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// "Tues" and "Thur" have four letters, so dates on those two days come out one character longer
// than the rest; CfsHttpDate deals with that.
const char* const kCfsDays[] = {"Sun", "Mon", "Tues", "Wed", "Thur", "Fri", "Sat"};

// Turns null into "" so that the results can go to strlen, strstr, strcmp and "%s", none of which
// accept null. The pointer is the caller's own and lives no longer than the caller's text.
const char* S(const char* text) {
    return text ? text : "";
}

time_t WallSeconds() {
    return static_cast<time_t>(XClock::WallMs() / 1000);
}

// "%s, %02d %s %04d %02d:%02d:%02d GMT" of |t| in UTC into |buf| of |size| bytes.
void FormatHttpDate(time_t t, const char* const* days, char* buf, size_t size) {
    // gmtime_r writes into this local struct, so threads formatting dates at the same time share
    // no buffer. The remainders below keep the table indexes inside 7 and 12 entries.
    struct tm tm {};
    gmtime_r(&t, &tm);
    snprintf(buf, size, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday % 7], tm.tm_mday,
             kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// A JSON string member of |json| as text; "" when absent or not a string.
std::string StringMember(const cJSON* json, const char* name) {
    // cJSON's lookup accepts a null object and returns null, and cJSON_IsString is false for null,
    // so a failed parse or a missing parent also ends as "". The returned std::string is a copy
    // and stays valid after the caller deletes the JSON tree.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(json, name);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

// The random part of upload keys: 1 to 100000, from a generator of the
// calling thread.
int UploadRandom() {
    // One generator for each thread, seeded on that thread's first call, so no lock is needed
    // around its changing state.
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(1, 100000)(generator);
}

// The file name of a path: the text after its last '/', or the whole path.
const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The store is addressed by the bare host, while the bucket travels only in the Host header:
// bucket "b" on host "h.example" gives "b.h.example". Upload builds its public URL from the same
// two parts.
std::string HostOf(const char* bucket, const char* host) {
    char buf[128];
    snprintf(buf, sizeof buf, "%s.%s", S(bucket), S(host));
    return buf;
}

// A new GET of "/<object>" on the object store with Authorization, Date and
// Host "bucket.host".
CHttpProtocol* NewObjectGet(const char* host, int port, const char* object, const char* bucket,
                            const char* authorization, const char* date) {
    // Object names carry texts the servers gave (segment ids, list
    // entries): every byte but letters, digits and - . _ ~ = is escaped, so
    // a '/', a blank, '?' or '#' never changes the request's path.
    std::string path = "/";
    // For example, the object "a/b c" becomes "/a%2Fb%20c". The letters left alone cover the fixed
    // parts of recording names such as "_seg=" and "_sec=", so these reach the server unescaped.
    for (const char* p = S(object); *p; ++p) {
        // The unsigned type matters for bytes above 127: isalnum is undefined for negative values,
        // and a sign-extended char would print more than two hex digits with %02X.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (isalnum(c) || strchr("-._~=", c) != nullptr) {
            path += static_cast<char>(c);
        } else {
            char esc[4];
            snprintf(esc, sizeof esc, "%%%02X", c);
            path += esc;
        }
    }
    // The caller owns the new request; the callers here put it into a CAutoRelease at once, so
    // each early return releases it.
    CHttpProtocol* req = new CHttpProtocol();
    req->SetMethod("GET");
    req->SetUrl(path.c_str(), S(host), port);
    req->SetHeader("Authorization", S(authorization));
    req->SetHeader("Date", S(date));
    req->SetHeader("Host", HostOf(bucket, host).c_str());
    return req;
}

// Shared body of the video and photo uploads: checks the file, makes a key, posts the form and,
// only after a 200, writes the object's address to |url|. On any other outcome |url| keeps its old
// value. |who| serves only the log lines.
int Upload(const char* prefix, const char* who, int timeoutMs, const char* host, int port, const char* user,
           const char* lastPart, const char* contentType, const char* bucket, const char* accessKey,
           const char* signature, const char* policy, const char* path, SZString& url, int target, int tag) {
    // The form would send a file that cannot be read as an empty part, and
    // the store would keep an empty object: such an upload is not made.
    if (FILE* f = fopen(S(path), "rb")) {
        // The file is opened only to test that it can be read; the form part is given the path,
        // not this handle.
        fclose(f);
    } else {
        XLog(XLOG_TRACE, 0, kTag, "%s: cannot read [%s]\n", who, S(path));
        return EE_OPEN_FILE;
    }
    // Time and random number are taken once and kept, because the key here and the URL after the
    // upload must carry the same values. The random part separates uploads of one user that fall
    // in the same millisecond.
    const long long ms = static_cast<long long>(XClock::WallMs());
    const int random = UploadRandom();
    char key[512];
    snprintf(key, sizeof key, "%s%s_%lld_%d_%s", prefix, S(user), ms, random, S(lastPart));

    CAutoRelease<CHttpProtocol> req(new CHttpProtocol());
    req->SetMethod("POST");
    req->SetUrl("/", S(host), port);
    req->SetHeader("Host", HostOf(bucket, host).c_str());
    // Keep the order of the parts: the transport reports progress for the sixth one, so a field
    // added before the file would shift it out of that place.
    req->AddFormString(target, tag, "key", key);
    req->AddFormString(target, tag, "acl", "public-read");
    req->AddFormString(target, tag, "KSSAccessKeyId", S(accessKey));
    req->AddFormString(target, tag, "Policy", S(policy));
    req->AddFormString(target, tag, "Signature", S(signature));
    req->AddFormFile(target, tag, "file", BaseName(S(path)), S(path), contentType);

    CSMPHttp http(kReplyBuffer);
    const int r = http.HttpTalk(req.get(), timeoutMs);
    XLog(XLOG_TRACE, 0, kTag, "%s:httpResult[%d]\n", who, req->GetStatusCode());
    // A transport code goes back unchanged, so callers can tell a failed exchange from a refusal
    // by the store, which gives -1.
    if (r != 0) return r;
    if (req->GetStatusCode() != 200) return -1;
    char buf[512];
    snprintf(buf, sizeof buf, "http://%s.%s/%s%s_%lld_%d_%s", S(bucket), S(host), prefix, S(user), ms, random,
             S(lastPart));
    url = buf;
    XLog(XLOG_TRACE, 0, kTag, "%s:[URL:%s]\n", who, buf);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- texts

int KSS_GetSignature(const char* key, const char* data, SZString& out) {
    // Key and data are measured with strlen, so both are texts that end at the first zero byte,
    // and null counts as the empty text.
    unsigned char mac[kSha1DigestSize];
    HMAC_SHA1(reinterpret_cast<const unsigned char*>(S(key)), static_cast<int>(strlen(S(key))),
              reinterpret_cast<const unsigned char*>(S(data)), static_cast<int>(strlen(S(data))), mac);
    // A SHA-1 digest has 20 bytes, which Base64 turns into 28 characters; with the closing zero
    // that is 29, so 32 is enough.
    char text[32];
    Base64EncodeTo(text, mac, kSha1DigestSize);
    out = text;
    return 0;
}

// Channels count from 0 here and from 1 in the name: channel 0, kind 0, type 1 gives
// "ch01mainMark", and channel 2, kind 1, type 0 gives "ch03subNormal". The type may come as the
// number 1 or as the letter 'm' (109), the same letter CssMarkText returns for type 1.
SZString CssStreamName(int channel, int kind, int type) {
    char buf[64];
    snprintf(buf, sizeof buf, "ch%02d%s%s", channel + 1, kind == 1 ? "sub" : "main",
             (type == 1 || type == 'm') ? "Mark" : "Normal");
    return buf;
}

SZString CssMarkText(int type) {
    return type == 1 ? "m" : "n";
}

// Uses the three-letter day table, so the result has a fixed length of 29 characters for
// four-digit years, as in "Tue, 05 Mar 2024 10:11:12 GMT".
SZString CssHttpDate(time_t t) {
    char buf[64];
    FormatHttpDate(t, kCssDays, buf, sizeof buf);
    return buf;
}

SZString CssDateNow() {
    return CssHttpDate(WallSeconds());
}

SZString CfsHttpDate(time_t t) {
    // The file-storage server was built against this table and a 30-byte
    // buffer: "Tues, 05 Mar 2024 10:11:12 GMT" is 30 characters and loses
    // its "T".
    constexpr size_t kCfsDateBuffer = 30;
    char buf[64];
    FormatHttpDate(t, kCfsDays, buf, sizeof buf);
    // Cuts at 29 characters. Dates with three-letter day names have exactly 29, so for them this
    // overwrites the zero already there; only "Tues" and "Thur" dates lose a character.
    buf[kCfsDateBuffer - 1] = '\0';
    return buf;
}

cJSON* CssStreamParam(const char* name, const char* mark) {
    cJSON* param = cJSON_CreateObject();
    // The "stream" object belongs to |param| from here on, so deleting |param| frees it too. cJSON
    // copies the two strings, and the caller's texts need not outlive this call.
    cJSON* stream = cJSON_AddObjectToObject(param, "stream");
    cJSON_AddStringToObject(stream, "name", S(name));
    cJSON_AddStringToObject(stream, "mark", S(mark));
    return param;
}

// Takes over |param|: the tree is gone on return, so a caller must add its last member before this
// call and not touch the pointer afterwards. A print that fails also gives "{}".
std::string CssParamText(cJSON* param) {
    if (param == nullptr) return "{}";
    char* text = cJSON_PrintUnformatted(param);
    std::string out = text ? text : "{}";
    // cJSON's default allocator is malloc, which is why plain free fits; if custom hooks were
    // installed with cJSON_InitHooks, this would have to become cJSON_free.
    free(text);
    cJSON_Delete(param);
    return out;
}

// ---------------------------------------------------------------- CSS

int AS_CssAPICommand(const char* uuid, const char* code, const char* cmd, const char* param, SZString& out,
                     const char* host, int port) {
    const SDeploySettings& cfg = DeploySettings();
    // Host and port fall back separately: a caller may name a host and still get the configured
    // port by passing 0.
    const std::string server = host && *host ? host : cfg.cssServerHost;
    const int serverPort = port > 0 ? port : cfg.cssServerPort;
    SZString time, token;
    // Any command containing "sig" takes the first branch, "css_sig_common" among them; the rest
    // go out as list requests.
    CAutoRelease<CHttpProtocol> req(strstr(S(cmd), "sig") != nullptr
                                        ? CreateCssSigRequest(server.c_str(), serverPort, time, token)
                                        : CreateCssListRequest(server.c_str(), serverPort, time, token));
    // Read once and used both in the signed text and in the body's "date". Reading the clock twice
    // could straddle a second, and the signature would then belong to a different date than the
    // one sent.
    const SZString date = CssDateNow();

    char toSign[128];
    // This command's signature also covers verb and bucket, five lines instead of three: uuid,
    // command, date, verb, bucket. The two are read back from |param|, so they match what the body
    // sends; if |param| is not JSON, both are signed as empty texts.
    if (strcmp(S(cmd), "css_sig_common") == 0) {
        cJSON* json = cJSON_Parse(S(param));
        snprintf(toSign, sizeof toSign, "%s\n%s\n%s\n%s\n%s", S(uuid), S(cmd), date.c_str(),
                 StringMember(json, "verb").c_str(), StringMember(json, "bucket").c_str());
        cJSON_Delete(json);
    } else {
        snprintf(toSign, sizeof toSign, "%s\n%s\n%s", S(uuid), S(cmd), date.c_str());
    }
    XTrace("AS_CssAPICommand[StringToSig:%s]\n", toSign);
    SZString auth;
    KSS_GetSignature(code, toSign, auth);

    // The texts are written as JSON strings, so a uuid or command cannot add
    // members; the parameter is a JSON value of the caller's.
    std::string body = "{\"uuid\":" + webreq::JsonQuote(uuid) +
                       ",\"auth\":" + webreq::JsonQuote(auth.c_str()) + ",\"cmd\":" + webreq::JsonQuote(cmd) +
                       ",\"date\":" + webreq::JsonQuote(date.c_str()) + ",\"param\":" + S(param) + "}";
    if (body.size() > 1023) body.resize(1023);
    req->SetContent(body.c_str());

    CSMPHttp http(kReplyBuffer);
    // Playback signs every file before its download: the commands share
    // kept connections to the storage service.
    http.SetKeepAlive(true);
    const int r = http.HttpTalk(req.get(), kCommandMs);
    XTrace("AS_CssAPICommand:httpResult[%d,%d]\n", req->GetStatusCode(), r);
    if (r != 0) return r;
    // Set before the status is judged, so after -1 the caller may find the server's error text in
    // |out|. AS_CssAPICommandCFS differs: it leaves |out| alone in that case.
    out = req->GetContent();
    return req->GetStatusCode() == 200 && out.Length() > 0 ? 0 : -1;
}

// ---------------------------------------------------------------- CFS

int AS_CssAPICommandCFS(const char* host, int port, const char* uuid, const char* auth, const char* name,
                        const char* param, const char* date, SZString& out) {
    SZString time, token;
    CAutoRelease<CHttpProtocol> req(CreateCloudGetRequest(S(host), port, time, token));
    char target[256];
    snprintf(target, sizeof target, "http://%s:%d/%s", S(host), port, S(name));
    req->SetUrl(target, S(host), port);
    // Path and "cmd" member differ for signing: "cfs_sig" stays in the URL while the body says
    // "kss_sig". "cfs_info" does not contain "sig" and is sent under its own name in both places.
    const char* cmd = strstr(S(name), "sig") != nullptr ? "kss_sig" : S(name);
    std::string body = "{\"uuid\":" + webreq::JsonQuote(uuid) + ",\"auth\":" + webreq::JsonQuote(auth) +
                       ",\"date\":" + webreq::JsonQuote(date) + ",\"cmd\":" + webreq::JsonQuote(cmd) +
                       ",\"param\":" + S(param) + "}";
    if (body.size() > 2047) body.resize(2047);
    XLog(XLOG_TRACE, 0, kTag, "AS_CssAPICommandCFS[%s]\n", webreq::Masked(body).c_str());
    req->SetContent(body.c_str());

    CSMPHttp http(kReplyBuffer);
    const int r = http.HttpTalk(req.get(), kCommandMs);
    XLog(XLOG_TRACE, 0, kTag, "AS_CssAPICommandCFS:httpResult[%d]\n", req->GetStatusCode());
    if (r != 0) return r;
    if (req->GetStatusCode() != 200 || *req->GetContent() == '\0') return -1;
    out = req->GetContent();
    return 0;
}

bool ReadCfsInfoReply(const char* text, SKssUploadInfo* info) {
    cJSON* json = cJSON_Parse(S(text));
    // cJSON_IsObject is false for the null a failed parse returns, and cJSON_Delete accepts null,
    // so empty and broken texts leave through this branch as well.
    if (!cJSON_IsObject(json) || info == nullptr) {
        cJSON_Delete(json);
        return false;
    }
    // If "info" is missing, the lookups below run on null and find nothing: the four fields are
    // reset to 0 and "" and the result is still true. True therefore means only that the reply was
    // a JSON object.
    const cJSON* in = cJSON_GetObjectItemCaseSensitive(json, "info");
    const cJSON* port = cJSON_GetObjectItemCaseSensitive(in, "kss_port");
    // The port is accepted as a number or as a text: 8080 and "8080" both give 8080, and any other
    // type gives 0.
    info->port = cJSON_IsNumber(port) ? port->valueint : cJSON_IsString(port) ? atoi(port->valuestring) : 0;
    info->bucket = StringMember(in, "kss_bucket").c_str();
    info->accessKey = StringMember(in, "kss_accesskey").c_str();
    info->host = StringMember(in, "kss_host").c_str();
    cJSON_Delete(json);
    return true;
}

bool ReadCfsSigReply(const char* text, SZString& signature) {
    cJSON* json = cJSON_Parse(S(text));
    if (!cJSON_IsObject(json)) {
        cJSON_Delete(json);
        return false;
    }
    // An object without "sig" overwrites |signature| with "" and still counts as read, so callers
    // have to look at the text itself.
    signature = StringMember(json, "sig").c_str();
    cJSON_Delete(json);
    return true;
}

std::string KssPolicyText(const char* bucket, const char* keyPrefix, time_t t) {
    struct tm tm {};
    gmtime_r(&t, &tm);
    char expiration[64];
    // The year is raised by one and the rest kept: 2024-03-05 10:11:12 UTC gives
    // "2025-03-05T10:11:12.000Z".
    snprintf(expiration, sizeof expiration, "%04d-%02d-%02dT%02d:%02d:%02d.%sZ", tm.tm_year + 1900 + 1,
             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, "000");
    // Built with cJSON: the bucket is a text the file-storage server gave.
    cJSON* policy = cJSON_CreateObject();
    cJSON_AddStringToObject(policy, "expiration", expiration);
    cJSON* conditions = cJSON_AddArrayToObject(policy, "conditions");
    cJSON* acl = cJSON_CreateObject();
    cJSON_AddStringToObject(acl, "acl", "public-read");
    cJSON_AddItemToArray(conditions, acl);
    cJSON* b = cJSON_CreateObject();
    cJSON_AddStringToObject(b, "bucket", S(bucket));
    cJSON_AddItemToArray(conditions, b);
    // A condition in array form: the upload's "key" field must begin with |keyPrefix|. The acl
    // condition above likewise has to equal the "acl" field that Upload sends.
    cJSON* startsWith = cJSON_CreateArray();
    cJSON_AddItemToArray(startsWith, cJSON_CreateString("starts-with"));
    cJSON_AddItemToArray(startsWith, cJSON_CreateString("$key"));
    cJSON_AddItemToArray(startsWith, cJSON_CreateString(S(keyPrefix)));
    cJSON_AddItemToArray(conditions, startsWith);
    return CssParamText(policy);
}

// Works in two exchanges: "cfs_info" supplies the bucket, the policy is built around that bucket,
// and "cfs_sig" signs its Base64 text. The results of both commands are dropped; after a failure
// the reply stays empty, the reader returns false and the fields keep their earlier values. Start
// with a fresh |info| so that old values are not taken for new ones.
int AS_getCfsInfoSig(const char* host, int port, SKssUploadInfo* info) {
    if (info == nullptr) return 0;
    const std::string credential = DeploySettings().cfsCredential;
    const time_t now = WallSeconds();

    // The line feeds stay raw bytes inside the JSON string: the server
    // reads the text that way.
    const std::string infoParam =
        std::string("{\"sigstring\":\"GET\n\n\n") + CfsHttpDate(now).c_str() + "\n/zvcfs/\"}";
    XLog(XLOG_TRACE, 0, kTag, "AS_getCfsInfoSig:[sigstring:%s]\n", infoParam.c_str());
    SZString reply;
    // The credential serves as both uuid and auth, and "date" is sent empty because the date is
    // already part of the sigstring.
    AS_CssAPICommandCFS(host, port, credential.c_str(), credential.c_str(), "cfs_info", infoParam.c_str(), "",
                        reply);
    if (ReadCfsInfoReply(reply.c_str(), info))
        XLog(XLOG_TRACE, 0, kTag, "AS_getCfsInfoSig:[buctk:%s,host:%s,accesskey:***,port:%d]\n",
             info->bucket.c_str(), info->host.c_str(), info->port);

    const std::string policy = KssPolicyText(info->bucket.c_str(), kKssVideoPrefix, now);
    XLog(XLOG_TRACE, 0, kTag, "AS_getCfsInfoSig:[szPolicy:%s]\n", policy.c_str());
    std::unique_ptr<char[]> encoded(Base64EncodeStr(policy.c_str()));
    // The store receives this text as the "Policy" field, and the signature is made over the same
    // Base64 text below. Encoding the policy again with another time would part the two.
    info->policy = encoded.get();
    XLog(XLOG_TRACE, 0, kTag, "AS_getCfsInfoSig:[policy:***]\n");

    cJSON* sigParam = cJSON_CreateObject();
    cJSON_AddStringToObject(sigParam, "sigstring", encoded.get());
    const std::string sigText = CssParamText(sigParam);
    XLog(XLOG_TRACE, 0, kTag, "AS_getCfsInfoSig:[sigstring:***]\n");
    SZString sigReply;
    AS_CssAPICommandCFS(host, port, credential.c_str(), credential.c_str(), "cfs_sig", sigText.c_str(), "",
                        sigReply);
    if (ReadCfsSigReply(sigReply.c_str(), info->signature))
        XLog(XLOG_TRACE, 0, kTag, "AS_getCfsInfoSig:[sig:***]\n");
    return 0;
}

// ---------------------------------------------------------------- object store

int AS_KssAPICommand(const char* host, int port, const char* object, const char* bucket,
                     const char* authorization, const char* date, const char* downloadPath, SZString& out) {
    XLog(XLOG_TRACE, 0, kTag, "AS_KssAPICommand:Date[%s]\n", S(date));
    CAutoRelease<CHttpProtocol> req(NewObjectGet(host, port, object, bucket, authorization, date));
    // An empty path counts as no path, and the body is then kept in memory and returned through
    // |out|.
    const bool toFile = downloadPath != nullptr && *downloadPath != '\0';
    if (toFile) req->SetDownloadFile(downloadPath);
    CSMPHttp http(kReplyBuffer);
    const int r = http.HttpTalk(req.get(), kCommandMs);
    if (r != 0) return r;
    XLog(XLOG_TRACE, 0, kTag, "GetContent:[%s]\n", req->GetContent());
    out = req->GetContent();
    if (toFile) {
        // The body went to the file: the transport completes a download only
        // for a 2xx status with every byte written.
        const int status = req->GetStatusCode();
        return status >= 200 && status <= 299 ? 0 : -1;
    }
    return out.Length() > 0 ? 0 : -1;
}

int AS_KssGetSegmentData(const char* host, int port, const char* uuid, const char* streamName,
                         const char* mark, const char* day, const char* segId, const char* listEntry,
                         const char* bucket, const char* authorization, const char* date, XData** body,
                         int timeoutMs, CHttpReplyBlock* spare) {
    // The entry "10-05-30" splits into 10, 05 and 30, and the object name then ends in
    // "_10-05_sec=30.dat". Checking for three parts first keeps the GetAt calls within the array.
    StrArray parts(S(listEntry), "-");
    if (parts.GetCount() != 3) return -1;
    char object[512];
    snprintf(object, sizeof object, "%s_css_%s_%s_%s_seg=%s_%s-%s_sec=%s.dat", S(uuid), S(streamName),
             S(mark), S(day), S(segId), parts.GetAt(0), parts.GetAt(1), parts.GetAt(2));
    XLog(XLOG_TRACE, 0, kTag, "AS_KssAPICommand:Date[%s]\n", S(day));
    CAutoRelease<CHttpProtocol> req(NewObjectGet(host, port, object, bucket, authorization, date));
    // The body is received straight into the block handed to the caller (a
    // recording file runs to megabytes): the caller's spare block when it fits.
    req->SetRecvMode(2);
    // Has to happen before HttpTalk, which is where the body is received.
    if (spare) req->OfferReplyBlock(spare);
    CSMPHttp http(kReplyBuffer);
    const int r = http.HttpTalk(req.get(), timeoutMs, body);
    if (r != 0) return r;
    // |body| may hold a block even when this gives kNoObject, for instance the text of a 404
    // reply, so the caller must release it on failure too.
    return req->GetStatusCode() == 200 && req->GetContentLength() > 0 ? 0 : kNoObject;
}

int AS_KssGetListText(const char* host, int port, const char* object, const char* bucket,
                      const char* authorization, const char* date, SZString& out) {
    CAutoRelease<CHttpProtocol> req(NewObjectGet(host, port, object, bucket, authorization, date));
    CSMPHttp http(kReplyBuffer);
    const int r = http.HttpTalk(req.get(), kCommandMs);
    if (r != 0) return r;
    // Unlike AS_KssAPICommand without a path, this looks at the status, so an error page is not
    // taken for a list and |out| keeps its old value.
    if (req->GetStatusCode() != 200 || *req->GetContent() == '\0') return kNoObject;
    out = req->GetContent();
    return 0;
}

int AS_KssAPIUpLoadVideo(const char* host, int port, const char* user, const char* bucket,
                         const char* accessKey, const char* signature, const char* policy, const char* path,
                         SZString& url, int progressTarget, int progressTag) {
    // The path decides the declared type, and its last component becomes the end of the object
    // key.
    const char* contentType = strstr(S(path), ".mp4") != nullptr ? "video/mp4" : "image/jpeg";
    return Upload(kKssVideoPrefix, "AS_KssAPIUpLoadVideo", kVideoUploadMs, host, port, user,
                  BaseName(S(path)), contentType, bucket, accessKey, signature, policy, path, url,
                  progressTarget, progressTag);
}

int AS_KssAPIUpLoadPhoto(const char* host, int port, const char* user, const char* name, const char* bucket,
                         const char* accessKey, const char* signature, const char* policy, const char* path,
                         SZString& url, int progressTarget, int progressTag) {
    // The key ends in the caller's |name|, while the file part still carries the file name taken
    // from |path|.
    return Upload(kKssPhotoPrefix, "AS_KssAPIUpLoadPhoto", kPhotoUploadMs, host, port, user, name,
                  "image/jpeg", bucket, accessKey, signature, policy, path, url, progressTarget, progressTag);
}

// ---------------------------------------------------------------- square

int ReadSquareUploadReply(const std::string& decoded, SZString& out) {
    SZString text = decoded.c_str();
    ReplaceAll(text, "\\/", "/");
    ReplaceAll(text, "\\\"", "\"");
    XLog(XLOG_TRACE, 0, kTag, "AS_UpLoadLocalVideoKSS[HttpContent:%s]\n",
         webreq::Masked(text.c_str()).c_str());
    // Fetched before the code is checked, so that a refused publication still hands back the URL
    // if the reply has one; on success the whole reply replaces it below.
    GetJsonStrValue(text.c_str(), "url", out);
    const int code = webreq::ReplyCode(text.c_str());
    XLog(XLOG_TRACE, 0, kTag, "AS_UpLoadLocalVideoKSS:[nRet:%d]\n", code);
    // For example, code 10023 gives -23 - 211700 = -211723.
    if (code != kSquareCodeOk) return webreq::CodeResult(code, kSquareBase);
    // The caller gets the reply as it was decoded, not the copy with its escapes removed.
    out = decoded.c_str();
    return 0;
}

int AS_UpLoadLocalVideoKSS(const char* host, int port, const char* user, const char* title,
                           const char* location, const char* description, const char* categoryId,
                           const char* videoUrl, const char* pictureUrl, const char* style, SZString& out,
                           int progressTarget, int progressTag) {
    SZString time, token;
    CAutoRelease<CHttpProtocol> req(CreateMiPostRequest(S(host), port, time, token));
    SZString signature;
    // Returns the time that goes with the signature. Both enter the URL together, so the time must
    // come from this call and not from a second look at the clock.
    const long long ms = Get_EncryptStr(S(user), signature);
    XLog(XLOG_TRACE, 0, kTag, "AS_UpLoadLocalVideoKSS[Get_EncryptStr0:%s]\n",
         webreq::Masked(signature.c_str()).c_str());
    char target[256];
    snprintf(target, sizeof target, "http://%s:%d/webservice/v940/%s&%lld&%s", S(host), port, S(user), ms,
             signature.c_str());
    XLog(XLOG_TRACE, 0, kTag, "AS_UpLoadLocalVideoKSS[szUrl:%s]\n", webreq::Masked(target).c_str());
    req->SetUrl(target, S(host), port);
    req->AddFormString(progressTarget, progressTag, "po.url", S(videoUrl));
    req->AddFormString(progressTarget, progressTag, "po.imageUrl", S(pictureUrl));
    req->AddFormString(progressTarget, progressTag, "po.title", S(title));
    req->AddFormString(progressTarget, progressTag, "po.location", S(location));
    req->AddFormString(progressTarget, progressTag, "po.description", S(description));
    req->AddFormString(progressTarget, progressTag, "po.category_id", S(categoryId));
    req->AddFormString(progressTarget, progressTag, "po.style", S(style));

    const int r = webreq::Talk(req.get(), kCommandMs);
    if (r != 0) return r;
    std::string decoded;
    // A reply that cannot be decoded is reported with the same code as an empty one, and |out| is
    // not touched.
    if (!webreq::DecodeReply(req.get(), &decoded)) return webreq::kEmptyReply;
    return ReadSquareUploadReply(decoded, out);
}
