#include "app/settings/JsonText.h"

#include <cjson/cJSON.h>

std::string JsonQuoted(const std::string& text) {
    cJSON* s = cJSON_CreateString(text.c_str());
    char* p = s ? cJSON_PrintUnformatted(s) : nullptr;
    std::string out = p ? p : "\"\"";
    cJSON_free(p);
    cJSON_Delete(s);
    return out;
}
