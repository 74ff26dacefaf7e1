// The full-screen photo browser: one picture over the key window, opened
// from the view it enlarges. Its tool bar saves the picture into the saved
// photos folder (the photo library's stand-in) and shares it (the share is
// logged); a tap elsewhere closes it. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Views.h"

namespace platform {

class PhotoBrowser : public View {
public:
    PhotoBrowser(std::string picture, std::weak_ptr<View> source, int currentIndex);
    const char* Kind() const override { return "PhotoBrowser"; }
    const std::string& Picture() const { return picture_; }
    std::shared_ptr<View> SourceView() const { return source_.lock(); }
    int CurrentIndex() const { return index_; }
    // Over the key window (nothing without one).
    void Show();
    // Copies the picture into the saved photos folder under its own file
    // name (an existing copy is replaced); the copy's path, "" when the
    // picture cannot be read or written.
    std::string SavePhoto();
    // Logs "share <picture>" through the share log.
    void SharePhoto();

    // The saved photos folder (default: the sandbox's "SavedPhotos").
    static void SetSavedPhotosFolder(std::string folder);
    static std::string SavedPhotosFolder();
    // Where shares are logged (default: standard error); null restores it.
    static void SetShareLog(std::function<void(const std::string&)> log);

    void Tap(Point p) override;
    void Describe(PValue::Dict& d) const override;

    std::shared_ptr<Button> saveButton, shareButton;

private:
    std::string picture_;
    std::weak_ptr<View> source_;
    int index_;
    std::shared_ptr<ImageView> image_;
};

}  // namespace platform
