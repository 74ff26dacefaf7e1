#include "app/shell/common/LoginSession.h"

#include "app/shell/common/AppContext.h"

namespace {
// Overwrites the bytes before the text goes, so that a freed block holds no
// copy of the secret.
void Wipe(std::optional<std::string>& text) {
    if (text) {
        volatile char* p = text->data();
        for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
    }
    text.reset();
}
}  // namespace

LoginSession& LoginSession::Current() {
    return AppContext::Running()->Session();
}

void LoginSession::SetPassword(std::optional<std::string> password) {
    Wipe(password_);
    password_ = std::move(password);
}

void LoginSession::SetCredentials(std::optional<std::string> name, std::optional<std::string> password) {
    SetUserName(std::move(name));
    SetPassword(std::move(password));
}

void LoginSession::Logout() {
    Wipe(userName_);
    Wipe(password_);
}
