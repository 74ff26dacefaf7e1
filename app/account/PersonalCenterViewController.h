// The personal centre: the account page opened from the device list and the
// not-connected start screen. A header with the account name (a tap on it
// logs out), rows that open the shop, the firmware downloads, the settings,
// the uploads, the phone binding and the about screen, and for a cloud
// login the password-change and exit buttons. The logout resets the login
// state and, for a cloud login, starts the SDK's network layer again on the
// global queue before the opener finishes it. Also the shared account
// object Test, which sends the account logout request. Main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/TableView.h"
#include "platform/Views.h"

// The opener of the personal centre. personalDelegateLoginOut is optional:
// an opener that implements it answers true to respondsToLoginOut.
class personalDelegate {
public:
    virtual ~personalDelegate() = default;
    virtual bool respondsToLoginOut() const { return false; }
    // After a cloud logout has closed the personal centre.
    virtual void personalDelegateLoginOut() {}
};

class socialTVCelll : public platform::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    // Made on first use and put into the content view.
    std::shared_ptr<platform::ImageView> showimageView();
    std::shared_ptr<platform::Label> textLb();

private:
    std::shared_ptr<platform::ImageView> image_;
    std::shared_ptr<platform::Label> text_;
};

class PersonalCenterViewController : public BaseViewController,
                                     public KivResultHandler,
                                     public platform::TableViewDataSource,
                                     public platform::TableViewDelegate {
public:
    // The SDK's start-up port, given again when the logout restarts the
    // network layer.
    static constexpr int kServicePort = 8765;

    // |delegate|: the opener, told of a cloud logout; not kept alive by the
    // screen.
    explicit PersonalCenterViewController(std::weak_ptr<personalDelegate> delegate = {})
        : delegate(std::move(delegate)) {}

    void btnSelectedLoginOut();
    void btnLoginOut() { btnSelectedLoginOut(); }
    void gotoMainVC();
    void gotoMZChangePasswordVC();
    // Opens the screen of the row whose text is |text| (see the row keys).
    void SelectRowText(const std::string& text);

    void OnKivSDKResult(SWndMsg* msg) override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    // Table.
    int NumberOfSections(platform::TableView&) override { return static_cast<int>(cellNames.size()); }
    int NumberOfRows(platform::TableView&, int) override { return 1; }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    double HeightForHeader(platform::TableView&, int) override { return 0.01; }
    double HeightForFooter(platform::TableView&, int) override { return 6; }
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;

private:
    friend class PersonalCenterProbe;

    std::weak_ptr<personalDelegate> delegate;
    std::shared_ptr<platform::ImageView> showIV;
    std::shared_ptr<platform::Label> downloadLb;
    std::shared_ptr<platform::View> filledView;
    std::shared_ptr<platform::TableView> socialTV;
    std::shared_ptr<platform::Button> changePasswordButton, exitButton, accountButton;
    std::vector<std::string> cellNames;
    std::vector<std::string> cellPictures;

    void SetRows(bool cloud, bool bindPhone);
    void BuildLayout();
};

// The shared account object: its own result handle for the whole process;
// sends the account logout request and posts "EMSG_SYS_LOGOUT" for each
// logout reply. Main thread (the first getInstance is serialised).
class Test : public IWndReceiver {
public:
    static Test& getInstance();
    void sysLoginout();
    void OnKivSDKResult(SWndMsg* msg);
    int Handle() const { return hWnd; }

    bool RespondsToMethod(const char* name) const override;
    void PerformMethod(const char* name, uintptr_t recordAddress) override;

private:
    Test();
    int hWnd = 0;
};
