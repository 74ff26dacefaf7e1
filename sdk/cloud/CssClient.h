// CCssClient: the SDK object that carries out cloud-storage work for the
// screens. Each request is one message, served with the blocking requests of
// CloudStorageRequests.h on the blocking-request pool (an upload holds its
// worker for the whole file), and answered once through PostMsgToWnd to the
// request's reply target:
//
//   6600 EMSG_CSS_API_CMD            one CSS command for a device
//   6601 EMSG_KSS_API_UP_LOAD_VIDEO  cover picture and video upload, then
//                                    publication on the video square
//   6602 EMSG_KSS_API_CMD_GET        one object GET (to a file or not)
//   6603 EMSG_KSS_API_UP_LOAD_PHOTO  one photo upload
//
// The function API makes one client per video upload; the client destroys
// itself once it has answered 6601.
#pragma once

#include "sdk/account/http/HttpMsgIds.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XMSG.h"

enum {
    // first extra: pointer to the device's uuid text; object: XRefObjS whose
    // second object is an XString (command name, parameter JSON text).
    // Answer: p1 = the command's result, string = the reply content.
    EMSG_CSS_API_CMD = 6600,
    // string: video path; object: XRefObjS of an XData with the cover-picture
    // path (the first extra points at its text) and an XString of title,
    // location, description, category id, user name, password, style.
    // Progress: 6601 (sequence 1) or 6603 (sequence 2) with the percent sent.
    // Answer: p1 = 100 or the first failure, string = the square's reply.
    // EMSG_KSS_API_UP_LOAD_VIDEO (6601, sdk/account/http/HttpMsgIds.h).
    // first extra: pointer to the object name; object: XRefObjS whose second
    // object is an XString (bucket, authorization, date); string: a download
    // path or "". Answer: p1 = the result, string = the download path.
    EMSG_KSS_API_CMD_GET = 6602,
    // first extra: pointer to the name that ends the key; object: XRefObjS
    // whose second object is an XString (bucket, access key, policy,
    // signature); string: the photo path. Answer: p1 = the result, string =
    // the public URL or "".
    // EMSG_KSS_API_UP_LOAD_PHOTO (6603, sdk/account/http/HttpMsgIds.h).
};

// Answer of 6600 when the device has no CSS auth code (sender = the client).
constexpr char kCssAuthCodeError[] = "GetAuthCodeError";

class CCssClient : public CMSGObject {
public:
    // Registers the client on the blocking-request pool, without an owner,
    // and reads the object-store, file-storage and square servers.
    CCssClient();
    ~CCssClient() override;

    int OnMsg(XMSG* pMsg) override;

private:
    void OnCssCommand(XMSG* pMsg);
    void OnUploadVideo(XMSG* pMsg);
    void OnObjectGet(XMSG* pMsg);
    void OnUploadPhoto(XMSG* pMsg);
    // Posts {sender, the request's id, p1, text, the request's sequence} to
    // the request's reply target.
    void Answer(const XMSG* pRequest, int nResult, const char* szText, int nSender = -1);

    SZString m_kssHost;
    int m_nKssPort = 0;
    SZString m_squareHost;
    int m_nSquarePort = 0;
    SZString m_cfsHost;
    int m_nCfsPort = 0;
    SZString m_userId;    // the cloud user id, refreshed by every video upload
    SZString m_password;  // the last video upload's password text; never read
};
