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
    std::shared_ptr<platform::ImageView> selectImgView;
    std::shared_ptr<platform::ImageView> playImgView;
    std::shared_ptr<platform::Label> timeLabel;
    std::shared_ptr<platform::Label> style;

    // The picture file being read for the tile; a late picture of another
    // file is not shown.
    std::string loadingPath;

    // A one-finger tap and the beginning of a long press go to the row.
    void Tap(platform::Point p) override;
    void LongPressBegan(platform::Point p) override;
};

class GridAlbumCell : public platform::TableViewCell {
public:
    explicit GridAlbumCell(const std::string& reuseIdentifier);
    const char* Kind() const override { return "GridAlbumCell"; }

    int32_t sectionNum = 0;
    int32_t rowNum = 0;
    // (section, row, tile index)
    std::function<void(int, int, int)> imageTapBlockCallBack;
    // (section, row, tile index, tile)
    std::function<void(int, int, int, GridImageView&)> imageLongPressBlockCallBack;
    // The row's tiles in order; tile k has the tag 1000 + k.
    std::vector<std::shared_ptr<GridImageView>> imageArray;

    void singleTapAction(GridImageView& tile);
    void longPressAction(GridImageView& tile);
    // Taps outside the tiles select nothing.
    void Tap(platform::Point) override {}
};

class OriginalVideoTableViewCell : public platform::TableViewCell {
public:
    explicit OriginalVideoTableViewCell(const std::string& reuseIdentifier);
    const char* Kind() const override { return "OriginalVideoTableViewCell"; }
    std::shared_ptr<platform::ImageView> thumbnailImg;
    std::shared_ptr<platform::ImageView> chooseImg;
    std::shared_ptr<platform::Label> labFilename;
    std::shared_ptr<platform::Label> labDetail;
};
