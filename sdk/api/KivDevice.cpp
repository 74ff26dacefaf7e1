// Device requests of the function API: configuration, commands, PTZ,
// attributes, file and picture searches, options and firmware go to the
// device object of a serial (looked up, and made, at every call); the LAN
// search and the Wi-Fi write go to the data centre; the firmware-file
// requests to the firmware-file object. Downloads create their own object,
// the Wi-Fi setup runs the one quick setup of the device layer.
#include <atomic>
#include <cstring>
#include <vector>

#include "sdk/api/ApiDownloads.h"
#include "sdk/api/ApiPost.h"
#include "sdk/api/KivSDK.h"
#include "sdk/cloud/DevUpgradeFileV2.h"
#include "sdk/device/ConfigAPDev.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/media/MediaPlayer.h"
#include "sdk/net/DevPassword.h"
#include "sdk/net/NetServer.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XStrings.h"

// The device request blocks under the names the API gives them.
using SDevPTZParam = SDevPTZRequest;        // 5105
using SDevCfgGetParam = SDevConfigRequest;  // 5128
using SDevCfgSetParam = SDevConfigRequest;  // 5129, followed by the JSON bytes
using SDevAttrParam = SDevAttrRequest;      // 5109
using SDevCmdParam = SDevCmdRequest;        // 5131 and 5133, followed by the data

namespace {

// LAN search time-out when the caller gives less than 1 ms.
constexpr int kDefaultSearchMs = 5000;
// Wi-Fi setup time-out when the caller gives less than 1 ms.
constexpr int kDefaultAPConfigMs = 120000;

std::atomic<IApiDownloads*> g_downloads{nullptr};

int DataCenterHandle() {
    CDataCenter* center = CDataCenter::Instance();
    return center ? center->GetHandle() : 0;
}

// The device object of |serial| (made on first use); 0 for a null serial or
// before start-up.
int DeviceHandle(const char* serial) {
    CDataCenter* center = CDataCenter::Instance();
    return center && serial ? center->GetDevice(serial) : 0;
}

// Lets the connection to the device being opened go before the others.
void Prioritise(const char* serial) {
    ZIreRUV_SetPriorityDevice(serial);
}

int PostToDevice(const char* serial, XMSG* msg, EApiPost where = API_POST_BACK) {
    return PostApiMsg(DeviceHandle(serial), msg, where);
}

// A request block followed by |len| bytes of |bytes| (nothing follows when
// the bytes are null or the length is below 1).
template <class T>
XData* BlockWith(const T& head, const void* bytes, int len) {
    const int tail = bytes && len > 0 ? len : 0;
    XData* data = NewApiData(nullptr, static_cast<int>(sizeof(T)) + tail);
    memcpy(data->m_pBuf, &head, sizeof(T));
    if (tail > 0) memcpy(data->m_pBuf + sizeof(T), bytes, static_cast<size_t>(tail));
    return data;
}

template <class T>
XData* Block(const T& head) {
    return NewApiData(&head, sizeof(T));
}

int SetConfig(int hWnd, const char* serial, const char* name, const char* json, int length, int channel,
              int cmdId, int timeoutMs, int seq) {
    Prioritise(serial);
    const SDevCfgSetParam head{channel, cmdId, length, timeoutMs};
    return PostToDevice(serial, NewApiMsg(hWnd, EMSG_DEV_SET_CONFIG_JSON, 0, channel, 0, name,
                                          BlockWith(head, json, length), seq));
}

int PostToUpgradeObj(int hWnd, int id, const char* serial, int seq) {
    CDataCenter* center = CDataCenter::Instance();
    const int hUpgrade = center ? center->GetUpgradeObj(0) : 0;
    return PostApiMsg(hUpgrade, NewApiMsg(hWnd, id, 0, 0, 0, serial, nullptr, seq));
}

// Starts a new download object; its handle either way.
int StartDownload(int hWnd, int hDownload, int seq) {
    if (hDownload != 0)
        PostApiMsg(hDownload, NewApiMsg(hWnd, EMSG_START_PLAY, 0, 0, 0, nullptr, nullptr, seq));
    return hDownload;
}

}  // namespace

void SetApiDownloads(IApiDownloads* downloads) {
    g_downloads.store(downloads);
}

IApiDownloads* ApiDownloads() {
    return g_downloads.load();
}

// ---- configuration and commands ----

int KIV_DevPTZControl(int hWnd, const char* serial, int channel, int command, int stop, int speed, int seq) {
    const SDevPTZParam head{channel, command, stop, speed};
    return PostToDevice(
        serial, NewApiMsg(hWnd, EMSG_DEV_PTZ_CONTROL, 0, channel, command, nullptr, Block(head), seq));
}

int KIV_DevGetConfigJson(int hWnd, const char* serial, const char* name, int outSize, int channel,
                         int timeoutMs, int seq) {
    Prioritise(serial);
    const SDevCfgGetParam head{channel, 0, outSize, timeoutMs};
    return PostToDevice(serial,
                        NewApiMsg(hWnd, EMSG_DEV_GET_CONFIG_JSON, 0, channel, 0, name, Block(head), seq));
}

int KIV_DevSetConfigJson(int hWnd, const char* serial, const char* name, const char* json, int jsonLen,
                         int channel, int timeoutMs, int seq) {
    return SetConfig(hWnd, serial, name, json, jsonLen, channel, 0, timeoutMs, seq);
}

int KIV_DevSetConfigJsonCmd(int hWnd, const char* serial, const char* name, const char* json, int channel,
                            int cmdId, int seq, int /*ignored*/, int timeoutMs) {
    const int length = json ? static_cast<int>(strlen(json)) : 0;
    return SetConfig(hWnd, serial, name, json, length, channel, cmdId, timeoutMs, seq);
}

int KIV_DevCmdGeneral(int hWnd, const char* serial, int cmdId, const char* name, int binary, int timeoutMs,
                      const void* data, int dataLen, int value, int seq) {
    Prioritise(serial);
    // A text given without a length goes with its NUL. Without data the
    // header alone goes, its length field as given: the device object
    // checks that length against what follows.
    const int length =
        data && dataLen < 1 ? static_cast<int>(strlen(static_cast<const char*>(data))) + 1 : dataLen;
    const SDevCmdParam head{cmdId, value, binary, timeoutMs, length};
    return PostToDevice(
        serial, NewApiMsg(hWnd, EMSG_DEV_CMD_EN, 0, cmdId, 0, name, BlockWith(head, data, length), seq));
}

int KIV_DevGetAttr(int hWnd, const char* serial, int attrCmd, int outSize, int channel, int timeoutMs,
                   int seq) {
    const SDevAttrParam head{channel, attrCmd, outSize, timeoutMs};
    return PostToDevice(serial,
                        NewApiMsg(hWnd, EMSG_DEV_GET_ATTR, 0, channel, attrCmd, serial, Block(head), seq));
}

int KIV_DevStartUploadData(int hWnd, const char* serial, int kind, int seq) {
    return PostToDevice(serial,
                        NewApiMsg(hWnd, EMSG_DEV_START_UPLOAD_DATA, kind, 0, 0, nullptr, nullptr, seq));
}

// ---- pictures and files ----

int KIV_DevSearchPic(int hWnd, const char* serial, int cmdId, int resultSize, int timeoutMs,
                     const char* request, int requestLen, int queueLimit, int value, const char* localPath,
                     int seq) {
    const SDevCmdParam head{cmdId, value, resultSize, timeoutMs, request ? requestLen : 0};
    return PostToDevice(serial, NewApiMsg(hWnd, EMSG_DEV_SEARCH_PIC, 0, queueLimit, 0, localPath,
                                          BlockWith(head, request, requestLen), seq));
}

int KIV_DevStopPic(int hWnd, const char* serial, int seq) {
    return PostToDevice(serial, NewApiMsg(hWnd, EMSG_DEV_STOP_SEARCH_PIC, 0, 0, 0, nullptr, nullptr, seq),
                        API_POST_FRONT);
}

int KIV_DevFindFile(int hWnd, const char* serial, const D264_AVI_FINDINFO* find, int maxCount, int timeoutMs,
                    int seq) {
    if (!find) return EE_PARAM;
    Prioritise(serial);
    return PostToDevice(
        serial, NewApiMsg(hWnd, EMSG_DEV_FIND_FILE, 0, maxCount, timeoutMs, nullptr, Block(*find), seq));
}

int KIV_DevFindFileByTime(int hWnd, const char* serial, const SDK_SearchByTime* find, int timeoutMs,
                          int seq) {
    if (!find) return EE_PARAM;
    Prioritise(serial);
    return PostToDevice(
        serial, NewApiMsg(hWnd, EMSG_DEV_FIND_FILE_BY_TIME, 0, 0, timeoutMs, nullptr, Block(*find), seq));
}

// ---- options ----

int KIV_DevOption(const char* serial, const SDevOption* option) {
    if (!option) return EE_PARAM;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_DevOption[%d]\n", option->nDataLen);
    // Record and data in one buffer; the copy's pointers name the copied
    // data and the message's own text, so the device never reads the
    // caller's memory. Without data the record goes alone, its length as
    // given.
    XData* block = BlockWith(*option, option->pData, option->nDataLen);
    XMSG* msg = NewApiMsg(option->hReceiver, EMSG_DEV_OPTION, option->p1, option->p2, option->nType,
                          option->pText, block, option->nSeq);
    auto* copy = reinterpret_cast<SDevOption*>(block->m_pBuf);
    copy->pData = block->m_nLen > sizeof(SDevOption) ? block->m_pBuf + sizeof(SDevOption) : nullptr;
    copy->pText = msg->szStr;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_DevOption  [%d]\n", option->nDataLen);
    return PostToDevice(serial, msg);
}

int KIV_DevOptionArgs(int hWnd, const char* serial, int type, const void* data, int dataLen, int param1,
                      int param2, int param3, const char* text, int seq) {
    SDevOption option{};
    option.hReceiver = hWnd;
    option.nType = type;
    option.p1 = param1;
    option.p2 = param2;
    option.p3 = param3;
    option.pText = text;
    option.pData = const_cast<void*>(data);
    option.nDataLen = dataLen;
    option.nSeq = seq;
    return KIV_DevOption(serial, &option);
}

// ---- firmware ----

int KIV_DevCheckUpgrade(int hWnd, const char* serial, int seq) {
    return PostToDevice(serial, NewApiMsg(hWnd, EMSG_DEV_CHECK_UPGRADE, 0, 0, 0, nullptr, nullptr, seq));
}

int KIV_DevStartUpgrade(int hWnd, const char* serial, int mode, int seq) {
    return PostToDevice(serial, NewApiMsg(hWnd, EMSG_DEV_START_UPGRADE, 0, mode, 0, nullptr, nullptr, seq));
}

int KIV_SysCheckDevUpgrade(int hWnd, const char* serial, int seq) {
    return PostToUpgradeObj(hWnd, EMSG_UPGRADE_CHECK, serial, seq);
}

int KIV_SysStartDownUpgradeFile(int hWnd, const char* serial, int seq) {
    return PostToUpgradeObj(hWnd, EMSG_UPGRADE_START_DOWNLOAD, serial, seq);
}

int KIV_SysStopDownUpgradeFile(int hWnd, const char* serial, int seq) {
    return PostToUpgradeObj(hWnd, EMSG_UPGRADE_STOP_DOWNLOAD, serial, seq);
}

// ---- data centre: Wi-Fi write and LAN search ----

int KIV_DevSetWifiConfig(int hWnd, const SDK_NetWifiConfig* wifi, int length, const char* user,
                         const char* pwd, int port, int seq) {
    if (!wifi) return EE_PARAM;
    auto* payload = new XRefObjS(NewApiData(wifi, length), new XString(user, pwd));
    return PostApiMsg(DataCenterHandle(),
                      NewApiMsg(hWnd, EMSG_DEV_SET_WIFI_CFG, length, 0, port, nullptr, payload, seq));
}

int KIV_DevSearchDevice(int hWnd, int timeoutMs, int seq) {
    if (!CDataCenter::Instance()) return EE_FAILED;
    const int ms = timeoutMs < 1 ? kDefaultSearchMs : timeoutMs;
    return PostApiMsg(DataCenterHandle(),
                      NewApiMsg(hWnd, EMSG_DEV_SEARCH_DEVICE, ms, 0, 0, nullptr, nullptr, seq));
}

// ---- downloads and device objects ----

int KIV_DevDownloadFile(int hWnd, const char* serial, const D264_AVI_FILE_DATA* file, const char* localPath,
                        int seq) {
    IApiDownloads* downloads = ApiDownloads();
    if (!file || !downloads) return 0;
    Prioritise(serial);
    // Pictures come over the device's own connection; the ending is
    // compared byte by byte.
    const int hDevice = StrEndWith(localPath, ".jpg") ? DeviceHandle(serial) : 0;
    return StartDownload(hWnd, downloads->CreateFileDownload(hWnd, hDevice, serial, file, localPath, seq),
                         seq);
}

int KIV_DevDownloadByTime(int hWnd, const char* serial, const D264_AVI_FINDINFO* find, const char* localPath,
                          int seq) {
    IApiDownloads* downloads = ApiDownloads();
    if (!find || !downloads) return 0;
    Prioritise(serial);
    DeviceHandle(serial);
    return StartDownload(hWnd, downloads->CreateTimeDownload(hWnd, serial, find, localPath, seq), seq);
}

void KIV_DevStopDownload(int hDownload) {
    DestroyObj(hDownload);
}

int KIV_SysDeleteDevObj(int /*ignored*/, const char* serial) {
    if (CDataCenter* center = CDataCenter::Instance()) center->DelDevice(serial);
    return 0;
}

// ---- Wi-Fi setup of a new device ----

int KIV_DevStartAPConfig(int hWnd, int mode, const char* ssid, const char* text2, const char* text3,
                         const char* text4, int value1, int value2, const uint8_t* mac, int timeoutMs) {
    const int ms = timeoutMs < 1 ? kDefaultAPConfigMs : timeoutMs;
    // The setup takes the time-out in the low half and the mode in the high half.
    const int64_t timeoutAndMode = static_cast<int64_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(mode)) << 32) | static_cast<uint32_t>(ms));
    return StartAPConfig(hWnd, ssid, text2, text3, text4, value1, value2, mac, timeoutAndMode);
}

void KIV_DevStopAPConfig() {
    StopAPConfig();
}

int KIV_DevPasswordHash(const char* password, char* out, int size) {
    if (out == nullptr || size < 9) return -1;
    HashDevPassword(out, password);
    out[8] = '\0';
    return 8;
}
