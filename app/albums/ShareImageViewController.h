// The photos of one of the user's cloud albums, grouped by month ("yyyy-MM")
// in the order the months are first met, three thumbnails to a row. A
// thumbnail opens the photo's detail (myuploadVC); when that screen has
// changed or deleted a photo ("editchoosephotosuccess") the list is read
// again from page 0. Thumbnails come from the picture cache and fill in as
// it reports stored pictures ("MZImageCached"). Only page 0 is ever asked
// for. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/PList.h"
#include "platform/TableView.h"
#include "platform/Views.h"

class ShareImageViewController : public BaseViewController,
                                 public KivResultHandler,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate {
public:
    static constexpr const char* kPictureTapped = "clickonepicture";

    ~ShareImageViewController() override;
    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void getPhotoList(int64_t albumId);
    void reloadphotolist();
    // |object| is the tapped picture's tag as decimal text.
    void clickonepicture(const std::string& object);
    void imageCachedNotification();
    void btnLeftAction();
    void creatNavbar();
    void creatBackgroundImageView();

    int NumberOfSections(platform::TableView&) override;
    std::string TitleForHeader(platform::TableView&, int section) override;
    int NumberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return rowHeight; }
    void DidScroll(platform::TableView& t) override;

private:
    friend class AlbumPhotosProbe;

    std::string photosidstr;
    int currentpage = 0;
    std::vector<platform::PValue> dataarray;
    std::vector<platform::PValue> photoIDArray;
    std::vector<std::string> timeArray;
    std::map<std::string, std::vector<std::string>> picdictionary;
    std::map<std::string, std::vector<platform::PValue>> picIDdictionary;
    std::shared_ptr<platform::TableView> mytableview;
    std::shared_ptr<MyNavigationBar> navBar;
    // The pull-down header: it follows a drag past the top but starts no
    // reload; hidden while the album shows no photos.
    std::shared_ptr<platform::Label> _refreshHeaderView;
    bool _reloading = false;
    double rowHeight = 0;

    void Request();
    // Which month's group a section shows ("" past the end).
    std::string SectionMonth(int section) const;
};
