// The account service's list replies of the user's uploads (videos, albums,
// an album's photos) as the my-uploads screens read them: "message" and
// the "data" text parsed a second time as an array of records; each
// record's update time as a date and a month, its counters and date text
// as shown, its texts decoded, its id as a number, and the picture cache's
// file name of its picture address.
//
// Input: one reply body.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/albums/UploadCells.h"
#include "app/shell/common/ImageWithColor.h"
#include "app/shell/common/XValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const auto records = cloud_media::ParseListReply(reply.c_str());
    if (!records) return 0;
    for (const platform::PValue& rec : *records) {
        const int64_t ms = cloud_media::UpdateTimeMs(rec);
        if (ms < -1) std::abort();
        const std::string month = cloud_media::LocalDate(ms, "%Y-%m");
        if (ms < 0 && !month.empty()) std::abort();
        (void)cloud_media::LocalDate(ms, "%Y%m%d");
        for (const char* key : {"praiseQuantity", "playQuantity", "reviewQuantity", "updateTime"}) {
            const std::string text = cloud_media::TextForm(XValue::GetObjValue(&rec, key));
            if (cloud_media::FirstCharacters(text, 10).size() > text.size()) std::abort();
        }
        for (const char* key : {"title", "name", "description", "location"})
            (void)cloud_media::DecodedText(rec, key);
        (void)cloud_media::IdValue(XValue::GetObjValue(&rec, "id"));
        const std::string url = cloud_media::TextForm(XValue::GetObjValue(&rec, "imageUrl"));
        const std::string name = ImageWithColor::CacheFileName("http://127.0.0.1/" + url);
        if (name.find('/') != std::string::npos || name == "." || name == "..") std::abort();
    }
    return 0;
}
