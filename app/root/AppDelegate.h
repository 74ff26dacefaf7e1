// The application delegate: the launch (first-launch marks, translation
// table, the SDK, the window with the root screen, the log client, the
// advert refresh, push registration), the life-cycle events, remote alarm
// notifications, and the process-wide values many screens read (device
// table, serial in use, network class). Each delegate is one launch and
// makes that launch's application context (AppContext). Main thread, apart from the advert
// refresh on the global queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/records/DeviceRecords.h"
#include "app/shell/AlarmInformation.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppContext.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Views.h"

class MainVC;
class BaseNavigationController;

class AppDelegate : public platform::ApplicationDelegate,
                    public platform::AlertViewDelegate,
                    public IAppShared,
                    public std::enable_shared_from_this<AppDelegate> {
    friend class AppDelegateProbe;

public:
    // Key of the launch options that holds a remote-notification payload.
    static constexpr const char* kLaunchRemoteNotificationKey =
        "UIApplicationLaunchOptionsRemoteNotificationKey";
    static constexpr int64_t kAdvertFetchTimeoutMs = 15000;
    static constexpr size_t kAdvertMaxBytes = size_t{4} << 20;
    static constexpr int64_t kHotspotSettleMs = 1200;
    static constexpr int64_t kAdvertTimeoutMs = 3000;
    static constexpr int64_t kReconnectAfterSeconds = 60;

    AppDelegate();
    ~AppDelegate() override;
    // The shared application's delegate (null when another is installed).
    static AppDelegate* This();
    static std::string CurOptDevId();
    // The advert picture of a phone size class.
    static std::string ADPictureName(int sizeClass);

    bool DidFinishLaunching(const platform::PValue::Dict& options) override;
    void DidBecomeActive() override;
    void WillResignActive() override;
    void DidEnterBackground() override;
    void WillEnterForeground() override;
    void DidRegisterUserNotificationSettings(int types) override;
    void DidRegisterForRemoteNotifications(const std::string& tokenBytes) override;
    void DidFailToRegisterForRemoteNotifications(const std::string& error) override;
    void DidReceiveRemoteNotification(const platform::PValue::Dict& payload,
                                      std::function<void(int)> completion) override;

    // IAppShared.
    void UpdateDevicesInfo(const SDBDeviceInfo* devs, int count) override;
    int GetDeviceCount() const override { return static_cast<int>(devices_.size()); }
    const SDBDeviceInfo* GetDevInfoByDevId(const char* serial) override;
    void setPushSerial(const std::string& serial) override { pushSerial = serial; }
    int GetCurNetModel() override;
    const SDBDeviceInfo* GetCurOptDevInfo() { return GetDevInfoByDevId(pushSerial.c_str()); }
    std::string PushSerial() const override { return pushSerial; }
    std::shared_ptr<Device> CurrentDevice() override { return devices; }
    int Netype() const override { return netype; }
    void SetNetype(int n) override { netype = n; }
    bool CheckupState() const override { return checkupState; }
    bool IsSupportLightMode() const override { return isSupportLightMode; }
    void setIfGoWIFISet(bool v) override { ifGoWIFISet = v; }

    // The token's text as the platform formats device tokens: "<", groups of
    // four bytes in hexadecimal separated by blanks, ">".
    static std::string TokenText(const std::string& tokenBytes);
    // The first |n| characters of a UTF-8 text (all of it when shorter).
    static std::string FirstCharacters(const std::string& text, size_t n);

    // The advert refresh (runs on the global queue).
    void prepareADBG(int sizeClass);
    // The 1.2 s step after a change to a device hotspot.
    void postNotification();

    // This launch's context.
    AppContext& Context() const { return *context_; }

    // The application's window (null before the launch).
    std::shared_ptr<platform::Window> AppWindow() const { return window; }

private:
    std::shared_ptr<AppContext> context_;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<MainVC> mainVC;
    std::shared_ptr<BaseNavigationController> nav;
    std::shared_ptr<Device> devices;
    std::string pushSerial;
    std::string currentSSID;
    int netype = 0;
    int wifiType = 0;
    bool isFisrt = true;
    bool showAlarmInfo = true;
    bool isSupportLightMode = false;
    bool checkupState = false;
    bool ifGoWIFISet = false;
    bool ifADPlayable = false;
    int iponeVersion = 0;
    std::atomic<int> serverPicVersion{0};
    int64_t tEntBack = 0;  // seconds of the platform clock
    AlarmStore alarms;
    // The notification category registered at launch: its identifier and
    // its actions' identifiers.
    std::string categoryIdentifier;
    std::vector<std::string> categoryActions;

    void InitLanguage();
    void RegisterPush();
    std::vector<SDBDeviceInfo> devices_;
    SDBDeviceInfo default_{};
};
