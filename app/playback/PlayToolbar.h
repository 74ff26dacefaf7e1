// Small building blocks of the playback and download screens: the player
// toolbar (five buttons that report each press to a delegate and show the
// state the owner gives them, with a seconds counter while a clip records)
// and the video row in its two layouts. The download queue entry lives in
// DownLoadInfo.h. Main thread.
#pragma once

#include <memory>

#include "app/files/DownLoadInfo.h"
#include "platform/RunLoop.h"
#include "platform/TableView.h"
#include "platform/Views.h"

class PlayToolbarDelegate {
public:
    virtual ~PlayToolbarDelegate() = default;
    // |tag|: 1 sound, 2 snapshot, 3 pause/play, 4 clip recording, 5 definition.
    virtual void toolbarFunctionSelected(int /*tag*/) {}
};

class PlayToolbar : public platform::View {
public:
    static constexpr double kButtonSize = 38;

    // Builds the background and the five buttons with equal gaps.
    explicit PlayToolbar(platform::Rect frame);
    ~PlayToolbar() override;
    const char* Kind() const override { return "PlayToolbar"; }

    // Sends the button's tag to the delegate.
    void toolBtnclick(platform::Control& button);
    // Shows a new state: function 1 sound, 3 pause, 4 recording, 5
    // definition (0 HD, 1 SD, other fluent); 2 and others change nothing.
    void setUpdate(int function, int result);
    // One tick of the recording timer.
    void recordTime();

    // Who hears the presses (not owned).
    void setDelegate(std::weak_ptr<PlayToolbarDelegate> d) { delegate = std::move(d); }

private:
    friend class PlayToolbarProbe;

    void stopTimer();

    std::shared_ptr<platform::ImageView> ImgV;
    std::shared_ptr<platform::Button> voice, capture, pouseBtn, record, clearBtn;
    std::weak_ptr<PlayToolbarDelegate> delegate;  // not owned
    int timecutRecord = 0;
    std::shared_ptr<platform::Timer> time;
};

// A table row with a picture and a three-line title: the time-line layout
// (a vertical line with a marker) or the plain one.
class VideoTableViewCell : public platform::TableViewCell {
public:
    // The time-line layout.
    explicit VideoTableViewCell(const std::string& reuseIdentifier);
    // The plain layout.
    static std::shared_ptr<VideoTableViewCell> initWithFrame(platform::Rect frame);
    const char* Kind() const override { return "VideoTableViewCell"; }

    // The row's parts, for the list to fill.
    const std::shared_ptr<platform::ImageView>& Picture() const { return image; }
    const std::shared_ptr<platform::Label>& Title() const { return title; }
    // The time-line marker, null in the plain layout.
    const std::shared_ptr<platform::ImageView>& Marker() const { return Scimage; }

private:
    struct Plain {};
    VideoTableViewCell(Plain, platform::Rect frame);

    std::shared_ptr<platform::ImageView> image;
    std::shared_ptr<platform::Label> title;
    std::shared_ptr<platform::ImageView> Scimage;  // the time-line marker (time-line layout only)
};
