// The month calendar: one month at a time as a grid of day buttons on a
// horizontal pager of 14 pages (December of the year before, the twelve
// months of the shown year, January of the year after), a top bar with a
// year and a month button that open lists to jump, and a cancel button.
// Days found in |mutarry| carry a mark. The view fetches nothing: its owner
// appends the days to mark and redraws, and hears of month changes, the
// chosen day and cancel through CalenderDelegate. Main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ScrollView.h"
#include "platform/TableView.h"
#include "platform/Views.h"

class CalenderDelegate {
public:
    virtual ~CalenderDelegate() = default;
    virtual void scrollViewDidEndScrollYear(int /*year*/, int /*month*/) {}
    virtual void dateClickToSearchWithYear(int /*year*/, int /*month*/, int /*day*/) {}
    virtual void CanenderDelegateCancelBtnClicked() {}
};

class Calendar : public platform::View,
                 public platform::ScrollViewDelegate,
                 public platform::TableViewDataSource,
                 public platform::TableViewDelegate {
public:
    static constexpr int kPages = 14;
    static constexpr int kFirstYear = 2000;
    static constexpr int kLastYear = 2030;
    static constexpr int kYearListTag = 1001;
    static constexpr int kMonthListTag = 2001;
    static constexpr int kDayTagBase = 3000;
    static constexpr double kListRowHeight = 35;
    static constexpr double kListHeight = 300;

    // Builds the view for today's month.
    static std::shared_ptr<Calendar> initWithFrame(platform::Rect frame);
    explicit Calendar(platform::Rect frame) : View(frame) {}
    ~Calendar() override;

    // Redraws the 14 pages of |year| with the marks of |mutarry|.
    void reloadCalendar();
    int getThisMonthDaysNumber(int month) const { return DaysInMonth(year, month); }
    static bool isLeapYear(int year);
    static int DaysInMonth(int year, int month);
    // The year and month buttons' titles for a year and a month number.
    static std::string YearTitle(const std::string& year);
    static std::string MonthTitle(const std::string& month);
    // Weekday of the first of the month, 0 Sunday to 6 Saturday.
    static int FirstWeekday(int year, int month);
    // Appends the day to the marks; no redraw.
    void setimage(int year, int month, int day);

    // ---- actions ----
    void clickleft();
    void clickright();
    void clickcancel();
    void btnclicked(platform::Control& button);
    void singleTapAction();

    // ---- scroll view and lists ----
    void DidEndDecelerating(platform::ScrollView& s) override;
    using platform::TableViewDelegate::DidEndDecelerating;
    int NumberOfRows(platform::TableView& t, int section) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;

    void setDelegate(std::weak_ptr<CalenderDelegate> d) { delegate = std::move(d); }

    // Appends a day to the marks as texts of its year, month and day
    // (compared by their values); no redraw.
    void addMark(std::vector<std::string> date) { mutarry.push_back(std::move(date)); }
    // The shown year and month, and today's.
    int shownYear() const { return year; }
    int shownMonth() const { return mouth; }
    int todayYear() const { return curryear; }
    int todayMonth() const { return currmouth; }

private:
    friend class CalendarProbe;

    int year = 0, mouth = 0, day = 0;
    int curryear = 0, currmouth = 0, currday = 0;
    // Days to mark: (year, month, day) texts, compared by their values.
    std::vector<std::vector<std::string>> mutarry;
    std::weak_ptr<CalenderDelegate> delegate;
    std::vector<std::string> yeararry, moutharry, weekarry;
    int rownum = 0, rownum2 = 0;
    int current = 0;
    double btnwidth = 0;
    double aa = 1, bb = 1;
    std::shared_ptr<platform::View> myview;
    std::shared_ptr<platform::ImageView> titleview;
    std::shared_ptr<platform::Button> leftbtn, rightbtn, cancelbtn;
    std::shared_ptr<platform::ScrollView> sview;
    std::shared_ptr<platform::TableView> _tableview1, _tableview2;
    // The pages of the last drawing, page 0 first.
    std::vector<std::shared_ptr<platform::View>> pages;

    void setup();
    void DrawPage(int p);
    bool Marked(int y, int m, int d) const;
    void SetTitles();
    static std::string DatePart(std::string format, const std::string& number);
    void ShowList(platform::TableView& list, int row);
    void MoveToPage(int page);
    std::shared_ptr<CalenderDelegate> Delegate() const { return delegate.lock(); }
};
