// SmartPicturesPage: the socket panel's remote photo page: the accessory's
// own capture (after a tips prompt the user may turn off) into
// Documents/CaptureImage, listed in the shared picture list; the
// full-screen picture view with zoom, "Save" and "Cancel" ("Cancel" takes
// file and entry away); this visit's newest pictures as thumbnails on the
// page, a tap opening one. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "platform/ScrollView.h"
#include "platform/Views.h"
#include "sdk/api/KivSDK.h"

class AppContext;

class SmartPicturesPage : public std::enable_shared_from_this<SmartPicturesPage>,
                          public platform::ScrollViewDelegate,
                          public MZ_PRPB_AlertView_Delegate {
public:
    struct Hooks {
        std::function<int()> msgHandle;       // the screen's SDK handle
        std::function<std::string()> serial;  // the accessory
        std::function<int()> captured;        // the accessory's capture ability: 1 allowed
        std::function<platform::View*()> screenView;
        std::function<platform::View*()> pager;  // the thumbnails go on it
        std::function<void(std::shared_ptr<platform::ViewController>)> present;
    };
    // Pictures of one visit the thumbnails keep.
    static constexpr size_t kMaxVisitPictures = 16;

    // |context| is the screen's.
    SmartPicturesPage(AppContext& context, Hooks hooks) : context_(context), hooks_(std::move(hooks)) {}

    // The capture button: the prompt, or the capture at once.
    void TapCapture();
    // The accessory's answer to the capture.
    void OnCaptureResult(SWndMsg* msg);
    // The shared list of captured pictures.
    static std::string PictureListFile();
    // The thumbnail index under |p| in the thumbnail area.
    static int IndexAt(platform::Point p);

    // ---- reading ----
    const std::vector<std::string>& VisitPictures() const { return pictures_; }
    const std::string& LastCapture() const { return lastCapture_; }
    struct Views {
        std::shared_ptr<MZ_PRPB_AlertView> prompt;
        std::shared_ptr<platform::ScrollView> show;  // the full-screen picture view
        std::shared_ptr<platform::ImageView> picture;
        std::shared_ptr<platform::View> tools;
        std::shared_ptr<platform::Button> save, cancel;
        std::shared_ptr<platform::ScrollView> thumbnails;
    };
    const Views& GetViews() const { return v_; }

    // The prompt's confirm, the picture view's zoom.
    void btnClickedWithBoolValueIfSelected(bool selected) override;
    platform::View* ViewForZooming(platform::ScrollView& v) override;
    void DidZoom(platform::ScrollView& v) override;

private:
    void Capture();
    void MakeShowView();
    void Cancel();
    void Save();
    void Open(platform::Point p);

    AppContext& context_;
    Hooks hooks_;
    Views v_;
    std::vector<std::string> pictures_;  // this visit's, oldest first
    std::string lastCapture_;
    std::string asked_;  // the capture asked for
};
