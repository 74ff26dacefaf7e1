// DayPlayback: what both playback screens (RemoteVC, RemoteViewController)
// carry for one day of recordings: the chosen day and its title, a pending
// seek into it, the day's one-minute slots, and the time ruler under a fixed
// cursor (the second under the cursor, the scale, the slots drawn around it,
// the drag that moves the day and the time label a seek reads). It also
// opens the calendar and the record list that choose a day. The screen owns
// the player; this component only builds its requests. Main thread.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/files/CalendarViewController.h"
#include "app/files/DownLoadController.h"
#include "app/playback/MyProgressView.h"
#include "app/playback/PlaybackSource.h"
#include "app/playback/RecordSlots.h"
#include "platform/Views.h"

class AppContext;

class DayPlayback {
public:
    static constexpr int kSecondsPerDay = RecordSlots::kSecondsPerDay;
    struct Day {
        int year = 0, month = 0, day = 0;
    };

    // |context| is the screen's.
    explicit DayPlayback(AppContext& context);

    // ---- the day ----
    // The local date of |now|; no seek.
    void StartOn(time_t now);
    const Day& Chosen() const { return day_; }
    // The chosen day's local midnight.
    time_t Midnight() const;
    // "MM-DD": the title of the first day.
    std::string FirstTitle() const;
    // "M-D": the title of a chosen day.
    std::string ChosenTitle() const;
    // A day picked in the calendar: played from its start.
    void Choose(int year, int month, int day);
    // A record picked in the record list: |dayText| begins "YYYY-MM-DD"; it
    // plays from |second| of that day (held within the day). False, and
    // nothing changed, when the text holds no date.
    bool ChooseRecord(int second, const std::string& dayText);

    // ---- seek ----
    bool SeekPending() const { return seek_.pending; }
    int SeekSecond() const { return seek_.second; }
    // The next playback starts at |second| of the day.
    void SeekTo(int second);
    // The device's play-by-time request for the whole day, from the pending
    // seek's second if any (which it takes). The cursor and the time label
    // go where the device's playback begins: the first recorded second from
    // there on (the player's progress then carries them).
    D264_AVI_FINDINFO TakePlayRequest(int channel, int streamType);
    // The stream the device in use keeps its recordings on: the sub stream
    // (1) of the sports camera, the main stream (0) of every other device.
    int RecordingsStream() const;
    // The day search: the device's minute map of |source|'s channel, or the
    // cloud's media of the day. Answers come to |msgHandle|.
    void SendDaySearch(int msgHandle, const PlaybackSource& source, int lowStream, int timeoutMs) const;
    // The device's minute map of |channel| answered: the busy display goes,
    // and the map becomes the slots (true) or its error shows (false).
    bool TakeDayMap(const SWndMsg& msg, int channel);
    // The cloud's media of the day answered: an error shows; otherwise the
    // media become the slots and, when there are any, |buildRuler| runs,
    // the cursor shows, |play| runs and the busy display goes, else "no
    // recordings" shows for |noItemsMs|.
    void TakeCloudDay(const SWndMsg& msg, int64_t noItemsMs, const std::function<void()>& buildRuler,
                      const std::function<void()>& play);

    // ---- slots ----
    const std::vector<VIDEO_CONTENT>& Slots() const { return *slots_; }
    void SetSlots(std::vector<VIDEO_CONTENT> slots) { *slots_ = std::move(slots); }
    // The last slot with a recording, or -1.
    int LastRecordedSlot() const { return RecordSlots::LastRecordedSlot(*slots_); }
    // The first recorded second of the day at or after |second|, or -1.
    int FirstRecordedSecondFrom(int second) const;

    // ---- the ruler ----
    // Points of the screen width per second of the day at |unit| (0 hours,
    // 1 minutes).
    static double PointsPerSecond(int unit);
    // Whether a touch at |p| (the screen's points) drags the ruler: low on
    // the screen.
    static bool IsRulerTouch(platform::Point p);
    // The ruler's drawing and the time label over the cursor; either may be
    // null.
    void AttachRuler(std::shared_ptr<MyProgressView> ruler, std::shared_ptr<platform::Label> time);
    bool HasRuler() const { return ruler_ != nullptr; }
    const MyProgressView* Ruler() const { return ruler_.get(); }
    const platform::Label* TimeLabel() const { return time_.get(); }
    float Cursor() const { return at_.cursor; }
    void SetCursor(float second) { at_.cursor = second; }
    int Unit() const { return at_.unit; }
    void SetUnit(int unit) { at_.unit = unit; }
    int MiddleSlot() const { return static_cast<int>(at_.middle); }
    int LeftSlot() const { return at_.left; }
    int RightSlot() const { return at_.right; }
    // Finds the slot holding |second| and the slots within half a screen
    // width each way at |unit|.
    void Measure(int unit, float second);
    // Draws the ruler with the day's |second| under the cursor.
    void Draw(int second);
    // Measures and draws at the cursor.
    void ShowCursor();
    // Moves the cursor to |second| and measures there (no drawing).
    void PlaceCursor(int second);
    // A finger moved by |dx| points: the day moves under the cursor, held
    // within the day; the ruler and the label follow.
    void DragBy(double dx);
    // The label shows |second|.
    void ShowTime(int second);
    // The second the label shows (what a seek goes to), else the cursor's.
    int ShownSecond() const;

    // ---- choosing ----
    // The calendar for |cloudType|: |delegate| gets the day, |needPlay|
    // whether the covered screen plays again.
    static std::shared_ptr<CalendarViewController> MakeCalendar(
        std::shared_ptr<CalenderControllerDelegate> delegate, int cloudType,
        std::function<void(bool)> needPlay);
    // The record list of |source|'s device and channel: |chosen| gets the
    // record's second and day text.
    static std::shared_ptr<DownLoadController> MakeRecordList(
        const PlaybackSource& source, std::function<void(int, const std::string&)> chosen);

private:
    struct Seek {
        bool pending = false;
        int second = 0;
    };
    struct RulerState {
        float cursor = 0;  // the second of the day under the cursor
        int unit = 1;      // 0 hours, 1 minutes
        float middle = 0;  // the slot under the cursor
        int left = 0, right = 0;
    };

    AppContext& context_;
    Day day_;
    Seek seek_;
    RulerState at_;
    std::shared_ptr<std::vector<VIDEO_CONTENT>> slots_ = std::make_shared<std::vector<VIDEO_CONTENT>>();
    std::shared_ptr<MyProgressView> ruler_;
    std::shared_ptr<platform::Label> time_;
};
