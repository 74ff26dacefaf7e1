// AppActivity: a screen's hold on the application's moves to the background
// and back: |resign| runs when the application goes inactive, |active| when
// it is active again, while |owner| lives and until Stop (or this goes).
// Main thread.
#pragma once

#include <functional>
#include <memory>

class AppActivity {
public:
    AppActivity() = default;
    ~AppActivity() { Stop(); }
    AppActivity(const AppActivity&) = delete;
    AppActivity& operator=(const AppActivity&) = delete;

    // Replaces what was followed before.
    void Follow(std::weak_ptr<void> owner, std::function<void()> resign, std::function<void()> active);
    void Stop();
};
