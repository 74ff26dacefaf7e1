// Who is logged in: the user name and password of the current login, and the
// push token this phone was given. They are kept in memory only, read through
// the accessors below and never written to a log.
// Logout forgets the user name and the password; the push token belongs to
// the phone, not to the login, and stays for the next login. Each launch's
// context (AppContext) owns one. Main thread.
#pragma once

#include <optional>
#include <string>

class LoginSession {
public:
    LoginSession() = default;
    LoginSession(const LoginSession&) = delete;
    LoginSession& operator=(const LoginSession&) = delete;

    // The session of the running application (AppContext::Running()), for
    // code not yet handed its context.
    static LoginSession& Current();

    const std::optional<std::string>& UserName() const { return userName_; }
    const std::optional<std::string>& Password() const { return password_; }
    void SetUserName(std::optional<std::string> name) { userName_ = std::move(name); }
    void SetPassword(std::optional<std::string> password);
    void SetCredentials(std::optional<std::string> name, std::optional<std::string> password);

    const std::optional<std::string>& PushToken() const { return pushToken_; }
    void SetPushToken(std::optional<std::string> token) { pushToken_ = std::move(token); }

    // Forgets the user name and the password (their bytes are overwritten).
    void Logout();

private:
    std::optional<std::string> userName_;
    std::optional<std::string> password_;
    std::optional<std::string> pushToken_;
};
