/*
 * Shows pictures side by side in a paged scroll view, with a bar along the bottom that saves or
 * shares the current one. Browser and bar hold the same shared photo records, so a save flagged by
 * the bar is seen through both. When a swipe settles, the browser turns the offset into an index
 * and passes it on, and the bar refreshes its label and save button. A save works on copies off
 * the main thread and reports back through the main run loop. setPhotos has to come before
 * setCurrentPhotoIndex, which only updates controls that already exist.
 */
#include "app/albums/PhotoBrowserBar.h"

#include "app/albums/ZVShareTool.h"
#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "platform/PhotoLibrary.h"
#include "platform/RunLoop.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

// ---- PhotoToolbar ----

void PhotoToolbar::setPhotos(std::vector<std::shared_ptr<BrowserPhoto>> photos) {
    photos_ = std::move(photos);
    for (auto* v : {static_cast<View*>(indexLabel.get()), static_cast<View*>(saveImageBtn.get()),
                    static_cast<View*>(shareBtn.get())})
        if (v) v->RemoveFromSuperview();
    // The label is rebuilt only for two or more photos, so the old one must be dropped here or
    // later index changes would still write to it.
    indexLabel.reset();
    const double h = Bounds().height;
    if (photos_.size() > 1) {
        indexLabel = std::make_shared<Label>(Bounds());
        indexLabel->SetFont(Font::Bold(20));
        indexLabel->SetBackgroundColor(Color::Clear());
        indexLabel->SetTextColor(Color::White());
        indexLabel->SetAlignment(TextAlignment::Center);
        AddSubview(indexLabel);
    }
    // The bar owns the buttons and the buttons own these actions, so a strong reference back would
    // keep the bar alive for good.
    std::weak_ptr<View> weak = weak_from_this();
    saveImageBtn = std::make_shared<Button>(Rect{20, 0, h, h});
    saveImageBtn->SetImage("save_icon.png");
    saveImageBtn->SetImage("save_icon_highlighted.png", kStateHighlighted);
    saveImageBtn->AddAction(kTouchUpInside, [weak](Control&) {
        if (auto b = std::static_pointer_cast<PhotoToolbar>(weak.lock())) b->saveImage();
    });
    AddSubview(saveImageBtn);
    shareBtn = std::make_shared<Button>(Rect{kScreenWidth - 20 - h, 0, h, h});
    shareBtn->SetImage("share_w.png");
    shareBtn->SetImage("share_w.png", kStateHighlighted);
    shareBtn->AddAction(kTouchUpInside, [weak](Control&) {
        if (auto b = std::static_pointer_cast<PhotoToolbar>(weak.lock())) b->shareImaged();
    });
    AddSubview(shareBtn);
}

void PhotoToolbar::setCurrentPhotoIndex(int index) {
    index_ = index;
    // An index outside the list is still stored and shown, but it leaves the photo pointer null,
    // which turns the save button off.
    const bool valid = index >= 0 && static_cast<size_t>(index) < photos_.size();
    if (indexLabel) {
        char text[48];
        std::snprintf(text, sizeof text, "%d / %d", index + 1, static_cast<int>(photos_.size()));
        indexLabel->SetText(text);
    }
    if (saveImageBtn) {
        const BrowserPhoto* p = valid ? photos_[static_cast<size_t>(index)].get() : nullptr;
        saveImageBtn->SetEnabled(p && !p->picture.empty() && !p->save);
    }
}

void PhotoToolbar::saveImage() {
    if (PhotoLibraryAuthorization() == PhotoAuthorization::Denied) {
        auto alert = std::make_shared<AlertView>(
            GUI::GUI_TS("save_f"), GUI::GUI_TS("please_open_settings_privacy_photos"),
            std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"), std::vector<std::string>{});
        alert->Show();
        return;
    }
    if (index_ < 0 || static_cast<size_t>(index_) >= photos_.size()) return;
    // The bytes and the index are copied now because the user may swipe to another photo while the
    // write is running.
    const std::string picture = photos_[static_cast<size_t>(index_)]->picture;
    if (picture.empty()) return;
    std::weak_ptr<View> weak = weak_from_this();
    const int index = index_;
    Global().Async([picture, weak, index] {
        std::string error;
        std::optional<Image> img = DecodeImage(picture);
        // Only the error text travels back, so each failure has to fill it: a failed decode, the
        // writer's own message, or "not written" when the writer returns nothing and gives no
        // reason.
        if (!img)
            error = "the picture cannot be read";
        else if (WriteImageToSavedPhotosAlbum(*img, &error).empty() && error.empty())
            error = "not written";
        // If the bar has gone by now, a failure is still shown, while a success passes silently.
        RunLoop::Main().Post([weak, index, error] {
            if (auto b = std::static_pointer_cast<PhotoToolbar>(weak.lock()))
                b->imageDidFinishSaving(index, error);
            else if (!error.empty())
                ProgressHud::Shared().ShowError(GUI::GUI_TS("save_f"));
        });
    });
}

// The index is the photo that was current when the save began. If the user saves photo 0 and
// swipes to photo 1 before the write ends, photo 0 gets the flag and the button, which now stands
// for photo 1, is left alone.
void PhotoToolbar::imageDidFinishSaving(int index, const std::string& error) {
    if (!error.empty()) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("save_f"));
        return;
    }
    if (index >= 0 && static_cast<size_t>(index) < photos_.size())
        photos_[static_cast<size_t>(index)]->save = true;
    if (index == index_ && saveImageBtn) saveImageBtn->SetEnabled(false);
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Successfully_savedto_photoalbum"));
}

void PhotoToolbar::shareImaged() {
    auto d = delegate.lock();
    if (!d || index_ < 0 || static_cast<size_t>(index_) >= photos_.size()) return;
    d->shareimage(photos_[static_cast<size_t>(index_)]->picture);
}

// ---- SharePhotoBrowser ----

void SharePhotoBrowser::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    View& root = *GetView();
    root.SetBackgroundColor(Color::Black());
    const double barHeight = 44, w = root.Bounds().width, h = root.Bounds().height;
    pages = std::make_shared<ScrollView>(Rect{0, 0, w, h});
    pages->SetPagingEnabled(true);
    pages->SetContentSize({w * static_cast<double>(photos.size()), h});
    pages->SetDelegate(std::dynamic_pointer_cast<ScrollViewDelegate>(shared_from_this()));
    for (size_t i = 0; i < photos.size(); i++) {
        // A picture that cannot be decoded still gets its page, which keeps page number and photo
        // index equal. On a 320-point view page 2 starts at x = 640.
        auto v = std::make_shared<MZPictureView>(Rect{w * static_cast<double>(i), 0, w, h - barHeight});
        if (auto img = DecodeImage(photos[i]->picture))
            v->SetPicture(std::make_shared<const Image>(std::move(*img)));
        pages->AddSubview(v);
    }
    // A tap on the picture closes the browser.
    std::weak_ptr<ViewController> weak = weak_from_this();
    AddGestureRecognizer(*pages, std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto self = weak.lock()) self->DismissViewController(true);
    }));
    root.AddSubview(pages);
    toolbar = std::make_shared<PhotoToolbar>(Rect{0, h - barHeight, w, barHeight});
    toolbar->setPhotos(photos);
    toolbar->SetDelegate(std::dynamic_pointer_cast<ToolBarDelegate>(shared_from_this()));
    root.AddSubview(toolbar);
    toolbar->setCurrentPhotoIndex(currentPhotoIndex);
}

void SharePhotoBrowser::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    pages->SetContentOffset({pages->Bounds().width * currentPhotoIndex, 0}, false);
}

void SharePhotoBrowser::DidEndDecelerating(ScrollView& s) {
    const double w = s.Bounds().width;
    // Adding 0.5 rounds to the nearest page: offset 630 at width 320 gives 1.97 + 0.5 = 2.47, cut
    // to 2. The width check avoids a division by zero.
    if (w > 0) showPhotoAtIndex(static_cast<int>(s.ContentOffset().x / w + 0.5));
}

void SharePhotoBrowser::showPhotoAtIndex(int index) {
    currentPhotoIndex = index;
    // Before ViewDidLoad there is no bar; the index is kept and handed over once the bar is built.
    if (toolbar) toolbar->setCurrentPhotoIndex(index);
}

void SharePhotoBrowser::shareimage(const std::string& picture) {
    if (picture.empty()) return;
    PValue::Dict request{{"ZVShareTitleKey", "图片分享"},
                         {"ZVShareImageKey", PValue::Data(picture)},
                         {"ZVShareURLKey", DeploySettings().appStorePageUrl},
                         {"ZVShareContentKey", "让生活多点发现"}};
    ZVShareTool::presentShareViewController(request, *this, nullptr);
}
