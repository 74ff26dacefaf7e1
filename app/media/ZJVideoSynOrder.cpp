// The synthesis screen's clip order mode: one tile per clip in a row over a
// dimmed overlay; a tile dragged between others takes that place, a tile
// dropped on the trash removes its clip from the joiner at once, and the
// OK button commits the order to the joiner and rebuilds the timeline.
#include <algorithm>
#include <cmath>

#include "app/media/ZJVideoSynVC.h"
#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/AssetImage.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {

constexpr double kW = kScreenWidth;
// Everything vertical in this mode derives from this height: with kH = 600 the trash centre is at
// 200, the strip top at 314 and the tile row at 320.
constexpr double kH = kScreenHeight + 20 - kStatusBarHeight;
constexpr double kTileW = 70, kTileH = 50;
constexpr double kStripTop = kH * 0.5 + 14;
constexpr double kTrashY = kH / 2 - 100;  // centre y of the trash image

// Looks only at the tile's top edge; its x plays no part. With kH = 600 the band runs from 175 to
// 225, both ends included.
bool InDeleteBand(const Rect& tile) {
    return tile.y >= kTrashY - 25 && tile.y <= kTrashY + 25;
}

bool Inside(const Rect& r, Point p) {
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

}  // namespace

// Slots are 90 apart and tiles 70 wide, so slot 0 covers x 10 to 80 and slot 1 covers 100 to 170.
// The gap of 20 holds the separator line.
Rect ZJVideoSynVC::SlotFrame(int j) {
    return {10 + 90.0 * j, kH * 0.5 + 20, kTileW, kTileH};
}

double ZJVideoSynVC::RowY() const {
    return kH * 0.5 + 20;
}

std::shared_ptr<const Image> ZJVideoSynVC::getImageWithURL(const std::string& path, double seconds) {
    // The generator's time scale is 5: the time in fifths of a second.
    const double fifths = std::isfinite(seconds) ? std::round(seconds * 5) / 5 : 0;
    std::optional<Image> picture = CopyImageAtTime(path, fifths, false);
    if (!picture) return nullptr;
    return std::make_shared<const Image>(std::move(*picture));
}

// Appends to DragArr and LineArr, so both must be empty on entry: the drag code uses one index for
// VideoPathArr, DragArr and LineArr.
void ZJVideoSynVC::creatImage() {
    const size_t clips = VideoPathArr.size();
    DregScroll->SetBackgroundColor(Color::RGB(240, 241, 244, 0.7));
    DregScroll->SetScrollEnabled(true);
    DregScroll->SetShowsHorizontalScrollIndicator(false);
    // Four clips give kW + 200. The extra 50 per clip is also the furthest offset the automatic
    // scrolling in ImgPanGestureHappened goes to.
    DregScroll->SetContentSize({clips < 4 ? kW : kW + 50.0 * static_cast<double>(clips), 0});
    std::weak_ptr<ZJVideoSynVC> weak = Self();
    for (size_t i = 0; i < clips; i++) {
        // Every clip gets a tile, so that tiles and paths keep one index; a
        // clip of unknown length shows the placeholder.
        auto item = std::make_shared<AvPlayerItem>(VideoPathArr[i]);
        std::shared_ptr<const Image> picture;
        if (item->Duration().IsValid()) {
            const MediaTime d = item->Duration();
            // Half the length, so the tile shows a picture from the middle of the clip.
            picture = getImageWithURL(VideoPathArr[i], static_cast<double>(d.value / d.timescale) * 0.5);
        }
        const Rect slot = SlotFrame(static_cast<int>(i));
        auto tile = std::make_shared<ClipTileView>(slot);
        tile->SetBackgroundColor(Color::RGB(255, 165, 0));
        tile->SetTag(static_cast<int>(i));
        auto pic = std::make_shared<PictureView>(Rect{0, 0, kTileW, kTileH}, picture ? "" : "02-2.png");
        pic->SetPicture(picture);
        tile->AddSubview(pic);
        // The screen holds the tile and the tile holds this handler, so the handler refers to the
        // screen weakly.
        tile->AddPanGesture(std::make_shared<PanGestureRecognizer>([weak](PanGestureRecognizer& r) {
            if (auto s = weak.lock()) s->ImgPanGestureHappened(r);
        }));
        DregScroll->AddSubview(tile);
        DragArr.push_back(tile);
        auto line =
            std::make_shared<ImageView>(Rect{slot.x + kTileW + 8, RowY(), 5, kTileH}, "ImageLine.png");
        line->SetTag(static_cast<int>(i));
        DregScroll->AddSubview(line);
        LineArr.push_back(line);
    }
    imageView = std::make_shared<ImageView>(Rect{kW / 2 - 25, kTrashY - 25, 50, 50}, "VideoEditorDelete.png");
    imageView->SetHidden(true);
    // The trash belongs to the screen's view, not to DregScroll, so it stays in place while the
    // row scrolls.
    GetView()->AddSubview(imageView);
    DregScroll->SetHidden(true);
}

// Enters the order mode: both players pause and the tile row, trash and OK button replace the
// preview strip. Does nothing while isSavePath is set.
void ZJVideoSynVC::longPressToDo() {
    if (isSavePath) return;
    KIV_MediaPause(handel, 1, 0);
    if (Musicplay) Musicplay->Pause();
    DregScroll->SetHidden(false);
    imageView->SetHidden(false);
    SaveButton->SetHidden(false);
    _previewTool->SetHidden(true);
    _previewTool->Scroller().SetHidden(true);
}

// Leaves the order mode without committing. An order already changed by dragging stays in
// VideoPathArr, but the joiner hears of it only through btnSaveClicked.
void ZJVideoSynVC::handleSingleTap() {
    KIV_MediaPause(handel, 0, 0);
    if (Musicplay && Musicplay->IsPlaying()) Musicplay->Pause();
    DregScroll->SetHidden(true);
    imageView->SetHidden(true);
    SaveButton->SetHidden(true);
    _previewTool->SetHidden(false);
    _previewTool->Pointer().SetHidden(false);
    _previewTool->Scroller().SetHidden(false);
}

void ZJVideoSynVC::btnSaveClicked() {
    if (VideoPathArr.empty()) {
        Close();
        return;
    }
    ProgressHud::Shared().Show("", HudMask::Black);
    // Each clip is sent with its index as its new position, from the front: an order of B, A, C
    // sends B with 0, A with 1 and C with 2.
    for (size_t i = 0; i < VideoPathArr.size(); i++)
        KIV_FormateMp4_MoveFile(hFile, VideoPathArr[i].c_str(), static_cast<int>(i));
    if (Musicplay) Musicplay->Play();
    TimeLab->SetText(timeFormatted(0) + "/" + timeFormatted(0));
    CrearALLView();
    ProgressHud::Shared().Dismiss();
}

// Puts each tile into the slot of its index in DragArr. Separator lines are not moved here; after
// a mere reorder they already stand in the right gaps.
void ZJVideoSynVC::LayOutTiles(bool retag) {
    for (size_t i = 0; i < DragArr.size(); i++) {
        DragArr[i]->SetFrame(SlotFrame(static_cast<int>(i)));
        if (retag) DragArr[i]->SetTag(static_cast<int>(i));
    }
}

void ZJVideoSynVC::ImgPanGestureHappened(PanGestureRecognizer& r) {
    View* v = r.GetView();
    if (!v) return;
    auto it = std::find_if(DragArr.begin(), DragArr.end(), [v](const auto& d) { return d.get() == v; });
    if (it == DragArr.end()) return;
    // A copy of the pointer, because the drop code erases from or replaces DragArr while it still
    // uses the tile.
    std::shared_ptr<ClipTileView> tile = *it;
    // Stays valid for the whole drag: DragArr and VideoPathArr change only when the tile is
    // dropped.
    const int t = static_cast<int>(it - DragArr.begin());
    const int clips = static_cast<int>(DragArr.size());
    // Moves the tile's top left corner to the finger. A finger 30 points inside a tile at x = 100
    // moves it to 130; after that the offset inside the tile is 0 until the finger moves again.
    auto follow = [&] {
        const Point in = r.LocationInView(*tile);
        Rect f = tile->Frame();
        f.x += in.x;
        f.y += in.y;
        tile->SetFrame(f);
    };
    switch (r.State()) {
        case GestureState::Began:
            DregScroll->SetContentOffset({0, 0});
            imageView->SetHidden(false);
            // An arrangement of an earlier drag holds this very tile: every
            // drag starts without one.
            Array.clear();
            break;
        case GestureState::Changed: {
            follow();
            const Rect f = tile->Frame();
            const double ox = DregScroll->ContentOffset().x;
            if (clips >= 4) {
                if (f.x + kTileW == std::floor(ox + kW)) {
                    number++;
                    // Each step scrolls 40 points, limited to 50 per clip. With four clips the
                    // limit is 200, so steps 5 and 6 both end at 200.
                    const double to = number * 40 > clips * 50 ? clips * 50.0 : number * 40.0;
                    DregScroll->SetContentOffset({to, 0}, true);
                }
                if (f.x - DregScroll->ContentOffset().x < 10) {
                    if (number > 0) number--;
                    DregScroll->SetContentOffset({number * 40.0, 0}, true);
                }
            }
            if (InDeleteBand(f)) {
                imageView->SetImage("Delesle.png");
            } else if (f.y < kStripTop) {
                imageView->SetImage("VideoEditorDelete.png");
                // PathTwoArr and others are built side by side without the dragged clip, so equal
                // indices mean the same clip. VideoPathArr itself stays untouched, which lets a
                // drop without a place change nothing.
                PathTwoArr.clear();
                std::vector<std::shared_ptr<ClipTileView>> others;
                for (int i = 0; i < clips; i++) {
                    if (i == t) continue;
                    PathTwoArr.push_back(VideoPathArr[static_cast<size_t>(i)]);
                    others.push_back(DragArr[static_cast<size_t>(i)]);
                }
                // Closes the gap the dragged tile left and undoes the shift of the previous step,
                // so shifts never add up.
                for (size_t j = 0; j < others.size(); j++)
                    others[j]->SetFrame(SlotFrame(static_cast<int>(j)));
                // The bottom left corner picks the tile to push aside, so the dragged tile can
                // hover above the row and still reach it.
                const Point corner{f.x, f.y + kTileH};
                for (size_t k = 0; k < others.size(); k++) {
                    if (!Inside(others[k]->Frame(), corner)) continue;
                    // Array is filled only when the corner hits a tile. A drag that never touches
                    // another one leaves it empty, and the drop then finds no place.
                    Array = others;
                    for (size_t j = k; j < others.size(); j++) {
                        Rect o = others[j]->Frame();
                        // Opens room for the dragged tile. With tiles at 10, 100 and 190 and a hit
                        // on the second, they end at 10, 183 and 273, leaving 80 to 183 free.
                        o.x += 83;
                        others[j]->SetFrame(o);
                        others[j]->SetTag(static_cast<int>(j));
                    }
                    break;
                }
            }
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled: {
            follow();
            const Rect f = tile->Frame();
            const double R = RowY();
            const bool inRow = f.y + kTileH > R && f.y + kTileH < R + kTileH;
            if (InDeleteBand(f)) {
                // Copied before the erase below, since the joiner is told the path only
                // afterwards.
                const std::string path = VideoPathArr[static_cast<size_t>(t)];
                tile->RemoveFromSuperview();
                LineArr[static_cast<size_t>(t)]->RemoveFromSuperview();
                // All three lists lose the same index, which keeps tiles, lines and paths matched.
                DragArr.erase(DragArr.begin() + t);
                LineArr.erase(LineArr.begin() + t);
                VideoPathArr.erase(VideoPathArr.begin() + t);
                Array.clear();
                LayOutTiles(true);
                for (size_t i = 0; i < LineArr.size(); i++) {
                    Rect l = LineArr[i]->Frame();
                    // Needs the tiles already laid out: each line is placed 78 from its tile's
                    // left edge, the same spot creatImage uses.
                    l.x = DragArr[i]->Frame().x + 78;
                    LineArr[i]->SetFrame(l);
                }
                imageView->SetImage("VideoEditorDelete.png");
                KIV_FormateMp4_RemoveFile(hFile, path.c_str());
                TimeLab->SetText(timeFormatted(0) + "/" + timeFormatted(0));
                if (puseBtn) puseBtn->SetHidden(true);
                if (!VideoPathArr.empty())
                    CrearALLView();
                else
                    Close();
                return;
            }
            // The place is an index into the order without the dragged clip; -1 means none. With
            // kH = 600 the tile's top must lie above 270 and at most 314.
            int place = -1;
            if (f.y <= kStripTop && f.y + kTileH >= R && inRow) {
                const int m = static_cast<int>(Array.size());
                if (m == 1) {
                    const Rect o = Array[0]->Frame();
                    if (f.x > o.x + kTileW)
                        place = 1;
                    else if (f.x < o.x)
                        place = 0;
                } else if (m >= 2) {
                    // Tiles are compared where the last drag step left them. With 10, 183 and 273,
                    // a left edge at 120 lies past 80 and before 183, so the place is 1. A pushed
                    // first tile stands at 93, so an edge at 50 gives 0.
                    if (f.x < Array[0]->Frame().x) place = 0;
                    if (f.x > Array[static_cast<size_t>(m - 1)]->Frame().x + kTileW) place = m;
                    for (int j = 0; j + 1 < m && place < 0; j++) {
                        const double right = Array[static_cast<size_t>(j)]->Frame().x + kTileW;
                        if (f.x > right && f.x < Array[static_cast<size_t>(j + 1)]->Frame().x) place = j + 1;
                    }
                }
            }
            // A drop that matches no place (onto a tile, or outside the row)
            // leaves the order as it was.
            if (place >= 0 && PathTwoArr.size() == Array.size()) {
                // Taken before VideoPathArr is overwritten. Dragging D of A, B, C, D to place 1
                // turns A, B, C into A, D, B, C, and the same insert on DragArr keeps both lists
                // matched.
                const std::string dragged = VideoPathArr[static_cast<size_t>(t)];
                VideoPathArr = PathTwoArr;
                VideoPathArr.insert(VideoPathArr.begin() + place, dragged);
                DragArr = Array;
                DragArr.insert(DragArr.begin() + place, tile);
            }
            // Runs for a drop without a place too, bringing the dragged tile and any pushed tiles
            // back to their slots.
            LayOutTiles(true);
            Array.clear();
            number = 0;
            break;
        }
        default:
            break;
    }
}
