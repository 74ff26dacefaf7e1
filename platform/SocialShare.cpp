/*
 * Shares are written to an in-memory record: each sheet that appears and each post made becomes an
 * entry, which ShareRecordValue copies out. PostDirect, the Weibo editor and WeChatSendFileMessage
 * all end in AddPost, and take their outcome from CurrentShareFacts, which ApplyShareValue can
 * change while the program runs. ActivityViewController builds a panel of buttons from its
 * activities, records itself on first appearing and marks that entry when one is chosen. The
 * record, the facts and the sheet counter have no lock, so callers must keep to one thread.
 */
#include "platform/SocialShare.h"

#include <openssl/evp.h>

#include <cstdio>

#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/RunLoop.h"

namespace platform {

const char* const kActivityTypeMessage = "com.apple.UIKit.activity.Message";
const char* const kActivityTypePostToWeibo = "com.apple.UIKit.activity.PostToWeibo";
const char* const kActivityTypeMail = "com.apple.UIKit.activity.Mail";
const char* const kActivityTypePrint = "com.apple.UIKit.activity.Print";
const char* const kActivityTypeAssignToContact = "com.apple.UIKit.activity.AssignToContact";
const char* const kActivityTypeSaveToCameraRoll = "com.apple.UIKit.activity.SaveToCameraRoll";
const char* const kActivityTypePostToTencentWeibo = "com.apple.UIKit.activity.TencentWeibo";
const char* const kActivityTypeAirDrop = "com.apple.UIKit.activity.AirDrop";

namespace {

struct Record {
    PValue::Array sheets, posts;
};

// The record keeps the latest entries of each list.
constexpr size_t kMostRecorded = 500;

void Keep(PValue::Array& list) {
    // Entries are appended at the end, so the oldest go first: a list of 501 loses its first one.
    if (list.size() > kMostRecorded) list.erase(list.begin(), list.end() - kMostRecorded);
}

Record& TheRecord() {
    // Allocated on first use and never deleted, so code that runs while the process exits can
    // still reach it.
    static Record* r = new Record;
    return *r;
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The digest is 32 bytes, so the result has 64 hex digits; a failed digest gives an empty
    // string instead.
    if (EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr) != 1) return "";
    std::string hex;
    char b[3];
    for (unsigned i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%02x", md[i]);
        hex += b;
    }
    return hex;
}

// The payload argument is the label of the attached data, not the data itself; null means there is
// none, and bytes is then ignored. Only the size and the digest of the data are recorded.
void AddPost(PValue::Dict post, const char* payload, const std::string& bytes) {
    if (payload) {
        post["payload"] = payload;
        post["bytes"] = static_cast<int64_t>(bytes.size());
        post["sha256"] = Sha256Hex(bytes);
    }
    TheRecord().posts.emplace_back(std::move(post));
    Keep(TheRecord().posts);
}

constexpr double kRowHeight = 44;

// The Weibo edit screen: the prefilled text and picture with send and cancel.
class WeiboEditor : public ViewController {
public:
    WeiboEditor(std::string text, std::string image) : text_(std::move(text)), image_(std::move(image)) {}
    void LoadView() override {
        auto root = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root->SetBackgroundColor(Color::White());
        auto text = std::make_shared<Label>(Rect{10, 70, kScreenWidth - 20, 60}, text_);
        text->SetNumberOfLines(0);
        root->AddSubview(text);
        auto cancel = std::make_shared<Button>(Rect{0, 20, 80, kRowHeight});
        cancel->SetTitle("Cancel");
        auto send = std::make_shared<Button>(Rect{kScreenWidth - 80, 20, 80, kRowHeight});
        send->SetTitle("Send");
        // The buttons sit in the controller's own view, so a strong pointer in their actions would
        // form a cycle and keep the controller alive.
        std::weak_ptr<ViewController> weak = weak_from_this();
        cancel->AddAction(kTouchUpInside, [weak](Control&) {
            if (auto self = weak.lock()) self->DismissViewController(true);
        });
        send->AddAction(kTouchUpInside, [weak](Control&) {
            auto self = std::static_pointer_cast<WeiboEditor>(weak.lock());
            if (!self) return;
            // Read when Send is tapped, not when the editor opens. A refused post is recorded too,
            // with accepted false, and the editor closes either way.
            const bool ok = CurrentShareFacts().socialAccepts;
            AddPost(PValue::Dict{{"network", "Weibo"}, {"kind", "weibo-edit"}, {"accepted", ok}},
                    self->image_.empty() ? nullptr : "image", self->image_);
            self->DismissViewController(true);
        });
        root->AddSubview(cancel);
        root->AddSubview(send);
        SetView(root);
    }

private:
    std::string text_, image_;
};

}  // namespace

const char* ActivityItemKindName(ActivityItem::Kind k) {
    switch (k) {
        case ActivityItem::Kind::Text:
            return "text";
        case ActivityItem::Kind::Url:
            return "url";
        case ActivityItem::Kind::Image:
            return "image";
    }
    // Reached only by a value that is not one of the enumerators.
    return "text";
}

const char* SocialNetworkName(SocialNetwork n) {
    switch (n) {
        case SocialNetwork::QQ:
            return "QQ";
        case SocialNetwork::QZone:
            return "QZone";
        case SocialNetwork::WechatSession:
            return "WechatSession";
        case SocialNetwork::WechatTimeline:
            return "WechatTimeline";
        case SocialNetwork::Weibo:
            return "Weibo";
    }
    return "";
}

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items,
                                               std::vector<std::shared_ptr<Activity>> activities)
    : items_(std::move(items)), activities_(std::move(activities)) {
    // On other devices popover_ stays empty, and the recorded anchor is then null.
    if (CurrentUserInterfaceIdiom() == UserInterfaceIdiom::Pad) popover_.emplace();
}

void ActivityViewController::LoadView() {
    auto root = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    root->SetBackgroundColor(Color::RGB(0, 0, 0, 0.4));
    // One row per activity and one for Cancel. With 3 activities the panel is 4 * 44 = 176 high
    // and starts 186 above the bottom of the screen, which leaves a margin of 10 below it.
    const double n = static_cast<double>(activities_.size()) + 1;
    const double top = kScreenHeight - n * kRowHeight - 10;
    auto panel = std::make_shared<View>(Rect{10, top, kScreenWidth - 20, n * kRowHeight});
    panel->SetBackgroundColor(Color::Gray(0.95));
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (size_t i = 0; i < activities_.size(); i++) {
        auto b = std::make_shared<Button>(
            Rect{0, kRowHeight * static_cast<double>(i), kScreenWidth - 20, kRowHeight});
        b->SetTitle(activities_[i]->ActivityTitle());
        b->SetImage(activities_[i]->ActivityImage());
        b->SetTitleColor(Color::RGB(0, 122, 255));
        // Asked once, when the view is built; ChooseActivity asks again, as it can be called
        // without the button and the answer may have changed.
        b->SetEnabled(activities_[i]->CanPerformWithActivityItems(items_));
        const int index = static_cast<int>(i);
        b->AddAction(kTouchUpInside, [weak, index](Control&) {
            if (auto self = std::static_pointer_cast<ActivityViewController>(weak.lock()))
                self->ChooseActivity(index);
        });
        panel->AddSubview(b);
    }
    auto cancel = std::make_shared<Button>(
        Rect{0, kRowHeight * static_cast<double>(activities_.size()), kScreenWidth - 20, kRowHeight});
    cancel->SetTitle("Cancel");
    cancel->SetTitleColor(Color::RGB(0, 122, 255));
    cancel->AddAction(kTouchUpInside, [weak](Control&) {
        if (auto self = std::static_pointer_cast<ActivityViewController>(weak.lock())) self->Cancel();
    });
    panel->AddSubview(cancel);
    root->AddSubview(panel);
    SetView(root);
}

void ActivityViewController::ViewDidAppear(bool animated) {
    ViewController::ViewDidAppear(animated);
    // A sheet can appear more than once, for example after another screen covered it; a non-zero
    // record_ means that it already has its entry.
    if (record_ != 0) return;
    PValue::Array entries, items, excluded;
    for (auto& a : activities_) entries.emplace_back(a->ActivityType());
    for (auto& i : items_) items.emplace_back(ActivityItemKindName(i.kind));
    for (auto& e : excluded_) excluded.emplace_back(e);
    PValue anchor;
    if (popover_) {
        // The source view is held weakly; if it is gone by now, the anchor stays null as if there
        // were no popover.
        if (auto v = popover_->sourceView.lock()) {
            const Rect& r = popover_->sourceRect;
            anchor = PValue(PValue::Dict{{"view", static_cast<int64_t>(v->Id())},
                                         {"rect", PValue(PValue::Array{r.x, r.y, r.width, r.height})}});
        }
    }
    Keep(TheRecord().sheets);
    static size_t serial = 0;
    // Numbers start at 1, as 0 marks a sheet without an entry. A number is used rather than a
    // position in the list because Keep removes entries from the front, which shifts the rest.
    record_ = ++serial;
    TheRecord().sheets.emplace_back(PValue::Dict{{"entries", PValue(std::move(entries))},
                                                 {"items", PValue(std::move(items))},
                                                 {"excluded", PValue(std::move(excluded))},
                                                 {"anchor", anchor},
                                                 {"chosen", PValue()},
                                                 {"n", static_cast<int64_t>(record_)}});
}

bool ActivityViewController::ChooseActivity(int index) {
    if (index < 0 || static_cast<size_t>(index) >= activities_.size()) return false;
    std::shared_ptr<Activity> a = activities_[static_cast<size_t>(index)];
    if (!a->CanPerformWithActivityItems(items_)) return false;
    // Finds this sheet's entry by its number. If the sheet never appeared, or its entry has been
    // trimmed or cleared, nothing matches and the activity still runs.
    for (PValue& sheet : TheRecord().sheets)
        if (sheet.Find("n")->AsInt() == static_cast<int64_t>(record_))
            sheet.MutableDict()["chosen"] = a->ActivityType();
    // Dismissing may drop the last owner of this controller, so it is held to the end of the call.
    // The activity is prepared while the sheet is still up and performed after the dismissal is
    // requested, so a screen it presents comes after that request. True means that the activity
    // was run, not that anything was accepted.
    auto keep = shared_from_this();
    a->PrepareWithActivityItems(items_);
    DismissViewController(true);
    a->PerformActivity();
    return true;
}

void ActivityViewController::Cancel() {
    DismissViewController(true);
}

SocialShareClient& SocialShareClient::Shared() {
    static SocialShareClient* c = new SocialShareClient;
    return *c;
}

void SocialShareClient::Register(const std::vector<std::pair<std::string, std::string>>&) {
    // Only the number of calls is kept; the pairs passed in are ignored.
    registrations_++;
}

void SocialShareClient::PostDirect(SocialNetwork n, const SocialPost& post,
                                   std::function<void(int)> completion) {
    const bool ok = CurrentShareFacts().socialAccepts;
    PValue::Dict d{{"network", SocialNetworkName(n)}, {"kind", post.kind}, {"title", post.title},
                   {"content", post.content},         {"url", post.url},   {"accepted", ok}};
    AddPost(std::move(d), post.image.empty() ? nullptr : "image", post.image);
    // The completion is queued on the main loop and so never runs inside this call, which lets a
    // caller finish its own work first. It gets 200 or -1 according to the facts at the time of
    // the post, even if they change before it runs.
    if (completion) RunLoop::Main().Post([completion, ok] { completion(ok ? 200 : -1); });
}

void SocialShareClient::PresentWeiboEditor(const std::string& text, const std::string& image,
                                           ViewController& from) {
    from.PresentViewController(std::make_shared<WeiboEditor>(text, image), true);
}

bool WeChatSendFileMessage(const WeChatFileMessage& m) {
    // The answer is returned at once, with no completion, and a refused message is still recorded.
    const bool ok = CurrentShareFacts().wechatAccepts;
    PValue::Dict d{{"network", "WechatSession"},   {"kind", "file"},           {"title", m.title},
                   {"extension", m.fileExtension}, {"thumbnail", m.thumbnail}, {"accepted", ok}};
    AddPost(std::move(d), "file", m.fileData);
    return ok;
}

ShareFacts& CurrentShareFacts() {
    static ShareFacts* f = new ShareFacts;
    return *f;
}

PValue ShareRecordValue() {
    return PValue(PValue::Dict{{"sheets", PValue(TheRecord().sheets)},
                               {"posts", PValue(TheRecord().posts)},
                               {"registrations", SocialShareClient::Shared().Registrations()}});
}

// The registration count and the sheet numbering carry on, so a sheet that is still open cannot
// mark an entry made after the clearing.
void ClearShareRecord() {
    TheRecord().sheets.clear();
    TheRecord().posts.clear();
}

bool ApplyShareValue(const PValue& v, std::string* error) {
    const PValue* w = v.Find("wechat");
    const PValue* s = v.Find("social");
    const PValue* c = v.Find("clear");
    // All three values are checked before any is applied, so a bad one changes nothing: a false
    // "wechat" beside a text in "social" leaves both facts as they were. A missing key is fine and
    // leaves its fact alone.
    for (const PValue* p : {w, s, c})
        if (p && p->type() != PValue::Type::Bool) {
            if (error) *error = "\"wechat\", \"social\" and \"clear\" are true or false";
            return false;
        }
    if (w) CurrentShareFacts().wechatAccepts = w->AsBool();
    if (s) CurrentShareFacts().socialAccepts = s->AsBool();
    // A false "clear" is accepted and does nothing.
    if (c && c->AsBool()) ClearShareRecord();
    return true;
}

}  // namespace platform
