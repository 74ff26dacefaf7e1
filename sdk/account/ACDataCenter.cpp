/*
 * Keeps one shared object that holds the SDK's account and three keyed lists of counted objects,
 * and that sets up the auth client once. Callers reach it through Instance, whose holder keeps a
 * reference while they use it. Fields are read and changed under m_lock, while slow or foreign
 * work, such as name server queries, the user id callback and the release of list objects, runs
 * outside it. m_initLock is taken before m_lock, and that order must be kept.
 */
#include "sdk/account/ACDataCenter.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "sdk/account/AuthClient.h"
#include "sdk/device/DataCenter.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"

namespace {

constexpr const char* kTag = "SDK_LOG";
constexpr size_t kMaxAccountText = 64;  // name and password are shorter

// The static lock of the singleton's creation, and the singleton.
std::mutex g_instanceLock;
CACDataCenter* g_instance = nullptr;

std::atomic<CACDataCenter::UserIdSource> g_userIdSource{nullptr};

SZString CurrentUserId() {
    CACDataCenter::UserIdSource source = g_userIdSource.load();
    return source ? source() : SZString("");
}

// strnlen reads at most 64 bytes, so a longer text is not scanned to its end. A text of 63
// characters passes and one of 64 does not.
bool AccountTextOk(const char* text) {
    return text && *text && strnlen(text, kMaxAccountText) < kMaxAccountText;
}

}  // namespace

void CACDataCenter::SetUserIdSource(UserIdSource source) {
    g_userIdSource = source;
}

CACDataCenter::CACDataCenter() {
    const SDeploySettings& s = DeploySettings();
    m_strUser = s.authDefaultUser.c_str();
    m_strPassword = s.authDefaultPassword.c_str();
}

CACDataCenter::~CACDataCenter() {
    ClearValues();
}

CAutoRelease<CACDataCenter> CACDataCenter::Instance(int initAuthClient) {
    CAutoRelease<CACDataCenter> holder;
    {
        std::lock_guard<std::mutex> g(g_instanceLock);
        if (!g_instance) {
            g_instance = new CACDataCenter;
            g_instance->AddRef();  // the process's own reference: it lives until the end
        }
        holder.SetIReferable(g_instance);
    }
    // The name servers may take seconds: asked outside the static lock, so
    // that other users of the data centre do not wait for them.
    if (initAuthClient) holder->InitAuthClient();
    return holder;
}

int CACDataCenter::InitAuthClient() {
    // Held through the whole set-up, so a second caller waits and then finds the flag set, instead
    // of starting the auth client twice. m_lock is left free during the query, so readers of the
    // account are not held up.
    std::lock_guard<std::mutex> once(m_initLock);
    if (m_bAuthInit) return 0;
    char addr[64];
    snprintf(addr, sizeof addr, "%s", DeploySettings().authServerAddr.c_str());
    QueryServerIP(addr, "AuthServerIP");
    int ret;
    {
        CAuthObj auth;  // data-centre lock first, then the auth mutex
        ret = AuthClient_Init(addr);
    }
    XLog(XLOG_TRACE, 0, kTag, "AuthClient_Init[%s,ret:%d]\n", addr, ret);
    std::lock_guard<std::mutex> g(m_lock);
    m_bAuthInit = 1;
    return 0;
}

bool CACDataCenter::IsAuthClientInit() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_bAuthInit != 0;
}

void CACDataCenter::SetUserInfo(const char* name, const char* password) {
    if (!AccountTextOk(name) || !AccountTextOk(password)) return;
    // The source is a callback from elsewhere. Called under m_lock, it would deadlock if it came
    // back to this object.
    const SZString userId = CurrentUserId();  // read before taking our lock
    std::lock_guard<std::mutex> g(m_lock);
    if (strcmp(m_strUser.c_str(), name) == 0 && strcmp(m_strPassword.c_str(), password) == 0 &&
        userId == m_strUserId)
        return;
    m_strUser = name;
    m_strPassword = password;
    m_strUserId = userId;
}

int CACDataCenter::GetUserInfo(SZString* name, SZString* password) {
    // Name and password are copied under one lock, so they belong to the same SetUserInfo call.
    // Either pointer may be null when only the other value is wanted.
    std::lock_guard<std::mutex> g(m_lock);
    if (name) *name = m_strUser;
    if (password) *password = m_strPassword;
    return 0;
}

int CACDataCenter::RemoveValue(int list, const char* key) {
    if (list < 0 || list >= kValueLists || !key) return -1;
    XLog(XLOG_TRACE, 0, kTag, "CACDataCenter::RemoveValue[%s]\n", key);
    IReferable* obj = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::list<SValue>& values = m_lstValues[list];
        auto it = values.begin();
        while (it != values.end() && strcmp(it->key.c_str(), key) != 0) ++it;
        if (it == values.end()) return -1;
        obj = it->obj;
        // SValue does not release its object when erased, so the entry's reference passes to obj
        // and must be released below. Only the first match goes; a duplicate key stays in the
        // list.
        values.erase(it);
    }
    if (obj) obj->Release();  // outside the lock: the object's destructor may do anything
    return 0;
}

// A key missing from one list does not stop the others, and the result is 0 even if nothing was
// removed.
int CACDataCenter::RemoveValues(const char* key) {
    for (int i = 0; i < kValueLists; ++i) RemoveValue(i, key);
    return 0;
}

void CACDataCenter::ClearValues() {
    std::list<SValue> gone;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // splice moves the entries without copying them, so the lists are empty as soon as the
        // lock is dropped. The objects are released afterwards, when their destructors may call
        // back into this class.
        for (std::list<SValue>& values : m_lstValues) gone.splice(gone.end(), values);
    }
    for (SValue& v : gone)
        if (v.obj) v.obj->Release();
}
