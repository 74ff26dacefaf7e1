// One launch of the application: the login session (who is logged in; the
// credentials stay private to it and logout wipes them), the hand-over marks
// screens leave for each other (LoginShowControl) and the error display
// (ShowError, which keeps the last error for its details button). Main
// thread.
//
// Who makes it: the application delegate, once per launch (a new delegate
// is a new launch), and installs it as the running one until it goes; a
// second launch in the same process therefore starts from a fresh context
// and nothing of the first launch's login survives it.
//
// How a screen reaches it: through its base, BaseViewController::Context().
// A screen belongs to the launch it was made in: the delegate hands its
// context to the root screen, and every other screen, whoever makes it (the
// root screen, ScreenMaker::Make, a screen pushing another), takes the
// running context when it is constructed and keeps it for its whole life,
// so that a screen left over from an earlier launch never reads a later
// launch's login. Views, cells and panels that are not screens get what
// they need from their screen, never from here.
//
// AppContext::Running() is for code that has no screen (the delegate's
// own callbacks, the shared services) and for the old process-wide
// accessors, which forward to it. Code that runs without any launch (a test
// that makes a screen on its own) gets a context made on first use.
#pragma once

#include <memory>

class LoginSession;
class LoginShowControl;
class ShowError;

class AppContext {
public:
    AppContext();
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Who is logged in.
    LoginSession& Session() { return *session_; }
    // The marks and values screens hand over to each other.
    LoginShowControl& Marks() { return *marks_; }
    // The error display of this launch.
    ShowError& Errors() { return *errors_; }

    // The running application's context: the one the last launch installed,
    // else one made on first use and kept until a launch replaces it.
    static std::shared_ptr<AppContext> Running();
    // A launch makes |context| the running one.
    static void Install(std::shared_ptr<AppContext> context);
    // The end of a launch: forgets |context| when it is still the running
    // one (a later launch's stays).
    static void Uninstall(const AppContext* context);

private:
    std::unique_ptr<LoginSession> session_;
    std::unique_ptr<LoginShowControl> marks_;
    std::shared_ptr<ShowError> errors_;
};
