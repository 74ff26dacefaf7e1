/*
 * Keeps two things in step: a sorted list of picture names, which gives the carousel its item
 * count and captions, and three page buffers of decoded pictures. Build decodes page 0 at once;
 * later pages start in CurrentItemIndexDidChange, are decoded on the global queue by
 * itemsAddToMaxCount and come back through bufInputData on the main loop. ViewForItem shows a
 * picture only when the tag in bufPage_ names the page it needs, so a slot reused for another page
 * yields the placeholder. The timer and the download notification replace the name list and leave
 * the buffers alone.
 */
#include "app/files/ThumbnailView.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/records/DeviceRecords.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"

using namespace platform;

namespace {

// Returned by reference so that getInstance can fill and Discard can empty the same slot.
std::shared_ptr<ThumbnailView>& Instance() {
    static std::shared_ptr<ThumbnailView> view;
    return view;
}

std::shared_ptr<Device> CurrentDevice() {
    IAppShared* shared = AppShared();
    return shared ? shared->CurrentDevice() : nullptr;
}

void DismissHud() {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
}

}  // namespace

// ---- item ----

ThumbnailItemView::ThumbnailItemView()
    : ImageView(Rect{0, 0, ThumbnailView::kItemWidth, ThumbnailView::kItemHeight}) {
    // The caption lies above the item: it spans y -40 to -10, so it ends 10 points over the
    // picture's top edge.
    auto caption = std::make_shared<Label>(Rect{0, -40, ThumbnailView::kItemWidth, 30});
    caption->SetBackgroundColor(Color::Clear());
    caption->SetAlignment(TextAlignment::Center);
    caption->SetTextColor(Color::White());
    // The item keeps no pointer to its caption; caption() finds it among the subviews by this tag.
    caption->SetTag(kCaptionTag);
    AddSubview(caption);
}

void ThumbnailItemView::setPicture(std::shared_ptr<const platform::Image> p) {
    picture_ = std::move(p);
}

Label* ThumbnailItemView::caption() const {
    for (auto& v : Subviews())
        if (v->Tag() == kCaptionTag) return dynamic_cast<Label*>(v.get());
    return nullptr;
}

void ThumbnailItemView::Describe(PValue::Dict& d) const {
    ImageView::Describe(d);
    if (picture_) {
        d["pictureWidth"] = PValue(static_cast<int64_t>(picture_->Width()));
        d["pictureHeight"] = PValue(static_cast<int64_t>(picture_->Height()));
    } else {
        d["placeholder"] = PValue(true);
    }
}

// ---- the view ----

std::shared_ptr<ThumbnailView> ThumbnailView::getInstance() {
    auto& view = Instance();
    if (!view) {
        // Build is a separate step because it uses weak_from_this and shared_from_this, which work
        // only once a shared_ptr owns the object. In the constructor the first would be empty and
        // the second would throw.
        view = std::make_shared<ThumbnailView>(Rect{0, 0, kScreenWidth, kScreenHeight});
        view->Build();
    } else {
        view->carousel->ReloadData();
    }
    return view;
}

void ThumbnailView::Discard() {
    auto& view = Instance();
    if (!view) return;
    // The destructor does none of this cleanup, so the timer and the observer are ended here,
    // before the reference is dropped.
    if (view->timer_) view->timer_->Invalidate();
    NotificationCenter::Default().RemoveObserver(view.get());
    view->RemoveFromSuperview();
    view.reset();
}

ThumbnailView::ThumbnailView(Rect frame) : View(frame) {}

ThumbnailView::~ThumbnailView() = default;

void ThumbnailView::Build() {
    std::weak_ptr<View> weak = weak_from_this();
    // The callbacks below lock a weak pointer on each run. A strong one would tie the view to the
    // timer and buttons it owns in a cycle, and it would never be freed.
    auto self = [weak] { return std::static_pointer_cast<ThumbnailView>(weak.lock()); };
    NotificationCenter::Default().AddObserver(this, kDownloadSuccess, [self](const Notification&) {
        DismissHud();
        if (auto v = self()) v->getTotalPath();
    });
    number_ = 0;
    getTotalPath();
    for (auto& b : buffers_) {
        b.clear();
        b.reserve(kPageSize);
    }
    currentBufIndex_ = 0;
    timer_ = Timer::Schedule(kNamesMs, true, [self](Timer&) {
        if (auto v = self()) v->getTotalPath();
    });
    timer_->Fire();
    // The first page is decoded right here, on the calling thread: 45 names give 20 pictures, 7
    // names give 7. A file that fails to decode still adds a null entry, so position k in the
    // buffer keeps matching name k.
    number_ = static_cast<int>(std::min<size_t>(kPageSize, totalPath_.size()));
    const std::optional<std::string> folder = Folder();
    for (int i = 0; i < number_ && folder; ++i) buffers_[0].push_back(Decode(*folder + "/" + totalPath_[i]));
    bufPage_[0] = 0;

    backgroundView = std::make_shared<ImageView>(Bounds());
    AddSubview(backgroundView);
    carousel = std::make_shared<Carousel>(Bounds());
    carousel->SetType(CarouselType::CoverFlow2);
    carousel->SetDataSource(std::static_pointer_cast<ThumbnailView>(shared_from_this()));
    carousel->SetDelegate(std::static_pointer_cast<ThumbnailView>(shared_from_this()));
    AddSubview(carousel);

    AddGestureRecognizer(*this,
                         std::make_shared<TapGestureRecognizer>([](GestureRecognizer&) { DismissHud(); }));
    SetBackgroundColor(Color::Black());
    SetAlpha(1);
    showType = false;

    changeBtn = std::make_shared<Button>(Rect{Bounds().width - 60, 10, 40, 40});
    changeBtn->SetTitle(GUI::GUI_TS("qiehuan"));
    changeBtn->SetTitleColor(Color::White());
    // This button hides the view itself; the back button leaves that to the host and does nothing
    // more than dismiss the message when no host is alive.
    changeBtn->AddTarget(weak, kTouchUpInside, [self](Control&) {
        DismissHud();
        if (auto v = self()) {
            v->showType = false;
            v->SetHidden(true);
        }
    });
    AddSubview(changeBtn);
    backBtn = std::make_shared<Button>(Rect{20, 10, 40, 40});
    backBtn->SetTitle(GUI::GUI_TS("back"));
    backBtn->SetTitleColor(Color::White());
    backBtn->AddTarget(weak, kTouchUpInside, [self](Control&) {
        DismissHud();
        auto v = self();
        if (!v) return;
        if (auto d = v->delegate_.lock()) {
            v->showType = false;
            d->backtoMainview();
        }
    });
    AddSubview(backBtn);
    carousel->ReloadData();
}

bool ThumbnailView::setFrames(Rect frame) {
    // The view's own frame must change first, since both children are sized from Bounds().
    SetFrame(frame);
    backgroundView->SetFrame(Bounds());
    carousel->SetFrame(Bounds());
    return true;
}

void ThumbnailView::showThView() {
    showType = true;
    SetHidden(false);
    auto device = CurrentDevice();
    // With no current device the state counts as 0: the view is shown without a message.
    const int state = device ? device->imgLoadStatus : 0;
    ProgressHud& hud = ProgressHud::Shared();
    switch (state) {
        case 1:
            hud.ShowError(GUI::GUI_TS("check resourse"));
            break;
        case 2:
            hud.ShowError(GUI::GUI_TS("loading"));
            break;
        case 3:
            hud.ShowSuccess(GUI::GUI_TS("load success"));
            // A re-read of the names does not reach the carousel by itself, so the finished load
            // is followed by a reload.
            carousel->ReloadData();
            break;
        default:
            break;
    }
}

// Callers must tell the two empty-looking results apart. A missing serial gives an empty string,
// which Folder turns into the home folder; a serial that is not a single path component gives no
// value, and then no picture is listed or decoded. A serial of "A1" gives "Documents/A1", while
// "a/b" gives none.
std::optional<std::string> ThumbnailView::getpath() const {
    auto device = CurrentDevice();
    std::string serial;
    if (device && device->info && device->info->deviceSerialNo) serial = *device->info->deviceSerialNo;
    if (serial.empty()) return std::string();
    // The serial comes from outside: it names one folder, nothing above it.
    if (serial == "." || serial == ".." || serial.find('/') != std::string::npos ||
        serial.find('\0') != std::string::npos)
        return std::nullopt;
    return "Documents/" + serial;
}

std::optional<std::string> ThumbnailView::Folder() const {
    const std::optional<std::string> rel = getpath();
    if (!rel) return std::nullopt;
    const std::string home = Sandbox::Current().Root();
    return rel->empty() ? home : home + "/" + *rel;
}

std::vector<std::string> ThumbnailView::JpegNames(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    // The error-code overloads keep the walk from throwing: a missing folder gives an empty list,
    // and an error on the way ends the loop with the names found so far.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Names are kept relative with forward slashes, so folder + "/" + name rebuilds the path.
        // The suffix test is case-sensitive: "a.JPG" is left out.
        const std::string rel = it->path().lexically_relative(folder).generic_string();
        if (rel.size() >= 4 && rel.compare(rel.size() - 4, 4, ".jpg") == 0) out.push_back(rel);
    }
    // Directory order is unspecified, and pages are index ranges of this list, so the order has to
    // be the same on each read.
    std::sort(out.begin(), out.end());
    return out;
}

void ThumbnailView::getTotalPath() {
    const std::optional<std::string> folder = Folder();
    totalPath_ = folder ? JpegNames(*folder) : std::vector<std::string>();
}

// Every failure gives null: a file that cannot be opened, is empty, too large, cut short or not
// decodable. It uses no members, which lets the global queue call it.
ThumbnailView::Picture ThumbnailView::Decode(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Checked before the buffer is allocated. A failed tellg returns -1 and is caught by the first
    // test.
    if (size <= 0 || static_cast<size_t>(size) > kMaxFileBytes) return nullptr;
    in.seekg(0);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) return nullptr;
    std::optional<Image> image = DecodeImage(bytes);
    return image ? std::make_shared<const Image>(std::move(*image)) : nullptr;
}

// Pages 1, 4 and 7 share slot 1, and the tag is not consulted here, so the copy is whatever page
// the slot holds now. The page must not be negative: -1 % 3 is -1, which becomes a huge index.
ThumbnailView::Buffer ThumbnailView::getcurrentBufArray(int page) const {
    return buffers_[static_cast<size_t>(page % 3)];
}

void ThumbnailView::bufInputData(Buffer list, int page) {
    // Contents and tag change together; ViewForItem relies on the tag to know whose pictures these
    // are.
    buffers_[static_cast<size_t>(page % 3)] = std::move(list);
    bufPage_[static_cast<size_t>(page % 3)] = page;
}

void ThumbnailView::itemsAddToMaxCount(int page) {
    if (page < 0) return;
    // Counted before the work is queued, so isRefresh() is true at once and holds back further
    // loads until the page is in place. It is a counter because two loads can be started together.
    ++loadsRunning_;
    getTotalPath();
    const size_t slot = static_cast<size_t>(page % 3);
    // A partly filled page is continued, provided the slot still holds that page. A full one is
    // cleared on the next line and decoded afresh.
    Buffer copy = bufPage_[slot] == page ? buffers_[slot] : Buffer();
    if (copy.size() >= static_cast<size_t>(kPageSize)) copy.clear();
    const std::optional<std::string> folder = Folder();
    // The worker gets its own copy of the names, since the timer may replace totalPath_ on the
    // main loop while pictures are being decoded.
    const std::vector<std::string> names = totalPath_;
    std::weak_ptr<View> weak = weak_from_this();
    Global().Async([weak, copy = std::move(copy), folder, names, page]() mutable {
        // With 50 names, page 2 covers 40 to 49; if 3 of its pictures are already there, decoding
        // starts at 43. For page 5 first is 100 and end is 50, so the loop does not run and an
        // empty page is handed back.
        const size_t first = static_cast<size_t>(page) * kPageSize;
        const size_t end = std::min(first + kPageSize, names.size());
        for (size_t i = first + copy.size(); folder && i < end; ++i)
            copy.push_back(Decode(*folder + "/" + names[i]));
        // The buffers belong to the main loop: the page is put in place there.
        PerformOnMain(
            [weak, copy = std::move(copy), page]() mutable {
                // The view is locked here and not on the worker, where the last reference could
                // otherwise be released and the view destroyed off the main thread.
                auto self = std::static_pointer_cast<ThumbnailView>(weak.lock());
                if (!self) return;
                self->bufInputData(std::move(copy), page);
                --self->loadsRunning_;
            },
            false);
    });
    carousel->ReloadData();
}

std::string ThumbnailView::CaptionOf(const std::string& name) {
    size_t chars = 0, i = 0;
    while (i < name.size() && chars < static_cast<size_t>(kCaptionChars)) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // The lead byte gives the length of a UTF-8 character, so the cut never splits a
        // well-formed one; a stray byte counts as one character. Nineteen two-byte letters thus
        // keep 38 bytes.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // The step is limited to the bytes left, for a name that ends inside a character.
        i += std::min(len, name.size() - i);
        ++chars;
    }
    return name.substr(0, i);
}

std::shared_ptr<View> ThumbnailView::ViewForItem(Carousel&, int index, std::shared_ptr<View> reusing) {
    // Item 27 is on page 1, slot 1, position 7. The page is also remembered:
    // CurrentItemIndexDidChange chooses what to load from the page of the item last asked for
    // here.
    currentBufIndex_ = index / kPageSize;
    auto item = std::dynamic_pointer_cast<ThumbnailItemView>(reusing);
    if (!item) item = std::make_shared<ThumbnailItemView>();
    // A page not loaded yet, a picture that did not decode or a name gone
    // since: the placeholder.
    const size_t slot = static_cast<size_t>(currentBufIndex_ % 3);
    const Buffer& buffer = buffers_[slot];
    const int k = index - kPageSize * currentBufIndex_;
    Picture picture;
    if (index >= 0 && bufPage_[slot] == currentBufIndex_ && k >= 0 && static_cast<size_t>(k) < buffer.size())
        picture = buffer[static_cast<size_t>(k)];
    // Picture and caption are both set even when there is nothing to show, or a reused item would
    // keep those of its former index.
    item->setPicture(picture);
    const bool known = index >= 0 && static_cast<size_t>(index) < totalPath_.size();
    if (Label* caption = item->caption()) caption->SetText(known ? CaptionOf(totalPath_[index]) : "");
    return item;
}

double ThumbnailView::ValueForOption(Carousel& c, CarouselOption option, double value) {
    switch (option) {
        case CarouselOption::Wrap:
        case CarouselOption::Spacing:
            return static_cast<float>(value * 1.05f);
        case CarouselOption::FadeMax:
            return c.Type() == CarouselType::Custom ? 0 : value;
        default:
            return value;
    }
}

Transform3D ThumbnailView::ItemTransformForOffset(Carousel& c, double offset, Transform3D base) {
    // Turns the item by 22.5 degrees about the vertical axis and shifts it in depth by one item
    // width per unit of offset.
    return base.Rotated(M_PI / 8, 0, 1, 0).Translated(0, 0, offset * c.ItemWidth());
}

// A move counts as forward when the item is past oldItem_, noted as the scroll animation began.
// Forward, a load may start on any item of page 0 and on the item at position 10 of later pages;
// otherwise only at position 10, for the page before. Item 50 reached backwards on page 2 loads
// page 1, halfway through the page and so ahead of need.
void ThumbnailView::CurrentItemIndexDidChange(Carousel& c) {
    const int item = c.CurrentItemIndex();
    if (item > oldItem_) {
        if ((item % kPageSize == 10 || item < kPageSize) && !isRefresh()) {
            // While buffer 0 is short of 20 pictures, the current page is completed along with
            // page 1; once it is full, the following page is fetched.
            if (buffers_[0].size() <= static_cast<size_t>(kPageSize - 1)) {
                itemsAddToMaxCount(currentBufIndex_);
                itemsAddToMaxCount(1);
            } else if (buffers_[0].size() == static_cast<size_t>(kPageSize)) {
                itemsAddToMaxCount(currentBufIndex_ + 1);
            }
        }
    } else if (item % kPageSize == 10 && currentBufIndex_ >= 1 && !isRefresh()) {
        itemsAddToMaxCount(currentBufIndex_ - 1);
    }
}

void ThumbnailView::DidSelectItemAtIndex(Carousel& c, int index) {
    if (index != c.CurrentItemIndex()) {
        DismissHud();
        return;
    }
    if (ifRotate_) return;
    const int item = c.CurrentItemIndex();
    // The names may have been re-read since the carousel was loaded, so the index is checked
    // against the present list.
    if (item < 0 || static_cast<size_t>(item) >= totalPath_.size()) return;
    if (auto d = delegate_.lock()) d->updatePlayStatus(0, totalPath_[static_cast<size_t>(item)], 0);
}
