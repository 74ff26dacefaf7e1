// What the application delegate and the root screen offer to the screens of
// the other folders, which cannot reach them directly (they sit above those
// screens' libraries): the device table of the current login, the serial of
// the device in use, the network class, and the root screen's tab rebuild.
// The delegate installs itself at launch; tests may install doubles. Main
// thread.
#pragma once

#include <memory>
#include <string>

#include "sdk/api/KivSDK.h"

class Device;  // the device being opened (app/records)

class IAppShared {
public:
    virtual ~IAppShared() = default;
    // Replaces the device table by a copy (nothing kept for a null source or
    // a count of 0).
    virtual void UpdateDevicesInfo(const SDBDeviceInfo* devs, int count) = 0;
    virtual int GetDeviceCount() const = 0;
    // The record whose Devmac equals |serial|, else an all-zero record;
    // valid until the next UpdateDevicesInfo.
    virtual const SDBDeviceInfo* GetDevInfoByDevId(const char* serial) = 0;
    virtual void setPushSerial(const std::string& serial) = 0;
    // 0 on Wi-Fi, 1 otherwise.
    virtual int GetCurNetModel() = 0;
    // The serial of the device in use ("" when none was chosen).
    virtual std::string PushSerial() const { return std::string(); }
    // The one current-device record (its channel list is what the device
    // list prepared for the live view); null when none is kept.
    virtual std::shared_ptr<Device> CurrentDevice() { return nullptr; }
    // The connection value of the last configuration reading.
    virtual int Netype() const { return 0; }
    virtual void SetNetype(int) {}
    // The firmware check of the device in use has been made already.
    virtual bool CheckupState() const { return false; }
    // The device in use has the light mode (the sports camera screen says).
    virtual bool IsSupportLightMode() const { return false; }
    // The flag set when a screen sends the user to the Wi-Fi settings.
    virtual void setIfGoWIFISet(bool) {}
};

class IRootScreen {
public:
    virtual ~IRootScreen() = default;
    virtual void replaceChildVC(bool press) = 0;
    virtual void setClickAPLogin(bool clicked) = 0;
    virtual void postDismissNotification() = 0;
    // The shop page opened from the start picture lies over the login screen.
    virtual bool isShowZVSC() const { return false; }
    virtual void setShowZVSC(bool /*show*/) {}
    // Forwarded to the sports camera screen's notification hooks.
    virtual void sportVCRemoveNotification() {}
    virtual void sportVCresignNSNotification() {}
    // The account logout request through the shared account object.
    virtual void sysLogout() {}
    // Presents the login screen without animation.
    virtual void presentLoignViewNormally() {}
};

// Null until installed.
IAppShared* AppShared();
void SetAppShared(IAppShared* shared);
IRootScreen* RootScreen();
void SetRootScreen(IRootScreen* root);
