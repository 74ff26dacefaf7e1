/*
 * Builds the album's rows and passes touches on tiles to the album's callbacks. A tile finds its
 * GridAlbumCell through the view tree, and the row adds its section and row numbers to the index
 * read from the tile's tag. SetPosition therefore has to be called whenever a row is given another
 * place, or the callbacks report the old one.
 */
#include "app/media/GridAlbumCell.h"

#include <cmath>

#include "platform/Application.h"
#include "platform/Device.h"

using namespace platform;

int GridTilesPerRow() {
    return CurrentUserInterfaceIdiom() == UserInterfaceIdiom::Pad ? 10 : 4;
}

namespace {

// Starts at the parent and gives null for a tile that is in no row, so its touches are then
// dropped.
GridAlbumCell* RowOf(View* v) {
    for (View* s = v ? v->Superview() : nullptr; s; s = s->Superview())
        if (auto* c = dynamic_cast<GridAlbumCell*>(s)) return c;
    return nullptr;
}

}  // namespace

GridImageView::GridImageView(Rect frame) : PictureView(frame) {
    const double w = frame.width, h = frame.height;
    selectImgView = std::make_shared<ImageView>(Rect{w - 20, 2, 18, 18});
    playImgView = std::make_shared<ImageView>(Rect{0, 0, 30, 30}, "video_bg.png");
    // Half the width serves for both coordinates, which centres the mark because the row makes its
    // tiles square.
    playImgView->SetCenter({w / 2, w / 2});
    timeLabel = std::make_shared<Label>(Rect{0, 0, w / 2, 20});
    // Fills the right half of the tile's bottom 20 points.
    timeLabel->SetCenter({0.75 * w, h - 10});
    timeLabel->SetAlignment(TextAlignment::Center);
    timeLabel->SetFont(Font::System(12));
    timeLabel->SetTextColor(Color::White());
    style = std::make_shared<Label>(Rect{0, 0, 50, 20});
    style->SetFont(Font::System(12));
    style->SetTextColor(Color::White());
    for (auto v : std::vector<std::shared_ptr<View>>{selectImgView, playImgView, timeLabel, style})
        AddSubview(v);
}

void GridImageView::Tap(Point) {
    // Keeps the tile alive through the callback, which may rebuild the table that owns it.
    auto keep = shared_from_this();
    if (GridAlbumCell* row = RowOf(this)) row->singleTapAction(*this);
}

void GridImageView::LongPressBegan(Point) {
    auto keep = shared_from_this();
    if (GridAlbumCell* row = RowOf(this)) row->longPressAction(*this);
}

GridAlbumCell::GridAlbumCell(const std::string& reuseIdentifier) : TableViewCell(reuseIdentifier) {
    const int n = GridTilesPerRow();
    // Shares the width among n tiles and n + 1 gaps of one point: 320 points and 4 tiles give e =
    // 78.75, with the first tile starting at 1 and the last ending at 319.
    const float e = (static_cast<float>(kScreenWidth) - static_cast<float>(n) - 1) / static_cast<float>(n);
    for (int k = 0; k < n; k++) {
        auto tile = std::make_shared<GridImageView>(Rect{0, 0, e, e});
        tile->SelectMark().SetHidden(true);
        tile->PlayMark().SetHidden(true);
        tile->SelectMark().SetTag(10001);
        tile->PlayMark().SetTag(10002);
        tile->SetCenter({e / 2.0 + (e + 1.0) * k + 1, e / 2.0});
        // The tap and long press handlers subtract 1000 to get the index back, so tag 1002 is tile
        // 2; the tag must not be reused for anything else.
        tile->SetTag(1000 + k);
        tile->SetUserInteractionEnabled(true);
        AddSubview(tile);
        imageArray.push_back(tile);
    }
}

void GridAlbumCell::singleTapAction(GridImageView& tile) {
    if (imageTapBlockCallBack) imageTapBlockCallBack(sectionNum, rowNum, tile.Tag() - 1000);
}

void GridAlbumCell::longPressAction(GridImageView& tile) {
    if (imageLongPressBlockCallBack) imageLongPressBlockCallBack(sectionNum, rowNum, tile.Tag() - 1000, tile);
}

OriginalVideoTableViewCell::OriginalVideoTableViewCell(const std::string& reuseIdentifier)
    : TableViewCell(reuseIdentifier) {
    // The thumbnail's side comes from the height at construction and is not updated here later;
    // with the fallback of 44 it ends at 54 and the labels start at 64.
    double h = std::floor(Frame().height);
    if (h <= 0) h = 44;  // a row's height before its table places it
    thumbnailImg = std::make_shared<ImageView>(Rect{10, 10, h, h}, "climber.png");
    labFilename = std::make_shared<Label>(Rect{thumbnailImg->Frame().MaxX() + 10, 10, 280, 20});
    labDetail = std::make_shared<Label>(Rect{thumbnailImg->Frame().MaxX() + 10, 35, 280, 20});
    labDetail->SetFont(Font::System(12));
    labDetail->SetTextColor(Color::Gray(0.5));
    chooseImg = std::make_shared<ImageView>(Rect{kScreenWidth - 50, 15, 40, 40}, "orignal_unchoose.png");
    for (auto v : std::vector<std::shared_ptr<View>>{thumbnailImg, labFilename, labDetail, chooseImg})
        AddSubview(v);
}
