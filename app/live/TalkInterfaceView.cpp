/*
 * Lays out three buttons and turns their touches into taldInterfaceBtn calls on the delegate. A
 * touch reaches the view through a weak pointer and then Report, which drops the event when the
 * delegate is gone.
 */
#include "app/live/TalkInterfaceView.h"

#include <string>

#include "app/shell/common/LoginShowControl.h"
#include "platform/Application.h"

using namespace platform;

namespace {
// While pressed in a language other than Chinese, the name is "voice_mail_talk_selected(1).png".
std::string TalkPicture(bool selected) {
    const bool zh = LoginShowControl::languageIsChinese();
    return std::string("voice_mail_talk_") + (selected ? "selected" : "normal") + (zh ? "" : "(1)") + ".png";
}
}  // namespace

// Build runs after make_shared because weak_from_this is empty until a shared_ptr owns the view.
std::shared_ptr<TalkInterfaceView> TalkInterfaceView::initWithFrame(Rect frame) {
    auto v = std::make_shared<TalkInterfaceView>(frame);
    v->Build();
    return v;
}

void TalkInterfaceView::Build() {
    std::weak_ptr<View> weak = weak_from_this();
    // The view owns the buttons and they hold these actions, so a strong pointer here would keep
    // the view alive in a cycle.
    auto self = [weak] { return std::static_pointer_cast<TalkInterfaceView>(weak.lock()); };
    talkBtn = std::make_shared<Button>(Rect{(Bounds().width - 100) / 2, 20, 100, 100});
    talkBtn->SetTag(kTalkTag);
    talkBtn->SetImage(TalkPicture(false));
    talkBtn->AddAction(kTouchDown, [self](Control& c) {
        if (auto v = self()) {
            v->talkBtn->SetImage(TalkPicture(true));
            v->Report(static_cast<Button&>(c), kPressEvent);
        }
    });
    // A finger that slides off before lifting also ends the talk, and both cases are reported as
    // kReleaseEvent.
    talkBtn->AddAction(kTouchUpInside | kTouchUpOutside, [self](Control& c) {
        if (auto v = self()) {
            v->talkBtn->SetImage(TalkPicture(false));
            v->Report(static_cast<Button&>(c), kReleaseEvent);
        }
    });
    AddSubview(talkBtn);
    playbackBtn = std::make_shared<Button>(Rect{25, 40, 50, 50});
    playbackBtn->SetTag(kPlaybackTag);
    playbackBtn->SetImage("func_record_normal.png");
    pictureBtn = std::make_shared<Button>(Rect{kScreenWidth - 75, 40, 50, 50});
    pictureBtn->SetTag(kPictureTag);
    pictureBtn->SetImage("func_devcapture_normal.png");
    for (const std::shared_ptr<Button>& b : {playbackBtn, pictureBtn}) {
        b->AddAction(kTouchUpInside, [self](Control& c) {
            if (auto v = self()) v->Report(static_cast<Button&>(c), kReleaseEvent);
        });
        AddSubview(b);
    }
}

void TalkInterfaceView::Report(Button& b, unsigned event) {
    if (auto d = delegate.lock()) d->taldInterfaceBtn(b, event);
}

void TalkInterfaceView::setTalkBtnHidden(bool hidden) {
    talkBtn->SetHidden(hidden);
}
