#include "platform/DatePicker.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/RunLoop.h"

namespace platform {

DatePicker::DatePicker(Rect frame) : Control(frame), time_(Now()) {}

void DatePicker::SetTime(TimeOfDay t) {
    time_ = {std::clamp(t.hour, 0, 23), std::clamp(t.minute, 0, 59)};
}

TimeOfDay DatePicker::Now() {
    const time_t s = static_cast<time_t>(WallMs() / 1000);
    struct tm tm {};
    localtime_r(&s, &tm);
    return {tm.tm_hour, tm.tm_min};
}

std::string DatePicker::Format(TimeOfDay t, bool colon) {
    char b[16];
    std::snprintf(b, sizeof b, colon ? "%02d:%02d" : "%02d%02d", t.hour, t.minute);
    return b;
}

std::optional<TimeOfDay> DatePicker::Parse(const std::string& text) {
    std::string digits;
    if (text.size() == 5 && text[2] == ':')
        digits = text.substr(0, 2) + text.substr(3);
    else if (text.size() == 4)
        digits = text;
    else
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    const int h = (digits[0] - '0') * 10 + (digits[1] - '0');
    const int m = (digits[2] - '0') * 10 + (digits[3] - '0');
    if (h > 23 || m > 59) return std::nullopt;
    return TimeOfDay{h, m};
}

void DatePicker::Tap(Point p) {
    auto self = weak_from_this().lock();
    Control::Tap(p);
    if (Enabled()) BecomeFirstResponder(*this);
}

void DatePicker::InsertText(const std::string& text) {
    auto self = weak_from_this().lock();
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        typed_ += c;
        if (typed_.size() < 4) continue;
        std::optional<TimeOfDay> t = Parse(typed_);
        typed_.clear();
        if (!t) continue;
        time_ = *t;
        SendActions(kValueChanged);
    }
}

void DatePicker::DeleteBackward() {
    if (!typed_.empty()) typed_.pop_back();
}

void DatePicker::Describe(PValue::Dict& d) const {
    Control::Describe(d);
    d["time"] = Format(time_);
    d["typed"] = typed_;
    d["focused"] = FirstResponder() == this;
}

}  // namespace platform
