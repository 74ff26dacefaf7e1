// The registry's device-info list and its per-device files: remembered
// passwords (through their store), password hashes, the JSON device file, the DSS-ready devices,
// the user text, device-state requests and the server-address query.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DevAddr.h"
#include "sdk/device/DeviceHooks.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/device/LocServer.h"
#include "sdk/net/DevPassword.h"
#include "sdk/net/NetServer.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XHostIP.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XShareText.h"

namespace {

// Outside AP mode a new device record is not saved at once. Records that arrive while a save is
// pending share that one write.
constexpr int kDevDBSaveDelayMs = 6000;
constexpr int kMaxDssDevices = 3;

// Copies a text into a fixed field, cut to the field size minus one.
template <size_t N>
void SetField(char (&field)[N], const char* text) {
    // A null text empties the field, and a text that is too long is still terminated.
    snprintf(field, N, "%s", text ? text : "");
}

// A null matches nothing, not even another null.
bool SameText(const char* a, const char* b) {
    return a && b && strcmp(a, b) == 0;
}

// The key of the |i|th device of the live-streaming list: "dss0", "dss1", ...
std::string DssKey(int i) {
    return "dss" + std::to_string(i);
}

}  // namespace

// ---- the list ----

int CDataCenter::GetDevInfo(const char* id, SDBDeviceInfo* out) {
    // out may be null, which turns the call into a plain test for the id, as OnDevStatus uses it.
    return m_devInfo.Find(id, out) ? 0 : EE_FAILED;
}

int CDataCenter::GetDevInfoCount() {
    return m_devInfo.Count();
}

// Replaces the whole list: the device objects go first, then the old records, so no object from
// the earlier list is kept. The new records are prepared in a local vector and appended in one
// step. A null records pointer or an n of 0 leaves the list empty, but the address query and
// StartDssServers still run.
int CDataCenter::SetDevInfoList(const SDBDeviceInfo* records, int n) {
    DelAllDevice();
    m_devInfo.Clear();
    SZString serials;
    std::vector<SDBDeviceInfo> list;
    for (int i = 0; records && i < n; ++i) {
        SDBDeviceInfo rec = records[i];
        rec.Devmac[sizeof(rec.Devmac) - 1] = '\0';
        // Only ids in serial form go into the cloud query, each followed by a semicolon. Addresses
        // and 20-character ids stay in the list but are left out of this text.
        if (GetDevAddrType(rec.Devmac) == DEV_ADDR_SERIAL) {
            serials = (std::string(serials.c_str()) + rec.Devmac + ";").c_str();
        }
        // With remembered passwords enabled, the store's password replaces the one the caller
        // passed in.
        if (m_savedPsw.Enabled()) SetField(rec.loginPsw, m_savedPsw.Get(rec.Devmac).c_str());
        list.push_back(rec);
    }
    m_devInfo.Append(list);
    if (IDevCloudServices* cloud = DevCloudServices()) {
        const SDeploySettings& s = DeploySettings();
        cloud->QueryDevServerIPsAsync(s.serviceHlsHost.c_str(), serials.c_str(), s.serviceConfigHost.c_str(),
                                      s.serviceConfigPort, "", 8000);
    }
    StartDssServers();
    return 0;
}

int CDataCenter::AddDevInfo(const SDBDeviceInfo* record) {
    if (!record) return EE_PARAM;
    SDBDeviceInfo rec = *record;
    rec.Devmac[sizeof(rec.Devmac) - 1] = '\0';
    rec.loginPsw[sizeof(rec.loginPsw) - 1] = '\0';
    // The password goes to the store first. If a record with this id is already in the list,
    // SetSavedPassword also updates that one and tells its device objects.
    if (m_savedPsw.Enabled()) SetSavedPassword(rec.Devmac, rec.loginPsw);
    m_devInfo.Append({rec});
    // A device object made before the record (or kept from an earlier one)
    // logs in with it at its next request.
    TellRecordChanged(rec.Devmac);
    return 0;
}

int CDataCenter::ChangeDevInfo(const SDBDeviceInfo* record) {
    if (!record) return EE_PARAM;
    // The result is kept aside because the device objects are told in either case, also when no
    // record was replaced.
    const int ret = m_devInfo.Change(*record) ? 0 : EE_FAILED;
    TellRecordChanged(DevFieldText(record->Devmac).c_str());
    return ret;
}

void CDataCenter::TellRecordChanged(const char* id) {
    // The registry's device object and the download device of the id read
    // the record again at their next login, and a login that failed with the
    // old record does not hold the next request back.
    SDBDeviceInfo copy{};
    // When the id has no record, the copy stays zeroed and is handed on like that.
    m_devInfo.Find(id, &copy);
    if (int hDevice = GetDevice0(id)) SetObjAttr(hDevice, EDEV_ATTR_DEVINFO, &copy);
    int hDownload = 0;
    {
        // Only the handle is taken under the download lock. SetObjAttr runs after the release, so
        // the lock is not held across a call into another object.
        CAutoLock lock(&m_lockDownload);
        if (SDevOptBuf* entry = FindDownloadDevice(id)) hDownload = entry->hDevice;
    }
    if (hDownload) SetObjAttr(hDownload, EDEV_ATTR_DEVINFO, &copy);
}

void CDataCenter::DelDevInfo(const char* id) {
    if (!id) return;
    // The account's stored values for the id are dropped even when the id is not in the list, so
    // this comes before the Find test.
    if (IDevAccountServices* account = DevAccountServices()) {
        account->RemoveAuthClientValues(id);
        account->RemoveAuthCode(id);
    }
    if (!m_devInfo.Find(id, nullptr)) return;
    // This must run before Remove: SetSavedPassword finds the record, blanks its password and
    // tells the device objects through ChangeDevInfo. With the record already gone, only the store
    // would be cleared.
    if (m_savedPsw.Enabled()) SetSavedPassword(id, "");
    m_devInfo.Remove(id);
}

int CDataCenter::SetAPDevice(const SDBDeviceInfo* record) {
    if (!record) return -1;
    SDBDeviceInfo dev = *record;
    dev.Devname[sizeof(dev.Devname) - 1] = '\0';
    // A record the local server holds under the same Devname takes the place of the caller's.
    // Either way the list then holds just this one device. The result is 0 only when UseLocal
    // reports success.
    const bool used = m_server.UseLocal(LOGIN_MODE_AP, [this, &dev](CLocServer* server) {
        SDBDeviceInfo stored{};
        if (server->FindByName(dev.Devname, &stored)) dev = stored;
        SetDevInfoList(&dev, 1);
    });
    return used ? 0 : -1;
}

int CDataCenter::GetSNList(SZString& out) {
    // The serials are added behind whatever out already holds, while the returned count covers
    // just the ones added here.
    std::string text = out.c_str();
    const int count = m_devInfo.AppendSerials(text);
    out = text.c_str();
    return count;
}

// ---- remembered passwords ----

SZString CDataCenter::GetSavedPassword(const char* id) {
    return m_savedPsw.Get(id);
}

// Updates both places that hold a password: the list record, through ChangeDevInfo so that the
// device objects hear of it, and the store. The store is written even for an id that is not in the
// list. A null password counts as an empty one.
void CDataCenter::SetSavedPassword(const char* id, const char* password) {
    if (!id) return;
    if (!password) password = "";
    SDBDeviceInfo changed{};
    if (m_devInfo.Find(id, &changed)) {
        SetField(changed.loginPsw, password);
        ChangeDevInfo(&changed);
    }
    m_savedPsw.Set(id, password);
}

// ---- password hashes ----

int CDataCenter::GetDevPassHash(SZString& out, const char* id) {
    if (!id) return UpdateDevPassHash(out, id);
    {
        // The lock covers just the cache lookup and is released before UpdateDevPassHash, which
        // takes it again. A cached hash is returned without a look at the record, so after a
        // password change UpdateDevPassHash has to run to replace it.
        CAutoLock lock(&m_lockPassHash);
        const char* hash = m_passHash.GetValue(id, "");
        if (hash && *hash) {
            out = hash;
            return 0;
        }
    }
    UpdateDevPassHash(out, id);
    return 0;
}

// Hashes the password now in the list record, then caches, saves and returns it. The list is read
// and the hash made before the hash lock is taken, so the list's own lock is not nested inside it.
// An unknown or null id gives -1 and leaves out and the cache alone.
int CDataCenter::UpdateDevPassHash(SZString& out, const char* id) {
    SDBDeviceInfo rec{};
    if (!id || GetDevInfo(id, &rec) != 0) return -1;
    rec.loginPsw[sizeof(rec.loginPsw) - 1] = '\0';
    char hash[128] = {};
    HashDevPassword(hash, rec.loginPsw);
    CAutoLock lock(&m_lockPassHash);
    m_passHash.SetValue(id, hash);
    SavePrivateStore(m_passHash);
    out = hash;
    return 0;
}

// ---- JSON device file ----

int CDataCenter::GetDevUpgradeInfo(const char* serial, SDeviceDB* info) {
    CAutoLock lock(&m_lockJson);
    if (!m_pDevDB) return -1;
    return m_pDevDB->GetNode(serial, info);
}

// The flag is cleared under the same lock as the save. A record set afterwards therefore finds no
// save pending and posts a new one, so it is not left unsaved.
void CDataCenter::SaveDevDB() {
    CAutoLock lock(&m_lockJson);
    if (m_pDevDB) m_pDevDB->Save();
    m_bSavePending = 0;
}

void CDataCenter::OnDevSysInfo(XMSG* pMsg) {
    // The login id is recorded for each such message, even when it carries no usable device
    // record.
    SetDevLoginID(pMsg->szStr, pMsg->param64);
    SDeviceDB* rec = dynamic_cast<SDeviceDB*>(pMsg->pObject);
    if (!rec) return;
    {
        CAutoLock lock(&m_lockJson);
        if (!m_pDevDB) return;
    }
    // A record needs a name, a key and a version to be stored. The key is also the node's name in
    // the file, so an empty one would have no place there.
    if (rec->m_strName.Length() == 0 || rec->m_strKey.Length() == 0 || rec->m_strVersion.Length() == 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "Device Info Error[name:%s,ver:%s,sn:%s]\n", rec->m_strName.c_str(),
             rec->m_strVersion.c_str(), rec->m_strKey.c_str());
        return;
    }
    bool postSave = false;
    {
        CAutoLock lock(&m_lockJson);
        // Tested again because the lock was released after the first test and the database may
        // have gone since.
        if (!m_pDevDB) return;
        // This changes the message's own object, so whoever receives the forwarded message below
        // sees the AP flag too.
        rec->m_nIsAPModel = GetLoginType() == LOGIN_MODE_AP ? 1 : 0;
        m_pDevDB->SetNode(rec->m_strKey.c_str(), rec);
        // In AP mode the file is written right away. Otherwise the first record marks a save as
        // pending and later ones rely on it.
        if (GetLoginType() == LOGIN_MODE_AP) {
            m_pDevDB->Save();
        } else if (!m_bSavePending) {
            m_bSavePending = 1;
            postSave = true;
        }
    }
    // Posted after the JSON-database lock is released: it is a leaf, taken by
    // attribute reads through the handle.
    if (postSave) PostDelayMsg(GetHandle(), new XMSG(-1, EMSG_SAVE_DEV_DB), kDevDBSaveDelayMs);
    if (m_hUpgrade.load()) PostMsg(m_hUpgrade.load(), pMsg);
}

// ---- user text ----

void CDataCenter::SetUserInfo(const char* user, const char* second) {
    constexpr size_t kMostChars = 127;
    CAutoLock lock(&m_lockUser);
    // Texts pile up over calls: "bob" with a non-empty second text adds "U_bob_***", and the next
    // call continues right behind it. The second text itself is not kept, just whether there was
    // one. Once 127 characters are reached, further calls change nothing.
    m_strUser += std::string("U_") + (user ? user : "") + "_" + (second && second[0] ? "***" : "");
    if (m_strUser.size() > kMostChars) m_strUser.resize(kMostChars);
}

std::string CDataCenter::GetUserInfo() {
    CAutoLock lock(&m_lockUser);
    return m_strUser;
}

// ---- DSS-ready devices ----

int CDataCenter::AddDssDevice(const char* serial) {
    if (!serial) return 0;
    CAutoLock lock(&m_lockDss);
    // 1 tells the caller to query the device, 0 that it is null or already listed. A full list
    // also gives 1 without storing anything, and does so before the duplicate test, so even a
    // listed serial gets 1 then.
    if (m_nDssCount >= kMaxDssDevices) return 1;
    for (int i = 0; i < m_nDssCount; ++i)
        if (SameText(m_dssReady.GetValue(DssKey(i).c_str(), ""), serial)) return 0;
    // Keys are filled without gaps, which StartDssServers relies on because it stops at the first
    // empty one.
    m_dssReady.SetValue(DssKey(m_nDssCount).c_str(), serial);
    m_dssReady.Save();
    ++m_nDssCount;
    return 1;
}

int CDataCenter::StartDssServers() {
    if (GetLoginType() == LOGIN_MODE_AP) return 0;
    IDevAccountServices* account = DevAccountServices();
    CAutoLock lock(&m_lockDss);
    // Restarts the count that OnDevStatus checks before it asks for more. With two stored serials
    // it ends at 2, which leaves room for one further query.
    m_nDssQueries = 0;
    for (int i = 0; i < kMaxDssDevices; ++i) {
        const char* serial = m_dssReady.GetValue(DssKey(i).c_str(), "");
        if (!serial || !*serial) break;
        ++m_nDssQueries;
        if (account) account->QueryHlsUrl(serial, 0, 1);
    }
    return m_nDssQueries;
}

// ---- device state ----

void CDataCenter::OnGetDevState(XMSG* pMsg) {
    // An empty serial is answered here with EE_PARAM under the request's own seq, so the caller is
    // not left waiting.
    if (pMsg->szStr[0] == '\0') {
        SendIntResultToWnd(pMsg->target, EMSG_SYS_GET_DEV_STATE, pMsg->seq, EE_PARAM);
        return;
    }
    if (IDevCloudServices* cloud = DevCloudServices())
        cloud->QueryStatus(pMsg->szStr, GetHandle(), pMsg->target, 10, 0);
}

void CDataCenter::OnDevStatus(XMSG* pMsg) {
    // These values are copied out because the message is relabelled and posted to the window next,
    // and nothing after that reads it.
    const int mask = pMsg->param1;
    const SZString serial = pMsg->szStr;
    const int hUI = pMsg->target;
    const int seq = pMsg->seq;

    pMsg->sender = GetHandle();
    pMsg->id = EMSG_SYS_GET_DEV_STATE;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_ON_SYS_GET_DEV_STATE[%s][%d]\n", serial.c_str(), mask);
    PostMsgToWnd(hUI, pMsg);

    IDevCloudServices* cloud = DevCloudServices();
    if (cloud) cloud->PrintStatus(serial.c_str());

    // Any of the bits 0x01, 0x02, 0x04 and 0x20 starts a login, but just for a device in the list.
    // A mask of 0x08 alone does not.
    if ((mask & 0x27) && GetDevInfo(serial.c_str(), nullptr) == 0) {
        int hDevice = GetDevice(serial.c_str());
        PostMsg(hDevice,
                new XMSG(-1, EMSG_DEV_LOGIN_REQ, 0, 0, 10000, nullptr, serial.c_str(), nullptr, seq, hUI));
    }

    bool query = false;
    {
        CAutoLock lock(&m_lockDss);
        // The order of the tests matters: AddDssDevice stores the serial, so it runs only when the
        // count and bit 0x08 allow a query. It takes m_lockDss again on this thread, so that lock
        // has to be recursive.
        query = m_nDssQueries <= 2 && (mask & 8) && AddDssDevice(serial.c_str()) == 1;
        if (query) ++m_nDssQueries;
    }
    if (query) {
        // Called after the lock is released, with the query already counted, so a second status
        // message cannot go past the limit in between.
        if (IDevAccountServices* account = DevAccountServices()) account->QueryHlsUrl(serial.c_str(), 0, 1);
    }
}

// ---- server-address query ----

namespace {

bool ResolveIPv4(const char* host, int port, sockaddr_in* out) {
    memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    // A numeric address is used directly, without a name lookup.
    if (inet_pton(AF_INET, host, &out->sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
    // Asking for AF_INET alone makes this cast valid. Just the address is copied, since the port
    // is already set, and the first result is used.
    out->sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

}  // namespace

// Gives -1 for a null argument or a server that cannot be resolved, otherwise the result of
// ZIreRUV::QueryServerIP. The caller below takes 1 as success.
int QueryDeviceIP(const char* serverAddress, char* out, const char* name) {
    if (!serverAddress || !out || !name) return -1;
    sockaddr_in server{};
    const int port = DeploySettings().nameServerPort;
    if (!ResolveIPv4(serverAddress, port, &server)) return -1;
    char dotted[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &server.sin_addr, dotted, sizeof dotted)) return -1;
    return ZIreRUV::QueryServerIP(dotted, port, out, name);
}

// Tries the first name server, then the second, then a host lookup of the service domain. The
// return value is 0 on each path, so the answer is in out alone. A null name fails both server
// queries and goes straight to the domain lookup.
int QueryServerIP(char* out, const char* name) {
    if (!out) return 0;
    const SDeploySettings s = DeploySettings();
    if (QueryDeviceIP(s.nameServerAddr1.c_str(), out, name) == 1) return 0;
    if (QueryDeviceIP(s.nameServerAddr2.c_str(), out, name) == 1) return 0;
    GetHostIP(s.serviceDomain.c_str(), out, s.nameServerAddr1.c_str(), 4000);
    return 0;
}
