// The movie player of the phone's media framework, as the help video uses
// it: a file decoded with libavformat and libavcodec, its pictures turned
// into RGBA with libswscale and shown in the player's video view at the
// file's pace on the platform clock (a manual clock in tests moves the
// video). Play starts or resumes, pause holds the current picture; when the
// last picture has been shown the player stops and posts
// kMPMoviePlayerPlaybackDidFinishNotification (object: the player's
// shared_ptr), and a later play starts from the beginning. A file that
// cannot be opened or decoded shows nothing and finishes at the first play.
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Controllers.h"
#include "platform/VideoView.h"

namespace platform {

extern const char* const kMPMoviePlayerPlaybackDidFinishNotification;

enum class MovieControlStyle { None, Embedded, Fullscreen };

class MoviePlayerController : public std::enable_shared_from_this<MoviePlayerController> {
public:
    static std::shared_ptr<MoviePlayerController> WithContentPath(std::string path);
    ~MoviePlayerController();
    MoviePlayerController(const MoviePlayerController&) = delete;
    MoviePlayerController& operator=(const MoviePlayerController&) = delete;

    const std::string& ContentPath() const { return path_; }
    // The view the pictures go to.
    const std::shared_ptr<VideoView>& GetView() const { return view_; }
    MovieControlStyle ControlStyle() const { return style_; }
    void SetControlStyle(MovieControlStyle s) { style_ = s; }

    void Play();
    void Pause();
    bool IsPlaying() const { return playing_; }
    // Pictures shown since the player was made.
    uint64_t FramesShown() const { return shown_; }
    // Presentation time of the picture shown last, in milliseconds.
    int64_t CurrentTimeMs() const { return currentMs_; }

private:
    struct Decoder;
    explicit MoviePlayerController(std::string path);
    // Schedules the next picture (decoding it first) or the finish.
    void ScheduleNext();
    void Finish();

    std::string path_;
    std::shared_ptr<VideoView> view_;
    MovieControlStyle style_ = MovieControlStyle::Embedded;
    std::unique_ptr<Decoder> decoder_;
    bool playing_ = false;
    bool atEnd_ = false;
    int64_t anchorClockMs_ = 0;  // platform clock when anchorMediaMs_ was due
    int64_t anchorMediaMs_ = 0;
    int64_t currentMs_ = 0;
    int64_t positionMs_ = 0;   // where a resumed play goes on
    bool hasPending_ = false;  // a decoded picture waits to be shown
    int64_t pendingMs_ = 0;
    uint64_t generation_ = 0;
    uint64_t shown_ = 0;
};

// The full-screen movie player screen: a movie player whose video view
// fills the screen's view. It keeps what the presenting screen set (source
// type, repeat mode) for whoever looks at it; a Done button (tag
// kDoneButtonTag) dismisses it. Every player screen made in this process is
// kept in a record: the path it was made for, in order. Main thread.
class MoviePlayerViewController : public ViewController {
public:
    static constexpr int kSourceUnknown = 0, kSourceFile = 1, kSourceStreaming = 2;
    static constexpr int kRepeatNone = 0, kRepeatOne = 1;
    static constexpr int kDoneButtonTag = 9001;

    explicit MoviePlayerViewController(std::string path);
    const std::shared_ptr<MoviePlayerController>& MoviePlayer() const { return player_; }
    int movieSourceType = kSourceUnknown;
    int repeatMode = kRepeatNone;

    void LoadView() override;
    // Paths of every player screen made so far.
    static std::vector<std::string>& Record();

private:
    std::shared_ptr<MoviePlayerController> player_;
};

// Presents |player| over |from| (presentMoviePlayerViewControllerAnimated:).
bool PresentMoviePlayerViewController(ViewController& from,
                                      std::shared_ptr<MoviePlayerViewController> player);

}  // namespace platform
