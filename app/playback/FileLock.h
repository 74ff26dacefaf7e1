// FileLock: locking the record file under the needle in the camera's
// "MarkFile" configuration, and the indicator by the time label that shows
// whether the needle's time lies in a locked file (refreshed every second
// once the configuration was read back). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/files/ThumbnailInfo.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"
#include "platform/Views.h"

class AppContext;
struct SWndMsg;

class FileLock {
public:
    static constexpr int kMarkTimeoutMs = 5000;
    static constexpr int kMarkReadSize = 1024;
    static const char* const kMarkFile;

    // The camera |devID|; answers come to the handle |msgHandle| gives.
    // |context| is the screen's.
    FileLock(AppContext& context, std::string devID, std::function<int()> msgHandle);
    ~FileLock();

    // The indicator and the toggle beside the time label in |area|, whose
    // middle is at |middleX|; the toggle calls |toggle|. |timeText| gives the
    // needle's time ("hh:mm:ss"). The refresh runs while |owner| lives.
    void Build(std::weak_ptr<void> owner, platform::View& area, double middleX, std::function<void()> toggle,
               std::function<std::string()> timeText);
    // Flips the lock of the file of |files| under the needle (nothing while
    // a notice shows, or without a file there).
    void Toggle(const ThumbnailList& files);
    // The configuration's answers.
    void OnWritten(const SWndMsg& msg);
    void OnRead(const SWndMsg& msg);
    // The refresh stops (the screen closes).
    void Stop();

    bool Refreshing() const { return timer_ != nullptr; }
    // Tag 1 while locked.
    const platform::ImageView* Indicator() const { return indicator_.get(); }
    const platform::Button* Button() const { return button_.get(); }

private:
    void Show(bool locked);
    bool Locked() const { return indicator_ && indicator_->Tag() == 1; }

    AppContext& context_;
    std::string devID_;
    std::function<int()> msg_;
    std::weak_ptr<void> owner_;
    std::function<std::string()> timeText_;
    platform::PValue config_ = platform::PValue(platform::PValue::Dict{});
    std::shared_ptr<platform::ImageView> indicator_;
    std::shared_ptr<platform::Button> button_;
    std::shared_ptr<platform::Timer> timer_;
};
