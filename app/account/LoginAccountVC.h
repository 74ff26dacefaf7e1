// The login screen. Every use of the application passes through it: the
// cloud-account login (name and password checked by the account server,
// which answers with the account's device list), the direct login on a
// device's own Wi-Fi hotspot (the hotspot's device entered into the SDK's
// direct-mode list, then the list asked for), the account history with the
// remember and automatic-login boxes, and leaving without logging in. One
// result handler finishes every kind of login: the login state filled in,
// the device list told ("NFDevListUpdate"), the last login's texts stored,
// the alarm push started, the screen closed.
//
// The remembered passwords stay in plain text in the history file and the
// user defaults ("MZ_PASSWORD", "LOGIN_PASSWORD"), because other screens
// read them there; both files are owner-only inside the owner-only sandbox,
// and nothing here logs them.
//
// Main thread. The fixed waits of the result handler block the main loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/PList.h"
#include "platform/TableView.h"
#include "platform/Views.h"

// A history row: its text label fills the whole cell.
class HistoryTableViewCell : public platform::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    void LayoutSubviews() override;
};

class LoginAccountVC : public BaseViewController,
                       public KivResultHandler,
                       public platform::TextFieldDelegate,
                       public platform::TableViewDataSource,
                       public platform::TableViewDelegate,
                       public platform::AlertViewDelegate {
public:
    static constexpr int kAccountFieldTag = 1001;
    static constexpr int kForgetPasswordAlertTag = 115;
    static constexpr int kHotspotAlertTag = 120;
    // A cloud login keeps the indicator up until this long after the request.
    static constexpr int64_t kLoginSpanMs = 4000;
    static constexpr int64_t kManyDevicesWaitMs = 3000;
    static constexpr int64_t kCloseWaitMs = 1000;
    static constexpr int64_t kAddDeviceCloseMs = 1500;
    static constexpr double kRowHeight = 40;
    static constexpr int kMaxShownRowsAfterDelete = 4;
    // The SDK takes at most this many bytes of the user name.
    static constexpr size_t kMaxUserBytes = 255;

    // ---- logging in ----
    // The login button (the argument of the original action is ignored):
    // the hotspot, network and empty-field checks, then the cloud request.
    void btnLoginClicked();
    // The direct login on the current hotspot.
    void btnAPLoginClicked();
    // Sends the cloud login request (nothing when the controls were never built).
    void getDeviceList();
    void recordNowTime();
    bool connectedToNetwork() const;
    // Leaves the screen without logging in.
    void BackL();
    // The root screen's automatic login fills the two fields.
    void setAccount(const std::string& name, const std::string& password);
    // After a logout: the typed password is cleared unless "Remember
    // password" is ticked (the remembered login itself stays as it is).
    void ForgetPasswordUnlessRemembered();

    // The hotspot's device record: address, port and kind from the name.
    static SDBDeviceInfo APDeviceRecord(const std::string& ssid);
    // |text| cut to at most |maxBytes| bytes without splitting a UTF-8 character.
    static std::string CutUtf8(const std::string& text, size_t maxBytes);

    // ---- history and remembered login ----
    std::string getHistroyPath();
    // The history file's entries, or an empty list.
    platform::PValue::Array getTableViewSource();
    void checkStateOfSelectedBox();
    void addHistory();
    void SaveInfo();
    void SeAction(platform::Button& sender);
    void btnRememberUserClicked(platform::Button& sender);
    void btnAutoLoginClicked(platform::Button& sender);

    // ---- layout and input ----
    void createNavigationBar();
    void createInputView();
    void textChanged(platform::TextField& field);
    // The show-password button.
    void Action(platform::Button& sender);
    // The registration and forgotten-password screens, by name from the
    // screen registry ("MZRegisterVC", "MZForgetPasswordVC").
    void btnRegisterClicked();
    void logRegisterClicked();

    // Starts the alarm-push client with the push token and the login's name
    // and password (none for a login whose controls were never built);
    // installed by the alarm push side, nothing while unset.
    using AlarmNetInit =
        std::function<void(const std::optional<std::string>& token, const std::optional<std::string>& user,
                           const std::optional<std::string>& password)>;
    static AlarmNetInit& AlarmNetInitHook();

    // ---- screen ----
    void OnKivSDKResult(SWndMsg* msg) override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidDisappear(bool animated) override;

    // TextFieldDelegate
    bool ShouldReturn(platform::TextField& field) override;
    // TableViewDataSource / TableViewDelegate
    int NumberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& table,
                                                        platform::IndexPath path) override;
    bool CanEditRow(platform::TableView&, platform::IndexPath) override { return true; }
    void CommitDelete(platform::TableView& table, platform::IndexPath path) override;
    void DidSelectRow(platform::TableView& table, platform::IndexPath path) override;
    // AlertViewDelegate
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

private:
    friend class LoginProbe;

    std::shared_ptr<platform::TextField> acountField, passwordField;
    std::shared_ptr<platform::Button> rememberPasswordBtn, autoLoginBtn, acountButton, loginBtn;
    std::shared_ptr<platform::Button> backButton, showPasswordBtn, registerBtn, forgetPasswordBtn;
    std::shared_ptr<platform::TableView> acountHistoryTableView;
    platform::PValue::Array array_History;
    std::shared_ptr<platform::View> upperView, lowerHalfView, acountLine;
    std::shared_ptr<MyNavigationBar> navBar;
    // When the last cloud request was sent (platform clock, ms); 0 before.
    int64_t loginDate = 0;
    bool ifFirstStart = false;
    // Presses of the two login starts (the root screen's tests count them).
    int loginPresses = 0;
    int apLoginPresses = 0;
    // Timed waits of a login's answer not yet run.
    int pendingWaits = 0;

    template <class T>
    std::shared_ptr<T> Self() {
        return std::shared_ptr<T>(shared_from_this(), static_cast<T*>(this));
    }
    void CloseHistoryList();
    void SendLogin();
    void ShowAlert(const char* title, const char* message, bool withDelegate, const char* cancel,
                   const char* other, int tag);
    // What a login's answer brought, kept for the continuations after it.
    struct LoginAnswer {
        int code = 0;
        std::string text;
        std::vector<SDBDeviceInfo> records;
    };
    void OnLoginResult(SWndMsg* msg);
    void After(int64_t ms, std::function<void(LoginAccountVC&)> next);
    void FinishLogin(const LoginAnswer& answer);
    void CloseAfterLogin();
    void OnLoginFailed(int code, const std::string& text);
    void OnAddDeviceResult(SWndMsg* msg);
    void WriteHistory();
};
