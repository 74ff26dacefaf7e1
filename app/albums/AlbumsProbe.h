// Read-only looks at the album and square screens for tests: each probe
// reads what its screen keeps (what was handed over, what the services
// answered) and hands out its views for reading only; tests act on a screen
// through its views, found again in the screen's view tree or driven
// through the control endpoint, and through the SDK's answers. Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/albums/CloudAlbums.h"
#include "app/albums/LiveSqauareVc.h"
#include "app/albums/MZImgShowVC.h"
#include "app/albums/PhotoBrowserBar.h"
#include "app/albums/PhotoEditorVC.h"
#include "app/albums/ShareImageViewController.h"
#include "app/albums/ShareViewController.h"
#include "app/albums/UpLoadingVC.h"
#include "app/albums/UploadCells.h"
#include "app/albums/VideoSquareVC.h"
#include "app/albums/myUploadViewController.h"
#include "app/albums/myuploadVC.h"

class ShareProbe {
public:
    explicit ShareProbe(const ShareViewController& screen) : s_(screen) {}

    const platform::TextField& TitleField() const { return *s_.titleBar; }
    const platform::TextView& Description() const { return *s_.stextview; }
    // The description's placeholder.
    const platform::Label& DescriptionHint() const { return *s_.textlbl; }
    const platform::Label& Place() const { return *s_.locallabel; }
    // The button that hides or shows the place.
    const platform::Button& PlaceButton() const { return *s_.btn; }
    const platform::Button& ShareButton() const { return *s_.sharebtn; }
    // The share page's address of the last share.
    const std::string& ShareUrl() const { return s_.urlStr; }

private:
    const ShareViewController& s_;
};

class PublicProbe {
public:
    explicit PublicProbe(const PublicVC& screen) : s_(screen) {}

    // The serial the opener handed over and the hook told on success.
    const std::string& Serial() const { return s_.publicstring; }
    const std::function<void(const std::string&)>& Done() const { return s_.name; }
    const platform::TextView& TitleView() const { return *s_.titletextview; }
    // The title's placeholder.
    const platform::Label& TitleHint() const { return *s_.titletextlbl; }
    const platform::TextView& Description() const { return *s_.stextview; }
    const platform::Label& Place() const { return *s_.locallabel; }
    // The button that hides or shows the place.
    const platform::Button& PlaceButton() const { return *s_._displaybtn; }
    const platform::Button& PublishButton() const { return *s_._QDbut; }

private:
    const PublicVC& s_;
};

class PhotoUploadCellProbe {
public:
    explicit PhotoUploadCellProbe(const PhotoUploadTableViewCell& cell) : c_(cell) {}

    // The chosen album's name.
    const platform::Label& Album() const { return *c_.labtwo; }

private:
    const PhotoUploadTableViewCell& c_;
};

class PhotoUploadProbe {
public:
    explicit PhotoUploadProbe(const PhotoUPLoadVC& screen) : s_(screen) {}

    // The pictures still to send (those sent are taken off the front).
    const std::vector<std::string>& Pictures() const { return s_.selectPicArray; }
    // The pictures' tiles, in order.
    const std::vector<std::shared_ptr<platform::Button>>& Tiles() const { return s_.tiles; }
    // The album row's list.
    const platform::TableView& AlbumList() const { return *s_.mytableView; }
    const platform::TextView& Description() const { return *s_.textview; }
    // The description's placeholder.
    const platform::Label& DescriptionHint() const { return *s_.textlabel; }
    const platform::Label& Place() const { return *s_.locallabel; }
    const platform::Button& UploadButton() const { return *s_.uploadButton; }

private:
    const PhotoUPLoadVC& s_;
};

class AlbumCellProbe {
public:
    explicit AlbumCellProbe(const AlbumTableViewCell& cell) : c_(cell) {}

    const platform::Label& Name() const { return *c_.labone; }
    const platform::Label& Date() const { return *c_.labtwo; }
    const platform::ImageView& Cover() const { return *c_.picimage; }

private:
    const AlbumTableViewCell& c_;
};

class ChooseAlbumProbe {
public:
    explicit ChooseAlbumProbe(const ChooseAlbumVC& screen) : s_(screen) {}

    // The albums of the last list: names, dates, ids and cover addresses.
    const std::vector<std::string>& Names() const { return s_.labelarray1; }
    const std::vector<std::string>& Dates() const { return s_.labelarray2; }
    const std::vector<platform::PValue>& Ids() const { return s_.labelarray3; }
    const std::vector<std::string>& Covers() const { return s_.coverPicArray; }
    const platform::TableView& List() const { return *s_.mylistTable; }
    // The button that opens the album creation.
    const platform::Button& NewButton() const { return *s_.foundButton; }

private:
    const ChooseAlbumVC& s_;
};

class CreateAlbumProbe {
public:
    explicit CreateAlbumProbe(const CreateAlbumVC& screen) : s_(screen) {}

    // Whether Create is armed (a name was typed).
    bool CreateArmed() const { return s_.btnenable; }
    const platform::TextField& NameField() const { return *s_.nameField; }
    const platform::TextField& DescriptionField() const { return *s_.describeField; }
    // The warning beside the name.
    const platform::ImageView& NameWarning() const { return *s_.warnimage1; }
    const platform::Button& CreateButton() const { return *s_.createbtn; }
    const platform::Label& Place() const { return *s_.locallabel; }
    // The place found, when one was.
    const std::optional<std::string>& FoundPlace() const { return s_.localstring; }
    const PlaceLookup& Lookup() const { return s_.lookup; }

private:
    const CreateAlbumVC& s_;
};

class UpLoadingProbe {
public:
    explicit UpLoadingProbe(const UpLoadingVC& screen) : s_(screen) {}

    // What the opener handed over.
    const UpLoadingVC::Video& Video() const { return s_.video; }
    const platform::TextField& TitleField() const { return *s_.titlefild; }
    const platform::TextField& DescriptionField() const { return *s_.MSfiled; }
    // The thumbnail beside the video's name.
    const platform::PictureView& Thumbnail() const { return *s_.titleView; }
    const platform::Label& Time() const { return *s_.ttime; }
    const platform::Label& Place() const { return *s_.location; }
    const platform::Button& UploadButton() const { return *s_.uploadButton; }
    const PlaceLookup& Lookup() const { return s_.lookup; }

private:
    const UpLoadingVC& s_;
};

class LiveSquareProbe {
public:
    explicit LiveSquareProbe(const LiveSqauareVc& screen) : s_(screen) {}

    // The stream's identifier the opener handed over.
    const std::string& StreamId() const { return s_.string; }
    // The URL player's handle (0 once stopped).
    int Player() const { return s_._hPlay; }
    const OpenGLView& Picture() const { return *s_.gView; }
    const platform::Label& Title() const { return *s_.lab; }
    const platform::WebView& Comments() const { return *s_.CommentsView; }
    // The buffering indicator (null once the stream plays) and the overlay
    // bar (null before a record came).
    const ProgressView* Buffering() const { return s_._progress.get(); }
    const platform::View* Bar() const { return s_.screenViewTop.get(); }
    const platform::Button& BackButton() const { return *s_.backButton; }

private:
    const LiveSqauareVc& s_;
};

class OnlinePlayProbe {
public:
    explicit OnlinePlayProbe(const OnlinePlayvc& screen) : s_(screen) {}

    // The video's identifier and player page the opener handed over.
    const std::string& VideoId() const { return s_.string; }
    const std::string& PageUrl() const { return s_.Urlstring; }
    const platform::WebView& Page() const { return *s_.web; }
    // The header's title (null before the record came).
    const platform::Label* Title() const { return s_.titleLabel.get(); }
    const platform::Button& BackButton() const { return *s_.backButton; }

private:
    const OnlinePlayvc& s_;
};

class VideoSquareProbe {
public:
    explicit VideoSquareProbe(const VideoSquareVC& screen) : s_(screen) {}

    const platform::WebView& Web() const { return *s_.web; }
    // Whether the square's login (its cookie) has been loaded.
    bool CookieLoaded() const { return s_.cookieLoad; }
    const platform::ActivityIndicator& Indicator() const { return *s_._loadingView; }

private:
    const VideoSquareVC& s_;
};

class SquareSiteProbe {
public:
    explicit SquareSiteProbe(const SquareSiteScreen& screen) : s_(screen) {}

    // Whether the site's login (its cookie) has been loaded.
    bool CookieLoaded() const { return s_.cookieLoad; }

private:
    const SquareSiteScreen& s_;
};

class MyUploadsProbe {
public:
    explicit MyUploadsProbe(const myUploadViewController& screen) : s_(screen) {}

    // The records of the last video and album lists.
    const std::vector<platform::PValue>& Videos() const { return s_.videosInfoArray; }
    const std::vector<platform::PValue>& Albums() const { return s_.imagesInfoArray; }
    // The tabs and what they show.
    const platform::Button& VideoTab() const { return *s_.videoBtn; }
    const platform::Button& AlbumTab() const { return *s_.albumBtn; }
    const platform::CollectionView& VideoGrid() const { return *s_.videoCollectionView; }
    const platform::TableView& AlbumList() const { return *s_.imgTableView; }

private:
    const myUploadViewController& s_;
};

class AlbumPhotosProbe {
public:
    explicit AlbumPhotosProbe(const ShareImageViewController& screen) : s_(screen) {}

    // The album whose photos are listed.
    const std::string& AlbumId() const { return s_.photosidstr; }
    int Page() const { return s_.currentpage; }
    // The photo records of the last list.
    const std::vector<platform::PValue>& Records() const { return s_.dataarray; }
    // The picture addresses of a month's group ("yyyy-MM"), none for another.
    std::vector<std::string> MonthPictures(const std::string& month) const {
        auto it = s_.picdictionary.find(month);
        return it == s_.picdictionary.end() ? std::vector<std::string>{} : it->second;
    }
    const platform::TableView& List() const { return *s_.mytableview; }
    const MyNavigationBar& NavBar() const { return *s_.navBar; }
    // The pull-down header.
    const platform::Label& PullHeader() const { return *s_._refreshHeaderView; }

private:
    const ShareImageViewController& s_;
};

class PhotoDetailProbe {
public:
    explicit PhotoDetailProbe(const myuploadVC& screen) : s_(screen) {}

    // What the opener handed over.
    const std::string& ImagePath() const { return s_.imagepath; }
    const std::string& AlbumId() const { return s_.photosid; }
    const platform::ImageView& Picture() const { return *s_.mainimagev; }
    const platform::Label& Place() const { return *s_.locallabel; }
    const platform::Label& Date() const { return *s_.timelabel; }
    const platform::Label& Views() const { return *s_.eyelabel; }
    const platform::Label& Likes() const { return *s_.handlabel; }
    const platform::Label& Comments() const { return *s_.msglabel; }
    const platform::TextField& TitleField() const { return *s_.titleTxtfield; }
    const platform::TextField& DescriptionField() const { return *s_.descriptionTxtfield; }
    const platform::Button& OkButton() const { return *s_.okbtn; }
    // The rubbish icon and the area around it.
    const platform::Button& DeleteButton() const { return *s_.deleteButton; }
    const platform::Button& DeleteArea() const { return *s_.deleteArea; }

private:
    const myuploadVC& s_;
};

class PhotoEditorProbe {
public:
    explicit PhotoEditorProbe(const PhotoEditorVC& screen) : s_(screen) {}

    const platform::TextField& NameField() const { return *s_.namefil; }
    const platform::TextField& DescriptionField() const { return *s_.disfil; }
    const platform::Label& Place() const { return *s_.locationlab; }
    const platform::Button& OkButton() const { return *s_.okButton; }

private:
    const PhotoEditorVC& s_;
};

class ImgCellProbe {
public:
    explicit ImgCellProbe(const ImgCollectionViewCell& cell) : c_(cell) {}

    const MZPictureView& Picture() const { return *c_.showImg; }
    // The zooming scroll view around the picture.
    const platform::ScrollView& Zoom() const { return *c_.imgScrollView; }

private:
    const ImgCollectionViewCell& c_;
};

class MZImgShowProbe {
public:
    explicit MZImgShowProbe(const MZImgShowVC& screen) : s_(screen) {}

    // What the opener handed over: the mode, the entries and the index
    // (the current one once paged).
    int32_t Mode() const { return s_.imgShowModel; }
    const std::vector<MZImgShowVC::Entry>& Entries() const { return s_.dataSource; }
    int32_t Index() const { return s_.curIndex; }
    const platform::CollectionView& Pages() const { return *s_.collectionImg; }
    // The page label "n / count".
    const platform::Label& PageLabel() const { return *s_.lbIndex; }
    const platform::Button& SaveButton() const { return *s_.saveImageBtn; }
    const platform::Button& ShareButton() const { return *s_.shareBtn; }

private:
    const MZImgShowVC& s_;
};

class AlbumRowProbe {
public:
    explicit AlbumRowProbe(const ShareimageTableViewCell& cell) : c_(cell) {}

    const platform::ImageView& Cover() const { return *c_.coverImgV; }
    const platform::Label& Name() const { return *c_.nameLab; }
    const platform::Label& Date() const { return *c_.timeLab; }
    // The visibility text.
    const platform::Label& Visibility() const { return *c_.rightLab; }

private:
    const ShareimageTableViewCell& c_;
};

class VideoCellProbe {
public:
    explicit VideoCellProbe(const VideoCollectionViewCell& cell) : c_(cell) {}

    const TapImageView& Cover() const { return *c_.image; }
    const platform::Label& Name() const { return *c_.name; }
    const platform::Label& Date() const { return *c_.date; }
    // The counters and their icons.
    const platform::Label& Likes() const { return *c_.likes; }
    const platform::Label& Visits() const { return *c_.visits; }
    const platform::Label& Comments() const { return *c_.comments; }
    const platform::ImageView& LikesIcon() const { return *c_.likesIcon; }
    const platform::ImageView& VisitsIcon() const { return *c_.visitsIcon; }
    const platform::ImageView& CommentsIcon() const { return *c_.commentsIcon; }
    // The dark strip under the likes.
    const platform::View& LikesShade() const { return *c_.likesShade; }

private:
    const VideoCollectionViewCell& c_;
};

class VideoTileProbe {
public:
    explicit VideoTileProbe(const ShareVideoImageView& tile) : t_(tile) {}

    const TapImageView& Picture() const { return *t_.imageV; }
    const platform::Label& Title() const { return *t_.titleLab; }
    const platform::Label& Date() const { return *t_.timeLab; }
    // The counters and their icons: likes, plays, comments.
    const platform::Label& Likes() const { return *t_.zanLab; }
    const platform::Label& Plays() const { return *t_.lookLab; }
    const platform::Label& Comments() const { return *t_.reviewLab; }
    const platform::ImageView& LikesIcon() const { return *t_.zanImgV; }
    const platform::ImageView& PlaysIcon() const { return *t_.lookImgV; }
    const platform::ImageView& CommentsIcon() const { return *t_.reviewImgV; }
    // The dark strip under the plays and the likes.
    const platform::View& Shade() const { return *t_.zanShade; }
    const std::string& VideoUrl() const { return t_.videoUrl; }

private:
    const ShareVideoImageView& t_;
};

class PhotoToolbarProbe {
public:
    explicit PhotoToolbarProbe(const PhotoToolbar& bar) : b_(bar) {}

    // The page label "n / count" (null with one photo).
    const platform::Label* IndexLabel() const { return b_.indexLabel.get(); }
    const platform::Button& SaveButton() const { return *b_.saveImageBtn; }
    // Null before the bar was given its photos.
    const platform::Button* ShareButton() const { return b_.shareBtn.get(); }

private:
    const PhotoToolbar& b_;
};

class SharePhotoBrowserProbe {
public:
    explicit SharePhotoBrowserProbe(const SharePhotoBrowser& screen) : s_(screen) {}

    // The photos the opener handed over.
    const std::vector<std::shared_ptr<BrowserPhoto>>& Photos() const { return s_.photos; }
    // The bar (null before the view loaded).
    const PhotoToolbar* Toolbar() const { return s_.toolbar.get(); }
    // The photos' pages.
    const platform::ScrollView& Pages() const { return *s_.pages; }

private:
    const SharePhotoBrowser& s_;
};
