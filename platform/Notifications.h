// The notification centre: observers by name, called synchronously and in
// the order they were added, on the posting thread.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Names the platform itself posts.
extern const char* const kAppWillResignActive;
extern const char* const kAppDidEnterBackground;
extern const char* const kAppWillEnterForeground;
extern const char* const kAppDidBecomeActive;
extern const char* const kReachabilityChanged;
extern const char* const kTextFieldTextDidChange;
extern const char* const kOrientationDidChange;

struct Notification {
    std::string name;
    std::any object;    // empty when the poster gives none
    std::any userInfo;  // empty when the poster gives none
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    static NotificationCenter& Default();

    // Calls |fn| for every post of |name| (every post when |name| is empty)
    // until the owner's observers are removed. |owner| only identifies.
    void AddObserver(const void* owner, const std::string& name, Handler fn);
    // Removes the owner's observers (of |name| only, when given). A removal
    // made by a handler during a post takes effect for the rest of that post.
    void RemoveObserver(const void* owner);
    void RemoveObserver(const void* owner, const std::string& name);
    void Post(const std::string& name, std::any object = {});
    void Post(const std::string& name, std::any object, std::any userInfo);
    size_t ObserverCount() const;

private:
    struct Observer {
        const void* owner;
        std::string name;
        Handler fn;
        std::shared_ptr<bool> alive;
    };
    mutable std::mutex m_;
    std::vector<std::shared_ptr<Observer>> observers_;
};

}  // namespace platform
