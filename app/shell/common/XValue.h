// Tolerant typed access to the JSON texts that SDK results carry, and the
// JSON writers with which screens build device commands. A parsed text is a
// platform::PValue: objects are Dicts, a JSON null is a None member (a
// missing key has no member at all), numbers are Int or Real.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/PList.h"

class XValue {
public:
    using PValue = platform::PValue;

    // The parsed object or array; nullopt for a null text, text that is not
    // valid UTF-8 JSON, or a lone value that is neither.
    static std::optional<PValue> ToDictionary(const char* json);

    // Below, |dict| may be null or not a dictionary: it is then absent.
    // The value under |key|; null when the dictionary is absent, the key is
    // missing or the value is the JSON null.
    static const PValue* GetObjValue(const PValue* dict, const std::string& key);
    // |def| when the dictionary is absent or the value is the JSON null;
    // otherwise the value's 32-bit integer value, which is 0 for a missing
    // key (not |def|). A number gives its integer part (an integer its low
    // 32 bits, a fraction truncated and held within the 32-bit range), a
    // Boolean 0 or 1, a text its leading decimal number (0 when it has
    // none), an array or object 0.
    static int32_t GetIntValue(const PValue* dict, const std::string& key, int32_t def = 0);
    // GetIntValue on GetObjValue(dict, node); |def| when the node is missing
    // or null.
    static int32_t GetIntValue2(const PValue* dict, const std::string& node, const std::string& key,
                                int32_t def = 0);
    // |def| when the dictionary is absent or the value is the JSON null;
    // otherwise the stored value unchanged (a number stays a number; None
    // for a missing key).
    static PValue GetStrValue(const PValue* dict, const std::string& key, const PValue& def = PValue(""));
    static PValue GetStrValue2(const PValue* dict, const std::string& node, const std::string& key,
                               const PValue& def = PValue(""));

    // The same on the result of ToDictionary.
    static const PValue* GetObjValue(const std::optional<PValue>& dict, const std::string& key) {
        return GetObjValue(dict ? &*dict : nullptr, key);
    }
    static int32_t GetIntValue(const std::optional<PValue>& dict, const std::string& key, int32_t def = 0) {
        return GetIntValue(dict ? &*dict : nullptr, key, def);
    }
    static int32_t GetIntValue2(const std::optional<PValue>& dict, const std::string& node,
                                const std::string& key, int32_t def = 0) {
        return GetIntValue2(dict ? &*dict : nullptr, node, key, def);
    }
    static PValue GetStrValue(const std::optional<PValue>& dict, const std::string& key,
                              const PValue& def = PValue("")) {
        return GetStrValue(dict ? &*dict : nullptr, key, def);
    }
    static PValue GetStrValue2(const std::optional<PValue>& dict, const std::string& node,
                               const std::string& key, const PValue& def = PValue("")) {
        return GetStrValue2(dict ? &*dict : nullptr, node, key, def);
    }

    // The 32-bit integer value of a stored value (as GetIntValue reads it).
    static int32_t IntOf(const PValue& v);

    XValue() = delete;
};

namespace Extention {
// JSON text of a dictionary, pretty-printed: two blanks of indent per level,
// one member or element per line, "key" : value. Members in key order.
// Values JSON cannot express (data, infinite numbers) are written as null.
std::string dictionaryToJson(const platform::PValue& dict);
// The same in compact form.
std::string dictionaryToJsonWithoutWritingPrettyPrinted(const platform::PValue& dict);
}  // namespace Extention
