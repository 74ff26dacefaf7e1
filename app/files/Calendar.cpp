/*
 * Draws a year as a strip of month pages and turns paging, list picks and day taps into calls on a
 * delegate. initWithFrame creates the object and then runs setup, which reads today's date, builds
 * the subviews and draws the pages. From then on year, mouth, current, rownum and rownum2 together
 * describe the shown month, so code that changes one has to bring the related ones along. Marks
 * are looked up while pages are drawn, so a new mark shows after the next reloadCalendar. Opening
 * a list turns paging off, and a tap on the page area or a picked row turns it on again.
 */
#include "app/files/Calendar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/shell/common/GUI.h"
#include "app/shell/common/Tappable.h"
#include "platform/Alerts.h"
#include "platform/Application.h"

using namespace platform;

namespace {

// The pager: a tap on the page area closes the lists.
using PageScrollView = Tappable<ScrollView>;

// The year and month buttons: each opens its list; the title at the left,
// the list's drop-down mark (the button's picture) at the right.
class ChooserButton : public Button {
public:
    using Button::Button;
    void Describe(PValue::Dict& d) const override {
        Button::Describe(d);
        d["titleAlign"] = "left";
    }
};

std::string Num(int v) {
    return std::to_string(v);
}

const Color kCellBorder = Color::Gray(0.5);

}  // namespace

// setup runs after make_shared has returned because it calls shared_from_this, which needs an
// owning shared_ptr and would throw inside the constructor. A Calendar made without this function
// has null subviews.
std::shared_ptr<Calendar> Calendar::initWithFrame(Rect frame) {
    auto c = std::make_shared<Calendar>(frame);
    c->setup();
    c->SetBackgroundColor(Color::White());
    return c;
}

Calendar::~Calendar() {
    // Detaches the pager from this object before the members go. The check covers a Calendar whose
    // setup never ran, where sview is null.
    if (sview) sview->SetDelegate({});
    mutarry.clear();
}

// Gregorian rule: 2000 and 2024 are leap years, 1900 and 2023 are not.
bool Calendar::isLeapYear(int y) {
    return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0);
}

int Calendar::DaysInMonth(int y, int m) {
    switch (m) {
        case 1:
        case 3:
        case 5:
        case 7:
        case 8:
        case 10:
        case 12:
            return 31;
        case 2:
            return isLeapYear(y) ? 29 : 28;
        // April, June, September and November. A month outside 1 to 12 also ends here and gives
        // 30, so callers check the range themselves.
        default:
            return 30;
    }
}

int Calendar::FirstWeekday(int y, int m) {
    // Zeller's congruence; January and February are months 13 and 14 of the
    // year before. h: 0 Saturday ... 6 Friday.
    if (m < 3) {
        // January 2023 is handled as month 13 of 2022: k = 22 and j = 20 give a sum of 169, h = 1
        // (Sunday), and the result is 0.
        m += 12;
        y -= 1;
    }
    // k is the year within its century, forced to 0 to 99 even for a negative year, and j is the
    // century. For March 2024 they are 24 and 20.
    const int k = ((y % 100) + 100) % 100, j = (y - k) / 100;
    const int h = (1 + 13 * (m + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;
    // Turns h, which starts at Saturday, into a count from Sunday. March 2024 has the sum 146, so
    // h = 6 (Friday) and the result is 5. The grid uses this as the number of blank cells before
    // day 1.
    return ((h + 6) % 7 + 7) % 7;
}

// Stores the numbers as texts so that they share one form with the entries of addMark. Duplicates
// are accepted: Marked stops at the first match, so a repeated day only lengthens the search.
void Calendar::setimage(int y, int m, int d) {
    mutarry.push_back({Num(y), Num(m), Num(d)});
}

bool Calendar::Marked(int y, int m, int d) const {
    for (const auto& e : mutarry) {
        // An entry that is not exactly year, month and day is passed over, so a malformed date
        // marks nothing.
        if (e.size() != 3) continue;
        // Comparing by atoi makes "03" and "3" the same month; a text without leading digits
        // counts as 0.
        if (atoi(e[0].c_str()) == y && atoi(e[1].c_str()) == m && atoi(e[2].c_str()) == d) return true;
    }
    return false;
}

void Calendar::setup() {
    mutarry.clear();
    const time_t now = ::time(nullptr);
    // Today in the phone's time zone. tm_year counts from 1900 and tm_mon from 0, hence the
    // additions. The curr values keep this day for the view's whole life, while year and mouth
    // move with the user.
    struct tm lt {};
    localtime_r(&now, &lt);
    year = curryear = lt.tm_year + 1900;
    mouth = currmouth = lt.tm_mon + 1;
    day = currday = lt.tm_mday;
    for (int y = kFirstYear; y <= kLastYear; ++y) yeararry.push_back(Num(y));
    for (int m = 1; m <= 12; ++m) moutharry.push_back(Num(m));

    const double width = Bounds().width, height = Bounds().height;
    // Seven columns between margins of 20 on both sides: a width of 320 gives 40 per column.
    btnwidth = (width - 40) / 7;
    // Scale factors for the top bar and the cancel button. Both are 1 for the frame that
    // CalendarViewController passes.
    aa = width / kScreenWidth;
    bb = height / (kScreenHeight + 20 - kStatusBarHeight);
    std::weak_ptr<void> self = weak_from_this();

    // The pager first, so that the top bar lies over its upper edge.
    auto pager =
        std::make_shared<PageScrollView>(Rect{0, 70, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight});
    pager->SetOnTap([this] { singleTapAction(); });
    sview = pager;
    // Offsets and content size count in kScreenWidth, while DrawPage places pages by the view's
    // own width. The two agree when the view is exactly as wide as the screen.
    sview->SetContentSize({kPages * kScreenWidth, sview->Bounds().height});
    sview->SetPagingEnabled(true);
    sview->SetShowsHorizontalScrollIndicator(false);
    sview->SetDelegate(std::static_pointer_cast<Calendar>(shared_from_this()));
    AddSubview(sview);

    titleview = std::make_shared<ImageView>(Rect{0, 20 * bb, width, 60 * bb}, "top.png");
    titleview->SetUserInteractionEnabled(true);
    AddSubview(titleview);
    auto topButton = [&](Rect r) {
        auto b = std::make_shared<ChooserButton>(r);
        b->SetBackgroundImage("t.png");
        b->SetTitleColor(Color::White());
        b->SetTitleFont(Font::Bold(15));
        titleview->AddSubview(b);
        return b;
    };
    leftbtn = topButton({50 * aa, 10 * bb, 110 * aa, 40 * bb});
    leftbtn->AddTarget(self, kTouchUpInside, [this](Control&) { clickleft(); });
    rightbtn = topButton({width - 140 * aa, 10 * bb, 90 * aa, 40 * bb});
    rightbtn->AddTarget(self, kTouchUpInside, [this](Control&) { clickright(); });
    SetTitles();

    cancelbtn = std::make_shared<Button>(Rect{0, height - 100, width, 60 * bb});
    cancelbtn->SetTitle(GUI::GUI_TS("Cancel"));
    cancelbtn->SetTitleColor(Color::Black());
    cancelbtn->SetBackgroundColor(Color::Gray(217 / 255.0));
    cancelbtn->SetTitleFont(Font::Bold(15));
    cancelbtn->AddTarget(self, kTouchUpInside, [this](Control&) { clickcancel(); });
    AddSubview(cancelbtn);

    // Page 0 is last December, so the page index of a shown month equals its number and mouth can
    // serve as both. current is set to the same page so that coming to rest there counts as no
    // change.
    sview->SetContentOffset({mouth * kScreenWidth, 0});
    current = mouth;
    reloadCalendar();

    auto list = [&](int tag) {
        auto t = std::make_shared<TableView>(Rect{(kScreenWidth - 200) / 2, 70, 200, kListHeight});
        // NumberOfRows, CellForRow and DidSelectRow serve both lists and tell them apart by this
        // tag.
        t->SetTag(tag);
        t->SetBackgroundColor(Color::Black());
        t->SetCornerRadius(5);
        t->SetRowHeight(kListRowHeight);
        t->SetHidden(true);
        auto me = std::static_pointer_cast<Calendar>(shared_from_this());
        t->SetDataSource(me);
        t->SetDelegate(me);
        t->RegisterCell("myCell", [](const std::string& id) { return std::make_shared<TableViewCell>(id); });
        AddSubview(t);
        return t;
    };
    // The lists are added last, so they lie over the pager and the top bar; they stay hidden until
    // ShowList.
    _tableview1 = list(kYearListTag);
    _tableview2 = list(kMonthListTag);
    const auto at = std::find(yeararry.begin(), yeararry.end(), Num(year));
    // A current year outside kFirstYear to kLastYear has no row and starts at row 0. In 2026 the
    // row is 26.
    rownum = at == yeararry.end() ? 0 : static_cast<int>(at - yeararry.begin());
    rownum2 = mouth - 1;
}

// The year and month buttons' titles: the number in the date format of the
// application's texts ("2026" and "12"; "2026年" and "12月"). The "year" and
// "month" texts are units of a length of time (" years", "个月"), not parts
// of a date; the number alone where the texts have no format.
std::string Calendar::YearTitle(const std::string& year) {
    return DatePart(GUI::GUI_TS("calendar_year"), year);
}

std::string Calendar::MonthTitle(const std::string& month) {
    return DatePart(GUI::GUI_TS("calendar_month"), month);
}

// Puts the number in place of the first "%s" by text search, not by printf, so other percent signs
// in a translation do no harm. The format is taken by value because replace edits it.
std::string Calendar::DatePart(std::string format, const std::string& number) {
    const size_t at = format.find("%s");
    if (at == std::string::npos) return number;
    return format.replace(at, 2, number);
}

void Calendar::SetTitles() {
    leftbtn->SetTitle(YearTitle(Num(year)));
    rightbtn->SetTitle(MonthTitle(Num(mouth)));
}

void Calendar::reloadCalendar() {
    // The old pages leave the pager before the list is cleared; otherwise their views would stay
    // under the new ones. The scroll offset is not touched, so callers that change the month move
    // the pager themselves.
    for (auto& p : pages) p->RemoveFromSuperview();
    pages.clear();
    for (int p = 0; p < kPages; ++p) DrawPage(p);
}

void Calendar::DrawPage(int p) {
    // With year 2026, page 0 is December 2025, page 3 is March 2026 and page 13 is January 2027.
    // The two outer pages let the user drag over the turn of the year.
    const int m = p == 0 ? 12 : p == kPages - 1 ? 1 : p;
    const int y = p == 0 ? year - 1 : p == kPages - 1 ? year + 1 : year;
    const double width = Bounds().width;
    auto page = std::make_shared<View>(Rect{p * width, 60, width, Bounds().height - 60});
    myview = page;
    const int days = DaysInMonth(y, m);
    const int f = FirstWeekday(y, m);

    // The weekdays' names in the language of the application's texts (the
    // phone's preferred language may be another one), Sunday first.
    weekarry.clear();
    for (const char* key : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        weekarry.push_back(GUI::GUI_TS(key));
    const double headY = kScreenWidth == 768 ? 0 : 30;
    for (int i = 0; i < 7; ++i) {
        auto l = std::make_shared<Label>(Rect{20 + i * btnwidth, headY, btnwidth, btnwidth - 5}, weekarry[i]);
        l->SetAlignment(TextAlignment::Center);
        l->SetFont(Font::Bold(15));
        l->SetTextColor(i == 0 || i == 6 ? Color::Red() : Color::Black());
        page->AddSubview(l);
    }

    // Whole weeks needed for the blanks and the days, rounded up. March 2024 has f = 5 and 31
    // days, so 42 / 7 = 6 rows; February 2026 has f = 0 and 28 days, so 34 / 7 = 4 rows.
    const int rows = (f + days + 6) / 7;
    std::weak_ptr<void> self = weak_from_this();
    for (int k = 1; k <= 7 * rows; ++k) {
        const int c = (k - 1) % 7, r = (k - 1) / 7;
        // Subtracting c and r lets neighbouring cells overlap by one point, so their borders fall
        // on each other instead of doubling.
        auto b = std::make_shared<Button>(
            Rect{20 + c * btnwidth - c, 80 + r * (btnwidth - 5) - r, btnwidth, btnwidth - 5});
        // The tag carries the day for btnclicked. With f = 5 the sixth cell is day 1 and gets
        // 3001.
        b->SetTag(kDayTagBase + k - f);
        b->SetBorderWidth(0.5);
        b->SetBorderColor(kCellBorder);
        // Cells before day 1 and after the last day fill up the week. They are disabled and have
        // no title or handler.
        if (k <= f || k > f + days) {
            b->SetBackgroundColor(Color::White());
            b->SetEnabled(false);
        } else {
            const int d = k - f;
            b->SetTitle(Num(d));
            b->SetTitleColor(Color::Black());
            b->SetTitleFont(Font::Bold(12));
            b->AddTarget(self, kTouchUpInside, [this](Control& c2) { btnclicked(c2); });
            const bool marked = Marked(y, m, d);
            // Today gets its own picture when it is marked; unmarked, it looks like any other
            // unmarked day.
            if (y == curryear && m == currmouth && d == currday) {
                if (marked) {
                    b->SetTitleColor(Color::White());
                    b->SetBackgroundImage("当日-有录像.png");
                } else {
                    b->SetBackgroundColor(Color::White());
                }
            } else if (marked) {
                b->SetBackgroundImage("有录像.png");
                b->SetEnabled(true);
            } else {
                b->SetBackgroundColor(Color::White());
            }
        }
        page->AddSubview(b);
    }
    sview->AddSubview(page);
    pages.push_back(page);
}

void Calendar::MoveToPage(int page) {
    sview->SetContentOffset({page * kScreenWidth, 0});
}

void Calendar::DidEndDecelerating(ScrollView& s) {
    // Paging is off while a list is open, so a scroll that ends then does not change the month.
    if (!s.PagingEnabled()) return;
    const double offset = s.ContentOffset().x;
    const double pageWidth = s.Bounds().width;
    // The division cuts off the fraction. A pager without width keeps the current page, which the
    // next line treats as no change.
    const int e = pageWidth > 0 ? static_cast<int>(offset / pageWidth) : current;
    if (e == current) return;
    // Coming to rest on the January page of the next year makes that year the shown one: the pages
    // are redrawn and the pager jumps from 13 to 1, which shows the same month. The branch below
    // does the mirror step from page 0 to 12. rownum may run past the list here; ShowList clamps
    // it.
    if (offset >= (kPages - 1) * kScreenWidth) {
        year += 1;
        mouth = 1;
        rownum += 1;
        rownum2 = 0;
        reloadCalendar();
        MoveToPage(1);
    } else if (offset <= 0) {
        year -= 1;
        mouth = 12;
        rownum -= 1;
        rownum2 = 11;
        reloadCalendar();
        MoveToPage(12);
    } else {
        // The page shown names the month, also after a drag over more
        // than one page.
        mouth = std::clamp(e, 1, 12);
        rownum2 = mouth - 1;
    }
    SetTitles();
    // The spinner goes up before the delegate is told, because the delegate may take it down
    // during that very call. Nothing in this class dismisses it.
    ProgressHud::Shared().Show("", HudMask::Black);
    if (auto d = Delegate()) d->scrollViewDidEndScrollYear(year, mouth);
    // Read again after a possible jump, so that current is the page now shown and not the one
    // where the drag ended.
    current = static_cast<int>(s.ContentOffset().x / kScreenWidth);
}

void Calendar::ShowList(TableView& list, int row) {
    TableView& other = &list == _tableview1.get() ? *_tableview2 : *_tableview1;
    list.SetHidden(false);
    other.SetHidden(true);
    BringSubviewToFront(&list);
    sview->SetPagingEnabled(false);
    // Reload first: the row count and the offset below refer to the list's present content.
    list.ReloadData();
    // The row in the middle of the list; a year outside the list shows the
    // nearest row the list has.
    const int rows = list.NumberOfRows(0);
    if (rows <= 0) return;
    const int r = std::clamp(row, 0, rows - 1);
    // Half of the free height is left above the row: row 26 gives 26 * 35 - 132.5 = 777.5.
    list.SetContentOffset({0, r * kListRowHeight - (kListHeight - kListRowHeight) / 2});
}

void Calendar::clickleft() {
    ShowList(*_tableview1, rownum);
}

void Calendar::clickright() {
    ShowList(*_tableview2, rownum2);
}

// Closes whichever list is open and gives the pager its paging back. Without a list open it
// changes nothing visible.
void Calendar::singleTapAction() {
    _tableview1->SetHidden(true);
    _tableview2->SetHidden(true);
    sview->SetPagingEnabled(true);
    SendSubviewToBack(_tableview1.get());
    SendSubviewToBack(_tableview2.get());
}

int Calendar::NumberOfRows(TableView& t, int) {
    return static_cast<int>(t.Tag() == kYearListTag ? yeararry.size() : moutharry.size());
}

std::shared_ptr<TableViewCell> Calendar::CellForRow(TableView& t, IndexPath p) {
    auto cell = t.DequeueReusableCell("myCell");
    if (!cell) cell = std::make_shared<TableViewCell>("myCell");
    const auto& list = t.Tag() == kYearListTag ? yeararry : moutharry;
    cell->SetBackgroundColor(Color::Black());
    cell->TextLabel()->SetTextColor(Color::White());
    // A row outside the list shows an empty text instead of reading past the vector.
    cell->TextLabel()->SetText(p.row >= 0 && static_cast<size_t>(p.row) < list.size() ? list[p.row] : "");
    return cell;
}

void Calendar::DidSelectRow(TableView& t, IndexPath p) {
    const bool years = t.Tag() == kYearListTag;
    const auto& list = years ? yeararry : moutharry;
    if (p.row < 0 || static_cast<size_t>(p.row) >= list.size()) return;
    sview->SetPagingEnabled(true);
    t.SetHidden(true);
    t.DeselectRow(p, false);
    const std::string& text = list[p.row];
    if (years) {
        leftbtn->SetTitle(YearTitle(text));
        year = atoi(text.c_str());
        rownum = p.row;
        // A new year needs new pages. A month pick only moves the pager, since all months of the
        // year are already drawn.
        reloadCalendar();
    } else {
        rightbtn->SetTitle(MonthTitle(text));
        mouth = atoi(text.c_str());
        rownum2 = p.row;
    }
    MoveToPage(mouth);
    // current is set by hand because this jump is not a drag that ends in DidEndDecelerating.
    current = mouth;
    if (auto d = Delegate()) d->scrollViewDidEndScrollYear(year, mouth);
}

void Calendar::btnclicked(Control& button) {
    const int d = button.Tag() - kDayTagBase;
    // The date is built from the shown year and month plus the tag's day, not from the page that
    // was tapped. A day the shown month lacks, such as 31 while mouth is 2, is dropped.
    if (d > getThisMonthDaysNumber(mouth)) return;
    if (auto del = Delegate()) del->dateClickToSearchWithYear(year, mouth, d);
}

void Calendar::clickcancel() {
    if (auto d = Delegate()) d->CanenderDelegateCancelBtnClicked();
}
