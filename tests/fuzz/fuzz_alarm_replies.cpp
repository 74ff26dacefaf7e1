// Replies of the alarm push as the SDK reads them: an alarm-centre query
// reply (ReadAlarmQueryReply, each element turned into an alarm record), and
// the long-poll stream cut into reads into the alarm client's 2048-byte
// buffer (CAndroidAlarmClient::ParseReplies).
//
// Input: byte 0 the reader (even: query reply, odd: long-poll stream), byte 1
// the read style of the stream (FuzzInput.h), then the bytes.
#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "FuzzInput.h"
#include "sdk/cloud/AlarmCenter.h"
#include "sdk/cloud/AndroidAlarmClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size < 2) return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const size_t length = size - 2;
    if (data[0] % 2 == 0) {
        std::list<std::string> records{"kept"};
        int total = -7;
        const int r =
            ReadAlarmQueryReply(std::string(bytes, length), "code", "0123456789abcdef", &total, records);
        if (r != 0) {
            // A failure leaves the list and the total.
            if (records.size() != 1 || records.front() != "kept" || total != -7) abort();
            return 0;
        }
        for (const std::string& rec : records) {
            cJSON* root = cJSON_Parse(rec.c_str());
            if (!root) abort();
            const cJSON* info = cJSON_GetObjectItemCaseSensitive(root, "AlarmInfo");
            const cJSON* event = cJSON_GetObjectItemCaseSensitive(info, "Event");
            const cJSON* pic = cJSON_GetObjectItemCaseSensitive(root, "picSize");
            if (!cJSON_IsString(event) || strlen(event->valuestring) > 29) abort();
            if (!cJSON_IsString(pic) || strlen(pic->valuestring) > 31 || !*pic->valuestring) abort();
            cJSON_Delete(root);
        }
        return 0;
    }
    char buf[CAndroidAlarmClient::kBufferSize];
    int fill = 0;
    size_t at = 0, n = 0;
    fuzz::Reads reads(data[1], length);
    while (reads.Next(&n)) {
        while (n > 0) {
            // The client reads at most what the buffer has room for.
            const size_t room = static_cast<size_t>(CAndroidAlarmClient::kBufferSize - fill);
            const size_t take = n < room ? n : room;
            memcpy(buf + fill, bytes + at, take);
            at += take;
            n -= take;
            bool again = false;
            fill = CAndroidAlarmClient::ParseReplies(buf, fill + static_cast<int>(take), -1, &again);
            // What stays is a part of one reply that may still grow.
            if (fill < 0 || fill >= CAndroidAlarmClient::kMaxHeldPart) abort();
            if (again != (fill > 0)) abort();
        }
    }
    return 0;
}
