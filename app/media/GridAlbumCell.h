// The rows of the local album: a grid row of square tiles for pictures and
// recorded videos, and the list row of an original video. The rows lay
// themselves out from the screen width when they are made; the album fills
// in pictures, texts and marks and receives the tile callbacks. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/LongPress.h"
#include "platform/PictureView.h"
#include "platform/TableView.h"
#include "platform/Views.h"

// Tiles per grid row: 10 on a tablet, otherwise 4.
int GridTilesPerRow();

// One tile: its own picture (a file's picture or a video's thumbnail, else
// a named placeholder) with a selection mark, a video mark, a time and a
// style label over it.
class GridImageView : public platform::PictureView, public platform::LongPressTarget {
public:
    explicit GridImageView(platform::Rect frame);
    const char* Kind() const override { return "GridImageView"; }
    // The selection mark, the video mark, the time and the style label.
    platform::ImageView& SelectMark() { return *selectImgView; }
    const platform::ImageView& SelectMark() const { return *selectImgView; }
    platform::ImageView& PlayMark() { return *playImgView; }
    const platform::ImageView& PlayMark() const { return *playImgView; }
    platform::Label& TimeLabel() { return *timeLabel; }
    const platform::Label& TimeLabel() const { return *timeLabel; }
    platform::Label& StyleLabel() { return *style; }
    const platform::Label& StyleLabel() const { return *style; }

    // The picture file being read for the tile; a late picture of another
    // file is not shown.
    const std::string& LoadingPath() const { return loadingPath; }
    void SetLoadingPath(std::string path) { loadingPath = std::move(path); }

    // A one-finger tap and the beginning of a long press go to the row.
    void Tap(platform::Point p) override;
    void LongPressBegan(platform::Point p) override;

private:
    std::shared_ptr<platform::ImageView> selectImgView;
    std::shared_ptr<platform::ImageView> playImgView;
    std::shared_ptr<platform::Label> timeLabel;
    std::shared_ptr<platform::Label> style;
    std::string loadingPath;
};

class GridAlbumCell : public platform::TableViewCell {
public:
    explicit GridAlbumCell(const std::string& reuseIdentifier);
    const char* Kind() const override { return "GridAlbumCell"; }

    // The day and row the tiles stand for.
    void SetPosition(int32_t section, int32_t row) {
        sectionNum = section;
        rowNum = row;
    }
    // Called with (section, row, tile index) on a tap of a tile.
    void SetTapBlock(std::function<void(int, int, int)> b) { imageTapBlockCallBack = std::move(b); }
    // Called with (section, row, tile index, tile) when a long press begins.
    void SetLongPressBlock(std::function<void(int, int, int, GridImageView&)> b) {
        imageLongPressBlockCallBack = std::move(b);
    }
    // The row's tiles in order; tile k has the tag 1000 + k.
    const std::vector<std::shared_ptr<GridImageView>>& Tiles() const { return imageArray; }

    void singleTapAction(GridImageView& tile);
    void longPressAction(GridImageView& tile);
    // Taps outside the tiles select nothing.
    void Tap(platform::Point) override {}

private:
    int32_t sectionNum = 0;
    int32_t rowNum = 0;
    std::function<void(int, int, int)> imageTapBlockCallBack;
    std::function<void(int, int, int, GridImageView&)> imageLongPressBlockCallBack;
    std::vector<std::shared_ptr<GridImageView>> imageArray;
};

class OriginalVideoTableViewCell : public platform::TableViewCell {
public:
    explicit OriginalVideoTableViewCell(const std::string& reuseIdentifier);
    const char* Kind() const override { return "OriginalVideoTableViewCell"; }
    // The thumbnail, the choice mark, the file name and the detail line.
    const platform::ImageView& Thumbnail() const { return *thumbnailImg; }
    platform::ImageView& ChooseMark() { return *chooseImg; }
    const platform::ImageView& ChooseMark() const { return *chooseImg; }
    platform::Label& FileName() { return *labFilename; }
    const platform::Label& FileName() const { return *labFilename; }
    platform::Label& Detail() { return *labDetail; }
    const platform::Label& Detail() const { return *labDetail; }

private:
    std::shared_ptr<platform::ImageView> thumbnailImg;
    std::shared_ptr<platform::ImageView> chooseImg;
    std::shared_ptr<platform::Label> labFilename;
    std::shared_ptr<platform::Label> labDetail;
};
