// The WeChat QR code of a smart socket: reads the socket's WeChat account
// record ("PowerSocket.WechatAccount", or "PowerSocket.WechatRenew" on the
// renew button), then over https asks the WeChat public-platform interface
// for an access token, has it create a permanent QR code whose scene text is
// the account's phone followed by the serial, and shows the QR picture.
// Hosts, app id, app secret and trusted CAs are deployment settings; the
// certificate is always checked. Presented modally; main thread (the web
// requests run on the platform's background queue).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/shell/BaseViewController.h"
#include "platform/PList.h"
#include "platform/Views.h"

class TDCodeVC : public BaseViewController, public KivResultHandler {
public:
    static constexpr const char* kAccount = "PowerSocket.WechatAccount";
    static constexpr const char* kRenew = "PowerSocket.WechatRenew";
    // Largest web reply taken (a picture is bigger than any text reply).
    static constexpr int kMaxReply = 1 << 20;
    static constexpr int kWebTimeoutMs = 10000;

    // |devID|: the socket whose code is shown.
    explicit TDCodeVC(std::string devID = {}) : devID(std::move(devID)) {}

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void getDevInfo();
    void btnRenewClicked();
    void getMyToken();
    void requestTwoDimensionCode();
    void requestWXPictureWithTicket(const std::string& ticket);

    // The scene text of an account reply: the first element's "Phone" of
    // its "PowerSocket.WechatAccount" array, then |devID|; "" when the reply
    // has no phone.
    static std::string SceneText(const platform::PValue::Dict& account, const std::string& devID);
    // The create body: {"action_name":"QR_LIMIT_STR_SCENE","action_info":
    // {"scene":{"scene_str":scene}}}, compact, in this order.
    static std::string CreateBody(const std::string& scene);
    // |text| with everything but unreserved URL characters percent-encoded.
    static std::string PercentEncode(const std::string& text);
    static bool IsUtf8(const std::string& bytes);
    // What a web reply body is: a picture (not UTF-8), text that is not a
    // JSON object, a token, a ticket, or an error reply.
    enum class ReplyKind { Picture, NotJson, Token, Ticket, Failure };
    struct Reply {
        ReplyKind kind;
        std::string value;  // the token or the ticket
    };
    static Reply ReadReply(const std::string& body);

    // Outcome of one web request: |ok| when a reply arrived whole.
    void connectionDidFinish(bool ok, const std::string& body, const std::string& error);

private:
    friend class TDCodeProbe;
    void btnBackClicked();

    std::string devID;
    platform::PValue::Dict _dicWCAccount;
    std::string _myToken;
    std::shared_ptr<platform::ImageView> _imgView;
    std::shared_ptr<platform::Button> btnRenew;

    // Starts one request on the background queue; its outcome comes back
    // on the main thread to connectionDidFinish while the screen lives.
    void Request(const std::string& base, const std::string& method, const std::string& target,
                 const std::string& body);
    void ShowPicture(const std::string& body);
    bool closing_ = false;
    int generation_ = 0;  // requests of an earlier chain are dropped
    int pictures_ = 0;
};
