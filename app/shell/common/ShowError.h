// How screens show SDK error codes and simple messages: GUI's error-text
// table and alerts, the shared error-alert object ShowError (an SDK error
// with a message from the bundle's "Error.strings" and a details button),
// and the bundle-localisation lookup every ShowError alert applies to its
// texts. Each launch's context (AppContext) owns its ShowError. Fixed titles and button labels are translated
// through the SDK's language table (GUI_TS); message bodies through the bundle's language folders
// (setLocalizedString). Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Alerts.h"

namespace GUI {
// The translation (empty default) of the key the table gives |code|; for a
// code not in the table, GUI_TS("error") + ":" + the code.
std::string GetErrorStr(int code);
// An alert with |title| and |text| as given and one button, the translated
// "OK"; no delegate.
void ShowInfo(const std::string& text, const std::string& title);
void ShowInfo(const std::string& text);
// ShowError's ShowError(text, title) with the translated "warning" as title.
void ShowError(const std::string& text);
// GetErrorStr(code) through ShowError's ShowError(text, title).
void ShowNError(int code, const std::string& title);
// ShowError(GetErrorStr(code)).
void ShowNError(int code);
// An alert whose title and text are keys of the SDK's language table (empty
// default), with the translated "OK".
void ShowAlarm(const std::string& text, const std::string& title);
}  // namespace GUI

namespace DealInternet {
// The key's text in the default strings table ("Localizable.strings") of the
// bundle's language folder: "selectedLanguage" 1 picks "zh-Hans-CN", any
// other non-zero value "en"; with 0 or no value the phone's first language
// decides: exactly "en" the bundle's own choice, "zh-Hans..." "zh-Hans-CN"
// (or "zh-Hans" when that folder is missing), anything else "en". The key
// itself when the table has no entry; "" for no key.
std::string setLocalizedString(const std::optional<std::string>& key);
}  // namespace DealInternet

class ShowError : public platform::AlertViewDelegate, public std::enable_shared_from_this<ShowError> {
public:
    static constexpr int kErrorAlertTag = 10001;    // the SDK-error alert with a details button
    static constexpr int kMessageAlertTag = 10003;  // Showmessage's alert

    // The running application's error display (AppContext::Running()), for
    // code not yet handed its context.
    static ShowError& getInstance();

    // The main SDK-error display. The detail is |str| read as SDK text
    // (GUI::ToNSStr) when it is given and not empty, otherwise the
    // translated "Error_code" directly followed by the code; the message is
    // the entry "%d" of the bundle's "Error.strings", read afresh. Both are
    // kept for the details alert; the first alert shows |message| when it is
    // given and not empty, otherwise the looked-up one.
    void ShowNError(int code, const char* str, const std::optional<std::string>& message);
    // The SDK-error alert (tag 10001): title "Error_Prompt", the localised
    // text, buttons "Detail_Information" (0) and "OK" (1).
    void ShowNErrormessage(const std::optional<std::string>& text);
    // Plain error alert (tag 10003): title "Error_Prompt", the localised
    // text, one "OK" button.
    void Showmessage(const std::string& text);
    // Alert with the localised title and text and one "OK" button; no
    // delegate, so it keeps nothing. (ShowError:title: and ShowError:; C++
    // keeps the class's own name for its constructor, hence the underscore.)
    static void ShowError_(const std::string& text, const std::string& title);
    // ShowError_(text, the translated "warning").
    static void ShowError_(const std::string& text);
    // Button 0 of the SDK-error alert shows the last message and the last
    // detail, localised, on two lines (whatever the first alert showed).
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

    const std::optional<std::string>& LastMessage() const { return lastMessage_; }
    const std::string& LastDetail() const { return lastDetail_; }

private:
    friend class AppContext;
    ShowError() = default;
    std::optional<std::string> lastMessage_;
    std::string lastDetail_;
};
