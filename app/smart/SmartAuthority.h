// SmartAuthority: the accessory's authority as the control screen reads
// it: the "Ability" (1: the accessory takes pictures and drives the night
// light) once an answer is a JSON object that does not refuse. A failed or
// refusing answer is asked again, not more often than once a second and
// only while the screen shows (a read owed while hidden goes out when it
// shows again). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/RunLoop.h"
#include "sdk/api/KivSDK.h"

class SmartAuthority : public std::enable_shared_from_this<SmartAuthority> {
public:
    // A failed read is asked again, at most this often.
    static constexpr int64_t kRetryMs = 1000;
    struct Hooks {
        std::function<void()> ask;               // sends the read
        std::function<void(int ability)> taken;  // an answer was taken
    };
    explicit SmartAuthority(Hooks hooks) : hooks_(std::move(hooks)) {}
    ~SmartAuthority();
    SmartAuthority(const SmartAuthority&) = delete;
    SmartAuthority& operator=(const SmartAuthority&) = delete;

    void Ask();
    // The read's answer; |name| is the configuration's name.
    void OnAnswer(SWndMsg* msg, const char* name);
    void Shown();
    void Hidden();

    // 0 or 1 once an answer was taken.
    int Ability() const { return ability_; }
    // -1 until an answer was taken, then 1 when the accessory takes pictures.
    int Captured() const { return captured_; }

private:
    Hooks hooks_;
    int ability_ = 0;
    int captured_ = -1;
    std::shared_ptr<platform::Timer> retry_;
    int64_t lastAskedMs_ = -1;
    bool shown_ = false;  // between appearance and disappearance
    bool owed_ = false;   // a failed read waits for the screen to show again
};
