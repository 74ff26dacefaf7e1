#include "app/smart/SmartAuthority.h"

#include <optional>

#include "app/shell/common/XValue.h"
#include "platform/PList.h"

using namespace platform;

SmartAuthority::~SmartAuthority() {
    if (retry_) retry_->Invalidate();
}

void SmartAuthority::Ask() {
    lastAskedMs_ = NowMs();
    if (hooks_.ask) hooks_.ask();
}

void SmartAuthority::Shown() {
    shown_ = true;
    if (owed_) {
        owed_ = false;
        Ask();
    }
}

void SmartAuthority::Hidden() {
    shown_ = false;
    if (retry_) {
        // Asked again when the screen shows again.
        retry_->Invalidate();
        retry_.reset();
        owed_ = true;
    }
}

void SmartAuthority::OnAnswer(SWndMsg* msg, const char* name) {
    // An answer whose text is not a JSON object, or whose "Ret" refuses
    // (anything but 100), tells nothing: it is asked again like a failed one.
    std::optional<PValue> dict;
    if (msg->param1 >= 1) dict = XValue::ToDictionary(msg->pObject ? msg->pObject : "");
    const bool refused = dict && dict->type() == PValue::Type::Dict && XValue::GetObjValue(dict, "Ret") &&
                         XValue::GetIntValue(dict, "Ret") != 100;
    if (dict && dict->type() == PValue::Type::Dict && !refused) {
        ability_ = XValue::GetIntValue2(dict, name, "Ability");
        captured_ = ability_ != 0 ? 1 : 0;
        if (hooks_.taken) hooks_.taken(ability_);
        return;
    }
    // Asked again, but not more often than once a second, and only while
    // the screen shows.
    if (!shown_) {
        owed_ = true;
        return;
    }
    if (retry_) return;
    const int64_t wait = lastAskedMs_ < 0 ? 0 : lastAskedMs_ + kRetryMs - NowMs();
    if (wait <= 0) {
        Ask();
        return;
    }
    std::weak_ptr<SmartAuthority> weak = weak_from_this();
    retry_ = Timer::Schedule(wait, false, [weak](Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->retry_.reset();
        self->Ask();
    });
}
