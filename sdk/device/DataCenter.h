// CDataCenter: the one process-wide SDK object that owns the device side of
// the SDK. It keeps the registry that maps a device serial number (or address
// text) to the handle of its device object, the separate device objects of
// record downloads, the login mode and the server object that serves the
// device list in that mode, the device-info list with its per-device files,
// the LAN-search cache, and the SDK-wide attributes the application sets at
// start (working folders, network kind, notice receiver).
//
// It is a message object registered like every other, with two sides told
// apart below: the plain methods, which any thread may call (the function
// API, device objects, the LAN search) and which take the locks they need;
// and the message-object side (OnMsg and its handlers), which only the
// worker running its current message touches.
//
// The subjects it keeps each live in a member object with its own plain
// lock: the login mode and server object (CServerSlot), the device-info list
// (CDevInfoList), the remembered passwords (CSavedPasswords) and the
// LAN-search cache (CSearchCache). The lock order is written where the locks
// are declared, at the end of the class.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "sdk/device/DevInfoList.h"
#include "sdk/device/DeviceMsgIds.h"
#include "sdk/device/DeviceRecords.h"
#include "sdk/device/LocServer.h"
#include "sdk/device/SavedPasswords.h"
#include "sdk/device/SearchCache.h"
#include "sdk/device/ServerSlot.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/XJSONDB.h"
#include "sdk/runtime/XKeyValue.h"
#include "sdk/runtime/XMSG.h"

class CLocServer;

// Registry entry.
struct SDevInfo {
    int hDevice = 0;
    int64_t nLoginId = 0;  // set by 4032
    SZString serial;
};

// Download-device entry.
struct SDevOptBuf {
    SZString serial;
    int hDevice = 0;
    int nUseCount = 0;
};

class CDataCenter : public CMSGObject {
public:
    // ==== plain methods: thread-safe, callable from any thread ====

    // Copies the start-up record (login-type index 4 without one) and starts
    // the periodic background LAN search.
    explicit CDataCenter(const SInitParam* init);
    ~CDataCenter() override;

    // ---- the singleton ----

    // Creates the registry once and starts the network layer; later calls
    // return 0 at once. The first two arguments are as the function API gives
    // them; the first is not read.
    static int CreateInstance(void* unused, const SInitParam* init, int customerMode, const char* serverHost,
                              int serverPort);
    // The registry, or null before CreateInstance.
    static CDataCenter* Instance();
    // Destroys the registry with everything it keeps (device list,
    // attributes, start-up record, caches), so that a later CreateInstance
    // starts as in a new process. Only after UnInitNetSDK, with no request
    // under way.
    static void DestroyInstance();

    int InitNetSDK(int customerMode, const char* serverHost, int serverPort);
    // Stops the network layer and destroys every device object; until the
    // next InitNetSDK no device object is made (GetDevice gives 0).
    int UnInitNetSDK();

    // ---- registry of device objects ----

    // The registered object's handle, created (saveDevInfo 1) when absent; 0
    // for a null serial, and while the network layer is stopped or stopping
    // (a request then fails at once rather than wait for an object that the
    // shut-down destroys, or that has no network to use).
    int GetDevice(const char* serial);
    // The registered object's handle, 0 when none.
    int GetDevice0(const char* serial);
    // Removes the entry and destroys its object in the caller's thread.
    void DelDevice(const char* serial);
    // Empties the registry; the objects are destroyed by the manager.
    void DelAllDevice();
    // Posts 4058 to every registered device object.
    void ReconnectAllDevice();
    // Records the net login id of a registered device.
    void SetDevLoginID(const char* serial, int64_t loginId);

    // ---- download devices ----

    // A download device object (saveDevInfo 0) shared by serial; each call adds a use.
    int GetDownloadDevice(const char* serial);
    // The entry or null; the caller holds the download lock.
    SDevOptBuf* FindDownloadDevice(const char* serial) XREQUIRES(m_lockDownload);
    // Uses of the serial's download device; -1 when there is none.
    int GetDownloadUseCount(const char* serial);
    // Drops one use 5 s from now (a download that starts again within 5 s
    // reuses the object); returns the delayed-message id.
    int ReleaseDownloadDevice(const char* serial);

    // ---- login modes, server objects, start-up record ----

    void InitCloudServer(const char* serverList, int port);
    void InitLocalServer(const char* dbPath, int apMode);
    int GetLoginType() const { return m_server.LoginType(); }
    int GetLoginTypeIndex() const { return m_initParam.nLoginTypeIndex; }
    // The source tag of the start-up record, "verodu" when empty.
    void GetShopName(SZString& out) const;
    // The firmware-upgrade object for index 0; 0 otherwise.
    int GetUpgradeObj(int index) const { return index == 0 ? m_hUpgrade.load() : 0; }
    // Handle of the current server object, 0 when none.
    int GetServerHandle() const { return m_server.Handle(); }

    // In-memory integer groups (group 1 serves the push client).
    int GetKeyInt(int group, const char* key);
    void SetKeyInt(int group, const char* key, int value);

    // ---- device-info list ----

    int GetDevInfo(const char* id, SDBDeviceInfo* out);
    int SetDevInfoList(const SDBDeviceInfo* records, int n);
    int AddDevInfo(const SDBDeviceInfo* record);
    int ChangeDevInfo(const SDBDeviceInfo* record);
    void DelDevInfo(const char* id);
    int SetAPDevice(const SDBDeviceInfo* record);
    // Appends "<serial>;" for every entry whose id is a serial number; the count.
    int GetSNList(SZString& out);
    int GetDevInfoCount();

    SZString GetSavedPassword(const char* id);
    void SetSavedPassword(const char* id, const char* password);
    int GetDevPassHash(SZString& out, const char* id);
    int UpdateDevPassHash(SZString& out, const char* id);
    // The device's record in the JSON device file; -1 when there is none.
    int GetDevUpgradeInfo(const char* serial, SDeviceDB* info);

    // Appends "U_<user>_<second>" to the user text (the crash reports' tag),
    // which keeps its first 127 characters. The second part is a password:
    // it stands as "***" (nothing when empty).
    void SetUserInfo(const char* user, const char* second);
    std::string GetUserInfo();

    int StartDssServers();
    int AddDssDevice(const char* serial);

    // ---- LAN-search cache ----

    void OnSearchDevs(const SSearchDevInfo* records, int n);
    // 0 and a copy of the serial's cached record when it is at most 30999 ms
    // old; EE_FAILED otherwise. Right after start (no search completed yet)
    // waits up to 3 s for the first round.
    int GetSearchDevInfo(const char* serial, SSearchDevInfo* out);
    void OnDeleteDevsSearch(const char* serial);
    // The answer of a 5126 request (one reference for the caller).
    XMSG* GetSearchByMsg(const XMSG* request);
    int GetSearchCacheCount();

    // Attribute reads through the handle table (any thread). Key 4: the JSON
    // device file's text (valid in the calling thread until its next call);
    // others: the base table.
    const char* GetStrAttr(int nKey) override;
    // Key 8: |pBuf| holds a serial and receives its LAN address "%d.%d.%d.%d";
    // the result of GetSearchDevInfo.
    int GetAttr(int nKey, void* pBuf) override;

    // ==== the message-object side: its own worker only ====

    int OnMsg(XMSG* pMsg) override;

protected:
    // Handlers of OnMsg (its worker), and helpers of the plain methods.
    // The registry entry of a serial (caller holds the registry lock).
    SDevInfo* FindDevLocked(const char* serial) XREQUIRES(m_lockDevs);
    void OnSetIntAttrMsg(int key, int value);
    void OnSetStrAttrMsg(int key, const char* value);
    void SetNetType(int value);
    void SetConfigPath(const char* folder);
    void OnDevSysInfo(XMSG* pMsg);
    void OnDevStatus(XMSG* pMsg);
    void OnGetDevState(XMSG* pMsg);
    void OnReleaseDownloadDevice(const char* serial);
    // Tells the device objects of |id| (the registry's and the download
    // device) that its record was added or changed.
    void TellRecordChanged(const char* id);
    void OnSetWifiConfig(XMSG* pMsg);
    void SaveDevDB();
    // Starts the background search rounds.
    void StartBackgroundSearch();

    // Lock order, first to last. The server slot's lock comes first (a mode
    // change empties the registry under it; the local server's own lock
    // comes after it). Then the registry lock or the download lock (never held
    // together); both come before the handle-table lock (objects are made,
    // posted to and destroyed under them). The DSS lock is taken under the
    // server slot's lock (an AP device list starts the DSS queries). The device-info
    // list, the remembered passwords, the LAN-search cache, the JSON device
    // file, the password hashes, the key/value groups, the folders and the
    // user text are leaves: nothing is locked, posted or called out while
    // one is held (the search cache and the JSON device file are read by
    // attribute calls through the handle, attributes 8 and 4). Device objects are
    // destroyed after the registry lock is released; download devices while
    // the download lock is held. The older locks here are the runtime's
    // CLock (plain; the DSS lock re-enters and is a CRecursiveLock); the
    // member objects use the plain XMutex.

    // login mode and the current server object (CServer in cloud mode,
    // CLocServer otherwise)
    CServerSlot m_server;
    // registry
    CLock m_lockDevs;
    std::list<SDevInfo*> m_lstDevs XGUARDED_BY(m_lockDevs);
    // UnInitNetSDK has begun and no InitNetSDK has run since.
    bool m_bNetDown XGUARDED_BY(m_lockDevs) = false;
    // download devices
    CLock m_lockDownload;
    std::list<SDevOptBuf*> m_lstDownload XGUARDED_BY(m_lockDownload);
    // device-info list
    CDevInfoList m_devInfo;
    // remembered passwords
    CSavedPasswords m_savedPsw;
    // LAN-search cache, with the network kind (int attribute 7) and the time
    // of the last completed search
    CSearchCache m_search;
    // firmware-upgrade object
    std::atomic<int> m_hUpgrade{0};
    // string attribute 1 (its own worker)
    SZString m_strAttr1;
    // JSON device file
    CLock m_lockJson;
    CJSONDB* m_pDevDB XGUARDED_BY(m_lockJson) = nullptr;
    int m_bSavePending XGUARDED_BY(m_lockJson) = 0;
    // notice receiver (int attribute 6)
    std::atomic<int> m_hNotice{0};
    // background search enabled
    std::atomic<uint8_t> m_bBackSearch{1};
    // user text
    CLock m_lockUser;
    std::string m_strUser XGUARDED_BY(m_lockUser) = "I_";
    // start-up record
    SInitParam m_initParam{};
    // receiver of device data notices (5132)
    std::atomic<int> m_hDataNotice{0};
    // folders (string attributes 2 and 9); written on this object's worker
    CLock m_lockPaths;
    SZString m_strConfigPath;
    SZString m_strTempPath;
    // key/value groups
    CLock m_lockKeyValue;
    std::map<int, CKeyValue*> m_mapKeyValues XGUARDED_BY(m_lockKeyValue);
    // password hashes ("ts_keys.txt")
    CLock m_lockPassHash;
    CKeyValue m_passHash XGUARDED_BY(m_lockPassHash);
    // DSS counts; DSS-ready store ("dss_pre_ready.txt")
    CRecursiveLock m_lockDss;  // re-enters: OnDevStatus holds it across AddDssDevice
    int m_nDssCount XGUARDED_BY(m_lockDss) = 0;
    int m_nDssQueries XGUARDED_BY(m_lockDss) = 0;
    CKeyValue m_dssReady XGUARDED_BY(m_lockDss);
};

// Server-address query: one UDP datagram to port 7999 (a setting) of a name
// server, answered with the address of the named server. 1 and the address
// (at most 20 characters) in |out| (room for 21 bytes), or -1.
int QueryDeviceIP(const char* serverAddress, char* out, const char* name);
// QueryDeviceIP at the two name servers of the settings; when neither
// answers, the service domain resolved by DNS (the first name server being
// the default). Always 0.
int QueryServerIP(char* out, const char* name);
