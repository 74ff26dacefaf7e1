// Requests and signatures of the cloud-storage services, as plain blocking
// functions without state of their own (any thread may call them):
//   - the access server (CSS): JSON commands about one device's cloud
//     recordings, signed with HMAC-SHA1 under the device's CSS auth code;
//   - the file-storage server (CFS): JSON commands made with the
//     application credential (settings: cfsCredential); it hands out the
//     object-store upload parameters and signs upload policies;
//   - the object store (KSS): object GETs with an authorization issued by
//     CSS, and form uploads authorised by a policy signed by CFS;
//   - the video square: publication of an uploaded video (call "v940").
//
// Each call is one exchange through CSMPHttp with a 4,096,000-byte receive
// buffer. Results: 0, -1 (unexpected status or empty reply), -99995 (object
// GETs), -99993 (empty square reply), -(code % 100) - 211700 (square codes
// other than 10001), or the transport's code unchanged.
//
// Dates are HTTP dates of the wall clock in UTC, and upload keys carry the
// wall-clock time in milliseconds.
#pragma once

#include <cjson/cJSON.h>

#include <ctime>
#include <string>

#include "sdk/runtime/XMSG.h"

class CHttpReplyBlock;

// The object-store upload parameters (AS_getCfsInfoSig).
struct SKssUploadInfo {
    int port = 0;        // "kss_port": kept and logged, not used for uploads
    SZString bucket;     // "kss_bucket"
    SZString accessKey;  // "kss_accesskey"
    SZString host;       // "kss_host": kept and logged, not used for uploads
    SZString signature;  // the CFS signature of the policy
    SZString policy;     // the Base64 text of the policy JSON
};

// Key prefixes the uploads write under.
extern const char kKssVideoPrefix[];  // "2015/01/Video/"
extern const char kKssPhotoPrefix[];  // "2015/01/Photos/"

// ---- signatures and texts ----

// |out| = Base64 of the HMAC-SHA1 of |data| under |key|. Returns 0.
int KSS_GetSignature(const char* key, const char* data, SZString& out);

// "ch%02d" of channel + 1, then "main" (kind 0, and any kind but 1) or "sub"
// (kind 1), then "Mark" (record type 1 or 109) or "Normal".
SZString CssStreamName(int channel, int kind, int type);
// "m" for record type 1, "n" for any other.
SZString CssMarkText(int type);
// The HTTP date of now, three-letter day names ("Sun" ... "Sat").
SZString CssDateNow();
// The same for the given time (seconds since the epoch).
SZString CssHttpDate(time_t t);
// The date of the file-storage info request: the day names "Sun", "Mon",
// "Tues", "Wed", "Thur", "Fri", "Sat", written into 30 bytes, so that a
// Tuesday or Thursday date loses its last character (the server expects it
// so).
SZString CfsHttpDate(time_t t);

// The parameter object of a CSS command about one stream:
// {"stream":{"name":<name>,"mark":<mark>}}. Callers add their further
// members (day, segment id, object names, often texts the server gave) with
// cJSON and print it with CssParamText, so that no text can change the
// structure. The caller owns the object.
cJSON* CssStreamParam(const char* name, const char* mark);
// The unformatted print of |param| ("{}" for null); deletes |param|.
std::string CssParamText(cJSON* param);

// ---- access server (CSS) ----

// One CSS command: GET "/sig" when |cmd| contains "sig", else GET "/list";
// body {"uuid","auth","cmd","date","param"} with |param| (a JSON value)
// inserted unchanged; auth = KSS_GetSignature(code, "uuid\ncmd\ndate"), for
// "css_sig_common" followed by "\nverb\nbucket" read from |param|. Host: the
// given one, else the settings' cssServerHost; port: the given one, else
// (0 or less) the settings' cssServerPort. 0 for status 200 with content;
// -1 otherwise; a transport code. |out| receives the content whenever the
// exchange completed.
int AS_CssAPICommand(const char* uuid, const char* code, const char* cmd, const char* param, SZString& out,
                     const char* host = nullptr, int port = 0);

// ---- file-storage server (CFS) ----

// One CFS command: GET "http://host:port/<name>" with body
// {"uuid","auth","date","cmd","param"}; cmd is "kss_sig" when |name|
// contains "sig", else |name|. 0 when the status is 200 with content (|out|
// receives it, else stays as it was); -1 otherwise; a transport code.
int AS_CssAPICommandCFS(const char* host, int port, const char* uuid, const char* auth, const char* name,
                        const char* param, const char* date, SZString& out);

// Fills |info| from "cfs_info", builds the upload policy (a year from now,
// acl "public-read", the bucket, keys under "2015/01/Video/") and has it
// signed with "cfs_sig". Fields the replies do not supply stay as they
// were. Always 0: callers check the fields.
int AS_getCfsInfoSig(const char* host, int port, SKssUploadInfo* info);

// The upload policy JSON for |bucket| and |keyPrefix|, expiring a year after
// |t| (seconds since the epoch).
std::string KssPolicyText(const char* bucket, const char* keyPrefix, time_t t);

// Readers of the CFS replies (bytes from outside): the members of the
// "info" object into |info|'s port, bucket, access key and host (0 or ""
// when absent), and the "sig" member into |signature| ("" when absent).
// false, with nothing changed, when the text is not a JSON object.
bool ReadCfsInfoReply(const char* text, SKssUploadInfo* info);
bool ReadCfsSigReply(const char* text, SZString& signature);

// ---- object store (KSS) ----

// GET "/<object>" with Authorization, Date and Host "bucket.host". Without a
// download path: 0 when the content is not empty (whatever the status), -1
// when empty; |out| receives the content. With a download path the body
// goes to that file: 0 only for a 2xx status with the file written whole.
int AS_KssAPICommand(const char* host, int port, const char* object, const char* bucket,
                     const char* authorization, const char* date, const char* downloadPath, SZString& out);

// GET of one recording file
// "<uuid>_css_<stream>_<mark>_<day>_seg=<id>_<hh>-<mm>_sec=<ss>.dat" from
// the list entry "hh-mm-ss". 0 for status 200 with a body of at least one
// byte; -99995 otherwise; -1 (no request) when the entry does not split into
// three parts at "-". |body| (when not null) receives a new XData (one
// reference, the caller's) with the body whenever the exchange ran. A body
// that fits |spare| (when not null: a block of an earlier file the caller no
// longer reads) is received into it, and |body| is then that block.
int AS_KssGetSegmentData(const char* host, int port, const char* uuid, const char* streamName,
                         const char* mark, const char* day, const char* segId, const char* listEntry,
                         const char* bucket, const char* authorization, const char* date, XData** body,
                         int timeoutMs, CHttpReplyBlock* spare = nullptr);

// GET of a text object: 0 for status 200 with a body (|out| receives it);
// -99995 otherwise; a transport code.
int AS_KssGetListText(const char* host, int port, const char* object, const char* bucket,
                      const char* authorization, const char* date, SZString& out);

// Form upload of a local file to key "2015/01/Video/<user>_<ms>_<random>_<file
// name>": POST "/" with Host "bucket.host" and the parts key, acl,
// KSSAccessKeyId, Policy, Signature and file ("video/mp4" when the path
// holds ".mp4", else "image/jpeg"). The file is the sixth part, so the
// transport reports its progress to |progressTarget| (id 6601 for tag 1,
// 6603 for tag 2). 0 with the object's public URL in |url| for status 200;
// -1 for any other status; -99997 (no request) when the file cannot be
// read; a transport code. Holds the calling thread for the whole file.
int AS_KssAPIUpLoadVideo(const char* host, int port, const char* user, const char* bucket,
                         const char* accessKey, const char* signature, const char* policy, const char* path,
                         SZString& url, int progressTarget, int progressTag);

// The same for a photo: key "2015/01/Photos/<user>_<ms>_<random>_<name>",
// always "image/jpeg", 8000 ms.
int AS_KssAPIUpLoadPhoto(const char* host, int port, const char* user, const char* name, const char* bucket,
                         const char* accessKey, const char* signature, const char* policy, const char* path,
                         SZString& url, int progressTarget, int progressTag);

// ---- video square ----

// Publishes an uploaded video: POST "http://host:port/webservice/v940/
// <user>&<ms>&<signature>" with the parts po.url, po.imageUrl, po.title,
// po.location, po.description, po.category_id and po.style. The user text
// comes percent-encoded by the caller and is signed as it is. 0 for code
// 10001 (|out| receives the whole decoded reply); -(code % 100) - 211700
// otherwise (|out| receives "url" when there is one); -99993 for an empty
// reply; a transport code.
int AS_UpLoadLocalVideoKSS(const char* host, int port, const char* user, const char* title,
                           const char* location, const char* description, const char* categoryId,
                           const char* videoUrl, const char* pictureUrl, const char* style, SZString& out,
                           int progressTarget, int progressTag);

// Reader of the square's decoded reply (bytes from outside): the result as
// AS_UpLoadLocalVideoKSS gives it for |decoded|, with |out| set the same way.
int ReadSquareUploadReply(const std::string& decoded, SZString& out);
