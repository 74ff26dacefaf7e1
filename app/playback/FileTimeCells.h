// Two list rows of device files with download progress: FileTableCell (a
// file's picture, its times and size, and a progress ring whose centre shows
// the download, waiting or done picture or the percentage) and
// TimeTableCell (a time span to download, with the same ring). Both are
// 70 points high. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/files/DownloadCells.h"
#include "platform/TableView.h"

class FileTableCell : public platform::TableViewCell {
public:
    static constexpr double kHeight = 70;
    static constexpr double kIconSize = 50;

    explicit FileTableCell(const std::string& reuseIdentifier = "");

    // The row's height and its picture view.
    void create();
    std::shared_ptr<platform::ImageView> ZV_imageView() const { return zvImageView_; }
    // Parts, built on first use.
    std::shared_ptr<platform::Label> startTime();
    std::shared_ptr<platform::Label> endTime();
    std::shared_ptr<platform::Label> fileSize();
    std::shared_ptr<DownloadRing> progressView();
    void setStartTime(std::shared_ptr<platform::Label> l) { startTime_ = std::move(l); }
    void setEndTime(std::shared_ptr<platform::Label> l) { endTime_ = std::move(l); }
    void setFileSize(std::shared_ptr<platform::Label> l) { fileSize_ = std::move(l); }
    void setProgressView(std::shared_ptr<DownloadRing> v) { progressView_ = std::move(v); }

    // Nothing for no picture; otherwise the picture view shows it.
    void setImage(const std::optional<std::string>& name);
    const std::string& image() const { return image_; }
    // Hands |p| (0-1) to the ring.
    void setProgress(double p);
    void resetDownloadState() { centralViewByName("downloadImg.png"); }
    void resetWaitState() { centralViewByName("waitImage.png"); }
    void resetDoneState() { centralViewByName("doneImage.png"); }
    // Clear ring, the named picture in the centre at two thirds of the picture view.
    void centralViewByName(const std::string& name);

private:
    std::shared_ptr<platform::ImageView> zvImageView_;
    std::shared_ptr<platform::Label> startTime_, endTime_, fileSize_;
    std::shared_ptr<DownloadRing> progressView_;
    std::string image_;
};

class TimeTableCell : public platform::TableViewCell {
public:
    static constexpr double kHeight = 70;
    static constexpr double kIconSize = 50;

    // Writes sample times into the two lines; the list replaces them.
    explicit TimeTableCell(const std::string& reuseIdentifier = "");

    void create();
    std::shared_ptr<platform::ImageView> imageView() const { return imageView_; }
    std::shared_ptr<platform::Label> startTime();
    std::shared_ptr<platform::Label> endTime();
    std::shared_ptr<DownloadRing> progressView();
    void setStartTime(std::shared_ptr<platform::Label> l) { startTime_ = std::move(l); }
    void setEndTime(std::shared_ptr<platform::Label> l) { endTime_ = std::move(l); }
    void setProgressView(std::shared_ptr<DownloadRing> v) { progressView_ = std::move(v); }

    // Nothing for no picture; otherwise the picture view shows it.
    void setImage(const std::optional<std::string>& name);
    const std::string& image() const { return image_; }

private:
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::Label> startTime_, endTime_;
    std::shared_ptr<DownloadRing> progressView_;
    std::string image_;
};
