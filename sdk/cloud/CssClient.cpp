/*
 * Turns cloud-storage request messages into blocking calls to the object-store, file-storage and
 * square servers and posts the outcome back to the requester. OnMsg picks a handler by message id;
 * the handler unpacks its texts from the message, calls out, and hands the result to Answer, which
 * echoes the request's id and sequence. The server addresses are read once at construction and
 * shared by the handlers. A payload with too few texts is answered with EE_PARAM before any server
 * is contacted.
 */
#include "sdk/cloud/CssClient.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "sdk/account/Server.h"
#include "sdk/account/WebReqUtil.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/cloud/CloudStorageRequests.h"
#include "sdk/runtime/BlockingPool.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XTextCodec.h"

namespace {

const char kTag[] = "SDK_LOG";
constexpr int kUploadDone = 100;

// The text the first 64-bit extra points at ("" for none).
const char* ExtraText(const XMSG* msg) {
    // The pointer travels as a plain 64-bit number and the text is not copied, so it must stay
    // valid until the handler has finished with it.
    const char* p = reinterpret_cast<const char*>(static_cast<uintptr_t>(msg->param64));
    return p ? p : "";
}

// The XRefObjS payload's object |i|, when it is a T.
template <class T>
T* Part(const XMSG* msg, int i) {
    // The place is not checked against the payload, so the sender must fill places 0 and 1. A null
    // object or one of another type gives null.
    XRefObjS* all = msg->Payload<XRefObjS>();
    return all ? dynamic_cast<T*>(all->m_pObjs[i]) : nullptr;
}

// The texts of the XString in the payload's second place, or null when it
// holds fewer than |count|.
char** Texts(const XMSG* msg, int count) {
    // The count test is what lets handlers index without further checks: asking for 7 makes
    // texts[0] to texts[6] usable.
    XString* texts = Part<XString>(msg, 1);
    return texts && texts->m_nCount >= count ? texts->m_ppStr : nullptr;
}

}  // namespace

CCssClient::CCssClient() : CMSGObject(GetBlockingDriver()) {
    XLog(XLOG_TRACE, 0, kTag, "cssapi:client_instance\n");
    const SDeploySettings& cfg = DeploySettings();
    // The deployment settings supply host and port for each name. The results are kept as members,
    // so an existing client keeps the addresses it started with.
    webreq::ServerAddr("KSS_SERVER", cfg.objectStoreServerHost, cfg.objectStoreServerPort, &m_kssHost,
                       &m_nKssPort);
    webreq::ServerAddr("CFS_SERVER", cfg.cloudStorageServerHost, cfg.cloudStorageServerPort, &m_cfsHost,
                       &m_nCfsPort);
    webreq::ServerAddr("SQUARE", cfg.squareServerHost, cfg.squareServerPort, &m_squareHost, &m_nSquarePort);
}

CCssClient::~CCssClient() = default;

int CCssClient::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_CSS_API_CMD:
            OnCssCommand(pMsg);
            return 0;
        case EMSG_KSS_API_UP_LOAD_VIDEO:
            // Every way out of the handler, the parameter error included, comes back here, so the
            // client is destroyed after a failed upload too.
            OnUploadVideo(pMsg);
            // The one request with a sender: its client is not asked again.
            DestroySelf();
            return 0;
        case EMSG_KSS_API_CMD_GET:
            OnObjectGet(pMsg);
            return 0;
        case EMSG_KSS_API_UP_LOAD_PHOTO:
            OnUploadPhoto(pMsg);
            return 0;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

// Id and sequence are copied from the request so that the receiver can match the answer to it. The
// sender stays -1 unless a handler passes its own handle, as the missing auth code case does.
void CCssClient::Answer(const XMSG* pRequest, int nResult, const char* szText, int nSender) {
    CAutoRelease<XMSG> answer(
        new XMSG(nSender, pRequest->id, nResult, 0, 0, nullptr, szText, nullptr, pRequest->seq, 0));
    PostMsgToWnd(pRequest->target, answer.get());
}

void CCssClient::OnCssCommand(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, kTag, "EMSG_CSS_API_CMD:000000000000000000000000000\n");
    char** texts = Texts(pMsg, 2);
    if (texts == nullptr) {
        Answer(pMsg, EE_PARAM, "");
        return;
    }
    const char* uuid = ExtraText(pMsg);
    std::string code;
    {
        // The code is copied inside this block, so the account object is let go before the slow
        // network command starts and the copy outlives it.
        XLockObject<ZVAccountAPI::IZVAccount> account = ZVAccountAPI::IZVAccount::Instance();
        const char* c = account->GetDevAuthCode(uuid, ZVAccountAPI::SERVER_TYPE_CSS);
        if (c != nullptr) code = c;
    }
    // A null code and an empty one both end here, because the string is filled just for a non-null
    // pointer.
    if (code.empty()) {
        Answer(pMsg, EE_FAILED, kCssAuthCodeError, GetHandle());
        return;
    }
    SZString reply;
    const int r = AS_CssAPICommand(uuid, code.c_str(), texts[0], texts[1], reply, nullptr, 0);
    XLog(XLOG_TRACE, 0, kTag, "EMSG_CSS_API_CMD[nRet:%d]\n", r);
    Answer(pMsg, r, reply.c_str());
}

void CCssClient::OnUploadVideo(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, kTag, "EMSG_KSS_API_UP_LOAD_VIDEO:00000000000000000000000000\n");
    char** texts = Texts(pMsg, 7);
    if (texts == nullptr) {
        Answer(pMsg, EE_PARAM, "");
        return;
    }
    XData* cover = Part<XData>(pMsg, 0);
    // The path comes from the payload's first object when that holds text, otherwise from the
    // first extra. It is copied because it is used after several blocking calls.
    const std::string coverPath = cover && cover->m_pBuf ? cover->m_pBuf : ExtraText(pMsg);
    const char* title = texts[0];
    const char* location = texts[1];
    const char* description = texts[2];
    const char* categoryId = texts[3];
    const char* userName = texts[4];
    const char* style = texts[6];

    m_userId = CServer::GetUserID();
    XTrace("EMSG_KSS_API_UP_LOAD_VIDEO:[_user:%s]\n", m_userId.c_str());
    m_password = texts[5];

    SKssUploadInfo info;
    // One set of bucket, access key, signature and policy is fetched per request and serves both
    // the picture and the video upload.
    AS_getCfsInfoSig(m_cfsHost.c_str(), m_nCfsPort, &info);
    XLog(XLOG_TRACE, 0, kTag,
         "EMSG_KSS_API_UP_LOAD_VIDEO:[buctk:%s,host:%s,accesskey:***,port:%d,sig:***,policy:***]\n",
         info.bucket.c_str(), info.host.c_str(), info.port);

    const std::string user = UrlEncode(m_userId.c_str());
    const int target = pMsg->target;
    SZString pictureUrl, videoUrl, reply;
    // The picture goes first with sequence 0; the video below carries the request's own sequence.
    int r = AS_KssAPIUpLoadVideo(m_kssHost.c_str(), m_nKssPort, user.c_str(), info.bucket.c_str(),
                                 info.accessKey.c_str(), info.signature.c_str(), info.policy.c_str(),
                                 coverPath.c_str(), pictureUrl, target, 0);
    if (r == 0)
        r = AS_KssAPIUpLoadVideo(m_kssHost.c_str(), m_nKssPort, user.c_str(), info.bucket.c_str(),
                                 info.accessKey.c_str(), info.signature.c_str(), info.policy.c_str(),
                                 pMsg->szStr, videoUrl, target, pMsg->seq);
    // Each step runs only after the one before returned 0, so r keeps the first failure. If the
    // picture upload returns -3, neither the video nor the publication is tried and the answer
    // carries -3.
    if (r == 0) {
        XLog(XLOG_TRACE, 0, kTag, "EMSG_KSS_API_UP_LOAD_VIDEO:[[videopath:%s],[picpath:%s]]\n",
             videoUrl.c_str(), pictureUrl.c_str());
        r = AS_UpLoadLocalVideoKSS(m_squareHost.c_str(), m_nSquarePort, UrlEncode(userName).c_str(), title,
                                   location, description, categoryId, videoUrl.c_str(), pictureUrl.c_str(),
                                   style, reply, target, pMsg->seq);
    }
    // Success is reported as 100 instead of 0; any other value is the failing step's own result.
    Answer(pMsg, r == 0 ? kUploadDone : r, reply.c_str());
}

void CCssClient::OnObjectGet(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, kTag, "EMSG_KSS_API_CMD_GET:00000000000000000000000000\n");
    char** texts = Texts(pMsg, 3);
    if (texts == nullptr) {
        Answer(pMsg, EE_PARAM, pMsg->szStr);
        return;
    }
    SZString out;
    const int r = AS_KssAPICommand(m_kssHost.c_str(), m_nKssPort, ExtraText(pMsg), texts[0], texts[1],
                                   texts[2], pMsg->szStr, out);
    XLog(XLOG_TRACE, 0, kTag, "EMSG_KSS_API_CMD_GET[nRet:%d]\n", r);
    // The string is the requested path on failure as well, so the receiver must judge by the
    // result and not by the text.
    Answer(pMsg, r, pMsg->szStr);
}

void CCssClient::OnUploadPhoto(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, kTag, "EMSG_KSS_API_UP_LOAD_PHOTO:00000000000000000000000000\n");
    char** texts = Texts(pMsg, 4);
    if (texts == nullptr) {
        Answer(pMsg, EE_PARAM, "");
        return;
    }
    SZString url;
    const int r =
        AS_KssAPIUpLoadPhoto(m_kssHost.c_str(), m_nKssPort, m_userId.c_str(), ExtraText(pMsg), texts[0],
                             texts[1], texts[3], texts[2], pMsg->szStr, url, pMsg->target, pMsg->seq);
    XLog(XLOG_TRACE, 0, kTag, "EMSG_KSS_API_UP_LOAD_PHOTO[nRet\xEF\xBC\x9A%d]\n", r);
    Answer(pMsg, r, url.c_str());
}
