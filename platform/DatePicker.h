// A time-of-day picker: hours and minutes on the 24-hour clock. A tap gives
// it the keyboard focus; typed digits then set the time: four digits in a
// row (a ":" between them is skipped) that make a valid time "HHmm" set it,
// any other four are dropped. Main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Views.h"

namespace platform {

struct TimeOfDay {
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    bool operator==(const TimeOfDay& o) const { return hour == o.hour && minute == o.minute; }
};

// A day of the calendar, for a picker in date mode.
struct CalendarDate {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;
    bool operator==(const CalendarDate& o) const {
        return year == o.year && month == o.month && day == o.day;
    }
};

// What the picker shows: the time of day (the default) or a day of the calendar.
enum class DatePickerMode { Time, Date };

class DatePicker : public Control, public TextInput {
public:
    explicit DatePicker(Rect frame = {});
    const char* Kind() const override { return "DatePicker"; }

    TimeOfDay Time() const { return time_; }
    // Clamped to the day; sends no actions.
    void SetTime(TimeOfDay t);
    // The local time of day of the platform's wall clock.
    static TimeOfDay Now();
    // "HH:mm" or "HHmm" (with |colon| false) of |t|.
    static std::string Format(TimeOfDay t, bool colon = true);
    // "HHmm" or "HH:mm" as a valid time; nullopt for anything else.
    static std::optional<TimeOfDay> Parse(const std::string& text);

    // Date mode: the day shown (today's when first made). Typed text is
    // ignored in date mode; the control endpoint's "/date" sets the day.
    DatePickerMode Mode() const { return mode_; }
    void SetDatePickerMode(DatePickerMode m) { mode_ = m; }
    CalendarDate Date() const { return date_; }
    // A day that exists; others are ignored. Sends no actions.
    void SetDate(CalendarDate d);
    // A person turned the wheels to |d|: set, then the value-changed actions.
    void ChooseDate(CalendarDate d);
    // The local date of the platform's wall clock.
    static CalendarDate Today();
    // "YYYY-MM-DD" of a day.
    static std::string FormatDate(CalendarDate d);
    // "YYYY-MM-DD" of a day that exists; nullopt for anything else.
    static std::optional<CalendarDate> ParseDate(const std::string& text);

    // Takes the keyboard focus on a whole tap, as a text field does.
    void Tap(Point p) override;
    bool TracksTouches() const override { return false; }
    // TextInput: digits as described above; a complete time sends the
    // value-changed actions.
    void InsertText(const std::string& text) override;
    void DeleteBackward() override;
    void ReturnKey() override {}
    void Describe(PValue::Dict& d) const override;

private:
    TimeOfDay time_;
    std::string typed_;
    DatePickerMode mode_ = DatePickerMode::Time;
    CalendarDate date_;  // digits typed since the last complete time
};

}  // namespace platform
