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
constexpr int kHlsDnsTimeoutMs = 8000;

std::string Masked(const char* text) {
    return webreq::Masked(text ? text : "");
}

}  // namespace

namespace server_payload {

std::string CleanReply(const char* text) {
    SZString s(text ? text : "");
    ReplaceAll(s, "\\/", "/");
    ReplaceAll(s, "\\\"", "\"");
    return s.c_str();
}

void FillLinks(const std::string& text, char* buf) {
    const SDeploySettings& cfg = DeploySettings();
    const std::string* prefixes[kLinkSlots] = {&cfg.webLinkForumPrefix, &cfg.webLinkMobilePrefix,
                                               &cfg.webLinkSquarePrefix, &cfg.webLinkMainPrefix};
    for (int k = 0; k < kLinkSlots; ++k) {
        if (prefixes[k]->empty()) continue;
        const size_t begin = text.find(*prefixes[k]);
        if (begin == std::string::npos) continue;
        const size_t end = text.find('"', begin);
        if (end == std::string::npos) continue;
        const size_t n = std::min<size_t>(end - begin, kLinkSlot - 1);
        memcpy(buf + kLinkSlot * k, text.data() + begin, n);
    }
}

bool ReadUpdateRecords(const XMSG* m, std::vector<char>* out) {
    XData* data = DataOf(m);
    const int pics = m->param2 < 1 ? 0 : m->param2;
    const int64_t need = kAppRecord + static_cast<int64_t>(pics) * kPicRecord;
    if (data == nullptr || data->m_pBuf == nullptr || static_cast<int64_t>(data->m_nLen) < need) return false;
    out->assign(data->m_pBuf, data->m_pBuf + need);
    auto* app = reinterpret_cast<SInfoAppUpdate*>(out->data());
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

bool CServer::OnAccountRequest(XMSG* m) {
    const char* host = m_strWebHost.c_str();
    const int port = m_nWebPort;
    const char* sqHost = m_strSquareHost.c_str();
    const int sqPort = m_nSquarePort;
    const char* source = m_strSource.c_str();
    const SZString user = EncodedUser();
    const char* u = user.c_str();
    const char* pwd = m_strPassword.c_str();
    const char* text = m->szStr;
    const std::string payload = PayloadText(m);
    const char* pl = payload.c_str();
    auto s = [m](int n) { return Str(m, n); };
    SZString out;
    int r = 0;

    switch (m->id) {
        // ---- info server ----
        case EMSG_SYS_USER_REGISTER:
            AnswerInt(m, MapInfoServerResult(CGetInfoManager::Register(s(1), s(2), s(3), kInfoTimeoutMs)));
            return true;
        case EMSG_SYS_CHECK_USER:
            AnswerInt(m, MapInfoServerResult(CGetInfoManager::CheckUser(text, kInfoTimeoutMs)));
            return true;
        case EMSG_SYS_CHANGE_PWD:
            AnswerInt(m,
                      MapInfoServerResult(CGetInfoManager::ChangePassword(s(1), s(2), s(3), kInfoTimeoutMs)));
            return true;
        case EMSG_SYS_PSW_RESTORE:
            AnswerInt(m, MapInfoServerResult(CGetInfoManager::RestorePassword(s(1), s(2), kInfoTimeoutMs)));
            return true;
        case EMSG_SYS_CHECK_APP_UPDATE:
            StartTestAppUpdate(m);
            return true;

        // ---- account web server ----
        case 5010:
            AnswerInt(m, AS_SendMsg(host, port, s(2), source));
            return true;
        case 5011:
        case 5056:
            r = m->id == 5011 ? AS_UserRegister(host, port, s(4), s(3), s(1), s(2))
                              : AS_UserRegisterExtend(host, port, s(4), s(3), s(1), s(2), s(5), s(6), s(7));
            XLog(XLOG_TRACE, 0, kTag, m->id == 5011 ? "AS_UserRegister[%d]\n" : "AS_UserRegisterExtend[%d]\n",
                 r);
            if (r == 0)
                XLog(XLOG_TRACE, 0, kTag,
                     m->id == 5011 ? "AS_UserRegister[%d]\n" : "AS_UserRegisterExtend[%d]\n", 0);
            AnswerInt(m, r);
            return true;
        case EMSG_SYS_GET_DEV_INFO_BY_USER_ZV:
            OnWebLogin(m);
            return true;
        case EMSG_SYS_EDIT_PWD_ZV:
            OnEditPassword(m);
            return true;
        case 5014:
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_FORGET_PWD_ZV Enter\n");
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_FORGET_PWD_ZV:[nSource:%s]\n", source);
            r = AS_SendFindPwdCode(host, port, text, source, out);
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_FORGET_PWD_ZV[%d]\n", r);
            AnswerText(m, r, out.c_str());
            return true;
        case 5015:
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_REST_PWD_CHECK_ZV Enter\n");
            r = AS_CheckFindPwdCode(host, port, s(1), s(2), out);
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_REST_PWD_CHECK_ZV[%d][%s]\n", r, Masked(out.c_str()).c_str());
            AnswerText(m, r, out.c_str());
            return true;
        case 5016:
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_RESET_PWD_ZV Enter\n");
            r = AS_ResetPwd(host, port, s(1), s(2), out);
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_RESET_PWD_ZV[%d]\n", r);
            AnswerText(m, r, "");
            return true;
        case 5039:
        case 5041:
        case 5043:
        case 5044: {
            const char* name = m->id == 5039   ? "EMSG_SYS_CHECK_PWD_STRENGTH"
                               : m->id == 5041 ? "EMSG_SYS_SEND_EMAIL_CODE"
                               : m->id == 5043 ? "EMSG_SYS_SEND_EMAIL_FOR_CODE"
                                               : "EMSG_SYS_CHECK_CODE_FOR_EMAIL";
            XLog(XLOG_TRACE, 0, kTag, "%s Enter\n", name);
            if (m->id == 5039)
                r = AS_CheckPwd(host, port, m_strUser.c_str(), text, out);
            else if (m->id == 5041)
                r = AS_SendEmailCode(host, port, text, source, out);
            else if (m->id == 5043)
                r = AS_SendCodeForEmail(host, port, text, source, out);
            else
                r = AS_CheckCodeForEmail(host, port, s(1), s(2), out);
            XLog(XLOG_TRACE, 0, kTag, "%s[%d][%s]\n", name, r, Masked(out.c_str()).c_str());
            AnswerText(m, r, out.c_str());
            return true;
        }
        case EMSG_SYS_REGISTE_BY_EMAIL:
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_REGISTE_BY_EMAIL Enter\n");
            // The password and the verification code stay out of the log.
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_REGISTE_BY_EMAIL:[user:%s,pwd:%s,email:%s,code:%s]", s(1),
                 "***", s(3), "***");
            r = AS_EmailRegister(host, port, s(1), s(2), s(3), s(4), out);
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_REGISTE_BY_EMAIL[%d][%s]\n", r, Masked(out.c_str()).c_str());
            AnswerText(m, r, out.c_str());
            return true;
        case 5045:
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_PSW_CHANGE_BY_EMAIL Enter\n");
            r = AS_ResetPwdByEmail(host, port, s(1), s(2), out);
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_PSW_CHANGE_BY_EMAIL[%d]\n", r);
            AnswerText(m, r, "");
            return true;
        case 5046:
            r = AS_HasUsername(host, port, text, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5047:
            r = AS_SysLogout(host, port, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5048:
            r = AS_NoValidatedRegister(host, port, s(1), s(2), out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5049:
            r = AS_GetUserInfo(host, port, s(1), s(2), out);
            XLog(XLOG_TRACE, 0, kTag, "GetUserInfo[nret:%d]", r);
            AnswerText(m, r, out.c_str());
            return true;
        case 5050:
            r = AS_SendBindingPhoneCode(host, port, s(1), s(2), s(3), source, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5051:
            r = AS_BindingPhone(host, port, s(1), s(2), s(3), s(4), out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5054:
            r = AS_SendBindingEmailCode(host, port, s(1), s(2), s(3), source, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5055:
            r = AS_BindingEmail(host, port, s(1), s(2), s(3), s(4), out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5057:
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_REGISTE_BY_EMAIL_EXTEND Enter\n");
            r = AS_EmailRegisterExtend(host, port, s(1), s(2), s(3), s(4), s(5), s(6), s(7), out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5058:
            r = AS_NoValidatedRegisterExtend(host, port, s(1), s(2), s(3), s(4), s(5), out);
            AnswerText(m, r, out.c_str());
            return true;

        // ---- device-list server ----
        case 5038:
            XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_GETPWBYEMAIL  name = %s", text);
            AnswerInt(m, GetPassWordByEmail(UrlEncode(text).c_str()));
            return true;

        // ---- square server ----
        case 5017:
            r = GetPublicDevList(sqHost, sqPort, u, pwd, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5018:
            r = GetShareDevList(sqHost, sqPort, u, pwd, out);
            AnswerText(m, r, out.c_str());
            return true;
        case EMSG_SYS_PUBLIC_DEV:
        case EMSG_SYS_SHARE_DEV_VIDEO:
            OnPublishOrShare(m);
            return true;
        case 5021:
            r = CancelDevPublic(sqHost, sqPort, u, pwd, text, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5022:
            r = CancelShareDevVideo(sqHost, sqPort, u, pwd, text, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5024:
            r = AS_SendComment(sqHost, sqPort, m_strUser.c_str(), pwd, text, pl, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5025:
            r = AS_GetCommentList(sqHost, sqPort, text, m->param1, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5026:
            r = AS_GetDevInfo(sqHost, sqPort, text, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5028:
            r = AS_GetUserPhotosList(sqHost, sqPort, u, pwd, m->param1, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5029:
            XLog(XLOG_TRACE, 0, kTag, "AS_CreateUserPhotos[name:%s,location:%s,description:%s]\n", pl, s(1),
                 s(2));
            r = AS_CreateUserPhotos(sqHost, sqPort, u, pwd, pl, s(1), s(2), s(3), out, m->target, m->seq);
            AnswerText(m, r, out.c_str());
            return true;
        case EMSG_SYS_UPLOAD_PHOTO:
            OnUploadPhoto(m);
            return true;
        case 5031:
            r = AS_EditPhotoInfo(sqHost, sqPort, u, pwd, text, pl, s(1), s(2), s(3), out, m->target, m->seq);
            AnswerText(m, r, out.c_str());
            return true;
        case 5032:
            r = AS_GetShortVideoList(sqHost, sqPort, u, pwd, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5033:
            XLog(XLOG_TRACE, 0, kTag, "AS_EditShortVideoInfo[videoId:%s,title:%s,description:%s]\n", s(1), pl,
                 s(2));
            r = AS_EditShortVideoInfo(sqHost, sqPort, u, pwd, s(1), pl, s(2), s(3), out, m->target, m->seq);
            AnswerText(m, r, out.c_str());
            return true;
        case 5034:
            r = AS_GetPhotoList(sqHost, sqPort, u, pwd, text, m->param1, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5035:
            r = AS_DeleteShortVideo(sqHost, sqPort, u, pwd, text, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5036:
            r = AS_DeletePhoto(sqHost, sqPort, u, pwd, text, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 5037:
            r = AS_DeletePhotos(sqHost, sqPort, u, pwd, text, out);
            AnswerText(m, r, out.c_str());
            return true;
        case 8500:
            XLog(XLOG_TRACE, 0, kTag, "AS_EditUserPhotos[name:%s,location:%s,description:%s]\n", pl, s(1),
                 s(2));
            r = AS_EditUserPhotos(sqHost, sqPort, u, pwd, pl, s(1), s(2), s(3), s(4), out, m->target, m->seq);
            AnswerText(m, r, out.c_str());
            return true;

        // ---- product check ----
        case 5040:
            r = AS_CheckDeviceReal(text, out);
            AnswerText(m, r, out.c_str());
            return true;
        default:
            return false;
    }
}

// ---- web login (5012) ----

void CServer::OnWebLogin(XMSG* m) {
    XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_GET_DEV_INFO_BY_USER_ZV Enter\n");
    SZString out;
    const int r = AS_SysLogin(m_strWebHost.c_str(), m_nWebPort, Str(m, 1), Str(m, 2), out);
    XLog(XLOG_TRACE, 0, kTag, "AS_UserRegister[%d]\n", r);
    if (r != 0) {
        AnswerText(m, r, "");
        return;
    }
    const std::string cleaned = CleanReply(out.c_str());
    // The reply may carry the session's keys: logged masked.
    XLog(XLOG_TRACE, 0, kTag, "%s\n", Masked(cleaned.c_str()).c_str());
    XData* links = new XData(nullptr, kLinkSlot * kLinkSlots);
    FillLinks(cleaned, links->m_pBuf);
    PostMsgToWnd(m->target, new XMSG(-1, m->id, r, 0, 0, links->m_pBuf, "", links, m->seq));
}

// ---- password change (5013) ----

void CServer::OnEditPassword(XMSG* m) {
    XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_EDIT_PWD_ZV Enter\n");
    SZString out;
    const int r = AS_EditPwd(m_strWebHost.c_str(), m_nWebPort, Str(m, 1), Str(m, 2), Str(m, 3), out);
    XLog(XLOG_TRACE, 0, kTag, "EMSG_SYS_EDIT_PWD_ZV[%d]\n", r);
    if (r == 0) {
        // The info server keeps its own copy of the password.
        CGetInfoManager::RestorePassword(m_strUser.c_str(), Str(m, 3), kInfoTimeoutMs);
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
    int r = AS_SelectDevAuthCode(host, port, user.c_str(), m_strPassword.c_str(), serial, out);
    bool registeredNow = false;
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
        r = r2 != 0 ? r2 : (registeredNow ? 1 : 0);
    }
    const int already = m->id == EMSG_SYS_PUBLIC_DEV ? kAlreadyPublic : kAlreadyShared;
    AnswerText(m, r == already ? 2 : r, out.c_str());
}

// ---- photo upload (5030) ----

void CServer::OnUploadPhoto(XMSG* m) {
    const std::string path = PayloadText(m);
    if (path.empty()) {
        // No picture: the request itself goes back as its answer.
        m->param1 = EE_FAILED;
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
    pMsg->AddRef();
    XThread thread;
    if (thread.CreateThread(&CServer::TestAppUpdateThread, pMsg, 0) != 1) pMsg->Release();
    return 0;
}

void* CServer::TestAppUpdateThread(void* arg) {
    CAutoRelease<XMSG> msg(static_cast<XMSG*>(arg), kAdoptRef);
    XMSG* m = msg.get();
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
    auto* picRecs = pics > 0 ? reinterpret_cast<SInfoPicUpdate*>(records.data() + kAppRecord) : nullptr;
    if (pics >= 1)
        XLog(XLOG_TRACE, 0, kTag, "struct PicUpdate:%d,%s,%s", picRecs[0].flag, picRecs[0].PicName,
             picRecs[0].PicTime);
    XLog(XLOG_TRACE, 0, kTag, "struct pAppInfo[%d,%s,%s]", app->flag, app->AppVision, app->AppDownPath);
    const int r = CGetInfoManager::TestUpdate(app, picRecs, pics, kInfoTimeoutMs);
    XLog(XLOG_TRACE, 0, kTag, "Local TestUpdate return [%d]\n", r);
    XLog(XLOG_TRACE, 0, kTag, "struct pAppInfo:%d,%d,%s,%s", app->flag, pics, app->AppVision,
         app->AppDownPath);
    const int result = r < 0 ? MapInfoServerResult(r) : need;
    SendResultToWnd(-1, m->target, m->id, result, m->param2, 0, "", records.data(), need, m->seq);
    return nullptr;
}

// ---- HLS warm-up ----

void CServer::QueryHlsUrl(const char* serial, int channel, int stream) {
    XMSG* msg = new XMSG(-1, EMSG_HLS_WARM_UP, channel, stream, 0, nullptr, serial ? serial : "");
    msg->AddRef();
    XThread thread;
    if (thread.CreateThread(&CServer::HlsWarmUpThread, msg, 0) != 1) msg->Release();
}

void* CServer::HlsWarmUpThread(void* arg) {
    CAutoRelease<XMSG> msg(static_cast<XMSG*>(arg), kAdoptRef);
    const std::string serial = msg->szStr;
    if (serial.empty()) return nullptr;
    std::string code;
    {
        XLockObject<IZVAccount> account = IZVAccount::Instance();
        const char* c = account->GetDevAuthCode(serial.c_str(), ZVAccountAPI::SERVER_TYPE_DSS);
        if (c != nullptr) code = c;
    }
    if (code.empty()) return nullptr;
    IAccountCloudServices* cloud = AccountCloudServices();
    if (cloud == nullptr) return nullptr;
    const SDeploySettings& cfg = DeploySettings();
    SZString server;
    cloud->QueryDevServerIP(cfg.serviceHlsHost.c_str(), serial.c_str(), &server,
                            cfg.serviceConfigHost.c_str(), cfg.serviceConfigPort, "", kHlsDnsTimeoutMs);
    if (server.c_str()[0] == '\0') return nullptr;
    const int port = cfg.dssHlsServerPort;
    char url[256];
    const int n = snprintf(url, sizeof url, "http://%s:%d/hls/%s/%s/%d.m3u8", server.c_str(), port,
                           code.c_str(), serial.c_str(), msg->param2 + msg->param1 * 2);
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
    http.HttpTalk(req.get(), kHlsTimeoutMs);
    return nullptr;
}
