/*
 * Decides whether a named control applies to the logged-in kind of device. The control list is
 * loaded from the bundle and kept, an entry is looked up in it by name, and Permitted tests the
 * entry's mask against the bit that KindBit gives for the kind.
 */
#include "app/socket/UIControlFromGeneral.h"

#include "app/shell/common/LoginShowControl.h"
#include "platform/Storage.h"

using platform::PValue;

UIControlFromGeneral& UIControlFromGeneral::getInstance() {
    static UIControlFromGeneral* const shared = new UIControlFromGeneral();  // lives for the whole run
    return *shared;
}

const PValue* UIControlFromGeneral::getUIControlDic() {
    if (!controlDic) {
        const std::string path = platform::Bundle::Main().PathForResource(kFileName, "");
        std::optional<PValue> list = path.empty() ? std::nullopt : platform::ReadPlistFile(path);
        // Only a dictionary is kept, so after a failed load the next call tries again.
        if (list && list->type() == PValue::Type::Dict) controlDic = std::move(list);
    }
    // Points into the kept list, as do the entries found through it; ResetForTests makes them all
    // invalid.
    return controlDic ? &*controlDic : nullptr;
}

const PValue* UIControlFromGeneral::getControlFrom(const PValue* dic, const std::string& key) {
    return dic ? dic->Find(key) : nullptr;
}

uint64_t UIControlFromGeneral::KindBit(int kind, bool zeroCase) {
    if (kind == 0 && zeroCase) return 1024;
    // Widened first so that subtracting 1 cannot overflow. % keeps the sign in C++, so 64 is added
    // to avoid a negative shift: kind 1 gives bit 0, kind 65 bit 0 again, and kind 0 without
    // zeroCase bit 63.
    const int64_t shift = ((static_cast<int64_t>(kind) - 1) % 64 + 64) % 64;
    return uint64_t{1} << shift;
}

const PValue* UIControlFromGeneral::Permitted(const PValue* entry, int kind, bool zeroCase) {
    if (!entry) return nullptr;
    const PValue* typeValue = entry->type() == PValue::Type::Dict ? entry->Find("DeviceType") : nullptr;
    // The mask is a 64-bit pattern: a list may write its top bit as a
    // negative or as an unsigned number.
    const uint64_t mask = typeValue ? static_cast<uint64_t>(typeValue->AsInt()) : 0;
    // An entry without a mask applies to each kind. With mask 5 (bits 0 and 2), kinds 1 and 3 pass
    // and kind 2 does not.
    if (mask == 0) return entry;
    return (mask & KindBit(kind, zeroCase)) != 0 ? entry : nullptr;
}

const PValue* UIControlFromGeneral::getUIControlWithString(const std::string& name,
                                                           const LoginShowControl& marks) {
    const PValue* entry = getControlFrom(getUIControlDic(), name);
    return Permitted(entry, marks.getLoginDeviceType(), true);
}

const PValue* UIControlFromGeneral::checkShowPermission(const PValue* dic, const std::string& key,
                                                        const LoginShowControl& marks) {
    // Differs from getUIControlWithString for kind 0 only: bit 63 is tested here, 1024 there.
    return Permitted(getControlFrom(dic, key), marks.getLoginDeviceType(), false);
}
