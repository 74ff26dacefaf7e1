// The user's cloud albums on the account service: the photo upload
// (PhotoUPLoadVC) that sends chosen pictures one after another to an album,
// the album chooser (ChooseAlbumVC) and the album creation (CreateAlbumVC).
// The list reply's "data" member is a text that itself holds the JSON array
// of album records. Texts go to the SDK as they are: the account server
// object puts them into form fields. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/albums/PlaceLookup.h"
#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/PList.h"
#include "platform/ScrollView.h"
#include "platform/TableView.h"
#include "platform/Views.h"

// One album of a list reply.
struct AlbumRecord {
    std::string name;  // HTML character references decoded
    platform::PValue id;
    int64_t timeMs = 0;
    std::string coverPic;
    // The id as the reply gives it, as text (a number in decimal).
    std::string IdText() const;
};
// The albums of a list reply (result 5028's text); nullopt when the reply
// is not JSON or its "data" text is missing or empty. Records without a
// "name" text or an "id" are left out.
std::optional<std::vector<AlbumRecord>> ParseAlbumList(const char* reply);
// The local date "yyyy-MM-dd" of |ms| after 1970, the milliseconds dropped.
std::string AlbumDate(int64_t ms);
// The decimal text of the integer value of an album id ("0" for none).
std::string AlbumIdNumber(const platform::PValue& id);

// The album row of the photo upload.
class PhotoUploadTableViewCell : public platform::TableViewCell {
public:
    explicit PhotoUploadTableViewCell(const std::string& reuseIdentifier);
    // The chosen album's name with its visibility beside it.
    void ShowAlbum(const std::string& name);

private:
    friend class PhotoUploadCellProbe;

    std::shared_ptr<platform::Label> labone, labtwo, labthree;
    std::shared_ptr<platform::ImageView> eyeimage;
};

class PhotoUPLoadVC : public BaseViewController,
                      public KivResultHandler,
                      public platform::TableViewDataSource,
                      public platform::TableViewDelegate {
public:
    static constexpr size_t kDescriptionMost = 200;  // UTF-16 units

    // |selectPicArray|: the paths of the pictures to send, in order.
    explicit PhotoUPLoadVC(std::vector<std::string> selectPicArray = {})
        : selectPicArray(std::move(selectPicArray)) {}

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void ScAction() { startuploading(); }
    void startuploading();
    void dealWithSelectedAlbumName(const std::string& name, const platform::PValue& id);
    void action();
    void addpic();
    void textViewDidChange();
    void textDescribeChanged();
    void getLocationInformation();
    // The place the lookup found.
    void ShowPlace(const std::string& place);

    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(tablearray.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return 50; }
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;

private:
    friend class PhotoUploadProbe;

    std::vector<std::string> selectPicArray;
    std::vector<std::string> _arrayAlbumList;
    std::vector<platform::PValue> _arrayAlbumID;
    std::optional<std::string> _albumName;
    platform::PValue _albumID;
    std::string _listName;
    std::optional<std::string> localstring;
    std::vector<std::string> tablearray;

    std::shared_ptr<platform::Button> backButton, uploadButton;
    std::shared_ptr<platform::TextView> textview;
    std::shared_ptr<platform::Label> textlabel;
    std::shared_ptr<platform::TableView> mytableView;
    std::shared_ptr<platform::ScrollView> photoscrollview;
    std::shared_ptr<platform::Button> addpicbtn;
    std::shared_ptr<platform::ImageView> imagev;
    std::shared_ptr<platform::Label> locallabel;
    std::vector<std::shared_ptr<platform::Button>> tiles;
    PlaceLookup lookup;

    void BuildGrid(double containerHeight);
    void Close();
};

// A row of the album chooser.
class AlbumTableViewCell : public platform::TableViewCell {
public:
    explicit AlbumTableViewCell(const std::string& reuseIdentifier);
    // The album's name, date and cover picture (a file path or image name).
    void ShowAlbum(const std::string& name, const std::string& date, const std::string& cover);

private:
    friend class AlbumCellProbe;

    std::shared_ptr<platform::ImageView> picimage, eyeimage;
    std::shared_ptr<platform::Label> labone, labtwo, labthree;
};

class ChooseAlbumVC : public BaseViewController,
                      public KivResultHandler,
                      public platform::TableViewDataSource,
                      public platform::TableViewDelegate {
public:
    using Callback = std::function<void(const std::string& name, const platform::PValue& id)>;
    // |CallBackAlbumNameAndID| is told the album chosen.
    explicit ChooseAlbumVC(Callback CallBackAlbumNameAndID = {})
        : CallBackAlbumNameAndID(std::move(CallBackAlbumNameAndID)) {}

    ~ChooseAlbumVC() override;
    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void albumlistupdate();
    void action();
    void newAction();

    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(labelarray1.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return 80; }
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;

private:
    friend class ChooseAlbumProbe;

    Callback CallBackAlbumNameAndID;
    std::vector<std::string> labelarray1;       // names
    std::vector<std::string> labelarray2;       // dates
    std::vector<platform::PValue> labelarray3;  // ids
    std::vector<std::string> coverPicArray;
    std::shared_ptr<platform::TableView> mylistTable;
    std::shared_ptr<platform::Button> backButton, foundButton;

    void RequestList();
};

class CreateAlbumVC : public BaseViewController, public KivResultHandler {
public:
    static constexpr int kNameMost = 40;          // display length
    static constexpr int kDescriptionMost = 200;  // display length
    static constexpr const char* kCreatedNotification = "createAlbumsuccess";

    ~CreateAlbumVC() override;
    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void createalbum();
    void textFieldChanged();
    void albumNameChanged();
    void albumDescribeChange();
    void touchOutside();
    void action();
    void ShowPlace(const std::string& place);

private:
    friend class CreateAlbumProbe;

    bool btnenable = false;
    std::shared_ptr<platform::TextField> nameField, describeField;
    std::shared_ptr<platform::ImageView> warnimage1, warnimage2, imagev;
    std::shared_ptr<platform::Button> createbtn, backButton;
    std::shared_ptr<platform::Label> locallabel;
    std::optional<std::string> localstring;
    PlaceLookup lookup;
};
