// The registry object: construction and destruction, the registry of device
// objects and download devices, the login modes, the attributes and the
// message table.
#include "sdk/device/DataCenter.h"
#include "sdk/device/DevSearch.h"
#include "sdk/device/DeviceHooks.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/device/LocServer.h"
#include "sdk/net/NetServer.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XAppConfig.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLanguage.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSystem.h"

#include <cstdio>
#include <cstring>

namespace {

// Atomic so that Instance can read it without InstanceLock. Null before CreateInstance and again
// as soon as DestroyInstance has taken the pointer out.
std::atomic<CDataCenter*> g_pDataCenter{nullptr};
CLock& InstanceLock() {
    // Allocated once and never deleted, so the lock still exists while static objects are being
    // destroyed at process exit.
    static CLock* lock = new CLock();
    return *lock;
}

constexpr int kBackSearchPeriodMs = 30000;
// The delay lets a device object survive a short gap between two downloads. If one user releases
// it and another asks within 5 s, the count goes to 2 and the late release only brings it back to
// 1.
constexpr int kDownloadReleaseDelayMs = 5000;
constexpr int kWifiCfgLoginWindowMs = 20000;

// Entry points of the older direct device interface. They do nothing and
// return 0, so the paths that use them end in failure (login id 0, error 0).
using DisConnectCallBack = void (*)(int64_t loginId, char* ip, int port, void* user);
int D264_AVI_SetDisConnectCallBack(DisConnectCallBack, void*) {
    return 0;
}
int D264_AVI_Cleanup() {
    return 0;
}
int D264_AVI_Init(int, const char*, void*) {
    return 0;
}
int64_t D264_AVI_Login(const char*, const char*) {
    return 0;
}
int D264_AVI_SetDirectProxy(int) {
    return 0;
}

void OnDevDisConnect(int64_t, char*, int, void*) {}

}  // namespace

// ---- construction and destruction ----

CDataCenter::CDataCenter(const SInitParam* init) : CMSGObject(nullptr, 0, 0) {
    // Applies only when init is null; otherwise the next line replaces the whole structure, this
    // field included.
    m_initParam.nLoginTypeIndex = 4;
    if (init) m_initParam = *init;
    // Starts the periodic search. Each tick posts the next one, so this single message keeps the
    // chain going.
    PostMsg(GetHandle(), new XMSG(-1, EMSG_BACK_SEARCH_TICK));
}

CDataCenter::~CDataCenter() {
    // The members are taken apart only after UnRegisterObj and Stop, since OnMsg and the methods
    // it calls use nearly all of them.
    UnRegisterObj(GetHandle());
    Stop();

    int hUpgrade = m_hUpgrade.exchange(0);
    if (hUpgrade) DestroyObj(hUpgrade);
    m_server.Release();
    {
        CAutoLock lock(&m_lockJson);
        if (m_pDevDB) {
            // A save that is still pending is written here, because the database object is deleted
            // right after it.
            if (m_bSavePending) m_pDevDB->Save();
            delete m_pDevDB;
            m_pDevDB = nullptr;
        }
        m_bSavePending = 0;
    }
    m_search.Clear();
    DelAllDevice();
    {
        CAutoLock lock(&m_lockDownload);
        // Download devices go whatever their use count is; releases that were still waiting no
        // longer matter.
        for (SDevOptBuf* entry : m_lstDownload) {
            PostDestroyObj(entry->hDevice);
            delete entry;
        }
        m_lstDownload.clear();
    }
    m_devInfo.Clear();
    CLanguage::Release();
    {
        CAutoLock lock(&m_lockKeyValue);
        for (auto& [group, store] : m_mapKeyValues) delete store;
        m_mapKeyValues.clear();
    }
    if (IDevMediaServices* media = DevMediaServices()) media->ReleaseDecDriver();
}

// ---- the singleton and the network layer ----

int CDataCenter::CreateInstance(void*, const SInitParam* init, int customerMode, const char* serverHost,
                                int serverPort) {
    CDataCenter* center;
    {
        CAutoLock lock(&InstanceLock());
        // A second call changes nothing: its parameters are ignored and the result is 0 as well.
        if (g_pDataCenter.load()) return 0;
        // The runtime must run before the registry registers itself.
        InitXBase(4);
        center = new CDataCenter(init);
        g_pDataCenter.store(center);
    }
    // Runs after InstanceLock is released, so Instance can already return the object while the
    // network layer is still starting.
    center->InitNetSDK(customerMode, serverHost, serverPort);
    InitFFmpegAndLock(nullptr);
    return 0;
}

CDataCenter* CDataCenter::Instance() {
    return g_pDataCenter.load();
}

void CDataCenter::DestroyInstance() {
    CDataCenter* center;
    {
        CAutoLock lock(&InstanceLock());
        // The exchange under the lock gives the pointer to one caller only, so two calls cannot
        // destroy the object twice. The destruction itself runs outside the lock.
        center = g_pDataCenter.exchange(nullptr);
    }
    if (center) DestroyObj(center->GetHandle());
}

int CDataCenter::InitNetSDK(int customerMode, const char* serverHost, int serverPort) {
    {
        CAutoLock lock(&m_lockDevs);
        // Clears what UnInitNetSDK set, so GetDevice makes device objects again after a restart of
        // the network layer.
        m_bNetDown = false;
    }
    ZIreRUV_Init(customerMode);
    D264_AVI_Init(-1, "", nullptr);
    // The peer-to-peer endpoint starts the NAT-traversal library with this
    // server; its answer (11015) is only logged.
    const int endpoint = ZIreRUV_GetServer(NET_SERVER_P2P);
    SNetServerInfo info{};
    info.nKind = 0;
    // snprintf cuts a host name that is too long and still ends it with a NUL; a null host becomes
    // "".
    snprintf(info.szServerHost, sizeof(info.szServerHost), "%s", serverHost ? serverHost : "");
    info.nServerPort = serverPort;
    info.nMode = 2;
    ZIreRUV_SendMsg(endpoint, GetHandle(), ECMD_START_STARTSERVER, 0, 10000, "", &info, sizeof(info), 0);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CDataCenter::InitNetSDK\n");
    D264_AVI_SetDisConnectCallBack(OnDevDisConnect, this);
    return 0;
}

int CDataCenter::UnInitNetSDK() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CDataCenter::UnInitNetSDK\n");
    {
        // Set under the registry lock: a GetDevice either made its object
        // before, and DelAllDevice below destroys it, or makes none.
        CAutoLock lock(&m_lockDevs);
        m_bNetDown = true;
    }
    DelAllDevice();
    D264_AVI_Cleanup();
    ZIreRUV_UnInit();
    if (IDevAccountServices* account = DevAccountServices()) account->ClearAuthCodes();
    return 0;
}

// ---- registry of device objects ----

SDevInfo* CDataCenter::FindDevLocked(const char* serial) {
    // The caller must hold m_lockDevs, and the entry may be used only while it does, because
    // DelDevice and DelAllDevice free entries. Serials must match exactly, letter case included.
    for (SDevInfo* entry : m_lstDevs) {
        if (strcmp(entry->serial.c_str(), serial) == 0) return entry;
    }
    return nullptr;
}

// Finds the device object or creates it. Lookup and creation share one lock, so two threads asking
// for the same serial get the same handle. 0 for a null serial or once the network layer is down.
int CDataCenter::GetDevice(const char* serial) {
    if (!serial) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "CDataCenter::GetDevice Params Error\n");
        return 0;
    }
    CAutoLock lock(&m_lockDevs);
    if (m_bNetDown) return 0;
    if (SDevInfo* found = FindDevLocked(serial)) return found->hDevice;
    CDeviceV2* device = new CDeviceV2(serial, 1);
    SDevInfo* entry = new SDevInfo;
    entry->hDevice = device->GetHandle();
    entry->serial = serial;
    m_lstDevs.push_back(entry);
    return entry->hDevice;
}

// Unlike GetDevice this never creates an object; 0 means that the serial has no entry.
int CDataCenter::GetDevice0(const char* serial) {
    if (!serial) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "CDataCenter::GetDevice0 Params Error\n");
        return 0;
    }
    CAutoLock lock(&m_lockDevs);
    SDevInfo* found = FindDevLocked(serial);
    return found ? found->hDevice : 0;
}

void CDataCenter::DelDevice(const char* serial) {
    if (!serial) return;
    int hDevice = 0;
    {
        CAutoLock lock(&m_lockDevs);
        for (auto it = m_lstDevs.begin(); it != m_lstDevs.end(); ++it) {
            if (strcmp((*it)->serial.c_str(), serial) == 0) {
                hDevice = (*it)->hDevice;
                delete *it;
                m_lstDevs.erase(it);
                break;
            }
        }
    }
    // The entry has left the list before the object is destroyed, so GetDevice can no longer hand
    // out this handle. The lock is free by then, and the destruction may use the registry.
    if (hDevice) DestroyObj(hDevice);
}

void CDataCenter::DelAllDevice() {
    CCallWatch watch("CDataCenter::DelAllDevice");
    // Takes one entry per round and lets go of the lock before posting the destruction. The loop
    // ends only when the list is empty, so a device added in between goes too.
    for (;;) {
        int hDevice;
        {
            CAutoLock lock(&m_lockDevs);
            if (m_lstDevs.empty()) break;
            SDevInfo* entry = m_lstDevs.front();
            m_lstDevs.pop_front();
            hDevice = entry->hDevice;
            delete entry;
        }
        PostDestroyObj(hDevice);
    }
}

void CDataCenter::ReconnectAllDevice() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "[%s]\n", "ReconnectAllDevice");
    CAutoLock lock(&m_lockDevs);
    // The registry lock is held only for posting; each device object reconnects when it handles
    // its own message.
    for (SDevInfo* entry : m_lstDevs) PostMsg(entry->hDevice, new XMSG(-1, EMSG_DEV_USER_RECONNECT));
}

void CDataCenter::SetDevLoginID(const char* serial, int64_t loginId) {
    if (!serial) return;
    CAutoLock lock(&m_lockDevs);
    if (SDevInfo* found = FindDevLocked(serial)) found->nLoginId = loginId;
}

// ---- download devices ----

SDevOptBuf* CDataCenter::FindDownloadDevice(const char* serial) {
    // The caller must hold m_lockDownload for as long as it uses the entry.
    if (!serial) return nullptr;
    for (SDevOptBuf* entry : m_lstDownload) {
        if (strcmp(entry->serial.c_str(), serial) == 0) return entry;
    }
    return nullptr;
}

// Every successful call adds one use and needs one ReleaseDownloadDevice. Download devices have a
// list of their own, so the handle differs from the one GetDevice gives for the same serial.
int CDataCenter::GetDownloadDevice(const char* serial) {
    if (!serial) return 0;
    CAutoLock lock(&m_lockDownload);
    SDevOptBuf* entry = FindDownloadDevice(serial);
    if (!entry) {
        CDeviceV2* device = new CDeviceV2(serial, 0, true);
        entry = new SDevOptBuf;
        entry->serial = serial;
        entry->hDevice = device->GetHandle();
        m_lstDownload.push_back(entry);
    }
    ++entry->nUseCount;
    return entry->hDevice;
}

int CDataCenter::GetDownloadUseCount(const char* serial) {
    CAutoLock lock(&m_lockDownload);
    SDevOptBuf* entry = FindDownloadDevice(serial);
    // -1 means that there is no such download device, which keeps it apart from any real count.
    return entry ? entry->nUseCount : -1;
}

int CDataCenter::ReleaseDownloadDevice(const char* serial) {
    return PostDelayMsg(GetHandle(), new XMSG(-1, EMSG_RELEASE_DOWNLOAD_DEV, 0, 0, 0, nullptr, serial),
                        kDownloadReleaseDelayMs);
}

void CDataCenter::OnReleaseDownloadDevice(const char* serial) {
    CAutoLock lock(&m_lockDownload);
    SDevOptBuf* entry = FindDownloadDevice(serial);
    if (!entry) return;
    // Compares the count from before the decrement: at 2 it drops to 1 and the object stays, at 1
    // the entry is removed and its object destroyed.
    if (entry->nUseCount-- <= 1) {
        m_lstDownload.remove(entry);
        PostDestroyObj(entry->hDevice);
        delete entry;
    }
}

// ---- login modes ----

void CDataCenter::InitCloudServer(const char* serverList, int port) {
    {
        // DSS devices are counted per login, so the count starts again before the server changes.
        // m_lockDss is released before Switch, which deletes devices through the first callback.
        CAutoLock dss(&m_lockDss);
        m_nDssCount = 0;
    }
    m_server.Switch(
        LOGIN_MODE_CLOUD,
        [this] {
            DelAllDevice();
            m_devInfo.Clear();
        },
        [serverList, port] {
            // Without account services the slot structure keeps its defaults, and the login mode
            // is switched with no server made here.
            CServerSlot::SNewServer made;
            if (IDevAccountServices* account = DevAccountServices())
                made.hServer = account->CreateServer(serverList, port);
            return made;
        });
}

void CDataCenter::InitLocalServer(const char* dbPath, int apMode) {
    {
        CAutoLock dss(&m_lockDss);
        m_nDssCount = 0;
    }
    // Any non-zero apMode selects the access-point mode. Devices and device information of the
    // previous login are dropped by the first callback, the new server is made by the second.
    m_server.Switch(
        apMode ? LOGIN_MODE_AP : LOGIN_MODE_LOCAL,
        [this] {
            DelAllDevice();
            m_devInfo.Clear();
        },
        [this, dbPath, apMode] {
            CLocServer* server = new CLocServer(dbPath, apMode, this);
            // Hands over the object as well as its handle; the cloud variant fills in the handle
            // alone.
            return CServerSlot::SNewServer{server->GetHandle(), server};
        });
}

void CDataCenter::GetShopName(SZString& out) const {
    // szSource may fill its field completely without a NUL, so it is copied into a buffer one byte
    // longer. An empty field gives the built-in default name.
    char tag[sizeof(m_initParam.szSource) + 1];
    memcpy(tag, m_initParam.szSource, sizeof(m_initParam.szSource));
    tag[sizeof(m_initParam.szSource)] = '\0';
    out = tag[0] ? tag : "verodu";
}

int CDataCenter::GetKeyInt(int group, const char* key) {
    CAutoLock lock(&m_lockKeyValue);
    // The reference points into the map, so the new store lands there directly. Even reading an
    // unknown group creates its store; a missing key reads as 0.
    CKeyValue*& store = m_mapKeyValues[group];
    if (!store) store = new CKeyValue(nullptr);
    return store->GetInt(key, 0);
}

void CDataCenter::SetKeyInt(int group, const char* key, int value) {
    CAutoLock lock(&m_lockKeyValue);
    // The same store on demand as in GetKeyInt, so a value may be set before anyone has read the
    // group.
    CKeyValue*& store = m_mapKeyValues[group];
    if (!store) store = new CKeyValue(nullptr);
    store->SetInt(key, value);
}

// ---- attributes ----

const char* CDataCenter::GetStrAttr(int nKey) {
    if (nKey == EKIV_ATTR_DEV_DB_TEXT) {
        // The text is copied under the lock into a string of the calling thread, so the pointer
        // outlives the lock. It holds until the same thread asks for this attribute again.
        thread_local SZString text;
        CAutoLock lock(&m_lockJson);
        text = m_pDevDB ? m_pDevDB->ToText() : "";
        return text.c_str();
    }
    return CMSGObject::GetStrAttr(nKey);
}

int CDataCenter::GetAttr(int nKey, void* pBuf) {
    if (nKey == EKIV_ATTR_DEV_LAN_IP) {
        if (!pBuf) return EE_PARAM;
        // pBuf is both input and output: it holds the serial on entry and receives the address, so
        // the serial is copied first. The buffer needs at least 16 bytes.
        const std::string serial(static_cast<const char*>(pBuf));
        SSearchDevInfo info{};
        int ret = GetSearchDevInfo(serial.c_str(), &info);
        // The lowest byte is the first part of the address: 0x0A01A8C0 prints as 192.168.1.10. The
        // text is written whatever the result is, so callers must check the return value.
        const uint32_t ip = info.HostIP;
        // The buffer held the serial; the address is at most 15 characters.
        snprintf(static_cast<char*>(pBuf), 16, "%d.%d.%d.%d", ip & 0xFF, (ip >> 8) & 0xFF, (ip >> 16) & 0xFF,
                 (ip >> 24) & 0xFF);
        return ret;
    }
    return CMSGObject::GetAttr(nKey, pBuf);
}

void CDataCenter::OnSetIntAttrMsg(int key, int value) {
    switch (key) {
        case EKIV_ATTR_AUTO_DOWNLOAD:
            // The upgrade object does the work; the registry only passes the value on to its
            // handle.
            PostMsg(m_hUpgrade.load(), new XMSG(GetHandle(), EMSG_UPGRADE_AUTO_DOWNLOAD, value));
            break;
        case EKIV_ATTR_NOTICE_HANDLE:
            m_hNotice.store(value);
            break;
        case EKIV_ATTR_SET_NET_TYPE:
            SetNetType(value);
            break;
        default:
            break;
    }
}

void CDataCenter::SetNetType(int value) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "EKIV_ATTR_SET_NET_TYPE[%d]\n", value);
    bool searchNow = false;
    const int old = m_search.SetNetType(value, &searchNow);
    // A previous value of -1 causes no reconnect, nor does setting the same value again.
    if (old != -1 && old != value) PostMsg(GetHandle(), new XMSG(-1, EMSG_DEV_USER_RECONNECT));
    XLog(XLOG_TRACE, 0, "SDK_LOG", "EKIV_ATTR_SET_NET_TYPE[old %d,%d]\n", old, value);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "EKIV_ATTR_SET_NET_TYPE[Cur %d]\n",
         (value == 0 || (value & 1)) ? 1 : (value >> 2) & 1);
    // The phone had no LAN before: search at once (outside the lock too).
    if (searchNow) {
        // Room for 64 records. The search may hold up the calling thread for about its 2 s
        // time-out.
        const int room = 64 * static_cast<int>(sizeof(SSearchDevInfo));
        std::vector<char> buf(static_cast<size_t>(room));
        int bytes = 0;
        int ret = CDevice::SearchDevices(buf.data(), room, &bytes, 2000);
        XLog(XLOG_TRACE, 0, "SDK_LOG", "EKIV_ATTR_SET_NET_TYPE Result[%d,%d]\n", ret, bytes);
        // An empty result does not end the matter: a background search follows, unless searching
        // is switched off at that moment.
        if (bytes <= 0) {
            PostMsg(GetHandle(), new XMSG(-1, EMSG_BACK_SEARCH_NOW));
        } else {
            OnSearchDevs(reinterpret_cast<const SSearchDevInfo*>(buf.data()),
                         bytes / static_cast<int>(sizeof(SSearchDevInfo)));
        }
    }
    // Unlike the reconnect above, this also runs when the previous value was -1. Bit 2 decides:
    // value 2 gives proxy 0, values 0 and 1 give proxy 1.
    if (old != value) {
        const int proxy = (value & 2) ? 0 : 1;
        D264_AVI_SetDirectProxy(proxy);
        XLog(XLOG_TRACE, 0, "SDK_LOG", "H264_Direct_Proxy[nProxy = %d]\n", proxy);
    }
}

void CDataCenter::OnSetStrAttrMsg(int key, const char* value) {
    if (!value) value = "";
    switch (key) {
        case EKIV_ATTR_STR1:
            m_strAttr1 = value;
            break;
        case EKIV_ATTR_CONFIG_PATH:
            SetConfigPath(value);
            break;
        case EKIV_ATTR_UPDATE_FILE_PATH: {
            XLog(XLOG_TRACE, 0, "SDK_LOG", "EKIV_ATTR_UPDATE_FILE_PATH[%s]\n", value);
            // One upgrade object per registry: once the handle is set, later paths are logged but
            // not used. While it is 0, the next message tries again.
            if (m_hUpgrade.load() == 0) {
                if (IDevCloudServices* cloud = DevCloudServices())
                    m_hUpgrade.store(cloud->CreateUpgradeObj(value));
            }
            break;
        }
        case EKIV_ATTR_TEMP_PATH: {
            CAutoLock lock(&m_lockPaths);
            m_strTempPath = value;
            MakeDirs(value);
            break;
        }
        case EKIV_ATTR_SAVED_PSW_FILE:
            m_savedPsw.Open(value);
            break;
        default:
            break;
    }
}

void CDataCenter::SetConfigPath(const char* folder) {
    std::string path = folder;
    // "/a/b" becomes "/a/b/" so that file names can simply be appended. An empty folder stays
    // empty, and the names below are then relative to the working directory.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    {
        CAutoLock lock(&m_lockPaths);
        m_strConfigPath = path.c_str();
    }
    XLog(XLOG_TRACE, 0, "SDK_LOG", "EKIV_ATTR_CONFIG_PATH[%s]\n", path.c_str());
    MakeDirs(path.c_str());
    CAppConfig::SetConfigPath(path.c_str());

    const std::string& dir = path;
    {
        CAutoLock lock(&m_lockJson);
        // Opened on the first call only; a later folder change leaves the open database in place.
        // The two files below are set anew on every call.
        if (!m_pDevDB) m_pDevDB = new CJSONDB((dir + "DeviceDBEx.txt").c_str());
    }
    {
        CAutoLock lock(&m_lockPassHash);
        m_passHash.SetLangFile((dir + "ts_keys.txt").c_str());
    }
    {
        CAutoLock lock(&m_lockDss);
        m_dssReady.SetLangFile((dir + "dss_pre_ready.txt").c_str());
    }
    if (IDevAccountServices* account = DevAccountServices()) {
        // The path is set before the messages are requested. The notice handle is the one known
        // now, so EMSG_SET_DATA_NOTICE has to arrive earlier to take effect here.
        account->SetClientMessagePath(m_hDataNotice.load(), path.c_str());
        account->RequestClientMessages();
    }
}

// ---- messages ----

int CDataCenter::OnMsg(XMSG* pMsg) {
    // Handled messages return 0. The two attribute messages also go on to the base class, as does
    // every id not listed here.
    switch (pMsg->id) {
        case EMSG_SYS_SET_INT_ATTR:
            OnSetIntAttrMsg(pMsg->param1, pMsg->param3);
            return CMSGObject::OnMsg(pMsg);
        case EMSG_SYS_SET_STR_ATTR:
            OnSetStrAttrMsg(pMsg->param1, pMsg->szStr);
            return CMSGObject::OnMsg(pMsg);
        case EMSG_SAVE_DEV_DB:
            SaveDevDB();
            break;
        case EMSG_BACK_SEARCH_TICK:
            if (m_bBackSearch.load()) StartBackgroundSearch();
            // Posted again even while searching is switched off, so the ticks outlast a Wi-Fi
            // setup and searches resume once it ends.
            PostDelayMsg(GetHandle(), new XMSG(-1, EMSG_BACK_SEARCH_TICK), kBackSearchPeriodMs);
            break;
        case EMSG_BACK_SEARCH_NOW:
            if (m_bBackSearch.load()) StartBackgroundSearch();
            break;
        case EMSG_ON_SEARCH_DEVS: {
            const int bytes = pMsg->param1;
            XData* data = pMsg->Data();
            // Counts whole records only. If param1 announces three records but the data holds two
            // and a few bytes, two are read; without data the count is 0.
            int n = bytes > 0 ? bytes / static_cast<int>(sizeof(SSearchDevInfo)) : 0;
            // Never read past the buffer that carries the records.
            if (data &&
                static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(SSearchDevInfo)) > data->m_nLen) {
                n = static_cast<int>(data->m_nLen / sizeof(SSearchDevInfo));
            }
            const SSearchDevInfo* recs =
                data ? reinterpret_cast<const SSearchDevInfo*>(data->m_pBuf) : nullptr;
            OnSearchDevs(recs, recs ? n : 0);
            break;
        }
        case EMSG_ON_DEV_SYSINFO:
            OnDevSysInfo(pMsg);
            break;
        case EMSG_ON_DEV_STATUS:
        case ECMD_SERVER_JOB:
            OnDevStatus(pMsg);
            break;
        case EMSG_BACK_SEARCH_ENABLE:
            m_bBackSearch.store(1);
            break;
        case EMSG_BACK_SEARCH_DISABLE:
            m_bBackSearch.store(0);
            break;
        case EMSG_DEV_USER_RECONNECT:
            ReconnectAllDevice();
            break;
        case EMSG_DEL_DEV_SEARCH:
            OnDeleteDevsSearch(pMsg->szStr);
            break;
        case EMSG_RELEASE_DEC_DRIVER:
            if (IDevMediaServices* media = DevMediaServices()) media->ReleaseDecDriver();
            break;
        case EMSG_RELEASE_DOWNLOAD_DEV:
            OnReleaseDownloadDevice(pMsg->szStr);
            break;
        case EMSG_ADD_DSS_DEV:
            AddDssDevice(pMsg->szStr);
            break;
        case EMSG_SYS_GET_DEV_STATE:
            OnGetDevState(pMsg);
            break;
        case EMSG_SYS_LOGOUT:
            if (IDevCloudServices* cloud = DevCloudServices()) cloud->ClearAllStatus();
            DelAllDevice();
            break;
        case EMSG_DEV_SEARCH_DEVICE: {
            // kAdoptRef takes over the reference that GetSearchByMsg returned instead of adding
            // one; the holder drops it at the end of this block.
            CAutoRelease<XMSG> answer(GetSearchByMsg(pMsg), kAdoptRef);
            PostMsgToWnd(pMsg->target, answer.get());
            break;
        }
        case EMSG_DEV_SET_WIFI_CFG:
            OnSetWifiConfig(pMsg);
            break;
        case EMSG_SET_DATA_NOTICE:
            // Remembers the sender's target; SetConfigPath passes it on with the path for the
            // client messages.
            m_hDataNotice.store(pMsg->target);
            break;
        case ECMD_START_STARTSERVER:
            XLog(XLOG_TRACE, 0, "SDK_LOG", "OnMsg - ECMD_START_STARTSERVER, result = %d", pMsg->param1);
            break;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
    return 0;
}

void CDataCenter::StartBackgroundSearch() {
    // Five search rounds on a detached thread, each posting its records back
    // as 4030.
    StartSearchThread(GetHandle());
}

void CDataCenter::OnSetWifiConfig(XMSG* pMsg) {
    // Payload: {buffer with the Wi-Fi record, texts user and password}.
    XString* texts = pMsg->Payload<XString>();
    if (XRefObjS* bundle = pMsg->Payload<XRefObjS>()) {
        for (IReferable* part : bundle->m_pObjs) {
            if (XString* found = dynamic_cast<XString*>(part)) texts = found;
        }
    }
    const char* user = texts && texts->m_nCount > 0 ? texts->m_ppStr[0] : "";
    const char* password = texts && texts->m_nCount > 1 ? texts->m_ppStr[1] : "";
    XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_DEV_SET_WIFI_CFG[%d][%s,%s]\n", pMsg->param3, user, "***");
    // The login entry point returns 0 each time, so the loop uses up its 20 s in steps of 500 ms,
    // about 40 tries. This handler does not return before that.
    const uint64_t start = XClock::NowMs();
    int error = 0;
    do {
        CCallWatch watch("D264_AVI_Login(CDataCenter:EMSG_DEV_SET_WIFI_CFG)", "UserName = %s, Password = %s",
                         user, "***");
        // The direct login of the older interface never succeeds.
        if (D264_AVI_Login(user, password) != 0) break;
        XClock::SleepMs(500);
    } while (XClock::NowMs() - start < static_cast<uint64_t>(kWifiCfgLoginWindowMs));
    XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_DEV_SET_WIFI_CFG[D264_AVI_Login ERRROR(%d)]\n", error);
    // The screen gets -1 with error 0 and the seq of its request, so that it can match the answer.
    SendIntResultToWnd(pMsg->target, EMSG_DEV_SET_WIFI_CFG, pMsg->seq, -1, error);
}
