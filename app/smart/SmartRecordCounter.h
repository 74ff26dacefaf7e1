// SmartRecordCounter: the counter laid over the live picture while a
// recording runs: "mm:ss" of the seconds counted from its start, one tick a
// second on the main loop. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/RunLoop.h"
#include "platform/Views.h"

class SmartRecordCounter {
public:
    SmartRecordCounter();
    ~SmartRecordCounter();
    SmartRecordCounter(const SmartRecordCounter&) = delete;
    SmartRecordCounter& operator=(const SmartRecordCounter&) = delete;

    const std::shared_ptr<platform::Label>& Label() const { return label_; }
    // Shows or hides the counter over the picture.
    void Show(bool shown) { label_->SetHidden(!shown); }
    // Counts from 0; the first tick comes at once.
    void Begin();
    // Stops; the seconds go back to 0, the text stays.
    void End();
    int Seconds() const { return seconds_; }
    bool Running() const { return timer_ != nullptr; }
    // The counter's text for |s| seconds.
    static std::string Text(int s);

private:
    void Tick();
    std::shared_ptr<platform::Label> label_;
    std::shared_ptr<platform::Timer> timer_;
    int seconds_ = 0;
};
