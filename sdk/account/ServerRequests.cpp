// The account server object's requests besides the device list and the
// device changes: accounts, passwords, verification codes, bindings, the
// square, sharing, comments, albums and short videos, the product check, the
// info server's app-update test and the HLS warm-up.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdk/account/AccountRequests.h"
#include "sdk/account/DevListRequests.h"
#include "sdk/account/Server.h"
#include "sdk/account/ServerHooks.h"
#include "sdk/account/ServerPayload.h"
#include "sdk/account/SquareRequests.h"
#include "sdk/account/WebReqUtil.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XTextCodec.h"
#include "sdk/runtime/XThread.h"

using ZVAccountAPI::IZVAccount;
using namespace server_payload;

namespace {

const char kTag[] = "SDK_LOG";

// Results of the sharing service for a device already published or shared.
constexpr int kAlreadyPublic = -210902;
constexpr int kAlreadyShared = -211002;
// The device is not registered with the sharing service.
constexpr int kNotRegistered = -212102;

// HLS warm-up: the transport's receive buffer and time-out.
constexpr int kHlsBuffer = 4096000;
constexpr int kHlsTimeoutMs = 2000;
// Bounds the DNS query alone; the transfer that follows has kHlsTimeoutMs of its own, so one
// warm-up can occupy its thread for about 8000 + 2000 ms.
constexpr int kHlsDnsTimeoutMs = 8000;

std::string Masked(const char* text) {
    return webreq::Masked(text ? text : "");
}

}  // namespace

namespace server_payload {

// FillLinks depends on this clean-up: it searches for its prefixes byte for byte, so a slash still
// written as \/ would keep a prefix with slashes from matching, and it ends a link at the first
// double quote. For example a\/b\" turns into a/b". Null gives an empty string.
std::string CleanReply(const char* text) {
    SZString s(text ? text : "");
    ReplaceAll(s, "\\/", "/");
    ReplaceAll(s, "\\\"", "\"");
    return s.c_str();
}

// Each found prefix opens the copied text, so a slot holds the whole link and not just what
// follows the prefix. A slot is left as it was when its prefix setting is empty, the prefix does
// not occur, or no closing quote follows; the caller's zeroed buffer then makes it an empty
// string.
void FillLinks(const std::string& text, char* buf) {
    const SDeploySettings& cfg = DeploySettings();
    // The order is part of the answer's layout: slot k starts at byte 512 * k, so the forum link
    // sits at 0, the mobile one at 512, the square one at 1024 and the main one at 1536.
    // Reordering the array would move the links under the receiver.
    const std::string* prefixes[kLinkSlots] = {&cfg.webLinkForumPrefix, &cfg.webLinkMobilePrefix,
                                               &cfg.webLinkSquarePrefix, &cfg.webLinkMainPrefix};
    for (int k = 0; k < kLinkSlots; ++k) {
        // An empty prefix would match at position 0 and fill the slot with the reply's start up to
        // its first quote.
        if (prefixes[k]->empty()) continue;
        const size_t begin = text.find(*prefixes[k]);
        if (begin == std::string::npos) continue;
        const size_t end = text.find('"', begin);
        if (end == std::string::npos) continue;
        // At most 511 bytes are copied, so the last byte of the zeroed slot stays NUL: a 600-byte
        // link is cut to 511, a 40-byte one is copied whole.
        const size_t n = std::min<size_t>(end - begin, kLinkSlot - 1);
        memcpy(buf + kLinkSlot * k, text.data() + begin, n);
    }
}

// Works on a copy, so the terminators are written into out and the request's own payload stays
// untouched. On false, out keeps its former content. The expected layout is one SInfoAppUpdate
// followed directly by the picture records, as raw structs.
bool ReadUpdateRecords(const XMSG* m, std::vector<char>* out) {
    XData* data = DataOf(m);
    const int pics = m->param2 < 1 ? 0 : m->param2;
    // Computed in 64 bits because param2 comes from the request: pics * kPicRecord could overflow
    // an int and let a short payload pass the length test. With param2 = 3 the payload needs
    // kAppRecord + 3 * kPicRecord bytes; a longer one is accepted and its tail dropped.
    const int64_t need = kAppRecord + static_cast<int64_t>(pics) * kPicRecord;
    if (data == nullptr || data->m_pBuf == nullptr || static_cast<int64_t>(data->m_nLen) < need) return false;
    out->assign(data->m_pBuf, data->m_pBuf + need);
    auto* app = reinterpret_cast<SInfoAppUpdate*>(out->data());
    // The fields arrive as raw bytes and are later logged with %s, so each gets a NUL in its last
    // byte; a text that filled its field to the end loses that byte.
    app->AppVision[sizeof app->AppVision - 1] = '\0';
    app->AppDownPath[sizeof app->AppDownPath - 1] = '\0';
    app->AppUpdateTip[sizeof app->AppUpdateTip - 1] = '\0';
    for (int i = 0; i < pics; ++i) {
        auto* pic = reinterpret_cast<SInfoPicUpdate*>(out->data() + kAppRecord +
                                                      static_cast<int64_t>(i) * kPicRecord);
        pic->PicName[sizeof pic->PicName - 1] = '\0';
        pic->PicTime[sizeof pic->PicTime - 1] = '\0';
        pic->PicDownPath[sizeof pic->PicDownPath - 1] = '\0';
    }
    return true;
}

}  // namespace server_payload

// ---- dispatch ----

namespace {

// What every handler of the table reads: the request and the addresses and
// credentials of the server object, taken once per request.
struct SAccountReq {
    // Borrowed, like the other pointers here: they point into the message, the server object's
    // strings and two locals of OnAccountRequest, so a handler must not keep them past its return.
    XMSG* m;
    const char* host;  // account web server
    int port;
    const char* sqHost;  // square server
    int sqPort;
    const char* source;  // source tag
    const char* u;       // user name, percent-encoded
    const char* rawUser;
    const char* pwd;
    const char* text;  // the message text
    const char* pl;    // the payload text
    const char* s(int n) const { return Str(m, n); }
};

}  // namespace

// Looks the message id up in a table of handlers, then gathers the addresses and credentials once
// and runs the handler that matches. False means the id is not in the table and nothing was done,
// so the caller can still treat the message in another way. True means only that a handler ran:
// the app-update test answers later from its own thread, the others answer before they return.
bool CServer::OnAccountRequest(XMSG* m) {
    using Handler = void (*)(CServer&, const SAccountReq&);
    struct SEntry {
        int id;
        Handler fn;
    };
    // Most requests make one call that fills a text and answer with its
    // result and that text; some also trace "<name> Enter" before the call
    // and "<name>[result][text]" after it (the text masked).
    static constexpr auto Text = [](const SAccountReq& q, auto call) {
        // Text is static, which lets the table's captureless lambdas name it. The callable handed
        // in captures nothing either and gets the request as its own argument: inside those
        // callables r is the request, while here r is the result.
        SZString out;
        const int r = call(q, out);
        AnswerText(q.m, r, out.c_str());
    };
    static constexpr auto TracedText = [](const SAccountReq& q, const char* name, auto call) {
        XLog(XLOG_TRACE, 0, kTag, "%s Enter\n", name);
        SZString out;
        const int r = call(q, out);
        XLog(XLOG_TRACE, 0, kTag, "%s[%d][%s]\n", name, r, Masked(out.c_str()).c_str());
        AnswerText(q.m, r, out.c_str());
    };
    // The info server's and the registration requests answer with their
    // result alone (AnswerInt).
    static constexpr SEntry kRequests[] = {
        // ---- info server ----
        {EMSG_SYS_USER_REGISTER,
         [](CServer&, const SAccountReq& q) {
             // The info server's codes differ from the SDK's, so the result is mapped first: 1
             // becomes 0, and -1 to -11 become -99993. The requests to the account web server
             // further down answer with their result unmapped.
             AnswerInt(
                 q.m, MapInfoServerResult(CGetInfoManager::Register(q.s(1), q.s(2), q.s(3), kInfoTimeoutMs)));
         }},
        {EMSG_SYS_CHECK_USER,
         [](CServer&, const SAccountReq& q) {
             AnswerInt(q.m, MapInfoServerResult(CGetInfoManager::CheckUser(q.text, kInfoTimeoutMs)));
         }},
        {EMSG_SYS_CHANGE_PWD,
         [](CServer&, const SAccountReq& q) {
             AnswerInt(q.m, MapInfoServerResult(
                                CGetInfoManager::ChangePassword(q.s(1), q.s(2), q.s(3), kInfoTimeoutMs)));
         }},
        {EMSG_SYS_PSW_RESTORE,
         [](CServer&, const SAccountReq& q) {
             AnswerInt(q.m,
                       MapInfoServerResult(CGetInfoManager::RestorePassword(q.s(1), q.s(2), kInfoTimeoutMs)));
         }},
        {EMSG_SYS_CHECK_APP_UPDATE,
         [](CServer& self, const SAccountReq& q) { self.StartTestAppUpdate(q.m); }},

        // ---- account web server ----
        {EMSG_SYS_SEND_PHONE_CODE,
         [](CServer&, const SAccountReq& q) {
             AnswerInt(q.m, AS_SendMsg(q.host, q.port, q.s(2), q.source));
         }},
        {EMSG_SYS_REGISTER_BY_PHONE,
         [](CServer&, const SAccountReq& q) {
             // The request's string order is not the function's: strings 4 and 3 go first, then 1
             // and 2. The extended registration below reads the list alike and appends strings 5
             // to 7.
             const int r = AS_UserRegister(q.host, q.port, q.s(4), q.s(3), q.s(1), q.s(2));
             XLog(XLOG_TRACE, 0, kTag, "AS_UserRegister[%d]\n", r);
             AnswerInt(q.m, r);
         }},
        {EMSG_SYS_REGISTER_BY_PHONE_EXTEND,
         [](CServer&, const SAccountReq& q) {
             const int r = AS_UserRegisterExtend(q.host, q.port, q.s(4), q.s(3), q.s(1), q.s(2), q.s(5),
                                                 q.s(6), q.s(7));
             XLog(XLOG_TRACE, 0, kTag, "AS_UserRegisterExtend[%d]\n", r);
             AnswerInt(q.m, r);
         }},
        {EMSG_SYS_GET_DEV_INFO_BY_USER_ZV, [](CServer& self, const SAccountReq& q) { self.OnWebLogin(q.m); }},
        {EMSG_SYS_EDIT_PWD_ZV, [](CServer& self, const SAccountReq& q) { self.OnEditPassword(q.m); }},
        {EMSG_SYS_FORGET_PWD_ZV,
         [](CServer&, const SAccountReq& q) {
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_FORGET_PWD_ZV Enter\n");
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_FORGET_PWD_ZV:[nSource:%s]\n", q.source);
             SZString out;
             const int r = AS_SendFindPwdCode(q.host, q.port, q.text, q.source, out);
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_FORGET_PWD_ZV[%d]\n", r);
             AnswerText(q.m, r, out.c_str());
         }},
        {EMSG_SYS_REST_PWD_CHECK_ZV,
         [](CServer&, const SAccountReq& q) {
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_REST_PWD_CHECK_ZV Enter\n");
             SZString out;
             const int r = AS_CheckFindPwdCode(q.host, q.port, q.s(1), q.s(2), out);
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_REST_PWD_CHECK_ZV[%d][%s]\n", r,
                  Masked(out.c_str()).c_str());
             AnswerText(q.m, r, out.c_str());
         }},
        {EMSG_SYS_RESET_PWD_ZV,
         [](CServer&, const SAccountReq& q) {
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_RESET_PWD_ZV Enter\n");
             SZString out;
             const int r = AS_ResetPwd(q.host, q.port, q.s(1), q.s(2), out);
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_RESET_PWD_ZV[%d]\n", r);
             // The requester gets the result alone; whatever the call put into out is neither sent
             // nor logged.
             AnswerText(q.m, r, "");
         }},
        {EMSG_SYS_CHECK_PWD_STRENGTH,
         [](CServer&, const SAccountReq& q) {
             TracedText(q, "EMSG_SYS_CHECK_PWD_STRENGTH", [](const SAccountReq& r, SZString& out) {
                 // This call gets the user name unencoded, as does the comment request below; the
                 // album and sharing requests get the percent-encoded form in u.
                 return AS_CheckPwd(r.host, r.port, r.rawUser, r.text, out);
             });
         }},
        {EMSG_SYS_SEND_EMAIL_CODE,
         [](CServer&, const SAccountReq& q) {
             TracedText(q, "EMSG_SYS_SEND_EMAIL_CODE", [](const SAccountReq& r, SZString& out) {
                 return AS_SendEmailCode(r.host, r.port, r.text, r.source, out);
             });
         }},
        {EMSG_SYS_SEND_EMAIL_FOR_CODE,
         [](CServer&, const SAccountReq& q) {
             TracedText(q, "EMSG_SYS_SEND_EMAIL_FOR_CODE", [](const SAccountReq& r, SZString& out) {
                 return AS_SendCodeForEmail(r.host, r.port, r.text, r.source, out);
             });
         }},
        {EMSG_SYS_CHECK_CODE_FOR_EMAIL,
         [](CServer&, const SAccountReq& q) {
             TracedText(q, "EMSG_SYS_CHECK_CODE_FOR_EMAIL", [](const SAccountReq& r, SZString& out) {
                 return AS_CheckCodeForEmail(r.host, r.port, r.s(1), r.s(2), out);
             });
         }},
        {EMSG_SYS_REGISTE_BY_EMAIL,
         [](CServer&, const SAccountReq& q) {
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_REGISTE_BY_EMAIL Enter\n");
             // The password and the verification code stay out of the log.
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_REGISTE_BY_EMAIL:[user:%s,pwd:%s,email:%s,code:%s]", q.s(1),
                  "***", q.s(3), "***");
             SZString out;
             const int r = AS_EmailRegister(q.host, q.port, q.s(1), q.s(2), q.s(3), q.s(4), out);
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_REGISTE_BY_EMAIL[%d][%s]\n", r, Masked(out.c_str()).c_str());
             AnswerText(q.m, r, out.c_str());
         }},
        {EMSG_SYS_PSW_CHANGE_BY_EMAIL,
         [](CServer&, const SAccountReq& q) {
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_PSW_CHANGE_BY_EMAIL Enter\n");
             SZString out;
             const int r = AS_ResetPwdByEmail(q.host, q.port, q.s(1), q.s(2), out);
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_PSW_CHANGE_BY_EMAIL[%d]\n", r);
             AnswerText(q.m, r, "");
         }},
        {EMSG_SYS_HAS_USERNAME,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_HasUsername(r.host, r.port, r.text, out);
             });
         }},
        {EMSG_SYS_LOGOUT,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) { return AS_SysLogout(r.host, r.port, out); });
         }},
        {EMSG_SYS_NO_VALIDATED_REGISTER,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_NoValidatedRegister(r.host, r.port, r.s(1), r.s(2), out);
             });
         }},
        {EMSG_SYS_GET_USER_INFO,
         [](CServer&, const SAccountReq& q) {
             SZString out;
             const int r = AS_GetUserInfo(q.host, q.port, q.s(1), q.s(2), out);
             XLog(XLOG_TRACE, 0, kTag, "GetUserInfo[nret:%d]", r);
             AnswerText(q.m, r, out.c_str());
         }},
        {EMSG_SYS_SEND_BINDING_PHONE_CODE,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_SendBindingPhoneCode(r.host, r.port, r.s(1), r.s(2), r.s(3), r.source, out);
             });
         }},
        {EMSG_SYS_BINDING_PHONE,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_BindingPhone(r.host, r.port, r.s(1), r.s(2), r.s(3), r.s(4), out);
             });
         }},
        {EMSG_SYS_SEND_BINDING_EMAIL_CODE,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_SendBindingEmailCode(r.host, r.port, r.s(1), r.s(2), r.s(3), r.source, out);
             });
         }},
        {EMSG_SYS_BINDING_EMAIL,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_BindingEmail(r.host, r.port, r.s(1), r.s(2), r.s(3), r.s(4), out);
             });
         }},
        {EMSG_SYS_REGISTE_BY_EMAIL_EXTEND,
         [](CServer&, const SAccountReq& q) {
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_REGISTE_BY_EMAIL_EXTEND Enter\n");
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_EmailRegisterExtend(r.host, r.port, r.s(1), r.s(2), r.s(3), r.s(4), r.s(5), r.s(6),
                                               r.s(7), out);
             });
         }},
        {EMSG_SYS_NO_VALIDATED_REGISTER_EXTEND,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_NoValidatedRegisterExtend(r.host, r.port, r.s(1), r.s(2), r.s(3), r.s(4), r.s(5),
                                                     out);
             });
         }},

        // ---- device-list server ----
        {EMSG_SYS_GETPWBYEMAIL,
         [](CServer&, const SAccountReq& q) {
             XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_GETPWBYEMAIL  name = %s", q.text);
             // The name comes from the message text, so it is encoded here; u holds the stored
             // user's name and would ask for another account. The encoded temporary lives until
             // the call has returned.
             AnswerInt(q.m, GetPassWordByEmail(UrlEncode(q.text).c_str()));
         }},

        // ---- square server ----
        {EMSG_SYS_GET_PUBLIC_DEV_LIST,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return GetPublicDevList(r.sqHost, r.sqPort, r.u, r.pwd, out);
             });
         }},
        {EMSG_SYS_GET_SHARE_DEV_LIST,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return GetShareDevList(r.sqHost, r.sqPort, r.u, r.pwd, out);
             });
         }},
        {EMSG_SYS_PUBLIC_DEV, [](CServer& self, const SAccountReq& q) { self.OnPublishOrShare(q.m); }},
        {EMSG_SYS_SHARE_DEV_VIDEO, [](CServer& self, const SAccountReq& q) { self.OnPublishOrShare(q.m); }},
        {EMSG_SYS_CANCEL_DEV_PUBLIC,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return CancelDevPublic(r.sqHost, r.sqPort, r.u, r.pwd, r.text, out);
             });
         }},
        {EMSG_SYS_CANCEL_SHARE_DEV_VIDEO,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return CancelShareDevVideo(r.sqHost, r.sqPort, r.u, r.pwd, r.text, out);
             });
         }},
        {EMSG_SYS_SEND_COMMENT,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_SendComment(r.sqHost, r.sqPort, r.rawUser, r.pwd, r.text, r.pl, out);
             });
         }},
        {EMSG_SYS_GET_COMMENT_LIST,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_GetCommentList(r.sqHost, r.sqPort, r.text, r.m->param1, out);
             });
         }},
        {EMSG_SYS_GET_DEV_INFO_FOR_PLAY,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_GetDevInfo(r.sqHost, r.sqPort, r.text, out);
             });
         }},
        {EMSG_SYS_GET_USER_PHOTOS_LIST,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_GetUserPhotosList(r.sqHost, r.sqPort, r.u, r.pwd, r.m->param1, out);
             });
         }},
        {EMSG_SYS_CREATE_USER_PHOTOS,
         [](CServer&, const SAccountReq& q) {
             XLog(XLOG_TRACE, 0, kTag, "AS_CreateUserPhotos[name:%s,location:%s,description:%s]\n", q.pl,
                  q.s(1), q.s(2));
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_CreateUserPhotos(r.sqHost, r.sqPort, r.u, r.pwd, r.pl, r.s(1), r.s(2), r.s(3), out,
                                            r.m->target, r.m->seq);
             });
         }},
        {EMSG_SYS_UPLOAD_PHOTO, [](CServer& self, const SAccountReq& q) { self.OnUploadPhoto(q.m); }},
        {EMSG_SYS_EDIT_PHOTO_INFO,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_EditPhotoInfo(r.sqHost, r.sqPort, r.u, r.pwd, r.text, r.pl, r.s(1), r.s(2), r.s(3),
                                         out, r.m->target, r.m->seq);
             });
         }},
        {EMSG_SYS_GET_SHORT_VIDEO_LIST,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_GetShortVideoList(r.sqHost, r.sqPort, r.u, r.pwd, out);
             });
         }},
        {EMSG_SYS_EDIT_SHORT_VIDEO_INFO,
         [](CServer&, const SAccountReq& q) {
             XLog(XLOG_TRACE, 0, kTag, "AS_EditShortVideoInfo[videoId:%s,title:%s,description:%s]\n", q.s(1),
                  q.pl, q.s(2));
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_EditShortVideoInfo(r.sqHost, r.sqPort, r.u, r.pwd, r.s(1), r.pl, r.s(2), r.s(3),
                                              out, r.m->target, r.m->seq);
             });
         }},
        {EMSG_SYS_GET_PHOTO_LIST,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_GetPhotoList(r.sqHost, r.sqPort, r.u, r.pwd, r.text, r.m->param1, out);
             });
         }},
        {EMSG_SYS_DELETE_SHORT_VIDEO,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_DeleteShortVideo(r.sqHost, r.sqPort, r.u, r.pwd, r.text, out);
             });
         }},
        {EMSG_SYS_DELETE_PHOTO,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_DeletePhoto(r.sqHost, r.sqPort, r.u, r.pwd, r.text, out);
             });
         }},
        {EMSG_SYS_DELETE_PHOTOS,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_DeletePhotos(r.sqHost, r.sqPort, r.u, r.pwd, r.text, out);
             });
         }},
        {EMSG_SYS_EDIT_USER_PHOTOS,
         [](CServer&, const SAccountReq& q) {
             XLog(XLOG_TRACE, 0, kTag, "AS_EditUserPhotos[name:%s,location:%s,description:%s]\n", q.pl,
                  q.s(1), q.s(2));
             Text(q, [](const SAccountReq& r, SZString& out) {
                 return AS_EditUserPhotos(r.sqHost, r.sqPort, r.u, r.pwd, r.pl, r.s(1), r.s(2), r.s(3),
                                          r.s(4), out, r.m->target, r.m->seq);
             });
         }},

        // ---- product check ----
        {EMSG_SYS_CHECK_DEVICE_REAL,
         [](CServer&, const SAccountReq& q) {
             Text(q, [](const SAccountReq& r, SZString& out) { return AS_CheckDeviceReal(r.text, out); });
         }},
    };

    const SEntry* entry = nullptr;
    for (const SEntry& e : kRequests)
        if (e.id == m->id) {
            entry = &e;
            break;
        }
    if (entry == nullptr) return false;

    const SZString user = EncodedUser();
    const std::string payload = PayloadText(m);
    const SAccountReq q{m,
                        m_strWebHost.c_str(),
                        m_nWebPort,
                        m_strSquareHost.c_str(),
                        m_nSquarePort,
                        m_strSource.c_str(),
                        user.c_str(),
                        m_strUser.c_str(),
                        m_strPassword.c_str(),
                        m->szStr,
                        payload.c_str()};
    // OnEditPassword replaces m_strUser and m_strPassword, which can leave q.rawUser and q.pwd
    // dangling. Its table entry hands over q.m alone, and nothing reads q after it returns; a
    // handler that changes these members must not go on using q.
    entry->fn(*this, q);
    return true;
}

// ---- web login (5012) ----

void CServer::OnWebLogin(XMSG* m) {
    XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_GET_DEV_INFO_BY_USER_ZV Enter\n");
    SZString out;
    // Logs in with strings 1 and 2 of the request, not with the stored credentials, and leaves
    // m_strUser and m_strPassword as they are.
    const int r = AS_SysLogin(m_strWebHost.c_str(), m_nWebPort, Str(m, 1), Str(m, 2), out);
    XLog(XLOG_TRACE, 0, kTag, "AS_UserRegister[%d]\n", r);
    if (r != 0) {
        AnswerText(m, r, "");
        return;
    }
    const std::string cleaned = CleanReply(out.c_str());
    // The reply may carry the session's keys: logged masked.
    XLog(XLOG_TRACE, 0, kTag, "%s\n", Masked(cleaned.c_str()).c_str());
    // FillLinks writes only the links it finds, so this buffer of 4 * 512 = 2048 bytes has to
    // start zeroed. A reply without links still gives an answer of the full size.
    XData* links = new XData(nullptr, kLinkSlot * kLinkSlots);
    FillLinks(cleaned, links->m_pBuf);
    // The answer names the buffer twice: its address as the pointer argument, and the XData that
    // owns the bytes as the payload. A reader of the address therefore depends on links staying
    // alive.
    PostMsgToWnd(m->target, new XMSG(-1, m->id, r, 0, 0, links->m_pBuf, "", links, m->seq));
}

// ---- password change (5013) ----

void CServer::OnEditPassword(XMSG* m) {
    XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_EDIT_PWD_ZV Enter\n");
    SZString out;
    const int r = AS_EditPwd(m_strWebHost.c_str(), m_nWebPort, Str(m, 1), Str(m, 2), Str(m, 3), out);
    XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_EDIT_PWD_ZV[%d]\n", r);
    // A refused change leaves the stored credentials alone, so later requests go on with the old
    // password. After success they use string 3, because OnAccountRequest reads the members anew
    // for each request.
    if (r == 0) {
        // The info server keeps its own copy of the password.
        CGetInfoManager::RestorePassword(m_strUser.c_str(), Str(m, 3), kInfoTimeoutMs);
        // Both members change only after RestorePassword, which works with the user name held
        // until now. Its result does not alter the answer, so a 0 speaks for the account web
        // server alone.
        m_strUser = Str(m, 1);
        m_strPassword = Str(m, 3);
    }
    AnswerText(m, r, "");
}

// ---- publishing (5019) and sharing (5020) a device ----

void CServer::OnPublishOrShare(XMSG* m) {
    const char* host = m_strSquareHost.c_str();
    const int port = m_nSquarePort;
    const SZString user = EncodedUser();
    const char* serial = m->szStr;
    SZString out;
    // Up to three steps: query the device with AS_SelectDevAuthCode, register it if the service
    // does not know it, then publish or share it. For a new device the query gives -212102,
    // registration 0 and publishing 0, and the answer is 1. For a device registered before, the
    // query gives 0, registration is left out and the answer is 0.
    int r = AS_SelectDevAuthCode(host, port, user.c_str(), m_strPassword.c_str(), serial, out);
    bool registeredNow = false;
    // Only this code leads to registration; another failure skips both later steps and goes
    // straight to the answer, with the text that call left in out.
    if (r == kNotRegistered) {
        r = AS_DevRegister(host, port, user.c_str(), m_strPassword.c_str(), serial, out);
        registeredNow = true;
    }
    if (r == 0) {
        const std::string description = UrlEncode(PayloadText(m).c_str());
        const int r2 = m->id == EMSG_SYS_PUBLIC_DEV
                           ? SetDevPublic(host, port, user.c_str(), m_strPassword.c_str(), serial,
                                          description.c_str(), out)
                           : ShareDevVideo(host, port, user.c_str(), m_strPassword.c_str(), serial,
                                           description.c_str(), out);
        // A failure of the last step wins over registeredNow, so 1 means that the device was both
        // registered and published or shared by this request.
        r = r2 != 0 ? r2 : (registeredNow ? 1 : 0);
    }
    const int already = m->id == EMSG_SYS_PUBLIC_DEV ? kAlreadyPublic : kAlreadyShared;
    // A device already in the wanted state is reported as 2, even if it was registered moments
    // ago. Each request kind compares with its own code only: a publish request that gets -211002
    // passes that number on unchanged.
    AnswerText(m, r == already ? 2 : r, out.c_str());
}

// ---- photo upload (5030) ----

void CServer::OnUploadPhoto(XMSG* m) {
    const std::string path = PayloadText(m);
    if (path.empty()) {
        // No picture: the request itself goes back as its answer.
        m->param1 = EE_FAILED;
        // Sending the request back keeps its id and sequence number, by which the requester can
        // match the answer. Its param1, an input until now (nCoverPic in the trace below), carries
        // the result.
        PostMsgToWnd(m->target, m);
        return;
    }
    XLog(XLOG_TRACE, 0, kTag,
         "AS_UpLoadPhoto[photosId:%s,title:%s,location:%s,description:%s,photoFileName:%s,nCoverPic:%d]\n",
         m->szStr, Str(m, 1), Str(m, 2), Str(m, 3), path.c_str(), m->param1);
    SZString out;
    const SZString user = EncodedUser();
    const int r =
        AS_UpLoadPhoto(m_strSquareHost.c_str(), m_nSquarePort, user.c_str(), m_strPassword.c_str(), m->szStr,
                       Str(m, 1), Str(m, 2), Str(m, 3), path.c_str(), m->param1, out, m->target, m->seq);
    AnswerText(m, r, out.c_str());
}

// ---- app-update test (5007) ----

int CServer::StartTestAppUpdate(XMSG* pMsg) {
    if (pMsg == nullptr) return 0;
    // Taken before the thread starts, since the caller may drop its own reference while the thread
    // still works. The thread adopts this reference and releases it on each of its return paths;
    // if it does not start, the reference is given back here.
    pMsg->AddRef();
    // A counted thread: the SDK's shut-down cuts its exchange short and waits for it.
    if (StartCountedThread(&CServer::TestAppUpdateThread, pMsg) != 1) pMsg->Release();
    return 0;
}

void* CServer::TestAppUpdateThread(void* arg) {
    CAutoRelease<XMSG> msg(static_cast<XMSG*>(arg), kAdoptRef);
    XMSG* m = msg.get();
    // Init runs only while no set-up has left a result in this process and the request brings an
    // address list. Once there is a non-zero result, good or bad, the list in the message is not
    // used and the test runs on the existing set-up.
    if (LastSetupResult() == 0 && m->szStr[0] != '\0') {
        const int init = CGetInfoManager::Init(m->szStr, m->param1, 5000);
        XLog(XLOG_TRACE, 0, kTag, "CServer::TestAppUpdatePThreadFun Init() return [%d]\n", init);
        if (init != 1) {
            SendResultToWnd(-1, m->target, m->id, EE_FAILED, m->param2, 0, "", nullptr, 0, m->seq);
            return nullptr;
        }
    }
    // The records: one app record and param2 picture records, in the payload.
    const int pics = m->param2 < 1 ? 0 : m->param2;
    std::vector<char> records;
    if (!ReadUpdateRecords(m, &records)) {
        XData* data = DataOf(m);
        XLog(XLOG_TRACE, 0, kTag, "CServer::TestAppUpdatePThreadFun records missing [%d]\n",
             data ? data->m_nLen : 0u);
        SendResultToWnd(-1, m->target, m->id, EE_PARAM, m->param2, 0, "", nullptr, 0, m->seq);
        return nullptr;
    }
    const int need = static_cast<int>(records.size());
    auto* app = reinterpret_cast<SInfoAppUpdate*>(records.data());
    // Both pointers look into records, which TestUpdate gets to work on in place and which then
    // goes out as the answer's bytes. The vector must not be resized from here on, or they would
    // dangle. Without pictures picRecs is null, not a pointer to the buffer's end.
    auto* picRecs = pics > 0 ? reinterpret_cast<SInfoPicUpdate*>(records.data() + kAppRecord) : nullptr;
    if (pics >= 1)
        XLog(XLOG_TRACE, 0, kTag, "struct PicUpdate:%d,%s,%s", picRecs[0].flag, picRecs[0].PicName,
             picRecs[0].PicTime);
    XLog(XLOG_TRACE, 0, kTag, "struct pAppInfo[%d,%s,%s]", app->flag, app->AppVision, app->AppDownPath);
    const int r = CGetInfoManager::TestUpdate(app, picRecs, pics, kInfoTimeoutMs);
    XLog(XLOG_TRACE, 0, kTag, "Local TestUpdate return [%d]\n", r);
    XLog(XLOG_TRACE, 0, kTag, "struct pAppInfo:%d,%d,%s,%s", app->flag, pics, app->AppVision,
         app->AppDownPath);
    // A result of 0 or more is answered with the byte count of the records, so the receiver learns
    // how much to read: with param2 = 2 that is kAppRecord + 2 * kPicRecord. A negative one is
    // mapped like the other info-server results; the records go back either way.
    const int result = r < 0 ? MapInfoServerResult(r) : need;
    SendResultToWnd(-1, m->target, m->id, result, m->param2, 0, "", records.data(), need, m->seq);
    return nullptr;
}

// ---- HLS warm-up ----

void CServer::QueryHlsUrl(const char* serial, int channel, int stream) {
    // The message is not posted; it only carries the arguments to the thread: param1 the channel,
    // param2 the stream, szStr the serial. A null serial becomes "", on which the thread ends at
    // once.
    XMSG* msg = new XMSG(-1, EMSG_HLS_WARM_UP, channel, stream, 0, nullptr, serial ? serial : "");
    msg->AddRef();
    // A counted thread, as the app-update test's.
    if (StartCountedThread(&CServer::HlsWarmUpThread, msg) != 1) msg->Release();
}

// Turns a serial into one GET on the device's playlist: authorisation code, media server address,
// URL, request. Each step needs the one before, and a missing value ends the thread quietly, since
// no requester waits for an answer.
void* CServer::HlsWarmUpThread(void* arg) {
    CAutoRelease<XMSG> msg(static_cast<XMSG*>(arg), kAdoptRef);
    const std::string serial = msg->szStr;
    if (serial.empty()) return nullptr;
    std::string code;
    {
        // The account object stays locked only inside this block. The code is copied while the
        // lock is held, so the returned pointer is not used after it; and the lock must be gone
        // before the DNS query, which may block for up to 8000 ms.
        XLockObject<IZVAccount> account = IZVAccount::Instance();
        const char* c = account->GetDevAuthCode(serial.c_str(), ZVAccountAPI::SERVER_TYPE_DSS);
        if (c != nullptr) code = c;
    }
    if (code.empty()) return nullptr;
    IAccountCloudServices* cloud = AccountCloudServices();
    if (cloud == nullptr) return nullptr;
    const SDeploySettings& cfg = DeploySettings();
    SZString server;
    // The return value is not used: an address in server is what counts as success.
    cloud->QueryDevServerIP(cfg.serviceHlsHost.c_str(), serial.c_str(), &server,
                            cfg.serviceConfigHost.c_str(), cfg.serviceConfigPort, "", kHlsDnsTimeoutMs);
    if (server.c_str()[0] == '\0') return nullptr;
    const int port = cfg.dssHlsServerPort;
    char url[256];
    // The playlist number is channel * 2 + stream: channel 3 with stream 1 asks for 7.m3u8,
    // channel 0 with stream 0 for 0.m3u8. Numbers stay distinct between channels as long as stream
    // is 0 or 1; stream 2 of channel 0 would give the number of channel 1, stream 0.
    const int n = snprintf(url, sizeof url, "http://%s:%d/hls/%s/%s/%d.m3u8", server.c_str(), port,
                           code.c_str(), serial.c_str(), msg->param2 + msg->param1 * 2);
    // snprintf returns the length the whole URL would have had, so 256 or more means it was cut. A
    // cut URL would ask for another path, so nothing is sent; the longest that fits has 255
    // characters.
    if (n < 0 || n >= static_cast<int>(sizeof url)) return nullptr;
    // The dss code is a secret: the log shows the URL without it.
    XLog(XLOG_TRACE, 0, kTag, "CServer::HlsWarmUp[http://%s:%d/hls/***/%s/%d.m3u8]\n", server.c_str(), port,
         serial.c_str(), msg->param2 + msg->param1 * 2);
    CAutoRelease<CHttpProtocol> req(new CHttpProtocol());
    req->SetMethod("GET");
    req->SetUrl(url, server.c_str(), port);
    char hostHeader[128];
    snprintf(hostHeader, sizeof hostHeader, "%s:%d", server.c_str(), port);
    req->SetHeader("Accept", "*/*");
    req->SetHeader("Host", hostHeader);
    req->SetHeader("User-Agent", kHttpUserAgent);
    // Only the request matters: it makes the media server prepare the
    // playlist; what comes back is not looked at.
    CSMPHttp http(kHlsBuffer);
    // The exchange blocks, which is why the warm-up has a thread of its own: QueryHlsUrl does not
    // wait for it.
    http.HttpTalk(req.get(), kHlsTimeoutMs);
    return nullptr;
}
