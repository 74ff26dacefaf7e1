// The local album, second tab of the root screen: the pictures, recorded
// videos and original videos that other screens saved under Documents, on
// three pages chosen by a segmented control. Pictures and recorded videos
// are grids grouped by day (newest first), original videos a list. A
// selection mode chooses items of the page shown and deletes them.
//
// Lists come from the folders' listings, keeping only files that lie
// directly in their folder: names and paths of a kind are built from the
// same entries. Video thumbnails are taken off the main thread and put in
// place on it; picture tiles read their file off the main thread each time
// their row is shown. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/media/GridAlbumCell.h"
#include "app/media/PageView.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/Image.h"
#include "platform/SegmentedControl.h"
#include "platform/TableView.h"

class PandVViewController : public BaseViewController,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate,
                            public platform::AlertViewDelegate {
public:
    // Pages (segments) and table tags.
    static constexpr int kPhotoPage = 0, kVideoPage = 1, kOriginalPage = 2;
    static constexpr int kPhotoTableTag = 101, kVideoTableTag = 100, kOriginalTableTag = 102;
    // Deletion alerts.
    static constexpr int kDeletePhotosTag = 500, kDeleteVideosTag = 499, kDeleteOriginalsTag = 498;

    // A recorded video's thumbnail: empty until taken, and when none can be.
    struct VideoThumb {
        std::shared_ptr<const platform::Image> picture;
        bool done = false;
    };

    // ---- screen ----
    void LoadView() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    // Shows the page of the chosen segment.
    void updatedata();
    void dowloadphoto();
    void dowloadVideo();
    void getOriginalVideoData();
    // The current local time as "yyyy-MM-dd HH_mm_ss".
    static std::string GetSystemTimeString();
    // The shape of the album's own view outside and inside the selection mode.
    static double NormalHeight();
    static double EditHeight();

    void SegmentAction();
    void gotonextVC();

    // ---- selection mode ----
    void btnEditClicked();
    void btnSelectClicked();
    void btnCancelClicked();
    void btneditorClicked();
    void btnDeleteClicked();
    void blockRemoveOk();
    // Tile tap (day, row, tile): in the selection mode chooses or un-chooses
    // the item on the picture and recorded-video pages; outside it opens the
    // picture or plays the recorded video (AlbumEntries.h).
    void showImageAtSection(int section, int row, int tile);
    // Tile long press (day, row, tile, tile view): shares the picture or the
    // recorded video outside the selection mode.
    void shareImageAtSection(int section, int row, int tile, GridImageView& view);
    // The item index of a tile of the page's grid; -1 when no item is there.
    int TileIndex(int page, int section, int row, int tile) const;

    // Sending chosen items on (AlbumEntries.cpp): the pictures to a cloud
    // album, one video to the trimming editor, two or three to the
    // synthesis screen, one to the video square.
    void btnUploadingClicked();
    void cellCutButtonAction();
    void btnBGbutClicked();
    static constexpr int kTooFewClipsTag = 101;  // the alert when fewer than two or more than three
    void cellButtonAction();

    // ---- tables ----
    int NumberOfSections(platform::TableView& t) override;
    int NumberOfRows(platform::TableView& t, int section) override;
    std::string TitleForHeader(platform::TableView& t, int section) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

private:
    friend class AlbumProbe;

    // ---- lists ----
    std::vector<std::string> filePathAarray;              // picture listing
    std::vector<std::string> photoName;                   // picture names with a day
    std::vector<std::vector<std::string>> imageArray;     // picture paths by day
    std::vector<std::vector<std::string>> photoLastname;  // picture names by day
    std::vector<std::string> allPhotoLastName;            // photoLastname flattened
    std::vector<std::string> movieFilePathArray;          // recorded-video paths
    std::vector<std::string> videoName;                   // recorded-video names
    std::vector<std::string> titleArr;                    // recorded-video names with a day
    std::vector<std::vector<std::shared_ptr<VideoThumb>>> videoImgArray;
    std::vector<std::vector<std::string>> videoLastname;   // video names by day
    std::vector<std::vector<std::string>> VideotimeArray;  // the same
    std::vector<std::string> originalFilePathArray;        // original-video paths
    std::vector<std::string> originalVideoName;            // row k is entry k
    std::vector<std::string> originalAllVideo;             // by day, ascending, flattened

    // ---- selection ----
    std::vector<std::string> selectPhotoarry, selectvideoarry, selectOriginal;     // decimal indexes
    int photoselectState = 0, VideoselectState = 0, OriginalVideoselectState = 0;  // 0 none, 1 all, 2 some
    bool isEdit = false;
    int cellImageNum = 4;
    double videoTableBottomInset = 0;

    // ---- views ----
    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<platform::SegmentedControl> Segment;
    std::shared_ptr<platform::View> pageMarker;
    std::shared_ptr<PageView> bigScroll;
    std::shared_ptr<platform::Button> guideButton;      // "detail.png"
    std::shared_ptr<platform::Button> guideReadButton;  // "detail2.png"
    std::shared_ptr<platform::TableView> photoTable, videoTable, originalTable;
    std::shared_ptr<platform::View> _control, _vediocontrol, _originalcontrol;

    // ---- handed on ----
    std::vector<std::string> delectArr;  // paths handed to the trimming or synthesis screen
    std::string NowPath;                 // the synthesis output

    // Outside the selection mode (AlbumEntries.cpp).
    void OpenTile(int page, int index);
    void ShareTile(int page, int index, GridImageView& view);
    // The file of a recorded video's name: the recorded-video folder and the
    // file name of the first (or last) listed path holding the name.
    std::optional<std::string> RecordedVideoFile(const std::string& name, bool last) const;
    // The chosen recorded videos' names, in the order of choosing.
    std::vector<std::string> ChosenVideoNames() const;
    int CurrentPage() const;
    platform::TableView* TableOfPage(int page) const;
    platform::View* BarOfPage(int page) const;
    void SetViewHeight(double h);
    void FoldVideoBar();
    void HideBars();
    void ClearSelections();
    void ReloadAll();
    void FillGridRow(GridAlbumCell& cell, int page, int section, int row);
    void LoadThumbnails();
    std::shared_ptr<platform::View> MakeBar(
        const std::vector<std::vector<std::pair<const char*, const char*>>>& rows,
        const std::vector<std::vector<void (PandVViewController::*)()>>& actions, double height);
    // Keeps a pending selection on the items the user chose across a rebuild.
    void KeepSelection(std::vector<std::string>& selection, int& state,
                       const std::vector<std::string>& before, const std::vector<std::string>& after);
};
