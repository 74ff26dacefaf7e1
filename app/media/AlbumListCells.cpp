/*
 * Lays out three kinds of table row from the screen width and turns a tap on a cloud photo into a
 * notification. The tapped picture walks up the view tree to its row, and the row posts the
 * picture's tag. The constructor sets no tags on these pictures, so they must be set before a tap
 * can tell one photo from another.
 */
#include "app/media/AlbumListCells.h"

#include "platform/Application.h"
#include "platform/Notifications.h"

using namespace platform;

namespace {

// A picture of a cloud photo row: a tap on it goes to its row.
class TappablePicture : public ImageView {
public:
    explicit TappablePicture(Rect frame) : ImageView(frame) { SetUserInteractionEnabled(true); }
    void Tap(Point) override {
        // Holds the picture while the observers of the post run, since one of them may drop its
        // row.
        auto keep = shared_from_this();
        for (View* s = Superview(); s; s = s->Superview())
            if (auto* row = dynamic_cast<showPhotoCell*>(s)) return row->photoTapped(*this);
    }
};

}  // namespace

showPhotoCell::showPhotoCell(const std::string& reuseIdentifier) : TableViewCell(reuseIdentifier) {
    // Leaves two gaps of 5 points: at a width of 320, w is about 103.3 and h 77.5, and the third
    // picture ends at the screen's edge.
    const float w = (static_cast<float>(kScreenWidth) - 10) / 3, h = 0.75f * w;
    oneimage = std::make_shared<TappablePicture>(Rect{0, 5, w, h});
    twoimage = std::make_shared<TappablePicture>(Rect{w + 5.0, 5, w, h});
    threeimage = std::make_shared<TappablePicture>(Rect{2.0 * w + 10, 5, w, h});
    for (auto& v : {oneimage, twoimage, threeimage}) AddSubview(v);
}

void showPhotoCell::photoTapped(View& view) {
    NotificationCenter::Default().Post(kClickOnePicture, std::any(std::to_string(view.Tag())));
}

Video_Cell::Video_Cell(const std::string& reuseIdentifier) : TableViewCell(reuseIdentifier) {
    v_select = std::make_shared<Video_Btn>(Rect{kScreenWidth - 50, 10, 34, 34});
    btn = std::make_shared<Button>(Rect{kScreenWidth - 65, 2, 50, 50});
    btn->SetTag(100);
    imgV = std::make_shared<ImageView>(Rect{12, 12, 26, 26}, "share_normal.png");
    imgV->SetTag(btn->Tag() + 100);
    btn->AddSubview(imgV);
    AddSubview(v_select);
    // Added after v_select, whose frame lies wholly inside this button's.
    AddSubview(btn);
}

PhotoTableViewCell::PhotoTableViewCell(const std::string& reuseIdentifier) : TableViewCell(reuseIdentifier) {
    // s scales sizes drawn for a width of 320, and t is the line's height: a width of 640 gives s
    // = 2 and t = 360.
    const float s = static_cast<float>(kScreenWidth) / 320, t = static_cast<float>(kScreenWidth) * 180 / 320;
    image = std::make_shared<ImageView>(Rect{kScreenWidth - 170.0 * s - 10, 20.0 * s, 170.0 * s, 140.0 * s});
    title = std::make_shared<Label>(Rect{kScreenWidth - 170.0 * s - 100, 10, 90, 80});
    title->SetNumberOfLines(3);
    auto line = std::make_shared<View>(Rect{40, 0, 2, t});
    line->SetBackgroundColor(Color::Gray(0.85));
    Scimage = std::make_shared<ImageView>(Rect{25, t / 2.0 - 15, 30, 30}, "010.png");
    AddSubview(line);
    AddSubview(Scimage);
    AddSubview(title);
    AddSubview(image);
}
