// The hidden log console: shows the application's log file "log.txt" (in
// the Caches folder), empties it, and opens the log-server settings. Its
// shared instance also configures the SDK's log client from the user
// defaults "LOG_SERVER_IP", "LOG_SERVER_PORT" and "LOG_SERVER_TYPE" (once at
// start and after each save). Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "platform/Views.h"

class ClickPicViewController : public BaseViewController, public KivResultHandler {
public:
    static constexpr size_t kBlockBytes = 2040;

    static std::shared_ptr<ClickPicViewController> Instance();

    // Stores a missing or empty address, port or type as its default, then
    // hands the settings to KIV_InitLogServer (a text that is no number
    // counts as 0).
    void initLogServer();
    void clickleftbtn();
    void clickrightbtn();
    // Empties the shown text and deletes the log file.
    void cancelclick();
    void OnKivSDKResult(SWndMsg*) override {}

    void LoadView() override;
    void ViewWillAppear(bool animated) override;

    // The log file's path and its text as shown: the whole file read as
    // UTF-8 (a character cut by the log client's trimming or a foreign byte
    // becomes U+FFFD, NUL bytes are dropped).
    static std::string LogFilePath();
    static std::string LogText(const std::string& bytes);

private:
    friend class LogConsoleProbe;

    std::shared_ptr<platform::TextView> textview;
    std::shared_ptr<platform::Button> cancelbtn;
};

class ConfigureViewController : public platform::ViewController {
public:
    int getMsgType() const;
    void setMsgType(int type);
    // Stores the fields as typed and the switches as "%d", reconfigures the
    // log client and closes.
    void clickrightbtn();
    void clickleftbtn();
    void switchvaluechanged() {}

    void LoadView() override;

private:
    friend class LogServerProbe;

    std::shared_ptr<platform::Button> rightbtn, leftbtn;
    std::shared_ptr<platform::TextField> textfield1, textfield2;
    std::shared_ptr<platform::Switch> switch3, switch4, switch5;
};
