// The result bridge's KIV_ functions, start-up and shut-down of the SDK,
// attributes, the language table, the log client and old-file removal.
#include "sdk/api/KivSDK.h"

#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>

#include "sdk/account/ACDataCenter.h"
#include "sdk/account/AccountHooks.h"
#include "sdk/account/http/HttpSocket.h"
#include "sdk/api/ApiDownloads.h"
#include "sdk/api/ApiObjects.h"
#include "sdk/api/ApiPost.h"
#include "sdk/api/SdkReset.h"
#include "sdk/cloud/CloudHooks.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DevAddr.h"
#include "sdk/device/DeviceHooks.h"
#include "sdk/media/IDecoder.h"
#include "sdk/media/NetFileDownload.h"
#include "sdk/net/XLogClient.h"
#include "sdk/runtime/CXManager.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XFiles.h"
#include "sdk/runtime/XLanguage.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XThread.h"
#include "sdk/runtime/XWndSink.h"

namespace {

constexpr int kWorkerThreads = 5;
// The longest a connect thread runs (the peer-to-peer connect's limit of
// 20 s), with room.
constexpr int kUnInitThreadWaitMs = 30000;
// At most this many rounds of catching up with the manager and waiting for
// the threads (a destruction may ask for more).
constexpr int kUnInitSyncRounds = 8;

std::atomic<bool> g_bInitStarted{false};
// KIV_UnInit has stopped the network layer and nothing has started it since.
std::atomic<bool> g_bNetDown{false};

// The application's main queue and whether KIV_Init has installed it.
struct SMainQueueState {
    std::mutex lock;
    MainQueueHook hook;
    bool installed = false;
};

SMainQueueState& MainQueueState() {
    static SMainQueueState* s = new SMainQueueState;  // read by SDK threads during exit
    return *s;
}

// The record downloads of the device requests: the media pipeline's objects.
class CMediaDownloads : public IApiDownloads {
public:
    int CreateFileDownload(int hOwner, int hDevice, const char* serial, const D264_AVI_FILE_DATA* file,
                           const char* localPath, int seq) override {
        if (!file) return 0;
        CNetFileDownload* d = hDevice != 0 ? new CNetFileDownload(hOwner, hDevice, *file, localPath, seq)
                                           : new CNetFileDownload(hOwner, serial, *file, localPath, seq);
        return d->GetHandle();
    }
    int CreateTimeDownload(int hOwner, const char* serial, const D264_AVI_FINDINFO* find,
                           const char* localPath, int seq) override {
        if (!find) return 0;
        return (new CNetFileDownloadByTime(hOwner, serial, *find, localPath, seq))->GetHandle();
    }
};

void InstallAppMainQueue() {
    SMainQueueState& s = MainQueueState();
    std::lock_guard<std::mutex> g(s.lock);
    s.installed = true;
    if (s.hook) SetMainQueueHook(s.hook);
}

// Every layer's hooks, installed here and nowhere else: the layers below
// reach the higher ones only through what is installed now. Layers that are
// not part of this build yet keep their place in the list.
void InstallSdkLayers() {
    // Results of every SDK object to the registered receivers, on the main thread.
    InstallResultBridge();
    InstallAppMainQueue();
    // Media pipeline: the device layer's media services (IDevMediaServices),
    // the DSS media object of the DSS channels (SetNetMediaDss) and the
    // download objects of the device requests.
    InstallMediaServices();
    static CMediaDownloads downloads;
    SetApiDownloads(&downloads);
    // Account and web services: the device layer's account services
    // (IDevAccountServices), the relay link's auth codes and the auth data
    // centre's account user id.
    InstallAccountHooks();
    // Cloud storage, status and upgrade: the device layer's cloud services
    // (IDevCloudServices) and the status records (SetDevStatusFactory).
    InstallCloudServices();
    // The objects the player, upload, push and cloud-directory functions
    // create or reach.
    InstallApiObjects();
}

// What a logout clears above the device layer: the cloud directory
// singleton and the three value lists of the auth client.
void ClearSdkLayerState() {
    if (IApiObjects* objects = ApiObjects()) objects->DestroyCloudDirectory();
    CACDataCenter::Instance(0)->ClearValues();
}

int DataCenterHandle() {
    CDataCenter* center = CDataCenter::Instance();
    return center ? center->GetHandle() : 0;
}

}  // namespace

// ---- result bridge ----

int KIV_RegWnd(IWndReceiver* receiver) {
    return RegisterWnd(receiver, kKivResultMethod);
}

int KIV_UnRegWnd(int hWnd) {
    UnRegisterWnd(hWnd);
    return 0;
}

// ---- start-up ----

void SetSdkMainQueue(MainQueueHook hook) {
    SMainQueueState& s = MainQueueState();
    std::lock_guard<std::mutex> g(s.lock);
    s.hook = std::move(hook);
    if (s.installed) SetMainQueueHook(s.hook);
}

int KIV_Init(void* reserved, const SInitParam* init, int customerMode, const char* serverHost,
             int serverPort) {
    if (g_bInitStarted.exchange(true)) {
        // Started before: nothing changes, unless KIV_UnInit has stopped the
        // SDK since. Then it starts again: every layer's hooks go back in
        // (whatever replaced them meanwhile) and the network layer starts
        // with these arguments; the data centre and its start-up record stay.
        if (!g_bNetDown.exchange(false)) return 0;
        CDataCenter* center = CDataCenter::Instance();
        if (!center) return 0;
        XLog(XLOG_TRACE, 0, "SDK_LOG", "KivSDK started again\n");
        InstallSdkLayers();
        center->InitNetSDK(customerMode, serverHost, serverPort);
        return 0;
    }
    InitXBase(kWorkerThreads);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KivSDK Version Time[%s %s]\n", __DATE__, __TIME__);
    InstallSdkLayers();
    CDataCenter::CreateInstance(reserved, init, customerMode, serverHost, serverPort);
    return 0;
}

int KIV_SysInitNet(int customerMode, const char* serverHost, int serverPort) {
    CDataCenter* center = CDataCenter::Instance();
    if (!center) return -1;
    g_bNetDown = false;
    return center->InitNetSDK(customerMode, serverHost, serverPort);
}

void KIV_UnInit() {
    CDataCenter* center = CDataCenter::Instance();
    if (!center) return;
    center->UnInitNetSDK();
    ClearSdkLayerState();
    // Connect threads (device, peer-to-peer, the account's service opening)
    // are told to give up their connects, and none may run on once the SDK
    // is down; the wait is brief unless one is stuck. The same holds for the
    // threads that destroy the objects the shut-down has let go (the device
    // objects): the manager is caught up first, so that every destruction
    // asked for has its thread, and again while destructions ask for more.
    int64_t destroys = -1;
    for (int round = 0; round < kUnInitSyncRounds; ++round) {
        const int64_t now = CXManager::Sync(kUnInitThreadWaitMs);
        if (!StopCountedThreads(kUnInitThreadWaitMs)) {
            XLog(XLOG_ERROR, 0, "SDK_LOG", "KIV_UnInit: %d SDK threads still run\n", RunningCountedThreads());
            break;
        }
        if (now < 0 || now == destroys) break;
        destroys = now;
    }
    // The storage service's kept connections end with the SDK.
    HttpSocketDropKept();
    g_bNetDown = true;
}

void ResetSdkState() {
    if (CDataCenter::Instance() && !g_bNetDown.load()) KIV_UnInit();
    // The data centre goes while the layers it reaches are still installed
    // (its end releases the decoder pool through the media services).
    CDataCenter::DestroyInstance();
    InstallAccountHooks(false);
    InstallCloudServices(false);
    SetDevMediaServices(nullptr);
    SetApiDownloads(nullptr);
    SetApiObjects(nullptr);
    SetPostMsgToWndSink(nullptr);
    {
        SMainQueueState& s = MainQueueState();
        std::lock_guard<std::mutex> g(s.lock);
        s.hook = nullptr;
        s.installed = false;
    }
    CLanguage::Release();
    g_bNetDown = false;
    g_bInitStarted = false;
}

// ---- log client ----

int KIV_InitLogServer(int hWnd, const char* server, int port, const char* logFile, int flags) {
    return XLogClient_Config(hWnd, server, port, logFile, flags) == 0 ? 0 : -1;
}

void KIV_SysSendCrashLog(const char* report) {
    CDataCenter* center = CDataCenter::Instance();
    if (!center) return;
    XLogClient_SendCrashLog(center->GetUserInfo().c_str(), report);
}

// ---- language ----

int KIV_InitLanguage(const char* path) {
    return CLanguage::Instance()->SetLangFile(path);
}

const char* KIV_TS(const char* key, const char* def) {
    return CLanguage::Instance()->GetText(key, def);
}

// ---- attributes ----

int KIV_GetIntAttr(int hObj, int nAttr) {
    return GetObjIntAttr(hObj, nAttr);
}

int KIV_GetStrAttr(int hObj, int nAttr, char* buf, int size) {
    const SZString text = GetObjStrAttr(hObj, nAttr);
    if (buf && size >= 1) StrCopyN(buf, text.c_str(), size);
    return text.Length() > INT_MAX ? INT_MAX : static_cast<int>(text.Length());
}

int KIV_GetAttrData(int hObj, int nAttr, void* pRecord) {
    return GetObjAttr(hObj, nAttr, pRecord);
}

int KIV_SysGetStrAttr(int nAttr, char* buf, int size) {
    return KIV_GetStrAttr(DataCenterHandle(), nAttr, buf, size);
}

int KIV_SysSetIntAttr(int nAttr, int value) {
    return SetObjIntAttr(DataCenterHandle(), nAttr, value);
}

int KIV_SysSetStrAttr(int nAttr, const char* value) {
    return SetObjStrAttr(DataCenterHandle(), nAttr, value);
}

int KIV_SysReconnectAll(int hWnd) {
    XMSG* msg = NewApiMsg(hWnd, EMSG_DEV_USER_RECONNECT, 0, 0, 0, nullptr, nullptr, 0);
    return PostApiMsg(DataCenterHandle(), msg);
}

// ---- old files ----

int KIV_DeleteOldFiles(const char* dir, long nDaysAgo, const char* ending) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "Dir:%s,nDaysAgo:%ld\n", dir ? dir : "", nDaysAgo);
    if (!dir || !*dir) return 0;
    // The listing joins the folder and each name as they are: a folder given
    // without its closing "/" still names the files inside it.
    std::string folder = dir;
    if (folder.back() != '/') folder += '/';
    std::list<SZString> files;
    ListDirFiles(folder.c_str(), files, nullptr);

    const int64_t now = static_cast<int64_t>(XClock::WallMs() / 1000);
    int64_t age = 0;
    int64_t oldBefore = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(nDaysAgo), int64_t{86400}, &age) ||
        __builtin_sub_overflow(now, age, &oldBefore))
        oldBefore = nDaysAgo > 0 ? INT64_MIN : INT64_MAX;
    const bool byEnding = ending && *ending;

    int removed = 0;
    for (const SZString& path : files) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) continue;
        if (static_cast<int64_t>(st.st_ctime) >= oldBefore) continue;
        if (byEnding && !StrEndWith(path.c_str(), ending)) continue;
        XLog(XLOG_TRACE, 0, "SDK_LOG", "Remove file[%s]\n", path.c_str());
        remove(path.c_str());
        ++removed;
    }
    return removed;
}
