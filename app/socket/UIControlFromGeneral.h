// Which rows the remote-control screen shows for the kind of device the
// phone is logged in to. The decision is data: the bundle's
// "ControlList.plist" maps a control name to an entry with a mask of device
// kinds ("DeviceType", 0 or missing: every kind) and the translation keys of
// the row's "Title" and "DetailTitle". The list is loaded on first use and
// again on every use while nothing is loaded. Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/PList.h"

class LoginShowControl;

class UIControlFromGeneral {
public:
    static constexpr const char* kFileName = "ControlList.plist";

    // The shared instance, created on first use and never released.
    static UIControlFromGeneral& getInstance();

    // The loaded list (loaded now when nothing is); null when the file is
    // missing or not a dictionary.
    const platform::PValue* getUIControlDic();
    // The entry of |name| when it applies to the login device kind of
    // |marks|, else null.
    const platform::PValue* getUIControlWithString(const std::string& name, const LoginShowControl& marks);
    // |dic|'s value for |key|; null for a null dictionary or a missing key.
    static const platform::PValue* getControlFrom(const platform::PValue* dic, const std::string& key);
    // The entry of |key| in |dic| when it applies to the login device kind
    // of |marks| by the plain bit rule (no case of its own for kind 0).
    const platform::PValue* checkShowPermission(const platform::PValue* dic, const std::string& key,
                                                const LoginShowControl& marks);

    // The bit of device kind |kind| in an entry's mask: 1024 for kind 0
    // (with |zeroCase|), otherwise 1 << ((kind - 1) mod 64), the mod taken
    // as a mathematician does (kind -1 gives bit 62).
    static uint64_t KindBit(int kind, bool zeroCase = true);
    // The entry when its mask shows it for |kind|, else null.
    static const platform::PValue* Permitted(const platform::PValue* entry, int kind, bool zeroCase);

    // Forgets the loaded list (tests).
    void ResetForTests() { controlDic.reset(); }

private:
    UIControlFromGeneral() = default;
    std::optional<platform::PValue> controlDic;
};
