/*
 * Shows one picture above a strip with two buttons, and copies or reports that picture by its
 * path. The target folder and the share log are process-wide settings behind one mutex, while the
 * picture path belongs to each browser. Saving reads the whole file into memory, then writes it
 * out under a temporary name. Showing adds the view to the key window, and a tap takes it out
 * again.
 */
#include "platform/PhotoBrowser.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/Application.h"
#include "platform/Storage.h"

namespace platform {

namespace {

struct SBrowserSettings {
    std::mutex m;
    std::string folder;
    std::function<void(const std::string&)> log;
};

SBrowserSettings& Settings() {
    // Allocated once and never deleted, so it outlives static destructors that may still use it.
    static SBrowserSettings* s = new SBrowserSettings;
    return *s;
}

constexpr double kToolBarHeight = 44;

}  // namespace

PhotoBrowser::PhotoBrowser(std::string picture, std::weak_ptr<View> source, int currentIndex)
    : View(Rect{0, 0, kScreenWidth, kScreenHeight}),
      picture_(std::move(picture)),
      source_(std::move(source)),
      index_(currentIndex) {
    SetBackgroundColor(Color::Black());
    image_ = std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, kScreenHeight - kToolBarHeight}, picture_);
    AddSubview(image_);
    const double y = kScreenHeight - kToolBarHeight;
    saveButton = std::make_shared<Button>(Rect{10, y, 80, kToolBarHeight});
    saveButton->SetTitle("Save");
    shareButton = std::make_shared<Button>(Rect{kScreenWidth - 90, y, 80, kToolBarHeight});
    shareButton->SetTitle("Share");
    AddSubview(saveButton);
    AddSubview(shareButton);
    // The handlers capture a plain this: shared_from_this cannot be used in a constructor, and an
    // owning pointer would make browser and button keep each other alive.
    saveButton->AddAction(kTouchUpInside, [this](Control&) { SavePhoto(); });
    shareButton->AddAction(kTouchUpInside, [this](Control&) { SharePhoto(); });
}

void PhotoBrowser::Show() {
    if (auto w = Application::Shared().KeyWindow()) w->AddSubview(shared_from_this());
}

void PhotoBrowser::SetSavedPhotosFolder(std::string folder) {
    std::lock_guard<std::mutex> g(Settings().m);
    Settings().folder = std::move(folder);
}

std::string PhotoBrowser::SavedPhotosFolder() {
    std::lock_guard<std::mutex> g(Settings().m);
    // An empty folder setting means the default, worked out anew at each call.
    return Settings().folder.empty() ? Sandbox::Current().Root() + "/SavedPhotos" : Settings().folder;
}

void PhotoBrowser::SetShareLog(std::function<void(const std::string&)> log) {
    std::lock_guard<std::mutex> g(Settings().m);
    Settings().log = std::move(log);
}

std::string PhotoBrowser::SavePhoto() {
    std::ifstream in(picture_, std::ios::binary);
    if (!in) return "";
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string folder = SavedPhotosFolder();
    if (!MakeDirs(folder)) return "";
    // "a/b/cat.jpg" gives "cat.jpg"; a path ending in a slash leaves no name and the save stops.
    const size_t slash = picture_.rfind('/');
    const std::string name = slash == std::string::npos ? picture_ : picture_.substr(slash + 1);
    if (name.empty()) return "";
    const std::string path = folder + "/" + name;
    // Writing beside the target lets the rename swap in a complete file; a failed write leaves an
    // earlier copy as it was.
    const std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
            std::remove(tmp.c_str());
            return "";
        }
    }
    // The block above has closed the stream, so the file is complete before it gets its final
    // name.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return "";
    }
    return path;
}

void PhotoBrowser::SharePhoto() {
    std::function<void(const std::string&)> log;
    {
        std::lock_guard<std::mutex> g(Settings().m);
        // Copied so that the log runs after the lock is released; a log that calls SetShareLog
        // would otherwise deadlock on the non-recursive mutex.
        log = Settings().log;
    }
    const std::string line = "share " + picture_;
    if (log) {
        log(line);
    } else {
        fprintf(stderr, "%s\n", line.c_str());
    }
}

void PhotoBrowser::Tap(Point) {
    RemoveFromSuperview();
}

void PhotoBrowser::Describe(PValue::Dict& d) const {
    View::Describe(d);
    d["picture"] = picture_;
    d["index"] = index_;
}

}  // namespace platform
