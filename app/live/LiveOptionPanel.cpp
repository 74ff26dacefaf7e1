/*
 * Builds the panel and turns touches on its two buttons into device messages. Make wires each
 * button to Pressed and Released with its own code, both go through Send, and held_ ties a release
 * to its press.
 */
#include "app/live/LiveOptionPanel.h"

#include <cstdint>

#include "sdk/api/KivSDK.h"

using namespace platform;

std::shared_ptr<LiveOptionPanel> LiveOptionPanel::Make(Hooks hooks, View& host, Rect frame) {
    std::shared_ptr<LiveOptionPanel> o(new LiveOptionPanel(std::move(hooks)));
    std::weak_ptr<void> self = o;
    // The button callbacks hold a plain pointer, because a shared one would form a cycle through
    // the panel's own buttons; the weak handle is what AddTarget receives as the target.
    LiveOptionPanel* p = o.get();
    o->panel_ = std::make_shared<View>(frame);
    o->panel_->SetHidden(true);
    o->lamp_ = std::make_shared<ImageView>(Rect{30, 0, 40, 40}, "lightNormal.png");
    o->panel_->AddSubview(o->lamp_);
    auto button = [&](int code, double y, const char* image) {
        auto b = std::make_shared<platform::Button>(Rect{25, y, 50, 50});
        b->SetImage(image);
        b->SetCornerRadius(25);
        b->AddTarget(self, kTouchDown, [p, code](Control&) { p->Pressed(code); });
        // Released however the touch ends, so the device never keeps a held code.
        b->AddTarget(self, kTouchUpInside | kTouchUpOutside | kTouchCancel,
                     [p, code](Control&) { p->Released(code); });
        p->panel_->AddSubview(b);
        return b;
    };
    o->a_ = button(kCodeA, 45, "round_a.png");
    o->b_ = button(kCodeB, 100, "round_b.png");
    host.AddSubview(o->panel_);
    return o;
}

// The message is two 32-bit little-endian numbers, code then state: releasing code 38 sends 26 00
// 00 00 01 00 00 00 in hex.
void LiveOptionPanel::Send(int code, int state) {
    uint8_t data[8];
    for (int i = 0; i < 4; i++) {
        data[i] = static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i));
        data[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(state) >> (8 * i));
    }
    KIV_DevOptionArgs(hooks_.msgHandle(), hooks_.serial().c_str(), kOptionType, data, sizeof data, 0, 0, 0,
                      "", 0);
}

void LiveOptionPanel::Pressed(int code) {
    lamp_->SetImage("Highlight.png");
    held_ = code;
    Send(code, 0);
}

void LiveOptionPanel::Released(int code) {
    // Clearing held_ below makes a second end event for the same press stop here.
    if (held_ != code) return;  // once per press
    held_ = 0;
    lamp_->SetImage("lightNormal.png");
    Send(code, 1);
}
