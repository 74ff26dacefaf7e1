/*
 * Takes a chosen day through a fixed sequence: DayPlayback stores it, the date button's title is
 * read back from there, and the search callback runs last, so it already finds the new day. The
 * calendar and record list get callbacks that go quiet once the screen is gone.
 */
#include "app/playback/DayChooser.h"

void DayChooser::ChooseDay(int year, int month, int day) {
    day_.Choose(year, month, day);
    nav_.SetDateTitle(day_.ChosenTitle());
    if (search_) search_();
}

void DayChooser::ChooseRecord(int second, const std::string& dayText) {
    if (!day_.ChooseRecord(second, dayText)) return;
    nav_.SetDateTitle(day_.ChosenTitle());
    if (search_) search_();
}

std::shared_ptr<platform::ViewController> DayChooser::Calendar(
    std::weak_ptr<void> owner, std::shared_ptr<CalenderControllerDelegate> delegate, int cloudType,
    std::function<void(bool)> needPlay) {
    return DayPlayback::MakeCalendar(std::move(delegate), cloudType,
                                     [owner = std::move(owner), needPlay = std::move(needPlay)](bool b) {
                                         if (owner.lock() && needPlay) needPlay(b);
                                     });
}

std::shared_ptr<platform::ViewController> DayChooser::RecordList(std::weak_ptr<void> owner,
                                                                 const PlaybackSource& source) {
    // The callback holds a plain pointer to this object, so |owner| must be whatever keeps this
    // DayChooser alive.
    return DayPlayback::MakeRecordList(source,
                                       [this, owner = std::move(owner)](int second, const std::string& text) {
                                           if (owner.lock()) ChooseRecord(second, text);
                                       });
}
