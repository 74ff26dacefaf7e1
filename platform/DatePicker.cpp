/*
 * Holds a calendar date and a time of day, both starting from the local clock, and converts them
 * to and from fixed-width text. A tap on an enabled picker makes it first responder; digits typed
 * then collect in typed_ until four of them form a time. SetDate and SetTime change the value
 * silently, while ChooseDate and a completed typed time also send value-changed actions.
 */
#include "platform/DatePicker.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/RunLoop.h"

namespace platform {

DatePicker::DatePicker(Rect frame) : Control(frame), time_(Now()), date_(Today()) {}

namespace {

// The day limit includes leap years: 29 February passes for 2000 and 2024 but not for 1900.
bool DayExists(const CalendarDate& d) {
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    return d.day <= kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
}

}  // namespace

void DatePicker::SetDate(CalendarDate d) {
    if (DayExists(d)) date_ = d;
}

void DatePicker::ChooseDate(CalendarDate d) {
    if (!DayExists(d)) return;
    // Keeps the picker alive should an action drop the last reference to it.
    auto self = weak_from_this().lock();
    date_ = d;
    SendActions(kValueChanged);
}

CalendarDate DatePicker::Today() {
    const time_t s = static_cast<time_t>(WallMs() / 1000);
    struct tm tm {};
    localtime_r(&s, &tm);
    // tm counts years from 1900 and months from 0.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string DatePicker::FormatDate(CalendarDate d) {
    char b[48];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
    return b;
}

std::optional<CalendarDate> DatePicker::ParseDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // With digits confirmed here, std::stoi can neither throw nor accept a sign.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    CalendarDate d{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2))};
    if (!DayExists(d)) return std::nullopt;
    return d;
}

void DatePicker::SetTime(TimeOfDay t) {
    // Out-of-range parts are clamped, not refused: 25:70 becomes 23:59.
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

// Takes "09:30" or "0930". "9:30" also has four characters but fails the digit check on its colon.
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

// Digits carry over between calls and other characters are skipped. "09301" sets 9:30 and leaves
// "1" pending; "2460" is discarded whole, and the next digit starts afresh.
void DatePicker::InsertText(const std::string& text) {
    if (mode_ == DatePickerMode::Date) return;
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

// Removes a pending digit only; a time already completed stays.
void DatePicker::DeleteBackward() {
    if (!typed_.empty()) typed_.pop_back();
}

void DatePicker::Describe(PValue::Dict& d) const {
    Control::Describe(d);
    d["time"] = Format(time_);
    d["typed"] = typed_;
    d["focused"] = FirstResponder() == this;
    if (mode_ == DatePickerMode::Date) {
        d["mode"] = "date";
        d["date"] = FormatDate(date_);
    }
}

}  // namespace platform
