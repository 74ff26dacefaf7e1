/*
 * Connects lower parts of the SDK to the account classes by passing each hook on to the singleton
 * or class that does the work. InstallAccountHooks registers one shared object as device account
 * service and auth code source, and sets the source of the user id.
 */
#include "sdk/account/AccountHooks.h"

#include "sdk/account/ACDataCenter.h"
#include "sdk/account/ClientMessage.h"
#include "sdk/account/DevListRequests.h"
#include "sdk/account/Server.h"
#include "sdk/account/ZVAccountAPI.h"

using ZVAccountAPI::IZVAccount;

namespace {

// The code copied while the singleton is held, or false.
bool CopyCode(const char* serial, int serverType, std::string* out) {
    if (serial == nullptr) return false;
    // Held by name until the return, so the text behind code is copied before the singleton is let
    // go.
    XLockObject<IZVAccount> account = IZVAccount::Instance();
    const char* code = account->GetDevAuthCode(serial, serverType);
    // Null and empty both count as no code, and |out| is then left as it was.
    if (code == nullptr || *code == '\0') return false;
    *out = code;
    return true;
}

}  // namespace

int CAccountHooks::CreateServer(const char* serverList, int port) {
    return (new CServer(serverList, port))->GetHandle();
}

void CAccountHooks::QueryHlsUrl(const char* serial, int a, int b) {
    CServer::QueryHlsUrl(serial, a, b);
}

void CAccountHooks::RemoveAuthCode(const char* id) {
    IZVAccount::Instance()->RemoveAuthCode(id);
}

void CAccountHooks::ClearAuthCodes() {
    IZVAccount::Instance()->ClearAuthCodes();
}

void CAccountHooks::RemoveAuthClientValues(const char* id) {
    // Instance is called without an argument, so pruning a device's values does not set up the
    // auth client.
    if (id != nullptr) CACDataCenter::Instance()->RemoveValues(id);
}

void CAccountHooks::SetClientMessagePath(int hNotice, const char* folder) {
    CClientMessage::Instance()->SetConfigPath(hNotice, folder);
}

void CAccountHooks::RequestClientMessages() {
    CClientMessage::Instance()->RequestLogInfo();
}

int CAccountHooks::StartTestAppUpdate(XMSG* pMsg) {
    return CServer::StartTestAppUpdate(pMsg);
}

bool CAccountHooks::GetDevAuthCode(const char* serial, int serverType, SZString* out) {
    std::string code;
    if (out == nullptr || !CopyCode(serial, serverType, &code)) return false;
    *out = code.c_str();
    return true;
}

bool CAccountHooks::GetDevAuthCode(const char* uuid, int serverType, std::string* code) {
    // The null test comes first, because CopyCode writes through the pointer without checking it.
    return code != nullptr && CopyCode(uuid, serverType, code);
}

void InstallAccountHooks(bool install) {
    // Uninstalling only clears the registered pointers. The object itself stays, so a caller that
    // has already fetched the pointer can finish its call, and a later install uses the same
    // object.
    static CAccountHooks* s_hooks = new CAccountHooks();  // lives as long as the program
    SetDevAccountServices(install ? s_hooks : nullptr);
    SetNetAuthCodeSource(install ? s_hooks : nullptr);
    CACDataCenter::SetUserIdSource(install ? &AccountUserId : nullptr);
}
