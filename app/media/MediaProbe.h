// Read-only looks at the media screens for tests: each probe reads what its
// screen keeps (what was handed over, what the SDK and the files gave) and
// hands out its views for reading only; tests act on a screen through its
// views, found again in the screen's view tree, and through the SDK's
// answers. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/media/PandScrollerVC.h"
#include "app/media/PandVViewController.h"
#include "app/media/VideoEditVC.h"
#include "app/media/ZJVideoSynVC.h"

class VideoSynProbe {
public:
    explicit VideoSynProbe(const ZJVideoSynVC& screen) : s_(screen) {}

    // The file the opener asked for, and its completion as handed over.
    const std::string& Output() const { return s_.videoPath; }
    const std::function<void(int)>& Completion() const { return s_.VideoSysBlock; }
    // The clips in their present order (the order mode changes it).
    const std::vector<std::string>& Clips() const { return s_.VideoPathArr; }
    // The joiner's handle; 0 when none is open.
    int Joiner() const { return s_.hFile; }
    bool Saving() const { return s_.isSavePath; }
    bool Cancelling() const { return s_.isCancelNow; }
    bool Playing() const { return s_.isPlayNow; }
    // The preview reached its end and plays again from the start when resumed.
    bool RepeatPlay() const { return s_.isRepeatPlay; }
    // 0 while a finger is on the strip, 1 when it left, 2 when the strip rests.
    int TouchOperation() const { return s_._curTouchOperation; }
    float TotalSeconds() const { return s_.totalSeconds; }
    // Strip points per second.
    float WidthPerSecond() const { return s_._widthWithSecond; }
    // The music player of the chosen music, if any.
    std::shared_ptr<const platform::AvAudioPlayer> Music() const { return s_.Musicplay; }
    // The chosen music's file (one at most).
    const std::vector<std::string>& ChosenMusic() const { return s_.SaveMp3; }

    const MyNavigationBar& NavBar() const { return *s_.navBar; }
    const OpenGLView& Video() const { return *s_.gView; }
    // The tap area over the video.
    const platform::View& VideoTap() const { return *s_.gViewTap; }
    const platform::Label& TimeLabel() const { return *s_.TimeLab; }
    const platform::Button& PlayButton() const { return *s_.puseBtn; }
    const ThumbnailPreviewdreag& Strip() const { return *s_._previewTool; }
    // The music and filter tabs and the line under the chosen one.
    const platform::SegmentedControl& Tabs() const { return *s_.Segment; }
    const platform::View& TabLine() const { return *s_._bgLine; }
    const platform::ScrollView& MusicPanel() const { return *s_.MusicScroll; }
    const platform::ScrollView& FilterPanel() const { return *s_.AfilterScroll; }
    // The music panel's buttons.
    size_t MusicButtons() const { return s_.SaveBtn.size(); }
    const platform::Button& MusicButton(size_t i) const { return *s_.SaveBtn.at(i); }
    // The order mode: its overlay, its OK button and the clip tiles in order.
    const platform::ScrollView& OrderPanel() const { return *s_.DregScroll; }
    const platform::Button& OrderDone() const { return *s_.SaveButton; }
    size_t Tiles() const { return s_.DragArr.size(); }
    const ClipTileView& Tile(size_t i) const { return *s_.DragArr.at(i); }

private:
    const ZJVideoSynVC& s_;
};

class VideoEditProbe {
public:
    explicit VideoEditProbe(const VideoEditVC& screen) : s_(screen) {}

    // The clip the opener handed over.
    const std::string& Path() const { return s_.videoPath; }
    bool Playing() const { return s_.isPlay; }
    float TotalSeconds() const { return s_.totalSeconds; }
    // Strip points per second.
    float WidthPerSecond() const { return s_._widthWithSecond; }
    // 0 while a finger is on the strip, 2 when the strip rests.
    int TouchOperation() const { return s_._curTouchOperation; }
    // The chosen span's times, and whether playback loops in it.
    float SpanStart() const { return s_._pStartTime; }
    float SpanEnd() const { return s_._pEndTime; }
    bool LoopsSpan() const { return s_._ifNeedSeekTime; }
    // The player and the position timer; null once stopped.
    const platform::AvPlayer* Player() const { return s_.player.get(); }
    const platform::Timer* Timer() const { return s_._timer.get(); }

    const MyNavigationBar& NavBar() const { return *s_.navBar; }
    const ThumbnailPreviewTool& Strip() const { return *s_._previewTool; }
    // The spans on the strip, in the order they were made.
    std::vector<std::shared_ptr<const CutView>> Spans() const {
        return {s_.arrayCut.begin(), s_.arrayCut.end()};
    }
    const platform::Label& TimeLabel() const { return *s_.TimeLab; }
    // The tap area over the video and the pause mark on it.
    const platform::View& VideoArea() const { return *s_.playBG; }
    const platform::ImageView& PauseMark() const { return *s_.puseBtn; }
    // The cut, confirm, delete and save buttons.
    const platform::Button& CutButton() const { return *s_.btnCut; }
    const platform::Button& ConfirmButton() const { return *s_.Determinbut; }
    const platform::Button& DeleteButton() const { return *s_.DeleteBut; }
    const platform::Button& SaveButton() const { return *s_.SaveBut; }

private:
    const VideoEditVC& s_;
};

class AlbumProbe {
public:
    explicit AlbumProbe(const PandVViewController& screen) : s_(screen) {}

    // The names listed: pictures (by day, flattened), recorded videos as
    // listed, original videos by row.
    const std::vector<std::string>& PictureNames() const { return s_.allPhotoLastName; }
    const std::vector<std::string>& VideoNames() const { return s_.videoName; }
    const std::vector<std::string>& OriginalNames() const { return s_.originalVideoName; }
    // The pictures' names and paths by day, newest day first.
    const std::vector<std::vector<std::string>>& PictureNamesByDay() const { return s_.photoLastname; }
    const std::vector<std::vector<std::string>>& PicturePathsByDay() const { return s_.imageArray; }
    // The recorded videos' thumbnails by day.
    const std::vector<std::vector<std::shared_ptr<PandVViewController::VideoThumb>>>& VideoThumbs() const {
        return s_.videoImgArray;
    }
    // The chosen items of each page (decimal indexes, in the order of
    // choosing) and the picture page's choice: 0 none, 1 all, 2 some.
    const std::vector<std::string>& ChosenPictures() const { return s_.selectPhotoarry; }
    const std::vector<std::string>& ChosenVideos() const { return s_.selectvideoarry; }
    const std::vector<std::string>& ChosenOriginals() const { return s_.selectOriginal; }
    int PictureChoice() const { return s_.photoselectState; }
    bool Editing() const { return s_.isEdit; }
    int TilesPerRow() const { return s_.cellImageNum; }
    double VideoTableBottomInset() const { return s_.videoTableBottomInset; }
    // The paths last handed to the trimming or synthesis screen.
    const std::vector<std::string>& HandedOn() const { return s_.delectArr; }

    const platform::SegmentedControl& Tabs() const { return *s_.Segment; }
    const platform::View& PageMarker() const { return *s_.pageMarker; }
    const PageView& Pages() const { return *s_.bigScroll; }
    const platform::Button& GuideButton() const { return *s_.guideButton; }
    const platform::Button& GuideReadButton() const { return *s_.guideReadButton; }
    const platform::TableView& PhotoTable() const { return *s_.photoTable; }
    const platform::TableView& VideoTable() const { return *s_.videoTable; }
    const platform::TableView& OriginalTable() const { return *s_.originalTable; }
    // The selection mode's bars of the picture and the video pages.
    const platform::View& PictureBar() const { return *s_._control; }
    const platform::View& VideoBar() const { return *s_._vediocontrol; }

private:
    const PandVViewController& s_;
};

class GuideProbe {
public:
    explicit GuideProbe(const PandScrollerVC& screen) : s_(screen) {}

    // The pages, and the page built last.
    const PageView& Pages() const { return *s_.sv; }
    const platform::ImageView& LastPage() const { return *s_.imageView; }

private:
    const PandScrollerVC& s_;
};

class HudProbe {
public:
    explicit HudProbe(const ZJProgressHUD& hud) : h_(hud) {}

    // The dark rounded box in the middle, its text and its cancel button.
    const platform::View& Toast() const { return *h_.toast; }
    const platform::Label& Text() const { return *h_.StringLab; }
    const platform::Button& CancelButton() const { return *h_.CancleBut; }
    // The animation keys the spinner turns by.
    const std::vector<std::string>& SpinnerKeys() const { return h_.rotateView->animationKeys; }

private:
    const ZJProgressHUD& h_;
};
