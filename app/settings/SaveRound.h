// What the settings screens share for one Save: the writes it posted and
// how each was answered, so that the screen ends its "Saving" state once
// every write has been answered (at once when none went out); and the
// equal-value rule for hexadecimal members, which keeps a member's text as
// the device sent it ("0x00000001") unless its value changes. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/config/ConfigControllerBase.h"
#include "sdk/api/KivConfig.h"

inline void SetHexIfChanged(JIntHex& member, int value) {
    if (member.Value() != value) member.SetHexValue(value);
}

class SaveRound {
public:
    // Starts a round with the entries of |screen| that have a write waiting.
    void Begin(const ConfigControllerBase& screen) {
        waiting_.clear();
        codes_.clear();
        for (auto& [name, p] : screen.Configs())
            if (p && !p->PendingWrites().empty())
                waiting_[name] = static_cast<int>(p->PendingWrites().size());
    }
    // A write outside the framework.
    void Add(const std::string& name) { ++waiting_[name]; }
    // Takes an answer; false when the round waits for none of |name|.
    bool Answer(const std::string& name, int64_t code) {
        auto it = waiting_.find(name);
        if (it == waiting_.end()) return false;
        if (--it->second == 0) waiting_.erase(it);
        auto c = codes_.find(name);
        if (c == codes_.end() || code < 1) codes_[name] = code;
        return true;
    }
    bool Idle() const { return waiting_.empty(); }
    bool Sent(const std::string& name) const { return codes_.count(name) || waiting_.count(name); }
    bool Ok(const std::string& name) const {
        auto c = codes_.find(name);
        return c != codes_.end() && c->second >= 1;
    }
    bool AllOk() const {
        for (auto& [n, code] : codes_)
            if (code < 1) return false;
        return true;
    }
    // The code of the first failed write (by name), else 0.
    int64_t FirstError() const {
        for (auto& [n, code] : codes_)
            if (code < 1) return code;
        return 0;
    }

private:
    std::map<std::string, int> waiting_;
    std::map<std::string, int64_t> codes_;
};
