// Product verification: the verification service's pages in a web view.
// A link of the page whose address holds "/scanCode" opens the camera
// scanner (OriginalScaner), which reads one QR code inside its window; the
// 27-digit code cut out of its text loads the service's page for that code.
// No network, or a page that fails to load, ends in an alert that closes
// the screen. The service's base address is the setting
// verificationSiteUrl; over https its certificate is checked (against
// verificationCaFile when one is set). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/CodeScanner.h"
#include "platform/WebView.h"

// The scan window's frame and its moving line.
class ScanAnimationView : public platform::View {
public:
    static constexpr int64_t kStepMs = 100;
    explicit ScanAnimationView(platform::Rect frame);
    const char* Kind() const override { return "ScanAnimationView"; }
    // One step of the line (10 points down, back to the top at the
    // bottom); each step starts the next.
    void startScanAnimation();

private:
    friend class ScannerProbe;

    std::shared_ptr<platform::ImageView> bgImage;
    std::shared_ptr<platform::View> moveView;
    double addHeight = 0;
};

// The camera scanner of the verification screen: QR codes only, read inside
// the scan window; the first code read ends it.
class OriginalScaner : public platform::CodeReaderController {
public:
    static constexpr double kWindowSide = 220;
    static constexpr double kWindowTop = 124;
    static constexpr int64_t kAnimationDelayMs = 2000;

    // |finished|: told the text of the code read.
    explicit OriginalScaner(std::function<void(const std::string&)> finished = {})
        : myScanerFinishedBlock(std::move(finished)) {}

    // The scan window, in screen points.
    static platform::Rect Window();
    void startReadingMachineReadableCodeObjects();
    void stopReading();
    void btnLeftAction();
    bool Reading() const { return reading_; }

    void LoadView() override;
    void ViewDidLoad() override;

private:
    friend class ScanReader;
    friend class ScannerProbe;

    std::function<void(const std::string&)> myScanerFinishedBlock;
    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<ScanAnimationView> animatoinView;
    std::shared_ptr<platform::Label> hint;
    void Delivered(const std::string& text);
    std::shared_ptr<platform::CodeReaderDelegate> reader_;
    bool reading_ = false;
};

class VerificationVC : public BaseViewController,
                       public platform::WebViewDelegate,
                       public platform::AlertViewDelegate {
public:
    static constexpr int64_t kTimeoutMs = 10000;
    static constexpr size_t kCodeLength = 27;

    // The code cut out of a scanned text: from the first decimal digit that
    // has at least 27 characters from it on, those 27 characters; the text
    // itself when it has fewer than 27 characters or no such digit.
    static std::string CodeOfText(const std::string& text);
    // The text begins with 27 decimal digits.
    static bool IsCode(const std::string& text);
    static std::string StartPageUrl();
    static std::string CodePageUrl(const std::string& code);
    // %XX escapes replaced (as UTF-8 bytes).
    static std::string Unescaped(const std::string& url);

    void dealWithScanedCode(const std::string& text);
    void btnLeftAction();

    void ViewDidLoad() override;
    void ViewDidAppear(bool animated) override;
    bool ShouldStartLoad(platform::WebView&, const platform::URLRequest&,
                         platform::WebNavigationType) override;
    void DidFinishLoad(platform::WebView&) override;
    void DidFailLoad(platform::WebView&, const platform::WebError&) override;
    void ClickedButtonAtIndex(platform::AlertView&, int index) override;

private:
    friend class VerificationProbe;

    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<platform::WebView> wview;
    std::shared_ptr<platform::ActivityIndicator> indicatorView;
    std::string Urlstr;
    std::string serialNumber;
    std::shared_ptr<OriginalScaner> scanner;  // the last one opened

    void Load(const std::string& url);
    void NoInternet();
};
