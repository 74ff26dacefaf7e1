// The readers of what the sports camera's picture gallery gets from the
// camera: the calendar answer's month masks, a group page's list items and
// their "Y-M-D h:m:s" times, the 200-byte file records of a picture list
// and the local names made from camera file names.
//
// Input: byte 0 picks the reader, then the answer's bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/shell/common/XValue.h"
#include "app/sports/pictures/SportPictureRules.h"

namespace R = SportPictureRules;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    volatile size_t n = 0;
    switch (data[0] % 4) {
        case 0: {
            const auto reply = XValue::ToDictionary(bytes.c_str());
            n = R::DaysOfMasks(XValue::GetObjValue(XValue::GetObjValue(reply, "OPSCalendar"), "Mask")).size();
            break;
        }
        case 1: {
            const auto reply = XValue::ToDictionary(bytes.c_str());
            const platform::PValue* list = XValue::GetObjValue(reply, "OPFileQuery");
            if (list && list->type() == platform::PValue::Type::Array)
                for (const platform::PValue& item : list->AsArray())
                    n = n + R::RecordOfItem(item).fileName.size();
            n = n + static_cast<size_t>(R::TimeOfText(bytes, SDK_SYSTEM_TIME{}).second);
            break;
        }
        case 2:
            for (size_t at = 0; at + sizeof(D264_AVI_FILE_DATA) <= bytes.size();
                 at += sizeof(D264_AVI_FILE_DATA)) {
                D264_AVI_FILE_DATA f;
                std::memcpy(&f, bytes.data() + at, sizeof f);
                const std::string name = R::FieldName(f.sFileName);
                n = n + static_cast<size_t>(R::CaptureTypeOfName(name)) + name.size();
            }
            break;
        default:
            n = R::LocalNameOf(bytes).value_or("").size() + R::SavedNameOf(bytes).value_or("").size() +
                R::RemoveEntryJson(bytes, 0, 1).size() + R::CompressPicJson(bytes).size();
            break;
    }
    (void)n;
    return 0;
}
