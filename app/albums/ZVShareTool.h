// The one way the screens share a picture, a video, a text or a link: the
// system share sheet with five entries of the application's own (WeChat
// chat, WeChat moments, Weibo, QQ, QZone; only the WeChat chat for a video)
// and the share each entry performs through the social-sharing client or
// the WeChat client interface.
//
// A share request is a dictionary whose keys are all optional:
// "ZVShareTitleKey" (text), "ZVShareContentKey" (text), "ZVShareURLKey"
// (text), "ZVShareImageKey" (the picture file's bytes) and "ZVShareVideoKey"
// (the video file's bytes, or the path of the video file as a text, which is
// then read only after its size has been checked). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/shell/common/GUI.h"
#include "platform/Controllers.h"
#include "platform/PList.h"
#include "platform/SocialShare.h"
#include "platform/Views.h"

// The base of the five entries: what the sheet's items give it and the
// callback run with the entry's name when it is chosen.
class ZVBaseActivity : public platform::Activity {
public:
    // Told the share's destination when the activity runs.
    void SetAction(std::function<void(const std::string&)> fn) { action = std::move(fn); }

    std::string ActivityType() const override { return ClassName(); }
    std::string ActivityTitle() const override { return GUI::GUI_TS("QQ好友"); }
    std::string ActivityImage() const override { return ""; }
    bool CanPerformWithActivityItems(const std::vector<platform::ActivityItem>& items) const override {
        return !items.empty();
    }
    void PrepareWithActivityItems(const std::vector<platform::ActivityItem>& items) override;
    void PerformActivity() override {}

protected:
    virtual std::string ClassName() const { return "ZVBaseActivity"; }
    void Run(const char* name) {
        if (action) action(name);
    }

private:
    std::function<void(const std::string&)> action;
    std::string content;  // the last text item
    std::string url;      // the last link item
    std::string image;    // the last picture item (file bytes)
};

#define ZV_SHARE_ACTIVITY(Class, title, picture, name)                                            \
    class Class : public ZVBaseActivity {                                                         \
    public:                                                                                       \
        std::string ActivityTitle() const override { return GUI::GUI_TS(title); }                 \
        std::string ActivityImage() const override { return "ZVShareResources.bundle/" picture; } \
        void PerformActivity() override { Run(name); }                                            \
                                                                                                  \
    protected:                                                                                    \
        std::string ClassName() const override { return #Class; }                                 \
    };
ZV_SHARE_ACTIVITY(ZVQQActivity, "QQ好友", "Share_qq_icon", "QQ")
ZV_SHARE_ACTIVITY(ZVQZoneActivity, "QQ空间", "Share_qzone_icon", "QZone")
ZV_SHARE_ACTIVITY(ZVWechatSessionActivity, "微信好友", "Share_weixin_icon", "WechatSession")
ZV_SHARE_ACTIVITY(ZVWechatTimelineActivity, "朋友圈", "Share_weixinpengyou_icon", "WechatTimeline")
ZV_SHARE_ACTIVITY(ZVWeiboActivity, "新浪微博", "Share_weibo_icon", "Weibo")
#undef ZV_SHARE_ACTIVITY

class ZVShareTool {
public:
    // The largest video a WeChat file message carries (10 MiB).
    static constexpr int64_t kMostWechatVideo = 10 * 1024 * 1024;

    // Shows the share sheet over |from|; on a tablet |sender| (when given)
    // anchors it.
    static void presentShareViewController(const platform::PValue::Dict& request,
                                           platform::ViewController& from, platform::View* sender);
    // The same sheet, to be presented over |from| (its entries share through
    // |from|, which they keep while the sheet lives); null without |from|.
    static std::shared_ptr<platform::ViewController> ShareSheet(
        const platform::PValue::Dict& request, std::shared_ptr<platform::ViewController> from,
        platform::View* sender);
    static void shareToQQ(platform::ViewController& from, const platform::PValue::Dict& request);
    static void shareToQZone(platform::ViewController& from, const platform::PValue::Dict& request);
    static void shareToWechatSession(platform::ViewController& from, const platform::PValue::Dict& request);
    static void shareToWechatTimeline(platform::ViewController& from, const platform::PValue::Dict& request);
    static void shareToWeibo(platform::ViewController& from, const platform::PValue::Dict& request);

    // A video file's bytes when it holds at most |most| bytes: its size is
    // taken first and no more than |most| bytes are ever read. nullopt with
    // |tooBig| set when it is larger, with |tooBig| clear when it cannot be
    // read.
    static std::optional<std::string> ReadVideoFile(const std::string& path, int64_t most, bool* tooBig);

    // Registers the application with the social-sharing client (done once,
    // on first use of the tool).
    static void RegisterOnce();
};
