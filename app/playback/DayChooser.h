// DayChooser: how a playback screen chooses the day it plays: in the
// calendar (the day plays from its start) or in the record list (the day of
// the record, from its second). Either choice puts the day's title on the
// date button and has the screen search the day. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/files/CalendarViewController.h"
#include "app/playback/DayPlayback.h"
#include "app/playback/PlaybackNavBar.h"
#include "app/playback/PlaybackSource.h"
#include "platform/Controllers.h"

class DayChooser {
public:
    // |day| and |nav| outlive this; |search| runs after each choice.
    DayChooser(DayPlayback& day, PlaybackNavBar& nav, std::function<void()> search)
        : day_(day), nav_(nav), search_(std::move(search)) {}

    void ChooseDay(int year, int month, int day);
    // |dayText| begins "YYYY-MM-DD"; a text without a date changes nothing.
    void ChooseRecord(int second, const std::string& dayText);

    // The calendar of |cloudType|: |delegate| gets the day; |needPlay| hears,
    // while |owner| lives, whether the covered screen plays again.
    static std::shared_ptr<platform::ViewController> Calendar(
        std::weak_ptr<void> owner, std::shared_ptr<CalenderControllerDelegate> delegate, int cloudType,
        std::function<void(bool)> needPlay);
    // The record list of |source|'s device and channel; a record picked is
    // chosen while |owner| lives.
    std::shared_ptr<platform::ViewController> RecordList(std::weak_ptr<void> owner,
                                                         const PlaybackSource& source);

private:
    DayPlayback& day_;
    PlaybackNavBar& nav_;
    std::function<void()> search_;
};
