#include "app/shell/NetStateDetectTool.h"

#include <thread>

#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/NetworkState.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"

NetStateDetectTool& NetStateDetectTool::shrareInstance() {
    static NetStateDetectTool* tool = new NetStateDetectTool();  // lives as long as the process
    return *tool;
}

NetStateDetectTool::NetStateDetectTool() : currentssid_(DealInternet::getCurrent_SSID()) {}

bool NetStateDetectTool::IsRunning() const {
    std::lock_guard<std::mutex> g(m_);
    return timer_ != nullptr;
}

void NetStateDetectTool::StopLocked() {
    if (timer_) timer_->Invalidate();
    timer_.reset();
    loop_.reset();
}

void NetStateDetectTool::startDetectNetState() {
    platform::Global().Async([this] {
        platform::RunLoop& loop = platform::RunLoop::Current();
        {
            std::lock_guard<std::mutex> g(m_);
            StopLocked();
            timer_ = platform::Timer::Schedule(kIntervalMs, true, [this](platform::Timer& t) { detect(t); });
            loop_ = loop.weak_from_this();
            thread_ = std::this_thread::get_id();
        }
        loop.Run();
        // The loop also ends when the platform shuts down: forget a timer
        // that is still this loop's.
        std::lock_guard<std::mutex> g(m_);
        if (timer_ && loop_.lock().get() == &loop) {
            timer_.reset();
            loop_.reset();
        }
    });
}

void NetStateDetectTool::detect(platform::Timer& timer) {
    if (DealInternet::getCurrent_SSID() == currentssid_) return;
    {
        std::lock_guard<std::mutex> g(m_);
        // A check of a timer already replaced or stopped posts nothing.
        if (timer_.get() != &timer) return;
        StopLocked();
    }
    platform::RunLoop::Main().Post([] {
        platform::NotificationCenter::Default().Post(AppNotification::kOrvendalNetDetectNotification);
    });
}

void NetStateDetectTool::stopDetect() {
    std::lock_guard<std::mutex> g(m_);
    if (!timer_) return;
    std::shared_ptr<platform::RunLoop> loop = loop_.lock();
    if (!loop || std::this_thread::get_id() == thread_) {
        StopLocked();
        return;
    }
    // The timer's loop keeps running while the timer is valid, so it runs
    // this before it ends; there it invalidates the timer that was current
    // now, unless that one is gone already.
    std::weak_ptr<platform::Timer> stopping = timer_;
    loop->Post([this, stopping] {
        std::lock_guard<std::mutex> g(m_);
        if (auto t = stopping.lock(); t && t == timer_) StopLocked();
    });
}
