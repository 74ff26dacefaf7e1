// RemoteFileStrip: the sports camera playback's list of the day's record
// files and the strip of their thumbnails (RemoteThumbnail, pictures fetched
// from the camera into Documents/PressImage). The file search runs in pages
// of 64 from the day's start, each page from one second after the last
// file's end; the strip shows the list once the last page came. It keeps
// which file is shown and follows the player's progress from file to file.
// The screen hears of the strip's moves through Hooks. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/files/RemoteThumbnail.h"
#include "app/playback/DayPlayback.h"

class AppContext;

class RemoteFileStrip {
public:
    static constexpr int kFilePage = 64;
    static constexpr int kFileTimeoutMs = 10000;
    static constexpr size_t kStripMaxFiles = 2047;
    static constexpr int kThumbBuffer = 30000;
    static constexpr int kThumbTimeoutMs = 2000;
    static constexpr size_t kThumbRequestMax = 511;

    struct Hooks {
        std::function<void()> scrollBegan;       // the strip started moving
        std::function<void(int start)> settled;  // it settled on the file starting at |start|
        std::function<void(int start)> tapped;   // a file's picture was tapped
        std::function<void(int start)> play;     // a file's play button was tapped
    };

    // The camera |devID|'s channel |channel|; answers come to the handle |msgHandle| gives.
    // |context| is the screen's.
    RemoteFileStrip(AppContext& context, std::string devID, int channel, std::function<int()> msgHandle);

    // Builds the strip at |frame| in |parent|, once; it acts while |owner|
    // (the screen holding this) lives.
    void Build(std::weak_ptr<void> owner, platform::View& parent, platform::Rect frame, Hooks hooks);
    bool Built() const { return view_ != nullptr; }
    // A new day: no files, an empty strip, the first file shown.
    void Clear();
    // A new search of the same day's files.
    void Restart() { files_ = std::make_shared<ThumbnailList>(); }
    // The file search of |day| from its start.
    void Search(const DayPlayback::Day& day);
    // A page of the file search: the next page is asked for, or the strip
    // shows the list and the first ten thumbnails are asked for.
    void OnFileList(const DayPlayback::Day& day, const SWndMsg& msg);
    // The thumbnail of file |index| is asked for unless it is cached;
    // |count| is the window reported with it.
    void Fetch(int index, int count);
    // A thumbnail arrived.
    void OnPicture(int index);
    // The camera's request for the thumbnail of |picName|; empty when it
    // would pass 511 bytes.
    static std::string ThumbRequest(const std::string& picName);

    // ---- the file shown ----
    int ShowIndex() const { return showIndex_; }
    void SetShowIndex(int index) { showIndex_ = index; }
    // The start of the file the strip settled on.
    int ScrollSecond() const { return scrollSecond_; }
    // The file in the strip's middle (the shown file without a strip).
    int SelectedIndex() const;
    void ShowPlayButton(int index, bool show);
    // The strip moves to the first file starting at or after |second|.
    void MoveToSecond(int second);
    // The player reached |second| of the day: the file covering it is shown.
    void Follow(int second);

    const ThumbnailList& Files() const { return *files_; }
    // The strip's list, set once the last page came.
    const ThumbnailList* StripFiles() const { return shown_.get(); }
    const RemoteThumbnail* View() const { return view_.get(); }

private:
    void SearchFrom(const SDK_SYSTEM_TIME& t, const DayPlayback::Day& day);
    bool Covers(int index, int t) const;

    AppContext& context_;
    std::string devID_;
    int channel_;
    std::function<int()> msg_;
    std::shared_ptr<ThumbnailList> files_ = std::make_shared<ThumbnailList>();
    std::shared_ptr<ThumbnailList> shown_;
    std::shared_ptr<RemoteThumbnail> view_;
    int showIndex_ = 0;
    int scrollSecond_ = 0;
    int64_t searchBegin_ = 0, searchEnd_ = 0;
};
