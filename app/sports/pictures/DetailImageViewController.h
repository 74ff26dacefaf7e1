// The sports camera's picture viewer: one picture a page, full screen,
// paged sideways. A page's picture is downloaded from the camera the first
// time it is shown (KIV_DevDownloadFile into Documents/
// SportCaptureDetailImage) and kept there; the process-wide imageCache
// remembers which local files are complete and which downloads run, so a
// picture downloads once across viewers. "Download" copies the picture of
// the page in view into Documents/CaptureImage.
//
// A cover over the pictures and the tool bar is shown while a download runs
// and hidden when it ends, fails to start or fails on the way. Closing the
// viewer stops the downloads it started and forgets them. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/files/RecordInfo.h"
#include "app/shell/BaseViewController.h"
#include "platform/CollectionView.h"

// Local paths of the viewer's pictures, for the whole process.
class imageCache {
public:
    static imageCache& sharedImageCache();

    bool Have(const std::string& path) const;
    bool Waiting(const std::string& path) const;
    // A download into |path| started; it ended (and no longer runs); the
    // file at |path| is complete; it is no longer known to be.
    void Started(const std::string& path) { waitDownloadFileArray.push_back(path); }
    void Ended(const std::string& path) { Remove(waitDownloadFileArray, path); }
    void Completed(const std::string& path);
    void Forget(const std::string& path) { Remove(haveDownloadFileArray, path); }

private:
    static void Remove(std::vector<std::string>& list, const std::string& path);

    std::vector<std::string> haveDownloadFileArray;  // downloads completed
    std::vector<std::string> waitDownloadFileArray;  // downloads started, not ended
};

// One page: a zoomable picture (1 to 3).
class BigImageCell : public platform::CollectionViewCell, public platform::ScrollViewDelegate {
public:
    explicit BigImageCell(platform::Rect frame);
    void Build();
    platform::View* ViewForZooming(platform::ScrollView&) override { return imageView.get(); }
    void backImageZoomingScale();
    void oneTapAction();
    void twoTapAction();
    // The page's picture (a file path or a picture's name; "" for none).
    void ShowPicture(const std::string& image);

private:
    friend class BigImageCellProbe;

    std::shared_ptr<platform::ScrollView> scrollView;
    std::shared_ptr<platform::ImageView> imageView;
    uint64_t tapTicket = 0;
};

class DetailImageViewController : public BaseViewController,
                                  public KivResultHandler,
                                  public platform::CollectionViewDataSource,
                                  public platform::CollectionViewDelegate {
public:
    DetailImageViewController(std::vector<std::shared_ptr<RecordInfo>> pictures, int currentIndex);
    ~DetailImageViewController() override;
    static std::shared_ptr<DetailImageViewController> initWithImageTotalNum(
        std::vector<std::shared_ptr<RecordInfo>> pictures, int currentIndex);

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void storePictureButtonClicked();
    void sharePictureButtonClicked();
    static std::string getFilePath();
    static std::string getLocalCapturePath();
    // The part after the last "/"; "" for a path without one.
    static std::string getPicNameWithPath(const std::string& path);

    int NumberOfItems(platform::CollectionView& c, int section) override;
    std::shared_ptr<platform::CollectionViewCell> CellForItem(platform::CollectionView& c,
                                                              platform::IndexPath p) override;
    double MinimumLineSpacing(platform::CollectionView&, int) override { return 0; }
    void DidEndDecelerating(platform::ScrollView& s) override;

private:
    friend class DetailImageProbe;
    void btnBackClicked();
    std::shared_ptr<platform::Button> backButton;

    std::vector<std::shared_ptr<RecordInfo>> _imageData;
    int _currentIndex = 0;
    std::string DeviceMac;
    std::map<std::string, std::string> _pictureIndexWithPicturePath;
    std::shared_ptr<platform::CollectionView> _imageCollectionView;
    std::shared_ptr<platform::View> Conview;
    std::shared_ptr<platform::Button> downloadButton;
    std::shared_ptr<platform::Button> shareButton;

    void StartDownload(int index, const std::string& path);
    void DownloadEnded(int index, bool ok);
    std::map<int, int> downloads_;  // page -> download handle, while it runs
};
