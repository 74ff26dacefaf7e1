#include "app/sports/burst/BurstRules.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>

namespace BurstRules {

int FrameRateOf(int n, int photoType) {
    if (n <= 3) return 1;
    int r = photoType == 2 ? 5 : 25;
    while (r > 1 && n / r < 3) r--;
    return r;
}

std::string VideoNameOf(const SDK_SYSTEM_TIME& t) {
    char b[96];
    snprintf(b, sizeof b, "/%d-%02d-%02d %02d_%02d_%02d %d.mp4", t.year, t.month, t.day, t.hour, t.minute,
             t.second, 99);
    return b;
}

std::optional<std::string> LocalNameOf(const std::string& fileName) {
    std::string name = fileName;
    std::replace(name.begin(), name.end(), '/', '~');
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    return name;
}

std::optional<std::string> PreviewPathOf(const std::string& folder, const std::string& fileName) {
    auto name = LocalNameOf(fileName);
    if (!name) return std::nullopt;
    return folder + "/" + *name + "Press.jpg";
}

std::optional<std::string> PicturePathOf(const std::string& folder, const std::string& fileName) {
    auto name = LocalNameOf(fileName);
    if (!name) return std::nullopt;
    return folder + "/" + *name;
}

std::optional<std::string> PreviewRequestOf(const std::string& fileName) {
    // The camera's name as a JSON string, quotes included.
    cJSON* s = cJSON_CreateString(fileName.c_str());
    char* p = s ? cJSON_PrintUnformatted(s) : nullptr;
    const std::string quoted = p ? p : "\"\"";
    cJSON_free(p);
    cJSON_Delete(s);
    std::string text =
        "{\"Name\" : \"OPCompressPic\", \"OPCompressPic\": {\"Width\" : 700,\"Height\" :486,  \"IsGeo\" :1, "
        "\"PicName\" :" +
        quoted + "},\"SessionID\" : \"0x00000002\"}";
    if (text.size() >= kRequestBuffer || fileName.find('\0') != std::string::npos) return std::nullopt;
    return text;
}

}  // namespace BurstRules
