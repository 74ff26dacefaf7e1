/*
 * Carries one run of the application from launch to teardown and answers the events in between.
 * The launch prepares language, SDK and device state before it builds the root screen, and starts
 * the advert refresh and push registration after that. Later activations compare the Wi-Fi name
 * with the one remembered here and announce a change to the screens, while remote notifications
 * feed the alarm store. Device lookups are served from a table that is replaced as a whole.
 * Delayed and queued work holds the delegate weakly, so it doesn't prolong the delegate's life
 * while waiting.
 */
#include "app/root/AppDelegate.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/root/MainVC.h"
#include "app/root/ScreenMakers.h"
#include "app/shell/ClickPicViewController.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "platform/Dump.h"
#include "platform/Image.h"
#include "platform/Notifications.h"
#include "platform/PList.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "platform/UrlFetch.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {
// Not owned. It names the delegate constructed last and is null once that one is destroyed.
AppDelegate* g_this = nullptr;

constexpr int kLoginTypeIndex = 5;
constexpr const char* kSourceTag = "verodu";
constexpr int kCustomerMode = 0;
constexpr int kServicePort = 8765;
constexpr int kNotificationTypes = 7;  // badge, sound, alert

int64_t NowSeconds() {
    return platform::NowMs() / 1000;
}
}  // namespace

// The context is installed before the delegate is published, so code that reaches the delegate
// through AppShared() finds the context in place. No weak reference to this object can be taken
// yet; that has to wait for the launch.
AppDelegate::AppDelegate() : context_(std::make_shared<AppContext>()) {
    AppContext::Install(context_);
    g_this = this;
    SetAppShared(this);
}

AppDelegate::~AppDelegate() {
    // The advert's end may still be announced after this launch has gone (a
    // root screen's delayed dismissal, or a later launch's advert).
    if (platform::Platform::Exists()) NotificationCenter::Default().RemoveObserver(this);
    // A newer delegate may have been constructed before this one goes. Each pointer is therefore
    // cleared only while it still names this object, otherwise the newer delegate would be lost.
    if (g_this == this) g_this = nullptr;
    if (AppShared() == this) SetAppShared(nullptr);
    AppContext::Uninstall(context_.get());
}

AppDelegate* AppDelegate::This() {
    return g_this;
}

std::string AppDelegate::CurOptDevId() {
    return g_this ? g_this->pushSerial : std::string();
}

// Size class 4 and every unknown value, 0 included, get the largest picture, so the result is
// never empty.
std::string AppDelegate::ADPictureName(int sizeClass) {
    switch (sizeClass) {
        case 1:
            return "adIpone4.jpg";
        case 2:
            return "adIpone5.jpg";
        case 3:
            return "adIpone6.jpg";
        default:
            return "adIpone6p.jpg";
    }
}

void AppDelegate::InitLanguage() {
    const std::string lang = GetCurrentLanguage::getPreferredLanguage();
    // The tag is searched rather than compared, so "zh-Hans-CN" selects zh_CN, while "zh-Hant" and
    // all other languages fall back to en.
    const std::string file = lang.find("zh-Hans") != std::string::npos ? "zh_CN" : "en";
    KIV_InitLanguage(Bundle::Main().PathForResource(file, "txt").c_str());
    AppLog(GUI::GUI_TS("UserName"));
}

bool AppDelegate::DidFinishLaunching(const PValue::Dict& options) {
    InstallScreenMakers();
    UserDefaults& d = UserDefaults::Standard();
    // 1. First-launch marks.
    if (d.BoolForKey("everLaunched")) {
        // firstLaunch stays true for the whole first run and turns false at the second launch,
        // because everLaunched is already stored by then.
        d.SetBool("firstLaunch", false);
    } else {
        d.SetBool("everLaunched", true);
        d.SetBool("firstLaunch", true);
    }
    d.Synchronize();
    // 2. Translation table.
    InitLanguage();
    // 3. The advert's end.
    NotificationCenter::Default().AddObserver(this, AppNotification::kAD_FINISHED_NOTY,
                                              [this](const Notification&) { ifADPlayable = true; });
    // 4. The SDK, with the application's version in its settings.
    // Settings are written before the SDK starts (a later launch of the
    // same process finds them set).
    if (const std::string version = Bundle::Main().Version(); DeploySettings().appBundleVersion != version)
        DeploySettings().appBundleVersion = version;
    // Zero-filling matters for szSource: the copy below writes at most size - 1 bytes, so the last
    // byte stays a terminator.
    SInitParam init{};
    init.nLoginTypeIndex = kLoginTypeIndex;
    std::strncpy(init.szSource, kSourceTag, sizeof init.szSource - 1);
    KIV_Init(nullptr, &init, kCustomerMode, DeploySettings().serviceDomain.c_str(), kServicePort);
    // 5. The advert time-out.
    ifADPlayable = false;
    // This needs the delegate to be owned by a shared_ptr already; without an owner the weak
    // reference is empty and the timer would do nothing.
    std::weak_ptr<AppDelegate> self = weak_from_this();
    // Whichever comes first, the advert's end or this time-out, sets the flag, so a missing
    // announcement delays it by 3 seconds at most once the main loop runs.
    RunLoop::Main().PostDelayed(kAdvertTimeoutMs, [self] {
        if (auto s = self.lock()) s->ifADPlayable = true;
    });
    // 6-8. Device state.
    ifGoWIFISet = false;
    devices_.clear();
    isSupportLightMode = false;
    isFisrt = true;
    // This all-zero record is what GetDevInfoByDevId returns for an unknown serial.
    std::memset(&default_, 0, sizeof default_);
    // Remembered so that a later activation can tell whether the phone changed networks.
    currentSSID = DealInternet::getCurrent_SSID();
    Context().Marks().setSocketTypeWithValue(-1);
    devices = std::make_shared<Device>();
    // AppDevices() and this delegate now share one Device. It is installed before the root screen
    // is created, so screens don't pick up the fallback record.
    SetAppDevices(devices);
    // 9. The window with the root screen.
    window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    window->SetBackgroundColor(Color::White());
    mainVC = MainVC::Create(context_);
    mainVC->SetWindow(window);
    nav = std::make_shared<BaseNavigationController>(mainVC);
    window->SetRootViewController(nav);
    window->MakeKeyAndVisible();
    // 10. Start of the time in the foreground.
    tEntBack = NowSeconds();
    // 11. The log client.
    ClickPicViewController::Instance()->initLogServer();
    // 12. Phone size class.
    iponeVersion = static_cast<int>(d.IntegerForKey("iponeVersion"));
    // Zero means the class isn't known yet. Once a non-zero class is stored, later launches reuse
    // it without asking again.
    if (iponeVersion == 0) {
        iponeVersion = Context().Marks().getDeviceString();
        d.SetInteger("iponeVersion", iponeVersion);
        d.Synchronize();
    }
    // 13. Advert refresh.
    prepareADBG(iponeVersion);
    // 14. Push registration.
    RegisterPush();
    // The alarms kept by earlier runs (a run's first notification would
    // otherwise overwrite them).
    alarms.Load();
    // 15-16. An alarm the application was launched with.
    showAlarmInfo = true;
    if (!options.empty() && showAlarmInfo) {
        auto it = options.find(kLaunchRemoteNotificationKey);
        if (it != options.end() && it->second.type() == PValue::Type::Dict) {
            AppLog(ToJson(it->second));
            // The expected shape is {"aps": {"alert": text}, "UUID": text}: the UUID sits beside
            // "aps", not inside it. Without an alert no view is shown.
            const PValue* aps = it->second.Find("aps");
            const PValue* alert = aps ? aps->Find("alert") : nullptr;
            if (alert) {
                AlarmInformation a;
                a.alert = alert->AsString();
                if (const PValue* u = it->second.Find("UUID")) a.uuid = u->AsString();
                auto view = std::make_shared<AlertView>(
                    FirstCharacters(a.alert, 4), a.alert,
                    std::static_pointer_cast<AlertViewDelegate>(shared_from_this()), GUI::GUI_TS("Cancel"),
                    std::vector<std::string>{GUI::GUI_TS("OK")});
                view->Show();
            }
        }
    }
    // 17.
    window->SetBackgroundColor(Color::White());
    window->MakeKeyAndVisible();
    return true;
}

// Works in one or two steps. Before system 8 the remote registration is requested directly; from 8
// on the notification settings go first, and DidRegisterUserNotificationSettings makes the remote
// request.
void AppDelegate::RegisterPush() {
    // strtod stops at the second dot, so "9.3.1" is compared as 9.3.
    if (std::strtod(kSystemVersion, nullptr) < 8) {
        Application::Shared().RegisterForRemoteNotifications();
        return;
    }
    categoryIdentifier = "alert";
    categoryActions = {"action", "action2"};
    Application::Shared().RegisterUserNotificationSettings(kNotificationTypes);
}

void AppDelegate::DidRegisterUserNotificationSettings(int) {
    Application::Shared().RegisterForRemoteNotifications();
}

// The five bytes 01 02 03 04 ab give "<01020304 ab>"; empty input gives "<>".
std::string AppDelegate::TokenText(const std::string& bytes) {
    std::string out = "<";
    char hex[3];
    for (size_t i = 0; i < bytes.size(); i++) {
        if (i && i % 4 == 0) out += ' ';
        // Without the unsigned cast a byte such as ab could be sign-extended to ffffffab, and the
        // two-digit buffer would keep "ff".
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
        out += hex;
    }
    return out + ">";
}

// Finds the cut by stepping over whole UTF-8 sequences, using the lead byte for the length. For
// "aéb" and n = 2 it steps 1 and then 2 bytes and returns the 3-byte text "aé". A stray
// continuation byte counts as one character.
std::string AppDelegate::FirstCharacters(const std::string& text, size_t n) {
    size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 1;
        // A sequence cut off at the end of the text would step past it; the minimum keeps the
        // index within the text.
        i = std::min(text.size(), i + len);
        count++;
    }
    return text.substr(0, i);
}

void AppDelegate::DidRegisterForRemoteNotifications(const std::string& tokenBytes) {
    const std::string token = TokenText(tokenBytes);
    // An empty token leaves the stored token and the badge as they are.
    if (tokenBytes.empty()) return;
    // The token identifies this phone to the push service: never logged.
    AppLog(",***, 注册成功");
    Context().Session().SetPushToken(token);
    Application::Shared().SetBadge(0);
}

void AppDelegate::DidFailToRegisterForRemoteNotifications(const std::string& error) {
    AppLog("error " + error);
}

void AppDelegate::DidReceiveRemoteNotification(const PValue::Dict& payload,
                                               std::function<void(int)> completion) {
    AppLog("-> 程序运行时接到消息");
    auto aps = payload.find("aps");
    const PValue* alert = aps != payload.end() ? aps->second.Find("alert") : nullptr;
    if (alert && showAlarmInfo) {
        AlarmInformation a;
        a.alert = alert->AsString();
        if (auto u = payload.find("UUID"); u != payload.end()) a.uuid = u->second.AsString();
        ProgressHud& hud = ProgressHud::Shared();
        // A message already on screen is not replaced, but the alarm is still stored below.
        if (!hud.IsVisible()) hud.ShowError(a.alert);
        // The move empties the record, so it has to come after the alert text was shown.
        alarms.Add(std::move(a));
    }
    alarms.WriteAndReadBack();
    // Calling an empty std::function would throw, hence the test.
    if (completion) completion(0);
}

void AppDelegate::DidBecomeActive() {
    AppLog("已经进入前台");
    // The limit is exclusive: with the stamp at 1000, an activation at 1060 does nothing and one
    // at 1061 reconnects.
    if (NowSeconds() - tEntBack > kReconnectAfterSeconds) KIV_SysReconnectAll(0);
    // The first activation belongs to the launch, which has just read the Wi-Fi name, so there is
    // no change to look for.
    if (isFisrt) {
        isFisrt = false;
        return;
    }
    const std::string ssid = DealInternet::getCurrent_SSID();
    if (ssid == currentSSID) return;
    LoginShowControl& l = Context().Marks();
    l.setWifiSSID(ssid);
    // A name that passes the check gets a settling delay before the screens are told; for other
    // names login type 1 is set and announced at once. Both paths remember the new name, so the
    // same network isn't handled again at the next activation.
    if (DealInternet::checkSSID(ssid)) {
        if (mainVC) mainVC->postStartRecordNotification();
        currentSSID = ssid;
        std::weak_ptr<AppDelegate> self = weak_from_this();
        RunLoop::Main().PostDelayed(kHotspotSettleMs, [self] {
            if (auto s = self.lock()) s->postNotification();
        });
    } else {
        l.setLoginType(1);
        currentSSID = ssid;
        NotificationCenter::Default().Post(AppNotification::kBEGOMEACTIVE);
    }
}

void AppDelegate::postNotification() {
    // The login type is set before the announcement so that observers read the new value. The
    // announcement goes out whatever the check answers.
    if (DealInternet::checkzvjp(Context().Marks())) Context().Marks().setLoginType(1);
    NotificationCenter::Default().Post(AppNotification::kBEGOMEACTIVE);
}

void AppDelegate::WillResignActive() {
    AppLog("即将进入后台");
}

void AppDelegate::DidEnterBackground() {
    tEntBack = NowSeconds();
}

void AppDelegate::WillEnterForeground() {
    AppLog(std::to_string(Application::Shared().Badge()));
}

// Replaces the whole table, which invalidates pointers handed out earlier by GetDevInfoByDevId. A
// null array or a count of zero or less leaves it empty.
void AppDelegate::UpdateDevicesInfo(const SDBDeviceInfo* devs, int count) {
    devices_.clear();
    if (devs && count > 0) devices_.assign(devs, devs + count);
}

// The result is never null and stays owned by the delegate. The first matching record wins.
const SDBDeviceInfo* AppDelegate::GetDevInfoByDevId(const char* serial) {
    if (!serial) return &default_;
    for (const SDBDeviceInfo& d : devices_)
        if (std::strncmp(d.Devmac, serial, sizeof d.Devmac) == 0 && std::strlen(serial) < sizeof d.Devmac)
            return &d;
    return &default_;
}

int AppDelegate::GetCurNetModel() {
    // Everything other than "WIFI" counts as 1, including having no network.
    wifiType = DealInternet::getNetworkStatue() == "WIFI" ? 0 : 1;
    return wifiType;
}

void AppDelegate::prepareADBG(int sizeClass) {
    const std::string path = DealInternet::getADImagePath() + "/" + ADPictureName(sizeClass);
    const std::string name = ADPictureName(sizeClass);
    std::weak_ptr<AppDelegate> self = weak_from_this();
    const SDeploySettings& s = DeploySettings();
    const std::string url =
        "http://" + s.webServerHost + ":" + std::to_string(s.webServerPort) + "/brindle_log/" + name;
    // The path and address are captured as copies, so the queued work needs the delegate only for
    // the two values it hands back.
    Global().Async([self, path, url] {
        // chechADinfo
        const std::string version = KIV_GetClientMsgValue("Version", "");
        if (version.empty()) return;
        const int serverVersion = std::atoi(version.c_str());
        const std::string appVersion = KIV_GetClientMsgValue("appVersion", "");
        {
            // The strong reference ends with this block, so the slow download below doesn't keep
            // the delegate alive.
            auto me = self.lock();
            if (!me) return;
            me->serverPicVersion = serverVersion;
        }
        // The marks are used on the main thread, so the value is handed over instead of being set
        // from this queue.
        PerformOnMain(
            [self, appVersion] {
                if (auto me = self.lock()) me->Context().Marks().setappVersion(appVersion);
            },
            false);
        UserDefaults& d = UserDefaults::Standard();
        // Only a higher server version is fetched: with 3 stored, 3 stops here and 4 goes on. Text
        // without leading digits was read as 0.
        if (d.IntegerForKey("PIC_VERSION_NUM") >= serverVersion) return;
        UrlFetchOptions o;
        o.timeoutMs = kAdvertFetchTimeoutMs;
        o.maxBytes = kAdvertMaxBytes;
        UrlReply reply = FetchUrl(url, o);
        bool written = false;
        if (reply.ok) {
            // Only a body that decodes as an image is written. The file holds PNG data although
            // its name ends in .jpg.
            if (auto image = DecodeImage(reply.body))
                if (auto png = EncodePng(*image)) written = WriteFileAtomically(path, *png);
        }
        char line[32];
        std::snprintf(line, sizeof line, "%d", written ? 1 : 0);
        AppLog(line);
        if (!written) return;
        // Stored only after the picture was written, so a failed attempt is repeated at the next
        // launch.
        d.SetInteger("PIC_VERSION_NUM", serverVersion);
        d.Synchronize();
    });
}
