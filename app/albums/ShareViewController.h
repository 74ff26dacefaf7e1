// Sharing a device's live video to the video square (ShareViewController)
// and publishing a device on it (PublicVC): a title, a description and the
// phone's place, which can be hidden, sent to the account service; a share
// then offers the share page's address in the share sheet, a publication
// tells the device list. Each field goes into the request's path: its "&",
// "/", "?", "#" and "%" are percent-encoded and the fields joined by "&"; a
// hidden place is sent empty. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/PList.h"
#include "platform/Views.h"

// A text view that hands its return key to its owner instead of inserting a
// line break when |onReturn| answers true.
class SquareTextView : public platform::TextView {
public:
    using platform::TextView::TextView;
    void ReturnKey() override;
    void SetOnReturn(std::function<bool()> fn) { onReturn = std::move(fn); }

private:
    std::function<bool()> onReturn;
};

// Where the share screens get the phone's place name from: a lookup that
// calls back on the main thread with the place's name ("" when there is
// none). Without one installed location services count as unavailable.
using PlaceLookupFn = std::function<void(std::function<void(const std::string&)> done)>;
PlaceLookupFn& SquarePlaceLookup();

class ShareViewController : public BaseViewController,
                            public KivResultHandler,
                            public platform::AlertViewDelegate {
public:
    static constexpr int kTitleMost = 40;
    static constexpr int kDescriptionMost = 200;

    // The share sheet: the request's items, the presenting screen and the
    // anchor view (null on a phone). By default the share tool's screen.
    using ShareSheetFn = std::function<void(const platform::PValue::Dict& items,
                                            platform::ViewController& from, platform::View* sender)>;
    static ShareSheetFn& ShareSheet();

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void searchBarTextDidChange();
    void textViewDidChange();
    void showlocation();
    void getLocationInformation();
    void sharebtnclicked();
    void btnLeftAction();
    // The text sent with the share (Data model of the share text).
    std::string joinParm() const;

private:
    friend class ShareProbe;

    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<platform::TextField> titleBar;
    std::shared_ptr<SquareTextView> stextview;
    std::shared_ptr<platform::Label> textlbl;
    std::shared_ptr<platform::Label> locallabel;
    std::shared_ptr<platform::ImageView> imagev;
    std::shared_ptr<platform::Button> btn;
    std::shared_ptr<platform::Button> sharebtn;
    std::string localstring;
    bool show = true;
    std::string urlStr;

    void ShowSheet();
    std::shared_ptr<platform::AlertView> waitAlert_;
};

class PublicVC : public BaseViewController, public KivResultHandler, public platform::AlertViewDelegate {
public:
    static constexpr int kTitleMost = 40;
    static constexpr int kDescriptionMost = 200;
    static constexpr int kDoneTag = 100;
    static constexpr int kRestartTag = 101;
    static constexpr int kModeTag = 1000;
    // Results are taken 1 s after they arrive, the main loop running on.
    static constexpr int64_t kResultDelayMs = 1000;

    // |publicstring|: the serial of the device published; |name| is told
    // that serial once the publication is done.
    explicit PublicVC(std::string publicstring = {}, std::function<void(const std::string&)> name = {})
        : publicstring(std::move(publicstring)), name(std::move(name)) {}

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

    void textViewDidChange(platform::TextView& view);
    void showLocation();
    void QDbutAction();
    void btnLeftAction();
    // The text sent with the publication.
    std::string publicText() const;

private:
    friend class PublicProbe;

    std::string publicstring;
    std::function<void(const std::string&)> name;
    int currheight = 66;
    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<SquareTextView> titletextview;
    std::shared_ptr<platform::Label> titletextlbl;
    std::shared_ptr<SquareTextView> stextview;
    std::shared_ptr<platform::Label> textlbl;
    std::shared_ptr<platform::Label> locallabel;
    std::shared_ptr<platform::ImageView> imagev;
    std::shared_ptr<platform::Button> _displaybtn;
    std::shared_ptr<platform::Button> _QDbut;
    bool show = true;
    std::string localstring;

    void TakeResult(int id, int result, const std::string& text);
};
