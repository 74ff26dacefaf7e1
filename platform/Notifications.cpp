/*
 * Keeps a mutex-guarded list of observers and calls the matching ones on the posting thread, in
 * the order they were added. Post copies the matching entries under the lock and calls them with
 * it released, so a handler may add, remove or post in its turn. A removal erases the entry and
 * also clears its alive flag, which a post already under way looks at before each call.
 */
#include "platform/Notifications.h"

#include <algorithm>

#include "platform/Context.h"

namespace platform {

const char* const kAppWillResignActive = "UIApplicationWillResignActiveNotification";
const char* const kAppDidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
const char* const kAppWillEnterForeground = "UIApplicationWillEnterForegroundNotification";
const char* const kAppDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
const char* const kReachabilityChanged = "kNetworkReachabilityChangedNotification";
const char* const kTextFieldTextDidChange = "UITextFieldTextDidChangeNotification";
const char* const kOrientationDidChange = "UIDeviceOrientationDidChangeNotification";

NotificationCenter& NotificationCenter::Default() {
    return context::Notifications();
}

void NotificationCenter::AddObserver(const void* owner, const std::string& name, Handler fn) {
    auto o = std::make_shared<Observer>(Observer{owner, name, std::move(fn), std::make_shared<bool>(true)});
    std::lock_guard<std::mutex> g(m_);
    observers_.push_back(std::move(o));
}

void NotificationCenter::RemoveObserver(const void* owner) {
    std::lock_guard<std::mutex> g(m_);
    // Clearing the flag inside the predicate works because remove_if applies it exactly once to
    // each element. The entries that stay keep their order, on which the calling order rests.
    auto it = std::remove_if(observers_.begin(), observers_.end(), [&](const std::shared_ptr<Observer>& o) {
        if (o->owner != owner) return false;
        *o->alive = false;
        return true;
    });
    observers_.erase(it, observers_.end());
}

void NotificationCenter::RemoveObserver(const void* owner, const std::string& name) {
    std::lock_guard<std::mutex> g(m_);
    auto it = std::remove_if(observers_.begin(), observers_.end(), [&](const std::shared_ptr<Observer>& o) {
        if (o->owner != owner || o->name != name) return false;
        *o->alive = false;
        return true;
    });
    observers_.erase(it, observers_.end());
}

void NotificationCenter::Post(const std::string& name, std::any object) {
    Post(name, std::move(object), std::any());
}

void NotificationCenter::Post(const std::string& name, std::any object, std::any userInfo) {
    // The shared pointers keep a handler in existence while it runs, even if it removes itself. An
    // observer added by a handler is not in this copy and first hears the next post.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard<std::mutex> g(m_);
        for (auto& o : observers_)
            if (o->name.empty() || o->name == name) matching.push_back(o);
    }
    Notification n{name, std::move(object), std::move(userInfo)};
    for (auto& o : matching) {
        {
            // The lock covers the look at the flag only; held across the call, it would block a
            // handler that adds or removes observers.
            std::lock_guard<std::mutex> g(m_);
            if (!*o->alive) continue;
        }
        o->fn(n);
    }
}

size_t NotificationCenter::ObserverCount() const {
    std::lock_guard<std::mutex> g(m_);
    return observers_.size();
}

}  // namespace platform
