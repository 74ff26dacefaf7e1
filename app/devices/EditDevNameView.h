// The rename panel of the device list: a dimmed overlay with a card that
// shows the device's name (editable), its address and its serial number
// (read only), and Cancel and OK. It reports through one callback and never
// dismisses itself; the owner does. LineVIew is the underline drawn under
// the name field. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/Views.h"

class LineVIew : public platform::View {
public:
    explicit LineVIew(platform::Rect frame);
    const char* Kind() const override { return "LineVIew"; }
    void setLineColorWithRed(int64_t r, int64_t g, int64_t b, int64_t a);
    // A 2-wide stroke from (0, 0) down to (0, 5), across to (w, 5), up to (w, 0).
    void DrawRect(platform::Rect rect) override;

private:
    // 0-255 each, the alpha as a whole number (1 opaque); all 0 until set,
    // so the line is invisible until its colour is given.
    int64_t red = 0, green = 0, blue = 0, alphal = 0;
};

class EditDevNameView : public platform::View, public platform::TextFieldDelegate {
public:
    // (name, confirmed 1 / cancelled 0, login user, login password); a
    // Cancel reports (nullopt, 0, nullopt, nullopt).
    using Block = std::function<void(const std::optional<std::string>& name, int confirmed,
                                     const std::optional<std::string>& user,
                                     const std::optional<std::string>& password)>;
    static constexpr int kMaxNameMeasure = 20;
    // What the panel shows of the device: its name (editable), address and
    // serial number.
    struct Shown {
        std::string name, ip, serial;
    };

    // The panel over |frame| (the owner passes the screen below the status bar).
    static std::shared_ptr<EditDevNameView> initWithFrame(platform::Rect frame, const Shown& shown = {});
    const char* Kind() const override { return "EditDevNameView"; }
    // Told the outcome (the owner sets it once the panel exists).
    void SetBlock(Block b) { myEditDevNameViewBlock = std::move(b); }

    void myShow(platform::View& view);
    void myDismiss();
    void btnCancelCliceked();
    // A name of measure 20 or less (ideographs count 2) is reported with 1;
    // a longer one shows "You enter the character is too long" for 1 s.
    void btnConfirmCliceked();
    std::shared_ptr<platform::View> ContentView() const { return myContentView; }

    void DidBeginEditing(platform::TextField&) override;
    void DidEndEditing(platform::TextField&) override;
    bool ShouldReturn(platform::TextField& f) override;

private:
    friend class EditorProbe;

    std::shared_ptr<platform::Label> eTitle;
    std::shared_ptr<platform::TextField> eDevName;
    std::shared_ptr<platform::TextField> devIP;  // disabled
    std::shared_ptr<platform::TextField> eSN;    // disabled
    // Login fields without a view: the card has none, so they stay empty.
    std::shared_ptr<platform::TextField> loginName, loginPW;
    std::shared_ptr<LineVIew> line;
    Block myEditDevNameViewBlock;

    explicit EditDevNameView(platform::Rect frame) : View(frame) {}
    void Build();
    std::shared_ptr<platform::View> myContentView;
};
