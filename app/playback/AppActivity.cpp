/*
 * Registers two notification observers under this object's address and removes them again, so one
 * call to RemoveObserver drops both.
 */
#include "app/playback/AppActivity.h"

#include <utility>

#include "platform/Notifications.h"

using namespace platform;

void AppActivity::Follow(std::weak_ptr<void> owner, std::function<void()> resign,
                         std::function<void()> active) {
    auto& nc = NotificationCenter::Default();
    // Dropping the earlier pair first keeps a second Follow from running both the old and the new
    // callbacks.
    nc.RemoveObserver(this);
    nc.AddObserver(this, kAppWillResignActive, [owner, resign = std::move(resign)](const Notification&) {
        if (owner.lock() && resign) resign();
    });
    nc.AddObserver(this, kAppDidBecomeActive, [owner, active = std::move(active)](const Notification&) {
        if (owner.lock() && active) active();
    });
}

void AppActivity::Stop() {
    NotificationCenter::Default().RemoveObserver(this);
}
