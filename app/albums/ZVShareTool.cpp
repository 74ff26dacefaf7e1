/*
 * Offers a share sheet for a request dictionary and sends the chosen entry's content to WeChat,
 * QQ, QZone or Weibo. ShareSheet registers the share client, builds one entry per network and
 * gives each an action that calls the matching shareTo method with the same request. Most posts
 * are built by Post from the request's link, title, text and picture. A video takes its own path:
 * it is offered to a WeChat chat only and sent as a file message, after a size check that reads
 * files through ReadVideoFile.
 */
#include "app/albums/ZVShareTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/Device.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {

// Returns null both for a missing member and for one that is not a text. The pointer leads into
// the request itself, so it is good only while that dictionary lives unchanged.
const std::string* Text(const PValue::Dict& request, const char* key) {
    auto it = request.find(key);
    if (it == request.end() || it->second.type() != PValue::Type::String) return nullptr;
    return &it->second.Bytes();
}

// The picture's bytes ("" for none).
std::string Picture(const PValue::Dict& request) {
    auto it = request.find("ZVShareImageKey");
    if (it == request.end() || it->second.type() != PValue::Type::Data) return "";
    return it->second.Bytes();
}

// Turns the null from Text into "", so an absent member is sent as an empty field.
std::string Or(const std::string* s) {
    return s ? *s : std::string();
}

// The settings of a network's message: link and title, and the kind.
SocialPost Post(const PValue::Dict& request, const char* withoutPicture) {
    SocialPost p;
    p.url = Or(Text(request, "ZVShareURLKey"));
    p.title = Or(Text(request, "ZVShareTitleKey"));
    p.content = Or(Text(request, "ZVShareContentKey"));
    p.image = Picture(request);
    // A picture decides the kind: with one it is "image", without one it is the caller's word, so
    // QQ gets "link" and WeChat "text".
    p.kind = p.image.empty() ? withoutPicture : "image";
    return p;
}

void WechatPost(SocialNetwork n, const PValue::Dict& request) {
    // The completion looks at the response code only; nothing is shown.
    SocialShareClient::Shared().PostDirect(n, Post(request, "text"), [](int) {});
}

}  // namespace

void ZVBaseActivity::PrepareWithActivityItems(const std::vector<ActivityItem>& items) {
    // Items may come in any order; when two have the same kind, the later one replaces the
    // earlier.
    for (const ActivityItem& i : items) {
        if (i.kind == ActivityItem::Kind::Text)
            content = i.value;
        else if (i.kind == ActivityItem::Kind::Url)
            url = i.value;
        else if (i.kind == ActivityItem::Kind::Image)
            image = i.value;
    }
}

void ZVShareTool::RegisterOnce() {
    // The flag lives as long as the process, so ShareSheet can call this each time and the
    // settings are read and registered once.
    static bool done = false;
    if (done) return;
    done = true;
    const SDeploySettings& s = DeploySettings();
    const std::string redirect = "http://" + s.shareRedirectHost + "/sina2/callback";
    SocialShareClient::Shared().Register({{"appKey", s.shareClientAppKey},
                                          {"wechatAppId", s.wechatShareAppId},
                                          {"wechatAppSecret", s.wechatShareAppSecret},
                                          {"wechatUrl", s.appStorePageUrl},
                                          {"qqAppId", s.qqShareAppId},
                                          {"qqAppKey", s.qqShareAppKey},
                                          {"qqUrl", s.appStorePageUrl},
                                          {"weiboAppKey", s.weiboShareAppKey},
                                          {"weiboAppSecret", s.weiboShareAppSecret},
                                          {"weiboRedirectUri", redirect}});
    // App ids are logged in full, while keys and secrets appear only as "***". Keep that split
    // when adding a network.
    AppLog("share client registered: WeChat " + s.wechatShareAppId + " secret ***, QQ " + s.qqShareAppId +
           " key ***, Weibo key *** secret ***, redirect " + redirect);
}

void ZVShareTool::presentShareViewController(const PValue::Dict& request, ViewController& from,
                                             View* sender) {
    // shared_from_this needs a screen owned by a shared_ptr; the entries then share that ownership
    // through their actions.
    from.PresentViewController(ShareSheet(request, from.shared_from_this(), sender), true);
}

std::shared_ptr<ViewController> ZVShareTool::ShareSheet(const PValue::Dict& request,
                                                        std::shared_ptr<ViewController> from, View* sender) {
    if (!from) return nullptr;
    RegisterOnce();
    // The WeChat chat entry is always present. The mere presence of ZVShareVideoKey, whatever its
    // value, leaves out the other four, whose posts carry no video.
    std::vector<std::shared_ptr<ZVBaseActivity>> entries{std::make_shared<ZVWechatSessionActivity>()};
    if (!request.count("ZVShareVideoKey")) {
        entries.push_back(std::make_shared<ZVWechatTimelineActivity>());
        entries.push_back(std::make_shared<ZVWeiboActivity>());
        entries.push_back(std::make_shared<ZVQQActivity>());
        entries.push_back(std::make_shared<ZVQZoneActivity>());
    }
    // Each entry keeps the presenting screen and the request while the sheet lives.
    auto screen = std::move(from);
    std::vector<std::shared_ptr<Activity>> activities;
    for (auto& e : entries) {
        // The screen and the request are captured by value because the tap comes after ShareSheet
        // has returned. The names must match those the entries pass; an unknown name does nothing.
        e->SetAction([screen, request](const std::string& name) {
            if (name == "QQ")
                shareToQQ(*screen, request);
            else if (name == "QZone")
                shareToQZone(*screen, request);
            else if (name == "WechatSession")
                shareToWechatSession(*screen, request);
            else if (name == "WechatTimeline")
                shareToWechatTimeline(*screen, request);
            else if (name == "Weibo")
                shareToWeibo(*screen, request);
        });
        activities.push_back(e);
    }
    // Members that are missing or of the wrong type are skipped rather than added empty. The
    // entries' actions do not use these items: they work from the captured request.
    std::vector<ActivityItem> items;
    if (const std::string* c = Text(request, "ZVShareContentKey"))
        items.push_back({ActivityItem::Kind::Text, *c});
    if (const std::string* u = Text(request, "ZVShareURLKey")) items.push_back({ActivityItem::Kind::Url, *u});
    if (auto it = request.find("ZVShareImageKey");
        it != request.end() && it->second.type() == PValue::Type::Data)
        items.push_back({ActivityItem::Kind::Image, it->second.Bytes()});
    auto sheet = std::make_shared<ActivityViewController>(std::move(items), std::move(activities));
    sheet->SetExcludedActivityTypes({kActivityTypeMessage, kActivityTypePostToWeibo, kActivityTypeMail,
                                     kActivityTypePrint, kActivityTypeAssignToContact,
                                     kActivityTypeSaveToCameraRoll, kActivityTypePostToTencentWeibo,
                                     kActivityTypeAirDrop});
    // A popover needs an anchor. The sender's frame is measured in its parent's coordinates, so
    // the parent must be the source view: a button at (10, 20) in a toolbar is marked at (10, 20)
    // of that toolbar. With no sender or no popover, nothing is set.
    if (sender) {
        if (PopoverPresentation* pop = sheet->PopoverPresentationController()) {
            View* parent = sender->Superview();
            pop->sourceView = parent ? parent->weak_from_this() : std::weak_ptr<View>();
            pop->sourceRect = sender->Frame();
        }
    }
    return sheet;
}

void ZVShareTool::shareToQQ(ViewController&, const PValue::Dict& request) {
    SocialShareClient::Shared().PostDirect(SocialNetwork::QQ, Post(request, "link"));
}

void ZVShareTool::shareToQZone(ViewController&, const PValue::Dict& request) {
    SocialPost p = Post(request, "link");
    // Replaces the kind chosen by Post, so QZone gets "default" with or without a picture; the
    // picture's bytes still go along.
    p.kind = "default";
    SocialShareClient::Shared().PostDirect(SocialNetwork::QZone, p);
}

std::optional<std::string> ZVShareTool::ReadVideoFile(const std::string& path, int64_t most, bool* tooBig) {
    *tooBig = false;
    // O_CLOEXEC keeps the descriptor out of programs started while the file is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    // Checks the opened descriptor, not the path, so the file measured is the one read even if the
    // path is replaced meanwhile. Folders and devices are turned away.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Refuses a file already over the limit before any memory is taken for it.
    if (st.st_size > most) {
        ::close(fd);
        *tooBig = true;
        return std::nullopt;
    }
    // The file may grow after it was measured: one byte more than allowed
    // tells that it did.
    std::string bytes(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    // A read may return fewer bytes than asked, so the loop goes on until the buffer is full or
    // the file ends. With a limit of 10 and a measured size of 10 the buffer holds 11: an
    // unchanged file stops at 10 and passes, while one that has grown fills 11 and is reported as
    // too big.
    while (got < bytes.size() && static_cast<int64_t>(got) <= most) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // A read broken off by a signal has delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (static_cast<int64_t>(got) > most) {
        *tooBig = true;
        return std::nullopt;
    }
    // Cuts off the spare byte, and more if the file became shorter after it was measured.
    bytes.resize(got);
    return bytes;
}

void ZVShareTool::shareToWechatSession(ViewController& from, const PValue::Dict& request) {
    auto video = request.find("ZVShareVideoKey");
    // Without a video this is an ordinary post, like the one to the timeline.
    if (video == request.end()) {
        WechatPost(SocialNetwork::WechatSession, request);
        return;
    }
    WeChatFileMessage m;
    m.title = Or(Text(request, "ZVShareTitleKey"));
    m.thumbnail = "share.png";
    m.fileExtension = "mp4";
    bool tooBig = false;
    // A text value is the path of a video file; another value carries the video's bytes itself.
    // Both are held to kMostWechatVideo.
    if (video->second.type() == PValue::Type::String) {
        std::optional<std::string> bytes = ReadVideoFile(video->second.Bytes(), kMostWechatVideo, &tooBig);
        // An empty result has two causes, told apart by tooBig: an unreadable file ends here with
        // the error display, an oversized one goes on to the alert below.
        if (!bytes && !tooBig) {
            ProgressHud::Shared().ShowError(GUI::GUI_TS("分享失败"));
            return;
        }
        if (bytes) m.fileData = std::move(*bytes);
    } else {
        // The size is compared before the bytes are copied into the message, so an oversized video
        // is never duplicated.
        tooBig = static_cast<int64_t>(video->second.Bytes().size()) > kMostWechatVideo;
        if (!tooBig) m.fileData = video->second.Bytes();
    }
    if (tooBig) {
        // The alert has no delegate, so both buttons merely close it and nothing is sent.
        auto alert = std::make_shared<AlertView>(
            GUI::GUI_TS("warm prompt"), GUI::GUI_TS("Unable to share the video size of more than 10m"),
            std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("Cancel"),
            std::vector<std::string>{GUI::GUI_TS("OK")});
        alert->Show();
        return;
    }
    (void)from;
    // A false return means the message was not handed over. It is the only outcome shown here;
    // success shows nothing.
    if (!WeChatSendFileMessage(m)) ProgressHud::Shared().ShowError(GUI::GUI_TS("分享失败"));
}

void ZVShareTool::shareToWechatTimeline(ViewController&, const PValue::Dict& request) {
    WechatPost(SocialNetwork::WechatTimeline, request);
}

void ZVShareTool::shareToWeibo(ViewController& from, const PValue::Dict& request) {
    // Weibo gets only the text and the picture, in an editor presented over the given screen. The
    // request's link and title are not passed, so a link must be part of the text to appear.
    SocialShareClient::Shared().PresentWeiboEditor(Or(Text(request, "ZVShareContentKey")), Picture(request),
                                                   from);
}
