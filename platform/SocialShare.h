// Sharing as the phone offers it to the screens: the system share sheet
// (an activity view controller over items, with the application's own
// activities and a list of system activity types left out, anchored as a
// popover on a tablet), a social-sharing client with its direct posts and
// Weibo edit screen, and the WeChat client interface's send request.
//
// Nothing leaves the machine: the stand-in records every sheet shown (its
// entries, its items in order, the excluded types, the anchor and the entry
// chosen) and every post (network, payload kind, byte count and SHA-256 of
// the picture or file), never the contents or any key given at
// registration. The WeChat interface and the social client answer yes or no
// as tests or the control endpoint ("/shares") set them. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Controllers.h"
#include "platform/PList.h"
#include "platform/Views.h"

namespace platform {

// The system activity types a sheet can leave out.
extern const char* const kActivityTypeMessage;
extern const char* const kActivityTypePostToWeibo;
extern const char* const kActivityTypeMail;
extern const char* const kActivityTypePrint;
extern const char* const kActivityTypeAssignToContact;
extern const char* const kActivityTypeSaveToCameraRoll;
extern const char* const kActivityTypePostToTencentWeibo;
extern const char* const kActivityTypeAirDrop;

// One item of a sheet: a text, a link (its text) or a picture (its file bytes).
struct ActivityItem {
    enum class Kind { Text, Url, Image };
    Kind kind = Kind::Text;
    std::string value;
};
const char* ActivityItemKindName(ActivityItem::Kind k);  // "text", "url", "image"

// An activity of the application's own, offered on the sheet.
class Activity {
public:
    virtual ~Activity() = default;
    virtual std::string ActivityType() const = 0;
    virtual std::string ActivityTitle() const = 0;
    virtual std::string ActivityImage() const = 0;
    virtual bool CanPerformWithActivityItems(const std::vector<ActivityItem>& items) const = 0;
    virtual void PrepareWithActivityItems(const std::vector<ActivityItem>& items) = 0;
    virtual void PerformActivity() = 0;
};

// The sheet's anchor when it shows as a popover.
struct PopoverPresentation {
    std::weak_ptr<View> sourceView;
    Rect sourceRect;
};

class ActivityViewController : public ViewController {
public:
    ActivityViewController(std::vector<ActivityItem> items,
                           std::vector<std::shared_ptr<Activity>> activities);
    const std::vector<ActivityItem>& Items() const { return items_; }
    const std::vector<std::shared_ptr<Activity>>& Activities() const { return activities_; }
    const std::vector<std::string>& ExcludedActivityTypes() const { return excluded_; }
    void SetExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    // The popover controller: present only on a tablet, null on a phone.
    PopoverPresentation* PopoverPresentationController() { return popover_ ? &*popover_ : nullptr; }

    // A person chooses activity |index| (one that can perform): it is
    // prepared with the items, the sheet closes and the activity performs.
    // False for an index out of range or an activity that cannot perform.
    bool ChooseActivity(int index);
    // The sheet closes without a choice.
    void Cancel();
    // The sheet's number in the share record ("n"; 0 before it appeared).
    size_t RecordNumber() const { return record_; }

    void LoadView() override;
    void ViewDidAppear(bool animated) override;

private:
    std::vector<ActivityItem> items_;
    std::vector<std::shared_ptr<Activity>> activities_;
    std::vector<std::string> excluded_;
    std::optional<PopoverPresentation> popover_;
    size_t record_ = 0;
};

enum class SocialNetwork { QQ, QZone, WechatSession, WechatTimeline, Weibo };
const char* SocialNetworkName(SocialNetwork n);  // "QQ", "QZone", "WechatSession", "WechatTimeline", "Weibo"

// What a direct post carries.
struct SocialPost {
    std::string kind;  // "image", "link", "text" (the message kind set for the network)
    std::string title, content, url;
    std::string image;  // picture file bytes, "" for none
};

// The social-sharing client.
class SocialShareClient {
public:
    static SocialShareClient& Shared();
    // The application's keys, one set per network. Only the count of
    // registrations is recorded, never a key.
    void Register(const std::vector<std::pair<std::string, std::string>>& keys);
    int Registrations() const { return registrations_; }
    // A direct post (no edit screen). The completion, when given, gets 200
    // (sent) or a negative code on the main loop.
    void PostDirect(SocialNetwork n, const SocialPost& post, std::function<void(int)> completion = nullptr);
    // Opens the Weibo edit screen prefilled with the text and picture; the
    // person sends it (recorded as a post of kind "weibo-edit").
    void PresentWeiboEditor(const std::string& text, const std::string& image, ViewController& from);

private:
    int registrations_ = 0;
};

// The WeChat client interface: a file message to a WeChat chat.
struct WeChatFileMessage {
    std::string title;
    std::string thumbnail;  // a picture name
    std::string fileExtension;
    std::string fileData;
};
// True when WeChat takes the request (as set); every request is recorded.
bool WeChatSendFileMessage(const WeChatFileMessage& m);

// ---- the stand-in's facts and record ----
struct ShareFacts {
    bool wechatAccepts = true;
    bool socialAccepts = true;
};
ShareFacts& CurrentShareFacts();
// {"sheets": [{"entries": [types], "items": [kinds], "excluded": [types],
// "anchor": null or {"view": id, "rect": [x, y, w, h]}, "chosen": type or
// null, "n": the sheet's number}], "posts": [{"network", "kind", "title", "accepted", and for a
// picture or file "payload" ("image" or "file"), "extension", "bytes",
// "sha256"}], "registrations": n}; the latest 500 of each list.
PValue ShareRecordValue();
void ClearShareRecord();
// Endpoint form: {"wechat": bool, "social": bool, "clear": true}; every
// member optional; false with |error| for a wrong type (nothing applied).
bool ApplyShareValue(const PValue& v, std::string* error);

}  // namespace platform
