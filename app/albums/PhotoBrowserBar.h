// The photo browser of the device picture and alarm screens with its bottom
// bar: the page label, a save button (enabled while the current photo has
// its picture and has not been saved) and a share button that hands the
// picture to the bar's delegate; the browser, as that delegate, gives it to
// the share tool. Saving checks the photo-library permission first and
// writes on a background queue. Main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/albums/MZImgShowVC.h"
#include "app/shell/BaseViewController.h"
#include "platform/ScrollView.h"
#include "platform/Views.h"

// One photo of the browser: its picture file's bytes ("" while it has not
// loaded) and whether it has been saved.
struct BrowserPhoto {
    std::string picture;
    bool save = false;
};

class ToolBarDelegate {
public:
    virtual ~ToolBarDelegate() = default;
    virtual void shareimage(const std::string& picture) = 0;
};

class PhotoToolbar : public platform::View {
public:
    explicit PhotoToolbar(platform::Rect frame) : View(frame) {}
    const char* Kind() const override { return "PhotoToolbar"; }

    // Builds the bar's controls for these photos.
    void setPhotos(std::vector<std::shared_ptr<BrowserPhoto>> photos);
    void setCurrentPhotoIndex(int index);
    void saveImage();
    void shareImaged();
    // The photo-library write of photo |index| has ended (|error| empty on success).
    void imageDidFinishSaving(int index, const std::string& error);

    const std::vector<std::shared_ptr<BrowserPhoto>>& Photos() const { return photos_; }
    int CurrentPhotoIndex() const { return index_; }
    // Not retained.
    void SetDelegate(std::weak_ptr<ToolBarDelegate> d) { delegate = std::move(d); }

private:
    friend class PhotoToolbarProbe;

    std::shared_ptr<platform::Label> indexLabel;  // null with one photo
    std::shared_ptr<platform::Button> saveImageBtn;
    std::shared_ptr<platform::Button> shareBtn;
    std::weak_ptr<ToolBarDelegate> delegate;
    std::vector<std::shared_ptr<BrowserPhoto>> photos_;
    int index_ = 0;
};

// Opened over the screen that shows a picture; a tap on the picture closes it.
class SharePhotoBrowser : public BaseViewController,
                          public ToolBarDelegate,
                          public platform::ScrollViewDelegate {
public:
    // |photos| shown from |currentPhotoIndex| on.
    explicit SharePhotoBrowser(std::vector<std::shared_ptr<BrowserPhoto>> photos = {},
                               int currentPhotoIndex = 0)
        : photos(std::move(photos)), currentPhotoIndex(currentPhotoIndex) {}

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void DidEndDecelerating(platform::ScrollView& s) override;
    // The photo shown, as the browser moves to it.
    void showPhotoAtIndex(int index);
    void shareimage(const std::string& picture) override;

private:
    friend class SharePhotoBrowserProbe;

    std::vector<std::shared_ptr<BrowserPhoto>> photos;
    int currentPhotoIndex = 0;
    std::shared_ptr<platform::ScrollView> pages;
    std::shared_ptr<PhotoToolbar> toolbar;
};
