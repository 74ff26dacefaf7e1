/*
 * Turns the cloud's album and video lists into values and shows them in a table row, a collection
 * cell and a tile. The cloud_media functions parse the replies and read single values, giving an
 * empty text, 0 or -1 for what is missing or malformed, so the views can set their labels without
 * further checks. The views build their subviews once and refill them in refreshWithDictionary;
 * the two video views then run Place again, because the counters' widths depend on their texts.
 * Taps on the video views travel from a TapImageView through a callback to a delegate held weakly.
 */
#include "app/albums/UploadCells.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/records/DeviceRecords.h"
#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ImageWithColor.h"
#include "app/shell/common/XValue.h"
#include "platform/Application.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace cloud_media {

// The result has two kinds of emptiness. nullopt means the reply is no JSON object or its message
// is not "success"; an empty vector means the request succeeded but brought no readable list.
// Callers can tell a failure from an empty album this way.
std::optional<std::vector<PValue>> ParseListReply(const char* reply) {
    const std::optional<PValue> dict = XValue::ToDictionary(reply);
    if (!dict || dict->type() != PValue::Type::Dict) return std::nullopt;
    const PValue* message = dict->Find("message");
    if (!message || message->type() != PValue::Type::String || message->Bytes() != "success")
        return std::nullopt;
    std::vector<PValue> out;
    const PValue* data = dict->Find("data");
    if (!data || data->type() != PValue::Type::String) return out;
    // "data" is a text that itself contains JSON, so it is parsed a second time, and this time an
    // array is expected.
    std::optional<PValue> list = XValue::ToDictionary(data->Bytes().c_str());
    if (!list || list->type() != PValue::Type::Array) return out;
    out = list->AsArray();
    return out;
}

int64_t UpdateTimeMs(const PValue& record) {
    // The time sits one level down, in the "time" member of the "updateTime" object. A result of
    // -1 means no usable time, and LocalDate turns it into an empty text.
    const PValue* t = XValue::GetObjValue(XValue::GetObjValue(&record, "updateTime"), "time");
    if (!t) return -1;
    switch (t->type()) {
        case PValue::Type::Int:
            return t->AsInt() < 0 ? -1 : t->AsInt();
        case PValue::Type::Real: {
            const double v = t->AsReal();
            // Written as !(v >= 0) so that NaN is refused along with negative numbers. The upper
            // bound lies just below the largest int64_t, about 9.22e18, and keeps the cast in
            // range.
            if (!(v >= 0) || v >= 9.2e18) return -1;
            return static_cast<int64_t>(v);
        }
        case PValue::Type::String: {
            const std::string& s = t->Bytes();
            // std::stoll throws on text that is no number or is too large. Digits alone, and at
            // most 18 of them, rule out both, since the largest such number is below 1e18.
            if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
                return -1;
            return std::stoll(s);
        }
        default:
            return -1;
    }
}

std::string LocalDate(int64_t ms, const char* format) {
    if (ms < 0) return "";
    // Whole seconds, the rest dropped: 1500 ms gives 1. The date is then formed in the device's
    // time zone, so the same moment may show a different day elsewhere.
    const time_t secs = static_cast<time_t>(ms / 1000);
    struct tm tm;
    if (!localtime_r(&secs, &tm)) return "";
    char buf[64];
    // strftime returns 0 when the result does not fit the buffer, which makes the returned text
    // empty.
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string TextForm(const PValue* v) {
    if (!v) return "";
    switch (v->type()) {
        case PValue::Type::String:
            return v->Bytes();
        case PValue::Type::Int:
            return std::to_string(v->AsInt());
        case PValue::Type::Bool:
            return v->AsBool() ? "1" : "0";
        case PValue::Type::Real: {
            const double r = v->AsReal();
            // Whole reals are written as integers, 12.0 as "12". The size test keeps the cast
            // within int64_t; larger values, fractions, infinities and NaN go to the "%.15g" form
            // below, where 2.5 gives "2.5".
            if (std::isfinite(r) && r == std::trunc(r) && std::fabs(r) < 9.2e18)
                return std::to_string(static_cast<int64_t>(r));
            char buf[40];
            snprintf(buf, sizeof buf, "%.15g", r);
            return buf;
        }
        default:
            return "";
    }
}

std::string DecodedText(const PValue& record, const char* key) {
    const PValue* v = XValue::GetObjValue(&record, key);
    // Unlike TextForm, this accepts text values alone; a number under |key| gives "".
    return v && v->type() == PValue::Type::String ? DecodeHTMLEntities(v->Bytes()) : "";
}

// 0 stands for a missing or unusable id. A real loses its fraction, 7.9 giving 7, and one too
// large for int64_t gives 0 instead of an undefined cast.
int64_t IdValue(const PValue* v) {
    if (!v) return 0;
    if (v->type() == PValue::Type::Real) {
        const double r = v->AsReal();
        if (!std::isfinite(r) || std::fabs(r) >= 9.2e18) return 0;
        return static_cast<int64_t>(r);
    }
    if (v->type() == PValue::Type::Int || v->type() == PValue::Type::String) return v->AsInt();
    return 0;
}

std::string FirstCharacters(const std::string& text, size_t n) {
    size_t at = 0, count = 0;
    while (at < text.size() && count < n) {
        // Steps over one lead byte, and the inner loop then passes its continuation bytes, so |n|
        // counts code points and not bytes. For "été" and n = 2, |at| goes from 0 to 2 to 3, and
        // three bytes are returned.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        ++count;
    }
    return text.substr(0, at);
}

std::string PictureAddress(const std::string& base, const std::string& path) {
    if (path.empty()) return "";
    // At least one side must supply the slash, or the path would run straight into the end of the
    // base. The empty result leads CachedPicture to its fallback. If both sides have a slash, both
    // are kept.
    if (path[0] != '/' && (base.empty() || base.back() != '/')) return "";
    return base + path;
}

std::string CachedPicture(const std::string& url) {
    const std::string path = ImageWithColor::getCachePathWithURL(url);
    // An empty path from the cache gives the placeholder picture, so callers can pass "" for an
    // item without a picture and still get a name to show.
    return path.empty() ? "bg3.png" : path;
}

}  // namespace cloud_media

using namespace cloud_media;

void TapImageView::Tap(Point) {
    if (!UserInteractionEnabled() || !onTap) return;
    // The callback may lead to the last other reference to this view being dropped; |keep| holds
    // the view until the call has returned.
    auto keep = shared_from_this();
    onTap();
}

// ---- album row ----

ShareimageTableViewCell::ShareimageTableViewCell(const std::string& reuseIdentifier)
    : TableViewCell(reuseIdentifier) {
    // The three labels share the cover's 74 points of height, about 24.7 each. Starting at 120
    // with a width of W - 160, they leave 40 points free at the trailing edge.
    const double W = kScreenWidth, third = 74.0 / 3;
    coverImgV = std::make_shared<ImageView>(Rect{10, 3, 100, 74});
    nameLab = std::make_shared<Label>(Rect{120, 0, W - 160, third});
    nameLab->SetFont(Font::System(15));
    timeLab = std::make_shared<Label>(Rect{120, third, W - 160, third});
    timeLab->SetFont(Font::System(12));
    rightLab = std::make_shared<Label>(Rect{120, 2 * third, W - 160, third});
    rightLab->SetFont(Font::System(12));
    for (auto& l : {nameLab, timeLab, rightLab}) l->SetBackgroundColor(Color::Clear());
    for (const std::shared_ptr<View>& v :
         std::initializer_list<std::shared_ptr<View>>{coverImgV, nameLab, timeLab, rightLab})
        ContentView()->AddSubview(v);
}

// Every label, the id and the cover are set on each call, whatever the record lacks, so a reused
// row shows nothing of the album it held before.
void ShareimageTableViewCell::refreshWithDictionary(const PValue& album) {
    nameLab->SetText(DecodedText(album, "name"));
    timeLab->SetText(LocalDate(UpdateTimeMs(album), "%Y%m%d"));
    rightLab->SetText(GUI::GUI_TS("All_Visible"));
    imageID_ = IdValue(XValue::GetObjValue(&album, "id"));
    const PValue* cover = XValue::GetObjValue(&album, "coverPic");
    const std::string path = cover && cover->type() == PValue::Type::String ? cover->Bytes() : "";
    // A path of one or two characters counts as no picture: "/a" gets the placeholder, while
    // "/a.png" is looked up under the picture server's address.
    if (DealInternet::Utf8CodePoints(path).size() > 2)
        coverImgV->SetImage(CachedPicture(PictureAddress(DeploySettings().albumPictureServerUrl, path)));
    else
        coverImgV->SetImage("bg3.png");
}

ShareImageImageView::ShareImageImageView() {}

// ---- video cell ----

VideoCollectionViewCell::VideoCollectionViewCell(Rect frame) : CollectionViewCell(frame) {
    // The subviews start with empty frames; Place gives them their sizes at the end of the
    // constructor.
    image = std::make_shared<TapImageView>(Rect{});
    image->SetUserInteractionEnabled(true);
    playIcon = std::make_shared<TapImageView>(Rect{}, "video_bg");
    playIcon->SetHidden(true);
    playIcon->SetUserInteractionEnabled(true);
    name = std::make_shared<Label>(Rect{});
    name->SetFont(Font::System(11));
    name->SetTextColor(Color::RGB(50, 50, 50));
    date = std::make_shared<Label>(Rect{});
    date->SetFont(Font::System(9));
    date->SetTextColor(Color::RGB(100, 100, 100));
    likesShade = std::make_shared<View>(Rect{});
    likesShade->SetBackgroundColor(Color::Gray(0, 0.55));
    visitsIcon = std::make_shared<ImageView>(Rect{}, "icon_visits");
    likesIcon = std::make_shared<ImageView>(Rect{}, "icon_hand_white");
    commentsIcon = std::make_shared<ImageView>(Rect{}, "icon_comments");
    visits = std::make_shared<Label>(Rect{});
    likes = std::make_shared<Label>(Rect{});
    comments = std::make_shared<Label>(Rect{});
    for (auto& l : {visits, likes, comments}) {
        l->SetFont(Font::System(9));
        l->SetAlignment(TextAlignment::Center);
        l->SetTextColor(Color::RGB(100, 100, 100));
    }
    likes->SetTextColor(Color::White());
    // The order is the stacking order: the shade has to come after the picture, and the likes icon
    // and number after the shade, or they would be covered.
    for (const std::shared_ptr<View>& v :
         std::initializer_list<std::shared_ptr<View>>{image, likesShade, playIcon, likesIcon, likes, name,
                                                      date, visitsIcon, visits, commentsIcon, comments})
        AddSubview(v);
    // These handlers hold a bare pointer to the cell, which is why the destructor has to clear
    // them.
    image->SetOnTap([this] { tapClicked(); });
    playIcon->SetOnTap([this] { playClicked(); });
    Place();
}

VideoCollectionViewCell::~VideoCollectionViewCell() {
    // The pictures may outlive the cell.
    image->SetOnTap(nullptr);
    playIcon->SetOnTap(nullptr);
}

void VideoCollectionViewCell::LayoutSubviews() {
    CollectionViewCell::LayoutSubviews();
    // The frames are computed from Bounds, so a change of the cell's size has to run Place again.
    Place();
}

void VideoCollectionViewCell::Place() {
    // 0.5625 is 9/16: a cell 160 wide gets a picture 90 high, and the shade covers its lowest 16
    // points, from 74 to 90.
    const double w = Bounds().width, ih = 0.5625 * w;
    // A counter's width: its number at the text measure, with two points to spare on each side.
    auto fit = [](const Label& l) { return std::ceil(TextWidth(l.Text(), l.GetFont())) + 4; };
    image->SetFrame({0, 0, w, ih});
    playIcon->SetFrame({w / 2 - 7.5, ih / 2 - 7.5, 15, 15});
    likesShade->SetFrame({0, ih - 16, w, 16});
    const double lw = fit(*likes);
    // Set from the trailing edge inwards, so a longer number grows to the left. With w = 160 and
    // lw = 20 the number starts at 138, and its icon, 13 wide, at 124, one point clear of it.
    likes->SetFrame({w - 2 - lw, ih - 15.5, lw, 15});
    likesIcon->SetFrame({w - 2 - lw - 14, ih - 14, 13, 12});
    name->SetFrame({0, ih, w, 20});
    date->SetFrame({0, ih + 20, fit(*date), 15});
    // The plays and comments from the trailing edge: icon, number, a gap, icon, number.
    const double mid = ih + 20 + 7.5, cw = fit(*comments), vw = fit(*visits);
    // 13 is an icon's width and 4 the gap between the two counters. With w = 160, cw = 14 and vw =
    // 20 the comments start at 146 and their icon at 133; the plays start at 109 and their icon at
    // 96.
    const double commentsX = w - cw, visitsX = commentsX - 13 - 4 - vw;
    comments->SetFrame({commentsX, mid - 7.5, cw, 15});
    commentsIcon->SetFrame({commentsX - 13, mid - 6.5, 13, 13});
    visits->SetFrame({visitsX, mid - 7.5, vw, 15});
    visitsIcon->SetFrame({visitsX - 13, mid - 6.5, 13, 13});
}

void VideoCollectionViewCell::refreshWithDictionary(const PValue& item) {
    name->SetText(DecodedText(item, "title"));
    // Here updateTime is read as a plain value, not as the nested object of an album record; an
    // object would give "". Ten characters are the length of a date written as year-month-day, so
    // a time after it is cut off.
    date->SetText(FirstCharacters(TextForm(XValue::GetObjValue(&item, "updateTime")), 10));
    likes->SetText(TextForm(XValue::GetObjValue(&item, "praiseQuantity")));
    visits->SetText(TextForm(XValue::GetObjValue(&item, "playQuantity")));
    comments->SetText(TextForm(XValue::GetObjValue(&item, "reviewQuantity")));
    const PValue* url = XValue::GetObjValue(&item, "imageUrl");
    image->SetImage(CachedPicture(url && url->type() == PValue::Type::String ? url->Bytes() : ""));
    // The new texts change the counters' widths, and the positions are worked out from those
    // widths.
    Place();
}

void VideoCollectionViewCell::tapClicked() {
    // The cell's tag is the index reported, so whoever supplies the cell has to set it. If the
    // delegate has gone, the tap does nothing.
    if (auto d = delegate.lock()) d->playVideoAtIndex(Tag());
}

void VideoCollectionViewCell::playClicked() {
    // The play icon lies above the picture and has its own handler, so a tap on it is passed on to
    // do the same as a tap on the picture.
    tapClicked();
}

// ---- video tile ----

ShareVideoImageView::ShareVideoImageView() {
    // Two tiles fit side by side with 24 points left over. On a screen 320 wide T is 148 and the
    // picture 148 by 108, which leaves 40 points for the title and the line under it.
    const double T = kScreenWidth / 2 - 12;
    SetFrame({0, 0, T, T});
    imageV = std::make_shared<TapImageView>(Rect{0, 0, T, T - 40});
    imageV->SetUserInteractionEnabled(true);
    // Holds a bare pointer to the tile; the destructor clears the handler because the picture view
    // may outlive the tile.
    imageV->SetOnTap([this] { ImageViewSingleTap(); });
    auto group = [] {
        auto b = std::make_shared<Button>(Rect{});
        b->SetBackgroundColor(Color::Clear());
        return b;
    };
    auto label = [](double size) {
        auto l = std::make_shared<Label>(Rect{}, "");
        l->SetBackgroundColor(Color::Clear());
        l->SetFont(Font::System(size));
        return l;
    };
    zanShade = std::make_shared<View>(Rect{});
    zanShade->SetBackgroundColor(Color::Gray(0, 0.55));
    // The shade lies over the picture and should not take taps meant for it.
    zanShade->SetUserInteractionEnabled(false);
    imageV->AddSubview(zanShade);
    zan_ = group();
    zanImgV = std::make_shared<ImageView>(Rect{}, "icon_hand_white.png");
    zanLab = label(12);
    zanLab->SetTextColor(Color::White());
    zan_->AddSubview(zanImgV);
    zan_->AddSubview(zanLab);
    imageV->AddSubview(zan_);
    titleLab = label(13);
    timeLab = label(12);
    look_ = group();
    lookImgV = std::make_shared<ImageView>(Rect{}, "selecteye.png");
    lookLab = label(12);
    lookLab->SetTextColor(Color::White());
    look_->AddSubview(lookImgV);
    look_->AddSubview(lookLab);
    review_ = group();
    reviewImgV = std::make_shared<ImageView>(Rect{}, "icon_msg.png");
    reviewLab = label(12);
    review_->AddSubview(reviewImgV);
    review_->AddSubview(reviewLab);
    // The plays and likes are children of the picture, the comments of the tile itself, so Place
    // gives their frames in different coordinates.
    imageV->AddSubview(look_);
    for (const std::shared_ptr<View>& v :
         std::initializer_list<std::shared_ptr<View>>{imageV, titleLab, timeLab, review_})
        AddSubview(v);
    Place();
}

void ShareVideoImageView::Place() {
    // The width follows the tile, but the picture's height is read from its frame, which the
    // constructor sets and Place leaves alone. The picture must therefore have its frame before
    // Place runs.
    const double T = Bounds().width, ih = imageV->Frame().height;
    // A counter's width: its number at the text measure, with two points to spare on each side.
    auto fit = [](const Label& l) { return std::ceil(TextWidth(l.Text(), l.GetFont())) + 4; };
    constexpr double kIcon = 14, kLine = 18;
    // A counter: its icon, then its number; |x| its leading edge, or with |fromRight| its trailing one.
    auto counter = [&](Button& g, ImageView& icon, Label& l, double x, double y, bool fromRight) {
        // The group is as wide as the icon, one point and the number. A number 20 wide gives 35,
        // and for the likes on a tile of 148 the trailing edge at 146 puts the group's start at
        // 111.
        const double w = kIcon + 1 + fit(l);
        g.SetFrame({fromRight ? x - w : x, y, w, kLine});
        icon.SetFrame({0, (kLine - kIcon) / 2, kIcon, kIcon});
        l.SetFrame({kIcon + 1, 0, w - kIcon - 1, kLine});
    };
    // Over the picture, on the strip along its lower edge: the plays at its leading end, the likes at
    // its trailing one.
    zanShade->SetFrame({0, ih - kLine, T, kLine});
    counter(*look_, *lookImgV, *lookLab, 2, ih - kLine, false);
    counter(*zan_, *zanImgV, *zanLab, T - 2, ih - kLine, true);
    titleLab->SetFrame({0, ih, T, 20});
    // The line under the title: the date, and the comments at the trailing edge.
    timeLab->SetFrame({0, ih + 20, fit(*timeLab), kLine});
    counter(*review_, *reviewImgV, *reviewLab, T, ih + 20, true);
}

ShareVideoImageView::~ShareVideoImageView() {
    imageV->SetOnTap(nullptr);
}

void ShareVideoImageView::refreshWithDictionary(const PValue& item) {
    titleLab->SetText(DecodedText(item, "title"));
    timeLab->SetText(FirstCharacters(TextForm(XValue::GetObjValue(&item, "updateTime")), 10));
    zanLab->SetText(TextForm(XValue::GetObjValue(&item, "praiseQuantity")));
    lookLab->SetText(TextForm(XValue::GetObjValue(&item, "playQuantity")));
    reviewLab->SetText(TextForm(XValue::GetObjValue(&item, "reviewQuantity")));
    Place();
    const PValue* url = XValue::GetObjValue(&item, "imageUrl");
    imageV->SetImage(CachedPicture(url && url->type() == PValue::Type::String ? url->Bytes() : ""));
    const PValue* video = XValue::GetObjValue(&item, "url");
    // Reset to "" when the item has no address, so a reused tile cannot pass on the video of the
    // item before it.
    videoUrl = video && video->type() == PValue::Type::String ? video->Bytes() : "";
}

void ShareVideoImageView::ImageViewSingleTap() {
    // The delegate is called even when videoUrl is empty, so it has to expect an empty text.
    if (auto d = delegate.lock()) d->ImageViewSingleTapAction(videoUrl);
}
