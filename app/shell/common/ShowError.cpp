/*
 * Turns result codes and messages into texts and alerts. The functions in GUI take their text from
 * kErrorKeys or from the caller and show it in a one-button alert. The ShowError object looks
 * codes up in the bundle's "Error.strings" instead, keeps the message and detail of the latest
 * ShowNError, and shows them when the details button comes back through ClickedButtonAtIndex. Its
 * alerts pass their texts through setLocalizedString, and its methods that show an alert first
 * dismiss a visible progress display.
 */
#include "app/shell/common/ShowError.h"

#include <algorithm>
#include <vector>

#include "app/shell/common/AppContext.h"
#include "app/shell/common/GUI.h"
#include "platform/Platform.h"
#include "platform/Storage.h"
#include "sdk/runtime/XErrors.h"

namespace {

// Codes from here down come from the cloud's servers (the account requests'
// hundreds, the device-list and info servers' codes).
constexpr int kFirstServerCode = -200000;

struct ErrorKey {
    int code;
    const char* key;
};

// Result codes and the language-table keys of their texts; several codes
// share a key.
constexpr ErrorKey kErrorKeys[] = {
    {-200005, TS_KEY("login_failed")},
    {-11301, TS_KEY("modify_e")},
    {-11302, TS_KEY("user invalid")},
    {-11608, TS_KEY("connect to server failed")},
    {0, TS_KEY("login_failed")},
    {-11304, TS_KEY("Have no legal power")},
    {-11307, TS_KEY("Device_not_online")},
    {-11700, TS_KEY("Software_version_error")},
    {-10005, TS_KEY("login timeout")},
    {-1239510, TS_KEY("EE_OBJ_NOT_EXIST")},
    {-100000, TS_KEY("Unknown_Error")},
    {-99999, TS_KEY("EE_PARAM_ERROR")},
    {-99998, TS_KEY("EE_CREATE_FILE")},
    {-99997, TS_KEY("EE_OPEN_FILE")},
    {-99996, TS_KEY("EE_WRITE_FILE")},
    {-99995, TS_KEY("EE_READ_FILE")},
    {-99994, TS_KEY("EE_NO_SUPPORTED")},
    {-99993, TS_KEY("Login_Error")},
    {-99992, TS_KEY("EE_OBJ_EXIST")},
    {-11200, TS_KEY("EE_DVR_OPEN_CHANNEL_ERROR")},
    {-11202, TS_KEY("EE_DVR_SUB_CONNECT_ERROR")},
    {-11204, TS_KEY("Maximum video connections, don't allow new links")},
    {-201116, TS_KEY("EE_MC_PEER_NOT_ONLINE")},
    {-210002, TS_KEY("EE_AS_PHONE_CODE0")},
    {-210003, TS_KEY("EE_AS_PHONE_CODE1")},
    {-210004, TS_KEY("already_register_mobile")},
    {-210005, TS_KEY("EE_AS_PHONE_CODE3")},
    {-210010, TS_KEY("sms_send_failure")},
    {-210102, TS_KEY("EE_AS_PHONE_CODE0")},
    {-210103, TS_KEY("EE_AS_PHONE_CODE1")},
    {-210104, TS_KEY("already_register_mobile")},
    {-210106, TS_KEY("already_register_username")},
    {-210107, TS_KEY("register_code_error")},
    {-210110, TS_KEY("register_failure")},
    {-210202, TS_KEY("EE_AS_PHONE_CODE0")},
    {-210203, TS_KEY("EE_AS_PHONE_CODE1")},
    {-210210, TS_KEY("EE_DEV_NOT_LOGIN")},
    {-200007, TS_KEY("already_register_username")},
    {-11613, TS_KEY("D264_AVI_CLOUD_LOGIN_ERR")},
    {-210511, TS_KEY("EE_AS_RESET_PWD_CODE3")},
    {-210405, TS_KEY("EE_AS_FORGET_PWD_CODE3")},
    {-210502, TS_KEY("EE_AS_RESET_PWD_CODE1")},
    {-210302, TS_KEY("EE_AS_PHONE_CODE0")},
    {-210303, TS_KEY("EE_AS_PHONE_CODE1")},
    {-210311, TS_KEY("EE_AS_EIDIT_PWD_CODE3")},
    {-210313, TS_KEY("EE_AS_EIDIT_PWD_CODE4")},
    {-210402, TS_KEY("EE_AS_PHONE_CODE0")},
    {-210403, TS_KEY("EE_AS_PHONE_CODE1")},
    {-210410, TS_KEY("EE_AS_FORGET_PWD_CODE4")},
    {-210414, TS_KEY("EE_AS_FORGET_PWD_CODE5")},
    {-210503, TS_KEY("EE_AS_PHONE_CODE1")},
    {-210514, TS_KEY("EE_AS_FORGET_PWD_CODE5")},
    {-210602, TS_KEY("EE_AS_PHONE_CODE0")},
    {-210603, TS_KEY("EE_AS_PHONE_CODE1")},
    {-210607, TS_KEY("EE_AS_CHECK_PWD_CODE3")},
    {-210614, TS_KEY("EE_AS_FORGET_PWD_CODE5")},
    {-201118, TS_KEY("LINK_SERVER_ERROR")},
    {-201109, TS_KEY("EE_MC_TIMEOUT")},
};
// Catches a row added or lost by accident; change the number together with the table.
static_assert(std::size(kErrorKeys) == 58);

// Does nothing when no progress display is up, so nested calls such as ShowNError into
// ShowNErrormessage are harmless.
void DismissProgress() {
    platform::ProgressHud& hud = platform::ProgressHud::Shared();
    if (hud.IsVisible()) hud.Dismiss();
}

// A one-button alert without delegate.
void ShowPlain(const std::string& title, const std::string& text, const std::string& button, int tag = 0) {
    // The empty weak pointer means that no object hears of the tap, so these alerts cannot lead to
    // a further one.
    auto a = std::make_shared<platform::AlertView>(title, text, std::weak_ptr<platform::AlertViewDelegate>(),
                                                   "", std::vector<std::string>{button});
    a->SetTag(tag);
    a->Show();
}

// The bundle's error message for |code|, read afresh from "Error.strings"
// (a property-list dictionary keyed by the code in decimal). A server's
// code the table does not name has the text of its request (the code
// rounded towards zero to a hundred: each account request has its own
// hundred); any other code the table lacks has the unknown error's text.
std::optional<std::string> ErrorMessage(int code) {
    const std::string path = platform::Bundle::Main().PathForResource("Error", "strings");
    if (path.empty()) return std::nullopt;
    auto table = platform::ReadPlistFile(path);
    if (!table || table->type() != platform::PValue::Type::Dict) return std::nullopt;
    // The tries run from the most specific code to the most general, and the first usable text
    // wins.
    std::vector<int> tries = {code};
    // Server codes are negative and run downwards, hence the <=. Integer division drops the last
    // two digits: -210107 / 100 * 100 is -210100. A code such as -11301 lies above the limit and
    // skips this step.
    if (code <= kFirstServerCode) tries.push_back(code / 100 * 100);
    tries.push_back(EE_FAILED);
    for (int c : tries) {
        const platform::PValue* v = table->Find(std::to_string(c));
        // An entry that is empty or not a string counts as missing, and the search goes on to the
        // next code.
        if (v && v->type() == platform::PValue::Type::String && !v->Bytes().empty()) return v->Bytes();
    }
    return std::nullopt;
}

}  // namespace

namespace GUI {

std::string GetErrorStr(int code) {
    // The scan stops at the first row with the code, so a second row for the same code would have
    // no effect. Code 0 has a row too and gives the "login_failed" text, so call this for failures
    // only.
    for (const ErrorKey& e : kErrorKeys)
        if (e.code == code) return GUI_TS2(e.key, "");
    return GUI_TS("error") + ":" + std::to_string(code);
}

// Shows both texts untouched, whereas ShowAlarm treats its two as keys and translates them.
void ShowInfo(const std::string& text, const std::string& title) {
    ShowPlain(title, text, GUI_TS2("OK", ""));
}

void ShowInfo(const std::string& text) {
    ShowInfo(text, "");
}

// Inside this namespace the plain name ShowError means this function, so the class has to be
// written with a leading "::".
void ShowError(const std::string& text) {
    ::ShowError::ShowError_(text, GUI_TS2("warning", nullptr));
}

// GetErrorStr has already translated the text, and ShowError_ looks it up once more in the bundle.
// A text without an entry there comes back unchanged.
void ShowNError(int code, const std::string& title) {
    ::ShowError::ShowError_(GetErrorStr(code), title);
}

void ShowNError(int code) {
    ShowError(GetErrorStr(code));
}

void ShowAlarm(const std::string& text, const std::string& title) {
    ShowPlain(GUI_TS2(title.c_str(), ""), GUI_TS2(text.c_str(), ""), GUI_TS("OK"));
}

}  // namespace GUI

namespace DealInternet {

// Chooses a language folder first, then does a single lookup in it. The user's own setting goes
// before the phone's languages, and both are read on every call, so a changed setting takes effect
// with the next text.
std::string setLocalizedString(const std::optional<std::string>& key) {
    if (!key) return "";
    platform::Bundle& bundle = platform::Bundle::Main();
    platform::UserDefaults& defaults = platform::UserDefaults::Standard();
    std::string folder;
    const platform::PValue selected = defaults.ObjectForKey("selectedLanguage");
    // A stored 0 counts as no choice, just like a missing value. A stored 2 gives "en".
    if (!selected.IsNone() && selected.AsInt() != 0) {
        folder = selected.AsInt() == 1 ? "zh-Hans-CN" : "en";
    } else {
        std::vector<std::string> languages;
        for (const platform::PValue& l : defaults.ArrayForKey("AppleLanguages"))
            languages.push_back(l.AsString());
        const std::string first = languages.empty() ? "" : languages.front();
        // Only the exact text "en" leaves the choice to the bundle. "en-US" matches neither test
        // and ends in the last branch, which is "en" as well.
        if (first == "en") {
            // Compares the first seven characters, so "zh-Hans-US" matches and "zh-Hant" does not.
            // An empty list gives an empty text, which also falls through to "en".
            folder = bundle.PreferredLocalization(languages);
        } else if (first.compare(0, 7, "zh-Hans") == 0) {
            const auto have = bundle.Localizations();
            folder =
                std::find(have.begin(), have.end(), "zh-Hans-CN") != have.end() ? "zh-Hans-CN" : "zh-Hans";
        } else {
            folder = "en";
        }
    }
    return bundle.LocalizedString(*key, "", "", folder);
}

}  // namespace DealInternet

ShowError& ShowError::getInstance() {
    // The context is used without a test, so an application context must be running before this is
    // called.
    return AppContext::Running()->Errors();
}

// Fills lastDetail_ and lastMessage_ before the alert appears, because the details button reads
// them later. With code -210107 and no str, the detail is the translated "Error_code" followed by
// -210107.
void ShowError::ShowNError(int code, const char* str, const std::optional<std::string>& message) {
    DismissProgress();
    // The detail often comes from a device: read it as SDK text, so that a
    // name in a Chinese code page still shows.
    lastDetail_ = str && *str ? GUI::ToNSStr(str) : GUI::GUI_TS("Error_code") + std::to_string(code);
    // Holds the text as found in the file, not yet localised; setLocalizedString is applied each
    // time it is shown.
    lastMessage_ = ErrorMessage(code);
    // An alert never has an empty message: without a text, the code.
    if (!lastMessage_ || DealInternet::setLocalizedString(lastMessage_).empty())
        lastMessage_ = GUI::GUI_TS("Error_code") + std::to_string(code);
    // The caller's message is used for this alert only and is not stored. An empty one counts as
    // none.
    ShowNErrormessage(message && !message->empty() ? message : lastMessage_);
}

// May be called directly, but it does not touch the stored pair: the details button then shows
// what the last ShowNError left, or empty texts if there was none.
void ShowError::ShowNErrormessage(const std::optional<std::string>& text) {
    DismissProgress();
    // shared_from_this needs a ShowError owned by a shared_ptr; on an object held any other way it
    // throws std::bad_weak_ptr.
    auto a = std::make_shared<platform::AlertView>(
        GUI::GUI_TS("Error_Prompt"), DealInternet::setLocalizedString(text), shared_from_this(),
        GUI::GUI_TS("Detail_Information"), std::vector<std::string>{GUI::GUI_TS("OK")});
    // ClickedButtonAtIndex recognises this alert by its tag alone, so the tag is set before the
    // alert is shown.
    a->SetTag(kErrorAlertTag);
    a->Show();
}

void ShowError::Showmessage(const std::string& text) {
    DismissProgress();
    auto a = std::make_shared<platform::AlertView>(GUI::GUI_TS("Error_Prompt"),
                                                   DealInternet::setLocalizedString(text), shared_from_this(),
                                                   GUI::GUI_TS("OK"), std::vector<std::string>{});
    // This alert has the same delegate, and its only button also has index 0. The separate tag
    // keeps its "OK" from opening the details.
    a->SetTag(kMessageAlertTag);
    a->Show();
}

// Static and without a delegate, so it works without a ShowError object and leaves the stored
// message and detail as they are.
void ShowError::ShowError_(const std::string& text, const std::string& title) {
    DismissProgress();
    ShowPlain(DealInternet::setLocalizedString(title), DealInternet::setLocalizedString(text),
              GUI::GUI_TS("OK"));
}

void ShowError::ShowError_(const std::string& text) {
    ShowError_(text, GUI::GUI_TS("warning"));
}

void ShowError::ClickedButtonAtIndex(platform::AlertView& alert, int index) {
    DismissProgress();
    // Both tests are needed: index 0 alone would also match the "OK" of Showmessage, and the tag
    // alone would also match "OK" on the error alert.
    if (index != 0 || alert.Tag() != kErrorAlertTag) return;
    // The texts are localised now, at the tap, so they follow the language set at this moment. The
    // new alert has no delegate, and closing it does not come back here.
    ShowPlain(
        GUI::GUI_TS("Error_Prompt"),
        DealInternet::setLocalizedString(lastMessage_) + "\n" + DealInternet::setLocalizedString(lastDetail_),
        GUI::GUI_TS("OK"));
}
