// The upload of one recorded video of the album to the video square: a
// title and a description, the video's thumbnail, name, format and the time
// the screen opened, and the phone's place; "Upload" hands them to the
// SDK's video upload, which sends the thumbnail and the video to cloud
// storage and registers them with the square. Progress and the outcome come
// back as results 5027 and 6601.
//
// The account's password comes from the login state held in memory, never
// from the user defaults, and is never logged. Main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/albums/PlaceLookup.h"
#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/Image.h"
#include "platform/PictureView.h"
#include "platform/Views.h"

// The thin bar along the bottom edge that shows upload progress (0-100).
class ThinProgressBar : public platform::View {
public:
    using platform::View::View;
    const char* Kind() const override { return "ProgressBar"; }
    int Progress() const { return progress_; }
    void SetProgress(int p) { progress_ = p; }
    void Describe(platform::PValue::Dict& d) const override;

private:
    int progress_ = 0;
};

class UpLoadingVC : public BaseViewController, public KivResultHandler, public platform::AlertViewDelegate {
public:
    static constexpr int kUploadResult = 5027;
    static constexpr int kSuccessTag = 10;
    static constexpr size_t kTitleMost = 40;         // UTF-16 units
    static constexpr size_t kDescriptionMost = 200;  // UTF-16 units

    // The video the opener hands over: its name, format and time as the
    // album shows them, its thumbnail, and the thumbnail's and the video's
    // files.
    struct Video {
        std::string name, Ges, time;
        std::shared_ptr<const platform::Image> image;
        std::string fileImage, videoFile;
    };
    explicit UpLoadingVC(Video video = {}) : video(std::move(video)) {}

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

    void action();
    void ScAction();
    void titleChanged();
    void contentChanged();

private:
    friend class UpLoadingProbe;

    Video video;
    std::shared_ptr<platform::Button> backButton, uploadButton;
    std::shared_ptr<platform::TextField> titlefild, MSfiled;
    std::shared_ptr<platform::PictureView> titleView;
    std::shared_ptr<platform::Label> nname, GGes, ttime, location;
    std::shared_ptr<ThinProgressBar> progressBar;
    std::string locationname;
    PlaceLookup lookup{PlaceLookup::Mode::EveryUpdate};

    void AddFiled();
    void addView();
    void Succeeded();
    void Close();
    bool placeFound_ = false;
};

// Length of |s| in UTF-16 units.
size_t Utf16Length(const std::string& s);
// |s| without its last character.
std::string DropLastCharacter(std::string s);
