// Login modes and the account and device-list requests of the function API.
//
// The mode functions select the data centre's server object: the account
// server (cloud mode, type 2) or the local device-list server over a file on
// the phone (local mode, type 0; direct mode on a device's hotspot, type 1).
// The account requests then go to whichever server object is current; before
// any mode there is none and every request returns -1.
#include <cstdio>
#include <string>

#include "sdk/account/ACDataCenter.h"
#include "sdk/api/AccountMsgIds.h"
#include "sdk/api/ApiPost.h"
#include "sdk/api/KivSDK.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/LocServer.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XLog.h"

namespace {

// The longest file name of direct mode ("%s.ap"), in characters.
constexpr size_t kMaxAPPathChars = 511;

const char* Masked(const char* secret) {
    return secret ? "***" : "(null)";
}

const char* Shown(const char* text) {
    return text ? text : "(null)";
}

int DataCenterHandle() {
    CDataCenter* center = CDataCenter::Instance();
    return center ? center->GetHandle() : 0;
}

int ServerHandle() {
    CDataCenter* center = CDataCenter::Instance();
    return center ? center->GetServerHandle() : 0;
}

// Posts a request to the current server object.
int PostToServer(int hWnd, int id, IReferable* payload, int seq, const char* text = nullptr) {
    return PostApiMsg(ServerHandle(), NewApiMsg(hWnd, id, 0, 0, 0, text, payload, seq));
}

// The payload of 5004 and 5005: the two texts first, then a copy of the
// record (so the request's data pointer stays null).
IReferable* DeviceRecordPayload(const SDBDeviceInfo* dev, const char* text1, const char* text2) {
    return new XRefObjS(new XString(text1, text2), NewApiData(dev, sizeof(SDBDeviceInfo)));
}

}  // namespace

// ---- login modes ----

int KIV_SysInitAsCloud(const char* serverList, int port) {
    CDataCenter* center = CDataCenter::Instance();
    if (!center) return -1;
    center->InitCloudServer(serverList ? serverList : "", port);
    return 0;
}

int KIV_SysInitAsLocal(const char* dbPath) {
    CDataCenter* center = CDataCenter::Instance();
    if (!center) return -1;
    center->InitLocalServer(dbPath, LOGIN_MODE_LOCAL);
    return 0;
}

int KIV_SysInitAsAP(const char* dbPath) {
    CDataCenter* center = CDataCenter::Instance();
    if (!center) return -1;
    if (!dbPath) return EE_PARAM;
    const std::string path = std::string(dbPath) + ".ap";
    // A cut name would open another file than the one asked for.
    if (path.size() > kMaxAPPathChars) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_SysInitAsAP path too long[%d > %d]\n",
             static_cast<int>(path.size()), static_cast<int>(kMaxAPPathChars));
        return EE_PARAM;
    }
    center->InitLocalServer(path.c_str(), LOGIN_MODE_AP);
    return 0;
}

// ---- device-list requests ----

int KIV_SysGetDevList(int hWnd, const char* user, const char* pwd, int seq) {
    CACDataCenter::Instance()->SetUserInfo(user, pwd);
    return PostToServer(hWnd, EMSG_SYS_GET_DEV_LIST, new XString(user, pwd), seq);
}

int KIV_SysAdd_Device(int hWnd, const SDBDeviceInfo* dev, const char* text1, const char* text2, int seq) {
    if (!dev) return EE_PARAM;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_SysAdd_Device[%s,%s]\n", DevFieldText(dev->Devmac).c_str(),
         DevFieldText(dev->Devname).c_str());
    CDataCenter* center = CDataCenter::Instance();
    if (center && center->GetLoginType() == LOGIN_MODE_AP) center->SetAPDevice(dev);
    return PostToServer(hWnd, EMSG_SYS_ADD_DEVICE, DeviceRecordPayload(dev, text1, text2), seq);
}

int KIV_SysChangeDevInfo(int hWnd, const SDBDeviceInfo* dev, const char* text1, const char* text2, int seq) {
    if (!dev) return EE_PARAM;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_SysChangeDevInfo[%s:%s,%s]\n", DevFieldText(dev->Devmac).c_str(),
         DevFieldText(dev->loginName).c_str(), "***");
    return PostToServer(hWnd, EMSG_SYS_CHANGEDEVINFO, DeviceRecordPayload(dev, text1, text2), seq);
}

int KIV_SysDeleteDev(int hWnd, const char* serial, const char* text1, const char* text2, int seq) {
    return PostToServer(hWnd, EMSG_SYS_DELETE_DEV, new XString(serial, text1, text2), seq);
}

int KIV_SysGetDevState(int hWnd, const char* serial, int seq) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_SysGetDevState[%s]\n", Shown(serial));
    return PostApiMsg(DataCenterHandle(),
                      NewApiMsg(hWnd, EMSG_SYS_GET_DEV_STATE, 0, 0, 0, serial, nullptr, seq));
}

// ---- account requests ----

int KIV_SysSendPhoneCode(int hWnd, const char* user, const char* phone, int seq) {
    return PostToServer(hWnd, EMSG_SYS_SEND_PHONE_CODE, new XString(user, phone), seq);
}

int KIV_SysUserRegisterByPhone(int hWnd, const char* user, const char* pwd, const char* code,
                               const char* phone, int seq) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "UserRegisterByPhone[user:%s, pwd:%s, phone:%s, code:%s]\n", Shown(user),
         Masked(pwd), Shown(phone), Masked(code));
    return PostToServer(hWnd, EMSG_SYS_REGISTER_BY_PHONE, new XString(user, pwd, code, phone), seq);
}

int KIV_SysLoginToZV(int hWnd, const char* user, const char* pwd, int seq) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_SysLoginToZV[user=%s,pwd=%s]\n", Shown(user), Masked(pwd));
    return PostToServer(hWnd, EMSG_SYS_GET_DEV_INFO_BY_USER_ZV, new XString(user, pwd), seq);
}

int KIV_SysChangePwd(int hWnd, const char* user, const char* oldPwd, const char* newPwd, int seq) {
    return PostToServer(hWnd, EMSG_SYS_EDIT_PWD_ZV, new XString(user, oldPwd, newPwd), seq);
}

int KIV_SysForgetPwdSendCode(int hWnd, const char* phone, int seq) {
    return PostToServer(hWnd, EMSG_SYS_FORGET_PWD_ZV, nullptr, seq, phone);
}

int KIV_SysForgetPwdCheckCode(int hWnd, const char* phone, const char* code, int seq) {
    return PostToServer(hWnd, EMSG_SYS_REST_PWD_CHECK_ZV, new XString(phone, code), seq);
}

int KIV_SysResetPwd(int hWnd, const char* phone, const char* newPwd, int seq) {
    return PostToServer(hWnd, EMSG_SYS_RESET_PWD_ZV, new XString(phone, newPwd), seq);
}

int KIV_SysLogout(int hWnd, int seq) {
    // The data centre drops its device objects whether or not a server
    // object is there to log out.
    PostApiMsg(DataCenterHandle(), NewApiMsg(hWnd, EMSG_SYS_LOGOUT, 0, 0, 0, nullptr, nullptr, seq));
    return PostToServer(hWnd, EMSG_SYS_LOGOUT, nullptr, seq);
}

int KIV_SysUserRegister(int hWnd, const char* user, const char* pwd, int seq) {
    return PostToServer(hWnd, EMSG_SYS_NO_VALIDATED_REGISTER, new XString(user, pwd), seq);
}

int KIV_SysGetUserInfo(int hWnd, const char* user, const char* pwd, int seq) {
    return PostToServer(hWnd, EMSG_SYS_GET_USER_INFO, new XString(user, pwd), seq);
}

int KIV_SysSendBindingPhoneCode(int hWnd, const char* phone, const char* user, const char* pwd, int seq) {
    return PostToServer(hWnd, EMSG_SYS_SEND_BINDING_PHONE_CODE, new XString(phone, user, pwd), seq);
}

int KIV_SysBindingPhone(int hWnd, const char* user, const char* pwd, const char* phone, const char* code,
                        int seq) {
    return PostToServer(hWnd, EMSG_SYS_BINDING_PHONE, new XString(user, pwd, phone, code), seq);
}

int KIV_SysSendBindingEmailCode(int hWnd, const char* email, const char* user, const char* pwd, int seq) {
    return PostToServer(hWnd, EMSG_SYS_SEND_BINDING_EMAIL_CODE, new XString(email, user, pwd), seq);
}

int KIV_SysBindingEmail(int hWnd, const char* user, const char* pwd, const char* email, const char* code,
                        int seq) {
    return PostToServer(hWnd, EMSG_SYS_BINDING_EMAIL, new XString(user, pwd, email, code), seq);
}
