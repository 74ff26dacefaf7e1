// A configuration screen for a part tested on its own: it holds the part's
// entries, and a device's answer reaches it as the SDK delivers one (a result
// to its handle, through the result bridge and the main loop), so the base
// screen's answer path takes the answer (result, parse) before the part
// gets the entry. Main thread, on the platform's manual clock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/config/ConfigControllerBase.h"
#include "platform/RunLoop.h"
#include "sdk/api/ResultBridge.h"
#include "sdk/runtime/XMainQueue.h"
#include "sdk/runtime/XWndSink.h"

namespace support {

class ConfigAnswers {
public:
    // |got| gets each answered entry (null for a name not held).
    ConfigAnswers(platform::ManualClock& clock, std::function<void(CfgParam*)> got) : clock_(clock) {
        SetMainQueueHook([](MainQueueJob job) { platform::RunLoop::Main().Post(std::move(job)); });
        InstallResultBridge();
        screen_ = std::make_shared<Screen>(std::move(got));
    }
    ~ConfigAnswers() {
        screen_.reset();
        SetMainQueueHook(nullptr);
    }
    ConfigAnswers(const ConfigAnswers&) = delete;
    ConfigAnswers& operator=(const ConfigAnswers&) = delete;

    void Hold(std::shared_ptr<CfgParam> p) { screen_->AddConfig(std::move(p)); }
    // The device answers the read of |name| with |result| and the whole
    // answer |text|; true once the part got the entry.
    bool AnswerRead(const std::string& name, int result, const std::string& text) {
        const int before = screen_->answers;
        SendResultToWnd(-1, screen_->MsgHandle(), EMSG_DEV_GET_CONFIG_JSON, result, 0, 0, name.c_str(),
                        text.c_str(), static_cast<int>(text.size() + 1), 0);
        clock_.RunUntilIdle();
        return screen_->answers > before;
    }

private:
    class Screen : public ConfigControllerBase {
    public:
        explicit Screen(std::function<void(CfgParam*)> got) : got_(std::move(got)) {}
        void OnGetConfig(CfgParam* p) override {
            answers++;
            if (got_) got_(p);
        }
        int answers = 0;

    private:
        std::function<void(CfgParam*)> got_;
    };
    platform::ManualClock& clock_;
    std::shared_ptr<Screen> screen_;
};

}  // namespace support
