// What the account services offer the layers below them: the device
// layer's IDevAccountServices and the network layer's auth-code source of
// the relay link, both served by one object over IZVAccount.
#pragma once

#include <string>

#include "sdk/device/DeviceHooks.h"
#include "sdk/net/NetRelay.h"

class CAccountHooks : public IDevAccountServices, public INetAuthCodeSource {
public:
    // A new CServer; its handle.
    int CreateServer(const char* serverList, int port) override;
    // CServer::QueryHlsUrl.
    void QueryHlsUrl(const char* serial, int a, int b) override;
    void RemoveAuthCode(const char* id) override;
    void ClearAuthCodes() override;
    // CACDataCenter::RemoveValues.
    void RemoveAuthClientValues(const char* id) override;
    // CClientMessage::SetConfigPath and RequestLogInfo.
    void SetClientMessagePath(int hNotice, const char* folder) override;
    void RequestClientMessages() override;
    // CServer::StartTestAppUpdate.
    int StartTestAppUpdate(XMSG* pMsg) override;
    // A copy of the device's code, taken while the account singleton is
    // held; false when the code cannot be had or is empty. May block for a
    // web request.
    bool GetDevAuthCode(const char* serial, int serverType, SZString* out) override;
    bool GetDevAuthCode(const char* uuid, int serverType, std::string* code) override;
};

// Installs the one hooks object for the device and network layers, and the
// account user id as the auth data centre's source of it (or, with false,
// uninstalls all three).
void InstallAccountHooks(bool install = true);
