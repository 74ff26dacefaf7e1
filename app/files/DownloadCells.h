// The row of the record download list: the file's picture, its times, kind
// and size, a download button and a progress ring whose centre shows the
// waiting or done picture or the percentage. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/RingProgress.h"
#include "platform/TableView.h"

// A progress ring with a replaceable central view, a tint (the colour of
// its arc; clear hides it), a block called with each new progress, a block
// called when it is tapped, and filling on touch (kept off by the list).
class DownloadRing : public platform::RingProgressView {
public:
    explicit DownloadRing(platform::Rect frame);
    const char* Kind() const override { return "RingProgress"; }

    std::shared_ptr<platform::View> centralView() const { return central_; }
    // Replaces the central view (null removes it).
    void setCentralView(std::shared_ptr<platform::View> v);
    platform::Color tintColor() const { return ProgressColor(); }
    void setTintColor(platform::Color c);
    // Hides the arc and shows the picture |name|, |side| points square, in
    // the centre.
    void showPicture(const std::string& name, double side);
    // Moves to |p| (clamped to 0-1) and calls the progress block.
    void setProgress(double p);
    void setFillOnTouch(bool on) { fillOnTouch_ = on; }
    void setProgressChangedBlock(std::function<void(DownloadRing&, double)> fn) {
        progressChangedBlock_ = std::move(fn);
    }
    // Null: a tap goes to the ring itself.
    void setTapBlock(std::function<void(DownloadRing&)> fn) { tapBlock_ = std::move(fn); }

    void Tap(platform::Point p) override;

private:
    friend class DownloadRingProbe;

    std::shared_ptr<platform::View> central_;
    bool fillOnTouch_ = false;
    std::function<void(DownloadRing&, double)> progressChangedBlock_;
    std::function<void(DownloadRing&)> tapBlock_;
};

class SecondDownLoadCell : public platform::TableViewCell {
public:
    static constexpr double kHeight = 70;
    static constexpr double kIconSize = 50;

    explicit SecondDownLoadCell(const std::string& reuseIdentifier);

    // Builds the holder of the progress display when it is missing.
    void create();
    // Parts, built on first use.
    std::shared_ptr<platform::Button> btn();
    std::shared_ptr<platform::Button> chooseAllBtn();
    std::shared_ptr<platform::View> rollView();
    std::shared_ptr<platform::Label> beginLabel();
    std::shared_ptr<platform::Label> endLabel();
    std::shared_ptr<platform::Label> handleVideo();
    std::shared_ptr<platform::Label> fileContent();
    std::shared_ptr<platform::Button> downloadBtn();
    std::shared_ptr<DownloadRing> progressView();
    std::shared_ptr<platform::ImageView> ZV_imageView() const { return zvImageView_; }

    // Nothing for no picture; otherwise the progress holder shows it.
    void setImage(const std::optional<std::string>& name);
    void setProgress(double p);
    void resetDownloadState() {}
    void resetWaitState() { centralViewByName("waitDownload.png"); }
    void resetDoneState() { centralViewByName("doneImage.png"); }
    // Clear ring, the named picture in the centre at two thirds of the holder.
    void centralViewByName(const std::string& name);
    // The block the ring calls with each new progress.
    static void ProgressChanged(DownloadRing& ring, double p);

private:
    std::shared_ptr<platform::ImageView> zvImageView_;
    std::shared_ptr<platform::Button> btn_, chooseAllBtn_, downloadBtn_;
    std::shared_ptr<platform::View> rollView_;
    std::shared_ptr<platform::Label> beginLabel_, endLabel_, handleVideo_, fileContent_;
    std::shared_ptr<DownloadRing> progressView_;
};
