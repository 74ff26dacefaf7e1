// LiveStreamChoice: the live view's stream button and its chooser. The
// button shows the stream in force ("HD" the main stream; "SD" or "Fluent"
// the extra stream) and shows or hides the chooser, except on a device's
// hotspot. A choice restarts the player only when the stream changes;
// "HD" is refused off Wi-Fi, "Fluent" through DSS, and any choice while
// buffering. "SD" and "Fluent" tune the extra stream's encoding (once it was
// read, and never through DSS). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/config/ConfigControllerBase.h"
#include "platform/SegmentedControl.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"

class LiveStreamChoice : public std::enable_shared_from_this<LiveStreamChoice> {
public:
    // Chooser indexes.
    enum { kFluent = 0, kSD = 1, kHD = 2 };
    static constexpr int64_t kPoorNetworkMs = 1000;
    struct Hooks {
        // Stops the player and starts it on |stream| (0 main, 1 extra).
        std::function<void(int stream)> restart;
        // The buffering indicator is shown: choices wait.
        std::function<bool()> buffering;
        // A choice goes ahead (the play status goes back to not started).
        std::function<void()> choosing;
        // The picture goes back to its area's size.
        std::function<void()> resetPicture;
        // Writes the configuration |name| to the device.
        std::function<void(const std::string& name)> write;
    };

    // The chooser goes into |host| at |chooserFrame|, hidden.
    static std::shared_ptr<LiveStreamChoice> Make(Hooks hooks, std::shared_ptr<platform::Button> button,
                                                  platform::View& host, platform::Rect chooserFrame);
    LiveStreamChoice(const LiveStreamChoice&) = delete;
    LiveStreamChoice& operator=(const LiveStreamChoice&) = delete;

    // The stream at set-up: the main stream ("HD") or the extra one ("SD").
    void ChooseDefault(bool main);
    // The start answer said whether the stream comes through DSS.
    void SetThroughDss(bool dss) { state_.throughDss = dss; }
    // The extra stream's encoding was read: tuned to the choice unless "HD".
    void OnEncodeRead(const CfgParam& p);
    // The record the screen registers for reading and writing.
    JObjArray<Simplify_Encode>& Encode() { return encode_; }

    // 0 main stream, 1 extra stream.
    int32_t Stream() const { return state_.stream; }
    // The chooser index a refused "HD" goes back to.
    int32_t LastSelected() const { return state_.lastSelected; }
    bool ThroughDss() const { return state_.throughDss; }
    const std::shared_ptr<platform::SegmentedControl>& Chooser() const { return chooser_; }
    // ToString only fills the record's own text buffer.
    std::string EncodeText() const { return const_cast<JObjArray<Simplify_Encode>&>(encode_).ToString(); }

private:
    // What is in force: the stream, the choice a refused "HD" goes back to,
    // the choice a refused "Fluent" goes back to, and the DSS mark.
    struct State {
        int32_t stream = 1;
        int32_t lastSelected = kSD;
        int chooserIndex = kSD;
        bool throughDss = false;
    };

    LiveStreamChoice(Hooks hooks, std::shared_ptr<platform::Button> button);
    static std::string LabelOf(int index);
    void SetTitle(int index);
    void Toggle();
    void Chosen();
    // Tunes the extra stream's encoding to label |index| and writes it.
    void Tune(int index);

    Hooks hooks_;
    std::shared_ptr<platform::Button> button_;
    std::shared_ptr<platform::SegmentedControl> chooser_;
    JObjArray<Simplify_Encode> encode_;
    State state_;
};
