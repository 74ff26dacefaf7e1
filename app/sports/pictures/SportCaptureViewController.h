// The sports camera's picture gallery: the pictures of one calendar year
// in a grid of four per row, one section per day, newest day first, with a
// year strip of 1970-2169 along the bottom.
//
// One query chain at a time builds the grid: the calendar of the year
// ("OPSCalendar" 2026) gives the days, a count per day ("SearchFileNum"
// 3000) and then the picture-list pages of each day (KIV_DevFindFile, 200
// files a page, each page ending at the begin clock of the last picture
// received). Every chain has its own day cursor and sequence number: a new
// calendar query (a year tapped, the grid pulled past 60 points) starts a
// new chain and the answers of an earlier one are dropped.
//
// A tap opens a picture in the picture viewer, or queries a burst "[B]" or
// time-lapse "[L]" group ("SearchFileNum" 3002, then "OPFileQuery" 3004
// pages, newest page first) and opens the group screen. In the select state
// pictures and groups are chosen and deleted on the camera ("OPRemoveFile"
// 3006); their cells and thumbnails go with them.
//
// Thumbnails (Documents/SportCaptureImage/<name with "/" as "~">Press.jpg)
// are fetched with KIV_DevSearchPic for cells in sight only, at most five
// at a time (the SDK keeps five and drops older ones), and asked again for
// the cells in sight when the grid comes to rest. Main thread.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/files/RecordInfo.h"
#include "app/shell/BaseViewController.h"
#include "platform/CollectionView.h"
#include "platform/TableView.h"

// The picture last opened in the viewer; {-1, -1} for none.
struct CurrentSelectedIndex {
    int section = -1, row = -1;
};

// The grid.
class CaptureCollectionView : public platform::CollectionView {
public:
    CaptureCollectionView(platform::Rect frame, platform::FlowLayout layout);
};

// One picture of the grid: the picture is its background view; a kind
// badge for groups, the time and the selection mark of the select state.
class CaptureCollectionViewCell : public platform::CollectionViewCell {
public:
    using CollectionViewCell::CollectionViewCell;
    // Badge, time label and selection mark for the current imgType.
    void CreateCaptureTypeImageView();
    void createImageV();
    // Shows a record of kind |type| (2 burst, 3 time-lapse) with its time
    // and, when |selected|, the selection mark.
    void ShowRecord(int type, const std::string& time, bool selected);
    // No selection mark.
    void HideMark();

private:
    friend class CaptureGridCellProbe;

    int imgType = 0;
    std::shared_ptr<platform::ImageView> typeImageV;
    std::shared_ptr<platform::Label> timeLab;
    std::shared_ptr<platform::ImageView> selectedImg;
};

// A table row holding a grid of pictures, four per row; the grid gets no
// data source from the cell. No screen of the application uses it.
class CaptureCell : public platform::TableViewCell {
public:
    explicit CaptureCell(std::string reuseIdentifier = "") : TableViewCell(std::move(reuseIdentifier)) {}
    // Builds the grid for |count| pictures (the cell's width is the screen's).
    void addCaptureView(size_t count);
    void refreshCollectionView();

private:
    friend class CaptureRowProbe;

    std::shared_ptr<CaptureCollectionView> collectionV;
};

class SportCaptureViewController : public BaseViewController,
                                   public KivResultHandler,
                                   public platform::CollectionViewDataSource,
                                   public platform::CollectionViewDelegate {
public:
    static constexpr int kGridTag = 20;
    static constexpr int kYearStripTag = 120;
    static constexpr int kFirstYear = 1970;
    static constexpr int kYears = 200;
    static constexpr int kStartItem = 46;  // 2016, centred when the strip opens
    static constexpr double kPullQuery = -60;
    static constexpr int kThumbsInFlight = 5;
    // An unanswered thumbnail request frees its place after this long (five
    // requests served one at a time, each with a 2-second time-out).
    static constexpr int64_t kThumbWaitMs = 12000;

    SportCaptureViewController();
    ~SportCaptureViewController() override;

    // Opens the group screen with a group's pictures (newest page first) and
    // its kind (2 burst, 3 time-lapse); installed by the folder that builds
    // that screen. Without it the group's pictures open in the picture viewer.
    using GroupOpener = std::function<std::shared_ptr<platform::ViewController>(
        std::vector<std::shared_ptr<RecordInfo>> pictures, int fileNumber, int photoType)>;
    static GroupOpener& GroupScreen();

    // ---- operations ----
    void ViewDidLoad() override;
    void createNavigationBar();
    void createDatePicker();
    void getTimeYearInt(int year);
    void createCaptureDateRequest();
    void checkCalender(const platform::PValue* masks);
    void searchFileNumber();
    void searchImage();
    void createCollectionView();
    void updateDataInfo();
    void searchFolderFileNumber(const std::shared_ptr<RecordInfo>& group);
    void searchFileCaptureImage(const std::shared_ptr<RecordInfo>& last);
    void startDownloadNormalImage(int section, int row);
    void startDownloadFolderImage(const std::shared_ptr<RecordInfo>& group);
    void btnEditClicked();
    void btnCancel();
    void btnDelete();
    void beginDeleteMediaData();
    void ifSelectedYear(int item);
    void btnBackClicked();
    // Thumbnail path of a record; nullopt for a name that cannot name a file.
    std::optional<std::string> getCaptureImagePath(const RecordInfo& record);
    // Queues the thumbnail of a grid item unless it is cached.
    void downloadThumbImageWithSection(int section, int row);
    void OnKivSDKResult(SWndMsg* msg) override;

    // ---- collection views ----
    int NumberOfSections(platform::CollectionView& c) override;
    int NumberOfItems(platform::CollectionView& c, int section) override;
    std::shared_ptr<platform::CollectionViewCell> CellForItem(platform::CollectionView& c,
                                                              platform::IndexPath p) override;
    std::shared_ptr<platform::CollectionReusableView> HeaderForSection(platform::CollectionView& c,
                                                                       int section) override;
    void DidSelectItem(platform::CollectionView& c, platform::IndexPath p) override;
    void WillEndDragging(platform::ScrollView& s, platform::Point velocity, platform::Point* target) override;
    void DidEndDragging(platform::ScrollView& s, bool decelerate) override;
    void DidEndDecelerating(platform::ScrollView& s) override;

private:
    friend class SportCaptureProbe;

    // ---- state (names of the screen) ----
    int _selectedYear = 0;
    std::string DeviceMac;
    std::vector<std::shared_ptr<CaptureObject>> dataArray;
    std::shared_ptr<CaptureCollectionView> collectionV;
    std::shared_ptr<platform::RefreshControl> refreshControl;
    std::string thumbImgPath;
    std::shared_ptr<platform::CollectionView> picker;
    std::vector<std::string> pickerArray;
    int _cur_State = 0;  // 0 browse, 1 select
    std::shared_ptr<RecordInfo> selectedFolderInfo;
    bool first = true;
    std::shared_ptr<platform::View> _editToolView;
    std::map<std::string, std::weak_ptr<platform::ImageView>> downDictionary;
    int _searchType = 0;
    int _index = kStartItem;
    int _lastIndex = kStartItem;
    CurrentSelectedIndex _selectedIndex;
    // The group being gathered for the group screen.
    std::vector<std::shared_ptr<RecordInfo>> folderPictures;
    int folderFileNumber = 0;

    void OnCommandResult(SWndMsg* msg);
    void OnFindResult(SWndMsg* msg);
    void OnThumbResult(SWndMsg* msg);
    void OnGroupCount(SWndMsg* msg, const std::optional<platform::PValue>& reply);
    void OnGroupPage(SWndMsg* msg, const std::optional<platform::PValue>& reply);
    void OnDeleted();
    void SendCommand(int cmdId, const char* name, const std::string& text, int seq);
    void FailChain(const char* key);
    void OpenGroup();
    std::shared_ptr<RecordInfo> RecordAt(int section, int row) const;
    void PumpThumbs();
    void AskVisibleThumbs();
    void ReloadGrid();

    struct ThumbJob {
        int section = 0, row = 0;
        std::string path, fileName;
    };
    int chainSeq_ = 0;      // sequence number of the day chain in use
    size_t dayCursor_ = 0;  // the chain's day
    std::deque<ThumbJob> thumbQueue_;
    std::deque<std::pair<std::string, uint64_t>> inFlight_;
    uint64_t thumbTicket_ = 0;
};
