/*
 * Keeps the stream button, the chooser and the running stream in step. A pick in the chooser runs
 * Chosen, which may refuse it, restart the player through the hooks, or only retune the extra
 * stream. Tune edits the record in encode_ and hands its name to the write hook; it needs the
 * record to have been read first, so OnEncodeRead calls it again when the read arrives.
 */
#include "app/live/LiveStreamChoice.h"

#include "app/shell/common/GUI.h"
#include "app/shell/common/NetworkState.h"
#include "platform/Alerts.h"
#include "platform/Storage.h"

using namespace platform;

LiveStreamChoice::LiveStreamChoice(Hooks hooks, std::shared_ptr<Button> button)
    : hooks_(std::move(hooks)), button_(std::move(button)), encode_(nullptr, "Simplify.Encode") {}

std::shared_ptr<LiveStreamChoice> LiveStreamChoice::Make(Hooks hooks, std::shared_ptr<Button> button,
                                                         View& host, Rect chooserFrame) {
    std::shared_ptr<LiveStreamChoice> c(new LiveStreamChoice(std::move(hooks), std::move(button)));
    std::weak_ptr<void> self = c;
    LiveStreamChoice* p = c.get();
    c->button_->AddTarget(self, kTouchUpInside, [p](Control&) { p->Toggle(); });
    // The order of the labels must match kFluent, kSD and kHD, since the selected segment's index
    // is used directly as the choice.
    c->chooser_ = std::make_shared<SegmentedControl>(
        std::vector<std::string>{LabelOf(kFluent), LabelOf(kSD), LabelOf(kHD)}, chooserFrame);
    c->chooser_->SetHidden(true);
    c->chooser_->AddTarget(self, kValueChanged, [p](Control&) { p->Chosen(); });
    host.AddSubview(c->chooser_);
    return c;
}

std::string LiveStreamChoice::LabelOf(int index) {
    switch (index) {
        case kFluent:
            return GUI::GUI_TS("Fluent");
        case kSD:
            return GUI::GUI_TS("SD");
        default:
            return GUI::GUI_TS("HD");
    }
}

void LiveStreamChoice::SetTitle(int index) {
    button_->SetTitle(LabelOf(index));
}

void LiveStreamChoice::ChooseDefault(bool main) {
    // Sets the stream, the segment, both fallback indexes and the title together, so that a
    // refusal before any choice has a valid index to return to.
    state_.stream = main ? 0 : 1;
    const int index = main ? kHD : kSD;
    chooser_->SetSelectedSegmentIndex(index);
    state_.chooserIndex = index;
    state_.lastSelected = index;
    SetTitle(index);
}

void LiveStreamChoice::Toggle() {
    if (DealInternet::checkSSID(DealInternet::getCurrent_SSID())) return;
    if (!chooser_->Hidden()) {
        chooser_->SetHidden(true);
        return;
    }
    chooser_->SetHidden(false);
    // The chooser may lie under views added to the host after it, so it is raised each time it
    // opens.
    if (View* host = chooser_->Superview()) host->BringSubviewToFront(chooser_.get());
}

void LiveStreamChoice::Chosen() {
    const int index = chooser_->SelectedSegmentIndex();
    // "Fluent" cannot be chosen while the stream comes through DSS.
    if (index == kFluent && state_.throughDss) {
        // Returns before the chooser is hidden, so it stays open for another pick.
        chooser_->SetSelectedSegmentIndex(state_.chooserIndex);
        return;
    }
    chooser_->SetHidden(true);
    hooks_.resetPicture();
    if (hooks_.buffering()) return;
    hooks_.choosing();
    UserDefaults& d = UserDefaults::Standard();
    if (index == kHD) {
        SetTitle(kHD);
        const std::string kind = DealInternet::getNetworkStatue();
        // Either condition is enough: a device's own hotspot or a network reported as "WIFI".
        if (DealInternet::checkSSID(DealInternet::getCurrent_SSID()) || kind == "WIFI") {
            d.SetInteger("Strategy", state_.stream);
            d.Synchronize();
            hooks_.restart(0);
            state_.stream = 0;
            state_.chooserIndex = kHD;
        } else {
            ProgressHud::Shared().ShowError(GUI::GUI_TS("Poor_Network"), kPoorNetworkMs);
            // The title was already changed to "HD" above, so a refusal has to put back the title
            // as well as the segment and the index.
            chooser_->SetSelectedSegmentIndex(state_.lastSelected);
            state_.chooserIndex = state_.lastSelected;
            SetTitle(state_.lastSelected);
        }
        return;
    }
    if (index != kSD && index != kFluent) return;
    SetTitle(index);
    if (index == kSD) {
        d.SetInteger("Strategy", state_.stream);
        d.Synchronize();
    }
    // "SD" and "Fluent" are both stream 1, so going from one to the other only retunes the
    // encoding. The old stream must still be in state_ here; it is overwritten below.
    if (state_.stream != 1) hooks_.restart(1);
    Tune(index);
    state_.stream = 1;
    state_.chooserIndex = index;
}

void LiveStreamChoice::OnEncodeRead(const CfgParam& p) {
    if (p.Name() != encode_.name.c_str()) return;
    // A choice made before the read arrived could not be tuned then, so the segment selected now
    // is applied.
    if (p.ErrorCode() > 0 && chooser_->SelectedSegmentIndex() != kHD) Tune(chooser_->SelectedSegmentIndex());
}

void LiveStreamChoice::Tune(int index) {
    if (state_.throughDss) return;
    Simplify_Encode* e = encode_.GetAt(0);
    // A GOP of 0 is taken as a record not yet filled; nothing is changed or written then.
    if (!e || e->MainFormat.Video.GOP.Value() == 0) return;
    const int mainFps = e->MainFormat.Video.FPS.Value();
    if (index == kSD) {
        e->ExtraFormat.Video.Resolution.SetValue("D1");
        // Half the main stream's rate, rounded down but at least 1: 25 gives 12, and 1 stays 1
        // instead of becoming 0.
        e->ExtraFormat.Video.FPS.SetValue(mainFps >= 2 ? mainFps / 2 : 1);
        e->ExtraFormat.Video.BitRate.SetValue(250);
    } else if (index == kFluent) {
        e->ExtraFormat.Video.Resolution.SetValue("CIF");
        e->ExtraFormat.Video.FPS.SetValue(mainFps);
        e->ExtraFormat.Video.BitRate.SetValue(100);
    } else {
        return;
    }
    // The new values are only in the local record until this write.
    hooks_.write(encode_.name.c_str());
}
