// What the logged-in cloud user has published: the uploaded short videos
// as a two-column grid (5032) and the cloud albums as a list (5028), under
// two tab buttons; every press of a tab asks for its list again (always
// from the start, never cached). A video plays full screen from its
// address; an album opens its photos (ShareImageViewController). A reply
// is used only when its result is not negative and its "message" is
// "success"; a "data" that holds no JSON array empties the list. Main
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/albums/UploadCells.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/CollectionView.h"
#include "platform/PList.h"
#include "platform/TableView.h"
#include "platform/Views.h"

// The grid's section header: one label 10 points from the left edge.
class SectionHeader : public platform::CollectionReusableView {
public:
    explicit SectionHeader(platform::Rect frame);
    void LayoutSubviews() override;
    void SetText(const std::string& text) { label->SetText(text); }
    // The header's text.
    const platform::Label& TextLabel() const { return *label; }

private:
    std::shared_ptr<platform::Label> label;
};

class myUploadViewController : public BaseViewController,
                               public KivResultHandler,
                               public MyUploadDetailDelegate,
                               public platform::CollectionViewDataSource,
                               public platform::CollectionViewDelegate,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate {
public:
    static constexpr int kVideoTab = 100, kAlbumTab = 101;

    ~myUploadViewController() override;
    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void btnClicked(int tag);
    void btnLeftAction();
    void playVideoAtIndex(int64_t index) override;

    int NumberOfItems(platform::CollectionView&, int) override {
        return static_cast<int>(videosInfoArray.size());
    }
    std::shared_ptr<platform::CollectionViewCell> CellForItem(platform::CollectionView& c,
                                                              platform::IndexPath p) override;
    std::shared_ptr<platform::CollectionReusableView> HeaderForSection(platform::CollectionView& c,
                                                                       int section) override;
    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(imagesInfoArray.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return 80; }
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;

private:
    friend class MyUploadsProbe;

    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<platform::Button> videoBtn, albumBtn;
    std::shared_ptr<platform::CollectionView> videoCollectionView;
    std::shared_ptr<platform::TableView> imgTableView;
    std::vector<platform::PValue> videosInfoArray, imagesInfoArray;

    void layoutPageSubviews();
    std::shared_ptr<platform::Button> TabButton(int tag, const char* titleKey);
    // Shows the tab's selection in the button's colours.
    static void ShowSelected(platform::Button& b, bool selected);
};

// The address a video item's "url" text names, percent-escaped as UTF-8
// (characters outside the URL character set, "%" among them, become %XX).
std::string EscapedVideoAddress(const std::string& url);
