/*
 * Builds and drives the rows of a download list, together with the list's search, pull views, stop
 * question and progress text. A row is laid out once in its constructor and then recycled: Reuse
 * clears the marks and binds the stop area to the new row, after which ShowMark, ShowRunning or
 * ShowShare reveals what that row needs. Those three change only some of the marks, so they rely
 * on Reuse having run first. The free functions keep no state and work on the views and values
 * handed to them.
 */
#include "app/playback/DownloadRows.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/shell/common/GUI.h"
#include "platform/Application.h"

using namespace platform;

// ---- row ----

DownloadRowCell::DownloadRowCell(const std::string& reuseIdentifier, const DownloadRowLook& look,
                                 std::shared_ptr<View> indicatorView)
    : TableViewCell(reuseIdentifier) {
    imgV = std::make_shared<ImageView>(look.picture, look.placeholder);
    titleLab = std::make_shared<Label>(look.title);
    titleLab->SetFont(Font::System(look.titleFont));
    detailLab = std::make_shared<Label>(look.detail);
    detailLab->SetFont(Font::System(look.detailFont));
    indicator = std::move(indicatorView);
    // With the default tops, ring (7 + 36/2), mark (10 + 30/2) and stop area (5 + 40/2) all centre
    // on y = 25. Ring and percentage also share the x centre 288, which puts the number in the
    // middle of the ring.
    indicator->SetFrame({270, look.ringTop, 36, 36});
    indicator->SetHidden(true);
    // Null when the list passes another kind of view; ring and indicator otherwise point at the
    // same object, so hiding the indicator hides the ring.
    ring = std::dynamic_pointer_cast<RingProgressView>(indicator);
    waitBtn = std::make_shared<ImageView>(Rect{275, look.markTop, 30, 30});
    waitBtn->SetHidden(true);
    percentLab = std::make_shared<Label>(Rect{kStopAreaX, look.markTop, 30, 30});
    percentLab->SetFont(Font::System(look.detailFont));
    percentLab->SetAlignment(TextAlignment::Center);
    percentLab->SetBackgroundColor(Color::Clear());
    percentLab->SetHidden(true);
    selectBtn = std::make_shared<Button>(Rect{kStopAreaX, look.stopTop, 40, 40});
    selectBtn->SetBackgroundColor(Color::Clear());
    selectBtn->SetHidden(true);
    // The order is the stacking order: the stop area comes last so that it lies over the marks and
    // gets their taps.
    for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{
             imgV, titleLab, detailLab, indicator, waitBtn, percentLab, selectBtn})
        AddSubview(v);
}

// Prepares a recycled cell. The handler receives the tapped control, whose tag is the row set
// here.
void DownloadRowCell::Reuse(int row, const std::weak_ptr<void>& owner, std::function<void(Control&)> onStop) {
    indicator->SetHidden(true);
    percentLab->SetHidden(true);
    waitBtn->SetHidden(true);
    // The area a tap on which stops the running download lies over that row only.
    selectBtn->SetHidden(true);
    selectBtn->SetTag(row);
    // Taking the owner's earlier target off first keeps one tap from also running handlers left
    // from the rows this cell showed before.
    selectBtn->RemoveTargets(owner.lock().get());
    selectBtn->AddTarget(owner, kTouchUpInside, std::move(onStop));
}

void DownloadRowCell::ShowMark(const std::string& image) {
    waitBtn->SetImage(image);
    waitBtn->SetHidden(false);
}

void DownloadRowCell::ShowRunning() {
    // An indicator of another kind has no progress to reset; it is just made visible below.
    if (ring) {
        ring->SetBackgroundColor(Color::White());
        ring->SetProgressColor(Color::RGB(16, 119, 234));
        ring->SetProgress(0);
    }
    indicator->SetHidden(false);
    percentLab->SetText("0");
    percentLab->SetHidden(false);
    waitBtn->SetHidden(true);
    selectBtn->SetHidden(false);
}

// Leaves the indicator and the mark as they are, so they stay hidden after Reuse.
void DownloadRowCell::ShowShare(const std::string& percent) {
    percentLab->SetText(percent);
    percentLab->SetHidden(false);
    selectBtn->SetHidden(false);
}

// ---- list ----

namespace DownloadRows {

std::shared_ptr<View> WhitePage() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    return v;
}

D264_AVI_FINDINFO DayFind(int y, int m, int d, int fileType) {
    D264_AVI_FINDINFO find;
    // Zeroes the fields that are not set below; the struct must stay plain data for this to be
    // valid.
    memset(&find, 0, sizeof find);
    find.nChannelN0 = 0;
    find.nFileType = fileType;
    find.startTime = SDateTimeFields{y, m, d, 0, 0, 0};
    // The last second of the day, so the span runs from 00:00:00 to 23:59:59 of the same date.
    find.endTime = SDateTimeFields{y, m, d, 23, 59, 59};
    return find;
}

void AddPullViews(TableView& table, double width, std::shared_ptr<RefreshHeadView>& header,
                  std::shared_ptr<FootView>& footer, std::weak_ptr<RefreshHeadDelegate> headerDelegate,
                  std::weak_ptr<FootViewDelegate> footerDelegate) {
    // The caller keeps both pointers, so repeated calls add nothing; a view that exists also keeps
    // its old width and delegate.
    if (!header) {
        // Sixty points high at y = -60, the header ends just where the first row begins and shows
        // only when the table is pulled down.
        header = std::make_shared<RefreshHeadView>(Rect{0, -60, width, 60});
        header->setDelegate(std::move(headerDelegate));
        table.AddSubview(header);
    }
    if (!footer) {
        footer = std::make_shared<FootView>();
        footer->setDelegate(std::move(footerDelegate));
        table.AddSubview(footer);
    }
}

std::string LocalTimeText(time_t t) {
    struct tm lt {};
    localtime_r(&t, &lt);
    // The text takes 19 characters and the terminator for a four-digit year.
    char b[32];
    strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &lt);
    return b;
}

void AskToStop(const char* questionKey, std::shared_ptr<AlertViewDelegate> delegate, int tag) {
    auto alert =
        std::make_shared<AlertView>(GUI::GUI_TS("warm prompt"), GUI::GUI_TS(questionKey), std::move(delegate),
                                    GUI::GUI_TS("OK"), std::vector<std::string>{GUI::GUI_TS("Cancel")});
    // The tag lets a delegate that serves several alerts tell which question was answered.
    alert->SetTag(tag);
    alert->Show();
}

void ShowProgress(RingProgressView* ring, Label* percent, int total, int done) {
    // Without a total there is nothing to divide by, and the views keep what they showed.
    if (total == 0) return;
    const float f = static_cast<float>(done) / static_cast<float>(total);
    if (ring) ring->SetProgress(f, true);
    // The fraction is cut, not rounded: 199 of 200 gives 99. Only the text is capped: 12 of 10
    // reads 100 while the ring is handed 1.2.
    if (percent) percent->SetText(std::to_string(f > 1 ? 100 : static_cast<int>(f * 100)));
}

bool StoredLocally(const std::vector<std::map<std::string, std::string>>& entries, const std::string& day,
                   const std::string& begin) {
    for (const auto& entry : entries) {
        // Works on a copy, so the entry keeps its file form: "14_05_09" is compared as "14:05:09".
        // Both keys must be present, because at() throws for a missing one.
        std::string name = entry.at("name");
        std::replace(name.begin(), name.end(), '_', ':');
        if (entry.at("date") == day && name == begin) return true;
    }
    return false;
}

}  // namespace DownloadRows
