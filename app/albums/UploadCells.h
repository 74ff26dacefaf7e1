// What the user has published, as the account service lists it: the list
// replies of the uploaded videos (5032), the cloud albums (5028) and an
// album's photos (5034), whose "data" member is a text that itself holds
// the JSON array of records; the dates, counters and ids read from those
// records; the album row (ShareimageTableViewCell) and the video cell and
// tile (VideoCollectionViewCell, ShareVideoImageView) that show them.
// Server texts are shown as plain label texts, their HTML character
// references decoded. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/CollectionView.h"
#include "platform/PList.h"
#include "platform/TableView.h"
#include "platform/Views.h"

namespace cloud_media {

// The records of a list reply. nullopt when the reply is no JSON object
// or its "message" is not "success" (the shown list then stays as it is);
// an empty list when "data" is missing, not a text, or does not hold a
// JSON array.
std::optional<std::vector<platform::PValue>> ParseListReply(const char* reply);
// The record's "updateTime" "time" in milliseconds since 1970; -1 when it
// is missing, not a number (or a text of digits) or negative.
int64_t UpdateTimeMs(const platform::PValue& record);
// The local date of |ms| (whole seconds) in the strftime |format|; "" for a
// negative |ms|. The calendar year is used, never the week-based one.
std::string LocalDate(int64_t ms, const char* format);
// A value as text: a text itself, a whole number in full decimal digits
// (12345 gives "12345"), another number with up to 15 significant digits,
// a Boolean "1" or "0", anything else or a missing value "".
std::string TextForm(const platform::PValue* v);
// A record member's text with its HTML character references decoded.
std::string DecodedText(const platform::PValue& record, const char* key);
// The integer value of an id (a number or a text of digits); 0 for none.
int64_t IdValue(const platform::PValue* v);
// The first |n| characters (code points) of a UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t n);
// The address of a picture the service names by its path on a picture
// server: |base| followed directly by |path|. A path that does not begin
// with "/" (after a base without a closing "/") could move the address to
// another host ("http://pic.example" + ".other.example/x.jpg"): it names no
// picture and gives "", as does an empty path.
std::string PictureAddress(const std::string& base, const std::string& path);
// The picture to show for |url| from the picture cache: the cache file
// (its absolute path, a picture file the view holds) once the cache holds a
// picture for it, otherwise "bg3.png" while the cache fetches it in the
// background. (The address itself is no picture's name: it was drawn as an
// unknown bundle picture.)
std::string CachedPicture(const std::string& url);

}  // namespace cloud_media

// A picture that hands taps to |onTap| while it accepts touches.
class TapImageView : public platform::ImageView {
public:
    using platform::ImageView::ImageView;
    void Tap(platform::Point p) override;
    void SetOnTap(std::function<void()> fn) { onTap = std::move(fn); }

private:
    std::function<void()> onTap;
};

// One cloud album of the user's list: cover, name, date of the last
// update ("yyyyMMdd") and the visibility text; 80 points high.
class ShareimageTableViewCell : public platform::TableViewCell {
public:
    explicit ShareimageTableViewCell(const std::string& reuseIdentifier);
    const char* Kind() const override { return "ShareimageTableViewCell"; }
    void refreshWithDictionary(const platform::PValue& album);
    int64_t imageID() const { return imageID_; }
    void setImageID(int64_t id) { imageID_ = id; }

private:
    friend class AlbumRowProbe;

    std::shared_ptr<platform::ImageView> coverImgV;
    std::shared_ptr<platform::Label> nameLab, timeLab, rightLab;
    int64_t imageID_ = 0;
};

// A small picture view of the album group; no screen places it and its
// tap does nothing.
class ShareImageImageView : public platform::ImageView {
public:
    ShareImageImageView();
    void ImageViewSingleTap() {}

private:
    std::shared_ptr<platform::ImageView> imageV;
};

// Told by a video cell that its item should play.
class MyUploadDetailDelegate {
public:
    virtual ~MyUploadDetailDelegate() = default;
    virtual void playVideoAtIndex(int64_t index) = 0;
};

// A grid cell of one uploaded video: cover, title, date and the likes,
// plays and comments counters. A tap on the cover (or the play icon) asks
// the delegate to play the item at the cell's tag.
class VideoCollectionViewCell : public platform::CollectionViewCell {
public:
    explicit VideoCollectionViewCell(platform::Rect frame);
    ~VideoCollectionViewCell() override;
    const char* Kind() const override { return "VideoCollectionViewCell"; }
    void refreshWithDictionary(const platform::PValue& item);
    void tapClicked();
    void playClicked();
    void LayoutSubviews() override;
    void SetDelegate(std::weak_ptr<MyUploadDetailDelegate> d) { delegate = std::move(d); }

private:
    friend class VideoCellProbe;

    std::shared_ptr<TapImageView> image, playIcon;
    std::shared_ptr<platform::Label> name, date, visits, likes, comments;
    std::shared_ptr<platform::ImageView> visitsIcon, likesIcon, commentsIcon;
    // A dark strip along the cover's lower edge, under the likes: their white shows on any picture.
    std::shared_ptr<platform::View> likesShade;
    std::weak_ptr<MyUploadDetailDelegate> delegate;

    // Lays the views out from the cell's width and the counters' texts: each counter as wide as its
    // number, the likes against the cover's trailing edge, the plays and comments against the cell's.
    void Place();
};

// Told by a video tile that its picture was tapped.
class ShareVideoImageViewDelegate {
public:
    virtual ~ShareVideoImageViewDelegate() = default;
    virtual void ImageViewSingleTapAction(const std::string& videoUrl) = 0;
};

// A free-standing tile of one video item, half the screen wide less 12
// points; a tap on its picture hands the video's address to the delegate.
class ShareVideoImageView : public platform::View {
public:
    ShareVideoImageView();
    ~ShareVideoImageView() override;
    const char* Kind() const override { return "ShareVideoImageView"; }
    void refreshWithDictionary(const platform::PValue& item);
    void ImageViewSingleTap();
    void SetDelegate(std::weak_ptr<ShareVideoImageViewDelegate> d) { delegate = std::move(d); }

private:
    friend class VideoTileProbe;

    std::shared_ptr<TapImageView> imageV;
    std::shared_ptr<platform::ImageView> zanImgV, lookImgV, reviewImgV;
    std::shared_ptr<platform::Label> zanLab, lookLab, reviewLab, titleLab, timeLab;
    // A dark strip along the picture's lower edge, under the plays and the likes: their numbers' white
    // shows on any picture.
    std::shared_ptr<platform::View> zanShade;
    std::string videoUrl;
    std::weak_ptr<ShareVideoImageViewDelegate> delegate;

    // Lays the counters out from their texts: each as wide as its number at the text measure, beside
    // its icon; the plays and the likes on the picture's lower edge, the comments after the date under
    // the title.
    void Place();

    std::shared_ptr<platform::Button> zan_, look_, review_;
};
