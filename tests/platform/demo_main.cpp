// brindle_demo: starts a demo screen on the platform stand-in with its
// control endpoint and prints the control page's address. The platform
// tests drive it: a label, a button, a text field, a password field, a
// button that opens an alert and one that starts and stops a busy indicator,
// a turned strip with a button in it, a scaled square, and an area that a
// tap counts and a long press opens a sheet over.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Dump.h"
#include "platform/Endpoint.h"
#include "platform/LongPress.h"
#include "platform/Network.h"
#include "platform/Platform.h"
#include "platform/Storage.h"
#include "platform/Views.h"
#include "tests/support/TreePaths.h"

using namespace platform;

namespace {

// A plain area (no control) as a list's row is: tapped, or long-pressed.
class HoldArea : public View, public LongPressTarget {
public:
    using View::View;
    std::function<void()> onTap, onPress;
    void Tap(Point) override {
        if (onTap) onTap();
    }
    void LongPressBegan(Point) override {
        if (onPress) onPress();
    }
};

class DemoScreen : public ViewController, public AlertViewDelegate, public TextFieldDelegate {
public:
    void LoadView() override {
        auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
        v->SetBackgroundColor(Color::White());
        SetView(v);
        label_ = std::make_shared<Label>(Rect{20, 80, 280, 30}, "Hello");
        label_->SetFont(Font::Bold(18));
        label_->SetAlignment(TextAlignment::Center);
        v->AddSubview(label_);

        auto tap = MakeButton({20, 130, 280, 44}, "Tap me");
        tap->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) {
            taps_++;
            label_->SetText("Tapped " + std::to_string(taps_));
        });
        v->AddSubview(tap);

        name_ = MakeField({20, 190, 280, 36}, "Name", false);
        name_->SetReturnKeyType("next");
        name_->AddTarget(weak_from_this(), kEditingChanged,
                         [this](Control&) { label_->SetText("Hello, " + name_->Text()); });
        v->AddSubview(name_);

        password_ = MakeField({20, 240, 280, 36}, "Password", true);
        password_->SetReturnKeyType("done");
        v->AddSubview(password_);

        auto alert = MakeButton({20, 300, 280, 44}, "Alert");
        alert->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) {
            auto a = std::make_shared<AlertView>("Demo", "Pick a button.",
                                                 std::static_pointer_cast<AlertViewDelegate>(Self()),
                                                 "Cancel", std::vector<std::string>{"OK"});
            a->Show();
        });
        v->AddSubview(alert);

        // A button that starts and stops a busy indicator beside it.
        busy_ = std::make_shared<ActivityIndicator>(ActivityStyle::Gray);
        busy_->SetFrame({270, 364, 20, 20});
        v->AddSubview(busy_);
        auto busy = MakeButton({20, 356, 230, 36}, "Busy");
        busy->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) {
            if (busy_->IsAnimating())
                busy_->StopAnimating();
            else
                busy_->StartAnimating();
        });
        v->AddSubview(busy);

        // A strip turned a quarter (its right end up) with a button in it,
        // and a square scaled by half again: each drawn once, where the
        // application places it.
        auto strip = std::make_shared<View>(Rect{80, 460, 160, 40});
        strip->SetBackgroundColor(Color::Gray(0.3));
        auto stripLabel = std::make_shared<Label>(Rect{5, 5, 85, 30}, "Turned");
        stripLabel->SetTextColor(Color::White());
        strip->AddSubview(stripLabel);
        auto side = MakeButton({95, 5, 60, 30}, "Side");
        side->AddTarget(weak_from_this(), kTouchUpInside,
                        [this](Control&) { label_->SetText("Side tapped"); });
        strip->AddSubview(side);
        strip->SetTransform(Transform::Rotation(-M_PI / 2));
        v->AddSubview(strip);
        auto square = std::make_shared<View>(Rect{40, 460, 40, 40});
        square->SetBackgroundColor(Color::RGB(52, 199, 89));
        square->SetTransform(Transform::Scale(1.5, 1.5));
        v->AddSubview(square);

        // A tap counts on the label; a long press opens a sheet.
        auto hold = std::make_shared<HoldArea>(Rect{200, 440, 100, 60});
        hold->SetBackgroundColor(Color::RGB(0, 122, 255));
        hold->SetCornerRadius(6);
        auto holdLabel = std::make_shared<Label>(Rect{0, 0, 100, 60}, "Hold me");
        holdLabel->SetTextColor(Color::White());
        holdLabel->SetAlignment(TextAlignment::Center);
        hold->AddSubview(holdLabel);
        hold->onTap = [this] { label_->SetText("Hold tapped " + std::to_string(++holdTaps_)); };
        hold->onPress = [this] {
            auto a = std::make_shared<AlertView>("Held", "Delete or edit?",
                                                 std::static_pointer_cast<AlertViewDelegate>(Self()),
                                                 "Cancel", std::vector<std::string>{"Delete", "Edit"});
            a->Show();
        };
        v->AddSubview(hold);
    }

    void ClickedButtonAtIndex(AlertView& a, int index) override {
        label_->SetText("Alert: " + a.ButtonTitle(index));
    }

    bool ShouldReturn(TextField& f) override {
        if (&f == name_.get())
            password_->BecomeFirstResponder();
        else
            f.ResignFirstResponder();
        return true;
    }

private:
    std::shared_ptr<DemoScreen> Self() { return std::static_pointer_cast<DemoScreen>(shared_from_this()); }

    static std::shared_ptr<Button> MakeButton(Rect r, const std::string& title) {
        auto b = std::make_shared<Button>(r);
        b->SetTitle(title);
        b->SetTitleColor(Color::White());
        b->SetTitleFont(Font::Bold(17));
        b->SetBackgroundColor(Color::RGB(233, 76, 60));
        b->SetCornerRadius(6);
        return b;
    }

    std::shared_ptr<TextField> MakeField(Rect r, const std::string& placeholder, bool secure) {
        auto f = std::make_shared<TextField>(r);
        f->SetPlaceholder(placeholder);
        f->SetSecureTextEntry(secure);
        f->SetFont(Font::System(16));
        f->SetBorderWidth(1);
        f->SetBorderColor(Color::Gray(222 / 255.0));
        f->SetDelegate(std::static_pointer_cast<TextFieldDelegate>(Self()));
        return f;
    }

    std::shared_ptr<Label> label_;
    std::shared_ptr<TextField> name_, password_;
    std::shared_ptr<ActivityIndicator> busy_;
    int taps_ = 0, holdTaps_ = 0;
};

class DemoDelegate : public ApplicationDelegate {
public:
    bool DidFinishLaunching(const PValue::Dict&) override {
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        window_->SetBackgroundColor(Color::White());
        window_->SetRootViewController(std::make_shared<DemoScreen>());
        window_->MakeKeyAndVisible();
        UserDefaults& d = UserDefaults::Standard();
        d.SetInteger("demoLaunches", d.IntegerForKey("demoLaunches") + 1);
        d.Synchronize();
        return true;
    }

private:
    std::shared_ptr<Window> window_;
};

void Usage() {
    std::fprintf(
        stderr,
        "usage: brindle [--sandbox DIR] [--bundle DIR] [--port N | --control-fd FD] [--config FILE]\n"
        "  --sandbox DIR     the application's folders (default ~/.local/share/brindle)\n"
        "  --bundle DIR      the application's resources\n"
        "  --port N          control endpoint on 127.0.0.1:N (default: a free port)\n"
        "  --control-fd FD   serve the control endpoint on this listening socket\n"
        "  --config FILE     JSON: {\"net\": {network facts}, \"languages\": [...], \"pushToken\": hex}\n");
}

bool ParseInt(const char* s, int* out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!s[0] || *end || v < 0 || v > 65535 * 1024L) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Application::BlockTerminationSignal();

    std::string sandbox, bundle = support::SourcePath(BRINDLE_BUNDLE_DIR), config;
    int port = 0, controlFd = -1;
    // Options come in pairs: a name and its value.
    for (int i = 1; i < argc; i += 2) {
        std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        }
        if (!next) {
            Usage();
            return 2;
        }
        if (a == "--sandbox")
            sandbox = next;
        else if (a == "--bundle")
            bundle = next;
        else if (a == "--config")
            config = next;
        else if (a == "--port" && ParseInt(next, &port) && port <= 65535)
            ;
        else if (a == "--control-fd" && ParseInt(next, &controlFd))
            ;
        else {
            Usage();
            return 2;
        }
    }
    if (sandbox.empty()) {
        const char* home = std::getenv("HOME");
        sandbox = std::string(home ? home : ".") + "/.local/share/brindle";
    }

    PlatformOptions opts;
    opts.sandboxRoot = sandbox;
    opts.bundlePath = bundle;
    NetFacts facts;
    std::optional<std::string> pushToken;
    if (!config.empty()) {
        auto text = ReadFile(config);
        std::string error;
        auto v = text ? FromJson(*text, &error) : std::nullopt;
        if (!v || v->type() != PValue::Type::Dict) {
            std::fprintf(stderr, "brindle: cannot read %s: %s\n", config.c_str(),
                         text ? error.c_str() : "no such file");
            return 2;
        }
        if (const PValue* n = v->Find("net"); n && !NetworkFacts::FromValue(*n, facts, &error)) {
            std::fprintf(stderr, "brindle: %s: %s\n", config.c_str(), error.c_str());
            return 2;
        }
        if (const PValue* l = v->Find("languages")) {
            opts.languages.clear();
            for (auto& e : l->AsArray()) opts.languages.push_back(e.AsString());
        }
        if (const PValue* t = v->Find("pushToken")) {
            std::string hex = t->AsString(), bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                char* end = nullptr;
                std::string pair = hex.substr(i, 2);
                long b = std::strtol(pair.c_str(), &end, 16);
                if (*end) {
                    std::fprintf(stderr, "brindle: %s: \"pushToken\" must be hex\n", config.c_str());
                    return 2;
                }
                bytes.push_back(static_cast<char>(b));
            }
            pushToken = bytes;
        }
    }

    Platform platform(opts);
    if (!Sandbox::Current().ok()) {
        std::fprintf(stderr, "brindle: cannot make the sandbox folders under %s\n", sandbox.c_str());
        return 1;
    }
    NetworkFacts::Current().Reset(facts);
    Application::Shared().SetPushToken(pushToken);

    EndpointOptions eo;
    eo.port = port;
    eo.inheritedFd = controlFd;
    ControlEndpoint endpoint(eo);
    std::string error;
    if (!endpoint.Start(&error)) {
        std::fprintf(stderr, "brindle: control endpoint: %s\n", error.c_str());
        return 1;
    }
    std::printf("Brindle is running. Control page: %s\n", endpoint.PageUrl().c_str());
    std::fflush(stdout);

    Application::Shared().SetDelegate(std::make_shared<DemoDelegate>());
    int code = Application::Shared().Run();
    endpoint.Stop();
    return code;
}
