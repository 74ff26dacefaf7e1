/*
 * Fetches and shows the QR picture in a chain of steps, each started by the answer to the one
 * before. OnKivSDKResult stores the account record from the device and calls getMyToken;
 * connectionDidFinish then goes from token to ticket to picture. It picks the next step from the
 * content of the reply, as sorted by ReadReply, and not from a record of which request was sent.
 * Request does the web work in the background and posts the outcome to the main thread, where
 * generation_ decides whether it still counts. The hud raised for the chain stays up until a
 * picture or an error ends it.
 */
#include "app/socket/TDCodeVC.h"

#include <cjson/cJSON.h>

#include <cstdio>

#include "app/shell/MyNavigationBar.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "app/socket/SocketScreenClose.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Image.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "platform/UrlFetch.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {

constexpr int kTimeoutMs = 15000;
constexpr int kChannel = -1;
constexpr int kReadSize = 4096;

}  // namespace

void TDCodeVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    ProgressHud::Shared().Show();
    // The read starts before the image view exists. That works because a picture can arrive only
    // through a task posted to the main run loop, which runs after this method has returned.
    getDevInfo();
    GetView()->SetBackgroundColor(Color::RGB(229, 229, 229));
    const double W = kScreenWidth;
    GetView()->AddSubview(MakeBackAndTitleBar(
        weak_from_this(), GUI::GUI_TS("WeChat qr code"), [this] { btnBackClicked(); }, "WhiteNav.png"));

    // The picture is a centred square of nine tenths of the screen width. On a 400 by 800 screen
    // the side is 360 and the origin is (20, 220).
    const double side = 0.9 * W;
    _imgView = std::make_shared<ImageView>(Rect{(W - side) / 2, (kScreenHeight - side) / 2, side, side});
    GetView()->AddSubview(_imgView);
    // The button's lower edge stays 25 points above the bottom: with a height of 800 it runs from
    // 725 to 775.
    btnRenew = std::make_shared<Button>(Rect{(W - 200) / 2, kScreenHeight - 50 - 25, 200, 50});
    btnRenew->SetCornerRadius(5);
    btnRenew->SetBackgroundColor(Color::RGB(247, 96, 90));
    btnRenew->SetTitle(GUI::GUI_TS("Reset_two_dimensional_code"));
    btnRenew->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnRenewClicked(); });
    GetView()->AddSubview(btnRenew);
}

void TDCodeVC::getDevInfo() {
    ProgressHud::Shared().Show("", HudMask::None);
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kAccount, kReadSize, kChannel, kTimeoutMs, 0);
}

void TDCodeVC::btnRenewClicked() {
    ProgressHud::Shared().Show("", HudMask::None);
    // The answer takes the same path as that of the first read, since OnKivSDKResult accepts both
    // names. SceneText looks under kAccount in either case.
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kRenew, kReadSize, kChannel, kTimeoutMs, 0);
}

void TDCodeVC::btnBackClicked() {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    // Raising the number makes the outcome of a web request still under way stale, so it cannot
    // bring up a hud or message after the screen was closed.
    ++generation_;
    DismissViewController(false);
}

void TDCodeVC::OnKivSDKResult(SWndMsg* msg) {
    AppLog("-------------请求数据回调(tatal)---------------------");
    if (!msg || !msg->szStr || msg->id != EMSG_DEV_GET_CONFIG_JSON) return;
    const std::string name = msg->szStr;
    // Answers for other configurations are left alone before the hud is touched, so they do not
    // end the progress display of this screen.
    if (name != kAccount && name != kRenew) return;
    ProgressHud::Shared().Dismiss();
    if (msg->param1 < 0) {
        Context().Errors().ShowNError(msg->param1, name.c_str(), "Get_Failed");
        return;
    }
    if (!msg->pObject || !msg->pObject[0]) {
        socket_screens::ShowInfoFailed();
        socket_screens::CloseOnce(*this, closing_);
        return;
    }
    const auto dic = XValue::ToDictionary(msg->pObject);
    if (!dic || dic->type() != PValue::Type::Dict) return;
    _dicWCAccount = dic->AsDict();
    // The text is checked here, before any web request is made. requestTwoDimensionCode builds it
    // again from the stored dictionary when the token has arrived.
    if (SceneText(_dicWCAccount, devID).empty()) {
        // Without the account's phone there is no scene text to ask for.
        Context().Errors().Showmessage("Acquisition_of_two_dimensional_code_failure");
        return;
    }
    getMyToken();
}

// ---- texts ----

std::string TDCodeVC::SceneText(const PValue::Dict& account, const std::string& devID) {
    auto it = account.find(kAccount);
    if (it == account.end() || it->second.type() != PValue::Type::Array || it->second.AsArray().empty())
        return "";
    // Only the first account counts, even when the array holds more.
    const PValue& first = it->second.AsArray().front();
    const PValue* phone = first.type() == PValue::Type::Dict ? first.Find("Phone") : nullptr;
    if (!phone || phone->type() == PValue::Type::None) return "";
    std::string text;
    // The phone may come as a string or as an integer; 123 with the serial "ab" gives "123ab"
    // either way. Other types count as no phone.
    if (phone->type() == PValue::Type::String)
        text = phone->AsString();
    else if (phone->type() == PValue::Type::Int)
        text = std::to_string(XValue::IntOf(*phone));
    else
        return "";
    // An empty phone gives an empty result and not the bare serial, because callers recognise a
    // missing phone by the empty text.
    return text.empty() ? "" : text + devID;
}

std::string TDCodeVC::CreateBody(const std::string& scene) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "action_name", "QR_LIMIT_STR_SCENE");
    // Each added object belongs to its parent, so deleting root frees the whole tree. The printed
    // text is a separate allocation and has its own free.
    cJSON* info = cJSON_AddObjectToObject(root, "action_info");
    cJSON* sc = cJSON_AddObjectToObject(info, "scene");
    cJSON_AddStringToObject(sc, "scene_str", scene.c_str());
    char* p = cJSON_PrintUnformatted(root);
    std::string out = p ? p : "";
    cJSON_free(p);
    cJSON_Delete(root);
    return out;
}

std::string TDCodeVC::PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The text is taken byte by byte as unsigned, so that c >> 4 stays within 0 to 15 for bytes
    // above 127. '=' is 0x3D and becomes "%3D"; a two-byte character such as C3 A9 becomes
    // "%C3%A9". Unencoded, '&', '=' or '+' in a token would change the meaning of the query.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool TDCodeVC::IsUtf8(const std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            i++;
            // ASCII bytes stand alone. The lead bytes C0 and C1 are missing from the ranges below
            // because they could only start overlong forms, and nothing above F4 can start a valid
            // character.
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off at the end is rejected here, which also keeps the loop below within
        // the string.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; k++) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. For E4 BD A0 the value goes from 4 to 0x13D to
            // 0x4F60.
            cp = (cp << 6) | (d & 0x3F);
        }
        // Rejects values that have the right byte pattern but are not allowed: overlong forms such
        // as E0 9F BF (0x7FF), the surrogates D800 to DFFF, and anything beyond 10FFFF, such as F4
        // 90 80 80 (0x110000).
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

TDCodeVC::Reply TDCodeVC::ReadReply(const std::string& body) {
    // PNG data starts with the byte 89 and JPEG data with FF. Neither can begin a UTF-8 character,
    // so such pictures are sorted out before any JSON parsing. An empty body passes this test and
    // goes on to the parser.
    if (!IsUtf8(body)) return {ReplyKind::Picture, ""};
    const auto dic = XValue::ToDictionary(body.c_str());
    if (!dic || dic->type() != PValue::Type::Dict) {
        if (!dic) AppLog("json解析失败：" + std::to_string(body.size()) + " bytes");
        return {ReplyKind::NotJson, ""};
    }
    // The token is looked for before the ticket, and each must be a string. An object with
    // neither, such as an error reply, ends as Failure.
    const PValue* token = dic->Find("access_token");
    if (token && token->type() == PValue::Type::String) return {ReplyKind::Token, token->AsString()};
    const PValue* ticket = dic->Find("ticket");
    if (ticket && ticket->type() == PValue::Type::String) return {ReplyKind::Ticket, ticket->AsString()};
    return {ReplyKind::Failure, ""};
}

// ---- the web chain ----

void TDCodeVC::getMyToken() {
    // OnKivSDKResult has taken the hud down, so it is raised again here for the web part. The
    // later requests of the chain leave it up.
    ProgressHud::Shared().Show("", HudMask::Clear);
    const SDeploySettings& s = DeploySettings();
    Request(s.wechatApiUrl, "GET",
            "/cgi-bin/token?grant_type=client_credential&appid=" + PercentEncode(s.wechatAppId) +
                "&secret=" + PercentEncode(s.wechatAppSecret),
            "");
}

void TDCodeVC::requestTwoDimensionCode() {
    Request(DeploySettings().wechatApiUrl, "POST",
            "/cgi-bin/qrcode/create?access_token=" + PercentEncode(_myToken),
            CreateBody(SceneText(_dicWCAccount, devID)));
}

void TDCodeVC::requestWXPictureWithTicket(const std::string& ticket) {
    Request(DeploySettings().wechatPictureUrl, "GET", "/cgi-bin/showqrcode?ticket=" + PercentEncode(ticket),
            "");
}

void TDCodeVC::Request(const std::string& base, const std::string& method, const std::string& target,
                       const std::string& body) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Each request takes a new number, which makes all earlier ones stale. If request 3 is pending
    // when the next one starts as 4, the outcome of 3 finds 3 != 4 and is dropped.
    const int gen = ++generation_;
    const std::string caFile = DeploySettings().wechatCaFile;
    // Everything the background task needs is copied into it, and the controller is held weakly,
    // so a slow request does not keep a closed screen alive.
    Global().Async([weak, gen, base, method, target, body, caFile] {
        bool ok = false;
        std::string reply, error;
        const auto url = ParseHttpUrl(base);
        if (!url || !url->tls) {
            error = "not an https address";
        } else {
            UrlFetchOptions o;
            o.method = method;
            o.body = body;
            if (!body.empty()) o.contentType = "application/json; charset=utf-8";
            o.caFile = caFile;
            o.maxBytes = kMaxReply;
            // Connection, request and answer together; as long as the
            // longest answer phase of one exchange.
            o.timeoutMs = 2 * kWebTimeoutMs;
            // An error answer is read like any other: its text says why.
            o.anyStatus = true;
            // The scheme is fixed to https and only the host part of base is used; path and query
            // come from target.
            UrlReply r = FetchUrl("https://" + url->hostHeader + target, o);
            if (r.ok) {
                ok = true;
                reply = std::move(r.body);
            } else {
                error = "request failed (" + r.error + ")";
            }
        }
        // generation_ is read and changed on the main thread alone, so it needs no lock. A refused
        // address is posted here like any other failure.
        RunLoop::Main().Post([weak, gen, ok, reply, error] {
            auto self = std::static_pointer_cast<TDCodeVC>(weak.lock());
            if (!self || gen != self->generation_) return;
            self->connectionDidFinish(ok, reply, error);
        });
    });
}

void TDCodeVC::ShowPicture(const std::string& body) {
    ProgressHud::Shared().Dismiss();
    // The picture is decoded before it is shown, and kept as a PNG of ours.
    const auto image = DecodeImage(body);
    // Failures run into one another: no image gives no PNG, no PNG gives no file, and without a
    // file written is false. One error branch below therefore covers them all, and png is
    // dereferenced only when it has a value.
    const auto png = image ? EncodePng(*image) : std::nullopt;
    const std::string dir = Sandbox::Current().Tmp();
    // The counter gives each picture of this screen its own path: TDCode-1.png, then TDCode-2.png
    // after a renewal.
    const std::string path = dir + "/TDCode-" + std::to_string(++pictures_) + ".png";
    FILE* f = png ? std::fopen(path.c_str(), "wb") : nullptr;
    const bool written = f && std::fwrite(png->data(), 1, png->size(), f) == png->size();
    // Closing flushes the buffered data, so it has to come before the image view is given the
    // path.
    if (f) std::fclose(f);
    if (!written) {
        AppLog("QR picture not readable");
        Context().Errors().Showmessage("Acquisition_of_two_dimensional_code_failure");
        return;
    }
    _imgView->SetImage(path);
}

void TDCodeVC::connectionDidFinish(bool ok, const std::string& body, const std::string& error) {
    if (!ok) {
        AppLog(error);
        ProgressHud::Shared().ShowError(GUI::GUI_TS("connect to server failed"));
        return;
    }
    const Reply reply = ReadReply(body);
    switch (reply.kind) {
        case ReplyKind::Picture:
            ShowPicture(body);
            break;
        case ReplyKind::NotJson:
            ProgressHud::Shared().Dismiss();
            AppLog("Get Json Failed");
            break;
        case ReplyKind::Token:
            // The token is stored first because requestTwoDimensionCode reads it from the member.
            // The ticket below is needed once and is passed as an argument.
            _myToken = reply.value;
            requestTwoDimensionCode();
            break;
        case ReplyKind::Ticket:
            requestWXPictureWithTicket(reply.value);
            break;
        case ReplyKind::Failure:
            ProgressHud::Shared().Dismiss();
            Context().Errors().Showmessage("Acquisition_of_two_dimensional_code_failure");
            break;
    }
}
