// The account API: the SDK-wide cache of every device's auth codes for the
// cloud services, filled from the cloud device list and fetched from the
// account web service when a code is missing or too short.
//
// IZVAccount is a singleton used only through the locked holder that
// Instance returns. The holder keeps the singleton's recursive lock for its
// whole life, including the HTTP exchanges of a fetch (up to 8 s): never ask
// for it while holding another lock that a fetch might need.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "sdk/account/http/HttpProtocol.h"
#include "sdk/runtime/XMSG.h"

namespace ZVAccountAPI {

// A device's six auth codes, NUL-terminated texts of 64 bytes each.
struct SDevAuthCodeInfo {
    char dss[64];
    char pms[64];
    char alc[64];
    char css[64];
    char tps[64];
    char p2p[64];
};
static_assert(sizeof(SDevAuthCodeInfo) == 384, "SDevAuthCodeInfo is 384 bytes");

// Server types that select one code; any other value selects tps.
enum EServerType {
    SERVER_TYPE_DSS = 1,
    SERVER_TYPE_PMS = 2,
    SERVER_TYPE_ALC = 3,
    SERVER_TYPE_CSS = 4,
    SERVER_TYPE_TPS = 5,
};

// Cache of fixed-size records by name.
template <class T>
class MapStrData {
public:
    MapStrData() = default;
    MapStrData(const MapStrData&) = delete;
    MapStrData& operator=(const MapStrData&) = delete;
    virtual ~MapStrData() { Clear(); }

    // The cached record, or null.
    T* GetItem(const char* name) {
        auto it = m_items.find(name ? name : "");
        return it == m_items.end() ? nullptr : reinterpret_cast<T*>(it->second->m_pBuf);
    }
    // Replaces the record (a null record only removes it). 0.
    int SetValue(const char* name, const T* record) {
        Remove(name);
        if (record == nullptr) return 0;
        XData* copy = new XData(record, static_cast<int>(sizeof(T)));
        copy->AddRef();
        m_items[name ? name : ""] = copy;
        return 0;
    }
    void Remove(const char* name) {
        auto it = m_items.find(name ? name : "");
        if (it == m_items.end()) return;
        it->second->Release();
        m_items.erase(it);
    }
    void Clear() {
        for (auto& kv : m_items) kv.second->Release();
        m_items.clear();
    }
    size_t Size() const { return m_items.size(); }

private:
    std::map<std::string, XData*> m_items;  // one reference held on each record copy
};

class IZVAccount : public CSingletonObject {
public:
    // The singleton, locked and referenced for as long as the holder lives.
    // The first call creates it (once, also when threads race for it).
    static XLockObject<IZVAccount> Instance();
    // Threads waiting in Instance for the singleton's lock right now.
    static int Waiting();
    // Blocks until no thread waits in Instance (each waiter got in) or |ms|
    // of the SDK clock passed; true when none waits. Call it without holding
    // the singleton.
    static bool WaitUntilNoneWaiting(int64_t ms);

    // Replaces the login texts (the user name as the account server passes
    // it, percent-encoded) and the device-list server; a port below 1 is 80.
    void SetLoginInfo(const char* user, const char* password, const char* userId, const char* host, int port);

    // The device's code for a server type; a cached code longer than 6
    // characters is returned at once, otherwise the codes are fetched again.
    // "" when the service knows no code of that type; null when the fetch
    // failed (the cache is left as it was). The text lives in the cache:
    // copy it before the holder goes.
    const char* GetDevAuthCode(const char* serial, int type);
    int SetAuthCode(const char* serial, const SDevAuthCodeInfo* codes);
    int RemoveAuthCode(const char* serial);
    void ClearAuthCodes();

    // Asks the web service to open the listed services of the device
    // ("c933" when flag is not 0, else "c934"); stores the codes it answers.
    // 0 when the device then has a code of the type the services text names
    // (any other text: tps), -2 when not, or the failure of the exchange.
    int OpenDevService(const char* serial, const char* services, int flag);

    // The two ways to fetch a device's codes: the ".rs" query (0, -600000 -
    // code, or the transport's code) and the web-service call "c9311" (0,
    // -(code % 100) - 214000, -99993 for an undecodable reply, -1 for
    // missing arguments, or the transport's code).
    int DevAuthQuery(const char* serial, SDevAuthCodeInfo* codes);
    int QueryAuthCodeBySerial(const char* serial, SDevAuthCodeInfo* codes);

    // Request builders (the caller owns the new request).
    CHttpProtocol* CreateWebServiceRequest(const char* callCode);
    CHttpProtocol* CreateRsRequest(const char* service, const char* version);

    // 0 for the ".rs" service's success codes 2000 and 4025, else the code.
    static int getErrorCode(int code);
    // "dss" 1, "pms" 2, "alc" 3, "css" 4, "tps" and any other text 5.
    static int ServerTypeByName(const char* name);

    // 1: missing codes are fetched with DevAuthQuery; any other value (the
    // default): with QueryAuthCodeBySerial.
    void SetQueryMode(int mode) { m_nQueryMode = mode; }
    int GetQueryMode() const { return m_nQueryMode; }

    MapStrData<SDevAuthCodeInfo> AuthCodeCache;

private:
    IZVAccount() = default;
    ~IZVAccount() override = default;
    static const char* CodeOf(SDevAuthCodeInfo* codes, int type);

    SZString m_strUser;
    SZString m_strPassword;
    SZString m_strUserId;
    SZString m_strHost;
    int m_nQueryMode = 0;
    int m_nPort = 0;
};

}  // namespace ZVAccountAPI
