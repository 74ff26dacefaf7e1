// LiveOptionPanel: the live view's hidden option panel (nothing on the
// screen shows it): a lamp and two round buttons. A press sends the button's
// code to the device with state 0 and lights the lamp; the release sends
// the code with state 1, once per press, however the touch ends, so the
// device never keeps a held code. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Views.h"

class LiveOptionPanel : public std::enable_shared_from_this<LiveOptionPanel> {
public:
    static constexpr int kOptionType = 10;
    static constexpr int kCodeA = 38, kCodeB = 39;
    struct Hooks {
        std::function<int()> msgHandle;
        std::function<std::string()> serial;
    };

    // The panel goes into |host| at |frame|, hidden.
    static std::shared_ptr<LiveOptionPanel> Make(Hooks hooks, platform::View& host, platform::Rect frame);
    LiveOptionPanel(const LiveOptionPanel&) = delete;
    LiveOptionPanel& operator=(const LiveOptionPanel&) = delete;

    const std::shared_ptr<platform::View>& Panel() const { return panel_; }
    // Button 0 sends code A, any other code B.
    const std::shared_ptr<platform::Button>& Button(int i) const { return i ? b_ : a_; }
    const std::shared_ptr<platform::ImageView>& Lamp() const { return lamp_; }

private:
    explicit LiveOptionPanel(Hooks hooks) : hooks_(std::move(hooks)) {}
    void Pressed(int code);
    void Released(int code);
    void Send(int code, int state);

    Hooks hooks_;
    std::shared_ptr<platform::View> panel_;
    std::shared_ptr<platform::Button> a_, b_;
    std::shared_ptr<platform::ImageView> lamp_;
    int held_ = 0;  // the code of the button held, 0 none
};
