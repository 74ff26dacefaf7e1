// A read-only look at the burst and time-lapse group screen for tests: it
// reads what the screen keeps (the group handed over, the previews in play,
// the slideshow's place and speed, the packing) and hands out its views for
// reading only; tests act on the screen through its views, found again in
// the screen's view tree, and through the SDK's answers. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/sports/burst/PaperImageViewController.h"

class PaperImageProbe {
public:
    explicit PaperImageProbe(const PaperImageViewController& screen) : s_(screen) {}

    // ---- what the opener handed over ----
    const std::vector<std::shared_ptr<RecordInfo>>& Pictures() const { return s_.dataArray; }
    int FileNumber() const { return s_.fileNumber; }
    // 2 burst, 3 time-lapse.
    int PhotoType() const { return s_.photoType; }

    // ---- slideshow ----
    // A preview path per picture, "check_off.png" where none.
    const std::vector<std::string>& Images() const { return s_.imageArray; }
    // The picture under the strip's frame.
    int64_t Index() const { return s_.index; }
    // Points the strip moves a tick.
    float Speed() const { return s_.speed; }
    double CellWidth() const { return s_.cellWidth; }
    // A thumbnail was tapped and the strip has not moved on since.
    bool StripTapped() const { return s_.ifSelected; }
    // The slideshow's timer while it plays; null while paused.
    const platform::Timer* Timer() const { return s_.timer.get(); }

    // ---- packing ----
    // The encoder's handle while packing; 0 otherwise.
    int Encoder() const { return s_.saveHandle; }
    // The picture whose download the packing awaits; -1 for none.
    int AwaitedDownload() const { return s_.awaited_; }

    // ---- views, for reading ----
    const platform::ImageView& BigImage() const { return *s_.bigImageView; }
    const platform::Button& PlayButton() const { return *s_.playOrPauseButton; }
    const platform::CollectionView& Strip() const { return *s_.smallImagesCollectionView; }
    const platform::Label& Title() const { return *s_.titleLabel; }
    const platform::Button& BackButton() const { return *s_.backButton; }
    // Speed, 0..1.
    const platform::Slider& SpeedSlider() const { return *s_.slider; }
    const platform::Button& PackButton() const { return *s_.packButton; }

private:
    const PaperImageViewController& s_;
};
