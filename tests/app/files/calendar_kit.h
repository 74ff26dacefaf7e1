// What a person does on the month calendar, for the file screens' tests:
// a year or a month chosen from the list its top button opens, a page
// swiped to, a day or the cancel button tapped. Main thread.
#pragma once

#include <string>
#include <vector>

#include "app/files/FilesProbe.h"
#include "platform/Application.h"
#include "support/screen_kit.h"

namespace calendar_kit {

// The year |year| (2000 to 2030) from the year list.
inline bool ChooseYear(Calendar& cal, int year) {
    const CalendarProbe p(cal);
    return screen_kit::TapIn(cal, p.YearButton()) &&
           screen_kit::SelectRowIn(cal, p.YearList(), year - Calendar::kFirstYear);
}

// The month |month| (1 to 12) from the month list.
inline bool ChooseMonth(Calendar& cal, int month) {
    const CalendarProbe p(cal);
    return screen_kit::TapIn(cal, p.MonthButton()) && screen_kit::SelectRowIn(cal, p.MonthList(), month - 1);
}

// The pager swiped to page |page|, settling there.
inline bool PageTo(Calendar& cal, int page) {
    auto* pager = screen_kit::FindIn<platform::ScrollView>(cal, CalendarProbe(cal).Pager());
    if (!pager) return false;
    pager->SetContentOffset({page * platform::kScreenWidth, 0});
    cal.DidEndDecelerating(*pager);
    return true;
}

// The day buttons of page |p|, in cell order.
inline std::vector<platform::Button*> Cells(Calendar& cal, int p) {
    std::vector<platform::Button*> out;
    for (auto& v : CalendarProbe(cal).Page(p).Subviews())
        if (auto* b = screen_kit::FindIn<platform::Button>(cal, *v)) out.push_back(b);
    return out;
}

// The button of day |d| on page |p|; null when the page has none.
inline platform::Button* DayButton(Calendar& cal, int p, int d) {
    for (platform::Button* b : Cells(cal, p))
        if (b->Enabled() && b->CurrentTitle() == std::to_string(d)) return b;
    return nullptr;
}

}  // namespace calendar_kit
