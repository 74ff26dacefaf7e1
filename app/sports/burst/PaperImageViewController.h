// The burst and time-lapse group screen: the group's pictures fetched from
// the sports camera as 700 x 486 previews (one request at a time, cached
// under Documents/SpFolderPressImage), played as a slideshow with a speed
// slider and a thumbnail strip under a fixed selection frame, and packed
// into an MP4 in Documents/RecordMp4: every full picture is downloaded in
// order into Documents/SportCaptureDetailImage (cached there) and handed to
// the SDK's JPEG-to-MP4 encoder. A long press on a thumbnail opens the
// picture viewer. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/files/RecordInfo.h"
#include "app/shell/BaseViewController.h"
#include "platform/CollectionView.h"
#include "platform/RunLoop.h"
#include "platform/Slider.h"

class PaperImageViewController : public BaseViewController,
                                 public KivResultHandler,
                                 public platform::CollectionViewDataSource,
                                 public platform::CollectionViewDelegate {
public:
    static constexpr int kPlayButtonTag = 3;
    static constexpr int kCellTagBase = 10;
    static constexpr int64_t kTickMs = 200;
    static constexpr double kStripAnimationMs = 500;

    // |pictures|: the group's pictures, newest page first; |fileNumber|: the
    // camera's count of them; |photoType|: 2 burst, 3 time-lapse.
    explicit PaperImageViewController(std::vector<std::shared_ptr<RecordInfo>> pictures = {},
                                      int fileNumber = 0, int photoType = 2);
    ~PaperImageViewController() override;

    // Makes the gallery open this screen for its burst and time-lapse groups.
    static void InstallAsGroupScreen();

    // ---- data and packing ----
    void checkDownloadAndStart();
    void downloadFile(int i);
    std::string getCaptureImagePath(const RecordInfo& r);  // "" for a name that names no file
    std::string getFileName(int i);                        // "" out of range or no file name
    std::vector<std::string> acquireImageFromSandox();
    void downLoadAction();
    void startDownloadImage(int i);
    void onDownloadComplete(int k, int result);
    void OnKivSDKResult(SWndMsg* msg) override;
    void btnBackClicked();
    // The preview folder of the process (looked up again while empty).
    static std::string getSportFolderPressPath();

    // ---- face ----
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;
    void setNavigationBar();
    void showImages();
    void changeSpeedProgress();
    void downLoadAndShare();
    void reloadImageData();
    void startTimerAction();
    void playImages();
    void playImages(bool pause);
    void pauseImages();
    void timeAction();
    void playOrPauseAction();
    void changeSpeedAction();
    void getCurrentImageNum(int64_t i, float v);
    void showOriginalImage(int tag);
    double Pitch() const { return cellWidth + 10; }

    int NumberOfItems(platform::CollectionView& c, int section) override;
    std::shared_ptr<platform::CollectionViewCell> CellForItem(platform::CollectionView& c,
                                                              platform::IndexPath p) override;
    void DidSelectItem(platform::CollectionView& c, platform::IndexPath p) override;
    void WillEndDragging(platform::ScrollView& s, platform::Point velocity, platform::Point* target) override;
    void DidEndDecelerating(platform::ScrollView& s) override;
    double MinimumLineSpacing(platform::CollectionView&, int) override { return 10; }

private:
    friend class PaperImageProbe;

    // ---- inputs ----
    std::vector<std::shared_ptr<RecordInfo>> dataArray;
    int photoType = 2;  // 2 burst, 3 time-lapse
    int fileNumber = 0;

    // ---- fields ----
    std::string DeviceMac;
    int saveHandle = 0;
    std::vector<std::string> imageArray;  // preview paths, "check_off.png" where none
    std::vector<std::shared_ptr<RecordInfo>> recordInfoArray;
    int64_t index = 0;
    float speed = 25;
    double cellWidth = 0;
    double height = 44;
    double distance = 0;
    bool ifSelected = false;
    std::shared_ptr<platform::Timer> timer;
    std::shared_ptr<platform::ImageView> bigImageView;
    std::shared_ptr<platform::Button> playOrPauseButton;
    std::shared_ptr<platform::CollectionView> smallImagesCollectionView;
    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Button> backButton;
    std::shared_ptr<platform::Slider> slider;  // speed, 0..1
    std::shared_ptr<platform::Button> packButton;

    void ShowBig(int64_t i);
    void AddToEncoder(const std::string& path);
    void CloseEncoder();
    int awaited_ = -1;  // the picture whose download the packing awaits
    bool started_ = false;
    // The bar of back button and title when no navigation bar holds them.
    std::shared_ptr<platform::View> ownBar_;
};
