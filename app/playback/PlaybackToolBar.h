// PlaybackToolBar: the tools of a playback screen: a bar under the video
// (sound, snapshot, play, record and, for a device's recordings, the record
// list) and the same tools but the list in a full-screen bar inside the
// video, transparent until shown. The screen gives the actions and sets
// what the buttons show. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Views.h"

class PlaybackToolBar {
public:
    struct Actions {
        std::function<void()> play, sound, fullScreenSound, snapshot, record, recordList;
    };
    struct Look {
        std::string soundImage = "audio_disable_normal.png";
        std::string fullScreenSoundImage = "audio_disable_normal.png";
        double deviceCentreY = 30;  // the buttons' centre in the bar with the record list
    };
    static constexpr double kHeight = 60;

    // Builds the bar at |frame| in |parent| and the full-screen bar in
    // |video|; with |recordList| the bar holds the record list's button. The
    // actions run while |owner| lives.
    void Build(std::weak_ptr<void> owner, platform::View& parent, platform::Rect frame, platform::View& video,
               bool recordList, const Look& look, const Actions& actions);

    void SetPlayImage(const std::string& image);
    // An empty |fullScreen| leaves the full-screen button as it is.
    void SetSoundImages(const std::string& bar, const std::string& fullScreen);
    void SetRecordImage(const std::string& image);
    void SetRecordTitle(const std::string& title);

    const platform::View& Bar() const { return *bar_; }
    platform::View& FullScreen() { return *full_; }
    const platform::View& FullScreen() const { return *full_; }
    const platform::Button& Play() const { return *play_; }
    const platform::Button& Sound() const { return *sound_; }
    const platform::Button& Snapshot() const { return *snapshot_; }
    const platform::Button& Record() const { return *record_; }
    // Null without the record list.
    const platform::Button* RecordList() const { return list_.get(); }
    const platform::Button& FullScreenPlay() const { return *playF_; }
    const platform::Button& FullScreenSound() const { return *soundF_; }
    const platform::Button& FullScreenRecord() const { return *recordF_; }

    // Adds |path| to the property list |file| of captured files (an array).
    static void ListCapture(const std::string& file, const std::string& path);

private:
    std::shared_ptr<platform::View> bar_, full_;
    std::shared_ptr<platform::Button> play_, sound_, snapshot_, record_, list_;
    std::shared_ptr<platform::Button> playF_, soundF_, snapshotF_, recordF_;
};
